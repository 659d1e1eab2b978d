#include "host/system_figures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "host/last_error.h"
#include "host/os_error.h"
#include "host/tests/peer_util.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SystemFigures, MemoryStatusIsConsistent) {
    MEMORYSTATUS st;
    GlobalMemoryStatus(&st);
    EXPECT_EQ(st.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_LE(st.dwMemoryLoad, 100u);
    EXPECT_GT(st.dwTotalPhys, 0u);
    EXPECT_LE(st.dwAvailPhys, st.dwTotalPhys);
    EXPECT_GE(st.dwTotalPageFile, st.dwTotalPhys);
    EXPECT_GE(st.dwAvailPageFile, st.dwAvailPhys);
    EXPECT_LE(st.dwAvailVirtual, st.dwTotalVirtual);
}

TEST(SystemFigures, MemoryFiguresSaturateAt32Bits) {
    struct Case {
        const char* what;
        const char* meminfo;
        DWORD total_phys, avail_phys, total_page, avail_page, load;
    };
    const Case cases[] = {
        {"small machine",
         "MemTotal: 1048576 kB\nMemFree: 100 kB\nMemAvailable: 262144 kB\nSwapTotal: 1048576 kB\n"
         "SwapFree: 524288 kB\n",
         1u << 30, 1u << 28, 2147483648u, (1u << 28) + (1u << 29), 75},
        {"no MemAvailable line", "MemTotal: 1000 kB\nMemFree: 250 kB\n", 1024000, 256000, 1024000,
         256000, 75},
        {"8 GB with swap",
         "MemTotal: 8388608 kB\nMemAvailable: 4194304 kB\nSwapTotal: 2097152 kB\nSwapFree: 0 kB\n",
         0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 50},
        {"3 GB: page file over 4 GB",
         "MemTotal: 3145728 kB\nMemAvailable: 3145728 kB\nSwapTotal: 2097152 kB\nSwapFree: 2097152 "
         "kB\n",
         3221225472u, 3221225472u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {"absurd figures",
         "MemTotal: 99999999999999999999 kB\nMemAvailable: 18446744073709551615 kB\n", 0xFFFFFFFFu,
         0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
        {"unreadable", "", 0, 0, 0, 0, 100},
        {"garbage", "MemTotal 5\n:::\nMemAvailable: x kB", 0, 0, 0, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MEMORYSTATUS st;
        MemoryStatusFromMeminfo(c.meminfo, &st);
        EXPECT_EQ(st.dwTotalPhys, c.total_phys);
        EXPECT_EQ(st.dwAvailPhys, c.avail_phys);
        EXPECT_EQ(st.dwTotalPageFile, c.total_page);
        EXPECT_EQ(st.dwAvailPageFile, c.avail_page);
        EXPECT_EQ(st.dwMemoryLoad, c.load);
    }
}

TEST(SystemFigures, DiskFreeSpaceOfExistingAndMissingPaths) {
    peer::TempDir dir;
    DWORD spc = 0, bps = 0, free_clusters = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpace(dir.path().c_str(), &spc, &bps, &free_clusters, &total));
    EXPECT_EQ(bps, 512u);
    EXPECT_GE(spc, 1u);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free_clusters, total);
    ASSERT_TRUE(GetDiskFreeSpace(nullptr, &spc, &bps, &free_clusters, &total));
    // Backslashes and a drive letter name the same directory.
    ASSERT_TRUE(GetDiskFreeSpace("C:\\", &spc, &bps, &free_clusters, &total));
    EXPECT_FALSE(GetDiskFreeSpace(dir.File("no/such").c_str(), &spc, &bps, &free_clusters, &total));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(SystemFigures, CopyFileHonoursFailIfExists) {
    peer::TempDir dir;
    const std::string a = dir.File("a.txt"), b = dir.File("b.txt");
    Write(a, std::string(200000, 'x') + "end");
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

    EXPECT_FALSE(CopyFile(dir.File("none").c_str(), b.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFile(a.c_str(), dir.File("none/x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(CopyFile(dir.path().c_str(), b.c_str(), FALSE));  // a directory
    EXPECT_TRUE(CopyFile(a.c_str(), "/dev/null", FALSE));          // a target that cannot be cut
}

// Copying a file onto itself, under its own name or another name of the
// same file, must fail and leave its bytes alone.
TEST(SystemFigures, CopyFileOntoItselfKeepsTheFile) {
    peer::TempDir dir;
    const std::string a = dir.File("a.txt"), link = dir.File("link.txt");
    const std::string body = std::string(70000, 'y') + "tail";
    Write(a, body);
    ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
    const std::string same_names[] = {a, dir.path() + "/./a.txt", dir.path() + "\\a.txt", link};
    for (const std::string& target : same_names) {
        for (BOOL fail_if_exists : {FALSE, TRUE}) {
            EXPECT_FALSE(CopyFile(a.c_str(), target.c_str(), fail_if_exists)) << target;
            EXPECT_EQ(GetLastError(), fail_if_exists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION)
                << target;
            ASSERT_TRUE(Slurp(a) == body) << target << ": " << Slurp(a).size() << " bytes left";
        }
    }
}

// A copy that fails while reading leaves no half-written new file behind
// (a move across file systems relies on that). This process's own memory
// file opens as a regular file and fails on its first read.
TEST(SystemFigures, FailedCopyLeavesNoNewFile) {
    peer::TempDir dir;
    const std::string target = dir.File("copy");
    EXPECT_FALSE(CopyFile("/proc/self/mem", target.c_str(), TRUE));
    struct stat st {};
    EXPECT_NE(stat(target.c_str(), &st), 0) << "a partial copy was left";
}

TEST(SystemFigures, MoveAndDeleteFiles) {
    peer::TempDir dir;
    const std::string a = dir.File("a"), b = dir.File("b"), c = dir.File("c");
    Write(a, "alpha");
    Write(c, "gamma");
    ASSERT_TRUE(MoveFile(a.c_str(), b.c_str()));
    EXPECT_EQ(Slurp(b), "alpha");
    EXPECT_FALSE(MoveFile(b.c_str(), c.c_str()));  // never replaces
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Slurp(c), "gamma");
    EXPECT_FALSE(MoveFile(a.c_str(), dir.File("d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_TRUE(DeleteFile(b.c_str()));
    EXPECT_FALSE(DeleteFile(b.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFile(dir.path().c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
