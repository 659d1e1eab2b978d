// Texts holding a line break cannot be written as one line of a
// specification or engine file: the writer refuses them instead of writing
// a file that reads back as other entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "search/spec/engine_defs.h"
#include "search/spec/engine_files.h"
#include "search/spec/engine_query.h"
#include "search/spec/spc_file.h"
#include "search/spec/user_spec.h"
#include "search/tests/spc_test_util.h"

namespace search {
namespace {

using spectest::CurrentReset;
using spectest::Fixture;
using spectest::WorkDir;
using spectest::WriteFile;
using spectest::WriteFullFixtures;

TEST(SpecLineBreaks, ATextWithALineBreakIsRefusedNotSplit) {
    WorkDir dir;
    CurrentReset reset;
    WriteFullFixtures(dir);
    UserSpec* spec = LoadUserSpecifications("job.spc");
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(SaveUserSpecifications("before.spc", spec), 0);

    // Each text would otherwise put lines of its own into the file: a query
    // pasted over two lines would add an Exclude List word for the search.
    RecList* queries = UserSpecGetUserQueryStrings(spec);
    const std::string query = "apple\n[Exclude List]\nred\nEND";
    EXPECT_EQ(RecListGoto(queries, 3), 0);
    ASSERT_EQ(RecListReplace(queries, query.data(), static_cast<int>(query.size()), nullptr), 0);
    EXPECT_EQ(SaveUserSpecifications("out.spc", spec), -1);
    EXPECT_EQ(RecListGoto(queries, 3), 0);
    ASSERT_EQ(RecListReplace(queries, "pear", 4, nullptr), 0);
    ASSERT_EQ(SaveUserSpecifications("out.spc", spec), 0);

    // A value or key the file cannot hold is refused when it is set, and
    // the specification keeps saving.
    KeySet* strings = UserSpecGetNetworkStrings(spec);
    ASSERT_NE(SpecAddKey(strings, "Login", ""), 0u);
    ASSERT_EQ(SetSpecString(strings, "Login", "me"), 0);
    for (const char* text : {"me\nEND", "me\r", "m\re", "\r"}) {
        EXPECT_EQ(SetSpecString(strings, "Login", text), kSpecTextUnwritable) << text;
        char value[16];
        EXPECT_EQ(GetSpecString(strings, "Login", value, sizeof value), 2);
        EXPECT_STREQ(value, "me");
    }
    ASSERT_EQ(SaveUserSpecifications("out.spc", spec), 0);
    EXPECT_EQ(SpecAddKey(UserSpecGetWeightedTerms(spec), "two\nlines", "1"), 0u);
    EXPECT_EQ(SpecAddKey(UserSpecGetWeightedTerms(spec), "cr\r", "1"), 0u);
    EXPECT_EQ(SpecAddKey(UserSpecGetWeightedTerms(spec), "word", "1\n2"), 0u);
    ASSERT_EQ(SaveUserSpecifications("out.spc", spec), 0);
    UserSpec* back = LoadUserSpecifications("out.spc");
    ASSERT_NE(back, nullptr);
    char value[16];
    EXPECT_EQ(GetSpecString(UserSpecGetNetworkStrings(back), "Login", value, sizeof value), 2);
    EXPECT_EQ(KeySetFind(UserSpecGetWeightedTerms(back), "word", 4, 0, nullptr), nullptr);
    UserSpecFree(back);
    UserSpecFree(spec);
}

// A key line without '|' names the key only: it leaves a value read before
// alone.
TEST(SpecKeyLines, AKeyWithoutValueKeepsTheValueAlreadyRead) {
    WorkDir dir;
    CurrentReset reset;
    WriteFile(dir / "engine2.une", Fixture("engines.une"));
    std::string spc = Fixture("full.spc");
    const std::size_t at = spc.find("Gamma|1\n");
    ASSERT_NE(at, std::string::npos);
    spc.insert(at + 8, "Gamma\n");
    WriteFile(dir / "job.spc", spc);
    UserSpec* spec = LoadUserSpecifications("job.spc");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(GetSpecValue(UserSpecGetEngineList(spec), "Gamma"), 1);
    char text[8];
    EXPECT_EQ(GetSpecString(UserSpecGetEngineList(spec), "Gamma", text, sizeof text), 1);
    UserSpecFree(spec);
}

// A CR inside a line (not the CR of a CR LF line end) is text the line form
// cannot hold: cut off behind the seventh symbol it would even end the
// written line. The file is refused with the line that holds it.
TEST(SpecLineBreaks, AnEngineFileWithACarriageReturnInsideALineIsRefused) {
    WorkDir dir;
    WriteFile(dir / "engine2.une",
              "[Alpha]\r\nAction=http://a.test/?q=\r\nWebPage=http://a\r.test/\r\n"
              "Boolean=,,,-,,\",*\r,\",?\r\n");
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    std::FILE* f = std::fopen("engine2.une", "r");
    ASSERT_NE(f, nullptr);
    ClearSpecFileError();
    EXPECT_EQ(ReadEngineDefinitions(f, spec->engine_records, spec->engine_names, spec->root, 1),
              -1);
    std::fclose(f);
    EXPECT_EQ(LastSpecFileError().fault, SpecFault::kCarriageReturn);
    EXPECT_EQ(LastSpecFileError().line, 3);
    UserSpecFree(spec);

    // Without it (CR LF line ends only) the same file reads and writes back.
    WriteFile(dir / "engine2.une",
              "[Alpha]\r\nAction=http://a.test/?q=\r\nWebPage=http://a.test/\r\n"
              "Boolean=,,,-,,\",*,\",?\r\n");
    spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    f = std::fopen("engine2.une", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ReadEngineDefinitions(f, spec->engine_records, spec->engine_names, spec->root, 1), 0);
    std::fclose(f);
    EXPECT_EQ(SaveEngineDefinitions("out.une", spec), 0);
    EXPECT_NE(spectest::ReadFile(dir / "out.une").find("WebPage=http://a.test/\n"),
              std::string::npos);
    UserSpecFree(spec);
}

// A group member joins a set whose keys are written "key|value": one holding
// '|' could never be saved, so a group body holding one is damaged.
TEST(SpecKeyLines, AGroupMemberHoldingABarIsRefused) {
    WorkDir dir;
    CurrentReset reset;
    WriteFile(dir / "engine2.une", Fixture("engines.une"));
    std::string spc = Fixture("full.spc");
    const std::size_t at = spc.find("ads.test\n");
    ASSERT_NE(at, std::string::npos);
    spc.insert(at, "x|y\n");
    WriteFile(dir / "bar.spc", spc);
    EXPECT_EQ(LoadUserSpecifications("bar.spc"), nullptr);

    WriteFile(dir / "engine.gdb",
              "[Engine List]\nAlpha|1\nEND\n\n[Engine Groups]\nWeb=\nA|b\nEND\nEND\n");
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(LoadEngineGroups(spec, "engine.gdb"), kUpdateGroupFile);
    UserSpecFree(spec);
}

// In a section without values a key is written alone: "END|7" would be
// written "END", the end of the section, so it is refused on reading.
TEST(SpecKeyLines, AKeyThatWouldBeWrittenAsTheEndLineIsRefused) {
    WorkDir dir;
    CurrentReset reset;
    WriteFile(dir / "engine2.une", Fixture("engines.une"));
    for (const char* line : {"END|7\n", "END |7\n"}) {
        SCOPED_TRACE(line);
        std::string spc = Fixture("full.spc");
        const std::string header = "[Relevance Feedback Document Numbers]\n";
        const std::size_t at = spc.find(header);
        ASSERT_NE(at, std::string::npos);
        spc.insert(at + header.size(), line);
        WriteFile(dir / "end.spc", spc);
        EXPECT_EQ(LoadUserSpecifications("end.spc"), nullptr);
    }
    // With a value area the line keeps its value and reads back.
    std::string spc = Fixture("full.spc");
    const std::size_t at = spc.find("apple|3\n");
    ASSERT_NE(at, std::string::npos);
    spc.insert(at, "END|7\n");
    WriteFile(dir / "end.spc", spc);
    UserSpec* spec = LoadUserSpecifications("end.spc");
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(SaveUserSpecifications("out.spc", spec), 0);
    UserSpec* back = LoadUserSpecifications("out.spc");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GetSpecValue(UserSpecGetWeightedTerms(back), "END"), 7);
    UserSpecFree(spec);
}

// Groups and members are kept in case-blind order; names equal but for case
// keep the order they were read in, so a written group file reads back to
// the same text instead of swapping them on every load.
TEST(SpecKeyLines, NamesEqualButForCaseKeepTheirOrder) {
    WorkDir dir;
    const std::string text =
        "[Engine List]\nbeta|1\nAlpha|1\nalpha|0\nALPHA|1\nEND\n\n"
        "[Engine Groups]\nWeb=\nbeta\nAlpha\nalpha\nALPHA\nEND\nweb=\nalpha\nEND\nEND\n\n";
    const std::string sorted =
        "[Engine List]\nbeta|1\nAlpha|1\nalpha|0\nALPHA|1\nEND\n\n"
        "[Engine Groups]\nWeb=\nAlpha\nalpha\nALPHA\nbeta\nEND\nweb=\nalpha\nEND\nEND\n\n";
    WriteFile(dir / "0.gdb", text);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        UserSpec* spec = UserSpecNew(nullptr);
        ASSERT_NE(spec, nullptr);
        const std::string in = std::to_string(round) + ".gdb";
        const std::string out = std::to_string(round + 1) + ".gdb";
        ASSERT_EQ(LoadEngineGroups(spec, in.c_str()), 0);
        std::FILE* f = std::fopen(out.c_str(), "w+");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(WriteKeyValueSection(f, "[Engine List]", spec->engine_list), 0);
        EXPECT_EQ(WriteGroupSection(f, "[Engine Groups]", spec->engine_group_tree,
                                    spec->engine_group_names, spec->engine_list),
                  0);
        std::fclose(f);
        EXPECT_EQ(spectest::ReadFile(dir / out), sorted);
        UserSpecFree(spec);
    }
}

TEST(SpecLineBreaks, AnEngineFieldWithALineBreakIsRefused) {
    WorkDir dir;
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(AddEngineToSpec(spec, "http://a.test/s?q=%QUERY_STRING%\nMethodType=1", 0, 1, "Web",
                              "Alpha", nullptr, 0, 1),
              0);
    EXPECT_EQ(SaveEngineDefinitions("out.une", spec), -1);
    UserSpecFree(spec);
}

}  // namespace
}  // namespace search
