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
#pragma once

#include <cstdint>
#include <vector>

struct IfsConfig;
struct IfsStore;
struct RecTable;

// Error codes kept in a configuration's error word and given by operations.
inline constexpr int kIfsErrDamaged = 7;      // damaged table entry or store structure
inline constexpr int kIfsErrKey = 777;        // key length or kind does not suit the index
inline constexpr int kIfsErrDuplicate = 778;  // the key exists
inline constexpr int kIfsErrNoRoom = 779;     // out of memory or pages
inline constexpr int kIfsErrIo = 780;         // a driver read, write or close failed
inline constexpr int kIfsErrTooLarge = 781;   // a record larger than a page

// Store flag word bits (the mode given to create or open is kept here).
inline constexpr int kIfsChanged = 1;    // header and directories go back at close
inline constexpr int kIfsInnermost = 2;  // no packed level inside (as a mode: single level)
inline constexpr int kIfsReadOnly = 4;   // opened read-only

// Magic numbers of a level's header.
inline constexpr std::uint32_t kIfsMagicData = 32059;
inline constexpr std::uint32_t kIfsMagicPacked = 32058;

// Smallest cache a configuration accepts: one operation keeps at most a few
// pages in hand, and re-fetches everything else.
inline constexpr int kIfsMinCachePages = 4;
// The page index holds signed 16-bit entry numbers.
inline constexpr int kIfsMaxCachePages = 32767;

// A driver's file handle; for a packed level, the outer level's RecList.
using IfsHandle = void*;

// The file callbacks of one configuration level. Page reads and writes give
// 0 on success, non-zero when the driver failed (short read, full disk).
struct IfsFileDriver {
    // Creates the file `name` (or, for a packed level, the list in `outer`).
    IfsHandle (*Create)(const char* name, IfsStore* outer);
    // Opens an existing one; nullptr on failure.
    IfsHandle (*Open)(const char* name, IfsStore* outer, int read_only);
    int (*ReadPage)(IfsHandle h, std::uint8_t* buffer, std::uint32_t page, int size);
    // Writes one page behind the last one.
    int (*AppendPage)(IfsHandle h, const std::uint8_t* buffer, int size);
    int (*WritePage)(IfsHandle h, const std::uint8_t* buffer, std::uint32_t page, int size);
    // Closes; gives the level below when the handle was a list of another
    // store (packed level), else nullptr. *error becomes non-zero on failure.
    IfsStore* (*Close)(IfsHandle h, int* error);
    // Pages the handle holds now, -1 when unknown (checked against the header
    // at open).
    std::int64_t (*PageCount)(IfsHandle h, int size);
};

// One cache entry per cached page; entry numbers run from 1, 0 means none.
struct IfsCacheEntry {
    int changed = 0;                 // the buffer differs from the file
    int older = 0;                   // next older entry in the use chain
    int newer = 0;                   // next newer entry in the use chain
    std::uint32_t page = 0;          // page number held
    IfsStore* owner = nullptr;       // owning level, nullptr when free
    std::uint8_t* buffer = nullptr;  // page-size bytes, allocated once
};

struct IfsConfig {
    std::vector<IfsCacheEntry> entries;  // capacity + 1, entry 0 unused
    int in_use = 0;                      // entries with a buffer so far
    int capacity = 0;                    // pages held in memory
    int full = 0;                        // every entry has a buffer (or allocation failed)
    int lru = 0;                         // least recently used entry (tail)
    int mru = 0;                         // most recently used entry (head)
    int page_size = 0;                   // bytes
    int error = 0;                       // last error of an operation (see codes above)
    IfsConfig* inner = nullptr;          // packed inner level's configuration, or none
    IfsFileDriver driver{};
    bool poison = false;  // debug: evicted buffers are wiped and freed
};

struct IfsStore {
    int zero = 0;                          // always 0
    IfsHandle handle = nullptr;            // driver handle; nullptr for a memory store
    std::uint32_t page_count = 0;          // pages of this level
    std::vector<std::int16_t> page_index;  // cache entries sorted by page (file store)
    std::vector<std::uint8_t*> mem_pages;  // page buffers (memory store)
    RecTable* page_dir = nullptr;          // 16-byte page-directory entries
    RecTable* list_dir = nullptr;          // 20-byte IfsDirEntry records
    IfsConfig* config = nullptr;
    std::uint32_t free_page = 0;   // head of the free-page chain
    std::uint32_t free_entry = 0;  // head of the free page-directory-entry chain
    int flags = 0;                 // kIfsChanged | kIfsInnermost | kIfsReadOnly
    int io_error = 0;              // first driver failure on this level
    bool memory = false;           // pages live only in memory
};

// A page-directory entry by value (no pointer into the cache).
struct IfsDirPage {
    std::uint32_t prev = 0;
    std::uint32_t next = 0;
    std::uint32_t count = 0;  // 16-bit on disk
    std::uint32_t page = 0;
};

