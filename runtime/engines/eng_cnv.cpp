/*
 * Turns a canvas operation number into one Cnv call. Each case reads its operands from the stack
 * through an OperandReader, runs the call only when they were all there, and hands results back
 * with Put to addresses the program supplied. Those addresses are tested with ResultAddress before
 * the canvas is called, so a refused address leaves the canvas untouched. EngCnv returns the
 * reader's final position as the new stack pointer. The helpers above it cover operand layouts and
 * image checks that don't fit on one line of the switch.
 */
#include "runtime/engines/eng_cnv.h"

#include <algorithm>
#include <cstring>

#include "platform/canvas/canvas.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/engine_operands.h"
#include "runtime/engines/engine_table.h"
#include "runtime/segments/segment_slots.h"

namespace {

using eng::Pushed;
using eng::Put;
using eng::ResultAddress;

constexpr std::uint32_t kLastCnvOperation = 50;

// The image record of the object a SegHandle names, whole within the
// definition directory; null (error 529) when it names none or its pixels
// run past the directory's used end.
const std::uint8_t* ObjectImage(std::uint32_t handle) {
    // The object must hold a full header before CnvImageBytes may look at it, since the image's
    // size is worked out from that header.
    const SegBytes object = SegObjectAddress(handle);
    if (object.size() >= kCnvImageHeader) {
        // A byte count of 0 is refused along with one larger than the object. Both fall through to
        // the error below, so the caller has a single null to test.
        const std::size_t bytes = CnvImageBytes(object.data());
        if (bytes > 0 && bytes <= object.size()) return object.data();
    }
    RtSetError(kErrBadAddress);
    return nullptr;
}

// Width (op 10) or height (op 9) of the image at an address.
void ImageSize(OperandReader& r, bool width) {
    // a[0] is the result address and a[1] the image address, in push order.
    std::int32_t a[2];
    if (!Pushed(r, a, 2) || !ResultAddress(a[0])) return;
    // Only four bytes are asked for, so a size can be read without the pixels being checked.
    // Drawing goes through ObjectImage instead, which wants the whole image.
    const std::uint8_t* header = Rt().arena.At(static_cast<std::uint32_t>(a[1]), 4);
    if (header == nullptr) {
        RtSetError(kErrBadAddress);
        return;
    }
    Put(a[0], width ? CnvImageWidth(header) : CnvImageHeight(header));
}

// x, y, width, height, a text, then `last` words more (pushed in that
// order); false when an operand is missing.
bool BoxAndText(OperandReader& r, std::int32_t* box, StringOperand* text, std::int32_t* last,
                int last_count) {
    // Reading runs against push order: the trailing words lie on top, then the text, then the box.
    // The text has no fixed length, so the box can't be found until the text has been read.
    // Results of the first two reads are left untested because the last Pushed answers for them
    // too.
    Pushed(r, last, last_count);
    r.String(text);
    return Pushed(r, box, 4);
}

// The text record of op 22: the operand's characters, its length byte cut
// to the characters the operand holds.
void DrawTextBlock(const std::int32_t* box, const StringOperand& text, int alignment) {
    // A record needs its length byte and at least one byte after it; anything shorter draws
    // nothing.
    if (text.length < 2) return;
    char record[258];
    // held + 2 bytes are copied, which is the whole operand up to 257 bytes and so fits the 258 of
    // record. For an operand of 6 bytes held is 4: 6 bytes are copied, and a length byte of 9 is
    // cut to held + 1 = 5, the characters that really follow it.
    const std::uint32_t held = std::min<std::uint32_t>(text.length - 2, 255);
    std::memcpy(record, text.text, held + 2);
    const unsigned length = static_cast<unsigned char>(record[0]);
    // The cut is made in the local copy, so the operand on the stack keeps its own length byte.
    // The byte is read as unsigned, or lengths above 127 would turn negative.
    record[0] = static_cast<char>(std::min<unsigned>(length, held + 1));
    CnvDrawTextBlock(box[0], box[1], box[2], box[3], record, alignment);
}

}  // namespace

