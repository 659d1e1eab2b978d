#include "host/system_figures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "host/last_error.h"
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
