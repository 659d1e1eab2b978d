/*
 * Creates, opens and closes array databases, each a pair of stores for data and symbols, and
 * defines and finds the named records kept in them. AdbCreate and AdbOpen build a handle with
 * Begin, fill it and pass it to Install, which makes it the current one that definitions, name
 * lookups and the object cache then work on. Records go to the end of page streams, are linked
 * through AdbChainRecord, and are found by name through KeySets that NameTable fetches from the
 * handle's cache. Word lists spill from their head page into overflow pages listed in another word
 * list, so Locate and AppendToList call themselves. Closing goes inwards out: cached objects,
 * streams, stores, then configurations.
 */
#include "runtime/files/array_db.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/page_stream.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/support/file_helpers.h"
#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"

namespace {

// Directory entries 4 .. 17 of a new symbol file: the header words lie in
// entries 5 to 17, and nothing else may take them.
constexpr int kReservedEntries = 14;
constexpr int kStringKeys = 1;
// Must stay the size of one position word: AdbAddName stores it with le::Put32 and AdbLookupName
// reads it back with le::Get32.
constexpr int kPrefixBytes = 4;
// Bounds the recursion through overflow lists, so a damaged file whose list leads back to itself
// fails instead of recursing without end.
constexpr int kMaxListDepth = 6;
constexpr int kAdbPathMax = 1024;

// The table is made on first use. The cast holds as long as nothing but an AdbTable is put into
// rt.adb.
AdbTable& Table() {
    Runtime& rt = Rt();
    if (!rt.adb) rt.adb = std::make_unique<AdbTable>();
    return static_cast<AdbTable&>(*rt.adb);
}

// ---- Header words ----

bool HeaderWord(AdbHandle* h, int w, std::uint32_t* value) {
    // The header ends at word 84, so the page must hold at least 85 * 4 = 340 bytes. The caller
    // keeps w below adbh::kWords; only the page size is tested here.
    const std::uint8_t* p = IfsGetPage(h->sym, 1, 0);
    if (!p || IfsPageSize(h->sym) < adbh::kWords * 4) return false;
    *value = le::Get32(p + 4 * w);
    return true;
}

bool PutHeaderWord(AdbHandle* h, int w, std::uint32_t value) {
    std::uint8_t* p = IfsGetPage(h->sym, 1, 1);
    if (!p || IfsPageSize(h->sym) < adbh::kWords * 4) return false;
    le::Put32(p + 4 * w, value);
    return true;
}

// The directory entry under which the stream is opened again later; 0 stands for no stream, as it
// does in the header words.
std::uint32_t StreamId(const PageStream* ps) {
    return ps && ps->list ? ps->list->entry : 0;
}

// ---- Closing ----

int CloseHandle(AdbHandle* h) {
    // AdbHandle has no destructor that releases its stores and streams, so this must run before a
    // handle is deleted, also for one that was only partly built. A failure is remembered in rc
    // but does not stop the rest from being closed.
    if (!h) return 0;
    int rc = 0;
    for (int i = 0; i < h->used; ++i)
        AdbObjectClose(h->cache[i].object, h->cache[i].kind);
    h->used = 0;
    // All three streams are flushed, and failures noted, before the first is closed; the stores
    // they write to must still be open here.
    PageStream* streams[] = {h->variables, h->sets, h->texts};
    for (PageStream* ps : streams)
        if (ps && PageStreamFlush(ps) != 0) rc = -1;
    for (PageStream* ps : streams)
        PageStreamClose(ps);
    h->variables = h->sets = h->texts = nullptr;
    if (h->sym && IfsClose(h->sym, nullptr) != 0) rc = -1;
    if (h->data && IfsClose(h->data, nullptr) != 0) rc = -1;
    h->sym = h->data = nullptr;
    // The configurations go last, since the stores were opened with them.
    if (h->sym_config) IfsConfigFree(h->sym_config);
    if (h->data_config) IfsConfigFree(h->data_config);
    h->sym_config = h->data_config = nullptr;
    return rc;
}

// Takes a database out of the table (closing it); 0 or -1.
int Drop(AdbTable& t, AdbHandle* h) {
    if (!h) return 0;
    // Ownership moves here first, so the slot is already empty while the handle closes, and the
    // memory is freed only after CloseHandle has returned.
    std::unique_ptr<AdbHandle> owned;
    for (auto& slot : t.slots)
        if (slot.get() == h) owned = std::move(slot);
    if (t.loose.get() == h) owned = std::move(t.loose);
    if (t.current == h) t.current = nullptr;
    return CloseHandle(h);
}

// Puts a new database in its place and makes it current.
void Install(int n, std::unique_ptr<AdbHandle> h) {
    // Expects Vacate(n) to have emptied the slot: assigning over a live handle would delete it
    // without closing its stores. The loose database goes even when the new one has a number,
    // because it is held only while it is current.
    AdbTable& t = Table();
    Drop(t, t.loose.get());
    AdbHandle* raw = h.get();
    if (n >= 1 && n <= kAdbHandles)
        t.slots[n] = std::move(h);
    else
        t.loose = std::move(h);
    t.current = raw;
}

// Before a new database takes number n: the one there is closed.
void Vacate(int n) {
    // For a number outside 1 .. kAdbHandles nothing is closed yet; the loose database stays until
    // Install, so it survives a creation or opening that fails.
    AdbTable& t = Table();
    if (n >= 1 && n <= kAdbHandles) Drop(t, t.slots[n].get());
}

// The configurations and a handle; a result code.
int Begin(std::unique_ptr<AdbHandle>* out) {
    std::unique_ptr<AdbHandle> h(new (std::nothrow) AdbHandle);
    if (!h) return kAdbNoMemory;
    h->data_config = IfsConfigCreate(0, 0);
    h->sym_config = IfsConfigCreate(0, 0);
    // CloseHandle copes with the half that was made: it frees whichever configuration is there and
    // finds no streams or stores.
    if (!h->data_config || !h->sym_config) {
        CloseHandle(h.get());
        return kAdbNoConfig;
    }
    *out = std::move(h);
    return kAdbOk;
}

// Fills `out`, a buffer of kAdbPathMax bytes, with the name under the extension ".sym". The length
// is tested first because strcpy does not stop at the buffer's end.
bool SymbolName(const char* name, char* out) {
    if (!name || std::strlen(name) >= static_cast<std::size_t>(kAdbPathMax)) return false;
    std::strcpy(out, name);
    return ReplaceFileExt(out, kAdbPathMax, ".sym") == 0;
}

// ---- The cache ----

int StoreOrder(const AdbHandle* h, const IfsStore* s) {
    return s == h->data ? 0 : s == h->sym ? 1 : 2;
}

// Orders entries by (kind, id, store).
bool Before(const AdbHandle* h, const AdbCacheEntry& a, int kind, std::uint32_t id,
            const IfsStore* store) {
    if (a.kind != kind) return a.kind < kind;
    if (a.id != id) return a.id < id;
    return StoreOrder(h, a.store) < StoreOrder(h, store);
}

// Position in the sorted index where (kind, id, store) is or would go.
int SortedPlace(const AdbHandle* h, int kind, std::uint32_t id, const IfsStore* store) {
    // Binary search for the first entry that does not sort before the key. The result can be
    // h->used, or an entry with another key, so callers that look something up must still test it
    // with Matches.
    int lo = 0, hi = h->used;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (Before(h, h->cache[h->sorted[mid]], kind, id, store))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool Matches(const AdbCacheEntry& e, int kind, std::uint32_t id, const IfsStore* store) {
    return e.kind == kind && e.id == id && e.store == store;
}

// Takes entry e out of the recency chain and joins its neighbours. The entry keeps its place in
// the cache array and in the sorted index.
void Unlink(AdbHandle* h, int e) {
    AdbCacheEntry& x = h->cache[e];
    if (x.older >= 0) h->cache[x.older].newer = x.newer;
    if (x.newer >= 0) h->cache[x.newer].older = x.older;
    if (h->oldest == e) h->oldest = x.newer;
    if (h->newest == e) h->newest = x.older;
    x.older = x.newer = -1;
}

// Entry e must be off the chain, either fresh or just unlinked; otherwise its old neighbours would
// still point at it.
void MakeNewest(AdbHandle* h, int e) {
    AdbCacheEntry& x = h->cache[e];
    x.older = h->newest;
    x.newer = -1;
    if (h->newest >= 0) h->cache[h->newest].newer = e;
    h->newest = e;
    if (h->oldest < 0) h->oldest = e;
}

// Takes over `object`: from here on it is closed when it is pushed out or when the database
// closes. The caller must have made sure that the key is not in the cache yet.
void Enter(AdbHandle* h, int kind, std::uint32_t id, IfsStore* store, void* object) {
    int e;
    if (h->used == kAdbCacheEntries) {
        // The least recently used object leaves the cache and is closed.
        e = h->oldest;
        AdbCacheEntry& old = h->cache[e];
        // Looked up while the old entry still has its key, since the search reads the keys through
        // the cache array.
        const int at = SortedPlace(h, old.kind, old.id, old.store);
        std::memmove(h->sorted + at, h->sorted + at + 1,
                     static_cast<std::size_t>(h->used - at - 1) * sizeof h->sorted[0]);
        --h->used;
        Unlink(h, e);
        AdbObjectClose(old.object, old.kind);
    } else {
        // While the cache is not full, places are handed out in order, so the entries in use are 0
        // .. used - 1, as CloseHandle's loop expects.
        e = h->used;
    }
    h->cache[e] = AdbCacheEntry{kind, id, store, object, -1, -1};
    MakeNewest(h, e);
    int at = h->used;
    if (at > 0 && Before(h, h->cache[h->sorted[at - 1]], kind, id, store))
        at = h->used;  // sorts after every entry: appended
    else
        at = SortedPlace(h, kind, id, store);
    std::memmove(h->sorted + at + 1, h->sorted + at,
                 static_cast<std::size_t>(h->used - at) * sizeof h->sorted[0]);
    // The index holds places in the cache array, not entries, so inserting moves only these small
    // numbers and the recency links stay valid.
    h->sorted[at] = static_cast<std::uint16_t>(e);
    ++h->used;
}

// A KeySet lives in the symbol file unless told otherwise, every other kind in the data file. The
// store must be settled before a search, as it is part of the cache key.
IfsStore* DefaultStore(AdbHandle* h, int kind, IfsStore* store) {
    if (store) return store;
    return kind == kAdbKeySet ? h->sym : h->data;
}

// ---- Word lists ----

std::uint32_t PageCount(IfsStore* store) {
    return store ? store->page_count : 0;
}

// A list page: a page of the store other than its first (directory) page.
bool ListPage(IfsStore* store, std::uint32_t page) {
    return page >= 2 && page <= PageCount(store);
}

std::uint32_t PageWords(IfsStore* store) {
    return static_cast<std::uint32_t>(IfsPageSize(store) / 4);
}

// Page and word are tested against the store before the page is fetched, so a number from a
// damaged file becomes false; `value` is then left as it was.
bool ReadWord(IfsStore* store, std::uint32_t page, std::uint32_t w, std::uint32_t* value) {
    if (!ListPage(store, page) || w >= PageWords(store)) return false;
    const std::uint8_t* p = IfsGetPage(store, page, 0);
    if (!p) return false;
    *value = le::Get32(p + 4 * w);
    return true;
}

bool WriteWord(IfsStore* store, std::uint32_t page, std::uint32_t w, std::uint32_t value) {
    if (!ListPage(store, page) || w >= PageWords(store)) return false;
    std::uint8_t* p = IfsGetPage(store, page, 1);
    if (!p) return false;
    le::Put32(p + 4 * w, value);
    return true;
}

// Page and word of element i (from 1) of the list at `head`.
bool Locate(IfsStore* store, std::uint32_t head, std::uint32_t i, int depth, std::uint32_t* page,
            std::uint32_t* word) {
    // With P = 256, elements 1 to 254 lie in words 2 to 255 of the head page. Element 600 gives j
    // = 599 - 254 = 345, so it lies in overflow page 345 / 256 + 1 = 2, at word 345 mod 256 = 89.
    const std::uint32_t P = PageWords(store);
    std::uint32_t length;
    if (depth > kMaxListDepth || P < 4 || i < 1 || !ReadWord(store, head, 0, &length) || i > length)
        return false;
    if (i - 1 < P - 2) {
        *page = head;
        *word = i + 1;
        return true;
    }
    // The number of the overflow page is itself an element of the overflow list, so finding it is
    // the same search one level deeper.
    const std::uint32_t j = i - 1 - (P - 2);
    std::uint32_t overflow, op, ow;
    if (!ReadWord(store, head, 1, &overflow) ||
        !Locate(store, overflow, j / P + 1, depth + 1, &op, &ow) || !ReadWord(store, op, ow, page))
        return false;
    *word = j % P;
    return ListPage(store, *page);
}

int AppendToList(IfsStore* store, std::uint32_t head, const std::uint32_t* words, int n,
                 int depth) {
    // With P = 256, a length of 250 and n = 10, the first round writes 4 words at 252 to 255 of
    // the head page. The second starts at element 255, takes a new overflow page and writes the
    // other 6 there; then the length becomes 260.
    const std::uint32_t P = PageWords(store);
    std::uint32_t length, overflow;
    if (n < 0 || depth > kMaxListDepth || P < 4 || !ReadWord(store, head, 0, &length) ||
        !ReadWord(store, head, 1, &overflow) ||
        length > 0xFFFFFFFFu - static_cast<std::uint32_t>(n))
        return 1;
    int done = 0;
    while (done < n) {
        const std::uint32_t i = length + static_cast<std::uint32_t>(done) + 1;
        std::uint32_t page, w;
        if (i - 1 < P - 2) {
            page = head;
            w = i + 1;
        } else {
            const std::uint32_t j = i - 1 - (P - 2);
            const std::uint32_t k = j / P + 1;
            w = j % P;
            const std::uint32_t pages = overflow ? AdbPageFirstWord(store, overflow) : 0;
            // AdbPageFirstWord gives 0 for a page outside the store, which would look like an
            // empty overflow list; such a number is refused here.
            if (overflow && !ListPage(store, overflow)) return 1;
            // A page is added only when the next element is the first word of the page just after
            // the last one listed. If an earlier append failed after listing its page, k equals
            // `pages` here and that page is used again.
            if (k == pages + 1 && w == 0) {
                // The next overflow page, and its number in the overflow list.
                std::uint32_t fresh = 0;
                if (!IfsAllocPage(store, &fresh)) return 1;
                if (!overflow) {
                    overflow = AdbListCreate(store);
                    if (!overflow || !WriteWord(store, head, 1, overflow)) return 1;
                }
                if (AppendToList(store, overflow, &fresh, 1, depth + 1) != 0) return 1;
            } else if (k > pages) {
                return 1;  // the length and the overflow list disagree
            }
            std::uint32_t op, ow;
            if (!Locate(store, overflow, k, depth + 1, &op, &ow) ||
                !ReadWord(store, op, ow, &page) || !ListPage(store, page))
                return 1;
        }
        // As many words as fit in the rest of this page, so each page is fetched once for writing
        // per round.
        const int chunk =
            static_cast<int>(std::min<std::uint32_t>(P - w, static_cast<std::uint32_t>(n - done)));
        std::uint8_t* p = IfsGetPage(store, page, 1);
        if (!p) return 1;
        for (int c = 0; c < chunk; ++c)
            le::Put32(p + 4 * (w + static_cast<std::uint32_t>(c)), words[done + c]);
        done += chunk;
    }
    // The length is written last. If a step above fails, the old length still stands and the words
    // already stored are not counted as elements.
    return WriteWord(store, head, 0, length + static_cast<std::uint32_t>(n)) ? 0 : 1;
}

// ---- Streams ----

bool InStream(PageStream* ps, std::uint32_t position, int n) {
    // Positions count from 1, so 0 can mean none. The sum is made in 64 bits because a position
    // near the top of 32 bits, read from a file, would otherwise wrap and pass. An 11-word record
    // at 12 needs words_used of at least 22.
    return ps && position >= 1 && n >= 0 &&
           static_cast<std::uint64_t>(position) + static_cast<std::uint64_t>(n) - 1 <=
               ps->words_used;
}

// The stream at header word w, created (its entry stored) when it is none.
PageStream* EnsureStream(AdbHandle* h, PageStream** slot, int w) {
    if (*slot) return *slot;
    PageStream* ps = PageStreamCreate(h->sym);
    if (!ps) return nullptr;
    // A stream whose entry is not in the header could not be found at the next opening, so it is
    // closed and the slot stays empty for another try.
    if (!PutHeaderWord(h, w, StreamId(ps))) {
        PageStreamClose(ps);
        return nullptr;
    }
    *slot = ps;
    return ps;
}

// n words at the end of a stream; their position, 0 on failure.
std::uint32_t AppendWords(PageStream* ps, const std::uint32_t* words, int n) {
    const std::uint32_t at = PageStreamReserveWords(ps, n);
    if (at == 0) return 0;
    return PageStreamWrite(ps, words, at, n) == 0 ? at : 0;
}

// `h` must be the current database, because the KeySet is opened through the current database's
// cache. The cache owns the result and may close it once later openings push it out, so it should
// not be kept across them.
KeySet* NameTable(AdbHandle* h, int table, bool create) {
    if (table < 0 || table >= kAdbTables) return nullptr;
    std::uint32_t id = 0;
    if (!HeaderWord(h, adbh::kTableBase + 3 * table, &id)) return nullptr;
    if (id == 0) {
        if (!create) return nullptr;
        id = AdbObjectCreate(kAdbKeySet, h->sym);
        if (id == 0 || !PutHeaderWord(h, adbh::kTableBase + 3 * table, id)) return nullptr;
    }
    // After a creation this finds the object just entered in the cache.
    return static_cast<KeySet*>(AdbObjectOpen(id, kAdbKeySet, h->sym));
}

// Keeps two copies in step: the handle's, which later definitions read, and the header words, from
// which AdbOpen loads them.
bool SetTableEnds(AdbHandle* h, int table, std::uint32_t first, std::uint32_t last) {
    h->first[table] = first;
    h->last[table] = last;
    return PutHeaderWord(h, adbh::kTableBase + 3 * table + 1, first) &&
           PutHeaderWord(h, adbh::kTableBase + 3 * table + 2, last);
}

}  // namespace

AdbTable::AdbTable() = default;

// Deleting the handles alone would not flush their streams or close their stores, so each is
// closed first.
AdbTable::~AdbTable() {
    for (auto& slot : slots)
        if (slot) CloseHandle(slot.get());
    if (loose) CloseHandle(loose.get());
}

void AdbSelect(int n) {
    AdbTable& t = Table();
    if (n >= 1 && n <= kAdbHandles && t.slots[n]) {
        // Moving to a numbered database closes the loose one, which has no number to select it by.
        // Selecting the one already current closes nothing.
        if (t.current != t.slots[n].get()) Drop(t, t.loose.get());
        t.current = t.slots[n].get();
    }
}

AdbHandle* AdbCurrent() {
    // Asking for the current database does not create the table.
    return Rt().adb ? static_cast<AdbTable&>(*Rt().adb).current : nullptr;
}

int AdbCreate(int n, const char* name) {
    char sym_name[kAdbPathMax];
    if (!SymbolName(name, sym_name)) return kAdbNoFile;
    // Comes after the name test, so a name that is refused leaves database n open. From here on
    // the old one is gone even if the creation fails.
    Vacate(n);
    std::unique_ptr<AdbHandle> h;
    if (const int rc = Begin(&h); rc != kAdbOk) return rc;
    h->data = IfsCreate(name, h->data_config, 0);
    h->sym = h->data ? IfsCreate(sym_name, h->sym_config, 0) : nullptr;
    bool ok = h->sym != nullptr;
    for (int i = 0; ok && i < kReservedEntries; ++i) {
        // Each turn takes a new directory entry and clears its 20 bytes, or 5 words. The header's
        // words 20 to 84 are bytes 80 to 339 of page 1, which are the fifth to the seventeenth
        // 20-byte pieces.
        std::uint8_t* e = IfsGetDirEntry(h->sym, 0, 1);
        if (e)
            std::memset(e, 0, 20);
        else
            ok = false;
    }
    if (!ok) {
        CloseHandle(h.get());
        return kAdbNoFile;
    }
    h->page_words = IfsPageSize(h->data) / 4;
    Install(n, std::move(h));
    return kAdbOk;
}

int AdbOpen(int n, const char* name, int mode) {
    char sym_name[kAdbPathMax];
    if (!SymbolName(name, sym_name)) return kAdbNoFile;
    Vacate(n);
    std::unique_ptr<AdbHandle> h;
    if (const int rc = Begin(&h); rc != kAdbOk) return rc;
    h->data = IfsOpen(name, h->data_config, mode);
    h->sym = h->data ? IfsOpen(sym_name, h->sym_config, 0) : nullptr;
    // The whole header is read before any stream is opened, so the checks below work on one copy
    // of it.
    std::uint32_t words[adbh::kWords] = {};
    bool ok = h->sym != nullptr;
    for (int w = 0; ok && w < adbh::kWords; ++w)
        ok = HeaderWord(h.get(), w, &words[w]);
    if (!ok) {
        CloseHandle(h.get());
        return kAdbNoFile;
    }
    h->page_words = IfsPageSize(h->data) / 4;
    for (int t = 0; t < kAdbTables; ++t) {
        h->first[t] = words[adbh::kTableBase + 3 * t + 1];
        h->last[t] = words[adbh::kTableBase + 3 * t + 2];
    }
    struct {
        int word;
        PageStream** slot;
        int failure;
    } const streams[] = {{adbh::kVariableStream, &h->variables, kAdbNoVariableStream},
                         {adbh::kSetStream, &h->sets, kAdbNoSetStream},
                         {adbh::kTextStream, &h->texts, kAdbNoTextStream}};
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t entry = words[streams[i].word];
        // The slot stays null for a stream that was never made; EnsureStream creates it when a
        // definition first needs it.
        if (entry == 0) continue;
        // Two streams over one list would write over each other.
        bool shared = false;
        for (int j = 0; j < i; ++j)
            shared = shared || words[streams[j].word] == entry;
        *streams[i].slot = shared ? nullptr : PageStreamOpen(h->sym, entry);
        if (!*streams[i].slot) {
            CloseHandle(h.get());
            return streams[i].failure;
        }
    }
    // The chains of sets (table 0) and variables (table 1) end in whole
    // records of their streams.
    const struct {
        int table;
        PageStream* stream;
        int words;
        int failure;
    } chains[] = {{0, h->sets, kAdbSetEntryWords, kAdbNoSetStream},
                  {1, h->variables, kAdbVariableWords, kAdbNoVariableStream}};
    for (const auto& c : chains) {
        for (std::uint32_t at : {h->first[c.table], h->last[c.table]}) {
            // An end of 0 is an empty chain. A nonzero end without a stream fails too, since
            // InStream refuses a null stream.
            if (at != 0 && !InStream(c.stream, at, c.words)) {
                CloseHandle(h.get());
                return c.failure;
            }
        }
    }
    Install(n, std::move(h));
    return kAdbOk;
}

