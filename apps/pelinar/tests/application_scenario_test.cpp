// The whole road through the application in one run of it, as a user walks
// it, twice: headless, its input injected into its windows, and on a real
// X server (Xvfb, started here), its input sent to its X windows through
// the server by another client and what it shows looked at on the server.
//
// The demonstration search is loaded at the start; its query is changed on
// the query screen (Search, Query...); Search runs the real worker against
// a loopback web, and the screen follows its progress (halfway, while four
// documents wait at the web, then to its end); the documents are listed by
// final score as the search library reads them from the database; one
// chosen shows its stored text in the HTML view; a click on a heading
// sorts them by method 1; re-scoring with method 4, and feedback on two
// documents marked, show what the library computes on a copy of the
// database; the chosen document opens in the web browser (a recording
// program, which gets the address as one argument); and a second search,
// cancelled halfway, ends its worker and lists the documents the library
// reads from the database it wrote. At each step the window is compared
// with a fixture on the built-in font; on the server, the screen shows
// that fixture pixel for pixel before the window's picture is asked for.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/pelinar/tests/application_documents.h"
#include "apps/pelinar/tests/at_the_server.h"
#include "platform/tests/picture_check.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The Queries list's first row (main screen).
constexpr int kQueryX = 100, kFirstQueryY = 72;
// The query screen's text field and its Change button.
constexpr int kFieldX = 380, kFieldY = 45, kChangeX = 57, kChangeY = 88;
// The re-scoring dialog: its methods' rows and its Re-score button.
constexpr int kMethodX = 100, kFirstMethodY = 42, kRescoreX = 204, kRescoreY = 237;

// The query as the demonstration search has it, the part of it changed,
// and the query the engines are asked for then, as the worker sends it.
const std::string kQuery = "apple and pie";
const std::string kChangedPart = "and pie", kChangedTo = "or pie";
const std::string kAsked = "%28apple+AND+pie%29", kAskedChanged = "%28apple+OR+pie%29";

// The documents that wait at the web until it is released, and the second
// progress line once the others are scored.
const char* const kStalled[] = {
    "http://kitchen.test/cider.html", "http://history.test/orchards.html",
    "http://recipes.test/cherry-pie.html", "http://kitchen.test/pie-crust.html"};
const std::string kHalfway = "Addresses found: 13    Documents scored: 5";

// The demonstration web at `port` (0: any free one), its engines answering
// the changed query as they answer the demonstration search's, and the
// pages of kStalled held until it is released.
std::unique_ptr<web::LoopbackWeb> HalfwayWeb(const testfs::TempDir& dir, int port) {
    auto web = std::make_unique<web::LoopbackWeb>(port);
    EXPECT_TRUE(web->listening());
    std::string error;
    const std::string demo = std::string(PEL_DEMO_DIR) + "/web.map";
    EXPECT_EQ(web::LoadWebManifest(demo, web.get(), &error), 0) << error;
    // The first result pages again, for the changed query (the next ones
    // are the links they hold).
    std::string manifest = Slurp(demo);
    for (std::size_t at; (at = manifest.find(kAsked + " ")) != std::string::npos;)
        manifest.replace(at, kAsked.size(), kAskedChanged);
    std::ofstream(dir / "web.map") << manifest;
    std::error_code exists;
    fs::create_directory_symlink(std::string(PEL_DEMO_DIR) + "/pages", dir / "pages", exists);
    EXPECT_EQ(web::LoadWebManifest(dir / "web.map", web.get(), &error), 0) << error;
    // Each of these documents is the file of its own name.
    for (const std::string url : kStalled) {
        web::Page stall;
        stall.body = Slurp(std::string(PEL_DEMO_DIR) + "/pages" + url.substr(url.rfind('/')));
        stall.stall = true;
        web->Add(url, stall);
    }
    return web;
}

// The demonstration search with connections enough that the stalled pages
// hold up nothing else.
std::string Specification(int port) {
    std::string spec = DemoSpecification(port);
    const std::string four = "MaxConnections|4";
    spec.replace(spec.find(four), four.size(), "MaxConnections|12");
    return spec;
}

// A window of the program, and the title of its X window.
struct Window {
    HWND hwnd;
    const char* title;
};

