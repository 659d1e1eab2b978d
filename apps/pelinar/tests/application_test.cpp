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

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "apps/pelinar/tests/program_child.h"
#include "foundation/net/loopback_web.h"
#include "host/display/windows.h"
#include "platform/tests/picture_check.h"
#include "search/micro/vtd_creator.h"

namespace {

using namespace progtest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The middle of the main screen's Search and Cancel buttons, in the
// window's client area.
constexpr int kSearchX = 57, kSearchY = 156;
constexpr int kCancelX = 57, kCancelY = 180;

std::string DemoSpecification(int port) {
    std::string text = Slurp(std::string(PEL_DEMO_DIR) + "/demo.spc");
    const std::string mark = "@PORT@";
    const std::size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), std::to_string(port));
    return text;
}

// A folder as the application runs in: the language description, the
// built application and, unless `spec` is empty, the search with its
// engine file.
struct AppFolder {
    explicit AppFolder(const std::string& spec) {
        fs::copy_file(PEL_PAK_FILE, dir / "Pelinar.pak");
        fs::copy_file(PEL_APP_VXC, dir / "Pelinar.vxc");
        if (!spec.empty()) std::ofstream(dir / "search.spc", std::ios::binary) << spec;
        // The engines the search names.
        fs::copy_file(std::string(PEL_DEMO_DIR) + "/engine2.une", dir / "engine2.une");
    }
    testfs::TempDir dir;
};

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

// A click of the left button at (x, y) of the window's client area.
void Click(HWND window, int x, int y) {
    const auto at = static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                                        (static_cast<std::uint32_t>(x) & 0xFFFF));
    ASSERT_TRUE(PostMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, at));
    ASSERT_TRUE(PostMessage(window, WM_LBUTTONUP, 0, at));
}

// Waits until `happened()` (false when the patience ran out).
template <class Happened>
bool WaitFor(Happened happened) {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        if (happened()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The application started in a folder that holds what the worker needs
// (the lexicon and an empty result database) beside the search, whose
// engines are at `port`; the worker is found on PATH, its idle ticks
// shortened.
struct WithWorker {
    static std::map<std::string, std::string> WorkerEnvironment() {
        return {{"PATH", std::string(TRAWLIX_DIR) + ":/usr/bin:/bin"},
                {"PELINAR_TIMER_SCALE", "0.05"}};
    }
    explicit WithWorker(int port) : app(DemoSpecification(port)) {}
    // The worker's files, made before the program starts: 0 when made.
    static int ShipWorkerFiles(const AppFolder& app) {
        fs::copy_file(std::string(PEL_DATA_DIR) + "/lexicon.ifs", app.dir / "lexicon.ifs");
        return search::VtdCreate((app.dir / "search.vtd").c_str(), search::VtdSizes{});
    }
    AppFolder app;
    int vtd = ShipWorkerFiles(app);
    Program program{app.dir.path(), "", {}, "", WorkerEnvironment()};
    HWND main = program.MainWindow();

    // Search pressed on the main screen, and the worker seen running.
    void Search() {
        ASSERT_EQ(vtd, 0);
        host::Picture shown;
        ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));
        Click(main, kSearchX, kSearchY);
        EXPECT_TRUE(WaitFor([&] { return program.HasChildren(); })) << program.Errors();
    }
};

TEST(Application, SearchesWithTheWorkerAndListsTheDocumentsByFinalScore) {
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    std::string error;
    ASSERT_EQ(web::LoadWebManifest(std::string(PEL_DEMO_DIR) + "/web.map", &web, &error), 0)
        << error;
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
