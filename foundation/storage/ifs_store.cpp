#include "foundation/storage/ifs_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/pack_driver.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/slotted_page.h"
#include "host/byte_order.h"

namespace {

constexpr std::uint8_t kPoisonByte = 0xDB;

// An inner page that does not pack smaller is stored raw as one record of an
// outer slotted page, beside the page's count, its first boundary and the
// record's own boundary (2 bytes each).
constexpr int kInnerRecordOverhead = 6;

// ---- Use chain ------------------------------------------------------------

void Unlink(IfsConfig* c, int e) {
    IfsCacheEntry& x = c->entries[e];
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
    IfsCacheEntry& x = c->entries[e];
    x.older = c->mru;
    x.newer = 0;
    if (c->mru) c->entries[c->mru].newer = e;
    c->mru = e;
    if (!c->lru) c->lru = e;
}

void LinkLeastRecent(IfsConfig* c, int e) {
    IfsCacheEntry& x = c->entries[e];
    x.newer = c->lru;
    x.older = 0;
    if (c->lru) c->entries[c->lru].older = e;
    c->lru = e;
    if (!c->mru) c->mru = e;
}

// ---- Per-store page index (entry numbers sorted by page) -----------------

std::size_t IndexLowerBound(IfsStore* s, std::uint32_t page) {
    const auto& entries = s->config->entries;
    auto it =
        std::lower_bound(s->page_index.begin(), s->page_index.end(), page,
                         [&](std::int16_t e, std::uint32_t p) { return entries[e].page < p; });
    return static_cast<std::size_t>(it - s->page_index.begin());
}

void IndexRemove(IfsStore* s, int e) {
    std::size_t i = IndexLowerBound(s, s->config->entries[e].page);
    if (i < s->page_index.size() && s->page_index[i] == e)
        s->page_index.erase(s->page_index.begin() + static_cast<std::ptrdiff_t>(i));
}

void NoteIoError(IfsStore* s) {
    if (!s->io_error) s->io_error = kIfsErrIo;
    s->config->error = kIfsErrIo;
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

// Writes entry e back to its owner when it is changed.
void WriteBack(IfsConfig* c, int e) {
    IfsCacheEntry& x = c->entries[e];
    if (x.changed && x.owner && x.owner->handle) {
        if (c->driver.WritePage(x.owner->handle, x.buffer, x.page, c->page_size) != 0)
            NoteIoError(x.owner);
    }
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

std::uint8_t* GetMemoryPage(IfsStore* s, std::uint32_t n) {
    if (n <= s->page_count) return s->mem_pages[n - 1];
    auto* p = new (std::nothrow) std::uint8_t[s->config->page_size]();
    if (!p) return nullptr;
    s->mem_pages.push_back(p);
    s->page_count = static_cast<std::uint32_t>(s->mem_pages.size());
    return p;
}

// ---- Levels ---------------------------------------------------------------

IfsStore* NewLevel(IfsConfig* c, int mode) {
    auto* s = new (std::nothrow) IfsStore;
    if (!s) return nullptr;
    s->config = c;
    s->flags = mode;
    s->page_index.reserve(static_cast<std::size_t>(c->capacity));
    return s;
}

// Releases a level's cache entries without writing them and frees it; the
// driver handle is closed by the caller.
void DropLevel(IfsStore* s) {
    IfsConfig* c = s->config;
    for (int e = 1; e <= c->in_use; ++e) {
        IfsCacheEntry& x = c->entries[e];
        if (x.owner == s) {
            x.owner = nullptr;
            x.changed = 0;
        }
    }
    delete s->page_dir;
    delete s->list_dir;
    for (auto* p : s->mem_pages)
        delete[] p;
    delete s;
}

// Makes page 1 of a new level: header, list directory entry 2 and the page
// directory as entry 3.
bool FormatLevel(IfsStore* s, std::uint32_t magic) {
    const int P = s->config->page_size;
    s->list_dir = new (std::nothrow) RecTable{
        1,  s, 1, 2, 1, static_cast<std::uint32_t>(P / 20), static_cast<std::uint32_t>(P / 4),
        20, 2};
    if (!s->list_dir) return false;
    std::uint8_t* p = IfsGetPage(s, 1, 1);
    if (!p) return false;
    le::Put32(p + 0, magic);
    le::Put32(p + 4, 1);
    le::Put32(p + 20 + 4, 20);
    s->flags |= kIfsChanged;
    s->page_dir = RecTableCreate(s, 16);
    return s->page_dir != nullptr;
}

// Reads a level's header and directories; false when damaged.
bool LoadLevel(IfsStore* s) {
    IfsConfig* c = s->config;
    s->page_count = 1;
    s->list_dir = RecTableOpen(s, 0);
    if (!s->list_dir) return false;
    const std::uint8_t* p = IfsGetPage(s, 1, 0);
    if (!p) return false;
    std::uint32_t magic = le::Get32(p);
    if (magic == kIfsMagicData)
        s->flags |= kIfsInnermost;
    else if (magic != kIfsMagicPacked)
        return false;
    std::uint32_t pages = le::Get32(p + 4);
    std::uint32_t free_page = le::Get32(p + 8);
    std::uint32_t free_entry = le::Get32(p + 16);
    std::uint32_t rec_size = le::Get32(p + 24);
    std::uint32_t root = le::Get32(p + 28);
    std::uint32_t count = le::Get32(p + 32);
    std::uint32_t span = le::Get32(p + 36);
    // Page 1 holds the directory and is never free.
    if (pages < 1 || free_page > pages || free_page == 1 || rec_size != 20 || count < 3)
        return false;
    if (c->driver.PageCount) {
        std::int64_t have = c->driver.PageCount(s->handle, c->page_size);
        if (have != static_cast<std::int64_t>(pages)) return false;
    }
    s->page_count = pages;
    s->free_page = free_page;
    s->free_entry = free_entry;
    // The list directory's first data page is always page 1.
    RecTable probe = *s->list_dir;
    probe.root = root;
    probe.count = count;
    probe.span = span;
    if (count < 3 || !RecTableGeometryValid(&probe)) return false;
    // Entries are only ever appended, so each data page of the directory is
    // a distinct page of the level.
    if (count > static_cast<std::uint64_t>(pages) * probe.per_page) return false;
    *s->list_dir = probe;
    s->page_dir = RecTableOpen(s, 3);
    if (!s->page_dir || s->page_dir->rec_size != 16) return false;
    if (free_entry > s->page_dir->count) return false;
    return true;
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
    c->entries.resize(static_cast<std::size_t>(cache_pages) + 1);
    c->capacity = cache_pages;
    c->page_size = page_size;
    c->driver = driver;
    if (inner_page_size != 0) {
        c->inner = IfsConfigNew(cache_pages, inner_page_size, 0, PackDriver());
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

void IfsConfigFree(IfsConfig* c) {
    if (!c) return;
    IfsConfigFree(c->inner);
    for (int e = 1; e <= c->in_use; ++e)
        delete[] c->entries[e].buffer;
    delete c;
}

void IfsConfigSetPoison(IfsConfig* c, bool on) {
    for (; c; c = c->inner)
        c->poison = on;
}

// ---- Stores ---------------------------------------------------------------

IfsStore* IfsCreate(const char* name, IfsConfig* c, int mode) {
    if (!c) return nullptr;
    IfsStore* outer = nullptr;
    for (;;) {
        IfsStore* s = NewLevel(c, mode);
        if (!s) break;
        if (!name && !outer) {
            s->memory = true;
        } else {
            s->handle = c->driver.Create(name, outer);
            if (!s->handle) {
                delete s;
                break;
            }
        }
        bool last = s->memory || !c->inner || (mode & kIfsInnermost);
        if (!FormatLevel(s, kIfsMagicData)) {
            IfsClose(s, nullptr);
            return nullptr;
        }
        if (last) return s;
        // This level becomes the outer one; its list 4 holds the next level.
        std::uint8_t* p = IfsGetPage(s, 1, 1);
        if (!p) {
            IfsClose(s, nullptr);
            return nullptr;
        }
        le::Put32(p, kIfsMagicPacked);
        outer = s;
        c = c->inner;
        name = nullptr;
    }
    if (outer) IfsClose(outer, nullptr);
    return nullptr;
}

IfsStore* IfsOpen(const char* name, IfsConfig* c, int mode) {
    if (!c || !name) return nullptr;
    IfsConfig* top = c;
    IfsStore* outer = nullptr;
    for (;;) {
        IfsStore* s = NewLevel(c, mode);
        if (!s) break;
        s->handle = c->driver.Open(name, outer, (mode & kIfsReadOnly) ? 1 : 0);
        if (!s->handle) {
            delete s;
            // A file that opened but whose page list cannot is damaged.
            if (outer) top->error = kIfsErrDamaged;
            break;
        }
        if (!LoadLevel(s)) {
            int ignored = 0;
            IfsHandle h = s->handle;
            DropLevel(s);
            // A packed level's handle is a list of the outer level; closing it
            // gives the outer level back, which is closed below.
            c->driver.Close(h, &ignored);
            top->error = kIfsErrDamaged;
            break;
        }
        if (!c->inner || (s->flags & kIfsInnermost)) return s;
        outer = s;
        c = c->inner;
        name = nullptr;
    }
    if (outer) IfsClose(outer, nullptr);
    return nullptr;
}

int IfsClose(IfsStore* s, IfsStore** handle_var) {
    int result = 0;
    while (s) {
        IfsConfig* c = s->config;
        if (s->list_dir && (s->flags & kIfsChanged) && !s->memory) {
            std::uint8_t* p = IfsGetPage(s, 1, 1);
            if (p) {
                le::Put32(p + 4, s->page_count);
                le::Put32(p + 8, s->free_page);
                le::Put32(p + 16, s->free_entry);
            } else {
                NoteIoError(s);
            }
        }
        if (s->page_dir && RecTableClose(s->page_dir, nullptr) != 0) NoteIoError(s);
        s->page_dir = nullptr;
        if (s->list_dir && RecTableClose(s->list_dir, nullptr) != 0) NoteIoError(s);
        s->list_dir = nullptr;
        for (int e = 1; e <= c->in_use; ++e) {
            IfsCacheEntry& x = c->entries[e];
            if (x.owner != s) continue;
            WriteBack(c, e);
            x.owner = nullptr;
            PoisonBuffer(c, x);
        }
        s->page_index.clear();
        if (s->io_error) result = kIfsErrIo;
        IfsStore* next = nullptr;
        if (s->handle) {
            int err = 0;
            next = c->driver.Close(s->handle, &err);
            if (err) result = kIfsErrIo;
        }
        for (auto* p : s->mem_pages)
            delete[] p;
        delete s;
        s = next;
    }
    if (handle_var) *handle_var = nullptr;
    return result;
}

std::uint8_t* IfsGetPage(IfsStore* s, std::uint32_t n, int for_writing) {
    if (!s || n == 0 || n > s->page_count + 1) return nullptr;
    if ((for_writing || n > s->page_count) && (s->flags & kIfsReadOnly)) return nullptr;
    if (for_writing) s->flags |= kIfsChanged;
    if (s->memory) return GetMemoryPage(s, n);
    IfsConfig* c = s->config;
    int e = c->mru;
    if (e && c->entries[e].owner == s && c->entries[e].page == n) {
        if (for_writing) c->entries[e].changed = 1;
        return c->entries[e].buffer;
    }
    // Operations alternate between a few pages (a directory page and the
    // page it names): the next most recent entry is worth a look before the
    // binary search.
    int second = e ? c->entries[e].older : 0;
    std::size_t i;
    if (second && c->entries[second].owner == s && c->entries[second].page == n) {
        e = second;
        Unlink(c, e);
    } else if ((i = IndexLowerBound(s, n)) < s->page_index.size() &&
               c->entries[s->page_index[i]].page == n) {
        e = s->page_index[i];
        Unlink(c, e);
    } else {
        e = TakeEntry(c);
        if (!e) return nullptr;
        IfsCacheEntry& x = c->entries[e];
        x.page = n;
        x.owner = s;
        i = IndexLowerBound(s, n);  // eviction may have shifted this store's index
        s->page_index.insert(s->page_index.begin() + static_cast<std::ptrdiff_t>(i),
                             static_cast<std::int16_t>(e));
        int rc;
        if (n > s->page_count) {
            std::memset(x.buffer, 0, c->page_size);
            rc = c->driver.AppendPage(s->handle, x.buffer, c->page_size);
            if (rc == 0) {
                x.changed = 1;
                s->page_count = n;
            }
        } else {
            rc = c->driver.ReadPage(s->handle, x.buffer, n, c->page_size);
            x.changed = 0;
        }
        if (rc != 0) {
            NoteIoError(s);
            IndexRemove(s, e);
            x.owner = nullptr;
            x.changed = 0;
            LinkLeastRecent(c, e);
            return nullptr;
        }
    }
    LinkMostRecent(c, e);
    if (for_writing) c->entries[e].changed = 1;
    return c->entries[e].buffer;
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
    return s->list_dir ? s->list_dir->count : 0;
}

std::uint8_t* IfsGetDirEntry(IfsStore* s, std::uint32_t n, int for_writing) {
    if (!s || !s->list_dir) return nullptr;
    if (n == 0) {
        std::uint8_t* p = RecTableSlot(s->list_dir, 0, 1);
        if (p) {
            std::memset(p, 0, 20);
            le::Put32(p, s->list_dir->count);
        }
        return p;
    }
    if (n > s->list_dir->count) return nullptr;
    return RecTableSlot(s->list_dir, n, for_writing);
}

bool IfsReadDirPage(IfsStore* s, std::uint32_t e, IfsDirPage* out) {
    if (e == 0 || e > s->page_dir->count) return false;
    const std::uint8_t* p = RecTableSlot(s->page_dir, e, 0);
    if (!p) return false;
    out->prev = le::Get32(p);
    out->next = le::Get32(p + 4);
    out->count = le::Get16(p + 8);
    out->page = le::Get32(p + 12);
    if (out->page == 0 || out->page > s->page_count) {
        s->config->error = kIfsErrDamaged;
        return false;
    }
    if (out->prev > s->page_dir->count || out->next > s->page_dir->count) {
        s->config->error = kIfsErrDamaged;
        return false;
    }
    return true;
}

bool IfsWriteDirPage(IfsStore* s, std::uint32_t e, const IfsDirPage& in) {
    if (e == 0 || e > s->page_dir->count) return false;
    std::uint8_t* p = RecTableSlot(s->page_dir, e, 1);
    if (!p) return false;
    le::Put32(p, in.prev);
    le::Put32(p + 4, in.next);
    le::Put16(p + 8, static_cast<std::uint16_t>(in.count));
    le::Put16(p + 10, 0);
    le::Put32(p + 12, in.page);
    return true;
}

std::uint32_t IfsChainStepLimit(const IfsStore* s) {
    std::uint32_t entries = s->page_dir ? s->page_dir->count : 0;
    return std::min(entries, s->page_count) + 1;
}

std::uint32_t IfsFreeDirPage(IfsStore* s, std::uint32_t e) {
    IfsDirPage d;
    if (!IfsReadDirPage(s, e, &d)) return 0;
    std::uint8_t* p = RecTableSlot(s->page_dir, e, 1);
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
        if (e > s->page_dir->count) {
            s->config->error = kIfsErrDamaged;
            return 0;
        }
        const std::uint8_t* p = RecTableSlot(s->page_dir, e, 0);
        if (!p) return 0;
        std::uint32_t next = le::Get32(p);
        if (next > s->page_dir->count || next == e) {
            s->config->error = kIfsErrDamaged;
            return 0;
        }
        s->free_entry = next;
        reused = true;
    } else {
        if (!RecTableSlot(s->page_dir, 0, 1)) return 0;
        e = s->page_dir->count;
    }
    std::uint32_t page_no;
    std::uint8_t* page = IfsAllocPage(s, &page_no);
    if (!page) {
        // Give the entry back so that it is not lost.
        std::uint8_t* p = RecTableSlot(s->page_dir, e, 1);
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
