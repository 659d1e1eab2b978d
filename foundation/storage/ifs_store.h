// Paged record file: the store, its configuration and the shared page cache.
//
// A store is a sequence of pages of the configuration's page size P; page n
// lies at byte offset (n-1) * P. Page 1 begins with the list directory, a
// record table of 20-byte IfsDirEntry records. All words are 32-bit
// little-endian unsigned:
//
//   ENTRY  OFFSET  MEANING
//   1      0       store header
//   2      20      the list directory's own entry
//   3      40      the page directory's entry
//   4..    60..    one entry per table, list, index, stream or key set, in
//                  creation order (a packed outer level: its page list)
//
// Store header (entry 1):
//   OFFSET  FIELD
//   0       magic: 32059 a level holding the user's data; 32058 an outer
//           level whose list 4 holds a packed inner level
//   4       page count of this level
//   8       head of the free-page chain (0 = none)
//   12      reserved, 0
//   16      head of the free page-directory-entry chain (0 = none)
//
// IfsDirEntry (entries 2 on):
//   OFFSET  FIELD
//   0       0 while in use (kind-specific link for index levels)
//   4       parameter: record size, prefix length, index value
//   8       first page: table root page, first page-directory entry of a list
//   12      count of records
//   16      table span, or last page-directory entry of a list
//
// Page-directory entry (16 bytes, one per slotted page of a record list):
//   OFFSET  SIZE  FIELD
//   0       4     previous entry of the same list (free entry: next free)
//   4       4     next entry of the same list (0 = last)
//   8       2     number of records in the page
//   10      2     reserved, 0
//   12      4     page number of the slotted page
//
// Free pages chain through word 0 (next free page, 0 = end). A fresh level is
// exactly one page: {magic, 1, 0, 0, 0}, {0, 20, 1, 3, 1}, {0, 16, 0, 0, 0}.
// Directory entries are never freed; a new one is always appended.
//
// Packed inner level: a named store created under a configuration with an
// inner configuration (mode without bit 1) is two levels. The outer level
// (page size P, magic 32058) holds one record list with prefix 0 as entry 4;
// record k of it is page k of the inner level (page size P/4). An inner page
// is stored as an empty record when all zero, else packed (method 1) when
// that is shorter than the page, else raw (exactly the page size).
//
// Not thread-safe: all stores of one configuration share its cache, and a
// page pointer stays valid only until the next page access under that
// configuration.
//
// SYNC POINTS
//
// A store has sync points: its creation, every IfsSync and every clean
// IfsClose. Killed at any instant, a store opens at its last sync point, with
// everything written before it and nothing after it; after a crash of the
// machine too, as far as the disk keeps what was flushed to it. The store's
// file keeps the layout above; a rollback journal beside it,
// "<store file>-journal", written only for the outermost level of a named
// store, makes it so:
//
// - Before the first write to the file after a sync point, the journal gets
//   a header naming the file's page count at that sync point, and is flushed.
// - Before a page that existed at the sync point is written over for the
//   first time since, its bytes as of the sync point go to the journal, which
//   is flushed before the page is written. (They are taken from the cache
//   when the page is first changed, together with those of every other such
//   page changed so far, so that one flush serves many pages.) Pages added
//   since are not saved: rolling back cuts them off.
// - A new page is not written when it is made: the file driver reserves room
//   for it (ahead, for many at once), and it is written when it leaves the
//   cache or at the next sync point. Between sync points the file may so be
//   shorter than its pages, or have gaps (reading as zeros) where pages are
//   not written yet; a sync point leaves it exactly its pages long, and a
//   clean close gives back the room reserved past them. Where the file
//   system cannot reserve, new pages are appended as zeros when made.
// - A sync writes every open object's directory words and every changed page
//   (an inner level's pages packed into the outer level first), flushes the
//   file, and then makes the sync point by writing a fresh journal header (a
//   new nonce, the new page count) and flushing it: the saved pages of the
//   interval before no longer count. Unchanged pages stay cached and are
//   written by no sync; a sync with nothing changed writes nothing.
// - Opening a store whose journal has a sound header writes the saved pages
//   back, cuts the file to the header's page count, flushes it and removes
//   the journal: the store is at its last sync point. A clean close removes
//   the journal; a journal without a sound header is stale and removed.
// - A driver failure (a read, a write, a flush) leaves a store that makes no
//   further sync point: IfsSync and IfsClose give kIfsErrIo, and the close
//   rolls the file back to its last sync point (or leaves the journal for the
//   next open to do so). Only a reservation or an append refused for want of
//   room, which leaves the file as it was, fails alone the operation that
//   needed the page. A sync whose failure came after its file was flushed may have made
//   its sync point.
// - Many readers or one writer: a store open for writing holds its file's
//   lock exclusive, one open read-only holds it shared, until it closes, in
//   this process or another. So a reader reads its last sync point whole,
//   and no writer changes the file under it. An open the lock refuses (a
//   reader while a writer has the store, a writer while anyone has it) is
//   refused with kIfsErrBusy, never as damaged: try again once the other
//   closes. A reader that finds a dead writer's journal rolls it back
//   through a writing handle of its own, holding the lock exclusive
//   meanwhile (a second reader meanwhile is refused as busy).
// Damage that is no interrupted write (a bad header, a directory or chain
// that does not hold together) is refused with kIfsErrDamaged, as ever.
//
// Journal layout (pages of the store's page size, words little-endian):
//   page 1, header   0 magic 0x4C4E524A, 4 page size, 8 page count at the
//                    sync point, 12 nonce, 16 checksum of bytes 0..15
//   then blocks      a descriptor page {0 magic 0x4B4C424A, 4 nonce,
//                    8 count k, 12 checksum (of bytes 0..16+8k, itself
//                    taken as 0), 16.. k pairs (page number, checksum of its
//                    image)}, followed by the k images
// (checksums: IfsJournalChecksum). A block whose descriptor or an image does
// not check ends the journal. Rolling back checks the whole journal against
// the file before it changes anything (see IfsJournalRollBack).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/storage/ifs_driver.h"

