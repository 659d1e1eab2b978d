/*
 * Converts between PNG data and pictures held as 0x00RRGGBB pixels, and takes such pictures from
 * windows and bitmaps. Reading from a file or from memory meets in Read, which checks the
 * signature, sets up libpng and leaves the decoding to ReadWith; writing goes through WritePng and
 * WriteWith. Those two helpers hold the setjmp that libpng errors return to, while their callers
 * own the buffers and destroy the libpng structures on success and failure alike.
 * SaveRequestedPicture ties it to painting: it repaints a window, then saves it.
 */
#include "host/display/png_image.h"

#include "host/display/paint.h"
#include "host/draw/gdi_objects.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace host {
namespace {

// Bounds the size arithmetic too: the largest RGBA buffer is 16384 x 16384 x 4 bytes, or 1 GiB,
// which fits even a 32-bit size_t.
constexpr png_uint_32 kMaxSide = 16384;

// The result of fclose is dropped, so a writer has to find out about failed writes before the file
// is closed.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A read position in bytes owned by the caller; `at` never passes `size`.
struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Compared by subtraction, since at + n could wrap around. png_error does not return: it ends
    // in the setjmp of ReadWith, so the copy below is not reached.
    if (n > r->size - r->at) png_error(png, "truncated");
    std::memcpy(out, r->data + r->at, n);
    r->at += n;
}

void Quiet(png_structp, png_const_charp) {}
// libpng's errors end in the setjmp of the call, without a word on stderr.
[[noreturn]] void FailPng(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Reads through libpng, which reports errors by longjmp: nothing with a
// destructor may live in this function's frame across the calls.
PngError ReadWith(png_structp png, png_infop info, Picture* picture, std::vector<png_bytep>* rows,
                  std::vector<std::uint8_t>* data) {
    // Errors raised by the calls below come back here. The vectors belong to Read, so the jump
    // skips no destructor and their memory is freed as usual.
    if (setjmp(png_jmpbuf(png))) return PngError::kDamaged;
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return PngError::kTooLarge;
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    // Together these turn the accepted formats into 8-bit RGBA. A 4-bit grey picture, for example,
    // is widened to 8 bits, then made RGB, then given an opaque alpha byte. They must be set
    // before png_read_update_info, which works out the resulting row size.
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if ((type & PNG_COLOR_MASK_ALPHA) == 0) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Guards the buffer below, which is laid out at 4 bytes a pixel: a row of 3 pixels must be
    // exactly 12 bytes, or libpng would write rows of another length into it.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
        return PngError::kUnsupported;
    data->resize(static_cast<std::size_t>(width) * height * 4);
    rows->resize(height);
    // The row pointers point into `data`, so it must not be resized from here on.
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = data->data() + static_cast<std::size_t>(y) * width * 4;
    png_read_image(png, rows->data());
    // Reads the chunks after the pixels as well, so damage there also fails the read.
    png_read_end(png, nullptr);
    picture->width = static_cast<int>(width);
    picture->height = static_cast<int>(height);
    return PngError::kNone;
}

// Exactly one source is used: `file` when it is not null, otherwise `bytes` and `size`.
PngError Read(std::FILE* file, const std::uint8_t* bytes, std::size_t size, Picture* picture) {
    if (picture == nullptr) return PngError::kBadArgument;
    png_byte signature[8] = {};
    if (file != nullptr) {
        if (std::fread(signature, 1, 8, file) != 8) return PngError::kNotPng;
    } else {
        if (size < 8) return PngError::kNotPng;
        std::memcpy(signature, bytes, 8);
    }
    if (png_sig_cmp(signature, 0, 8) != 0) return PngError::kNotPng;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPng, Quiet);
    if (png == nullptr) return PngError::kDamaged;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PngError::kDamaged;
    }
    // Starts after the signature already checked above, as the file position does after its fread;
    // png_set_sig_bytes tells libpng not to expect those 8 bytes again.
    MemoryReader reader{bytes, size, 8};
    if (file != nullptr) {
        png_init_io(png, file);
    } else {
        png_set_read_fn(png, &reader, ReadFromMemory);
    }
    png_set_sig_bytes(png, 8);
    std::vector<png_bytep> rows;
    std::vector<std::uint8_t> data;
    const PngError e = ReadWith(png, info, picture, &rows, &data);
    png_destroy_read_struct(&png, &info, nullptr);
    if (e != PngError::kNone) return e;
    picture->pixels.resize(static_cast<std::size_t>(picture->width) * picture->height);
    for (std::size_t i = 0; i < picture->pixels.size(); ++i) {
        const std::uint8_t* p = data.data() + i * 4;
        // Alpha is dropped, not blended: the bytes 12 34 56 80 (hex) become 0x00123456.
        picture->pixels[i] = (static_cast<std::uint32_t>(p[0]) << 16) |
                             (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
    }
    return PngError::kNone;
}

