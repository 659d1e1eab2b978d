/*
 * Shows a list in a text window to be viewed, chosen from or marked, or writes it to the output,
 * and builds the pick lists for files, text lines, set members and symbols on that. The list knows
 * its items only through a callback: -1 gives the count, a positive number sets the item, 0 puts
 * its text into the line buffer. EntInteractionLoop draws the page and waits; later calls take one
 * key each through OnKey. Each EntPick function prepares its list once, calls the loop, returns
 * while it waits, and otherwise stores the result and releases the list.
 */
#include "jobs/choosers/list_chooser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/lang/lang_texts.h"
#include "compiler/session/prompt_line.h"
#include "compiler/session/workspace.h"
#include "foundation/support/file_helpers.h"
#include "jobs/choosers/item_chooser.h"
#include "jobs/core/jobs_state.h"
#include "jobs/output/value_list.h"
#include "jobs/textmode/menu_lines.h"
#include "platform/canvas/canvas.h"
#include "platform/system/system_services.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/output/output.h"

namespace {

namespace list_chooser {

constexpr int kKeyDelete = 7;
constexpr int kKeyInsert = 8;
constexpr int kKeyEnter = 16;
constexpr int kKeyEnd = 17;
constexpr int kKeyEscape = 18;
constexpr int kKeyUp = 20;
constexpr int kKeyDown = 21;
constexpr int kKeyHome = 22;
constexpr int kKeyPageUp = 23;
constexpr int kKeyPageDown = 24;
constexpr int kMouseMark = 61;
constexpr int kMouseUnmark = 63;
constexpr int kPromptView = 3;
constexpr int kPromptFits = 1;
constexpr int kPromptChoose = 8;
constexpr int kPromptMark = 5;
// Columns kept free at the left of a marking list for the \"X\"; the title is indented by the same
// amount.
constexpr int kMarkColumns = 2;
constexpr int kHitCells = 5;

ChooserState::List& Ls() {
    return Js().choosers.list;
}

// The page: the rows of the window the items are shown on.
TwnWindow Page() {
    const ChooserState::List& s = Ls();
    TwnWindow p = s.window;
    // The title takes the window's first row. The bottom follows from the number of rows shown,
    // not from the window: top 2, a title and height 5 give rows 3 to 7.
    p.top = static_cast<std::uint8_t>(p.top + (s.titled ? 1 : 0));
    p.bottom = static_cast<std::uint8_t>(p.top + std::max(0, s.height - 1));
    return p;
}

// Item `item`'s text (and the attribute it is shown in).
int Fetch(std::int32_t source, EntItemCallback callback, int item, std::string* text) {
    Runtime& rt = Rt();
    // The text comes in two calls, first the position and then the text with its attribute. It is
    // copied out because the line buffer is shared with the rest of the runtime.
    callback(source, item);
    rt.line_length = 0;
    const int attribute = callback(source, 0);
    text->assign(rt.line, static_cast<std::size_t>(std::clamp(rt.line_length, 0, kLineBytes)));
    return attribute;
}

// A viewing list has no highlighted row, so its current item is the last one on the page: top 1
// and height 10 of 30 items give 10. In the other modes the row counts from 0 below the top item.
int Current() {
    const ChooserState::List& s = Ls();
    if (s.mode == 0) return std::min(s.count, s.top + s.height - 1);
    return s.top + s.row;
}

// An attribute from the callback goes before the window's own, and the highlight before both. The
// row is filled with blanks first, so a shorter text leaves nothing of the old one; a row past the
// last item stays blank.
void DrawRow(int r, std::int32_t source, EntItemCallback callback, std::span<std::uint8_t> marks) {
    const ChooserState::List& s = Ls();
    const TwnWindow p = Page();
    const int item = s.top + r, width = p.right - p.left + 1, y = p.top + r;
    int attribute = p.attribute;
    std::string text;
    if (item <= s.count) {
        const int own = Fetch(source, callback, item, &text);
        if (own != 0) attribute = own;
    }
    if (s.mode > 0 && r == s.row && item <= s.count) attribute = p.highlight;
    TwnFillCells(' ', width, attribute, p.left, y);
    const int indent = s.mode == 2 ? kMarkColumns : 0;
    // `marks` is empty in lists without marking, so its size is tested before it is read.
    if (s.mode == 2 && item <= s.count && static_cast<std::size_t>(item - 1) < marks.size() &&
        marks[static_cast<std::size_t>(item - 1)] != 0)
        TwnPutText("X", 1, attribute, p.left, y);
    const int n = std::min(static_cast<int>(text.size()), width - indent);
    if (n > 0) TwnPutText(text.data(), n, attribute, p.left + indent, y);
}

void DrawPage(std::int32_t source, EntItemCallback callback, std::span<std::uint8_t> marks) {
    for (int r = 0; r < Ls().height; ++r)
        DrawRow(r, source, callback, marks);
}

// Restores the caller's attribute and opens the window again, then hands `result` through. With
// `active` cleared, the next call starts a new list.
int End(int result) {
    ChooserState::List& s = Ls();
    TwnWindow w = s.window;
    w.attribute = s.caller_attribute;
    CpShowPromptLine(w, 0);
    TwnOpen(w);
    s.active = false;
    // The key is used up: the command step must not read it again.
    Rt().event_word = 0;
    return result;
}

// The 0 returned is the same as End's 0 for no choice; callers tell them apart by the resume code.
int Wait() {
    Rt().suspend_code = kSuspendList;
    return 0;
}

// A refused key leaves the list as it is and waits for the next one.
int Beep() {
    CnvBeep();
    return Wait();
}

bool Marked(std::span<std::uint8_t> marks, int item) {
    return item >= 1 && static_cast<std::size_t>(item - 1) < marks.size() &&
           marks[static_cast<std::size_t>(item - 1)] != 0;
}

// The list's state does not hold source, callback or marks, so the caller passes the same ones
// again with every key.
int OnKey(std::int32_t source, EntItemCallback callback, std::span<std::uint8_t> marks,
          std::uint8_t* position) {
    Runtime& rt = Rt();
    ChooserState::List& s = Ls();
    const int code = rt.event_word / 256;
    const bool moves = s.mode > 0;
    // The highest top item that still fills the page: 30 items on 10 rows give 21.
    const int last_top = std::max(1, s.count - s.height + 1);
    // A viewing list that fits on one page has nothing to scroll, so whatever key comes ends it
    // and the result is the item count.
    if (s.mode == 0 && s.count <= s.height) return End(Current());
    const auto redraw = [&] {
        DrawPage(source, callback, marks);
        return Wait();
    };
    switch (code) {
        case kKeyDelete:
        case kKeyInsert: {
            const int item = Current();
            // Delete needs a marked item and Insert an unmarked one. The write below relies on
            // `marks` holding a byte for each item of a marking list.
            if (s.mode != 2 || Marked(marks, item) != (code == kKeyDelete)) return Beep();
            marks[static_cast<std::size_t>(item - 1)] = code == kKeyInsert ? 1 : 0;
            DrawRow(s.row, source, callback, marks);
            return Wait();
        }
        case kKeyEnter:
            if (!moves) return Beep();
            if (s.mode == 1 && position != nullptr) {
                // Both parts are kept as bytes, so a top item past 255 is stored as 255 and a
                // later list opens there at the latest.
                position[0] = static_cast<std::uint8_t>(std::min(s.top, 255));
                position[1] = static_cast<std::uint8_t>(s.row);
            }
            return End(Current());
        case kKeyEnd:
            return End(0);
        // Escape and End both give 0; the error is what tells them apart.
        case kKeyEscape:
            RtSetError(kErrEscape);
            return End(0);
        case kKeyUp:
            if (moves ? Current() == 1 : s.top == 1) return Beep();
            // Within the page just two rows change, the one left and the one reached. At the
            // page's first row the list scrolls by one item and the page is drawn anew.
            if (moves && s.row > 0) {
                --s.row;
                DrawRow(s.row + 1, source, callback, marks);
                DrawRow(s.row, source, callback, marks);
                return Wait();
            }
            --s.top;
            return redraw();
        case kKeyDown:
            // With a highlight the end is the last item; without one it is the last full page.
            if (moves ? Current() == s.count : s.top >= last_top) return Beep();
            if (moves && s.row < s.height - 1) {
                ++s.row;
                DrawRow(s.row - 1, source, callback, marks);
                DrawRow(s.row, source, callback, marks);
                return Wait();
            }
            ++s.top;
            return redraw();
        case kKeyHome:
            if (s.top == 1 && s.row == 0) return Beep();
            s.top = 1;
            s.row = 0;
            return redraw();
        case kKeyPageUp:
            if (s.top == 1) return Beep();
            // The highlighted row stays where it is and the items move beneath it; near the start
            // the step is shorter, so top 7 with height 10 gives 1.
            s.top = std::max(1, s.top - s.height);
            return redraw();
        case kKeyPageDown:
            if (s.top >= last_top) return Beep();
            // Stops at the last full page: with 25 items, height 10 and top 11, the next top is
            // 16, not 21.
            s.top = std::min(s.top + s.height, last_top);
            if (moves) s.row = std::min(s.row, s.count - s.top);
            return redraw();
        case kMouseMark:
        case kMouseUnmark: {
            if (s.mode != 2) return Beep();
            const TwnWindow p = Page();
            const int column = rt.io_status & 0xFF, y = (rt.io_status >> 8) & 0xFF;
            // The clicked row counts from the page's first row: with the page at row 3 and top
            // item 11, a click on row 5 means item 13. Rows without an item and columns outside
            // left + 1 to left + 5 are refused.
            const int item = s.top + y - p.top;
            if (y < p.top || y > p.bottom || item > s.count || column <= p.left ||
                column > p.left + kHitCells)
                return Beep();
            // The highlight moves to the clicked row before the mark is looked at, so a click that
            // would change no mark still moves it and then beeps.
            const int old = s.row;
            s.row = y - p.top;
            DrawRow(old, source, callback, marks);
            if (Marked(marks, item) == (code == kMouseMark)) {
                DrawRow(s.row, source, callback, marks);
                return Beep();
            }
            marks[static_cast<std::size_t>(item - 1)] = code == kMouseMark ? 1 : 0;
            DrawRow(s.row, source, callback, marks);
            return Wait();
        }
        default:
            return Beep();
    }
}

}  // namespace list_chooser

}  // namespace

