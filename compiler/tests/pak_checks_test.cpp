// pakgen on descriptions that cannot work: the real description's text with
// one faulty section behind it. Each fails pakgen, writes no file and names
// the entry at fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "compiler/tests/compiler_test_support.h"
#include "host/tests/temp_dir.h"

namespace {

using cmptest::ReadText;

// Long messages from 1000 on, until the image's 16-bit offsets cannot
// reach them.
std::string ManyLongMessages() {
    std::string t = "[messages]\n";
    // Two hundred messages of 200 characters add 40,000 characters behind the description's own
    // text. The case expects "message 11", which fits any number from 1100 to 1199, so the test
    // does not depend on the exact message at which the offsets run out.
    for (int n = 1000; n < 1200; ++n)
        t += std::to_string(n) + " " + std::string(200, 'm') + "\n";
    return t;
}

TEST(PakChecks, PakgenRefusesADescriptionThatCannotWork) {
    // Where a quoted word is followed by "(line" in the expected part, the test also fixes which
    // of two clashing words is blamed: for "end" and "endif" it is the later, longer one.
    const struct {
        const char* what;
        std::string extra;
        const char* message;  // a part of what pakgen says
    } cases[] = {
        {"a word after a shorter word it begins with", "[keywords 9 bad]\nend 1\nendif 2\n",
         "keyword list 9: \"endif\" (line"},
        {"a word given twice", "[keywords 9 bad]\nelse 1\nthen 2\nelse 3\n", "\"else\" (line"},
        {"two names that pack alike", "[keywords 9 bad packed]\nabcdefgh 1\nabcdefxy 2\n",
         "\"abcdefgh\" (line"},
        {"a packed word that is no name", "[keywords 9 bad packed]\n<= 1\n", "a keyword entry is"},
        {"an upper-case keyword", "[keywords 9 bad]\nEnd 1\n", "a keyword entry is"},
        {"a value beyond a byte", "[keywords 9 bad]\nend 256\n", "a keyword entry is"},
        {"a keyword list given twice", "[keywords 1 again]\nx 1\n",
         "keyword list 1 is given twice"},
        {"a message given twice", "[messages]\n46 again\n", "message 46 is given twice"},
        {"a prompt given twice", "[prompts]\n1 again\n", "prompt 1 is given twice"},
        {"an error text given twice", "[group 4 from 101]\n270 again\n",
         "record 270 is given twice"},
        {"messages beyond the offsets' reach", ManyLongMessages(), "message 11"},
        {"a syntax string whose group is left open", "[syntax 254 bad]\nopen\nkeyword \"a\"\n",
         ": a group is left open"},
    };
    const testfs::TempDir dir("pak-checks");
    const std::string base = dir / "pak_checks";
    const std::string text = ReadText(PEL_PAK_TEXT);
    ASSERT_FALSE(text.empty());
    for (const auto& c : cases) {
        // Every case uses the same file names. An image left by an earlier run would make the
        // check that nothing was written fail for the wrong reason.
        std::remove((base + ".pak").c_str());
        { std::ofstream(base + ".txt") << text << "\n" << c.extra; }
        // The stream above is a temporary, so the text is flushed and closed before pakgen opens
        // it. What pakgen says on its error output goes to the .err file, which is read back
        // below.
        const std::string run =
            std::string(PEL_PAKGEN) + " " + base + ".txt " + base + ".pak 2>" + base + ".err";
        EXPECT_NE(std::system(run.c_str()), 0) << c.what;
        EXPECT_FALSE(std::filesystem::exists(base + ".pak")) << c.what;
        const std::string said = ReadText(base + ".err");
        EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
    }
    // The same text without the faulty section is written.
    { std::ofstream(base + ".txt") << text; }
    // The control for the cases above: a pakgen that refused everything would pass them all. It
    // also shows that the faults come from the added sections and not from the shipped text.
    const std::string good = std::string(PEL_PAKGEN) + " " + base + ".txt " + base + ".pak";
    EXPECT_EQ(std::system(good.c_str()), 0);
    std::FILE* f = std::fopen((base + ".pak").c_str(), "rb");
    EXPECT_NE(f, nullptr);
    // EXPECT_NE lets the test go on after a failure, and fclose must not be given a null pointer.
    if (f != nullptr) std::fclose(f);
}

}  // namespace
