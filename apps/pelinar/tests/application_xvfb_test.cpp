// The application on a real X server (Xvfb, started here): the real program
// as a child process with DISPLAY set to the server, its main screen an X
// window. The user's input reaches it only through the server: clicks and
// keys sent to its X window by another client of the server, and the
// window manager's request to close it. What the server shows is what the
// window drew, pixel for pixel, and that is the headless run's picture:
// the demonstration search loaded, its documents listed by final score
// after a search with the real worker against a loopback web, a document
// chosen in the list and its stored page in the HTML view, a search
// that waits at its engines cancelled, and a search opened by a name typed
// into the file dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "apps/pelinar/tests/application_fixture.h"
#include "apps/pelinar/tests/at_the_server.h"
#include "host/dialogs/dialogs.h"
#include "host/display/png_image.h"
#include "platform/tests/picture_check.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The middle of the second row's title in the document list.
constexpr int kSecondTitleX = 340, kSecondTitleY = 260;
// The first query's text in the Queries list.
constexpr int kQueryTextX = 28, kQueryTextY = 64;

// The program on the server, started against the web at `port`, and the
// user at the server with its main window found.
struct OnTheServer {
    explicit OnTheServer(int port) : run(port, server.display) {}
    xvfb::Server server;
    WithWorker run;
    AtTheServer user{server.display};
    unsigned long xwin = 0;

    void Start() {
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start (./setup installs it)";
        ASSERT_NE(run.main, 0u) << run.program.Errors();
        xwin = user.WindowTitled("Pelinar");
        ASSERT_NE(xwin, 0u) << "the main window is not on the screen\n" << run.program.Errors();
    }

    // The server shows the fixture `name` as the program drew it while it
    // ran (before any request for a picture, which repaints the whole
    // window), and the window's picture is that fixture too.
    void ExpectShown(const char* name) {
        host::Picture want, shot, drawn;
        ASSERT_EQ(host::ReadPng(pictest::kFixtures + "/" + name + ".png", &want),
                  host::PngError::kNone)
            << name;
        const bool shown = user.Shows(xwin, want, &shot);
        EXPECT_TRUE(shown) << name << ": the screen differs from the fixture, written to xvfb_"
                           << name << ".png";
        if (!shown) host::WritePng(std::string("xvfb_") + name + ".png", shot);
        ASSERT_TRUE(run.program.PictureOf(run.main, &drawn)) << run.program.Errors();
        pictest::ExpectPicture(drawn, name);
    }

    // Search clicked through the server, and the worker seen running.
    void Search() {
        ASSERT_EQ(run.vtd, 0);
        // Its answer says the main screen is open.
        host::Picture shown;
        ASSERT_NO_FATAL_FAILURE(MainWindowPicture(run.program, run.main, &shown));
        ASSERT_TRUE(user.Click(xwin, kSearchX, kSearchY));
        EXPECT_TRUE(WaitFor([&] { return run.program.HasChildren(); })) << run.program.Errors();
    }

    // Closed as the window manager closes it: the program ends cleanly.
    void ExpectCleanEnd() {
        ASSERT_TRUE(user.Close(xwin));
        EXPECT_EQ(run.program.Wait(), 0) << run.program.Errors();
        EXPECT_EQ(run.program.Errors().find("Sanitizer"), std::string::npos)
            << run.program.Errors();
        EXPECT_EQ(run.program.Errors().find("MessageBox"), std::string::npos)
            << run.program.Errors();
    }
};