int EntInteractionLoop(const TwnWindow& window, int mode, std::int32_t source,
                       const std::uint8_t* title, std::span<std::uint8_t> marks,
                       std::uint8_t* position, EntItemCallback callback) {
    using namespace list_chooser;
    Runtime& rt = Rt();
    ChooserState::List& s = Ls();
    // `mode`, `window` and `title` do not matter on a resumed call; the values from the start were
    // saved.
    if (rt.suspend_code != 0 && s.active) {
        rt.suspend_code = 0;
        return OnKey(source, callback, marks, position);
    }
    const int count = callback(source, -1);
    // An empty list returns at once without a resume code, so to the caller it looks like a list
    // ended without a choice.
    if (count <= 0 || rt.error != 0) return 0;
    // Written to the output and never waits. The title is a length byte followed by its
    // characters; an error in one line stops the rest.
    if (mode < 0) {
        std::string text;
        if (title != nullptr && title[0] != 0) {
            rt.line_length = 0;
            OutAppendText(reinterpret_cast<const char*>(title + 1), title[0], 0);
            OutEmitLine();
        }
        for (int i = 1; i <= count && rt.error == 0; ++i) {
            Fetch(source, callback, i, &text);
            rt.line_length = 0;
            OutAppendText(text.data(), static_cast<int>(text.size()), 0);
            OutEmitLine();
        }
        return 0;
    }
    s = ChooserState::List{};
    s.mode = std::min(mode, 2);
    s.count = count;
    s.window = window;
    s.caller_attribute = window.attribute;
    s.titled = title != nullptr && title[0] != 0;
    // Without a prompt window of its own, the prompt line takes a row from the list's window.
    const bool prompt_row = CpPromptWindowVar() == 0;
    // A window of rows 0 to 24 with a title and no prompt window leaves 25 - 1 - 1 = 23 rows for
    // items.
    const int rows = window.bottom - window.top + 1 - (prompt_row ? 1 : 0) - (s.titled ? 1 : 0);
    if (rows < 1) return RtSetError(kErrBadAddress), 0;
    const int prompt = s.mode == 1    ? kPromptChoose
                       : s.mode == 2  ? kPromptMark
                       : count > rows ? kPromptView
                                      : kPromptFits;
    // TwnOpen gets a copy, as the caller's window is const.
    TwnWindow open = window;
    TwnOpen(open);
    CpShowPromptLine(window, prompt);
    if (s.titled) {
        const int indent = s.mode == 2 ? kMarkColumns : 0;
        const int n = std::min<int>(title[0], window.right - window.left + 1 - indent);
        if (n > 0)
            TwnPutText(reinterpret_cast<const char*>(title + 1), n, window.attribute,
                       window.left + indent, window.top);
    }
    s.height = std::min(rows, count);
    if (s.mode == 1 && position != nullptr) {
        // The stored place may come from a longer list, so it is fitted to this one: a top of 40
        // with 12 items on 10 rows becomes 3.
        s.top = std::clamp<int>(position[0], 1, std::max(1, count - s.height + 1));
        s.row = std::clamp<int>(position[1], 0, s.height - 1);
        s.row = std::min(s.row, count - s.top);
    }
    s.active = true;
    DrawPage(source, callback, marks);
    return Wait();
}

