// The language's texts through the description's reader: every message,
// prompt and record of tools/pelinar_pak.txt read back from the pakgen-made
// file, messages with alternatives by language, records cut to one read,
// damaged copies of the file, and the special file names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/tests/compiler_test_support.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_builder.h"

namespace {

using cmptest::ReadText;
using cmptest::Unpack;
using Bytes = std::vector<std::uint8_t>;

// A counted text is one length byte followed by that many characters, so the length is taken from
// the first byte and not from a terminating null.
std::string Text(const unsigned char* counted) {
    return std::string(reinterpret_cast<const char*>(counted + 1), counted[0]);
}

// A description loaded as start-up loads it: its file stays open.
class Loaded {
  public:
    // A description is registered only if it loaded. The reader is given pointers to lang_ and
    // file_ and goes back to the file for records, so this object has to outlive the reads of a
    // test.
    explicit Loaded(const Bytes& bytes) {
        file_ = std::tmpfile();
        EXPECT_NE(file_, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file_), bytes.size());
        result_ = LangLoadFile(file_, &lang_);
        if (result_ == LangLoad::kOk) LangSetLoaded(&lang_, file_);
    }
    // Unregisters first, so the reader is not left pointing at a closed file or a destroyed
    // description.
    ~Loaded() {
        LangSetLoaded(nullptr, nullptr);
        std::fclose(file_);
    }
    LangLoad result() const { return result_; }
    std::FILE* file() const { return file_; }

  private:
    std::FILE* file_ = nullptr;
    LangDescription lang_;
    LangLoad result_ = LangLoad::kNotWellFormed;
};

Bytes RealFile() {
    const std::string s = ReadText(PEL_PAK_FILE);
    EXPECT_FALSE(s.empty()) << PEL_PAK_FILE;
    return Bytes(s.begin(), s.end());
}

Bytes Built(const std::string& text) {
    Bytes b;
    std::string error;
    EXPECT_TRUE(PakBuild(text, &b, &error)) << error;
    return b;
}

// The real description's text with `extra` sections behind it.
Bytes RealWith(const std::string& extra) {
    // The newline in between starts the first header of the extra text on its own line even if the
    // description ends without one.
    return Built(ReadText(PEL_PAK_TEXT) + "\n" + extra);
}

class LangTexts : public ::testing::Test {
  protected:
    cmptest::CurrentRuntime current_;
};

// The entries of the text description, by section: "messages", "prompts",
// "group G", "extended G" -> number (messages: "N" or "N@L") -> text.
std::map<std::string, std::map<std::string, std::string>> Entries(const std::string& text) {
    std::map<std::string, std::map<std::string, std::string>> out;
    std::istringstream in(text);
    std::string line, section;
    int base = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            std::istringstream h(line.substr(1, line.size() - 2));
            std::string kind, g, from;
            // "[group 4 from 101]" gives kind "group", g "4" and base 101. For "[messages]" the
            // reads after kind fail and base keeps its old value, which does no harm because base
            // is used for group and extended sections alone.
            h >> kind >> g >> from >> base;
            section = kind == "group" || kind == "extended" ? kind + " " + g : kind;
            continue;
        }
        const std::size_t blank = line.find(' ');
        std::string key = line.substr(0, blank);
        // The text numbers records from the section's base while the reader counts from 0: in a
        // group from 101, 299 becomes 198.
        if (section.rfind("group", 0) == 0 || section.rfind("extended", 0) == 0)
            key = std::to_string(std::stoi(key) - base);
        std::string t = blank == std::string::npos ? "" : line.substr(blank + 1);
        for (std::size_t at; (at = t.find("\\n")) != std::string::npos;)
            t.replace(at, 2, "\n");
        out[section][key] = t;
    }
    return out;
}