// How the user's input reaches the program, and how the user sees what it
// shows.
class Hands {
  public:
    virtual ~Hands() = default;
    // A click of the left button at (x, y) of the window's client area.
    virtual void Click(const Window& w, int x, int y) = 0;
    // Keys typed: letters, digits, blanks and '\b' (Backspace).
    virtual void Type(const Window& w, const std::string& text) = 0;
    // A menu's command chosen by keys: Alt and the menu's letter, then the
    // item's once the menu is seen open.
    virtual void Menu(const Window& w, char menu, char item) = 0;
    // What the window shows now.
    virtual bool Look(const Window& w, host::Picture* seen) = 0;
    // The window shows the fixture `name`.
    virtual void ExpectShown(const Window& w, const char* name) = 0;
    // The window closed as the user closes it.
    virtual void Close(const Window& w) = 0;
};

// Headless: input posted to the windows' queues, which the program takes
// as its own; the pictures it saves of its windows.
class Injected : public Hands {
  public:
    explicit Injected(Program& program) : program_(program) {}
    void Click(const Window& w, int x, int y) override { PointAndClick(w.hwnd, x, y); }
    void Type(const Window& w, const std::string& text) override {
        for (const char c : text)
            ASSERT_TRUE(PostMessage(w.hwnd, WM_CHAR, static_cast<unsigned char>(c), 1));
    }
    void Menu(const Window& w, char menu, char item) override {
        MenuKeys(program_, w.hwnd, menu, item);
    }
    bool Look(const Window& w, host::Picture* seen) override {
        return program_.PictureOf(w.hwnd, seen);
    }
    void ExpectShown(const Window& w, const char* name) override {
        host::Picture shown;
        ASSERT_TRUE(program_.PictureOf(w.hwnd, &shown)) << program_.Errors();
        pictest::ExpectPicture(shown, name);
    }
    void Close(const Window& w) override { ExpectCleanEnd(program_, w.hwnd); }

  private:
    Program& program_;
};

// On the X server: input sent to the program's X windows through the
// server; what the server shows of them.
class AtServer : public Hands {
  public:
    AtServer(Program& program, const std::string& display) : program_(program), user_(display) {}
    // As a user waits to see the click taken before going on (a field the
    // keys go to shows its caret once it has the focus): until the window
    // changes, for two seconds at most.
    void Click(const Window& w, int x, int y) override {
        const unsigned long xwin = XWindow(w);
        host::Picture before, now;
        const bool looked = user_.Look(xwin, &before);
        ASSERT_TRUE(user_.Click(xwin, x, y));
        for (int i = 0; looked && i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (user_.Look(xwin, &now) && now.pixels != before.pixels) break;
        }
    }
    void Type(const Window& w, const std::string& text) override {
        for (const char c : text)
            ASSERT_TRUE(user_.Keys().Key(XWindow(w), Keysym(c))) << c;
    }
    void Menu(const Window& w, char menu, char item) override {
        const unsigned long xwin = XWindow(w);
        const std::vector<unsigned long> before = user_.MappedWindows();
        xvfb::Sender& keys = user_.Keys();
        ASSERT_TRUE(keys.Press(xwin, XK_Alt_L));
        ASSERT_TRUE(keys.Key(xwin, Keysym(menu)));
        ASSERT_TRUE(keys.Release(xwin, XK_Alt_L));
        // The pull-down is a window of its own.
        unsigned long pulldown = 0;
        ASSERT_TRUE(WaitFor([&] {
            for (const unsigned long x : user_.MappedWindows())
                if (std::find(before.begin(), before.end(), x) == before.end()) pulldown = x;
            return pulldown != 0;
        })) << "the menu did not open\n"
            << program_.Errors();
        ASSERT_TRUE(keys.Key(xwin, Keysym(item)));
        ASSERT_TRUE(WaitFor([&] {
            const std::vector<unsigned long> now = user_.MappedWindows();
            return std::find(now.begin(), now.end(), pulldown) == now.end();
        })) << "the menu did not close\n"
            << program_.Errors();
    }
    bool Look(const Window& w, host::Picture* seen) override {
        return user_.Look(XWindow(w), seen);
    }
    // The server shows the fixture as the program drew it while it ran
    // (before any request for a picture, which repaints the whole window),
    // and the window's picture is that fixture too.
    void ExpectShown(const Window& w, const char* name) override {
        host::Picture want, shot, drawn;
        ASSERT_EQ(host::ReadPng(pictest::kFixtures + "/" + name + ".png", &want),
                  host::PngError::kNone)
            << name;
        const bool shown = user_.Shows(XWindow(w), want, &shot);
        EXPECT_TRUE(shown) << name << ": the screen differs from the fixture, written to xvfb_"
                           << name << ".png";
        if (!shown) host::WritePng(std::string("xvfb_") + name + ".png", shot);
        ASSERT_TRUE(program_.PictureOf(w.hwnd, &drawn)) << program_.Errors();
        pictest::ExpectPicture(drawn, name);
    }
    // As the window manager closes it.
    void Close(const Window& w) override {
        ASSERT_TRUE(user_.Close(XWindow(w)));
        EXPECT_EQ(program_.Wait(), 0) << program_.Errors();
        EXPECT_EQ(program_.Errors().find("Sanitizer"), std::string::npos) << program_.Errors();
    }