// Runs one operation and returns the stack pointer to go on with. Operands count as consumed once
// read, even if a result or image address is then refused and nothing is drawn, so the program's
// stack stays in step after such an error.
std::uint32_t EngCnv(std::uint32_t operation, std::uint32_t sp) {
    if (operation > kLastCnvOperation) return sp;
    OperandReader r(sp);
    // Eight words suit the longest operand list, that of op 7. The operations with a box and a
    // text keep the box in a[0] to a[3] and their trailing word in a[4].
    std::int32_t a[8] = {};
    StringOperand s1;
    StringOperand s2;
    switch (operation) {
        case 0:
            if (Pushed(r, a, 1)) CnvSetBackColour(a[0]);
            break;
        case 1:
            CnvBeep();
            break;
        case 2:
            if (Pushed(r, a, 4)) CnvSelectFont(a[0], a[1], a[2], a[3]);
            break;
        case 3:
            if (Pushed(r, a, 1)) CnvBeginDraw(a[0]);
            break;
        case 4:
            if (Pushed(r, a, 2)) CnvSetTimer(a[0], a[1]);
            break;
        case 5:
            if (Pushed(r, a, 1)) CnvSetCurrentTimer(a[0]);
            break;
        case 6:
            if (Pushed(r, a, 4)) CnvCopyBitmap(a[0], a[1], a[2], a[3]);
            break;
        case 7:
            if (Pushed(r, a, 8)) CnvCopyBitmapRect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            break;
        case 8:
            if (Pushed(r, a, 7)) CnvGrabBitmapRect(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
            break;
        case 9:
            ImageSize(r, false);
            break;
        case 10:
            ImageSize(r, true);
            break;
        case 11:
            if (Pushed(r, a, 1)) CnvCapture(a[0]);
            break;
        case 12:
            // All three addresses are tested before the first Put, so the program gets the whole
            // set of metrics or none of it.
            if (Pushed(r, a, 3) && ResultAddress(a[0]) && ResultAddress(a[1]) &&
                ResultAddress(a[2])) {
                int max = 0, average = 0, line = 0;
                CnvFontMetrics(&max, &average, &line);
                Put(a[0], max);
                Put(a[1], average);
                Put(a[2], line);
            }
            break;
        case 13:
            if (Pushed(r, a, 3)) CnvCircle(a[0], a[1], a[2]);
            break;
        case 14:
            if (Pushed(r, a, 3)) CnvGrabBitmap(a[0], a[1], a[2]);
            break;
        case 15:
            if (Pushed(r, a, 2) && ResultAddress(a[0]) && ResultAddress(a[1])) {
                int x = 0, y = 0;
                CnvCursorPos(&x, &y);
                Put(a[0], x);
                Put(a[1], y);
            }
            break;
        case 16:
            if (Pushed(r, a, 1)) CnvFreeBitmap(a[0]);
            break;
        case 17:
            if (Pushed(r, a, 1)) CnvCloseWindow(a[0]);
            break;
        case 18:
            if (BoxAndText(r, a, &s1, &a[4], 1))
                CnvTextOut(a[0], a[1], a[2], a[3], s1.text, static_cast<int>(s1.length), a[4]);
            break;
        case 19:
            if (Pushed(r, a, 6)) {
                // ObjectImage has already set the error when it returns null, so there is nothing
                // left to do here but skip the drawing.
                if (const std::uint8_t* image = ObjectImage(static_cast<std::uint32_t>(a[0])))
                    CnvDrawImage(image, a[1], a[2], a[3], a[4], a[5]);
            }
            break;
        case 20:
            if (Pushed(r, a, 3)) CnvPutBitmap(a[0], a[1], a[2]);
            break;
        case 21:
            if (Pushed(r, a, 7)) CnvPutBitmapRect(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
            break;
        case 22:
            if (BoxAndText(r, a, &s1, &a[4], 1)) DrawTextBlock(a, s1, a[4]);
            break;
        case 23:
            // This text has no trailing word, hence the null pointer with a count of 0.
            if (BoxAndText(r, a, &s1, nullptr, 0))
                CnvDrawVerticalText(a[0], a[1], a[2], a[3], s1.text, static_cast<int>(s1.length));
            break;
        case 24:
            CnvEndDraw();
            break;
        case 25:
            if (Pushed(r, a, 1)) CnvKillTimer(a[0]);
            break;
        case 26:
            CnvKillCurrentTimer();
            break;
        case 27:
            if (Pushed(r, a, 5)) CnvFillRect(a[0], a[1], a[2], a[3], a[4]);
            break;
        case 28:
            if (Pushed(r, a, 2)) CnvLineTo(a[0], a[1]);
            break;
        case 29:
            // A bitmap made without a place for its number would be out of the program's reach, so
            // the address test comes first. Op 34 does the same for a window's slot.
            if (Pushed(r, a, 3) && ResultAddress(a[0])) Put(a[0], CnvNewBitmap(a[1], a[2]));
            break;
        case 30:
            // Read from the top down: the severity, the message into s2, the caption into s1.
            // r.ok() then covers all three reads at once.
            Pushed(r, a, 1);
            r.String(&s2);
            r.String(&s1);
            if (r.ok()) CnvMessageBox(s1.text, s2.text, a[0]);
            break;
        case 31:
            if (Pushed(r, a, 2)) CnvMoveTo(a[0], a[1]);
            break;
        case 32:
            if (Pushed(r, a, 5)) CnvMoveWindow(a[0], a[1], a[2], a[3], a[4]);
            break;
        case 33:
            if (Pushed(r, a, 1)) CnvSetCursor(a[0]);
            break;
        case 34:
            if (Pushed(r, a, 7) && ResultAddress(a[0]))
                Put(a[0], CnvOpenWindow(a[1], a[2], a[3], a[4], a[5], a[6]));
            break;
        case 35:
            if (Pushed(r, a, 2)) CnvSetCaretPos(a[0], a[1]);
            break;
        case 36:
            CnvPopPen();
            break;
        case 37:
            CnvReleaseCapture();
            break;
        case 38:
            if (Pushed(r, a, 6)) CnvPlaceWindow(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case 39:
            CnvPushPen();
            break;
        case 40:
            if (Pushed(r, a, 1)) CnvCaret(a[0]);
            break;
        case 41:
            if (Pushed(r, a, 2) && ResultAddress(a[0]) && ResultAddress(a[1])) {
                int width = 0, height = 0;
                CnvWorkAreaSize(&width, &height);
                Put(a[0], width);
                Put(a[1], height);
            }
            break;
        case 42:
            if (Pushed(r, a, 6)) CnvScrollRect(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case 43:
            if (Pushed(r, a, 3)) CnvScrollBitmap(a[0], a[1], a[2]);
            break;
        case 44:
            // The text lies above the result address and has to be read first to reach it. A
            // failed read shows up in the Pushed that follows.
            r.String(&s1);
            if (Pushed(r, a, 1) && ResultAddress(a[0]))
                Put(a[0], CnvTextWidth(s1.text, static_cast<int>(s1.length)));
            break;
        case 45:
            if (Pushed(r, a, 1)) CnvSetPen(a[0]);
            break;
        case 46:
            // The word is read only to move the position past it; otherwise it would stay on the
            // stack after the operation.
            Pushed(r, a, 1);
            break;
        case 47:
            if (Pushed(r, a, 3)) CnvSetPixel(a[0], a[1], a[2]);
            break;
        case 48:
            if (Pushed(r, a, 2)) CnvShow(a[0], a[1]);
            break;
        case 49:
            if (Pushed(r, a, 2)) CnvSetTextColour(a[0], a[1]);
            break;
        case 50:
            if (Pushed(r, a, 1)) CnvSetTextColour(a[0], -1);
            break;
        default:
            break;
    }
    return r.position();
}

void InstallEngCnv() {
    InstallEngine(kEngCnv, EngCnv);
}