namespace {
namespace pick_lists {

ChooserState::Pick& Pk() {
    return Js().choosers.pick;
}

// Gives -1 outside the arena, which no byte can be, so callers can tell the end from a zero.
int ByteAt(std::uint32_t at) {
    const std::uint8_t* p = Rt().arena.At(at, 1);
    return p != nullptr ? *p : -1;
}

// Whether this call takes up the pick that waits with `code` (the
// interpreter clears the resume code before it calls again).
bool Resumed(int code) {
    Runtime& rt = Rt();
    const ChooserState::Pick& p = Pk();
    // Two ways back in: the resume code is still set, or it was cleared and this is the same
    // statement with the same kind of wait. The code is then set again, because EntInteractionLoop
    // resumes only when it is nonzero.
    const bool resumed = p.active && (rt.suspend_code != 0 ||
                                      (p.wait == code && p.vm_statement == Js().statement_start));
    if (resumed) rt.suspend_code = kSuspendList;
    return resumed;
}

void Release() {
    ChooserState::Pick& p = Pk();
    // Returns the workspace blocks before the fields that name them are reset. The stored list
    // position survives, so the next pick can open where the last one stood.
    if (p.marks != 0) WsRelease(p.marks);
    if (p.block != 0) WsRelease(p.block);
    const ChooserState::Pick kept = p;
    p = ChooserState::Pick{};
    std::memcpy(p.position, kept.position, sizeof p.position);  // the caller's, across runs
}

// Leaves `code` standing while the list waits; else releases the pick.
bool Waits(int code) {
    Runtime& rt = Rt();
    ChooserState::Pick& p = Pk();
    // True means the list still waits: the caller must return at once and keep marks and block,
    // which the next key needs.
    if (rt.suspend_code == 0) return false;
    rt.suspend_code = code;
    p.wait = code;
    p.vm_statement = Js().statement_start;
    return true;
}

// An EntPickList as it is built: the items are gathered first and the
// workspace block taken for exactly their bytes, so that the block never
// reaches into the interpreter's operand stack above the value area's used
// words (which the largest block would cover). The room a list may take is
// what the largest workspace block holds.
constexpr std::size_t kListRoom = static_cast<std::size_t>(kLargestBlockWords) * 4;

// The first three bytes are 0 and the count, low byte first, the form EntPickListItem reads when
// the first byte is 0.
struct ListBuilder {
    std::vector<std::uint8_t> bytes = {0, 0, 0};
    int count = 0;

