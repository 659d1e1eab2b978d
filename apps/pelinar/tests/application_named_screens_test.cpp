// The screens the runtime opens by name, reached from the application,
// headless. After a real search, Results > Chart of Scores draws the final
// scores of the documents the list shows, in its order, as bars on the
// chart screen: measured in its pictures, the bars follow the list sorted by
// another method and filtered. Help > Screen Design opens the design screen
// over its grid with the project manager inside it. Each closes by its
// window's frame, and the main screen answers again. On a real X server
// (Xvfb) the chart, opened by keys there, shows as headless and closes at
// the window manager's request. Pictures against fixtures on the built-in
// font.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/pelinar/tests/application_documents.h"
#include "apps/pelinar/tests/at_the_server.h"
#include "host/display/png_image.h"
#include "platform/tests/picture_check.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The main screen's field of the lowest final score and its Filter button.
constexpr int kFilterY = 204, kLowestX = 236, kFilterX = 586;

// The demonstration search, and the screens its menus open.
struct Searched : DemoSearched {
    // A screen opened by a menu command in a window of its own.
    HWND Opened(char menu, char item) {
        const std::vector<HWND> before = OtherWindows(run.main);
        MenuKeys(run.main, menu, item);
        return WaitForWindow(run.main, before);
    }
    // The window closed by its frame, as the user closes it.
    void Close(HWND window) {
        ASSERT_TRUE(PostMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0));
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); })) << run.program.Errors();
    }
};

// The bars of a chart, left to right, as the heights in pixels of their
// outlines above the category axis: the axis is the longest line of one
// colour in the picture's lower half, and the outlines of that colour that
// cross the row just above it are the frame's sides and, between them, the
// bars' edges in pairs.
std::vector<int> BarHeights(const host::Picture& chart) {
    const std::uint32_t background = pictest::At(chart, 0, 0);
    int axis = -1, longest = 0;
    std::uint32_t outline = 0;
    for (int y = chart.height / 2; y < chart.height; ++y)
        for (int x = 0, run = 0; x < chart.width; ++x) {
            const std::uint32_t c = pictest::At(chart, x, y);
            run = x > 0 && c == pictest::At(chart, x - 1, y) ? run + 1 : 1;
            if (c != background && run > longest) longest = run, axis = y, outline = c;
        }
    std::vector<int> edges;
    const int above = axis - 2;
    for (int x = 0; x < chart.width; ++x)
        if (pictest::At(chart, x, above) == outline && pictest::At(chart, x - 1, above) != outline)
            edges.push_back(x);
    std::vector<int> heights;
    if (edges.size() < 2 || edges.size() % 2 != 0) return heights;
    for (std::size_t i = 1; i + 2 < edges.size(); i += 2) {
        int top = above;
        while (top > 0 && pictest::At(chart, edges[i], top - 1) == outline)
            --top;
        heights.push_back(axis - top);
    }
    return heights;
}

// The chart's bars are the final scores of `listed` in order: one bar each,
// each as high as its score on the scale of the highest.
void ExpectBars(const host::Picture& chart, const std::vector<Document>& listed) {
    const std::vector<int> heights = BarHeights(chart);
    ASSERT_EQ(heights.size(), listed.size());
    std::size_t top = 0;
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (listed[i].scores[kFinal] > listed[top].scores[kFinal]) top = i;
    const int highest = listed[top].scores[kFinal];
    ASSERT_GT(highest, 0);
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_NEAR(static_cast<double>(heights[i]) * highest / heights[top],
                    listed[i].scores[kFinal], 1.0)
            << "bar " << i + 1 << " of " << listed[i].title;
}

// The list shows `docs` in order from its first row.
void ExpectListed(const host::Picture& shown, const std::vector<Document>& docs) {
    const std::vector<ListRow> seen = ShownRows(shown), rows = Rows(docs);
    EXPECT_EQ(seen, rows) << "the list shows\n"
                          << Table(seen) << "and should show\n"
                          << Table(rows);
}

