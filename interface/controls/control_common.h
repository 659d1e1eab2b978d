// What every control type shares: reading its record's position, the
// defaults it inherits from its container, its texts, bitmaps and bound
// variable, and the navigation code of the last key.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "interface/controls/control_records.h"
#include "interface/screens/control.h"

// Navigation codes of a key for the focusable controls.
inline constexpr int kNavEnter = 2;
inline constexpr int kNavSpaceDown = 3;
inline constexpr int kNavSpaceUp = 4;
inline constexpr int kNavTab = 6;
inline constexpr int kNavShiftTab = 7;
inline constexpr int kNavOther = 8;
inline constexpr int kNavRight = 9;
inline constexpr int kNavDown = 10;
inline constexpr int kNavLeft = 11;
inline constexpr int kNavUp = 12;

// Key codes the controls see (characters below 155).
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyDown = 180;
inline constexpr int kKeyLeft = 184;
inline constexpr int kKeyRight = 187;
inline constexpr int kKeyUp = 188;
inline constexpr int kKeySpace = 189;

// The navigation code of a key: Shift held (shift_state 2) makes Tab
// Shift-Tab; Space is pressed while space_state is 2, else released.
int CtlNavCode(int key, int shift_state, int space_state);

// The record's position and size into X, Y, Width, Height.
void CtlReadBox(Control* object, std::span<const std::uint8_t> record, RecField x, RecField y,
                RecField width, RecField height);

// Inherited defaults: a disabled container (Enabled not 1) disables its
// controls, a hidden one (Visible not 2) hides them; otherwise the record's
// own byte. A colour 0 takes the container's default background, a text
// colour 0 is 32; a font face, size or style 0 the container's.
std::int32_t CtlInheritEnabled(const tScreen* parent, std::int32_t own);
std::int32_t CtlInheritVisible(const tScreen* parent, std::int32_t own);
std::int32_t CtlInheritBackground(const tScreen* parent, std::int32_t own);
std::int32_t CtlInheritTextColour(std::int32_t own);

struct CtlFont {
    int face = 0;
    int size = 0;
    int style = 0;  // the weight index
};
CtlFont CtlInheritFont(const tScreen* parent, CtlFont own);
// Selects the font into the current drawing context; a face still 0 takes
// the interface preferences' default font (byte 50).
void CtlSelectFont(CtlFont font);

// A text cell of the level as a text record (length byte, then the
// characters; captions: the mnemonic position, then the characters); empty
// for cell 0 or a cell that is not there.
std::string CtlTextCell(int level, std::uint16_t cell);

// The image record a bitmap cell names, empty when none or when the record
// does not hold the pixels its header counts.
std::span<const std::uint8_t> CtlBitmapCell(std::uint16_t cell);
// A bitmap cell stored in the interface preferences at `offset`; empty when
// there are no preferences.
std::span<const std::uint8_t> CtlPreferenceBitmap(int offset);
// A byte of the interface preferences, 0 when there are none.
int CtlPreferenceByte(int offset);

// The bound variable's value; false when the reference is 0 or names
// nothing.
bool CtlReadVariable(std::uint32_t reference, std::int32_t* value);
// Writes it; false when there is no variable.
bool CtlWriteVariable(std::uint32_t reference, std::int32_t value);

// The position of the object's WHEN event in its level's action string; 0
// when it has no action or the list has no such event.
int CtlFindEvent(const Control* object, int event);

// Paints the object now, on its window, clipped as a tree paint clips it.
void CtlRepaint(Control* object);

// Allocates a control of a kind for a record of `length` bytes, fills its
// header (CtlInit with the parent's level, the record's type byte) and
// gives it; null when the record is short (*result 0: nothing built) or
// memory ran out (*result the length: the record is still consumed).
template <class T>
T* CtlStartControl(std::span<const std::uint8_t> record, tScreen* parent, int length, int* result) {
    if (record.size() < static_cast<std::size_t>(length)) {
        *result = 0;
        return nullptr;
    }
    *result = length;
    T* object = CtlNew<T>();
    if (object == nullptr) return nullptr;
    CtlInit(object, parent != nullptr ? parent->Level : 0);
    object->Type = record[0];
    return object;
}

// Tab and Shift-Tab move the focus to the next or previous control of the
// object's screen: true when the navigation code was one of them.
bool CtlTabByNav(const Control* object, int nav);
// The same for Tab, Right and Down (next) and Shift-Tab, Left and Up
// (previous).
bool CtlFocusByNav(const Control* object, int nav);

// The help slot: the object's WHEN event 5, -1 none.
int CtlHelpSlot(Control* object);