    // Appends one item; false when `room` more bytes do not fit.
    bool Append(const char* text, std::size_t n, std::size_t room) {
        // `room` is the caller's bound on what the item adds. Texts must not exceed 255 bytes,
        // since the length goes into one byte.
        if (bytes.size() + room > kListRoom) return false;
        // An empty text is a single 0. Others are length, 0, text and length again: \"ab\" becomes
        // 2, 0, 'a', 'b', 2, which is 3 bytes more than the text.
        if (n == 0) {
            bytes.push_back(0);
        } else {
            bytes.push_back(static_cast<std::uint8_t>(n));
            bytes.push_back(0);
            bytes.insert(bytes.end(), text, text + n);
            bytes.push_back(static_cast<std::uint8_t>(n));
        }
        ++count;
        // Renewed with each item, so the head is right whenever building stops: 300 items give 44
        // and 1, as 44 + 256 * 1 = 300.
        bytes[1] = static_cast<std::uint8_t>(count & 0xFF);
        bytes[2] = static_cast<std::uint8_t>(count >> 8);
        return true;
    }
    // Into a workspace block of its own; false with 501.
    bool Commit() {
        // The previous pick's blocks go back before a new one is taken; `active` is set last,
        // after the block is filled.
        Release();
        ChooserState::Pick& p = Pk();
        p.block = WsAlloc(static_cast<std::uint32_t>(bytes.size()));
        if (p.block == 0) return false;
        std::memcpy(Rt().arena.At(p.block, static_cast<std::uint32_t>(bytes.size())), bytes.data(),
                    bytes.size());
        p.bytes = static_cast<std::uint32_t>(bytes.size());
        p.active = true;
        return true;
    }
};

TwnWindow ScreenWindow() {
    const Runtime& rt = Rt();
    return rt.out.window != nullptr ? *rt.out.window : TwnWindow{0, 0, 79, 24, 7};
}

// The item text into the line buffer.
void ItemText(int item) {
    // The position call and the text call of the callback, leaving the text in rt.line; the block
    // must not have been released yet.
    const ChooserState::Pick& p = Pk();
    EntPickListItem(static_cast<std::int32_t>(p.block), item);
    EntPickListItem(static_cast<std::int32_t>(p.block), 0);
}

}  // namespace pick_lists
}  // namespace

