/*
 * Scripts one short run of the main program through its window hooks. The start-up places and
 * shows slot 0, opens a second window and sets a timer; paints are then routed by slot to one of
 * two fixed drawings, and the timer hands both windows to the callback before closing slot 0. The
 * hooks share one call log, which Install leaves as it is, so a caller sets the callback first and
 * reads the log after the loop returns.
 */
#include "platform/tests/pelinar_scenario.h"

#include <gtest/gtest.h>

#include "platform/canvas/canvas.h"
#include "platform/window/main_window.h"

namespace scenario {

std::function<void(HWND, HWND)> g_when_shown;
std::vector<std::string> g_calls;

namespace {

// A 4 x 4 picture: a lime ring (its transparent colour) round a red and
// blue middle, rows bottom first.
const std::uint8_t kBadge[] = {
    4,    0,    4, 0, 13,  // 4 x 4, lime transparent
    0xCC, 0xCC, 0, 0, 0xCE, 0xAC, 0, 0, 0xCA, 0xEC, 0, 0, 0xCC, 0xCC, 0, 0,  // rows
};

// The text record of CnvDrawTextBlock: length + 1, underlined character.
std::string Record(const std::string& text, int underline) {
    // The count covers the underline byte as well as the text: "Close" with 1 gives the bytes 6, 1
    // and then the five letters.
    return std::string(1, static_cast<char>(text.size() + 1)) + static_cast<char>(underline) + text;
}

void DrawMain() {
    CnvFillRect(0, 0, 200, 120, 10);
    CnvSelectFont(7, 16, 8, 0);
    CnvSetTextColour(7, 0);
    CnvTextOut(0, 4, 200, 20, "Pelinar", 7, 2);
    CnvSetPen(7);
    CnvMoveTo(4, 28);
    CnvLineTo(195, 28);
    CnvLineTo(195, 115);
    CnvLineTo(4, 115);
    CnvLineTo(4, 28);
    CnvFillRect(12, 40, 60, 30, 15);
    CnvSetPen(11);
    CnvCircle(150, 72, 24);
    CnvSetBackColour(17);
    CnvDrawImage(kBadge, 84, 44, 32, 32, 3);
    CnvSetTextColour(1, 0);
    CnvTextOut(12, 88, 100, 0, "Meta-search for everyone", 24, 1);
}

void DrawSecond() {
    CnvFillRect(0, 0, 160, 100, 9);
    CnvSetTextColour(1, 0);
    CnvSetPen(11);
    const std::string title = Record("Results", 1);
    CnvDrawTextBlock(4, 4, 150, 16, title.c_str(), 1);
    CnvTextOut(4, 24, 150, 0, "3 documents", 11, 0);
    CnvTextOut(4, 44, 64, 0, "relevance feedback", 18, 1);
    CnvDrawVerticalText(136, 24, 20, 72, "EBIR", 4);
    CnvFillRect(4, 68, 120, 28, 10);
    const std::string button = Record("Close", 1);
    CnvDrawTextEtched(4, 70, 120, 24, button.c_str(), 2);
}

std::uint32_t AppInitialize() {
    g_calls.push_back("AppInitialize");
    CnvMoveWindow(0, 40, 30, 200, 120);
    CnvShowMainWindow();
    const int second = CnvOpenWindow(260, 30, 160, 100, 0, 16);
    // Painting and the timer both find the second window by kSecond, so another slot number here
    // would leave it undrawn.
    EXPECT_EQ(second, kSecond);
    CnvSetTitle(second, "Results");
    CnvSetTimer(0, 50);
    return 0;
}
void AppTerminate() {
    g_calls.push_back("AppTerminate");
}
void ScrOnPaint(int slot, int) {
    g_calls.push_back("ScrOnPaint " + std::to_string(slot));
    CnvBeginDraw(slot);
    if (slot == 0) DrawMain();
    if (slot == kSecond) DrawSecond();
    CnvEndDraw();
}
void ScrOnTimer(int slot) {
    if (slot != 0) return;
    // Stopped before the callback runs, so that a further tick cannot hand the windows over twice.
    CnvKillTimer(0);
    g_calls.push_back("ScrOnTimer 0");
    if (g_when_shown) g_when_shown(CnvMainWindow(), CnvWindowOf(kSecond));
    CnvCloseWindow(0);
}

}  // namespace

void Install() {
    // Clears hooks left by an earlier run before setting these four.
    WndCalls = WndHooks{};
    WndCalls.AppInitialize = AppInitialize;
    WndCalls.AppTerminate = AppTerminate;
    WndCalls.ScrOnPaint = ScrOnPaint;
    WndCalls.ScrOnTimer = ScrOnTimer;
}

}  // namespace scenario
