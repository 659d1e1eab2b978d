/*
 * Turns errno values into platform error codes and provides the directory and environment helpers
 * that go with them. The functions keep no state of their own; failures come back as return
 * values, and the last-error value is not set here.
 */
#include "host/files/os_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "host/files/environment.h"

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
        case EFBIG:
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

DWORD FileErrorFromErrno(int err, const std::string& path) {
    if (err != ENOENT) return WinErrorFromErrno(err);
    struct stat st {};
    // ENOENT does not tell which part is missing, so the parent is probed: for "sub/x",
    // ERROR_FILE_NOT_FOUND if "sub" can be examined, else ERROR_PATH_NOT_FOUND.
    return stat(DirectoryOf(path).c_str(), &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int SyncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int r;
    do {
        r = fsync(fd);
    } while (r != 0 && errno == EINTR);
    // Saved before close, which may overwrite errno.
    const int err = r != 0 ? errno : 0;
    close(fd);
    return err;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    std::optional<std::string> v = host::EnvironmentValue(name);
    return v && !v->empty() ? std::move(*v) : fallback;
}

bool MakeDirectories(const std::string& dir) {
    if (dir.empty()) return false;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting at pos + 1 skips a leading slash and the one last found: "/a/b" makes "/a",
        // then, with pos at npos, the whole "/a/b".
        pos = dir.find('/', pos + 1);
        const std::string part = dir.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is accepted above even when the name is a plain file, so only this check proves a
    // directory is there.
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
