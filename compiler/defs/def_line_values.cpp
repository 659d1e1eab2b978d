/*
 * Readers for the values on a DEFINE line: they advance the lexer and judge the token it leaves in
 * the compile state. A mismatch goes through Fail, whose false result is handed straight back to
 * the caller. Keyword takes a data type's list out of its segment and leaves the word match to
 * FindWord, while HeaderName reads one token ahead and then goes back.
 */
#include "compiler/defs/def_line_values.h"

#include <algorithm>
#include <span>

#include "compiler/core/compile_state.h"
#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_lines.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lexer/lexer.h"
#include "runtime/segments/segment_slots.h"

namespace deflines {

bool IsName() {
    return Cs().token_kind == kTokName;
}

bool Expect(int code, int error) {
    LexNextToken();
    return IsSpecial(code) || Fail(error);
}

bool Integer(std::int64_t low, std::int64_t high, std::int64_t* value) {
    LexNextToken();
    bool negative = false;
    if (IsSpecial(kCharCodeMinus)) {
        negative = true;
        LexNextToken();
    }
    if (Cs().token_kind != kTokInteger) return Fail(kErrDefBadCount);
    // Widened to 64 bits before the sign is applied, so the negation cannot overflow a 32-bit
    // value.
    const std::int64_t v = negative ? -std::int64_t{TokenInteger()} : TokenInteger();
    if (v < low || v > high) return Fail(kErrDefBadCount);
    *value = v;
    return true;
}

int Keyword(std::uint32_t type) {
    const SegBytes object = SegEntryData(kSelTypes, type);
    // {u16 length, 1, 0} then the keyword list.
    if (object.size() < 6) return Fail(kErrDefNotKeyword), 0;
    // The length word is stored low byte first and capped at the bytes present: 0x20 0x01 gives
    // 288, but an object of 200 bytes leaves a list of 196.
    const std::uint32_t length = std::min<std::uint32_t>(static_cast<std::uint32_t>(object.size()),
                                                         object[0] | (object[1] << 8));
    if (length < 6) return Fail(kErrDefNotKeyword), 0;
    const std::span<const std::uint8_t> list(object.data() + 4, length - 4);
    const std::size_t at = FindWord(list);
    if (at == 0 || at >= list.size()) return Fail(kErrDefNotKeyword), 0;
    return list[at];
}

std::size_t FindWord(std::span<const std::uint8_t> list) {
    if (list.empty()) return 0;
    CompileState& cs = Cs();
    const bool whole_word = cs.whole_word;
    const int scan = Rt().scan_position;
    // Set for this one lookup and put back on a hit or a miss, since the lexer shares the flag.
    cs.whole_word = true;
    const std::size_t at = LexFindKeyword(list);
    cs.whole_word = whole_word;
    if (at == 0) Rt().scan_position = scan;
    return at;
}

bool HeaderName(int extra) {
    LexNextToken();
    if (!IsName()) return Fail(kErrDefNameExpected);
    const Mark name = Mark::Here();
    LexNextToken();
    if (!AtEnd()) return Fail(extra);
    name.Back();
    return true;
}

Commas::Commas() : saved_(Cs().comma_skip) {
    Cs().comma_skip = true;
}
Commas::~Commas() {
    Cs().comma_skip = saved_;
}

}  // namespace deflines
