// Quoted texts, mnemonics, paths and the WHEN action strings.
#include <algorithm>
#include <cstring>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"

namespace {

constexpr int kMaxQuotedBytes = 255;  // the u8 count
// Largest value a two-byte operand holds. It bounds action numbers, screen references and the
// start of an action list.
constexpr std::uint32_t kMaxPosition = 0xFFFF;

// A word and what MatchOne returns for it. Values must not be negative, because -1 means that no
// word matched.
struct Word {
    const char* text;
    int value;
};

constexpr Word kEvents[] = {{"clicked", 1},
                            {"rightclicked", 2},
                            {"leftclicked", 3},
                            {"doubleclicked", 4},
                            {"help", defact::kHelp}};
enum Verb { kDo, kOpen, kStop, kClose, kCancel };
constexpr Word kVerbs[] = {
    {"do", kDo}, {"open", kOpen}, {"stop", kStop}, {"close", kClose}, {"cancel", kCancel}};
constexpr Word kDoWords[] = {{"external", defact::kExternal},
                             {"command", defact::kCommand},
                             {"dataviewer", defact::kDataViewer},
                             {"designer", defact::kDesigner},
                             {"action", defact::kAction}};
constexpr Word kOpenWords[] = {{"commandwindow", defact::kCommandWindow},
                               {"commandapplet", defact::kCommandApplet}};

// The cast matters where char is signed: a byte from 0x80 up would be negative there and count as
// blank.
bool Blank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// The value of the word of `words` at the scan position (moved behind it),
// -1 when none stands there.
template <std::size_t N>
int MatchOne(const Word (&words)[N]) {
    // The flag is shared compile state, so the loop leaves by break and not by return: the value
    // found on entry is put back whether or not a word matched.
    CompileState& cs = Cs();
    const bool saved = cs.whole_word;
    cs.whole_word = true;
    int found = -1;
    for (const Word& w : words) {
        if (LexMatchWord(w.text) != 0) {
            found = w.value;
            break;
        }
    }
    cs.whole_word = saved;
    return found;
}

// Returns false so that a bool compiler can report and leave in one statement. A pending error is
// overwritten.
bool Fail(int error) {
    RtSetError(error);
    return false;
}

// Low byte first. The casts drop everything above bit 15, which is why CompileDo writes a
// procedure reference with two calls, the second one shifted by 16.
void Put16(std::vector<std::uint8_t>* out, std::uint32_t v) {
    out->push_back(static_cast<std::uint8_t>(v));
    out->push_back(static_cast<std::uint8_t>(v >> 8));
}

// "do" and what follows it.
bool CompileDo(std::vector<std::uint8_t>* out) {
    // The fixed words are tried first, so a procedure or screen spelled like one of them is read
    // as the word. With no match the next token must be a name that resolves to a procedure or a
    // screen.
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    const int word = MatchOne(kDoWords);
    if (word == defact::kExternal || word == defact::kCommand) {
        // Room for the count byte, 255 text bytes and the NUL. For "calc" n is 4, and n + 2 = 6
        // bytes follow the code byte, 7 in all, which is the size InstructionLength works out from
        // the count.
        std::uint8_t text[kMaxQuotedBytes + 2];
        const int n = DefReadQuotedText(0, text);
        if (n < 0) return false;
        out->push_back(static_cast<std::uint8_t>(word));
        out->insert(out->end(), text, text + n + 2);
        return true;
    }
    if (word == defact::kDataViewer || word == defact::kDesigner) {
        out->push_back(static_cast<std::uint8_t>(word));
        return true;
    }
    // The number has a two-byte operand, so 0 to 65535 is accepted. Anything else, a token that is
    // no integer included, is a bad word.
    if (word == defact::kAction) {
        LexNextToken();
        const std::int32_t v = TokenInteger();
        if (cs.token_kind != kTokInteger || v < 0 || static_cast<std::uint32_t>(v) > kMaxPosition)
            return Fail(kErrDefBadWord);
        out->push_back(defact::kAction);
        Put16(out, static_cast<std::uint32_t>(v));
        return true;
    }
    LexNextToken();
    if (cs.token_kind != kTokName) return Fail(kErrDefNotProcOrScreen);
    const std::int32_t reference = CmpResolveName();
    if (rt.error != 0) return false;
    // A procedure reference takes four bytes, a screen reference two. A screen above 65535
    // therefore falls through to the error, as does a reference that is zero or negative.
    const int kind = cs.names.kind;
    if (kind == kRefProcedure && reference > 0) {
        out->push_back(defact::kProcedure);
        Put16(out, static_cast<std::uint32_t>(reference));
        Put16(out, static_cast<std::uint32_t>(reference) >> 16);
        return true;
    }
    if (kind == kRefScreen && reference > 0 &&
        static_cast<std::uint32_t>(reference) <= kMaxPosition) {
        out->push_back(defact::kScreen);
        Put16(out, static_cast<std::uint32_t>(reference));
        return true;
    }
    return Fail(kErrDefNotProcOrScreen);
}

// One instruction of the table in def_segment.h.
bool CompileInstruction(std::vector<std::uint8_t>* out) {
    // Verbs other than "do" come down to a single code byte. An unknown verb is a bad word; a
    // known verb whose object does not match leaves code at -1 and is reported as a bad target.
    const int verb = MatchOne(kVerbs);
    int code = -1;
    switch (verb) {
        case kDo:
            return CompileDo(out);
        case kOpen:
            code = MatchOne(kOpenWords);
            break;
        case kStop:
            code = defact::kStop;
            break;
        case kClose:
        case kCancel: {
            // A table of one word, built here because the same "screen" gives a different code
            // after "close" than after "cancel".
            const Word screen[] = {
                {"screen", verb == kClose ? defact::kCloseScreen : defact::kCancelScreen}};
            code = MatchOne(screen);
            break;
        }
        default:
            return Fail(kErrDefBadWord);
    }
    if (code < 0) return Fail(kErrDefBadTarget);
    out->push_back(static_cast<std::uint8_t>(code));
    return true;
}

// The length of the instruction at `p` (its code byte included), 0 for an
// unknown code or one that runs past `end`.
std::uint32_t InstructionLength(const std::uint8_t* p, const std::uint8_t* end) {
    // The sizes must agree with what CompileDo and CompileInstruction write. ListEnd steps by
    // them, so a new code needs a case here as well, or lists that hold it can no longer be
    // extended.
    if (p >= end) return 0;
    std::uint32_t n = 0;
    switch (*p) {
        case defact::kScreen:
        case defact::kAction:
            n = 3;
            break;
        case defact::kProcedure:
            n = 5;
            break;
        case defact::kExternal:
        case defact::kCommand:
            // Code, count, p[1] text bytes and NUL. The count byte is read only when it lies
            // before `end`.
            n = p + 1 < end ? 1 + 1 + p[1] + 1u : 0;
            break;
        case defact::kCommandWindow:
        case defact::kStop:
        case defact::kCloseScreen:
        case defact::kCancelScreen:
        case defact::kDataViewer:
        case defact::kDesigner:
        case defact::kCommandApplet:
            n = 1;
            break;
        default:
            return 0;
    }
    return n != 0 && n <= static_cast<std::uint64_t>(end - p) ? n : 0;
}

// The position of the terminator of the list at `start`, 0 when it is no
// sound list inside the `used` bytes.
std::uint32_t ListEnd(const std::uint8_t* area, std::uint32_t start, std::uint32_t used) {
    // A list is a run of event byte and instruction, closed by a zero where the next event would
    // stand. With event 1 at 10 and a one-byte stop at 11, n is 1, the scan moves to 12 and finds
    // the zero there. The result 0 can mean failure because the caller passes no start below 2.
    const std::uint8_t* end = area + used;
    std::uint32_t at = start;
    while (at < used && area[at] != 0) {
        const std::uint32_t n = InstructionLength(area + at + 1, end);
        if (n == 0) return 0;
        at += 1 + n;
    }
    return at < used ? at : 0;
}

}  // namespace

