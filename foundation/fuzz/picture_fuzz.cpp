// Pictures come from compiled programs read from files: any bytes must give
// bounded output. Input: 8 bytes of a double, one byte of digit count, one
// byte of output size, then the picture; the picture doubles as the text of
// the character picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/support/number_text.h"
#include "foundation/support/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return 0;
    double value;
    std::memcpy(&value, data, sizeof value);
    const int digits = data[8] % 40 - 5;
    const std::size_t out_size = data[9];
    const std::string picture(reinterpret_cast<const char*>(data + 10), size - 10);

    constexpr std::size_t kGuard = 16;
    char out[256 + kGuard];
    std::memset(out, 0x5A, sizeof out);
    const int n = FormatPicture(value, picture.c_str(), out, out_size, digits);
    if (n < 0 || static_cast<std::size_t>(n) > out_size) std::abort();
    for (std::size_t i = out_size; i < sizeof out; ++i)
        if (out[i] != 0x5A) std::abort();

    std::memset(out, 0x5A, sizeof out);
    const int m = ParsePicture(out, out_size, data[8], picture.data(),
                               static_cast<int>(picture.size()), picture.c_str());
    if (m < 0 || static_cast<std::size_t>(m) > out_size) std::abort();
    for (std::size_t i = out_size; i < sizeof out; ++i)
        if (out[i] != 0x5A) std::abort();

    const char* p = picture.c_str();
    TextToInt(&p, static_cast<signed char>(data[9]));
    if (p < picture.c_str() || p > picture.c_str() + picture.size()) std::abort();
    return 0;
}
