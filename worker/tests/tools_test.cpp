// The tools around a search, run as a user runs them: the demonstration
// web (demo_web) serving tools/demo, the client (search_client) running the
// real worker on the demonstration's specification, in both its forms, and
// the result database's dump (vtd_dump); and their answers to bad command
// lines and to missing or damaged files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/cross_process.h"
#include "host/kernel_object.h"
#include "host/processes.h"
#include "host/sync.h"
#include "host/tests/temp_dir.h"
#include "host/wait.h"
#include "worker/tests/worker_test_util.h"

namespace worker {
namespace {

struct Ran {
    int status = -1;
    std::string out;  // standard output and error together
};

// Runs a command line through the shell in dir.
Ran Shell(const std::string& dir, const std::string& command) {
    Ran r;
    const std::string line = "cd '" + dir + "' && " + command + " 2>&1";
    FILE* p = ::popen(line.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ToolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wtest::UseOwnNamespace();
        ASSERT_TRUE(InstallCrossProcessHost());
        setenv("PELINAR_TIMER_SCALE", "0.01", 1);
        wtest::NoSleepAtChildExit();
        dir_ = tmp_.File("demo");
        std::filesystem::copy(DEMO_DIR, dir_, std::filesystem::copy_options::recursive);
    }
    void TearDown() override {
        if (web_.hProcess != 0) {
            TerminateProcess(web_.hProcess, 0);
            WaitForSingleObject(web_.hProcess, wtest::kWorkerWaitMs);
            CloseHandle(web_.hThread);
            CloseHandle(web_.hProcess);
        }
    }

    // Serves the demonstration web, and makes the job's files as ./run does.
    void ServeDemo() {
        std::string line = std::string(DEMO_WEB_PATH) + "  --port-file  web.port  web.map";
        ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  dir_.c_str(), nullptr, &web_));
        std::string port;
        ASSERT_TRUE(wtest::PumpUntil([&] {
            port = wtest::ReadText(dir_ + "/web.port");
            return !port.empty() && port.back() == '\n';
        }));
        port.pop_back();
        std::string spc = wtest::ReadText(dir_ + "/demo.spc");
        spc.replace(spc.find("@PORT@"), 6, port);
        wtest::WriteText(dir_ + "/demo.spc", spc);
        ASSERT_EQ(Shell(dir_, Quoted(VTD_CREATE_PATH) + " demo.vtd").status, 0);
    }
    Ran Client(const std::string& args) {
        return Shell(dir_,
                     Quoted(SEARCH_CLIENT_PATH) + " --worker " + Quoted(TRAWLIX_PATH) + " " + args);
    }

    testfs::TempDir tmp_{"wtools"};
    std::string dir_;
    PROCESS_INFORMATION web_{};
};

TEST_F(ToolsTest, TheDemonstrationSearchListsItsDocumentsByFinalScore) {
    ServeDemo();
    const Ran ran = Client("demo.spc");
    ASSERT_EQ(ran.status, 0) << ran.out;
    EXPECT_NE(ran.out.find("asking Orchard (query 1)"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("Bakery (query 1) done"), std::string::npos);
    EXPECT_NE(ran.out.find("rejected http://recipes.test/lost.html (HTTP status 404)"),
              std::string::npos);
    EXPECT_NE(ran.out.find("9 documents in the result database:"), std::string::npos);
    // The table: best first, the pie recipes and history before the pages
    // that hold only one of the words.
    const std::vector<std::string> lines = Lines(ran.out);
    std::vector<int> finals;
    std::vector<std::string> titles;
    const std::regex row(R"(^ *(\d+) +(\d+) +(\d+) +(\d+) +(\d+) +(\d+)  (.+)$)");
    for (const std::string& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        finals.push_back(std::stoi(m[1]));
        titles.push_back(m[7]);
    }
    ASSERT_EQ(finals.size(), 9u) << ran.out;
    EXPECT_TRUE(std::is_sorted(finals.rbegin(), finals.rend()));
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_GT(finals[i], finals[5]) << titles[i];
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Classic Apple Pie"), titles.end());
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Apple Pie Casserole"), titles.end());
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Growing Tomatoes"), titles.end());
    const std::string rejects = wtest::ReadText(dir_ + "/RejectedUrls.txt");
    EXPECT_NE(rejects.find("http://kitchen.test/apple-pie-casserole.html rejected because page "
                           "contained exclude word."),
              std::string::npos);

    // The database's dump names every document.
    const Ran dump = Shell(dir_, Quoted(VTD_DUMP_PATH) + " --json demo");
    ASSERT_EQ(dump.status, 0) << dump.out;
    EXPECT_EQ(dump.out.rfind("{\"database\": \"demo\",", 0), 0u);
    for (const char* name : {"\"name\": \"urlname\"", "\"name\": \"finalscore\"",
                             "\"name\": \"mebirmethod\"", "\"texts\": [\"http://"})
        EXPECT_NE(dump.out.find(name), std::string::npos) << name;
    int documents = 0;
    for (std::size_t at = 0; (at = dump.out.find("{\"number\": ", at)) != std::string::npos; ++at)
        ++documents;
    EXPECT_EQ(documents, 9);
    EXPECT_NE(dump.out.find("\"url\": \"http://recipes.test/classic-apple-pie.html\", \"title\": "
                            "\"Classic Apple Pie\""),
              std::string::npos);
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '{'),
              std::count(dump.out.begin(), dump.out.end(), '}'));
    const Ran text = Shell(dir_, Quoted(VTD_DUMP_PATH) + " demo.vtd");
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("9 documents"), std::string::npos);
}