struct IfsConfig;
struct IfsStore;
struct IfsJournal;

// A short text for each code above ("" for 0, "unknown error" for others).
const char* IfsErrorText(int code);

// Store flag word bits (the mode given to create or open is kept here).
inline constexpr int kIfsChanged = 1;    // header and directories go back at close
inline constexpr int kIfsInnermost = 2;  // no packed level inside (as a mode: single level)
inline constexpr int kIfsReadOnly = 4;   // opened read-only

// Magic numbers of a level's header: kIfsMagicData and kIfsMagicPacked
// (ifs_driver.h).

// Smallest cache a configuration accepts: one operation keeps at most a few
// pages in hand, and re-fetches everything else.
inline constexpr int kIfsMinCachePages = 4;
// The page index holds signed 16-bit entry numbers.
inline constexpr int kIfsMaxCachePages = 32767;

// Share of the cache that is old (see IfsConfig::old_head), in eighths;
// never fewer than kIfsMinCachePages entries, so that the few pages one
// operation works on stay while it reads others.
inline constexpr int kIfsOldEighths = 1;

// The parts of the use chain, newest first: pages used again, pages read
// once (old), and free entries of levels closed at the tail.
enum class IfsChainPart : std::uint8_t { kYoung, kOld, kFree };

// One cache entry per cached page; entry numbers run from 1, 0 means none.
struct IfsCacheEntry {
    int changed = 0;                           // the buffer differs from the file
    IfsChainPart part = IfsChainPart::kYoung;  // where on the use chain
    int older = 0;                             // next older entry in the use chain
    int newer = 0;                             // next newer entry in the use chain
    std::uint32_t page = 0;                    // page number held
    IfsStore* owner = nullptr;                 // owning level, nullptr when free
    std::uint8_t* buffer = nullptr;            // page-size bytes, allocated once
};

