#include "foundation/storage/ifs_store.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "foundation/storage/ifs_journal.h"
#include "foundation/storage/slotted_page.h"
#include "host/base/byte_order.h"

namespace {

constexpr std::uint8_t kPoisonByte = 0xDB;

// An inner page that does not pack smaller is stored raw as one record of an
// outer slotted page, beside the page's count, its first boundary and the
// record's own boundary (2 bytes each).
constexpr int kInnerRecordOverhead = 6;

// ---- Use chain ------------------------------------------------------------

// Whether entry e is linked both ways into the chain.
[[maybe_unused]] bool OnChain(const IfsConfig* c, int e) {
    const IfsCacheEntry& x = c->entries[e];
    return (x.newer ? c->entries[x.newer].older == e : c->mru == e) &&
           (x.older ? c->entries[x.older].newer == e : c->lru == e);
}

// Whether entry e, about to be linked, is a cached entry off the chain.
[[maybe_unused]] bool OffChain(const IfsConfig* c, int e) {
    const IfsCacheEntry& x = c->entries[e];
    return e >= 1 && e <= c->in_use && x.older == 0 && x.newer == 0 && c->mru != e && c->lru != e;
}

// Once a change of the chain is complete: in debug builds a full walk every
// so many changes (a walk each time would make the sanitizer runs slow).
void ChainChanged([[maybe_unused]] const IfsConfig* c) {
#ifndef NDEBUG
    constexpr unsigned kWalkEvery = 1024;
    thread_local unsigned changes = 0;
    if (++changes % kWalkEvery == 0) assert(IfsCacheConsistent(c));
#endif
}

// Moves the boundary of the old part until the young part holds no more
// than its share of the cache. The old part keeps the rest: while the cache
// fills, it holds every page read once.
void Rebalance(IfsConfig* c) {
    const int young_share =
        c->capacity - std::max(c->capacity * kIfsOldEighths / 8, kIfsMinCachePages);
    // Every entry in use is on the chain whenever an entry has just been linked.
    while (c->in_use - c->free_count - c->old_count > std::max(young_share, 0)) {
        const int from = c->old_head ? c->old_head : c->free_head;
        const int e = from ? c->entries[from].newer : c->lru;
        c->entries[e].part = IfsChainPart::kOld;
        c->old_head = e;
        ++c->old_count;
    }
}

void Unlink(IfsConfig* c, int e) {
    assert(e >= 1 && e <= c->in_use && OnChain(c, e));
    IfsCacheEntry& x = c->entries[e];
    if (x.part == IfsChainPart::kOld) {
        --c->old_count;
        if (c->old_head == e) c->old_head = c->old_count > 0 ? x.older : 0;
    } else if (x.part == IfsChainPart::kFree) {
        --c->free_count;
        if (c->free_head == e) c->free_head = x.older;
    }
    x.part = IfsChainPart::kYoung;
    if (x.newer)
        c->entries[x.newer].older = x.older;
    else if (c->mru == e)
        c->mru = x.older;
    if (x.older)
        c->entries[x.older].newer = x.newer;
    else if (c->lru == e)
        c->lru = x.newer;
    x.older = x.newer = 0;
}

void LinkMostRecent(IfsConfig* c, int e) {
    assert(OffChain(c, e));
    IfsCacheEntry& x = c->entries[e];
    x.older = c->mru;
    x.newer = 0;
    if (c->mru) c->entries[c->mru].newer = e;
    c->mru = e;
    if (!c->lru) c->lru = e;
    Rebalance(c);
}

// Links entry e behind entry `after` (0: at the tail).
void LinkBehind(IfsConfig* c, int e, int after) {
    assert(OffChain(c, e));
    IfsCacheEntry& x = c->entries[e];
    x.older = after;
    x.newer = after ? c->entries[after].newer : c->lru;
    if (x.newer)
        c->entries[x.newer].older = e;
    else
        c->mru = e;
    if (after)
        c->entries[after].newer = e;
    else
        c->lru = e;
}

// Links entry e at the tail: a free entry, or a page when there are none.
void LinkLeastRecent(IfsConfig* c, int e) {
    IfsCacheEntry& x = c->entries[e];
    LinkBehind(c, e, 0);
    if (x.owner) {
        assert(c->free_count == 0);
        x.part = IfsChainPart::kOld;
        ++c->old_count;
        if (!c->old_head) c->old_head = e;
    } else {
        x.part = IfsChainPart::kFree;
        ++c->free_count;
        if (!c->free_head) c->free_head = e;
    }
    Rebalance(c);
}

// Links page e as the newest of the old part, or, with `oldest`, as its
// oldest (just ahead of the free entries).
void LinkOld(IfsConfig* c, int e, bool oldest = false) {
    LinkBehind(c, e, oldest || !c->old_head ? c->free_head : c->old_head);
    c->entries[e].part = IfsChainPart::kOld;
    ++c->old_count;
    if (!oldest || !c->old_head) c->old_head = e;
    Rebalance(c);
}

void IndexRemove(IfsStore* s, int e) {
    s->page_index.Remove(s->config->entries[e].page);
}

// The changed entries of a level, in page order.
void ChangedEntries(IfsStore* s, std::vector<int>* out) {
    const auto& entries = s->config->entries;
    out->clear();
    s->page_index.ForEach([&](int e) {
        if (entries[static_cast<std::size_t>(e)].changed) out->push_back(e);
    });
    std::sort(out->begin(), out->end(), [&](int a, int b) {
        return entries[static_cast<std::size_t>(a)].page <
               entries[static_cast<std::size_t>(b)].page;
    });
}

// A driver failure. Unless it is an append refused for want of room (the
// file as it was), the store can make no further sync point: this level and
// every level below it are broken.
void NoteIoError(IfsStore* s, bool breaks = true) {
    if (!s->io_error) s->io_error = kIfsErrIo;
    s->config->error = kIfsErrIo;
    if (breaks) IfsStoreBreak(s);
}

// Before the file level writes: the journal's header is on the disk (not
// needed before the first sync point, when there is nothing to go back to).
bool ArmJournal(IfsStore* s) {
    IfsJournal* j = s->journal;
    if (!j || j->synced_pages == 0 || j->armed) return true;
    if (IfsJournalArm(j, s->config->driver, s->config->page_size) == 0) return true;
    NoteIoError(s);
    return false;
}

// The index of page n among the read-ahead images still valid, -1 when none.
long ReadAheadFind(const IfsStore* s, std::uint32_t n) {
    if (s->ahead_pages.empty()) return -1;
    const auto it = std::lower_bound(s->ahead_pages.begin(), s->ahead_pages.end(), n);
    if (it == s->ahead_pages.end() || *it != n) return -1;
    const auto i = static_cast<std::size_t>(it - s->ahead_pages.begin());
    return s->ahead_gone[i] ? -1 : static_cast<long>(i);
}

// Reads page n from the read-ahead images when one is valid.
bool ReadAheadTake(IfsStore* s, std::uint32_t n, std::uint8_t* buffer) {
    const long i = ReadAheadFind(s, n);
    if (i < 0) return false;
    const auto P = static_cast<std::size_t>(s->config->page_size);
    std::memcpy(buffer, s->ahead_images.data() + static_cast<std::size_t>(i) * P, P);
    s->ahead_gone[static_cast<std::size_t>(i)] = true;
    return true;
}

// Writes page n of a level through its driver. For the file level the page's
// bytes as of the last sync point go to the journal first, together with
// those of every other page changed since that waits for it, so that the
// journal is flushed once for many pages.
bool WriteLevelPage(IfsStore* s, std::uint32_t n, const std::uint8_t* buffer) {
    IfsConfig* c = s->config;
    IfsJournal* j = s->journal;
    if (j) {
        if (s->broken || !ArmJournal(s)) return false;
        if (IfsJournalMustSave(j, n) &&
            IfsJournalSave(j, c->driver, s->handle, c->page_size, n) != 0) {
            NoteIoError(s);
            return false;
        }
        j->wrote = true;
    }
    // The file's page changes: an image read ahead of it is stale.
    if (const long i = ReadAheadFind(s, n); i >= 0)
        s->ahead_gone[static_cast<std::size_t>(i)] = true;
    if (c->driver.WritePage(s->handle, buffer, n, c->page_size) != 0) {
        NoteIoError(s);
        return false;
    }
    return true;
}

// Room in the file for new page n, the level's next. Where the driver
// reserves room, the page is written only when it leaves the cache or at a
// sync point, and room is reserved ahead, so that most new pages cost no
// call; else the page's zeros are appended now. 0, kIfsDriverNoRoom (the
// file as it was), or non-zero on another failure.
int MakeRoom(IfsStore* s, std::uint32_t n, const std::uint8_t* zeros) {
    IfsConfig* c = s->config;
    if (s->journal && s->broken) return 1;
    if (c->driver.Reserve && s->reserving >= 0) {
        if (n <= s->reserved) return 0;
        // Ahead by an eighth of the level, at least 16 pages, at most 1 MB.
        const int P = c->page_size;
        const auto most = static_cast<std::uint32_t>(std::max(16, (1 << 20) / P));
        std::uint32_t count = std::clamp<std::uint32_t>(n / 8, 16, most);
        int rc = c->driver.Reserve(s->handle, n, count, P);
        if (rc == kIfsDriverNoRoom) {
            count = 1;
            rc = c->driver.Reserve(s->handle, n, count, P);
        }
        if (rc == 0) {
            s->reserving = 1;
            s->reserved = n + count - 1;
            return 0;
        }
        // Pages made since the file could reserve may not be in it yet:
        // appending behind its end would misplace this one.
        if (rc != kIfsDriverCannotReserve || s->reserving > 0) return rc;
        s->reserving = -1;
    }
    if (s->journal && !ArmJournal(s)) return 1;
    const int rc = c->driver.AppendPage(s->handle, zeros, c->page_size);
    if (s->journal) s->journal->wrote = true;
    return rc;
}

// Wipes and replaces a buffer in the debug mode, so that stale pointers to
// the old page fault.
void PoisonBuffer(IfsConfig* c, IfsCacheEntry& x) {
    if (!c->poison || !x.buffer) return;
    auto* fresh = new (std::nothrow) std::uint8_t[c->page_size];
    if (!fresh) return;
    std::memset(x.buffer, kPoisonByte, c->page_size);
    delete[] x.buffer;
    x.buffer = fresh;
    std::memset(x.buffer, kPoisonByte, c->page_size);
}

// Writes entry e back to its owner when it is changed. A page that cannot be
// written is dropped: its store is broken and will go back to its last sync
// point.
void WriteBack(IfsConfig* c, int e) {
    IfsCacheEntry& x = c->entries[e];
    if (x.changed && x.owner && x.owner->handle && !WriteLevelPage(x.owner, x.page, x.buffer))
        x.owner->dir_pages.Clear();  // a lost page may have held some
    x.changed = 0;
}

// An entry for a new page: a fresh buffer while the cache fills, else the
// least recently used one (written back and taken from its owner).
int TakeEntry(IfsConfig* c) {
    if (!c->full) {
        int e = c->in_use + 1;
        c->entries[e].buffer = new (std::nothrow) std::uint8_t[c->page_size];
        if (c->entries[e].buffer) {
            c->in_use = e;
            if (c->in_use == c->capacity) c->full = 1;
            return e;
        }
        c->full = 1;
    }
    int e = c->lru;
    if (!e) return 0;
    Unlink(c, e);
    IfsCacheEntry& x = c->entries[e];
    if (x.owner) {
        IndexRemove(x.owner, e);
        WriteBack(c, e);
        x.owner = nullptr;
    }
    x.changed = 0;
    PoisonBuffer(c, x);
    return e;
}

// An entry about to be changed: when it holds a page of the file level as of
// its last sync point, those bytes are kept for the journal.
inline void BeforeChange(IfsStore* s, const IfsCacheEntry& x) {
    if (s->journal && !x.changed && IfsJournalWants(s->journal, x.page))
        IfsJournalCapture(s->journal, x.page, x.buffer, s->config->page_size);
}

std::uint8_t* GetMemoryPage(IfsStore* s, std::uint32_t n) {
    if (n <= s->page_count) return s->mem_pages[n - 1];
    auto* p = new (std::nothrow) std::uint8_t[s->config->page_size]();
    if (!p) return nullptr;
    s->mem_pages.push_back(p);
    s->page_count = static_cast<std::uint32_t>(s->mem_pages.size());
    return p;
}

// ---- Levels ---------------------------------------------------------------

IfsStore* NewLevel(IfsConfig* c, int mode, IfsStore* outer) {
    auto* s = new (std::nothrow) IfsStore;
    if (!s) return nullptr;
    s->config = c;
    s->flags = mode;
    s->outer = outer;
    s->page_index.Reserve(c->capacity);
    ++c->users;
    return s;
}

// Releases a level's cache entries without writing them, unlinks what is
// still open on it and frees it; the driver handle is closed by the caller.
void DropLevel(IfsStore* s) {
    IfsConfig* c = s->config;
    IfsDropPages(s);
    while (IfsOpenObject* o = s->open_objects) {
        IfsUnlinkOpen(o);
        o->level_closed = true;
        if (o->drop) o->drop(o->object);
    }
    for (auto* p : s->mem_pages)
        delete[] p;
    assert(c->users > 0);
    --c->users;
    delete s;
}

// Refuses an open or create: the code and a short reason go to the
// configuration.
void Refuse(IfsConfig* c, int code, const char* reason) {
    c->error = code;
    c->reason = reason;
}

// The list directory of a level before entry 2 is read: its first data page
// is always page 1.
IfsTable ListDirStart(IfsStore* s) {
    const auto P = static_cast<std::uint32_t>(s->config->page_size);
    return IfsTable{.store = s,
                    .root = 1,
                    .count = 3,
                    .span = 1,
                    .per_page = P / 20,
                    .words_per_page = P / 4,
                    .rec_size = 20,
                    .entry = 2};
}

// Makes page 1 of a new level: header, list directory entry 2 and the page
// directory as entry 3.
bool FormatLevel(IfsStore* s, std::uint32_t magic) {
    s->list_dir = ListDirStart(s);
    s->list_dir.count = 2;  // the page directory's entry comes next
    std::uint8_t* p = IfsGetPage(s, 1, 1);
    if (!p) return false;
    le::Put32(p + 0, magic);
    le::Put32(p + 4, 1);
    le::Put32(p + 20 + 4, 20);
    s->flags |= kIfsChanged;
    return IfsTableCreate(s, 16, &s->page_dir);
}

// Reads a level's header and directories. Gives nullptr, or why the level is
// refused (the configuration's error word then says kIfsErrIo or
// kIfsErrDamaged).
const char* LoadLevel(IfsStore* s) {
    IfsConfig* c = s->config;
    s->page_count = 1;
    s->list_dir = ListDirStart(s);
    // A file (or a packed level's page list) of no whole page holds no
    // store: that is damage, not a failed read.
    const std::int64_t have =
        c->driver.PageCount ? c->driver.PageCount(s->handle, c->page_size) : 1;
    if (have < 1) {
        c->error = kIfsErrDamaged;
        if (s->outer) return "its packed level's page list is empty";
        return have == 0 ? "it is empty: a store has at least one page"
                         : "its length is no whole number of pages";
    }
    if (c->driver.PageSize) {
        const int size = c->driver.PageSize(s->handle);
        if (size > 0 && size != c->page_size) {
            c->error = kIfsErrDamaged;
            return "wrong inner page size: its packed level's pages are of another size than "
                   "the configuration's";
        }
    }
    const std::uint8_t* p = IfsGetPage(s, 1, 0);
    if (!p) return "its first page cannot be read";
    c->error = kIfsErrDamaged;
    std::uint32_t magic = le::Get32(p);
    if (magic == kIfsMagicData)
        s->flags |= kIfsInnermost;
    else if (magic != kIfsMagicPacked)
        return "its first word is not a store's magic number";
    std::uint32_t pages = le::Get32(p + 4);
    std::uint32_t free_page = le::Get32(p + 8);
    std::uint32_t free_entry = le::Get32(p + 16);
    std::uint32_t rec_size = le::Get32(p + 24);
    std::uint32_t root = le::Get32(p + 28);
    std::uint32_t count = le::Get32(p + 32);
    std::uint32_t span = le::Get32(p + 36);
    // Page 1 holds the directory and is never free.
    if (pages < 1 || free_page > pages || free_page == 1)
        return "its header's page count or free-page chain is out of range";
    if (rec_size != 20 || count < 3) return "its list directory's entry is damaged";
    if (c->driver.PageCount && have != static_cast<std::int64_t>(pages))
        return s->outer ? "its packed level's page list does not match its header"
                        : "its length does not match its header's page count";
    s->page_count = pages;
    s->reserved = pages;
    s->free_page = free_page;
    s->free_entry = free_entry;
    // The list directory's first data page is always page 1.
    IfsTable probe = s->list_dir;
    probe.root = root;
    probe.count = count;
    probe.span = span;
    if (count < 3 || !IfsTableGeometryValid(&probe)) return "its list directory is damaged";
    // Entries are only ever appended, so each data page of the directory is
    // a distinct page of the level.
    if (count > static_cast<std::uint64_t>(pages) * probe.per_page)
        return "its list directory counts more entries than its pages hold";
    s->list_dir.root = probe.root;
    s->list_dir.count = probe.count;
    s->list_dir.span = probe.span;
    if (!IfsTableLoad(s, 3, &s->page_dir) || s->page_dir.rec_size != 16)
        return "its page directory is damaged";
    if (free_entry > s->page_dir.count) return "its free page-directory chain is out of range";
    c->error = 0;
    return nullptr;
}

// Writes a level's header words into page 1 when they differ from it (so
// that an unchanged header leaves page 1 clean).
bool WriteHeader(IfsStore* s) {
    const std::uint8_t* q = IfsGetPage(s, 1, 0);
    if (!q) return false;
    if (le::Get32(q + 4) == s->page_count && le::Get32(q + 8) == s->free_page &&
        le::Get32(q + 16) == s->free_entry)
        return true;
    std::uint8_t* p = IfsGetPage(s, 1, 1);
    if (!p) return false;
    le::Put32(p + 4, s->page_count);
    le::Put32(p + 8, s->free_page);
    le::Put32(p + 16, s->free_entry);
    return true;
}

// Before the changed pages of a packed level are written back: the outer
// level saves, at once, what those writes will change, instead of once for
// every few pages its cache must give up meanwhile.
bool PrepareOuterWrites(IfsStore* s, const std::vector<int>& changed) {
    thread_local std::vector<std::uint32_t> pages;
    pages.clear();
    for (int e : changed)
        pages.push_back(s->config->entries[static_cast<std::size_t>(e)].page);
    if (!s->config->driver.PrepareWrites ||
        s->config->driver.PrepareWrites(s->handle, pages.data(), pages.size()) == 0)
        return true;
    NoteIoError(s);
    return false;
}

// Writes what a level holds in memory since its last sync point: the words
// of its open objects, its header, and its changed cached pages (which stay
// cached). For the file level the pages the journal must keep go there
// first, all at once. False when the level broke.
bool FlushLevel(IfsStore* s) {
    IfsConfig* c = s->config;
    for (IfsOpenObject* o = s->open_objects; o;) {
        IfsOpenObject* next = o->next;  // a flush may not unlink, but stay safe
        if (o->flush(o->object) != 0) {
            NoteIoError(s);
            return false;
        }
        o = next;
    }
    // The directories' own words last: the objects' flushes may grow them.
    if (IfsTablePutWords(&s->page_dir) != 0 || IfsTablePutWords(&s->list_dir) != 0) {
        NoteIoError(s);
        return false;
    }
    if (!(s->flags & kIfsChanged)) return !s->broken;
    if (!WriteHeader(s)) {
        NoteIoError(s);
        return false;
    }
    if (s->journal) {
        if (!ArmJournal(s) || s->broken) return false;
        // Every changed page that existed at the last sync point waits
        // captured; one flush of the journal saves them all.
        if (IfsJournalSave(s->journal, c->driver, s->handle, c->page_size, 0) != 0) {
            NoteIoError(s);
            return false;
        }
    }
    // In page order. Writing a page of a packed level changes only the outer
    // level's cache, never this level's entries.
    thread_local std::vector<int> changed;
    ChangedEntries(s, &changed);
    bool ok = !s->outer || PrepareOuterWrites(s, changed);
    for (std::size_t i = 0; ok && i < changed.size(); ++i) {
        IfsCacheEntry& x = c->entries[static_cast<std::size_t>(changed[i])];
        ok = WriteLevelPage(s, x.page, x.buffer);
        if (ok) x.changed = 0;
    }
    if (s->outer) IfsReadAheadForget(s->outer);
    if (!ok) return false;
    s->flags &= ~kIfsChanged;
    return !s->broken;
}

}  // namespace

