// Feeds arbitrary bytes to the registry as its file, then reads and writes
// through the public calls: a damaged file must give an error code, never a
// crash or a read out of bounds.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/files/registry_store.h"

namespace {

const std::string& Dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/pelreg-fuzz-XXXXXX";
        const char* d = mkdtemp(tmpl);
        std::string s = d != nullptr ? d : "/tmp";
        setenv("PELINAR_REGISTRY_DIR", s.c_str(), 1);
        return s;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Dir();
    // The last four bytes are made the right checksum, so that mutations
    // reach the parser instead of stopping at the checksum (damaged
    // checksums are covered by the unit tests).
    std::vector<std::uint8_t> img(data, data + size);
    if (img.size() >= 12) {
        std::uint32_t h = 2166136261u;
        for (std::size_t i = 0; i + 4 < img.size(); ++i)
            h = (h ^ img[i]) * 16777619u;
        for (std::size_t i = 0; i < 4; ++i)
            img[img.size() - 4 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    }
    if (std::FILE* f = std::fopen(RegistryFilePath().c_str(), "wb")) {
        std::fwrite(img.data(), 1, img.size(), f);
        std::fclose(f);
    }
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Quenvale", 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS) {
        BYTE buf[64];
        DWORD type = 0, len = sizeof buf;
        RegQueryValueEx(key, "Name", nullptr, &type, buf, &len);
        len = 0;
        RegQueryValueEx(key, "", nullptr, &type, nullptr, &len);
        const DWORD v = 1;
        RegSetValueEx(key, "Set", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        RegCloseKey(key);
    }
    char text[32];
    LONG tlen = sizeof text;
    RegQueryValue(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", text, &tlen);
    return 0;
}