// `source` is the arena offset of the list block. The walk's place, item number and offset, is
// kept in the Pick state between calls.
int EntPickListItem(std::int32_t source, int n) {
    using namespace pick_lists;
    Runtime& rt = Rt();
    ChooserState::Pick& p = Pk();
    const auto base = static_cast<std::uint32_t>(source);
    if (n < 0) {
        p.item = 1;
        p.at = 3;
        // A nonzero first byte is the count itself; 0 means the count is in the next two bytes. In
        // both forms the first item starts at offset 3. An unreadable byte gives a count of 0.
        const int count = ByteAt(base);
        if (count != 0) return std::max(count, 0);
        const int lo = ByteAt(base + 1), hi = ByteAt(base + 2);
        return lo < 0 || hi < 0 ? 0 : lo + 256 * hi;
    }
    if (n > 0) {
        // Items can be stepped over forwards only, so an earlier item restarts the walk at the
        // first. Drawing a page downwards goes on from the last item instead.
        if (n < p.item || p.item < 1) p.item = 1, p.at = 3;
        while (p.item < n) {
            const int len = ByteAt(base + p.at);
            if (len < 0) break;
            // An empty item is one byte; another takes its text plus 3, as ListBuilder writes it.
            p.at += len == 0 ? 1 : static_cast<std::uint32_t>(len) + 3;
            ++p.item;
        }
        return n;
    }
    rt.line_length = 0;
    // 258 is the longest item, 255 bytes of text plus 3. When that many bytes do not fit before
    // the arena's end, shorter spans are tried from 258 down until one lies inside and decodes; if
    // none does, the text is empty.
    const std::uint32_t total = rt.arena.Contains(base + p.at, 258) ? 258 : 0;
    std::string text;
    std::size_t used = 0;
    if (total != 0)
        used = EntDecodeLine(std::span<const std::uint8_t>(rt.arena.At(base + p.at, total), total),
                             &text);
    else
        for (std::uint32_t k = 258; k > 0 && used == 0; --k)
            if (const std::uint8_t* b = rt.arena.At(base + p.at, k))
                used = EntDecodeLine(std::span<const std::uint8_t>(b, k), &text);
    const std::size_t len = std::min<std::size_t>(text.size(), kLineBytes);
    std::memcpy(rt.line, text.data(), len);
    rt.line[len] = 0;
    rt.line_length = static_cast<int>(len);
    return 0;
}

// On return without a wait the line buffer holds the chosen name, or is empty after Escape or End.
// An empty pattern lists \"*.*\".
void EntPickFile(const char* pattern, int length) {
    using namespace pick_lists;
    Runtime& rt = Rt();
    if (!Resumed(kSuspendPickFile)) {
        std::string p(pattern, static_cast<std::size_t>(std::max(length, 0)));
        if (p.empty()) p = "*.*";
        ListBuilder list;
        for (const char* path = SysFindFile(p.c_str()); path != nullptr;
             path = SysFindFile(nullptr)) {
            // A longer path is cut to 255 bytes, the most one item holds.
            const std::size_t n = std::min<std::size_t>(std::strlen(path), 255);
            if (!list.Append(path, n, n + 3)) return RtSetError(kErrFileListRoom);
        }
        // Nothing is taken from the workspace until the names are gathered, so these early returns
        // have no block to give back.
        if (list.count == 0) return RtSetError(kErrNoFileMatch);
        if (!list.Commit()) return;
    }
    ChooserState::Pick& k = Pk();
    const int chosen = EntInteractionLoop(ScreenWindow(), 1, static_cast<std::int32_t>(k.block),
                                          nullptr, {}, k.position, EntPickListItem);
    if (Waits(kSuspendPickFile)) return;
    rt.line_length = 0;
    // The name is copied out before Release gives the block back.
    if (chosen > 0 && rt.error == 0) ItemText(chosen);
    if (chosen == 0 && rt.error == 0) RtSetError(kErrMenuEnded);
    Release();
}