// ---- Configurations -------------------------------------------------------

IfsConfig* IfsConfigNew(int cache_pages, int page_size, int inner_page_size,
                        const IfsFileDriver& driver) {
    if (cache_pages < kIfsMinCachePages || cache_pages > kIfsMaxCachePages) return nullptr;
    if (page_size < 64 || page_size > kSlotPageMaxSize) return nullptr;
    // A larger inner page could not be stored once it fails to pack.
    if (inner_page_size > page_size - kInnerRecordOverhead) return nullptr;
    auto* c = new (std::nothrow) IfsConfig;
    if (!c) return nullptr;
    // The unpacked pages stay in the inner level's cache: a page is packed
    // only when it leaves it changed, and unpacked only when it comes back.
    // An inner miss costs an unpack and mostly a pack later, an outer miss
    // only a read of the file (which the system caches), so of the two
    // levels' bytes (twice the outer pages) the inner level keeps fifteen
    // sixteenths. When a sync point changes more outer pages than their cache
    // holds, they are saved to the journal all at once (the packed driver's PrepareWrites),
    // so the size of that cache does not set how often the journal is
    // flushed.
    const std::int64_t bytes = std::int64_t{2} * cache_pages * page_size;
    const int outer_pages =
        inner_page_size != 0 ? std::max(kIfsMinCachePages, cache_pages / 8) : cache_pages;
    c->entries.resize(static_cast<std::size_t>(outer_pages) + 1);
    c->capacity = outer_pages;
    c->page_size = page_size;
    c->driver = driver;
    if (inner_page_size != 0) {
        const auto inner_pages = static_cast<int>(std::clamp<std::int64_t>(
            (bytes - std::int64_t{outer_pages} * page_size) / inner_page_size, kIfsMinCachePages,
            kIfsMaxCachePages));
        c->inner = IfsConfigNew(inner_pages, inner_page_size, 0, PackDriver());
        if (!c->inner) {
            delete c;
            return nullptr;
        }
    }
    return c;
}

