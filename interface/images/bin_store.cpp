/*
 * Keeps the contents of many files in one page store. A key set maps each name to a size and a
 * start, and a stream of 32-bit words, counted from 1, holds the contents one after another. Words
 * 1 and 2 of the stream hold next_free and count; they are read on opening and written back by
 * BinStoreClose, so a writer has to close the store for its imports to count. Import appends at
 * next_free and then points the record at the new words. Delete clears the record alone, so the
 * words of deleted or replaced objects are not used again.
 */
#include "interface/images/bin_store.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/page_stream.h"
#include "foundation/storage/rec_list.h"
#include "foundation/support/file_helpers.h"
#include "host/base/byte_order.h"
#include "host/files/path_map.h"

// An open store and the four handles it owns, which BinRelease gives back. In a handle returned by
// BinStoreCreate or BinStoreOpen all four are set; while one is being built, later ones may still
// be null.
struct BinStore {
    IfsConfig* config = nullptr;
    IfsStore* store = nullptr;
    KeySet* names = nullptr;
    PageStream* data = nullptr;
    // The word behind the last object, where the next import starts.
    std::uint32_t next_free = kBinFirstObject;
    // Objects that are not deleted; the key set's own count includes the deleted ones.
    std::uint32_t count = 0;
    bool read_only = false;
};

namespace {

constexpr int kBinPrefix = 8;            // {size, start}
constexpr std::size_t kBinBlock = 4096;  // bytes an import reads at a time
constexpr std::size_t kBinMaxName = 1023;

// Rounds up to whole words: 5 bytes give 8 / 4 = 2, and 0 bytes give 0. The 64-bit argument keeps
// the + 3 from wrapping for sizes near 4 GB.
std::uint32_t BinWords(std::uint64_t bytes) {
    return static_cast<std::uint32_t>((bytes + 3) / 4);
}

// The store's file name: the name with ".bin" for its extension; empty when
// it does not fit.
std::string BinFileName(const char* name) {
    std::array<char, 1040> path{};
    const std::size_t n = std::strlen(name);
    // The 5 bytes are ".bin" and its NUL, so a name of 1035 bytes just fits into the 1040.
    if (n == 0 || n + 5 > path.size()) return {};
    std::memcpy(path.data(), name, n);
    if (ReplaceFileExt(path.data(), path.size(), ".bin") != 0) return {};
    return path.data();
}

// Closes whatever the handle holds; the first failure decides the result.
int BinRelease(BinStore* s) {
    int rc = 0;
    // The stream and the key set live in the store, so they are closed before it, and the
    // configuration goes last. A failure does not stop the later steps, and the handle is gone
    // whatever the result.
    if (s->data != nullptr) PageStreamClose(s->data);
    if (s->names != nullptr && KeySetClose(s->names, nullptr) != 0) rc = -1;
    if (s->store != nullptr && IfsClose(s->store, nullptr) != 0) rc = -1;
    if (s->config != nullptr) IfsConfigFree(s->config);
    delete s;
    return rc;
}

// The index record's prefix of a key (as given), or false.
bool BinFindRecord(BinStore* s, const std::string& key, BinObject* out) {
    if (key.empty() || key.size() > kBinMaxName) return false;
    const std::uint8_t* prefix =
        KeySetFind(s->names, key.data(), static_cast<int>(key.size()), 0, nullptr);
    if (prefix == nullptr) return false;
    out->size = le::Get32(prefix);
    out->start = le::Get32(prefix + 4);
    return true;
}

// Rewrites the prefix of an existing record; false when it is not there.
bool BinSetRecord(BinStore* s, const std::string& key, const BinObject& object) {
    // Passes 1 where BinFindRecord passes 0, since the bytes are changed in place through the
    // returned pointer. The key's length is not tested here: callers pass a key that BinKeyOf has
    // just found.
    std::uint8_t* prefix =
        KeySetFind(s->names, key.data(), static_cast<int>(key.size()), 1, nullptr);
    if (prefix == nullptr) return false;
    le::Put32(prefix, object.size);
    le::Put32(prefix + 4, object.start);
    return true;
}

// The key a name has in this store (the local form, or the name as given
// when only that is there) and whether its record is there; *found gets the
// record, {0, 0} when there is none.
bool BinKeyOf(BinStore* s, const char* name, std::string* key, BinObject* found) {
    *found = BinObject{};
    *key = LocalPath(name);
    // A deleted object's record still counts as found, with start 0, so callers test start
    // themselves. When neither form is there, *key is left as the local form.
    if (BinFindRecord(s, *key, found)) return true;
    if (*key != name && BinFindRecord(s, name, found)) {
        *key = name;
        return true;
    }
    return false;
}

// Makes the stream's words run at least up to `last`; false when a page
// cannot be had.
bool BinReserveTo(BinStore* s, std::uint64_t last) {
    const std::uint32_t used = s->data->words_used;
    if (last <= used) return true;
    if (last - used > 0x7FFFFFFF) return false;
    // With 10 words used and last = 14, 4 more are reserved and the first of them must be word 11.
    // Any other answer would leave a gap, and objects need their words in one run.
    return PageStreamReserveWords(s->data, static_cast<int>(last - used)) == used + 1;
}

// The object lies wholly in the written part of the stream.
bool BinObjectSound(const BinStore* s, const BinObject& o) {
    if (o.start < kBinFirstObject) return false;
    // start + words is the word behind the object, so it may equal next_free: 5 bytes at word 10
    // fill words 10 and 11 and need next_free to be at least 12. The sum is made in 64 bits so
    // that a damaged record cannot wrap round.
    return std::uint64_t{o.start} + BinWords(o.size) <= s->next_free;
}

}  // namespace

