// The control types without state of their own: frame (10), static (13),
// mouse area (21), message receiver (15), picture (1) and the session area
// (4), which shows the current session's console. Their records are in
// control_records.h.
//
//   TYPE  KIND              SLOTS
//   1     picture           19 paint, 23 destroy, 26 command
//   4     session area      15, 16, 21, 23 the current session's own; 19
//                           fills white, then the session's; 22 caret off
//   10    frame             19 paint
//   13    static            19 paint
//   15    message receiver  24 application message
//   21    mouse area        2 press (keeps the capture), 4 release, 19 paint
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "interface/images/gif_images.h"
#include "interface/screens/control.h"

inline constexpr int kCtlTypePicture = 1;
inline constexpr int kCtlTypeFrame = 10;
inline constexpr int kCtlTypeStatic = 13;
inline constexpr int kCtlTypeMouseArea = 21;

// The frame's box starts this far above its record's Y (its caption sits
// on the top line).
inline constexpr int kFrameCaptionRise = 6;

struct FrameControl : Control {
    int alignment = 0;
    int border = 0;
    int fill = 0;         // 0: no fill
    std::string caption;  // text record, empty none
    int text_colour = 0;
    int face = 0, size = 0, style = 0;
    std::uint16_t text_b = 0, text_c = 0;  // read and kept
};

struct StaticControl : Control {
    int alignment = 0;
    int border = 0;
    std::string caption;
    int text_colour = 0;
    int face = 0, size = 0, style = 0;
    std::uint16_t bitmap = 0;
    std::uint16_t text_b = 0, text_c = 0, text_d = 0;  // read and kept
};

struct ReceiverControl : Control {
    std::uint32_t message = 0;
    std::uint32_t param_a = 0;  // the parameters of the last message taken
    std::uint32_t param_b = 0;
};

struct PictureControl : Control {
    std::uint16_t image = 0;  // the text cell naming its image
    int bitmap = -1;          // the frame shown: the first until it animates; -1 none
    int run = 2;              // 1 run, 2 stop
    std::shared_ptr<const std::vector<std::uint8_t>> gif;  // the image's file
    GifAnimation animation;
};

// Constructors: the record proper (type byte first); the record length, 0
// when the record is shorter than its type's length (nothing built). A
// failed allocation builds nothing and still gives the length.
int CtlFrameCreate(std::span<const std::uint8_t> record, tScreen* parent);
int CtlStaticCreate(std::span<const std::uint8_t> record, tScreen* parent);
int CtlMouseAreaCreate(std::span<const std::uint8_t> record, tScreen* parent);
int CtlMessageReceiverCreate(std::span<const std::uint8_t> record, tScreen* parent);
int CtlPictureCreate(std::span<const std::uint8_t> record, tScreen* parent);
int CtlSessionAreaCreate(std::span<const std::uint8_t> record, tScreen* parent);

const JmpTable& CtlFrameTable();
const JmpTable& CtlStaticTable();
const JmpTable& CtlMouseAreaTable();
const JmpTable& CtlReceiverTable();
const JmpTable& CtlPictureTable();
const JmpTable& CtlSessionAreaTable();

// A receiver offered a message: when the number is its own and it has an
// action, it keeps the parameters and gives its WHEN event 1's position;
// otherwise -1.
int CtlReceiverOffer(Control* receiver, std::uint32_t message, std::uint32_t param_a,
                     std::uint32_t param_b);