// Stores [n][text][NUL] and returns n. `required` is a character that must precede the quote, 0
// for none. On failure the result is -1 with the error set, and neither the destination nor the
// scan position has changed; token_start marks the place looked at.
int DefReadQuotedText(char required, std::span<std::uint8_t> destination) {
    Runtime& rt = Rt();
    const int length = rt.line_length < 0 ? 0 : std::min(rt.line_length, kLineBytes);
    // A negative scan position counts as the end of the line, so nothing is found there.
    int at = rt.scan_position < 0 ? length : rt.scan_position;
    auto skip = [&] {
        while (at < length && Blank(rt.line[at]))
            ++at;
    };
    if (required != 0) {
        skip();
        if (at >= length || rt.line[at] != required) {
            rt.token_start = at;
            RtSetError(kErrDefCharMissing);
            return -1;
        }
        ++at;
    }
    skip();
    rt.token_start = at;
    if (at >= length || (rt.line[at] != '"' && rt.line[at] != '\'')) {
        RtSetError(kErrDefQuoteExpected);
        return -1;
    }
    const char quote = rt.line[at++];
    // Collected here first, because the destination may be written only once the final length is
    // known to fit.
    std::uint8_t text[kMaxQuotedBytes];
    int n = 0;
    // Only the quote that opened the text closes it, so the other kind may stand inside: 'a "b"'
    // gives a "b". A text with no closing quote ends with the line.
    for (; at < length && rt.line[at] != quote; ++at) {
        // Zero bytes are dropped and do not count towards the 255, so the stored text has no NUL
        // before its terminator.
        if (rt.line[at] == 0) continue;
        if (n == kMaxQuotedBytes) {
            RtSetError(kErrDefQuoteExpected);
            return -1;
        }
        text[n++] = static_cast<std::uint8_t>(rt.line[at]);
    }
    if (static_cast<std::size_t>(n) + 2 > destination.size()) {
        RtSetError(kErrDefSegmentFull);
        return -1;
    }
    destination[0] = static_cast<std::uint8_t>(n);
    std::memcpy(destination.data() + 1, text, static_cast<std::size_t>(n));
    destination[static_cast<std::size_t>(n) + 1] = 0;
    rt.scan_position = at < length ? at + 1 : length;
    return n;
}