int AdbClose() {
    AdbTable& t = Table();
    return Drop(t, t.current);
}

int AdbCloseIn(Runtime& rt, int n) {
    // Works on the table of the runtime passed in, not on that of Rt(), and does not create one.
    // An empty slot counts as closed.
    if (!rt.adb || n < 1 || n > kAdbHandles) return 0;
    AdbTable& t = static_cast<AdbTable&>(*rt.adb);
    return Drop(t, t.slots[n].get());
}

int AdbReadRecord(PageStream* stream, std::uint32_t position, std::uint32_t* words, int n) {
    if (!InStream(stream, position, n)) return 1;
    return PageStreamRead(stream, words, position, n);
}

std::uint32_t AdbDefineVariable(const char* name, const char* description, int dims,
                                const std::uint32_t* sets) {
    AdbHandle* h = AdbCurrent();
    // At most 64 dimensions: the set positions fill words 8 to 71 of the 72-word record.
    if (!h || dims < 0 || dims > kAdbMaxDims || (dims > 0 && !sets)) return 0;
    if (!EnsureStream(h, &h->variables, adbh::kVariableStream) ||
        !EnsureStream(h, &h->sets, adbh::kSetStream))
        return 0;
    std::uint32_t record[kAdbVariableWords] = {};
    record[adbv::kElements] = 1;
    record[adbv::kDims] = static_cast<std::uint32_t>(dims);
    // Every set must be readable before anything is written.
    std::uint32_t entries[kAdbMaxDims][kAdbSetEntryWords] = {};
    std::uint64_t elements = 1;
    for (int d = 0; d < dims; ++d) {
        if (AdbReadRecord(h->sets, sets[d], entries[d], kAdbSetEntryWords) != 0) return 0;
        // Tested after each factor, so the product before it is below 2^31 and the next one cannot
        // overflow 64 bits. Sets of 3 and 4 elements give 12; one open-ended set, with count 0,
        // makes the whole product 0.
        elements *= entries[d][adbs::kCount];
        if (elements > 0x7FFFFFFFu) return 0;
        record[adbv::kFirstSet + d] = sets[d];
    }
    record[adbv::kElements] = static_cast<std::uint32_t>(elements);
    const std::uint32_t last = h->last[1];
    // AdbChainRecord writes into the last record at the very end, so a bad chain is found here,
    // before the new record takes space.
    if (last != 0 && !InStream(h->variables, last, kAdbVariableWords)) return 0;
    // A name that cannot be entered is refused before anything is written.
    if (name) {
        KeySet* names = NameTable(h, 1, true);
        const int n = static_cast<int>(std::strlen(name));
        if (!names || n < 1 || n > IfsIndexMaxKey(names->index) ||
            KeySetFind(names, name, n, 0, nullptr) != nullptr)
            return 0;
    }

    std::uint32_t at = 0;
    // The position is needed early: the sets' lists, the name and the chain all refer to the
    // record by it.
    if (!PageStreamAllocWords(h->variables, kAdbVariableWords, &at) || at == 0) return 0;
    if (description) {
        record[adbv::kDescription] = AdbAppendDescription(h, description);
        if (record[adbv::kDescription] == 0) return 0;
    }
    // The record is whole before a set's list holds it, and named only once
    // the lists do: a refusal leaves no name that leads to a record not
    // written, which would also keep the name from being defined again.
    record[adbv::kSetLists] = dims > 0 ? 1 : 0;
    if (PageStreamWrite(h->variables, record, at, kAdbVariableWords) != 0) return 0;
    for (int d = 0; d < dims; ++d) {
        std::uint32_t list = entries[d][adbs::kVariables];
        if (list == 0) {
            list = AdbListCreate(h->data);
            if (list == 0) return 0;
            entries[d][adbs::kVariables] = list;
            // Later dimensions over the same set share the list just made.
            for (int e = d + 1; e < dims; ++e)
                if (sets[e] == sets[d]) entries[e][adbs::kVariables] = list;
            // Writes only the word for the list in the set's entry; its other words stay as they
            // are in the stream.
            if (PageStreamWrite(h->sets, &list, sets[d] + adbs::kVariables, 1) != 0) return 0;
        }
        // Runs once per dimension, so a variable with two dimensions over one set is in that set's
        // list twice.
        if (AdbListAppend(h->data, list, &at, 1) != 0) return 0;
    }
    if (name) {
        record[adbv::kNameRecord] = AdbAddName(h, 1, name, at);
        if (record[adbv::kNameRecord] == 0 ||
            PageStreamWrite(h->variables, &record[adbv::kNameRecord], at + adbv::kNameRecord, 1) !=
                0)
            return 0;
    }
    // Linked in last, when the record and its lists are written. Its own next word is still 0,
    // which marks the end of the chain.
    if (!AdbChainRecord(h, 1, h->variables, kAdbVariableWords, adbv::kNext, at)) return 0;
    return at;
}

