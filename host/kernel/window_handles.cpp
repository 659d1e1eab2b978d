/*
 * Packs a process id and a window serial into one number and takes them apart again, so a window's
 * process can be told from its handle alone.
 */
#include "host/kernel/window_handles.h"

#include <unistd.h>

namespace host {
namespace {

constexpr DWORD kPidBits = 22;
constexpr DWORD kPidMask = (1u << kPidBits) - 1;

}  // namespace

HWND MakeWindowHandle(DWORD pid, DWORD serial) {
    // Process 1234 with serial 3 gives 3 * 4194304 + 1234 = 12584146.
    return ((serial & kMaxWindowSerial) << kPidBits) | (pid & kPidMask);
}

DWORD WindowHandleProcessId(HWND hwnd) {
    return hwnd & kPidMask;
}

DWORD WindowHandleSerial(HWND hwnd) {
    return hwnd >> kPidBits;
}

DWORD OwnWindowProcessId() {
    return static_cast<DWORD>(getpid()) & kPidMask;
}

bool IsForeignWindow(HWND hwnd) {
    return (hwnd >> 31) == 0 && (hwnd >> kPidBits) != 0 &&
           WindowHandleProcessId(hwnd) != OwnWindowProcessId();
}

}  // namespace host
