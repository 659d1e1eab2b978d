/*
 * Checks small file and text helpers: reading lines with CR LF reduced to LF, raw writes through
 * stdio, shifting text in place, replacing a path's extension, and copying and moving files. The
 * file tests work in a temporary directory, where they write a file, run a helper and read the
 * bytes back. Copy and move answer 1 or 0 and leave the reason for a 0 in GetLastError, which is
 * therefore read right after the call. The text tests need no files and compare buffers instead.
 */
#include "foundation/support/file_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/kernel/last_error.h"
#include "host/tests/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class FileHelpersTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = tmp_.path(); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a helper opens it.
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so a missing target has to be checked
    // with fs::exists instead.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    testfs::TempDir tmp_{"file_helpers"};
    fs::path dir_;
};

}  // namespace

TEST_F(FileHelpersTest, FileGetLineDropsTheCarriageReturn) {
    const std::string path = Path("lines.txt");
    Write(path, "one\r\ntwo\nabcdef\r\nlast\r");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> lines;
    char buf[7];  // "abcdef" fills it; its "\r\n" comes as the next line
    while (FileGetLine(f, buf, sizeof buf) != nullptr)
        lines.emplace_back(buf);
    std::fclose(f);
    // The CR goes only when a LF follows it: "last\r" ends the file and keeps its own.
    const std::vector<std::string> expected = {"one\n", "two\n", "abcdef", "\n", "last\r"};
    EXPECT_EQ(lines, expected);

    f = std::fopen(path.c_str(), "rb");
    char two[6];
    ASSERT_NE(FileGetLine(f, two, 5), nullptr);  // "one\r" then the LF takes the CR's place
    EXPECT_STREQ(two, "one\n");
    // Getting "two" here proves that the first call consumed the LF that did not fit; left in the
    // file, it would have come back as a line of its own.
    ASSERT_NE(FileGetLine(f, two, 5), nullptr);
    EXPECT_STREQ(two, "two\n");
    EXPECT_EQ(FileGetLine(f, two, 1), nullptr);
    std::fclose(f);
}

TEST_F(FileHelpersTest, StdioWrappersWriteTheirBytes) {
    const std::string path = Path("out.txt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileWriteBlock(f, "ab\0c", 4), 4u);
    EXPECT_EQ(FilePutNewline(f), 1);
    EXPECT_EQ(FilePutFormFeed(f), 1);
    std::fclose(f);
    // The explicit length of 6 keeps the NUL and what follows it in the comparison.
    EXPECT_EQ(Read(path), std::string("ab\0c\n\f", 6));
}

TEST(TextShift, DropLeadingAndPadLeft) {
    struct Case {
        const char* text;
        int n;
        const char* expected;
    } drops[] = {{"abcdef", 2, "cdef"},
                 {"abc", 3, ""},
                 {"abc", 9, ""},
                 {"abc", 0, "abc"},
                 {"abc", -1, "abc"}};
    for (const Case& c : drops) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s", c.text);
        TextDropLeading(buf, c.n);
        EXPECT_STREQ(buf, c.expected) << c.text << " " << c.n;
    }
    // TextPadLeft is not told the buffer's size, so the caller must provide the room: here 3 + 1 +
    // 3 characters and the NUL take 8 of the 16 bytes.
    char buf[16] = "abc";
    TextPadLeft(buf, 1, '"');
    EXPECT_STREQ(buf, "\"abc");
    TextPadLeft(buf, 3, ' ');
    EXPECT_STREQ(buf, "   \"abc");
    char empty[4] = "";
    TextPadLeft(empty, 2, '*');
    EXPECT_STREQ(empty, "**");
}

TEST(ReplaceFileExt, Table) {
    struct Case {
        const char* path;
        const char* ext;
        std::size_t size;
        int result;
        const char* expected;
    } cases[] = {
        {"macrospec.spc", ".vtd", 64, 0, "macrospec.vtd"},
        {"macrospec", ".ifs", 64, 0, "macrospec.ifs"},
        {"C:\\dir.x\\name", ".log", 64, 0, "C:\\dir.x\\name.log"},
        {"/tmp/a.b/c.d.e", ".f", 64, 0, "/tmp/a.b/c.d.f"},
        {"dir/name.txt", "", 64, 0, "dir/name"},
        {"a.txt", ".longer", 8, -1, "a.txt"},  // 8 characters and the NUL: too long
        {"a.txt", ".long", 8, 0, "a.long"},
        {"abcdefgh", ".x", 8, -1, "abcdefgh"},  // not terminated within its size
    };
    // An extension starts at the last dot of the last path component, so the dot in "dir.x" does
    // not count and ".log" is appended. A failure leaves the path as it was. buf has 64 bytes
    // whatever size is passed, which lets "abcdefgh" have its NUL just beyond the 8 it declares.
    for (const Case& c : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.path);
        EXPECT_EQ(ReplaceFileExt(buf, c.size, c.ext), c.result) << c.path << c.ext;
        EXPECT_STREQ(buf, c.expected) << c.path << c.ext;
    }
    char buf[8] = "x";
    EXPECT_EQ(ReplaceFileExt(nullptr, 8, ".a"), -1);
    EXPECT_EQ(ReplaceFileExt(buf, 8, nullptr), -1);
}