// Shows a text file line by line for viewing; there is no choice, so the loop's result is not used
// and the line buffer ends empty.
void EntPickFromFile(const char* name, int length) {
    using namespace pick_lists;
    Runtime& rt = Rt();
    if (!Resumed(kSuspendPickLine)) {
        const std::string given(name, static_cast<std::size_t>(std::max(length, 0)));
        // Read only: a file the user may not write is still shown.
        std::FILE* f = std::fopen(LangResolveFileName(given.c_str()), "r");
        if (f == nullptr) return RtSetError(kErrTextFileOpen);
        ListBuilder list;
        // A line is read in pieces of the line buffer's size and shown in
        // pieces of at most 255 bytes, all a coded line holds.
        char piece[kLineBytes];
        std::string line;
        bool ok = true, more = true;
        while (ok && more) {
            more = FileGetLine(f, piece, sizeof piece) != nullptr;
            if (more) line += piece;
            // A single line without an end could grow past what the list can hold, so it is
            // stopped while still being read.
            if (line.size() > kListRoom) {
                ok = false;
                continue;
            }
            // A line is complete at its newline or at the end of the file, so a last line without
            // a newline is shown too. A piece without a newline is joined to the next.
            const bool ended = !more || (!line.empty() && line.back() == '\n');
            if (!ended || (!more && line.empty())) continue;
            if (line.back() == '\n') line.pop_back();
            std::size_t at = 0;
            // Runs at least once, so a blank line becomes an empty item. A line of 600 bytes gives
            // three items of 255, 255 and 90.
            do {
                const std::size_t n = std::min<std::size_t>(line.size() - at, 255);
                ok = list.Append(line.data() + at, n, n + 4);
                at += n;
            } while (ok && at < line.size());
            line.clear();
        }
        // Closed before the outcome is looked at, so the error returns below leave no file open.
        std::fclose(f);
        if (!ok) return RtSetError(kErrLineListRoom);
        if (list.count == 0) return;  // nothing to show
        if (!list.Commit()) return;
    }
    ChooserState::Pick& k = Pk();
    EntInteractionLoop(ScreenWindow(), 0, static_cast<std::int32_t>(k.block), nullptr, {}, nullptr,
                       EntPickListItem);
    if (Waits(kSuspendPickLine)) return;
    rt.line_length = 0;
    Release();
}

namespace {
namespace pick_lists {

constexpr int kLabelColumns = 11;
constexpr int kNameColumns = 8;

// The members a set-member list walks: all of the set's elements (kind
// 4), else its subset's entries.
int MemberCount(std::uint32_t set, int kind) {
    // The subset is a record whose word 0 is the count and whose words 1 and up are element
    // numbers. A set without a subset counts 0.
    if (kind == 4) return std::max(0, SymWord(set, symw::kSetElements));
    const std::int32_t list = SymWord(set, symw::kSetMemberList);
    return list > 0 ? std::max(0, SymWord(static_cast<std::uint32_t>(list), 0)) : 0;
}

// `i` starts at 1. For the whole set the number is the element itself; otherwise the subset must
// exist, which a nonzero MemberCount shows.
std::int32_t MemberAt(std::uint32_t set, int kind, int i) {
    if (kind == 4) return i;
    return SymWord(static_cast<std::uint32_t>(SymWord(set, symw::kSetMemberList)), i);
}

int SetMemberItem(std::int32_t source, int n) {
    Runtime& rt = Rt();
    ChooserState::Pick& p = Pk();
    const auto set = static_cast<std::uint32_t>(source);
    if (n < 0) {
        p.item = 1;
        return MemberCount(set, p.kind);
    }
    // Members are reached directly by number, so there is nothing to walk and just the number is
    // kept.
    if (n > 0) {
        p.item = n;
        return n;
    }
    rt.line_length = 0;
    WriteSetElementLabel(set, MemberAt(set, p.kind, p.item), 0, -1);
    // Cuts the label to 11 columns, whatever length was written.
    rt.line_length = std::clamp(rt.line_length, 0, kLabelColumns);
    rt.line[rt.line_length] = 0;
    return 0;
}

}  // namespace pick_lists
}  // namespace

