// The fuzz input is a window size and then a run of canvas calls, each an
// operation byte and its arguments, drawn on a real headless window of the
// canvas with the built-in font: lines, circles, fills, pixels, clips,
// text in every fit mode, text blocks, images, bitmaps with their copies
// and scrolls, and opening, moving and placing windows. Coordinates are
// mostly near the window and sometimes at the ends of the range; sizes of
// new bitmaps and windows are small or past the canvas's bounds, so that a
// run stays quick. A write outside a surface, an overflow or a run that
// does not end is a fault.
#include <stdlib.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "host/draw/font_faces.h"
#include "platform/canvas/canvas.h"
#include "platform/fuzz/fuzz_bytes.h"
#include "platform/tests/validating_window.h"

namespace {

class Input : public FuzzBytes {
  public:
    using FuzzBytes::FuzzBytes;
    std::int32_t Word() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        return static_cast<std::int32_t>(v);
    }
    // A coordinate or extent: mostly near a small window, sometimes one of
    // the range's ends, sometimes any word.
    int Coord() {
        static constexpr int kFar[] = {INT_MIN, INT_MIN + 1, -(1 << 30),  -65536,
                                       65536,   1 << 30,     INT_MAX - 1, INT_MAX};
        const std::uint8_t b = Byte();
        if (b == 0xFF) return Word();
        if (b >= 0xF8) return kFar[b - 0xF8];
        return static_cast<int>(b) - 64;
    }
    // The size of a new bitmap or window: small, or past the bounds.
    int Size() {
        static constexpr int kRefused[] = {INT_MIN, -1, 0, kCnvMaxBitmapSide + 1, 32767, INT_MAX};
        const std::uint8_t b = Byte();
        if (b >= 0xF0) return kRefused[(b - 0xF0) % 6];
        return b % 80;
    }
};

