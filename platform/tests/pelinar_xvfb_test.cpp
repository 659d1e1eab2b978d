// The main program's start and loop under a real X server (Xvfb, started
// here), with the same test start-up as the headless run: both windows
// appear as X windows whose screenshots agree pixel for pixel with their
// pictures, and those pictures are the headless run's.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "host/display/display.h"
#include "host/display/png_image.h"
#include "host/tests/xvfb.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/pelinar_scenario.h"
#include "platform/tests/picture_check.h"
#include "platform/window/main_window.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

TEST(PelinarXvfb, BothWindowsShowOnTheScreenAsTheyDrewThemselves) {
    xvfb::Server server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start (./setup installs it)";
    setenv("DISPLAY", server.display.c_str(), 1);
    ASSERT_TRUE(host::CurrentDisplay().IsX11());

    host::Picture main, second, main_shot, second_shot;
    bool main_agrees = false, second_agrees = false;
    scenario::g_when_shown = [&](HWND main_window, HWND second_window) {
        ASSERT_TRUE(host::CurrentDisplay().SyncForTest(5000));
        EXPECT_TRUE(host::WindowPicture(main_window, &main));
        EXPECT_TRUE(host::WindowPicture(second_window, &second));
        main_agrees = xvfb::ScreenAgrees(server.display, main_window, 0, &main_shot);
        second_agrees = xvfb::ScreenAgrees(server.display, second_window, 0, &second_shot);
    };
    scenario::Install();
    EXPECT_EQ(WndMain(1, 0, "", SW_SHOWNORMAL), 0);
    EXPECT_EQ(scenario::g_calls.back(), "AppTerminate");
    EXPECT_TRUE(main_agrees);
    EXPECT_TRUE(second_agrees);
    if (!main_agrees) host::WritePng("xvfb_main_screen.png", main_shot);
    if (!second_agrees) host::WritePng("xvfb_second_screen.png", second_shot);
    pictest::ExpectPicture(main, "run/main_window");
    pictest::ExpectPicture(second, "run/second_window");
    CnvResetForTest();
}

}  // namespace
