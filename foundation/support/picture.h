// The language's PICTURE output: a real laid into a numeric picture, and a
// text laid into a character picture. Both write at most out_size
// characters and add no NUL; a repeat count "(n)" is cut so that no picture
// expands past kMaxPictureLength characters.
//
// Numeric picture characters:
//   9 #      digit position that always shows its digit
//   Z *      digit position showing blank (or "*") until a significant digit
//   $        currency: single at the front fixed, "$$" or "$(n)" floating
//   + -      sign: one at the front fixed, two or "(n)" floating; at the end
//            (when none leads) trailing. "+" shows "+" when not negative,
//            "-" shows a blank
//   CR DB    trailing credit / debit sign (last char R, or second-last D):
//            shown for negative values, two blanks otherwise
//   ,        group separator once a significant digit came, else blank
//            (or "*" before a "*")
//   .        decimal point
//   B        blank
//   0 /      and any other character: shown as it is
#pragma once

#include <cstddef>

inline constexpr std::size_t kMaxPictureLength = 1024;

// Formats value by the numeric picture into out and returns the number of
// characters written. digits is the significant-digit count the runtime's
// output state gives (12 for integers, 7 for singles). Extra digits are
// dropped, not rounded; when the integer part does not fit, its leading
// digits are dropped.
int FormatPicture(double value, const char* picture, char* out, std::size_t out_size, int digits);

// Lays text (text_len characters, NULs included) into the character
// picture: "X", "9", "A" take the next text character (blank once the text
// is used up), "^" skips one text character, "B" writes a blank, anything
// else is written as it is. Writes at most width characters (0 means 999)
// and at most out_size; returns the number written.
int ParsePicture(char* out, std::size_t out_size, int width, const char* text, int text_len,
                 const char* picture);
