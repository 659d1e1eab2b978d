#include "foundation/storage/file_driver.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/files/files.h"
#include "host/files/os_error.h"
#include "host/kernel/last_error.h"

namespace {

// The driver's handle is the host's file handle, which is never 0.
IfsHandle Wrap(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return reinterpret_cast<IfsHandle>(static_cast<std::uintptr_t>(file));
}

HANDLE File(IfsHandle h) {
    return static_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(h));
}

IfsHandle Open(const char* name, DWORD access, DWORD disposition) {
    if (!name || !*name) return nullptr;
    return Wrap(CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, 0));
}

OVERLAPPED At(std::int64_t at) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at));
    o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
    return o;
}

// Reads exactly n bytes at byte `at`: the file's end is a failure too.
bool ReadAt(IfsHandle h, void* buffer, int n, std::int64_t at) {
    if (n < 0) return false;
    OVERLAPPED o = At(at);
    DWORD read = 0;
    return ReadFile(File(h), buffer, static_cast<DWORD>(n), &read, &o) &&
           read == static_cast<DWORD>(n);
}

// Writes n bytes at byte `at`: 0, kIfsDriverNoRoom when the disk or a limit
// has no room, or 1; part of the bytes may have been written.
int WriteAt(IfsHandle h, const void* buffer, int n, std::int64_t at) {
    if (n < 0) return 1;
    OVERLAPPED o = At(at);
    if (WriteFile(File(h), buffer, static_cast<DWORD>(n), nullptr, &o)) return 0;
    return GetLastError() == ERROR_DISK_FULL ? kIfsDriverNoRoom : 1;
}

std::int64_t Size(IfsHandle h) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(File(h), &size) ? size.QuadPart : -1;
}

bool Cut(IfsHandle h, std::int64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return SetFilePointerEx(File(h), at, nullptr, FILE_BEGIN) && SetEndOfFile(File(h));
}

std::int64_t Offset(std::uint32_t n, int size) {
    return static_cast<std::int64_t>(n - 1) * size;
}

std::string JournalName(const char* name) {
    return std::string(name) + "-journal";
}

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

}  // namespace

IfsHandle FileDrvCreate(const char* name, IfsStore*) {
    IfsHandle h = Open(name, kReadWrite, OPEN_ALWAYS);
    // The file's name is on the disk before anything is written into it, so
    // that the store's first sync point cannot be lost with its name.
    if (h && !FlushFileDirectory(name)) {
        CloseHandle(File(h));
        return nullptr;
    }
    return h;
}

IfsHandle FileDrvOpen(const char* name, IfsStore*, int read_only) {
    return Open(name, read_only ? GENERIC_READ : kReadWrite, OPEN_EXISTING);
}

int FileDrvReadPage(IfsHandle h, std::uint8_t* buffer, std::uint32_t n, int size) {
    if (n == 0 || size <= 0) return 1;
    // Pages are read far more often than anything else: through the
    // mapping, most cost no system call.
    DWORD read = 0;
    return ReadFileMapped(File(h), buffer, static_cast<DWORD>(size), Offset(n, size), &read) &&
                   read == static_cast<DWORD>(size)
               ? 0
               : 1;
}

int FileDrvAppend(IfsHandle h, const std::uint8_t* buffer, int size) {
    std::int64_t end = Size(h);
    if (end < 0 || size <= 0) return 1;
    // A part page at the end can only be left by an append that failed: the
    // new page takes its place, so that every page stays at (n-1) * size.
    end -= end % size;
    const int rc = WriteAt(h, buffer, size, end);
    if (rc == 0) return 0;
    // A full disk may take part of the page; cut it off again.
    if (!Cut(h, end)) return 1;
    return rc;
}

int FileDrvReserve(IfsHandle h, std::uint32_t first, std::uint32_t count, int size) {
    if (first == 0 || count == 0 || size <= 0) return 1;
    if (ReserveFileSpace(File(h), Offset(first, size), static_cast<std::int64_t>(count) * size))
        return 0;
    switch (GetLastError()) {
        case ERROR_DISK_FULL:
            return kIfsDriverNoRoom;
        case ERROR_NOT_SUPPORTED:
            return kIfsDriverCannotReserve;
        default:
            return 1;
    }
}