TEST_F(LangTexts, EveryTextOfTheDescriptionReadsBackFromTheBuiltFile) {
    Loaded pak(RealFile());
    ASSERT_EQ(pak.result(), LangLoad::kOk);
    const auto entries = Entries(ReadText(PEL_PAK_TEXT));
    int seen = 0;
    for (const auto& [key, text] : entries.at("messages")) {
        // std::stoi would read "900@1" as 900 and hide the language, so such a key stops the test
        // here.
        ASSERT_EQ(key.find('@'), std::string::npos) << "the shipped messages have one language";
        EXPECT_EQ(Text(LangText(std::stoi(key))), text) << "message " << key;
        ++seen;
    }
    for (const auto& [key, text] : entries.at("prompts")) {
        const int n = key == "default" ? -1 : std::stoi(key);
        EXPECT_EQ(LangLoaded()->Prompt(n), text) << "prompt " << key;
        ++seen;
    }
    for (const auto& [section, records] : entries) {
        const bool extended = section.rfind("extended", 0) == 0;
        if (!extended && section.rfind("group", 0) != 0) continue;
        // The last character of the section name is the group, which holds for single-digit
        // groups.
        const int g = section.back() - '0';
        for (const auto& [n, text] : records) {
            std::int32_t words[80];
            const int got = extended ? LangReadExtRecord(words, 80, std::stoi(n), g)
                                     : LangReadRecord(words, 80, std::stoi(n), g);
            EXPECT_EQ(Unpack(words, got), text) << section << " record " << n;
            ++seen;
        }
    }
    // Guards against a parser that found next to nothing, since the loops above would then pass
    // without comparing much.
    EXPECT_GT(seen, 300);
}

// What the runtime's error reporter finds for error n.
std::string ErrorText(int n) {
    // Each range maps to one group, less the range's first number: 270 is record 169 of group 4,
    // and 469 is record 168 of extended group 1. Numbers between the ranges, such as 300 or 500,
    // read nothing and give an empty string.
    std::int32_t words[80];
    int got = 0;
    if (n >= 101 && n <= 299) got = LangReadRecord(words, 80, n - 101, 4);
    if (n >= 301 && n <= 499) got = LangReadExtRecord(words, 80, n - 301, 1);
    if (n >= 501 && n <= 599) got = LangReadRecord(words, 80, n - 501, 1);
    if (n >= 601 && n <= 699) got = LangReadExtRecord(words, 80, n - 601, 4);
    if (n >= 701) got = LangReadRecord(words, 80, n - 701, 2);
    return got > 0 ? Unpack(words, got) : std::string();
}

TEST_F(LangTexts, TheErrorsOfTheCompilerAndTheExecutorsHaveTexts) {
    Loaded pak(RealFile());
    ASSERT_EQ(pak.result(), LangLoad::kOk);
    // The errors the compiler, the statement executors and the interface
    // system raise, by range.
    const std::vector<std::pair<int, int>> errors = {
        {101, 119}, {122, 124}, {126, 135}, {139, 197}, {206, 223}, {225, 268}, {270, 293},
        {297, 298}, {469, 486}, {496, 499}, {501, 501}, {505, 509}, {511, 511}, {514, 516},
        {518, 519}, {521, 521}, {523, 528}, {533, 533}, {536, 537}, {539, 539}, {547, 549},
        {551, 556}, {562, 574}, {579, 580}, {702, 707}, {709, 713}, {716, 717}, {719, 719},
        {722, 722}, {746, 747}, {750, 764}, {771, 771}, {778, 779}, {783, 784},
    };
    for (const auto& [first, last] : errors)
        for (int n = first; n <= last; ++n) {
            const std::string text = ErrorText(n);
            EXPECT_GT(text.size(), 10u) << "error " << n << ": \"" << text << "\"";
            EXPECT_TRUE(!text.empty() && text.back() == '.') << "error " << n << " is a sentence";
        }
    EXPECT_EQ(Text(LangText(kMsgFilePrefix)), "vornate6.");
    EXPECT_EQ(Text(LangText(kMsgEnvPrefix)), "VORNATE6_");
    for (int n : {46, 47, 48, 59, 60, 61, 66, 88, 92, 94, 95, 96, 97, 98, 99, 106, 110, 111, 129})
        EXPECT_FALSE(Text(LangText(n)).empty()) << "message " << n;
    for (int n : {1, 3, 4, 5, 6, 7, 8, 9, 11})
        EXPECT_FALSE(LangLoaded()->Prompt(n).empty()) << "prompt " << n;
}

