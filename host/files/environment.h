// The process environment: variables looked up by name under the platform's
// call, and a copy of the whole environment for code that walks it (the
// log's category switches). Names compare exactly, as the local environment
// keeps them.
//
// The system only reads the environment. Changing it while another thread
// reads it is not safe on this platform, so a reader that may run on several
// threads takes a snapshot once and keeps it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/base/win_types.h"

inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// Copies the value of variable `name` and a NUL into `buffer` (size bytes):
// the value's length without the NUL. When it does not fit, the size it
// needs with the NUL, and the buffer untouched. 0 with ERROR_ENVVAR_NOT_FOUND
// when no such variable is set (or `name` is null); a variable set to the
// empty text gives 0 with ERROR_SUCCESS.
[[nodiscard]] DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size);

namespace host {

// The value of variable `name`, or nothing when it is not set (or `name` is
// null). An empty value is a value.
std::optional<std::string> EnvironmentValue(const char* name);

// One variable: a text without "=" is a name with an empty value.
struct EnvironmentEntry {
    std::string name;
    std::string value;
};

// A copy of the whole environment at the time of the call, in its order.
std::vector<EnvironmentEntry> EnvironmentSnapshot();

}  // namespace host
