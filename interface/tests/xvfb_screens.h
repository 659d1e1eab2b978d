// Screens on a real X server (Xvfb, started by the test): the server first,
// so that the display chosen at first use is its; the program's loop run
// until a condition holds; and a window's screenshot checked against its
// picture.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/display/display.h"
#include "host/display/png_image.h"
#include "host/kernel/message_queue.h"
#include "host/tests/xvfb.h"

namespace xvfbscr {

// A base class listed before the fixture's: the server starts before the
// fixture makes its windows.
struct XvfbFirst {
    XvfbFirst() : server(std::make_unique<xvfb::Server>()) {
        if (!server->display.empty()) setenv("DISPLAY", server->display.c_str(), 1);
    }
    std::unique_ptr<xvfb::Server> server;
};

// Runs the program's loop (with its TranslateMessage) until `done` holds or
// three seconds pass: the server's events reach the queue from the
// display's own thread. Requests to end the loop are counted in *quits.
inline bool PumpUntil(const std::function<bool()>& done, int* quits = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        MSG msg;
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                if (quits != nullptr) ++*quits;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(10000);
    }
}

// The server shows what the window `hwnd` drew, pixel for pixel; the
// screenshot goes to *shot (and to a PNG file when they differ).
inline void ExpectShown(const std::string& display, HWND hwnd, const char* name,
                        host::Picture* shot) {
    ASSERT_TRUE(host::CurrentDisplay().SyncForTest(5000));
    const bool agrees = xvfb::ScreenAgrees(display, hwnd, 0, shot);
    EXPECT_TRUE(agrees) << name;
    if (!agrees) host::WritePng(std::string("xvfb_") + name + ".png", *shot);
}

}  // namespace xvfbscr
