/*
 * Runs the registry calls against a store kept in one real file and checks what comes back through
 * handles, through the raw bytes of the file and from other threads and processes. The fixture
 * names a directory of its own in the environment before the first registry call. Some tests build
 * or damage a file image by hand and so pin down the format: a magic, a little-endian entry count,
 * the entries, then a checksum of all that precedes it. Handles stay open while the file changes
 * behind them, so later calls have to look at the file again.
 */
#include "host/files/registry_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "host/tests/peer_util.h"

namespace {

class RegistryStoreTest : public ::testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body, so no test goes on without a
    // directory of its own. The reg folder is named but not made; the store makes it.
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        setenv("PELINAR_REGISTRY_DIR", (dir_.path() + "/reg").c_str(), 1);
    }

    // EXPECT is used because the ASSERT forms return without a value, which does not compile in a
    // function that returns a handle. After a failure the test goes on with the handle as the call
    // left it.
    HKEY Create(const char* path, DWORD sam = KEY_ALL_ACCESS) {
        HKEY key = 0;
        EXPECT_EQ(
            RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, sam, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }

    // Puts a right checksum at the end of a file image, so that damage past
    // the checksum reaches the parser's own checks.
    static std::vector<BYTE> Sealed(std::vector<BYTE> img) {
        // FNV-1a in 32 bits; the product wraps, which is defined for unsigned types. The damage
        // test compares the result with a file the store wrote, so a change to the store's
        // checksum shows up there.
        std::uint32_t h = 2166136261u;
        // The image must already hold four spare bytes at its end, because the sum overwrites them
        // and is not appended. In an image of 43 bytes, bytes 0 to 38 are hashed and 39 to 42 take
        // the sum.
        for (std::size_t i = 0; i + 4 < img.size(); ++i)
            h = (h ^ img[i]) * 16777619u;
        // Lowest byte first: a sum of 0x11223344 is stored as 44 33 22 11.
        for (int i = 0; i < 4; ++i)
            img[img.size() - 4 + static_cast<std::size_t>(i)] = static_cast<BYTE>(h >> (8 * i));
        return img;
    }

    // The stream makes no directories, so a registry call must have written to the store before
    // this is used on its file.
    static void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }

    // Iterators over the stream buffer take each byte as it is, where formatted ones would skip
    // whitespace. A file that cannot be opened gives an empty vector.
    static std::vector<BYTE> ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The framework builds a new fixture object for each test, so keys of one test are not seen by
    // the next.
    peer::TempDir dir_;
};