TEST_F(LangTexts, MessagesWithAlternativesByLanguage) {
    Loaded pak(RealWith("[messages]\n900@1 one\n900@2 two\n901 plain\n"));
    ASSERT_EQ(pak.result(), LangLoad::kOk);
    const struct {
        int language;
        int n;
        const char* text;
    } cases[] = {
        {2, 900, "two"}, {1, 900, "one"},   {7, 900, "one"},  // none for 7: the first
        {0, 900, "one"}, {2, 901, "plain"}, {0, 0, ""},
        {0, -3, ""},     {0, 902, ""},      {0, 30000, ""},
    };
    for (const auto& c : cases) {
        // 900 has texts for languages 1 and 2, so 7 and 0 fall back to the first one, while 901
        // has a single text for any language. A number without a message gives an empty counted
        // text and not null, so its length byte can still be read.
        Cs().language = c.language;
        const unsigned char* t = LangText(c.n);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Text(t), c.text) << "message " << c.n << " in language " << c.language;
    }
}

TEST_F(LangTexts, NoDescriptionLoaded) {
    ASSERT_EQ(LangLoaded(), nullptr);
    ASSERT_NE(LangText(46), nullptr);
    EXPECT_EQ(LangText(46)[0], 0);
    std::int32_t words[4] = {-1, -1, -1, -1};
    EXPECT_EQ(LangReadRecord(words, 4, 0, 4), 0);
    EXPECT_EQ(LangReadExtRecord(words, 4, 0, 1), 0);
    EXPECT_EQ(words[0], -1);
    EXPECT_TRUE(LangKeywordList(1).empty());
}

TEST_F(LangTexts, RecordsAreCutToOneRead) {
    const std::string long_text(250, 'r');
    Loaded pak(RealWith("[group 4 from 101]\n299 " + long_text + "\n[extended 4 from 601]\n699 " +
                        long_text + "\n"));
    ASSERT_EQ(pak.result(), LangLoad::kOk);
    std::int32_t words[80];
    // The result counts words: one for the length and the rest for the text, 49 + 2 = 51. An
    // extended record spends one more of its 200 bytes on a flag, so its text stops at 198.
    ASSERT_EQ(LangReadRecord(words, 80, 299 - 101, 4), (199 - 1) / 4 + 2);
    EXPECT_EQ(Unpack(words, 80), std::string(199, 'r')) << "200 bytes: its length and 199";
    ASSERT_EQ(LangReadExtRecord(words, 80, 699 - 601, 4), (198 - 1) / 4 + 2);
    EXPECT_EQ(Unpack(words, 80), std::string(198, 'r')) << "and the flag byte";
    std::int32_t small[4] = {-1, -1, -1, -1};
    // Three words of room hold the length and 8 characters. The fourth word is there to show that
    // nothing is written past the room given.
    ASSERT_EQ(LangReadRecord(small, 3, 299 - 101, 4), 3);
    EXPECT_EQ(small[0], 8) << "cut to the destination's room";
    EXPECT_EQ(small[3], -1);
}

TEST_F(LangTexts, AbsentRecordsLeaveTheDestination) {
    Loaded pak(RealFile());
    ASSERT_EQ(pak.result(), LangLoad::kOk);
    const struct {
        const char* what;
        int n, group;
        bool extended;
    } cases[] = {
        {"past the group's count", 5000, 4, false},
        {"a negative record", -1, 4, false},
        {"group 0", 0, 0, false},
        {"group 5", 0, 5, false},
        {"an absent extended group", 0, 2, true},
    };
    for (const auto& c : cases) {
        std::int32_t words[4] = {-1, -1, -1, -1};
        EXPECT_EQ(c.extended ? LangReadExtRecord(words, 4, c.n, c.group)
                             : LangReadRecord(words, 4, c.n, c.group),
                  0)
            << c.what;
        EXPECT_EQ(words[0], -1) << c.what;
    }
    std::int32_t one[1] = {-1};
    // Even an empty counted text takes two words, the length and one of characters, so a single
    // word of room reads nothing.
    EXPECT_EQ(LangReadRecord(one, 1, 270 - 101, 4), 0) << "no room for a counted text";
    EXPECT_EQ(one[0], -1);
}

