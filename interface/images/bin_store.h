// Object stores: a file of whole files ("objects") copied in under their
// names, such as the GIF images of the controls in "Images.bin".
//
// A store is a packed paged store (foundation/storage/ifs_store.h, default
// configuration: 500 cache pages of 4096 bytes) whose name always ends in
// ".bin" (any other extension is replaced). It holds:
//
//   OBJECT          WHERE                 CONTENT
//   name index      root-set slot 1       string-keyed KeySet, 8-byte prefix
//                                         {u32 size in bytes, u32 start}
//   data stream     outer entry 5         PageStream of 32-bit words from 1
//
//   WORD  CONTENT
//   1     the next free position
//   2     the number of objects
//   3..7  unused
//   8..   objects, each ceil(size / 4) words from its start, the last word
//         padded with zeros
//
// Keys are file names as the system writes them, turned into the one local
// form (host/files/path_map.h: '\' and '/' alike), so that "Images\A.gif"
// and "Images/A.gif" name one object. A key that only a store written
// elsewhere holds as given (with '\') is still found.
//
// A deleted object keeps its index record with start 0 (no object starts
// there) and is neither found nor listed; its words stay in the stream.
// Importing a name again writes the new data and points its record at it.
//
// Words 1 and 2 are written back when the store closes. A store opened for
// reading only takes the file's lock shared: any number of readers at once,
// none while a writer has it open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct BinStore;

inline constexpr std::uint32_t kBinFirstObject = 8;  // the first object's start
inline constexpr std::uint32_t kBinStreamEntry = 5;  // the data stream's outer entry

// An object found: its start position and size in bytes.
struct BinObject {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
};

// A new store file (an existing one is replaced); nullptr for a null name or
// when any step fails (what was made is closed).
[[nodiscard]] BinStore* BinStoreCreate(const char* name);
// An existing store, read-write or (read_only) for reading only; nullptr
// when it cannot be opened or is no sound object store.
[[nodiscard]] BinStore* BinStoreOpen(const char* name, bool read_only = false);
// Writes words 1 and 2 (unless read-only) and closes everything; 0, or -1
// for a null handle or a failed write.
int BinStoreClose(BinStore* store);

struct BinStoreCloser {
    void operator()(BinStore* s) const { BinStoreClose(s); }
};
using BinStorePtr = std::unique_ptr<BinStore, BinStoreCloser>;

// Copies the whole file into the store under its name; 0, or -1 (null
// argument, read-only store, a file that cannot be read, a name the index
// cannot hold, a write that fails: the store then keeps what it had).
int BinStoreImport(BinStore* store, const char* file_name);
// The object of that name: its start (and size in *size), or -1 when it is
// absent, deleted or an argument is null.
std::int64_t BinStoreFind(BinStore* store, const char* name, std::uint32_t* size);
bool BinStoreFind(BinStore* store, const char* name, BinObject* object);
// Copies count bytes of the object from byte offset; 0, or -1 (null
// argument, a range outside the object, an object outside the stream, a
// failed read).
int BinStoreRead(BinStore* store, const BinObject& object, std::uint32_t offset, void* destination,
                 std::uint32_t count);
// The whole object in *bytes; false (bytes empty) when it cannot be read.
bool BinStoreReadAll(BinStore* store, const BinObject& object, std::vector<std::uint8_t>* bytes);
// Marks the object deleted; 0, or -1 (absent, read-only, a failed write).
int BinStoreDelete(BinStore* store, const char* name);

struct BinEntry {
    std::string name;
    BinObject object;
};
// The objects in the order of their first import, deleted ones left out.
std::vector<BinEntry> BinStoreList(BinStore* store);
// Words 1 and 2 as the store holds them in memory.
std::uint32_t BinStoreNextFree(const BinStore* store);
std::uint32_t BinStoreCount(const BinStore* store);
