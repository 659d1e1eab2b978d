/*
 * Checks ASCII case folding and the case-blind comparison, prefix and suffix tests, using bytes
 * next to the letter ranges and above 127.
 */
#include "host/base/ascii.h"

#include <gtest/gtest.h>

TEST(Ascii, FoldsOnlyAsciiLetters) {
    // Bytes of 128 and above (Latin-1 capitals among them) stay as they are.
    EXPECT_EQ(ascii::Lowered("WSOCK32.DLL \xC4\xD6 [Z@]"), "wsock32.dll \xC4\xD6 [z@]");
    EXPECT_EQ(ascii::Upper('z'), 'Z');
    EXPECT_EQ(ascii::Upper('{'), '{');
}

TEST(Ascii, ComparesWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // The last two pairs differ by 0x20, as a capital and its small letter do, so blindly ignoring
    // that bit would wrongly match them.
    for (const Case& c :
         {Case{"General", "GENERAL", true}, Case{"", "", true}, Case{"ab", "abc", false},
          Case{"\xE4", "\xC4", false}, Case{"@", "`", false}}) {
        EXPECT_EQ(ascii::EqualNoCase(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
    EXPECT_TRUE(ascii::StartsWithNoCase("HTTP/1.0 200", "http/"));
    EXPECT_FALSE(ascii::StartsWithNoCase("HTT", "http/"));
    EXPECT_TRUE(ascii::EndsWithNoCase("TRAWLIX.EXE", ".exe"));
    EXPECT_FALSE(ascii::EndsWithNoCase("exe", ".exe"));
}
