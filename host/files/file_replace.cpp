/*
 * Replaces a file by filling a temporary one beside it and renaming that over the target. Begin
 * settles the real target and opens the stream, Commit makes the content durable before the
 * rename, and Abandon discards it. A non-null stream_ marks an open replacement, and both paths
 * are set and cleared along with it.
 */
#include "host/files/file_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "host/files/os_error.h"
#include "host/files/path_map.h"
#include "host/kernel/last_error.h"

namespace {

// Shared by all objects, so threads of one process get different temporary names; the process id
// keeps processes apart.
std::atomic<unsigned> g_serial{0};

}  // namespace

FileReplacement::~FileReplacement() {
    Abandon();
}

BOOL FileReplacement::Begin(const char* target) {
    Abandon();
    if (target == nullptr || *target == '\0') return FailWithLastError(ERROR_INVALID_PARAMETER);
    std::string path = LocalPath(target);
    if (path.back() == '/') return FailWithLastError(ERROR_ACCESS_DENIED);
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
        if (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0)
            return FailWithLastError(ERROR_ACCESS_DENIED);
    }
    int fd = -1;
    std::string temp;
    // O_EXCL refuses a name that already exists, and the next round tries a new serial. Other
    // errors end the attempt at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".~" + std::to_string(getpid()) + "-" + std::to_string(++g_serial);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return FailWithLastError(FileErrorFromErrno(errno, path));
    }
    if (fd < 0) return FailWithLastError(ERROR_FILE_EXISTS);
    // The new file takes the old one's owner (where this process may give
    // it) and permission bits.
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) {
    }
    // Comes after fchown, which may clear the set-user-ID and set-group-ID bits. It also restores
    // bits that the umask took away in open.
    if (exists && fchmod(fd, st.st_mode & 07777) != 0) {
        const int err = errno;
        close(fd);
        unlink(temp.c_str());
        return FailWithLastError(WinErrorFromErrno(err));
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        const int err = errno;
        close(fd);
        unlink(temp.c_str());
        return FailWithLastError(WinErrorFromErrno(err));
    }
    // The members are set only once nothing can fail, so a failed Begin leaves the object closed.
    stream_ = stream;
    temp_ = temp;
    target_ = path;
    return TRUE;
}

BOOL FileReplacement::Commit() {
    if (stream_ == nullptr) return FailWithLastError(ERROR_INVALID_HANDLE);
    DWORD code = ERROR_SUCCESS;
    // A write that failed before sets the stream's error; errno no longer
    // says why.
    const bool failed_before = std::ferror(stream_) != 0;
    // The first failure decides the code, and a failed flush or write skips the sync.
    if (std::fflush(stream_) != 0)
        code = WinErrorFromErrno(errno);
    else if (failed_before)
        code = ERROR_WRITE_FAULT;
    else if (fsync(fileno(stream_)) != 0)
        code = WinErrorFromErrno(errno);
    // fclose ends the stream even when it fails, so the pointer is dropped either way.
    if (std::fclose(stream_) != 0 && code == ERROR_SUCCESS) code = WinErrorFromErrno(errno);
    stream_ = nullptr;
    // Renaming only after the sync and close keeps incomplete content from taking the target's
    // name.
    if (code == ERROR_SUCCESS && rename(temp_.c_str(), target_.c_str()) != 0)
        code = FileErrorFromErrno(errno, target_);
    if (code != ERROR_SUCCESS) {
        unlink(temp_.c_str());
        temp_.clear();
        target_.clear();
        return FailWithLastError(code);
    }
    // The new file is in place either way; a directory that cannot be
    // synced only leaves the rename to the system's own time.
    (void)SyncDirectory(DirectoryOf(target_));
    temp_.clear();
    target_.clear();
    return TRUE;
}

void FileReplacement::Abandon() {
    // After Commit the stream is null, so the destructor removes nothing.
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
    unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
}
