// The one mapping from a file name as the system writes it to the path the
// local file system takes. The system's code, its files and its users name
// files with '\' or '/' between the parts, and may begin a name with a drive
// letter:
//
//   written            local path
//   "sub\job.spc"      "sub/job.spc"
//   "sub/job.spc"      "sub/job.spc"
//   "C:\data\x.vtd"    "/data/x.vtd"   a drive names the root
//   "C:x.vtd"          "x.vtd"
//
// Every file name the system opens, makes, renames or removes passes through
// LocalPath on its way to the file system, once, just before the call that
// uses it (a second pass changes nothing). Names that are not file names (a
// registry key path, a URL) never do.
#pragma once

#include <string>

// `path` with every '\' turned into '/' and a leading drive letter and colon
// dropped. A null path gives "".
std::string LocalPath(const char* path);
inline std::string LocalPath(const std::string& path) {
    return LocalPath(path.c_str());
}
