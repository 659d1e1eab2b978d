// Result databases in the application, driven by injected input after a
// real search against the loopback web, the file dialogs answered by
// script: the search, its query changed, re-run into a new database lists
// the documents the search library builds from the same pages on a copy
// (into an empty database of its own) and leaves the old one as it was; a
// re-run that fails leaves no file. The earlier database opened lists its
// documents, re-scoring then changes that database and no other, and a
// later search lists the worker's database again. A copy holds the same
// documents and opens in the list. Refused, changing no file: any of them
// while a search runs, a name whose files are there or that is too long, a
// database that cannot be read or copied. Pictures against fixtures on the
// built-in font where the screen matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "apps/pelinar/tests/application_documents.h"
#include "apps/pelinar/tests/application_fixture.h"
#include "platform/tests/picture_check.h"
#include "search/bridge/result_reader.h"
#include "search/micro/micro_search.h"
#include "search/micro/vtd_creator.h"
#include "search/rescore/rescore.h"
#include "search/scoring/query_parser.h"
#include "search/spec/spec_sets.h"
#include "search/spec/user_spec.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// A document as the search library reads it: final score, methods 1-5.
struct Document {
    std::int32_t scores[6] = {};
    std::string title, url;
    bool operator==(const Document&) const = default;
};

// Every document of a result database (the demonstration search has one
// query), in the list's order: final score, highest first; ties in
// alphabetical order of title and address.
std::vector<Document> LibraryDocuments(const fs::path& vtd) {
    results::ResultReader db;
    std::string error;
    EXPECT_TRUE(db.Open(vtd.string(), &error)) << error;
    std::vector<Document> docs;
    std::vector<std::int32_t> row;
    for (std::uint32_t d = 1; d <= db.Documents(); ++d) {
        Document doc;
        if (db.Row("finalscore", d, &row) && !row.empty()) doc.scores[0] = row[0];
        for (int m = 0; m < 5; ++m)
            if (db.Row(results::kMethodArrays[m], d, &row))
                doc.scores[1 + m] = results::MethodScore(row, 1);
        doc.title = db.Text("urltitle", d);
        doc.url = db.Url(d);
        docs.push_back(std::move(doc));
    }
    std::sort(docs.begin(), docs.end(), [](const Document& a, const Document& b) {
        if (a.scores[0] != b.scores[0]) return a.scores[0] > b.scores[0];
        return std::tie(a.title, a.url) < std::tie(b.title, b.url);
    });
    return docs;
}

// The documents' list of the main screen (client area): the columns of the
// final score, methods 1-5 and title (left edge, width), the first row's
// top, the rows' height and the rows compared.
struct Column {
    int left, width;
};
constexpr Column kColumns[] = {{12, 48},  {60, 48},  {108, 48}, {156, 48},
                               {204, 48}, {252, 48}, {356, 200}};
constexpr int kFirstRowTop = 235, kRowHeight = 17, kRows = 6;
// The Queries list's first row, Edit..., and the query screen's field and
// Change (its own client area).
constexpr int kQueryX = 100, kFirstQueryY = 72, kEditX = 272, kEditY = 52;
constexpr int kFieldX = 380, kFieldY = 45, kChangeX = 57, kButtonY = 88;
// The re-scoring dialog (its client area): the methods' rows, Re-score.
constexpr int kMethodX = 100, kFirstMethodY = 42, kRescoreX = 204, kRescoreY = 237;

using Rows = std::vector<std::vector<std::string>>;