PngError WriteWith(png_structp png, png_infop info, std::FILE* file, const Picture& picture,
                   std::vector<png_bytep>* rows) {
    // Write errors return here; the row pointers and the file stay with WritePng, which cleans up.
    if (setjmp(png_jmpbuf(png))) return PngError::kCannotOpen;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows->data());
    png_write_end(png, nullptr);
    return PngError::kNone;
}

}  // namespace

PngError WritePng(const std::string& path, const Picture& picture) {
    // The pixel count must match the sides, because the row pointers below are worked out from the
    // sides while the buffer is sized from the count.
    if (picture.width <= 0 || picture.height <= 0 ||
        static_cast<png_uint_32>(picture.width) > kMaxSide ||
        static_cast<png_uint_32>(picture.height) > kMaxSide ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
        return PngError::kBadArgument;
    }
    std::vector<std::uint8_t> data(picture.pixels.size() * 3);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint32_t p = picture.pixels[i];
        data[i * 3] = static_cast<std::uint8_t>(p >> 16);
        data[i * 3 + 1] = static_cast<std::uint8_t>(p >> 8);
        data[i * 3 + 2] = static_cast<std::uint8_t>(p);
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows[static_cast<std::size_t>(y)] =
            data.data() + static_cast<std::size_t>(y) * picture.width * 3;
    // Written beside the target and renamed, so a reader never sees half a file.
    const std::string temp = path + ".part";
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temp.c_str(), "wb"));
    if (!file) return PngError::kCannotOpen;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPng, Quiet);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    PngError e = PngError::kCannotOpen;
    if (info != nullptr) e = WriteWith(png, info, file.get(), picture, &rows);
    png_destroy_write_struct(&png, &info);
    // Buffered data may fail to reach the disk only now, so it is flushed and checked while the
    // stream is still open.
    const bool flushed = std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
    file.reset();
    // On failure the partial file is removed and a picture already at `path` is left alone.
    if (e != PngError::kNone || !flushed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return PngError::kCannotOpen;
    }
    return PngError::kNone;
}

PngError ReadPng(const std::string& path, Picture* picture) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return PngError::kCannotOpen;
    return Read(file.get(), nullptr, 0, picture);
}

PngError ReadPngBytes(const std::uint8_t* data, std::size_t size, Picture* picture) {
    if (data == nullptr) return PngError::kNotPng;
    return Read(nullptr, data, size, picture);
}

bool WindowPicture(HWND hwnd, Picture* picture) {
    return ComposeWindow(hwnd, &picture->pixels, &picture->width, &picture->height);
}

bool BitmapPicture(HBITMAP bitmap, Picture* picture) {
    auto b = ResolveGdiAs<BitmapObject>(bitmap, GdiKind::kBitmap);
    if (!b) return false;
    const Surface& s = *b->surface;
    // Held over the size and the rows, so both describe the same state of the surface.
    std::lock_guard<std::mutex> lock(s.Mutex());
    picture->width = s.Width();
    picture->height = s.Height();
    picture->pixels.resize(static_cast<std::size_t>(s.Width()) * s.Height());
    for (int y = 0; y < s.Height(); ++y)
        std::memcpy(picture->pixels.data() + static_cast<std::size_t>(y) * s.Width(), s.Row(y),
                    static_cast<std::size_t>(s.Width()) * 4);
    return true;
}

PngError SaveWindowPng(HWND hwnd, const std::string& path) {
    Picture p;
    if (!WindowPicture(hwnd, &p)) return PngError::kBadArgument;
    return WritePng(path, p);
}

PngError SaveBitmapPng(HBITMAP bitmap, const std::string& path) {
    Picture p;
    if (!BitmapPicture(bitmap, &p)) return PngError::kBadArgument;
    return WritePng(path, p);
}

std::string RequestedPicturePath(const std::string& dir, HWND hwnd, WPARAM number) {
    return dir + "/window-" + std::to_string(hwnd) + "-" + std::to_string(number) + ".png";
}

bool SaveRequestedPicture(HWND hwnd, WPARAM number) {
    const char* dir = std::getenv("PELINAR_PICTURE_DIR");
    if (dir == nullptr || *dir == '\0') return false;
    // The order matters: invalidating everything makes UpdateWindow send WM_PAINT at once, so the
    // surface is freshly painted when it is saved.
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    const std::string path = RequestedPicturePath(dir, hwnd, number);
    // WritePng adds a suffix of its own, so the data goes to "x.png.part.part", is renamed to
    // "x.png.part", and takes its final name only in the last step.
    const std::string part = path + ".part";
    if (SaveWindowPng(hwnd, part) != PngError::kNone) {
        std::remove(part.c_str());
        return false;
    }
    return std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace host
