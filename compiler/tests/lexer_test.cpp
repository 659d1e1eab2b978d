// The token scanner on tables of lines (every token kind, case folding, '%'
// names, numbers, comma skipping), text literals, and keyword matching on
// keyword lists: hand-made ones (the long form, damaged ones) and the real
// description's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/lexer/lexer.h"
#include "compiler/tests/compiler_test_support.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/startup/lang_description.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds short lines to the scanner, the text literal reader and the keyword matcher and compares
// the results with hand-worked tables. They take their input from state and not from arguments:
// Line fills the current runtime's buffer, length and scan position, a test sets mode words in
// Cs(), and each call goes on from where the last one left the scan position. Tokens come back
// through Cs() and token_start, which Scan gathers into a list. Line resets no mode word, so a
// mode set in a test holds for its later lines until the test changes it. Keyword tests search
// byte lists laid out by List or, in one case, loaded from the real description.
class LexerTest : public ::testing::Test {
  protected:
    // Zeroing the whole buffer first keeps the tail of a longer earlier line from showing through
    // behind a shorter one. A failed size check returns from this helper alone; the test itself
    // runs on. A scan of -1 stands for having no line at all.
    void Line(const std::string& text, int scan = 0) {
        ASSERT_LE(text.size(), static_cast<std::size_t>(kLineBytes));
        std::memset(rt_.line, 0, sizeof rt_.line);
        std::memcpy(rt_.line, text.data(), text.size());
        rt_.line_length = static_cast<int>(text.size());
        rt_.scan_position = scan;
    }

    cmptest::CurrentRuntime current_;
    // Bound from current_, so it must stay declared after it: members are initialised in
    // declaration order.
    Runtime& rt_ = current_.rt();
};

// Packs a name just as the expected token values need it. The I/O status is saved and put back, so
// that nothing the conversion does to it can reach Scan, which demands a status of 0 after every
// token.
std::uint32_t Packed(const char* name) {
    const std::int32_t status = Rt().io_status;
    const std::uint32_t v = NameToSymbol(name, static_cast<int>(std::strlen(name)));
    Rt().io_status = status;
    return v;
}

// Reals are compared by their bit pattern, since a token's value is an unsigned word. An expected
// 0.4f therefore has to match to the last bit, with no tolerance.
std::uint32_t FloatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// What is expected of one token: its kind, its value as a raw word whatever the kind, and the
// zero-based column where it starts.
struct Token {
    int kind;
    std::uint32_t value;
    int start;
};

Token Name(const char* name, int start) {
    return {kTokName, Packed(name), start};
}
Token Special(int code, int start) {
    return {kTokSpecial, static_cast<std::uint32_t>(code), start};
}
Token Integer(std::int32_t v, int start) {
    return {kTokInteger, static_cast<std::uint32_t>(v), start};
}
Token Real(float v, int start) {
    return {kTokReal, FloatBits(v), start};
}

// The tokens of the line up to its end.
std::vector<Token> Scan() {
    std::vector<Token> tokens;
    // A line of kLineBytes characters can give at most that many tokens, plus the closing
    // kTokNone. The bound leaves room for both, and a scanner that stops advancing ends in a
    // failure instead of a hang.
    for (int guard = 0; guard <= kLineBytes + 1; ++guard) {
        LexNextToken();
        EXPECT_EQ(Rt().io_status, 0) << "the scanner leaves the I/O status clear";
        // The end mark itself is not put in the list, so an empty or blank line gives an empty
        // vector.
        if (Cs().token_kind == kTokNone) return tokens;
        tokens.push_back({Cs().token_kind, Cs().token_value, Rt().token_start});
    }
    ADD_FAILURE() << "the scan does not end";
    return tokens;
}

TEST_F(LexerTest, CharacterCodesOfEveryCharacter) {
    // The order of this string is the code table: a character's code is 37 plus its index. '+' is
    // 37, '=' at index 7 is 44, the blank is 45 and ']' at index 19 is 56.
    const std::string specials = "+-*/()$= ,.'\":;\\!%[]";
    for (int c = 0; c < 256; ++c) {
        // Where char is signed, codes from 128 up become negative here, so the lookup is also
        // tried with values that would index before the start of a table.
        const char ch = static_cast<char>(c);
        int want = kCharCodeOther;
        // Both cases of a letter share the codes 1 to 26, and the digits follow with 27 to 36.
        if (c >= 'a' && c <= 'z') want = c - 'a' + 1;
        if (c >= 'A' && c <= 'Z') want = c - 'A' + 1;
        if (c >= '0' && c <= '9') want = c - '0' + 27;
        const std::size_t at = specials.find(ch);
        if (c != 0 && at != std::string::npos) want = 37 + static_cast<int>(at);
        EXPECT_EQ(LexCharCode(ch), want) << "character " << c;
    }
}