BinStore* BinStoreCreate(const char* name) {
    if (name == nullptr) return nullptr;
    const std::string file = BinFileName(name);
    if (file.empty()) return nullptr;
    auto* s = new (std::nothrow) BinStore;
    if (s == nullptr) return nullptr;
    // Each step runs only if the one before gave a handle, so a failure anywhere shows up as a
    // null `data`, and BinRelease closes what was made. The header words are only reserved here;
    // their values are written at close.
    s->config = IfsConfigCreate(0, 0);
    if (s->config != nullptr) s->store = IfsCreate(file.c_str(), s->config, 0);
    if (s->store != nullptr) s->names = KeySetCreateAt(s->store, 1, kBinPrefix);
    if (s->names != nullptr) s->data = PageStreamCreate(s->store);
    // Stores written elsewhere open the stream at entry 5: a fresh store
    // must put it there too.
    if (s->data == nullptr || s->data->list->entry != kBinStreamEntry ||
        !BinReserveTo(s, kBinFirstObject - 1)) {
        BinRelease(s);
        return nullptr;
    }
    return s;
}

BinStore* BinStoreOpen(const char* name, bool read_only) {
    if (name == nullptr) return nullptr;
    const std::string file = BinFileName(name);
    if (file.empty()) return nullptr;
    auto* s = new (std::nothrow) BinStore;
    if (s == nullptr) return nullptr;
    s->read_only = read_only;
    s->config = IfsConfigCreate(0, 0);
    if (s->config != nullptr) s->store = IfsOpen(file.c_str(), s->config, read_only ? 4 : 0);
    if (s->store != nullptr) s->names = KeySetOpenAt(s->store, 1);
    if (s->names != nullptr) s->data = PageStreamOpen(s->store, kBinStreamEntry);
    std::uint32_t head[2] = {};
    // The tests run left to right, and a non-null `data` implies that the key set is open too. The
    // last one asks that the words before next_free exist: a next_free of 101 needs at least 100
    // used words.
    const bool sound = s->data != nullptr && s->names->list->prefix == kBinPrefix &&
                       PageStreamRead(s->data, head, 1, 2) == 0 && head[0] >= kBinFirstObject &&
                       head[0] - 1 <= s->data->words_used;
    if (!sound) {
        BinRelease(s);
        return nullptr;
    }
    s->next_free = head[0];
    s->count = head[1];
    return s;
}