void EntPickSetMembers(std::uint32_t set, int kind) {
    using namespace pick_lists;
    Runtime& rt = Rt();
    // Kind 0 writes the list out (-1), 1 views it (0), 2 chooses one (1), 3 marks within the
    // subset (2), and 4 marks within the whole set (2).
    const int mode = kind == 4 ? 2 : std::clamp(kind, 0, 3) - 1;
    if (!Resumed(kSuspendPickMembers)) {
        Release();
        ChooserState::Pick& p = Pk();
        p.kind = kind;
        p.symbol = static_cast<std::int32_t>(set);
        const int count = MemberCount(set, kind);
        if (rt.error != 0) return;
        if (mode == 2 && count > 0) {
            // The marks lie in the workspace, one byte a member, so they last across the waits
            // between keys.
            p.marks = WsAlloc(static_cast<std::uint32_t>(count));
            if (p.marks == 0) return;
            // The elements already in the subset start out marked; entries outside 1 to count are
            // passed over.
            if (kind == 4) {
                std::uint8_t* marks = rt.arena.At(p.marks, static_cast<std::uint32_t>(count));
                const int members = MemberCount(set, 3);
                for (int i = 1; i <= members; ++i) {
                    const std::int32_t m = MemberAt(set, 3, i);
                    if (m >= 1 && m <= count) marks[m - 1] = 1;
                }
            }
        }
        p.active = true;
    }
    ChooserState::Pick& p = Pk();
    const int count = MemberCount(set, p.kind);
    // Built anew on each call from the stored offset; the span itself is not kept across a wait.
    const std::span<std::uint8_t> marks =
        p.marks != 0
            ? std::span<std::uint8_t>(rt.arena.At(p.marks, static_cast<std::uint32_t>(count)),
                                      static_cast<std::size_t>(count))
            : std::span<std::uint8_t>();
    const int chosen =
        EntInteractionLoop(ScreenWindow(), mode, static_cast<std::int32_t>(set),
                           LangText(kPickTextMembers), marks, nullptr, SetMemberItem);
    if (Waits(kSuspendPickMembers)) return;
    if (mode >= 1 && chosen == 0 && rt.error == 0) RtSetError(kErrMenuEnded);
    const std::int32_t list = SymWord(set, symw::kSetMemberList);
    // End and Escape give 0 and leave the subset as it was, whatever was marked.
    if (rt.error == 0 && chosen > 0 && list > 0) {
        const auto l = static_cast<std::uint32_t>(list);
        if (mode == 1) {
            // The chosen entry becomes the whole subset: choosing the second of 4, 7, 9 leaves
            // entry 7 and count 1.
            SetSymWord(l, 1, MemberAt(set, p.kind, chosen));
            SetSymWord(l, 0, 1);
        } else if (mode == 2) {
            // The subset is rewritten in place: never more entries than it
            // had room for (its count for kind 3, the set's capacity for 4).
            const int room =
                p.kind == 4 ? std::max(SymWord(set, symw::kSetCapacity), count) : count;
            // Gathered first and written afterwards, because for kind 3 the members are read from
            // the very list being rewritten: 4, 7, 9 with the first and third marked becomes 4, 9.
            std::vector<std::int32_t> kept;
            for (int i = 1; i <= count; ++i)
                if (marks[static_cast<std::size_t>(i - 1)] != 0 &&
                    static_cast<int>(kept.size()) < room)
                    kept.push_back(MemberAt(set, p.kind, i));
            for (std::size_t i = 0; i < kept.size(); ++i)
                SetSymWord(l, static_cast<int>(i) + 1, kept[i]);
            // With nothing marked the count is not touched, so the old subset stays.
            if (!kept.empty()) SetSymWord(l, 0, static_cast<std::int32_t>(kept.size()));
        }
    }
    Release();
}

namespace {
namespace pick_lists {

// The symbols a symbol list shows, in their order, kept across waits.
std::vector<std::int32_t>& Symbols() {
    static_assert(sizeof(std::int32_t) == 4);
    return Js().choosers.symbols;
}

// The source argument is not used; the items come from Symbols(), filled before the list starts.
int SymbolItem(std::int32_t, int n) {
    Runtime& rt = Rt();
    ChooserState::Pick& p = Pk();
    const std::vector<std::int32_t>& list = Symbols();
    if (n < 0) {
        p.item = 1;
        return static_cast<int>(list.size());
    }
    if (n > 0) {
        p.item = n;
        return n;
    }
    rt.line_length = 0;
    if (p.item < 1 || static_cast<std::size_t>(p.item) > list.size()) return 0;
    const auto sym = static_cast<std::uint32_t>(list[static_cast<std::size_t>(p.item - 1)]);
    char name[kPackedNameTextMax + 1] = {};
    const int n_name =
        std::min(DecodePackedName(name, static_cast<std::uint32_t>(SymName(sym))), kNameColumns);
    std::string text(name, static_cast<std::size_t>(std::max(n_name, 0)));
    // Names are cut or padded to 8 columns, so the descriptions line up.
    text.resize(kNameColumns, ' ');
    // A set's description, or a variable's when it has data (word 2 is
    // then no alias link).
    const std::int32_t description = SymWord(sym, symw::kSetDescription);
    const bool described = p.kind == 1 ? description > 0 : SymWord(sym, 1) != 0 && description > 0;
    if (described) {
        const auto d = static_cast<std::uint32_t>(description);
        // Word 0 of the description is its length in bytes and the text starts at word 1. It is
        // cut to what the line holds after the name.
        const std::int32_t bytes = std::clamp(SymWord(d, 0), 0, kLineBytes - kNameColumns);
        if (const std::uint8_t* t =
                rt.arena.At(rt.symbols.Offset(d + 1), static_cast<std::uint32_t>(bytes)))
            text.append(reinterpret_cast<const char*>(t), static_cast<std::size_t>(bytes));
    }
    text.resize(std::min<std::size_t>(text.size(), kLineBytes));
    std::memcpy(rt.line, text.data(), text.size());
    rt.line_length = static_cast<int>(text.size());
    rt.line[rt.line_length] = 0;
    return 0;
}

}  // namespace pick_lists
}  // namespace

