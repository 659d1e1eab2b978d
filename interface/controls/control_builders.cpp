/*
 * Creates containers, scroll bars, folder pages and popup windows from plain arguments by writing
 * the bytes a stored description or record would hold and passing them to the usual creation
 * routines. All of them share the single buffer of CtlBuilderRecord, which is cleared at the start
 * of each build, so its contents must be used before the next build begins. For containers,
 * CtlBuilderContainer fills the buffer and CtlBuilderDescription then copies it into a
 * description.
 */
#include "interface/controls/control_builders.h"

#include <algorithm>

#include "host/base/byte_order.h"
#include "interface/controls/control_records.h"
#include "runtime/segments/segment_slots.h"

namespace {

// An object list holding no objects, for the container templates.
constexpr std::uint8_t kBuilderNoObjects[1] = {0};

// Keeps the low 16 bits, so a negative coordinate survives: -5 is stored as 0xFFFB and read back
// as -5 by the signed S16. The offset is not checked.
void BuilderPut16(int offset, int value) {
    le::Put16(&CtlBuilderRecord()[static_cast<std::size_t>(offset)],
              static_cast<std::uint16_t>(value));
}

// Keeps the low 8 bits: 300 would be stored as 44.
void BuilderPut8(int offset, int value) {
    CtlBuilderRecord()[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value);
}

// Fonts are held by containers, so any other control falls back to the container it sits in.
const tScreen* BuilderFontHolder(const Control* parent) {
    if (parent == nullptr) return nullptr;
    if (parent->Type == kCtlTypeContainer) return static_cast<const tScreen*>(parent);
    return parent->Parent;
}

std::uint16_t BuilderArrowCell(const char* name) {
    return static_cast<std::uint16_t>(SegFindName(kSelBitmaps, name));
}

// Writes a scroll bar record, creates the bar and finds it again through the container's VScroll
// or HScroll handle. The arguments first, second and third become the step, the visible amount and
// the range.
ScrollBarControl* BuilderMakeBar(bool vertical, Control* parent, int style, int x, int y, int width,
                                 int height, int first, int second, int third, int value) {
    namespace s = scroll_bar_record;
    std::array<std::uint8_t, kBuilderRecordBytes>& r = CtlBuilderRecord();
    r.fill(0);
    r[0] = static_cast<std::uint8_t>(vertical ? kCtlTypeVScrollBar : kCtlTypeHScrollBar);
    const std::span<std::uint8_t> rec(r);
    RecPut(rec, s::kFlags, static_cast<std::uint32_t>(style));
    RecPut(rec, s::kX, static_cast<std::uint32_t>(x));
    RecPut(rec, s::kY, static_cast<std::uint32_t>(y));
    RecPut(rec, s::kWidth, static_cast<std::uint32_t>(width));
    RecPut(rec, s::kHeight, static_cast<std::uint32_t>(height));
    RecPut(rec, s::kFirstImage, BuilderArrowCell(vertical ? "uparrow" : "lfarrow"));
    RecPut(rec, s::kSecondImage, BuilderArrowCell(vertical ? "dnarrow" : "rgarrow"));
    RecPut(rec, s::kStep, static_cast<std::uint32_t>(first));
    RecPut(rec, s::kVisibleAmount, static_cast<std::uint32_t>(second));
    RecPut(rec, s::kRange, static_cast<std::uint32_t>(third));
    RecPut(rec, s::kVisible, kCtlShown);
    // A parent that is not a container puts the bar into its own container; without either there
    // is no bar.
    tScreen* into = CtlAsContainer(parent);
    if (into == nullptr && parent != nullptr) into = parent->Parent;
    if (into == nullptr) return nullptr;
    // Remembered to tell a new bar from one already there: if the handle is the same after
    // creation, no bar was made and the result is null.
    const std::uint32_t before = vertical ? into->VScroll : into->HScroll;
    const int made = vertical ? CtlVScrollBarCreate(rec, into) : CtlHScrollBarCreate(rec, into);
    ScrollBarControl* bar = CtlAsScrollBar(CtlFind(vertical ? into->VScroll : into->HScroll));
    if (made <= 0 || bar == nullptr || bar->Handle == before) return nullptr;
    // The owner is the control the caller named, even when the bar itself sits in that control's
    // container.
    if (!vertical) bar->owner = parent->Handle;
    // The starting value is set on the finished bar, not through the record, and is not checked
    // against the range.
    bar->value = value;
    return bar;
}

}  // namespace