IfsConfig* IfsConfigCreate(int cache_pages, int page_size) {
    if (cache_pages == 0) cache_pages = 500;
    if (page_size == 0) page_size = 4096;
    return IfsConfigNew(cache_pages, page_size, page_size / 4, FileDriver());
}

namespace {

bool ConfigInUse(const IfsConfig* c) {
    for (; c; c = c->inner)
        if (c->users > 0) return true;
    return false;
}

void DeleteConfig(IfsConfig* c) {
    if (!c) return;
    DeleteConfig(c->inner);
    for (int e = 1; e <= c->in_use; ++e)
        delete[] c->entries[e].buffer;
    delete c;
}

}  // namespace

void IfsConfigFree(IfsConfig* c) {
    if (!c) return;
    if (ConfigInUse(c)) {
        c->freed = true;
        return;
    }
    DeleteConfig(c);
}

void IfsConfigDrop(IfsConfig* top) {
    if (top->freed && !ConfigInUse(top)) DeleteConfig(top);
}

bool IfsCacheConsistent(const IfsConfig* c) {
    if (c->in_use < 0 || c->in_use > c->capacity) return false;
    if (c->in_use == 0) return c->mru == 0 && c->lru == 0;
    // Newest to oldest, each link matched by the one back; a loop or a
    // stray entry shows as a walk longer than the entries in use.
    std::vector<std::pair<const IfsStore*, std::size_t>> owners;  // pages each level holds
    int length = 0;
    int newer = 0;
    int count[3] = {};  // entries of each part
    IfsChainPart part = IfsChainPart::kYoung;
    for (int e = c->mru; e != 0; newer = e, e = c->entries[e].older) {
        if (e < 1 || e > c->in_use || ++length > c->in_use) return false;
        const IfsCacheEntry& x = c->entries[e];
        if (x.newer != newer) return false;
        // The parts in their order, each entered at its head.
        if (x.part < part) return false;
        if (x.part > part && e != (x.part == IfsChainPart::kOld ? c->old_head : c->free_head))
            return false;
        part = x.part;
        ++count[static_cast<int>(part)];
        // Free entries only at the tail.
        if ((part == IfsChainPart::kFree) != (x.owner == nullptr)) return false;
        if (!x.owner) continue;
        if (x.owner->page_index.Find(x.page) != e) return false;
        auto it = std::find_if(owners.begin(), owners.end(),
                               [&](const auto& o) { return o.first == x.owner; });
        if (it == owners.end())
            owners.emplace_back(x.owner, 1);
        else
            ++it->second;
    }
    if (newer != c->lru || length != c->in_use) return false;
    if (count[1] != c->old_count || (count[1] == 0) != (c->old_head == 0)) return false;
    if (count[2] != c->free_count || (count[2] == 0) != (c->free_head == 0)) return false;
    // No level's index names a page beyond those found on the chain.
    for (const auto& [level, pages] : owners)
        if (level->page_index.size() != pages) return false;
    return true;
}

