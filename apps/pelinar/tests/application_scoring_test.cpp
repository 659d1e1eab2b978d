// Re-scoring and relevance feedback in the application, by injected input,
// on the result database of a real search against the loopback web: the
// Results menu opened by keys gives the re-scoring dialog, where method 4
// (vector space) is chosen alone; the list then shows the scores the search
// library computes in C++ for the same settings on a copy of the database
// as it was. Two documents are marked (chosen by the pointer, marked by
// the menu's keys), feedback runs, and the list shows the documents by the
// relevance the library gives for the same marks on that copy.
// Pictures against fixtures on the built-in font at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "apps/pelinar/tests/application_fixture.h"
#include "platform/tests/picture_check.h"
#include "search/bridge/result_reader.h"
#include "search/rescore/relevance_feedback.h"
#include "search/rescore/rescore.h"
#include "search/spec/spec_sets.h"
#include "search/spec/user_spec.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// A document as the search library leaves it.
struct LibraryDocument {
    std::uint32_t number = 0;
    std::int32_t final_score = 0;
    std::int32_t methods[5] = {};
    std::int32_t relevance = 0;
    std::string title, url;
};

// The working directory for a while (the library reads a specification's
// engine file from it).
class InFolder {
  public:
    explicit InFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(old_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    fs::path old_;
};

// The search library on a copy of a finished search (its database,
// specification and engine file in `dir`): the settings the re-scoring
// dialog leaves for method 4 alone, re-scoring, then feedback on the
// documents `marks` when there are any; the documents as they are then.
std::vector<LibraryDocument> LibraryResults(const fs::path& dir,
                                            const std::vector<std::int32_t>& marks) {
    std::vector<LibraryDocument> docs;
    InFolder in(dir);
    search::UserSpecPtr spec(search::LoadUserSpecifications("search.spc"));
    EXPECT_NE(spec, nullptr);
    if (spec == nullptr) return docs;
    search::SpecValueSet* values = search::UserSpecGetApplicationValues(spec.get());
    for (const char* key : {"MethodSelection", "MultipleMethods", "WeightSource", "WeightMethod"})
        search::SpecAddKey(values, key, std::strcmp(key, "MethodSelection") == 0 ? "4" : "0");
    search::SpecAddKey(search::UserSpecGetApplicationStrings(spec.get()), "DatabaseName",
                       "search.vtd");
    EXPECT_EQ(search::RescoreResultDatabase(), 0);
    if (!marks.empty()) {
        EXPECT_EQ(search::MarkRelevantDocuments("search.vtd", marks), 0);
        EXPECT_EQ(search::RunRelevanceFeedback(), 0);
    }
    results::ResultReader db;
    std::string error;
    EXPECT_TRUE(db.Open("search.vtd", &error)) << error;
    std::vector<std::int32_t> row;
    for (std::uint32_t d = 1; d <= db.Documents(); ++d) {
        LibraryDocument doc;
        doc.number = d;
        if (db.Row("finalscore", d, &row) && !row.empty()) doc.final_score = row[0];
        for (int m = 0; m < 5; ++m)
            if (db.Row(results::kMethodArrays[m], d, &row))
                doc.methods[m] = results::MethodScore(row, 1);  // one query
        if (db.Row("relevance", d, &row) && !row.empty()) doc.relevance = row[0];
        doc.title = db.Text("urltitle", d);
        doc.url = db.Url(d);
        docs.push_back(std::move(doc));
    }
    return docs;
}

// The documents' list of the main screen (client area): its columns' left
// edges and widths (final score, methods 1-5, relevance, mark, title), the
// first row's top, the rows' height and the rows compared.
struct Column {
    int left, width;
};
constexpr Column kColumns[] = {{12, 48},  {60, 48},  {108, 48}, {156, 48}, {204, 48},
                               {252, 48}, {300, 40}, {340, 16}, {356, 200}};
constexpr int kFirstRowTop = 235, kRowHeight = 17, kRows = 6;
// The re-scoring dialog (its client area): the methods' rows, Re-score.
constexpr int kMethodX = 100, kFirstMethodY = 42;
constexpr int kRescoreX = 204, kRescoreY = 237;

// Row `row` (from 0) of the list as shown: a text per column.
std::vector<std::string> ListRow(const host::Picture& shown, int row) {
    std::vector<std::string> cells;
    for (const Column& c : kColumns)
        cells.push_back(
            TextIn(shown, c.left + 1, kFirstRowTop + row * kRowHeight, c.width - 3, kRowHeight));
    return cells;
}

// What the list should show of documents in that order (its first rows).
std::vector<std::vector<std::string>> Rows(const std::vector<LibraryDocument>& docs,
                                           const std::vector<std::int32_t>& marks, bool relevance) {
    std::vector<std::vector<std::string>> rows;
    for (const LibraryDocument& d : docs) {
        if (static_cast<int>(rows.size()) == kRows) break;
        std::vector<std::string> row;
        row.push_back(std::to_string(d.final_score));
        for (const std::int32_t m : d.methods)
            row.push_back(std::to_string(m));
        row.push_back(relevance ? std::to_string(d.relevance) : "0");
        const bool marked = std::find(marks.begin(), marks.end(), d.number) != marks.end();
        row.push_back(marked ? "*" : "");
        row.push_back(d.title.substr(0, (kColumns[8].width - 4) / kCellWidth));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::vector<std::string>> ListRows(const host::Picture& shown) {
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < kRows; ++row)
        rows.push_back(ListRow(shown, row));
    return rows;
}

// Waits until the list's first rows are `rows` (procedures run after the
// input that starts them is taken); *shown is the picture.
::testing::AssertionResult Lists(Program& program, HWND main,
                                 const std::vector<std::vector<std::string>>& rows,
                                 host::Picture* shown) {
    std::vector<std::vector<std::string>> seen;
    if (WaitFor(
            [&] { return program.PictureOf(main, shown) && (seen = ListRows(*shown)) == rows; }))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "the list shows\n";
    for (const auto& row : seen) {
        for (const std::string& cell : row)
            failure << "|" << cell;
        failure << "|\n";
    }
    return failure << program.Errors();
}

// Documents ordered by a score, highest first; ties in alphabetical order
// of title and address, as the list orders them.
template <class Score>
std::vector<LibraryDocument> OrderedBy(std::vector<LibraryDocument> docs, Score score) {
    std::sort(docs.begin(), docs.end(), [&](const LibraryDocument& a, const LibraryDocument& b) {
        if (score(a) != score(b)) return score(a) > score(b);
        return std::tie(a.title, a.url) < std::tie(b.title, b.url);
    });
    return docs;
}

TEST(ApplicationScoring, RescoresWithMethodFourAndRanksByFeedbackOnMarkedDocuments) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    WithWorker run(web.port());
    Program& program = run.program;
    const HWND main = run.main;
    ASSERT_NO_FATAL_FAILURE(run.Search());
    ASSERT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    host::Picture shown;
    // The search's files as it left them, for the library.
    ASSERT_TRUE(ProgressShows(program, main, "Search complete.", &shown));
    const fs::path lib = run.app.dir / "lib";
    fs::create_directory(lib);
    for (const char* f : {"search.vtd", "search.ifs", "search.spc", "engine2.une", "lexicon.ifs"})
        fs::copy_file(run.app.dir / f, lib / f);

    // Results, Re-score by keys: the dialog on the search's settings
    // (method 1, nothing else chosen).
    const std::vector<HWND> known = OtherWindows(main);
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'r', 'r'));
    const HWND dialog = WaitForWindow(main, known);
    ASSERT_NE(dialog, 0u) << program.Errors();
    ASSERT_TRUE(program.PictureOf(dialog, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "scoring_dialog");
    // Method 4 chosen, and Re-score.
    PointAndClick(dialog, kMethodX, kFirstMethodY + 3 * kRowHeight);
    ASSERT_TRUE(program.PictureOf(dialog, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "scoring_dialog_method4");
    PointAndClick(dialog, kRescoreX, kRescoreY);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << program.Errors();
    ASSERT_TRUE(ProgressShows(program, main, "Documents scored again with method 4.", &shown));
    // The library's scores after the same re-scoring, by final score.
    const std::vector<LibraryDocument> rescored = LibraryResults(lib, {});
    ASSERT_GE(rescored.size(), 3u);
    const auto by_final =
        OrderedBy(rescored, [](const LibraryDocument& d) { return d.final_score; });
    EXPECT_TRUE(Lists(program, main, Rows(by_final, {}, false), &shown));
    pictest::ExpectPicture(shown, "scoring_rescored");

    // Two documents marked, each chosen by the pointer and marked by
    // Results, Mark document (by keys): the first row, then the third.
    // (A command runs a procedure, which takes keys typed meanwhile as its
    // own: each step waits until the program has drawn what it did.)
    PointAndClick(main, kColumns[8].left + 40, kFirstRowTop + kRowHeight / 2);
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'r', 'k'));
    const std::vector<std::int32_t> first = {static_cast<std::int32_t>(by_final[0].number)};
    EXPECT_TRUE(Lists(program, main, Rows(by_final, first, false), &shown));
    PointAndClick(main, kColumns[8].left + 40, kFirstRowTop + 2 * kRowHeight + kRowHeight / 2);
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'r', 'k'));
    const std::vector<std::int32_t> marks = {static_cast<std::int32_t>(by_final[0].number),
                                             static_cast<std::int32_t>(by_final[2].number)};
    EXPECT_TRUE(Lists(program, main, Rows(by_final, marks, false), &shown));
    pictest::ExpectPicture(shown, "scoring_marked");

    // Feedback: the list by the relevance the library gives for the same
    // marks.
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'r', 'f'));
    const std::vector<LibraryDocument> fed = LibraryResults(lib, marks);
    ASSERT_TRUE(ProgressShows(program, main, "Documents ranked by their likeness to the 2 marked.",
                              &shown));
    const auto by_relevance = OrderedBy(fed, [](const LibraryDocument& d) { return d.relevance; });
    EXPECT_TRUE(Lists(program, main, Rows(by_relevance, marks, true), &shown));
    pictest::ExpectPicture(shown, "scoring_feedback");
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

}  // namespace
