// The tools around a search, run as a user runs them: the demonstration
// web (demo_web) serving tools/demo, the client (search_client) running the
// real worker on the demonstration's specification, in both its forms, and
// the result database's dump (vtd_dump); and their answers to bad command
// lines and to missing or damaged files.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/net/loopback_web.h"
#include "host/ipc/cross_process.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/sync.h"
#include "host/kernel/wait.h"
#include "host/tests/temp_dir.h"
#include "worker/tests/worker_test_util.h"

namespace worker {
namespace {

// The status stays -1 when the shell could not be started or did not exit normally, so a test that
// expects 0, 1 or 2 fails in those cases too.
struct Ran {
    int status = -1;
    std::string out;  // standard output and error together
};

// Runs a command line through the shell in dir.
Ran Shell(const std::string& dir, const std::string& command) {
    Ran r;
    // The && keeps the command from running in the wrong directory when cd fails. The closing 2>&1
    // applies to the last command of the line and sends its errors down the same pipe as its
    // output.
    const std::string line = "cd '" + dir + "' && " + command + " 2>&1";
    FILE* p = ::popen(line.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    // The pipe is read to its end before pclose, which closes it: a command still writing at that
    // moment would be ended by SIGPIPE instead of giving its own status.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Starts argv in dir with its standard output and error into the file out;
// its pid, or -1.
pid_t Spawn(const std::string& dir, const std::vector<std::string>& args, const std::string& out) {
    // The pointers lead into the strings of args, which must outlive the posix_spawn call. It
    // takes char* but leaves the strings unchanged, hence the cast. The null pointer marks the end
    // of the list.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these actions out in the order they are added: the directory first, so a
    // relative out would be made there, then the file as descriptor 1, then 2 as a copy of 1.
    // Being a copy, 2 shares the file offset, so errors and output do not overwrite each other.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // argv[0] is taken as a path, without a search of PATH. Passing environ hands the child the
    // variables SetUp has set, the timer scale among them. A failure comes back as a nonzero
    // result.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to a minute for the child pid; its exit status, or -1.
int WaitExit(pid_t pid) {
    int status = 0;
    // 6000 rounds of 10 ms make the minute. With WNOHANG waitpid gives 0 while the child still
    // runs, so the loop goes on until it gives the pid or an error.
    for (int i = 0; i < 6000; ++i) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0) return -1;
        usleep(10000);
    }
    // After the minute the child is killed and then waited for, so that it stays behind neither as
    // a running process nor as a zombie.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Single quotes keep the shell from splitting a path at blanks or expanding it. The path itself
// must hold no single quote, which would end the quoting.
std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A last line without a newline still counts as a line, and an empty text gives no lines at
    // all. Only the newline is taken off, so a carriage return would stay.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each test gets its own copy of the demonstration in a temporary directory, since the tests fill
// in demo.spc and let the tools write databases, page stores and rejects beside it. Tests that
// need the web call ServeDemo first; Client then runs the search in the same directory.
class ToolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wtest::UseOwnNamespace();
        ASSERT_TRUE(InstallCrossProcessHost());
        // Set in this process's environment, which the programs started later inherit; it has to
        // come before any of them starts.
        setenv("PELINAR_TIMER_SCALE", "0.01", 1);
        wtest::NoSleepAtChildExit();
        dir_ = tmp_.File("demo");
        std::filesystem::copy(DEMO_DIR, dir_, std::filesystem::copy_options::recursive);
    }
    void TearDown() override {
        // web_ begins as all zeros, so a test that never called ServeDemo has nothing to end here.
        // The web serves until it is terminated; waiting for its end before closing the handles
        // keeps it from outliving the test's directory.
        if (web_.hProcess != 0) {
            TerminateProcess(web_.hProcess, 0);
            WaitForSingleObject(web_.hProcess, wtest::kWorkerWaitMs);
            CloseHandle(web_.hThread);
            CloseHandle(web_.hProcess);
        }
    }

    // Serves the demonstration web, and makes the job's files as ./run does.
    void ServeDemo() {
        // CreateProcess takes the command line as a writable buffer, hence a std::string of its
        // own and data() in place of a literal.
        std::string line = std::string(DEMO_WEB_PATH) + "  --port-file  web.port  web.map";
        ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  dir_.c_str(), nullptr, &web_));
        std::string port;
        // The file may be seen before it is fully written. The closing newline tells that the
        // number is whole: a read that catches "80" of "8080\n" is passed over, and the next one
        // is tried.
        ASSERT_TRUE(wtest::PumpUntil([&] {
            port = wtest::ReadText(dir_ + "/web.port");
            return !port.empty() && port.back() == '\n';
        }));
        port.pop_back();
        // The port is known only once the web listens, so the specification carries the mark
        // @PORT@, six characters long, until now. Without the mark find gives npos and replace
        // throws, which fails the test.
        std::string spc = wtest::ReadText(dir_ + "/demo.spc");
        spc.replace(spc.find("@PORT@"), 6, port);
        wtest::WriteText(dir_ + "/demo.spc", spc);
        // The database takes the specification's stem: the client looks for demo.vtd beside
        // demo.spc, as the novtd.spc case below shows for a specification without one.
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
    EXPECT_NE(ran.out.find("http://kitchen.test/apple-pie-casserole.html: not kept: the page "
                           "holds a word of the Exclude List\n"),
              std::string::npos);
    EXPECT_NE(ran.out.find("9 documents in the result database:"), std::string::npos);
    // The table: best first, the pie recipes and history before the pages
    // that hold only one of the words.
    const std::vector<std::string> lines = Lines(ran.out);
    std::vector<int> finals;
    std::vector<std::string> titles;
    // A row of the table is six numbers, two blanks and the title; headings and progress lines do
    // not match and are passed over. Group 1 is the final score and group 7 the title.
    const std::regex row(R"(^ *(\d+) +(\d+) +(\d+) +(\d+) +(\d+) +(\d+)  (.+)$)");
    for (const std::string& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        finals.push_back(std::stoi(m[1]));
        titles.push_back(m[7]);
    }
    // This has to stop the test on a different count, as the loop below reads finals[0] to
    // finals[5].
    ASSERT_EQ(finals.size(), 9u) << ran.out;
    // Sorted when read backwards means falling from first to last, with equal scores allowed. The
    // loop then asks for a real drop between the fifth row and the sixth.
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
    // rfind with position 0 can match only at the very start, so this tests a prefix. Here the
    // database is named without its extension, further down with it; the dump takes both.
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
    // Equal counts of opening and closing braces stand in for a JSON parser. A lone brace in a
    // dumped text would upset the count.
    EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '{'),
              std::count(dump.out.begin(), dump.out.end(), '}'));
    const Ran text = Shell(dir_, Quoted(VTD_DUMP_PATH) + " demo.vtd");
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("9 documents"), std::string::npos);

    // Its documents' page store missing or damaged: an error, never "0 documents".
    std::filesystem::copy_file(dir_ + "/demo.vtd", dir_ + "/noifs.vtd");
    // The dump finds the page store by the database's stem. noifs.vtd is therefore copied without
    // a store, while bad.vtd gets the first 4096 bytes of the real one; both databases still count
    // 9 documents.
    std::filesystem::copy_file(dir_ + "/demo.vtd", dir_ + "/bad.vtd");
    wtest::WriteText(dir_ + "/bad.ifs", wtest::ReadText(dir_ + "/demo.ifs").substr(0, 4096));
    struct Case {
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"noifs", "vtd_dump: noifs.ifs is missing: noifs.vtd counts 9 documents\n"},
        {"--json noifs.vtd", "vtd_dump: noifs.ifs is missing: noifs.vtd counts 9 documents\n"},
        {"bad", "vtd_dump: bad.ifs is damaged: it holds 0 of the 9 documents bad.vtd counts\n"},
    };
    for (const Case& c : cases) {
        const Ran ran = Shell(dir_, Quoted(VTD_DUMP_PATH) + " " + c.args);
        EXPECT_EQ(ran.status, 1) << c.args;
        // The whole output is compared, so nothing may be printed before the error, not even the
        // start of a JSON text.
        EXPECT_EQ(ran.out, c.says);
    }
}

