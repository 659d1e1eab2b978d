// The rollback journal of a store's file level (the contract and the layout
// are in ifs_store.h, SYNC POINTS). The store calls these around every write
// of its file; the ones that write give 0 or kIfsErrIo.
//
// A page that existed at the last sync point goes through three states in an
// interval: untouched; captured (its bytes as of the sync point, taken from
// the cache when it was first changed, wait in memory); saved (they are in
// the journal, flushed). Only a saved page may be written over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/storage/ifs_driver.h"

struct IfsJournal {
    std::string store_name;
    IfsHandle handle = nullptr;           // the journal file, opened at the first write
    std::uint32_t synced_pages = 0;       // the file's pages at the last sync point (0: none yet)
    std::uint32_t nonce = 0;              // marks the header and blocks of this interval
    std::uint32_t next_page = 2;          // journal page the next block goes to
    bool armed = false;                   // this interval's header is on the disk
    bool wrote = false;                   // the file was written since the last sync point
    std::vector<std::uint64_t> saved;     // bit per page: in the journal
    std::vector<std::uint64_t> captured;  // bit per page: its bytes wait in `pending`
    std::vector<std::uint32_t> touched;   // pages with a bit set
    std::vector<std::uint32_t> pending_pages;
    std::vector<std::uint8_t> pending;  // their bytes, one page each
    std::vector<std::uint8_t> scratch;
};

// The journal's checksum of n bytes from p seeded with `seed`: the header's
// and a descriptor's are seeded with the nonce, a page image's with the
// nonce ^ (page number * 0x9E3779B1); see the layout in ifs_store.h.
std::uint32_t IfsJournalChecksum(std::uint32_t seed, const std::uint8_t* p, std::size_t n);

// A journal for the file `name` whose last sync point has `pages` pages (0
// while the store is being made).
IfsJournal* IfsJournalNew(const char* name, std::uint32_t pages);

// Closes the journal file (when remove, removes it) and frees the journal.
void IfsJournalFree(IfsJournal* j, const IfsFileDriver& d, bool remove);

// Before the file is written in this interval: the header goes to the disk.
[[nodiscard]] int IfsJournalArm(IfsJournal* j, const IfsFileDriver& d, int page_size);

inline bool IfsJournalBit(const std::vector<std::uint64_t>& bits, std::uint32_t n) {
    return (bits[(n - 1) / 64] >> ((n - 1) % 64)) & 1;
}

// Whether page n must be saved before it is written over.
inline bool IfsJournalMustSave(const IfsJournal* j, std::uint32_t n) {
    return n >= 1 && n <= j->synced_pages && !IfsJournalBit(j->saved, n);
}

// Whether page n, about to be changed, still has its bytes of the sync point
// and must have them captured.
inline bool IfsJournalWants(const IfsJournal* j, std::uint32_t n) {
    return IfsJournalMustSave(j, n) && !IfsJournalBit(j->captured, n);
}

// Keeps the bytes of page n (as of the sync point) until they are saved.
void IfsJournalCapture(IfsJournal* j, std::uint32_t n, const std::uint8_t* page, int page_size);

// Saves every captured page, and page n (read from the file when it was not
// captured; 0 for none), and flushes the journal: then they may be written
// over.
[[nodiscard]] int IfsJournalSave(IfsJournal* j, const IfsFileDriver& d, IfsHandle file,
                                 int page_size, std::uint32_t n);

// Makes the sync point once the file, now of `pages` pages, is flushed. On
// failure the journal is left naming the sync point before, as far as it can.
[[nodiscard]] int IfsJournalCommit(IfsJournal* j, const IfsFileDriver& d, int page_size,
                                   std::uint32_t pages);

// Rolls the file back to the sync point the journal file of `name` names,
// through `file` (open for writing): saved pages written back, the file cut
// and flushed. The whole journal is checked against the file first, and one
// that does not fit changes nothing: kIfsErrDamaged for a journal of another
// page size, of a sync point of no pages or of more pages than the file
// has, with a block that names a page past them, or whose sync point's
// first page does not count them. 0 also when there is no sound journal;
// kIfsErrIo when the file could not be put back. *reason says why. The
// journal file stays; the caller removes it once this gave 0.
[[nodiscard]] int IfsJournalRollBack(const IfsFileDriver& d, const char* name, IfsHandle file,
                                     int page_size, const char** reason);
