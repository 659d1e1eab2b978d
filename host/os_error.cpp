/*
 * Translates errno values to platform error codes, reads environment variables with a fallback and
 * creates directory paths level by level, keeping no state between calls.
 */
#include "host/os_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "host/environment.h"

DWORD WinErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG:
            return ERROR_BAD_PATHNAME;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

std::string EnvOr(const char* name, const std::string& fallback) {
    std::optional<std::string> v = host::EnvironmentValue(name);
    return v && !v->empty() ? std::move(*v) : fallback;
}

bool MakeDirectories(const std::string& dir) {
    if (dir.empty()) return false;
    struct stat st {};
    // An existing path settles the answer at once: true for a directory, false for a plain file.
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over a leading slash: "/a/b" gives "/a", then find returns
        // npos and substr takes all of "/a/b".
        pos = dir.find('/', pos + 1);
        const std::string part = dir.substr(0, pos);
        if (part.empty()) continue;
        // EEXIST is no failure, since upper levels often exist already; the closing stat confirms
        // that the full path is a directory.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
