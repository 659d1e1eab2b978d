// Reads any bytes as a PNG picture: an error or a picture whose pixel count
// matches its size, never a crash or an overlong allocation.
#include "host/display/png_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    host::Picture p;
    if (host::ReadPngBytes(data, size, &p) == host::PngError::kNone &&
        p.pixels.size() != static_cast<std::size_t>(p.width) * p.height) {
        std::abort();
    }
    return 0;
}
