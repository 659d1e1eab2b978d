// The search followed on its progress screen (Search, Progress...): the
// worker's notices counted as the loopback web's log and the worker's record
// of the pages it rejected say they happened, the last rejection named.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "apps/pelinar/tests/application_documents.h"

namespace {

using namespace apptest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The progress screen's lines (its client area).
constexpr int kLineLeft = 24, kFirstLineTop = 8, kLineWidth = 480, kLines = 7;

std::vector<std::string> Lines(const host::Picture& shown) {
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i)
        lines.push_back(
            TextIn(shown, kLineLeft, kFirstLineTop + i * kRowHeight, kLineWidth, kRowHeight));
    return lines;
}

// Lines of the worker's "RejectedUrls.txt" that end with `reason`.
int Rejected(const fs::path& dir, const std::string& reason) {
    std::ifstream in(dir / "RejectedUrls.txt");
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.size() >= reason.size() &&
            line.compare(line.size() - reason.size(), reason.size(), reason) == 0)
            ++n;
    return n;
}

TEST(ApplicationProgress, TheProgressScreenCountsWhatTheWorkerDid) {
    DemoSearched s;
    Program& program = s.run.program;
    const std::vector<HWND> before = OtherWindows(s.run.main);
    MenuKeys(s.run.main, 's', 'g');
    const HWND watch = WaitForWindow(s.run.main, before);
    ASSERT_NE(watch, 0u) << program.Errors();
    host::Picture shown;
    ASSERT_TRUE(program.PictureOf(watch, &shown)) << program.Errors();
    EXPECT_EQ(Lines(shown)[0], "Requests to engines: 0    result pages: 0    retried: 0");

    ASSERT_NO_FATAL_FAILURE(s.Run());
    const fs::path dir = s.run.app.dir.path();
    // What the web was asked by the worker, engine by engine.
    int requests = 0;
    for (const web::Request& r : s.web.Log())
        if (r.url.find("://search.orchard.test/") != std::string::npos ||
            r.url.find("://www.bakery.test/") != std::string::npos)
            ++requests;
    ASSERT_GE(requests, 4) << "two result pages of each engine";
    const int status = Rejected(dir, "bad http status code.");
    const int scoring = Rejected(dir, "rejected by MicroSearch.");
    const int excluded = Rejected(dir, "contained exclude word.");
    ASSERT_EQ(status + scoring + excluded, 3) << Slurp(dir / "RejectedUrls.txt");

    std::vector<std::string> lines;
    EXPECT_TRUE(WaitFor([&] {
        return program.PictureOf(watch, &shown) &&
               (lines = Lines(shown))[5].rfind("Documents scored: 9    time: ", 0) == 0;
    })) << lines[5];
    // Minutes and seconds since Search.
    EXPECT_TRUE(
        std::regex_match(lines[5].substr(lines[5].rfind(' ') + 1), std::regex("[0-9]+:[0-5][0-9]")))
        << lines[5];
    const std::string n = std::to_string(requests);
    EXPECT_EQ(lines[0], "Requests to engines: " + n + "    result pages: " + n + "    retried: 0");
    EXPECT_EQ(lines[1], "Queries done: 2    given up: 0");
    // ads.test is a filtered domain of the search; of the 17 result links
    // the engines give, 13 differ (tools/demo/pages).
    EXPECT_EQ(lines[2], "Addresses found: 13    duplicates: 4    filtered out: 1");
    EXPECT_EQ(lines[3],
              "Pages rejected for their size: 0    HTTP status: " + std::to_string(status));
    EXPECT_EQ(lines[4], "Turned down by the scoring: " + std::to_string(scoring) +
                            "    exclude words: " + std::to_string(excluded));
    EXPECT_TRUE(lines[6] == "Last rejected: a page of HTTP status 404" ||
                lines[6] == "Last rejected: a page the scoring turned down" ||
                lines[6] == "Last rejected: a page with an exclude word")
        << lines[6];

    // Closed by its frame, it is shown again with the same counts.
    ASSERT_TRUE(PostMessage(watch, WM_SYSCOMMAND, SC_CLOSE, 0));
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(watch); })) << program.Errors();
    const std::vector<HWND> closed = OtherWindows(s.run.main);
    MenuKeys(s.run.main, 's', 'g');
    const HWND again = WaitForWindow(s.run.main, closed);
    ASSERT_NE(again, 0u) << program.Errors();
    EXPECT_TRUE(WaitFor([&] { return program.PictureOf(again, &shown) && Lines(shown) == lines; }))
        << Lines(shown)[0];
    ExpectCleanEnd(program, s.run.main);
}

}  // namespace