void IfsConfigSetPoison(IfsConfig* c, bool on) {
    for (; c; c = c->inner)
        c->poison = on;
}

// ---- Stores ---------------------------------------------------------------

namespace {

// Whether a driver keeps sync points (a file driver does; a packed level's
// file is its outer level's).
bool KeepsSyncPoints(const IfsFileDriver& d) {
    return d.Sync && d.Truncate && d.Lock && d.OpenJournal && d.RemoveJournal;
}

// The file level of a store being made: its lock, an empty file, no stale
// journal. nullptr (the configuration says why) when it cannot be had.
IfsHandle CreateFile(IfsConfig* c, const char* name) {
    const IfsFileDriver& d = c->driver;
    IfsHandle h = d.Create(name, nullptr);
    if (!h) {
        Refuse(c, kIfsErrIo, "the file cannot be made");
        return nullptr;
    }
    if (!KeepsSyncPoints(d)) return h;
    int ignored = 0;
    const int lock = d.Lock(h, 1);
    if (lock != 0) {
        d.Close(h, &ignored);
        Refuse(c, lock == 1 ? kIfsErrBusy : kIfsErrIo,
               lock == 1 ? "the store is open elsewhere" : "the file cannot be locked");
        return nullptr;
    }
    if (d.Truncate(h, 0, c->page_size) != 0 || d.RemoveJournal(name) != 0) {
        d.Close(h, &ignored);
        Refuse(c, kIfsErrIo, "the file cannot be emptied");
        return nullptr;
    }
    return h;
}

// How often a reader that rolled a dead writer's journal back looks again
// before it gives up as busy (each look after the first follows a writer
// that came and died meanwhile).
constexpr int kOpenTries = 3;

// Rolls the file back to the sync point the journal of `name` names,
// through `w` (open for writing, its lock held exclusive), and removes the
// journal. 0, or the refusal's code (the configuration then says why).
int RollBack(IfsConfig* c, const char* name, IfsHandle w) {
    const IfsFileDriver& d = c->driver;
    const char* reason = nullptr;
    const int rc = IfsJournalRollBack(d, name, w, c->page_size, &reason);
    if (rc != 0) {
        Refuse(c, rc, reason);
        return rc;
    }
    d.RemoveJournal(name);  // rolling back again would change nothing
    return 0;
}

// The file level of a store being opened. Many readers or one writer: a
// writer holds the file's lock exclusive and a reader holds it shared, for
// as long as the store is open, so that no writer changes the file under a
// reader, which reads its last sync point whole. An open the lock refuses
// (a reader while a writer has the store, a writer while anyone has it) is
// refused with kIfsErrBusy: try again once the other has closed. A journal
// beside the file while the open holds the lock is a dead writer's: the
// file goes back to the sync point it names before anything is read. A
// reader does that through a writing handle of its own, holding the lock
// exclusive meanwhile, then takes the lock shared and looks again. nullptr
// (the configuration says why) when the file cannot be had.
IfsHandle OpenFile(IfsConfig* c, const char* name, bool read_only) {
    const IfsFileDriver& d = c->driver;
    int ignored = 0;
    for (int tries = 0; tries < kOpenTries; ++tries) {
        IfsHandle h = d.Open(name, nullptr, read_only ? 1 : 0);
        if (!h) {
            Refuse(c, kIfsErrIo, "the file cannot be opened");
            return nullptr;
        }
        if (!KeepsSyncPoints(d)) return h;
        const int lock = d.Lock(h, read_only ? 0 : 1);
        if (lock != 0) {
            d.Close(h, &ignored);
            Refuse(c, lock == 1 ? kIfsErrBusy : kIfsErrIo,
                   lock != 1   ? "the file cannot be locked"
                   : read_only ? "the store is open for writing elsewhere"
                               : "the store is open elsewhere");
            return nullptr;
        }
        IfsHandle journal = d.OpenJournal(name, 0);
        if (!journal) return h;
        d.Close(journal, &ignored);
        if (!read_only) {
            if (RollBack(c, name, h) == 0) return h;
            d.Close(h, &ignored);
            return nullptr;
        }
        // The reader lets its shared lock go, so that it can hold the lock
        // exclusive through a writing handle while it rolls back.
        d.Close(h, &ignored);
        IfsHandle w = d.Open(name, nullptr, 0);
        const int wlock = w ? d.Lock(w, 1) : 2;
        if (wlock != 0) {
            if (w) d.Close(w, &ignored);
            if (wlock == 1)
                Refuse(c, kIfsErrBusy,
                       "it must be rolled back from its journal, and it is open elsewhere");
            else
                Refuse(c, kIfsErrIo,
                       "it must be rolled back from its journal, and the file cannot be written");
            return nullptr;
        }
        const int rc = RollBack(c, name, w);
        d.Close(w, &ignored);
        if (rc != 0) return nullptr;
    }
    Refuse(c, kIfsErrBusy, "the store is open for writing elsewhere");
    return nullptr;
}

}  // namespace

