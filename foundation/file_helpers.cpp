/*
 * Line reading, in-place text edits, and file copy and move, written over C stdio and POSIX calls.
 * Copy and move turn backslashes into slashes first, then return 1, or 0 with the cause left
 * through SetLastError. That cause is an errno value mapped to a Windows-style code, or a code
 * picked directly for a failed check. The text edits work in the caller's buffer and allocate
 * nothing, while ReplaceFileExt reports the other way round: 0 on success, -1 on failure.
 */
#include "foundation/file_helpers.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/last_error.h"

namespace {

// Several errno values share one code, and any value not listed becomes ERROR_ACCESS_DENIED: a
// full disk (ENOSPC) and a move across file systems (EXDEV) both arrive at the caller that way.
DWORD ErrorFromErrno(int e) {
    switch (e) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped. On failure
// errno is left as write() set it, for the caller to map.
bool WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

// Only the separators change, so "C:\a" becomes "C:/a" with its drive kept. Null gives an empty
// string.
std::string NativePath(const char* path) {
    std::string s = path != nullptr ? path : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// A line longer than n - 1 characters comes back in pieces over several calls. With n = 5 and
// "abc\r\n", fgets stops after "abc\r"; the LF is then read separately and the result is "abc\n".
// A CR followed by some other character stays in the text, and that character goes back to the
// stream.
char* FileGetLine(std::FILE* stream, char* buffer, int n) {
    if (stream == nullptr || buffer == nullptr || n < 2) return nullptr;
    if (std::fgets(buffer, n, stream) == nullptr) return nullptr;
    std::size_t len = std::strlen(buffer);
    if (len >= 2 && buffer[len - 2] == '\r' && buffer[len - 1] == '\n') {
        buffer[len - 2] = '\n';
        buffer[len - 1] = '\0';
    } else if (len >= 1 && buffer[len - 1] == '\r') {
        // The buffer ended between CR and LF: take the LF in the CR's place.
        const int next = std::fgetc(stream);
        if (next == '\n')
            buffer[len - 1] = '\n';
        else if (next != EOF)
            std::ungetc(next, stream);
    }
    return buffer;
}

int FilePutNewline(std::FILE* stream) {
    std::fputc('\n', stream);
    return 1;
}

int FilePutFormFeed(std::FILE* stream) {
    std::fputc('\f', stream);
    return 1;
}

// With an element size of 1, the result counts bytes, so a short write shows as less than n.
std::size_t FileWriteBlock(std::FILE* stream, const void* buffer, std::size_t n) {
    if (stream == nullptr || buffer == nullptr) return 0;
    return std::fwrite(buffer, 1, n, stream);
}

void TextDropLeading(char* text, int n) {
    if (text == nullptr || n <= 0) return;
    const std::size_t len = std::strlen(text);
    if (static_cast<std::size_t>(n) >= len) {
        text[0] = '\0';
        return;
    }
    // The + 1 carries the terminator along: dropping 2 from "abcdef" moves 5 bytes, "cdef" and its
    // zero.
    std::memmove(text, text + n, len - static_cast<std::size_t>(n) + 1);
}

// The buffer must hold strlen(text) + n + 1 bytes; its size isn't passed in, so the caller has to
// ensure this.
void TextPadLeft(char* text, int n, char c) {
    if (text == nullptr || n <= 0) return;
    const std::size_t len = std::strlen(text);
    std::memmove(text + n, text, len + 1);
    std::memset(text, c, static_cast<std::size_t>(n));
}

// The extension brings its own dot, and an empty one strips the old. For "a.b/c.txt" and ".bak"
// the name starts at 4 and the stem ends at 5, giving "a.b/c.bak", which needs 5 + 4 + 1 = 10
// bytes. The dot in the directory is never considered.
int ReplaceFileExt(char* path, std::size_t size, const char* extension) {
    if (path == nullptr || extension == nullptr) return -1;
    const std::size_t len = strnlen(path, size);
    if (len == size) return -1;  // not terminated inside its buffer
    // The extension starts at the last dot after the last separator (and
    // after a drive's colon).
    std::size_t name_start = 0;
    for (std::size_t i = 0; i < len; ++i)
        if (path[i] == '/' || path[i] == '\\' || path[i] == ':') name_start = i + 1;
    std::size_t stem_end = len;
    for (std::size_t i = len; i > name_start; --i) {
        if (path[i - 1] == '.') {
            stem_end = i - 1;
            break;
        }
    }
    const std::size_t ext_len = std::strlen(extension);
    // Checked before anything is written, so the path is unchanged when the result doesn't fit.
    if (stem_end + ext_len + 1 > size) return -1;
    std::memcpy(path + stem_end, extension, ext_len + 1);
    return 0;
}

int SysCopyFile(const char* source, const char* target, int fail_if_exists) {
    if (source == nullptr || target == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string from = NativePath(source);
    const std::string to = NativePath(target);
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    struct stat st {};
    // A directory can be opened read-only, so the open alone doesn't reject it.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // The target is emptied only once it is known not to be the source
    // itself (under another name or a hard link), which would lose it.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : 0);
    // O_EXCL makes the open itself fail on an existing target, leaving no gap between check and
    // creation. The source's permission bits, less the umask, apply only to a newly created file.
    const int out = ::open(to.c_str(), flags, st.st_mode & 0777);
    if (out < 0) {
        // Saved first, since close() may change errno.
        const int e = errno;
        ::close(in);
        SetLastError(ErrorFromErrno(e));
        return 0;
    }
    struct stat ost {};
    if (::fstat(out, &ost) != 0 || (ost.st_dev == st.st_dev && ost.st_ino == st.st_ino) ||
        ::ftruncate(out, 0) != 0) {
        ::close(in);
        ::close(out);
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (r > 0 && !WriteAll(out, buf, static_cast<std::size_t>(r)))) {
            ok = false;
            break;
        }
        if (r == 0) break;
    }
    const int e = errno;
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) {
        SetLastError(ErrorFromErrno(e));
        return 0;
    }
    return 1;
}

int SysMoveFile(const char* source, const char* target) {
    if (source == nullptr || target == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string from = NativePath(source);
    const std::string to = NativePath(target);
    // rename() would replace an existing target; a move must not.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
    // Only these two errors lead to the fallback; any other, such as EEXIST for a target already
    // there, is final.
    if (errno != EINVAL && errno != ENOSYS) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    // File systems without the no-replace rename: link, then unlink.
    if (::link(from.c_str(), to.c_str()) != 0) {
        // link() also refuses an existing target, so the fallback keeps the no-replace rule.
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    ::unlink(from.c_str());
    return 1;
}
