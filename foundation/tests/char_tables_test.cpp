/*
 * Checks the character class and value tables, the case mapping and the case-blind comparison. The
 * dump test builds both tables again from character ranges and compares all 256 codes, so an entry
 * set by mistake shows up as well as a missing one. The other tests go through the functions
 * alone, using expectations worked out from plain character codes.
 */
#include "foundation/support/char_tables.h"

#include <gtest/gtest.h>

#include <cstring>

// The full 256-entry dump, row by row: every code not listed must be 0/0.
TEST(CharTables, GoldenDump) {
    unsigned char cls[256] = {};
    unsigned char val[256] = {};
    for (int c = 9; c <= 13; ++c)
        cls[c] = 64;
    // Capitals carry the code of their small letter ('A' gives 97), small letters their place in
    // the alphabet ('a' gives 1, 'z' gives 26).
    for (int c = 'A'; c <= 'Z'; ++c) {
        cls[c] = 11;
        val[c] = static_cast<unsigned char>(c + 32);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        cls[c] = 13;
        val[c] = static_cast<unsigned char>(c - 'a' + 1);
    }
    for (int c = '0'; c <= '9'; ++c) {
        cls[c] = 24;
        val[c] = static_cast<unsigned char>(c - '0');
    }
    const struct {
        char c;
        int value;
    } specials[] = {{'+', 37}, {'-', 38},  {'*', 39}, {'/', 40}, {'(', 41},  {')', 42}, {'$', 43},
                    {'=', 44}, {' ', 45},  {',', 46}, {'.', 47}, {'\'', 48}, {'"', 49}, {':', 50},
                    {';', 51}, {'\\', 52}, {'!', 53}, {'%', 54}, {'[', 55},  {']', 56}};
    for (const auto& s : specials) {
        cls[static_cast<unsigned char>(s.c)] = 32;
        val[static_cast<unsigned char>(s.c)] = static_cast<unsigned char>(s.value);
    }
    // Must follow the loop above, which gave the blank 32 like the other specials. 96 is that 32
    // plus the 64 of codes 9 to 13; its value stays 45.
    cls[static_cast<unsigned char>(' ')] = 96;
    cls[static_cast<unsigned char>('_')] = 8;
    InitCharTables();  // harmless at any time
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(g_char_class[c], cls[c]) << "class of code " << c;
        EXPECT_EQ(g_char_value[c], val[c]) << "value of code " << c;
    }
}

TEST(CharTables, CaseMappingLeavesOtherBytesAlone) {
    for (int c = 0; c < 256; ++c) {
        // Where char is signed, codes from 128 up become negative here and must still come back
        // unchanged.
        const char ch = static_cast<char>(c);
        const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : ch;
        const char low = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : ch;
        EXPECT_EQ(CharToUpper(ch), up) << c;
        EXPECT_EQ(CharToLower(ch), low) << c;
    }
}

TEST(CharTables, TextNCaseCompareFoldsToUpperCase) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t n;
        int sign;
    } cases[] = {
        {"Hello", "hELLO", 5, 0}, {"abc", "abd", 2, 0},
        {"abc", "abd", 3, -1},    {"abc", "ab", 5, 1},  // the NUL of b is the first unequal pair
        {"ab", "ab", 99, 0},                            // stops after the common NUL
        {"_", "a", 1, 1},                               // "_" (95) against "A" (65)
        {"[", "b", 1, 1},         {"\xe9", "A", 1, 1},  // high bytes compare unsigned
    };
    for (const Case& c : cases) {
        const int r = TextNCaseCompare(c.a, c.b, c.n);
        // Reduces the result to -1, 0 or 1, since the table fixes only the sign.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    // Pins the size of the result too: the difference of the upper-case codes, -1, where the
    // unfolded 'a' - 'B' would give 31.
    EXPECT_EQ(TextNCaseCompare("a", "B", 1), 'A' - 'B');
}
