/*
 * Checks a registry store that keeps its keys under the directory named by PELINAR_REGISTRY_DIR.
 * The fixture points that variable at a temporary directory, then installs an applet name and a
 * company, since these two make up the path behind the application-key calls. Tests go in through
 * three doors to the same store: application strings, open key handles and numbered slots. Two of
 * them start this program again as a child process, which inherits the variable and so works on
 * the same directory, and the exit code carries the child's result back.
 */
#include "foundation/registry/registry.h"
#include "host/tests/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// The name TestApplet hands out. Tests assign it to switch application keys without installing
// another provider, and SetUp puts it back because it outlives a single test.
const char* g_applet = "ORDERS";

void TestApplet(char* buffer, std::size_t size) {
    std::snprintf(buffer, size, "%s", g_applet);
}

// A fresh registry directory per test; the store reads the variable on
// every call.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = tmp_.path();
        ::setenv("PELINAR_REGISTRY_DIR", dir_.c_str(), 1);
        g_applet = "ORDERS";
        RegSetAppletNameProvider(TestApplet);
        RegSetCompany("Quenvale");
    }
    void TearDown() override { RegSetAppletNameProvider(nullptr); }

    // Runs this test program again as another process, in mode `mode` of
    // RegistryChild.Run, against the same registry directory.
    int RunChild(const char* mode) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("REGISTRY_TEST_CHILD", mode, 1);
            // Writable arrays, because execve takes an array of non-const char pointers and a
            // string literal would need a cast.
            char filter[] = "--gtest_filter=RegistryChild.Run";
            char brief[] = "--gtest_brief=1";
            char* argv[] = {const_cast<char*>("/proc/self/exe"), filter, brief, nullptr};
            ::execve("/proc/self/exe", argv, environ);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The child's main is expected to return nonzero when an expectation fails, so 0 means it
        // passed. 127 means execve did not start the program, and -1 that the child ended by a
        // signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testfs::TempDir tmp_{"registry"};
    fs::path dir_;
};

// The buffer has one byte more than the size passed on, and that '#' shows any write past the end.
// A refused path comes back as "<0:...>" around the text left in the buffer, so "<0:>" also proves
// that the buffer was emptied.
std::string MakePath(const char* subkey, std::size_t size = 600) {
    std::vector<char> buf(size + 1, '#');
    const int ok = RegMakePath(buf.data(), size, subkey);
    EXPECT_EQ(buf[size], '#');
    return ok ? std::string(buf.data()) : "<0:" + std::string(buf.data()) + ">";
}

}  // namespace

TEST_F(RegistryTest, PathOfTheApplicationKey) {
    EXPECT_EQ(MakePath("Settings"), "Software\\Quenvale\\ORDERS\\Settings");
    // A single space counts as no name, just like an empty name or no provider at all; the path
    // then uses UnknownApplet.
    g_applet = " ";
    EXPECT_EQ(MakePath("Settings"), "Software\\Quenvale\\UnknownApplet\\Settings");
    g_applet = "";
    EXPECT_EQ(MakePath("x"), "Software\\Quenvale\\UnknownApplet\\x");
    RegSetAppletNameProvider(nullptr);
    EXPECT_EQ(MakePath("x"), "Software\\Quenvale\\UnknownApplet\\x");
    RegSetAppletNameProvider(TestApplet);
    g_applet = "trawlix";

    // 128 characters is the longest company accepted. One more, an empty text or a null pointer
    // returns 0 and keeps the company set before.
    const std::string c128(128, 'c');
    EXPECT_EQ(RegSetCompany(c128.c_str()), 1);
    EXPECT_EQ(MakePath("s"), "Software\\" + c128 + "\\trawlix\\s");
    EXPECT_EQ(RegSetCompany(std::string(129, 'd').c_str()), 0);
    EXPECT_EQ(RegSetCompany(""), 0);
    EXPECT_EQ(RegSetCompany(nullptr), 0);
    EXPECT_EQ(MakePath("s"), "Software\\" + c128 + "\\trawlix\\s");  // unchanged
    EXPECT_EQ(RegSetCompany("Ferrowen"), 1);
    EXPECT_EQ(MakePath("s"), "Software\\Ferrowen\\trawlix\\s");
    // "Software\Ferrowen\trawlix\s" is 27 characters: 28 bytes fit, 27 do not.
    EXPECT_EQ(MakePath("s", 28), "Software\\Ferrowen\\trawlix\\s");
    EXPECT_EQ(MakePath("s", 27), "<0:>");
}

