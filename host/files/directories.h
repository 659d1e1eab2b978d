// Directories: changing the current directory (GetCurrentDirectory is in
// command_line.h), making and removing directories, and
// the search for the names in a directory that match a wildcard pattern, as
// the platform's code expects them. Every name passes through LocalPath
// ('\' or '/', a drive letter naming the root).
//
// Wildcards match as the platform matches them: '*' any run, '?' one
// character, letters without regard to case, and a pattern ending in ".*"
// also matches names without an extension ("*.*" matches every name).
//
// A found entry's attribute bits: a directory has FILE_ATTRIBUTE_DIRECTORY,
// anything else FILE_ATTRIBUTE_ARCHIVE; a name beginning with '.' (other than
// "." and "..") is hidden, and an entry its owner may not write is read-only.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <string>

#include "host/base/win_types.h"
#include "host/files/command_line.h"  // GetCurrentDirectory

inline constexpr DWORD ERROR_NO_MORE_FILES = 18;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;

// The current directory becomes `path`. FALSE with the error code when it
// cannot.
[[nodiscard]] BOOL SetCurrentDirectory(const char* path);
// Makes one directory. FALSE with ERROR_ALREADY_EXISTS when the name is
// taken, ERROR_PATH_NOT_FOUND when its parent is missing.
[[nodiscard]] BOOL CreateDirectory(const char* path, void* security);
// Removes an empty directory. FALSE with ERROR_DIR_NOT_EMPTY, or the code
// of the failure.
[[nodiscard]] BOOL RemoveDirectory(const char* path);

[[nodiscard]] inline BOOL SetCurrentDirectoryA(const char* path) {
    return SetCurrentDirectory(path);
}
[[nodiscard]] inline BOOL CreateDirectoryA(const char* path, void* security) {
    return CreateDirectory(path, security);
}
[[nodiscard]] inline BOOL RemoveDirectoryA(const char* path) {
    return RemoveDirectory(path);
}

namespace host {

// True when `name` matches the wildcard `pattern` (see above).
bool WildcardMatch(const char* pattern, const char* name);

struct FoundFile {
    DWORD attributes = 0;
    std::int64_t created = 0;   // seconds since 1970 UTC (the status change)
    std::int64_t accessed = 0;  // seconds since 1970 UTC
    std::int64_t written = 0;   // seconds since 1970 UTC
    std::uint64_t size = 0;     // bytes
    std::string name;           // the entry's name, without its directory
};

// One walk over the entries of a directory that match a pattern such as
// "C:\data\*.txt": the directory part (up to the last '\' or '/') names the
// directory, the rest is the wildcard. Entries come in the directory's
// order, "." and ".." included when they match. Not thread-safe; one owner.
class FileSearch {
  public:
    FileSearch() = default;
    ~FileSearch();
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;

    // Starts a new search and gives its first entry. false when the
    // directory cannot be read (ERROR_PATH_NOT_FOUND) or nothing matches
    // (ERROR_FILE_NOT_FOUND).
    bool First(const char* pattern, FoundFile* found);
    // The next matching entry; false (ERROR_NO_MORE_FILES) at the end.
    bool Next(FoundFile* found);

  private:
    void Close();

    DIR* dir_ = nullptr;
    std::string pattern_;
};

}  // namespace host