TEST(ApplicationNamedScreens, TheChartOfScoresFollowsTheListedDocuments) {
    Searched s;
    ASSERT_NO_FATAL_FAILURE(s.Run());
    // One bar per listed document, highest score first.
    HWND chart = s.Opened('r', 'c');
    ASSERT_NE(chart, 0u) << s.run.program.Errors();
    const host::Picture by_final = s.Picture(chart);
    pictest::ExpectPicture(by_final, "named_chart_final");
    ExpectBars(by_final, OrderedBy(s.docs, kFinal));
    ASSERT_NO_FATAL_FAILURE(s.Close(chart));

    // The main screen answers: sorted by method 4, the chart follows the
    // list's new order; by final score again, it is the first chart.
    MenuKeys(s.run.main, 'r', 'v');
    ExpectListed(s.Picture(s.run.main), OrderedBy(s.docs, kVsm));
    chart = s.Opened('r', 'c');
    ASSERT_NE(chart, 0u) << s.run.program.Errors();
    const host::Picture by_vsm = s.Picture(chart);
    pictest::ExpectPicture(by_vsm, "named_chart_vsm");
    ExpectBars(by_vsm, OrderedBy(s.docs, kVsm));
    ASSERT_NO_FATAL_FAILURE(s.Close(chart));
    // By final score and filtered to a final score of 60 and more: the
    // bars of those listed alone.
    MenuKeys(s.run.main, 'r', 's');
    PointAndClick(s.run.main, kLowestX, kFilterY);
    ASSERT_NO_FATAL_FAILURE(Retype(s.run.main, "", "60"));
    PointAndClick(s.run.main, kFilterX, kFilterY);
    std::vector<Document> sixty;
    for (const Document& d : OrderedBy(s.docs, kFinal))
        if (d.scores[kFinal] >= 60) sixty.push_back(d);
    ASSERT_GT(sixty.size(), 1u);
    ASSERT_LT(sixty.size(), s.docs.size());
    ExpectListed(s.Picture(s.run.main), sixty);
    chart = s.Opened('r', 'c');
    ASSERT_NE(chart, 0u) << s.run.program.Errors();
    ExpectBars(s.Picture(chart), sixty);
    ASSERT_NO_FATAL_FAILURE(s.Close(chart));
    EXPECT_EQ(s.run.program.Errors().find("MessageBox"), std::string::npos)
        << s.run.program.Errors();
    ExpectCleanEnd(s.run.program, s.run.main);
}

// On a real X server, as a user there works: Results, Chart of Scores by
// keys at the server shows the chart there as headless; the window
// manager's request closes it, and the main screen answers keys at the
// server again.
TEST(ApplicationNamedScreens, OnAnXServerTheChartShowsAndTheWindowManagerClosesIt) {
    web::LoopbackWeb web;
    ASSERT_NO_FATAL_FAILURE(ServeDemoWeb(&web));
    xvfb::Server server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start (./setup installs it)";
    WithWorker run(web.port(), server.display);
    AtTheServer user(server.display);
    const unsigned long xwin = user.WindowTitled("Pelinar");
    ASSERT_NE(xwin, 0u) << run.program.Errors();
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(run.program, run.main, &shown));
    ASSERT_TRUE(user.Click(xwin, kSearchX, kSearchY));
    ASSERT_TRUE(WaitFor([&] { return run.program.HasChildren(); })) << run.program.Errors();
    ASSERT_TRUE(WaitFor([&] { return !run.program.HasChildren(); })) << run.program.Errors();
    ASSERT_TRUE(ProgressShows(run.program, run.main, "Search complete.", &shown));
    const std::vector<Document> docs = LibraryDocuments(run.app.dir.path());

    // The Results menu by Alt and R at the server, then an item's letter.
    xvfb::Sender& keys = user.Keys();
    const auto results = [&](unsigned long item) {
        const std::size_t before = user.MappedWindows().size();
        ASSERT_TRUE(keys.Press(xwin, XK_Alt_L));
        ASSERT_TRUE(keys.Key(xwin, XK_r));
        ASSERT_TRUE(keys.Release(xwin, XK_Alt_L));
        ASSERT_TRUE(WaitFor([&] { return user.MappedWindows().size() > before; }))
            << "the menu did not open\n"
            << run.program.Errors();
        ASSERT_TRUE(keys.Key(xwin, item));
    };
    ASSERT_NO_FATAL_FAILURE(results(XK_c));
    const unsigned long chart = user.WindowTitled("Chart of Scores");
    ASSERT_NE(chart, 0u) << run.program.Errors();
    host::Picture want, shot;
    ASSERT_EQ(host::ReadPng(pictest::kFixtures + "/named_chart_final.png", &want),
              host::PngError::kNone);
    EXPECT_TRUE(user.Shows(chart, want, &shot)) << "the server shows the chart";
    ASSERT_TRUE(user.Close(chart));
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<unsigned long> mapped = user.MappedWindows();
        return std::find(mapped.begin(), mapped.end(), chart) == mapped.end();
    })) << run.program.Errors();

    // Results, Sort by VSM: the list follows.
    ASSERT_NO_FATAL_FAILURE(results(XK_v));
    std::vector<ListRow> seen;
    const std::vector<ListRow> rows = Rows(OrderedBy(docs, kVsm));
    EXPECT_TRUE(WaitFor([&] {
        return run.program.PictureOf(run.main, &shown) && (seen = ShownRows(shown)) == rows;
    })) << Table(seen);
    ASSERT_TRUE(user.Close(xwin));
    EXPECT_EQ(run.program.Wait(), 0) << run.program.Errors();
    EXPECT_EQ(run.program.Errors().find("Sanitizer"), std::string::npos) << run.program.Errors();
}