// Edits a counted text in place and returns the 1-based position of the marked letter in what is
// kept, 0 for none. "Save &As" has five bytes kept when the '&' comes, so it gives 6 and "Save
// As". With several '&' the last one counts.
int DefSplitMnemonic(std::span<std::uint8_t> counted) {
    // Count byte, text and NUL must lie inside the span; otherwise nothing is touched. The writes
    // below rely on this.
    if (counted.empty() || counted[0] + std::size_t{2} > counted.size()) return 0;
    const std::size_t n = counted[0];
    std::uint8_t* text = counted.data() + 1;
    std::size_t cut = n;  // where backslash and t stand
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (text[i] == '\\' && text[i + 1] == 't') {
            cut = i;
            break;
        }
    }
    // The '&'s of the first part go; the accelerator keeps its own.
    int mnemonic = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cut; ++i) {
        if (text[i] == '&') {
            mnemonic = static_cast<int>(kept) + 1;
            continue;
        }
        text[kept++] = text[i];
    }
    if (mnemonic > static_cast<int>(kept)) mnemonic = 0;  // a '&' at the very end marks nothing
    if (cut == n) {
        counted[0] = static_cast<std::uint8_t>(kept);
        text[kept] = 0;
        return mnemonic;
    }
    // [n1][first][n2][0][accelerator][NUL]: as long as the text was.
    const std::size_t accel = n - cut - 2;
    // With "&Open\tCtrl+O", the tab written as two characters, n is 13, cut 5, kept 4 and accel 6:
    // six bytes move from text + 7 to text + 6. The ranges can overlap, hence memmove. As kept
    // never exceeds cut, the last NUL lands at n or before it.
    std::memmove(text + kept + 2, text + cut + 2, accel);
    text[kept] = static_cast<std::uint8_t>(accel);
    text[kept + 1] = 0;
    text[kept + 2 + accel] = 0;
    counted[0] = static_cast<std::uint8_t>(kept);
    return mnemonic;
}