IfsStore* IfsCreate(const char* name, IfsConfig* c, int mode) {
    if (!c) return nullptr;
    IfsConfig* top = c;
    top->reason = nullptr;
    IfsStore* outer = nullptr;
    IfsStore* made = nullptr;
    for (;;) {
        IfsStore* s = NewLevel(c, mode, outer);
        if (!s) break;
        if (!name && !outer) {
            s->memory = true;
        } else {
            s->handle = outer ? c->driver.Create(nullptr, outer) : CreateFile(c, name);
            if (!s->handle) {
                DropLevel(s);
                break;
            }
            if (!outer && KeepsSyncPoints(c->driver)) {
                s->journal = IfsJournalNew(name, 0);
                if (!s->journal) {
                    // The create fails; a half-made file has nothing worth keeping.
                    (void)IfsClose(s, nullptr);
                    return nullptr;
                }
            }
        }
        bool last = s->memory || !c->inner || (mode & kIfsInnermost);
        if (!FormatLevel(s, kIfsMagicData)) {
            // The create fails; a half-made file has nothing worth keeping.
            (void)IfsClose(s, nullptr);
            return nullptr;
        }
        if (last) {
            made = s;
            break;
        }
        // This level becomes the outer one; its list 4 holds the next level.
        std::uint8_t* p = IfsGetPage(s, 1, 1);
        if (!p) {
            // The create fails; a half-made file has nothing worth keeping.
            (void)IfsClose(s, nullptr);
            return nullptr;
        }
        le::Put32(p, kIfsMagicPacked);
        outer = s;
        c = c->inner;
        name = nullptr;
    }
    if (!made) {
        // The create fails; a half-made file has nothing worth keeping.
        if (outer) (void)IfsClose(outer, nullptr);
        return nullptr;
    }
    // The new store is its first sync point.
    if (IfsSync(made) != 0) {
        // The sync failure is the one reported.
        (void)IfsClose(made, nullptr);
        Refuse(top, kIfsErrIo, "the new file cannot be written");
        return nullptr;
    }
    return made;
}

IfsStore* IfsOpen(const char* name, IfsConfig* c, int mode) {
    if (!c || !name) return nullptr;
    IfsConfig* top = c;
    top->reason = nullptr;
    const bool read_only = (mode & kIfsReadOnly) != 0;
    IfsStore* outer = nullptr;
    for (;;) {
        IfsStore* s = NewLevel(c, mode, outer);
        if (!s) break;
        s->handle = outer ? c->driver.Open(nullptr, outer, read_only ? 1 : 0)
                          : OpenFile(top, name, read_only);
        if (!s->handle) {
            DropLevel(s);
            // A file that opened but whose page list cannot is damaged.
            if (outer) Refuse(top, kIfsErrDamaged, "its packed level's page list is damaged");
            break;
        }
        if (const char* why = LoadLevel(s)) {
            const int code = c->error ? c->error : kIfsErrDamaged;
            int ignored = 0;
            IfsHandle h = s->handle;
            DropLevel(s);
            // A packed level's handle is a list of the outer level; closing it
            // gives the outer level back, which is closed below.
            c->driver.Close(h, &ignored);
            Refuse(top, code, why);
            break;
        }
        if (!outer && !read_only && KeepsSyncPoints(c->driver)) {
            s->journal = IfsJournalNew(name, s->page_count);
            if (!s->journal) {
                // The open fails; nothing was written.
                (void)IfsClose(s, nullptr);
                return nullptr;
            }
        }
        if (!c->inner || (s->flags & kIfsInnermost)) return s;
        outer = s;
        c = c->inner;
        name = nullptr;
    }
    if (outer) {
        // Nothing was written: the close has nothing to sync.
        const int error = top->error;
        const char* reason = top->reason;
        (void)IfsClose(outer, nullptr);
        top->error = error;
        top->reason = reason;
    }
    return nullptr;
}

namespace {

// Makes a sync point; a closing store also gives back the room reserved past
// its last page.
int SyncStore(IfsStore* s, bool closing) {
    if (!s || s->memory || (s->flags & kIfsReadOnly)) return 0;
    for (IfsStore* l = s; l; l = l->outer)
        if (l->broken) {
            s->config->error = kIfsErrIo;
            return kIfsErrIo;
        }
    IfsStore* file = s;
    for (IfsStore* l = s; l; l = l->outer) {
        if (!FlushLevel(l)) return kIfsErrIo;
        file = l;
    }
    IfsConfig* c = file->config;
    // Every page is in the file now, so cutting it at its last page changes
    // nothing but the room past it.
    if (closing && file->reserved > file->page_count && file->reserving > 0 && c->driver.Truncate) {
        if (c->driver.Truncate(file->handle, file->page_count, c->page_size) != 0) {
            NoteIoError(file);
            return kIfsErrIo;
        }
        file->reserved = file->page_count;
    }
    IfsJournal* j = file->journal;
    if (!j || !j->wrote) return 0;
    if (c->driver.Sync(file->handle) != 0 ||
        IfsJournalCommit(j, c->driver, c->page_size, file->page_count) != 0) {
        NoteIoError(file);
        return kIfsErrIo;
    }
    return 0;
}

}  // namespace