TEST_F(ToolsTest, TheClientPrintsEveryNotificationAsAJsonLine) {
    ServeDemo();
    const Ran ran = Client("--jsonl demo.spc");
    ASSERT_EQ(ran.status, 0) << ran.out;
    const std::regex json(
        R"re(^\{"msg": (\d+), "wparam": (\d+), "lparam": (-?\d+), "name": "([A-Z_]+)"(, "text": "(.*)")?\}$)re");
    std::map<std::string, int> counts;
    std::vector<std::string> texts;
    const std::vector<std::string> lines = Lines(ran.out);
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, json)) << line;
        ++counts[m[4]];
        const int msg = std::stoi(m[1]);
        EXPECT_GE(msg, 0x8000 + 1001);
        EXPECT_LE(msg, 0x8000 + 1017);
        if (m[5].matched) texts.push_back(m[6]);
        if (m[4] == "FINAL_RESULT" || m[4] == "RESULT_URL" || m[4] == "FILTERED_URL") {
            EXPECT_TRUE(m[5].matched) << line;
        }
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("\"name\": \"WORKER_WINDOW\""), std::string::npos);
    EXPECT_EQ(lines.back(),
              "{\"msg\": 33772, \"wparam\": 1, \"lparam\": 0, \"name\": \"TERMINATING\"}");
    EXPECT_EQ(counts["FILTERED_URL"], 1);
    EXPECT_EQ(counts["QUERY_DONE"], 2);
    EXPECT_EQ(counts["JOB_COMPLETE"], 1);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "http://ads.test/deal.html"), texts.end());
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "http://recipes.test/apple-pie-with-cheddar.html"),
        texts.end());
}

TEST_F(ToolsTest, BadCommandLinesAndBadFilesGiveAClearErrorAndAStatus) {
    wtest::WriteText(dir_ + "/damaged.spc", std::string("[User Query Strings]\n\0garbage\n", 30));
    wtest::WriteText(dir_ + "/novtd.spc", wtest::ReadText(dir_ + "/demo.spc"));
    wtest::WriteText(dir_ + "/damaged.vtd", std::string(10000, 'x'));
    struct Case {
        std::string command;
        int status;
        std::string says;
    };
    const std::string client = Quoted(SEARCH_CLIENT_PATH);
    const std::string dump = Quoted(VTD_DUMP_PATH);
    const std::string web = Quoted(DEMO_WEB_PATH);
    const Case cases[] = {
        {client + " --help", 0, "usage: search_client"},
        {client, 2, "usage: search_client"},
        {client + " --bogus demo.spc", 2, "usage: search_client"},
        {client + " missing.spc", 2, "missing.spc"},
        {client + " damaged.spc", 2, "damaged.spc"},
        {client + " novtd.spc", 2, "novtd.vtd"},
        {dump + " --help", 0, "usage: vtd_dump"},
        {dump, 2, "usage: vtd_dump"},
        {dump + " missing", 1, "missing.vtd"},
        {dump + " --json damaged", 1, "damaged.vtd"},
        {web + " --help", 0, "usage: demo_web"},
        {web, 2, "usage: demo_web"},
        {web + " missing.map", 1, "cannot read missing.map"},
        {web + " pages/cider.html", 1, "pages/cider.html:1: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Ran ran = Shell(dir_, c.command);
        EXPECT_EQ(ran.status, c.status) << ran.out;
        EXPECT_NE(ran.out.find(c.says), std::string::npos) << ran.out;
    }
    // A worker that cannot run the search: the client names its code.
    std::string spc = wtest::ReadText(dir_ + "/demo.spc");
    spc.replace(spc.find("MaxConnections|4"), 16, "MaxConnections|0");
    wtest::WriteText(dir_ + "/demo.spc", spc);
    ASSERT_EQ(Shell(dir_, Quoted(VTD_CREATE_PATH) + " demo.vtd").status, 0);
    const Ran ran = Client("demo.spc");
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.out.find("termination code 3"), std::string::npos) << ran.out;
}

}  // namespace
}  // namespace worker
