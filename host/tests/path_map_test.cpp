/*
 * Checks how a file name written with either separator, with or without a drive, becomes a local
 * path, first as text and then by opening a real file.
 */
#include "host/files/path_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/tests/temp_dir.h"

namespace {

TEST(PathMap, BothSeparatorsAndADriveMapToOneLocalPath) {
    struct Case {
        const char* written;
        const char* local;
    };
    // A drive without a separator leaves a relative name ("C:x.vtd" gives "x.vtd"), but a bare
    // "C:" gives the root.
    const Case cases[] = {
        {"sub\\job.spc", "sub/job.spc"},
        {"sub/job.spc", "sub/job.spc"},
        {"a\\b/c\\d.vtd", "a/b/c/d.vtd"},
        {"C:\\data\\x.vtd", "/data/x.vtd"},
        {"c:/data/x.vtd", "/data/x.vtd"},
        {"C:x.vtd", "x.vtd"},
        {"C:", "/"},
        {"\\\\server\\share", "//server/share"},
        {"1:\\x", "1:/x"},  // not a drive
        {"job.spc", "job.spc"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalPath(c.written), c.local) << c.written;
        // A second pass changes nothing.
        EXPECT_EQ(LocalPath(LocalPath(c.written)), LocalPath(c.written)) << c.written;
    }
    EXPECT_EQ(LocalPath(nullptr), "");
    EXPECT_EQ(LocalPath(std::string("x\\y")), "x/y");
}

TEST(PathMap, AMappedNameReachesTheFileWrittenWithTheOtherSeparator) {
    testfs::WorkDir dir{"path_map"};
    std::filesystem::create_directory("sub");
    std::ofstream("sub/job.spc") << "text";
    // Without the mapping the backslash would be an ordinary character of a POSIX file name, the
    // open would fail and `text` would stay empty.
    std::ifstream in(LocalPath("sub\\job.spc"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "text");
}

}  // namespace
