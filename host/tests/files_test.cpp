// Files: open files through their handles (dispositions, reads and writes
// at the file pointer and at offsets, appends, sizes, cuts, flushes and
// locks between handles, threads and processes) and whole files (copy,
// move, delete), on real files in a fresh directory.
#include "host/files/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/files/os_error.h"
#include "host/kernel/last_error.h"
#include "host/kernel/sync.h"
#include "host/tests/file_size_limit.h"
#include "host/tests/peer_util.h"

namespace {

// A missing file gives an empty string, just as an empty file does; a test that must tell them
// apart uses Exists.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the caller goes on. What the file held before is dropped.
    std::ofstream(path, std::ios::binary) << text;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Both sharing flags are given because many tests hold several handles to one file. The last error
// is left as CreateFileA set it, for the caller to check.
HANDLE Open(const std::string& name, DWORD access, DWORD disposition, DWORD flags = 0) {
    return CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition, flags | FILE_ATTRIBUTE_NORMAL, 0);
}

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// The 64-bit offset is split over two 32-bit words: (5 << 32) + 4096 becomes Offset 4096 and
// OffsetHigh 5.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

// Returns the bytes that were there, so a read across the end gives a shorter string and one past
// the end an empty one. Both must count as success. The read also moves the handle's file pointer.
std::string ReadAt(HANDLE h, std::uint64_t offset, DWORD n) {
    std::string out(n, '\0');
    DWORD got = 0;
    OVERLAPPED at = At(offset);
    EXPECT_TRUE(ReadFile(h, out.data(), n, &got, &at));
    out.resize(got);
    return out;
}

// A write that succeeds but puts down fewer bytes than given counts as failed too.
bool WriteAt(HANDLE h, std::uint64_t offset, const std::string& bytes) {
    DWORD put = 0;
    OVERLAPPED at = At(offset);
    return WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, &at) &&
           put == bytes.size();
}

// Moving by zero from the current place reports the file pointer without changing it.
std::int64_t Position(HANDLE h) {
    LARGE_INTEGER zero{}, now{};
    EXPECT_TRUE(SetFilePointerEx(h, zero, &now, FILE_CURRENT));
    return now.QuadPart;
}

std::int64_t Size(HANDLE h) {
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    return size.QuadPart;
}

// Locks or unlocks bytes [offset, offset + length) through `h`.
BOOL Lock(HANDLE h, DWORD flags, std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED at = At(offset);
    return LockFileEx(h, flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32),
                      &at);
}
BOOL Unlock(HANDLE h, std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED at = At(offset);
    return UnlockFileEx(h, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at);
}

// Without LOCKFILE_FAIL_IMMEDIATELY a conflicting request waits, and a test that expects a refusal
// would hang.
constexpr DWORD kTryExclusive = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
// A shared lock has no flag of its own: it is what is asked for when the exclusive flag is absent.
constexpr DWORD kTryShared = LOCKFILE_FAIL_IMMEDIATELY;

