// WRITE of texts and value lists, the labels of set elements and the page
// heading.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/kernel/clock.h"
#include "jobs/core/jobs_state.h"
#include "jobs/output/value_list.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/output/output.h"
#include "runtime/vars/var_storage.h"
#include "runtime/vm/job_codes.h"

namespace wtext {
namespace {

constexpr int kMessageNoLabel = 97;
constexpr int kMessagePage = 98;
// The style that takes the label only when it fills the width, and otherwise the bare number.
constexpr int kLabelStyleBoth = -1;

std::int32_t Code(std::uint32_t at) {
    return CodeWord(at);
}

// The label variable of a set: its value variable, when it holds data.
std::uint32_t LabelVariable(std::uint32_t set) {
    // 0 means no label: either the set names no variable or the variable has no data yet.
    const std::int32_t v = SymWord(set, symw::kSetValueVariable);
    return v >= 10 && VarSize(static_cast<std::uint32_t>(v)) != 0 ? static_cast<std::uint32_t>(v)
                                                                  : 0;
}

// The width in characters of the variable's values.
std::int32_t ValueWidth(std::uint32_t v) {
    const std::int32_t type = VarTypeCode(v);
    // A positive type code is itself the length of a text. Other types have their size in the type
    // record, with 8 when there is none.
    if (type > 0) return type;
    const std::int32_t record = VarTypeRecord(v);
    return record > 0 ? SymWord(static_cast<std::uint32_t>(record), symw::kTypeSize) : 8;
}

// CLEAR(n > 0): the last n lines of the output window blanked, the cursor
// at the first of them.
void ClearLines(int n) {
    TwnWindow* w = Rt().out.window;
    if (w == nullptr) return;
    const int width = w->right - w->left + 1;
    int row = w->cursor_row;
    // With the cursor in row 5, top 1 and n = 3, rows 4, 3 and 2 are blanked and the cursor goes
    // to row 2. A larger n stops at the top row. The row the cursor stood in is not touched.
    for (int i = 0; i < n && row > w->top; ++i) {
        --row;
        TwnFillCells(' ', width, w->attribute, w->left, row);
    }
    w->cursor_row = static_cast<std::uint8_t>(row);
    w->cursor_column = w->left;
}

void ReopenWindow() {
    if (TwnWindow* w = Rt().out.window) TwnOpen(*w);
}

std::uint8_t ByteOf(double v) {
    // Clamped before the cast, since a double outside the byte's range has no defined conversion:
    // 300 gives 255 and -3 gives 0, while a fraction is dropped.
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// One value list of WRITE at `at` in the mode of the item before it, then
// its line; gives the index after its 0 word (0 on an error).
std::uint32_t WriteList(std::uint32_t at) {
    Runtime& rt = Rt();
    OutputListState& s = Js().lists;
    // JobValueList begins one word after the statement pointer.
    rt.statement_pointer = static_cast<std::int32_t>(at) - 1;
    const int mode = s.write_mode;
    // Put back before the list runs, so a free-form item holds for one list only.
    s.write_mode = kListWrite;
    JobValueList(mode);
    if (rt.error != 0) return 0;
    if (s.no_break) {
        // The line waits for the next WRITE: the buffer is the command
        // line's meanwhile.
        s.no_break = false;
        // Kept outside the line buffer until the next WRITE, which begins its line with it.
        s.held.assign(rt.line, static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
        rt.line_length = 0;
        rt.line[0] = 0;
    } else {
        OutEmitLine();
    }
    // The list has left the pointer after its 0 word, which is where the next WRITE item stands.
    return static_cast<std::uint32_t>(rt.statement_pointer);
}

}  // namespace
}  // namespace wtext

// Walks the WRITE items from the statement start. Each case sets `at` to the next item, and an
// error ends the loop at its next test, so the cases need not return on one.
void JobWriteText(int) {
    using wtext::Code;
    Runtime& rt = Rt();
    JobsState& js = Js();
    OutputListState& s = js.lists;
    std::uint32_t at;
    if (rt.suspend_code == kSuspendWriteKey) {
        rt.suspend_code = 0;
        wtext::ReopenWindow();
        // The CLEAR item and its count take two words; the items before it have been run and must
        // not run again.
        at = s.write_item + 2;
        // The key's wait may have left a line in the buffer.
        rt.line_length = 0;
        rt.line[0] = 0;
    } else {
        at = static_cast<std::uint32_t>(js.statement_start) + 1;
        s.write_mode = kListWrite;
        // The line begins with what a WRITE before kept, else empty.
        const auto n = static_cast<int>(std::min<std::size_t>(s.held.size(), kLineBytes));
        // If an earlier WRITE kept "Total: ", this line starts with those 7 characters. The kept
        // text is cleared once copied, so it is used only once.
        std::memcpy(rt.line, s.held.data(), static_cast<std::size_t>(n));
        rt.line_length = n;
        rt.line[n] = 0;
        s.held.clear();
    }
    while (rt.error == 0) {
        const std::int32_t item = Code(at);
        if (rt.error != 0) break;
        switch (item) {
            case witem::kEnd:
                rt.statement_pointer = static_cast<std::int32_t>(at);
                rt.out.alignment = -1;
                return;
            case witem::kLeft:
            case witem::kCentre:
            case witem::kRight:
                // The three codes must stay consecutive and in step with the alignment values,
                // where 1 is right, as in WritePageHeading. The list follows the item directly.
                rt.out.alignment = item - 2;
                at = wtext::WriteList(at + 1);
                break;
            case witem::kFreeForm:
                s.write_mode = kListFreeForm;
                ++at;
                break;
            case witem::kClear: {
                const std::int32_t n = Code(at + 1);
                if (n < 0) {
                    // The item's index is what the resumed call needs to go on; the suspend code
                    // tells it to look there.
                    s.write_item = at;
                    rt.statement_pointer = static_cast<std::int32_t>(at);
                    rt.suspend_code = kSuspendWriteKey;
                    return;
                }
                if (n == 0)
                    wtext::ReopenWindow();
                else
                    wtext::ClearLines(n);
                at += 2;
                break;
            }
            case witem::kCursor:
                at += 2;
                break;
            case witem::kGotoXY: {
                // Despite its name `y` is the code index of the second operand. Both operands pass
                // through the accumulator, so the column must be taken out before the second fetch
                // overwrites it.
                const std::uint32_t y = FetchOperandAt(at + 1);
                const std::uint8_t column = wtext::ByteOf(AccumReal());
                at = FetchOperandAt(y);
                // Leaves the switch only; the cursor keeps its place and the loop then ends on the
                // error.
                if (rt.error != 0) break;
                if (TwnWindow* w = rt.out.window) {
                    w->cursor_column = column;
                    w->cursor_row = wtext::ByteOf(AccumReal());
                }
                break;
            }
            default:
                // A word that is no WRITE item is already the first item of a list, so nothing is
                // passed over before it.
                at = wtext::WriteList(at);
                break;
        }
    }
    // Reached on an error; the alignment must not carry over to later output.
    rt.out.alignment = -1;
}

void WriteSetElementLabel(std::uint32_t set, std::int32_t element, int width, int style) {
    Runtime& rt = Rt();
    // There is no return between here and the end, where the flags are put back.
    const int flags = rt.fmt.flags;
    rt.fmt.flags &= ~fmtf::kCommas;
    const int start = rt.line_length;
    std::uint32_t label = wtext::LabelVariable(set);
    // For a field of width 8 or -8 a label variable of 6 characters is too narrow, and the number
    // is written instead.
    if (label != 0 && style == wtext::kLabelStyleBoth &&
        wtext::ValueWidth(label) < (width < 0 ? -width : width))
        label = 0;
    if (element < 1) {
        OutAppendLangText(wtext::kMessageNoLabel, 0);
    } else if (label != 0) {
        const std::int32_t type = VarTypeCode(label);
        const std::int32_t record = VarTypeRecord(label);
        const std::int32_t decimals =
            record > 0 ? SymWord(static_cast<std::uint32_t>(record), symw::kTypeDecimals) : 0;
        // The offset is in words: element 3 with 2 words to a value begins at word 4. A negative
        // result appends nothing, but the field is still aligned below.
        if (VarReadElement(label, static_cast<std::int64_t>(element - 1) * ValueWords(type),
                           type) >= 0) {
            // The sign carries the alignment: for width 10, style 0 passes -10 (left) and style 1
            // or -1 passes 10 (right).
            const int field = style == 0 || style == -2 ? -width : width;
            if (type > 0) {
                // A label's trailing blanks are no part of it.
                const auto* text = reinterpret_cast<const char*>(rt.accum_area);
                // A text that fills its length has no NUL, so the scan stops at the type's length
                // or the accumulator's end, whichever is nearer.
                auto n = static_cast<int>(
                    strnlen(text, static_cast<std::size_t>(std::min(type, kAccumWords * 4))));
                while (n > 0 && text[n - 1] == ' ')
                    --n;
                OutAppendText(text, n, field);
            } else {
                OutFormatTyped(type, field, decimals);
            }
        }
    } else {
        // Element 3 of a set named ROWS gives "ROWS(3)", with style -1 just "3".
        if (style >= 0) {
            char name[kPackedNameTextMax + 1];
            const int n = DecodePackedName(name, static_cast<std::uint32_t>(SymName(set)));
            OutAppendText(name, n, 0);
            OutAppendText("(", 1, 0);
        }
        char number[16];
        const int n = std::snprintf(number, sizeof number, "%d", element);
        OutAppendText(number, n, 0);
        if (style >= 0) OutAppendText(")", 1, 0);
    }
    // Works on all that was appended since `start`, so the pieces of "name(n)" count as one field.
    if (width != 0) OutAlignField(start, width);
    rt.fmt.flags = flags;
}

// `decimals` is the set's index, not a number of places; a fraction in the value is dropped, so
// 2.9 names element 2.
void WriteSetElementLabelValue(std::int32_t decimals, double value, int width) {
    WriteSetElementLabel(static_cast<std::uint32_t>(decimals), static_cast<std::int32_t>(value),
                         width, 1);
}

void WritePageHeading() {
    using wtext::Code;
    Runtime& rt = Rt();
    const std::int32_t page = Code(kPageNumberWord) + 1;
    // Stored back into the code buffer, which is what carries the count to the next page: a word
    // of 0 makes this page 1.
    AreaPut(rt.code, kPageNumberWord, page);
    // Right-aligned until the heading is out. The old value is not kept: afterwards it is -1, also
    // for the rest of a list that asked for a new page.
    rt.out.alignment = 1;
    const std::int32_t title = Code(kPageTitleWord);
    if (title > 0) {
        const auto at = static_cast<std::uint32_t>(title);
        const std::int32_t n = std::clamp(Code(at), 0, kMaxPageWidth);
        char text[kLineBytes];
        // Byte 5 is taken from the second text word, shifted down by 8 bits.
        for (std::int32_t i = 0; i < n; ++i)
            text[i] = static_cast<char>(
                static_cast<std::uint32_t>(Code(at + 1 + i / 4)) >> (8 * (i % 4)) & 0xFF);
        OutAppendText(text, n, 0);
        OutAppendText(" ", 1, 0);
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char date[11];
    // The date goes in as one number, 9 March 2024 as 20240309. The buffer has room for 10
    // characters and the NUL.
    const int n = DateToText(now.wYear * 10000 + now.wMonth * 100 + now.wDay, date, rt.date_order);
    OutAppendText(date, n, 0);
    OutAppendText(" ", 1, 0);
    OutAppendLangText(wtext::kMessagePage, 0);
    char number[16];
    OutAppendText(" ", 1, 0);
    // Arguments are complete before the call begins, so `number` is filled by the time it is read.
    OutAppendText(number, std::snprintf(number, sizeof number, "%d", page), 0);
    OutEmitLine();
    // The first call sent the heading; this one finds the buffer empty and gives the blank line.
    OutEmitLine();
    rt.out.alignment = -1;
}
