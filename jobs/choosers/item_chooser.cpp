/*
 * Moves a highlight over the items of a layout block by keys and mouse clicks and, on top of that,
 * walks a tree of menus. EntChooseItem starts a choice by copying layout and window into the
 * session's state, drawing the first highlight and setting a resume code; a later call goes to
 * OnKey, which moves, ends or waits again. EntReadValues runs this chooser on one menu at a time
 * and takes its result as a value, a step into a sub-menu or a step back. EntRunMenu looks up the
 * names, opens the popup windows and closes them after the run.
 */
#include "jobs/choosers/item_chooser.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "compiler/names/names.h"
#include "compiler/session/windows.h"
#include "jobs/core/jobs_state.h"
#include "jobs/textmode/menu_lines.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/session/session.h"

namespace {

namespace item_chooser {

constexpr int kKeyChar = 1;
constexpr int kKeyRight = 2;
constexpr int kKeyLeft = 3;
constexpr int kKeyEnter = 16;
constexpr int kKeyEnd = 17;
constexpr int kKeyEscape = 18;
constexpr int kKeyHelp = 19;
constexpr int kKeyUp = 20;
constexpr int kKeyDown = 21;
constexpr int kKeyHome = 22;
constexpr int kKeyFirstF = 31;
constexpr int kMouseClick = 61;
constexpr int kMouseDouble = 62;
constexpr int kFirstEvent = 71;
constexpr int kLastEvent = 75;
constexpr int kStateFixed = 2;
constexpr std::string_view kNumberKeys = "1234567890!@#$%^&*()";
constexpr int kRefWindow = 10;
constexpr int kRefMenu = 9;
constexpr int kErrNotDefined = 232;

struct Cell {
    int column = 0, row = 0, width = 0;
};

// A hot-key entry of the layout block.
struct HotKey {
    int item = 0, key = 0, help = 0, kind = 0, value = 0, lines = 0;
    std::span<const std::uint8_t> text;  // from its first coded line on
};

class Layout {
  public:
    // A positioned layout's own count in byte 0 replaces the caller's n; a grid has 0 there and
    // keeps n.
    Layout(std::span<const std::uint8_t> block, int n) : b_(block), n_(n) {
        if (!b_.empty() && b_[0] != 0) n_ = b_[0];
    }
    bool Grid() const { return b_.empty() || b_[0] == 0; }
    int Count() const { return n_; }
    std::uint8_t At(std::size_t i) const { return i < b_.size() ? b_[i] : 0; }
    // The state is the fourth byte of a record, and item i's record starts at 1 + 4(i - 1), so the
    // state lies at 4i: byte 4 for item 1, byte 8 for item 2. A grid has no states, so any number
    // from 1 to n passes.
    bool Choosable(int i) const {
        return i >= 1 && i <= n_ && (Grid() || At(4u * static_cast<std::size_t>(i)) != kStateFixed);
    }
    // Relative to the window's left and top.
    Cell Place(int i) const {
        // With 3 items a row and width 10, item 5 lies (5 - 1) % 3 = 1 cell across and 4 / 3 = 1
        // row down, so 10 columns and 1 row past the offsets. The minimum of 1 keeps a zero byte
        // from dividing by zero.
        if (Grid()) {
            const int per_row = std::max<int>(1, At(4));
            return {At(1) + ((i - 1) % per_row) * At(3), At(2) + (i - 1) / per_row, At(3)};
        }
        const std::size_t r = 1 + 4u * static_cast<std::size_t>(i - 1);
        return {At(r), At(r + 1), At(r + 2)};
    }
    // The hot-key entry of item `item`, or of key `key` (upper case) when
    // item is 0; false when there is none.
    bool Find(int item, int key, HotKey* out) const {
        // A grid has no item records, so its hot keys start at byte 8; three positioned items push
        // them to byte 20.
        std::size_t at = 8 + 4u * static_cast<std::size_t>(Grid() ? 0 : n_);
        while (at + 6 <= b_.size() && b_[at] != 0) {
            HotKey h{b_[at], b_[at + 1], b_[at + 2], b_[at + 3], b_[at + 4], b_[at + 5], {}};
            // The span runs to the end of the block, not of the entry, so a reader must go by
            // h.lines. It points into the layout's bytes and must not outlive them.
            h.text = b_.subspan(at + 6);
            std::size_t used = 0;
            std::string text;
            for (int l = 0; l < h.lines; ++l) {
                // Entries differ in length, and only decoding the lines tells where the next entry
                // starts, so this is done for entries that do not match as well.
                const std::size_t n = EntDecodeLine(h.text.subspan(used), &text);
                if (n == 0) return false;  // a damaged line: nothing behind it is read
                used += n;
            }
            if (item != 0 ? h.item == item : h.key == key) {
                *out = h;
                return true;
            }
            at += 6 + used;
        }
        return false;
    }

