// What a benchmark's stores ask of their levels' drivers: file pages read
// and written (appends count as writes), flushes of the file and its
// journal, inner pages packed and unpacked, bytes written to the journal.
// Firmer than a timing on a loaded machine. One count for the process: the
// benchmarks run one line at a time.
#pragma once

#include <cstdint>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_driver.h"
#include "foundation/storage/ifs_store.h"

namespace bench {

struct StoreIo {
    long reads = 0, writes = 0, syncs = 0, packs = 0, unpacks = 0, journal_bytes = 0;
};
inline StoreIo g_store_io;

namespace store_io_detail {

inline IfsFileDriver g_file, g_pack;  // the drivers the counting ones call

// A driver that counts page reads in `Read` and page writes in `Write`,
// then calls `*Real`.
template <IfsFileDriver* Real, long StoreIo::*Read, long StoreIo::*Write>
IfsFileDriver Counting(const IfsFileDriver& real) {
    *Real = real;
    IfsFileDriver d = real;
    d.ReadPage = [](IfsHandle h, std::uint8_t* b, std::uint32_t n, int size) {
        ++(g_store_io.*Read);
        return Real->ReadPage(h, b, n, size);
    };
    d.WritePage = [](IfsHandle h, const std::uint8_t* b, std::uint32_t n, int size) {
        ++(g_store_io.*Write);
        return Real->WritePage(h, b, n, size);
    };
    d.AppendPage = [](IfsHandle h, const std::uint8_t* b, int size) {
        ++(g_store_io.*Write);
        return Real->AppendPage(h, b, size);
    };
    return d;
}

}  // namespace store_io_detail

// Makes the drivers of a configuration made with the file driver (and its
// packed level, when it has one) count into g_store_io.
inline void CountStoreIo(IfsConfig* c) {
    using namespace store_io_detail;
    if (!c) return;
    IfsFileDriver d = Counting<&g_file, &StoreIo::reads, &StoreIo::writes>(FileDriver());
    d.Sync = [](IfsHandle h) {
        ++g_store_io.syncs;
        return g_file.Sync(h);
    };
    d.WriteJournal = [](IfsHandle j, const std::uint8_t* b, int n, std::int64_t at) {
        g_store_io.journal_bytes += n;
        return g_file.WriteJournal(j, b, n, at);
    };
    c->driver = d;
    if (c->inner)
        c->inner->driver = Counting<&g_pack, &StoreIo::unpacks, &StoreIo::packs>(c->inner->driver);
}

}  // namespace bench
