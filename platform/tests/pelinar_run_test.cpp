// The main program's start and loop run headless with a test start-up that
// opens the main window and a second window and draws into both: pictures of
// the two windows, saved as PNG files while the program runs, show what the
// screens drew.
#include <gtest/gtest.h>

#include "host/display/display.h"
#include "host/display/png_image.h"
#include "host/display/window_layout.h"
#include "host/tests/temp_dir.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/pelinar_scenario.h"
#include "platform/tests/picture_check.h"
#include "platform/window/main_window.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

TEST(PelinarRun, TheMainWindowAndASecondWindowShowWhatTheirScreensDrew) {
    ASSERT_TRUE(host::Headless());
    testfs::TempDir dir;
    RECT main_rect{}, second_rect{};
    scenario::g_when_shown = [&](HWND main, HWND second) {
        EXPECT_EQ(host::SaveWindowPng(main, dir / "main.png"), host::PngError::kNone);
        EXPECT_EQ(host::SaveWindowPng(second, dir / "second.png"), host::PngError::kNone);
        GetWindowRect(main, &main_rect);
        GetWindowRect(second, &second_rect);
    };
    scenario::Install();
    EXPECT_EQ(WndMain(1, 0, "", SW_SHOWNORMAL), 0);
    EXPECT_EQ(scenario::g_calls.front(), "AppInitialize");
    EXPECT_EQ(scenario::g_calls.back(), "AppTerminate");
    EXPECT_EQ(main_rect.left, 40);
    EXPECT_EQ(second_rect.left, 260);

    host::Picture main, second;
    ASSERT_EQ(host::ReadPng(dir / "main.png", &main), host::PngError::kNone);
    ASSERT_EQ(host::ReadPng(dir / "second.png", &second), host::PngError::kNone);
    EXPECT_EQ(main.width, 200);
    EXPECT_EQ(main.height, 120);
    EXPECT_EQ(second.width, 160);
    EXPECT_EQ(pictest::At(main, 20, 50), 0x0000FFu) << "the blue block";
    EXPECT_EQ(pictest::At(main, 100, 60), 0xFF0000u) << "the badge's middle";
    EXPECT_EQ(pictest::At(main, 86, 46), 0xC0C0C0u) << "its ring is transparent";
    EXPECT_EQ(pictest::At(second, 4, 17), 0xFF0000u) << "the title's underline";
    pictest::ExpectPicture(main, "run/main_window");
    pictest::ExpectPicture(second, "run/second_window");
    CnvResetForTest();
}

}  // namespace
