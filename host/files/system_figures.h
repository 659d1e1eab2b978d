// Figures about the machine (memory, disk space) as the platform's code asks
// for them: 32-bit figures that saturate instead of wrapping, paths with '\'
// or '/'. Whole-file operations (copy, move, delete) are in files.h.
#pragma once

#include "host/base/win_types.h"

struct MEMORYSTATUS {
    DWORD dwLength;         // size of this record
    DWORD dwMemoryLoad;     // percent of physical memory in use
    DWORD dwTotalPhys;      // bytes of physical memory
    DWORD dwAvailPhys;      // bytes of physical memory available
    DWORD dwTotalPageFile;  // bytes that can be committed: physical memory + swap
    DWORD dwAvailPageFile;  // bytes that can still be committed
    DWORD dwTotalVirtual;   // bytes of the 32-bit program's address space
    DWORD dwAvailVirtual;   // bytes of it still free
};

// Fills `status` from /proc/meminfo; every byte figure is capped at
// 0xFFFFFFFF. With /proc unreadable the figures are 0 and the load 100.
void GlobalMemoryStatus(MEMORYSTATUS* status);

// The same figures from the text of a /proc/meminfo file (lines "Name: n kB";
// MemFree stands in for a missing MemAvailable).
void MemoryStatusFromMeminfo(const char* meminfo, MEMORYSTATUS* status);

// The free and total space of the file system holding `root` (null: the
// current directory), as 512-byte sectors per cluster and clusters, each
// capped at 0xFFFFFFFF. FALSE with the error code when the path is not found.
[[nodiscard]] BOOL GetDiskFreeSpace(const char* root, DWORD* sectors_per_cluster,
                                    DWORD* bytes_per_sector, DWORD* free_clusters,
                                    DWORD* total_clusters);
