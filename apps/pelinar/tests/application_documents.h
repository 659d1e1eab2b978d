// The documents of a search as the search library leaves them in the
// application's folder (its result database, re-scored and ranked by
// feedback as the application asks it to), and as the main screen's list
// shows them, read back from its pictures: what the application's tests
// compare.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "apps/pelinar/tests/application_fixture.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "host/base/byte_order.h"
#include "host/files/registry_store.h"
#include "search/bridge/result_reader.h"
#include "search/rescore/relevance_feedback.h"
#include "search/rescore/rescore.h"
#include "search/spec/spec_sets.h"
#include "search/spec/user_spec.h"

namespace apptest {

struct Document {
    std::uint32_t number = 0;
    std::int32_t scores[6] = {};  // final, methods 1-5
    std::int32_t relevance = 0;   // from the last feedback
    std::string title, url;
};

// The lines of the search's "[User Query Strings]" section that are not
// empty.
inline std::uint32_t QueryCount(const fs::path& dir) {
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
inline std::vector<Document> LibraryDocuments(const fs::path& dir) {
    const std::uint32_t queries = QueryCount(dir);
    results::ResultReader db;
    std::string error;
    EXPECT_TRUE(db.Open((dir / "search.vtd").string(), &error)) << error;
    std::vector<Document> docs;
    std::vector<std::int32_t> row;
    for (std::uint32_t d = 1; d <= db.Documents(); ++d) {
        Document doc;
        doc.number = d;
        if (db.Row("finalscore", d, &row) && !row.empty()) doc.scores[0] = row[0];
        for (int m = 0; m < 5; ++m)
            if (db.Row(results::kMethodArrays[m], d, &row))
                doc.scores[1 + m] = results::MethodScore(row, queries);
        if (db.Row("relevance", d, &row) && !row.empty()) doc.relevance = row[0];
        doc.title = db.Text("urltitle", d);
        doc.url = db.Url(d);
        docs.push_back(std::move(doc));
    }
    return docs;
}

// The search's files as it left them copied into dir/lib, for the library
// to work on what the application works on.
inline fs::path CopyOfSearch(const fs::path& dir) {
    const fs::path lib = dir / "lib";
    fs::create_directory(lib);
    for (const char* f : {"search.vtd", "search.ifs", "search.spc", "engine2.une", "lexicon.ifs"})
        fs::copy_file(dir / f, lib / f, fs::copy_options::overwrite_existing);
    return lib;
}

// The working directory for a while (the library reads a specification's
// engine file and the lexicon from it).
class InFolder {
  public:
    explicit InFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(old_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    fs::path old_;
};

// The search library on a copy of a finished search (CopyOfSearch): the
// settings the re-scoring dialog leaves for method 4 alone, re-scoring,
// then feedback on the documents `marks` when there are any; the documents
// as they are then.
inline std::vector<Document> LibraryRescored(const fs::path& lib,
                                             const std::vector<std::int32_t>& marks) {
    {
        InFolder in(lib);
        search::UserSpecPtr spec(search::LoadUserSpecifications("search.spc"));
        EXPECT_NE(spec, nullptr);
        if (spec == nullptr) return {};
        search::SpecValueSet* values = search::UserSpecGetApplicationValues(spec.get());
        for (const char* key :
             {"MethodSelection", "MultipleMethods", "WeightSource", "WeightMethod"})
            search::SpecAddKey(values, key, std::strcmp(key, "MethodSelection") == 0 ? "4" : "0");
        search::SpecAddKey(search::UserSpecGetApplicationStrings(spec.get()), "DatabaseName",
                           "search.vtd");
        EXPECT_EQ(search::RescoreResultDatabase(), 0);
        if (!marks.empty()) {
            EXPECT_EQ(search::MarkRelevantDocuments("search.vtd", marks), 0);
            EXPECT_EQ(search::RunRelevanceFeedback(), 0);
        }
    }
    return LibraryDocuments(lib);
}

// The text of the page the result database stores for `url` (its page
// store's URL set: offset and length of the page's bytes), its tags
// dropped and its blanks run together; empty when it has none.
inline std::string StoredPageText(const fs::path& dir, const std::string& url) {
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

// The main screen's document list (client area): its columns' left edges
// and widths, the middle of their headings, the first row's top, the rows'
// height and the rows it shows at once.
struct Column {
    int left, width;
};
enum ListColumn { kFinal, kMebir, kEbir, kBool, kVsm, kFuzzy, kRel, kMark, kTitle, kAddress };
inline constexpr Column kColumns[] = {{12, 48},  {60, 48},  {108, 48}, {156, 48},  {204, 48},
                                      {252, 48}, {300, 40}, {340, 16}, {356, 200}, {556, 54}};
inline constexpr int kHeadingY = 225, kFirstRowTop = 235, kRowHeight = 17, kRowsShown = 6;
// The middle of row `row` (from 0), and of a column's heading.
inline constexpr int RowY(int row) {
    return kFirstRowTop + row * kRowHeight + kRowHeight / 2;
}
inline constexpr int ColumnX(ListColumn c) {
    return kColumns[c].left + kColumns[c].width / 2;
}
// The HTML view's first line of text after a page's heading.
inline constexpr int kViewLeft = 14, kViewTop = 436, kViewWidth = 610, kViewLine = 20;

using ListRow = std::vector<std::string>;  // a text per column

// Row `row` (from 0) of the list as shown.
inline ListRow ShownRow(const host::Picture& shown, int row) {
    ListRow cells;
    for (const Column& c : kColumns)
        cells.push_back(
            TextIn(shown, c.left + 1, kFirstRowTop + row * kRowHeight, c.width - 3, kRowHeight));
    return cells;
}

inline std::vector<ListRow> ShownRows(const host::Picture& shown) {
    std::vector<ListRow> rows;
    for (int row = 0; row < kRowsShown; ++row)
        rows.push_back(ShownRow(shown, row));
    return rows;
}

// What the list shows of documents in that order, those of `marks` marked
// (its first rows; empty ones after the last document).
inline std::vector<ListRow> Rows(const std::vector<Document>& docs,
                                 const std::vector<std::int32_t>& marks = {}) {
    const auto fits = [](const std::string& text, ListColumn c) {
        return text.substr(0, static_cast<std::size_t>((kColumns[c].width - 4) / kCellWidth));
    };
    std::vector<ListRow> rows;
    for (const Document& d : docs) {
        if (static_cast<int>(rows.size()) == kRowsShown) break;
        ListRow row;
        for (const std::int32_t s : d.scores)
            row.push_back(std::to_string(s));
        row.push_back(std::to_string(d.relevance));
        const bool marked = std::find(marks.begin(), marks.end(), d.number) != marks.end();
        row.push_back(marked ? "*" : "");
        row.push_back(fits(d.title, kTitle));
        row.push_back(fits(d.url, kAddress));
        rows.push_back(std::move(row));
    }
    while (static_cast<int>(rows.size()) < kRowsShown)
        rows.emplace_back(std::size(kColumns));
    return rows;
}

// Rows as a table: "|cell|cell|...|" a line.
inline std::string Table(const std::vector<ListRow>& rows) {
    std::string text;
    for (const ListRow& row : rows) {
        for (const std::string& cell : row)
            text += "|" + cell;
        text += "|\n";
    }
    return text;
}

// Waits until the list's first rows, in the pictures `look(&picture)`
// gives, are `rows` (procedures run after the input that starts them is
// taken); *shown is the last picture.
template <class Look>
::testing::AssertionResult ListShows(Look look, const std::vector<ListRow>& rows,
                                     host::Picture* shown) {
    std::vector<ListRow> seen;
    if (WaitFor([&] { return look(shown) && (seen = ShownRows(*shown)) == rows; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the list shows\n"
                                         << Table(seen) << "and should show\n"
                                         << Table(rows);
}

// The same in the pictures of the program's main window.
inline ::testing::AssertionResult Lists(Program& program, HWND main,
                                        const std::vector<ListRow>& rows, host::Picture* shown) {
    ::testing::AssertionResult listed =
        ListShows([&](host::Picture* p) { return program.PictureOf(main, p); }, rows, shown);
    if (!listed) listed << program.Errors();
    return listed;
}

// Documents ordered by a score, highest first; ties in alphabetical order
// of title and address, as the list orders them.
template <class Score>
std::vector<Document> OrderedBy(std::vector<Document> docs, Score score) {
    std::stable_sort(docs.begin(), docs.end(), [&](const Document& a, const Document& b) {
        if (score(a) != score(b)) return score(a) > score(b);
        return std::tie(a.title, a.url) < std::tie(b.title, b.url);
    });
    return docs;
}

// Ordered by column c of the list: scores highest first, the title in
// alphabetical order (ties by address), the address in alphabetical order.
inline std::vector<Document> OrderedBy(std::vector<Document> docs, ListColumn c) {
    if (c == kTitle || c == kAddress) {
        std::sort(docs.begin(), docs.end(), [c](const Document& a, const Document& b) {
            return c == kAddress ? a.url < b.url
                                 : std::tie(a.title, a.url) < std::tie(b.title, b.url);
        });
        return docs;
    }
    if (c == kRel) return OrderedBy(std::move(docs), [](const Document& d) { return d.relevance; });
    return OrderedBy(std::move(docs), [c](const Document& d) { return d.scores[c]; });
}

// The web browser the host starts for an address: a program in `dir` that
// writes its arguments, one a line, to dir/opened.txt, registered as the
// program's browser in its registry (dir/registry).
inline void RecordingBrowser(const fs::path& dir) {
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
}

// The demonstration search run to its end in the application.
struct DemoSearched {
    DemoSearched() { ServeDemoWeb(&web); }
    void Run() {
        ASSERT_NO_FATAL_FAILURE(run.Search());
        ASSERT_TRUE(WaitFor([&] { return !run.program.HasChildren(); })) << run.program.Errors();
        // The documents are listed before the line says so.
        host::Picture shown;
        ASSERT_TRUE(ProgressShows(run.program, run.main, "Search complete.", &shown));
        docs = LibraryDocuments(run.app.dir.path());
        ASSERT_GE(docs.size(), 8u) << "the demonstration search stores nine documents";
    }
    host::Picture Picture() { return Picture(run.main); }
    host::Picture Picture(HWND window) {
        host::Picture shown;
        EXPECT_TRUE(run.program.PictureOf(window, &shown)) << run.program.Errors();
        return shown;
    }
    web::LoopbackWeb web;
    WithWorker run{web.port()};
    std::vector<Document> docs;
};

}  // namespace apptest