TEST_F(RegistryTest, StringReadsAndWrites) {
    EXPECT_EQ(RegSetAppString("Settings", "Greeting", "hello"), 1);
    char buf[16];
    // The size goes in as the room in the buffer and comes out as the bytes the text needs, its
    // NUL included. A caller refused for lack of room can therefore retry with the returned 6.
    DWORD size = 5;  // one byte short of "hello" and its NUL
    std::memcpy(buf, "zzzzzzzz", 8);
    EXPECT_EQ(RegGetAppString("Settings", "Greeting", buf, &size), 0);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(buf[0], '\0');
    size = 6;
    EXPECT_EQ(RegGetAppString("Settings", "Greeting", buf, &size), 1);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(size, 6u);

    // A missing value also fails, but with size 0, which tells it apart from a buffer that is too
    // small.
    size = sizeof buf;
    std::memcpy(buf, "zzzzzzzz", 8);
    EXPECT_EQ(RegGetAppString("Settings", "Missing", buf, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buf[0], '\0');
    size = sizeof buf;
    EXPECT_EQ(RegGetAppString("NoSuchKey", "Greeting", buf, &size), 0);
    EXPECT_EQ(buf[0], '\0');

    // The key is the application's own: another applet does not see it.
    g_applet = "OTHER";
    size = sizeof buf;
    EXPECT_EQ(RegGetAppString("Settings", "Greeting", buf, &size), 0);
}

// A text read through the application's key always ends inside the buffer,
// whatever type the value was stored with: another program may have stored
// bytes without a NUL that fill the buffer exactly.
TEST_F(RegistryTest, AppStringIsTerminatedWhateverTheType) {
    // RegMakePath gives the same path RegGetAppString uses, so raw bytes can be planted with
    // RegSetValueExA where the application call will look.
    char path[256];
    ASSERT_EQ(RegMakePath(path, sizeof path, "Raw"), 1);
    const HKEY key = RegKeyCreate(2, path);
    ASSERT_NE(key, 0u);
    const auto* bytes = reinterpret_cast<const BYTE*>("hello");
    ASSERT_EQ(RegSetValueExA(key, "Binary", 0, REG_BINARY, bytes, 5), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Bare", 0, REG_SZ, bytes, 5), ERROR_SUCCESS);
    EXPECT_EQ(RegKeyClose(key), ERROR_SUCCESS);
    for (const char* name : {"Binary", "Bare"}) {
        std::vector<char> exact(5, 'z');  // room for the bytes, none for a NUL
        // The 5 stored bytes would fit, but the added NUL makes 6, so the call must refuse instead
        // of returning text without an end.
        DWORD size = 5;
        EXPECT_EQ(RegGetAppString("Raw", name, exact.data(), &size), 0) << name;
        EXPECT_EQ(size, 6u) << name;
        EXPECT_EQ(exact[0], '\0') << name;
        char roomy[8];
        std::memset(roomy, 'z', sizeof roomy);
        size = sizeof roomy;
        EXPECT_EQ(RegGetAppString("Raw", name, roomy, &size), 1) << name;
        EXPECT_STREQ(roomy, "hello") << name;
    }
}

TEST_F(RegistryTest, KeysSlotsAndWords) {
    const HKEY key = RegKeyCreate(2, "Software\\Quenvale\\ORDERS\\Words");
    ASSERT_NE(key, 0u);
    EXPECT_EQ(RegKeySetDword(key, "Count", 0xA1B2C3D4u), 1);
    DWORD v = 0;
    EXPECT_EQ(RegKeyGetDword(key, "Count", &v), 1);
    EXPECT_EQ(v, 0xA1B2C3D4u);
    EXPECT_EQ(RegKeyGetDword(key, "Nothing", &v), 0);
    EXPECT_EQ(RegKeySetString(key, "Name", "a longer text"), 1);
    EXPECT_EQ(RegKeyGetDword(key, "Name", &v), 0);  // does not fit 4 bytes

    // The word is stored little-endian, whatever reads it.
    BYTE raw[4];
    DWORD size = sizeof raw;
    EXPECT_EQ(RegKeyReadValue(key, "Count", raw, &size), 1);
    EXPECT_EQ(size, 4u);
    // 0xA1B2C3D4 is stored as D4 C3 B2 A1, lowest byte first.
    EXPECT_EQ(raw[0], 0xD4);
    EXPECT_EQ(raw[3], 0xA1);

    // A string stored without its NUL is terminated inside the buffer.
    ASSERT_EQ(RegSetValueExA(key, "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3),
              ERROR_SUCCESS);
    char text[8];
    size = 3;
    EXPECT_EQ(RegKeyReadValue(key, "Bare", text, &size), 0);
    EXPECT_EQ(size, 4u);
    size = sizeof text;
    std::memset(text, 'z', sizeof text);
    EXPECT_EQ(RegKeyReadValue(key, "Bare", text, &size), 1);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(RegKeyClose(key), ERROR_SUCCESS);

    // Through a slot.
    const int slot = RegOpenSlot("Software\\Quenvale\\ORDERS\\Words");
    ASSERT_GT(slot, 0);
    size = sizeof text;
    EXPECT_EQ(RegSlotReadValue(slot, "Name", text, &size), 0);  // 14 bytes needed
    EXPECT_EQ(size, 14u);
    // "short" needs 6 bytes with its NUL and fits the 8-byte buffer that was too small for the old
    // text.
    EXPECT_EQ(RegSlotSetString(slot, "Name", "short"), 1);
    size = sizeof text;
    EXPECT_EQ(RegSlotReadValue(slot, "Name", text, &size), 1);
    EXPECT_STREQ(text, "short");
    RegCloseSlot(slot);
    size = sizeof text;
    EXPECT_EQ(RegSlotReadValue(slot, "Name", text, &size), 0);  // the slot holds nothing now
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(RegSlotSetString(slot, "Name", "x"), 0);
    // Numbers outside 1 to kRegSlotCount - 1, at both ends; closing them must simply return.
    RegCloseSlot(0);
    RegCloseSlot(-3);
    RegCloseSlot(kRegSlotCount);
}

TEST_F(RegistryTest, RootsAreSeparate) {
    const HKEY classes = RegKeyCreate(1, "Shared\\Path");
    const HKEY user = RegKeyCreate(2, "Shared\\Path");
    const HKEY other = RegKeyCreate(77, "Shared\\Path");  // any other number: current user
    const HKEY machine = RegKeyCreate(3, "Shared\\Path");
    const HKEY users = RegKeyCreate(4, "Shared\\Path");
    ASSERT_TRUE(classes && user && other && machine && users);
    // Every root gets its number before any is read back. If two roots shared a key, the later
    // write would show in the earlier one. Nothing is written through other, so its 2 can only
    // come from user.
    EXPECT_EQ(RegKeySetDword(classes, "v", 1), 1);
    EXPECT_EQ(RegKeySetDword(user, "v", 2), 1);
    EXPECT_EQ(RegKeySetDword(machine, "v", 3), 1);
    EXPECT_EQ(RegKeySetDword(users, "v", 4), 1);
    DWORD v = 0;
    EXPECT_EQ(RegKeyGetDword(other, "v", &v), 1);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(RegKeyGetDword(classes, "v", &v), 1);
    EXPECT_EQ(v, 1u);
    for (HKEY k : {classes, user, other, machine, users})
        RegKeyClose(k);
}

TEST_F(RegistryTest, ValuesCrossProcesses) {
    // Written before the child starts, because the child reads it first. RunChild waits for the
    // child to end, so the answer can be read straight after.
    EXPECT_EQ(RegSetAppString("Shared", "FromParent", "written by the parent"), 1);
    EXPECT_EQ(RunChild("read-and-write"), 0);
    char buf[64];
    DWORD size = sizeof buf;
    EXPECT_EQ(RegGetAppString("Shared", "FromChild", buf, &size), 1);
    EXPECT_STREQ(buf, "written by the child");
}

TEST_F(RegistryTest, SlotAllocationInAFreshProcess) {
    // The slot table belongs to the process, and other tests may already have used slots here. The
    // child starts with none taken, so exact numbers can be expected.
    EXPECT_EQ(RunChild("slots"), 0);
}

// The other process of the tests above; it does nothing in a normal run.
TEST(RegistryChild, Run) {
    // A plain TEST on purpose: the fixture's SetUp would point the variable at a new directory and
    // hide what the parent wrote.
    const char* mode = ::getenv("REGISTRY_TEST_CHILD");
    if (mode == nullptr) GTEST_SKIP() << "runs only as the child of another test";
    // execve replaced the whole program image, so the provider must be installed again, and
    // g_applet is back at "ORDERS". No company is set here, so the parent's value is found only if
    // the company in force without that call is also Quenvale.
    RegSetAppletNameProvider(TestApplet);
    if (std::strcmp(mode, "read-and-write") == 0) {
        char buf[64];
        DWORD size = sizeof buf;
        EXPECT_EQ(RegGetAppString("Shared", "FromParent", buf, &size), 1);
        EXPECT_STREQ(buf, "written by the parent");
        EXPECT_EQ(RegSetAppString("Shared", "FromChild", "written by the child"), 1);
    } else if (std::strcmp(mode, "slots") == 0) {
        // A key the store refuses takes no slot.
        const std::string dir = ::getenv("PELINAR_REGISTRY_DIR");
        ::setenv("PELINAR_REGISTRY_DIR", "/dev/null/registry", 1);
        // /dev/null is not a directory, so no key can be made below it. The loop that follows must
        // still start at 1.
        EXPECT_EQ(RegOpenSlot("Software\\Refused"), 0);
        ::setenv("PELINAR_REGISTRY_DIR", dir.c_str(), 1);
        // 199 slots in order, slot 0 never; then the first free one.
        for (int i = 1; i < kRegSlotCount; ++i)
            ASSERT_EQ(RegOpenSlot("Software\\S"), i);
        // Opening one key again and again took a new slot each time; with none left the answer is
        // 0.
        EXPECT_EQ(RegOpenSlot("Software\\S"), 0);
        RegCloseSlot(7);
        RegCloseSlot(150);
        EXPECT_EQ(RegOpenSlot("Software\\S"), 7);
        EXPECT_EQ(RegOpenSlot("Software\\S"), 150);
        EXPECT_EQ(RegOpenSlot("Software\\S"), 0);
        for (int i = 1; i < kRegSlotCount; ++i)
            RegCloseSlot(i);
        EXPECT_EQ(RegOpenSlot("Software\\S"), 1);
    } else {
        // Fails the child, so a mistyped mode reaches the parent as a nonzero exit code.
        ADD_FAILURE() << "unknown mode " << mode;
    }
}