struct IfsConfig {
    std::vector<IfsCacheEntry> entries;  // capacity + 1, entry 0 unused
    int in_use = 0;                      // entries with a buffer so far
    int capacity = 0;                    // pages held in memory
    int full = 0;                        // every entry has a buffer (or allocation failed)
    int lru = 0;                         // least recently used entry (tail)
    int mru = 0;                         // most recently used entry (head)
    // The use chain's old part: the pages from the oldest up to `old_head`,
    // at least kIfsOldEighths of the cache. A page read from the file enters
    // there, at the boundary, and goes to the head only when used again, so
    // that pages read once (a scan, a lookup's path down a cold tree) give up
    // one another instead of the pages used over and over.
    int old_head = 0;              // newest entry of the old part, 0 when it is empty
    int old_count = 0;             // entries in the old part
    int free_head = 0;             // newest free entry at the tail, 0 when none
    int free_count = 0;            // free entries at the tail
    int last = 0;                  // entry IfsGetPage gave last
    int page_size = 0;             // bytes
    int error = 0;                 // last error of an operation (see codes above)
    const char* reason = nullptr;  // why the last open or sync failed, a short text
    IfsConfig* inner = nullptr;    // packed inner level's configuration, or none
    IfsFileDriver driver{};
    bool poison = false;  // debug: evicted buffers are wiped and freed
    int users = 0;        // levels and page streams made on this configuration
    bool freed = false;   // IfsConfigFree came while its stores were open
};

// An open table, list, index, stream or page stream, linked into its level
// so that a sync writes its directory words (or pages) while it stays open.
struct IfsOpenObject {
    IfsOpenObject* prev = nullptr;
    IfsOpenObject* next = nullptr;
    IfsStore* level = nullptr;  // where it is linked, nullptr when not
    void* object = nullptr;
    // Writes what the object keeps in memory into its level; 0, or non-zero
    // when a page could not be had.
    int (*flush)(void* object) = nullptr;
    // The level closed while the object was open: the close wrote the
    // object's words, and the object's own close only frees it.
    bool level_closed = false;
    // When given, called as the level closes under the object, for an object
    // that keeps pages of the level's cache.
    void (*drop)(void* object) = nullptr;
};

// The cache entries that hold one level's pages, found by page number: open
// addressing over a table of at least twice the cache's capacity, deletion
// by shifting back.
class IfsPageIndex {
  public:
    // Sizes the table for up to `capacity` pages.
    void Reserve(int capacity);
    // The entry holding page n, 0 when none.
    int Find(std::uint32_t page) const {
        if (count_ == 0) return 0;
        for (std::uint32_t i = Home(page);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.entry == 0) return 0;
            if (s.page == page) return s.entry;
        }
    }
    void Insert(std::uint32_t page, int entry);
    void Remove(std::uint32_t page);
    void Clear();
    std::size_t size() const { return count_; }
    // The entries, in no order.
    template <typename F>
    void ForEach(F f) const {
        if (count_ == 0) return;
        for (const Slot& s : slots_)
            if (s.entry) f(static_cast<int>(s.entry));
    }

  private:
    struct Slot {
        std::uint32_t page = 0;
        std::int16_t entry = 0;  // 0 = empty
    };
    std::uint32_t Home(std::uint32_t page) const { return (page * 2654435761u) >> shift_ & mask_; }
    std::vector<Slot> slots_;
    std::uint32_t mask_ = 0;
    int shift_ = 0;
    std::size_t count_ = 0;
};

// A page-directory entry by value (no pointer into the cache).
struct IfsDirPage {
    std::uint32_t prev = 0;
    std::uint32_t next = 0;
    std::uint32_t count = 0;  // 16-bit on disk
    std::uint32_t page = 0;
};

