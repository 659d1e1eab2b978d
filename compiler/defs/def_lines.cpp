/*
 * Token-level helpers for reading a definition line. They share the lexer's state, with token kind
 * and value in Cs() and line, positions and error in Rt(), so a helper that calls LexNextToken
 * changes what a later IsWord, IsSpecial or AtEnd sees. Checks that fail return Fail's false, and
 * Mark allows a look ahead by saving the token and its positions.
 */
#include "compiler/defs/def_lines.h"

#include <span>

#include "compiler/core/compile_state.h"
#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lexer/lexer.h"
#include "runtime/segments/segment_slots.h"

namespace defline {

bool Fail(int error) {
    // The first error stands; a failure that follows from it does not replace it.
    if (Rt().error == 0) RtSetError(error);
    return false;
}

bool Next() {
    LexNextToken();
    return !AtEnd();
}
bool AtEnd() {
    return Cs().token_kind == kTokNone;
}
bool IsName() {
    return Cs().token_kind == kTokName;
}
bool IsSpecial(int code) {
    return Cs().token_kind == kTokSpecial && Cs().token_value == static_cast<std::uint32_t>(code);
}

std::string Written() {
    const Runtime& rt = Rt();
    // Both ends are held to the line: a start of 4 and a scan position of 12 on a line of 10
    // characters give the 6 characters from 4 on.
    const int start = rt.token_start < 0 ? 0 : rt.token_start;
    const int end = rt.scan_position > rt.line_length ? rt.line_length : rt.scan_position;
    return end > start ? std::string(rt.line + start, static_cast<std::size_t>(end - start))
                       : std::string();
}
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
bool IsWord(const char* word) {
    // Only the written text is folded, so a word passed with a capital letter would not match.
    return IsName() && Lower(Written()) == word;
}

bool Expect(int code, int error) {
    LexNextToken();
    return IsSpecial(code) || Fail(error);
}
bool LineUsed() {
    LexNextToken();
    return AtEnd() || Fail(kErrDefExtraWords);
}
bool EndLine() {
    LexNextToken();
    // The name after "end" is optional and is not compared with the name of the block.
    if (IsName()) LexNextToken();
    return AtEnd() || Fail(kErrDefExtraWords);
}

bool Integer(std::int64_t low, std::int64_t high, std::int64_t* value) {
    LexNextToken();
    bool negative = false;
    if (IsSpecial(kCharCodeMinus)) {
        negative = true;
        LexNextToken();
    }
    if (Cs().token_kind != kTokInteger) return Fail(kErrDefBadCount);
    const std::int64_t v = negative ? -std::int64_t{TokenInteger()} : TokenInteger();
    // Both bounds are included: with -128 and 127, the input -128 passes and 128 fails.
    if (v < low || v > high) return Fail(kErrDefBadCount);
    *value = v;
    return true;
}

int Keyword(std::uint32_t type) {
    const SegBytes object = SegEntryData(kSelTypes, type);
    // {u16 length, 1, 0} then the keyword list.
    if (object.size() < 6) return Fail(kErrDefNotKeyword), 0;
    const std::uint32_t length = std::min<std::uint32_t>(static_cast<std::uint32_t>(object.size()),
                                                         object[0] | (object[1] << 8));
    if (length < 6) return Fail(kErrDefNotKeyword), 0;
    const std::span<const std::uint8_t> list(object.data() + 4, length - 4);
    const std::size_t at = FindWord(list);
    // The offset must lie inside the list before its value byte is read; 0 is the miss.
    if (at == 0 || at >= list.size()) return Fail(kErrDefNotKeyword), 0;
    return list[at];
}

std::size_t FindWord(std::span<const std::uint8_t> list) {
    if (list.empty()) return 0;
    CompileState& cs = Cs();
    const bool whole_word = cs.whole_word;
    const int scan = Rt().scan_position;
    cs.whole_word = true;
    const std::size_t at = LexFindKeyword(list);
    cs.whole_word = whole_word;
    // After a miss the same word can be read again by another rule.
    if (at == 0) Rt().scan_position = scan;
    return at;
}

bool HeaderName(int extra) {
    LexNextToken();
    if (!IsName()) return Fail(kErrDefNameExpected);
    const Mark name = Mark::Here();
    LexNextToken();
    if (!AtEnd()) return Fail(extra);
    name.Restore();
    return true;
}

int KeywordOf(const char* name) {
    return SegFindNameKind(name);
}

Commas::Commas() : saved_(Cs().comma_skip) {
    // The earlier setting is kept in the object, so scopes can nest and an early return still
    // restores it.
    Cs().comma_skip = true;
}
Commas::~Commas() {
    Cs().comma_skip = saved_;
}

Mark Mark::Here() {
    const Runtime& rt = Rt();
    return {rt.token_start, rt.scan_position, Cs().token_kind, Cs().token_value};
}
void Mark::Restore() const {
    // The token's text is not saved: Written takes it from the line again by these positions, so a
    // mark holds only while that line is loaded. The comma-skip and whole-word flags are not part
    // of it.
    Runtime& rt = Rt();
    rt.token_start = token_start;
    rt.scan_position = scan;
    Cs().token_kind = kind;
    Cs().token_value = value;
}

}  // namespace defline
