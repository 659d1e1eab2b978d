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

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "apps/pelinar/tests/application_fixture.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "host/base/byte_order.h"
#include "host/files/registry_store.h"
#include "platform/tests/picture_check.h"
#include "search/bridge/result_reader.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The document list of the main screen: its columns' left edges and
// widths (final score, methods 1-5, title, address), the first row's top
// and the rows' height, and the rows it shows at once.
struct Column {
    int left, width;
};
constexpr Column kColumns[8] = {{12, 48},  {60, 48},  {108, 48},  {156, 48},
                                {204, 48}, {252, 48}, {356, 200}, {556, 54}};
constexpr int kFirstRowTop = 235, kRowHeight = 17, kRowsShown = 6;
// The middle of a column's heading, and of row `row` (from 0).
constexpr int kHeadingY = 225;
int RowY(int row) {
    return kFirstRowTop + row * kRowHeight + kRowHeight / 2;
}
// The middle of the filter's fields (lowest final score, text) and of its
// button.
constexpr int kFilterY = 204, kLowestX = 236, kTextX = 444, kFilterX = 586;
// The HTML view's first line of text after a page's heading.
constexpr int kViewLeft = 14, kViewTop = 436, kViewWidth = 610, kViewLine = 20;

struct Document {
    std::uint32_t number = 0;
    std::int32_t scores[6] = {};  // final, methods 1-5
    std::string title, url;
};

// The lines of the search's "[User Query Strings]" section that are not
// empty.
std::uint32_t QueryCount(const fs::path& dir) {
    std::istringstream in(Slurp((dir / "search.spc").string()));
    std::uint32_t n = 0;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (inside && line == "END") break;
        if (inside && !line.empty()) ++n;
        inside = inside || line == "[User Query Strings]";
    }
    return n;
}

// Every document of the folder's result database as the search library
// reads it, each method's score the rounded mean over the search's
// non-empty queries.
std::vector<Document> LibraryDocuments(const fs::path& dir) {
    const std::uint32_t queries = QueryCount(dir);
    EXPECT_EQ(queries, 1u) << "the demonstration search has one query";
    results::ResultReader db;
    std::string error;
    EXPECT_TRUE(db.Open((dir / "search.vtd").string(), &error)) << error;
    std::vector<Document> docs;
    for (std::uint32_t d = 1; d <= db.Documents(); ++d) {
        Document doc;
        doc.number = d;
        std::vector<std::int32_t> row;
        if (db.Row("finalscore", d, &row) && !row.empty()) doc.scores[0] = row[0];
        for (int m = 0; m < 5; ++m)
            if (db.Row(results::kMethodArrays[m], d, &row))
                doc.scores[1 + m] = results::MethodScore(row, queries);
        doc.title = db.Text("urltitle", d);
        doc.url = db.Url(d);
        docs.push_back(doc);
    }
    return docs;
}

// The text of the page the result database stores for `url` (its page
// store's URL set: offset and length of the page's bytes), its tags
// dropped and its blanks run together; empty when it has none.
std::string StoredPageText(const fs::path& dir, const std::string& url) {
    IfsConfig* config = IfsConfigCreate(0, 0);
    IfsStore* store = IfsOpen((dir / "search.ifs").c_str(), config, kIfsReadOnly);
    std::string page;
    if (store != nullptr) {
        if (KeySet* urls = KeySetOpenAt(store, 1)) {
            if (const std::uint8_t* prefix =
                    KeySetFind(urls, url.data(), static_cast<int>(url.size()), 0, nullptr)) {
                page.resize(le::Get32(prefix + 4));
                if (IfsReadBytes(store, page.data(), le::Get32(prefix),
                                 static_cast<int>(page.size())) == 0)
                    page.clear();
            }
            (void)KeySetClose(urls, nullptr);
        }
        (void)IfsClose(store, nullptr);
    }
    IfsConfigFree(config);
    std::string text;
    bool in_tag = false;
    for (const char c : page) {
        if (c == '<') in_tag = true;
        const bool blank = in_tag || c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (blank && !text.empty() && text.back() != ' ') text += ' ';
        if (!blank) text += c;
        if (c == '>') in_tag = false;
    }
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first);
}

// Ordered by column c (0 final score, 1-5 methods, 6 title, 7 address):
// scores highest first, texts in alphabetical order; ties in alphabetical
// order of title, then address.
std::vector<Document> OrderedBy(std::vector<Document> docs, int c) {
    std::sort(docs.begin(), docs.end(), [c](const Document& a, const Document& b) {
        if (c < 6 && a.scores[c] != b.scores[c]) return a.scores[c] > b.scores[c];
        if (c == 7) return a.url < b.url;
        if (a.title != b.title) return a.title < b.title;
        return a.url < b.url;
    });
    return docs;
}

// The cells of row `row` as the list shows them.
std::vector<std::string> ShownRow(const host::Picture& shown, int row) {
    std::vector<std::string> cells;
    for (const Column& c : kColumns)
        cells.push_back(
            TextIn(shown, c.left + 1, kFirstRowTop + row * kRowHeight, c.width - 3, kRowHeight));
    return cells;
}

// A document's cells as its row shows them: texts cut to their column.
std::vector<std::string> RowOf(const Document& d) {
    std::vector<std::string> cells;
    for (std::int32_t s : d.scores)
        cells.push_back(std::to_string(s));
    const auto fits = [](const std::string& text, const Column& c) {
        return text.substr(0, static_cast<std::size_t>((c.width - 4) / kCellWidth));
    };
    cells.push_back(fits(d.title, kColumns[6]));
    cells.push_back(fits(d.url, kColumns[7]));
    return cells;
}