  private:
    std::span<const std::uint8_t> b_;
    int n_;
};

ChooserState::Item& St() {
    return Js().choosers.item;
}

void Draw(const Layout& l, int i, int attribute) {
    const ChooserState::Item& s = St();
    if (i < 1 || i > l.Count()) return;
    const Cell c = l.Place(i);
    TwnDrawField(s.window.left + c.column, s.window.top + c.row, c.width, attribute);
}

void Describe(const Layout& l, int i) {
    ChooserState::Item& s = St();
    HotKey h;
    if (s.mode != kChooseHotKey || !s.has_description || !l.Find(i, 0, &h)) return;
    EntShowLines(s.description, h.text, h.lines);
}

// The old item is drawn back before s.current changes, as its number is needed for that. A move to
// the current item or to one that cannot be chosen changes nothing, the description included.
void MoveTo(const Layout& l, int i) {
    ChooserState::Item& s = St();
    if (i == s.current || !l.Choosable(i)) return;
    Draw(l, s.current, s.window.attribute);
    s.current = i;
    Draw(l, i, s.window.highlight);
    Describe(l, i);
}

// The next (step 1) or previous (-1) choosable item, wrapping.
int Step(const Layout& l, int from, int step) {
    const int n = l.Count();
    for (int k = 1; k < n; ++k) {
        // The remainder of a negative number is negative in C++, hence the added n: from item 1 of
        // 5 with step -1, (0 - 1) % 5 = -1, plus 5 is 4, which gives item 5.
        const int i = ((from - 1 + step * k) % n + n) % n + 1;
        if (l.Choosable(i)) return i;
    }
    // Reached when no other item can be chosen; `from` itself has not been tested, so a caller
    // that needs a choosable item tests the result.
    return from;
}

// Leaving the grid at an edge also changes the column. With 8 items, 3 a row: up from 5 gives 2,
// up from 3 gives 2, up from 1 gives 8; down from 7 goes to the top of the next column, item 2,
// and down from 6, in the last column, to item 1.
int GridUpDown(const Layout& l, int i, bool up) {
    const int n = l.Count(), per_row = std::max<int>(1, l.At(4));
    if (up) {
        if (i == 1) return n;
        return i <= per_row ? i - 1 : i - per_row;
    }
    if (i + per_row <= n) return i + per_row;
    const int column = ((i - 1) % per_row + 1) % per_row;
    return column + 1 <= n ? column + 1 : 1;
}

// Steps 1 and 2 of a positioned move for the span [c0, c1); 0 none.
int Nearest(const Layout& l, int i, bool up, int c0, int c1) {
    // The first search goes by item number and compares columns only, so it relies on the items
    // being numbered in reading order. Upward an item must start inside the span; downward it is
    // enough that it reaches the span.
    const int n = l.Count();
    if (up) {
        for (int k = i - 1; k >= 1; --k)
            if (l.Choosable(k) && l.Place(k).column >= c0 && l.Place(k).column < c1) return k;
    } else {
        for (int k = i + 1; k <= n; ++k) {
            const Cell c = l.Place(k);
            if (l.Choosable(k) && c.column < c1 && c.column + c.width >= c0) return k;
        }
    }
    int best = 0, best_distance = 0, best_row = 0;
    for (int k = 1; k <= n; ++k) {
        if (k == i || !l.Choosable(k)) continue;
        const Cell c = l.Place(k);
        // The second search ignores item order: upward it takes the item closest to the left of
        // c0, downward the one to the right of c0 closest to c1. On equal distance the lowest row
        // wins going up and the highest going down.
        if (up ? c.column >= c0 : c.column <= c0) continue;
        const int d = up ? c0 - c.column : std::max(0, c.column - c1);
        const bool better = best == 0 || d < best_distance ||
                            (d == best_distance && (up ? c.row > best_row : c.row < best_row));
        if (better) best = k, best_distance = d, best_row = c.row;
    }
    return best;
}

// When nothing is found for the item's own span, a second pass moves the span, its width kept, to
// the right edge (up) or to column 0 (down). In a window 80 wide, [10, 20) becomes [80, 90) or [0,
// 10). The fallback, last or first item, may be one that cannot be chosen; OnKey steps on from it.
int PositionedUpDown(const Layout& l, int i, bool up) {
    const Cell c = l.Place(i);
    int c0 = c.column, c1 = c.column + c.width;
    const int right = St().window.right - St().window.left + 1;
    for (int pass = 0; pass < 2; ++pass) {
        if (const int k = Nearest(l, i, up, c0, c1); k != 0) return k;
        // The span already stands at that edge, so a second pass would repeat the first.
        if (up ? c0 == right : c0 == 0) break;
        if (up) {
            c1 += right - c0;
            c0 = right;
        } else {
            c1 -= c0;
            c0 = 0;
        }
    }
    return up ? l.Count() : 1;
}

// Ends the choice with `result`; `keep` leaves the highlight drawn.
void Finish(const Layout& l, int* choice, int result, bool keep) {
    ChooserState::Item& s = St();
    // Clearing `active` below makes the next call a fresh one; s.current stays, and the menu
    // runner still reads it after the choice.
    if (!keep) Draw(l, s.current, s.window.attribute);
    *choice = result;
    s.active = false;
    // The key is used up: the command step must not read it again.
    Rt().event_word = 0;
}

void Choose(const Layout& l, int* choice, TwnWindow& window) {
    ChooserState::Item& s = St();
    const Cell c = l.Place(s.current);
    window.cursor_column = static_cast<std::uint8_t>(s.window.left + c.column);
    window.cursor_row = static_cast<std::uint8_t>(s.window.top + c.row);
    int result = s.current;
    HotKey h;
    // The negative sign is how a sub-menu reaches EntReadValues: kind 1 with value 3 gives -3. An
    // item without a hot-key entry gives its own number.
    if (s.mode == kChooseHotKey && l.Find(s.current, 0, &h))
        result = h.kind == 1 ? -h.value : h.value;
    Finish(l, choice, result, true);
}

void Wait() {
    Rt().suspend_code = kSuspendChooser;
}

void OnKey(const Layout& l, int* choice, TwnWindow& window) {
    Runtime& rt = Rt();
    ChooserState::Item& s = St();
    const int code = rt.event_word / 256;
    const int n = l.Count();
    switch (code) {
        case kKeyChar: {
            const int c = rt.event_word & 0xFF;
            if (s.mode == kChooseNumbered) {
                // The key string is cut to n characters, so with 5 items \"6\" is not found. \"!\"
                // is the eleventh character and chooses item 11.
                const std::size_t k =
                    kNumberKeys.substr(0, static_cast<std::size_t>(n)).find(static_cast<char>(c));
                if (k == std::string_view::npos || !l.Choosable(static_cast<int>(k) + 1))
                    return Wait();
                MoveTo(l, static_cast<int>(k) + 1);
                return Choose(l, choice, window);
            }
            if (s.mode == kChooseHotKey) {
                HotKey h;
                const int key = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
                if (!l.Find(0, key, &h) || !l.Choosable(h.item)) return Wait();
                MoveTo(l, h.item);
                // MoveTo describes nothing when the item is already current, and otherwise shows
                // the item's first entry; this shows the entry of the key typed.
                if (s.has_description) EntShowLines(s.description, h.text, h.lines);
                return Choose(l, choice, window);
            }
            // Queued before Choose, because Finish clears the event word.
            SessQueueEvent(rt.event_word);
            return Choose(l, choice, window);
        }
        case kKeyRight:
        case kKeyLeft:
            MoveTo(l, Step(l, s.current, code == kKeyRight ? 1 : -1));
            return Wait();
        case kKeyEnter:
            return Choose(l, choice, window);
        case kKeyEnd:
            return Finish(l, choice, 0, false);
        case kKeyEscape:
            RtSetError(kErrEscape);
            return Finish(l, choice, 0, false);
        case kKeyHelp: {
            HotKey h;
            rt.io_status = s.current;
            // In hot-key mode the topic is the entry's help number, 0 without an entry; in other
            // modes it stays the item number.
            if (s.mode == kChooseHotKey) rt.io_status = l.Find(s.current, 0, &h) ? h.help : 0;
            RtSetError(kErrHelpKey);
            return Finish(l, choice, 0, false);
        }
        case kKeyUp:
        case kKeyDown: {
            int to = l.Grid() ? GridUpDown(l, s.current, code == kKeyUp)
                              : PositionedUpDown(l, s.current, code == kKeyUp);
            // The search runs on in the direction of the key, so a fixed item is passed over
            // instead of stopping the move.
            if (!l.Choosable(to)) to = Step(l, to, code == kKeyUp ? -1 : 1);
            MoveTo(l, to);
            return Wait();
        }
        case kKeyHome:
            MoveTo(l, l.Choosable(1) ? 1 : Step(l, 1, 1));
            return Wait();
        case kMouseClick:
        case kMouseDouble: {
            const int hit = EntItemAt(s.window, s.layout, s.count, rt.io_status & 0xFF,
                                      (rt.io_status >> 8) & 0xFF);
            if (hit != 0) MoveTo(l, hit);
            // A double click only moves here; the queued word 16 * 256 = 4096 then makes the
            // choice by way of the Enter case.
            if (hit != 0 && code == kMouseDouble) SessQueueEvent(kKeyEnter * 256);
            return Wait();
        }
        default:
            break;
    }
    // Tested before the numbered keys, since with more than 40 items codes 71 to 75 would also fit
    // as item numbers.
    if (code >= kFirstEvent && code <= kLastEvent) {
        RtSetError(code);
        return Finish(l, choice, 0, false);
    }
    // Code 31 is item 1; with 4 items codes 31 to 34 are taken and 35 just waits on.
    if (s.mode == kChooseNumbered && code >= kKeyFirstF && code - kKeyFirstF < n &&
        l.Choosable(code - 30)) {
        MoveTo(l, code - 30);
        return Choose(l, choice, window);
    }
    Wait();
}

}  // namespace item_chooser

}  // namespace

