// Named images for the controls that show GIF images (push and choice
// buttons, the menus' image bar): a name (the characters of a text cell,
// "Images\Next" say) becomes a canvas bitmap through the loader installed
// here, at first the GIF images of the object store "Images"
// (interface/images/gif_images.h). With no loader (nullptr) every name is
// missing, and each control draws what it draws without its images.
#pragma once

#include <string>

// Loads the image a name gives into a new canvas bitmap: its number, or -1
// when there is no such image. The caller frees it (CnvFreeBitmap).
using CtlImageLoaderFn = int (*)(const std::string& name);
void CtlSetImageLoader(CtlImageLoaderFn loader);
// The bitmap of the named image, -1 when the name is empty, no loader is
// installed or the image is missing.
int CtlLoadImage(const std::string& name);
// The characters of a text record (length byte first, as CtlTextCell gives
// it): the image name a text cell holds.
std::string CtlImageName(const std::string& text_record);

// A control's image loaded on first use: -1 not yet tried, -2 missing,
// otherwise its bitmap.
struct CtlLazyImage {
    std::string name;
    int bitmap = -1;
    bool Named() const { return !name.empty(); }
    // The bitmap, loading it the first time; -1 when missing.
    int Get();
    void Free();
};