int IfsSync(IfsStore* s) {
    return SyncStore(s, false);
}

int IfsClose(IfsStore* s, IfsStore** handle_var) {
    int result = 0;
    if (s && !(s->flags & kIfsReadOnly) && SyncStore(s, true) != 0) result = kIfsErrIo;
    IfsConfig* top = nullptr;
    while (s) {
        IfsConfig* c = s->config;
        top = c;
        if (s->io_error) result = kIfsErrIo;
        IfsHandle h = s->handle;
        IfsJournal* journal = s->journal;
        const bool broken = s->broken;
        // Everything reached the file at the sync above (or the store is
        // broken and goes back to its last sync point): nothing is written.
        DropLevel(s);
        IfsStore* next = nullptr;
        if (h) {
            if (journal && broken) {
                // Back to the last sync point now; when that fails too the
                // journal stays for the next open.
                const std::string name = journal->store_name;
                IfsJournalFree(journal, c->driver, false);
                journal = nullptr;
                const char* why = nullptr;
                if (IfsJournalRollBack(c->driver, name.c_str(), h, c->page_size, &why) == 0)
                    c->driver.RemoveJournal(name.c_str());
            }
            // The journal goes while the file's lock is held: an open that
            // comes after finds none to roll back.
            if (journal) IfsJournalFree(journal, c->driver, true);
            journal = nullptr;
            int err = 0;
            next = c->driver.Close(h, &err);
            if (err) result = kIfsErrIo;
        }
        if (journal) IfsJournalFree(journal, c->driver, true);
        s = next;
    }
    // A configuration freed while this store was open goes with its last store.
    if (top) IfsConfigDrop(top);
    if (handle_var) *handle_var = nullptr;
    return result;
}

std::uint8_t* IfsGetPage(IfsStore* s, std::uint32_t n, int for_writing) {
    if (!s || n == 0 || n > s->page_count + 1) return nullptr;
    if ((for_writing || n > s->page_count) && (s->flags & kIfsReadOnly)) return nullptr;
    if (for_writing || n > s->page_count) s->flags |= kIfsChanged;
    if (s->memory) return GetMemoryPage(s, n);
    IfsConfig* c = s->config;
    // The page just had again (a read, then the write of one change): no
    // second use, and no search. A change is a use, though: a changed page
    // costs a write when it leaves, and it may take more changes first.
    int e = c->last;
    if (e && c->entries[e].owner == s && c->entries[e].page == n &&
        !(for_writing && c->entries[e].part == IfsChainPart::kOld)) {
        if (for_writing) {
            BeforeChange(s, c->entries[e]);
            c->entries[e].changed = 1;
        }
        return c->entries[e].buffer;
    }
    bool read = false;
    if ((e = s->page_index.Find(n)) != 0) {
        Unlink(c, e);
    } else {
        e = TakeEntry(c);
        if (!e) return nullptr;
        IfsCacheEntry& x = c->entries[e];
        x.page = n;
        x.owner = s;
        s->page_index.Insert(n, e);
        int rc;
        read = n <= s->page_count;
        if (n > s->page_count) {
            std::memset(x.buffer, 0, c->page_size);
            rc = MakeRoom(s, n, x.buffer);
            if (rc == 0) {
                x.changed = 1;
                s->page_count = n;
            }
        } else {
            rc = ReadAheadTake(s, n, x.buffer)
                     ? 0
                     : c->driver.ReadPage(s->handle, x.buffer, n, c->page_size);
            x.changed = 0;
        }
        if (rc != 0) {
            // An append refused for want of room left the file as it was:
            // only the operation that wanted the page fails.
            NoteIoError(s, rc != kIfsDriverNoRoom);
            IndexRemove(s, e);
            x.owner = nullptr;
            x.changed = 0;
            LinkLeastRecent(c, e);
            ChainChanged(c);
            return nullptr;
        }
    }
    if (read && !for_writing)
        LinkOld(c, e);
    else
        LinkMostRecent(c, e);
    ChainChanged(c);
    if (for_writing) {
        BeforeChange(s, c->entries[e]);
        c->entries[e].changed = 1;
    }
    c->last = e;
    return c->entries[e].buffer;
}

void IfsReadAheadKeep(IfsStore* s, std::uint32_t n, const std::uint8_t* image) {
    std::memcpy(IfsReadAheadSlot(s, n), image, static_cast<std::size_t>(s->config->page_size));
}

std::uint8_t* IfsReadAheadSlot(IfsStore* s, std::uint32_t n) {
    assert(s->ahead_pages.empty() || s->ahead_pages.back() < n);
    const auto P = static_cast<std::size_t>(s->config->page_size);
    const std::size_t at = s->ahead_pages.size() * P;
    // The bytes stay from one read-ahead to the next: only growing clears.
    if (s->ahead_images.size() < at + P) s->ahead_images.resize(at + P);
    s->ahead_pages.push_back(n);
    s->ahead_gone.push_back(false);
    return s->ahead_images.data() + at;
}

void IfsReadAheadForget(IfsStore* s) {
    s->ahead_pages.clear();
    s->ahead_gone.clear();
}

void IfsDropPages(IfsStore* s) {
    IfsConfig* c = s->config;
    s->dir_pages.Clear();
    thread_local std::vector<int> freed;
    freed.clear();
    s->page_index.ForEach([&](int e) { freed.push_back(e); });
    s->page_index.Clear();
    for (int e : freed) {
        IfsCacheEntry& x = c->entries[static_cast<std::size_t>(e)];
        assert(x.owner == s);
        x.owner = nullptr;
        x.changed = 0;
        PoisonBuffer(c, x);
    }
    for (int e : freed) {
        Unlink(c, e);
        LinkLeastRecent(c, e);
    }
    ChainChanged(c);
}

bool IfsPageCached(const IfsStore* s, std::uint32_t n) {
    return s && (s->memory || s->page_index.Find(n) != 0);
}

void IfsPageDone(IfsStore* s, std::uint32_t n) {
    if (!s || s->memory) return;
    IfsConfig* c = s->config;
    const int e = s->page_index.Find(n);
    if (e == 0 || c->lru == e) return;
    Unlink(c, e);
    // Behind every page in use, ahead of the free entries at the tail: what
    // is given up next does not depend on what closed before.
    LinkOld(c, e, true);
    ChainChanged(c);
}

std::uint8_t* IfsAllocPage(IfsStore* s, std::uint32_t* n) {
    *n = 0;
    std::uint8_t* p;
    std::uint32_t page;
    if (s->free_page) {
        page = s->free_page;
        if (page > s->page_count || page == 1) {  // page 1 holds the directory
            s->config->error = kIfsErrDamaged;
            return nullptr;
        }
        p = IfsGetPage(s, page, 1);
        if (!p) return nullptr;
        std::uint32_t next = le::Get32(p);
        if (next > s->page_count || next == page || next == 1) {
            s->config->error = kIfsErrDamaged;
            return nullptr;
        }
        s->free_page = next;
        std::memset(p, 0, s->config->page_size);  // no stale bytes in new tables and lists
    } else {
        page = s->page_count + 1;
        p = IfsGetPage(s, page, 1);
        if (!p) return nullptr;
    }
    s->flags |= kIfsChanged;
    *n = page;
    return p;
}