// Page-directory entries of one level read or written lately, decoded, by
// entry number (direct-mapped): a list's walk reads its entries far more often
// than it changes them, and each read through the directory's table costs a
// few cache lookups. IfsWriteDirPage, IfsFreeDirPage and IfsNewDirPage, the
// only writers of entries, keep it right; it empties whenever the level's
// cached pages may no longer be what was written into them.
class IfsDirPageCache {
  public:
    // Entry e when it is held.
    bool Find(std::uint32_t e, IfsDirPage* out) const {
        if (slots_.empty()) return false;
        const Slot& s = slots_[e & mask_];
        if (s.entry != e) return false;
        *out = s.dir;
        return true;
    }
    // Holds entry e as `dir` (its count as the directory keeps it).
    void Put(std::uint32_t e, const IfsDirPage& dir);
    void Forget(std::uint32_t e) {
        if (!slots_.empty() && slots_[e & mask_].entry == e) slots_[e & mask_].entry = 0;
    }
    // The page holding the directory table's k-th data page (from 0), 0 when
    // not known: the table's pages never move while the level is open.
    std::uint32_t DataPage(std::uint32_t k) const {
        return k < data_pages_.size() ? data_pages_[k] : 0;
    }
    void SetDataPage(std::uint32_t k, std::uint32_t page);
    void Clear();

  private:
    struct Slot {
        std::uint32_t entry = 0;  // 0 = empty
        IfsDirPage dir;
    };
    // 20 KB to 640 KB a level, as its directory grows.
    static constexpr std::size_t kFewestSlots = 1024;
    static constexpr std::size_t kMostSlots = 32768;
    void Grow(std::uint32_t e);
    std::vector<Slot> slots_;
    std::uint32_t mask_ = 0;
    std::vector<std::uint32_t> data_pages_;
};

// The page tree of a record table (layout in rec_table.h): fixed-size
// records addressed by number from 1. The store keeps its two directories in
// such trees; RecTable makes one an object of its own.
struct IfsTable {
    IfsStore* store = nullptr;
    std::uint32_t root = 0;            // root page, 0 = none yet
    std::uint32_t count = 0;           // records
    std::uint32_t span = 0;            // records per root slot (1: root is a data page)
    std::uint32_t per_page = 0;        // records per data page
    std::uint32_t words_per_page = 0;  // slots per index page
    std::uint32_t rec_size = 0;        // bytes per record
    std::uint32_t entry = 0;           // list-directory entry
};

struct IfsStore {
    int zero = 0;                          // always 0
    IfsHandle handle = nullptr;            // driver handle; nullptr for a memory store
    std::uint32_t page_count = 0;          // pages of this level
    IfsPageIndex page_index;               // cache entries by page (file store)
    std::vector<std::uint8_t*> mem_pages;  // page buffers (memory store)
    IfsTable page_dir;                     // 16-byte page-directory entries
    IfsTable list_dir;                     // 20-byte IfsDirEntry records
    IfsDirPageCache dir_pages;             // page-directory entries, decoded
    IfsConfig* config = nullptr;
    std::uint32_t free_page = 0;   // head of the free-page chain
    std::uint32_t free_entry = 0;  // head of the free page-directory-entry chain
    int flags = 0;        // kIfsChanged (since the last sync point) | kIfsInnermost | kIfsReadOnly
    int io_error = 0;     // first driver failure on this level
    bool memory = false;  // pages live only in memory
    bool broken = false;  // a driver failure: no further sync point can be made
    // Pages the file has room for, reserved ahead or written (file level).
    std::uint32_t reserved = 0;
    // 1 the driver reserves room for new pages, -1 it cannot (they are
    // appended as they are made), 0 not known yet.
    int reserving = 0;
    IfsStore* outer =
        nullptr;  // the level whose list holds this one's pages, nullptr for the file's
    IfsOpenObject* open_objects = nullptr;  // objects open on this level
    IfsJournal* journal = nullptr;          // the rollback journal (file level of a named store)
    // File pages read for the journal just before a sync point's writes, as
    // the file holds them: a miss of the cache takes its page from here
    // instead of reading the file again. An image goes when it is taken or
    // its page written; all go when the sync point's writes end.
    std::vector<std::uint32_t> ahead_pages;  // ascending
    std::vector<std::uint8_t> ahead_images;  // a page each, in that order (may hold more)
    std::vector<bool> ahead_gone;            // taken or written since
};

// Keeps the file level's image of page n (past the last one kept) for the
// next miss of it.
void IfsReadAheadKeep(IfsStore* s, std::uint32_t n, const std::uint8_t* image);
// The same, giving where the image goes (valid until the next call here) for
// the caller to read it into before the next page access of the level.
std::uint8_t* IfsReadAheadSlot(IfsStore* s, std::uint32_t n);
// Drops every image kept.
void IfsReadAheadForget(IfsStore* s);

