// The application's documents (apps/pelinar/app/results.tsf), driven as a
// user drives them, headless: after a real search the main screen's list
// holds every document of the result database with the final score, the
// five methods' scores, title and address that the search library reads
// from it, ordered by final score; a click on a column heading (or the
// Results menu by keys) orders them by that column; the fields above the
// list keep those of a lowest final score and a text; a click on a row shows
// that document's stored text in the HTML view; the Results menu opens it
// in the web browser (a recording program here), which gets the address as
// one argument; and a later start in the same folder lists the database's
// documents again. What the screen shows is read back from its pictures,
// which are also compared with fixtures on the built-in font.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "apps/pelinar/tests/application_documents.h"
#include "platform/tests/picture_check.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The middle of the filter's fields (lowest final score, text) and of its
// button.
constexpr int kFilterY = 204, kLowestX = 236, kTextX = 444, kFilterX = 586;

// The list shows `docs` in order from its first row.
void ExpectListed(const host::Picture& shown, const std::vector<Document>& docs,
                  const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_FALSE(docs.empty());
    const std::vector<ListRow> seen = ShownRows(shown), rows = Rows(docs);
    EXPECT_EQ(seen, rows) << "the list shows\n"
                          << Table(seen) << "and should show\n"
                          << Table(rows);
}

// Those with a final score of at least `lowest` whose title or address
// holds `text` in any case.
std::vector<Document> Filtered(const std::vector<Document>& docs, int lowest,
                               const std::string& text) {
    const auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    std::vector<Document> kept;
    for (const Document& d : docs)
        if (d.scores[0] >= lowest && (upper(d.title).find(upper(text)) != std::string::npos ||
                                      upper(d.url).find(upper(text)) != std::string::npos))
            kept.push_back(d);
    return kept;
}

// Characters typed, as the keyboard sends them.
void Type(HWND window, const std::string& text) {
    for (const char c : text)
        ASSERT_TRUE(PostMessage(window, WM_CHAR, static_cast<unsigned char>(c), 1));
}

using Searched = DemoSearched;

TEST(ApplicationResults, TheDocumentsOfTheSearchAreListedByFinalScoreAndSortedByAnyColumn) {
    Searched s;
    ASSERT_NO_FATAL_FAILURE(s.Run());
    // Its last notices lie in the queue before the request for the picture.
    host::Picture shown = s.Picture();
    ExpectListed(shown, OrderedBy(s.docs, kFinal), "after the search");
    pictest::ExpectPicture(shown, "application_documents");

    // A click on the heading of method 4.
    PointAndClick(s.run.main, ColumnX(kVsm), kHeadingY);
    shown = s.Picture();
    ExpectListed(shown, OrderedBy(s.docs, kVsm), "by method 4");
    pictest::ExpectPicture(shown, "application_sorted_vsm");
    // The Results menu by keys: by title, then by final score again.
    MenuKeys(s.run.main, 'r', 't');
    shown = s.Picture();
    ExpectListed(shown, OrderedBy(s.docs, kTitle), "by title");
    MenuKeys(s.run.main, 'r', 's');
    ExpectListed(s.Picture(), OrderedBy(s.docs, kFinal), "by final score");

    // Filtered: a final score of at least 60, then also "PIE" in the title
    // or address, each typed and Filter clicked at once: the field stores
    // its text when the button, outside the tab order, refuses the focus.
    PointAndClick(s.run.main, kLowestX, kFilterY);
    Type(s.run.main, "60");
    PointAndClick(s.run.main, kFilterX, kFilterY);
    const std::vector<Document> sixty = Filtered(OrderedBy(s.docs, kFinal), 60, "");
    ASSERT_GT(sixty.size(), 1u);
    ASSERT_LT(sixty.size(), s.docs.size());
    ExpectListed(s.Picture(), sixty, "60 and more");
    PointAndClick(s.run.main, kTextX, kFilterY);
    Type(s.run.main, "PIE");
    PointAndClick(s.run.main, kFilterX, kFilterY);
    const std::vector<Document> pies = Filtered(sixty, 60, "PIE");
    ASSERT_LT(pies.size(), sixty.size());
    shown = s.Picture();
    ExpectListed(shown, pies, "60 and more, with pie");
    pictest::ExpectPicture(shown, "application_filtered");
    // A text no document holds: one empty row, not every element of the
    // documents' arrays.
    PointAndClick(s.run.main, kTextX, kFilterY);
    Type(s.run.main, "X");
    PointAndClick(s.run.main, kFilterX, kFilterY);
    shown = s.Picture();
    EXPECT_EQ(ShownRow(shown, 0)[kTitle], "");
    EXPECT_EQ(ShownRow(shown, 1), ListRow(std::size(kColumns)));
    // Results, Show All.
    MenuKeys(s.run.main, 'r', 'a');
    ExpectListed(s.Picture(), OrderedBy(s.docs, kFinal), "all again");
    EXPECT_EQ(s.run.program.Errors().find("MessageBox"), std::string::npos)
        << s.run.program.Errors();
    ExpectCleanEnd(s.run.program, s.run.main);

    // Started again in the folder: the database's documents are listed.
    Program again(s.run.app.dir.path(), "");
    const HWND main = again.MainWindow();
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(again, main, &shown));
    ExpectListed(shown, OrderedBy(s.docs, kFinal), "started again");
    ExpectCleanEnd(again, main);
}

TEST(ApplicationResults, ASelectedDocumentShowsItsTextAndOpensInTheBrowser) {
    Searched s;
    const fs::path dir = s.run.app.dir.path();
    ASSERT_NO_FATAL_FAILURE(RecordingBrowser(dir));
    ASSERT_NO_FATAL_FAILURE(s.Run());
    const std::vector<Document> listed = OrderedBy(s.docs, kFinal);

    // A click on the second row: its document's stored page, as text.
    PointAndClick(s.run.main, kColumns[kTitle].left + 40, RowY(1));
    host::Picture shown = s.Picture();
    const std::string page = StoredPageText(dir, listed[1].url);
    ASSERT_FALSE(page.empty()) << "the database holds the document's page";
    const std::string line = TextIn(shown, kViewLeft, kViewTop, kViewWidth, kViewLine);
    EXPECT_GT(line.size(), 40u) << line;
    EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
    pictest::ExpectPicture(shown, "application_document_shown");

    // Results, Open in Browser: the address is one argument.
    MenuKeys(s.run.main, 'r', 'o');
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "opened.txt"); })) << s.run.program.Errors();
    EXPECT_EQ(Slurp((dir / "opened.txt").string()), listed[1].url + "\n");
    ExpectCleanEnd(s.run.program, s.run.main);
}

}  // namespace