TEST_F(ToolsTest, TheClientPrintsEveryNotificationAsAJsonLine) {
    ServeDemo();
    const Ran ran = Client("--jsonl demo.spc");
    ASSERT_EQ(ran.status, 0) << ran.out;
    // Group 5 is the whole optional text member and group 6 the text inside it, so m[5].matched
    // tells an absent text from an empty one. Shell merges standard error into the output, so a
    // stray message there fails the match as well.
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
        // The notification numbers run from 33769 to 33785. TERMINATING, expected last below as
        // 33772, is 0x8000 + 1004.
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
    // operator[] gives 0 for a name that was not seen, so a missing notification shows up as a
    // wrong count.
    EXPECT_EQ(counts["FILTERED_URL"], 1);
    EXPECT_EQ(counts["QUERY_DONE"], 2);
    EXPECT_EQ(counts["JOB_COMPLETE"], 1);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "http://ads.test/deal.html"), texts.end());
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "http://recipes.test/apple-pie-with-cheddar.html"),
        texts.end());
}

TEST_F(ToolsTest, BadCommandLinesAndBadFilesGiveAClearErrorAndAStatus) {
    // The length is given because the text holds a NUL, at which a plain literal would end: 21
    // bytes up to the first newline, the NUL, and 8 for the second line make 30.
    wtest::WriteText(dir_ + "/damaged.spc", std::string("[User Query Strings]\n\0garbage\n", 30));
    wtest::WriteText(dir_ + "/novtd.spc", wtest::ReadText(dir_ + "/demo.spc"));
    wtest::WriteText(dir_ + "/damaged.vtd", std::string(10000, 'x'));
    ASSERT_EQ(Shell(dir_, Quoted(VTD_CREATE_PATH) + " fresh.vtd").status, 0);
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
        {client + " -h demo.spc", 0, "usage: search_client"},
        {client + " 'a\" 99 \"b.spc'", 2,
         "a\" 99 \"b.spc cannot be handed to the worker: it holds "},
        {client, 2, "usage: search_client"},
        {client + " --bogus demo.spc", 2, "usage: search_client"},
        {client + " missing.spc", 2, "missing.spc"},
        {client + " damaged.spc", 2, "damaged.spc"},
        {client + " novtd.spc", 2, "novtd.vtd"},
        {dump + " --help", 0, "usage: vtd_dump"},
        {dump + " -h", 0, "usage: vtd_dump"},
        {dump + " fresh", 0, "\n0 documents\n"},  // made, and no search has filled it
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
    // Sixteen characters, the name, the bar and the digit, are replaced by as many. With no
    // connections the worker ends during start-up with code 3, so this search needs no web and the
    // port mark may stay unfilled.
    spc.replace(spc.find("MaxConnections|4"), 16, "MaxConnections|0");
    wtest::WriteText(dir_ + "/demo.spc", spc);
    ASSERT_EQ(Shell(dir_, Quoted(VTD_CREATE_PATH) + " demo.vtd").status, 0);
    const Ran ran = Client("demo.spc");
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.out.find("termination code 3"), std::string::npos) << ran.out;
}

