#include "foundation/support/string_lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/support/temp_pool.h"

using namespace std::string_literals;

namespace {

// A pool result is NUL-terminated right after its length.
std::string Text(std::string_view r) {
    EXPECT_NE(r.data(), nullptr);
    if (r.data() == nullptr) return "<null>";
    EXPECT_EQ(r.data()[r.size()], '\0');
    return std::string(r);
}

}  // namespace

TEST(TempPool, SizesAndWrapping) {
    TempAlloc(8191);  // start each check from a known cursor: the pool is full
    EXPECT_NE(TempAlloc(8191), nullptr);
    EXPECT_EQ(TempAlloc(8192), nullptr);
    EXPECT_EQ(TempAlloc(-1), nullptr);
    char* a = TempAlloc(5000);
    char* b = TempAlloc(5000);  // does not fit after a: wraps to the start
    EXPECT_EQ(a, b);
    char* c = TempAlloc(10);
    EXPECT_EQ(c, b + 5001);
    char* d = TempAlloc(3180);  // 5001 + 11 + 3181 = 8193: wraps
    EXPECT_EQ(d, a);
    char* e = TempAlloc(0);
    EXPECT_EQ(e, d + 3181);
}

TEST(TempPool, ResultsStayUntilThePoolWraps) {
    TempAlloc(8191);
    std::string_view first = StrUpper("first");
    std::string_view second = StrUpper("second");
    EXPECT_EQ(Text(first), "FIRST");
    EXPECT_EQ(Text(second), "SECOND");
    for (int i = 0; i < 100; ++i)
        StrLower("filler-filler-filler-filler-filler-filler");
    EXPECT_EQ(Text(first), "FIRST");  // 100 x 42 bytes: not yet round
    std::string big(4000, 'x');
    StrUpper(big);
    StrUpper(big);  // now round over the start
    EXPECT_NE(std::string(first.data(), first.size()), "FIRST");
}

TEST(StringBuiltins, Table) {
    EXPECT_EQ(Text(StrSubstr("abcdef", 5, 10)), "ef");
    EXPECT_EQ(Text(StrSubstr("abcdef", 7, 1)), "");
    EXPECT_EQ(Text(StrSubstr("abcdef", 2, 3)), "bcd");
    EXPECT_EQ(Text(StrSubstr("abcdef", 0, 2)), "ab");  // a start below 1 counts as 1
    EXPECT_EQ(Text(StrSubstr("abcdef", -5, 2)), "ab");
    EXPECT_EQ(Text(StrSubstr("abcdef", 2, -1)), "");
    EXPECT_EQ(Text(StrSubstr("a\0bc"s, 2, 2)), "\0b"s);  // lengths, not NULs

    EXPECT_EQ(Text(StrUpper("abc_XYZ-\xe9z")), "ABC_XYZ-\xe9Z");
    EXPECT_EQ(Text(StrLower("ABC_xyz-\xc9Z")), "abc_xyz-\xc9z");
    EXPECT_EQ(Text(StrTrimLeft(" \t\r\nab c ")), "ab c ");
    EXPECT_EQ(Text(StrTrimRight(" ab c \t")), " ab c");
    EXPECT_EQ(Text(StrTrimRight("")), "");
    EXPECT_EQ(Text(StrTrim("  a b  ")), "a b");
    EXPECT_EQ(Text(StrTrim("   ")), "");

    struct Find {
        const char* text;
        const char* sought;
        int index, rindex;
    } finds[] = {
        {"abcabc", "bc", 2, 5}, {"abcabc", "bcd", 0, 0}, {"aaab", "aab", 2, 2},
        {"abc", "", 0, 0},      {"ab", "abc", 0, 0},     {"aaaa", "aa", 1, 3},
        {"xyz", "xyz", 1, 1},   {"abab", "bab", 2, 2},
    };
    for (const Find& f : finds) {
        EXPECT_EQ(StrIndex(f.text, f.sought), f.index) << f.text << " / " << f.sought;
        EXPECT_EQ(StrRindex(f.text, f.sought), f.rindex) << f.text << " / " << f.sought;
    }
    EXPECT_EQ(StrIndex("a\0b\0c"s, "\0c"s), 4);

    EXPECT_EQ(StrAsc("A"), 65);
    EXPECT_EQ(StrAsc("\xe9"), -23);
    EXPECT_EQ(StrAsc(""), 0);
    EXPECT_EQ(Text(StrChar(321)), "A");
    EXPECT_EQ(Text(StrChar(-65)), "A");
    EXPECT_EQ(Text(StrChar(233)), "\xe9");
    EXPECT_EQ(Text(StrChar(0)), "");
    EXPECT_EQ(Text(StrChar(256)), "");
    EXPECT_EQ(Text(StrChar(-2147483647 - 1)), "");
    EXPECT_EQ(StrLen("a\0b"s), 3);
}

TEST(StringBuiltins, ResultsTooLongForThePool) {
    const std::string big(9000, 'x');
    EXPECT_EQ(StrUpper(big).data(), nullptr);
    EXPECT_EQ(StrSubstr(big, 1, 8192).data(), nullptr);
    EXPECT_EQ(Text(StrSubstr(big, 1, 8191)).size(), 8191u);
    EXPECT_EQ(StrConcat(big.c_str(), ""), nullptr);
}

