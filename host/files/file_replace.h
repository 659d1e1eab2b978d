// Writing a file by replacement. A file the system rewrites (a user
// specification, an engine file, a result database, a lexicon, ...) is never
// written in place, where a write that fails half way would leave neither the
// old file nor the new one. The new content goes to a temporary file beside
// the target, in the same directory so that one rename puts it in place; the
// temporary file is flushed and synced, and only a complete one is renamed
// over the target, whose directory is then synced too.
//
//   FileReplacement out;
//   if (!out.Begin("sub\\job.spc")) return Fail(GetLastError());
//   ... write through out.Stream(), or make the file by the name
//       out.TempPath() (a store) and close it again ...
//   if (!out.Commit()) return Fail(GetLastError());
//
// Contract:
// - Until Commit renames the temporary file, the target is exactly as it was.
//   Whatever fails (Begin, a write, the flush, the sync, the rename) or is
//   abandoned (Abandon, or destroying an uncommitted replacement), the
//   temporary file is removed and the target stays as it was.
// - After a successful Commit the target holds the whole new content, also
//   after a crash of the machine.
// - The target keeps its permission bits; a new target gets 0666 less the
//   umask, as opening it for writing would give. A symbolic link at the
//   target stays, and the file it names is replaced.
// - A target that is a directory, or a file without any write permission bit
//   (read-only), is refused by Begin with ERROR_ACCESS_DENIED, as opening it
//   for writing would be.
// - Failures return FALSE with the platform error code in GetLastError
//   (ERROR_PATH_NOT_FOUND: the directory is missing; ERROR_DISK_FULL: no
//   room; ERROR_WRITE_FAULT: a write through the stream failed).
// - The target's name goes through LocalPath (path_map.h): '\' and '/' both
//   separate. The temporary file is "<target>.~<process>-<n>".
// - One object is used by one thread at a time. Replacements of one target
//   made at once by several threads or processes do not mix: each commit puts
//   one whole file in place, and the last one stays.
#pragma once

#include <cstdio>
#include <string>

#include "host/base/win_types.h"

inline constexpr DWORD ERROR_WRITE_FAULT = 29;  // a write to the file failed

class FileReplacement {
  public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Makes the empty temporary file beside `target` and opens a stream on it
    // for writing (binary: what is written is what the file holds). An
    // earlier replacement of this object that was not committed is abandoned
    // first. FALSE with the error code when it cannot be made.
    [[nodiscard]] BOOL Begin(const char* target);

    // The stream on the temporary file; nullptr when no replacement is open.
    // Its writes need not be checked one by one: Commit fails for any that
    // failed. Never fclose it: Commit and Abandon do.
    std::FILE* Stream() const { return stream_; }

    // The local path of the temporary file, for writers that make the file by
    // its name; "" when no replacement is open.
    const std::string& TempPath() const { return temp_; }

    // Flushes, syncs and closes the temporary file and renames it over the
    // target. TRUE when the new file is in place; FALSE with the error code
    // when not (the target is then as it was and the temporary file gone, or
    // no replacement was open: ERROR_INVALID_HANDLE). Either way the object
    // is closed afterwards.
    [[nodiscard]] BOOL Commit();

    // Closes and removes the temporary file; the target stays as it was. Does
    // nothing when no replacement is open.
    void Abandon();

  private:
    std::FILE* stream_ = nullptr;
    std::string temp_;    // local path of the temporary file
    std::string target_;  // local path of the file it replaces
};