// Item places are relative to the window and the cell is one of the screen, so left and top are
// added. The right bound is exclusive: width 10 at column 5 covers 5 to 14.
int EntItemAt(const TwnWindow& window, std::span<const std::uint8_t> layout, int n, int column,
              int row) {
    const item_chooser::Layout l(layout, n);
    for (int i = 1; i <= l.Count(); ++i) {
        if (!l.Choosable(i)) continue;
        const item_chooser::Cell c = l.Place(i);
        const int x = window.left + c.column;
        if (window.top + c.row == row && column >= x && column < x + c.width) return i;
    }
    return 0;
}

void EntChooseItem(std::span<const std::uint8_t> layout, int n, int* choice, int mode,
                   TwnWindow& window, const TwnWindow* description) {
    using namespace item_chooser;
    Runtime& rt = Rt();
    ChooserState::Item& s = St();
    // Both tests are needed: the resume code may belong to another wait, and `active` alone may be
    // left from a choice that was dropped. A resumed call works on the stored layout and count,
    // not on the arguments.
    if (rt.suspend_code != 0 && s.active) {
        rt.suspend_code = 0;
        return OnKey(Layout(s.layout, s.count), choice, window);
    }
    s = ChooserState::Item{};
    s.layout.assign(layout.begin(), layout.end());
    s.mode = mode == 4 ? kChoosePlain : mode;
    s.window = window;
    s.has_description = description != nullptr;
    if (description != nullptr) s.description = *description;
    const Layout l(s.layout, n);
    s.count = l.Count();
    if (s.count <= 0) {
        *choice = 0;
        return;
    }
    // *choice counts from 0: 4 highlights item 5, while -1 or the count itself falls back to item
    // 1.
    int first = *choice >= 0 && *choice < s.count ? *choice + 1 : 1;
    if (!l.Choosable(first)) first = Step(l, first, 1);
    if (!l.Choosable(first)) {  // nothing can be chosen
        *choice = 0;
        return;
    }
    s.active = true;
    s.current = first;
    Draw(l, first, s.window.highlight);
    Describe(l, first);
    Wait();
}