// A list-directory entry by value (no pointer into the cache): its five
// words, named after the layout above; each kind of object says what they
// hold for it (a stream keeps its bytes used in `link`).
struct IfsDirEntry {
    std::uint32_t link = 0;   // offset 0
    std::uint32_t param = 0;  // offset 4
    std::uint32_t first = 0;  // offset 8
    std::uint32_t count = 0;  // offset 12
    std::uint32_t last = 0;   // offset 16
};

// ---- Record tables ---------------------------------------------------------

// A new empty table of `rec_size`-byte records in *out, with a directory
// entry appended for it. false when the record size is not in 1..P/2
// (configuration error kIfsErrTooLarge: a data page must hold two records,
// or a span of 1 could not tell a data root from an index root) or a page
// cannot be had.
[[nodiscard]] bool IfsTableCreate(IfsStore* store, int rec_size, IfsTable* out);

// The table of directory entry `entry` (2 or above) in *out. false with
// configuration error 7 when the entry is damaged (record count without
// span, sizes or pages out of range).
[[nodiscard]] bool IfsTableLoad(IfsStore* store, std::uint32_t entry, IfsTable* out);

// Writes root, count and span into the table's entry when they differ from
// it (see IfsPutDirWords). 0, or 1 when the entry cannot be had.
[[nodiscard]] int IfsTablePutWords(IfsTable* table);

// True when root, count and span describe a tree this table can walk: span 1
// or records-per-page times a power of the index fan-out, the count within
// reach of the root, the root inside the store.
bool IfsTableGeometryValid(const IfsTable* table);

// Pointer to record n's bytes in the cache (n = 0 appends; n above the count
// raises the count, records between read as their pages hold: zero for new
// pages). nullptr, with the count unchanged, when a page cannot be had or the
// table is damaged. Valid until the next page access of the same
// configuration. When given, *data_page gets the number of the record's
// page.
[[nodiscard]] std::uint8_t* IfsTableSlot(IfsTable* table, std::uint32_t n, int for_writing,
                                         std::uint32_t* data_page = nullptr);

// ---- Configurations -------------------------------------------------------

// A configuration with the file driver and a packed inner level of a quarter
// of the page size. 0 cache pages means 500, page size 0 means 4096. nullptr
// when a value is out of range (cache above 32767 or below the minimum, page
// size above 32767) or memory is short.
[[nodiscard]] IfsConfig* IfsConfigCreate(int cache_pages, int page_size);

// A configuration with the given driver; inner_page_size 0 means no inner
// level, else the inner level uses the packed-level driver, and the two
// levels share 2 * cache_pages * page_size bytes of cache: the outer level
// keeps cache_pages / 8 pages (at least the minimum), the inner level the
// rest in inner pages (at most 32767 of them). nullptr for the values
// IfsConfigCreate refuses, and for an inner page size above the page size
// less 6 (an inner page that does not pack is kept raw in one record of an
// outer page).
[[nodiscard]] IfsConfig* IfsConfigNew(int cache_pages, int page_size, int inner_page_size,
                                      const IfsFileDriver& driver);

// Frees the configuration and its inner ones; while stores made under it
// are open, it goes when the last of them closes.
void IfsConfigFree(IfsConfig* config);

// After a level or page stream let go of a configuration (users - 1): frees
// the outermost configuration `top` when IfsConfigFree came and nothing
// uses it or its inner ones any more.
void IfsConfigDrop(IfsConfig* top);

// Debug mode for this configuration and its inner ones: a buffer whose page
// is evicted is wiped and freed (a fresh one takes its place), so a pointer
// kept across a page access faults under AddressSanitizer.
void IfsConfigSetPoison(IfsConfig* config, bool on);

