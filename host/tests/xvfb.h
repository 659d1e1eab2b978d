// Test support for the X11 display: an Xvfb server started for the test
// (./setup installs it), and screenshots of a window's X window (xwd)
// compared with the picture of its surface.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "host/display/display.h"
#include "host/display/png_image.h"

namespace xvfb {

// An Xvfb server of 640 x 480 on a free display, ended with the object;
// `display` is empty when it did not start.
struct Server {
    pid_t pid = -1;
    std::string display;
    Server() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number and a new line once it is ready.
        std::string got;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            got += c;
        close(fds[0]);
        if (!got.empty()) display = ":" + got;
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
};

// Reads the ZPixmap of an xwd file (32 bits a pixel, 24-bit depth).
inline bool ReadXwd(const std::string& path, host::Picture* p) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    if (bytes.size() < 100) return false;
    auto word = [&](int i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
        return (static_cast<std::uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    };
    const std::uint32_t header = word(0), width = word(4), height = word(5), order = word(7);
    const std::uint32_t bpp = word(11), line = word(12), colours = word(19);
    if (bpp != 32 || width == 0 || height == 0) return false;
    const std::size_t start = header + static_cast<std::size_t>(colours) * 12;
    if (bytes.size() < start + static_cast<std::size_t>(line) * height) return false;
    p->width = static_cast<int>(width);
    p->height = static_cast<int>(height);
    p->pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* b =
                reinterpret_cast<const unsigned char*>(bytes.data()) + start + y * line + x * 4;
            const std::uint32_t v = order == 0 ? (b[0] | (b[1] << 8) | (b[2] << 16))
                                               : ((b[1] << 16) | (b[2] << 8) | b[3]);
            p->pixels[static_cast<std::size_t>(y) * width + x] = v & 0xFFFFFF;
        }
    return true;
}

// Takes screenshots of the X window that shows `hwnd` until it is `top`
// rows taller than the window's picture and its rows below `top` agree with
// it (the server shows what it was sent once it has drawn it: a few tries
// over two seconds). The last screenshot goes to *shot.
inline bool ScreenAgrees(const std::string& display, HWND hwnd, int top, host::Picture* shot) {
    const unsigned long xwin = host::CurrentDisplay().NativeWindow(hwnd);
    host::Picture want;
    if (xwin == 0 || !host::WindowPicture(hwnd, &want)) return false;
    const std::string file = "xvfb_shot_" + std::to_string(getpid()) + ".xwd";
    const std::string command =
        "xwd -silent -display " + display + " -id " + std::to_string(xwin) + " -out " + file;
    bool same = false;
    for (int attempt = 0; attempt < 20 && !same; ++attempt) {
        if (attempt > 0) usleep(100000);
        if (std::system(command.c_str()) != 0 || !ReadXwd(file, shot)) continue;
        if (shot->width != want.width || shot->height != want.height + top) continue;
        same = true;
        for (int y = 0; y < want.height && same; ++y)
            for (int x = 0; x < want.width && same; ++x)
                same = shot->pixels[static_cast<std::size_t>(y + top) * shot->width + x] ==
                       want.pixels[static_cast<std::size_t>(y) * want.width + x];
    }
    std::remove(file.c_str());
    return same;
}

}  // namespace xvfb