namespace {
namespace menu_runner {

ChooserState::Menu& Mn() {
    return Js().choosers.menu;
}

// The symbol table's bytes from word `index` to its used end; empty when
// outside.
std::span<std::uint8_t> WordsFrom(std::int64_t index) {
    // `index` counts words of 4 bytes: with 100 words used, index 90 gives 40 bytes. The span ends
    // at the table's used end, not at the menu's, and writes through it change the table.
    Runtime& rt = Rt();
    if (index <= 0 || index >= rt.symbols.used) return {};
    const auto n = static_cast<std::uint32_t>((rt.symbols.used - index) * 4);
    std::uint8_t* p = rt.arena.At(rt.symbols.Offset(static_cast<std::uint32_t>(index)), n);
    return p ? std::span<std::uint8_t>(p, n) : std::span<std::uint8_t>();
}

// Menu m's first word; 0 with error 529 when it lies outside.
std::int64_t MenuStart(int m) {
    const ChooserState::Menu& s = Mn();
    std::int64_t at = s.tree;
    // Menu 1 is the tree's own start; menu 2 lies at the offset in word 6 of the run-state record,
    // so without a record no menu but the first can be reached.
    if (m > 1) {
        if (s.state == 0) return RtSetError(kErrBadAddress), 0;
        at += SymWord(s.state, m + 4);
    }
    if (WordsFrom(at).size() < 8) return RtSetError(kErrBadAddress), 0;
    return at;
}

// The menu's layout block (empty on error) after its title is shown.
std::span<std::uint8_t> ShowMenu(int m, TwnWindow& window) {
    const std::int64_t at = MenuStart(m);
    if (at == 0) return {};
    const std::span<std::uint8_t> words = WordsFrom(at);
    const auto w = static_cast<std::uint32_t>(SymWord(static_cast<std::uint32_t>(at), 0));
    // At least one byte must follow the title, because callers read block[0] without a test. The
    // 64-bit product keeps a huge or negative W from wrapping round to a small size.
    if (w == 0 || 4u + 4u * static_cast<std::uint64_t>(w) >= words.size())
        return RtSetError(kErrBadAddress), std::span<std::uint8_t>();
    const std::span<std::uint8_t> title = words.subspan(4, 4u * w);
    EntShowLines(window, title.subspan(1), title[0]);
    return words.subspan(4 + 4u * w);
}

// The back link of a layout: parent menu + 1 and item.
std::uint8_t* BackLink(std::span<std::uint8_t> block) {
    // The link follows the N item records: with 3 items it is bytes 13 and 14. Null when the block
    // ends before both.
    const std::size_t at = block.empty() ? 0 : 1 + 4u * block[0];
    return at + 2 <= block.size() ? &block[at] : nullptr;
}

void End(TwnWindow& window) {
    ChooserState::Menu& s = Mn();
    if (s.state == 0) TwnOpen(window);
    s.active = false;
}

}  // namespace menu_runner
}  // namespace

