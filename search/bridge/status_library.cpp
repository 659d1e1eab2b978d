/*
 * Holds the process's one binding to the status library, a handle and four function pointers,
 * behind a mutex. Loading publishes the binding complete or not at all, and unloading clears it.
 * The selector calls work on a copy taken under the lock, so the lock is not held while the
 * library runs.
 */
#include "search/bridge/status_library.h"

#include <mutex>

#include "host/files/status_texts.h"

namespace {

struct Bound {
    HMODULE library = 0;
    GetTextProc get_status = nullptr;
    GetTextProc get_result = nullptr;
    SaveTextProc save_status = nullptr;
    SaveTextProc save_result = nullptr;
};

std::mutex g_mutex;
Bound g_bound;

// The copy does not keep the library loaded, so calls made through it must have returned before
// UnloadStatusLibrary frees it.
Bound Snapshot() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_bound;
}

}  // namespace

HMODULE LoadStatusLibrary() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A repeated load takes no second reference, so one UnloadStatusLibrary undoes any number of
    // loads.
    if (g_bound.library != 0) return g_bound.library;
    const HMODULE lib = LoadLibraryA(kStatusLibraryName);
    if (lib == 0) return 0;
    // Filled locally first, so g_bound never shows a partly bound library.
    Bound b;
    b.library = lib;
    b.get_status = reinterpret_cast<GetTextProc>(GetProcAddress(lib, "GetStatus"));
    b.get_result = reinterpret_cast<GetTextProc>(GetProcAddress(lib, "GetResult"));
    b.save_status = reinterpret_cast<SaveTextProc>(GetProcAddress(lib, "SaveStatus"));
    b.save_result = reinterpret_cast<SaveTextProc>(GetProcAddress(lib, "SaveResult"));
    if (b.get_status == nullptr || b.get_result == nullptr || b.save_status == nullptr ||
        b.save_result == nullptr) {
        // Given up either way: no function of it is kept.
        (void)FreeLibrary(lib);
        g_bound = Bound{};
        return 0;
    }
    g_bound = b;
    return lib;
}

void UnloadStatusLibrary() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Its functions are forgotten below whether or not it unloads.
    if (g_bound.library != 0) (void)FreeLibrary(g_bound.library);
    g_bound = Bound{};
}

bool StatusFunctionsBound() {
    const Bound b = Snapshot();
    return b.get_status != nullptr && b.get_result != nullptr && b.save_status != nullptr &&
           b.save_result != nullptr;
}

LONG CallStatusGet(LONG number, char* buffer, LONG selector) {
    const Bound b = Snapshot();
    if (selector == 1 && b.get_status != nullptr) return b.get_status(number, buffer);
    if (selector == 2 && b.get_result != nullptr) return b.get_result(number, buffer);
    return 0;
}

// Failure is -1 here because the result is a record number; CallStatusGet answers 0, an empty
// length, when unbound.
LONG CallStatusSave(const char* text, LONG selector) {
    const Bound b = Snapshot();
    if (selector == 1 && b.save_status != nullptr) return b.save_status(text);
    if (selector == 2 && b.save_result != nullptr) return b.save_result(text);
    return -1;
}
