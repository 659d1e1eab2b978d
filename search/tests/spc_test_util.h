// Test helpers for the user specification and engine file tests: a fresh
// temporary directory that is also the working directory while the test
// runs (engine files live in the working directory), and fixture access.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "foundation/storage/rec_list.h"
#include "host/tests/temp_dir.h"
#include "search/spec/engine_defs.h"
#include "search/spec/user_spec.h"
#include "search/tests/scrambled.h"

namespace spectest {

inline std::string FixturePath(const std::string& name) {
    return (std::filesystem::path(SEARCH_FIXTURE_DIR) / name).string();
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Fixture(const std::string& name) {
    return ReadFile(FixturePath(name));
}

// The names in a directory: a save leaves no temporary file behind.
inline std::set<std::string> DirNames(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// The engine file and the full specification as "job.spc" (at spc, when
// given) in dir.
inline void WriteFullFixtures(const testfs::TempDir& dir, const char* spc = "job.spc") {
    WriteFile(dir / "engine2.une", Fixture("engines.une"));
    WriteFile(dir / spc, Fixture("full.spc"));
}

// Entry n of a record list as text ("?" when it cannot be read).
inline std::string ListEntry(RecList* list, std::uint32_t n) {
    EXPECT_EQ(RecListGoto(list, n), 0);
    int len = 0;
    const std::uint8_t* p = RecListGet(list, &len, nullptr, 0);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len)) : "?";
}

// A fresh directory made the working directory; the old one comes back and
// the directory goes at the end.
using WorkDir = testfs::WorkDir;

// Frees whatever specification is current at the end of a test.
struct CurrentReset {
    ~CurrentReset() {
        if (search::UserSpec* s = search::CurrentUserSpec()) search::UserSpecFree(s);
    }
};

}  // namespace spectest