std::array<std::uint8_t, kBuilderRecordBytes>& CtlBuilderRecord() {
    static std::array<std::uint8_t, kBuilderRecordBytes> record{};
    return record;
}

// Fills the shared buffer with a container header. Fields not written stay 0, which
// CtlContainerBuild replaces with its defaults for enabled, visible and the fonts.
void CtlBuilderContainer(const Control* parent, int x, int y, int width, int height, int bars,
                         int first_colour, int border, int mode) {
    CtlBuilderRecord().fill(0);
    BuilderPut8(0, kCtlTypeContainer);
    BuilderPut16(kDescX, x);
    BuilderPut16(kDescY, y);
    BuilderPut16(kDescWidth, width);
    BuilderPut16(kDescHeight, height);
    if (bars & kBuilderVBar) BuilderPut8(kDescVScrollWanted, 2);
    if (bars & kBuilderHBar) BuilderPut8(kDescHScrollWanted, 2);
    // A colour of 0 takes the parent's background; with no parent it stays 0 and the container
    // keeps its default.
    BuilderPut8(kDescBackground,
                first_colour != 0 ? first_colour : (parent != nullptr ? parent->Colours[0] : 0));
    // A border of 0 becomes style 1, for which ContainerPaint draws nothing.
    BuilderPut8(kDescBorder, border != 0 ? border : 1);
    BuilderPut8(27, mode == 7 ? 2 : 1);
    BuilderPut8(kDescEnabled, 1);
    BuilderPut8(45, 1);
    BuilderPut8(kDescKind, mode != 0 ? mode : 1);
    BuilderPut8(kDescVisible, kCtlShown);
    if (parent != nullptr) {
        BuilderPut8(29, parent->Colours[2]);
        BuilderPut8(30, parent->Colours[3]);
    }
    if (const tScreen* font = BuilderFontHolder(parent)) {
        BuilderPut8(33, font->FontStyle);
        BuilderPut8(kDescFontFace, font->FontFace);
        BuilderPut8(kDescFontSize, font->FontSize);
        BuilderPut8(kDescFontStyle, font->FontStyle);
    }
}

// Call this right after CtlBuilderContainer. The header is copied, so reusing the buffer later
// does not change a description already made.
ScrDescription CtlBuilderDescription(int level) {
    ScrDescription d;
    const std::array<std::uint8_t, kBuilderRecordBytes>& r = CtlBuilderRecord();
    d.header.assign(r.begin(), r.begin() + kDescHeaderBytes);
    d.objects = kBuilderNoObjects;
    d.level = level;
    return d;
}

ScrollBarControl* CtlMakeHScrollBar(Control* parent, int style, int x, int y, int width, int height,
                                    int first, int second, int third, int value) {
    return BuilderMakeBar(false, parent, style, x, y, width, height, first, second, third, value);
}

ScrollBarControl* CtlMakeVScrollBar(Control* parent, int style, int x, int y, int width, int height,
                                    int first, int second, int third, int value) {
    return BuilderMakeBar(true, parent, style, x, y, width, height, first, second, third, value);
}

// Passes 0 as the colour, so the page takes its parent's background; style is used as the border.
// Without a parent the page gets level 0 and no screen.
tScreen* CtlMakeFolderPage(tScreen* parent, int x, int y, int width, int height,
                           std::int32_t container_flags, int bars, int style) {
    const int level = parent != nullptr ? parent->Level : 0;
    CtlBuilderContainer(parent, x, y, width, height, bars, 0, style, 0);
    tScreen* page = CtlContainerCreate(CtlBuilderDescription(level),
                                       parent != nullptr ? parent->Screen : nullptr, parent,
                                       container_flags, level);
    if (page == nullptr) return nullptr;
    // The id is handed on before it is cleared; in the other order 0 would be passed.
    CtlSetPendingId(page->Id);
    page->Id = 0;
    return page;
}

// Uses the root container of the given window as a model for level, fonts and, when first_colour
// is 0, background. Returns the new window's slot, or -1 when that window has no record or root or
// the creation fails.
int ScrCreatePopup(int x, int y, int width, int height, int window_slot, int mode,
                   int first_colour) {
    ScreenRecord* owner = ScrRecord(window_slot);
    tScreen* root = ScrRoot(window_slot);
    if (owner == nullptr || root == nullptr) return -1;
    CtlBuilderContainer(root, x, y, width, height, 0, first_colour, 0, mode);
    ScreenRecord* r = ScrCreateWindow(CtlBuilderDescription(root->Level), owner, 0, root->Level);
    return r != nullptr ? r->Slot : -1;
}
