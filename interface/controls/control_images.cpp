/*
 * Turns image names into canvas bitmaps through one replaceable loader, and lets a control put off
 * loading until it first draws.
 */
#include "interface/controls/control_images.h"

#include "interface/images/gif_images.h"
#include "platform/canvas/canvas.h"

namespace {

// The images of the object store "Images", as the program has them.
int StoredGifImage(const std::string& name) {
    return GifLoadImage(name.data(), name.size());
}

CtlImageLoaderFn& ImageLoader() {
    static CtlImageLoaderFn loader = StoredGifImage;
    return loader;
}

}  // namespace

void CtlSetImageLoader(CtlImageLoaderFn loader) {
    ImageLoader() = loader;
}

int CtlLoadImage(const std::string& name) {
    if (name.empty() || ImageLoader() == nullptr) return -1;
    const int bitmap = ImageLoader()(name);
    return bitmap >= 0 ? bitmap : -1;
}

std::string CtlImageName(const std::string& text_record) {
    if (text_record.size() < 2) return {};
    return text_record.substr(1);
}

int CtlLazyImage::Get() {
    // Only -1 leads to a load. A failure is stored as -2, so a missing image is not looked up at
    // each paint; Free sets -1 again and so allows a new try.
    if (bitmap == -1) {
        const int loaded = CtlLoadImage(name);
        bitmap = loaded >= 0 ? loaded : -2;
    }
    return bitmap >= 0 ? bitmap : -1;
}

void CtlLazyImage::Free() {
    if (bitmap >= 0) CnvFreeBitmap(bitmap);
    bitmap = -1;
}