PageStream* AdbStream(AdbHandle* h, int header_word) {
    PageStream** slot = header_word == adbh::kVariableStream ? &h->variables
                        : header_word == adbh::kSetStream    ? &h->sets
                        : header_word == adbh::kTextStream   ? &h->texts
                                                             : nullptr;
    return slot ? EnsureStream(h, slot, header_word) : nullptr;
}

std::uint32_t AdbAddName(AdbHandle* h, int table, const char* name, std::uint32_t position) {
    KeySet* names = NameTable(h, table, true);
    const int n = name ? static_cast<int>(std::strlen(name)) : 0;
    // An empty name is refused, and so is one longer than a key of the index may be.
    if (!names || n < 1 || n > IfsIndexMaxKey(names->index)) return 0;
    std::uint8_t prefix[kPrefixBytes];
    le::Put32(prefix, position);
    int error = 0;
    const std::uint32_t number = KeySetAddEx(names, name, n, prefix, &error);
    return error == 0 ? number : 0;
}

std::uint32_t AdbAppendDescription(AdbHandle* h, const char* text) {
    PageStream* texts = AdbStream(h, adbh::kTextStream);
    const std::size_t len = text ? std::strlen(text) : 0;
    // Null text is refused, but an empty text is stored as two words, a length of 0 and the
    // closing 0, and so gets a position of its own.
    if (!texts || !text || len > 0x7FFFFFF) return 0;
    // The length word, the text and a closing 0 word.
    std::vector<std::uint32_t> words((len + 3) / 4 + 2, 0);
    // The text is packed with its first byte lowest. "ABCDE" becomes (5 + 3) / 4 + 2 = 4 words: 5,
    // 0x44434241, 0x45 and 0.
    words[0] = static_cast<std::uint32_t>(len);
    for (std::size_t i = 0; i < len; ++i)
        words[1 + i / 4] |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i]))
                            << (8 * (i % 4));
    return AppendWords(texts, words.data(), static_cast<int>(words.size()));
}