TEST_F(LangTexts, ARecordTheFileNoLongerHolds) {
    const Bytes bytes = RealFile();
    Loaded pak(bytes);
    ASSERT_EQ(pak.result(), LangLoad::kOk);
    std::int32_t words[80] = {-1};
    ASSERT_GT(LangReadRecord(words, 80, 270 - 101, 4), 0);
    // The file shrinks under the loaded description: the read fails.
    std::FILE* shorter = std::tmpfile();
    ASSERT_NE(shorter, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, 100, shorter), 100u);
    // The description in memory stays the same and only the file behind it changes, so the
    // record's place now lies past the end. This works as a test because a record is fetched from
    // the file at each call.
    LangSetLoaded(LangLoaded(), shorter);
    words[0] = -1;
    EXPECT_EQ(LangReadRecord(words, 80, 270 - 101, 4), 0);
    EXPECT_EQ(words[0], -1) << "a failed read leaves the destination";
    // The destructor of pak closes its own file and not this one, so it is closed here.
    std::fclose(shorter);
}

TEST_F(LangTexts, AnExtendedDirectoryBelow80BytesIsIgnored) {
    const Bytes bytes = RealFile();
    {
        // The inner block ends this object before the damaged copies load. Left alive, it would
        // clear the registration a second time at the end of the test.
        Loaded pak(bytes);
        ASSERT_EQ(pak.result(), LangLoad::kOk);
        std::int32_t words[80];
        EXPECT_GT(LangReadExtRecord(words, 80, 0, 1), 0) << "the undamaged file has one";
    }
    // 79 bytes would hold group 1's entry (bytes 62-67).
    for (std::uint8_t size : {60, 79}) {
        Bytes damaged = bytes;
        // The size is little-endian and both values fit its low byte. At 60 the entry of group 1
        // is cut off; at 79 it is still complete, so only the 80-byte minimum can reject it.
        // Loading succeeds either way.
        damaged[36] = size;  // the directory's size, bytes 36-39
        damaged[37] = damaged[38] = damaged[39] = 0;
        Loaded pak(damaged);
        ASSERT_EQ(pak.result(), LangLoad::kOk);
        std::int32_t words[80] = {-1};
        EXPECT_EQ(LangReadExtRecord(words, 80, 0, 1), 0) << int{size};
        EXPECT_EQ(words[0], -1);
        EXPECT_GT(LangReadRecord(words, 80, 0, 4), 0) << "the image's groups stay";
    }
}

TEST_F(LangTexts, PackText) {
    std::int32_t words[5] = {-1, -1, -1, -1, -1};
    // Five characters need the length word, one full word and one for the last letter. The first
    // character goes into the lowest byte, so "abcd" reads as 0x64636261, and the unused bytes of
    // the last word are zero.
    ASSERT_EQ(LangPackText(words, 5, "abcde", 5), 3);
    EXPECT_EQ(words[0], 5);
    EXPECT_EQ(static_cast<std::uint32_t>(words[1]), 0x64636261u);
    EXPECT_EQ(words[2], 'e');
    EXPECT_EQ(words[3], -1);
    ASSERT_EQ(LangPackText(words, 5, "", 0), 2);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 0);
    // Eight characters fill two words exactly, and no further word is added for a terminator.
    ASSERT_EQ(LangPackText(words, 5, "abcdefgh", 8), 3);
    EXPECT_EQ(words[2], 0x68676665);
    EXPECT_EQ(LangPackText(words, 1, "x", 1), 0);
    EXPECT_EQ(LangPackText(nullptr, 5, "x", 1), 0);
}

// ---- Special file names ----