int BinStoreClose(BinStore* s) {
    if (s == nullptr) return -1;
    int rc = 0;
    if (!s->read_only) {
        // Words 1 and 2, in the order in which BinStoreOpen reads them.
        const std::uint32_t head[2] = {s->next_free, s->count};
        if (PageStreamWrite(s->data, head, 1, 2) != 0) rc = -1;
    }
    // Flushed before BinRelease closes the stream, so that a failed write still reaches the
    // result. The handle is released even then and must not be used again.
    if (PageStreamFlush(s->data) != 0) rc = -1;
    return BinRelease(s) != 0 ? -1 : rc;
}

int BinStoreImport(BinStore* s, const char* file_name) {
    if (s == nullptr || file_name == nullptr || s->read_only) return -1;
    const std::string key = LocalPath(file_name);
    if (key.empty() || key.size() > kBinMaxName) return -1;
    FilePtr f(std::fopen(NativePath(file_name).c_str(), "rb"));
    if (!f) return -1;
    std::vector<std::uint32_t> words(kBinBlock / 4);
    // The new words go behind the last object, and next_free moves only at the very end. An import
    // that fails on the way leaves the old record and next_free as they were, and the next import
    // overwrites the words it wrote.
    const std::uint32_t start = s->next_free;
    std::uint64_t bytes = 0;
    std::uint32_t at = start;
    for (;;) {
        // Cleared for each block, so a last word that is only partly filled is padded with zeros.
        std::fill(words.begin(), words.end(), 0u);
        const std::size_t n = std::fread(words.data(), 1, kBinBlock, f.get());
        // A file of exactly 8192 bytes ends here: two full blocks, then a read of 0. Others end at
        // the short block below.
        if (n == 0) break;
        const std::uint32_t w = BinWords(n);
        // Positions are 32-bit and sizes are kept in 32 bits.
        if (bytes + n > 0xFFFFFFFFu || std::uint64_t{at} + w > 0xFFFFFFFFu) return -1;
        for (std::uint32_t i = 0; i < w; ++i)
            words[i] = le::Get32(reinterpret_cast<const std::uint8_t*>(&words[i]));
        if (!BinReserveTo(s, std::uint64_t{at} + w - 1) ||
            PageStreamWrite(s->data, words.data(), at, static_cast<int>(w)) != 0)
            return -1;
        at += w;
        bytes += n;
        if (n < kBinBlock) break;
    }
    // A short read may be an error rather than the end, so this is tested before any record
    // changes.
    if (std::ferror(f.get())) return -1;
    const BinObject object{start, static_cast<std::uint32_t>(bytes)};
    BinObject old;
    std::string existing;
    // A name already there gets its record pointed at the new words, under the key form it was
    // stored with. The old contents stay in the stream, unreferenced.
    if (BinKeyOf(s, file_name, &existing, &old)) {
        if (!BinSetRecord(s, existing, object)) return -1;
        if (old.start == 0) ++s->count;  // it was deleted
    } else {
        std::uint8_t prefix[kBinPrefix];
        le::Put32(prefix, object.size);
        le::Put32(prefix + 4, object.start);
        if (KeySetAdd(s->names, key.data(), static_cast<int>(key.size()), prefix) == 0) return -1;
        ++s->count;
    }
    s->next_free = at;
    return 0;
}

bool BinStoreFind(BinStore* s, const char* name, BinObject* object) {
    if (s == nullptr || name == nullptr || object == nullptr) return false;
    BinObject found;
    std::string key;
    // A start of 0 marks a deleted object, which counts as not found; *object is then left
    // untouched.
    if (!BinKeyOf(s, name, &key, &found) || found.start == 0) return false;
    *object = found;
    return true;
}

// The result is 64 bits wide so that -1 stays apart from every 32-bit start.
std::int64_t BinStoreFind(BinStore* s, const char* name, std::uint32_t* size) {
    BinObject o;
    if (size == nullptr || !BinStoreFind(s, name, &o)) return -1;
    *size = o.size;
    return o.start;
}