// `records` is the length of one record in words, used to check that the last one lies inside the
// stream. With first 1, last 12 and next word 1, a new record at 23 is written into word 13; last
// becomes 23 and first stays 1. In an empty table the record becomes both ends.
bool AdbChainRecord(AdbHandle* h, int table, PageStream* stream, int records, int next_word,
                    std::uint32_t at) {
    if (table < 0 || table >= kAdbTables) return false;
    const std::uint32_t first = h->first[table], last = h->last[table];
    if (first != 0) {
        if (!InStream(stream, last, records) ||
            PageStreamWrite(stream, &at, last + static_cast<std::uint32_t>(next_word), 1) != 0)
            return false;
    }
    return SetTableEnds(h, table, first != 0 ? first : at, at);
}

std::uint32_t AdbLookupName(const char* key, int keylen, int table) {
    AdbHandle* h = AdbCurrent();
    if (!h || !key || keylen < 1) return 0;
    // Passes false for `create`, so looking up a name in a table that has none does not add a
    // KeySet to the file.
    KeySet* names = NameTable(h, table, false);
    if (!names || keylen > IfsIndexMaxKey(names->index)) return 0;
    const std::uint8_t* found = KeySetFind(names, key, keylen, 0, nullptr);
    return found ? le::Get32(found) : 0;
}

