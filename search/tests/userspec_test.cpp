/*
 * Drives the specification loader and writer through real files in a scratch directory. Most tests
 * load a fixture, change or inspect its lists and key sets through the accessors, save it, and
 * compare the text or load it again. A successful load makes its result the current specification,
 * a state shared by the whole process, which is why the file tests hold a CurrentReset; a failed
 * load leaves it alone and fills the record that LastSpecFileError returns. Each loaded
 * specification belongs to the caller and is freed here by hand. The last two tests need no input
 * file and cover value sizes and null arguments.
 */
#include "search/spec/user_spec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "search/spec/spc_file.h"
#include "search/tests/spc_test_util.h"

namespace search {
namespace {

using spectest::CurrentReset;
using spectest::Fixture;
using spectest::ListEntry;
using spectest::ReadFile;
using spectest::WorkDir;
using spectest::WriteFile;
using spectest::WriteFullFixtures;

TEST(UserSpecFile, LoadAndSaveGiveTheGoldenText) {
    WorkDir dir;
    CurrentReset reset;
    WriteFullFixtures(dir);

    UserSpec* spec = LoadUserSpecifications("job.spc");
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(CurrentUserSpec(), spec);

    // Two queries read, padded to five entries.
    RecList* queries = UserSpecGetUserQueryStrings(spec);
    ASSERT_EQ(queries->count, 5u);
    EXPECT_EQ(ListEntry(queries, 1), "red apple");
    EXPECT_EQ(ListEntry(queries, 2), "\"green tea\" and cake");
    EXPECT_EQ(ListEntry(queries, 5), "");
    // "[Query Strings]" is never read.
    EXPECT_EQ(UserSpecGetQueryStrings(spec)->list->count, 0u);
    // The engine without a definition keeps its number but is marked.
    KeySet* engines = UserSpecGetEngineList(spec);
    ASSERT_EQ(engines->list->count, 4u);
    EXPECT_EQ(KeySetKeyText(engines, 4), "*host");
    EXPECT_EQ(GetSpecValue(engines, "Beta"), 0);
    EXPECT_EQ(GetSpecValue(engines, "Gamma"), 1);
    // An empty value reads as the empty text; saved it becomes "0".
    char buf[16];
    // The result is the length of the text, so 0 means the key exists with an empty value; an
    // absent key would give -1.
    EXPECT_EQ(GetSpecString(UserSpecGetFilterDomainList(spec), "spam.test", buf, sizeof buf), 0);
    EXPECT_EQ(GetSpecValue(UserSpecGetLimitValues(spec), "DownloadPageLimit"), 200);
    EXPECT_EQ(UserSpecGetFeedbackDocNumbers(spec)->list->count, 2u);

    ASSERT_EQ(SaveEngineDefinitions("engines.out", spec), 0);
    EXPECT_EQ(ReadFile(dir / "engines.out"), Fixture("engines.une"));

    ASSERT_EQ(SaveUserSpecifications("out.spc", spec), 0);
    const std::string golden = Fixture("full_saved.spc");
    EXPECT_EQ(ReadFile(dir / "out.spc"), golden);

    // The saved file is a fixed point: loading and saving it changes nothing.
    UserSpec* again = LoadUserSpecifications("out.spc");
    // The second load takes over as current without freeing the first, so both specifications are
    // alive here and each needs its own UserSpecFree.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CurrentUserSpec(), again);
    ASSERT_EQ(SaveUserSpecifications("out2.spc", again), 0);
    EXPECT_EQ(ReadFile(dir / "out2.spc"), golden);
    // Freeing a specification that is no longer current must not disturb the one that is. Freeing
    // the current one sets the pointer to null, as the test of line ends and section order checks.
    UserSpecFree(spec);
    EXPECT_EQ(CurrentUserSpec(), again);
}

// An emptied text stays empty through a file; an emptied integer reads as
// 0 either way.
TEST(UserSpecFile, EmptyValuesReadBackAsTheyWereKept) {
    WorkDir dir;
    CurrentReset reset;
    WriteFullFixtures(dir);
    UserSpec* spec = LoadUserSpecifications("job.spc");
    ASSERT_NE(spec, nullptr);
    KeySet* strings = UserSpecGetNetworkStrings(spec);
    KeySet* limits = UserSpecGetLimitValues(spec);
    ASSERT_EQ(SetSpecString(strings, "ProxyServer", ""), 0);
    ASSERT_EQ(SetSpecString(limits, "DownloadPageLimit", ""), 0);
    ASSERT_EQ(SaveUserSpecifications("out.spc", spec), 0);
    const std::string saved = ReadFile(dir / "out.spc");
    // The section decides how an empty value is written: the network strings keep a bare
    // ProxyServer| while the limits get DownloadPageLimit|0.
    EXPECT_NE(saved.find("\n[Network Strings]\nProxyServer|\nEND\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nDownloadPageLimit|0\n"), std::string::npos) << saved;
    UserSpec* back = LoadUserSpecifications("out.spc");
    ASSERT_NE(back, nullptr);
    // The buffer starts with other text, so finding it empty afterwards proves that the call wrote
    // the terminator.
    char text[16] = "unread";
    EXPECT_EQ(GetSpecString(UserSpecGetNetworkStrings(back), "ProxyServer", text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // An absent key reads as 0 as well, so this check alone would not show that the key survived;
    // the search for its saved line above does.
    EXPECT_EQ(GetSpecValue(UserSpecGetLimitValues(back), "DownloadPageLimit"), 0);
    // Saved again, the file is the same.
    ASSERT_EQ(SaveUserSpecifications("out2.spc", back), 0);
    EXPECT_EQ(ReadFile(dir / "out2.spc"), saved);
    UserSpecFree(back);
    UserSpecFree(spec);
}

TEST(UserSpecFile, WindowsLineEndsAndAnySectionOrderReadTheSame) {
    WorkDir dir;
    CurrentReset reset;
    // Engine file with CR LF too.
    std::string engines = Fixture("engines.une");
    std::string crlf;
    for (char c : engines) {
        // The CR goes in before the LF is copied, so a line "Web\n" becomes "Web\r\n".
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    WriteFile(dir / "engine2.une", crlf);
    WriteFile(dir / "crlf.spc", Fixture("full_crlf.spc"));

    // The same sections, last first.
    const std::string full = Fixture("full.spc");
    std::vector<std::string> sections;
    std::size_t start = 0;
    // Sections end at an empty line, and the two newlines stay with the section before them. If
    // the first pair is found at 30, the piece is characters 0 to 31 and the next search starts at
    // 32. Keeping the separator lets the pieces be joined in any order.
    for (std::size_t at; (at = full.find("\n\n", start)) != std::string::npos; start = at + 2)
        sections.push_back(full.substr(start, at + 2 - start));
    // Text after the last empty line is not collected by the loop, so the count guards against a
    // fixture whose final section lacks one and would be lost from the reversed file.
    ASSERT_EQ(sections.size(), 17u);
    std::string reversed;
    for (auto it = sections.rbegin(); it != sections.rend(); ++it)
        reversed += *it;
    WriteFile(dir / "reversed.spc", reversed);

    for (const char* name : {"crlf.spc", "reversed.spc"}) {
        SCOPED_TRACE(name);
        UserSpec* spec = LoadUserSpecifications(name);
        ASSERT_NE(spec, nullptr);
        ASSERT_EQ(SaveUserSpecifications("out.spc", spec), 0);
        EXPECT_EQ(ReadFile(dir / "out.spc"), Fixture("full_saved.spc"));
        UserSpecFree(spec);
        // Freeing the current specification leaves none current, so the second name starts from
        // the same state as the first.
        EXPECT_EQ(CurrentUserSpec(), nullptr);
    }
}

// The line of the first occurrence of text in s, counted from 1.
int LineOf(const std::string& s, const std::string& text) {
    const std::size_t at = s.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<long>(at), '\n'));
}

// A refused file leaves the current specification, and says why: the fault,
// the file, the line and the section where it lies.
TEST(UserSpecFile, DamagedFilesFailSayWhyAndLeaveTheCurrentSpecification) {
    WorkDir dir;
    CurrentReset reset;
    const std::string engines = Fixture("engines.une");
    const std::string full = Fixture("full.spc");
    WriteFile(dir / "good.spc", full);
    WriteFile(dir / "engine2.une", engines);
    // This one stays loaded and current through all the failing loads below; each of them is
    // checked against this pointer.
    UserSpec* good = LoadUserSpecifications("good.spc");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(LastSpecFileError().fault, SpecFault::kNone);

    // Edits a copy of the full text at the first occurrence only, so each case differs from a
    // loadable file by a single fault. A pattern that is not in the fixture fails the test here,
    // since the case would otherwise run on an undamaged file.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = full;
        const std::size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    struct Case {
        const char* what;
        std::string spc;     // written to case.spc
        std::string engine;  // engine2.une; empty: no engine file at all
        SpecFault fault;
        const char* file;
        int line;
        const char* section;
    };
    const std::string long_line(1100, 'q');
    // The cut falls at the start of the Threshold line, so the text ends with a newline and the
    // number of newlines equals the number of the last line. That is the line the missing END is
    // reported at.
    const std::string truncated = full.substr(0, full.find("Threshold"));
    // The inner search skips the END of earlier sections, so the cut removes the one that closes
    // [Query Strings]. With its opening bracket the pattern cannot match inside [User Query
    // Strings].
    const std::string no_end = full.substr(0, full.find("END", full.find("[Query Strings]")));
    // The length of 10 is given because the literal holds NUL bytes, at which a plain C string
    // would end. The literal is split after \x7f since the E that follows is a hex digit and would
    // be taken into the escape.
    const std::string binary = std::string(
                                   "\x7f"
                                   "ELF\x02\x01\x01\0\0\0",
                                   10) +
                               "\n[x]\xff\xfe\n";
    // Alone the key is 1022 characters and fits the limit of 1023, but with "|0" added it would be
    // 1024, so the loader refuses what the writer could not write.
    const std::string lone_key(1022, 'k');
    const std::vector<Case> cases = {
        {"empty line in a key/value section", replace("Beta|0\n", "Beta|0\n\n"), engines,
         SpecFault::kEmptyLine, "case.spc", 13, "[Engine List]"},
        {"empty line in the query list", replace("red apple\n", "red apple\n\n"), engines,
         SpecFault::kEmptyLine, "case.spc", 3, "[User Query Strings]"},
        {"empty line in a group", replace("Gamma\nAlpha\n", "Gamma\n\nAlpha\n"), engines,
         SpecFault::kEmptyLine, "case.spc", 20, "[Engine Groups]"},
        {"missing section", replace("[Weight Values]", "[Weight Numbers]"), engines,
         SpecFault::kSectionMissing, "case.spc", 0, "[Weight Values]"},
        {"binary data", binary, engines, SpecFault::kSectionMissing, "case.spc", 0,
         "[User Query Strings]"},
        {"neither engine file", full, "", SpecFault::kCannotOpen, "engine2.dat", 0, ""},
        {"truncated inside a section", truncated, engines, SpecFault::kNoEnd, "case.spc",
         static_cast<int>(std::count(truncated.begin(), truncated.end(), '\n')),
         "[Application Values]"},
        {"a body never read has no END", no_end, engines, SpecFault::kNoEnd, "case.spc", 7,
         "[Query Strings]"},
        {"line over 1023 characters", replace("red apple", long_line), engines,
         SpecFault::kLineTooLong, "case.spc", 2, "[User Query Strings]"},
        {"a 1 MB line", replace("red apple", std::string(1 << 20, 'm')), engines,
         SpecFault::kLineTooLong, "case.spc", 2, "[User Query Strings]"},
        {"NUL in a line", replace("red apple", std::string("red\0apple", 9)), engines,
         SpecFault::kNulByte, "case.spc", 2, "[User Query Strings]"},
        {"CR inside a line", replace("apple|3", "apple|3\r4"), engines, SpecFault::kCarriageReturn,
         "case.spc", LineOf(full, "apple|3"), "[Weighted Terms]"},
        {"group name without '='", replace("Search=", "Search"), engines, SpecFault::kBadLine,
         "case.spc", 18, "[Engine Groups]"},
        {"group name with '/'", replace("Search=", "Se/arch="), engines, SpecFault::kBadLine,
         "case.spc", 18, "[Engine Groups]"},
        {"empty key", replace("apple|3", "|3"), engines, SpecFault::kBadLine, "case.spc",
         LineOf(full, "apple|3"), "[Weighted Terms]"},
        {"a key alone too long to be written back as key|0",
         replace("Scale|2\n", "Scale|2\n" + lone_key + "\n"), engines, SpecFault::kUnwritable,
         "case.spc", LineOf(full, "Scale|2") + 1, "[Weight Values]"},
        {"engine list without END", full, engines.substr(0, engines.find("Web\nNews\nEND")),
         SpecFault::kNoEnd, "engine2.une", 4, ""},
        {"engine file with NUL", full, std::string("[Alpha]\nEngineName=Al\0pha\n", 26),
         SpecFault::kNulByte, "engine2.une", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The engine file of the previous case has to go first, or a case with an empty engine
        // text would find it and not fail as expected.
        std::remove("engine2.une");
        if (!c.engine.empty()) WriteFile(dir / "engine2.une", c.engine);
        WriteFile(dir / "case.spc", c.spc);
        EXPECT_EQ(LoadUserSpecifications("case.spc"), nullptr);
        EXPECT_EQ(CurrentUserSpec(), good);
        const SpecFileError& why = LastSpecFileError();
        EXPECT_EQ(why.fault, c.fault);
        EXPECT_EQ(why.file, c.file);
        EXPECT_EQ(why.line, c.line);
        EXPECT_EQ(why.section, c.section);
        EXPECT_FALSE(why.reason.empty());
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the file name.
        EXPECT_EQ(why.Text().rfind(c.file, 0), 0u) << why.Text();
        if (c.spc == binary) {
            EXPECT_NE(why.reason.find("line 1 holds a NUL byte"), std::string::npos) << why.reason;
        }
    }
    // The last case left a damaged engine file behind. Without a good one the load of good.spc
    // further down would fail.
    WriteFile(dir / "engine2.une", engines);
    EXPECT_EQ(LoadUserSpecifications(nullptr), nullptr);
    EXPECT_EQ(LastSpecFileError().fault, SpecFault::kCannotOpen);
    EXPECT_EQ(LoadUserSpecifications(""), nullptr);
    EXPECT_EQ(LoadUserSpecifications("absent.spc"), nullptr);
    EXPECT_EQ(LastSpecFileError().fault, SpecFault::kCannotOpen);
    EXPECT_EQ(LastSpecFileError().file, "absent.spc");
    EXPECT_EQ(CurrentUserSpec(), good);
    // A load that works clears the record.
    UserSpec* again = LoadUserSpecifications("good.spc");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(LastSpecFileError().fault, SpecFault::kNone);
    UserSpecFree(again);
    UserSpecFree(good);
    // The failed loads freed what they built: AddressSanitizer's leak check
    // at exit holds us to it.
}

TEST(UserSpecFile, AKeyAndValueFillingTheLineLimitStillRoundTrips) {
    WorkDir dir;
    CurrentReset reset;
    WriteFullFixtures(dir);
    UserSpec* spec = LoadUserSpecifications("job.spc");
    ASSERT_NE(spec, nullptr);
    // A 1023-character query is the longest line a file holds.
    RecList* queries = UserSpecGetUserQueryStrings(spec);
    // RecListReplace changes the entry the list stands on, so a RecListGoto comes before each
    // replacement. Entry 3 is one of the empty ones added as padding, and the two queries read
    // from the file stay untouched.
    EXPECT_EQ(RecListGoto(queries, 3), 0);
    const std::string longest(1023, 'w');
    ASSERT_EQ(RecListReplace(queries, longest.data(), 1023, nullptr), 0);
    ASSERT_EQ(SaveUserSpecifications("out.spc", spec), 0);
    UserSpec* back = LoadUserSpecifications("out.spc");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ListEntry(UserSpecGetUserQueryStrings(back), 3), longest);
    UserSpecFree(back);
    // One character more is refused by the writer instead of being split.
    EXPECT_EQ(RecListGoto(queries, 3), 0);
    const std::string over(1024, 'w');
    ASSERT_EQ(RecListReplace(queries, over.data(), 1024, nullptr), 0);
    EXPECT_EQ(SaveUserSpecifications("out.spc", spec), -1);
    UserSpecFree(spec);
}

// Whether store is a level of config or of one of its inner configurations.
bool StoreUses(const IfsStore* store, const IfsConfig* config) {
    // The store may sit on an inner level, so comparing it with the outermost configuration alone
    // could miss it. A null config gives false, but store itself must not be null when there is a
    // config to compare.
    for (const IfsConfig* c = config; c; c = c->inner)
        if (store->config == c) return true;
    return false;
}

// The worker gives the loader its own store configuration, so that the
// specification shares that cache; cleared, the loader's own comes back.
TEST(UserSpecFile, LoadingUsesTheConfigurationSet) {
    // The destructor takes the configuration away from the loader before freeing it, so the loader
    // is not left with a pointer to freed memory, even when an ASSERT leaves the test early.
    // Locals are destroyed in reverse order, so being declared first makes this the last to go.
    struct ConfigGuard {
        IfsConfig* config = IfsConfigCreate(32, 4096);
        ~ConfigGuard() {
            SetUserSpecConfig(nullptr);
            IfsConfigFree(config);
        }
    } set;  // outlives every specification of the test
    WorkDir dir;
    CurrentReset reset;
    WriteFullFixtures(dir);
    // Read before anything is set, because afterwards UserSpecConfig returns the configuration
    // that was set and the loader's own could not be compared.
    IfsConfig* const own = UserSpecConfig();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(set.config, nullptr);
    ASSERT_NE(set.config, own);

    SetUserSpecConfig(set.config);
    EXPECT_EQ(UserSpecConfig(), set.config);
    UserSpec* spec = LoadUserSpecifications("job.spc");
    ASSERT_NE(spec, nullptr);
    IfsStore* root = UserSpecGetDataRoot(spec);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(StoreUses(root, set.config));
    EXPECT_FALSE(StoreUses(root, own));
    EXPECT_EQ(GetSpecValue(UserSpecGetLimitValues(spec), "DownloadPageLimit"), 200);
    // The specification's store lives in the set configuration, so it is freed while that
    // configuration still exists.
    UserSpecFree(spec);

    SetUserSpecConfig(nullptr);
    EXPECT_EQ(UserSpecConfig(), own);
    spec = LoadUserSpecifications("job.spc");
    ASSERT_NE(spec, nullptr);
    EXPECT_TRUE(StoreUses(UserSpecGetDataRoot(spec), own));
    EXPECT_FALSE(StoreUses(UserSpecGetDataRoot(spec), set.config));
    EXPECT_EQ(GetSpecValue(UserSpecGetLimitValues(spec), "DownloadPageLimit"), 200);
    UserSpecFree(spec);
}

TEST(UserSpecFile, EntriesThatLookLikeFileStructureRoundTrip) {
    WorkDir dir;
    CurrentReset reset;
    WriteFullFixtures(dir);
    UserSpec* spec = LoadUserSpecifications("job.spc");
    ASSERT_NE(spec, nullptr);
    RecList* queries = UserSpecGetUserQueryStrings(spec);
    const std::vector<std::string> tricky = {"END of days", "see [Engine List] here",
                                             "[Limit Values]x"};
    // The index is shifted by 3 to fill the padding entries: tricky[0] goes to entry 3 and
    // tricky[2] to entry 5, the last of the five.
    for (std::size_t i = 0; i < tricky.size(); ++i) {
        EXPECT_EQ(RecListGoto(queries, static_cast<std::uint32_t>(i + 3)), 0);
        ASSERT_EQ(
            RecListReplace(queries, tricky[i].data(), static_cast<int>(tricky[i].size()), nullptr),
            0);
    }
    // Begins with END but is a longer word, so the reader must compare the whole line before it
    // closes a section.
    ASSERT_NE(SpecAddKey(UserSpecGetWeightedTerms(spec), "ENDING", "2"), 0u);
    ASSERT_EQ(SaveUserSpecifications("out.spc", spec), 0);
    UserSpec* back = LoadUserSpecifications("out.spc");
    ASSERT_NE(back, nullptr);
    for (std::size_t i = 0; i < tricky.size(); ++i)
        EXPECT_EQ(ListEntry(UserSpecGetUserQueryStrings(back), static_cast<std::uint32_t>(i + 3)),
                  tricky[i]);
    EXPECT_EQ(GetSpecValue(UserSpecGetWeightedTerms(back), "ENDING"), 2);
    EXPECT_EQ(GetSpecValue(UserSpecGetWeightedTerms(back), "apple"), 3);
    // The value comes from the real [Limit Values] section, which shows that the query "[Limit
    // Values]x" was not taken for its header.
    EXPECT_EQ(GetSpecValue(UserSpecGetLimitValues(back), "DownloadPageLimit"), 200);
    UserSpecFree(back);

    // What would read back as something else is refused, not written.
    EXPECT_EQ(RecListGoto(queries, 3), 0);
    // As a line of its own, END would close the query list early, so the writer fails the whole
    // save.
    ASSERT_EQ(RecListReplace(queries, "END", 3, nullptr), 0);
    EXPECT_EQ(SaveUserSpecifications("out.spc", spec), -1);
    EXPECT_EQ(RecListGoto(queries, 3), 0);
    // Puts a harmless text back, so that the saves below succeed or fail only through the keys
    // added there.
    ASSERT_EQ(RecListReplace(queries, "fine", 4, nullptr), 0);
    // An engine query URL may hold a '|': its section is never read back.
    ASSERT_NE(SpecAddKey(UserSpecGetQueryStrings(spec), "http://x.test/?q=a|b", "101"), 0u);
    ASSERT_EQ(SaveUserSpecifications("out.spc", spec), 0);
    EXPECT_NE(ReadFile(dir / "out.spc").find("\nhttp://x.test/?q=a|b|101\n"), std::string::npos);
    // Weighted terms are read back, unlike the engine queries, so a '|' inside a key is refused
    // here.
    ASSERT_NE(SpecAddKey(UserSpecGetWeightedTerms(spec), "a|b", "1"), 0u);
    EXPECT_EQ(SaveUserSpecifications("out.spc", spec), -1);
    UserSpecFree(spec);
}

TEST(UserSpecValues, SetAndGetFollowTheValueAreas) {
    // Built without any file, so the key sets start without the keys used below and SpecAddKey has
    // to add them before they can be set.
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    KeySet* values = UserSpecGetApplicationValues(spec);
    KeySet* strings = UserSpecGetApplicationStrings(spec);
    ASSERT_NE(SpecAddKey(values, "Six", ""), 0u);
    ASSERT_NE(SpecAddKey(values, "Spaced", "12 34"), 0u);
    ASSERT_NE(SpecAddKey(strings, "Long", ""), 0u);
    // A text may be at most two characters shorter than its area: 6 in an area of 8, and 254 in
    // one of 256, where 255 is refused below.
    EXPECT_EQ(SpecValueArea(values), 8);
    EXPECT_EQ(SpecValueArea(strings), 256);

    struct IntCase {
        int value;
        int result;
        int reads;
    };
    // The rows run in order on one key, and a refused value expects the one kept from the row
    // before: -123456 has seven characters with its sign, so -12345 stays. Reordering the rows
    // would change what they should read.
    const IntCase ints[] = {
        {999999, 0, 999999},    // six characters fit an 8-byte area
        {1000000, -1, 999999},  // seven do not; the old value stays
        {-12345, 0, -12345},   {-123456, -1, -12345}, {0, 0, 0},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SetSpecValue(values, "Six", c.value), c.result);
        EXPECT_EQ(GetSpecValue(values, "Six"), c.reads);
    }
    // Never adds a key.
    const std::uint32_t count = values->list->count;
    EXPECT_EQ(SetSpecValue(values, "Absent", 1), -1);
    EXPECT_EQ(SetSpecString(values, "Absent", "1"), -1);
    EXPECT_EQ(values->list->count, count);
    EXPECT_EQ(GetSpecValue(values, "Absent"), 0);
    // A null set or key gives -1, while an absent key gives 0 as above, so the two can be told
    // apart.
    EXPECT_EQ(GetSpecValue(nullptr, "Six"), -1);
    EXPECT_EQ(GetSpecValue(values, nullptr), -1);
    EXPECT_EQ(GetSpecValue(values, "Spaced"), 12);  // ends at the first blank

    EXPECT_EQ(SetSpecString(strings, "Long", std::string(254, 'x').c_str()), 0);
    EXPECT_EQ(SetSpecString(strings, "Long", std::string(255, 'y').c_str()), -1);
    const std::string text(200, 'z');
    ASSERT_EQ(SetSpecString(strings, "Long", text.c_str()), 0);
    char small[100];
    // The text of 200 characters is cut to 99 and a terminator, and the result is the buffer size.
    // A text that fits returns its length, which is at most the size less one, so a result equal
    // to the size means it was cut.
    EXPECT_EQ(GetSpecString(strings, "Long", small, sizeof small), 100);
    EXPECT_EQ(std::string(small), std::string(99, 'z'));
    char big[300];
    EXPECT_EQ(GetSpecString(strings, "Long", big, sizeof big), 200);
    EXPECT_EQ(std::string(big), text);
    EXPECT_EQ(GetSpecString(strings, "Absent", big, sizeof big), -1);
    EXPECT_EQ(GetSpecString(strings, "Long", big, 0), -1);
    EXPECT_EQ(GetSpecString(strings, "Long", nullptr, 10), -1);
    EXPECT_EQ(SetSpecString(strings, "Long", nullptr), -1);
    EXPECT_EQ(UserSpecFree(spec), 0);
    EXPECT_EQ(UserSpecFree(nullptr), -1);
}

TEST(UserSpecValues, AccessorsGiveNullForANullSpec) {
    EXPECT_EQ(UserSpecGetUserQueryStrings(nullptr), nullptr);
    EXPECT_EQ(UserSpecGetEngineRecords(nullptr), nullptr);
    EXPECT_EQ(UserSpecGetDataRoot(nullptr), nullptr);
    EXPECT_EQ(SaveUserSpecifications("x.spc", nullptr), -1);
    // A real specification is used from here on, so the -1 of the next three calls comes from the
    // path and not from a null specification.
    UserSpec* spec = UserSpecNew(nullptr);
    EXPECT_EQ(SaveUserSpecifications("/nonexistent-dir/x.spc", spec), -1);
    EXPECT_EQ(SaveUserSpecifications(nullptr, spec), -1);
    EXPECT_EQ(SaveEngineDefinitions("/nonexistent-dir/x.une", spec), -1);
    UserSpecFree(spec);
    EXPECT_EQ(UserSpecCreate(nullptr, nullptr), -1);
}

}  // namespace
}  // namespace search
