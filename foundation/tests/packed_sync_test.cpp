// Sync points of a packed store whose outer cache is far smaller than what a
// sync point changes: the outer pages are saved to the journal at once, and a
// failure meanwhile still leaves the store at its last sync point.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/tests/store_test_util.h"

namespace {

constexpr int kKeyLen = 16;
constexpr int kRecLen = 100;

// The file driver, counting flushes, reads and writes, and failing reads on
// demand.
int g_syncs = 0;
int g_reads = 0;
int g_writes = 0;
bool g_fail_reads = false;

int CountingSync(IfsHandle h) {
    ++g_syncs;
    return FileDrvSync(h);
}
int FailingRead(IfsHandle h, std::uint8_t* b, std::uint32_t n, int size) {
    ++g_reads;
    return g_fail_reads ? 1 : FileDrvReadPage(h, b, n, size);
}
int CountingWrite(IfsHandle h, const std::uint8_t* b, std::uint32_t n, int size) {
    ++g_writes;
    return FileDrvWritePage(h, b, n, size);
}

IfsFileDriver Driver() {
    IfsFileDriver d = FileDriver();
    d.Sync = CountingSync;
    d.ReadPage = FailingRead;
    d.WritePage = CountingWrite;
    return d;
}

using Model = std::map<std::string, std::string>;

std::string Key(std::uint32_t k) {
    char b[32];
    std::snprintf(b, sizeof b, "k%015u", k);
    return std::string(b, kKeyLen);
}

std::string Value(std::uint32_t k, int round) {
    std::string v(kRecLen, static_cast<char>('a' + (k + static_cast<std::uint32_t>(round)) % 26));
    std::memcpy(v.data(), &k, sizeof k);
    return v;
}

class PackedSync : public ::testing::Test {
  protected:
    void SetUp() override {
        g_syncs = g_reads = g_writes = 0;
        g_fail_reads = false;
        // 16 pages: 4 outer pages of 4096 bytes, the rest inner pages of 1024.
        cfg_.reset(IfsConfigNew(16, 4096, 1024, Driver()));
        ASSERT_NE(cfg_, nullptr);
        path_ = dir_.File("packed.ifs");
        store_ = IfsCreate(path_.c_str(), cfg_.get(), 0);
        ASSERT_NE(store_, nullptr);
        set_ = KeySetCreate(store_, 1, 0, kRecLen);
        ASSERT_NE(set_, nullptr);
        entry_ = set_->index->entry;
    }
    void TearDown() override {
        g_fail_reads = false;
        if (set_) {
            EXPECT_EQ(KeySetClose(set_, nullptr), 0);
        }
        if (store_) {
            EXPECT_EQ(IfsClose(store_, nullptr), 0);
        }
    }
    // Adds n new keys drawn at random, or gives the existing ones new values.
    void Change(std::mt19937& rng, int n, int round) {
        for (int i = 0; i < n; ++i) {
            const auto k = static_cast<std::uint32_t>(rng() % 20000);
            const std::string key = Key(k), value = Value(k, round);
            std::uint8_t* rec = KeySetFind(set_, key.data(), kKeyLen, 1, nullptr);
            if (rec) {
                std::memcpy(rec, value.data(), kRecLen);
            } else {
                ASSERT_NE(KeySetAdd(set_, key.data(), kKeyLen, value.data()), 0u);
            }
            model_[key] = value;
        }
    }
    // Closes the set and the store (giving what the close gave), and opens
    // both again.
    int Reopen() {
        EXPECT_EQ(KeySetClose(set_, nullptr), 0);
        set_ = nullptr;
        const int rc = IfsClose(store_, nullptr);
        store_ = IfsOpen(path_.c_str(), cfg_.get(), 0);
        EXPECT_NE(store_, nullptr);
        if (store_) set_ = KeySetOpen(store_, entry_);
        EXPECT_NE(set_, nullptr);
        return rc;
    }
    void ExpectHolds(const Model& m) {
        std::uint32_t count = 0;
        for (const auto& [key, value] : m) {
            const std::uint8_t* rec = KeySetFind(set_, key.data(), kKeyLen, 0, nullptr);
            ASSERT_NE(rec, nullptr) << key;
            ASSERT_EQ(std::memcmp(rec, value.data(), kRecLen), 0) << key;
            ++count;
        }
        EXPECT_EQ(set_->list->count, count);
    }

    TempDir dir_;
    IfsConfigPtr cfg_;
    std::string path_;
    IfsStore* store_ = nullptr;
    KeySet* set_ = nullptr;
    std::uint32_t entry_ = 0;
    Model model_;
};

// Each round changes about as many inner pages as the inner cache holds,
// spread over dozens of outer pages, through an outer cache of four: the
// journal is still flushed a few times per sync point, not once for every
// few outer pages the cache gives up.
TEST_F(PackedSync, JournalFlushedAFewTimesPerSyncPoint) {
    std::mt19937 rng(7);
    Change(rng, 3000, 0);
    ASSERT_EQ(IfsSync(store_), 0);
    int flushes = 0;
    for (int round = 1; round <= 6; ++round) {
        Change(rng, 150, round);
        g_syncs = 0;
        ASSERT_EQ(IfsSync(store_), 0);
        // Saving what the sync changes, the file, the journal's new header;
        // a directory page changed by records moving to a new page may want
        // one more.
        EXPECT_LE(g_syncs, 4) << "round " << round;
        flushes += g_syncs;
    }
    // The header page, which nearly every sync point changes, is saved with
    // the rest rather than with a flush of its own.
    EXPECT_LE(flushes, 6 * 3 + 2);
    EXPECT_EQ(Reopen(), 0);
    ASSERT_NE(set_, nullptr);
    ExpectHolds(model_);
}

// A sync point that changes far more outer pages than their cache holds
// reads each of them once: the images read for the journal serve the writes
// that follow. What each sync point wrote is there, in this session and
// after reopening.
TEST_F(PackedSync, SyncReadsEachChangedOuterPageOnce) {
    std::mt19937 rng(5);
    Change(rng, 3000, 0);
    ASSERT_EQ(IfsSync(store_), 0);
    for (int round = 1; round <= 6; ++round) {
        Change(rng, 150, round);
        g_reads = g_writes = 0;
        ASSERT_EQ(IfsSync(store_), 0);
        ASSERT_GT(g_writes, 20) << "round " << round;
        // Besides one read per page written, a few for the directories.
        EXPECT_LE(g_reads, g_writes + 8) << "round " << round;
        ExpectHolds(model_);
    }
    EXPECT_EQ(Reopen(), 0);
    ASSERT_NE(set_, nullptr);
    ExpectHolds(model_);
}

// A read that fails while a sync point is being made: the sync reports it,
// and the store opens again at the sync point before.
TEST_F(PackedSync, FailedReadDuringSyncLeavesLastSyncPoint) {
    std::mt19937 rng(11);
    Change(rng, 3000, 0);
    ASSERT_EQ(IfsSync(store_), 0);
    const Model synced = model_;
    Change(rng, 150, 1);
    g_fail_reads = true;
    EXPECT_EQ(IfsSync(store_), kIfsErrIo);
    g_fail_reads = false;
    EXPECT_EQ(Reopen(), kIfsErrIo);
    ASSERT_NE(set_, nullptr);
    ExpectHolds(synced);
}

}  // namespace