struct LineCase {
    const char* what;
    std::string line;
    std::vector<Token> tokens;
};

TEST_F(LexerTest, TokensOfLines) {
    // Some rows turn on narrow rules. The length of a number counts characters and not its size:
    // "0000000012" has ten and becomes the real 12.0, while the nine of "123456789" stay an
    // integer. A '%' name starts at the column of its '%', so "%12x" starts at 5 and its value is
    // that of "12x"; a '%' before a blank is a special of its own.
    const LineCase cases[] = {
        {"names and specials",
         "x = y+1",
         {Name("x", 0), Special(44, 2), Name("y", 4), Special(37, 5), Integer(1, 6)}},
        {"case folded names",
         "Alpha ALPHA alpha",
         {Name("alpha", 0), Name("alpha", 6), Name("alpha", 12)}},
        {"names of more than six characters",
         "procedure proced",
         {Name("proced", 0), Name("proced", 10)}},
        {"'_' continues a name", "a_b", {Name("a_b", 0)}},
        {"'_' starts none", "_a", {Special(kCharCodeOther, 0), Name("a", 1)}},
        {"'%' names",
         "%abc %12x % q",
         {Name("abc", 0), Name("12x", 5), Special(kCharCodePercent, 10), Name("q", 12)}},
        {"digits and a name", "12ab", {Integer(12, 0), Name("ab", 2)}},
        {"nine digits are an integer", "123456789", {Integer(123456789, 0)}},
        {"eleven digits are a real", "12345678901", {Real(12345678901.0f, 0)}},
        {"ten characters with leading zeros", "0000000012", {Real(12.0f, 0)}},
        {"1.5 is a real", "x=1.5", {Name("x", 0), Special(44, 1), Real(1.5f, 2)}},
        {"a trailing point makes a real", "7.", {Real(7.0f, 0)}},
        {"an exponent makes a real", "2e3 4E-1", {Real(2000.0f, 0), Real(0.4f, 4)}},
        {"'.' and a digit start a number", ".25", {Real(0.25f, 0)}},
        {"'.' and a letter",
         ".x a.b",
         {Special(kCharCodePoint, 0), Name("x", 1), Name("a", 3), Special(kCharCodePoint, 4),
          Name("b", 5)}},
        {"every special character",
         "+-*/()$=,.'\":;\\![]",
         {Special(37, 0), Special(38, 1), Special(39, 2), Special(40, 3), Special(41, 4),
          Special(42, 5), Special(43, 6), Special(44, 7), Special(46, 8), Special(47, 9),
          Special(48, 10), Special(49, 11), Special(50, 12), Special(51, 13), Special(52, 14),
          Special(53, 15), Special(55, 16), Special(56, 17)}},
        {"other characters", "#\xe9\x01", {Special(57, 0), Special(57, 1), Special(57, 2)}},
        {"tabs and blanks separate", "\ta \t b ", {Name("a", 1), Name("b", 5)}},
        {"commas without the skip",
         "a,,b",
         {Name("a", 0), Special(46, 1), Special(46, 2), Name("b", 3)}},
        {"nested parentheses",
         "((a))",
         {Special(41, 0), Special(41, 1), Name("a", 2), Special(42, 3), Special(42, 4)}},
        {"an empty line", "", {}},
        {"blanks only", "   ", {}},
    };
    for (const LineCase& c : cases) {
        Line(c.line);
        const std::vector<Token> got = Scan();
        // The sizes must agree before the loop indexes both lists; a difference ends the test at
        // this row.
        ASSERT_EQ(got.size(), c.tokens.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.tokens[i].kind) << c.what << ", token " << i;
            EXPECT_EQ(got[i].value, c.tokens[i].value) << c.what << ", token " << i;
            EXPECT_EQ(got[i].start, c.tokens[i].start) << c.what << ", token " << i;
        }
    }
}

TEST_F(LexerTest, TheRealTokensValue) {
    Line("3.25 77");
    LexNextToken();
    // 3.25 has an exact binary form, so plain equality is enough here.
    EXPECT_EQ(TokenReal(), 3.25f);
    LexNextToken();
    EXPECT_EQ(TokenInteger(), 77);
}

