#include "foundation/storage/ifs_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/rec_table.h"
#include "host/base/byte_order.h"

namespace {

constexpr int kTableRecordSize = 4;

bool ReadOnly(const IfsStore* s) {
    return (s->flags & kIfsReadOnly) != 0;
}

// Moves a consecutive stream's page numbers into a page table on its own
// directory entry, so that it can take pages from anywhere in the store.
bool MoveToTable(IfsStream* st) {
    IfsStore* s = st->store;
    if (!IfsWriteDirEntry(s, st->entry, {.link = st->used, .param = kTableRecordSize}))
        return false;
    RecTable* t = RecTableOpen(s, st->entry);
    if (!t) return false;
    for (std::uint32_t i = 0; i < st->pages; ++i) {
        std::uint8_t* r = RecTableSlot(t, i + 1, 1);
        if (!r) {
            // No page for the table: the entry describes the consecutive
            // pages again.
            // The table made nothing yet; a failed rewrite of the entry sets the store's error,
            // which its sync and close report.
            (void)RecTableClose(t, nullptr);
            (void)IfsWriteDirEntry(s, st->entry,
                                   {.link = st->used, .first = st->first, .count = st->pages});
            return false;
        }
        le::Put32(r, st->first + i);
    }
    st->table = t;
    st->first = 0;
    st->changed = true;
    return true;
}

// Adds one page behind the last; the old last page counts as full.
bool AddPage(IfsStream* st) {
    IfsStore* s = st->store;
    if (ReadOnly(s) || st->pages == 0xFFFFFFFFu) return false;
    if (!st->table) {
        std::uint32_t next = st->first + st->pages;
        if (next == s->page_count + 1) {
            if (!IfsGetPage(s, next, 1)) return false;
            ++st->pages;
            st->used = 0;
            st->changed = true;
            return true;
        }
        // The next page belongs to someone else (or is free): never write
        // into it.
        if (!MoveToTable(st)) return false;
    }
    std::uint32_t n = 0;
    if (!IfsAllocPage(s, &n)) return false;
    std::uint8_t* r = RecTableSlot(st->table, st->pages + 1, 1);
    if (!r) {
        st->table->count = st->pages;  // the slot was not filled
        return false;
    }
    le::Put32(r, n);
    ++st->pages;
    st->used = 0;
    st->changed = true;
    return true;
}

// The stream's words into its entry: bytes used, and for a consecutive
// stream its pages (a page table writes its own words). 0, or 1 when the
// entry cannot be had.
int WriteStreamEntry(IfsStream* st, bool with_table) {
    IfsStore* s = st->store;
    if (ReadOnly(s)) return 0;
    // A stream that changed marks its store so; the words go with the store.
    if (st->changed) s->flags |= kIfsChanged;
    const std::uint32_t words[5] = {st->used, 0, st->first, st->pages, 0};
    if (IfsPutDirWords(s, st->entry, 0, words, with_table ? 1 : 5) != 0) return 1;
    st->changed = false;
    return 0;
}

int FlushStream(void* object) {
    auto* st = static_cast<IfsStream*>(object);
    return WriteStreamEntry(st, st->table != nullptr);
}

std::uint8_t* FetchPage(IfsStream* st, std::uint32_t i, int for_writing) {
    std::uint32_t n = IfsStreamPageNumber(st, i);
    if (n == 0) return nullptr;
    return IfsGetPage(st->store, n, for_writing);
}

}  // namespace

std::uint32_t IfsStreamPageNumber(IfsStream* st, std::uint32_t i) {
    if (i >= st->pages) return 0;
    IfsStore* s = st->store;
    std::uint32_t n;
    if (st->table) {
        const std::uint8_t* r = RecTableSlot(st->table, i + 1, 0);
        if (!r) return 0;
        n = le::Get32(r);
    } else {
        n = st->first + i;
    }
    if (n == 0 || n > s->page_count) {
        IfsSetError(s, kIfsErrDamaged);
        return 0;
    }
    return n;
}

IfsStream* IfsStreamCreate(IfsStore* store) {
    if (!store) return nullptr;
    if (ReadOnly(store)) {
        IfsSetError(store, kIfsErrNoRoom);
        return nullptr;
    }
    auto* st = new (std::nothrow) IfsStream;
    if (!st) {
        IfsSetError(store, kIfsErrNoRoom);
        return nullptr;
    }
    // Until its page is had, the entry is an empty consecutive stream of no
    // pages.
    st->entry = IfsAddDirEntry(store, {});
    const std::uint32_t first = store->page_count + 1;
    if (!st->entry || !IfsGetPage(store, first, 1) ||
        !IfsWriteDirEntry(store, st->entry, {.first = first, .count = 1})) {
        delete st;
        IfsSetError(store, kIfsErrNoRoom);
        return nullptr;
    }
    st->store = store;
    st->first = first;
    st->pages = 1;
    st->used = 0;
    IfsLinkOpen(store, &st->open, st, FlushStream);
    return st;
}