// An extension taken from the path's own buffer, overlapping where it goes.
TEST(ReplaceFileExt, ExtensionInsideThePath) {
    char buf[16] = "ab.cdef";
    ASSERT_EQ(ReplaceFileExt(buf, sizeof buf, buf + 3), 0);
    EXPECT_STREQ(buf, "abcdef");
    char tail[16] = "name.x.yz";
    // The last dot is at index 6 and the extension is read from index 4, so a plain front-to-back
    // copy would overwrite characters, and the NUL, before reading them.
    ASSERT_EQ(ReplaceFileExt(tail, sizeof tail, tail + 4), 0);  // ".x.yz" over "name.x.yz"
    EXPECT_STREQ(tail, "name.x.x.yz");
}

TEST_F(FileHelpersTest, CopyHonoursFailIfExists) {
    const std::string src = Path("src.bin");
    const std::string dst = Path("dst.bin");
    std::string big(200000, 'q');
    big[12345] = '\0';
    Write(src, big);
    EXPECT_EQ(SysCopyFile(src.c_str(), dst.c_str(), 1), 1);
    EXPECT_EQ(Read(dst), big);

    Write(dst, "old");
    EXPECT_EQ(SysCopyFile(src.c_str(), dst.c_str(), 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Read(dst), "old");
    EXPECT_EQ(SysCopyFile(src.c_str(), dst.c_str(), 0), 1);
    EXPECT_EQ(Read(dst), big);

    EXPECT_EQ(SysCopyFile(Path("missing").c_str(), dst.c_str(), 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A directory is refused as a source, and no target may be left behind by the attempt.
    EXPECT_EQ(SysCopyFile(dir_.string().c_str(), Path("dircopy").c_str(), 0), 0);
    EXPECT_FALSE(fs::exists(Path("dircopy")));
    // Backslashes are separators.
    std::string back = Path("back.bin");
    for (char& c : back)
        if (c == '/') c = '\\';
    EXPECT_EQ(SysCopyFile(src.c_str(), back.c_str(), 1), 1);
    EXPECT_EQ(Read(Path("back.bin")), big);
}

TEST_F(FileHelpersTest, MoveNeverReplacesTheTarget) {
    const std::string a = Path("a.txt");
    const std::string b = Path("b.txt");
    Write(a, "alpha");
    EXPECT_EQ(SysMoveFile(a.c_str(), b.c_str()), 1);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(Read(b), "alpha");

    Write(a, "second");
    EXPECT_EQ(SysMoveFile(a.c_str(), b.c_str()), 0);
    // Move reports ERROR_ALREADY_EXISTS where copy reports ERROR_FILE_EXISTS for a target that is
    // there, so a caller handling both needs both codes.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Read(a), "second");
    EXPECT_EQ(Read(b), "alpha");
    EXPECT_EQ(SysMoveFile(Path("none").c_str(), Path("c.txt").c_str()), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Copying a file onto itself (under any spelling of its name, or through a
// hard link to it) must leave its bytes alone rather than truncate it first.
TEST_F(FileHelpersTest, CopyOntoItselfKeepsTheFile) {
    const std::string src = Path("self.bin");
    const std::string body(70000, 's');
    Write(src, body);
    const std::string linked = Path("linked.bin");
    // The hard link is the same file under an unrelated name, and the "." path below is a second
    // spelling, so comparing path texts would miss both.
    ASSERT_EQ(::link(src.c_str(), linked.c_str()), 0);
    const std::string dotted = (dir_ / "." / "self.bin").string();
    for (const std::string& target : {src, dotted, linked}) {
        // Cleared so that a nonzero error afterwards must come from this copy.
        SetLastError(0);
        EXPECT_EQ(SysCopyFile(src.c_str(), target.c_str(), 0), 0) << target;
        EXPECT_NE(GetLastError(), 0u) << target;
        EXPECT_EQ(Read(src), body) << target;
    }
    EXPECT_EQ(SysCopyFile(src.c_str(), src.c_str(), 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Read(src), body);
}
