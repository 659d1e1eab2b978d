/*
 * Checks how a stored command line and a target become the argument list of a started program. The
 * first test looks at the splitting alone; the fixture's tests store a command in a registry of
 * their own, open a target and compare what the program received. For that, a helper program
 * writes its arguments to a fifo, which must exist before the command is run and is read only
 * afterwards.
 */
#include "host/ipc/shell_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "host/files/registry_store.h"
#include "host/tests/peer_util.h"

namespace {

using Args = std::vector<std::string>;

TEST(ShellOpen, TheTargetIsOneArgumentWhereverThePlaceholderStands) {
    // Spaces, quotes and shell signs in the target must stay plain text. The command therefore has
    // to be split before the target is put in; the other way round, the target's own space would
    // break it in two.
    const std::string url = "http://h.example/a b?x=\"1\";rm -rf $(ls)&y=`z`";
    struct Case {
        const char* command;
        Args args;
    };
    const Case cases[] = {
        {kDefaultOpenCommand, {"xdg-open", url}},
        {"browser %1", {"browser", url}},
        {"\"/opt/my browser/run\" -new \"%1\"", {"/opt/my browser/run", "-new", url}},
        {"browser --url=%1 --flag", {"browser", "--url=" + url, "--flag"}},
        {"browser", {"browser", url}},  // no placeholder: appended
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenCommandArguments(c.command, url), c.args) << c.command;
}

class ShellOpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        setenv("PELINAR_REGISTRY_DIR", dir_.File("reg").c_str(), 1);
    }

    void SetBrowser(const std::string& command) {
        HKEY key = 0;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The empty name stands for the default value, and the size counts the closing NUL.
        ASSERT_EQ(RegSetValueEx(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>(command.size() + 1)),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }

    // What the recording program wrote to `fifo` (its arguments, each ended by
    // a NUL) until it closed it; waits at most 10 s, so a program that never
    // comes fails the test instead of hanging it.
    static std::string ReadRecorded(const std::string& fifo) {
        // O_NONBLOCK lets the open succeed before a writer has come; a plain open would block
        // there, out of reach of the deadline.
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return "(fifo did not open)";
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // Worked out anew each round, so the limit covers the whole reading and not each
            // piece.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            // The time left is tested first because a negative timeout would make poll wait
            // without end.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                // The mark is added to what has arrived, so the comparison fails and its message
                // shows how far the program got.
                got += "(timed out)";
                break;
            }
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EAGAIN) {
                break;  // the writer closed its end
            }
        }
        close(fd);
        return got;
    }

    peer::TempDir dir_;
};

TEST_F(ShellOpenTest, UrlWithShellCharactersReachesTheBrowserIntact) {
    const std::string fifo = dir_.File("args");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SetBrowser("\"" + peer::PeerPath() + "\" record-args \"" + fifo + "\" \"%1\"");
    const std::string url = "http://h.example/a b?q=\"two words\";echo $(id)&x='y'|z>`w`";
    ASSERT_GT(ShellExecute(0, "open", url.c_str(), nullptr, nullptr, SW_SHOW), 32u);
    // The NUL is built as a string of length 1, since the literal "\0" would append nothing. One
    // NUL at the very end proves that the target arrived as a single argument.
    EXPECT_EQ(ReadRecorded(fifo), url + std::string(1, '\0'));
}

TEST_F(ShellOpenTest, CommandLongerThanAnyFixedBufferIsUsedWhole) {
    const std::string fifo = dir_.File("args");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // 3010 characters, placed before the target, so a command cut at a fixed length would lose the
    // target as well.
    const std::string pad = "--profile=" + std::string(3000, 'p');
    const std::string command =
        "\"" + peer::PeerPath() + "\" record-args \"" + fifo + "\" " + pad + " \"%1\"";
    ASSERT_GT(command.size(), 1024u);
    SetBrowser(command);
    const std::string url = "http://h.example/long";
    // By the Windows convention, results above 32 mean success and lower ones are error codes.
    ASSERT_GT(ShellExecute(0, "open", url.c_str(), nullptr, nullptr, SW_SHOW), 32u);
    EXPECT_EQ(ReadRecorded(fifo), pad + std::string(1, '\0') + url + std::string(1, '\0'));
}

TEST_F(ShellOpenTest, MissingBrowserOrOtherVerbFails) {
    SetBrowser("/no/such/browser \"%1\"");
    EXPECT_EQ(ShellExecute(0, "open", "http://h.example/", nullptr, nullptr, SW_SHOW),
              static_cast<HINSTANCE>(SE_ERR_FNF));
    // The stored browser is still missing, yet the error differs from the one above, so the verb
    // is refused before the program matters.
    EXPECT_EQ(ShellExecute(0, "print", "http://h.example/", nullptr, nullptr, SW_SHOW),
              static_cast<HINSTANCE>(SE_ERR_NOASSOC));
    EXPECT_EQ(ShellExecute(0, "open", "", nullptr, nullptr, SW_SHOW),
              static_cast<HINSTANCE>(SE_ERR_FNF));
}

}  // namespace