class FileNames : public LangTexts {
  protected:
    // The environment belongs to the whole process. A failed assertion can leave a test or
    // ExpectNames before its own unsetenv, and the variable would then change the results of later
    // tests.
    void TearDown() override {
        for (const char* v : {"VORNATE6_INI", "LNG_INI", "lng_ini"})
            unsetenv(v);
    }
};

struct NameCase {
    const char* name;
    const char* variable;  // set to "value of <name>" first; null: none set
    const char* result;
};

void ExpectNames(const std::vector<NameCase>& cases, const char* setting) {
    for (const NameCase& c : cases) {
        if (c.variable != nullptr) setenv(c.variable, "/set/by.variable", 1);
        const char* got = LangResolveFileName(c.name);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.result) << c.name << " " << setting;
        // Removed before the next case, which may use the same name and expect the result without
        // a variable.
        if (c.variable != nullptr) unsetenv(c.variable);
    }
}

TEST_F(FileNames, WithTheShippedPrefixes) {
    Loaded pak(RealFile());
    ASSERT_EQ(pak.result(), LangLoad::kOk);
    // A stem of "_" or "$" alone is replaced: "_.ini" first looks up VORNATE6_ plus the extension
    // in upper case, and without that variable becomes "vornate6." plus the extension in lower
    // case. Other names come back unchanged, their case included, and null gives an empty name.
    ExpectNames(
        {
            {"_.ini", nullptr, "vornate6.ini"},
            {"_.ini", "VORNATE6_INI", "/set/by.variable"},
            {"$.INI", nullptr, "vornate6.ini"},
            {"$.Ini", "VORNATE6_INI", "/set/by.variable"},
            {"Data/Report.TXT", nullptr, "Data/Report.TXT"},
            {"_x.ini", nullptr, "_x.ini"},
            {"$", nullptr, "$"},
            {"", nullptr, ""},
            {nullptr, nullptr, ""},
        },
        "with the description");
}

TEST_F(FileNames, WithTheDescriptionsOwnPrefixes) {
    // Prefixes of the description's own, replacing the shipped ones.
    std::string text = ReadText(PEL_PAK_TEXT);
    // The added 1 takes the line's newline as well. If a shipped prefix line is ever reworded,
    // find returns npos and erase throws, so the test fails instead of running with both
    // definitions.
    for (const char* old : {"127 vornate6.", "128 VORNATE6_"})
        text.erase(text.find(old), std::strlen(old) + 1);
    Loaded pak(Built(text + "\n[messages]\n127 lang.\n128 lng_\n"));
    ASSERT_EQ(pak.result(), LangLoad::kOk);
    ExpectNames(
        {
            {"_.INI", nullptr, "lang.ini"},
            {"_.ini", "lng_ini", "/set/by.variable"},  // a lower-case prefix: a lower-case name
            {"_.ini", "VORNATE6_INI", "lang.ini"},
        },
        "with other prefixes");
}

TEST_F(FileNames, WithoutADescription) {
    // With nothing loaded LangText gives empty texts, so the prefixes seen here come from the
    // resolver's own defaults, which match the shipped ones.
    ASSERT_EQ(LangLoaded(), nullptr);
    ExpectNames(
        {
            {"_.ini", nullptr, "vornate6.ini"},
            {"_.ini", "VORNATE6_INI", "/set/by.variable"},
        },
        "without a description");
}

TEST_F(FileNames, AResultLongerThanTheBufferIsNoName) {
    // A variable's value that does not fit gives an empty name and not a shortened one, which
    // could name a different file. TearDown removes the variable.
    setenv("VORNATE6_INI", std::string(kLineBytes + 10, 'v').c_str(), 1);
    EXPECT_STREQ(LangResolveFileName("_.ini"), "");
    const std::string long_name(kLineBytes + 1, 'n');
    EXPECT_STREQ(LangResolveFileName(long_name.c_str()), "");
    // Exactly kLineBytes characters still fit, so the limit counts characters without the
    // terminating null.
    const std::string longest(kLineBytes, 'n');
    EXPECT_EQ(LangResolveFileName(longest.c_str()), longest);
}

}  // namespace