// The name starts behind the last separator, the extension at the last dot of the name, dot
// included. "C:\a.b\pic.bmp" gives 7 and 10; the dot in the directory is not looked at because the
// second loop stops at the name. Without a dot the extension starts at `length`.
void DefSplitPath(const char* path, int length, int* name_start, int* extension_start) {
    int name = 0;
    for (int i = 0; i < length; ++i)
        if (path[i] == ':' || path[i] == '\\' || path[i] == ']' || path[i] == '/') name = i + 1;
    int extension = length;
    for (int i = length - 1; i >= name; --i) {
        if (path[i] == '.') {
            extension = i;
            break;
        }
    }
    *name_start = name;
    *extension_start = extension;
}

// Compiles one event and its instruction and adds them to the list at `previous`, 0 for a new
// list. Returns where the list now starts, which may differ from `previous`, so the caller must
// keep the result. It is -1 on an error, and the action area is then unchanged.
std::int32_t DefCompileAction(std::int32_t previous) {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    std::vector<std::uint8_t> pair;
    const int event = MatchOne(kEvents);
    if (event < 0) {
        Fail(kErrDefBadWord);
        return -1;
    }
    pair.push_back(static_cast<std::uint8_t>(event));
    if (!CompileInstruction(&pair)) return -1;
    // The next token is read only to make sure that the line is used up; the scan position then
    // goes back to the end of the instruction.
    const int scan = rt.scan_position;
    LexNextToken();
    if (cs.token_kind != kTokNone) {
        Fail(kErrDefExtraWords);
        return -1;
    }
    rt.scan_position = scan;

    SegTables* t = SegSlot(SegCurrentSlot());
    std::uint8_t* area =
        t && t->rt && t->action != 0 ? t->rt->arena.At(t->action, t->action_capacity) : nullptr;
    // At least two bytes must be in use already, so a list never starts at 0, the value that
    // stands for no list.
    const std::uint32_t used = t ? t->action_used : 0;
    if (!area || used < 2 || used > t->action_capacity) {
        Fail(kErrDefSegmentFull);
        return -1;
    }
    // What goes at the end: the old list when it is not there already, the
    // pair and a terminator; and where the list then starts.
    std::uint32_t start = used, write = used;
    std::vector<std::uint8_t> tail;
    if (previous != 0) {
        const auto prev = static_cast<std::uint32_t>(previous);
        const std::uint32_t end = previous >= 2 ? ListEnd(area, prev, used) : 0;
        if (end == 0) {
            Fail(kErrDefSegmentFull);
            return -1;
        }
        // The list is the last thing in the area and grows in place. With used 20, a list at 10
        // and its terminator at 19, a two-byte pair and the new zero go to 19-21, and used becomes
        // 22.
        if (end + 1 == used) {
            start = prev;
            write = end;  // the terminator makes way for the pair
        } else {
            // Something stands behind the old list, so it is copied to the end without its
            // terminator and the pair follows the copy. The old bytes stay and still count as
            // used.
            tail.assign(area + prev, area + end);
        }
    }
    tail.insert(tail.end(), pair.begin(), pair.end());
    tail.push_back(0);
    // Checked before the first byte is written. The sum is made in 64 bits so that it cannot wrap.
    if (std::uint64_t{write} + tail.size() > t->action_capacity || start > kMaxPosition) {
        Fail(kErrDefSegmentFull);
        return -1;
    }
    std::memcpy(area + write, tail.data(), tail.size());
    // The used size ends right behind the new terminator, which is what lets the next call
    // recognize this list as the last one.
    t->action_used = write + static_cast<std::uint32_t>(tail.size());
    return static_cast<std::int32_t>(start);
}