// Walks the cache of this configuration (not of its inner ones): its use
// chain holds each entry in use exactly once, linked the same both ways, its
// free entries (of levels closed) at its tail, behind them the old part up
// to old_head, the counts kept right, and each page on it is found in its
// level's page index, which holds no other.
// Debug builds walk it now and then as the chain changes; tests call it.
bool IfsCacheConsistent(const IfsConfig* config);

// ---- Stores ---------------------------------------------------------------

// Creates a store file (name nullptr: a memory store) and gives its innermost
// level, or nullptr. Mode bit 1 (2) asks for a single level.
[[nodiscard]] IfsStore* IfsCreate(const char* name, IfsConfig* config, int mode);

// Opens an existing store (mode bit 2 (4): read-only) and gives its innermost
// level, at its last sync point (see SYNC POINTS), or nullptr. Refused: a
// file that cannot be opened (error kIfsErrIo), is damaged (kIfsErrDamaged),
// is busy (kIfsErrBusy: open for writing elsewhere, or open at all elsewhere
// when this open writes), or whose journal cannot be rolled back (kIfsErrIo);
// the configuration's `reason` then says why.
[[nodiscard]] IfsStore* IfsOpen(const char* name, IfsConfig* config, int mode);

// Makes a sync point of the store this level belongs to (all its levels):
// every open object's words and every changed page reach the file, which is
// flushed. Gives 0, or kIfsErrIo (nothing more is synced on this store).
// Costs next to nothing when nothing changed since the last sync point; a
// memory store or a read-only one has nothing to sync.
[[nodiscard]] int IfsSync(IfsStore* store);

// Makes a last sync point and closes every level from this one outward; sets
// *handle_var to nullptr when given. Gives 0, or kIfsErrIo when any driver
// read, write, flush or close of these levels failed while the store was
// open (after a failure that left the store unable to sync, the file is at
// its last sync point). Objects still open on the store are written into it
// and unlinked from it; their handles must not be used afterwards.
[[nodiscard]] int IfsClose(IfsStore* store, IfsStore** handle_var);

// Links an open object into its level (see IfsOpenObject), and unlinks it.
void IfsLinkOpen(IfsStore* level, IfsOpenObject* link, void* object, int (*flush)(void*));
void IfsUnlinkOpen(IfsOpenObject* link);

// For an object's close: unlinks it and writes its words a last time. Gives
// the flush's result, or 0 without writing when the level closed first (its
// close wrote them).
[[nodiscard]] int IfsCloseOpen(IfsOpenObject* link);

// Page size of the sound journal beside store file `name`, 0 when there is
// none (a tool that guesses the page size from the file needs it).
int IfsJournalPageSize(const IfsFileDriver& driver, const char* name);

// The buffer of page n (1..page count + 1; count + 1 appends a zeroed page)
// in the cache, or nullptr (n out of range, writing a read-only store, driver
// failure). for_writing marks it changed. Valid until the next page access
// under the same configuration.
[[nodiscard]] std::uint8_t* IfsGetPage(IfsStore* store, std::uint32_t n, int for_writing);

// Gives up every cached page of a level without writing it: their entries
// wait, free, at the tail of the use chain, to be taken first.
void IfsDropPages(IfsStore* level);

// The caller will not need page n for a long while (appends left it full):
// its cache entry is the first the cache gives up. Nothing when it is not
// cached.
void IfsPageDone(IfsStore* store, std::uint32_t n);

// Whether page n is in memory now, so that having it costs no read (always,
// in a memory store).
bool IfsPageCached(const IfsStore* store, std::uint32_t n);

// A zeroed page for writing, from the free chain or appended; its number in
// *n. nullptr (and *n = 0) on failure.
[[nodiscard]] std::uint8_t* IfsAllocPage(IfsStore* store, std::uint32_t* n);

// Puts a page-directory entry and its page on the free chains; gives the
// entry's next-entry word (0 on a bad entry).
[[nodiscard]] std::uint32_t IfsFreeDirPage(IfsStore* store, std::uint32_t entry);

// Takes a page-directory entry with a fresh empty slotted page; gives its
// number, 0 on failure.
[[nodiscard]] std::uint32_t IfsNewDirPage(IfsStore* store);

