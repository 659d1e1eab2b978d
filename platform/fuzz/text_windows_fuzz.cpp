// The fuzz input lays out a screen of cells and then runs text window and
// console operations on windows, counts and cells taken from it, as records
// from an interface description would give them. Screen and save areas are
// allocated exactly, so a write outside a row, the buffer or a save area is
// caught. No window is open: the console draws nowhere.
#include <cstdint>
#include <vector>

#include "platform/console/console.h"
#include "platform/fuzz/fuzz_bytes.h"
#include "platform/input/event_records.h"
#include "platform/text_windows/text_windows.h"

namespace {

// Turns the raw bytes into the arguments of the operations. Reads past the end give 0, so a short
// input still yields complete values.
class Input : public FuzzBytes {
  public:
    using FuzzBytes::FuzzBytes;
    // A signed count, mostly small, sometimes far off.
    int Count() {
        const std::uint8_t b = Byte();
        // The byte 0xFF announces a full 32-bit value in the next four bytes, high byte first, so
        // any int can occur, negative ones included.
        if (b == 0xFF) {
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v = v << 8 | Byte();
            return static_cast<int>(v);
        }
        // Bytes 0..254 give -16..238; byte 16 gives a count of 0.
        return static_cast<int>(b) - 16;
    }
    TwnWindow Window() {
        TwnWindow w{};
        // The record is filled byte by byte, so its edges can be reversed or lie outside the
        // screen, as a damaged description might give them.
        std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(&w);
        for (std::size_t i = 0; i < sizeof w; ++i)
            bytes[i] = Byte();
        // Only the border is brought into a range, 0..26; the other fields stay as read.
        w.border = static_cast<std::uint8_t>(w.border % 27);
        return w;
    }
};

}  // namespace

// Builds a cell buffer, a window and its save area from the input, then runs up to 256 operations
// on them. The operations share that state, so each one meets what the earlier ones left.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    ConCalls.SessWindow = [] { return -1; };  // no window: nothing is drawn
    const int columns = in.Byte() % 48;
    const int rows = in.Byte() % 32;
    // A cell takes two bytes. Ten columns give a stride of 18 to 25 where 20 would just hold a
    // row; with no columns it can be negative, which the allocation below takes as 0.
    const int stride = columns * 2 + (in.Byte() % 8) - 2;  // some too short
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(stride > 0 ? stride : 0) *
                                    static_cast<std::size_t>(rows));
    for (std::uint8_t& c : cells)
        c = in.Byte();
    // The reset turns the display on, so it has to come before the no-display flag is set from the
    // input.
    ConResetForTest();
    ConCells = ConCellBuffer{};
    ConCells.stride = stride;
    ConCells.columns = columns;
    ConCells.rows = rows;
    ConCells.alternate_columns = in.Count();
    ConCells.alternate_rows = in.Count();
    ConCells.cells = cells.empty() ? nullptr : cells.data();
    TwnLineMode = 0;
    ConSetNoDisplay(in.Byte() & 1);
    TwnWindow w = in.Window();
    // The save area has exactly the size the window asks for, so area and w must change together.
    std::vector<std::uint8_t> save(TwnSaveAreaBytes(w));
    std::uint8_t* area = save.empty() ? nullptr : save.data();
    char text[64];
    for (char& c : text)
        c = static_cast<char>(in.Byte());
    for (int steps = 0; in.More() && steps < 256; ++steps) {
        const int op = in.Byte() % 24;
        switch (op) {
            case 0:
                // A new window needs a new save area. The pointer is fetched again because assign
                // may move the storage.
                w = in.Window();
                save.assign(TwnSaveAreaBytes(w), 0);
                area = save.empty() ? nullptr : save.data();
                break;
            case 1:
                TwnOpen(w);
                break;
            case 2:
                TwnSaveUnder(w, area);
                break;
            case 3:
                TwnRestoreUnder(w, area);
                break;
            case 4:
                TwnScrollUp(w, in.Count());
                break;
            case 5:
                TwnScrollDown(w, in.Count());
                break;
            case 6:
                TwnScrollLeft(w, in.Count());
                break;
            case 7:
                TwnScrollRight(w, in.Count());
                break;
            case 8: {
                // The length stays within 0..64, the size of text; position and attribute are left
                // free.
                const int n = in.Byte() % 65;
                TwnPutText(text, n, in.Byte(), in.Count(), in.Count());
                break;
            }
            case 9:
                TwnFillCells(in.Byte(), in.Count(), in.Byte(), in.Count(), in.Count());
                break;
            case 10:
                TwnRepeatChar(in.Byte(), in.Count(), w);
                break;
            case 11:
                TwnNewLine(w);
                break;
            case 12:
                TwnPaintArea(w, in.Byte() & 1);
                break;
            case 13:
                TwnDrawField(in.Count(), in.Count(), in.Count(), in.Byte());
                break;
            case 14:
                ConRepaint();
                break;
            case 15:
                ConResetWindow(in.Byte() & 1);
                break;
            case 16: {
                // The results are dropped; what is exercised is the reading of cells at positions
                // inside and outside the buffer.
                ConCell cell{};
                TwnCellAt(&cell, w);
                TwnCharAt(in.Count(), in.Count());
                break;
            }
            case 17:
                TwnLineMode = in.Byte() & 1;
                break;
            case 18:
                ConGotoXY(in.Count(), in.Count());
                break;
            case 19:
                ConWrite(text, in.Byte() % 65, in.Byte() & 1);
                break;
            case 20:
                ConScrollBox(in.Count(), in.Count(), in.Count(), in.Count(), in.Byte(), in.Count());
                break;
            case 21:
                ConClearBox(in.Count(), in.Count(), in.Count(), in.Count());
                break;
            case 22: {
                // The code may be negative or beyond the kind table, and shift takes 0..3, so the
                // held state 2 occurs as well.
                WndKeyEvent.code = in.Count();
                WndKeyState.shift = in.Byte() & 3;
                int kind = 0, character = 0, repeat = 0;
                char letter = 0;
                TranslateKey(&kind, &character, &repeat);
                ConLastKeyCode();
                ConCtrlLetter(&letter);
                break;
            }
            default:
                TwnScrollCells(ConCells, w, in.Byte() % 5, in.Count());
                break;
        }
    }
    // ConCells points into the local vector, so it is cleared before the vector is destroyed on
    // return. The line mode is put back for the same reason: both outlive this run.
    ConCells = ConCellBuffer{};
    TwnLineMode = 0;
    return 0;
}
