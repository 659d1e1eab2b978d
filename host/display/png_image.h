// PNG files of pictures: writing what a window or bitmap shows, and reading
// a picture back (for tests that compare with expected images).
//
// A picture here is top-down rows of 0x00RRGGBB pixels. Files are written
// as 8-bit RGB. Reading accepts 8-bit grey, grey+alpha, RGB and RGBA (and
// palette pictures, expanded); every file is untrusted: a bad or damaged
// file gives an error, never a crash, and pictures larger than 16384 x
// 16384 are refused before anything is allocated.
#pragma once

#include "host/draw/gdi_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width x height
};

enum class PngError {
    kNone,
    kCannotOpen,   // the file cannot be opened or written
    kNotPng,       // no PNG signature
    kDamaged,      // a chunk, checksum or the data stream is wrong
    kTooLarge,     // larger than 16384 pixels a side
    kUnsupported,  // a bit depth or colour type not read here
    kBadArgument,  // a picture without pixels or with a wrong pixel count
};

PngError WritePng(const std::string& path, const Picture& picture);
PngError ReadPng(const std::string& path, Picture* picture);
// Reads from memory, for the fuzz target.
PngError ReadPngBytes(const std::uint8_t* data, std::size_t size, Picture* picture);

// What a window shows (its surface and its visible children) or a bitmap
// holds. False for a bad handle.
bool WindowPicture(HWND hwnd, Picture* picture);
bool BitmapPicture(HBITMAP bitmap, Picture* picture);
// WindowPicture or BitmapPicture written as PNG.
PngError SaveWindowPng(HWND hwnd, const std::string& path);
PngError SaveBitmapPng(HBITMAP bitmap, const std::string& path);

// A test that runs a program as a child process asks it for a picture of
// one of its windows by posting WM_HOST_SAVE_PICTURE (wParam: a number of
// the test's choosing). When the child's environment names a directory in
// PELINAR_PICTURE_DIR, DefWindowProc invalidates the whole window, paints
// it (hidden or not) and writes RequestedPicturePath, which appears only
// once complete; otherwise the message does nothing.
inline constexpr UINT WM_HOST_SAVE_PICTURE = 0x03F0;
// "<dir>/window-<hwnd>-<number>.png".
std::string RequestedPicturePath(const std::string& dir, HWND hwnd, WPARAM number);
// DefWindowProc's WM_HOST_SAVE_PICTURE; true when a picture was written.
bool SaveRequestedPicture(HWND hwnd, WPARAM number);

}  // namespace host
