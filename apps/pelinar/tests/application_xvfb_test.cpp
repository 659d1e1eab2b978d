// The application on a real X server (Xvfb, started here): the real program
// as a child process with DISPLAY set to the server, its main screen an X
// window. The user's input reaches it only through the server: clicks and
// keys sent to its X window by another client of the server, and the
// window manager's request to close it. What the server shows is what the
// window drew, pixel for pixel, and that is the headless run's picture:
// the demonstration search loaded, its documents listed by final score
// after a search with the real worker against a loopback web, a document
// chosen in the list and its stored page in the HTML view, and a search
// that waits at its engines cancelled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/pelinar/tests/application_fixture.h"
#include "apps/pelinar/tests/at_the_server.h"
#include "host/display/png_image.h"
#include "platform/tests/picture_check.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The middle of the second row's title in the document list.
constexpr int kSecondTitleX = 340, kSecondTitleY = 260;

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

}  // namespace