// What the list shows of the documents (its first rows; blank rows after
// the last document). Without documents it shows one row of zeros.
Rows Expected(const std::vector<Document>& docs) {
    Rows rows;
    for (std::size_t r = 0; r < kRows; ++r) {
        std::vector<std::string> row;
        for (std::size_t c = 0; c < std::size(kColumns); ++c) {
            if (docs.empty() && r == 0) {
                row.push_back(c + 1 < std::size(kColumns) ? "0" : "");
            } else if (r >= docs.size()) {
                row.push_back("");
            } else if (c + 1 < std::size(kColumns)) {
                row.push_back(std::to_string(docs[r].scores[c]));
            } else {
                row.push_back(docs[r].title.substr(0, (kColumns[c].width - 4) / kCellWidth));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

Rows Shown(const host::Picture& shown) {
    Rows rows;
    for (int r = 0; r < kRows; ++r) {
        std::vector<std::string> row;
        for (const Column& c : kColumns)
            row.push_back(
                TextIn(shown, c.left + 1, kFirstRowTop + r * kRowHeight, c.width - 3, kRowHeight));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Waits until the list's first rows are those of `docs`; *shown is the
// picture.
::testing::AssertionResult Lists(Program& program, HWND main, const std::vector<Document>& docs,
                                 host::Picture* shown) {
    const Rows rows = Expected(docs);
    Rows seen;
    if (WaitFor([&] { return program.PictureOf(main, shown) && (seen = Shown(*shown)) == rows; }))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "the list shows\n";
    for (const auto& row : seen) {
        for (const std::string& cell : row)
            failure << "|" << cell;
        failure << "|\n";
    }
    return failure << program.Errors();
}

// The bytes of the folder's result databases and searches, by name.
std::map<std::string, std::string> DatabaseFiles(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".vtd" || ext == ".ifs" || ext == ".spc")
            files[entry.path().filename().string()] = Slurp(entry.path().string());
    }
    return files;
}

// The application after a finished search of the demonstration web, its
// file dialogs answered from a file that grows as the test goes.
struct Searched {
    static std::map<std::string, std::string> Environment(const std::string& answers) {
        std::map<std::string, std::string> env = WithWorker::WorkerEnvironment();
        env["PELINAR_DIALOG_ANSWERS"] = answers;
        return env;
    }
    explicit Searched(int port) : app(DemoSpecification(port)) {}

    // The next dialog's answer: the name typed, then OK.
    void Answer(const std::string& name) const {
        std::ofstream(answers, std::ios::app) << "ok " << name << "\n";
    }

    // Search pressed, and the worker seen running.
    void Start() {
        ASSERT_EQ(vtd, 0);
        host::Picture shown;
        ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));
        Click(main, kSearchX, kSearchY);
        ASSERT_TRUE(WaitFor([&] { return program.HasChildren(); })) << program.Errors();
    }
    // The search's end seen.
    void End() {
        host::Picture shown;
        ASSERT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
        ASSERT_TRUE(ProgressShows(program, main, "Search complete.", &shown));
    }
    void Search() {
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_NO_FATAL_FAILURE(End());
    }

    AppFolder app;
    int vtd = WithWorker::ShipWorkerFiles(app);
    std::string answers = [this] {
        const std::string path = app.dir / "answers.txt";
        std::ofstream(path).flush();
        return path;
    }();
    Program program{app.dir.path(), "", {}, "", Environment(answers)};
    HWND main = program.MainWindow();
};

// The progress line once it starts with `start`: the rest of it.
std::string ProgressAfter(Program& program, HWND main, const std::string& start) {
    host::Picture shown;
    std::string seen;
    WaitFor([&] {
        seen = program.PictureOf(main, &shown)
                   ? TextIn(shown, kProgressLeft, kProgressTop, kProgressWidth, kProgressHeight)
                   : "";
        return seen.compare(0, start.size(), start) == 0;
    });
    EXPECT_EQ(seen.compare(0, start.size(), start), 0) << seen << "\n" << program.Errors();
    return seen.size() >= start.size() ? seen.substr(start.size()) : seen;
}

// The first query, `old`, changed to `text` on the query screen.
void ChangeQuery(Program& program, HWND main, const std::string& old, const std::string& text) {
    Click(main, kQueryX, kFirstQueryY);
    Click(main, kEditX, kEditY);
    const HWND query = WaitForWindow(main);
    ASSERT_NE(query, 0u) << program.Errors();
    Click(query, kFieldX, kFieldY);
    for (std::size_t i = 0; i < old.size(); ++i)
        ASSERT_TRUE(PostMessage(query, WM_CHAR, 8, 1));
    for (const char c : text)
        ASSERT_TRUE(PostMessage(query, WM_CHAR, static_cast<unsigned char>(c), 1));
    Click(query, kChangeX, kButtonY);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(query); })) << program.Errors();
}