std::uint32_t IfsDirCount(const IfsStore* s) {
    return s->list_dir.count;
}

std::uint8_t* IfsGetDirEntry(IfsStore* s, std::uint32_t n, int for_writing) {
    if (!s) return nullptr;
    assert(s->list_dir.store != nullptr);  // every level has its directory from its first page on
    if (n == 0) {
        std::uint8_t* p = IfsTableSlot(&s->list_dir, 0, 1);
        if (p) {
            std::memset(p, 0, 20);
            le::Put32(p, s->list_dir.count);
        }
        return p;
    }
    if (n > s->list_dir.count) return nullptr;
    return IfsTableSlot(&s->list_dir, n, for_writing);
}

namespace {

void GetDirEntry(const std::uint8_t* p, IfsDirEntry* out) {
    out->link = le::Get32(p);
    out->param = le::Get32(p + 4);
    out->first = le::Get32(p + 8);
    out->count = le::Get32(p + 12);
    out->last = le::Get32(p + 16);
}

void PutDirEntry(std::uint8_t* p, const IfsDirEntry& in) {
    le::Put32(p, in.link);
    le::Put32(p + 4, in.param);
    le::Put32(p + 8, in.first);
    le::Put32(p + 12, in.count);
    le::Put32(p + 16, in.last);
}

}  // namespace

bool IfsReadDirEntry(IfsStore* s, std::uint32_t n, IfsDirEntry* out) {
    const std::uint8_t* p = n != 0 ? IfsGetDirEntry(s, n, 0) : nullptr;
    if (!p) return false;
    GetDirEntry(p, out);
    return true;
}

bool IfsWriteDirEntry(IfsStore* s, std::uint32_t n, const IfsDirEntry& in) {
    std::uint8_t* p = n != 0 ? IfsGetDirEntry(s, n, 1) : nullptr;
    if (!p) return false;
    PutDirEntry(p, in);
    return true;
}

std::uint32_t IfsAddDirEntry(IfsStore* s, const IfsDirEntry& in) {
    std::uint8_t* p = IfsGetDirEntry(s, 0, 1);
    if (!p) return 0;
    const std::uint32_t n = le::Get32(p);
    PutDirEntry(p, in);
    return n;
}

int IfsPutDirWords(IfsStore* s, std::uint32_t entry, int first, const std::uint32_t* words, int n) {
    if (!(s->flags & kIfsChanged) || (s->flags & kIfsReadOnly)) return 0;
    const std::uint8_t* p = IfsGetDirEntry(s, entry, 0);
    if (!p) return 1;
    bool same = true;
    for (int i = 0; i < n && same; ++i)
        same = le::Get32(p + 4 * (first + i)) == words[i];
    if (same) return 0;
    std::uint8_t* w = IfsGetDirEntry(s, entry, 1);
    if (!w) return 1;
    for (int i = 0; i < n; ++i)
        le::Put32(w + 4 * (first + i), words[i]);
    return 0;
}

namespace {

// The 16 bytes of page-directory entry e (1..count), by the number of its
// table page once that is known.
std::uint8_t* DirPageSlot(IfsStore* s, std::uint32_t e, int for_writing) {
    IfsTable& t = s->page_dir;
    const std::uint32_t k = (e - 1) / t.per_page;
    std::uint32_t page = s->dir_pages.DataPage(k);
    if (page != 0 && page <= s->page_count) {
        std::uint8_t* p = IfsGetPage(s, page, for_writing);
        return p ? p + static_cast<std::size_t>(e - 1 - k * t.per_page) * t.rec_size : nullptr;
    }
    std::uint8_t* p = IfsTableSlot(&t, e, for_writing, &page);
    // Each data page is a page of its own: a damaged table's count is no
    // reason to grow.
    if (p && k < s->page_count) s->dir_pages.SetDataPage(k, page);
    return p;
}

}  // namespace

bool IfsReadDirPage(IfsStore* s, std::uint32_t e, IfsDirPage* out) {
    assert(s->page_dir.store != nullptr);
    if (e == 0 || e > s->page_dir.count) return false;
    if (!s->dir_pages.Find(e, out)) {
        const std::uint8_t* p = DirPageSlot(s, e, 0);
        if (!p) return false;
        out->prev = le::Get32(p);
        out->next = le::Get32(p + 4);
        out->count = le::Get16(p + 8);
        out->page = le::Get32(p + 12);
        s->dir_pages.Put(e, *out);
    }
    // A held entry is checked as one just read: the level may have changed.
    if (out->page == 0 || out->page > s->page_count) {
        s->config->error = kIfsErrDamaged;
        return false;
    }
    if (out->prev > s->page_dir.count || out->next > s->page_dir.count) {
        s->config->error = kIfsErrDamaged;
        return false;
    }
    return true;
}

bool IfsWriteDirPage(IfsStore* s, std::uint32_t e, const IfsDirPage& in) {
    if (e == 0 || e > s->page_dir.count) return false;
    std::uint8_t* p = DirPageSlot(s, e, 1);
    if (!p) {
        s->dir_pages.Forget(e);
        return false;
    }
    le::Put32(p, in.prev);
    le::Put32(p + 4, in.next);
    le::Put16(p + 8, static_cast<std::uint16_t>(in.count));
    le::Put16(p + 10, 0);
    le::Put32(p + 12, in.page);
    IfsDirPage kept = in;
    kept.count &= 0xFFFFu;
    s->dir_pages.Put(e, kept);
    return true;
}

std::uint32_t IfsChainStepLimit(const IfsStore* s) {
    std::uint32_t entries = s->page_dir.count;
    return std::min(entries, s->page_count) + 1;
}

std::uint32_t IfsFreeDirPage(IfsStore* s, std::uint32_t e) {
    IfsDirPage d;
    if (!IfsReadDirPage(s, e, &d)) return 0;
    s->dir_pages.Forget(e);
    std::uint8_t* p = DirPageSlot(s, e, 1);
    if (!p) return 0;
    le::Put32(p, s->free_entry);
    s->free_entry = e;
    std::uint8_t* page = IfsGetPage(s, d.page, 1);
    if (page) {
        le::Put32(page, s->free_page);
        s->free_page = d.page;
    }
    s->flags |= kIfsChanged;
    return d.next;
}

