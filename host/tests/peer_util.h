// Shared by the host tests that run a second process: a fresh temporary
// directory per test, and the path of the helper program host_peer, built
// beside the test programs.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files/command_line.h"
#include "host/ipc/spawn.h"
#include "host/tests/temp_dir.h"

namespace peer {

using TempDir = testfs::TempDir;

// host_peer beside this test program.
inline std::string PeerPath() {
    const std::string self = ProgramPath();
    return self.substr(0, self.rfind('/') + 1) + "host_peer";
}

// Starts host_peer with `args` (without a shell); returns its pid.
inline pid_t StartPeer(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"host_peer"};
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnProgram(PeerPath(), argv, "", "");
}

// Waits for `pid`; its exit status, or -1 when it did not exit normally.
inline int WaitPeer(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace peer

namespace peer {

// A text of up to 1023 bytes made from `id` alone, so that the reading
// process can check what the writing process saved under it.
inline std::string SampleText(const std::string& id) {
    std::size_t h = 0;
    for (char c : id)
        h = h * 131 + static_cast<unsigned char>(c);
    const std::size_t len = id.size() + 1 + h % (1023 - id.size());
    std::string text = id + "|";
    while (text.size() < len)
        text += static_cast<char>('a' + (h + text.size()) % 26);
    return text;
}

}  // namespace peer

namespace peer {

// Reads a fifo to its end (the writer closing it).
inline std::string ReadFifo(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        for (int c; (c = std::fgetc(f)) != EOF;)
            out += static_cast<char>(c);
        std::fclose(f);
    }
    return out;
}

}  // namespace peer
