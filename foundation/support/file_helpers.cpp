#include "foundation/support/file_helpers.h"

#include <cstring>

#include "host/files/files.h"
#include "host/files/path_map.h"

std::string NativePath(const char* path) {
    return LocalPath(path);
}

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
    std::memmove(text, text + n, len - static_cast<std::size_t>(n) + 1);
}

void TextPadLeft(char* text, int n, char c) {
    if (text == nullptr || n <= 0) return;
    const std::size_t len = std::strlen(text);
    std::memmove(text + n, text, len + 1);
    std::memset(text, c, static_cast<std::size_t>(n));
}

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
    if (stem_end + ext_len + 1 > size) return -1;
    // The extension may lie in the path's own buffer (a caller passing part
    // of the name): the copy may overlap.
    std::memmove(path + stem_end, extension, ext_len + 1);
    return 0;
}

int SysCopyFile(const char* source, const char* target, int fail_if_exists) {
    return CopyFileA(source, target, fail_if_exists ? TRUE : FALSE) ? 1 : 0;
}

int SysMoveFile(const char* source, const char* target) {
    return MoveFileA(source, target) ? 1 : 0;
}
