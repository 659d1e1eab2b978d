/*
 * Checks FormatPicture and ParsePicture with tables of pictures, inputs and expected strings. The
 * helpers Format and Parse fill a local buffer with '#', pass the function a smaller output size,
 * and check that the byte just past that size is still '#'. They return exactly as many characters
 * as the function reported, so padding blanks count in each comparison. The bounded-output tests
 * use huge repeat counts with small sizes to show that output stops at the limit.
 */
#include "foundation/support/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The size must stay below 2048, because out[size] is read back as the guard byte.
std::string Format(double value, const char* picture, int digits = 12, std::size_t size = 256) {
    char out[2048];
    std::memset(out, '#', sizeof out);
    const int n = FormatPicture(value, picture, out, size, digits);
    EXPECT_LE(static_cast<std::size_t>(n), size);
    EXPECT_EQ(out[size], '#') << "wrote past the output size";
    return std::string(out, static_cast<std::size_t>(n));
}

// Takes the picture first, though ParsePicture takes it last. The size must stay below 1100 for
// the guard byte to lie inside the buffer; the largest used here is 1050.
std::string Parse(const char* picture, const char* text, int width = 0, std::size_t size = 64) {
    char out[1100];
    std::memset(out, '#', sizeof out);
    const int n =
        ParsePicture(out, size, width, text, static_cast<int>(std::strlen(text)), picture);
    EXPECT_EQ(out[size], '#') << "wrote past the output size";
    return std::string(out, static_cast<std::size_t>(n));
}

}  // namespace

// Pictures x values: 0, -5, 1234.567 (too big for some), -0.004.
TEST(FormatPicture, PicturesByValues) {
    // Integer digits that find no place are dropped from the left and surplus decimals are cut, so
    // 1234.567 in ZZZ.ZZ gives 234.56. The sign of -0.004 depends on the picture: 999CR, without
    // decimals, shows no CR, while 9(3).99DB keeps DB although its digits print as 000.00.
    struct Case {
        const char* picture;
        const char* zero;
        const char* minus5;
        const char* big;
        const char* tiny_negative;
    } cases[] = {
        {"ZZZ.ZZ", "      ", "  5.00", "234.56", "      "},
        {"999CR", "000  ", "005CR", "234  ", "000  "},
        {"$$$,$$9.99", "     $0.00", "     $5.00", " $1,234.56", "     $0.00"},
        {"***,**9.99", "******0.00", "******5.00", "**1,234.56", "******0.00"},
        {"+ZZ9", "+  0", "-  5", "+234", "+  0"},
        {"-(4)9", "    0", "   -5", " 1234", "    0"},
        {"9(3).99DB", "000.00  ", "005.00DB", "234.56  ", "000.00DB"},
        {"99/99/99", "00/00/00", "00/00/05", "00/12/34", "00/00/00"},
        {"B0", " 0", " 0", " 0", " 0"},
        {"ZZZ-", "    ", "  5-", "234 ", "    "},
        {"ZZZ+", "   +", "  5-", "234+", "   +"},  // only a leading "+" blanks
        {"--9", "  0", " -5", " 34", "  0"},
        {"$ZZ9.99", "$  0.00", "$  5.00", "$234.56", "$  0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(0, c.picture), c.zero) << c.picture;
        EXPECT_EQ(Format(-5, c.picture), c.minus5) << c.picture;
        EXPECT_EQ(Format(1234.567, c.picture), c.big) << c.picture;
        EXPECT_EQ(Format(-0.004, c.picture), c.tiny_negative) << c.picture;
    }
}

TEST(FormatPicture, BlankingAndFloatingPlacement) {
    struct Case {
        double value;
        const char* picture;
        const char* expected;
    } cases[] = {
        {0.05, "ZZZ.ZZ", "   .05"},  // zeros after the point once digits came
        {0.05, "$$$.ZZ", "  $.05"},  // a floating $ not yet placed goes before the point
        {0, "$$$.ZZ", "      "},     // nothing significant: all blank
        {0, "$ZZZ", "    "},         // a fixed $ blanks too
        {0, "$***", "$***"},         // ... unless "*" follows it
        {0, "ZZZ.**", "   .**"},     // the point stays before "*"
        {0, "$$$$", "    "},         // a floating $ adds one blank
        {0, "----", "    "},         // so does a floating sign
        {-12, "----", " -12"},      {12, "++++", " +12"},
        {7, "$$$$", "  $7"},        {1234, "ZZ,ZZ9", " 1,234"},
        {34, "ZZ,ZZ9", "    34"},   {34, "**,**9", "****34"},
        {12, "9B9", "1 2"},         {-3, "9CR", "3CR"},
        {3, "9cr", "3  "},          {-3, "9db", "3DB"},
        {99999, "ZZ9", "999"},                                // leading digits dropped
        {1e15, "ZZ9", "  0"},       {1.999, "9.99", "1.99"},  // cut, not rounded
        {0.004, "9.9", "0.0"},      {-1, "", ""},
    };
    // The value is printed with the picture because several rows share a picture, such as $$$.ZZ
    // with 0.05 and with 0.
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.value, c.picture), c.expected) << c.picture << " " << c.value;
}

