// The user's commands on a finished result database, run as the program a
// user runs: each leaves the database as the library call does and prints
// the documents by their new scores.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/storage/rec_list.h"
#include "search/rescore/relevance_feedback.h"
#include "search/rescore/rescore.h"
#include "search/spec/user_spec.h"
#include "search/tests/result_db_fixture.h"

namespace search {
namespace {

// Page numbers count from 1, so bird is in documents 1, 3 and 5 and missing from 2 and 4. The
// counts and row positions expected below rest on this, so a changed page means changed
// expectations.
const std::string kPages[] = {"cat and bird", "dog only here", "cat dog bird", "fish and cat",
                              "dog dog bird"};

// Hands back the program's exit code, which the tests compare directly. A caller that needs only
// the code can leave out either stream.
int RunResultDb(const std::vector<std::string>& args, std::string* out = nullptr,
                std::string* err = nullptr) {
    return RunProgram(RESULT_DB_PATH, args, out, err);
}

// The rows of a listing: score, then document number.
std::vector<std::pair<int, int>> Listed(const std::string& out) {
    std::vector<std::pair<int, int>> rows;
    std::istringstream in(out);
    std::string line;
    // The heading is dropped unparsed. Each later line becomes a row even when no number can be
    // read from it, as (0, 0), so the row counts checked by the tests also catch stray lines.
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        int score = 0, d = 0;
        std::istringstream(line) >> score >> d;
        rows.emplace_back(score, d);
    }
    return rows;
}

// GoogleTest builds a new fixture and runs SetUp for each test, so a command that rewrites
// database a in one test does not affect the other.
class ResultDbTool : public ::testing::Test {
  protected:
    WorkDir dir;
    void SetUp() override {
        VtdSizes z;
        z.urls = 10;
        z.terms = 50;
        // Each page holds cat or dog, so all five enter the database, including the two without
        // bird that the later query must score 0.
        ASSERT_EQ(
            IndexPages("a", z, QueryInput({"cat or dog"}), {std::begin(kPages), std::end(kPages)}),
            5);
        WriteEngineFile();
        // The user's specification: query "bird", methods 1-3.
        UserSpec* spec = UserSpecNew(nullptr);
        ASSERT_NE(spec, nullptr);
        ASSERT_EQ(RecListInsert(spec->user_query_strings, "bird", 4, nullptr), 0);
        ASSERT_NE(SpecAddKey(spec->engine_list, "Alpha", "1"), 0u);
        ASSERT_NE(SpecAddKey(spec->application_values, "MethodSelection", "3"), 0u);
        ASSERT_NE(SpecAddKey(spec->application_values, "MultipleMethods", "1"), 0u);
        // One specification goes out under two names: rescore and feedback are given s.spc as an
        // argument, while rerun is given only the name n and relies on n.spc.
        ASSERT_EQ(SaveUserSpecifications("s.spc", spec), 0);
        ASSERT_EQ(SaveUserSpecifications("n.spc", spec), 0);
        UserSpecFree(spec);
    }
};

TEST_F(ResultDbTool, RescoreCopyRerunAndFeedbackPrintTheNewOrder) {
    std::string out, err;
    // The copy is taken before a is re-scored, so the library call below starts from the same data
    // as the tool does.
    ASSERT_EQ(RunResultDb({"copy", "a", "b"}, &out, &err), 0) << err;
    EXPECT_EQ(Listed(out).size(), std::size(kPages));

    // The tool's re-scoring equals the library's with the spec's settings.
    ASSERT_EQ(RunResultDb({"rescore", "a.vtd", "s.spc"}, &out, &err), 0) << err;
    // These settings repeat by hand what SetUp stored in s.spc: query bird, method selection 3,
    // multiple methods 1. Change both together, or the two databases will differ.
    ScoringSettings s;
    s.database = "b.vtd";
    s.search = QueryInput({"bird"});
    s.search.query.method_selection = 3;
    s.multiple_methods = 1;
    ASSERT_EQ(RescoreResultDatabaseWith(s), 0);
    {
        // The inner scope ends both readers before the feedback command works on a.vtd.
        DbReader a("a.vtd"), b("b.vtd");
        for (std::int64_t d = 1; d <= 5; ++d) {
            for (const char* m : {"mebirmethod", "ebirmethod", "booleanmethod"})
                EXPECT_EQ(a.Row(m, d), b.Row(m, d)) << m << " " << d;
            EXPECT_EQ(a.Word("finalscore", d), b.Word("finalscore", d)) << d;
        }
        // Printed best first: the pages with bird, then the others.
        const auto rows = Listed(out);
        ASSERT_EQ(rows.size(), 5u);
        for (const auto& [score, d] : rows)
            EXPECT_EQ(score, a.Word("finalscore", d)) << d;
        // With three bird pages sorted first, index 2 is the last positive score and index 3 the
        // first zero.
        EXPECT_GT(rows[2].first, 0);
        EXPECT_EQ(rows[3].first, 0);
        // Walking the rows backwards, scores must never fall, which means best first from the
        // front. Equal scores pass in either order, since document numbers are not compared.
        EXPECT_TRUE(std::is_sorted(rows.rbegin(), rows.rend(),
                                   [](auto x, auto y) { return x.first < y.first; }));
    }

    // Feedback from document 2 ("dog only here"): it leads at 100.
    ASSERT_EQ(RunResultDb({"feedback", "a.vtd", "s.spc", "2"}, &out, &err), 0) << err;
    auto rows = Listed(out);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], std::make_pair(100, 2));
    {
        DbReader a("a.vtd");
        // Feedback records the document number it was given in slot 1; the 0 in slot 2 shows that
        // no second document was recorded.
        EXPECT_EQ(a.Word("reldocnums", 1), 2);
        EXPECT_EQ(a.Word("reldocnums", 2), 0);
        for (const auto& [score, d] : rows)
            EXPECT_EQ(score, a.Word("relevance", d)) << d;
    }

    // The re-run under n.spc keeps the pages with bird.
    VtdSizes z;
    z.urls = 10;
    z.terms = 50;
    // The target database is created empty here; its specification n.spc already exists from
    // SetUp.
    ASSERT_EQ(VtdCreate("n.vtd", z), 0);
    ASSERT_EQ(RunResultDb({"rerun", "a", "n"}, &out, &err), 0) << err;
    rows = Listed(out);
    // Unlike rescore, which still lists the pages at 0, the re-run leaves documents 2 and 4 out:
    // five pages become three.
    EXPECT_EQ(rows.size(), 3u);
    DbReader n("n.vtd");
    EXPECT_EQ(n.Text("termsfound", 1), "bird");
    EXPECT_EQ(RunResultDb({"list", "n.vtd"}, &out, &err), 0) << err;
    // A plain list of the new database must give the same rows that rerun printed, so the printed
    // scores are the stored ones.
    EXPECT_EQ(Listed(out), rows);
}

