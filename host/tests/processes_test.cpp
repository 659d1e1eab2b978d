/*
 * Checks starting, waiting for, ending and looking up other programs through the Windows process
 * calls, with host_peer as the child. The fixture gives each test its own directory and starts
 * children through CreateProcess, whose process and thread handles the tests then wait on and
 * close. Where the child has to report something, it writes into a fifo that the test reads to its
 * end, which also keeps the two in step. The lookup test changes PATH for the whole process and
 * puts it back.
 */
#include "host/ipc/processes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "host/files/os_error.h"
#include "host/ipc/spawn.h"
#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/wait.h"
#include "host/tests/peer_util.h"

namespace {

class ProcessesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        // Set before a child starts, so that the child inherits it; the process id makes the value
        // differ between test programs running at the same time.
        setenv("PELINAR_HOST_NAMESPACE", ("peltest-" + std::to_string(getpid())).c_str(), 1);
    }

    // Starts host_peer through CreateProcess with the ".exe" name that the
    // system's code uses.
    PROCESS_INFORMATION Start(const std::string& args, const char* dir = nullptr) {
        // Kept in a string of its own because CreateProcess takes the command line as a writable
        // buffer.
        std::string line = "host_peer.exe " + args;
        STARTUPINFO si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = 1;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(
            CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir, &si, &pi))
            << GetLastError();
        return pi;
    }

    // Opening a fifo blocks until the other side opens it too, so a test must start the writing
    // child before it reads.
    std::string Fifo(const char* name) {
        const std::string path = dir_.File(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }

    peer::TempDir dir_;
};

TEST_F(ProcessesTest, ExitCodesThroughWaitAndGetExitCode) {
    // 255 is the largest exit status that POSIX passes on from a child.
    for (DWORD code : {0u, 7u, 255u}) {
        PROCESS_INFORMATION pi = Start("exit " + std::to_string(code));
        ASSERT_NE(pi.hProcess, 0u);
        EXPECT_GT(pi.dwProcessId, 0u);
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
        // The thread handle is signalled along with the process, so a wait of zero is enough.
        EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
        // A value that is none of the codes tried, so a call that stored nothing would be noticed.
        DWORD got = 12345;
        ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &got));
        EXPECT_EQ(got, code);
        // Ended: cannot be terminated any more.
        EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(CloseHandle(pi.hThread));
        EXPECT_TRUE(CloseHandle(pi.hProcess));
    }
}

TEST_F(ProcessesTest, RunningProcessIsStillActiveUntilTerminated) {
    PROCESS_INFORMATION pi = Start("sleep");
    ASSERT_NE(pi.hProcess, 0u);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 1), WAIT_TIMEOUT);
    // 65535 does not fit the 8 bits of a POSIX exit status, so the value read back below cannot
    // have come from the child's own status.
    ASSERT_TRUE(TerminateProcess(pi.hProcess, 65535));
    // A wait of zero succeeds, so the process already counts as ended when TerminateProcess
    // returns.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 65535u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST_F(ProcessesTest, WaitForAnyOfSeveralProcesses) {
    PROCESS_INFORMATION sleeper = Start("sleep");
    PROCESS_INFORMATION quick = Start("exit 3");
    const HANDLE both[] = {sleeper.hProcess, quick.hProcess};
    // With FALSE one ended process is enough, and the result gives its place in the array: `quick`
    // is at index 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    // With TRUE both must have ended, and the sleeper is still running.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(TerminateProcess(sleeper.hProcess, 9));
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
    for (const PROCESS_INFORMATION& pi : {sleeper, quick}) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
}

