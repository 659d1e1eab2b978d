/*
 * Compiles the text-mode DEFINE WINDOW and DEFINE MENU statements into records at the top of the
 * symbol table. A window is finished within its own line. A menu takes many lines: its header sets
 * up the state in Cs().def_objects and asks for another line through suspend_code, and each later
 * call reads one line until the closing "end". Pages are collected there as bytes, packed into
 * words as each page ends, and joined to the menu's record by EndMenu. Commit writes both kinds of
 * record and links them into their chains; an error in any line gives up the whole definition.
 */
#include "compiler/defs/def_textmode.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/defs/def_lines.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/names/names.h"
#include "compiler/session/windows.h"
#include "platform/console/cell_types.h"
#include "runtime/core/symbol_record.h"

// Inside deflines, whose line helpers (def_lines.h) are found before any
// file-local name of another file compiled in the same unity batch.
namespace deflines {
namespace {
namespace deftextmode {

constexpr int kKindMenu = 9;
constexpr int kKindWindow = 10;
// Menus are headed by code word 18, windows by code word 19.
constexpr int kChainBase = 9;  // code word kind + 9 heads chain `kind`
constexpr int kRecordWords = 5;
// The words the packed TwnWindow takes in a window record; a popup's save area is addressed right
// behind them.
constexpr int kWindowWords = 3;
constexpr std::uint32_t kMax8 = 255;
// The code of a tab. RawLine turns tabs into blanks, so this byte cannot come from the text itself
// and marks a run without doubt.
constexpr std::uint8_t kRunByte = 9;
// A coded run takes three bytes, so a shorter one is kept as plain characters.
constexpr int kMinRun = 3;

constexpr int kErrMissingClose = 146;
constexpr int kErrNoName = 149;
constexpr int kErrDefinedName = 150;
constexpr int kErrNoColour = 178;
constexpr int kErrNoBackground = 179;
constexpr int kErrNotBackground = 180;
constexpr int kErrNoStyle = 181;
constexpr int kErrNotStyle = 182;
constexpr int kErrNoFrame = 183;
constexpr int kErrNoWeight = 184;
constexpr int kErrNotWeight = 185;
constexpr int kErrNoOpen = 186;
constexpr int kErrPosition = 187;
constexpr int kErrAfterPosition = 188;
constexpr int kErrAfterColour = 189;
constexpr int kErrDirective = 191;
constexpr int kErrFieldNumber = 192;
constexpr int kErrFieldOption = 193;
constexpr int kErrHelpNumber = 195;
constexpr int kErrPageMissing = 196;
constexpr int kErrPageName = 197;
constexpr int kErrPrompt = 207;
constexpr int kErrJustify = 209;
constexpr int kErrNotAValue = 223;
constexpr int kErrHeaderWord = 228;
constexpr int kErrNoWindow = 232;
constexpr int kErrMenuRoom = 571;
constexpr int kErrWindowRoom = 572;

// The state lives in the compile state because a menu's lines arrive in separate calls of Compile.
DefObjectState& Obj() {
    return Cs().def_objects;
}

// ---- Tokens ----

// The next token, looked at and left.
Mark PeekToken() {
    const Mark here = Mark::Here();
    LexNextToken();
    const Mark next = Mark::Here();
    here.Back();
    return next;
}
bool NextIsSpecial(std::uint32_t code) {
    const Mark n = PeekToken();
    return n.kind == kTokSpecial && n.value == code;
}
bool NextIsName() {
    return PeekToken().kind == kTokName;
}
// The value of the word of keyword list `list` at the scan position, the
// scan behind it; -1 (the scan left) when none is there.
int ListWord(int list) {
    CompileState& cs = Cs();
    const Mark here = Mark::Here();
    LexNextToken();
    if (cs.token_kind != kTokName) {
        here.Back();
        return -1;
    }
    // The lexer has already passed the word, so the scan goes back to its first character for the
    // keyword search. whole_word is set just for that search and then given back its old value.
    Rt().scan_position = Rt().token_start;
    const bool whole = cs.whole_word;
    cs.whole_word = true;
    const std::span<const std::uint8_t> l = LangKeywordList(list);
    const std::size_t at = LexFindKeyword(l);
    cs.whole_word = whole;
    if (at == 0 || at >= l.size()) {
        here.Back();
        return -1;
    }
    // The search gives a position in the list, and the byte there is the word's value.
    return l[at];
}
// The next word if it is one of `words` (lower case): its place from 0.
int OneOf(std::initializer_list<const char*> words) {
    // A match leaves the scan behind the word; otherwise it goes back, so the caller can try
    // something else.
    const Mark here = Mark::Here();
    LexNextToken();
    int i = 0;
    for (const char* w : words) {
        if (IsWord(w)) return i;
        ++i;
    }
    here.Back();
    return -1;
}
// The token is consumed even when it is the wrong one.
bool TakeSpecial(std::uint32_t code, int error) {
    LexNextToken();
    return IsSpecial(code) || Fail(error);
}

// ---- The symbol table ----

// Whether the PackedName names no symbol yet (150 when it does).
bool NewName(std::int32_t name) {
    // One name space is checked across all these kinds, so a window cannot take the name of a menu
    // either.
    for (int kind = kRefSet; kind <= kKindWindow; ++kind)
        if (CmpLookupName(name, kind) != 0) return Fail(kErrDefinedName);
    return true;
}

// Writes [0][name][words] at the symbol table's top and links the record
// (words[0]) to the end of chain `kind`; its symbol index, 0 with `error`.
std::uint32_t Commit(std::int32_t name, const std::vector<std::int32_t>& words, int kind,
                     int error) {
    Runtime& rt = Rt();
    // Room is checked for the two head words and the whole record before anything is written, so a
    // failure leaves the table as it was.
    if (std::uint64_t{rt.symbols.used} + 2 + words.size() > rt.symbols.capacity)
        return Fail(error), 0;
    // The symbol index points behind the two head words. Callers work out the same value
    // beforehand for the indexes inside their records, so nothing may be added to the symbol table
    // between that and this call.
    const std::uint32_t sym = rt.symbols.used + 2;
    AreaPut(rt.symbols, sym - 2, 0);
    AreaPut(rt.symbols, sym - 1, name);
    for (std::size_t i = 0; i < words.size(); ++i)
        AreaPut(rt.symbols, sym + i, words[i]);
    rt.symbols.used = sym + static_cast<std::uint32_t>(words.size());
    // The chain's end: a damaged chain ends where it turns back.
    std::uint32_t link = static_cast<std::uint32_t>(kind + kChainBase);
    // The first link is a word of the code area, all later ones are first words of records in the
    // symbol area.
    bool in_code = true;
    for (std::uint32_t steps = 0; steps <= rt.symbols.used; ++steps) {
        std::int32_t next = 0;
        AreaGet(in_code ? rt.code : rt.symbols, link, &next);
        // Records are added at the top, so a sound chain only climbs. A link that does not climb,
        // or reaches the new record, counts as the end and is overwritten.
        if (next <= 0 || static_cast<std::uint32_t>(next) >= sym ||
            (!in_code && static_cast<std::uint32_t>(next) <= link))
            break;
        link = static_cast<std::uint32_t>(next);
        in_code = false;
    }
    AreaPut(in_code ? rt.code : rt.symbols, link, static_cast<std::int32_t>(sym));
    // Compile judges success by the error word, so a written record leaves it at 0.
    rt.error = 0;
    return sym;
}

// Bytes packed into words, four a word, the first in the low byte.
void PackBytes(const std::vector<std::uint8_t>& bytes, std::vector<std::int32_t>* words) {
    // Bytes 1 2 3 4 5 become 0x04030201 and 0x00000005. The last word is filled with zeros, so
    // whatever is packed next starts on a word boundary.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t w = 0;
        for (std::size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
            w |= std::uint32_t{bytes[i + k]} << (8 * k);
        words->push_back(static_cast<std::int32_t>(w));
    }
}

// ---- Windows ----

// name[/background[/bright|blink ...]]
bool Colour(std::uint8_t* attribute, int error) {
    // The attribute has the foreground in the low bits, the background times 16, bright as 8 and
    // blink as 128. Foreground 4 on background 1 with bright gives 4 + 16 + 8 = 28.
    const int fg = ListWord(kKwColours);
    if (fg < 0) return Fail(error);
    int bg = 0, extra = 0;
    // The slash is only peeked at, so without one the following token is left for the caller.
    if (NextIsSpecial(kCharCodeSlash)) {
        LexNextToken();
        if (!NextIsName()) return Fail(kErrNoBackground);
        bg = ListWord(kKwColours);
        if (bg < 0) return Fail(kErrNotBackground);
        while (NextIsSpecial(kCharCodeSlash)) {
            LexNextToken();
            if (!NextIsName()) return Fail(kErrNoStyle);
            const int style = OneOf({"bright", "blink"});
            if (style < 0) return Fail(kErrNotStyle);
            // Combined with "or", so naming a style twice changes nothing.
            extra |= style == 0 ? 8 : 128;
        }
    }
    *attribute = static_cast<std::uint8_t>(fg + 16 * bg + extra);
    return true;
}

// kind[/weight[/colour]]
bool Frame(TwnWindow* w) {
    const int kind = ListWord(kKwFrameKinds);
    if (kind < 0) return Fail(kErrNoFrame);
    int weight = 0;
    // Kind 0 takes no weight, so a slash after it introduces the colour. Any other kind must have
    // one.
    if (kind != 0) {
        if (!NextIsSpecial(kCharCodeSlash)) return Fail(kErrNoWeight);
        LexNextToken();
        if (!NextIsName()) return Fail(kErrNoWeight);
        weight = ListWord(kKwFrameWeights);
        if (weight < 0) return Fail(kErrNotWeight);
    }
    w->border = static_cast<std::uint8_t>(kind + weight);
    if (NextIsSpecial(kCharCodeSlash)) {
        LexNextToken();
        return Colour(&w->border_attribute, kErrNoColour);
    }
    return true;
}

bool WindowSpec(TwnWindow* w) {
    if (!TakeSpecial(kCharCodeOpen, kErrNoOpen)) return false;
    std::int32_t v[4];
    // The order is left, top, right, bottom, each of which must fit a byte.
    for (std::int32_t& x : v) {
        LexNextToken();
        if (Cs().token_kind != kTokInteger || TokenInteger() < 0 || TokenInteger() > 255)
            return Fail(kErrPosition);
        x = TokenInteger();
    }
    // Equal edges are allowed, which gives a window one cell wide or high.
    if (v[0] > v[2] || v[1] > v[3]) return Fail(kErrPosition);
    w->left = static_cast<std::uint8_t>(v[0]);
    w->top = static_cast<std::uint8_t>(v[1]);
    w->right = static_cast<std::uint8_t>(v[2]);
    w->bottom = static_cast<std::uint8_t>(v[3]);
    w->cursor_column = w->left;
    w->cursor_row = w->top;
    // The specification may close here or after the colour. Parts left out keep the values
    // DefineWindow set.
    if (NextIsSpecial(kCharCodeClose)) return LexNextToken(), true;
    if (!NextIsName()) return Fail(kErrAfterPosition);
    if (!Colour(&w->attribute, kErrNoColour)) return false;
    if (NextIsSpecial(kCharCodeClose)) return LexNextToken(), true;
    if (!NextIsName()) return Fail(kErrAfterColour);
    if (!Frame(w)) return false;
    // These colours are taken by position: the third can only be given after the first two.
    std::uint8_t* extra[] = {&w->highlight, &w->third, &w->fourth};
    for (std::uint8_t* a : extra)
        if (NextIsName() && !Colour(a, kErrNoColour)) return false;
    return TakeSpecial(kCharCodeClose, kErrMissingClose);
}

void DefineWindow(std::int32_t name) {
    TwnWindow w;
    w.right = 79;
    w.bottom = 24;
    // Defaults in the form Colour builds: 0x70 is foreground 0 on background 7. The corners, in
    // contrast, are always replaced by WindowSpec.
    w.attribute = 0x70;
    w.border_attribute = 0x07;
    w.highlight = 0x17;
    w.third = 0x02;
    w.fourth = 0x04;
    if (!WindowSpec(&w)) return;
    bool popup = false;
    for (LexNextToken(); !AtEnd(); LexNextToken()) {
        if (!IsWord("popup")) return static_cast<void>(Fail(kErrDefExtraWords));
        popup = true;
    }
    // The index Commit will give the record, needed now for the links inside it. With 100 words
    // used it is 102, the window's bytes start at 107 and a popup's save area at 110.
    const std::uint32_t sym = Rt().symbols.used + 2;
    std::vector<std::int32_t> words = {0, popup ? 1 : 0,
                                       static_cast<std::int32_t>(sym + kRecordWords), 0, 0};
    std::vector<std::uint8_t> record(sizeof w);
    std::memcpy(record.data(), &w, sizeof w);
    PackBytes(record, &words);
    // Only a popup gets a save area: zero words for the size CpSaveAreaBytes gives, rounded up, so
    // 4001 bytes take 1001 words. Otherwise word 3 stays 0.
    if (popup) {
        words[3] = static_cast<std::int32_t>(sym + kRecordWords + kWindowWords);
        words.resize(words.size() + static_cast<std::size_t>(CpSaveAreaBytes(&w) + 3) / 4, 0);
    }
    Commit(name, words, kKindWindow, kErrWindowRoom);
}

// ---- Menus ----

// A text line, coded: whole (a variable menu), or trimmed with runs.
void CodeLine(const std::string& line, bool whole, std::vector<std::uint8_t>* out) {
    // A blank line is the single byte 0. Any other is its length n, the column of its first
    // character from 0, n bytes and n again. Trimmed, "  ab----c" becomes 6, 2, a, b, 9, 4, -, c,
    // 6.
    std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return out->push_back(0);
    std::size_t last = line.find_last_not_of(' ');
    std::vector<std::uint8_t> body;
    if (whole) {
        // The blanks at both ends stay, so the stored column is 0 and no runs are coded.
        first = 0;
        last = line.size() - 1;
        body.assign(line.begin(), line.end());
    } else {
        for (std::size_t i = first; i <= last;) {
            std::size_t j = i;
            // A run stops at 255, the most its count byte holds; the rest starts another run.
            while (j <= last && line[j] == line[i] && j - i < kMax8)
                ++j;
            if (j - i >= kMinRun) {
                body.insert(body.end(), {kRunByte, static_cast<std::uint8_t>(j - i),
                                         static_cast<std::uint8_t>(line[i])});
            } else {
                body.insert(body.end(), line.begin() + static_cast<long>(i),
                            line.begin() + static_cast<long>(j));
            }
            i = j;
        }
    }
    // A run never takes more bytes than the characters it replaces, and lines come with at most
    // 255, so the length fits its byte.
    const auto n = static_cast<std::uint8_t>(std::min<std::size_t>(body.size(), kMax8));
    out->push_back(n);
    out->push_back(static_cast<std::uint8_t>(first));
    out->insert(out->end(), body.begin(), body.begin() + n);
    out->push_back(n);
}

// The line as typed: tabs as blanks, at most 255 characters.
std::string RawLine() {
    const Runtime& rt = Rt();
    const int n = std::clamp(rt.line_length, 0, std::min(kLineBytes, static_cast<int>(kMax8)));
    std::string s(rt.line, static_cast<std::size_t>(n));
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    for (char& c : s)
        if (c == '\t' || c == 0) c = ' ';
    return s;
}

// Any of the three characters opens or closes a field, and the two ends need not match.
bool IsMarker(char c) {
    return c == '\\' || c == '@' || c == '~';
}

// A text line of the page: its fields and its coded line.
bool TextLine(std::string line) {
    DefObjectState& s = Obj();
    // The line count is stored in one byte in front of the page's text.
    if (s.tm_lines >= static_cast<int>(kMax8)) return Fail(kErrMenuRoom);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!IsMarker(line[i])) continue;
        std::size_t j = i + 1;
        // Without a closing marker the field reaches to the end of the line.
        while (j < line.size() && !IsMarker(line[j]))
            ++j;
        // Markers become blanks rather than being removed, so the columns of everything behind
        // them stay right.
        line[i] = ' ';
        if (j < line.size()) line[j] = ' ';
        // Two markers side by side make no field. In "Name: @____@" the markers are at 6 and 11,
        // which gives column 7, width 4 and the line counted from 0.
        if (j > i + 1) {
            if (s.tm_items.size() / 4 >= kMax8) return Fail(kErrMenuRoom);
            s.tm_items.insert(s.tm_items.end(), {static_cast<std::uint8_t>(i + 1),
                                                 static_cast<std::uint8_t>(s.tm_lines),
                                                 static_cast<std::uint8_t>(j - i - 1), 1});
        }
        // The loop's own step then goes past the closing marker, so it cannot open the next field.
        i = j;
    }
    CodeLine(line, s.tm_variable, &s.tm_title);
    ++s.tm_lines;
    return true;
}

// The number of the page named `name`, added when new.
int PageNumber(std::int32_t name) {
    // Pages count from 1 in the order their names first appear, whether in a field's action or a
    // menu line. That lets an action name a page further down.
    DefObjectState& s = Obj();
    const auto it = std::find(s.tm_page_names.begin(), s.tm_page_names.end(), name);
    if (it != s.tm_page_names.end()) return static_cast<int>(it - s.tm_page_names.begin()) + 1;
    s.tm_page_names.push_back(name);
    // -1 marks a page that has been named but not yet read; EndMenu refuses the menu if one is
    // left.
    s.tm_page_start.push_back(-1);
    return static_cast<int>(s.tm_page_names.size());
}

// Clears only what belongs to one page. The page names, their starts and the packed pages stay for
// the whole menu.
void StartPage(int page) {
    DefObjectState& s = Obj();
    s.tm_page = page;
    s.tm_part = 0;
    s.tm_title.clear();
    s.tm_lines = 0;
    s.tm_items.clear();
    s.tm_hotkeys.clear();
    s.tm_entry = 0;
}

// The page read so far joins the menu's words.
bool EndPage() {
    DefObjectState& s = Obj();
    std::vector<std::uint8_t> title = {static_cast<std::uint8_t>(s.tm_lines)};
    title.insert(title.end(), s.tm_title.begin(), s.tm_title.end());
    std::vector<std::uint8_t> layout = {static_cast<std::uint8_t>(s.tm_items.size() / 4)};
    layout.insert(layout.end(), s.tm_items.begin(), s.tm_items.end());
    // Field entries follow these bytes and end with a 0, which cannot be mistaken for an entry
    // because field numbers start at 1.
    layout.insert(layout.end(), 7, 0);  // the back link and the bytes the runner skips
    layout.insert(layout.end(), s.tm_hotkeys.begin(), s.tm_hotkeys.end());
    layout.push_back(0);
    // The first word tells how many words the text takes, and so where the layout starts. A text
    // of 9 bytes takes 3 words, which puts the layout at word 4 of the page.
    std::vector<std::int32_t> words = {static_cast<std::int32_t>((title.size() + 3) / 4)};
    PackBytes(title, &words);
    PackBytes(layout, &words);
    // The start is an offset in words within the collected pages, taken before this page is
    // appended, so the first page starts at 0.
    s.tm_page_start[static_cast<std::size_t>(s.tm_page - 1)] =
        static_cast<std::int32_t>(s.tm_pages.size());
    s.tm_pages.insert(s.tm_pages.end(), words.begin(), words.end());
    // Stops a menu that could never fit while its pages are still being collected; the exact test
    // is left to Commit.
    if (s.tm_pages.size() > Rt().symbols.capacity) return Fail(kErrMenuRoom);
    return true;
}

// "FIELD n option = value ...": a hot-key entry.
bool FieldLine() {
    DefObjectState& s = Obj();
    std::int32_t n = 0;
    if (!NextInteger(&n, kErrFieldNumber) || n < 1 || n > static_cast<std::int32_t>(kMax8))
        return Fail(kErrFieldNumber);
    // The entry holds the field number, select character, help topic, action type, action value
    // and number of description lines. "field 2 select = a action = main", with main as page 1,
    // gives 2, 65, 0, 1, 1, 0.
    std::uint8_t e[6] = {static_cast<std::uint8_t>(n), 0, 0, 0, 0, 0};
    for (;;) {
        // Options may come in any order, and one given twice keeps its last value.
        if (!NextIsName()) {
            LexNextToken();
            if (AtEnd()) break;
            return Fail(kErrFieldOption);
        }
        const int option = ListWord(kKwFieldOptions);
        // ListWord put the scan back, so the word is taken again to be the current token when the
        // error is set.
        if (option < 0) return LexNextToken(), Fail(kErrFieldOption);
        if (!TakeSpecial(kCharCodeEquals, kErrDefCharMissing)) return false;
        if (option == 0) {  // select: a character
            // The character is read from the line itself, not as a token, so a digit or
            // punctuation mark works too. Letters are stored in upper case.
            Runtime& rt = Rt();
            int at = rt.scan_position;
            while (at < rt.line_length && static_cast<unsigned char>(rt.line[at]) <= ' ')
                ++at;
            if (at >= rt.line_length) return Fail(kErrFieldOption);
            char c = rt.line[at];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            e[1] = static_cast<std::uint8_t>(c);
            rt.scan_position = at + 1;
        } else if (option == 1) {  // help: a topic
            std::int32_t topic = 0;
            if (!NextInteger(&topic, kErrHelpNumber) || topic < 0 ||
                topic > static_cast<std::int32_t>(kMax8))
                return Fail(kErrHelpNumber);
            e[2] = static_cast<std::uint8_t>(topic);
        } else {  // action: a value or a page
            LexNextToken();
            if (Cs().token_kind == kTokInteger && TokenInteger() >= 0 &&
                TokenInteger() <= static_cast<std::int32_t>(kMax8)) {
                // Type 0 makes the next byte a plain value, type 1 a page number.
                e[3] = 0;
                e[4] = static_cast<std::uint8_t>(TokenInteger());
            } else if (Cs().token_kind == kTokName) {
                const int page = PageNumber(static_cast<std::int32_t>(Cs().token_value));
                if (page > static_cast<int>(kMax8)) return Fail(kErrMenuRoom);
                e[3] = 1;
                e[4] = static_cast<std::uint8_t>(page);
            } else {
                return Fail(kErrNotAValue);
            }
        }
    }
    // Kept one above the entry's position, so that 0 can mean no field is open.
    s.tm_entry = s.tm_hotkeys.size() + 1;
    s.tm_hotkeys.insert(s.tm_hotkeys.end(), e, e + 6);
    return true;
}

// The menu ends: every page named is defined; the symbol is written.
bool EndMenu() {
    DefObjectState& s = Obj();
    if (!EndPage()) return false;
    // An action may have named a page that never came, which is only known at the end.
    for (const std::int32_t start : s.tm_page_start)
        if (start < 0) return Fail(kErrPageMissing);
    const std::uint32_t sym = Rt().symbols.used + 2;
    std::vector<std::int32_t> words(s.tm_words, s.tm_words + kRecordWords);
    // Only a menu with popup windows gets this block, which ends with the page count and the page
    // starts. With 200 words used and two pages, the record is at 202, the block at 207 and the
    // pages at 214.
    if (s.tm_windows[0] != 0) {
        words[2] = static_cast<std::int32_t>(sym + kRecordWords);
        words.insert(words.end(), {s.tm_windows[0], s.tm_windows[1], 0, 0,
                                   static_cast<std::int32_t>(s.tm_page_start.size())});
        words.insert(words.end(), s.tm_page_start.begin(), s.tm_page_start.end());
    }
    words[4] = static_cast<std::int32_t>(sym + words.size());
    words.insert(words.end(), s.tm_pages.begin(), s.tm_pages.end());
    s.tm_waiting = false;
    const std::int32_t name = s.tm_name;
    // A name of 0 tells Compile to ask for no further line.
    s.tm_name = 0;  // the menu is over
    return Commit(name, words, kKindMenu, kErrMenuRoom) != 0;
}

// One line of the menu's pages.
bool MenuLine() {
    DefObjectState& s = Obj();
    const std::string raw = RawLine();
    std::string trimmed = Lower(raw);
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    // In a blank line nothing is found, and adding 1 to that result wraps to 0, so the erase still
    // works on the empty string.
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    // Part 0 is the page's text, where every line counts, blank ones too, until "end" stands
    // alone. The directives follow in part 1.
    if (s.tm_part == 0) {
        if (trimmed == "end") {
            s.tm_part = 1;
            return true;
        }
        return TextLine(raw);
    }
    LexNextToken();
    if (AtEnd()) return true;
    if (IsWord("field")) return FieldLine();
    if (IsWord("menu")) {
        LexNextToken();
        if (Cs().token_kind != kTokName) return Fail(kErrPageName);
        const int page = PageNumber(static_cast<std::int32_t>(Cs().token_value));
        // A page may be opened once. The current page needs its own test because its start is
        // still -1 until EndPage.
        if (s.tm_page_start[static_cast<std::size_t>(page - 1)] >= 0 || page == s.tm_page)
            return Fail(kErrPageName);
        if (!LineUsed() || !EndPage()) return false;
        StartPage(page);
        return true;
    }
    // The whole line must be "end", so a description such as "end of day" does not close the menu.
    if (IsWord("end") && trimmed == "end") return EndMenu();
    if (s.tm_entry == 0) return Fail(kErrDirective);
    // A description line of the open field.
    std::uint8_t& count = s.tm_hotkeys[s.tm_entry - 1 + 5];
    // The count is the sixth byte of the open field's entry. That entry is the last in the list,
    // so its description lines can simply be appended behind it.
    if (count == kMax8) return Fail(kErrMenuRoom);
    // Must come before CodeLine, which appends to the same vector and may move its storage,
    // leaving the reference invalid.
    ++count;
    CodeLine(raw, false, &s.tm_hotkeys);
    return true;
}

// "DEFINE MENU name options".
bool MenuHeader(std::int32_t name) {
    DefObjectState& s = Obj();
    // Drops everything left from an earlier menu, including one given up after an error.
    s = DefObjectState();
    s.tm_name = name;
    for (LexNextToken(); !AtEnd(); LexNextToken()) {
        if (IsWord("variable")) {
            s.tm_variable = true;
            continue;
        }
        const int option = IsWord("prompt") ? 0 : IsWord("justify") ? 1 : IsWord("popup") ? 2 : -1;
        if (option < 0) return Fail(kErrHeaderWord);
        if (!TakeSpecial(kCharCodeEquals, kErrDefCharMissing)) return false;
        if (option == 0 || option == 1) {
            // The position in the list is the stored value: on is 0 and off 1, left is 0 and right
            // 1.
            const int v = option == 0 ? OneOf({"on", "off"}) : OneOf({"left", "right"});
            if (v < 0) return Fail(option == 0 ? kErrPrompt : kErrJustify);
            s.tm_words[option == 0 ? 1 : 3] = v;
            continue;
        }
        // The windows must already be defined, since their symbol indexes are stored here.
        for (std::int32_t& w : s.tm_windows) {
            LexNextToken();
            const std::uint32_t window =
                Cs().token_kind == kTokName
                    ? CmpLookupName(static_cast<std::int32_t>(Cs().token_value), kKindWindow)
                    : 0;
            if (window == 0) return Fail(kErrNoWindow);
            w = static_cast<std::int32_t>(window);
        }
        // Popup is a third value of the word that prompt sets to 0 or 1.
        s.tm_words[1] = 2;
    }
    // The first page carries the menu's own name, so a field on another page can lead back to it.
    s.tm_page_names = {name};
    s.tm_page_start = {-1};
    StartPage(1);
    return true;
}

void Compile() {
    Runtime& rt = Rt();
    DefObjectState& s = Obj();
    // Commas are skipped while a definition is read, and the old setting comes back at the end on
    // success and failure alike.
    const bool comma_skip = Cs().comma_skip;
    Cs().comma_skip = true;
    if (s.tm_waiting) {
        // Cleared first and set again only if the line succeeded and the menu is still open, so a
        // finished or failed menu takes no further line.
        s.tm_waiting = false;
        if (MenuLine() && rt.error == 0 && s.tm_name != 0) {
            s.tm_waiting = true;
            rt.suspend_code = kSuspendTextMenuLine;
        }
    } else {
        LexNextToken();
        const std::int32_t name = static_cast<std::int32_t>(Cs().token_value);
        if (Cs().token_kind != kTokName) {
            Fail(kErrNoName);
        } else if (NewName(name)) {
            if (Cs().command.statement_code == kKindWindow) {
                DefineWindow(name);
            } else if (MenuHeader(name)) {
                s.tm_waiting = true;
                rt.suspend_code = kSuspendTextMenuLine;
            }
        }
    }
    // An error also withdraws the request for another line, so the lines that follow are not read
    // as part of the menu.
    if (rt.error != 0) {
        s.tm_waiting = false;
        rt.suspend_code = 0;
    }
    Cs().comma_skip = comma_skip;
}

}  // namespace deftextmode
}  // namespace
}  // namespace deflines

void TwdCompile(int) {
    deflines::deftextmode::Compile();
}
