// Push buttons (type 18) and choice buttons (type 19). Records:
// push_button_record and choice_button_record in control_records.h.
//
// A push button draws a raised border with its bitmap and caption, or, when
// its record names a normal image, one of its images by state:
//
//   STATE (first that holds)           IMAGE
//   disabled                           disabled (default: normal)
//   pressed look                       pressed (default: normal)
//   focused, a focused image named     focused
//   hovered on the current screen      hover (default: normal)
//   otherwise, or the chosen missing   normal
//
// It activates on a release inside it, on Enter, on Space pressed and
// released, and on its caption's shortcut. With an auto-repeat interval it
// activates at the press and then on every tick of its window's timer 999
// while held, and not again at the release.
//
//   SLOT        PUSH BUTTON
//   0           pointer enters (enabled): hover, tip armed, capture (0)
//   1           captured move: the pressed look follows the pointer while
//               held; leaving unheld releases (-1)
//   2, 3, 5, 6  press: capture, focus (tab > 0), pressed look; 0
//   4           release: activates when inside (the activation's result)
//   15          refuses the focus with a tab number below 1
//   16          Tab, Right, Down next; Shift-Tab, Left, Up previous; Space,
//               Enter activate
//   17          shortcut: presses and releases
//   18          repeat tick
//   19, 21      draw; 22 focus lost: the press ends; 23 frees the images
//   25          help: event 5
//
// A choice button stands for its own value (ValueA) in a group bound to one
// variable; the group's value is ValueB. It is selected when ValueB is not 0
// and equals ValueA; only the selected member of a group has a positive tab
// number, so Tab reaches a group at its selected member. Right and Down move
// to the next member of the run of type-19 siblings with the same tab-number
// magnitude (after the last: the first), Left and Up to the previous.
//
//   SLOT        CHOICE BUTTON
//   0           pointer enters (enabled, with a tip): tip armed, capture (0)
//   1           captured move: pressed look follows the pointer while held
//   2, 3        press: focus (tab > 0), capture, pressed look, held; 0
//   4           release: chooses when inside; -1
//   15          always accepts the focus
//   16          Space chooses; Tab/Shift-Tab; arrows move in the group
//   17          shortcut: chooses and focuses
//   19, 21      draw; 22 a press ends; 23 value written back, images freed
//   25          help: event 5
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "interface/controls/control_images.h"
#include "interface/screens/control.h"

// Interface preferences bytes of the choice-box bitmaps.
inline constexpr int kPrefChoiceOff = 124;
inline constexpr int kPrefChoiceOn = 126;
inline constexpr int kPrefChoiceOffPressed = 128;  // also disabled; sets the box size
inline constexpr int kPrefChoiceOnPressed = 130;   // also disabled

// The push button's images by state.
enum PushImage : int {
    kPushImageNormal,
    kPushImageDisabled,
    kPushImagePressed,
    kPushImageHover,
    kPushImageFocused,
    kPushImageCount
};

struct PushButtonControl;
// Replaceable callbacks: draw, and activate (an action position or -1).
using PushDrawFn = void (*)(PushButtonControl* button);
using PushActivateFn = int (*)(PushButtonControl* button);

struct PushButtonControl : Control {
    // Colours: 0 face, 1 text, 2 disabled face, 3 disabled text.
    int alignment = 0;
    int repeat_ms = 0;  // 0 none
    int face = 0, size = 0, style = 0;
    std::string caption;  // text record, empty none
    std::uint16_t face_bitmap = 0, disabled_bitmap = 0, third_bitmap = 0;
    std::uint16_t text_b = 0, text_c = 0;  // read and kept
    std::array<CtlLazyImage, kPushImageCount> images;
    bool image_button = false;  // a normal image is named
    bool pressed = false;       // the pressed look
    bool hover = false;
    bool held = false;  // the mouse button is down on it
    int last_result = 0;
    PushDrawFn draw = nullptr;
    PushActivateFn activate = nullptr;
};

// The choice button's images.
enum ChoiceImage : int {
    kChoiceImageOff,
    kChoiceImageOn,
    kChoiceImageOffFocused,
    kChoiceImageOnFocused,
    kChoiceImageOffDisabled,
    kChoiceImageOnDisabled,
    kChoiceImageCount
};

struct ChoiceButtonControl;
using ChoiceActivateFn = int (*)(ChoiceButtonControl* button);

struct ChoiceButtonControl : Control {
    // Colours: 0 background, 1 text, 3 disabled text.
    std::string caption;
    int face = 0, size = 0, style = 0;
    std::array<CtlLazyImage, kChoiceImageCount> images;
    bool pressed = false;
    bool hover = false;
    bool held = false;
    ChoiceActivateFn activate = nullptr;
};

int CtlPushButtonCreate(std::span<const std::uint8_t> record, tScreen* parent);
int CtlChoiceButtonCreate(std::span<const std::uint8_t> record, tScreen* parent);
const JmpTable& CtlPushButtonTable();
const JmpTable& CtlChoiceButtonTable();

// The image a push button in these states shows; `focused_named` whether a
// focused image is named, `hover_current` hovered while its screen is the
// current one.
PushImage CtlPushImageChoice(bool disabled, bool pressed, bool focused, bool focused_named,
                             bool hover_current);
// The image a choice button shows: on when selected, inverted while pressed
// or disabled.
ChoiceImage CtlChoiceImageChoice(bool selected, bool pressed, bool disabled, bool focused);

// Activates through the button's activate callback.
int CtlPushButtonActivate(PushButtonControl* button);
bool CtlChoiceSelected(const Control* button);
// Chooses the button: the group takes its value, the selected member's tab
// number moves to it, its activate callback runs.
void CtlChoiceButtonChoose(ChoiceButtonControl* button);
