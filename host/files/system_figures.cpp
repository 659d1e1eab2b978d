/*
 * Turns figures from Linux into the 32-bit numbers that Win32-style callers expect. Memory figures
 * are parsed from text in 64 bits, so the parser works on any sample, while the live call only
 * reads /proc/meminfo and hands its text on. Disk figures come from statvfs and are recast in
 * 512-byte sectors. Narrowing to 32 bits comes last, after sums and clamps.
 */
#include "host/files/system_figures.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/files/os_error.h"
#include "host/kernel/last_error.h"

namespace {

DWORD Cap(unsigned long long v) {
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v);
}

}  // namespace

void MemoryStatusFromMeminfo(const char* meminfo, MEMORYSTATUS* status) {
    if (status == nullptr) return;
    unsigned long long total = 0, avail = 0, free_mem = 0, swap_total = 0, swap_free = 0;
    bool have_avail = false;
    for (const char* line = meminfo; line != nullptr && *line != '\0';) {
        char name[64];
        unsigned long long kb = 0;
        if (std::sscanf(line, "%63[^:\n]: %llu", name, &kb) == 2) {
            // Figures beyond any real machine are held at the cap, not wrapped.
            const unsigned long long bytes = kb > (~0ull >> 11) ? (~0ull >> 1) : kb * 1024ull;
            // The cap is 2^63 - 1, so the sum of two capped figures, as in total + swap_total
            // below, still fits 64 bits.
            if (std::strcmp(name, "MemTotal") == 0) total = bytes;
            if (std::strcmp(name, "MemFree") == 0) free_mem = bytes;
            if (std::strcmp(name, "MemAvailable") == 0) avail = bytes, have_avail = true;
            if (std::strcmp(name, "SwapTotal") == 0) swap_total = bytes;
            if (std::strcmp(name, "SwapFree") == 0) swap_free = bytes;
        }
        line = std::strchr(line, '\n');
        if (line != nullptr) ++line;
    }
    if (!have_avail) avail = free_mem;
    // The load is 100 minus the available share in unsigned arithmetic, so avail must not exceed
    // total.
    if (avail > total) avail = total;
    if (swap_free > swap_total) swap_free = swap_total;
    *status = MEMORYSTATUS{};
    status->dwLength = sizeof(MEMORYSTATUS);
    // The share is cut to a whole number, which rounds the load up: 1000 of 3000 kB available
    // gives 33, hence a load of 67.
    status->dwMemoryLoad = total == 0
                               ? 100
                               : 100 - static_cast<DWORD>(static_cast<double>(avail) * 100.0 /
                                                          static_cast<double>(total));
    status->dwTotalPhys = Cap(total);
    status->dwAvailPhys = Cap(avail);
    status->dwTotalPageFile = Cap(total + swap_total);
    status->dwAvailPageFile = Cap(avail + swap_free);
    // A 32-bit program's user address space is 2 GB less the guard areas.
    status->dwTotalVirtual = 0x7FFE0000u;
    status->dwAvailVirtual = 0x7FFE0000u;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    std::string text;
    if (FILE* f = std::fopen("/proc/meminfo", "re")) {
        char buf[4096];
        std::size_t n;
        // Files in /proc report no useful size in advance, so the text is read in pieces until the
        // end.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    MemoryStatusFromMeminfo(text.c_str(), status);
}

BOOL GetDiskFreeSpace(const char* root, DWORD* sectors_per_cluster, DWORD* bytes_per_sector,
                      DWORD* free_clusters, DWORD* total_clusters) {
    std::string path = root == nullptr ? "." : LocalPath(root);
    if (path.empty()) path = ".";
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0) return FailWithLastError(FileErrorFromErrno(errno, path));
    // statvfs counts its blocks in f_frsize units; f_bsize steps in when that is 0.
    const unsigned long long unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    // Units of 4096 bytes give 8 sectors, so a cluster equals a unit; units of 256 give 1, so two
    // units make a cluster.
    const unsigned long long spc = unit >= 512 ? unit / 512 : 1;
    const unsigned long long cluster = spc * 512;
    if (sectors_per_cluster != nullptr) *sectors_per_cluster = Cap(spc);
    if (bytes_per_sector != nullptr) *bytes_per_sector = 512;
    if (free_clusters != nullptr) *free_clusters = Cap(vfs.f_bavail * unit / cluster);
    if (total_clusters != nullptr) *total_clusters = Cap(vfs.f_blocks * unit / cluster);
    return TRUE;
}
