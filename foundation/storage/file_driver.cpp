#include "foundation/storage/file_driver.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "host/disk_file.h"
#include "host/os_error.h"

namespace {

struct FileHandle {
    int fd;
};

int Fd(IfsHandle h) {
    return static_cast<FileHandle*>(h)->fd;
}

IfsHandle Wrap(int fd) {
    if (fd < 0) return nullptr;
    auto* f = new (std::nothrow) FileHandle{fd};
    if (!f) DiskFileClose(fd);
    return f;
}

std::int64_t Offset(std::uint32_t n, int size) {
    return static_cast<std::int64_t>(n - 1) * size;
}

std::string JournalName(const char* name) {
    return std::string(name) + "-journal";
}

}  // namespace

IfsHandle FileDrvCreate(const char* name, IfsStore*) {
    return Wrap(DiskFileOpen(name, DiskOpen::kCreate));
}

IfsHandle FileDrvOpen(const char* name, IfsStore*, int read_only) {
    return Wrap(DiskFileOpen(name, read_only ? DiskOpen::kReadOnly : DiskOpen::kReadWrite));
}

int FileDrvReadPage(IfsHandle h, std::uint8_t* buffer, std::uint32_t n, int size) {
    if (n == 0 || size <= 0) return 1;
    return DiskFileRead(Fd(h), buffer, static_cast<std::size_t>(size), Offset(n, size)) ? 0 : 1;
}

int FileDrvAppend(IfsHandle h, const std::uint8_t* buffer, int size) {
    std::int64_t end = DiskFileSize(Fd(h));
    if (end < 0 || size <= 0) return 1;
    // A part page at the end can only be left by an append that failed: the
    // new page takes its place, so that every page stays at (n-1) * size.
    end -= end % size;
    int rc = DiskFileWrite(Fd(h), buffer, static_cast<std::size_t>(size), end);
    if (rc == kDiskOk) return 0;
    // A full disk may take part of the page; cut it off again.
    if (!DiskFileCut(Fd(h), end)) return 1;
    return rc == kDiskFull ? kIfsDriverNoRoom : 1;
}

int FileDrvWritePage(IfsHandle h, const std::uint8_t* buffer, std::uint32_t n, int size) {
    if (n == 0 || size <= 0) return 1;
    return DiskFileWrite(Fd(h), buffer, static_cast<std::size_t>(size), Offset(n, size)) == kDiskOk
               ? 0
               : 1;
}

IfsStore* FileDrvClose(IfsHandle h, int* error) {
    auto* f = static_cast<FileHandle*>(h);
    if (!DiskFileClose(f->fd) && error) *error = 1;
    delete f;
    return nullptr;
}

std::int64_t FileDrvPageCount(IfsHandle h, int size) {
    std::int64_t n = DiskFileSize(Fd(h));
    if (n < 0 || size <= 0 || n % size != 0) return -1;
    return n / size;
}

int FileDrvSync(IfsHandle h) {
    return DiskFileFlush(Fd(h)) ? 0 : 1;
}

int FileDrvTruncate(IfsHandle h, std::uint32_t pages, int size) {
    return DiskFileCut(Fd(h), static_cast<std::int64_t>(pages) * size) ? 0 : 1;
}

int FileDrvLock(IfsHandle h, int exclusive) {
    int r = DiskFileLock(Fd(h), exclusive != 0);
    return r == 0 ? 0 : (r == 1 ? 1 : 2);
}

IfsHandle FileDrvOpenJournal(const char* name, int create) {
    if (!name || !*name) return nullptr;
    const std::string journal = JournalName(name);
    if (!create) return Wrap(DiskFileOpen(journal.c_str(), DiskOpen::kReadOnly));
    int fd = DiskFileOpen(journal.c_str(), DiskOpen::kCreate);
    if (fd < 0) return nullptr;
    if (!DiskFileCut(fd, 0) || !DiskFileFlushDirectory(journal.c_str())) {
        DiskFileClose(fd);
        return nullptr;
    }
    return Wrap(fd);
}

int FileDrvReadJournal(IfsHandle j, std::uint8_t* buffer, int n, std::int64_t at) {
    if (n < 0) return 1;
    return DiskFileRead(Fd(j), buffer, static_cast<std::size_t>(n), at) ? 0 : 1;
}

int FileDrvWriteJournal(IfsHandle j, const std::uint8_t* buffer, int n, std::int64_t at) {
    if (n < 0) return 1;
    return DiskFileWrite(Fd(j), buffer, static_cast<std::size_t>(n), at) == kDiskOk ? 0 : 1;
}

int FileDrvRemoveJournal(const char* name) {
    if (!name || !*name) return 1;
    return DiskFileRemove(JournalName(name).c_str()) ? 0 : 1;
}

const IfsFileDriver& FileDriver() {
    static const IfsFileDriver d{FileDrvCreate,       FileDrvOpen,         FileDrvReadPage,
                                 FileDrvAppend,       FileDrvWritePage,    FileDrvClose,
                                 FileDrvPageCount,    FileDrvSync,         FileDrvTruncate,
                                 FileDrvLock,         FileDrvOpenJournal,  FileDrvReadJournal,
                                 FileDrvWriteJournal, FileDrvRemoveJournal};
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
    return path ? DiskFileLength(path) : 0;
}