// EntReadValues leaves this flag as it is when a run starts; a fresh EntRunMenu replaces the whole
// Menu state, this flag included.
void EntEndOnEmpty(bool on) {
    Js().choosers.menu.end_on_empty = on;
}

std::int32_t EntReadValues(TwnWindow& window, const TwnWindow* description, std::uint32_t tree,
                           std::uint32_t state) {
    using namespace menu_runner;
    Runtime& rt = Rt();
    ChooserState::Menu& s = Mn();
    bool resumed = rt.suspend_code != 0 && s.active;
    if (!resumed) {
        s.active = true;
        s.tree = tree;
        s.state = state;
        s.mode = state == 0 ? kChooseNumbered : kChooseHotKey;
        s.menu = 1;
        s.item = 0;
        if (state != 0) {
            // The record counts items from 1 and s.item from 0: a recorded 3 becomes 2, which
            // highlights item 3 again. Zero or negative words fall back to the first menu and
            // item.
            s.menu = std::max<std::int32_t>(1, SymWord(state, 2));
            s.item = std::max<std::int32_t>(0, SymWord(state, 3) - 1);
        }
        if (rt.error != 0) return End(window), 0;
    }
    // A menu that waits leaves the loop, so passes add up over menus in which nothing can be
    // chosen and whose back links lead on to one another.
    for (int guard = 0; guard < 1000; ++guard) {
        std::span<std::uint8_t> block;
        {
            // Located again on every call: the symbol table's bytes do not
            // move, but a resumed run reads the same words.
            const std::int64_t at = MenuStart(s.menu);
            if (at == 0) return End(window), 0;
            // A resumed menu is already on the screen: its block is found again with ShowMenu's
            // bounds, but the title is not drawn a second time.
            if (resumed) {
                const std::span<std::uint8_t> words = WordsFrom(at);
                const auto w =
                    static_cast<std::uint32_t>(SymWord(static_cast<std::uint32_t>(at), 0));
                if (4u + 4u * static_cast<std::uint64_t>(w) >= words.size())
                    return RtSetError(kErrBadAddress), End(window), 0;
                block = words.subspan(4 + 4u * w);
            } else {
                block = ShowMenu(s.menu, window);
                if (rt.error != 0) return End(window), 0;
            }
        }
        const int n = block[0];
        if (n == 0) return End(window), 0;
        int choice = s.item;
        EntChooseItem(block, n, &choice, s.mode, window, description);
        // The chooser tests its resume code only for being nonzero, so 26 in place of 23 still
        // resumes it on the next call.
        if (rt.suspend_code != 0) {
            rt.suspend_code = kSuspendMenuRun;
            return 0;
        }
        resumed = false;
        const std::uint8_t* link = BackLink(block);
        // Taken from the chooser's state because `choice` may hold an entry's value instead of an
        // item number.
        const int current = Js().choosers.item.current;
        // End in a menu without a way back. Unless the flag asks for an end, a fresh choice starts
        // on the same item and the run waits on. Past this test a choice of 0 without error has a
        // link to follow.
        if (choice == 0 && rt.error == 0 && (link == nullptr || link[0] == 0)) {
            if (s.end_on_empty) {
                RtSetError(kErrMenuEnded);
                return End(window), 0;
            }
            s.item = current - 1;
            choice = s.item;
            EntChooseItem(block, n, &choice, s.mode, window, description);
            rt.suspend_code = kSuspendMenuRun;
            return 0;
        }
        // Stored before the error test, so a run left by Escape or help also starts again at this
        // item.
        if (s.state != 0) {
            SetSymWord(s.state, 2, s.menu);
            SetSymWord(s.state, 3, current);
        }
        if (rt.error != 0) return End(window), 0;
        if (choice > 0) return End(window), choice;
        if (choice == 0) {
            // The link holds menu + 1 and the item from 1: bytes 3 and 5 lead to menu 2 with item
            // 5 highlighted.
            s.menu = link[0] - 1;
            s.item = link[1] - 1;
            continue;
        }
        const int sub = -choice;
        const int parent = s.menu;
        s.menu = sub;
        s.item = 0;
        // Writes the way back into the sub-menu's own bytes. A jump to a lower-numbered menu
        // leaves that menu's link alone: going from menu 3 to menu 1 does not make 3 the parent of
        // 1.
        if (s.state != 0 && sub > parent) {
            const std::int64_t at = MenuStart(sub);
            if (at == 0) return End(window), 0;
            const std::span<std::uint8_t> words = WordsFrom(at);
            const auto w = static_cast<std::uint32_t>(SymWord(static_cast<std::uint32_t>(at), 0));
            if (4u + 4u * static_cast<std::uint64_t>(w) < words.size()) {
                if (std::uint8_t* back = BackLink(words.subspan(4 + 4u * w))) {
                    back[0] = static_cast<std::uint8_t>(parent + 1);
                    back[1] = static_cast<std::uint8_t>(current);
                }
            }
        }
    }
    RtSetError(kErrBadAddress);  // a tree whose links go round without end
    return End(window), 0;
}

