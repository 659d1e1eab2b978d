// Worker control and browser launch on real processes: a stand-in worker
// that records its arguments and directory, a sleeping one that is ended,
// and browser commands that record what they were given.
#include "search/bridge/worker_control.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/files/registry_store.h"
#include "host/ipc/processes.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/wait.h"
#include "host/tests/temp_dir.h"

namespace search {
namespace {

using Args = std::vector<std::string>;

// A URL as a remote page may hand one over.
const std::string kNastyUrl =
    "http://h.test/a b?x=\"1\";rm -rf $(ls)&y='z' | cat > /tmp/x `id` \\ end";

// Fixture that puts its temporary directory first on PATH and points the registry variable into
// it, so a script written there under a program's name is the one found and run. Children report
// through files in that directory: Recorder makes the script body, WaitLines reads back what it
// wrote.
class WorkerControl : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        setenv("PELINAR_REGISTRY_DIR", dir_.File("reg").c_str(), 1);
        // Copied into a string because setenv may invalidate the pointer getenv gave; TearDown
        // needs the old text.
        old_path_ = getenv("PATH") != nullptr ? getenv("PATH") : "";
        setenv("PATH", (dir_.path() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

    // An executable script in the test's directory.
    void Script(const std::string& name, const std::string& body) {
        const std::string path = dir_.File(name);
        // The temporary stream closes at the end of this statement, so the script is complete and
        // no longer open for writing when it is run.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
    }

    // Waits up to 10 s for a file that a child writes, then its lines.
    Args WaitLines(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The marker is awaited, not the output file itself, which the shell creates before the
        // first argument is in it. After a timeout the read goes ahead, so the caller's comparison
        // fails instead of the test hanging.
        while (!dir_.Exists(path + ".done") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(dir_.File(path));
        Args lines;
        // Splitting at \x1f keeps blanks and line breaks inside an argument. Each argument is
        // followed by one, so "a\x1fb\x1f" gives a and b with no empty entry at the end.
        for (std::string line; std::getline(in, line, '\x1f');)
            lines.push_back(line);
        return lines;
    }

    // A program writing each argument followed by \x1f to `out`, then `out`.done.
    std::string Recorder(const std::string& out) {
        // Octal 037 is the \x1f that WaitLines splits at, and the quoted "$@" keeps each argument
        // whole. The marker must be touched last, after the arguments and the directory are
        // written.
        return "for a in \"$@\"; do printf '%s\\037' \"$a\"; done > '" + dir_.File(out) +
               "'\npwd > '" + dir_.File(out) + ".pwd'\ntouch '" + dir_.File(out) + ".done'\n";
    }

    // Sets the key's unnamed default value. An existing key is opened rather than refused, so a
    // second call replaces the value; the size counts the closing NUL.
    void SetKeyDefault(const std::string& sub_key, const std::string& value) {
        HKEY key = 0;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, sub_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size() + 1)),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }

    testfs::TempDir dir_{"worker-control"};
    std::string old_path_;
};

TEST(WorkerCommandLine, TwoBlanksBetweenFieldsAndAQuotedNameWithBlanks) {
    EXPECT_EQ(WorkerCommandLine("query.spc", 4242), "trawlix.exe  query.spc  4242");
    EXPECT_EQ(WorkerCommandLine("my searches\\a b.spc", 7),
              "trawlix.exe  \"my searches\\a b.spc\"  7");
    EXPECT_EQ(WorkerCommandLine("tab\there.spc", 7), "trawlix.exe  \"tab\there.spc\"  7");
    EXPECT_EQ(WorkerCommandLine("line\nbreak.spc", 7), "trawlix.exe  \"line\nbreak.spc\"  7");
    EXPECT_EQ(WorkerCommandLine("dir\\", 7), "trawlix.exe  dir\\  7");
    // The window number is written as a signed 32-bit value: 0x80000001 is 2147483649, less
    // 4294967296 gives -2147483647.
    EXPECT_EQ(WorkerCommandLine("q.spc", 0x80000001u), "trawlix.exe  q.spc  -2147483647");
    // A null name still fills its field with empty quotes, so the number stays the second
    // argument.
    EXPECT_EQ(WorkerCommandLine(nullptr, 1), "trawlix.exe  \"\"  1");
    const std::string longest = std::string(255, 'n') + ".spc";  // 259 characters
    EXPECT_EQ(WorkerCommandLine(longest.c_str(), 1), "trawlix.exe  " + longest + "  1");
}

TEST(WorkerCommandLine, ANameThatCannotReachTheWorkerWholeIsRefused) {
    // The last two names lack the ".spc" ending: 256 + 4 is 260 characters and 258 + 4 is 262,
    // both above the 259 accepted in the test before.
    const std::string cases[] = {
        "a\"b.spc",                      // the worker would load a.spc, with no client
        "x\" 999 \"y",                   // and here it would take window 999
        "\"",                            //
        "my dir\\",                      // the host would read the closing quote as the name's
        std::string(260, 'n'),           // the worker drops it for its default
        std::string(256, 'n'),           // with ".spc" it no longer fits
        std::string(254, 'n') + ".a.b",  // the same
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WorkerCommandLine(name.c_str(), 7), "");
        // This must stop the test on null, since strlen on the next line needs a real string.
        ASSERT_NE(WorkerSpecNameProblem(name.c_str()), nullptr);
        EXPECT_GT(std::strlen(WorkerSpecNameProblem(name.c_str())), 10u);
    }
    EXPECT_EQ(WorkerSpecNameProblem("my dir\\job.spc"), nullptr);
    EXPECT_EQ(WorkerSpecNameProblem(nullptr), nullptr);
}

TEST_F(WorkerControl, StartsTheWorkerWithItsArgumentsInTheCurrentDirectory) {
    // After recording, the script loops until the file "go" appears, so the worker is certain to
    // be alive when the test asks whether it runs.
    Script("trawlix",
           Recorder("args") + "while [ ! -f '" + dir_.File("go") + "' ]; do sleep 0.02; done\n");
    testfs::WorkDir work("worker-cwd");
    const HANDLE worker = StartWorker("my query file.spc", 1234);
    ASSERT_NE(worker, 0u);
    EXPECT_EQ(WaitLines("args"), (Args{"my query file.spc", "1234"}));
    std::ifstream pwd(dir_.File("args.pwd"));
    std::string cwd;
    std::getline(pwd, cwd);
    // Compares the directories themselves, not their spelling, because pwd may print another path
    // to the same place, as through a symbolic link.
    EXPECT_EQ(std::filesystem::equivalent(cwd, work.path()), true);

    EXPECT_EQ(IsWorkerRunning(worker), 1);
    std::ofstream(dir_.File("go")) << "";
    EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(IsWorkerRunning(worker), 0);  // at once after its end
    // Starts at 1 so that the 0 expected below can only come from the call.
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeProcess(worker, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(worker);
    EXPECT_EQ(IsWorkerRunning(worker), 0);  // a closed handle
}

TEST_F(WorkerControl, ARefusedNameStartsNoWorker) {
    // With a runnable worker in place, a missing program cannot be the cause of the failure.
    Script("trawlix", Recorder("args"));
    SetLastError(0);
    EXPECT_EQ(StartWorker("a\"b.spc", 1234), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(WorkerControl, NoWorkerProgramGivesNoHandle) {
    const std::string saved = getenv("PATH");
    // PATH is replaced, not extended, so a trawlix installed on the machine cannot be found
    // either.
    setenv("PATH", dir_.path().c_str(), 1);  // no trawlix there
    EXPECT_EQ(StartWorker("q.spc", 1), 0u);
    setenv("PATH", saved.c_str(), 1);
}

TEST_F(WorkerControl, TerminateEndsASleepingWorkerWithCode65535) {
    // With exec the sleep takes over the shell's process, so ending the worker ends the sleep too
    // and leaves no child behind.
    Script("trawlix", "exec sleep 30\n");
    const HANDLE worker = StartWorker("q.spc", 1);
    ASSERT_NE(worker, 0u);
    EXPECT_EQ(IsWorkerRunning(worker), 1);
    // Failures give an error code, which is nonzero as well, so it is the checks below that prove
    // the worker ended.
    EXPECT_NE(TerminateWorker(worker), 0);
    EXPECT_EQ(IsWorkerRunning(worker), 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(worker, &code));
    EXPECT_EQ(code, 65535u);
    // Ending it again reports why it could not.
    EXPECT_EQ(TerminateWorker(worker), static_cast<int>(ERROR_ACCESS_DENIED));
    CloseHandle(worker);
    EXPECT_EQ(TerminateWorker(worker), static_cast<int>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(IsWorkerRunning(12345), 0);
}

TEST(CutBeforePlaceholder, QuotedFirstThenBareThenWhole) {
    struct Case {
        const char* command;
        const char* cut;
    };
    // A quoted placeholder wins even over an earlier bare one, so "browser %1 \"%1\"" keeps its
    // first %1. Everything from the cut on is dropped, such as the closing -x.
    const Case cases[] = {
        {"browser \"%1\"", "browser "},  // the blank before the cut stays
        {"\"C:\\b r\\x.exe\" -nohome \"%1\" -x", "\"C:\\b r\\x.exe\" -nohome "},
        {"browser %1 \"%1\"", "browser %1 "},
        {"browser --url=%1", "browser --url="},
        {"browser", "browser"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutBeforePlaceholder(c.command), c.cut) << c.command;
}

TEST_F(WorkerControl, TheBrowserGetsTheUrlAsOneIntactArgument) {
    Script("record-browser", Recorder("browser"));
    SetKeyDefault("http\\shell\\open\\command", dir_.File("record-browser") + " \"%1\"");
    EXPECT_EQ(OpenUrlInBrowser(kNastyUrl.c_str()), 1);
    // Had a shell read the URL, it would have been split at its blanks or had $(ls) replaced; one
    // equal entry shows that neither happened.
    EXPECT_EQ(WaitLines("browser"), (Args{kNastyUrl}));
}

TEST_F(WorkerControl, WithoutAnOpenCommandTheHtmlClassCommandRuns) {
    // The http command names a program that does not exist, so the launch has to go on to the
    // class of .htm files.
    SetKeyDefault("http\\shell\\open\\command", "no-such-browser-anywhere \"%1\"");
    Script("html browser", Recorder("fallback"));
    SetKeyDefault(".htm", "htmlfile");
    // Reached in two steps: .htm names htmlfile, whose open command is this one. The program's
    // name holds a blank to test the quoting; -new stands before the cut and stays, -dropped
    // stands after it and goes.
    SetKeyDefault("htmlfile\\shell\\open\\command",
                  "\"" + dir_.File("html browser") + "\" -new \"%1\" -dropped");
    EXPECT_EQ(ShellOpenUrl(kNastyUrl.c_str(), 5), 1);
    EXPECT_EQ(WaitLines("fallback"), (Args{"-new", kNastyUrl}));

    std::string value;
    EXPECT_EQ(QueryClassesRootValue(HKEY_CLASSES_ROOT, ".htm", &value), 0);
    EXPECT_EQ(value, "htmlfile");
    EXPECT_EQ(QueryClassesRootValue(HKEY_CLASSES_ROOT, ".none", &value),
              static_cast<long>(ERROR_FILE_NOT_FOUND));

    // A class whose command names no program, and no class at all.
    SetKeyDefault("htmlfile\\shell\\open\\command", "no-such-browser-either %1");
    EXPECT_EQ(ShellOpenUrl("http://h.test/", 5), 0);
    // Now .htm names a class that has no open command, so neither route leads to a program.
    SetKeyDefault(".htm", "noclass");
    EXPECT_EQ(OpenUrlInBrowser("http://h.test/"), 0);
    EXPECT_EQ(OpenUrlInBrowser(""), 0);
    EXPECT_EQ(OpenUrlInBrowser(nullptr), 0);
}

}  // namespace
}  // namespace search
