// The page trees of record tables, the store's directories among them.
#include <new>

#include "foundation/storage/ifs_store.h"
#include "host/base/byte_order.h"

namespace {

// Records the root slot can reach with the current span.
std::uint64_t Capacity(const IfsTable* t) {
    // A span counts the records under one slot of the root page; 0 means there is no page yet.
    // With span 1 the root is itself a data page and reaches per_page records. Above that its
    // slots are page numbers, words_per_page of them. With 1024-byte pages and 4-byte records,
    // span 1 reaches 256 records and span 256 reaches 65536.
    if (t->span == 0) return 0;
    if (t->span == 1) return t->per_page;
    return static_cast<std::uint64_t>(t->span) * t->words_per_page;
}

bool ValidSpan(const IfsTable* t) {
    // Growth yields 1, per_page, or per_page times a power of words_per_page, and the descent in
    // IfsTableSlot divides back down the same series, so a span outside it would miss the data
    // pages. The 64-bit product cannot wrap before it passes a 32-bit span.
    if (t->span == 1) return true;
    std::uint64_t s = t->per_page;
    while (s < t->span)
        s *= t->words_per_page;
    return s == t->span;
}

// Follows an on-disk page number: it must name an existing page.
std::uint8_t* ExistingPage(IfsStore* s, std::uint32_t n, int for_writing) {
    if (n == 0 || n > s->page_count) {
        IfsSetError(s, kIfsErrDamaged);
        return nullptr;
    }
    return IfsGetPage(s, n, for_writing);
}

}  // namespace

bool IfsTableGeometryValid(const IfsTable* t) {
    // A count of 0 with a root passes the test below, since growth can succeed before the record's
    // own page fails.
    if (t->count == 0 && t->span == 0) return t->root == 0;
    return t->span != 0 && t->root >= 1 && t->root <= t->store->page_count && ValidSpan(t) &&
           t->count <= Capacity(t);
}

bool IfsTableCreate(IfsStore* store, int rec_size, IfsTable* out) {
    const int P = IfsPageSize(store);
    // Two or more records per page keep per_page above 1, so span 1 can only mean a data page. No
    // page is taken here; the first IfsTableSlot call makes the root.
    if (rec_size < 1 || rec_size > P / 2) {
        IfsSetError(store, kIfsErrTooLarge);
        return false;
    }
    const std::uint32_t entry =
        IfsAddDirEntry(store, {.param = static_cast<std::uint32_t>(rec_size)});
    if (!entry) return false;
    *out = IfsTable{.store = store,
                    .per_page = static_cast<std::uint32_t>(P / rec_size),
                    .words_per_page = static_cast<std::uint32_t>(P / 4),
                    .rec_size = static_cast<std::uint32_t>(rec_size),
                    .entry = entry};
    return true;
}

bool IfsTableLoad(IfsStore* store, std::uint32_t entry, IfsTable* out) {
    const auto P = static_cast<std::uint32_t>(IfsPageSize(store));
    IfsDirEntry e;
    if (entry < 2 || !IfsReadDirEntry(store, entry, &e)) {
        IfsSetError(store, kIfsErrDamaged);
        return false;
    }
    IfsTable t{.store = store,
               .root = e.first,
               .count = e.count,
               .span = e.last,
               .words_per_page = P / 4,
               .rec_size = e.param,
               .entry = entry};
    bool ok = t.rec_size >= 1 && t.rec_size <= P / 2;
    if (ok) {
        t.per_page = P / t.rec_size;
        ok = IfsTableGeometryValid(&t);
    }
    if (!ok) {
        IfsSetError(store, kIfsErrDamaged);
        return false;
    }
    *out = t;
    return true;
}

int IfsTablePutWords(IfsTable* t) {
    // Only words 2 to 4 are written: word 1 is the record size, and word 0 holds a stream's bytes
    // used when the table is a stream's page table.
    const std::uint32_t words[3] = {t->root, t->count, t->span};
    return IfsPutDirWords(t->store, t->entry, 2, words, 3);
}

// A number past the count raises the count, and missing pages are made even when for_writing is 0,
// so a caller that only reads must check n first, as IfsStreamPageNumber does.
std::uint8_t* IfsTableSlot(IfsTable* t, std::uint32_t n, int for_writing,
                           std::uint32_t* data_page) {
    IfsStore* s = t->store;
    if (n == 0) {
        if (t->count == 0xFFFFFFFFu) return nullptr;
        n = t->count + 1;
    }
    // The count is raised only once the record's page is had: a count the
    // tree cannot reach would make the table unreadable at the next open.
    // Grow at the root until record n is covered; records never move.
    while (n > Capacity(t)) {
        std::uint32_t page_no;
        std::uint8_t* page = IfsAllocPage(s, &page_no);
        if (!page) return nullptr;
        if (t->root == 0) {
            t->span = 1;
        } else {
            // The new span equals the old capacity, so slot 0 of the new root covers the whole old
            // tree. It is below n here and so fits 32 bits.
            std::uint64_t span = t->span == 1
                                     ? t->per_page
                                     : static_cast<std::uint64_t>(t->span) * t->words_per_page;
            if (span > 0xFFFFFFFFull) return nullptr;
            le::Put32(page, t->root);
            t->span = static_cast<std::uint32_t>(span);
        }
        t->root = page_no;
    }
    std::uint32_t span = t->span;
    std::uint32_t page_no = t->root;
    std::uint32_t k = n;
    while (span != 1) {
        if (span == 0) {
            IfsSetError(s, kIfsErrDamaged);
            return nullptr;
        }
        std::uint8_t* page = ExistingPage(s, page_no, for_writing);
        if (!page) return nullptr;
        // With 256 records per page, record 257 under span 256 gives slot 1 and k 1: the first
        // record of the second data page.
        std::uint32_t slot = (k - 1) / span;
        k -= slot * span;
        std::uint32_t child = le::Get32(page + 4 * slot);
        if (child == 0) {
            // Missing pages are made on the way down.
            std::uint8_t* fresh = IfsAllocPage(s, &child);
            if (!fresh) return nullptr;
            // The page may have been fetched for reading only, so it is fetched again for writing
            // before the new child's number goes in.
            page = IfsGetPage(s, page_no, 1);
            if (!page) return nullptr;
            le::Put32(page + 4 * slot, child);
        }
        span = span == t->per_page ? 1 : span / t->words_per_page;
        page_no = child;
    }
    std::uint8_t* data = ExistingPage(s, page_no, for_writing);
    if (!data) return nullptr;
    if (n > t->count) t->count = n;
    if (data_page) *data_page = page_no;
    return data + static_cast<std::size_t>(k - 1) * t->rec_size;
}