// Pointer to list-directory entry n (1..count); n = 0 appends a zeroed entry
// with its own number in word 0, which the caller reads and then sets (0 for
// an entry in use). nullptr when n is past the count or a page cannot be
// had.
[[nodiscard]] std::uint8_t* IfsGetDirEntry(IfsStore* store, std::uint32_t n, int for_writing);

// Number of list-directory entries (header and directories included).
std::uint32_t IfsDirCount(const IfsStore* store);

// Reads list-directory entry n (1..count) into *out; false when n is past
// the count or its page cannot be had.
[[nodiscard]] bool IfsReadDirEntry(IfsStore* store, std::uint32_t n, IfsDirEntry* out);
// Writes entry n (1..count) whole; false when it cannot be had.
[[nodiscard]] bool IfsWriteDirEntry(IfsStore* store, std::uint32_t n, const IfsDirEntry& in);
// Appends an entry holding `in`; gives its number, 0 when no page could be
// had.
[[nodiscard]] std::uint32_t IfsAddDirEntry(IfsStore* store, const IfsDirEntry& in);

// Writes n words from word `first` of directory entry `entry` when they
// differ from what it holds (an unchanged entry's page stays clean). Only
// when the store changed since its last sync point and is writable. 0, or 1
// when the entry cannot be had.
[[nodiscard]] int IfsPutDirWords(IfsStore* store, std::uint32_t entry, int first,
                                 const std::uint32_t* words, int n);

// Reads page-directory entry e into *out, checking it (e in range, page
// number within the level). false when damaged.
[[nodiscard]] bool IfsReadDirPage(IfsStore* store, std::uint32_t e, IfsDirPage* out);
// Writes page-directory entry e. false when it cannot be had.
[[nodiscard]] bool IfsWriteDirPage(IfsStore* store, std::uint32_t e, const IfsDirPage& in);

// Most steps a walk along one list's page chain can take: each page of a
// chain is a distinct page of the level, so a longer walk follows a loop of
// a damaged chain (whose directory may claim far more entries than the file
// holds).
std::uint32_t IfsChainStepLimit(const IfsStore* store);

inline int IfsPageSize(const IfsStore* store) {
    return store->config->page_size;
}

// Leaves an operation's result (0 or a code above) in the error word of the
// store's configuration.
inline void IfsSetError(IfsStore* store, int code) {
    store->config->error = code;
}

// Page count x page size.
std::int64_t IfsSize(const IfsStore* store);

// Writes n bytes into new pages behind the last (the last zero-filled behind
// the data); gives the byte offset of the first new page, 0 when n < 1 or a
// page cannot be had.
[[nodiscard]] std::uint32_t IfsAppendBytes(IfsStore* store, const void* buffer, int n);

// Copies n bytes from the byte offset; gives the offset behind them rounded
// up to a multiple of 4, 0 when the bytes lie past the last page or a page
// cannot be had.
[[nodiscard]] std::uint32_t IfsReadBytes(IfsStore* store, void* buffer, std::uint32_t offset,
                                         int n);

// First driver failure seen on this level (0 = none).
int IfsStoreError(const IfsStore* store);

// For an operation that failed half way through a change it cannot undo:
// the store makes no further sync point (IfsSync and IfsClose give
// kIfsErrIo) and goes back to its last one, so that the half-made change
// never reaches the file.
void IfsStoreBreak(IfsStore* store);

// Owning handles for C++ callers: the close function runs when they go
// (without asking for its result: where it matters, release the owner and
// call the close function). The other storage headers give one beside each
// open and close pair. Owners may go in any order: an object whose store
// closed first was written by that close, and its own close only frees it.
struct IfsConfigDeleter {
    void operator()(IfsConfig* c) const;
};
struct IfsStoreCloser {
    // A deleter cannot report: code that must know whether the file was written closes with
    // IfsClose.
    void operator()(IfsStore* s) const { (void)IfsClose(s, nullptr); }
};
using IfsConfigPtr = std::unique_ptr<IfsConfig, IfsConfigDeleter>;
using IfsStorePtr = std::unique_ptr<IfsStore, IfsStoreCloser>;