namespace {
namespace menu_runner {

void OpenWindowSymbol(std::uint32_t symbol, TwnWindow* window) {
    std::int32_t rectangle[3] = {};
    CpOpenWindowVar(symbol, rectangle);
    std::memcpy(window, rectangle, sizeof *window);
}

// The window record of a DEFINE WINDOW, opened (the cells under a popup
// saved); false when `name` names none.
bool OpenWindow(std::int32_t name, std::uint32_t* symbol, TwnWindow* window) {
    *symbol = CmpLookupName(name, item_chooser::kRefWindow);
    if (*symbol == 0) return RtSetError(item_chooser::kErrNotDefined), false;
    OpenWindowSymbol(*symbol, window);
    return Rt().error == 0;
}

// Puts back the cells under the run's windows, the description first; an
// error that ends the run (Escape) must not keep them from coming back.
void CloseWindows() {
    Runtime& rt = Rt();
    ChooserState::Menu& s = Mn();
    // The error is set aside during the closing and put back after it. The windows close in the
    // reverse order of opening, so cells saved over the menu's window return before that window's
    // own go back.
    const std::int32_t error = rt.error;
    rt.error = 0;
    if (s.description_symbol != 0) CpCloseWindowVar(s.description_symbol);
    if (s.window_symbol != 0) CpCloseWindowVar(s.window_symbol);
    rt.error = error;
    s.description_symbol = s.window_symbol = 0;
    s.vm_waits = false;
}

}  // namespace menu_runner
}  // namespace