std::uint32_t AdbObjectCreate(int kind, IfsStore* store) {
    AdbHandle* h = AdbCurrent();
    if (!h) return 0;
    store = DefaultStore(h, kind, store);
    void* object = nullptr;
    std::uint32_t id = 0;
    if (kind == kAdbKeySet) {
        KeySet* k = KeySetCreate(store, kStringKeys, 0, kPrefixBytes);
        object = k;
        id = k && k->index ? k->index->entry : 0;
    } else if (kind == kAdbPageStream) {
        PageStream* ps = PageStreamCreate(store);
        object = ps;
        id = StreamId(ps);
    } else if (kind >= 2 && kind <= 5) {
        // Kinds 2 and 3 hold 8-byte records, 4 and 5 hold 4-byte ones; AdbObjectOpen tests the
        // same sizes.
        RecTable* t = RecTableCreate(store, kind <= 3 ? 8 : 4);
        object = t;
        id = t ? t->entry : 0;
    }
    if (!object) return 0;
    // Without an id the object could not be opened again, and 0 would read as a failure, so it is
    // closed and not entered.
    if (id == 0) {
        AdbObjectClose(object, kind);
        return 0;
    }
    Enter(h, kind, id, store, object);
    return id;
}

void* AdbObjectOpen(std::uint32_t id, int kind, IfsStore* store) {
    AdbHandle* h = AdbCurrent();
    if (!h || id == 0 || kind < 0 || kind > 5) return nullptr;
    store = DefaultStore(h, kind, store);
    // Repeated use of one object stops here, with no search and no change to the chain, as it is
    // the newest already.
    if (h->newest >= 0 && Matches(h->cache[h->newest], kind, id, store))
        return h->cache[h->newest].object;
    // A hit found by the search moves to the newest end, which keeps it from being the next one
    // pushed out.
    const int at = SortedPlace(h, kind, id, store);
    if (at < h->used && Matches(h->cache[h->sorted[at]], kind, id, store)) {
        const int e = h->sorted[at];
        Unlink(h, e);
        MakeNewest(h, e);
        return h->cache[e].object;
    }
    void* object = nullptr;
    if (kind == kAdbKeySet)
        object = KeySetOpen(store, id);
    else if (kind == kAdbPageStream)
        object = PageStreamOpen(store, id);
    else if (RecTable* t = RecTableOpen(store, id)) {
        // A table of the other record size is not the object asked for.
        if (t->rec_size == static_cast<std::uint32_t>(kind <= 3 ? 8 : 4))
            object = t;
        else
            // Only read: the close writes nothing.
            (void)RecTableClose(t, nullptr);
    }
    // A failed opening is not entered, so the next request tries the file again.
    if (object) Enter(h, kind, id, store, object);
    return object;
}