TEST(ApplicationDatabase, ReRunsIntoANewDatabaseThenOpensTheEarlierOneAndRescoresIt) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    Searched run(web.port());
    Program& program = run.program;
    const HWND main = run.main;
    ASSERT_NO_FATAL_FAILURE(run.Search());
    const fs::path dir = run.app.dir.path();
    // The search's files as it left them, for the library.
    const fs::path lib = dir / "lib";
    fs::create_directory(lib);
    for (const char* f : {"search.vtd", "search.ifs", "engine2.une", "lexicon.ifs"})
        fs::copy_file(dir / f, lib / f);

    // A query the re-run cannot parse: it fails, and no file of the new
    // database or its search is left.
    ASSERT_NO_FATAL_FAILURE(ChangeQuery(program, main, "apple and pie", "(butter"));
    const std::map<std::string, std::string> searched = DatabaseFiles(dir);
    run.Answer("narrow");
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', 'r'));
    host::Picture shown;
    ASSERT_TRUE(ProgressShows(program, main,
                              "The re-run failed (code " +
                                  std::to_string(search::kQueryParentheses) +
                                  "); nothing was kept.",
                              &shown));
    EXPECT_EQ(DatabaseFiles(dir), searched);

    // The query changed to "butter"; File, Re-run into New Database, named
    // "narrow".
    ASSERT_NO_FATAL_FAILURE(ChangeQuery(program, main, "(butter", "butter"));
    run.Answer("narrow");
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', 'r'));
    const std::string count = ProgressAfter(program, main, "Re-run into the new database: ");
    // The search it ran under, saved beside the new database and naming it.
    const std::string saved = Slurp((dir / "narrow.spc").string());
    EXPECT_NE(saved.find("[User Query Strings]\nbutter\nEND\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("DatabaseName|narrow.vtd\n"), std::string::npos) << saved;
    // The library re-runs the same search from the same pages into an empty
    // database of the worker's sizes.
    fs::copy_file(dir / "narrow.spc", lib / "narrow.spc");
    {
        InFolder in(lib);
        ASSERT_EQ(search::VtdCreate("narrow.vtd", search::VtdSizes{}), 0);
        const int rc = search::RerunMicroSearch("search.vtd", "narrow.vtd");
        EXPECT_TRUE(rc == -2 || (rc >= 0 && rc <= 100)) << rc;
    }
    const std::vector<Document> narrow = LibraryDocuments(lib / "narrow.vtd");
    ASSERT_GE(narrow.size(), 2u);
    const std::vector<Document> earlier = LibraryDocuments(lib / "search.vtd");
    ASSERT_GT(earlier.size(), narrow.size()) << "every page without butter is left out";
    EXPECT_EQ(count, std::to_string(narrow.size()) + " documents.");
    EXPECT_TRUE(Lists(program, main, narrow, &shown));
    // A re-run finds no addresses: the earlier search's count is not shown.
    EXPECT_EQ(TextIn(shown, kProgressLeft, kProgressTop + kProgressHeight, kProgressWidth,
                     kProgressHeight),
              "Documents listed: " + std::to_string(narrow.size()));
    pictest::ExpectPicture(shown, "database_rerun");
    EXPECT_EQ(LibraryDocuments(dir / "narrow.vtd"), narrow);
    EXPECT_EQ(Slurp((dir / "search.vtd").string()), Slurp((lib / "search.vtd").string()));
    EXPECT_EQ(Slurp((dir / "search.ifs").string()), Slurp((lib / "search.ifs").string()));

    // File, Open Database: the earlier search's database is listed.
    run.Answer("search.vtd");
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', 'd'));
    ASSERT_TRUE(ProgressShows(
        program, main, "The database is opened: " + std::to_string(earlier.size()) + " documents.",
        &shown));
    EXPECT_TRUE(Lists(program, main, earlier, &shown));
    EXPECT_EQ(TextIn(shown, kProgressLeft, kProgressTop + kProgressHeight, kProgressWidth,
                     kProgressHeight),
              "Documents listed: " + std::to_string(earlier.size()));
    pictest::ExpectPicture(shown, "database_opened");

    // Re-scored with method 4 alone: the opened database changes as the
    // library changes a copy of it under the same search; the new one
    // stays as it was.
    const std::map<std::string, std::string> before = DatabaseFiles(dir);
    const std::vector<HWND> known = OtherWindows(main);
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'r', 'r'));
    const HWND dialog = WaitForWindow(main, known);
    ASSERT_NE(dialog, 0u) << program.Errors();
    PointAndClick(dialog, kMethodX, kFirstMethodY + 3 * kRowHeight);
    ASSERT_TRUE(program.PictureOf(dialog, &shown)) << program.Errors();
    PointAndClick(dialog, kRescoreX, kRescoreY);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << program.Errors();
    ASSERT_TRUE(ProgressShows(program, main, "Documents scored again with method 4.", &shown));
    {
        InFolder in(lib);
        search::UserSpecPtr spec(search::LoadUserSpecifications("narrow.spc"));
        ASSERT_NE(spec, nullptr);
        search::SpecValueSet* values = search::UserSpecGetApplicationValues(spec.get());
        for (const char* key : {"MultipleMethods", "WeightSource", "WeightMethod"})
            search::SpecAddKey(values, key, "0");
        search::SpecAddKey(values, "MethodSelection", "4");
        search::SpecAddKey(search::UserSpecGetApplicationStrings(spec.get()), "DatabaseName",
                           "search.vtd");
        ASSERT_EQ(search::RescoreResultDatabase(), 0);
    }
    const std::vector<Document> rescored = LibraryDocuments(lib / "search.vtd");
    EXPECT_TRUE(Lists(program, main, rescored, &shown));
    EXPECT_EQ(LibraryDocuments(dir / "search.vtd"), rescored);
    EXPECT_NE(rescored, earlier);
    const std::map<std::string, std::string> after = DatabaseFiles(dir);
    EXPECT_NE(after.at("search.vtd"), before.at("search.vtd"));
    for (const char* f : {"narrow.vtd", "narrow.ifs", "narrow.spc", "search.ifs"})
        EXPECT_EQ(after.at(f), before.at(f)) << f;

    // With the new database opened again, a search lists the database the
    // worker writes (which the engines, asked for butter, give nothing).
    run.Answer("narrow.vtd");
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', 'd'));
    ASSERT_TRUE(ProgressShows(
        program, main, "The database is opened: " + std::to_string(narrow.size()) + " documents.",
        &shown));
    ASSERT_NO_FATAL_FAILURE(run.Search());
    const std::vector<Document> again = LibraryDocuments(dir / "search.vtd");
    EXPECT_NE(again.size(), narrow.size());
    EXPECT_TRUE(Lists(program, main, again, &shown));
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

