// PNG pictures: what is written reads back the same; damaged, hostile and
// unwritable cases give their errors.
#include "host/display/png_image.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/display/device_context.h"
#include "host/display/paint.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/draw/gdi_objects.h"
#include "host/kernel/message_queue.h"

namespace {

// Only builds a path, creating nothing. The process id keeps two runs at the same time from
// sharing files.
std::string Temp(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("pelinar_png_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// Reads the whole file unchanged; a file that cannot be opened gives an empty string.
std::string Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller reads it.
void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A picture of 7 by 3 with 21 different pixels, so a swapped row, column or colour byte would
// show. The last value is 20 * 0x0B0D11 = 0xDD0554, still within 24 bits.
host::Picture Sample() {
    host::Picture p;
    p.width = 7;
    p.height = 3;
    for (int i = 0; i < 21; ++i)
        p.pixels.push_back(static_cast<std::uint32_t>(i * 0x0B0D11) & 0xFFFFFF);
    return p;
}

TEST(PngImage, WrittenPicturesReadBackExactly) {
    const std::string path = Temp("round.png");
    const host::Picture p = Sample();
    ASSERT_EQ(host::WritePng(path, p), host::PngError::kNone);
    host::Picture back;
    ASSERT_EQ(host::ReadPng(path, &back), host::PngError::kNone);
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, p.pixels);
    std::remove(path.c_str());
}

TEST(PngImage, BadPicturesAndPlacesAreRefused) {
    host::Picture empty;
    EXPECT_EQ(host::WritePng(Temp("x.png"), empty), host::PngError::kBadArgument);
    host::Picture wrong = Sample();
    // Leaves 20 pixels for a size of 7 by 3, which needs 21.
    wrong.pixels.pop_back();
    EXPECT_EQ(host::WritePng(Temp("x.png"), wrong), host::PngError::kBadArgument);
    host::Picture huge;
    huge.width = 20000;
    huge.height = 1;
    EXPECT_EQ(host::WritePng(Temp("x.png"), huge), host::PngError::kBadArgument);
    EXPECT_EQ(host::WritePng("/nonexistent-dir/x.png", Sample()), host::PngError::kCannotOpen);
    host::Picture out;
    EXPECT_EQ(host::ReadPng("/nonexistent-dir/x.png", &out), host::PngError::kCannotOpen);
    EXPECT_FALSE(host::WindowPicture(0x12345, &out));
    EXPECT_EQ(host::SaveBitmapPng(0, Temp("x.png")), host::PngError::kBadArgument);
}

TEST(PngImage, DamagedFilesGiveErrorsNotCrashes) {
    const std::string good_path = Temp("good.png");
    ASSERT_EQ(host::WritePng(good_path, Sample()), host::PngError::kNone);
    const std::string good = Bytes(good_path);
    // The damage below is done at fixed offsets from both ends, so the file must be long enough to
    // hold them.
    ASSERT_GT(good.size(), 60u);
    struct Case {
        const char* name;
        std::string bytes;
        host::PngError want;
    };
    std::string bad_crc = good;
    // The signature takes 8 bytes, then the header chunk has 4 of length, 4 of type and 13 of
    // data: 8 + 4 + 4 + 13 = 29, the first checksum byte.
    bad_crc[29] ^= 0x55;  // inside the header chunk's checksum
    std::string bad_data = good;
    // Counting back 20 bytes passes the 12 bytes of the end chunk and the 4 of the checksum before
    // it, and so lands in the data.
    bad_data[good.size() - 20] ^= 0x7F;  // inside the compressed rows
    std::string huge = good;
    // The width is stored high byte first at offset 16, so 7 becomes 0x7F000007.
    huge[16] = 0x7F;  // width 2 billion; the header checksum fixed below is not, so either error
    // The kind of error depends on the signature: without all 8 bytes of it the input is not a
    // PNG, while the 8 bytes alone count as a PNG that is damaged.
    const Case cases[] = {
        {"empty", "", host::PngError::kNotPng},
        {"short", good.substr(0, 5), host::PngError::kNotPng},
        {"not png", "GIF89a........................", host::PngError::kNotPng},
        {"header only", good.substr(0, 8), host::PngError::kDamaged},
        {"truncated", good.substr(0, good.size() / 2), host::PngError::kDamaged},
        {"bad checksum", bad_crc, host::PngError::kDamaged},
        {"bad data", bad_data, host::PngError::kDamaged},
    };
    for (const Case& c : cases) {
        const std::string path = Temp("case.png");
        Put(path, c.bytes);
        host::Picture out;
        EXPECT_EQ(host::ReadPng(path, &out), c.want) << c.name;
        // The same bytes from memory must give the same error as from the file.
        EXPECT_EQ(host::ReadPngBytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                     c.bytes.size(), &out),
                  c.want)
            << c.name;
        std::remove(path.c_str());
    }
    host::Picture out;
    const host::PngError e =
        host::ReadPngBytes(reinterpret_cast<const std::uint8_t*>(huge.data()), huge.size(), &out);
    EXPECT_TRUE(e == host::PngError::kDamaged || e == host::PngError::kTooLarge);
    std::remove(good_path.c_str());
}

// Read by FillProc at each paint, so the colour of a saved picture tells when the window was last
// painted.
COLORREF g_paint_colour = RGB(255, 0, 0);

LRESULT FillProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint mark the window as painted. Without them WM_PAINT would keep coming
    // and the loop in Pump would not end.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH brush = CreateSolidBrush(g_paint_colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
}