TEST(ApplicationXvfb, SearchClickedOnTheServerListsTheDocumentsByFinalScore) {
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    std::string error;
    ASSERT_EQ(web::LoadWebManifest(std::string(PEL_DEMO_DIR) + "/web.map", &web, &error), 0)
        << error;
    OnTheServer on(web.port());
    ASSERT_NO_FATAL_FAILURE(on.Start());
    // The demonstration search loaded: its queries and engines.
    ASSERT_NO_FATAL_FAILURE(on.ExpectShown("application_main"));
    ASSERT_NO_FATAL_FAILURE(on.Search());
    EXPECT_TRUE(WaitFor([&] { return !on.run.program.HasChildren(); })) << on.run.program.Errors();
    ASSERT_NO_FATAL_FAILURE(on.ExpectShown("application_searched"));
    EXPECT_TRUE(fs::exists(on.run.app.dir / "search.ifs"))
        << "the worker indexed into the database";
    // A click on the second document's title: the HTML view shows its
    // stored page.
    ASSERT_TRUE(on.user.Click(on.xwin, kSecondTitleX, kSecondTitleY));
    ASSERT_NO_FATAL_FAILURE(on.ExpectShown("application_document_shown"));
    on.ExpectCleanEnd();
}

TEST(ApplicationXvfb, CancelClickedOnTheServerEndsASearchThatWaitsAtItsEngines) {
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    web::Page stall;
    stall.stall = true;
    web.SetFallback(stall);  // every request waits until the test ends
    OnTheServer on(web.port());
    ASSERT_NO_FATAL_FAILURE(on.Start());
    ASSERT_NO_FATAL_FAILURE(on.Search());
    ASSERT_TRUE(on.user.Click(on.xwin, kCancelX, kCancelY));
    EXPECT_TRUE(WaitFor([&] { return !on.run.program.HasChildren(); })) << on.run.program.Errors();
    ASSERT_NO_FATAL_FAILURE(on.ExpectShown("application_cancelled"));
    web.Release();
    on.ExpectCleanEnd();
}

// File > Open... by the keyboard at the server, and the name typed into the
// file dialog's field there: the search of that name opens, its query
// shown.
TEST(ApplicationXvfb, ASearchIsOpenedByANameTypedIntoTheFileDialogOnTheServer) {
    OnTheServer on(1);
    std::string other = DemoSpecification(1);
    const std::string query = "apple and pie";
    other.replace(other.find(query), query.size(), "plum tart");
    std::ofstream(on.run.app.dir / "other.spc", std::ios::binary) << other;
    ASSERT_NO_FATAL_FAILURE(on.Start());
    host::Picture drawn, shot;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(on.run.program, on.run.main, &drawn));

    xvfb::Sender& keys = on.user.Keys();
    const std::vector<unsigned long> before = on.user.MappedWindows();
    ASSERT_TRUE(keys.Press(on.xwin, XK_Alt_L));
    ASSERT_TRUE(keys.Key(on.xwin, XK_f));
    ASSERT_TRUE(keys.Release(on.xwin, XK_Alt_L));
    ASSERT_TRUE(WaitFor([&] { return on.user.MappedWindows().size() > before.size(); }))
        << "the File menu did not open\n"
        << on.run.program.Errors();
    ASSERT_TRUE(keys.Key(on.xwin, XK_o));
    const unsigned long dialog = on.user.WindowTitled("Open a Search");
    ASSERT_NE(dialog, 0u) << on.run.program.Errors();
    // A click on the name field first, as a user does (the field lies below
    // the twelve rows of the folder's list, in dialog units).
    const SIZE unit = host::DialogBaseUnits();
    ASSERT_TRUE(on.user.Click(dialog, 6 * unit.cx / 4 + 4, 136 * unit.cy / 8));
    for (const char c : std::string("other.spc"))
        ASSERT_TRUE(keys.Key(dialog, c == '.' ? XK_period : static_cast<unsigned long>(c)));
    ASSERT_TRUE(keys.Key(dialog, XK_Return));

    std::string seen;
    EXPECT_TRUE(WaitFor([&] {
        return on.run.program.PictureOf(on.run.main, &drawn) &&
               (seen = TextIn(drawn, kQueryTextX, kQueryTextY, 270, 17)) == "plum tart";
    })) << seen
        << "\n"
        << on.run.program.Errors();
    EXPECT_TRUE(on.user.Shows(on.xwin, drawn, &shot)) << "the screen shows the opened search";
    on.ExpectCleanEnd();
}

}  // namespace
