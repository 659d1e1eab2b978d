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

#include <cstdint>
#include <string>
#include <vector>

#include "apps/pelinar/tests/application_documents.h"
#include "platform/tests/picture_check.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The re-scoring dialog (its client area): the methods' rows, Re-score.
constexpr int kMethodX = 100, kFirstMethodY = 42;
constexpr int kRescoreX = 204, kRescoreY = 237, kKeepX = 108;

TEST(ApplicationScoring, RescoresWithMethodFourAndRanksByFeedbackOnMarkedDocuments) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    WithWorker run(web.port());
    Program& program = run.program;
    const HWND main = run.main;
    ASSERT_NO_FATAL_FAILURE(run.Search());
    ASSERT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    host::Picture shown;
    ASSERT_TRUE(ProgressShows(program, main, "Search complete.", &shown));
    // The search's files as it left them, for the library.
    const fs::path lib = CopyOfSearch(run.app.dir.path());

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
    const std::vector<Document> rescored = LibraryRescored(lib, {});
    ASSERT_GE(rescored.size(), 3u);
    const std::vector<Document> by_final = OrderedBy(rescored, kFinal);
    EXPECT_TRUE(Lists(program, main, Rows(by_final), &shown));
    pictest::ExpectPicture(shown, "scoring_rescored");

    // Two documents marked, each chosen by the pointer and marked by
    // Results, Mark document (by keys): the first row, then the third.
    // (A command runs a procedure, which takes keys typed meanwhile as its
    // own: each step waits until the program has drawn what it did.)
    PointAndClick(main, kColumns[kTitle].left + 40, RowY(0));
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'r', 'k'));
    const std::vector<std::int32_t> first = {static_cast<std::int32_t>(by_final[0].number)};
    EXPECT_TRUE(Lists(program, main, Rows(by_final, first), &shown));
    PointAndClick(main, kColumns[kTitle].left + 40, RowY(2));
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'r', 'k'));
    const std::vector<std::int32_t> marks = {static_cast<std::int32_t>(by_final[0].number),
                                             static_cast<std::int32_t>(by_final[2].number)};
    EXPECT_TRUE(Lists(program, main, Rows(by_final, marks), &shown));
    pictest::ExpectPicture(shown, "scoring_marked");

    // Feedback: the list by the relevance the library gives for the same
    // marks.
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'r', 'f'));
    const std::vector<Document> fed = LibraryRescored(lib, marks);
    ASSERT_TRUE(ProgressShows(program, main, "Documents ranked by their likeness to the 2 marked.",
                              &shown));
    EXPECT_TRUE(Lists(program, main, Rows(OrderedBy(fed, kRel), marks), &shown));
    pictest::ExpectPicture(shown, "scoring_feedback");
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

// Keep: the method chosen (3, Boolean) goes into the search without
// re-scoring anything, and the next search scores by it.
TEST(ApplicationScoring, TheMethodKeptGoesIntoTheNextSearch) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    WithWorker run(web.port());
    Program& program = run.program;
    const HWND main = run.main;
    const std::string empty = Slurp(run.app.dir / "search.vtd");
    const std::vector<HWND> known = OtherWindows(main);
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'r', 'r'));
    const HWND dialog = WaitForWindow(main, known);
    ASSERT_NE(dialog, 0u) << program.Errors();
    PointAndClick(dialog, kMethodX, kFirstMethodY + 2 * kRowHeight);
    host::Picture shown;
    ASSERT_TRUE(program.PictureOf(dialog, &shown)) << program.Errors();
    PointAndClick(dialog, kKeepX, kRescoreY);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << program.Errors();
    ASSERT_TRUE(
        ProgressShows(program, main, "Scoring method 3 is kept for the next search.", &shown));
    EXPECT_EQ(Slurp(run.app.dir / "search.vtd"), empty);

    ASSERT_NO_FATAL_FAILURE(run.Search());
    ASSERT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    ASSERT_TRUE(ProgressShows(program, main, "Search complete.", &shown));
    EXPECT_NE(Slurp(run.app.dir / "search.spc").find("MethodSelection|3\n"), std::string::npos);
    // With the Boolean method a page the query does not match scores 0 and
    // is not kept (the demonstration's cider and cherry pages among them).
    const std::vector<Document> docs = LibraryDocuments(run.app.dir.path());
    ASSERT_GE(docs.size(), 3u);
    for (const Document& d : docs)
        EXPECT_EQ(d.scores[3], 100) << d.title;
    EXPECT_TRUE(Lists(program, main, Rows(OrderedBy(docs, kFinal)), &shown));
    ExpectCleanEnd(program, main);
}

}  // namespace