TEST_F(LexerTest, CommaSkipPassesOneCommaBetweenTwoTokens) {
    Cs().comma_skip = true;
    // Commas 1, 4, 9 and 11 are passed over, each being the first after a name. The one at 5
    // follows a comma already skipped, so it comes out as a special with code 46.
    Line("a, b,, c ,d,");
    const std::vector<Token> got = Scan();
    const std::vector<Token> want = {Name("a", 0), Name("b", 3), Special(46, 5), Name("c", 7),
                                     Name("d", 10)};
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].value, want[i].value) << i;
    }
    EXPECT_EQ(Cs().token_kind, kTokNone) << "a skipped comma at the end leaves no token";
}

TEST_F(LexerTest, NameThresholdLetsDigitsStartNames) {
    // With this threshold "1990" scans as one name. The same text is scanned again below under the
    // usual threshold and must then be the integer 1990, which shows that the mode alone makes the
    // difference.
    Cs().name_threshold = kNameThresholdDigits;
    Line("1990 x7");
    std::vector<Token> got = Scan();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, kTokName);
    EXPECT_EQ(got[0].value, Packed("1990"));
    Cs().name_threshold = kNameThreshold;
    Line("1990");
    got = Scan();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, kTokInteger);
    EXPECT_EQ(got[0].value, 1990u);
    Cs().name_threshold = 99;  // a threshold past the digits still moves the scan
    Line("+ a");
    got = Scan();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, kTokSpecial);
}

TEST_F(LexerTest, RealCounterMakesTheNextNumbersReal) {
    // Numbers use up the counter and names do not: 1 takes it to 1, x leaves it, 2 takes it to 0,
    // and 3 is an integer again. It must rest at 0 and not go on to negative values.
    Cs().real_counter = 2;
    Line("1 x 2 3");
    const std::vector<Token> got = Scan();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].kind, kTokReal);
    EXPECT_EQ(got[0].value, FloatBits(1.0f));
    EXPECT_EQ(got[2].kind, kTokReal);
    EXPECT_EQ(got[3].kind, kTokInteger) << "the counter ran out";
    EXPECT_EQ(Cs().real_counter, 0);
}

TEST_F(LexerTest, ScanPositionAtAndPastTheLine) {
    Line("abc");
    LexNextToken();
    EXPECT_EQ(Cs().token_kind, kTokName);
    EXPECT_EQ(rt_.scan_position, 3) << "a name that ends the line stops at its end";
    LexNextToken();
    EXPECT_EQ(Cs().token_kind, kTokNone);
    EXPECT_EQ(Cs().token_value, 0u);
    EXPECT_EQ(rt_.token_start, 3) << "the line's end is where the last name ends";
    EXPECT_EQ(rt_.scan_position, 3);
    // A negative scan position must give no token even though the buffer holds a name.
    Line("abc", -1);
    LexNextToken();
    EXPECT_EQ(Cs().token_kind, kTokNone) << "no line";
    Line("abc");
    rt_.line_length = 100000;  // a length the buffer cannot hold reads only the buffer
    // The scan starts at the end of the buffer while the length claims far more, so a limit taken
    // from line_length alone would let the scanner run on beyond the buffer.
    rt_.scan_position = kLineBytes;
    LexNextToken();
    EXPECT_EQ(Cs().token_kind, kTokNone);
}

TEST_F(LexerTest, NumberReaderLeavesTheRuntimesNumberWords) {
    // Both words are set beforehand so that a change would show. Reading a real with a 'd'
    // exponent must hand them back as they were.
    rt_.decimals_state = 5;
    rt_.double_precision = false;
    Line("1.25d0");
    LexNextToken();
    EXPECT_EQ(Cs().token_kind, kTokReal);
    EXPECT_EQ(rt_.decimals_state, 5);
    EXPECT_FALSE(rt_.double_precision);
}

// ---- Text literals ----

