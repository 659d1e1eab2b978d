/*
 * Checks the packing of names of up to six characters into one 32-bit number in base 37, with the
 * functions that decode, widen and narrow that number, read it as an integer or change a text's
 * case. The tests that pack a name keep a TestRuntime alive; through it they read the status the
 * packer leaves and choose the case of decoded letters. Fixed tables pin the edges, and a seeded
 * random run covers the rest.
 */
#include "runtime/core/packed_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "runtime/tests/assembler.h"

namespace {

constexpr std::uint32_t kP4 = 37u * 37 * 37 * 37;

struct PackCase {
    const char* text;
    std::uint32_t packed;
    int status;           // I/O status after packing
    const char* decoded;  // DecodePackedName of the packed value
};

TEST(PackedName, PacksAndDecodesByTheTable) {
    rtasm::TestRuntime rt;
    // '_' is digit 0, A to Z are 1 to 26 and 0 to 9 are 27 to 36, the first character weighing
    // most: "Z9" gives 26 * 37 + 36 = 998. The status is the 1-based position of the first refused
    // character, where packing stops. Characters past the sixth are still checked: "abcdefg-"
    // gives 8.
    const PackCase cases[] = {
        {"AB", 39, 0, "AB"},
        {"ab", 39, 0, "AB"},
        {"999999", kPackedNameMax, 0, "999999"},
        {"a_b", 1 * 37 * 37 + 0 * 37 + 2, 0, "A B"},
        {"ab-c", 39, 3, "AB"},
        {"A B", 1, 2, "A"},
        {"  xy", 24 * 37 + 25, 0, "XY"},
        {"Z9", 26 * 37 + 36, 0, "Z9"},
        {"abcdefgh", ((((1u * 37 + 2) * 37 + 3) * 37 + 4) * 37 + 5) * 37 + 6, 0, "ABCDEF"},
        {"abcdefg-", ((((1u * 37 + 2) * 37 + 3) * 37 + 4) * 37 + 5) * 37 + 6, 8, "ABCDEF"},
        {"", 0, 0, " "},
        {"-", 0, 1, " "},
        {"_", 0, 0, " "},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects 99, so a packer that left the status untouched would fail.
        rt->io_status = 99;
        EXPECT_EQ(NameToSymbol(c.text, static_cast<int>(std::strlen(c.text))), c.packed);
        EXPECT_EQ(rt->io_status, c.status);
        char buf[kPackedNameTextMax + 1];
        const int n = DecodePackedName(buf, c.packed);
        EXPECT_STREQ(buf, c.decoded);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.decoded)));
    }
}

// Widening multiplies by 37 until the number has six digits: "AB" is 39 and needs four factors, 1
// needs five, and 0 stays 0.
TEST(PackedName, WidensAsABTreeKeyAndNarrowsBack) {
    EXPECT_EQ(WidenPackedName(39), 39 * kP4);
    EXPECT_EQ(NarrowPackedName(39 * kP4), 39u);
    EXPECT_EQ(WidenPackedName(0), 0u);
    EXPECT_EQ(WidenPackedName(kPackedNameMax), kPackedNameMax);
    EXPECT_EQ(WidenPackedName(1), kPackedNameFloor);
    EXPECT_EQ(WidenPackedName(kPackedNameFloor - 1), (kPackedNameFloor - 1) * 37);
}

// "300000" packs to 2132326677, just below 2^31 = 2147483648, while "399999" packs to 2149662666.
TEST(PackedName, NumbersAreDigitsOnlyNamesBelowTwoToThe31) {
    rtasm::TestRuntime rt;
    struct {
        const char* text;
        std::int32_t number;
    } cases[] = {
        {"111111", 111111},
        {"12", 12},
        {"0", 0},
        {"7", 7},
        {"1A", 0},
        {"A1", 0},
        {"999999", 0},
        {"300000", 300000},  // below 2^31
        {"399999", 0},       // 2^31 and above read as negative
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PackedNameNumber(NameToSymbol(c.text, static_cast<int>(std::strlen(c.text)))),
                  c.number);
    }
}

TEST(PackedName, DecodesLowerCaseWhileTheSettingIsOnAndSevenDigitsAboveTheRange) {
    rtasm::TestRuntime rt;
    char buf[kPackedNameTextMax + 1];
    rt->lower_case_names = true;
    DecodePackedName(buf, NameToSymbol("Ab_9", 4));
    EXPECT_STREQ(buf, "ab 9");
    // 0xFFFFFFFF holds 37^6 = 2565726409 once, hence the seventh digit.
    rt->lower_case_names = false;
    // A word the packer never makes still fits the buffer: 1 and six digits.
    EXPECT_EQ(DecodePackedName(buf, 0xFFFFFFFFu), 7);
    EXPECT_EQ(buf[0], 'A');
    EXPECT_EQ(buf[7], 0);
}

TEST(PackedName, CaseConvertTouchesOnlyLetters) {
    char text[] = "aB_1-z";
    NameCaseConvert(text, 6, true);
    EXPECT_STREQ(text, "AB_1-Z");
    NameCaseConvert(text, 3, false);
    EXPECT_STREQ(text, "ab_1-Z");
}

TEST(PackedName, EveryNameOfSixCharactersRoundTrips) {
    rtasm::TestRuntime rt;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_abcxyz";
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        std::string name;
        const int len = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < len; ++k)
            name.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
        const std::uint32_t packed = NameToSymbol(name.data(), len);
        ASSERT_EQ(rt->io_status, 0) << name;
        ASSERT_LE(packed, kPackedNameMax);
        char buf[kPackedNameTextMax + 1];
        DecodePackedName(buf, packed);
        // Leading blanks (from leading '_' digits of 0) vanish in the number.
        std::string expect;
        for (char c : name)
            expect.push_back(c == '_' ? ' ' : static_cast<char>(std::toupper(c)));
        // Inner and trailing blanks stay. For a name of underscores alone the search gives npos,
        // which erases the whole text.
        expect.erase(0, expect.find_first_not_of(' '));
        if (expect.empty()) expect = " ";
        ASSERT_EQ(std::string(buf), expect) << name;
    }
}

}  // namespace
