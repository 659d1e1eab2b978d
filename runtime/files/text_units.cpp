// Text-file units: standard-library streams opened by resolved name.
#include <cstdio>

#include "runtime/files/file_units.h"
#include "runtime/hooks/compiler_hooks.h"

namespace {

int OpenText(int n, const char* name, const char* mode, const char* fallback_mode) {
    Runtime& rt = Rt();
    rt.io_status = 0;
    if (n < 1 || n > kMaxUnit || !name) {
        RtSetIoStatusIfClear(kIoFailed);
        return -1;
    }
    if (rt.units[n].kind != kUnitClosed) UnitClose(n);
    rt.io_status = 0;
    const char* path = CompilerCalls.LangResolveFileName(name);
    std::FILE* f = path ? std::fopen(path, mode) : nullptr;
    // A file the user may read but not write still opens, for reading.
    if (!f && path && fallback_mode) f = std::fopen(path, fallback_mode);
    if (!f) {
        rt.io_status = kIoFailed;
        return -1;
    }
    rt.units[n] = FileUnit{kUnitText, f, nullptr, nullptr, false, path};
    return 0;
}

}  // namespace

int UnitCreateText(int n, const char* name) {
    return OpenText(n, name, "w+", nullptr);
}

int UnitOpenExistingText(int n, const char* name) {
    return OpenText(n, name, "r+", "r");
}