TEST_F(LexerTest, TextLiterals) {
    const struct {
        const char* what;
        std::string line;
        std::string text;
        // Column where the next scan starts. A closed literal stops right behind its delimiter, so
        // "abc" in quotes ends at 5, equal to the line length; a used-up line leaves the position
        // beyond the length. A bare word also passes the blank that ends it: "word next" gives 5.
        int scan_after;  // -1: the line used up
    } cases[] = {
        {"double quotes", "\"a b\" c", "a b", 5},
        {"single quotes", "'x' y", "x", 3},
        {"an escaped quote", R"("a\"b" c)", "a\"b", 6},
        {"an escaped backslash", R"('x\\y')", "x\\y", 6},
        {"the other quote inside", R"("it's")", "it's", 6},
        {"nested parentheses", "(a (b) c) d", "a (b) c", 9},
        {"to the next blank", "word next", "word", 5},
        {"blanks before it", "   \"lead\"", "lead", 9},
        {"two quotes give one blank", "'' x", " ", 2},
        {"empty parentheses", "()", " ", 2},
        {"a literal at the line's end", "\"abc\"", "abc", 5},
        {"unterminated: to the last non-blank", "\"abc   ", "abc", -1},
        {"unterminated parentheses", "(a (b)  ", "a (b)", -1},
        {"a bare word at the end", "last", "last", -1},
        {"nothing left", "   ", " ", -1},
    };
    for (const auto& c : cases) {
        Line(c.line);
        std::int32_t words[140];
        int needed = 0;
        const int got = LexTextLiteral(words, 140, &needed);
        EXPECT_EQ(cmptest::Unpack(words, got), c.text) << c.what;
        // One word for the character count plus the text at four characters a word, rounded up: 3
        // characters give 0 + 2 = 2 words, and 7 give 1 + 2 = 3. The formula needs at least one
        // character, which holds because an empty literal is delivered as one blank.
        EXPECT_EQ(got, (static_cast<int>(c.text.size()) - 1) / 4 + 2) << c.what;
        EXPECT_EQ(needed, got) << c.what;
        if (c.scan_after < 0)
            EXPECT_GT(rt_.scan_position, rt_.line_length) << c.what;
        else
            EXPECT_EQ(rt_.scan_position, c.scan_after) << c.what;
    }
}

TEST_F(LexerTest, TextLiteralWordsAndItsRoom) {
    Line("'abcde'");
    std::int32_t words[4] = {-1, -1, -1, -1};
    ASSERT_EQ(LexTextLiteral(words, 4, nullptr), 3);
    EXPECT_EQ(words[0], 5);
    // The first character sits in the lowest byte: 'a' is 0x61 and 'd', the fourth, is 0x64 at the
    // top.
    EXPECT_EQ(static_cast<std::uint32_t>(words[1]), 0x64636261u);
    EXPECT_EQ(words[2], 'e') << "the last word zero-filled";
    EXPECT_EQ(words[3], -1) << "nothing written past the text";

    Line("'abcdefghij'");
    // The array has one word more than the room passed in, so a write past the room shows up in
    // small[2].
    std::int32_t small[3] = {-1, -1, -1};
    int needed = 0;
    ASSERT_EQ(LexTextLiteral(small, 2, &needed), 2);
    EXPECT_EQ(small[0], 4) << "cut to the room";
    EXPECT_EQ(small[2], -1);
    // The full size is reported despite the cut: the count word and three words for ten
    // characters. A caller can tell from needed > result that text was lost.
    EXPECT_EQ(needed, 4);
    EXPECT_EQ(rt_.scan_position, 12) << "the scan passes the whole literal";

    Line("'abc'");
    // One word has no room for both a count and text, so the result is 0 and not even the count is
    // written. Passing no place for the needed size is allowed.
    std::int32_t none[1] = {-1};
    EXPECT_EQ(LexTextLiteral(none, 1, nullptr), 0);
    EXPECT_EQ(none[0], -1);
}

// ---- Keywords ----

// A keyword list of the given entries (value: one byte each), in the short
// form or, with `long_form`, the long one.
Bytes List(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries,
           bool long_form = false) {
    Bytes b;
    if (long_form || entries.size() > 255) {
        // A first byte of 0 marks the long form, with the count in the next two bytes, low byte
        // first; 300 entries begin 0, 0x2C, 0x01. In the short form the first byte is the count
        // itself, so an empty short list would look like a long one.
        b = {0, 0, 0};
        le::Put16(&b[1], static_cast<std::uint16_t>(entries.size()));
    } else {
        b.push_back(static_cast<std::uint8_t>(entries.size()));
    }
    for (const auto& [name, value] : entries) {
        // The length byte counts itself, the name, its NUL and the value, so it is also the step
        // to the next entry: "aa" with a one-byte value gives 5. The sum has to fit in one byte.
        b.push_back(static_cast<std::uint8_t>(2 + name.size() + value.size()));
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
        b.insert(b.end(), value.begin(), value.end());
    }
    return b;
}

