/*
 * Converts names between text and base-37 numbers, and between the short and the widened form of a
 * key. PackName touches no shared state; NameToSymbol wraps it and reports through the current
 * runtime's I/O status word. DecodePackedName needs a current runtime too, for the letter case.
 */
#include "runtime/core/packed_name.h"

#include "foundation/support/char_tables.h"
#include "runtime/core/runtime_state.h"

namespace {

constexpr std::uint32_t kRadix = 37;
constexpr int kPackedDigits = 6;

// The digit of a name character; -1 for a character that ends a name.
int NameDigit(char c) {
    const unsigned char cls = CharClass(c);
    if ((cls & kCharName) == 0) return -1;
    if (cls & kCharLetter) return CharToUpper(c) - 'A' + 1;
    if (cls & kCharDigit) return CharValue(c) + 27;
    return 0;  // '_'
}

char DigitChar(std::uint32_t digit) {
    if (digit == 0) return ' ';
    if (digit <= 26) return static_cast<char>('A' + digit - 1);
    return static_cast<char>('0' + digit - 27);
}

}  // namespace

std::uint32_t PackName(const char* text, int length, int* stop) {
    int i = 0;
    while (i < length && IsCharBlank(text[i]))
        ++i;
    // The first character ends up as the most significant digit: "AB" gives 1 * 37 + 2 = 39.
    std::uint32_t value = 0;
    int packed = 0;
    for (; i < length; ++i) {
        const int digit = NameDigit(text[i]);
        if (digit < 0) break;
        // A seventh digit could overflow 32 bits, so it is dropped, but the scan goes on so that
        // `stop` lands behind the whole name.
        if (packed < kPackedDigits) {
            value = value * kRadix + static_cast<std::uint32_t>(digit);
            ++packed;
        }
    }
    if (stop != nullptr) *stop = i;
    return value;
}

std::uint32_t NameToSymbol(const char* text, int length) {
    int stop = 0;
    const std::uint32_t value = PackName(text, length, &stop);
    // For "AB+C" the scan stops at index 2 and the status becomes 3.
    Rt().io_status = stop < length ? stop + 1 : 0;
    return value;
}

int DecodePackedName(char* buffer, std::uint32_t name) {
    if (name == 0) {
        buffer[0] = ' ';
        buffer[1] = 0;
        return 1;
    }
    // Division yields the last character first. A word above kPackedNameMax has seven digits,
    // hence the seventh place.
    char reversed[kPackedNameTextMax];
    int n = 0;
    while (name != 0 && n < kPackedNameTextMax) {
        reversed[n++] = DigitChar(name % kRadix);
        name /= kRadix;
    }
    for (int i = 0; i < n; ++i)
        buffer[i] = reversed[n - 1 - i];
    buffer[n] = 0;
    if (Rt().lower_case_names) NameCaseConvert(buffer, n, false);
    return n;
}

std::int32_t PackedNameNumber(std::uint32_t name) {
    auto value = static_cast<std::int32_t>(name);
    if (value <= 0) return 0;
    std::int32_t number = 0;
    std::int32_t scale = 1;
    while (value != 0) {
        const std::int32_t digit = value % static_cast<std::int32_t>(kRadix);
        // A letter or blank anywhere makes it no number. "12" is 28 * 37 + 29 = 1065: 29 adds 2,
        // then 28 adds 1 * 10.
        if (digit < 27) return 0;
        number += (digit - 27) * scale;
        scale *= 10;
        value /= static_cast<std::int32_t>(kRadix);
    }
    return number;
}

void NameCaseConvert(char* text, int length, bool upper) {
    for (int i = 0; i < length; ++i)
        text[i] = upper ? CharToUpper(text[i]) : CharToLower(text[i]);
}

std::uint32_t WidenPackedName(std::uint32_t name) {
    // Zero would never reach the floor and would loop forever. Other values cannot overflow, since
    // anything below 37^5 stays below 37^6 after the last step.
    if (name == 0) return 0;
    while (name < kPackedNameFloor)
        name *= kRadix;
    return name;
}

std::uint32_t NarrowPackedName(std::uint32_t name) {
    while (name != 0 && name % kRadix == 0)
        name /= kRadix;
    return name;
}
