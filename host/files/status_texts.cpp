// Two append-only files in the status directory, "VtStatus.dat" and
// "VtResult.dat", made of fixed-size records so that record n sits at offset
// (n - 1) * 1032. A writer takes flock(LOCK_EX), numbers its text from the
// file size and writes the whole record in one pwrite; a reader takes
// flock(LOCK_SH). A record torn by a crash fails its checks and is written
// over by the next save. Integers little-endian.
//
//   offset  size  field
//   0       4     record number (1, 2, ...)
//   4       4     text length L (0 .. 1023)
//   8       1024  text, then NUL bytes to the end
#include "host/files/status_texts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "host/base/byte_order.h"
#include "host/files/os_error.h"

namespace {

constexpr std::size_t kRecordBytes = 8 + kStatusTextBytes;
constexpr std::size_t kMaxText = kStatusTextBytes - 1;

std::string TextFile(const char* file) {
    return EnvOr("PELINAR_STATUS_DIR", ".") + "/" + file;
}

// Holds an open file and its flock for one call.
class LockedFile {
  public:
    LockedFile(const std::string& path, bool write) {
        fd_ = open(path.c_str(), write ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC),
                   0644);
        if (fd_ < 0) return;
        while (flock(fd_, write ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~LockedFile() {
        if (fd_ >= 0) close(fd_);  // releases the lock
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

LONG Save(const char* file, const char* text) {
    if (text == nullptr) return -1;
    LockedFile f(TextFile(file), true);
    if (f.fd() < 0) return -1;
    struct stat st {};
    if (fstat(f.fd(), &st) != 0) return -1;
    // A partial record left by a crash is overwritten: the number comes from
    // the whole records only.
    const auto whole = static_cast<unsigned long long>(st.st_size) / kRecordBytes;
    if (whole >= static_cast<unsigned long long>(INT32_MAX)) return -1;
    const auto number = static_cast<std::uint32_t>(whole + 1);
    const std::size_t len = strnlen(text, kMaxText);
    unsigned char rec[kRecordBytes] = {};
    le::Put32(rec, number);
    le::Put32(rec + 4, static_cast<std::uint32_t>(len));
    std::memcpy(rec + 8, text, len);
    const off_t at = static_cast<off_t>(whole * kRecordBytes);
    std::size_t done = 0;
    while (done < kRecordBytes) {
        const ssize_t n =
            pwrite(f.fd(), rec + done, kRecordBytes - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (ftruncate(f.fd(), at) != 0) {
                // The partial record stays; the next save writes over it.
            }
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<LONG>(number);
}

LONG Get(const char* file, LONG number, char* buffer) {
    if (buffer == nullptr) return -1;
    buffer[0] = '\0';
    if (number < 1) return -1;
    LockedFile f(TextFile(file), false);
    if (f.fd() < 0) return -1;
    unsigned char rec[kRecordBytes];
    const off_t at = static_cast<off_t>(static_cast<std::uint64_t>(number - 1) * kRecordBytes);
    std::size_t got = 0;
    while (got < kRecordBytes) {
        const ssize_t n =
            pread(f.fd(), rec + got, kRecordBytes - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        got += static_cast<std::size_t>(n);
    }
    const std::uint32_t len = le::Get32(rec + 4);
    if (le::Get32(rec) != static_cast<std::uint32_t>(number) || len > kMaxText) return -1;
    std::memcpy(buffer, rec + 8, len);
    buffer[len] = '\0';
    return static_cast<LONG>(len);
}

}  // namespace

LONG SaveStatus(const char* text) {
    return Save("VtStatus.dat", text);
}

LONG SaveResult(const char* text) {
    return Save("VtResult.dat", text);
}

LONG GetStatus(LONG number, char* buffer) {
    return Get("VtStatus.dat", number, buffer);
}

LONG GetResult(LONG number, char* buffer) {
    return Get("VtResult.dat", number, buffer);
}