// A search saved under a name of its own runs into the result database of
// that name, made for it; the one of the search it was saved from stays as
// it was.
TEST(ApplicationDatabase, ASearchSavedUnderANameRunsIntoTheDatabaseOfThatName) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    Searched run(web.port());
    Program& program = run.program;
    const HWND main = run.main;
    const fs::path dir = run.app.dir.path();
    const std::string before = Slurp((dir / "search.vtd").string());
    run.Answer("apples.spc");
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', 'a'));
    host::Picture shown;
    ASSERT_TRUE(ProgressShows(program, main, "The search is saved.", &shown));
    EXPECT_FALSE(fs::exists(dir / "apples.vtd"));

    ASSERT_NO_FATAL_FAILURE(run.Search());
    const std::vector<Document> apples = LibraryDocuments(dir / "apples.vtd");
    ASSERT_GE(apples.size(), 3u);
    EXPECT_TRUE(Lists(program, main, apples, &shown));
    EXPECT_EQ(Slurp((dir / "search.vtd").string()), before);
    EXPECT_FALSE(fs::exists(dir / "search.ifs"));
    EXPECT_NE(Slurp((dir / "apples.spc").string()).find("[User Query Strings]\napple and pie\n"),
              std::string::npos);

    // Saved again under its own name, it is written; under another
    // search's name, nothing is.
    std::ofstream(dir / "other.spc") << "another search";
    ASSERT_NO_FATAL_FAILURE(ChangeQuery(program, main, "apple and pie", "butter"));
    run.Answer("other.spc");
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', 'a'));
    ASSERT_TRUE(ProgressShows(
        program, main, "A search of that name is there already: choose another name.", &shown));
    EXPECT_EQ(Slurp((dir / "other.spc").string()), "another search");
    run.Answer("apples.spc");
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', 'a'));
    ASSERT_TRUE(ProgressShows(program, main, "The search is saved.", &shown));
    EXPECT_NE(Slurp((dir / "apples.spc").string()).find("[User Query Strings]\nbutter\n"),
              std::string::npos);
    ExpectCleanEnd(program, main);
}