TEST(ApplicationNamedScreens, WithoutDocumentsTheChartHasNoBars) {
    AppFolder app(DemoSpecification(1));
    Program program(app.dir.path(), "");
    const HWND main = program.MainWindow();
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));
    MenuKeys(main, 'r', 'c');
    const HWND chart = WaitForWindow(main);
    ASSERT_NE(chart, 0u) << program.Errors();
    ASSERT_TRUE(program.PictureOf(chart, &shown)) << program.Errors();
    EXPECT_EQ(BarHeights(shown), std::vector<int>{});
    ASSERT_TRUE(PostMessage(chart, WM_SYSCOMMAND, SC_CLOSE, 0));
    EXPECT_TRUE(WaitFor([&] { return OtherWindows(main).empty(); })) << program.Errors();
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

TEST(ApplicationNamedScreens, ScreenDesignOpensTheDesignScreensAndTheyClose) {
    AppFolder app(DemoSpecification(1));
    Program program(app.dir.path(), "");
    const HWND main = program.MainWindow();
    host::Picture shown;
    ASSERT_NO_FATAL_FAILURE(MainWindowPicture(program, main, &shown));
    MenuKeys(main, 'h', 'd');
    // The design screen and, inside it, the project manager: two windows.
    std::vector<HWND> opened;
    EXPECT_TRUE(WaitFor([&] { return (opened = OtherWindows(main)).size() == 2; }))
        << program.Errors();
    ASSERT_EQ(opened.size(), 2u);
    const HWND design = opened[0], manager = opened[1];
    ASSERT_TRUE(program.PictureOf(design, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "named_design");
    ASSERT_TRUE(program.PictureOf(manager, &shown)) << program.Errors();
    pictest::ExpectPicture(shown, "named_project_manager");

    // Closed by its frame, the design screen takes the project manager with
    // it; the main screen answers: Help, About opens the About box.
    ASSERT_TRUE(PostMessage(design, WM_SYSCOMMAND, SC_CLOSE, 0));
    EXPECT_TRUE(WaitFor([&] { return OtherWindows(main).empty(); })) << program.Errors();
    MenuKeys(main, 'h', 'a');
    const HWND about = WaitForWindow(main);
    ASSERT_NE(about, 0u) << program.Errors();
    ASSERT_TRUE(PostMessage(about, WM_CLOSE, 0, 0));
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(about); })) << program.Errors();
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

}  // namespace
