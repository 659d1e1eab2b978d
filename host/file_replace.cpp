#include "host/file_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "host/last_error.h"
#include "host/os_error.h"
#include "host/path_map.h"

namespace {

std::atomic<unsigned> g_serial{0};

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// The directory part of a local path, "." for a bare name.
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes the rename itself durable: the directory entry is written with the
// directory.
void SyncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The error of a missing file: a missing directory above it is a missing
// path.
DWORD OpenError(int err, const std::string& path) {
    if (err != ENOENT) return WinErrorFromErrno(err);
    struct stat st {};
    return stat(DirectoryOf(path).c_str(), &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace

FileReplacement::~FileReplacement() {
    Abandon();
}

BOOL FileReplacement::Begin(const char* target) {
    Abandon();
    if (target == nullptr || *target == '\0') return Fail(ERROR_INVALID_PARAMETER);
    std::string path = LocalPath(target);
    if (path.back() == '/') return Fail(ERROR_ACCESS_DENIED);
    struct stat st {};
    bool exists = false;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // The link stays; what it names is replaced.
        if (char* real = realpath(path.c_str(), nullptr)) {
            path = real;
            free(real);
        }
    }
    if (stat(path.c_str(), &st) == 0) {
        exists = true;
        if (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0) return Fail(ERROR_ACCESS_DENIED);
    }
    int fd = -1;
    std::string temp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".~" + std::to_string(getpid()) + "-" + std::to_string(++g_serial);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return Fail(OpenError(errno, path));
    }
    if (fd < 0) return Fail(ERROR_FILE_EXISTS);
    // The new file takes the old one's owner (where this process may give
    // it) and permission bits.
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
    if (exists && fchmod(fd, st.st_mode & 07777) != 0) {
        const int err = errno;
        close(fd);
        unlink(temp.c_str());
        return Fail(WinErrorFromErrno(err));
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        const int err = errno;
        close(fd);
        unlink(temp.c_str());
        return Fail(WinErrorFromErrno(err));
    }
    stream_ = stream;
    temp_ = temp;
    target_ = path;
    return TRUE;
}

BOOL FileReplacement::Commit() {
    if (stream_ == nullptr) return Fail(ERROR_INVALID_HANDLE);
    DWORD code = ERROR_SUCCESS;
    // A write that failed before sets the stream's error; errno no longer
    // says why.
    const bool failed_before = std::ferror(stream_) != 0;
    if (std::fflush(stream_) != 0)
        code = WinErrorFromErrno(errno);
    else if (failed_before)
        code = ERROR_WRITE_FAULT;
    else if (fsync(fileno(stream_)) != 0)
        code = WinErrorFromErrno(errno);
    if (std::fclose(stream_) != 0 && code == ERROR_SUCCESS) code = WinErrorFromErrno(errno);
    stream_ = nullptr;
    if (code == ERROR_SUCCESS && rename(temp_.c_str(), target_.c_str()) != 0)
        code = OpenError(errno, target_);
    if (code != ERROR_SUCCESS) {
        unlink(temp_.c_str());
        temp_.clear();
        target_.clear();
        return Fail(code);
    }
    SyncDirectory(DirectoryOf(target_));
    temp_.clear();
    target_.clear();
    return TRUE;
}

void FileReplacement::Abandon() {
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
    unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
}
