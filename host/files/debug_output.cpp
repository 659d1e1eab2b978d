/*
 * Sends debug texts to standard error, or keeps them in memory while capture is on. One mutex
 * guards the switch and the kept texts and is held through the whole write.
 */
#include "host/files/debug_output.h"

#include <unistd.h>

#include <mutex>

namespace {

std::mutex g_output_lock;
bool g_capture = false;
std::vector<std::string> g_kept;

}  // namespace

void OutputDebugString(const char* text) {
    const std::string line = std::string(text != nullptr ? text : "") + "\n";
    std::lock_guard<std::mutex> hold(g_output_lock);
    if (g_capture) {
        // The newline added above is taken off again, so a test sees the text as passed.
        g_kept.push_back(line.substr(0, line.size() - 1));
        return;
    }
    // One write per text, so lines from several threads never interleave.
    const char* p = line.data();
    std::size_t left = line.size();
    // write may accept only part of the line.
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

namespace host {

void CaptureDebugOutputForTest(bool capture) {
    std::lock_guard<std::mutex> hold(g_output_lock);
    g_capture = capture;
}

std::vector<std::string> TakeDebugOutput() {
    std::lock_guard<std::mutex> hold(g_output_lock);
    std::vector<std::string> taken;
    taken.swap(g_kept);
    return taken;
}

}  // namespace host
