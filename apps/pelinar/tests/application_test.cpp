// The application (apps/pelinar/app/), built into "Pelinar.vxc" by the
// program itself, run as the user meets it: the real program as a child
// process in a folder of its own with the built "Pelinar.pak" and
// "Pelinar.vxc" and a search "search.spc", headless. It opens its main
// screen with the menu bar and the search form, which shows the queries and
// engines of the specification it loaded; Search saves the search and
// starts the real worker (found on PATH) against a loopback web of this
// test, whose progress the screen follows until the documents are listed
// by final score; Cancel ends a search that waits at its engines (pictures
// against fixtures on the built-in font).
#include <gtest/gtest.h>

#include "apps/pelinar/tests/application_fixture.h"
#include "platform/tests/picture_check.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

TEST(Application, StartsOnItsMainScreenWithTheSearchItLoaded) {
    AppFolder app(DemoSpecification(1));
    Program program(app.dir.path(), "");
    const HWND main = program.MainWindow();
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));
    // The menu bar, the queries ("apple and pie") and the engines of the
    // demonstration search.
    pictest::ExpectPicture(shown, "application_main");
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

TEST(Application, SearchesWithTheWorkerAndListsTheDocumentsByFinalScore) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    WithWorker run(web.port());
    Program& program = run.program;
    const HWND main = run.main;
    // Search: the worker runs and ends.
    ASSERT_NO_FATAL_FAILURE(run.Search());
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    // Its last notices lie in the queue before the request for the picture.
    host::Picture shown;
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "application_searched");
    EXPECT_TRUE(fs::exists(run.app.dir / "search.ifs")) << "the worker indexed into the database";
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

TEST(Application, CancelEndsASearchThatWaitsAtItsEngines) {
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    web::Page stall;
    stall.stall = true;
    web.SetFallback(stall);  // every request waits until the test ends
    WithWorker run(web.port());
    Program& program = run.program;
    const HWND main = run.main;
    ASSERT_NO_FATAL_FAILURE(run.Search());
    Click(main, kCancelX, kCancelY);
    EXPECT_TRUE(WaitFor([&] { return !program.HasChildren(); })) << program.Errors();
    host::Picture shown;
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "application_cancelled");
    web.Release();
    ExpectCleanEnd(program, main);
}

}  // namespace
