// The calling thread's last error code, as every host call leaves it.
#pragma once

#include "host/base/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD code);

// Leaves the code as the last error and returns FALSE, as a failing call does.
inline BOOL FailWithLastError(DWORD code) {
    SetLastError(code);
    return FALSE;
}