TEST(FormatPicture, SignificantDigitsComeFromTheCaller) {
    // 5 digits: 1234.5678 keeps 12346, so the decimals show .60.
    EXPECT_EQ(Format(1234.5678, "9999.99", 5), "1234.60");
    // Twelve digits hold the whole value, so nothing is rounded first and the picture just cuts
    // .5678 to .56.
    EXPECT_EQ(Format(1234.5678, "9999.99", 12), "1234.56");
}

TEST(FormatPicture, OutputIsBounded) {
    // The 8 bytes hold only the leftmost of the requested digits, all leading zeros; 12345 would
    // come far to the right of them.
    EXPECT_EQ(Format(12345, "9(999999999999)", 12, 8), "00000000");
    EXPECT_EQ(Format(12345, "Z(5000)", 12, 300), std::string(300, ' '));
    // The full text would be "012CR"; the limit may cut through the two-letter sign.
    EXPECT_EQ(Format(-12, "999CR", 12, 4), "012C");
    EXPECT_EQ(Format(5, "9", 12, 0), "");
    EXPECT_EQ(Format(5, "9(", 12), "5(") << "an unclosed count is plain text";
}

// X, A and 9 each take the next text character, and 9 accepts a letter too. A ^ skips one, so X^X
// turns "abc" into "ac". Once the text runs out, places are filled with blanks: ^(5)X skips past
// "abc" and yields one blank.
TEST(ParsePicture, Table) {
    struct Case {
        const char* picture;
        const char* text;
        int width;
        const char* expected;
    } cases[] = {
        {"XXX-XX", "abcde", 0, "abc-de"}, {"X(3)", "abcdef", 0, "abc"}, {"X^X", "abc", 0, "ac"},
        {"XBX", "abc", 0, "a b"},         {"XXXX", "ab", 0, "ab  "},    {"A9X", "abc", 0, "abc"},
        {"XXXXXX", "abcdef", 2, "ab"},    {"^(5)X", "abc", 0, " "},     {"(X)", "abc", 0, "(a)"},
        {"99/99", "1231", 0, "12/31"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.picture, c.text, c.width), c.expected) << c.picture;
}

TEST(ParsePicture, OutputIsBounded) {
    // The size ends the output here, not the text: three letters, then two blanks.
    EXPECT_EQ(Parse("X(999999999999)", "abc", 0, 5), "abc  ");
    EXPECT_EQ(Parse("X(2000)", "", 0, 1050).size(), 999u);  // width 0 means 999
    // Skipping writes nothing, so even this count leaves just the single blank for X.
    EXPECT_EQ(Parse("^(999999999999)X", "ab", 0, 5), " ");
    char out[4] = "zzz";
    const char text[] = {'a', '\0', 'b'};  // the length rules, not a NUL
    // Called directly, since Parse takes the length from strlen and would stop at the NUL.
    EXPECT_EQ(ParsePicture(out, 3, 0, text, 3, "XXX"), 3);
    EXPECT_EQ(std::memcmp(out, text, 3), 0);
}
