/*
 * Rewrites one field of a compiled menu in place. Run walks the option codes, keeps the field
 * number and text, and passes them to ChangeField, which locates the page through Page and patches
 * the symbol table's bytes. Its checks all come before the first write, so a refused change leaves
 * the menu as it was. Failures are reported through the runtime's error state.
 */
#include "jobs/textmode/subsystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "jobs/core/jobs_state.h"
#include "jobs/output/value_list.h"
#include "jobs/textmode/menu_lines.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"

namespace {

namespace subsystem {

constexpr int kErrNoField = 551;
constexpr int kErrBadWords = 529;
constexpr std::uint8_t kRunByte = 9;
constexpr int kTextBytes = 120;
constexpr int kPromptBytes = 25;

enum Option { kMode = 1, kField, kPrompt, kText, kKey, kHelp, kAction };

// The first word of the page to change, 0 none.
std::int64_t Page(std::uint32_t menu) {
    const std::int64_t first = SymWord(menu, 4);
    const std::int32_t state = SymWord(menu, 2);
    if (state <= 0) return first;
    const std::int32_t current = SymWord(static_cast<std::uint32_t>(state), 2);
    if (current <= 1) return first;
    // The word holds an offset from the first page, not a symbol index; current page 3 reads word
    // 7 of the state record.
    return first + SymWord(static_cast<std::uint32_t>(state), current + 4);
}

// Sets the field's state and text; false with 551 (or 529).
bool ChangeField(std::uint32_t menu, int field, const char* text, bool given) {
    Runtime& rt = Rt();
    const std::int64_t page = Page(menu);
    if (rt.error != 0) return false;
    const std::span<std::uint8_t> p = MenuSymbolBytes(page);
    if (p.size() < 4) return RtSetError(kErrBadWords), false;
    const std::size_t title_words =
        static_cast<std::uint32_t>(SymWord(static_cast<std::uint32_t>(page), 0));
    // Ten title words put the item count at byte 44, with four-byte items after it, so field 3
    // takes bytes 53 to 56.
    const std::size_t layout = 4 + 4 * title_words;
    if (layout >= p.size()) return RtSetError(kErrBadWords), false;
    const int items = p[layout];
    if (field < 1 || field > items || layout + 4u * static_cast<std::size_t>(field) >= p.size())
        return RtSetError(kErrNoField), false;
    std::uint8_t* item = &p[layout + 1 + 4 * static_cast<std::size_t>(field - 1)];
    const std::size_t column = item[0], row = item[1], width = item[2];
    // The line of the item's row, among the title part's lines.
    const std::span<std::uint8_t> title = p.subspan(4, 4 * title_words);
    if (title.empty() || row >= title[0]) return RtSetError(kErrNoField), false;
    // Byte 0 is the line count. Lines before the row are skipped by coded size, 1 byte when empty,
    // else n + 3.
    std::size_t at = 1;
    for (std::size_t r = 0; r < row && at < title.size(); ++r)
        at += title[at] == 0 ? 1 : title[at] + 3u;
    if (at + 2 >= title.size()) return RtSetError(kErrNoField), false;
    const std::size_t n = title[at];
    // An indent or a run would make screen columns differ from body offsets, so neither may occur
    // before the field's end.
    std::uint8_t* body = &title[at + 2];
    // Only a line stored whole has the field's cells at its column.
    if (n == 0 || title[at + 1] != 0 || at + 2 + n > title.size() || column + width > n ||
        std::find(body, body + column + width, kRunByte) != body + column + width)
        return RtSetError(kErrNoField), false;
    item[3] = given ? 1 : 2;
    const std::size_t length = given ? std::strlen(text) : 0;
    // Longer text is cut and shorter text padded, which keeps the line's length bytes valid: width
    // 5 stores AB and three blanks.
    for (std::size_t i = 0; i < width; ++i)
        body[column + i] = i < length ? static_cast<std::uint8_t>(text[i]) : ' ';
    return true;
}

void Run() {
    Runtime& rt = Rt();
    std::uint32_t at = static_cast<std::uint32_t>(Js().statement_start) + 1;
    const std::int32_t menu = CodeWord(at++);
    int field = 0;
    bool given = false;
    char text[kTextBytes + 1] = {};
    char scratch[kTextBytes + 1];
    for (std::int32_t option = CodeWord(at); rt.error == 0 && option != 0; option = CodeWord(at)) {
        ++at;
        switch (option) {
            case kField:
                at = FetchOperandAt(at);
                // Halves round away from zero, so 2.5 selects field 3.
                field = static_cast<int>(std::lround(AccumReal()));
                break;
            case kText: {
                at = FetchTextOperandAt(at, kTextBytes, text);
                int end = kTextBytes;
                while (end > 0 && text[end - 1] == ' ')
                    --end;
                text[end] = 0;
                // An all-blank text counts as none given, just as if the option were absent.
                given = end > 0;
                break;
            }
            // The operand is still fetched because that moves `at` to the next option; scratch is
            // never read.
            case kPrompt:
                at = FetchTextOperandAt(at, kPromptBytes, scratch);
                break;
            case kKey:
                at = FetchTextOperandAt(at, 1, scratch);
                break;
            case kMode:
            case kHelp:
            case kAction:
                at = FetchOperandAt(at);
                break;
            default:
                return RtSetError(kErrBadWords);
        }
    }
    if (rt.error != 0) return;
    // Set before the menu number is checked, so the pointer rests on the closing 0 word even when
    // the change is refused.
    rt.statement_pointer = static_cast<std::int32_t>(at);
    if (menu <= 0) return RtSetError(kErrBadWords);
    ChangeField(static_cast<std::uint32_t>(menu), field, text, given);
}

}  // namespace subsystem

}  // namespace

void TwdExecute(int) {
    subsystem::Run();
}
