// The registry: keys under four roots holding named values, kept in one file
// per user so that every process of the user sees the same values. The
// directory is $PELINAR_REGISTRY_DIR, else $XDG_CONFIG_HOME/pelinar, else
// ~/.config/pelinar. Every change rewrites the file atomically under a lock:
// two processes writing at once lose nothing, and a crash leaves the old or
// the new file. Key paths are '\'-separated; keys and value names compare
// without regard to ASCII case.
#pragma once

#include <string>

#include "host/base/win_types.h"

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr DWORD ERROR_BADDB = 1009;  // the registry file is damaged

// Opens `sub_key` under `key`, creating it and its missing parents. `*result`
// gets a new handle (close it with RegCloseKey); `*disposition` (may be null)
// says whether the key was created. Returns ERROR_SUCCESS or an error code
// (ERROR_INVALID_HANDLE, ERROR_BADDB, ERROR_ACCESS_DENIED for a store that
// cannot be written). `sam` is the access wanted (KEY_SET_VALUE allows writes).
[[nodiscard]] LONG RegCreateKeyEx(HKEY key, const char* sub_key, DWORD reserved, char* key_class,
                                  DWORD options, DWORD sam, void* security, HKEY* result,
                                  DWORD* disposition);

// Opens an existing key: ERROR_FILE_NOT_FOUND when it does not exist.
[[nodiscard]] LONG RegOpenKeyEx(HKEY key, const char* sub_key, DWORD options, DWORD sam,
                                HKEY* result);

// Reads value `name` (null or "" for the key's default value). `*type` (may be
// null) gets its type. With `data` null, `*size` gets the size needed. With a
// buffer smaller than the value: ERROR_MORE_DATA and `*size` = the size needed,
// nothing copied. A missing value: ERROR_FILE_NOT_FOUND.
[[nodiscard]] LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type,
                                   BYTE* data, DWORD* size);

// Reads the default value of `sub_key` (null: of `key` itself) as text into
// `data` (`*size` bytes, in/out, NUL counted). A key without a default value
// reads as "". ERROR_MORE_DATA as for RegQueryValueEx.
[[nodiscard]] LONG RegQueryValue(HKEY key, const char* sub_key, char* data, LONG* size);

// Writes value `name` (null or "" the default value) with `type` and `size`
// bytes of `data`; a REG_SZ value is stored as given (callers count the NUL).
// ERROR_ACCESS_DENIED when the key was opened without KEY_SET_VALUE;
// ERROR_NOT_ENOUGH_QUOTA, before any of `data` is read, when the file would
// grow past the largest one the reader accepts (256 MiB).
[[nodiscard]] LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type,
                                 const BYTE* data, DWORD size);

// Closes a handle from RegCreateKeyEx/RegOpenKeyEx. Closing a root is a no-op.
[[nodiscard]] LONG RegCloseKey(HKEY key);

[[nodiscard]] inline LONG RegCreateKeyExA(HKEY key, const char* sub_key, DWORD reserved,
                                          char* key_class, DWORD options, DWORD sam, void* security,
                                          HKEY* result, DWORD* disposition) {
    return RegCreateKeyEx(key, sub_key, reserved, key_class, options, sam, security, result,
                          disposition);
}
[[nodiscard]] inline LONG RegOpenKeyExA(HKEY key, const char* sub_key, DWORD options, DWORD sam,
                                        HKEY* result) {
    return RegOpenKeyEx(key, sub_key, options, sam, result);
}
[[nodiscard]] inline LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type,
                                           BYTE* data, DWORD* size) {
    return RegQueryValueEx(key, name, reserved, type, data, size);
}
[[nodiscard]] inline LONG RegQueryValueA(HKEY key, const char* sub_key, char* data, LONG* size) {
    return RegQueryValue(key, sub_key, data, size);
}
[[nodiscard]] inline LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type,
                                         const BYTE* data, DWORD size) {
    return RegSetValueEx(key, name, reserved, type, data, size);
}

// The file that holds the registry of this user (for tests and tools).
std::string RegistryFilePath();
