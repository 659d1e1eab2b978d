/*
 * Checks that a file is replaced as a whole or not at all. A replacement goes from Begin through
 * writes to its stream to Commit, which puts the temporary file in the target's place; Abandon, a
 * second Begin or destruction before the commit drops it instead. The tests look at the target's
 * bytes and mode, and at the names left in the directory, after success, abandonment, a failed
 * write, refused targets, a symbolic link and competing writers. Each test has a temporary
 * directory of its own, so a stray temporary file shows up as an extra name.
 */
#include "host/files/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/files/os_error.h"
#include "host/kernel/last_error.h"
#include "host/tests/file_size_limit.h"
#include "host/tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// The names in a directory: a replacement leaves no temporary file behind.
std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A whole file replaced in one go, as a writer of a small file does.
BOOL Replace(const std::string& target, const std::string& bytes) {
    FileReplacement out;
    if (!out.Begin(target.c_str())) return FALSE;
    // The count fwrite returns is not looked at here: a write that failed has to show up as a
    // failed Commit.
    std::fwrite(bytes.data(), 1, bytes.size(), out.Stream());
    return out.Commit();
}

// A stat that fails is reported without ending the test, and the zeroed structure then gives mode
// 0.
mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class FileReplaceTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return dir_ / name; }
    testfs::TempDir dir_{"file_replace"};
};

TEST_F(FileReplaceTest, CommitPutsTheWholeNewFileInPlaceWithTheOldPermissions) {
    const std::string target = Path("job.spc");
    Write(target, "old content\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    FileReplacement out;
    ASSERT_TRUE(out.Begin(target.c_str()));
    ASSERT_NE(out.Stream(), nullptr);
    // The temporary file must lie beside its target, because a rename can replace a file in one
    // step only within one file system.
    EXPECT_EQ(fs::path(out.TempPath()).parent_path(), fs::path(dir_.path()));
    std::fputs("new content\n", out.Stream());
    // Until the commit the old file is untouched.
    EXPECT_EQ(Read(target), "old content\n");
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(Read(target), "new content\n");
    // The mode comes from the file that was replaced; a newly made file would have its mode from
    // the umask.
    EXPECT_EQ(Mode(target), 0640u);
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"job.spc"});
    EXPECT_EQ(out.Stream(), nullptr);
    EXPECT_EQ(out.TempPath(), "");
    // A committed replacement is closed.
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A new file, named with '\' separators, gets the mode a new file gets.
    fs::create_directory(Path("sub"));
    std::string back = Path("sub/new.lst");
    for (char& c : back)
        if (c == '/') c = '\\';
    ASSERT_TRUE(Replace(back, "a\nb\n"));
    EXPECT_EQ(Read(Path("sub/new.lst")), "a\nb\n");
    // The umask can be read only by setting it, so the second call puts it back at once. With a
    // mask of 022 the new file must have mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(Mode(Path("sub/new.lst")), 0666u & ~mask);
    EXPECT_EQ(Names(Path("sub")), std::set<std::string>{"new.lst"});
}

TEST_F(FileReplaceTest, AnAbandonedReplacementLeavesTheOldFileAndNoTemporary) {
    const std::string target = Path("keep.dat");
    Write(target, "precious");
    {
        FileReplacement out;
        ASSERT_TRUE(out.Begin(target.c_str()));
        std::fputs("half", out.Stream());
        // The flush moves the text from the stream's buffer into the temporary file, so what is
        // abandoned is a file that really holds half the data.
        std::fflush(out.Stream());
        EXPECT_TRUE(fs::exists(out.TempPath()));
    }  // destroyed uncommitted
    EXPECT_EQ(Read(target), "precious");
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"keep.dat"});

    FileReplacement out;
    ASSERT_TRUE(out.Begin(target.c_str()));
    std::fputs("half", out.Stream());
    out.Abandon();
    EXPECT_EQ(Read(target), "precious");
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"keep.dat"});
    // A second Begin abandons the first.
    ASSERT_TRUE(out.Begin(target.c_str()));
    // The name is copied before the second Begin, after which TempPath tells of the new temporary
    // file.
    const std::string first = out.TempPath();
    ASSERT_TRUE(out.Begin(target.c_str()));
    EXPECT_NE(out.TempPath(), first);
    EXPECT_FALSE(fs::exists(first));
    out.Abandon();
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"keep.dat"});
}