TEST(ApplicationDatabase, CopiesTheDatabaseAndRefusesNamesThatAreTaken) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    // A page held back (one the search never keeps) keeps it running.
    web::Page stall;
    stall.stall = true;
    web.Add("http://gardening.test/tomatoes.html", stall);
    Searched run(web.port());
    Program& program = run.program;
    const HWND main = run.main;
    ASSERT_NO_FATAL_FAILURE(run.Start());
    const fs::path dir = run.app.dir.path();
    // While the worker writes the database, none is worked on (no dialog
    // opens).
    host::Picture shown;
    ASSERT_TRUE(WaitFor([&] { return web.Stalled() == 1; }));
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', 'y'));
    EXPECT_TRUE(ProgressShows(program, main, "Wait until the search has ended.", &shown));
    web.Release();
    ASSERT_NO_FATAL_FAILURE(run.End());
    const std::vector<Document> searched = LibraryDocuments(dir / "search.vtd");
    ASSERT_GE(searched.size(), 3u);

    // File, Copy Database, named "kept": the file pair, byte for byte.
    run.Answer("kept");
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', 'y'));
    ASSERT_TRUE(ProgressShows(program, main, "The database is copied.", &shown));
    EXPECT_EQ(Slurp((dir / "kept.vtd").string()), Slurp((dir / "search.vtd").string()));
    EXPECT_EQ(Slurp((dir / "kept.ifs").string()), Slurp((dir / "search.ifs").string()));
    EXPECT_EQ(LibraryDocuments(dir / "kept.vtd"), searched);
    // It opens with the same documents.
    run.Answer("kept.vtd");
    ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', 'd'));
    ASSERT_TRUE(ProgressShows(
        program, main, "The database is opened: " + std::to_string(searched.size()) + " documents.",
        &shown));
    EXPECT_TRUE(Lists(program, main, searched, &shown));

    // Names whose files are there (a search's file too, for a re-run) and
    // databases that cannot be read: each refused, no file changed, the
    // list as it was. Each message differs from the one before it.
    std::ofstream(dir / "mine.spc", std::ios::binary) << Slurp((dir / "search.spc").string());
    std::ofstream(dir / "junk.vtd", std::ios::binary) << "not a database";
    const std::string taken = "A database of that name is there already.";
    const std::string taken_too = "A database or search of that name is there already.";
    const std::string unread = "That database could not be read.";
    // A name longer than the list's database name holds would be cut short.
    const std::string too_long = "That name is too long.";
    const std::string long_name(251, 'n');
    const struct {
        char item;
        std::string name;
        std::string says;
        const char* picture;  // the fixture the screen is compared with, if any
        // The listed database (kept) loses its page store first: a copy or
        // re-run of it fails, and leaves no file of the new name.
        bool without_pages = false;
    } refusals[] = {
        {'y', "kept", taken, "database_refused"},
        {'r', "mine", taken_too, nullptr},
        {'d', "missing.vtd", unread, nullptr},
        {'y', "search", taken, nullptr},
        {'d', "junk.vtd", unread, nullptr},
        {'y', long_name, too_long, nullptr},
        {'r', "kept", taken_too, nullptr},
        {'d', long_name + ".vtd", too_long, nullptr},
        {'y', "other", "The database could not be copied.", nullptr, true},
        {'r', "other", "The new database could not be made.", nullptr, true},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(std::string(1, r.item) + " " + r.name.substr(0, 20));
        if (r.without_pages) fs::remove(dir / "kept.ifs");
        const std::map<std::string, std::string> before = DatabaseFiles(dir);
        run.Answer(r.name);
        ASSERT_NO_FATAL_FAILURE(MenuKeys(program, main, 'f', r.item));
        EXPECT_TRUE(ProgressShows(program, main, r.says, &shown));
        EXPECT_EQ(DatabaseFiles(dir), before);
        EXPECT_TRUE(Lists(program, main, searched, &shown));
        if (r.picture != nullptr) pictest::ExpectPicture(shown, r.picture);
    }
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

}  // namespace
