/*
 * Reads the process environment without changing it: one value into a caller's buffer, one value
 * as an optional string, or a copy of all entries.
 */
#include "host/files/environment.h"

#include <cstdlib>
#include <cstring>

#include "host/kernel/last_error.h"

extern char** environ;

DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size) {
    const char* value = name != nullptr ? std::getenv(name) : nullptr;
    if (value == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // An empty value also returns 0, so an older error must not remain.
    SetLastError(ERROR_SUCCESS);
    const std::size_t length = std::strlen(value);
    // For "abc", size 4 copies and returns 3; size 3 returns 4.
    if (buffer == nullptr || length >= size) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, value, length + 1);
    return static_cast<DWORD>(length);
}

namespace host {

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = name != nullptr ? std::getenv(name) : nullptr;
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::vector<EnvironmentEntry> EnvironmentSnapshot() {
    std::vector<EnvironmentEntry> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        // The first '=' splits, so "A=b=c" gives name "A" and value "b=c".
        const char* eq = std::strchr(*e, '=');
        if (eq == nullptr)
            out.push_back({*e, {}});
        else
            out.push_back({std::string(*e, static_cast<std::size_t>(eq - *e)), eq + 1});
    }
    return out;
}

}  // namespace host