  private:
    // The X key symbol of a letter, digit or blank is its character.
    static unsigned long Keysym(char c) {
        return c == '\b' ? XK_BackSpace : static_cast<unsigned char>(c);
    }
    unsigned long XWindow(const Window& w) {
        unsigned long& xwin = xwins_[w.hwnd];
        if (xwin == 0) xwin = user_.WindowTitled(w.title);
        EXPECT_NE(xwin, 0u) << w.title << " is not on the screen\n" << program_.Errors();
        return xwin;
    }

    Program& program_;
    AtTheServer user_;
    std::map<HWND, unsigned long> xwins_;
};

// One walk along the road: the web, the program in its folder (on the
// X server `display`, or headless) and the user's hands.
class Scenario {
  public:
    explicit Scenario(const std::string& display)
        : web_(HalfwayWeb(manifest_, 0)), run_(Specification(web_->port()), display) {
        if (display.empty())
            hands_ = std::make_unique<Injected>(run_.program);
        else
            hands_ = std::make_unique<AtServer>(run_.program, display);
    }

    void Walk() {
        Program& program = run_.program;
        const fs::path dir = run_.app.dir.path();
        ASSERT_EQ(run_.vtd, 0);
        ASSERT_NO_FATAL_FAILURE(RecordingBrowser(dir));
        ASSERT_NE(run_.main, 0u) << program.Errors();
        const Window main{run_.main, "Pelinar"};
        host::Picture seen;

        // The demonstration search, loaded at the start: its query and
        // engines.
        ASSERT_TRUE(WaitFor([&] { return hands_->Look(main, &seen); })) << program.Errors();
        EXPECT_TRUE(QueryShown(main, kQuery));
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(main, "application_main"));

