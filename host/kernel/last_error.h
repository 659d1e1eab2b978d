// The calling thread's last error code, as every host call leaves it.
#pragma once

#include "host/base/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD code);
