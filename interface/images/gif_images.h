// GIF images on the canvas: the images of the controls come from the object
// store "Images" (bin_store.h) under their names with ".gif", are decoded
// (gif_decoder.h) and written straight into canvas bitmaps (no colour is
// lost to the canvas's "none").
//
// A picture's animation runs on a thread of its own (RunInThread). It draws
// only inside a drawing bracket, which holds the canvas lock, and checks its
// stop flag inside it, so that nothing is drawn once a stop was asked for;
// it sleeps in slices of at most 10 ms, so that a stop is seen within one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/base/geometry.h"
#include "host/draw/gdi_types.h"

inline constexpr const char* kGifImageStore = "Images";
inline constexpr int kGifSleepSlice = 10;  // milliseconds

// The bytes of "<name>.gif" (name: its first `length` characters) from the
// store "Images", opened for reading; false when the store or the image is
// not there or cannot be read.
bool GifReadImageFile(const char* name, std::size_t length, std::vector<std::uint8_t>* bytes);

// The first image of "<name>.gif" as a canvas bitmap of its own size, every
// pixel its palette's colour; -1 when there is none. The caller frees it.
int GifLoadImage(const char* name, std::size_t length);

// The first frame of the file laid on its logical screen as a canvas
// bitmap, transparent pixels in `background` (an RGB value, red in the low
// byte); -1 when the file holds no frame that can be shown.
int GifFirstFrameBitmap(const std::vector<std::uint8_t>& bytes, COLORREF background);

// Writes 0xAARRGGBB pixels (alpha 0: `background`) of a width x height
// image into bitmap n at (0, 0).
void GifPutPixels(int bitmap, const std::uint32_t* pixels, int width, int height,
                  COLORREF background);

// Where an animation shows its frames.
struct GifStage {
    int slot = 0;           // the canvas window
    int x = 0, y = 0;       // the frames' top-left corner in it
    RECT clip{};            // what of the window it may draw on (right, bottom excluded)
    int bitmap = -1;        // the bitmap that keeps the frame shown (the picture's)
    COLORREF background{};  // under transparent pixels
};

struct GifPlayback;

// One picture's animation: the file's frames laid over one another, each
// drawn into the stage's bitmap and on screen, then its delay waited; at
// the end of the file it starts again. A file of one frame is drawn once.
class GifAnimation {
  public:
    GifAnimation() = default;
    GifAnimation(const GifAnimation&) = delete;
    GifAnimation& operator=(const GifAnimation&) = delete;
    ~GifAnimation() { Stop(); }

    // Starts the thread (a running one is stopped first); false when it
    // cannot start.
    bool Start(std::shared_ptr<const std::vector<std::uint8_t>> bytes, const GifStage& stage);
    // Asks the thread to stop and waits until it has left its loop; inside
    // a drawing bracket (where the thread may be waiting for the canvas) it
    // does not wait, and the thread ends on its own without drawing again.
    void Stop();
    bool Running() const;
    // Frames drawn since the start (tests).
    int FramesShown() const;

  private:
    std::shared_ptr<GifPlayback> playback_;
};