std::int32_t EntRunMenu(std::int32_t menu, std::int32_t window, std::int32_t description,
                        std::int32_t) {
    using namespace menu_runner;
    Runtime& rt = Rt();
    ChooserState::Menu& s = Mn();
    // The interpreter clears the resume code before it calls again: a run
    // that waits in this statement is taken up where it stopped.
    if (s.vm_waits && s.active && s.vm_statement == Js().statement_start) {
        // Any nonzero code would do: it tells EntReadValues and the chooser below it that this
        // call brings a key.
        rt.suspend_code = kSuspendMenuRun;
    } else {
        s = ChooserState::Menu{};
        const std::uint32_t symbol = CmpLookupName(menu, item_chooser::kRefMenu);
        if (symbol == 0) return RtSetError(item_chooser::kErrNotDefined), 0;
        const auto state = static_cast<std::uint32_t>(SymWord(symbol, 2));
        s.window = rt.out.window != nullptr ? *rt.out.window : TwnWindow{0, 0, 79, 24, 7};
        // A window named in the call goes before the one recorded in the menu's run state; with
        // neither, the text window stays.
        if (window != 0) {
            if (!OpenWindow(window, &s.window_symbol, &s.window)) return 0;
        } else if (state != 0 && SymWord(state, 0) > 0) {
            s.window_symbol = static_cast<std::uint32_t>(SymWord(state, 0));
            OpenWindowSymbol(s.window_symbol, &s.window);
        }
        if (description != 0) {
            OpenWindow(description, &s.description_symbol, &s.description);
        } else if (state != 0 && SymWord(state, 1) > 0) {
            s.description_symbol = static_cast<std::uint32_t>(SymWord(state, 1));
            OpenWindowSymbol(s.description_symbol, &s.description);
        }
        s.has_description = s.description_symbol != 0;
        // Also catches a description name that failed just above; the menu's window is open by
        // then and has to be closed.
        if (rt.error != 0) return CloseWindows(), 0;
        s.tree = static_cast<std::uint32_t>(SymWord(symbol, 4));
        s.state = state;
    }
    const std::int32_t value =
        EntReadValues(s.window, s.has_description ? &s.description : nullptr, s.tree, s.state);
    // The statement is noted so that the same statement, called again with a cleared resume code,
    // is known as the one that waits.
    if (rt.suspend_code == kSuspendMenuRun) {
        ChooserState::Menu& m = Mn();
        m.vm_waits = true;
        m.vm_statement = Js().statement_start;
        rt.suspend_code = kSuspendMenuValues;
        return 0;
    }
    CloseWindows();
    return value;
}