std::uint32_t IfsNewDirPage(IfsStore* s) {
    std::uint32_t e;
    bool reused = false;
    if (s->free_entry) {
        e = s->free_entry;
        if (e > s->page_dir.count) {
            s->config->error = kIfsErrDamaged;
            return 0;
        }
        const std::uint8_t* p = DirPageSlot(s, e, 0);
        if (!p) return 0;
        std::uint32_t next = le::Get32(p);
        if (next > s->page_dir.count || next == e) {
            s->config->error = kIfsErrDamaged;
            return 0;
        }
        s->free_entry = next;
        reused = true;
    } else {
        if (!IfsTableSlot(&s->page_dir, 0, 1)) return 0;
        e = s->page_dir.count;
    }
    // Written below, or given back to the free chain.
    s->dir_pages.Forget(e);
    std::uint32_t page_no;
    std::uint8_t* page = IfsAllocPage(s, &page_no);
    if (!page) {
        // Give the entry back so that it is not lost.
        std::uint8_t* p = DirPageSlot(s, e, 1);
        if (p) {
            le::Put32(p, s->free_entry);
            s->free_entry = e;
        } else if (reused) {
            s->free_entry = e;
        }
        return 0;
    }
    SlotPageFormat(page, s->config->page_size);
    IfsDirPage d;
    d.page = page_no;
    if (!IfsWriteDirPage(s, e, d)) return 0;
    s->flags |= kIfsChanged;
    return e;
}

std::int64_t IfsSize(const IfsStore* s) {
    return static_cast<std::int64_t>(s->page_count) * s->config->page_size;
}

std::uint32_t IfsAppendBytes(IfsStore* s, const void* buffer, int n) {
    if (!s || n < 1) return 0;
    const int P = s->config->page_size;
    std::uint64_t first = static_cast<std::uint64_t>(s->page_count) * P;
    if (first + static_cast<std::uint64_t>(n) > 0xFFFFFFFFull) return 0;
    const auto* src = static_cast<const std::uint8_t*>(buffer);
    int done = 0;
    while (done < n) {
        std::uint8_t* p = IfsGetPage(s, s->page_count + 1, 1);
        if (!p) return 0;
        int k = std::min(P, n - done);
        std::memcpy(p, src + done, k);
        done += k;
    }
    return static_cast<std::uint32_t>(first);
}

std::uint32_t IfsReadBytes(IfsStore* s, void* buffer, std::uint32_t offset, int n) {
    if (!s || n < 0) return 0;
    const int P = s->config->page_size;
    std::uint64_t end = static_cast<std::uint64_t>(offset) + n;
    if (end > static_cast<std::uint64_t>(IfsSize(s))) return 0;
    auto* dst = static_cast<std::uint8_t*>(buffer);
    std::uint64_t at = offset;
    while (at < end) {
        std::uint32_t page = static_cast<std::uint32_t>(at / P) + 1;
        int pos = static_cast<int>(at % P);
        const std::uint8_t* p = IfsGetPage(s, page, 0);
        if (!p) return 0;
        int k = static_cast<int>(std::min<std::uint64_t>(P - pos, end - at));
        std::memcpy(dst, p + pos, k);
        dst += k;
        at += k;
    }
    std::uint64_t r = (end + 3) & ~static_cast<std::uint64_t>(3);
    return r > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(r);
}

int IfsStoreError(const IfsStore* s) {
    return s->io_error;
}

void IfsPageIndex::Reserve(int capacity) {
    std::size_t size = 16;
    int bits = 4;
    while (size < static_cast<std::size_t>(capacity) * 2) {
        size <<= 1;
        ++bits;
    }
    slots_.assign(size, Slot{});
    mask_ = static_cast<std::uint32_t>(size - 1);
    shift_ = 32 - bits;
    count_ = 0;
}

void IfsPageIndex::Insert(std::uint32_t page, int entry) {
    assert(count_ * 2 < slots_.size());
    std::uint32_t i = Home(page);
    while (slots_[i].entry != 0)
        i = (i + 1) & mask_;
    slots_[i] = Slot{page, static_cast<std::int16_t>(entry)};
    ++count_;
}

void IfsPageIndex::Remove(std::uint32_t page) {
    if (count_ == 0) return;
    std::uint32_t i = Home(page);
    for (;; i = (i + 1) & mask_) {
        if (slots_[i].entry == 0) return;
        if (slots_[i].page == page) break;
    }
    // Shift back the slots after it that would otherwise be cut off from
    // their home.
    for (std::uint32_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
        if (slots_[j].entry == 0) break;
        const std::uint32_t home = Home(slots_[j].page);
        const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (between) continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i] = Slot{};
    --count_;
}

void IfsDirPageCache::Put(std::uint32_t e, const IfsDirPage& dir) {
    if (e > mask_ && slots_.size() < kMostSlots) Grow(e);
    slots_[e & mask_] = Slot{e, dir};
}

void IfsDirPageCache::Grow(std::uint32_t e) {
    // Grows with the directory, so that a level whose entries all fit never
    // reads them from its pages again; beyond that, entries share slots.
    std::size_t n = std::max(slots_.size(), kFewestSlots);
    while (n <= e && n < kMostSlots)
        n *= 2;
    if (n == slots_.size()) return;
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(n);
    mask_ = static_cast<std::uint32_t>(n - 1);
    for (const Slot& s : old)
        if (s.entry) slots_[s.entry & mask_] = s;
}

void IfsDirPageCache::SetDataPage(std::uint32_t k, std::uint32_t page) {
    if (k >= data_pages_.size()) data_pages_.resize(k + 1);
    data_pages_[k] = page;
}

void IfsDirPageCache::Clear() {
    slots_.clear();
    mask_ = 0;
    data_pages_.clear();
}

void IfsPageIndex::Clear() {
    if (count_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), Slot{});
    count_ = 0;
}

void IfsStoreBreak(IfsStore* s) {
    for (IfsStore* l = s; l; l = l->outer)
        l->broken = true;
}

void IfsLinkOpen(IfsStore* level, IfsOpenObject* link, void* object, int (*flush)(void*)) {
    assert(link->level == nullptr);
    link->level = level;
    link->object = object;
    link->flush = flush;
    link->prev = nullptr;
    link->next = level->open_objects;
    if (level->open_objects) level->open_objects->prev = link;
    level->open_objects = link;
}

void IfsUnlinkOpen(IfsOpenObject* link) {
    IfsStore* level = link->level;
    if (!level) return;
    if (link->prev)
        link->prev->next = link->next;
    else
        level->open_objects = link->next;
    if (link->next) link->next->prev = link->prev;
    link->prev = link->next = nullptr;
    link->level = nullptr;
}

int IfsCloseOpen(IfsOpenObject* link) {
    if (link->level_closed) return 0;
    assert(link->level != nullptr);
    IfsUnlinkOpen(link);
    return link->flush(link->object);
}

const char* IfsErrorText(int code) {
    switch (code) {
        case 0:
            return "";
        case kIfsErrDamaged:
            return "damaged table entry or store structure";
        case kIfsErrKey:
            return "key length or kind does not suit the index";
        case kIfsErrDuplicate:
            return "the key exists";
        case kIfsErrNoRoom:
            return "out of memory or pages";
        case kIfsErrIo:
            return "a read, write or flush of the file failed";
        case kIfsErrTooLarge:
            return "a record larger than a page";
        case kIfsErrBusy:
            return "the store is busy, open elsewhere: try again once it is closed";
        default:
            return "unknown error";
    }
}

void IfsConfigDeleter::operator()(IfsConfig* c) const {
    IfsConfigFree(c);
}