IfsStream* IfsStreamOpen(IfsStore* store, std::uint32_t entry) {
    if (!store) return nullptr;
    const int P = IfsPageSize(store);
    IfsDirEntry e;
    if (entry < 4 || !IfsReadDirEntry(store, entry, &e)) {
        IfsSetError(store, kIfsErrDamaged);
        return nullptr;
    }
    const std::uint32_t used = e.link, param = e.param, first = e.first, pages = e.count,
                        last_word = e.last;
    bool ok = used <= static_cast<std::uint32_t>(P) && pages >= 1;
    if (ok && param == 0)
        ok = last_word == 0 && first >= 1 &&
             static_cast<std::uint64_t>(first) + pages - 1 <= store->page_count;
    else if (ok)
        ok = param == kTableRecordSize;
    if (!ok) {
        IfsSetError(store, kIfsErrDamaged);
        return nullptr;
    }
    auto* st = new (std::nothrow) IfsStream;
    if (!st) {
        IfsSetError(store, kIfsErrNoRoom);
        return nullptr;
    }
    st->store = store;
    st->entry = entry;
    st->used = used;
    st->pages = pages;
    if (param != 0) {
        st->table = RecTableOpen(store, entry);
        if (!st->table || st->table->count != pages) {
            // The open fails as damaged; the table was only read.
            if (st->table) (void)RecTableClose(st->table, nullptr);
            delete st;
            IfsSetError(store, kIfsErrDamaged);
            return nullptr;
        }
    } else {
        st->first = first;
    }
    IfsLinkOpen(store, &st->open, st, FlushStream);
    return st;
}

std::uint32_t IfsStreamClose(IfsStream* st) {
    if (!st) return 0;
    IfsStore* s = st->store;
    const std::uint32_t entry = st->entry;
    // The stream's words and its page table's are distinct words of the
    // entry. Both closes give 0 when the store closed first.
    int rc = IfsCloseOpen(&st->open);
    if (st->table && RecTableClose(st->table, nullptr) != 0) rc = 1;
    if (rc != 0) IfsSetError(s, kIfsErrNoRoom);
    delete st;
    return entry;
}

std::int64_t IfsStreamLength(const IfsStream* st) {
    const std::int64_t P = IfsPageSize(st->store);
    return (static_cast<std::int64_t>(st->pages) - 1) * P + st->used;
}

std::int64_t IfsStreamSeek(IfsStream* st, int origin, std::int64_t offset, int for_writing) {
    const std::int64_t P = IfsPageSize(st->store);
    std::int64_t target;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target = st->pos + offset;
    else
        target = IfsStreamLength(st) - offset;
    if (target < 0) return -1;
    if (origin != 0 && origin != 1 && offset == 0 && for_writing &&
        st->used == static_cast<std::uint32_t>(P)) {
        if (!AddPage(st)) return -1;
        target = IfsStreamLength(st);
    }
    st->pos = target;
    return target;
}

int IfsStreamRead(IfsStream* st, void* buffer, int n) {
    if (n <= 0) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::int64_t P = IfsPageSize(st->store);
    std::int64_t avail = std::max<std::int64_t>(0, IfsStreamLength(st) - st->pos);
    int want = static_cast<int>(std::min<std::int64_t>(n, avail));
    int done = 0;
    while (done < want) {
        auto index = static_cast<std::uint32_t>(st->pos / P);
        auto off = static_cast<int>(st->pos % P);
        int chunk = std::min(want - done, static_cast<int>(P) - off);
        const std::uint8_t* page = FetchPage(st, index, 0);
        if (!page) {
            std::memset(out + done, 0, static_cast<std::size_t>(n - done));
            return -1;
        }
        std::memcpy(out + done, page + off, static_cast<std::size_t>(chunk));
        done += chunk;
        st->pos += chunk;
    }
    if (done < n) std::memset(out + done, 0, static_cast<std::size_t>(n - done));
    return done;
}

int IfsStreamWrite(IfsStream* st, const void* buffer, int n) {
    if (n <= 0) return 0;
    if (ReadOnly(st->store)) return -1;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const std::int64_t P = IfsPageSize(st->store);
    int done = 0;
    while (done < n) {
        std::int64_t index = st->pos / P;
        auto off = static_cast<int>(st->pos % P);
        if (index > 0xFFFFFFFELL) return -1;
        while (index >= st->pages)
            if (!AddPage(st)) return -1;
        int chunk = std::min(n - done, static_cast<int>(P) - off);
        std::uint8_t* page = FetchPage(st, static_cast<std::uint32_t>(index), 1);
        if (!page) return -1;
        std::memcpy(page + off, in + done, static_cast<std::size_t>(chunk));
        done += chunk;
        st->pos += chunk;
        // The length follows the end of what is written.
        std::int64_t last_start = (static_cast<std::int64_t>(st->pages) - 1) * P;
        if (st->pos > last_start + st->used) {
            st->used = static_cast<std::uint32_t>(st->pos - last_start);
            st->changed = true;
        }
    }
    return n;
}
