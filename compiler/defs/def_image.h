// Bitmaps and pictures (DEFINE kinds 1 and 2): 16-colour images in the
// directory of bitmaps and pictures, which the picture and bitmap controls
// read in place. Integers are little-endian.
//
// The 16 standard colours (index 0xRRGGBB): 0 000000, 1 808080, 2 800000,
// 3 808000, 4 008000, 5 008080, 6 000080, 7 800080, 8 FFFFFF, 9 C0C0C0,
// 10 FF0000, 11 FFFF00, 12 00FF00, 13 00FFFF, 14 0000FF, 15 FF00FF.
//
// DEFINE BITMAP opens a block of lines name "file.bmp", one bitmap each, up
// to END. The file (foundation/support/bmp_file.h) becomes, by its depth:
//
//   BITS  LAYOUT                                                   LENGTH
//   1     u16 2, u16 stride, u8 0, the 40-byte information header  rows x stride + 53
//         (its size field 40), 2 palette entries {b, g, r, 0}, the
//         rows as the file holds them
//   4, 8  u16 width, u16 height, u8 0, rows of 4-bit standard      rows x stride + 5
//         indexes (two pixels a byte, the first in the high half)
//
// Stride: 1 bit ((width + 7) / 8), 4 and 8 bits ((width + 1) / 2), rounded
// up to a multiple of 4. Rows keep the file's bottom-up order. A 4-bit
// palette colour must be a standard colour exactly (556); an 8-bit one
// takes the nearest (DefColourDistance, the first of equal ones).
//
// DEFINE PICTURE name, then lines:
//   PictureSize [width height]        (commas may separate)
//   BackGroundColor = <word of the data type "color">
//   PictureImage [=]                  then height rows of width characters,
//                                     blank 8, 0-9, a-f (either case) the
//                                     colour; a row over 80 characters goes
//                                     on over lines of 80, and each row
//                                     starts a new line
//   END [name]
// The object: u16 width, u16 height, u8 background colour, rows of 4-bit
// indexes with the stride above, the bottom row first.
//
// Errors (error word; an error abandons the block):
//
//   ERROR  MEANING
//   223    the background is not a word of "color"; 222 no level has it
//   228    an unlisted word; PictureSize or PictureImage after the image
//   230    "[" missing; 231 a whole number missing (or one over 65535);
//          233 "]" missing
//   234    words left on the line
//   297    PictureImage before a size of two non-zero numbers
//   298    a picture character that is no colour
//   553    the segment is full, or the object would pass 65535 bytes
//   554    the bitmap file cannot be opened
//   555    not a BMP of 1, 4 or 8 bits, or a damaged one
//   556    a 4-bit palette colour that is no standard colour
#pragma once

#include <cstdint>
#include <span>

#include "compiler/defs/def_compile.h"

inline constexpr int kErrDefBadBracket = 230;
inline constexpr int kErrDefNumberMissing = 231;
inline constexpr int kErrDefBracketClose = 233;
inline constexpr int kErrDefNoPictureSize = 297;
inline constexpr int kErrDefPictureChar = 298;
inline constexpr int kErrDefBitmapOpen = 554;
inline constexpr int kErrDefNotBitmap = 555;
inline constexpr int kErrDefNotStandardColour = 556;

// The 16 standard colours as 0xRRGGBB.
inline constexpr std::uint32_t kStandardColours[16] = {
    0x000000, 0x808080, 0x800000, 0x808000, 0x008000, 0x008080, 0x000080, 0x800080,
    0xFFFFFF, 0xC0C0C0, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF};

// (Ra - Rb)^2 + (Ga - Gb)^2 + (Ba - Bb)^2 of two 0xRRGGBB colours.
std::uint32_t DefColourDistance(std::uint32_t a, std::uint32_t b);

// The standard colour nearest to `colour` (the first of equal distances).
int DefNearestStandardColour(std::uint32_t colour);

// The row stride of a 16-colour object `width` pixels wide.
std::uint32_t DefImageStride(std::uint32_t width);
