// Composing a search in the application, by injected input: queries chosen
// in the Queries list are added, removed and changed on the query screen
// (typed into its text field), an engine is unchecked in the Engines list,
// and Search saves the changed specification, whose queries the real worker
// then asks the loopback web's engines for; the limits and network settings
// are changed on their screen (Search menu, by its keys) and the search is
// saved and another one opened through the file dialogs (File menu, the
// dialogs answered by script); a second search, cancelled halfway, ends its
// worker and lists the documents the search library reads from the database
// it wrote. Pictures against fixtures on the built-in font at each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/pelinar/tests/application_documents.h"
#include "platform/tests/picture_check.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// Rows of the main screen's Queries and Engines lists, the Engines' check
// boxes and the Queries' Edit... (client area).
constexpr int kQueryX = 100, kFirstQueryY = 72, kQueryTextX = 28;
constexpr int kCheckX = 338, kFirstEngineY = 72, kEngineTextX = 344;
constexpr int kEditX = 272, kEditY = 52;
// The limits screen's fields and OK (its own client area).
constexpr int kLimitFieldX = 330, kPagesY = 23, kTimeY = 51, kConnectionsY = 163;
constexpr int kLimitsOkX = 189, kLimitsOkY = 217;
// The query screen's text field and buttons (its own client area).
constexpr int kFieldX = 380, kFieldY = 45;
constexpr int kChangeX = 57, kAddX = 159, kRemoveX = 261, kButtonY = 88;

// The second line of the progress list.
std::string Progress(Program& program, HWND main) {
    host::Picture shown;
    return program.PictureOf(main, &shown) ? TextIn(shown, 114, 163, 510, 18) : std::string();
}

// The loopback web of the demonstration search.
struct DemoWeb {
    DemoWeb() {
        std::string error;
        loaded = web::LoadWebManifest(std::string(PEL_DEMO_DIR) + "/web.map", &web, &error);
        EXPECT_EQ(loaded, 0) << error;
    }
    web::LoopbackWeb web;
    int loaded = -1;
    // The addresses asked for that hold `part`.
    std::vector<std::string> Asked(const std::string& part) const {
        std::vector<std::string> urls;
        for (const web::Request& r : web.Log())
            if (r.url.find(part) != std::string::npos) urls.push_back(r.url);
        return urls;
    }
};

TEST(ApplicationCompose, AChangedQueryAndEngineChoiceAreSavedAndSearched) {
    DemoWeb demo;
    ASSERT_TRUE(demo.web.listening());
    WithWorker run(demo.web.port());
    Program& program = run.program;
    const HWND main = run.main;
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));

    // The empty second row chosen and Edit... pressed: the query screen
    // opens on it, and the query typed there is added after the last one.
    Click(main, kQueryX, kFirstQueryY + kRowHeight);
    Click(main, kEditX, kEditY);
    HWND query = WaitForWindow(main);
    ASSERT_NE(query, 0u) << program.Errors();
    Click(query, kFieldX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(Retype(query, "", "cherry and pie"));
    ASSERT_TRUE(program.PictureOf(query, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "compose_query");
    Click(query, kAddX, kButtonY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(query); })) << program.Errors();
    // The first query chosen and removed: the new one moves up.
    Click(main, kQueryX, kFirstQueryY);
    Click(main, kEditX, kEditY);
    query = WaitForWindow(main);
    ASSERT_NE(query, 0u) << program.Errors();
    Click(query, kRemoveX, kButtonY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(query); })) << program.Errors();
    // The empty second row changed to a query.
    Click(main, kQueryX, kFirstQueryY + kRowHeight);
    Click(main, kEditX, kEditY);
    query = WaitForWindow(main);
    ASSERT_NE(query, 0u) << program.Errors();
    Click(query, kFieldX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(Retype(query, "", "pear and tart"));
    Click(query, kChangeX, kButtonY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(query); })) << program.Errors();
    // The Bakery (the third engine) unchecked.
    Click(main, kCheckX, kFirstEngineY + 2 * kRowHeight);
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "compose_changed");

    ASSERT_NO_FATAL_FAILURE(run.Search());
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    const std::string saved = Slurp(run.app.dir / "search.spc");
    EXPECT_NE(saved.find("[User Query Strings]\ncherry and pie\npear and tart\nEND\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("Bakery|0\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Orchard|1\n"), std::string::npos) << saved;
    // The worker asked the Orchard for the new queries, and the Bakery not.
    const std::vector<std::string> orchard = demo.Asked("search.orchard.test/find?");
    for (const char* word : {"cherry", "pear"})
        EXPECT_EQ(std::count_if(
                      orchard.begin(), orchard.end(),
                      [&](const std::string& url) { return url.find(word) != std::string::npos; }),
                  1)
            << word;
    for (const std::string& url : orchard)
        EXPECT_EQ(url.find("apple"), std::string::npos) << url;
    EXPECT_EQ(demo.Asked("bakery.test"), std::vector<std::string>{});
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "compose_searched");
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

// The only query changed to two words without an operator, which the
// worker cannot use: Search ends with that said, no engine asked and no
// document listed.
TEST(ApplicationCompose, AQueryWithoutAnOperatorEndsTheSearchSayingSo) {
    DemoWeb demo;
    ASSERT_TRUE(demo.web.listening());
    WithWorker run(demo.web.port());
    Program& program = run.program;
    const HWND main = run.main;
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));
    Click(main, kQueryX, kFirstQueryY);
    Click(main, kEditX, kEditY);
    const HWND query = WaitForWindow(main);
    ASSERT_NE(query, 0u) << program.Errors();
    Click(query, kFieldX, kFieldY);
    ASSERT_NO_FATAL_FAILURE(Retype(query, "apple and pie", "cherry pie"));
    Click(query, kChangeX, kButtonY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(query); })) << program.Errors();

    ASSERT_NO_FATAL_FAILURE(run.Search());
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    EXPECT_TRUE(
        ProgressShows(program, main, "Not searched: a query is missing or not valid.", &shown));
    EXPECT_EQ(Progress(program, main), "Addresses found: 0    Documents scored: 0");
    EXPECT_NE(Slurp(run.app.dir / "search.spc").find("[User Query Strings]\ncherry pie\nEND\n"),
              std::string::npos);
    EXPECT_TRUE(demo.web.Log().empty());
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