// On a terminal the client keeps one line of counts that fits 80 columns:
// each new count overwrites the last.
TEST_F(ToolsTest, OnATerminalTheProgressLineFitsEightyColumns) {
    ServeDemo();
    // Shell reads through a pipe, which is no terminal, so script runs the client on a
    // pseudo-terminal. Its -e passes on the client's exit status, -q leaves out its own messages,
    // and the typescript goes to /dev/null.
    const Ran ran = Shell(dir_, "script -qec \"" + std::string(SEARCH_CLIENT_PATH) + " --worker " +
                                    TRAWLIX_PATH + " demo.spc\" /dev/null");
    ASSERT_EQ(ran.status, 0) << ran.out;
    const std::size_t end = ran.out.find("The search ended");
    ASSERT_NE(end, std::string::npos) << ran.out;
    std::vector<std::string> shown;
    std::string piece;
    // Each carriage return or newline ends a piece, and empty pieces are dropped, so "\r\n" counts
    // as one end. A piece not yet ended when the closing sentence begins is left out.
    for (const char c : ran.out.substr(0, end)) {
        if (c != '\r' && c != '\n') {
            piece += c;
        } else if (!piece.empty()) {
            shown.push_back(piece);
            piece.clear();
        }
    }
    ASSERT_GT(shown.size(), 5u);
    // The limit is 79 and not 80 because a character in the last column can move the cursor to the
    // next line, and a carriage return would then no longer lead back to the start of the count.
    for (const std::string& line : shown)
        EXPECT_LE(line.size(), 79u) << line;
    // The last count: every query done, 9 documents kept.
    EXPECT_EQ(shown.back().rfind("queries 2/2  URLs ", 0), 0u) << shown.back();
    EXPECT_NE(shown.back().find("kept 9, "), std::string::npos) << shown.back();
}

// Ctrl-C while the worker waits at its engine: the client ends the worker,
// says so, and exits with 130.
TEST_F(ToolsTest, CtrlCEndsTheWorkerAndSaysSo) {
    web::LoopbackWeb web;
    ASSERT_TRUE(web.listening());
    web::Page stall;
    stall.stall = true;
    web.SetFallback(stall);
    wtest::JobOptions job;
    wtest::UseProxy(&job, web.port());
    const std::string dir = tmp_.File("stalled");
    std::filesystem::create_directories(dir);
    wtest::WriteJob(dir, "job", job);
    // The client is started directly and not through Shell, so the pid is its own and the signal
    // below reaches it and not a shell.
    const pid_t client =
        Spawn(dir, {SEARCH_CLIENT_PATH, "--worker", TRAWLIX_PATH, "job.spc"}, dir + "/said.txt");
    ASSERT_GT(client, 0);
    // The signal waits until the web holds the query. By then the worker surely runs, and the
    // client has a process to end.
    ASSERT_TRUE(wtest::PumpUntil([&] { return web.Stalled() == 1; }));
    // The signal goes to the client alone, not to a process group as from a terminal, so the
    // worker's end must be the client's doing. The expected status 130 is 128 plus 2, the number
    // of SIGINT.
    ASSERT_EQ(kill(client, SIGINT), 0);
    EXPECT_EQ(WaitExit(client), 130);
    const std::string said = wtest::ReadText(dir + "/said.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        said, m,
        std::regex("search_client: interrupted; the worker \\(process ([0-9]+)\\) was ended\n")))
        << said;
    const pid_t worker = std::stoi(m[1]);
    EXPECT_NE(worker, client);
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH also rules out a
    // zombie, which would still count as existing.
    EXPECT_EQ(kill(worker, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // Its start event is free again: no worker holds it.
    const HANDLE event = CreateEvent(nullptr, TRUE, FALSE, "trawlix_app");
    EXPECT_NE(event, 0u);
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(event);
}

}  // namespace
}  // namespace worker