std::uint32_t AdbListCreate(IfsStore* store) {
    std::uint32_t page = 0;
    if (!store || !IfsAllocPage(store, &page)) return 0;
    // Nothing is written to the page: an empty list is a length of 0 and no overflow list, and
    // both are read from the fresh page's zero words.
    return page;
}

int AdbListAppend(IfsStore* store, std::uint32_t head, const std::uint32_t* words, int n) {
    // A null `words` is accepted when n is 0; the append then only writes the same length back.
    if (!store || (n > 0 && !words)) return 1;
    return AppendToList(store, head, words, n, 0);
}

int AdbListRead(IfsStore* store, std::uint32_t head, std::uint32_t i, std::uint32_t* buffer,
                int n) {
    // Each element is located from the head page again, so a range may run over several pages. On
    // a failure the elements before it are already in `buffer`.
    for (int k = 0; k < n; ++k) {
        std::uint32_t page, w;
        if (!Locate(store, head, i + static_cast<std::uint32_t>(k), 0, &page, &w) ||
            !ReadWord(store, page, w, &buffer[k]))
            return 1;
    }
    return 0;
}

std::uint8_t* AdbTreeWalk(IfsStore* store, std::uint32_t head, std::uint32_t i) {
    std::uint32_t page, w;
    if (!store || !Locate(store, head, i, 0, &page, &w)) return nullptr;
    std::uint8_t* p = IfsGetPage(store, page, 0);
    return p ? p + 4 * w : nullptr;
}

std::uint32_t AdbPageFirstWord(IfsStore* store, std::uint32_t page) {
    std::uint32_t v = 0;
    // The result 0 can mean an empty list or an unreadable page; a caller that must tell them
    // apart has to test the page itself.
    return ReadWord(store, page, 0, &v) ? v : 0;
}