TEST_F(ProcessesTest, ChildSeesTheExactCommandLineAndDirectory) {
    const std::string fifo = Fifo("report");
    // Two blanks between fields, as the worker's command line has them.
    PROCESS_INFORMATION pi = Start(" report  " + fifo + "  \"a b\"", dir_.path().c_str());
    // Read before waiting for the process: the child cannot finish its report until somebody opens
    // the fifo, so waiting first would block both.
    const std::string got = peer::ReadFifo(fifo);
    // Start adds "host_peer.exe " and the arguments begin with a blank of their own, which makes
    // two. The blanks and quotes must arrive as written, followed by the directory on its own
    // line.
    EXPECT_EQ(got, "host_peer.exe  report  " + fifo + "  \"a b\"\n" + dir_.path() + "\n");
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    // Starts at 1 so that the 0 expected below must come from the call.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST_F(ProcessesTest, MissingProgramsAndBadHandles) {
    std::string line = "no_such_program.exe arg";
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &pi));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Blanks alone hold no program name.
    std::string empty = "   ";
    EXPECT_FALSE(CreateProcess(nullptr, empty.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &pi));
    // WinExec reports failure by a value below 32; 2 is its code for a file not found.
    EXPECT_EQ(WinExec("no_such_program.exe", 1), 2u);

    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeProcess(0x7777, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(TerminateProcess(0x7777, 1));
    EXPECT_EQ(WaitForSingleObject(0x7777, 0), WAIT_FAILED);
    // A closed process handle is stale.
    PROCESS_INFORMATION done = Start("exit 0");
    // Waiting first means the process has ended, so the failures below come from the closed handle
    // and not from a child still running.
    WaitForSingleObject(done.hProcess, INFINITE);
    CloseHandle(done.hProcess);
    CloseHandle(done.hThread);
    EXPECT_FALSE(GetExitCodeProcess(done.hProcess, &code));
    EXPECT_EQ(WaitForSingleObject(done.hProcess, 0), WAIT_FAILED);
}

TEST_F(ProcessesTest, ProgramNamesResolveBesideUsThenOnPath) {
    // A program "tool" in a directory of PATH, and one named like our helper.
    const std::string bin = dir_.File("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    // The scripts get the execute permission below. The "host_peer" among them is a decoy: the
    // lookup must prefer the one beside the test program.
    for (const char* name : {"tool", "host_peer", "plain.exe"}) {
        const std::string path = bin + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("#!/bin/sh\nexit 0\n", f);
        std::fclose(f);
        chmod(path.c_str(), 0700);
    }
    // Copied, because the pointer from getenv may no longer hold the old text after setenv.
    const std::string saved_path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    // The first entry does not exist, so the search has to go on past it.
    setenv("PATH", ("/nonexistent:" + bin).c_str(), 1);
    struct Case {
        std::string name;
        std::string found;
    };
    // A name ending in ".exe" is tried without the ending first, and a backslash in a path is
    // taken as a separator. An empty result means that nothing was found.
    const Case cases[] = {
        {"tool.exe", bin + "/tool"},
        {"TOOL.EXE", ""},  // file names keep their case
        {"tool", bin + "/tool"},
        {"plain.exe", bin + "/plain.exe"},    // no "plain": the name as given
        {"host_peer.exe", peer::PeerPath()},  // beside the running program first
        {bin + "/tool.exe", bin + "/tool"},
        {bin + "\\tool", bin + "/tool"},
        {"missing.exe", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveProgram(c.name), c.found) << c.name;
    // The checks above are EXPECTs, which let the test run on, so the old PATH is put back even
    // when one fails.
    setenv("PATH", saved_path.c_str(), 1);
}

TEST_F(ProcessesTest, MissingDirectoryFailsTheStart) {
    std::string line = "host_peer.exe exit 0";
    PROCESS_INFORMATION pi{};
    // The program itself exists, so the failure and its code are due to the directory.
    EXPECT_FALSE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               dir_.File("no/such/dir").c_str(), nullptr, &pi));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST_F(ProcessesTest, WinExecStartsWithoutWaiting) {
    const std::string fifo = Fifo("report");
    // Values above 31 mean that the program was started.
    EXPECT_GT(WinExec(("host_peer.exe report " + fifo).c_str(), 1), 31u);
    // WinExec gives no handle to wait on; reading to the end of the fifo shows that the child ran.
    // "host_peer.exe " is 14 characters long.
    EXPECT_EQ(peer::ReadFifo(fifo).substr(0, 14), "host_peer.exe ");
}

}  // namespace