// A write that fails for want of room (here: a file size limit in a child
// process) makes the commit fail; the old file stays whole.
TEST_F(FileReplaceTest, AFailedWriteLeavesTheOldFileExactlyAsItWas) {
    const std::string target = Path("big.vtd");
    const std::string old(3000, 'o');
    Write(target, old);
    // The child writes 65536 bytes under a limit of 8192. Its exit code names the step that went
    // wrong: 10 for Begin, 11 for a Commit that succeeded, 12 for an unexpected error. The support
    // code adds 125 when the limit could not be set and -1 when the child did not exit by itself.
    const int code = testfs::RunWithFileSizeLimit(8192, [&] {
        FileReplacement out;
        if (!out.Begin(target.c_str())) return 10;
        const std::string big(1 << 16, 'n');
        std::fwrite(big.data(), 1, big.size(), out.Stream());
        if (out.Commit()) return 11;
        const DWORD error = GetLastError();
        return error == ERROR_WRITE_FAULT || error == ERROR_DISK_FULL ? 0 : 12;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Read(target), old);
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"big.vtd"});
}

TEST_F(FileReplaceTest, TargetsThatCannotBeWrittenAreRefused) {
    FileReplacement out;
    EXPECT_FALSE(out.Begin(Path("missing/x.spc").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(out.Begin(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(out.Begin(""));

    fs::create_directory(Path("folder"));
    EXPECT_FALSE(out.Begin(Path("folder").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(out.Begin((Path("folder") + "/").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    const std::string locked = Path("locked.spc");
    Write(locked, "read only");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    // A rename needs write permission on the directory, not on the file it replaces, so it would
    // go through here. Begin itself has to turn the read-only target down.
    EXPECT_FALSE(out.Begin(locked.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Read(locked), "read only");

    // The rename itself fails: the target became a directory meanwhile.
    ASSERT_TRUE(out.Begin(Path("late").c_str()));
    std::fputs("text", out.Stream());
    fs::create_directory(Path("late"));
    fs::create_directory(Path("late/inside"));
    // Begin found no target and succeeded, so the directory made since then is met only at the
    // commit. The names checked below show that the failed commit also removed its temporary file.
    EXPECT_FALSE(out.Commit());
    EXPECT_TRUE(fs::is_directory(Path("late/inside")));
    EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"folder", "late", "locked.spc"}));
}

TEST_F(FileReplaceTest, ALinkStaysAndTheFileItNamesIsReplaced) {
    fs::create_directory(Path("real"));
    Write(Path("real/job.spc"), "old");
    fs::create_symlink(Path("real/job.spc"), Path("link.spc"));
    ASSERT_TRUE(Replace(Path("link.spc"), "new"));
    // A rename onto the link's own path would have put a plain file in place of the link. The
    // target has to be resolved first, and the new file put in the folder the link points into.
    EXPECT_TRUE(fs::is_symlink(Path("link.spc")));
    EXPECT_EQ(Read(Path("real/job.spc")), "new");
    EXPECT_EQ(Names(Path("real")), std::set<std::string>{"job.spc"});
}

// Writers replacing one file at once never mix their contents, and a reader
// always finds one whole file.
TEST_F(FileReplaceTest, ConcurrentReplacementsEachPutOneWholeFileInPlace) {
    const std::string target = Path("shared.lst");
    const int kWriters = 4;
    const int kRounds = 40;
    // Each writer has its own letter and its own length, 20000 to 20003 bytes, so a cut or mixed
    // file equals none of the four contents.
    auto content = [](int writer) {
        return std::string(20000 + writer, static_cast<char>('a' + writer));
    };
    // The file must exist before the reader starts: a missing file reads as empty and would be
    // counted as torn.
    ASSERT_TRUE(Replace(target, content(0)));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::string seen = Read(target);
            bool whole = false;
            for (int w = 0; w < kWriters; ++w)
                whole = whole || seen == content(w);
            if (!whole) ++torn;
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            const std::string text = content(w);
            for (int i = 0; i < kRounds; ++i)
                if (!Replace(target, text)) ++failed;
        });
    }
    for (std::thread& t : writers)
        t.join();
    // The reader is stopped after the last writer has ended, so it watches all 160 replacements.
    done = true;
    reader.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"shared.lst"});
}

}  // namespace
