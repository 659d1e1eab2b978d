/*
 * Converts separators on a copy of the name, then strips any drive prefix.
 */
#include "host/files/path_map.h"

std::string LocalPath(const char* path) {
    if (path == nullptr) return {};
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    const bool drive = out.size() >= 2 && out[1] == ':' &&
                       ((out[0] >= 'A' && out[0] <= 'Z') || (out[0] >= 'a' && out[0] <= 'z'));
    if (drive) {
        out.erase(0, 2);
        // "C:" alone means the root, not an empty path.
        if (out.empty()) out = "/";
    }
    return out;
}
