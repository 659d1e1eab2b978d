#include "interface/images/gif_images.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/display/device_context.h"
#include "host/draw/gdi_types.h"
#include "interface/images/bin_store.h"
#include "interface/images/gif_decoder.h"
#include "platform/canvas/canvas.h"
#include "platform/system/system_services.h"
#include "runtime/engines/eng_ipc.h"

struct GifPlayback {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    GifStage stage;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::atomic<int> shown{0};
};

namespace {

std::uint32_t GifPixelFromColour(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// A new bitmap holding the pixels, or -1. Without a drawing bracket of its
// own, one on the main window holds the canvas (and gives the bitmap its
// context) while the bitmap is made and filled.
int GifMakeBitmap(const GifComposer& c, COLORREF background) {
    const bool bracket = CnvDrawNesting() == 0;
    if (bracket) CnvBeginDraw(0);
    const int n = CnvNewBitmap(c.Width(), c.Height());
    if (n >= 0) GifPutPixels(n, c.Pixels().data(), c.Width(), c.Height(), background);
    if (bracket) CnvEndDraw();
    return n;
}

// Sleeps up to `milliseconds` in slices; false when a stop came.
bool GifWait(GifPlayback& p, int milliseconds) {
    for (int left = milliseconds; left > 0; left -= kGifSleepSlice) {
        if (p.stop.load()) return false;
        SysSleep(static_cast<DWORD>(std::min(left, kGifSleepSlice)));
    }
    return !p.stop.load();
}

void GifShow(GifPlayback& p, const GifComposer& c) {
    const GifStage& s = p.stage;
    CnvBeginDraw(s.slot);
    // Checked under the canvas lock: once a stop is asked for, the window
    // and the bitmap may go, and nothing more is drawn.
    if (!p.stop.load()) {
        GifPutPixels(s.bitmap, c.Pixels().data(), c.Width(), c.Height(), s.background);
        if (s.clip.right > s.clip.left && s.clip.bottom > s.clip.top) {
            CnvClip(s.clip.left, s.clip.top, s.clip.right - 1, s.clip.bottom - 1, 3);
            CnvPutBitmap(s.bitmap, s.x, s.y);
            CnvClip(0, 0, 0, 0, 1);
        }
        p.shown.fetch_add(1);
    }
    CnvEndDraw();
}

// One pass over the file; the frames shown.
int GifPlayOnce(GifPlayback& p) {
    GifReader reader;
    if (!reader.Open(*p.bytes)) return 0;
    GifComposer composer;
    bool started = false;
    int shown = 0;
    while (!p.stop.load()) {
        GifFrame f;
        const GifNext next = reader.Next(&f);
        if (next != GifNext::kFrame && next != GifNext::kSkipped) break;
        if (next == GifNext::kFrame) {
            if (!started && !(started = composer.Start(reader.Screen(), f))) break;
            composer.Apply(f);
            GifShow(p, composer);
            ++shown;
        }
        // A frame without a delay still gives up the processor for a slice.
        if (!GifWait(p, std::max(f.delay * 10, kGifSleepSlice))) break;
    }
    return shown;
}

void GifAnimationThread(ThdArg arg) {
    const std::unique_ptr<std::shared_ptr<GifPlayback>> keep(
        reinterpret_cast<std::shared_ptr<GifPlayback>*>(arg));
    GifPlayback& p = **keep;
    while (!p.stop.load()) {
        // Nothing to animate (one frame, none, a refused file): wait for
        // the stop instead of starting again at once.
        if (GifPlayOnce(p) <= 1) {
            while (GifWait(p, 1000)) {
            }
        }
    }
    p.running.store(false);
}

}  // namespace

bool GifReadImageFile(const char* name, std::size_t length, std::vector<std::uint8_t>* bytes) {
    bytes->clear();
    if (name == nullptr) return false;
    std::string key(name, strnlen(name, length));
    key += ".gif";
    BinStorePtr store(BinStoreOpen(kGifImageStore, true));
    BinObject object;
    if (!store || !BinStoreFind(store.get(), key.c_str(), &object)) return false;
    return BinStoreReadAll(store.get(), object, bytes);
}

void GifPutPixels(int bitmap, const std::uint32_t* pixels, int width, int height,
                  COLORREF background) {
    if (width < 1 || height < 1) return;
    const std::uint32_t under = GifPixelFromColour(background);
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = (pixels[i] >> 24) != 0 ? (pixels[i] & 0xFFFFFF) : under;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    CnvBeginBitmapTarget(bitmap);
    SetDIBitsToDevice(CnvCurrentDC(), 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height),
                      0, 0, 0, static_cast<UINT>(height), rows.data(), &info, DIB_RGB_COLORS);
    CnvEndBitmapTarget(bitmap);
}

int GifLoadImage(const char* name, std::size_t length) {
    std::vector<std::uint8_t> bytes;
    if (!GifReadImageFile(name, length, &bytes)) return -1;
    GifReader reader;
    if (!reader.Open(bytes)) return -1;
    GifFrame f;
    if (reader.Next(&f) != GifNext::kFrame) return -1;
    // Every pixel its colour: the frame alone, transparency not applied.
    f.transparent = -1;
    f.left = f.top = 0;
    GifScreen screen;
    screen.width = f.width;
    screen.height = f.height;
    GifComposer composer;
    if (!composer.Start(screen, f)) return -1;
    composer.Apply(f);
    return GifMakeBitmap(composer, 0);
}

int GifFirstFrameBitmap(const std::vector<std::uint8_t>& bytes, COLORREF background) {
    GifReader reader;
    if (!reader.Open(bytes)) return -1;
    GifFrame f;
    GifNext next;
    while ((next = reader.Next(&f)) == GifNext::kSkipped) {
    }
    if (next != GifNext::kFrame) return -1;
    GifComposer composer;
    if (!composer.Start(reader.Screen(), f)) return -1;
    composer.Apply(f);
    return GifMakeBitmap(composer, background);
}

bool GifAnimation::Start(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                         const GifStage& stage) {
    Stop();
    if (!bytes) return false;
    auto p = std::make_shared<GifPlayback>();
    p->bytes = std::move(bytes);
    p->stage = stage;
    p->running.store(true);
    auto* arg = new std::shared_ptr<GifPlayback>(p);
    if (RunInThread(GifAnimationThread, reinterpret_cast<ThdArg>(arg)) != 0) {
        delete arg;
        return false;
    }
    playback_ = std::move(p);
    return true;
}

void GifAnimation::Stop() {
    if (!playback_) return;
    playback_->stop.store(true);
    // Inside a bracket this thread holds the canvas: the animation may be
    // waiting for it, and ends by itself once it has it.
    if (CnvDrawNesting() == 0) {
        while (playback_->running.load())
            SysSleep(1);
    }
    playback_.reset();
}

bool GifAnimation::Running() const {
    return playback_ && playback_->running.load();
}

int GifAnimation::FramesShown() const {
    return playback_ ? playback_->shown.load() : 0;
}