TEST(StringRoutines, ConcatCopySkipParse) {
    EXPECT_STREQ(StrConcat("ab", "cd"), "abcd");
    EXPECT_STREQ(StrConcat(nullptr, "cd"), "cd");
    EXPECT_STREQ(StrConcat("ab", nullptr), "ab");
    EXPECT_EQ(StrConcat(nullptr, nullptr), nullptr);

    char target[8];
    EXPECT_EQ(StrCopyN(target, 4, "abcdef"), target);
    EXPECT_STREQ(target, "abc");
    EXPECT_STREQ(StrCopyN(target, 8, "ab"), "ab");
    EXPECT_STREQ(StrCopyN(nullptr, 3, "abcdef"), "ab");
    EXPECT_EQ(StrCopyN(target, 0, "x"), nullptr);
    EXPECT_EQ(StrCopyN(target, 4, nullptr), nullptr);

    const char* s = "  \tx y";
    EXPECT_EQ(StrSkipBlanks(s), s + 3);
    const char* x = "x";
    EXPECT_EQ(StrSkipBlanks(x), x);

    struct Parse {
        const char* text;
        std::uint32_t value;
        int used;
    } parses[] = {{" 8080/path", 8080, 5},
                  {"x", 0, 0},
                  {"  ", 0, 2},
                  {"007", 7, 3},
                  {"4294967295", 4294967295u, 10},
                  {"99999999999999999999z", 4294967295u, 20}};
    for (const Parse& p : parses) {
        std::uint32_t v = 123;
        const char* end = StrParseUnsigned(p.text, &v);
        EXPECT_EQ(v, p.value) << p.text;
        EXPECT_EQ(end - p.text, p.used) << p.text;
    }
}

TEST(StringRoutines, CaseComparesFoldInOppositeDirections) {
    EXPECT_EQ(StrCaseCompare("ABC", "abc"), 0);
    EXPECT_NE(StrCaseCompare("abc", "abcd"), 0);
    EXPECT_LT(StrCaseCompare("abc", "abcd"), 0);
    EXPECT_EQ(StrNCaseCompare("abcX", "ABCy", 3), 0);
    EXPECT_NE(StrNCaseCompare("abcX", "ABCy", 4), 0);
    // "_" (95) lies between "Z" (90) and "a" (97): below a letter when letters
    // fold to lower case, above it when they fold to upper case.
    EXPECT_LT(StrNCaseCompare("_", "A", 1), 0);
    EXPECT_LT(StrCaseCompare("_", "a"), 0);
    EXPECT_EQ(StrCharLower('Q'), 'q');
    EXPECT_EQ(StrCharUpper('q'), 'Q');
    EXPECT_EQ(StrCharUpper('_'), '_');
    EXPECT_EQ(StrCaseCompare(nullptr, nullptr), 0);
    EXPECT_GT(StrCaseCompare("a", nullptr), 0);
}

TEST(StringRoutines, InPlaceTrims) {
    char a[] = " \t ab c \n";
    EXPECT_EQ(StrTrimLeftInPlace(a), a);
    EXPECT_STREQ(a, "ab c \n");
    EXPECT_EQ(StrTrimRightInPlace(a), a);
    EXPECT_STREQ(a, "ab c");
    char b[] = "   ";
    EXPECT_STREQ(StrTrimInPlace(b), "");
    char c[] = "x";
    EXPECT_STREQ(StrTrimInPlace(c), "x");
    EXPECT_EQ(StrTrimInPlace(nullptr), nullptr);
}

// A built-in whose operand is an earlier result in the pool, when its own
// result wraps the pool onto that operand, still gives the right text.
TEST(TempPool, OperandInThePoolOverlappingTheResult) {
    const std::string body(5000, 'a');
    const std::string padded = " " + body + " ";

    TempAlloc(8191);  // full: the next request wraps to the start
    EXPECT_EQ(Text(StrTrim(padded)), body);

    TempAlloc(8191);
    std::string_view first = StrLower("b" + body);  // at the start of the area
    EXPECT_EQ(Text(StrUpper(first)), "B" + std::string(5000, 'A'));

    TempAlloc(8191);
    first = StrLower("c" + body);
    EXPECT_EQ(Text(StrSubstr(first, 2, 4000)), body.substr(0, 4000));

    TempAlloc(8191);
    first = StrLower("d" + body);
    char* copy = StrCopyN(nullptr, 4001, first.data() + 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), body.substr(0, 4000));

    // Both operands of a concatenation in the pool, the second one where the
    // first lands after the wrap.
    TempAlloc(8191);
    char* head = TempAlloc(4999);  // start of the area
    std::memset(head, 'h', 4999);
    head[4999] = '\0';
    char* tail = TempAlloc(100);  // behind head
    std::memset(tail, 't', 100);
    tail[100] = '\0';
    TempAlloc(3000);  // the pool is nearly full: the concatenation wraps
    char* joined = StrConcat(tail, head);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::string(joined), std::string(100, 't') + std::string(4999, 'h'));
}