TEST_F(RegistryStoreTest, ValuesOfEachTypeReadBackAcrossHandles) {
    DWORD disposition = 0;
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quenvale\\ORDERS\\Settings", 0, nullptr,
                             0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const char text[] = "hello world";
    const DWORD number = 0xDEADBEEF;
    // The first byte is 0, so code that measured the data as text would keep nothing of it. The
    // length has to come from the size argument.
    const BYTE blob[] = {0, 1, 2, 0, 255};
    ASSERT_EQ(
        RegSetValueEx(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Reopened with another spelling of the path: names compare without case.
    HKEY again = 0;
    // The trailing backslash must not count as a further, empty key name.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\QUENVALE\\orders\\settings\\", 0, KEY_READ,
                           &again),
              ERROR_SUCCESS);
    BYTE buf[64];
    // The size goes in as the room in the buffer and comes out as the bytes stored, so it is set
    // again before each query. Left at 4 after the number, it would be too small for the 5 bytes
    // of the blob.
    DWORD type = 0, size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(again, "text", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof text);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), text);
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(again, "NUMBER", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    DWORD read_number = 0;
    // Copied out because a byte buffer promises no alignment for a DWORD.
    std::memcpy(&read_number, buf, 4);
    EXPECT_EQ(read_number, number);
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(again, "Blob", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    ASSERT_EQ(size, sizeof blob);
    EXPECT_EQ(std::memcmp(buf, blob, sizeof blob), 0);

    // Creating an existing key opens it; its parents exist too.
    HKEY parent = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Quenvale", 0, KEY_READ, &parent),
              ERROR_SUCCESS);
    // The disposition still says "created" from the first call, so the check that follows also
    // proves that opening an existing key writes it.
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quenvale\\ORDERS\\Settings", 0, nullptr,
                             0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, ShortBufferGivesMoreDataAndTheSizeNeeded) {
    HKEY key = Create("App");
    const char text[] = "0123456789";  // 11 bytes with the NUL
    ASSERT_EQ(RegSetValueEx(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    BYTE buf[16];
    // A known fill shows whether the buffer was touched: the text begins with '0', so copying even
    // one byte would replace the leading 'x'.
    std::memset(buf, 'x', sizeof buf);
    DWORD size = 10;  // one byte short
    EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(buf[0], 'x');  // nothing copied
    size = 0;
    // Without a buffer the call only asks for the size, and it succeeds even though the size
    // passed in is 0, unlike the short buffer above.
    EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 11u);
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueEx(key, "missing", nullptr, nullptr, buf, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, DefaultValueThroughRegQueryValue) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    char buf[64];
    LONG size = sizeof buf;
    // A key without a default value reads as an empty text.
    ASSERT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", buf, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, "");
    // 12 characters and the NUL, so 13 bytes are stored and reported.
    const char cmd[] = "browser \"%1\"";
    // A null name selects the key's default value, the one RegQueryValue reads by path without an
    // open handle.
    ASSERT_EQ(
        RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(cmd), sizeof cmd),
        ERROR_SUCCESS);
    size = sizeof buf;
    ASSERT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", buf, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buf, cmd);
    EXPECT_EQ(size, static_cast<LONG>(sizeof cmd));
    // Too few for the 13 bytes, yet the call must report 13, so that a caller can make room and
    // ask again.
    size = 4;
    EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", buf, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, static_cast<LONG>(sizeof cmd));
    // The same path under another root is another key.
    size = sizeof buf;
    EXPECT_EQ(RegQueryValue(HKEY_CURRENT_USER, "http\\shell\\open\\command", buf, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, EachRootKeepsItsOwnKeys) {
    const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CLASSES_ROOT};
    for (HKEY root : roots) {
        HKEY key = 0;
        ASSERT_EQ(RegCreateKeyEx(root, "Software\\Quenvale\\Same", 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The root's own number is the mark. If the roots shared one set of keys, each would read
        // back as the last root written, and the check in the second loop would name the wrong
        // one.
        const DWORD mark = root;
        ASSERT_EQ(RegSetValueEx(key, "Which", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mark),
                                sizeof mark),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    // Read back after all were written: each root still holds its own value.
    for (HKEY root : roots) {
        HKEY key = 0;
        ASSERT_EQ(RegOpenKeyEx(root, "Software\\Quenvale\\Same", 0, KEY_READ, &key), ERROR_SUCCESS)
            << root;
        DWORD got = 0, type = 0, size = sizeof got;
        ASSERT_EQ(
            RegQueryValueEx(key, "Which", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size),
            ERROR_SUCCESS)
            << root;
        EXPECT_EQ(got, root);
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    // A key made under one root is not there under another.
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "OnlyMachine", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    for (HKEY other : {HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT})
        EXPECT_EQ(RegOpenKeyEx(other, "OnlyMachine", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
            << other;
}

TEST_F(RegistryStoreTest, HandleAndAccessErrors) {
    HKEY key = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Nowhere", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, 0u);
    HKEY writable = Create("Here");
    HKEY read_only = 0;
    // Rights belong to the handle, not to the key: the same key is open with full access through
    // the other handle, yet a write through this one must fail.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Here", 0, KEY_QUERY_VALUE, &read_only),
              ERROR_SUCCESS);
    const DWORD v = 1;
    EXPECT_EQ(RegSetValueEx(read_only, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
              ERROR_ACCESS_DENIED);
    // Once closed, the number must be refused for a second close as well as for a write. The other
    // handle to the same key stays valid and is closed at the end.
    ASSERT_EQ(RegCloseKey(writable), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(writable), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueEx(writable, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
              ERROR_INVALID_HANDLE);
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueEx(12345, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(read_only), ERROR_SUCCESS);
}

// The handle is opened while the file is good and kept through all the cases, so the damage is
// noticed only if the calls read the file again.
TEST_F(RegistryStoreTest, DamagedFileIsReportedAndNeverOverwritten) {
    HKEY key = Create("Keep");
    const DWORD v = 7;
    ASSERT_EQ(RegSetValueEx(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
              ERROR_SUCCESS);
    const std::string file = RegistryFilePath();
    std::vector<BYTE> good = ReadFile(file);
    // The offsets below rely on this layout: magic at 0, entry count at 4, then the first entry
    // with its kind at 8, root at 9, path length at 10 and path from 12.
    ASSERT_GT(good.size(), 20u);

    struct Damage {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<BYTE> flipped = good;
    // Turns the K of "Keep" (0x4B) into 0x0B. No length changes, so it is the checksum that has to
    // notice.
    flipped[12] ^= 0x40;
    std::vector<BYTE> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<BYTE> huge_count = good;
    // Little-endian 0x7FFFFFFF. A reader that reserved room for that many entries before checking
    // the count against the file size would ask for gigabytes.
    huge_count[4] = 0xFF, huge_count[5] = 0xFF, huge_count[6] = 0xFF, huge_count[7] = 0x7F;
    // The same damage with the checksum made right again: the parser's own
    // bounds must refuse it.
    ASSERT_EQ(Sealed(good), good);
    std::vector<BYTE> sealed_count = Sealed(huge_count);
    std::vector<BYTE> long_data = good;  // the value's data length, 4 bytes before the data
    // Counted from the end: 4 bytes of checksum, 4 of data, then the top byte of the length. The
    // length goes from 4 to 0x7F000004.
    long_data[good.size() - 4 - 4 - 1] = 0x7F;
    long_data = Sealed(long_data);
    std::vector<BYTE> long_path = good;  // the first entry's key path length
    // A length of 65535, the most its two bytes can hold, in a file far shorter than that.
    long_path[10] = 0xFF, long_path[11] = 0xFF;
    long_path = Sealed(long_path);
    std::vector<BYTE> short_count = good;  // entries left over after the count
    // With a count of 1 the reader is done after the key and the value's entry is left unread.
    // Accepting such a file would silently hide the value.
    short_count[4] = 1, short_count[5] = 0, short_count[6] = 0, short_count[7] = 0;
    short_count = Sealed(short_count);
    const Damage cases[] = {{"one byte flipped", flipped},
                            {"cut in half", cut},
                            {"count too large", huge_count},
                            {"count too large, checksum right", sealed_count},
                            {"data length past the end, checksum right", long_data},
                            {"key path length past the end, checksum right", long_path},
                            {"count too small, checksum right", short_count},
                            {"empty", {}},
                            {"magic only", {'P', 'R', 'G', '1'}}};
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        {
            // The inner block closes the stream, so the bytes have reached the file before the
            // next registry call reads it.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(d.bytes.data()),
                      static_cast<long>(d.bytes.size()));
        }
        DWORD size = 4;
        BYTE buf[4];
        // The read and the write must both fail. If damage were taken for an empty store, the
        // write would replace the file and what could still be recovered from it.
        EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, buf, &size),
                  static_cast<LONG>(ERROR_BADDB));
        EXPECT_EQ(RegSetValueEx(key, "w", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
                  static_cast<LONG>(ERROR_BADDB));
        EXPECT_EQ(ReadFile(file), d.bytes);  // left for the user to recover
    }
    // The last damaged image is still in place, so closing a handle must not depend on a readable
    // file.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// A store of many keys (as a hostile or runaway file may hold) is read in
// one pass: every key is found and the value of the last one reads back.
TEST_F(RegistryStoreTest, ValueTooLargeForTheFileIsRefusedAndLosesNothing) {
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quenvale\\ORDERS", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD kept = 7;
    ASSERT_EQ(RegSetValueEx(key, "Kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kept), 4),
              ERROR_SUCCESS);
    const std::vector<BYTE> before = ReadFile(RegistryFilePath());
    // Past the largest file the reader accepts: a write that succeeded here
    // would make every later call fail on a file it refuses. The data lies in
    // pages that cannot be read, so a refusal that copied or read any of it
    // would crash instead of costing hundreds of megabytes.
    constexpr std::size_t kMaxFile = 256u << 20;
    // The largest DWORD, so each size tried below lies inside the mapping. Pages without access or
    // reservation take address space but no memory.
    const std::size_t mapped = 0xFFFFFFFFu;
    void* unreadable =
        mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(unreadable, MAP_FAILED);
    const auto* data = static_cast<const BYTE*>(unreadable);
    // Larger than the file alone; fits alone but not with the file's header
    // and the entries already there; the largest size a caller can give.
    for (const std::size_t size : {kMaxFile + 1, kMaxFile - 12, mapped}) {
        SCOPED_TRACE(size);
        // The middle size is 268435444: with 8 bytes of header and 4 of checksum it reaches the
        // limit of 268435456 exactly, and the entries tip it over. For the largest size the sum
        // must be wider than 32 bits: 4294967295 + 12 would wrap to 11 and seem to fit.
        EXPECT_EQ(RegSetValueEx(key, "Huge", 0, REG_BINARY, data, static_cast<DWORD>(size)),
                  ERROR_NOT_ENOUGH_QUOTA);
    }
    munmap(unreadable, mapped);
    EXPECT_EQ(ReadFile(RegistryFilePath()), before);
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(RegQueryValueEx(key, "Kept", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, kept);
    size = 0;
    // The refused value must not linger in memory either, where a query could still find it.
    EXPECT_EQ(RegQueryValueEx(key, "Huge", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, StoreOfManyKeysReadsBack) {
    constexpr int kKeys = 100000;
    // The count stays 0 until the entries are in. Writing the image directly costs one file write
    // instead of a registry call for each of the 100000 keys.
    std::vector<BYTE> img = {'P', 'R', 'G', '1', 0, 0, 0, 0};
    auto put16 = [&](std::size_t v) {
        img.push_back(static_cast<BYTE>(v));
        img.push_back(static_cast<BYTE>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            img.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    auto head = [&](BYTE kind, const std::string& path) {
        // Both kinds of entry begin alike: kind, root, 16-bit path length, path. Kind 1 ends there
        // and stands for a key; kind 2 goes on with a value.
        img.push_back(kind);
        img.push_back(1);  // current user
        put16(path.size());
        img.insert(img.end(), path.begin(), path.end());
    };
    for (int i = 0; i < kKeys; ++i)
        head(1, "Many\\k" + std::to_string(i));
    // Spelled in capitals, unlike the key's own entry, so the reader must ignore case when it
    // joins the value to its key.
    head(2, "MANY\\K" + std::to_string(kKeys - 1));
    // The rest of a value entry: name length, name, type, data length and data.
    put16(1);
    img.push_back('v');
    put32(REG_DWORD);
    put32(4);
    put32(4242);
    const std::uint32_t count = kKeys + 1;
    // 100001 is 0x000186A1, stored as A1 86 01 00.
    for (int i = 0; i < 4; ++i)
        img[4 + static_cast<std::size_t>(i)] = static_cast<BYTE>(count >> (8 * i));
    // Room for the checksum that Sealed fills in.
    img.resize(img.size() + 4);
    ASSERT_EQ(RegCloseKey(Create("Seed")), ERROR_SUCCESS);  // makes the directory
    WriteFile(RegistryFilePath(), Sealed(img));

    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, ("many\\k" + std::to_string(kKeys - 1)).c_str(), 0,
                           KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(RegQueryValueEx(key, "V", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 4242u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Many\\k0", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // One past the last key. "k10000" exists and is the beginning of this name, so a lookup that
    // compared only a prefix would wrongly succeed.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Many\\k100000", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, ThreadsSettingValuesAtOnceLoseNone) {
    // Setting a value means changing a file that holds all the others. If two threads started from
    // the same old content, the later write would drop the earlier value, and a name would be
    // missing below.
    constexpr int kThreads = 4, kEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread's number is captured by value because the loop changes it while threads run.
        // A failed ASSERT leaves only this lambda; the main thread still joins and reads.
        threads.emplace_back([t] {
            HKEY key = 0;
            ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Shared", 0, nullptr, 0, KEY_ALL_ACCESS,
                                     nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                // Thread 2 stores 2005 under "t2-5". As the steps stay below 1000, no two values
                // are equal and a mix-up between threads shows.
                const DWORD v = static_cast<DWORD>(t * 1000 + i);
                ASSERT_EQ(RegSetValueEx(key, name.c_str(), 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&v), 4),
                          ERROR_SUCCESS);
            }
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        });
    }
    for (auto& th : threads)
        th.join();
    HKEY key = Create("Shared");
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
            DWORD v = 0, size = 4;
            ASSERT_EQ(RegQueryValueEx(key, name.c_str(), nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(&v), &size),
                      ERROR_SUCCESS)
                << name;
            EXPECT_EQ(v, static_cast<DWORD>(t * 1000 + i));
        }
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, TwoProcessesSettingValuesAtOnceLoseNone) {
    constexpr int kEach = 60;
    // The child has to store "child0" to "child59" under the same key while this process writes
    // its own 60. A lock that works only within one process would lose some of the 120.
    const pid_t child = peer::StartPeer({"registry-set", "Shared", "child", std::to_string(kEach)});
    ASSERT_GT(child, 0);
    HKEY key = Create("Shared");
    for (int i = 0; i < kEach; ++i) {
        const std::string name = "parent" + std::to_string(i);
        const DWORD v = static_cast<DWORD>(i);
        ASSERT_EQ(
            RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
            ERROR_SUCCESS);
    }
    // The child may still be writing when the loop above ends, so reading has to wait for it.
    ASSERT_EQ(peer::WaitPeer(child), 0);
    for (const char* who : {"parent", "child"}) {
        for (int i = 0; i < kEach; ++i) {
            const std::string name = who + std::to_string(i);
            // No value stored here is 99999, so a query that reports success without filling the
            // result is caught.
            DWORD v = 99999, size = 4;
            ASSERT_EQ(RegQueryValueEx(key, name.c_str(), nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(&v), &size),
                      ERROR_SUCCESS)
                << name;
            EXPECT_EQ(v, static_cast<DWORD>(i));
        }
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryStoreTest, WriterKilledMidWriteLeavesAWholeFile) {
    const pid_t child = peer::StartPeer({"registry-churn", "Churn"});
    ASSERT_GT(child, 0);
    // Let the writer get well into its loop, then kill it wherever it is.
    HKEY key = 0;
    DWORD gen = 0;
    while (gen < 5) {
        // The writer may not have made the key yet, so the open is tried again each round. Once it
        // works, the same handle serves to the end of the test, past the kill.
        if (key == 0 &&
            RegOpenKeyEx(HKEY_CURRENT_USER, "Churn", 0, KEY_READ, &key) != ERROR_SUCCESS) {
            key = 0;
        }
        DWORD size = 4;
        if (key != 0) {
            const LONG rc =
                RegQueryValueEx(key, "gen", nullptr, nullptr, reinterpret_cast<BYTE*>(&gen), &size);
            // Not found: the writer has not written its first generation yet.
            ASSERT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) << rc;
        }
        int status = 0;
        // With WNOHANG the result is 0 while the child runs. Had it exited early, the generation
        // would stop rising and this loop would never end.
        ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the writer stopped by itself";
        std::this_thread::yield();
    }
    // SIGKILL cannot be caught, so the writer gets no chance to finish or tidy up.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    // Reaps the child, so that it is surely gone before the file is examined. Its status is not
    // checked, as it did not exit normally.
    peer::WaitPeer(child);

    // Read anew, because the writer may have gone on for some generations between the loop's last
    // look and the kill.
    DWORD final_gen = 0, size = 4;
    ASSERT_EQ(
        RegQueryValueEx(key, "gen", nullptr, nullptr, reinterpret_cast<BYTE*>(&final_gen), &size),
        ERROR_SUCCESS);
    std::vector<BYTE> blob(256 * 1024);
    size = static_cast<DWORD>(blob.size());
    ASSERT_EQ(RegQueryValueEx(key, "blob", nullptr, nullptr, blob.data(), &size), ERROR_SUCCESS);
    ASSERT_EQ(size, blob.size());
    // The blob is whole: of the last generation written, or of the next one
    // when the kill fell between the two writes.
    const BYTE first = blob[0];
    // The remainder fits the mark into one byte. If the last generation is 250, the blob holds
    // 250, or 0 when the blob of generation 251 was already written.
    EXPECT_TRUE(first == final_gen % 251 || first == (final_gen + 1) % 251)
        << int(first) << " " << final_gen;
    for (std::size_t i = 0; i < blob.size(); ++i)
        ASSERT_EQ(blob[i], first) << i;
    // Writes go on normally afterwards, leftover temporary files or not.
    HKEY writer = Create("Churn");
    const DWORD v = 1;
    EXPECT_EQ(RegSetValueEx(writer, "after", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(writer), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

}  // namespace
