/*
 * Implements the disk layer over POSIX descriptors, keeping no state of its own, so callers own
 * every descriptor they get. A name is resolved through LocalPath at open, remove or directory
 * flush; the rest works on the descriptor with explicit offsets and never moves a file position.
 * Calls cut short by a signal are mostly repeated, so callers see real failures and not EINTR.
 */
#include "host/disk_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/os_error.h"

int DiskFileOpen(const char* name, DiskOpen how) {
    if (!name || !*name) return -1;
    // Keeps the descriptor out of programs this process executes; an inherited copy would keep the
    // file's lock alive after the close here.
    int flags = O_CLOEXEC;
    switch (how) {
        case DiskOpen::kReadOnly:
            flags |= O_RDONLY;
            break;
        case DiskOpen::kReadWrite:
            flags |= O_RDWR;
            break;
        case DiskOpen::kCreate:
            flags |= O_RDWR | O_CREAT;
            break;
    }
    int fd;
    do {
        fd = ::open(LocalPath(name).c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Not repeated after EINTR: the number may already belong to a file another thread has just
// opened.
bool DiskFileClose(int fd) {
    return ::close(fd) == 0;
}

bool DiskFileRead(int fd, void* buffer, std::size_t n, std::int64_t at) {
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;  // error or end of file: a short read
        done += static_cast<std::size_t>(r);
    }
    return true;
}

int DiskFileWrite(int fd, const void* buffer, std::size_t n, std::int64_t at) {
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        // Room problems are told apart here. Any other error, or a write of zero bytes, ends the
        // loop as kDiskFailed.
        if (r < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) return kDiskFull;
        if (r <= 0) return kDiskFailed;
        done += static_cast<std::size_t>(r);
    }
    return kDiskOk;
}

std::int64_t DiskFileSize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

bool DiskFileCut(int fd, std::int64_t size) {
    int r;
    do {
        r = ::ftruncate(fd, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool DiskFileFlush(int fd) {
    int r;
    do {
        r = ::fdatasync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool DiskFileFlushDirectory(const char* name) {
    std::string path = LocalPath(name);
    std::string::size_type slash = path.rfind('/');
    // "/x/a" gives "/x", "/a" gives "/", and a bare "a" gives ".".
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

int DiskFileLock(int fd, bool exclusive) {
    int r;
    do {
        r = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) return 0;
    // LOCK_NB turns waiting into EWOULDBLOCK, the one error reported as 1.
    return errno == EWOULDBLOCK ? 1 : -1;
}

bool DiskFileRemove(const char* name) {
    if (!name || !*name) return false;
    return ::unlink(LocalPath(name).c_str()) == 0 || errno == ENOENT;
}

std::int64_t DiskFileLength(const char* name) {
    int fd = DiskFileOpen(name, DiskOpen::kReadOnly);
    if (fd < 0) return 0;
    std::int64_t n = DiskFileSize(fd);
    ::close(fd);
    return n < 0 ? 0 : n;
}
