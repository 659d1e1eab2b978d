// The canvas drawn from an animation thread while the interface thread draws
// and serves its messages: each drawing bracket is whole (the other thread
// never sees half a frame, nor draws with the other's background colour or
// context), and a fatal failure on the animation thread quits the interface
// thread's loop. Also run under ThreadSanitizer.
//
// PELINAR_CANVAS_FRAMES sets the frames each thread draws (default 200).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/dialogs/message_box.h"
#include "host/display/paint.h"
#include "host/kernel/message_queue.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/canvas_windows.h"

namespace {

int Frames() {
    const char* v = std::getenv("PELINAR_CANVAS_FRAMES");
    const int n = v != nullptr ? std::atoi(v) : 0;
    return n > 0 ? n : 200;
}

// A 2 x 1 image: lime (its transparent colour) and red.
const std::uint8_t kLimeRed[] = {2, 0, 1, 0, 13, 0xCA, 0, 0, 0};

constexpr std::uint32_t kRed = 0xFF0000, kLime = 0x00FF00, kBlue = 0x0000FF;
constexpr std::uint32_t kYellow = 0xFFFF00, kMagenta = 0xFF00FF;

// One frame: the whole window in one colour, then the image with its
// transparent pixel in the background colour `background` (17: what was
// there). Every pixel of a whole frame follows from colour and background.
void DrawFrame(int slot, int colour, int background) {
    CnvBeginDraw(slot);
    CnvFillRect(0, 0, 8, 4, colour);
    CnvSetBackColour(background);
    CnvDrawImage(kLimeRed, 2, 1, 2, 1, 1);
    CnvFillRect(6, 0, 2, 4, colour);
    CnvEndDraw();
}

// Whether a window shows a whole frame: its corners in one colour, the
// image's second pixel red, its first one `transparent_as`, or the frame's
// colour when that is 0.
bool WholeFrame(const host::Picture& p, std::uint32_t transparent_as) {
    const auto at = [&](int x, int y) {
        return p.pixels[static_cast<std::size_t>(y) * p.width + x];
    };
    const std::uint32_t colour = at(0, 0);
    if (at(7, 3) != colour || at(7, 0) != colour) return false;
    if (at(3, 1) != kRed) return false;
    return at(2, 1) == (transparent_as != 0 ? transparent_as : colour);
}

TEST(CanvasThreads, BracketsOfTwoThreadsNeverMix) {
    cnvtest::CanvasWindows windows;
    const int a = CnvOpenWindow(0, 0, 8, 4, 0, 0);
    const int b = CnvOpenWindow(20, 0, 8, 4, 0, 0);
    cnvtest::Drain();
    const int frames = Frames();
    std::atomic<bool> started{false};
    std::thread animation([&] {
        started = true;
        for (int f = 0; f < frames; ++f)
            DrawFrame(a, f % 2 != 0 ? 11 : 13, 16);  // magenta where transparent
    });
    while (!started) {
    }
    int torn = 0;
    for (int f = 0; f < frames; ++f) {
        DrawFrame(b, f % 2 != 0 ? 15 : 12, 17);  // the fill shows where transparent
        // Inside a bracket of its own the interface thread sees only whole
        // frames of the other window.
        CnvBeginDraw(b);
        host::Picture other;
        host::WindowPicture(CnvWindowOf(a), &other);
        if (!WholeFrame(other, kMagenta) && other.pixels[0] != 0xFFFFFFu && other.pixels[0] != 0)
            ++torn;
        CnvEndDraw();
        InvalidateRect(CnvWindowOf(b), nullptr, FALSE);
        cnvtest::Drain();
    }
    animation.join();
    EXPECT_EQ(torn, 0);
    const host::Picture pa = cnvtest::PictureOf(a), pb = cnvtest::PictureOf(b);
    EXPECT_TRUE(WholeFrame(pa, kMagenta));
    EXPECT_EQ(pa.pixels[0], (frames - 1) % 2 != 0 ? kRed : kLime);
    EXPECT_TRUE(WholeFrame(pb, 0));
    EXPECT_EQ(pb.pixels[0], (frames - 1) % 2 != 0 ? kBlue : kYellow);
    EXPECT_EQ(CnvDrawNesting(), 0);
}

TEST(CanvasThreads, AFatalFailureOnAnAnimationThreadQuitsTheInterfaceThread) {
    cnvtest::CanvasWindows windows;
    const int slot = CnvOpenWindow(0, 0, 8, 4, 0, 0);
    cnvtest::Drain();
    TakeShownMessageBoxes();
    DestroyWindow(CnvWindowOf(slot));  // behind the canvas's back
    std::thread animation([&] { CnvBeginDraw(slot); });
    animation.join();
    const std::vector<ShownMessageBox> boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to get device context");
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit came here";
    EXPECT_EQ(CnvDrawNesting(), 0);
}

TEST(CanvasThreads, AWindowClosedFromAnotherThreadKeepsItsSlot) {
    cnvtest::CanvasWindows windows;
    const int slot = CnvOpenWindow(0, 0, 8, 4, 0, 0);
    const HWND hwnd = CnvWindowOf(slot);
    std::thread other([&] { CnvCloseWindow(slot); });  // not the window's thread
    other.join();
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(CnvWindowOf(slot), hwnd) << "the slot stays while its window does";
    CnvCloseWindow(slot);
    EXPECT_EQ(CnvWindowOf(slot), 0u);
}

}  // namespace
