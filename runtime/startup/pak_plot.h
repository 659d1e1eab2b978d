// The plot definition of the language description (image word 5,
// kLwPlotDefinition): the output device PLOT draws for and the dash masks of
// pens 2 to 8, with the chain of device records it names its device in.
// Read from the [plot definition] and [plot devices] sections of
// tools/pelinar_pak.txt.
//
// TEXT
//
//   [plot definition]
//   device N                    the device's number (1-255)
//   dashes M2 M3 M4 M5 M6 M7 M8 seven 16-bit masks, hexadecimal: bit 15 is
//                               the first pixel of each run of 16
//   [plot devices]
//   N MODE COLUMNS ROWS NAME    one device a line: its number, its output
//                               mode (2: hatching spread by 4/3), its text
//                               cells across and down (1-65535: the chart
//                               window's size is divided by them) and a name
//
// IMAGE, from the table's offset (a 16-bit offset names it, so it starts
// below 32768; the device chain's links count from the table's start):
//
//   BYTES    CONTENT
//   0        u8 the device's number
//   1-14     u16 x 7: the dash masks of pens 2 to 8
//   15-16    u16 offset of the first device record (0: none)
//   17-254   0
//   device   u16 offset of the next record (0: the last), u8 number, u8
//   record   output mode, u16 columns, u16 rows, u8 name length, the name
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/startup/lang_description.h"

inline constexpr int kPlotDefinitionBytes = 255;
inline constexpr int kPlotDashPens = 7;  // pens 2 to 8
inline constexpr int kPlotFirstDashPen = 2;

struct PlotDevice {
    int number = 0;
    int output_mode = 0;
    int columns = 0;
    int rows = 0;
    std::string name;
};

struct PlotDefinition {
    int device = 0;  // 0: no definition
    std::uint16_t dashes[kPlotDashPens] = {};
    std::vector<PlotDevice> devices;
};

// One line of section `section` ("plot definition" or "plot devices");
// false with `why` when it is not one.
bool PakPlotLine(const std::string& section, const std::string& line, PlotDefinition* plot,
                 std::string* why);
// Appends the table to the image; `at` its offset, 0 when the description
// gives no definition (nothing appended). False with `why` when the table
// would start beyond a 16-bit offset's reach, or a record beyond its link's.
bool PakPutPlot(const PlotDefinition& plot, std::vector<std::uint8_t>* img, std::size_t* at,
                std::string* why);

enum class PlotRead {
    kOk,
    kNoDefinition,  // the image has none, or it does not lie inside the image
    kNoDevice,      // the chain holds no record of the device's number
};
// The loaded description's definition and the device it names (out->devices
// holds that one device), every offset checked against the image.
PlotRead LangPlotDefinition(const LangDescription& d, PlotDefinition* out);
