// The renderer over arbitrary and mutated pages: the first byte picks the
// layout's width, plain or HTML layout and a scroll target; the rest is the
// page. Every layout must stay sound (segments in order, inside the width
// unless one character, none empty), bounded (no more segments than bytes,
// styles no deeper than the stack), and painting and scrolling it must
// stay inside the bitmap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "interface/fuzz/fuzz_support.h"
#include "interface/html/html_render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int bitmap = [] {
        fuzzsup::MainWindow();
        CnvBeginDraw(0);
        const int n = CnvNewBitmap(256, 128);
        CnvBeginBitmapTarget(n);
        return n;
    }();
    if (bitmap < 0 || size < 1 || size > 1 << 16) return 0;
    const int width = (data[0] & 0x3F) * 4;
    const int mode = data[0] & 0x40 ? 0 : -1;
    const std::string page(reinterpret_cast<const char*>(data) + 1, size - 1);
    HtmlDocument d;
    HtmlSetRectangle(&d, 0, 0, width + 6, 120);
    if (HtmlLoadText(&d, page.data(), page.size(), mode) != 0) std::abort();
    HtmlLayoutDocument(&d);
    int line = 0, top = 0;
    for (const HtmlSegment& s : d.segments) {
        if (s.length < 1 || s.line < line || s.top < top || s.left < 0) std::abort();
        if (s.length > 1 && s.left + s.width > d.width) std::abort();
        if (s.text + static_cast<std::uint32_t>(s.length) > d.texts.size()) std::abort();
        line = s.line;
        top = s.top;
    }
    if (d.segments.size() > page.size() + 1 || d.styles.top > kHtmlStyleDepth) std::abort();
    HtmlPaintDocument(&d);
    HtmlScrollTo(&d, 1 + (data[0] >> 7) * 3);
    HtmlScrollTo(&d, d.line_count);
    HtmlScrollTo(&d, 1);
    HtmlFreeDocument(&d);
    return 0;
}
