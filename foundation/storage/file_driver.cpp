#include "foundation/storage/file_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

struct FileHandle {
    int fd;
};

int Fd(IfsHandle h) {
    return static_cast<FileHandle*>(h)->fd;
}

// Paths accept '\' as well as '/'.
std::string HostPath(const char* name) {
    std::string p(name);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

IfsHandle Wrap(int fd) {
    if (fd < 0) return nullptr;
    auto* f = new (std::nothrow) FileHandle{fd};
    if (!f) ::close(fd);
    return f;
}

bool WriteAll(int fd, const std::uint8_t* buffer, int size, off_t at) {
    int done = 0;
    while (done < size) {
        ssize_t r = ::pwrite(fd, buffer + done, size - done, at + done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<int>(r);
    }
    return true;
}

}  // namespace

IfsHandle FileDrvCreate(const char* name, IfsStore*) {
    if (!name || !*name) return nullptr;
    return Wrap(::open(HostPath(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

IfsHandle FileDrvOpen(const char* name, IfsStore*, int read_only) {
    if (!name || !*name) return nullptr;
    return Wrap(::open(HostPath(name).c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC));
}

int FileDrvReadPage(IfsHandle h, std::uint8_t* buffer, std::uint32_t n, int size) {
    if (n == 0) return 1;
    off_t at = static_cast<off_t>(n - 1) * size;
    int done = 0;
    while (done < size) {
        ssize_t r = ::pread(Fd(h), buffer + done, size - done, at + done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 1;  // error or end of file: a short read
        done += static_cast<int>(r);
    }
    return 0;
}

int FileDrvAppend(IfsHandle h, const std::uint8_t* buffer, int size) {
    off_t end = ::lseek(Fd(h), 0, SEEK_END);
    if (end < 0 || size <= 0) return 1;
    // A part page at the end can only be left by an append that failed: the
    // new page takes its place, so that every page stays at (n-1) * size.
    end -= end % size;
    if (WriteAll(Fd(h), buffer, size, end)) return 0;
    // A full disk may take part of the page; cut it off again.
    (void)!::ftruncate(Fd(h), end);
    return 1;
}

int FileDrvWritePage(IfsHandle h, const std::uint8_t* buffer, std::uint32_t n, int size) {
    if (n == 0) return 1;
    return WriteAll(Fd(h), buffer, size, static_cast<off_t>(n - 1) * size) ? 0 : 1;
}

IfsStore* FileDrvClose(IfsHandle h, int* error) {
    auto* f = static_cast<FileHandle*>(h);
    if (::close(f->fd) != 0 && error) *error = 1;
    delete f;
    return nullptr;
}

std::int64_t FileDrvPageCount(IfsHandle h, int size) {
    struct stat st;
    if (::fstat(Fd(h), &st) != 0 || size <= 0) return -1;
    if (st.st_size % size != 0) return -1;
    return st.st_size / size;
}

const IfsFileDriver& FileDriver() {
    static const IfsFileDriver d{FileDrvCreate,    FileDrvOpen,  FileDrvReadPage, FileDrvAppend,
                                 FileDrvWritePage, FileDrvClose, FileDrvPageCount};
    return d;
}

int ReadTextFile(const char* path, int size, char* buffer) {
    if (!path || !buffer || size < 1) return -1;
    std::FILE* f = std::fopen(HostPath(path).c_str(), "r");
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
    if (!path) return 0;
    int fd = ::open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    std::int64_t n = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    ::close(fd);
    return n;
}