// A worker that cannot start its job (no connections allowed) ends with its
// code, which the progress line shows.
TEST(ApplicationCompose, AWorkerThatCannotStartEndsTheSearchWithItsCode) {
    std::string spec = DemoSpecification(1);
    const std::string four = "MaxConnections|4";
    spec.replace(spec.find(four), four.size(), "MaxConnections|0");
    WithWorker run(spec);
    Program& program = run.program;
    ASSERT_NO_FATAL_FAILURE(run.Search());
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    host::Picture shown;
    EXPECT_TRUE(
        ProgressShows(program, run.main, "The search could not run: worker code 3.", &shown));
    ExpectCleanEnd(program, run.main);
}

// A search that a limit ends says which: the time limit (one minute, which
// the timer scale makes three seconds) with every engine waiting, and a
// result database made for two documents.
TEST(ApplicationCompose, ASearchEndedByALimitSaysWhich) {
    struct Case {
        const char* limit;   // added to "[Limit Values]"
        std::uint32_t urls;  // the result database's document slots
        bool stall;
        const char* said;
    };
    for (const Case& c :
         {Case{"DownloadTimeLimit|1\n", 100, true, "Search ended: its time limit ran out."},
          Case{"", 3, false, "Search ended: the result database is full."}}) {
        SCOPED_TRACE(c.said);
        web::LoopbackWeb web;
        ASSERT_TRUE(web.listening());
        web::Page stall;
        stall.stall = true;
        if (c.stall) {
            web.SetFallback(stall);  // every request waits until the test ends
        } else {
            ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
        }
        std::string spec = DemoSpecification(web.port());
        const std::string limits = "[Limit Values]\n";
        spec.insert(spec.find(limits) + limits.size(), c.limit);
        WithWorker run(spec);
        Program& program = run.program;
        search::VtdSizes sizes;
        sizes.urls = c.urls;
        fs::remove(run.app.dir / "search.vtd");
        ASSERT_EQ(search::VtdCreate((run.app.dir / "search.vtd").c_str(), sizes), 0);
        ASSERT_NO_FATAL_FAILURE(run.Search());
        EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
        host::Picture shown;
        EXPECT_TRUE(ProgressShows(program, run.main, c.said, &shown));
        web.Release();
        ExpectCleanEnd(program, run.main);
    }
}

