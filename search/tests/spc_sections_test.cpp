// Section headers are recognised only where a section can begin: an entry,
// key or member that looks like a header stays what it is. And a text the
// file cannot hold is refused when it is set, so that what loads also saves
// and reads back to the same specification.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "search/spec/engine_files.h"
#include "search/spec/spc_file.h"
#include "search/spec/user_spec.h"
#include "search/tests/spc_test_util.h"

namespace search {
namespace {

using namespace spectest;

std::string Insert(std::string text, const std::string& after, const std::string& lines) {
    const std::size_t at = text.find(after);
    EXPECT_NE(at, std::string::npos) << after;
    if (at != std::string::npos) text.insert(at + after.size(), lines);
    return text;
}

TEST(SpecSections, AHeaderInsideABodyIsAnEntryOfThatBody) {
    WorkDir dir;
    CurrentReset reset;
    WriteFile(dir / "engine2.une", Fixture("engines.une"));
    std::string spc = Fixture("full.spc");
    // Queries, keys and members that read as headers of later sections.
    spc = Insert(spc, "[Query Strings]\n", "[Engine Groups]|101\n");
    spc = Insert(spc, "example.com|1\n", "[Weighted Terms]|1\n");
    spc = Insert(spc, "Common=\n", "[Limit Values]\n");
    spc = Insert(spc, "[Exclude List]\n", "[Limit Values]|1\n");
    spc = Insert(spc, "red apple\n", "[Engine List]\n[Exclude List]\n");
    WriteFile(dir / "job.spc", spc);

    UserSpec* spec = LoadUserSpecifications("job.spc");
    ASSERT_NE(spec, nullptr) << LastSpecFileError().Text();
    RecList* queries = UserSpecGetUserQueryStrings(spec);
    ASSERT_EQ(queries->count, 5u);
    EXPECT_EQ(ListEntry(queries, 2), "[Engine List]");
    EXPECT_EQ(ListEntry(queries, 3), "[Exclude List]");
    // The Engine List is its own section's four entries, selections kept.
    KeySet* engines = UserSpecGetEngineList(spec);
    EXPECT_EQ(engines->list->count, 4u);
    EXPECT_EQ(GetSpecValue(engines, "Alpha"), 1);
    EXPECT_EQ(GetSpecValue(engines, "Gamma"), 1);
    EXPECT_EQ(GetSpecValue(UserSpecGetFilterDomainList(spec), "[Weighted Terms]"), 1);
    EXPECT_EQ(GetSpecValue(UserSpecGetWeightedTerms(spec), "apple"), 3);
    EXPECT_EQ(UserSpecGetWeightedTerms(spec)->list->count, 1u);
    EXPECT_EQ(GetSpecValue(UserSpecGetExcludeList(spec), "[Limit Values]"), 1);
    EXPECT_EQ(GetSpecValue(UserSpecGetLimitValues(spec), "DownloadPageLimit"), 200);

    // Saved and read again: the same specification, the same text.
    ASSERT_EQ(SaveUserSpecifications("a.spc", spec), 0);
    UserSpec* back = LoadUserSpecifications("a.spc");
    ASSERT_NE(back, nullptr) << LastSpecFileError().Text();
    EXPECT_EQ(GetSpecValue(UserSpecGetEngineList(back), "Alpha"), 1);
    EXPECT_EQ(GetSpecValue(UserSpecGetEngineList(back), "Gamma"), 1);
    EXPECT_EQ(ListEntry(UserSpecGetUserQueryStrings(back), 2), "[Engine List]");
    ASSERT_EQ(SaveUserSpecifications("b.spc", back), 0);
    EXPECT_EQ(ReadFile(dir / "a.spc"), ReadFile(dir / "b.spc"));
    const std::string saved = ReadFile(dir / "a.spc");
    EXPECT_NE(saved.find("\n[Engine List]\nAlpha|1\nBeta|0\nGamma|1\nEND\n"), std::string::npos)
        << saved;
    UserSpecFree(back);
    UserSpecFree(spec);
}

// The group file reads its two sections the same way.
TEST(SpecSections, TheGroupFileFindsItsSectionsOutsideBodies) {
    WorkDir dir;
    WriteFile(dir / "engine.gdb",
              "[Engine List]\n[Engine Groups]|1\nAlpha|0\nEND\n\n"
              "[Engine Groups]\nWeb=\nAlpha\n[Engine Groups]\nEND\nEND\n");
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(LoadEngineGroups(spec, "engine.gdb"), 0) << LastSpecFileError().Text();
    EXPECT_EQ(spec->engine_list->list->count, 2u);
    EXPECT_EQ(GetSpecValue(spec->engine_list, "[Engine Groups]"), 1);
    EXPECT_EQ(spec->engine_group_names->list->count, 1u);
    UserSpecFree(spec);

    // Without its own "[Engine Groups]" the file is refused, and says so.
    WriteFile(dir / "engine.gdb", "[Engine List]\n[Engine Groups]\nEND\n\n");
    spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(LoadEngineGroups(spec, "engine.gdb"), kUpdateGroupFile);
    EXPECT_EQ(LastSpecFileError().fault, SpecFault::kSectionMissing);
    EXPECT_EQ(LastSpecFileError().file, "engine.gdb");
    EXPECT_EQ(LastSpecFileError().section, "[Engine Groups]");
    // A member the Engine List could not hold, with its line.
    WriteFile(dir / "engine.gdb",
              "[Engine List]\nAlpha|1\nEND\n\n[Engine Groups]\nWeb=\nAlpha\nA|b\nEND\nEND\n");
    EXPECT_EQ(LoadEngineGroups(spec, "engine.gdb"), kUpdateGroupFile);
    EXPECT_EQ(LastSpecFileError().fault, SpecFault::kBadLine);
    EXPECT_EQ(LastSpecFileError().line, 8);
    EXPECT_EQ(LastSpecFileError().section, "[Engine Groups]");
    EXPECT_EQ(LoadEngineGroups(spec, "absent.gdb"), kUpdateGroupFile);
    EXPECT_EQ(LastSpecFileError().fault, SpecFault::kCannotOpen);
    UserSpecFree(spec);
}

// A value or key the file could not hold is refused as it is set, with its
// own code; the specification keeps what it had and keeps saving.
TEST(SpecSections, TextsTheFileCannotHoldAreRefusedWhenSet) {
    WorkDir dir;
    CurrentReset reset;
    WriteFile(dir / "engine2.une", Fixture("engines.une"));
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    KeySet* strings = UserSpecGetApplicationStrings(spec);
    KeySet* values = UserSpecGetApplicationValues(spec);
    const std::string long_key(900, 'k');
    ASSERT_NE(SpecAddKey(strings, long_key.c_str(), "short"), 0u);
    ASSERT_NE(SpecAddKey(values, "Threshold", "3"), 0u);
    struct Case {
        KeySet* set;
        const char* key;
        std::string text;
        int result;
    };
    const std::vector<Case> cases = {
        {strings, long_key.c_str(), std::string(122, 'v'), 0},  // the line holds 1023
        {strings, long_key.c_str(), std::string(123, 'v'), kSpecTextUnwritable},
        {strings, long_key.c_str(), "two\nlines", kSpecTextUnwritable},
        {strings, long_key.c_str(), "cr\r", kSpecTextUnwritable},
        {strings, long_key.c_str(), "END", 0},  // stands behind the key: reads back
        {values, "Threshold", "1\r", kSpecTextUnwritable},
        {values, "Threshold", "1234567", -1},  // too long for the value area
        {values, "Absent", "1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SetSpecString(c.set, c.key, c.text.c_str()), c.result);
    }
    EXPECT_EQ(GetSpecValue(values, "Threshold"), 3);
    // Keys: a line break, a CR, or a line over the limit are not added.
    EXPECT_EQ(SpecAddKey(strings, std::string(1023, 'x').c_str(), nullptr), 0u);
    EXPECT_EQ(SpecAddKey(values, std::string(1022, 'x').c_str(), nullptr), 0u);  // "x..x|0"
    EXPECT_NE(SpecAddKey(values, std::string(1021, 'x').c_str(), nullptr), 0u);
    EXPECT_NE(
        SpecAddKey(UserSpecGetFeedbackDocNumbers(spec), std::string(1023, 'x').c_str(), nullptr),
        0u);
    EXPECT_EQ(SpecAddKey(values, "a\nb", "1"), 0u);
    EXPECT_EQ(SpecAddKey(values, "a\rb", "1"), 0u);
    EXPECT_EQ(SpecAddKey(values, "ab", "1\n"), 0u);

    ASSERT_EQ(SaveUserSpecifications("out.spc", spec), 0) << LastSpecFileError().Text();
    UserSpec* back = LoadUserSpecifications("out.spc");
    ASSERT_NE(back, nullptr) << LastSpecFileError().Text();
    char text[300];
    EXPECT_EQ(
        GetSpecString(UserSpecGetApplicationStrings(back), long_key.c_str(), text, sizeof text), 3);
    EXPECT_STREQ(text, "END");
    ASSERT_EQ(SaveUserSpecifications("again.spc", back), 0);
    EXPECT_EQ(ReadFile(dir / "out.spc"), ReadFile(dir / "again.spc"));
    UserSpecFree(back);
    UserSpecFree(spec);
}

}  // namespace
}  // namespace search