int FileDrvWritePage(IfsHandle h, const std::uint8_t* buffer, std::uint32_t n, int size) {
    if (n == 0 || size <= 0) return 1;
    return WriteAt(h, buffer, size, Offset(n, size)) == 0 ? 0 : 1;
}

IfsStore* FileDrvClose(IfsHandle h, int* error) {
    if (!CloseHandle(File(h)) && error) *error = 1;
    return nullptr;
}

std::int64_t FileDrvPageCount(IfsHandle h, int size) {
    const std::int64_t n = Size(h);
    if (n < 0 || size <= 0 || n % size != 0) return -1;
    return n / size;
}

int FileDrvSync(IfsHandle h) {
    return FlushFileBuffers(File(h)) ? 0 : 1;
}

int FileDrvTruncate(IfsHandle h, std::uint32_t pages, int size) {
    return Cut(h, static_cast<std::int64_t>(pages) * size) ? 0 : 1;
}

int FileDrvLock(IfsHandle h, int exclusive) {
    // The whole file, however long it grows.
    OVERLAPPED from_start{};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(File(h), flags, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &from_start)) return 0;
    return GetLastError() == ERROR_LOCK_VIOLATION ? 1 : 2;
}

IfsHandle FileDrvOpenJournal(const char* name, int create) {
    if (!name || !*name) return nullptr;
    const std::string journal = JournalName(name);
    if (!create) return Open(journal.c_str(), GENERIC_READ, OPEN_EXISTING);
    IfsHandle j = Open(journal.c_str(), kReadWrite, CREATE_ALWAYS);
    if (j && !FlushFileDirectory(journal.c_str())) {
        CloseHandle(File(j));
        return nullptr;
    }
    return j;
}

int FileDrvReadJournal(IfsHandle j, std::uint8_t* buffer, int n, std::int64_t at) {
    return ReadAt(j, buffer, n, at) ? 0 : 1;
}

int FileDrvWriteJournal(IfsHandle j, const std::uint8_t* buffer, int n, std::int64_t at) {
    return WriteAt(j, buffer, n, at) == 0 ? 0 : 1;
}

int FileDrvRemoveJournal(const char* name) {
    if (!name || !*name) return 1;
    if (DeleteFile(JournalName(name).c_str())) return 0;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : 1;
}

const IfsFileDriver& FileDriver() {
    static const IfsFileDriver d{.Create = FileDrvCreate,
                                 .Open = FileDrvOpen,
                                 .ReadPage = FileDrvReadPage,
                                 .AppendPage = FileDrvAppend,
                                 .WritePage = FileDrvWritePage,
                                 .Close = FileDrvClose,
                                 .PageCount = FileDrvPageCount,
                                 .Sync = FileDrvSync,
                                 .Truncate = FileDrvTruncate,
                                 .Lock = FileDrvLock,
                                 .OpenJournal = FileDrvOpenJournal,
                                 .ReadJournal = FileDrvReadJournal,
                                 .WriteJournal = FileDrvWriteJournal,
                                 .RemoveJournal = FileDrvRemoveJournal,
                                 .PrepareWrites = nullptr,
                                 .Reserve = FileDrvReserve,
                                 .PageSize = nullptr};
    return d;
}

int ReadTextFile(const char* path, int size, char* buffer) {
    if (!path || !buffer || size < 1) return -1;
    std::FILE* f = std::fopen(LocalPath(path).c_str(), "r");
    if (!f) return -1;
    int used = 0;
    char line[256];
    while (used < size - 1 && std::fgets(line, 255, f)) {
        int n = static_cast<int>(std::strlen(line));
        if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
            line[n - 2] = '\n';
            --n;
        } else if (n >= 1 && line[n - 1] == '\r') {
            // A line that fills the chunk ends with the CR of its CRLF: the LF
            // is the next character.
            int next = std::fgetc(f);
            if (next == '\n')
                line[n - 1] = '\n';
            else if (next != EOF)
                std::ungetc(next, f);
        }
        if (n > size - 1 - used) n = size - 1 - used;
        std::memcpy(buffer + used, line, n);
        used += n;
    }
    buffer[used] = '\0';
    return std::fclose(f) == 0 ? 0 : -1;
}

std::int64_t FileLength(const char* path) {
    IfsHandle h = path ? Open(path, GENERIC_READ, OPEN_EXISTING) : nullptr;
    if (!h) return 0;
    const std::int64_t n = Size(h);
    CloseHandle(File(h));
    return n < 0 ? 0 : n;
}