// Gives the bytes of operands used at sp, which is 0 except for kind 4. The result is stored in
// the target symbol, not returned.
int EntPickSymbol(std::uint32_t sp, int kind, std::uint32_t) {
    using namespace pick_lists;
    Runtime& rt = Rt();
    const int mode = kind == 4 ? 1 : kind == 0 || kind == 2 ? -1 : 0;
    // Kind 4's operands from sp: the target symbol, a count, the symbols.
    std::int32_t target = 0, count = 0;
    int used = 0;
    if (kind == 4) {
        // Read again on each call, resumed ones too, since the operand size has to be returned
        // every time.
        const std::uint8_t* w = rt.arena.At(sp, 8);
        if (w == nullptr) return RtSetError(kErrBadAddress), 0;
        std::memcpy(&target, w, 4);
        std::memcpy(&count, w + 4, 4);
        if (count < 0 || !rt.arena.Contains(sp + 8, static_cast<std::uint32_t>(count) * 4))
            return RtSetError(kErrBadAddress), 0;
        // Two words and the symbols: three symbols make 8 + 4 * 3 = 20 bytes.
        used = 8 + 4 * count;
    }
    if (!Resumed(kSuspendList)) {
        Release();
        ChooserState::Pick& p = Pk();
        std::vector<std::int32_t>& list = Symbols();
        list.clear();
        // A single candidate is taken without showing a list, and stored the same way as a chosen
        // one.
        if (kind == 4 && count == 1) {
            std::int32_t only;
            std::memcpy(&only, rt.arena.At(sp + 8, 4), 4);
            SetSymWord(static_cast<std::uint32_t>(target), 1, 0);
            SetSymWord(static_cast<std::uint32_t>(target), 2, only);
            return used;
        }
        if (kind == 4 && count > 1) {
            // Goes from the last operand to the first; i = 1 is the word at sp + 8.
            for (std::int32_t i = count; i >= 1; --i) {
                std::int32_t s;
                std::memcpy(&s, rt.arena.At(sp + 4 + 4 * static_cast<std::uint32_t>(i), 4), 4);
                list.push_back(s);
            }
        } else {
            // Kinds 2 and 3 read their chain's head from area word 10, the others from 11. Kind 4
            // with no symbols given walks the chain of 11 but skips symbols whose word 1 is 0.
            const int chain = kind == 2 || kind == 3 ? 1 : kind == 4 ? 11 : 2;
            std::int32_t s = 0;
            AreaGet(rt.code, static_cast<std::uint32_t>(chain == 11 ? 11 : chain + 9), &s);
            // The bound of 2^20 steps ends a chain that leads back into itself.
            for (int guard = 0; s > 0 && guard < 1 << 20; ++guard) {
                const auto sym = static_cast<std::uint32_t>(s);
                if (chain != 11 || SymWord(sym, 1) != 0) list.push_back(s);
                s = SymWord(sym, symw::kChainNext);
                if (rt.error != 0) return used;
            }
        }
        p.kind = kind == 2 || kind == 3 ? 1 : 2;
        p.symbol = target;
        p.active = true;
    }
    ChooserState::Pick& p = Pk();
    const int chosen = EntInteractionLoop(ScreenWindow(), mode, 0,
                                          kind == 4 ? LangText(kPickTextSymbols) : nullptr, {},
                                          p.position, SymbolItem);
    if (Waits(kSuspendList)) return used;
    if (kind == 4 && rt.error == 0) {
        // Symbols() still has the order shown, so item 1 is entry 0. End without a choice raises
        // error 1, while Escape keeps its own error and leaves the target unchanged.
        if (chosen > 0) {
            SetSymWord(static_cast<std::uint32_t>(target), 1, 0);
            SetSymWord(static_cast<std::uint32_t>(target), 2,
                       Symbols()[static_cast<std::size_t>(chosen - 1)]);
        } else {
            RtSetError(kErrMenuEnded);
        }
    }
    Release();
    return used;
}