int BinStoreRead(BinStore* s, const BinObject& o, std::uint32_t offset, void* destination,
                 std::uint32_t count) {
    if (s == nullptr || destination == nullptr) return -1;
    // The sum is made in 64 bits, so a large offset plus count cannot wrap and pass the test.
    if (std::uint64_t{offset} + count > o.size || !BinObjectSound(s, o)) return -1;
    if (count == 0) return 0;
    // For offset 6 and count 5, first is start + 1, skip is 2 and words is (2 + 5 + 3) / 4 = 2. Of
    // the 8 bytes read, 2 are skipped and 5 copied.
    const std::uint32_t first = o.start + offset / 4;
    const std::uint32_t skip = offset % 4;
    const std::uint32_t words = BinWords(std::uint64_t{skip} + count);
    auto* out = static_cast<std::uint8_t*>(destination);
    // A stack buffer of words at a time; the stream's words are
    // little-endian in memory after the read.
    std::uint32_t buffer[1024];
    std::uint32_t done = 0;
    for (std::uint32_t w = 0; w < words;) {
        const std::uint32_t n = std::min<std::uint32_t>(words - w, 1024);
        if (PageStreamRead(s->data, buffer, first + w, static_cast<int>(n)) != 0) return -1;
        std::uint8_t bytes[4096];
        for (std::uint32_t i = 0; i < n; ++i)
            le::Put32(bytes + 4 * i, buffer[i]);
        // Only the first block starts inside a word. The minimum below cuts off the spare bytes of
        // the last one.
        const std::uint32_t from = w == 0 ? skip : 0;
        const std::uint32_t take = std::min(4 * n - from, count - done);
        std::memcpy(out + done, bytes + from, take);
        done += take;
        w += n;
    }
    return 0;
}

bool BinStoreReadAll(BinStore* s, const BinObject& object, std::vector<std::uint8_t>* bytes) {
    bytes->clear();
    // Checked before the resize, so a damaged size cannot ask for more memory than the stream's
    // written part could fill.
    if (s == nullptr || !BinObjectSound(s, object)) return false;
    try {
        bytes->resize(object.size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (BinStoreRead(s, object, 0, bytes->data(), object.size) != 0) {
        bytes->clear();
        return false;
    }
    return true;
}

int BinStoreDelete(BinStore* s, const char* name) {
    if (s == nullptr || name == nullptr || s->read_only) return -1;
    BinObject found;
    std::string key;
    if (!BinKeyOf(s, name, &key, &found) || found.start == 0) return -1;
    // The key stays with {0, 0} as its record, and a later import of the same name finds it and
    // raises count again.
    if (!BinSetRecord(s, key, BinObject{})) return -1;
    if (s->count > 0) --s->count;
    return 0;
}

std::vector<BinEntry> BinStoreList(BinStore* s) {
    std::vector<BinEntry> out;
    if (s == nullptr) return out;
    const std::uint32_t n = KeySetCount(s->names);
    // Key set records count from 1. One that cannot be read ends the loop, so the list then holds
    // just the entries before it.
    for (std::uint32_t i = 1; i <= n; ++i) {
        int length = 0;
        std::uint8_t* record = nullptr;
        const std::uint8_t* key = RecListAt(s->names->list, i, &length, &record, 0);
        if (key == nullptr || record == nullptr || length < 0) break;
        BinEntry e;
        e.object.size = le::Get32(record);
        e.object.start = le::Get32(record + 4);
        // Deleted objects still have a record and are passed over here.
        if (e.object.start == 0) continue;
        e.name.assign(reinterpret_cast<const char*>(key), static_cast<std::size_t>(length));
        out.push_back(std::move(e));
    }
    return out;
}

std::uint32_t BinStoreNextFree(const BinStore* s) {
    return s != nullptr ? s->next_free : 0;
}

std::uint32_t BinStoreCount(const BinStore* s) {
    return s != nullptr ? s->count : 0;
}
