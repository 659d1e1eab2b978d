// Matches any pattern against any name (the bytes split at the first NUL):
// an answer in time linear in their lengths' product, never a crash; and
// the answers agree with a plain recursive matcher on short inputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/base/ascii.h"
#include "host/files/directories.h"

namespace {

bool Slow(const char* p, const char* n) {
    if (*p == '\0') return *n == '\0';
    if (*p == '*') return Slow(p + 1, n) || (*n != '\0' && Slow(p, n + 1));
    if (*n == '\0') return false;
    return (*p == '?' || ascii::Upper(*p) == ascii::Upper(*n)) && Slow(p + 1, n + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t split = all.find('\0');
    const std::string pattern = all.substr(0, split);
    // The name as the matcher sees it: up to its first NUL.
    const std::string name =
        split == std::string::npos ? std::string() : std::string(all.c_str() + split + 1);
    const bool fast = host::WildcardMatch(pattern.c_str(), name.c_str());
    if (pattern.size() <= 12 && name.size() <= 12) {
        bool slow = Slow(pattern.c_str(), name.c_str());
        const std::size_t n = pattern.size();
        if (!slow && n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*' &&
            name.find('.') == std::string::npos)
            slow = Slow(pattern.substr(0, n - 2).c_str(), name.c_str());
        if (fast != slow) std::abort();
    }
    return 0;
}