// The class, once; the main window of slot 0 for each input.
void StartCanvas() {
    static const bool registered = [] {
        setenv("PELINAR_FONT", "builtin", 1);
        host::ResetFontFacesForTest();
        WNDCLASS wc{};
        wc.lpfnWndProc = cnvtest::ValidatingProc;
        wc.cbWndExtra = 4;
        wc.lpszClassName = kCnvWindowClass;
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    CnvResetForTest();
    CnvSetMainWindow(CreateWindow(kCnvWindowClass, "", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr));
    CnvSystemColours();
}

// A 4-bit image record of up to 16 x 16 pixels taken from the input.
std::vector<std::uint8_t> Image(Input& in) {
    const int w = in.Byte() % 16 + 1, h = in.Byte() % 16 + 1;
    std::vector<std::uint8_t> record(kCnvImageHeader, 0);
    record[0] = static_cast<std::uint8_t>(w);
    record[2] = static_cast<std::uint8_t>(h);
    record[4] = in.Byte() % 18;
    record.resize(CnvImageBytes(record.data()));
    for (std::size_t i = kCnvImageHeader; i < record.size(); ++i)
        record[i] = in.Byte();
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    StartCanvas();
    // Arguments are read in order into locals: the order in which a call's
    // arguments are evaluated is the compiler's.
    const int x = in.Byte() % 32, width = in.Byte() % 96 + 1, height = in.Byte() % 64 + 1;
    const int slot = CnvOpenWindow(x, 0, width, height, 0, in.Byte() & 1 ? 16 : 0);
    cnvtest::Drain();
    char text[64];
    for (char& ch : text)
        ch = static_cast<char>(in.Byte());
    // A text record: the length byte, the underline byte, then characters
    // enough for any length byte.
    char record[2 + 255];
    for (std::size_t i = 2; i < sizeof record; ++i)
        record[i] = text[i % sizeof text];
    CnvBeginDraw(slot);
    for (int steps = 0; in.More() && steps < 256; ++steps) {
        const int op = in.Byte() % 40;
        int c[8] = {};
        // b[]: small numbers (colours, modes, bitmaps, slots), read after c[].
        int b[4] = {};
        auto coords = [&](int n) {
            for (int i = 0; i < n; ++i)
                c[i] = in.Coord();
            for (int& v : b)
                v = in.Byte();
        };
        switch (op) {
            case 0:
                CnvSetBackColour(in.Byte() % 45);
                break;
            case 1:
                coords(0);
                CnvSelectFont(b[0] % 17, b[1] % 48 - 8, b[2] % 11, b[3]);
                break;
            case 2:
                CnvSetPen(in.Byte() % 45);
                break;
            case 3:
                coords(0);
                CnvSetTextColour(b[0] % 45, b[1] % 45 - 1);
                break;
            case 4:
                coords(2);
                CnvMoveTo(c[0], c[1]);
                break;
            case 5:
                coords(2);
                CnvLineTo(c[0], c[1]);
                break;
            case 6:
                coords(3);
                CnvCircle(c[0], c[1], c[2]);
                break;
            case 7:
            case 8:
            case 9:
                coords(4);
                if (op == 7) CnvFillRect(c[0], c[1], c[2], c[3], b[0] % 45 - 1);
                if (op == 8) CnvFillBox(c[0], c[1], c[2], c[3], b[0] % 45 - 1);
                if (op == 9) CnvFillRectRgb(c[0], c[1], c[2], c[3], b[0] << 16 | b[1] << 8 | b[2]);
                break;
            case 10:
                coords(2);
                CnvSetPixel(c[0], c[1], b[0] % 45);
                break;
            case 11:
                coords(4);
                CnvClip(c[0], c[1], c[2], c[3], b[0] % 8);
                break;
            case 12:
                coords(4);
                CnvTextOut(c[0], c[1], c[2], c[3], text, b[0] % 65, b[1] % 7);
                break;
            case 13: {
                coords(6);
                const CnvTextFit fit{c[4], c[5], text, b[0] % 65, b[1] % 7};
                CnvTextOutFit(c[0], c[1], c[2], c[3], fit);
                break;
            }
            case 14: {
                coords(2);
                int at = c[0], n = b[0] % 65;
                CnvFitText(&at, c[1], text, &n, b[1] % 7);
                break;
            }
            case 15:
            case 16:
                coords(4);
                record[0] = static_cast<char>(b[0]);
                record[1] = static_cast<char>(b[1]);
                if (op == 15) {
                    CnvDrawTextBlock(c[0], c[1], c[2], c[3], record, b[2] % 6);
                } else {
                    CnvDrawTextEtched(c[0], c[1], c[2], c[3], record, b[2] % 6);
                }
                break;
            case 17:
                coords(4);
                CnvDrawVerticalText(c[0], c[1], c[2], c[3], text, b[0] % 65);
                break;
            case 18: {
                const std::vector<std::uint8_t> image = Image(in);
                coords(4);
                CnvDrawImage(image.data(), c[0], c[1], c[2], c[3], b[0] % 4);
                break;
            }
            case 19:
                CnvTextWidth(text, in.Byte() % 65);
                break;
            case 20: {
                const int w = in.Size();
                CnvNewBitmap(w, in.Size());
                break;
            }
            case 21:
                CnvFreeBitmap(in.Byte() % 8);
                break;
            case 22:
                coords(2);
                CnvCopyBitmap(b[0] % 8, b[1] % 8, c[0], c[1]);
                break;
            case 23:
            case 24:
            case 25:
            case 26:
                coords(6);
                if (op == 23)
                    CnvCopyBitmapRect(b[0] % 8, b[1] % 8, c[0], c[1], c[2], c[3], c[4], c[5]);
                if (op == 24) CnvPutBitmapRect(b[0] % 8, c[0], c[1], c[2], c[3], c[4], c[5]);
                if (op == 25) CnvGrabBitmapRect(b[0] % 8, c[0], c[1], c[2], c[3], c[4], c[5]);
                if (op == 26) CnvScrollRect(c[0], c[1], c[2], c[3], c[4], c[5]);
                break;
            case 27:
            case 28:
            case 29:
                coords(2);
                if (op == 27) CnvPutBitmap(b[0] % 8, c[0], c[1]);
                if (op == 28) CnvGrabBitmap(b[0] % 8, c[0], c[1]);
                if (op == 29) CnvScrollBitmap(b[0] % 8, c[0], c[1]);
                break;
            case 30:
                CnvBeginBitmapTarget(in.Byte() % 8);
                break;
            case 31:
                CnvEndBitmapTarget(in.Byte() % 8);
                break;
            case 32:
                CnvPushPen();
                break;
            case 33:
                CnvPopPen();
                break;
            case 34:
                coords(2);
                CnvCaret(b[0] % 8);
                CnvSetCaretPos(c[0], c[1]);
                break;
            case 35:
            case 36:
            case 37: {
                coords(2);
                c[2] = in.Size();
                c[3] = in.Size();
                if (op == 35) CnvMoveWindow(b[0] % 4, c[0], c[1], c[2], c[3]);
                if (op == 36) CnvPlaceWindow(b[0] % 4, c[0], c[1], c[2], c[3], b[1] % 4);
                if (op != 37) break;
                // A child or an owned window, closed again when b[2] says
                // so (a refused one: the main window, as slot -1 means).
                const int opened = CnvOpenWindow(c[0], c[1], c[2], c[3], b[0] % 3, b[1] & 0x35);
                if (b[2] & 1) CnvCloseWindow(opened);
                break;
            }
            case 38:
                coords(4);
                CnvInvalidate(b[0] % 4, c[0], c[1], c[2], c[3]);
                break;
            default:
                coords(4);
                CnvIsCovered(b[0] % 4, c[0], c[1], c[2], c[3]);
                break;
        }
    }
    while (CnvDrawNesting() > 0)
        CnvEndDraw();
    CnvResetForTest();
    cnvtest::Drain();
    return 0;
}