// The limits and network settings changed on their screen, the search
// saved under a name of its own and another search opened, both through the
// file dialogs (answered by script).
TEST(ApplicationCompose, LimitsAreSetAndSearchesSavedAndOpenedThroughTheFileDialogs) {
    AppFolder app(DemoSpecification(1));
    std::string other = DemoSpecification(1);
    const std::string query = "apple and pie";
    other.replace(other.find(query), query.size(), "plum tart");
    std::ofstream(app.dir / "other.spc", std::ios::binary) << other;
    const std::string answers = app.dir / "answers.txt";
    std::ofstream(answers).flush();
    Program program(app.dir.path(), "", {}, "", {{"PELINAR_DIALOG_ANSWERS", answers}});
    const HWND main = program.MainWindow();
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));

    ASSERT_NO_FATAL_FAILURE(MenuKeys(main, 's', 'l'));
    const HWND limits = WaitForWindow(main);
    ASSERT_NE(limits, 0u) << program.Errors();
    ASSERT_TRUE(program.PictureOf(limits, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "compose_limits");
    // Pages 100 -> 25, time 0 -> 3 minutes, connections 4 -> 6.
    Click(limits, kLimitFieldX, kPagesY);
    ASSERT_NO_FATAL_FAILURE(Retype(limits, "100", "25"));
    Click(limits, kLimitFieldX, kTimeY);
    ASSERT_NO_FATAL_FAILURE(Retype(limits, "0", "3"));
    Click(limits, kLimitFieldX, kConnectionsY);
    ASSERT_NO_FATAL_FAILURE(Retype(limits, "4", "6"));
    Click(limits, kLimitsOkX, kLimitsOkY);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(limits); })) << program.Errors();

    std::ofstream(answers, std::ios::app) << "ok mine.spc\n";
    ASSERT_NO_FATAL_FAILURE(MenuKeys(main, 'f', 'a'));
    EXPECT_TRUE(WaitFor([&] { return fs::exists(app.dir / "mine.spc"); })) << program.Errors();
    const std::string saved = Slurp(app.dir / "mine.spc");
    EXPECT_NE(saved.find("DownloadPageLimit|25\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("MaxConnections|6\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("NetworkTimeout|10\n"), std::string::npos) << saved;
    // The time limit the demonstration search's file leaves out is added.
    EXPECT_NE(saved.find("DownloadTimeLimit|3\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("apple and pie\n"), std::string::npos) << saved;
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "compose_saved");

    std::ofstream(answers, std::ios::app) << "ok other.spc\n";
    ASSERT_NO_FATAL_FAILURE(MenuKeys(main, 'f', 'o'));
    std::string seen;
    EXPECT_TRUE(WaitFor([&] {
        return program.PictureOf(main, &shown) &&
               (seen = TextIn(shown, kQueryTextX, 64, 270, 17)) == "plum tart";
    })) << seen
        << "\n"
        << program.Errors();
    pictest::ExpectPicture(shown, "compose_opened");
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

// Started where no search can be read, the lists are empty; a search opened
// then fills both.
TEST(ApplicationCompose, ASearchOpenedAfterAStartWithoutOneIsShown) {
    AppFolder app(DemoSpecification(1));
    std::string other = DemoSpecification(1);
    const std::string query = "apple and pie";
    other.replace(other.find(query), query.size(), "plum tart");
    std::ofstream(app.dir / "other.spc", std::ios::binary) << other;
    fs::remove(app.dir / "search.spc");
    const std::string answers = app.dir / "answers.txt";
    std::ofstream(answers) << "ok other.spc\n";
    Program program(app.dir.path(), "", {}, "", {{"PELINAR_DIALOG_ANSWERS", answers}});
    const HWND main = program.MainWindow();
    host::Picture shown;
    ASSERT_TRUE(
        ProgressShows(program, main, "The search could not be read from search.spc.", &shown));
    EXPECT_EQ(TextIn(shown, kQueryTextX, 64, 270, 17), "");
    ASSERT_NO_FATAL_FAILURE(MenuKeys(main, 'f', 'o'));
    std::string seen;
    EXPECT_TRUE(WaitFor([&] {
        return program.PictureOf(main, &shown) &&
               (seen = TextIn(shown, kQueryTextX, 64, 270, 17)) == "plum tart";
    })) << seen
        << "\n"
        << program.Errors();
    EXPECT_EQ(TextIn(shown, kEngineTextX, 64, 260, 17), "Bookmarks");
    EXPECT_EQ(TextIn(shown, kEngineTextX, 64 + kRowHeight, 260, 17), "Orchard");
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

// A second search whose web stalls at four of its nine documents: Cancel,
// once the other five are scored, ends the worker, and the database it
// wrote opens in the list, the documents the search library reads from it.
TEST(ApplicationCompose, ASecondSearchCancelledHalfwayOpensItsDatabase) {
    DemoWeb demo;
    ASSERT_TRUE(demo.web.listening());
    // Connections enough that the stalled pages hold up nothing else.
    std::string spec = DemoSpecification(demo.web.port());
    const std::string four = "MaxConnections|4";
    spec.replace(spec.find(four), four.size(), "MaxConnections|12");
    WithWorker run(spec);
    Program& program = run.program;
    const HWND main = run.main;
    // A first search runs to its end.
    ASSERT_NO_FATAL_FAILURE(run.Search());
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    // The second one stalls at four of the nine documents.
    web::Page stall;
    stall.stall = true;
    for (const char* url :
         {"http://kitchen.test/cider.html", "http://history.test/orchards.html",
          "http://recipes.test/cherry-pie.html", "http://kitchen.test/pie-crust.html"})
        demo.web.Add(url, stall);
    ASSERT_NO_FATAL_FAILURE(run.Search());
    const std::string halfway = "Addresses found: 13    Documents scored: 5";
    std::string seen;
    EXPECT_TRUE(WaitFor([&] { return (seen = Progress(program, main)) == halfway; }))
        << seen << "\n"
        << program.Errors();
    EXPECT_EQ(demo.web.Stalled(), 4);
    Click(main, kCancelX, kCancelY);
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    demo.web.Release();

    const std::vector<Document> expected = LibraryDocuments(run.app.dir.path());
    ASSERT_EQ(expected.size(), 5u);
    host::Picture shown;
    EXPECT_TRUE(Lists(program, main, Rows(OrderedBy(expected, kFinal)), &shown));
    pictest::ExpectPicture(shown, "compose_cancelled");
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

}  // namespace
