/*
 * Checks the memory and disk figures reported in 32-bit fields. Live calls can only be tested for
 * relations that hold on any machine, such as available not exceeding total, while
 * MemoryStatusFromMeminfo takes its text as an argument and so can be held to exact numbers. Sizes
 * too large for a field must stop at 0xFFFFFFFF instead of wrapping.
 */
#include "host/files/system_figures.h"

#include <gtest/gtest.h>

#include "host/kernel/last_error.h"
#include "host/tests/peer_util.h"

namespace {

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
    // The page file figures are memory plus swap: the small machine has 1 GiB + 1 GiB =
    // 2147483648. Load is the share not available, there 100 - 25 = 75. The 8 GB case shows that
    // load comes from the full figures, since both physical fields saturate to the same value yet
    // load is 50. Without a usable total the sizes are 0 and the load is 100.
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
    // A null path is accepted too, while a missing directory fails with a path error.
    ASSERT_TRUE(GetDiskFreeSpace(nullptr, &spc, &bps, &free_clusters, &total));
    // Backslashes and a drive letter name the same directory.
    ASSERT_TRUE(GetDiskFreeSpace("C:\\", &spc, &bps, &free_clusters, &total));
    EXPECT_FALSE(GetDiskFreeSpace(dir.File("no/such").c_str(), &spc, &bps, &free_clusters, &total));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