// Handles what is waiting, posted messages and paints alike, and returns once the queue is empty
// instead of waiting for more.
void Pump() {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
}

TEST(PngImage, APostedRequestPaintsAHiddenWindowAndWritesItsPicture) {
    const std::string dir = Temp("pictures");
    std::filesystem::create_directories(dir);
    WNDCLASS wc{};
    wc.lpfnWndProc = FillProc;
    wc.lpszClassName = "PictureRequest";
    ASSERT_NE(RegisterClass(&wc), 0);
    const HWND hwnd = CreateWindow("PictureRequest", "", WS_POPUP, 0, 0, 12, 5, 0, 0, 0, nullptr);
    ASSERT_NE(hwnd, 0u);
    UpdateWindow(hwnd);  // red, and nothing left to paint
    // Posts the request, lets the window handle it, then reads the file back. A missing or
    // unreadable file gives an empty picture of width 0. The number is part of the file name, so
    // each call uses a new one and cannot read an earlier picture.
    auto request = [&](WPARAM number) {
        PostMessage(hwnd, host::WM_HOST_SAVE_PICTURE, number, 0);
        Pump();
        host::Picture p;
        return host::ReadPng(host::RequestedPicturePath(dir, hwnd, number), &p) ==
                       host::PngError::kNone
                   ? p
                   : host::Picture{};
    };
    // Without the variable, or with a directory that is not there, nothing is written.
    unsetenv("PELINAR_PICTURE_DIR");
    EXPECT_EQ(request(1).width, 0);
    // The missing directory must not be created either: the listing at the end of the test would
    // then show "absent" beside the pictures.
    setenv("PELINAR_PICTURE_DIR", (dir + "/absent").c_str(), 1);
    EXPECT_EQ(request(2).width, 0);
    EXPECT_FALSE(host::SaveRequestedPicture(hwnd, 2));
    // The window is painted again for each picture, though it is hidden.
    setenv("PELINAR_PICTURE_DIR", dir.c_str(), 1);
    for (const auto& [number, colour] :
         {std::pair<WPARAM, COLORREF>{3, RGB(0, 0, 255)}, {4, RGB(0, 128, 0)}}) {
        // Nothing here marks the window for painting, so the new colour can reach the picture only
        // if the request itself causes a paint.
        g_paint_colour = colour;
        const host::Picture p = request(number);
        ASSERT_EQ(p.width, 12) << number;
        ASSERT_EQ(p.height, 5);
        // COLORREF keeps red in its low byte and a picture pixel keeps blue there. RGB(0, 0, 255)
        // is 0xFF0000 as a COLORREF and must be 0x0000FF as a pixel.
        const std::uint32_t want = static_cast<std::uint32_t>(GetRValue(colour)) << 16 |
                                   static_cast<std::uint32_t>(GetGValue(colour)) << 8 |
                                   GetBValue(colour);
        // 12 * 5 = 60 pixels, each of the one colour.
        EXPECT_EQ(p.pixels, std::vector<std::uint32_t>(60, want)) << number;
    }
    // Saving the picture must not have shown the window.
    EXPECT_EQ(IsWindowVisible(hwnd), FALSE);
    // Only whole pictures are left in the directory.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"window-" + std::to_string(hwnd) + "-3.png",
                                               "window-" + std::to_string(hwnd) + "-4.png"}));
    unsetenv("PELINAR_PICTURE_DIR");
    DestroyWindow(hwnd);
    std::filesystem::remove_all(dir);
}

}  // namespace