TEST_F(LexerTest, MatchWordWithAndWithoutTheWholeWordFlag) {
    const struct {
        const char* keyword;
        std::string line;
        bool whole_word;
        // The keyword's length plus one on a match, 0 otherwise: "end" gives 4. Without the
        // whole-word flag blanks inside the line's word are passed over, so "end if" matches
        // "endif" and the scan stops at 6; with the flag it does not. A failed match leaves the
        // scan at 0.
        int result;
        int scan_after;
    } cases[] = {
        {"end", "endif", false, 4, 3},   {"end", "endif", true, 0, 0},
        {"end", "end if", true, 4, 3},   {"endif", "end if", false, 6, 6},
        {"endif", "end if", true, 0, 0}, {"endif", "  ENDIF", true, 6, 7},
        {"end", "end(", true, 4, 3},     {"<=", "<=x", true, 3, 2},
        {"end", "en", false, 0, 0},      {"end", "", false, 0, 0},
    };
    for (const auto& c : cases) {
        Line(c.line);
        Cs().whole_word = c.whole_word;
        EXPECT_EQ(LexMatchWord(c.keyword), c.result) << c.keyword << " at " << c.line;
        EXPECT_EQ(rt_.scan_position, c.scan_after) << c.keyword << " at " << c.line;
    }
}

TEST_F(LexerTest, FindKeywordTakesTheFirstEntryThatMatches) {
    // The order matters: "endif" stands before "end", so "end if" without the whole-word flag
    // finds 5. With the flag the first entry fails and "end" gives 6.
    const Bytes list = List({{"endif", {5}}, {"end", {6}}, {"else", {4}}});
    const struct {
        std::string line;
        bool whole_word;
        int value;  // -1: none
    } cases[] = {
        {"endif x", false, 5},   {"end if", false, 5},    {"end if", true, 6},  {"END", true, 6},
        {"elsewhere", false, 4}, {"elsewhere", true, -1}, {"other", false, -1},
    };
    for (const auto& c : cases) {
        Line(c.line);
        Cs().whole_word = c.whole_word;
        // The result is the offset of the entry's value within the list. Offset 0 holds the count
        // and can never be a value, which leaves it free to mean no match.
        const std::size_t at = LexFindKeyword(list);
        if (c.value < 0) {
            EXPECT_EQ(at, 0u) << c.line;
            EXPECT_EQ(rt_.scan_position, 0) << "a failed search leaves the scan: " << c.line;
        } else {
            ASSERT_NE(at, 0u) << c.line;
            EXPECT_EQ(list[at], c.value) << c.line;
        }
    }
}

TEST_F(LexerTest, LongFormListOf300Entries) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
    for (int i = 0; i < 300; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "w%03d", i);
        // The value is the index in two bytes, low byte first: 299 is stored as 43, 1. One byte
        // could not tell entry 299 from entry 43.
        entries.push_back(
            {name, {static_cast<std::uint8_t>(i & 255), static_cast<std::uint8_t>(i >> 8)}});
    }
    const Bytes list = List(entries);
    ASSERT_EQ(list[0], 0);
    // The ends of the list and both sides of 255, where a count or index kept in one byte would
    // wrap.
    for (int i : {0, 1, 255, 256, 299}) {
        char line[8];
        std::snprintf(line, sizeof line, "w%03d", i);
        Line(line);
        const std::size_t at = LexFindKeyword(list);
        ASSERT_NE(at, 0u) << line;
        EXPECT_EQ(le::Get16(&list[at]), i) << line;
    }
    Line("w300");
    EXPECT_EQ(LexFindKeyword(list), 0u);
    const Bytes short_one = List({{"ab", {1}}}, true);
    Line("ab");
    // Three header bytes, the length at 3, "ab" at 4 and 5 and its NUL at 6 put the value at 7.
    EXPECT_EQ(LexFindKeyword(short_one), 7u) << "one entry in the long form";
}

