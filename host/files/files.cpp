#include "host/files/files.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/files/os_error.h"
#include "host/kernel/last_error.h"

namespace {

inline constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kToEveryEnd = std::numeric_limits<std::uint64_t>::max();

// A range of bytes a handle holds locked: [start, end), end kToEveryEnd for
// a range that reaches past 2^63.
struct LockedRange {
    std::uint64_t start;
    std::uint64_t end;
    bool Overlaps(const LockedRange& o) const { return start < o.end && o.start < end; }
    bool operator==(const LockedRange&) const = default;
};

class FileObject : public host::KernelObject {
  public:
    FileObject(int fd, bool readable, bool writable, bool append_only, bool directory)
        : KernelObject(host::ObjectKind::kFile),
          fd_(fd),
          readable_(readable),
          writable_(writable),
          append_only_(append_only),
          directory_(directory) {}
    ~FileObject() override {
        if (view != nullptr) ::munmap(view, static_cast<std::size_t>(view_length));
        const int fd = fd_.exchange(-1);
        if (fd >= 0) ::close(fd);
    }

    // A file handle is always signalled: every call on it has completed.
    bool IsSignalledFor(DWORD) const override { return true; }

    // Closes the descriptor now, so that its error reaches CloseHandle,
    // unless another thread is still in a call on the file: then the last
    // one out closes it.
    bool OnLastHandleClosed() override {
        if (weak_self_.use_count() > 1) return true;
        const int fd = fd_.exchange(-1);
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            return FailWithLastError(WinErrorFromErrno(errno));
        return true;
    }

    void SetSelf(const std::shared_ptr<FileObject>& self) { weak_self_ = self; }

    int fd() const { return fd_; }
    bool readable() const { return readable_; }
    bool writable() const { return writable_; }
    bool append_only() const { return append_only_; }
    bool directory() const { return directory_; }
    std::int64_t position() const { return position_.load(); }
    void set_position(std::int64_t p) {
        assert(p >= 0);
        position_.store(p);
    }

    // The ranges this handle holds locked; none overlap.
    std::mutex locks_mutex;
    std::vector<LockedRange> locks;  // locks_mutex

    // ReadFileMapped's read-only mapping of the file, made at its first
    // call: view_length bytes of address space, of which the first
    // view_size were the file's size when last looked at (the rest waits for
    // the file to grow).
    std::mutex view_mutex;
    char* view = nullptr;          // view_mutex
    std::int64_t view_length = 0;  // view_mutex
    std::int64_t view_size = 0;    // view_mutex
    bool view_refused = false;     // view_mutex: the file cannot be mapped