// Each failure exits non-zero and says why in words; help is no command.
TEST_F(ResultDbTool, FailuresExitWithTheirCodesAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;  // on standard error, or standard output for help
    };
    // Code 2 goes with a command line that is refused, code 1 with a well-formed command that
    // fails at its work. Thus feedback on document 0 or x is a usage error, while 9 is accepted as
    // a number but matches none of the five documents. The cases run in order on the same files.
    const Case cases[] = {
        {{}, 2, "usage: result_db rescore"},
        {{"--help"}, 0, "usage: result_db rescore"},
        {{"-h"}, 0, "usage: result_db rescore"},
        {{"copy", "a", "z", "--help"}, 0, "usage: result_db rescore"},
        {{"--verbose", "list", "a.vtd"}, 2, "usage: result_db rescore"},
        {{"rescore", "a.vtd", "-x"}, 2, "usage: result_db rescore"},
        {{"rescore", "a.vtd"}, 2, "usage: result_db rescore"},
        {{"frobnicate", "a", "b"}, 2, "usage: result_db rescore"},
        {{"feedback", "a.vtd", "s.spc"}, 2, "usage: result_db rescore"},
        {{"feedback", "a.vtd", "s.spc", "x"}, 2, "usage: result_db rescore"},
        {{"feedback", "a.vtd", "s.spc", "0"}, 2, "usage: result_db rescore"},
        {{"rescore", "missing.vtd", "s.spc"},
         1,
         "result_db: re-scoring missing.vtd failed: the database or its term set cannot be "
         "opened (code 1502)\n"},
        {{"rescore", "a.vtd", "missing.spc"}, 1, "missing.spc"},
        {{"feedback", "a.vtd", "s.spc", "9"},
         1,
         "result_db: relevance feedback on a.vtd failed: no document marked relevant is left "
         "(none, or all deleted) (code 1382)\n"},
        {{"copy", "a", "a"}, 0, ""},
        {{"copy", "missing", "c"}, 1, "result_db: copying missing to c failed: a file of missing"},
        {{"rerun", "a", "missing"},
         1,
         "result_db: re-running a into missing failed: the new database's specification (.spc) "
         "cannot be read (code 1026)\n"},
        {{"rerun", "a", "a"}, 1, "failed: the old and the new database are the same (code 1066)\n"},
        {{"list", "missing.vtd"}, 1, "result_db: cannot open missing.vtd"},
    };
    for (const Case& c : cases) {
        // Adds the arguments to each failure message, since all the cases share the same
        // assertions.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::string out, err;
        EXPECT_EQ(RunResultDb(c.args, &out, &err), c.code) << err;
        const std::string& said = c.code == 0 ? out : err;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // A failing command must keep the usage text off standard output; only a request for help
        // prints it there.
        if (c.code != 0) {
            EXPECT_EQ(out.find("usage:"), std::string::npos);
        }
    }
    EXPECT_FALSE(std::filesystem::exists("z.vtd"));  // help does nothing else
}

}  // namespace
}  // namespace search