// The list shows `docs` in order from its first row.
void ExpectListed(const host::Picture& shown, const std::vector<Document>& docs,
                  const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_FALSE(docs.empty());
    for (std::size_t i = 0; i < static_cast<std::size_t>(kRowsShown); ++i) {
        const std::vector<std::string> got = ShownRow(shown, static_cast<int>(i));
        if (i >= docs.size()) {
            EXPECT_EQ(got, std::vector<std::string>(got.size())) << "row " << i + 1 << " is empty";
            continue;
        }
        const std::vector<std::string> want = RowOf(docs[i]);
        for (std::size_t c = 0; c < want.size(); ++c)
            EXPECT_EQ(got[c].substr(0, want[c].size()), want[c])
                << "row " << i + 1 << ", column " << c + 1;
    }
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

// The demonstration search run to its end in the application.
struct Searched {
    Searched() {
        EXPECT_TRUE(web.listening());
        std::string error;
        EXPECT_EQ(web::LoadWebManifest(std::string(PEL_DEMO_DIR) + "/web.map", &web, &error), 0)
            << error;
    }
    void Run() {
        ASSERT_NO_FATAL_FAILURE(run.Search());
        ASSERT_TRUE(WaitFor([&] { return !run.program.HasChildren(); })) << run.program.Errors();
        // The documents are listed before the line says so.
        host::Picture shown;
        ASSERT_TRUE(ProgressShows(run.program, run.main, "Search complete.", &shown));
        docs = LibraryDocuments(run.app.dir.path());
        ASSERT_GE(docs.size(), 8u) << "the demonstration search stores nine documents";
    }
    host::Picture Picture() {
        host::Picture shown;
        EXPECT_TRUE(run.program.PictureOf(run.main, &shown)) << run.program.Errors();
        return shown;
    }
    web::LoopbackWeb web;
    WithWorker run{web.port()};
    std::vector<Document> docs;
};

TEST(ApplicationResults, TheDocumentsOfTheSearchAreListedByFinalScoreAndSortedByAnyColumn) {
    Searched s;
    ASSERT_NO_FATAL_FAILURE(s.Run());
    // Its last notices lie in the queue before the request for the picture.
    host::Picture shown = s.Picture();
    ExpectListed(shown, OrderedBy(s.docs, 0), "after the search");
    pictest::ExpectPicture(shown, "application_documents");

    // A click on the heading of method 4.
    PointAndClick(s.run.main, kColumns[4].left + kColumns[4].width / 2, kHeadingY);
    shown = s.Picture();
    ExpectListed(shown, OrderedBy(s.docs, 4), "by method 4");
    pictest::ExpectPicture(shown, "application_sorted_vsm");
    // The Results menu by keys: by title, then by final score again.
    MenuKeys(s.run.main, 'r', 't');
    shown = s.Picture();
    ExpectListed(shown, OrderedBy(s.docs, 6), "by title");
    MenuKeys(s.run.main, 'r', 's');
    ExpectListed(s.Picture(), OrderedBy(s.docs, 0), "by final score");

    // Filtered: a final score of at least 60, then also "PIE" in the title
    // or address, each typed and Filter clicked at once: the field stores
    // its text when the button, outside the tab order, refuses the focus.
    PointAndClick(s.run.main, kLowestX, kFilterY);
    Type(s.run.main, "60");
    PointAndClick(s.run.main, kFilterX, kFilterY);
    const std::vector<Document> sixty = Filtered(OrderedBy(s.docs, 0), 60, "");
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
    EXPECT_EQ(ShownRow(shown, 0)[6], "");
    EXPECT_EQ(ShownRow(shown, 1), std::vector<std::string>(8));
    // Results, Show All.
    MenuKeys(s.run.main, 'r', 'a');
    ExpectListed(s.Picture(), OrderedBy(s.docs, 0), "all again");
    EXPECT_EQ(s.run.program.Errors().find("MessageBox"), std::string::npos)
        << s.run.program.Errors();
    ExpectCleanEnd(s.run.program, s.run.main);

    // Started again in the folder: the database's documents are listed.
    Program again(s.run.app.dir.path(), "");
    const HWND main = again.MainWindow();
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(again, main, &shown));
    ExpectListed(shown, OrderedBy(s.docs, 0), "started again");
    ExpectCleanEnd(again, main);
}

TEST(ApplicationResults, ASelectedDocumentShowsItsTextAndOpensInTheBrowser) {
    Searched s;
    // The browser the host starts for an address: a program that records
    // its arguments, one a line.
    const fs::path dir = s.run.app.dir.path();
    const fs::path browser = dir / "record browser";
    std::ofstream(browser) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                           << (dir / "opened.part").string() << "'\nmv '"
                           << (dir / "opened.part").string() << "' '"
                           << (dir / "opened.txt").string() << "'\n";
    ASSERT_EQ(chmod(browser.c_str(), 0755), 0);
    setenv("PELINAR_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string command = "\"" + browser.string() + "\" \"%1\"";
    ASSERT_EQ(RegSetValueEx(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>(command.size() + 1)),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(s.Run());
    const std::vector<Document> listed = OrderedBy(s.docs, 0);

    // A click on the second row: its document's stored page, as text.
    PointAndClick(s.run.main, kColumns[6].left + 40, RowY(1));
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