TEST(OpenFiles, EachDispositionOpensMakesOrRefusesAsItSays) {
    struct Case {
        const char* what;
        DWORD disposition;
        DWORD access;
        bool present;
        bool opens;
        DWORD error;          // GetLastError after the call
        const char* content;  // the file's bytes afterwards; null: no file
    };
    const Case cases[] = {
        {"new, absent", CREATE_NEW, kReadWrite, false, true, ERROR_SUCCESS, ""},
        {"new, present", CREATE_NEW, kReadWrite, true, false, ERROR_FILE_EXISTS, "old"},
        {"always, absent", CREATE_ALWAYS, kReadWrite, false, true, ERROR_SUCCESS, ""},
        {"always, present: emptied", CREATE_ALWAYS, kReadWrite, true, true, ERROR_ALREADY_EXISTS,
         ""},
        {"existing, absent", OPEN_EXISTING, GENERIC_READ, false, false, ERROR_FILE_NOT_FOUND,
         nullptr},
        {"existing, present", OPEN_EXISTING, GENERIC_READ, true, true, ERROR_SUCCESS, "old"},
        {"open always, absent", OPEN_ALWAYS, kReadWrite, false, true, ERROR_SUCCESS, ""},
        {"open always, present: kept", OPEN_ALWAYS, kReadWrite, true, true, ERROR_ALREADY_EXISTS,
         "old"},
        {"truncate, present", TRUNCATE_EXISTING, kReadWrite, true, true, ERROR_SUCCESS, ""},
        {"truncate, absent", TRUNCATE_EXISTING, kReadWrite, false, false, ERROR_FILE_NOT_FOUND,
         nullptr},
        {"truncate without write access", TRUNCATE_EXISTING, GENERIC_READ, true, false,
         ERROR_INVALID_PARAMETER, "old"},
        {"no such disposition", 9, kReadWrite, true, false, ERROR_INVALID_PARAMETER, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new directory, since they all use the name f.dat and must not find the
        // file of the case before.
        peer::TempDir dir;
        const std::string name = dir.File("f.dat");
        if (c.present) Write(name, "old");
        // With a leftover value in place, a successful open must set the last error itself: to
        // ERROR_SUCCESS, or to ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS found a
        // file.
        SetLastError(12345);
        const HANDLE h = Open(name, c.access, c.disposition);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (h != INVALID_HANDLE_VALUE) {
            // CreateFileA reports failure as INVALID_HANDLE_VALUE, not as 0, so a 0 would slip
            // through the check above and must be ruled out separately.
            EXPECT_NE(h, 0u);
            EXPECT_EQ(Position(h), 0);
            EXPECT_TRUE(CloseHandle(h));
        }
        if (c.content == nullptr) {
            EXPECT_FALSE(Exists(name));
        } else {
            EXPECT_EQ(Slurp(name), c.content);
        }
    }
}

TEST(OpenFiles, NamesGoThroughTheOneMappingAndBadNamesAreRefused) {
    peer::TempDir dir;
    Write(dir.File("a.txt"), "abc");
    const HANDLE h = Open(dir.path() + "\\a.txt", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAt(h, 0, 10), "abc");
    EXPECT_TRUE(CloseHandle(h));
    // The drive letter stands before an absolute path here, and the name must still lead to the
    // existing file.
    const HANDLE drive = Open("C:" + dir.path() + "\\a.txt", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(drive));

    struct Case {
        const char* what;
        std::string name;
        DWORD disposition;
        DWORD error;
    };
    // A missing directory on the way is ERROR_PATH_NOT_FOUND whatever the disposition, while a
    // missing file in an existing directory, as in the test above, is ERROR_FILE_NOT_FOUND.
    const Case cases[] = {
        {"missing directory", dir.File("no/such.txt"), CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"missing directory, opening", dir.File("no/such.txt"), OPEN_EXISTING,
         ERROR_PATH_NOT_FOUND},
        {"empty name", "", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"a directory", dir.path(), OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"a directory for writing", dir.path(), OPEN_ALWAYS, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(Open(c.name, GENERIC_READ, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(OpenFiles, ReadsAndWritesFollowTheFilePointerOrTheirOffset) {
    peer::TempDir dir;
    const HANDLE h = Open(dir.File("f"), kReadWrite, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello", 5, &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(Position(h), 5);
    ASSERT_TRUE(WriteFile(h, " world", 6, &n, nullptr));
    EXPECT_EQ(Position(h), 11);

    // An offset writes there, and the file pointer follows it.
    ASSERT_TRUE(WriteAt(h, 0, "J"));
    EXPECT_EQ(Position(h), 1);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
    // The one-byte write at offset 0 left the pointer at 1, so this read takes bytes 1 to 4 and
    // ends at 5.
    EXPECT_EQ(std::string(buf, n), "ello");
    EXPECT_EQ(Position(h), 5);

    // Past the end: a short read, then none; both succeed.
    EXPECT_EQ(ReadAt(h, 8, 10), "rld");
    EXPECT_EQ(Position(h), 11);
    ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
    EXPECT_EQ(n, 0u);

    // A write past the end leaves a gap that reads as zeros.
    ASSERT_TRUE(WriteAt(h, 16, "!"));
    EXPECT_EQ(Size(h), 17);
    // Bytes 11 to 15 were not written. The length 7 is given because a string built from the
    // literal alone would stop at its first zero byte.
    EXPECT_EQ(ReadAt(h, 10, 7), std::string("d\0\0\0\0\0!", 7));

    // Pages at 64-bit offsets, as a large store has them.
    const std::uint64_t far = (5ull << 32) + 4096;
    if (WriteAt(h, far, "far page")) {  // the file system may not allow so large a file
        EXPECT_EQ(ReadAt(h, far, 8), "far page");
        EXPECT_EQ(Size(h), static_cast<std::int64_t>(far + 8));
    }
    EXPECT_TRUE(CloseHandle(h));
    // Only the head: the file may now be gigabytes long.
    std::string head(11, '\0');
    std::ifstream(dir.File("f"), std::ios::binary).read(head.data(), 11);
    EXPECT_EQ(head, "Jello world");
}

TEST(OpenFiles, TheFilePointerMovesFromEachOriginAndNeverBelowZero) {
    peer::TempDir dir;
    Write(dir.File("f"), std::string(100, 'x'));
    const HANDLE h = Open(dir.File("f"), kReadWrite, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Case {
        std::int64_t distance;
        DWORD method;
        bool ok;
        std::int64_t position;  // afterwards
    };
    // The cases run in order, each from the position the last one left. From 15, 20 before the end
    // of 100 gives 80; 81 back from there would be -1 and is refused, leaving 80. A position past
    // the end, 150, is allowed.
    const Case cases[] = {
        {10, FILE_BEGIN, true, 10},  {5, FILE_CURRENT, true, 15},
        {-20, FILE_END, true, 80},   {-81, FILE_CURRENT, false, 80},
        {-1, FILE_BEGIN, false, 80}, {50, FILE_END, true, 150},
        {0, 7, false, 150},          {0, FILE_BEGIN, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.distance) + " from " + std::to_string(c.method));
        LARGE_INTEGER d{}, now{};
        d.QuadPart = c.distance;
        SetLastError(0);
        // The method is looked at before the distance: method 7 is an invalid parameter even with
        // distance 0, while a known method that leads below zero gives ERROR_NEGATIVE_SEEK.
        EXPECT_EQ(SetFilePointerEx(h, d, &now, c.method) != FALSE, c.ok);
        if (c.ok) {
            EXPECT_EQ(now.QuadPart, c.position);
        } else {
            EXPECT_EQ(GetLastError(),
                      c.method > FILE_END ? ERROR_INVALID_PARAMETER : ERROR_NEGATIVE_SEEK);
        }
        EXPECT_EQ(Position(h), c.position);
    }
    // The 32-bit form: the high part in its own word, or none.
    LONG high = 1;
    SetLastError(12345);
    // The result is the low word alone; the high word comes back through the pointer. A valid low
    // word can equal INVALID_SET_FILE_POINTER, so a caller tells success by the last error, which
    // must be cleared.
    EXPECT_EQ(SetFilePointer(h, 8, &high, FILE_BEGIN), 8u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(Position(h), (1ll << 32) + 8);
    // The move would end at 1 << 32, which needs a high word, and there is no place to return one.
    // The call must fail before it moves anything.
    EXPECT_EQ(SetFilePointer(h, -8, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);  // beyond what 32 bits can say
    EXPECT_EQ(Position(h), (1ll << 32) + 8);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), 100u);
    EXPECT_EQ(SetFilePointer(h, -101, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(OpenFiles, SetEndOfFileCutsAndExtendsAtTheFilePointer) {
    peer::TempDir dir;
    Write(dir.File("f"), "0123456789");
    const HANDLE h = Open(dir.File("f"), kReadWrite, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_NE(SetFilePointer(h, 4, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(Size(h), 4);
    // Moving the pointer past the end does not change the size. The next SetEndOfFile grows the
    // file from 4 to 6 bytes, and the two new ones read as zeros, not as the 4 and 5 that were cut
    // off.
    ASSERT_NE(SetFilePointer(h, 6, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(ReadAt(h, 0, 10), std::string("0123\0\0", 6));
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
}

TEST(OpenFiles, AccessIsCheckedOnEveryCall) {
    peer::TempDir dir;
    Write(dir.File("f"), "data");
    const HANDLE reader = Open(dir.File("f"), GENERIC_READ, OPEN_EXISTING);
    const HANDLE writer = Open(dir.File("f"), GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char buf[4];
    // The odd start value shows that a refused call sets the count to 0 instead of leaving it
    // alone.
    DWORD n = 99;
    SetLastError(0);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // An exclusive lock needs write access and a shared lock read access, so each of these two
    // handles is refused the kind it has no right to.
    EXPECT_FALSE(Lock(reader, kTryExclusive, 0, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ReadFile(writer, buf, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Lock(writer, kTryShared, 0, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(reader));
    EXPECT_TRUE(CloseHandle(writer));
    EXPECT_EQ(Slurp(dir.File("f")), "data");
}

TEST(OpenFiles, HandlesThatAreNoOpenFileAreRefused) {
    peer::TempDir dir;
    const HANDLE closed = Open(dir.File("f"), kReadWrite, CREATE_ALWAYS);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(closed));
    const HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, 0u);
    // A closed handle, a live handle of another kind, zero, the failure value and an arbitrary
    // number. Should the event be given the closed handle's old value, that value still names no
    // file, so the result stays the same.
    for (HANDLE bad : {closed, event, HANDLE{0}, INVALID_HANDLE_VALUE, HANDLE{7}}) {
        SCOPED_TRACE(bad);
        char buf[4];
        DWORD n = 99;
        LARGE_INTEGER li{};
        SetLastError(0);
        EXPECT_FALSE(ReadFile(bad, buf, 4, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(n, 0u);
        EXPECT_FALSE(WriteFile(bad, "x", 1, &n, nullptr));
        EXPECT_FALSE(GetFileSizeEx(bad, &li));
        EXPECT_FALSE(SetFilePointerEx(bad, li, nullptr, FILE_BEGIN));
        EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_FALSE(SetEndOfFile(bad));
        EXPECT_FALSE(FlushFileBuffers(bad));
        EXPECT_FALSE(Lock(bad, kTryShared, 0, 1));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_TRUE(CloseHandle(event));
}

// The log's way of writing: each record opens the file for appending,
// writes, and closes it; several writers never write over each other.
TEST(OpenFiles, AppendingHandlesWriteOnlyAtTheEnd) {
    peer::TempDir dir;
    const std::string name = dir.File("log.txt");
    const HANDLE a = Open(name, FILE_APPEND_DATA, OPEN_ALWAYS);
    const HANDLE b = Open(name, FILE_APPEND_DATA, OPEN_ALWAYS);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);  // a made it
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(a, "one,", 4, &n, nullptr));
    ASSERT_TRUE(WriteFile(b, "two,", 4, &n, nullptr));
    // The offset asks for the start of the file, but an appending handle ignores it: the five
    // bytes go behind the eight already there, and the pointer ends at 13.
    OVERLAPPED start = At(0);
    ASSERT_TRUE(WriteFile(a, "three", 5, &n, &start));  // still at the end
    EXPECT_EQ(Position(a), 13);
    char buf[4];
    EXPECT_FALSE(ReadFile(a, buf, 4, &n, nullptr));  // appending is not reading
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The right to append does not include the right to cut the file.
    EXPECT_FALSE(SetEndOfFile(a));
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_EQ(Slurp(name), "one,two,three");
}

TEST(OpenFiles, AnOpenFileOutlivesItsName) {
    peer::TempDir dir;
    const std::string name = dir.File("f");
    const HANDLE h = Open(name, kReadWrite, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WriteAt(h, 0, "kept"));
    // Deleting takes the name away at once while the handle is open; the bytes stay reachable
    // through the handle until it is closed.
    ASSERT_TRUE(DeleteFile(name.c_str()));
    EXPECT_FALSE(Exists(name));
    EXPECT_EQ(ReadAt(h, 0, 4), "kept");
    EXPECT_TRUE(CloseHandle(h));
}

// A write the file system refuses half way (the file may not grow past
// 8 KB here, as a full disk would refuse it) reports how much it wrote and
// ERROR_DISK_FULL; what was there stays.
TEST(OpenFiles, AWriteWithoutRoomSaysHowMuchItWrote) {
    peer::TempDir dir;
    const std::string name = dir.File("f");
    Write(name, std::string(4096, 'a'));
    const int code = testfs::RunWithFileSizeLimit(8192, [&] {
        const HANDLE h = Open(name, kReadWrite, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return 10;
        const std::string more(8192, 'b');
        DWORD n = 99;
        // The file holds 4096 bytes and may grow to 8192, so the first half of this 8192-byte
        // write fits and the second does not. The count must come back as 4096 although the call
        // fails.
        OVERLAPPED at = At(4096);
        if (WriteFile(h, more.data(), 8192, &n, &at)) return 11;
        if (GetLastError() != ERROR_DISK_FULL) return 12;
        if (n != 4096) return 13;
        return CloseHandle(h) ? 0 : 14;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Slurp(name), std::string(4096, 'a') + std::string(4096, 'b'));
}

// Reserved room takes disk blocks but leaves the size: the file reads as
// before, and grows over the room, which reads as zeros, only when written.
TEST(OpenFiles, ReservedRoomLeavesTheSizeUntilWritten) {
    peer::TempDir dir;
    const std::string name = dir.File("f");
    Write(name, "abc");
    const HANDLE h = Open(name, kReadWrite, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The reserved range begins at 4096, past the three bytes of the file, and is 1 MiB long.
    ASSERT_TRUE(ReserveFileSpace(h, 4096, 1 << 20));
    EXPECT_EQ(Size(h), 3);
    EXPECT_EQ(ReadAt(h, 0, 100), "abc");
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // stat counts blocks in units of 512 bytes, whatever the block size of the file system.
    EXPECT_GE(static_cast<std::int64_t>(st.st_blocks) * 512, 1 << 20);
    ASSERT_TRUE(WriteAt(h, 8192, "xyz"));
    EXPECT_EQ(Size(h), 8195);
    // From byte 3 up to the write at 8192 lie 8189 bytes, part of them before the reserved range
    // and part within it; all must read as zeros.
    EXPECT_EQ(ReadAt(h, 0, 8195), "abc" + std::string(8189, '\0') + "xyz");
    // Cutting the file at its size gives the rest of the room back.
    ASSERT_NE(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    // The size stays at 8195, so this call has nothing to cut from the contents, yet it must still
    // free the blocks reserved beyond them.
    ASSERT_TRUE(SetEndOfFile(h));
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_LT(static_cast<std::int64_t>(st.st_blocks) * 512, 1 << 20);
    // A negative offset, an empty range, a negative length, and a range whose end, 1 plus the
    // largest 64-bit value, would overflow.
    for (const auto& [at, length] : {std::pair<std::int64_t, std::int64_t>{-1, 10},
                                     {0, 0},
                                     {0, -5},
                                     {1, std::numeric_limits<std::int64_t>::max()}}) {
        EXPECT_FALSE(ReserveFileSpace(h, at, length)) << at << " " << length;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(CloseHandle(h));
    // The handle is used after closing on purpose: the range is valid, so the refusal must come
    // from the handle.
    EXPECT_FALSE(ReserveFileSpace(h, 0, 10));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    const HANDLE r = Open(name, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReserveFileSpace(r, 0, 10));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(r));
}

// The file-size limit holds for reserved room as for writes: what a write
// could not fill is refused as no room, and nothing is reserved.
TEST(OpenFiles, ReservingPastTheFileSizeLimitIsNoRoom) {
    peer::TempDir dir;
    const std::string name = dir.File("f");
    Write(name, "");
    const int code = testfs::RunWithFileSizeLimit(8192, [&] {
        const HANDLE h = Open(name, kReadWrite, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return 10;
        // Exactly the limit still fits. The next request starts inside it but ends at 12288, and
        // has to fail as a whole.
        if (!ReserveFileSpace(h, 0, 8192)) return 11;
        if (ReserveFileSpace(h, 4096, 8192)) return 12;
        if (GetLastError() != ERROR_DISK_FULL) return 13;
        return CloseHandle(h) ? 0 : 14;
    });
    EXPECT_EQ(code, 0);
    // The successful reservation of 8192 bytes did not change the size either, so the file is
    // still empty.
    EXPECT_EQ(Slurp(name), "");
}

TEST(OpenFiles, DirectoriesOpenForFlushingOnly) {
    peer::TempDir dir;
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory is refused, as the test of names shows.
    // Flushing a directory is what makes new and renamed entries in it last through a crash.
    const HANDLE d = Open(dir.path(), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(d, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FlushFileBuffers(d));
    char buf[4];
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(d, buf, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(d));
    // The flag opens a file as a file.
    const HANDLE f = Open(dir.File("f"), kReadWrite, OPEN_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteAt(f, 0, "x"));
    EXPECT_TRUE(CloseHandle(f));

    // The argument names a file, and it is the directory around it that is flushed. The file need
    // not exist, as the next call shows with a name that is not made here.
    EXPECT_TRUE(FlushFileDirectory(dir.File("f").c_str()));
    EXPECT_TRUE(FlushFileDirectory("relative-name"));  // the working directory
    EXPECT_FALSE(FlushFileDirectory(dir.File("no/such").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileLocks, HandlesOfOneFileSeeEachOthersLocks) {
    peer::TempDir dir;
    const std::string name = dir.File("store");
    const HANDLE a = Open(name, kReadWrite, CREATE_ALWAYS);
    // Both handles belong to one process. Classic POSIX record locks belong to the process and
    // would not conflict between them, so the locks have to be tied to the handle instead.
    const HANDLE b = Open(name, kReadWrite, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    const std::uint64_t kAll = ~0ull;  // the whole file, however long

    ASSERT_TRUE(Lock(a, kTryShared, 0, kAll));
    EXPECT_TRUE(Lock(b, kTryShared, 0, kAll));  // shared with shared
    EXPECT_TRUE(Unlock(b, 0, kAll));
    SetLastError(0);
    EXPECT_FALSE(Lock(b, kTryExclusive, 0, kAll));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_TRUE(Unlock(a, 0, kAll));
    ASSERT_TRUE(Lock(b, kTryExclusive, 0, kAll));
    // One byte inside the locked range is enough for a conflict, and an exclusive lock also keeps
    // out shared ones.
    EXPECT_FALSE(Lock(a, kTryShared, 100, 1));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);

    // Ranges that do not meet do not conflict.
    EXPECT_TRUE(Unlock(b, 0, kAll));
    // The end of a range is not part of it: 0 to 9 and 10 to 19 touch without meeting, while byte
    // 9 belongs to the first.
    ASSERT_TRUE(Lock(a, kTryExclusive, 0, 10));
    EXPECT_TRUE(Lock(b, kTryExclusive, 10, 10));
    EXPECT_FALSE(Lock(b, kTryExclusive, 9, 1));

    // A handle's own ranges: no overlap, and only exact ranges let go.
    EXPECT_FALSE(Lock(a, kTryShared, 5, 1));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    // Letting go of part of a range is refused, and the whole range of ten bytes stays locked.
    EXPECT_FALSE(Unlock(a, 0, 5));
    EXPECT_EQ(GetLastError(), 158u);  // ERROR_NOT_LOCKED
    EXPECT_FALSE(Lock(a, kTryShared, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(LockFileEx(a, kTryShared, 0, 1, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Closing a handle lets its locks go.
    EXPECT_TRUE(CloseHandle(a));
    // This is the range the closed handle held. It is free now and meets, without overlap, the
    // range from 10 that this handle already has.
    EXPECT_TRUE(Lock(b, kTryExclusive, 0, 10));
    EXPECT_TRUE(CloseHandle(b));
}

TEST(FileLocks, AWaitingLockIsTakenWhenTheHolderLetsGo) {
    peer::TempDir dir;
    const std::string name = dir.File("store");
    const HANDLE holder = Open(name, kReadWrite, CREATE_ALWAYS);
    const HANDLE waiter = Open(name, kReadWrite, OPEN_EXISTING);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ASSERT_NE(waiter, INVALID_HANDLE_VALUE);
    // Neither this lock nor the one in the thread has LOCKFILE_FAIL_IMMEDIATELY, so the second
    // request waits inside the call.
    ASSERT_TRUE(Lock(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 4096));
    std::atomic<bool> taken{false};
    std::thread t([&] {
        EXPECT_TRUE(Lock(waiter, LOCKFILE_EXCLUSIVE_LOCK, 0, 4096));
        taken = true;
    });
    // The pause gives the thread time to reach its lock. On a slow machine it may not have got
    // there yet, but the check below holds then as well, so the test does not fail by chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.load());  // still waiting while the lock is held
    EXPECT_TRUE(Unlock(holder, 0, 4096));
    t.join();
    EXPECT_TRUE(taken.load());
    EXPECT_TRUE(CloseHandle(holder));
    EXPECT_TRUE(CloseHandle(waiter));
}

// Another process's lock is seen here, and goes with that process however
// it ends.
TEST(FileLocks, AnotherProcessesLockGoesWithIt) {
    peer::TempDir dir;
    const std::string name = dir.File("store");
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t holder = peer::StartPeer({"lock", name, fifo});
    ASSERT_GT(holder, 0);
    // The read waits until the peer reports its lock. Without it the attempt below could come
    // before the peer has locked anything, and succeed.
    EXPECT_EQ(peer::ReadFifo(fifo), "locked\n");
    const HANDLE h = Open(name, kReadWrite, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_FALSE(Lock(h, kTryShared, 0, 1));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    // SIGKILL cannot be caught, so the peer has no chance to unlock and the system must drop the
    // lock. Waiting for the peer makes sure it is gone before the next attempt; -1 says that it
    // did not exit by itself.
    ASSERT_EQ(kill(holder, SIGKILL), 0);
    EXPECT_EQ(peer::WaitPeer(holder), -1);
    EXPECT_TRUE(Lock(h, kTryExclusive, 0, ~0ull));
    EXPECT_TRUE(CloseHandle(h));
}

// Like ReadAt, but through the mapping and with the offset passed directly. The count starts at a
// wrong value, so a call that succeeds without setting it spoils the result.
std::string ReadMapped(HANDLE h, std::int64_t offset, DWORD n) {
    std::string out(n, '\0');
    DWORD got = 12345;
    EXPECT_TRUE(ReadFileMapped(h, out.data(), n, offset, &got));
    out.resize(got);
    return out;
}

std::string Pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    // The pattern repeats every 251 bytes, which does not divide 4096: each page starts 80 steps
    // further into it than the one before. Bytes taken from the wrong page therefore do not match.
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 7 % 251);
    return s;
}

// Mapped reads give what ReadFile gives, at any offset and past the end, as
// the handle writes, grows the file past the mapping and cuts it; the file
// pointer stays.
TEST(MappedReads, GiveWhatReadFileGivesAsTheFileChanges) {
    peer::TempDir dir;
    const HANDLE h = Open(dir.File("f"), kReadWrite, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string first = Pattern(3 * 4096 + 100, 'a');
    ASSERT_TRUE(WriteAt(h, 0, first));
    LARGE_INTEGER five{};
    five.QuadPart = 5;
    ASSERT_TRUE(SetFilePointerEx(h, five, nullptr, FILE_BEGIN));
    // The file has 12388 bytes: three full pages and 100 bytes. The offsets lie at, just before
    // and just after page borders; from 12300, 88 bytes are left, so the longer reads come back
    // short.
    for (std::int64_t at : {0, 1, 4095, 4096, 12288, 12300}) {
        for (DWORD n : {0u, 1u, 100u, 4096u}) {
            EXPECT_EQ(ReadMapped(h, at, n), ReadAt(h, static_cast<std::uint64_t>(at), n))
                << at << " " << n;
        }
    }
    EXPECT_EQ(ReadMapped(h, 12388, 4096), first.substr(12388));
    EXPECT_EQ(ReadMapped(h, 99999, 10), "");
    // Written through the handle: over mapped bytes, behind them, and far
    // past the room the mapping leaves.
    ASSERT_TRUE(WriteAt(h, 10, "over"));
    ASSERT_TRUE(WriteAt(h, first.size(), "behind"));
    // 128 MiB, far behind the 12394 bytes written so far, so the mapping made for the small file
    // cannot cover it.
    const std::uint64_t far = std::uint64_t{1} << 27;
    ASSERT_TRUE(WriteAt(h, far, "far"));
    EXPECT_EQ(ReadMapped(h, 8, 8), first.substr(8, 2) + "over" + first.substr(14, 2));
    EXPECT_EQ(ReadMapped(h, static_cast<std::int64_t>(first.size()), 6), "behind");
    // Two zeros from the gap and the three bytes written: five of the eight asked for, as the file
    // ends there.
    EXPECT_EQ(ReadMapped(h, static_cast<std::int64_t>(far) - 2, 8), std::string(2, '\0') + "far");
    // Cut through the handle: past the new end nothing, even within the
    // same system page.
    LARGE_INTEGER cut{};
    // The new end lies inside the first page. Memory mapped past the end but within the last page
    // can be read without a signal, so the read must be limited by the file's size.
    cut.QuadPart = 4000;
    ASSERT_TRUE(SetFilePointerEx(h, cut, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(ReadMapped(h, 3990, 20), first.substr(3990, 10));
    EXPECT_EQ(ReadMapped(h, 4000, 10), "");
    // The pointer is still where it was set for the cut, although two mapped reads came after it.
    EXPECT_EQ(Position(h), 4000);
    // Refused as ReadFile refuses.
    char byte;
    DWORD got = 0;
    SetLastError(0);
    EXPECT_FALSE(ReadFileMapped(h, &byte, 1, -1, &got));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    const HANDLE w = Open(dir.File("f"), GENERIC_WRITE, OPEN_EXISTING);
    SetLastError(0);
    EXPECT_FALSE(ReadFileMapped(w, &byte, 1, 0, &got));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(w));
    EXPECT_TRUE(CloseHandle(h));
    SetLastError(0);
    // Closing the handle must end mapped reads through it too, even though its file was mapped a
    // moment ago.
    EXPECT_FALSE(ReadFileMapped(h, &byte, 1, 0, &got));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A file cut under the mapping by another process, or through another
// handle, reads short from the cut on: the signal the mapping raises there
// is caught. Grown again, it reads its new bytes.
TEST(MappedReads, AFileCutUnderTheMappingReadsShortWithoutASignal) {
    peer::TempDir dir;
    const std::string name = dir.File("f");
    const std::string bytes = Pattern(16 * 4096, 'k');
    Write(name, bytes);
    const HANDLE h = Open(name, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Every page mapped and read once.
    for (std::int64_t at = 0; at < 16 * 4096; at += 4096)
        ASSERT_EQ(ReadMapped(h, at, 4096), bytes.substr(static_cast<std::size_t>(at), 4096));
    // The peer cuts the file to 16384 bytes, four of its sixteen pages. Waiting for it to end
    // makes sure the cut is done before the reads below.
    const pid_t cutter = peer::StartPeer({"cut", name, std::to_string(4 * 4096)});
    ASSERT_GT(cutter, 0);
    ASSERT_EQ(peer::WaitPeer(cutter), 0);
    EXPECT_EQ(ReadMapped(h, 8 * 4096, 4096), "");
    // Of the two pages asked for, the first lies before the cut and the second behind it, so
    // exactly 4096 bytes come back.
    EXPECT_EQ(ReadMapped(h, 3 * 4096, 8192), bytes.substr(3 * 4096, 4096));
    EXPECT_EQ(ReadMapped(h, 0, 4096), bytes.substr(0, 4096));
    // Through another handle of this process: cut, then grown again.
    const HANDLE w = Open(name, kReadWrite, OPEN_EXISTING);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = 4096;
    ASSERT_TRUE(SetFilePointerEx(w, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(w));
    EXPECT_EQ(ReadMapped(h, 2 * 4096, 100), "");
    ASSERT_TRUE(WriteAt(w, 2 * 4096, "again"));
    EXPECT_EQ(ReadMapped(h, 2 * 4096, 100), "again");
    // This page held pattern bytes before the cut. The write at 8192 made it part of the file
    // again as a gap, so it must read as zeros and not as its old contents.
    EXPECT_EQ(ReadMapped(h, 4096, 4), std::string(4, '\0'));
    EXPECT_TRUE(CloseHandle(w));
    EXPECT_TRUE(CloseHandle(h));
}

// A SIGBUS outside a mapped read still ends the process.
TEST(MappedReadsDeathTest, AnyOtherBusSignalStillEndsTheProcess) {
    peer::TempDir dir;
    const std::string name = dir.File("f");
    Write(name, "bytes");
    // The statement runs in a child process. The mapped read comes first, so the signal is raised
    // after the code that catches it has been in use.
    EXPECT_DEATH(
        {
            const HANDLE h = Open(name, GENERIC_READ, OPEN_EXISTING);
            (void)ReadMapped(h, 0, 5);
            raise(SIGBUS);
        },
        "");
}

TEST(WholeFiles, MoveFileExReplacesOnlyWhenAskedAndCanWaitForTheDisk) {
    peer::TempDir dir;
    const std::string a = dir.File("a"), b = dir.File("b");
    Write(a, "new");
    Write(b, "old");
    SetLastError(0);
    // Without MOVEFILE_REPLACE_EXISTING an existing target is refused and both files stay as they
    // are.
    EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Slurp(b), "old");
    ASSERT_TRUE(
        MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(Slurp(b), "new");
    EXPECT_FALSE(Exists(a));
    const std::string sub = dir.File("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_TRUE(MoveFileExA(b.c_str(), (dir.path() + "\\sub\\c").c_str(), MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(Slurp(sub + "/c"), "new");
    // The source was moved into the folder just before, so it is missing. The flag for replacing
    // does not turn that into success.
    EXPECT_FALSE(MoveFileExA(b.c_str(), a.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileExA(nullptr, a.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WholeFiles, CopyFileHonoursFailIfExists) {
    peer::TempDir dir;
    const std::string a = dir.File("a.txt"), b = dir.File("b.txt");
    Write(a, std::string(200000, 'x') + "end");
    // The mode is set outright because the one given at creation depends on the umask. The copy
    // must take it over from the source.
    chmod(a.c_str(), 0640);
    ASSERT_TRUE(CopyFile(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(Slurp(b), Slurp(a));
    struct stat st {};
    ASSERT_EQ(stat(b.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    Write(b, "older");
    EXPECT_FALSE(CopyFile(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Slurp(b), "older");
    ASSERT_TRUE(CopyFile(a.c_str(), b.c_str(), FALSE));  // replaced
    EXPECT_EQ(Slurp(b), Slurp(a));

    const std::string backslashed = dir.path() + "\\c.txt";  // '\' separators are accepted
    ASSERT_TRUE(CopyFile(a.c_str(), backslashed.c_str(), TRUE));
    EXPECT_EQ(Slurp(dir.File("c.txt")), Slurp(a));

    // The error tells which side is at fault: a missing source file gives ERROR_FILE_NOT_FOUND, a
    // missing target directory ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(CopyFile(dir.File("none").c_str(), b.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFile(a.c_str(), dir.File("none/x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(CopyFile(dir.path().c_str(), b.c_str(), FALSE));  // a directory
    EXPECT_TRUE(CopyFile(a.c_str(), "/dev/null", FALSE));          // a target that cannot be cut
}

// Copying a file onto itself, under its own name or another name of the
// same file, must fail and leave its bytes alone.
TEST(WholeFiles, CopyFileOntoItselfKeepsTheFile) {
    peer::TempDir dir;
    const std::string a = dir.File("a.txt"), link = dir.File("link.txt");
    const std::string body = std::string(70000, 'y') + "tail";
    Write(a, body);
    // A hard link is a second name with nothing in common in its path, so comparing names would
    // not find it; the files themselves have to be compared. Opening such a target for emptying
    // would destroy the source before its first read.
    ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
    const std::string same_names[] = {a, dir.path() + "/./a.txt", dir.path() + "\\a.txt", link};
    for (const std::string& target : same_names) {
        for (BOOL fail_if_exists : {FALSE, TRUE}) {
            EXPECT_FALSE(CopyFile(a.c_str(), target.c_str(), fail_if_exists)) << target;
            // The target exists, so a copy that may not replace fails for that reason; one that
            // may replace fails because source and target are the same file.
            EXPECT_EQ(GetLastError(), fail_if_exists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION)
                << target;
            // The comparison is made inside ASSERT_TRUE so that a failure prints the size left and
            // not two strings of 70004 bytes.
            ASSERT_TRUE(Slurp(a) == body) << target << ": " << Slurp(a).size() << " bytes left";
        }
    }
}

// A copy that fails while reading leaves no half-written new file behind
// (a move across file systems relies on that). This process's own memory
// file opens as a regular file and fails on its first read.
TEST(WholeFiles, FailedCopyLeavesNoNewFile) {
    peer::TempDir dir;
    const std::string target = dir.File("copy");
    EXPECT_FALSE(CopyFile("/proc/self/mem", target.c_str(), TRUE));
    struct stat st {};
    EXPECT_NE(stat(target.c_str(), &st), 0) << "a partial copy was left";
}

TEST(WholeFiles, MoveAndDeleteFiles) {
    peer::TempDir dir;
    const std::string a = dir.File("a"), b = dir.File("b"), c = dir.File("c");
    Write(a, "alpha");
    Write(c, "gamma");
    ASSERT_TRUE(MoveFile(a.c_str(), b.c_str()));
    EXPECT_EQ(Slurp(b), "alpha");
    EXPECT_FALSE(MoveFile(b.c_str(), c.c_str()));  // never replaces
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Slurp(c), "gamma");
    // The first move took this name away, so moving it again finds no source.
    EXPECT_FALSE(MoveFile(a.c_str(), dir.File("d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(DeleteFile(b.c_str()));
    EXPECT_FALSE(DeleteFile(b.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // DeleteFile is for files: a directory is refused with ERROR_ACCESS_DENIED, not reported as
    // missing.
    EXPECT_FALSE(DeleteFile(dir.path().c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
