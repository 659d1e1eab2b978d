// The debugger's output channel: OutputDebugString writes each text as one
// line to the standard error stream, whole even when several threads write;
// a test may take the texts instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/win_types.h"

// {dwData, cbData, lpData} of WM_COPYDATA: a block of bytes sent to a window
// of this process for the time of the SendMessage.
struct COPYDATASTRUCT {
    std::uintptr_t dwData;
    DWORD cbData;
    const void* lpData;
};

void OutputDebugString(const char* text);
inline void OutputDebugStringA(const char* text) {
    OutputDebugString(text);
}

namespace host {

// From now on (true) the texts are kept for TakeDebugOutput instead of being
// written; false writes them again.
void CaptureDebugOutputForTest(bool capture);
// The texts kept since the last call, oldest first.
std::vector<std::string> TakeDebugOutput();

}  // namespace host
