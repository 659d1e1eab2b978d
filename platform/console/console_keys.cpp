// The last key of the window procedure as the runtime's key kinds.
#include <array>

#include "platform/console/console.h"
#include "platform/input/event_records.h"

namespace {

constexpr int kKindCodes = 190;  // codes 0..189 have a table entry
constexpr int kTab = 9;
constexpr int kShiftTab = 10;

// Kinds of the control codes and of codes 128..189 (153 + the window
// procedure's key code for keys down); every other entry 0.
constexpr std::array<std::uint8_t, kKindCodes> MakeKinds() {
    std::array<std::uint8_t, kKindCodes> k{};
    const int pairs[][2] = {
        {3, 67},   {4, 15},   {8, 4},    {9, 9},    {10, 10},  {13, 16},  {22, 68},  {24, 66},
        {25, 6},   {27, 18},  {128, 12}, {129, 56}, {130, 13}, {131, 28}, {132, 29}, {133, 30},
        {134, 53}, {135, 19}, {136, 25}, {138, 11}, {139, 59}, {140, 14}, {141, 40}, {145, 54},
        {146, 50}, {147, 55}, {148, 57}, {150, 51}, {151, 58}, {154, 31}, {155, 32}, {156, 33},
        {157, 34}, {158, 35}, {159, 36}, {161, 11}, {162, 39}, {179, 7},  {180, 21}, {181, 17},
        {182, 22}, {183, 8},  {184, 3},  {185, 24}, {186, 23}, {187, 2},  {188, 20}, {189, 65}};
    // The table is built at compile time, so a code outside 0..189 in a pair stops the build
    // instead of writing past the array.
    for (const auto& p : pairs)
        k[static_cast<std::size_t>(p[0])] = static_cast<std::uint8_t>(p[1]);
    // Ten codes in a row get ten kinds in a row: f = 0 gives 164 kind 41, f = 9 gives 173 kind 50.
    for (int f = 0; f < 10; ++f)  // F11..F20
        k[static_cast<std::size_t>(164 + f)] = static_cast<std::uint8_t>(41 + f);
    return k;
}

constexpr std::array<std::uint8_t, kKindCodes> kKinds = MakeKinds();

bool IsCharacter(int code) {
    return code >= 32 && code < 128;
}

}  // namespace

int ConKeyKind(int code) {
    // The range test comes before the table read because event codes can reach 286. Characters
    // give 0 here, and callers handle them first.
    if (code < 0 || code >= kKindCodes || IsCharacter(code)) return 0;
    return kKinds[static_cast<std::size_t>(code)];
}

int ConLastKeyCode() {
    const int code = WndKeyEvent.code;
    // 'A' (65) gives 321. Code 13 has kind 16 and gives 4096, and a code without a kind gives 0.
    if (IsCharacter(code)) return code + 256;
    return ConKeyKind(code) * 256;
}

void TranslateKey(int* kind, int* character, int* repeat) {
    const int code = WndKeyEvent.code;
    int k = 1;
    int c = 0;
    if (IsCharacter(code)) {
        c = code;
    } else {
        k = ConKeyKind(code);
        // The test is on the kind, and only code 9 has kind 9. With Shift held the result is 10,
        // the kind that code 10 has as well.
        if (k == kTab && WndKeyState.shift == 2) k = kShiftTab;
    }
    if (kind != nullptr) *kind = k;
    if (character != nullptr) *character = c;
    if (repeat != nullptr) *repeat = WndKeyEvent.repeat;
}

int ConCtrlLetter(char* letter) {
    const int code = WndKeyEvent.code;
    // Code 3 gives 'C'. Tab (9) and 13 count as letters too, 'I' and 'M'. On 0 the letter is left
    // as it was.
    if (code < 1 || code > 26) return 0;
    if (letter != nullptr) *letter = static_cast<char>('A' + code - 1);
    return 1;
}
