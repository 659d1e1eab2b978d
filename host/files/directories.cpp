/*
 * Changes, makes and removes directories, and walks the entries of a directory that match a
 * wildcard. Names pass through LocalPath first, and failures end up in the last error, with a few
 * errno values given a more exact code by hand. A search opens its directory in First, which calls
 * Next for the first match; Next filters entries until none are left and then closes the
 * directory.
 */
#include "host/files/directories.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/base/ascii.h"
#include "host/files/os_error.h"
#include "host/kernel/last_error.h"

namespace {

BOOL FailWithErrno(int err) {
    SetLastError(WinErrorFromErrno(err));
    return FALSE;
}

// Iterative match with one back-up point for the last '*': linear in
// practice and never recursive, whatever the pattern.
bool Match(const char* p, const char* n) {
    // `star` is the pattern just after the last '*', `resume` the place in the name where that
    // star's run ends. On a mismatch the star takes one more character and matching restarts
    // there: "*ab" on "aab" fails at the second 'a', moves `resume` to 1 and then matches.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n != '\0') {
        if (*p == '*') {
            star = ++p;
            resume = n;
        } else if (*p != '\0' && (*p == '?' || ascii::Upper(*p) == ascii::Upper(*n))) {
            ++p;
            ++n;
        } else if (star != nullptr) {
            p = star;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the name match the empty run.
    while (*p == '*')
        ++p;
    return *p == '\0';
}

}  // namespace

BOOL SetCurrentDirectory(const char* path) {
    if (path == nullptr) return FailWithErrno(ENOENT);
    const std::string local = LocalPath(path);
    if (local.empty()) return FailWithErrno(ENOENT);
    return chdir(local.c_str()) == 0 ? TRUE : FailWithErrno(errno);
}

BOOL CreateDirectory(const char* path, void* /*security*/) {
    if (path == nullptr) return FailWithErrno(ENOENT);
    const std::string local = LocalPath(path);
    if (local.empty()) return FailWithErrno(ENOENT);
    if (mkdir(local.c_str(), 0777) == 0) return TRUE;
    if (errno == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // mkdir reports a missing parent as ENOENT, which here means the path and not a file.
    if (errno == ENOENT) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return FailWithErrno(errno);
}

BOOL RemoveDirectory(const char* path) {
    if (path == nullptr) return FailWithErrno(ENOENT);
    const std::string local = LocalPath(path);
    if (local.empty()) return FailWithErrno(ENOENT);
    if (rmdir(local.c_str()) == 0) return TRUE;
    // POSIX lets rmdir report a directory that is not empty with either code.
    if (errno == ENOTEMPTY || errno == EEXIST) {
        SetLastError(ERROR_DIR_NOT_EMPTY);
        return FALSE;
    }
    if (errno == ENOTDIR) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    return FailWithErrno(errno);
}

namespace host {

bool WildcardMatch(const char* pattern, const char* name) {
    if (pattern == nullptr || name == nullptr) return false;
    if (Match(pattern, name)) return true;
    // "x.*" also names "x" itself.
    const std::size_t n = std::strlen(pattern);
    // The name must have no dot at all: "readme.*" matches "readme", but "a.b.*" does not match
    // "a.b".
    if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*') {
        const std::string stem(pattern, n - 2);
        return std::strchr(name, '.') == nullptr && Match(stem.c_str(), name);
    }
    return false;
}

FileSearch::~FileSearch() {
    Close();
}

void FileSearch::Close() {
    // This also closes the descriptor that First opened, since the stream owns it.
    if (dir_ != nullptr) closedir(dir_);
    dir_ = nullptr;
}

bool FileSearch::First(const char* pattern, FoundFile* found) {
    Close();
    const std::string local = LocalPath(pattern);
    const std::size_t slash = local.rfind('/');
    std::string directory;
    if (slash == std::string::npos) {
        directory = ".";
        pattern_ = local;
    } else {
        directory = slash == 0 ? "/" : local.substr(0, slash);
        pattern_ = local.substr(slash + 1);
    }
    if (pattern_.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || (dir_ = fdopendir(fd)) == nullptr) {
        // Only a successful fdopendir takes over the descriptor; after a failure it must be closed
        // here.
        if (fd >= 0) close(fd);
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (Next(found)) return true;
    // Replaces the ERROR_NO_MORE_FILES that Next has just set, so that a search without a match
    // differs from one that has run out.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
}

bool FileSearch::Next(FoundFile* found) {
    while (dir_ != nullptr) {
        errno = 0;
        const dirent* entry = readdir(dir_);
        if (entry == nullptr) break;
        if (!WildcardMatch(pattern_.c_str(), entry->d_name)) continue;
        struct stat st;
        // Links are followed first, so a link to a directory counts as a directory. A link whose
        // target is missing is still listed, with the link's own data.
        if (fstatat(dirfd(dir_), entry->d_name, &st, 0) != 0 &&
            fstatat(dirfd(dir_), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone since it was listed
        FoundFile f;
        f.name = entry->d_name;
        f.attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        if (f.name[0] == '.' && f.name != "." && f.name != "..")
            f.attributes |= FILE_ATTRIBUTE_HIDDEN;
        if ((st.st_mode & S_IWUSR) == 0) f.attributes |= FILE_ATTRIBUTE_READONLY;
        f.created = st.st_ctime;
        f.accessed = st.st_atime;
        f.written = st.st_mtime;
        f.size = static_cast<std::uint64_t>(st.st_size);
        *found = std::move(f);
        return true;
    }
    // With the directory closed, further calls skip the loop and fail with the same code.
    Close();
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
}

}  // namespace host
