// Small file and text helpers: stdio line and block wrappers, in-place text
// shifting, file-name extension replacement, and file copy and move with the
// platform's overwrite rules. Paths accept "\" and "/" as separators.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

// The file system's path for a file name of the system: LocalPath
// (host/files/path_map.h), "\" and "/" both separators.
std::string NativePath(const char* path);

// Owns an open stdio file: fclose when it goes.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads one line of at most n - 1 bytes into buffer, the line feed kept, like
// fgets; a carriage return before the line feed is dropped. Returns buffer,
// or nullptr at the end of the stream (or for n < 2).
char* FileGetLine(std::FILE* stream, char* buffer, int n);

// Write one line feed (10) or one form feed (12); both return 1.
int FilePutNewline(std::FILE* stream);
int FilePutFormFeed(std::FILE* stream);

// Writes n bytes; returns the number written.
std::size_t FileWriteBlock(std::FILE* stream, const void* buffer, std::size_t n);

// Removes the first n characters of text in place; n not below the length
// empties it.
void TextDropLeading(char* text, int n);

// Moves text right by n places and fills the first n with c.
// REQUIRES: the buffer holds strlen(text) + n + 1 bytes.
void TextPadLeft(char* text, int n, char c);

// Replaces the extension of the file name in path (the text after the last
// "." of its last component) by extension, which carries its own dot. The
// path buffer holds size bytes. Returns 0, or -1 (path unchanged) when an
// argument is null or the result would not fit.
int ReplaceFileExt(char* path, std::size_t size, const char* extension);

// Copies a file through the host's CopyFileA: with fail_if_exists 1 the copy
// fails when target exists, otherwise target is replaced (never the source
// itself). Returns 1 on success, else 0 with the last error set.
int SysCopyFile(const char* source, const char* target, int fail_if_exists);

// Moves or renames a file through the host's MoveFileA; fails (0, last error
// ERROR_ALREADY_EXISTS) when target exists, 1 on success.
int SysMoveFile(const char* source, const char* target);
