// The statement syntax table: every shipped entry disassembles to the lines
// it was written as, and pakgen names the line of a malformed one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/tests/compiler_test_support.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_builder.h"
#include "runtime/startup/pak_walk.h"
#include "runtime/vm/job_codes.h"

namespace {

std::string ShippedText() {
    return cmptest::ReadText(PEL_PAK_TEXT);
}

// ---- The table ----

// The element lines of the shipped section, entry by entry, blanks single.
std::map<int, std::vector<std::string>> SectionLines(const std::string& text) {
    std::map<int, std::vector<std::string>> out;
    std::istringstream in(text.substr(text.find("[statement syntax]")));
    std::string line;
    std::getline(in, line);
    int entry = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') break;
        std::istringstream words(line);
        std::string w, joined;
        while (words >> w)
            joined += (joined.empty() ? "" : " ") + w;
        // Keywords are six-character names.
        if (joined.rfind("alt ", 0) == 0) joined = joined.substr(0, 10);
        if (joined.rfind("entry ", 0) == 0) {
            entry = std::atoi(joined.c_str() + 6);
            out[entry];
        } else {
            out[entry].push_back(joined);
        }
    }
    return out;
}

TEST(StatementSyntaxTable, EveryShippedEntryDisassemblesToItsLines) {
    std::FILE* f = std::fopen(PEL_PAK_FILE, "rb");
    ASSERT_NE(f, nullptr);
    LangDescription lang;
    ASSERT_EQ(LangLoadFile(f, &lang), LangLoad::kOk);
    std::fclose(f);
    std::vector<std::int32_t> words;
    for (std::int32_t i = 0, w = 0; WalkTableWord(lang, i, &w); ++i)
        words.push_back(w);
    ASSERT_FALSE(words.empty());
    const auto section = SectionLines(ShippedText());
    ASSERT_FALSE(section.empty());
    EXPECT_EQ(words[0], section.rbegin()->first);
    for (const auto& [entry, lines] : section)
        EXPECT_EQ(PakWalkDisassemble(words, entry), lines) << "entry " << entry;
    // The entries of class-2 statements are those their decisions name.
    std::istringstream in(ShippedText().substr(ShippedText().find("[decisions]")));
    std::string line;
    std::set<int> named;
    while (std::getline(in, line) && line.find("[statement syntax]") == std::string::npos) {
        int cls = 0, code = 0, syntax = 0;
        const std::size_t last = line.rfind(' ');
        if (line.empty() || line[0] == '#' || last == std::string::npos ||
            std::sscanf(line.c_str() + last + 1, "%d:%d:%d", &cls, &code, &syntax) != 3)
            continue;
        if (cls != 2 || syntax == 0) continue;
        if (code == kJobTable) {
            EXPECT_EQ(section.count(syntax + 10), 0u) << line << ": built by a later issue";
            continue;
        }
        EXPECT_EQ(section.count(syntax + 10), 1u) << line;
        named.insert(syntax + 10);
    }
    for (const auto& [entry, lines] : section)
        if (entry > 10 && entry < 60) {
            EXPECT_EQ(named.count(entry), 1u) << "entry " << entry;
        }
}

TEST(StatementSyntaxTable, PakgenNamesTheLineOfAMalformedEntry) {
    // The shipped text with a section of its own in place of the shipped one.
    const std::string shipped = ShippedText();
    const std::string base =
        shipped.substr(0, shipped.find("[statement syntax]")) + "[statement syntax]\n";
    const int lines = static_cast<int>(std::count(base.begin(), base.end(), '\n'));
    const struct {
        const char* section;
        int bad_line;  // of the section's lines, from 1
        const char* why;
    } cases[] = {
        {"entry 60 x\nfrob 3\n", 2, "\"frob\" is no element"},
        {"entry 60 x\nemit 9\n", 2, "emit writes a value -7 .. 7"},
        {"entry 60 x\nop 3 @+64\n", 2, "an offset of a target is 0-63"},
        {"entry 60 x\nop 3 x64\n", 2, "a count is x0 .. x63"},
        {"entry 60 x\nnest 61\n", 2, "entry 61 is not given"},
        {"entry 60 x\nnest 61\nentry 61 y\nnest 62\nentry 62 z\nemit 1\n", 2,
         "entry 61 enters an entry itself"},
        {"entry 60 x\nwait 70\n", 2, "entry 70 is not given"},
        {"entry 14 a\nemit 0\nentry 14 again\n", 3, "entry 14 is given twice"},
        {"entry 60 x\ndefault\n", 2, "one default alternative follows the alternatives"},
        {"entry 60 x\nalt a\nalt a\n", 3, "\"a\" selects an earlier alternative already"},
        {"entry 60 x\nalt a\ndefault\nalt b\n", 4, "an alternative after the default one"},
        {"entry 60 x\nrep 1\n", 2, "rep goes back beyond the entry's first word"},
        {"entry 60 x\nselect 5\n", 2, "\"5\" is neither a name nor kind:N"},
        {"entry 60 x\ntext \"open\n", 2, "text takes a quoted text"},
        {"entry 60 x\n=000000001\n", 2, "a raw element word is 2 or more"},
        {"emit 1\n", 1, "an element before the first entry"},
        {"entry 300 x\n", 1, "an entry begins with: entry N label (N 1-255)"},
        {"default entry 9\nentry 60 x\nemit 1\n", 1, "entry 9 is not given"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(PakBuild(base + c.section, &bytes, &error)) << c.section;
        const std::string where =
            "statement syntax line " + std::to_string(lines + c.bad_line) + ": ";
        EXPECT_EQ(error.rfind(where, 0), 0u) << c.section << " -> " << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.section << " -> " << error;
    }
    // The same section made well builds.
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(PakBuild(base + "default entry 60\nentry 60 x\nnest 61\nentry 61 y\nemit 1\n",
                         &bytes, &error))
        << error;
}

}  // namespace