TEST_F(LexerTest, DamagedListsAreNeverReadOutside) {
    // Eleven bytes: the count at 0, the entry "aa" at 1 to 5 and "bb" at 6 to 10, each as length,
    // name, NUL, value. Most of the damage below falls on or before "bb", so finding it shows
    // whether the search got through.
    const Bytes good = List({{"aa", {1}}, {"bb", {2}}});
    // Each case changes its own copy, so the damage does not add up from row to row.
    auto damaged = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    const struct {
        const char* what;
        Bytes list;
        int finds_bb;  // the value found for "bb", 0 none
    } cases[] = {
        {"undamaged", good, 2},
        {"empty", {}, 0},
        {"more entries than there are", damaged([](Bytes& b) { b[0] = 9; }), 2},
        {"the last entry cut short", damaged([](Bytes& b) { b.pop_back(); }), 0},
        {"an entry longer than the list", damaged([](Bytes& b) { b[1] = 200; }), 0},
        {"an entry of length 0", damaged([](Bytes& b) { b[1] = 0; }), 0},
        {"an entry of length 1", damaged([](Bytes& b) { b[1] = 1; }), 0},
        {"a name without its NUL", damaged([](Bytes& b) { b[6 + 3] = 'x'; }), 0},
        {"a long form without its count", Bytes{0, 1}, 0},
        {"a negative long count", Bytes{0, 0, 0x80}, 0},
    };
    for (const auto& c : cases) {
        Line("bb");
        const std::size_t at = LexFindKeyword(c.list);
        // The stored values are 1 and 2, so 0 is free to stand for no match, and the list is not
        // indexed when nothing was found.
        EXPECT_EQ(at == 0 ? 0 : c.list[at], c.finds_bb) << c.what;
    }
}

TEST_F(LexerTest, TheDescriptionsPreprocessorTable) {
    std::FILE* f = std::fopen(PEL_PAK_FILE, "rb");
    ASSERT_NE(f, nullptr) << PEL_PAK_FILE;
    LangDescription d;
    ASSERT_EQ(LangLoadFile(f, &d), LangLoad::kOk);
    // Makes the description the one that LangKeywordList reads from. It is a local object tied to
    // an open file, so it has to be withdrawn before either goes away.
    LangSetLoaded(&d, f);
    const std::span<const std::uint8_t> table = LangKeywordList(kKwPreprocessor);
    const struct {
        const char* line;
        // The value stored with the keyword. Two spellings may share one: "end" and "endif" both
        // give 5.
        int directive;
    } cases[] = {{"ifdef x", 0}, {"ifndef x", 1}, {"elsedef x", 2}, {"elsendef", 3}, {"else", 4},
                 {"endif", 5},   {"end", 5},      {"include f", 6}, {"Include f", 6}};
    for (const auto& c : cases) {
        Line(c.line);
        const std::size_t at = LexFindKeyword(table);
        ASSERT_NE(at, 0u) << c.line;
        EXPECT_EQ(table[at], c.directive) << c.line;
    }
    Line("define");
    EXPECT_EQ(LexFindKeyword(table), 0u);
    Line("navy");
    const std::span<const std::uint8_t> colours = LangKeywordList(kKwColours);
    ASSERT_NE(LexFindKeyword(colours), 0u);
    // A list number the description does not have gives an empty span, not a failure.
    EXPECT_TRUE(LangKeywordList(99).empty());
    // Withdrawn before the file is closed and d goes out of scope, so the runtime is not left with
    // a dead description.
    LangSetLoaded(nullptr, nullptr);
    std::fclose(f);
}

TEST_F(LexerTest, EachSessionHasItsOwnCompilerState) {
    Runtime other(1 << 16);
    Line("1 2");
    Cs().real_counter = 5;
    Cs().comma_skip = true;
    LexNextToken();
    EXPECT_EQ(Cs().token_kind, kTokReal);
    // From here on Cs() and the scanner work on the second session. Its line is filled directly
    // because Line writes to the fixture's runtime.
    RtSetCurrent(&other);
    std::memcpy(other.line, "7,8", 3);
    other.line_length = 3;
    LexNextToken();
    EXPECT_EQ(Cs().token_kind, kTokInteger) << "the other session's counter is its own";
    LexNextToken();
    EXPECT_EQ(Cs().token_kind, kTokSpecial) << "and so is its comma skip";
    // The fixture's session must be current again before other is destroyed at the end of the
    // test.
    RtSetCurrent(&rt_);
    EXPECT_EQ(Cs().token_kind, kTokReal) << "the first session's token is as it left it";
    LexNextToken();
    EXPECT_EQ(Cs().token_kind, kTokReal);
    // 5 less the two numbers scanned in this session; the 7 scanned in the other one took nothing
    // from it.
    EXPECT_EQ(Cs().real_counter, 3);
}

}  // namespace
