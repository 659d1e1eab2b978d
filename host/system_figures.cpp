/*
 * Answers Windows-style memory, disk and file calls out of /proc/meminfo, statvfs and the POSIX
 * file calls. Caller paths pass through LocalPath before the system sees them. The calls that
 * return BOOL leave through Fail, which records the last error, after ErrorFor or
 * WinErrorFromErrno has turned errno into a Windows code. MoveFile leans on CopyFile when source
 * and target lie on different file systems.
 */
#include "host/system_figures.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/last_error.h"
#include "host/os_error.h"

namespace {

// Saturates instead of wrapping: 6 GB, 0x180000000, becomes 0xFFFFFFFF and not 0x80000000.
DWORD Cap(unsigned long long v) {
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v);
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Path-not-found when the directory part of `path` is missing.
DWORD MissingError(const std::string& path) {
    // With no slash, or the last slash at the very front, the directory is the current one or the
    // root, so the file itself is reported missing. For "/a/b" it is "/a" that gets looked up.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
    struct stat st {};
    return stat(path.substr(0, slash).c_str(), &st) == 0 ? ERROR_FILE_NOT_FOUND
                                                         : ERROR_PATH_NOT_FOUND;
}

// ENOENT alone does not tell a missing file from a missing directory, so MissingError looks again.
// Its stat can change errno, which is why the error comes in as a value.
DWORD ErrorFor(int err, const std::string& path) {
    return err == ENOENT ? MissingError(path) : WinErrorFromErrno(err);
}

// Copies the bytes of `in` to `out`; false with errno set on failure.
bool CopyBytes(int in, int out) {
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        ssize_t done = 0;
        // write may take fewer bytes than offered, so the loop goes on from buf + done until the
        // whole block is out.
        while (done < n) {
            const ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

}  // namespace

// Walks the text line by line and keeps five figures; those not found stay 0. Null or empty text
// therefore gives zero physical memory and a load of 100, and a null status is left alone.
void MemoryStatusFromMeminfo(const char* meminfo, MEMORYSTATUS* status) {
    if (status == nullptr) return;
    unsigned long long total = 0, avail = 0, free_mem = 0, swap_total = 0, swap_free = 0;
    bool have_avail = false;
    for (const char* line = meminfo; line != nullptr && *line != '\0';) {
        char name[64];
        unsigned long long kb = 0;
        // The width 63 leaves room for the terminator in name, and the set stops at a newline so
        // that a name cannot run on into the next line.
        if (std::sscanf(line, "%63[^:\n]: %llu", name, &kb) == 2) {
            // Figures beyond any real machine are held at the cap, not wrapped.
            const unsigned long long bytes = kb > (~0ull >> 11) ? (~0ull >> 1) : kb * 1024ull;
            if (std::strcmp(name, "MemTotal") == 0) total = bytes;
            if (std::strcmp(name, "MemFree") == 0) free_mem = bytes;
            if (std::strcmp(name, "MemAvailable") == 0) avail = bytes, have_avail = true;
            if (std::strcmp(name, "SwapTotal") == 0) swap_total = bytes;
            if (std::strcmp(name, "SwapFree") == 0) swap_free = bytes;
        }
        line = std::strchr(line, '\n');
        if (line != nullptr) ++line;
    }
    // The flag tells a missing MemAvailable line from one that reports 0; only when it is missing
    // does MemFree stand in.
    if (!have_avail) avail = free_mem;
    // Holds the load at 0 or above: with avail beyond total the unsigned subtraction below would
    // wrap to a huge number.
    if (avail > total) avail = total;
    if (swap_free > swap_total) swap_free = swap_total;
    *status = MEMORYSTATUS{};
    status->dwLength = sizeof(MEMORYSTATUS);
    // With 16000 total and 4000 available the load is 100 - 25 = 75. The percentage is cut to a
    // whole number first, so 33.3 available gives 67. A zero total is caught before the division.
    status->dwMemoryLoad = total == 0
                               ? 100
                               : 100 - static_cast<DWORD>(static_cast<double>(avail) * 100.0 /
                                                          static_cast<double>(total));
    status->dwTotalPhys = Cap(total);
    status->dwAvailPhys = Cap(avail);
    // Each figure is at most 2^63 - 1, so the sum still fits 64 bits and Cap sees the true value.
    status->dwTotalPageFile = Cap(total + swap_total);
    status->dwAvailPageFile = Cap(avail + swap_free);
    // A 32-bit program's user address space is 2 GB less the guard areas.
    status->dwTotalVirtual = 0x7FFE0000u;
    status->dwAvailVirtual = 0x7FFE0000u;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    std::string text;
    // If the file cannot be opened the text stays empty and is parsed all the same, so status is
    // still filled in.
    if (FILE* f = std::fopen("/proc/meminfo", "re")) {
        char buf[4096];
        std::size_t n;
        // Files under /proc state no useful size beforehand, so the text is gathered in blocks
        // until fread returns 0.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    MemoryStatusFromMeminfo(text.c_str(), status);
}

// Describes the file system in clusters made of 512-byte sectors. Each output pointer may be null
// and is then skipped; on failure none is written.
BOOL GetDiskFreeSpace(const char* root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector,
                      DWORD* free_clusters, DWORD* total_clusters) {
    std::string path = root == nullptr ? "." : LocalPath(root);
    if (path.empty()) path = ".";
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0) return Fail(ErrorFor(errno, path));
    // Block counts from statvfs are in f_frsize units; f_bsize serves only when that field is 0.
    const unsigned long long unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    // A unit of 4096 gives 8 sectors per cluster. One below 512 gives a single sector, and the
    // counts are rescaled below.
    const unsigned long long spc = unit >= 512 ? unit / 512 : 1;
    const unsigned long long cluster = spc * 512;
    if (sectors_per_cluster != nullptr) *sectors_per_cluster = Cap(spc);
    if (bytes_per_sector != nullptr) *bytes_per_sector = 512;
    // f_bavail leaves out blocks reserved for the superuser. With 256-byte units, 1000 blocks
    // become 1000 * 256 / 512 = 500 clusters.
    if (free_clusters != nullptr) *free_clusters = Cap(vfs.f_bavail * unit / cluster);
    if (total_clusters != nullptr) *total_clusters = Cap(vfs.f_blocks * unit / cluster);
    return TRUE;
}

BOOL CopyFile(const char* existing, const char* target, BOOL fail_if_exists) {
    if (existing == nullptr || target == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const std::string from = LocalPath(existing);
    const std::string to = LocalPath(target);
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(ErrorFor(errno, from));
    struct stat st {};
    // A directory opens for reading without complaint, so it has to be turned away here.
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(in);
        return Fail(ERROR_ACCESS_DENIED);
    }
    // The target is emptied only once it is known not to be the source itself
    // (under the same or another name), which would lose the source's bytes.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : 0);
    // The source's permission bits count only if this call creates the file, and the umask still
    // trims them; an existing target keeps its own.
    const int out = open(to.c_str(), flags, st.st_mode & 07777);
    if (out < 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        close(in);
        return Fail(err == EEXIST ? ERROR_FILE_EXISTS : ErrorFor(err, to));
    }
    struct stat out_st {};
    // Holds the reason to stop, so that both descriptors are closed in one place. Only regular
    // files are truncated, as ftruncate fails on pipes and devices.
    DWORD refused = ERROR_SUCCESS;
    if (fstat(out, &out_st) != 0) {
        refused = WinErrorFromErrno(errno);
    } else if (out_st.st_dev == st.st_dev && out_st.st_ino == st.st_ino) {
        refused = ERROR_SHARING_VIOLATION;
    } else if (S_ISREG(out_st.st_mode) && ftruncate(out, 0) != 0) {
        refused = WinErrorFromErrno(errno);
    }
    if (refused != ERROR_SUCCESS) {
        close(in);
        close(out);
        return Fail(refused);
    }
    const bool ok = CopyBytes(in, out);
    const int err = errno;
    close(in);
    // close(out) stands first so that it runs even after a failed copy. It can also report a late
    // write error, in which case its own errno is used instead of the saved one.
    if (close(out) != 0 || !ok) {
        const DWORD code = WinErrorFromErrno(ok ? errno : err);
        // A file this call made (fail_if_exists: it did not exist) is not
        // left half written.
        if (fail_if_exists) unlink(to.c_str());
        return Fail(code);
    }
    return TRUE;
}

BOOL MoveFile(const char* existing, const char* target) {
    if (existing == nullptr || target == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const std::string from = LocalPath(existing);
    const std::string to = LocalPath(target);
    // The flag makes the check for an existing target and the rename one step, so no file made in
    // between is replaced.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // The file system cannot refuse to replace: look first.
        struct stat st {};
        // lstat does not follow links, so even a link that leads nowhere counts as an existing
        // target.
        if (lstat(to.c_str(), &st) == 0) return Fail(ERROR_ALREADY_EXISTS);
        if (rename(from.c_str(), to.c_str()) == 0) return TRUE;
        err = errno;
    }
    if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (err == EXDEV) {
        // Hands over the caller's own strings, since CopyFile applies LocalPath itself. On failure
        // its last error is left in place.
        if (!CopyFile(existing, target, TRUE)) return FALSE;
        // If the source cannot be removed the copy goes away again, so a failed move does not
        // leave two files. The code is taken before the second unlink can change errno.
        if (unlink(from.c_str()) != 0) {
            const DWORD code = WinErrorFromErrno(errno);
            unlink(to.c_str());
            return Fail(code);
        }
        return TRUE;
    }
    return Fail(ErrorFor(err, from));
}

BOOL DeleteFile(const char* path) {
    if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const std::string p = LocalPath(path);
    if (unlink(p.c_str()) == 0) return TRUE;
    return Fail(ErrorFor(errno, p));
}
