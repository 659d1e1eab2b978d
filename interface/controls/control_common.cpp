/*
 * Turns record bytes, container defaults and stored cells into values a control can use. Lookups
 * of cells, preferences and variables check the size of what they get before reading it; one that
 * fails gives an empty value, 0 or false, and the caller goes on without it. For the keyboard,
 * CtlNavCode reduces a key to a navigation code, which CtlFocusByNav and CtlTabByNav turn into a
 * focus move.
 */
#include "interface/controls/control_common.h"

#include "host/base/byte_order.h"
#include "interface/screens/screens.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/startup/startup.h"

namespace {

constexpr int kTextColourDefault = 32;
constexpr int kPreferencesFontByte = 50;

// Looks the handle up again on each call. With handle 0 the span is empty, so the range checks of
// its two callers fail for every offset.
std::span<const std::uint8_t> PreferencesBytes() {
    const std::uint32_t handle = RtState().preferences;
    if (handle == 0) return {};
    return SegObjectAddress(handle);
}

}  // namespace

int CtlNavCode(int key, int shift_state, int space_state) {
    switch (key) {
        case kKeyRight:
            return kNavRight;
        case kKeyLeft:
            return kNavLeft;
        case kKeyUp:
            return kNavUp;
        case kKeyDown:
            return kNavDown;
        case kKeyEnter:
            return kNavEnter;
        case kKeyTab:
            return shift_state == 2 ? kNavShiftTab : kNavTab;
        case kKeySpace:
            return space_state == 2 ? kNavSpaceDown : kNavSpaceUp;
        default:
            return kNavOther;
    }
}

void CtlReadBox(Control* object, std::span<const std::uint8_t> record, RecField x, RecField y,
                RecField width, RecField height) {
    object->X = RecGetSigned(record, x);
    object->Y = RecGetSigned(record, y);
    object->Width = RecGetSigned(record, width);
    object->Height = RecGetSigned(record, height);
}

std::int32_t CtlInheritEnabled(const tScreen* parent, std::int32_t own) {
    // The container's own value is passed on, not a fixed one: with the parent at 2 and the record
    // at 1, the control gets 2.
    if (parent != nullptr && parent->Enabled != 1) return parent->Enabled;
    return own;
}

std::int32_t CtlInheritVisible(const tScreen* parent, std::int32_t own) {
    if (parent != nullptr && parent->Visible != kCtlShown) return parent->Visible;
    return own;
}

std::int32_t CtlInheritBackground(const tScreen* parent, std::int32_t own) {
    if (own != 0) return own;
    return parent != nullptr ? parent->ChildBackground : kCtlDefaultBackground;
}

std::int32_t CtlInheritTextColour(std::int32_t own) {
    return own != 0 ? own : kTextColourDefault;
}

CtlFont CtlInheritFont(const tScreen* parent, CtlFont own) {
    if (parent == nullptr) return own;
    // Each part falls back by itself: face 0, size 12, style 0 in a container of 3, 10, 1 gives 3,
    // 12, 1.
    if (own.face == 0) own.face = parent->FontFace;
    if (own.size == 0) own.size = parent->FontSize;
    if (own.style == 0) own.style = parent->FontStyle;
    return own;
}

void CtlSelectFont(CtlFont font) {
    if (font.face == 0) font.face = CtlPreferenceByte(kPreferencesFontByte);
    CnvSelectFont(font.face, font.size, font.style, 0);
}

std::string CtlTextCell(int level, std::uint16_t cell) {
    const SegBytes bytes = GUIitext(level, cell);
    if (bytes.empty()) return {};
    // The length byte does not count itself, so a first byte of 5 means 6 bytes are copied, the
    // length byte included.
    const std::size_t n = std::size_t{bytes[0]} + 1;
    if (n > bytes.size()) return {};
    return std::string(reinterpret_cast<const char*>(bytes.data()), n);
}

std::span<const std::uint8_t> CtlBitmapCell(std::uint16_t cell) {
    const SegBytes bytes = GUIipointer(kSelBitmaps, cell);
    // This test has to come first, since CnvImageBytes works out the size from the header it is
    // handed.
    if (bytes.size() < kCnvImageHeader) return {};
    const std::size_t need = CnvImageBytes(bytes.data());
    if (need == 0 || need > bytes.size()) return {};
    return bytes.first(need);
}

std::span<const std::uint8_t> CtlPreferenceBitmap(int offset) {
    const std::span<const std::uint8_t> prefs = PreferencesBytes();
    // Negative offsets must be refused before the cast, which would make them huge. The + 2 covers
    // both bytes of the cell, so the last byte alone is refused.
    if (offset < 0 || static_cast<std::size_t>(offset) + 2 > prefs.size()) return {};
    return CtlBitmapCell(le::Get16(&prefs[static_cast<std::size_t>(offset)]));
}

int CtlPreferenceByte(int offset) {
    const std::span<const std::uint8_t> prefs = PreferencesBytes();
    if (offset < 0 || static_cast<std::size_t>(offset) >= prefs.size()) return 0;
    return prefs[static_cast<std::size_t>(offset)];
}

bool CtlReadVariable(std::uint32_t reference, std::int32_t* value) {
    if (reference == 0) return false;
    const SegBytes bytes = GUIvaddr(reference);
    if (bytes.size() < 4) return false;
    *value = le::GetS32(bytes.data());
    return true;
}

bool CtlWriteVariable(std::uint32_t reference, std::int32_t value) {
    if (reference == 0) return false;
    const SegBytes bytes = GUIvaddr(reference);
    if (bytes.size() < 4) return false;
    le::Put32(bytes.data(), static_cast<std::uint32_t>(value));
    return true;
}

int CtlFindEvent(const Control* object, int event) {
    // Positions count within one level's action string, so the object's own Level goes with
    // Action.
    if (object->Action <= 0) return 0;
    return static_cast<int>(
        ActionFind(static_cast<std::uint32_t>(object->Action), object->Level, event));
}

void CtlRepaint(Control* object) {
    CtlBeginDraw(object);
    CtlPaint(object);
    CtlEndDraw();
}

bool CtlTabByNav(const Control* object, int nav) {
    if (nav == kNavTab)
        ScrFocusNext(object->Window);
    else if (nav == kNavShiftTab)
        ScrFocusPrev(object->Window);
    else
        return false;
    return true;
}

bool CtlFocusByNav(const Control* object, int nav) {
    switch (nav) {
        case kNavRight:
        case kNavDown:
            // Arrows are first mapped to a Tab code; other codes pass through and give false
            // unless they are Tab codes already.
            return CtlTabByNav(object, kNavTab);
        case kNavLeft:
        case kNavUp:
            return CtlTabByNav(object, kNavShiftTab);
        default:
            return CtlTabByNav(object, nav);
    }
}

int CtlHelpSlot(Control* object) {
    const int position = CtlFindEvent(object, kWhenHelp);
    return position > 0 ? position : -1;
}
