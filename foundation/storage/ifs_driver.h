// What the store shares with the drivers it calls and the journal beside its
// file: the error codes and the driver interface. The store calls a driver
// only through the interface; the packed level's driver, built on the outer
// level's record lists, lies above the store and implements it there.
#pragma once

#include <cstddef>
#include <cstdint>

struct IfsStore;

// Error codes kept in a configuration's error word and given by operations.
inline constexpr int kIfsErrDamaged = 7;      // damaged table entry or store structure
inline constexpr int kIfsErrKey = 777;        // key length or kind does not suit the index
inline constexpr int kIfsErrDuplicate = 778;  // the key exists
inline constexpr int kIfsErrNoRoom = 779;     // out of memory or pages
inline constexpr int kIfsErrIo = 780;         // a driver read, write, flush or close failed
inline constexpr int kIfsErrTooLarge = 781;   // a record larger than a page
// The store is open elsewhere (for writing, when this open only reads): busy,
// try again once it closes. Never a sign of damage.
inline constexpr int kIfsErrBusy = 782;

// Magic numbers of a level's header (ifs_store.h), which the journal checks
// too: a level holding the user's data, an outer level holding a packed one.
inline constexpr std::uint32_t kIfsMagicData = 32059;
inline constexpr std::uint32_t kIfsMagicPacked = 32058;

// A driver's file handle; for a packed level, the outer level's RecList.
using IfsHandle = void*;

// An append or a reservation refused for want of room, the file left as it
// was.
inline constexpr int kIfsDriverNoRoom = 2;
// A reservation the file system cannot make: the level appends instead.
inline constexpr int kIfsDriverCannotReserve = 3;

// The file callbacks of one configuration level. Page reads and writes give
// 0 on success, non-zero when the driver failed (short read, full disk).
struct IfsFileDriver {
    // Makes the file `name`, or opens it as it is when it exists (the store
    // cuts it once it holds its lock); for a packed level, makes the list in
    // `outer`. nullptr on failure.
    IfsHandle (*Create)(const char* name, IfsStore* outer);
    // Opens an existing one; nullptr on failure.
    IfsHandle (*Open)(const char* name, IfsStore* outer, int read_only);
    int (*ReadPage)(IfsHandle h, std::uint8_t* buffer, std::uint32_t page, int size);
    // Writes one page behind the last one (a new page of a level that does
    // not reserve room, see Reserve); kIfsDriverNoRoom when refused for want
    // of room with the file as it was.
    int (*AppendPage)(IfsHandle h, const std::uint8_t* buffer, int size);
    // Writes page n (past the end the file grows).
    int (*WritePage)(IfsHandle h, const std::uint8_t* buffer, std::uint32_t page, int size);
    // Closes; gives the level below when the handle was a list of another
    // store (packed level), else nullptr. *error becomes non-zero on failure.
    IfsStore* (*Close)(IfsHandle h, int* error);
    // Pages the handle holds now, -1 when unknown (checked against the header
    // at open).
    std::int64_t (*PageCount)(IfsHandle h, int size);

    // Sync points: the callbacks of a file driver (a packed level, whose
    // file is its outer level's, has none).
    // Flushes what was written through h to the disk.
    int (*Sync)(IfsHandle h);
    // Cuts the file to `pages` pages of `size` bytes.
    int (*Truncate)(IfsHandle h, std::uint32_t pages, int size);
    // Takes the file's lock without waiting, exclusive for a writer, shared
    // for a reader: 0 taken, 1 another open file holds it, 2 failure.
    int (*Lock)(IfsHandle h, int exclusive);
    // The journal of the store file `name`: with `create`, made empty (and
    // made to stay across a crash of the machine); else the existing one,
    // nullptr when there is none. Sync and Close serve it too.
    IfsHandle (*OpenJournal)(const char* name, int create);
    // Reads or writes n bytes of the journal at byte `at`; 0, non-zero on
    // failure (a read past the end fails).
    int (*ReadJournal)(IfsHandle j, std::uint8_t* buffer, int n, std::int64_t at);
    int (*WriteJournal)(IfsHandle j, const std::uint8_t* buffer, int n, std::int64_t at);
    // Removes the journal of `name`; 0 also when there was none.
    int (*RemoveJournal)(const char* name);

    // A packed level's: before the level writes the n pages `pages`
    // (ascending) back at a sync point, the level below may prepare for them
    // at once. nullptr when there is nothing to prepare. Non-zero on failure.
    int (*PrepareWrites)(IfsHandle h, const std::uint32_t* pages, std::size_t n);

    // Makes room for pages first .. first + count - 1 without writing them
    // or changing the file's length, so that writing them later cannot fail
    // for want of room; a page is written only when it leaves the cache or
    // at a sync point, and the file grows then. 0; kIfsDriverNoRoom (nothing
    // reserved); kIfsDriverCannotReserve; non-zero on another failure.
    // nullptr: the level appends each new page as it is made.
    int (*Reserve)(IfsHandle h, std::uint32_t first, std::uint32_t count, int size);

    // The size of the pages the handle holds, as its first page shows it; 0
    // when it cannot tell. A packed level's: the length its first record
    // unpacks to, so that a configuration of another inner page size is told
    // so at open. nullptr: the level's pages are taken to be of the size
    // asked.
    int (*PageSize)(IfsHandle h);
};

// The two drivers a configuration is made of: the file driver
// (file_driver.cpp) and the packed level's (pack_driver.cpp).
const IfsFileDriver& FileDriver();
const IfsFileDriver& PackDriver();