// ---- Configurations -------------------------------------------------------

// A configuration with the file driver and a packed inner level of a quarter
// of the page size. 0 cache pages means 500, page size 0 means 4096. nullptr
// when a value is out of range (cache above 32767 or below the minimum, page
// size above 32767) or memory is short.
IfsConfig* IfsConfigCreate(int cache_pages, int page_size);

// A configuration with the given driver; inner_page_size 0 means no inner
// level, else the inner level uses the packed-level driver. nullptr for the
// values IfsConfigCreate refuses, and for an inner page size above the page
// size less 6 (an inner page that does not pack is kept raw in one record of
// an outer page).
IfsConfig* IfsConfigNew(int cache_pages, int page_size, int inner_page_size,
                        const IfsFileDriver& driver);

// Frees the configuration and its inner ones. Close its stores first.
void IfsConfigFree(IfsConfig* config);

// Debug mode for this configuration and its inner ones: a buffer whose page
// is evicted is wiped and freed (a fresh one takes its place), so a pointer
// kept across a page access faults under AddressSanitizer.
void IfsConfigSetPoison(IfsConfig* config, bool on);

// ---- Stores ---------------------------------------------------------------

// Creates a store file (name nullptr: a memory store) and gives its innermost
// level, or nullptr. Mode bit 1 (2) asks for a single level.
IfsStore* IfsCreate(const char* name, IfsConfig* config, int mode);

// Opens an existing store (mode bit 2 (4): read-only) and gives its innermost
// level, or nullptr when the file cannot be opened or is damaged (the
// configuration's error word then holds kIfsErrDamaged or kIfsErrIo).
IfsStore* IfsOpen(const char* name, IfsConfig* config, int mode);

// Writes back and closes every level from this one outward; sets
// *handle_var to nullptr when given. Gives 0, or kIfsErrIo when any driver
// read, write or close of these levels failed while the store was open.
int IfsClose(IfsStore* store, IfsStore** handle_var);

// The buffer of page n (1..page count + 1; count + 1 appends a zeroed page)
// in the cache, or nullptr (n out of range, writing a read-only store, driver
// failure). for_writing marks it changed. Valid until the next page access
// under the same configuration.
std::uint8_t* IfsGetPage(IfsStore* store, std::uint32_t n, int for_writing);

// A zeroed page for writing, from the free chain or appended; its number in
// *n. nullptr (and *n = 0) on failure.
std::uint8_t* IfsAllocPage(IfsStore* store, std::uint32_t* n);

// Puts a page-directory entry and its page on the free chains; gives the
// entry's next-entry word (0 on a bad entry).
std::uint32_t IfsFreeDirPage(IfsStore* store, std::uint32_t entry);

// Takes a page-directory entry with a fresh empty slotted page; gives its
// number, 0 on failure.
std::uint32_t IfsNewDirPage(IfsStore* store);

// Pointer to list-directory entry n (1..count); n = 0 appends a zeroed entry
// with its own number in word 0, which the caller reads and then sets (0 for
// an entry in use). nullptr when n is past the count or a page cannot be
// had.
std::uint8_t* IfsGetDirEntry(IfsStore* store, std::uint32_t n, int for_writing);

// Number of list-directory entries (header and directories included).
std::uint32_t IfsDirCount(const IfsStore* store);

// Reads page-directory entry e into *out, checking it (e in range, page
// number within the level). false when damaged.
bool IfsReadDirPage(IfsStore* store, std::uint32_t e, IfsDirPage* out);
// Writes page-directory entry e. false when it cannot be had.
bool IfsWriteDirPage(IfsStore* store, std::uint32_t e, const IfsDirPage& in);

// Most steps a walk along one list's page chain can take: each page of a
// chain is a distinct page of the level, so a longer walk follows a loop of
// a damaged chain (whose directory may claim far more entries than the file
// holds).
std::uint32_t IfsChainStepLimit(const IfsStore* store);

inline int IfsPageSize(const IfsStore* store) {
    return store->config->page_size;
}

// Page count x page size.
std::int64_t IfsSize(const IfsStore* store);

// Writes n bytes into new pages behind the last (the last zero-filled behind
// the data); gives the byte offset of the first new page, 0 when n < 1 or a
// page cannot be had.
std::uint32_t IfsAppendBytes(IfsStore* store, const void* buffer, int n);

// Copies n bytes from the byte offset; gives the offset behind them rounded
// up to a multiple of 4, 0 when the bytes lie past the last page or a page
// cannot be had.
std::uint32_t IfsReadBytes(IfsStore* store, void* buffer, std::uint32_t offset, int n);

// First driver failure seen on this level (0 = none).
int IfsStoreError(const IfsStore* store);