        // Its query chosen, and changed on the query screen.
        ASSERT_NO_FATAL_FAILURE(hands_->Click(main, kQueryX, kFirstQueryY));
        ASSERT_NO_FATAL_FAILURE(hands_->Menu(main, 's', 'q'));
        const Window query{WaitForWindow(run_.main), "Query"};
        ASSERT_NE(query.hwnd, 0u) << program.Errors();
        ASSERT_NO_FATAL_FAILURE(hands_->Click(query, kFieldX, kFieldY));
        ASSERT_NO_FATAL_FAILURE(
            hands_->Type(query, std::string(kChangedPart.size(), '\b') + kChangedTo));
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(query, "scenario_query"));
        ASSERT_NO_FATAL_FAILURE(hands_->Click(query, kChangeX, kChangeY));
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(query.hwnd); })) << program.Errors();
        const std::string changed =
            kQuery.substr(0, kQuery.size() - kChangedPart.size()) + kChangedTo;
        EXPECT_TRUE(QueryShown(main, changed));
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(main, "scenario_changed"));

        // Search: the worker runs, asks the engines for the changed query,
        // and the progress lines follow it halfway, then to its end.
        ASSERT_NO_FATAL_FAILURE(hands_->Click(main, kSearchX, kSearchY));
        ASSERT_TRUE(WaitFor([&] { return program.HasChildren(); })) << program.Errors();
        EXPECT_TRUE(ProgressSays(main, "Searching ...", kHalfway));
        EXPECT_EQ(web_->Stalled(), 4);
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(main, "scenario_progress"));
        web_->Release();
        ASSERT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
        EXPECT_TRUE(
            ProgressSays(main, "Search complete.", "Addresses found: 13    Documents scored: 9"));
        EXPECT_NE(Slurp(dir / "search.spc").find("[User Query Strings]\n" + changed + "\nEND\n"),
                  std::string::npos);
        EXPECT_EQ(web_->Count("http://search.orchard.test/find?q=" + kAskedChanged), 1);
        EXPECT_EQ(web_->Count("http://search.orchard.test/find?q=" + kAsked), 0);

        // The documents by final score, as the library reads them.
        const std::vector<Document> found = LibraryDocuments(dir);
        ASSERT_GE(found.size(), 8u) << "the demonstration web holds nine documents to store";
        const std::vector<Document> by_final = OrderedBy(found, kFinal);
        EXPECT_TRUE(Shows(main, Rows(by_final)));
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(main, "scenario_searched"));
        const fs::path lib = CopyOfSearch(dir);

        // The second document chosen: its stored page in the HTML view.
        ASSERT_NO_FATAL_FAILURE(hands_->Click(main, kColumns[kTitle].left + 40, RowY(1)));
        EXPECT_TRUE(ShowsPageOf(main, by_final[1]));
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(main, "scenario_document"));

        // Sorted by method 1 with a click on its heading.
        ASSERT_NO_FATAL_FAILURE(hands_->Click(main, ColumnX(kMebir), kHeadingY));
        EXPECT_TRUE(Shows(main, Rows(OrderedBy(found, kMebir))));
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(main, "scenario_sorted"));

        // Re-scored with method 4 alone (Results, Re-score, by keys): the
        // scores the library computes for the same settings, still by
        // method 1.
        const std::vector<HWND> known = OtherWindows(run_.main);
        ASSERT_NO_FATAL_FAILURE(hands_->Menu(main, 'r', 'r'));
        const Window dialog{WaitForWindow(run_.main, known), "Re-score the documents"};
        ASSERT_NE(dialog.hwnd, 0u) << program.Errors();
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(dialog, "scoring_dialog"));
        ASSERT_NO_FATAL_FAILURE(hands_->Click(dialog, kMethodX, kFirstMethodY + 3 * kRowHeight));
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(dialog, "scoring_dialog_method4"));
        ASSERT_NO_FATAL_FAILURE(hands_->Click(dialog, kRescoreX, kRescoreY));
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog.hwnd); })) << program.Errors();
        EXPECT_TRUE(ProgressSays(main, "Documents scored again with method 4.",
                                 "Addresses found: 13    Documents scored: 9"));
        const std::vector<Document> rescored = OrderedBy(LibraryRescored(lib, {}), kMebir);
        EXPECT_TRUE(Shows(main, Rows(rescored)));
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(main, "scenario_rescored"));

        // The first and the third document marked (each chosen, then
        // Results, Mark document), and feedback: the list by the relevance
        // the library gives for the same marks.
        std::vector<std::int32_t> marks;
        for (const std::size_t row : {0u, 2u}) {
            ASSERT_NO_FATAL_FAILURE(
                hands_->Click(main, kColumns[kTitle].left + 40, RowY(static_cast<int>(row))));
            // Its procedure has run before the menu's keys are typed.
            EXPECT_TRUE(ShowsPageOf(main, rescored[row]));
            ASSERT_NO_FATAL_FAILURE(hands_->Menu(main, 'r', 'k'));
            marks.push_back(static_cast<std::int32_t>(rescored[row].number));
            EXPECT_TRUE(Shows(main, Rows(rescored, marks)));
        }
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(main, "scenario_marked"));
        ASSERT_NO_FATAL_FAILURE(hands_->Menu(main, 'r', 'f'));
        EXPECT_TRUE(ProgressSays(main, "Documents ranked by their likeness to the 2 marked.",
                                 "Addresses found: 13    Documents scored: 9"));
        EXPECT_TRUE(Shows(main, Rows(OrderedBy(LibraryRescored(lib, marks), kRel), marks)));
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(main, "scenario_feedback"));

        // The document chosen last opened in the browser (Results, Open in
        // Browser): its address is one argument.
        ASSERT_NO_FATAL_FAILURE(hands_->Menu(main, 'r', 'o'));
        ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "opened.txt"); })) << program.Errors();
        EXPECT_EQ(Slurp(dir / "opened.txt"), rescored[2].url + "\n");

        // A second search, on a web that holds four documents again:
        // cancelled halfway, its worker ends and the database it wrote
        // opens in the list, still by method 1.
        const int port = web_->port();
        web_.reset();
        web_ = HalfwayWeb(manifest_, port);
        ASSERT_EQ(web_->port(), port);
        ASSERT_NO_FATAL_FAILURE(hands_->Click(main, kSearchX, kSearchY));
        ASSERT_TRUE(WaitFor([&] { return program.HasChildren(); })) << program.Errors();
        EXPECT_TRUE(ProgressSays(main, "Searching ...", kHalfway));
        EXPECT_EQ(web_->Stalled(), 4);
        ASSERT_NO_FATAL_FAILURE(hands_->Click(main, kCancelX, kCancelY));
        ASSERT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
        web_->Release();
        EXPECT_TRUE(ProgressSays(main, "Search cancelled.", kHalfway));
        const std::vector<Document> halfway = LibraryDocuments(dir);
        EXPECT_EQ(halfway.size(), 5u);
        EXPECT_TRUE(Shows(main, Rows(OrderedBy(halfway, kMebir))));
        ASSERT_NO_FATAL_FAILURE(hands_->ExpectShown(main, "scenario_cancelled"));

        EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
        ASSERT_NO_FATAL_FAILURE(hands_->Close(main));
    }

  private:
    // Waits until what the user sees of the window passes `ok`; the last
    // look is seen_.
    template <class Ok>
    bool Sees(const Window& w, Ok ok) {
        return WaitFor([&] { return hands_->Look(w, &seen_) && ok(seen_); });
    }

    // Waits until the progress lines say `first` and `second`.
    ::testing::AssertionResult ProgressSays(const Window& main, const std::string& first,
                                            const std::string& second) {
        std::string lines[2];
        if (Sees(main, [&](const host::Picture& p) {
                for (int i = 0; i < 2; ++i)
                    lines[i] = TextIn(p, kProgressLeft, kProgressTop + i * kProgressHeight,
                                      kProgressWidth, kProgressHeight);
                return lines[0] == first && lines[1] == second;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the progress lines say \"" << lines[0] << "\" and \"" << lines[1] << "\"\n"
               << run_.program.Errors();
    }

    // Waits until the HTML view shows the first line of the document's page
    // as the result database stores it.
    ::testing::AssertionResult ShowsPageOf(const Window& main, const Document& doc) {
        const std::string page = StoredPageText(run_.app.dir.path(), doc.url);
        if (page.empty()) return ::testing::AssertionFailure() << "no page stored for " << doc.url;
        std::string line;
        if (Sees(main, [&](const host::Picture& p) {
                line = TextIn(p, kViewLeft, kViewTop, kViewWidth, kViewLine);
                return line.size() > 40 && page.find(line) != std::string::npos;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the HTML view shows \"" << line << "\", not from\n"
                                             << page << "\n"
                                             << run_.program.Errors();
    }

    // Waits until the Queries list's first row shows `query`.
    ::testing::AssertionResult QueryShown(const Window& main, const std::string& query) {
        std::string shown;
        if (Sees(main, [&](const host::Picture& p) {
                return (shown = TextIn(p, 28, kFirstQueryY - 8, 270, 17)) == query;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the first query is \"" << shown << "\"\n"
                                             << run_.program.Errors();
    }

    // Waits until the main window's list shows `rows` first.
    ::testing::AssertionResult Shows(const Window& main, const std::vector<ListRow>& rows) {
        ::testing::AssertionResult listed =
            ListShows([&](host::Picture* p) { return hands_->Look(main, p); }, rows, &seen_);
        if (!listed) listed << run_.program.Errors();
        return listed;
    }

    testfs::TempDir manifest_;  // the web's manifest
    std::unique_ptr<web::LoopbackWeb> web_;
    WithWorker run_;
    std::unique_ptr<Hands> hands_;
    host::Picture seen_;
};

TEST(ApplicationScenario, TheWholeRoadWithInputInjectedHeadless) {
    Scenario scenario("");
    scenario.Walk();
}

TEST(ApplicationScenario, TheWholeRoadWithInputSentThroughAnXServer) {
    xvfb::Server server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start (./setup installs it)";
    Scenario scenario(server.display);
    scenario.Walk();
}

}  // namespace
