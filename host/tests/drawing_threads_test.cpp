// Drawing from several threads: two threads drawing into one bitmap through
// their own contexts are serialised by its surface; objects made and
// deleted on many threads keep their handles apart; another thread's
// invalidation wakes a window's thread for WM_PAINT.
#include "host/display/device_context.h"
#include "host/display/paint.h"
#include "host/display/png_image.h"
#include "host/display/text.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/draw/gdi_objects.h"
#include "host/draw/regions.h"
#include "host/kernel/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(DrawingThreads, TwoThreadsDrawIntoOneBitmap) {
    HBITMAP shared = CreateBitmap(64, 64, 1, 32, nullptr);
    std::vector<std::thread> painters;
    for (int t = 0; t < 2; ++t) {
        painters.emplace_back([shared, t] {
            HDC dc = CreateCompatibleDC(0);
            HGDIOBJ old = SelectObject(dc, shared);
            // Only one context may hold the bitmap: the other waits its turn.
            while (old == 0) {
                std::this_thread::yield();
                old = SelectObject(dc, shared);
            }
            HBRUSH brush = CreateSolidBrush(t == 0 ? RGB(255, 0, 0) : RGB(0, 0, 255));
            for (int i = 0; i < 200; ++i) {
                // Thread 0 fills columns 0 to 31 and thread 1 columns 32 to 63, one row at a time;
                // i = 70 fills row 6. The halves do not overlap, so the threads meet in the shared
                // surface but not in its pixels.
                RECT r{t * 32, i % 64, t * 32 + 32, i % 64 + 1};
                FillRect(dc, &r, brush);
                MoveToEx(dc, t * 32, 0, nullptr);
                LineTo(dc, t * 32 + 31, 63);
                TextOut(dc, t * 32, 20, "ab", 2);
            }
            // Putting the old bitmap back releases the shared one, and the other thread's waiting
            // loop can then get it. The brush was passed to FillRect but not selected, so it can
            // be deleted while the context still exists.
            SelectObject(dc, old);
            DeleteObject(brush);
            DeleteDC(dc);
        });
    }
    // Meanwhile a third thread reads the picture again and again.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        host::Picture p;
        while (!done)
            ASSERT_TRUE(host::BitmapPicture(shared, &p));
    });
    for (auto& p : painters)
        p.join();
    // The painters are joined before this flag is set, so the reads go on for as long as there is
    // drawing. The reader must end before the bitmap is deleted, since it still uses the handle.
    done = true;
    reader.join();
    EXPECT_TRUE(DeleteObject(shared));
}

TEST(DrawingThreads, TwoContextsOfOneWindowDrawFromTwoThreads) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "DrawingThreadsWindow";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND hwnd = CreateWindow("DrawingThreadsWindow", "", 0, 0, 0, 80, 40, 0, 0, 0, nullptr);
    std::vector<std::thread> painters;
    for (int t = 0; t < 3; ++t) {
        painters.emplace_back([hwnd, t] {
            for (int i = 0; i < 100; ++i) {
                HDC dc = GetDC(hwnd);
                ASSERT_NE(dc, 0u);
                // Each thread has its own ten columns: t = 2 and i = 57 set the pixel at 27, 17.
                SetPixel(dc, t * 10 + i % 10, i % 40, RGB(0, 255, 0));
                HPEN pen = CreatePen(PS_SOLID, 1, RGB(t * 80, 0, 0));
                HGDIOBJ old = SelectObject(dc, pen);
                LineTo(dc, i, 39);
                // The pen has to leave the context before it is deleted, because GDI does not
                // delete a pen that is still selected.
                SelectObject(dc, old);
                DeleteObject(pen);
                ReleaseDC(hwnd, dc);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        });
    }
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    // This thread paints whatever the others invalidate.
    int paints = 0;
    std::atomic<bool> finished{false};
    // The painters are joined on a thread of their own because this one must keep taking messages.
    // The flag is set before the post: GetMessage may be blocked, and the posted message wakes it
    // to find the flag already true.
    std::thread joiner([&] {
        for (auto& p : painters)
            p.join();
        finished = true;
        PostMessage(hwnd, WM_APP, 0, 0);
    });
    MSG msg;
    while (!finished || PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE)) {
        if (GetMessage(&msg, 0, 0, 0) <= 0) break;
        if (msg.message == WM_PAINT) ++paints;
        DispatchMessage(&msg);
    }
    joiner.join();
    // Invalidations that arrive before a paint merge into one, so 300 of them promise no more than
    // a single WM_PAINT.
    EXPECT_GE(paints, 1);
    DestroyWindow(hwnd);
    UnregisterClass("DrawingThreadsWindow", 0);
}

TEST(DrawingThreads, HandlesMadeAndDeletedOnManyThreadsStayApart) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                // The width i + 1 is at least 1, so the region is not empty, and it marks the
                // region: a handle mixed up with one from another round shows a different right
                // edge.
                HRGN r = CreateRectRgn(0, 0, i + 1, 1);
                HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(i));
                RECT box;
                if (GetRgnBox(r, &box) != SIMPLEREGION || box.right != i + 1) ++wrong;
                if (GetObjectType(b) != OBJ_BRUSH) ++wrong;
                DeleteObject(r);
                DeleteObject(b);
                // The value just freed must not name a new object yet, even while three other
                // threads are making theirs.
                if (GetObjectType(r) != 0) ++wrong;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