  private:
    std::atomic<int> fd_;  // -1 once closed
    const bool readable_;
    const bool writable_;     // anywhere
    const bool append_only_;  // only at the end
    const bool directory_;
    std::atomic<std::int64_t> position_{0};  // the file pointer
    std::weak_ptr<FileObject> weak_self_;
};

std::shared_ptr<FileObject> FileOf(HANDLE file) {
    return host::ResolveHandleAs<FileObject>(file, host::ObjectKind::kFile);
}

// The byte offset an OVERLAPPED names; false when it is past 2^63.
bool OffsetOf(const OVERLAPPED& at, std::int64_t* offset) {
    const std::uint64_t o = (static_cast<std::uint64_t>(at.OffsetHigh) << 32) | at.Offset;
    if (o > static_cast<std::uint64_t>(kMaxOffset)) return false;
    *offset = static_cast<std::int64_t>(o);
    return true;
}

int OpenRetrying(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens `path` as `disposition` asks, with `flags` (access and O_APPEND);
// sets *existed. -1 with errno set on failure.
int OpenAs(const std::string& path, int flags, DWORD disposition, bool* existed) {
    *existed = true;
    switch (disposition) {
        case CREATE_NEW:
            *existed = false;
            return OpenRetrying(path, flags | O_CREAT | O_EXCL);
        case OPEN_EXISTING:
            return OpenRetrying(path, flags);
        case TRUNCATE_EXISTING:
            return OpenRetrying(path, flags | O_TRUNC);
        default:
            break;
    }
    // CREATE_ALWAYS, OPEN_ALWAYS: whether the file was there is part of the
    // answer, so it is made exclusively or opened as it is, never guessed;
    // a file removed or made between the two tries is tried again.
    const int keep = disposition == CREATE_ALWAYS ? O_TRUNC : 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = OpenRetrying(path, flags | O_CREAT | O_EXCL);
        if (fd >= 0) {
            *existed = false;
            return fd;
        }
        if (errno != EEXIST) return -1;
        fd = OpenRetrying(path, flags | keep);
        if (fd >= 0 || errno != ENOENT) return fd;
    }
    errno = EEXIST;
    return -1;
}

HANDLE FailOpen(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

// Reads or writes n bytes at `at` by `step` (pread or pwrite), retrying
// interrupted and partial transfers. The count done; *err the errno value of
// a failure (0 for none; a read stops without one at the end of the file).
template <class Step>
DWORD Transfer(Step step, DWORD n, std::int64_t at, int* err) {
    DWORD done = 0;
    *err = 0;
    while (done < n) {
        const ssize_t r = step(done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            *err = errno;
            break;
        }
        if (r == 0) break;
        done += static_cast<DWORD>(r);
    }
    return done;
}

// Reading a mapping of a file that another handle or process has cut
// raises SIGBUS at the first page past the new end. A copy made under the
// guard below ends there instead, and says so; any other SIGBUS, or one
// outside a guarded copy, goes on to the handler that was there before.
thread_local sigjmp_buf* t_bus_guard = nullptr;
struct sigaction g_bus_before {};

void OnBusFault(int sig, siginfo_t* info, void* context) {
    if (sigjmp_buf* guard = t_bus_guard) {
        t_bus_guard = nullptr;
        siglongjmp(*guard, 1);
    }
    if (g_bus_before.sa_flags & SA_SIGINFO) {
        g_bus_before.sa_sigaction(sig, info, context);
        return;
    }
    if (g_bus_before.sa_handler != SIG_DFL && g_bus_before.sa_handler != SIG_IGN) {
        g_bus_before.sa_handler(sig);
        return;
    }
    // A fault cannot be ignored: it ends the process as it would have
    // without us.
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

bool InstallBusGuard() {
    static const bool installed = [] {
        struct sigaction on {};
        on.sa_sigaction = OnBusFault;
        // Not blocked while handled: the guard jumps out of the handler
        // without restoring a signal mask, which would cost a system call on
        // every copy.
        on.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&on.sa_mask);
        return ::sigaction(SIGBUS, &on, &g_bus_before) == 0;
    }();
    return installed;
}

// Copies n bytes from a mapping; false when the file behind it was cut (the
// copy then holds part of the bytes).
[[gnu::noinline]] bool CopyFromMapping(void* to, const void* from, std::size_t n) {
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;
    t_bus_guard = &guard;
    std::memcpy(to, from, n);
    t_bus_guard = nullptr;
    return true;
}

// The position a move of the file pointer gives; false with the error code
// set when it is not one.
bool NewPosition(const FileObject& f, std::int64_t distance, DWORD method, std::int64_t* out) {
    std::int64_t base;
    switch (method) {
        case FILE_BEGIN:
            base = 0;
            break;
        case FILE_CURRENT:
            base = f.position();
            break;
        case FILE_END: {
            struct stat st {};
            if (::fstat(f.fd(), &st) != 0) return FailWithLastError(WinErrorFromErrno(errno));
            base = st.st_size;
            break;
        }
        default:
            return FailWithLastError(ERROR_INVALID_PARAMETER);
    }
    if (distance > 0 && base > kMaxOffset - distance)
        return FailWithLastError(ERROR_INVALID_PARAMETER);
    if (base + distance < 0) return FailWithLastError(ERROR_NEGATIVE_SEEK);
    *out = base + distance;
    return true;
}

// The range LockFileEx and UnlockFileEx name; false when it is no range.
bool RangeOf(DWORD reserved, DWORD length_low, DWORD length_high, const OVERLAPPED* at,
             LockedRange* range) {
    std::int64_t start;
    const std::uint64_t length = (static_cast<std::uint64_t>(length_high) << 32) | length_low;
    if (reserved != 0 || at == nullptr || !OffsetOf(*at, &start) || length == 0) return false;
    range->start = static_cast<std::uint64_t>(start);
    range->end = length > static_cast<std::uint64_t>(kMaxOffset) - range->start
                     ? kToEveryEnd
                     : range->start + length;
    return true;
}

// The open file and the range a lock call names; null, with the error code
// set, when either is not one.
std::shared_ptr<FileObject> LockTarget(HANDLE file, DWORD reserved, DWORD length_low,
                                       DWORD length_high, const OVERLAPPED* at,
                                       LockedRange* range) {
    auto f = FileOf(file);
    if (f && !RangeOf(reserved, length_low, length_high, at, range)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return f;
}

// Sets an open-file-description lock (F_RDLCK, F_WRLCK, F_UNLCK) on a
// range; 0 or the errno value.
int SetRangeLock(int fd, short type, const LockedRange& range, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(range.start);
    fl.l_len = range.end == kToEveryEnd ? 0 : static_cast<off_t>(range.end - range.start);
    int r;
    do {
        r = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

// Renames without replacing; 0 or the errno value (EEXIST: the target is
// there).
int RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot refuse to replace: look first.
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) return EEXIST;
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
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
        while (done < n) {
            const ssize_t w = write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

}  // namespace

HANDLE CreateFileA(const char* name, DWORD access, DWORD, void*, DWORD disposition, DWORD flags,
                   HANDLE) {
    if (name == nullptr || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        return FailOpen(ERROR_INVALID_PARAMETER);
    }
    const std::string path = LocalPath(name);
    if (path.empty()) return FailOpen(ERROR_PATH_NOT_FOUND);
    const bool readable = (access & GENERIC_READ) != 0;
    const bool writable = (access & GENERIC_WRITE) != 0;
    const bool append_only = !writable && (access & FILE_APPEND_DATA) != 0;
    if (disposition == TRUNCATE_EXISTING && !writable) return FailOpen(ERROR_INVALID_PARAMETER);
    int open_flags = writable || append_only ? (readable ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (append_only) open_flags |= O_APPEND;

    int fd = -1;
    bool existed = true;
    bool directory = false;
    if ((flags & FILE_FLAG_BACKUP_SEMANTICS) != 0 &&
        (disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS)) {
        fd = OpenRetrying(path, O_RDONLY | O_DIRECTORY);
        directory = fd >= 0;
    }
    if (!directory) fd = OpenAs(path, open_flags, disposition, &existed);
    if (fd < 0) {
        return FailOpen(errno == EEXIST ? ERROR_FILE_EXISTS : FileErrorFromErrno(errno, path));
    }
    struct stat st {};
    if (!directory && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(fd);
        return FailOpen(ERROR_ACCESS_DENIED);
    }
    std::shared_ptr<FileObject> file;
    try {
        file = std::make_shared<FileObject>(fd, readable && !directory, writable && !directory,
                                            append_only && !directory, directory);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return FailOpen(ERROR_NOT_ENOUGH_MEMORY);
    }
    file->SetSelf(file);
    const HANDLE h = host::AddHandle(std::move(file));
    if (h == 0) return INVALID_HANDLE_VALUE;  // the table is full; the file is closed
    const bool told = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    SetLastError(told && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD n, DWORD* read, OVERLAPPED* at) {
    if (read != nullptr) *read = 0;
    auto f = FileOf(file);
    if (!f) return FALSE;
    if (!f->readable()) return FailWithLastError(ERROR_ACCESS_DENIED);
    if (n > 0 && buffer == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER);
    std::int64_t start = f->position();
    if (at != nullptr && !OffsetOf(*at, &start)) return FailWithLastError(ERROR_INVALID_PARAMETER);
    auto* bytes = static_cast<char*>(buffer);
    int err;
    const DWORD done = Transfer(
        [&](DWORD from, off_t pos) { return ::pread(f->fd(), bytes + from, n - from, pos); }, n,
        start, &err);
    f->set_position(start + done);
    if (read != nullptr) *read = done;
    return err == 0 ? TRUE : FailWithLastError(WinErrorFromErrno(err));
}

namespace {

// Room the mapping leaves for the file to grow before it is made again.
std::int64_t ViewLengthFor(std::int64_t size) {
    const std::int64_t step = std::int64_t{1} << 24;
    const std::int64_t want = size + std::max(size / 2, step);
    return (want + step - 1) / step * step;
}

// ThreadSanitizer ends the process at a bus fault inside its own copy,
// before the guard can answer it: its builds read through ReadFile.
#if defined(__SANITIZE_THREAD__)
constexpr bool kPlainReadsOnly = true;
#else
constexpr bool kPlainReadsOnly = false;
#endif

// Sees the file's size again, mapping more of it when it grew past the
// view; false when it cannot (the caller reads through ReadFile).
bool RefreshView(FileObject& f) {
    if (kPlainReadsOnly || f.view_refused || !InstallBusGuard()) return false;
    struct stat st {};
    if (::fstat(f.fd(), &st) != 0) return false;
    const std::int64_t size = st.st_size;
    if (size > f.view_length) {
        if (f.view != nullptr) ::munmap(f.view, static_cast<std::size_t>(f.view_length));
        f.view = nullptr;
        f.view_length = 0;
        f.view_size = 0;
        const std::int64_t length = ViewLengthFor(size);
        void* p =
            ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, f.fd(), 0);
        if (p == MAP_FAILED) {
            // A file system that cannot map is not asked again.
            f.view_refused = true;
            return false;
        }
        f.view = static_cast<char*>(p);
        f.view_length = length;
    }
    f.view_size = size;
    return true;
}

}  // namespace

BOOL ReadFileMapped(HANDLE file, void* buffer, DWORD n, std::int64_t at, DWORD* read) {
    if (read != nullptr) *read = 0;
    {
        auto f = FileOf(file);
        if (!f) return FALSE;
        if (!f->readable() || f->directory()) return FailWithLastError(ERROR_ACCESS_DENIED);
        if ((n > 0 && buffer == nullptr) || at < 0 || at > kMaxOffset - n)
            return FailWithLastError(ERROR_INVALID_PARAMETER);
        if (n == 0) return TRUE;
        std::lock_guard<std::mutex> hold(f->view_mutex);
        const std::int64_t end = at + n;
        if ((end <= f->view_size || (RefreshView(*f) && end <= f->view_size)) &&
            CopyFromMapping(buffer, f->view + at, n)) {
            if (read != nullptr) *read = n;
            return TRUE;
        }
        // Past the end, or cut under the mapping: the size is looked at
        // again on the next call, and ReadFile says what the file holds now.
        f->view_size = 0;
    }
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at));
    o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
    return ReadFile(file, buffer, n, read, &o);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD n, DWORD* written, OVERLAPPED* at) {
    if (written != nullptr) *written = 0;
    auto f = FileOf(file);
    if (!f) return FALSE;
    if (!f->writable() && !f->append_only()) return FailWithLastError(ERROR_ACCESS_DENIED);
    if (n > 0 && buffer == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER);
    const auto* bytes = static_cast<const char*>(buffer);
    int err;
    DWORD done;
    if (f->append_only()) {
        done = Transfer([&](DWORD from, off_t) { return ::write(f->fd(), bytes + from, n - from); },
                        n, 0, &err);
        const off_t end = ::lseek(f->fd(), 0, SEEK_CUR);
        if (end >= 0) f->set_position(end);
    } else {
        std::int64_t start = f->position();
        if (at != nullptr && !OffsetOf(*at, &start))
            return FailWithLastError(ERROR_INVALID_PARAMETER);
        if (static_cast<std::uint64_t>(start) + n > static_cast<std::uint64_t>(kMaxOffset)) {
            return FailWithLastError(ERROR_INVALID_PARAMETER);
        }
        done = Transfer(
            [&](DWORD from, off_t pos) { return ::pwrite(f->fd(), bytes + from, n - from, pos); },
            n, start, &err);
        f->set_position(start + done);
    }
    if (written != nullptr) *written = done;
    if (err != 0) return FailWithLastError(WinErrorFromErrno(err));
    // A write that takes nothing and reports nothing: no room is left.
    return done == n ? TRUE : FailWithLastError(ERROR_DISK_FULL);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method) {
    auto f = FileOf(file);
    if (!f) return FALSE;
    std::int64_t p;
    if (!NewPosition(*f, distance.QuadPart, method, &p)) return FALSE;
    f->set_position(p);
    if (position != nullptr) position->QuadPart = p;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG low, LONG* high, DWORD method) {
    auto f = FileOf(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    const std::int64_t distance =
        high == nullptr ? low
                        : static_cast<std::int64_t>(
                              (static_cast<std::uint64_t>(static_cast<DWORD>(*high)) << 32) |
                              static_cast<DWORD>(low));
    std::int64_t p;
    if (!NewPosition(*f, distance, method, &p)) return INVALID_SET_FILE_POINTER;
    // Without a high part the new position must fit in 32 bits.
    if (high == nullptr && p > 0xFFFFFFFELL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    f->set_position(p);
    if (high != nullptr) *high = static_cast<LONG>(p >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(p & 0xFFFFFFFF);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
    auto f = FileOf(file);
    if (!f) return FALSE;
    if (size == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER);
    struct stat st {};
    if (::fstat(f->fd(), &st) != 0) return FailWithLastError(WinErrorFromErrno(errno));
    size->QuadPart = st.st_size;
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
    auto f = FileOf(file);
    if (!f) return FALSE;
    if (!f->writable()) return FailWithLastError(ERROR_ACCESS_DENIED);
    int r;
    do {
        r = ::ftruncate(f->fd(), static_cast<off_t>(f->position()));
    } while (r != 0 && errno == EINTR);
    {
        // ReadFileMapped reads no byte past the new end.
        std::lock_guard<std::mutex> hold(f->view_mutex);
        f->view_size = std::min(f->view_size, f->position());
    }
    return r == 0 ? TRUE : FailWithLastError(WinErrorFromErrno(errno));
}

BOOL ReserveFileSpace(HANDLE file, std::int64_t offset, std::int64_t length) {
    auto f = FileOf(file);
    if (!f) return FALSE;
    if (!f->writable()) return FailWithLastError(ERROR_ACCESS_DENIED);
    if (offset < 0 || length <= 0 || length > kMaxOffset - offset) {
        return FailWithLastError(ERROR_INVALID_PARAMETER);
    }
    // Room kept beside the file's size is not held to the file-size limit,
    // which a write into it would meet: it is no room.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<std::uint64_t>(offset + length) > limit.rlim_cur) {
        return FailWithLastError(ERROR_DISK_FULL);
    }
    int r;
    do {
        r = ::fallocate(f->fd(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                        static_cast<off_t>(length));
    } while (r != 0 && errno == EINTR);
    if (r == 0) return TRUE;
    if (errno == EOPNOTSUPP || errno == ENOSYS) return FailWithLastError(ERROR_NOT_SUPPORTED);
    return FailWithLastError(WinErrorFromErrno(errno));
}

BOOL FlushFileBuffers(HANDLE file) {
    auto f = FileOf(file);
    if (!f) return FALSE;
    int r;
    do {
        // A file's data and size are enough to read it back; a directory's
        // entries are what it holds.
        r = f->directory() ? ::fsync(f->fd()) : ::fdatasync(f->fd());
    } while (r != 0 && errno == EINTR);
    return r == 0 ? TRUE : FailWithLastError(WinErrorFromErrno(errno));
}

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD length_low, DWORD length_high,
                OVERLAPPED* at) {
    LockedRange range;
    auto f = LockTarget(file, reserved, length_low, length_high, at, &range);
    if (!f) return FALSE;
    const bool exclusive = (flags & LOCKFILE_EXCLUSIVE_LOCK) != 0;
    if (exclusive ? !(f->writable() || f->append_only()) : !f->readable()) {
        return FailWithLastError(ERROR_ACCESS_DENIED);
    }
    {
        // The platform refuses a range this handle already holds in part.
        std::lock_guard<std::mutex> lock(f->locks_mutex);
        for (const LockedRange& held : f->locks) {
            if (held.Overlaps(range)) return FailWithLastError(ERROR_LOCK_VIOLATION);
        }
    }
    const int err = SetRangeLock(f->fd(), exclusive ? F_WRLCK : F_RDLCK, range,
                                 (flags & LOCKFILE_FAIL_IMMEDIATELY) == 0);
    if (err == EAGAIN || err == EACCES) return FailWithLastError(ERROR_LOCK_VIOLATION);
    if (err != 0) return FailWithLastError(WinErrorFromErrno(err));
    std::lock_guard<std::mutex> lock(f->locks_mutex);
    try {
        f->locks.push_back(range);
    } catch (const std::bad_alloc&) {
        SetRangeLock(f->fd(), F_UNLCK, range, false);
        return FailWithLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return TRUE;
}

BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD length_low, DWORD length_high,
                  OVERLAPPED* at) {
    LockedRange range;
    auto f = LockTarget(file, reserved, length_low, length_high, at, &range);
    if (!f) return FALSE;
    std::lock_guard<std::mutex> lock(f->locks_mutex);
    for (auto it = f->locks.begin(); it != f->locks.end(); ++it) {
        if (*it != range) continue;
        const int err = SetRangeLock(f->fd(), F_UNLCK, range, false);
        if (err != 0) return FailWithLastError(WinErrorFromErrno(err));
        f->locks.erase(it);
        return TRUE;
    }
    return FailWithLastError(ERROR_NOT_LOCKED);
}

BOOL CopyFile(const char* existing, const char* target, BOOL fail_if_exists) {
    if (existing == nullptr || target == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER);
    const std::string from = LocalPath(existing);
    const std::string to = LocalPath(target);
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FailWithLastError(FileErrorFromErrno(errno, from));
    struct stat st {};
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(in);
        return FailWithLastError(ERROR_ACCESS_DENIED);
    }
    // The target is emptied only once it is known not to be the source itself
    // (under the same or another name), which would lose the source's bytes.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : 0);
    const int out = open(to.c_str(), flags, st.st_mode & 07777);
    if (out < 0) {
        const int err = errno;
        close(in);
        return FailWithLastError(err == EEXIST ? ERROR_FILE_EXISTS : FileErrorFromErrno(err, to));
    }
    struct stat out_st {};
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
        return FailWithLastError(refused);
    }
    const bool ok = CopyBytes(in, out);
    const int err = errno;
    close(in);
    if (close(out) != 0 || !ok) {
        const DWORD code = WinErrorFromErrno(ok ? errno : err);
        // A file this call made (fail_if_exists: it did not exist) is not
        // left half written.
        if (fail_if_exists) unlink(to.c_str());
        return FailWithLastError(code);
    }
    return TRUE;
}

BOOL MoveFile(const char* existing, const char* target) {
    if (existing == nullptr || target == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER);
    const std::string from = LocalPath(existing);
    const std::string to = LocalPath(target);
    const int err = RenameNoReplace(from, to);
    if (err == 0) return TRUE;
    if (err == EEXIST) return FailWithLastError(ERROR_ALREADY_EXISTS);
    if (err == EXDEV) {
        if (!CopyFile(existing, target, TRUE)) return FALSE;
        if (unlink(from.c_str()) != 0) {
            const DWORD code = WinErrorFromErrno(errno);
            unlink(to.c_str());
            return FailWithLastError(code);
        }
        return TRUE;
    }
    return FailWithLastError(FileErrorFromErrno(err, from));
}

BOOL MoveFileExA(const char* existing, const char* target, DWORD flags) {
    if (existing == nullptr || target == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER);
    const std::string from = LocalPath(existing);
    const std::string to = LocalPath(target);
    int err = 0;
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) {
        if (rename(from.c_str(), to.c_str()) != 0) err = errno;
    } else {
        err = RenameNoReplace(from, to);
    }
    if (err == EEXIST || err == ENOTEMPTY) return FailWithLastError(ERROR_ALREADY_EXISTS);
    if (err == EXDEV) return FailWithLastError(ERROR_NOT_SAME_DEVICE);
    if (err != 0) return FailWithLastError(FileErrorFromErrno(err, from));
    if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
        err = SyncDirectory(DirectoryOf(to));
        if (err == 0 && DirectoryOf(from) != DirectoryOf(to))
            err = SyncDirectory(DirectoryOf(from));
        if (err != 0) return FailWithLastError(WinErrorFromErrno(err));
    }
    return TRUE;
}

BOOL DeleteFile(const char* path) {
    if (path == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER);
    const std::string p = LocalPath(path);
    if (unlink(p.c_str()) == 0) return TRUE;
    return FailWithLastError(FileErrorFromErrno(errno, p));
}

namespace {
std::atomic<std::uint64_t> g_directory_flushes{0};
}  // namespace

BOOL FlushFileDirectory(const char* name) {
    if (name == nullptr) return FailWithLastError(ERROR_INVALID_PARAMETER);
    const int err = SyncDirectory(DirectoryOf(LocalPath(name)));
    if (err != 0) return FailWithLastError(FileErrorFromErrno(err, LocalPath(name)));
    g_directory_flushes.fetch_add(1, std::memory_order_relaxed);
    return TRUE;
}

std::uint64_t FileDirectoryFlushCount() {
    return g_directory_flushes.load(std::memory_order_relaxed);
}
