#include "foundation/storage/page_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/storage/key_set.h"
#include "foundation/storage/pack_driver.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "host/base/byte_order.h"

namespace {

// The outer level that holds the pages of a packed inner level, or nullptr
// when the store is not a packed level.
IfsStore* OuterLevel(IfsStore* packed) {
    if (!packed || !packed->handle || packed->memory) return nullptr;
    if (packed->config->driver.ReadPage != PackDrvRead) return nullptr;
    return static_cast<RecList*>(packed->handle)->store;
}

// Writes the words-used count to the entry when it changed, and every
// changed cached page through the packed encoding; with `release` the pages
// also leave the cache. 0, or 1 when a write failed (now or earlier).
int WriteBackPage(PageStream* ps, bool release) {
    int rc = 0;
    IfsStore* outer = ps->list->store;
    if ((ps->flags & 1) && !(ps->level.flags & kIfsReadOnly)) {
        IfsDirEntry e;
        if (IfsReadDirEntry(outer, ps->list->entry, &e)) {
            e.link = ps->words_used;
            if (!IfsWriteDirEntry(outer, ps->list->entry, e)) rc = 1;
        } else {
            rc = 1;
        }
        ps->flags &= ~1;
    }
    IfsConfig* c = ps->level.config;
    if (ps->level.flags & kIfsChanged) {
        ps->level.page_index.ForEach([&](int i) {
            IfsCacheEntry& x = c->entries[static_cast<std::size_t>(i)];
            if (x.changed && c->driver.WritePage(ps->list, x.buffer, x.page, c->page_size) != 0)
                rc = 1;
            x.changed = 0;
        });
        ps->level.flags &= ~kIfsChanged;
    }
    if (release) IfsDropPages(&ps->level);
    ps->level.page_count = ps->list->count;
    // A page the cache wrote back earlier and could not is lost as well.
    if (ps->level.io_error) rc = 1;
    return rc;
}

int FlushPageStream(void* object) {
    return WriteBackPage(static_cast<PageStream*>(object), false);
}

// The packed level closes under the stream: its pages leave the cache, which
// outlives the stream's handle.
void Drop(void* object) {
    IfsDropPages(&static_cast<PageStream*>(object)->level);
}

PageStream* Make(IfsStore* packed, RecList* list, std::uint32_t words_used) {
    auto* ps = new (std::nothrow) PageStream;
    if (!ps) return nullptr;
    ps->packed = packed;
    ps->list = list;
    ps->words_used = words_used;
    ps->level.handle = list;
    ps->level.config = packed->config;
    ps->level.page_count = list->count;
    ps->level.flags = kIfsInnermost | (packed->flags & kIfsReadOnly);
    ps->level.outer = list->store;  // a failure here breaks the file's level
    ps->level.page_index.Reserve(packed->config->capacity);
    ps->top = list->store->config;
    ++packed->config->users;
    IfsLinkOpen(packed, &ps->open, ps, FlushPageStream);
    ps->open.drop = Drop;
    return ps;
}

std::uint32_t WordsPerPage(const PageStream* ps) {
    return static_cast<std::uint32_t>(ps->level.config->page_size / 4);
}

// Page n of the stream; for writing, the pages up to it are created first
// (the cache appends one page at a time).
std::uint8_t* Page(PageStream* ps, std::uint32_t n, int for_writing) {
    if (n == 0) return nullptr;
    if (n > ps->level.page_count) {
        if (!for_writing) return nullptr;
        while (ps->level.page_count + 1 < n)
            if (!IfsGetPage(&ps->level, ps->level.page_count + 1, 1)) return nullptr;
    }
    return IfsGetPage(&ps->level, n, for_writing);
}

// Copies n words between the stream and the buffer, one page at a time.
template <bool kWrite>
int Copy(PageStream* ps, std::uint32_t* buffer, std::uint32_t pos, int n) {
    if (n < 0 || pos == 0) return 1;
    const std::uint32_t wpp = WordsPerPage(ps);
    std::uint64_t w = pos - 1;
    int done = 0;
    while (done < n) {
        std::uint64_t page = w / wpp + 1;
        if (page > 0xFFFFFFFFull) return 1;
        auto off = static_cast<std::uint32_t>(w % wpp);
        int chunk = static_cast<int>(std::min<std::uint64_t>(n - done, wpp - off));
        std::uint8_t* p = Page(ps, static_cast<std::uint32_t>(page), kWrite ? 1 : 0);
        if (!p) return 1;
        for (int i = 0; i < chunk; ++i) {
            if constexpr (kWrite)
                le::Put32(p + 4 * (off + i), buffer[done + i]);
            else
                buffer[done + i] = le::Get32(p + 4 * (off + i));
        }
        done += chunk;
        w += static_cast<std::uint64_t>(chunk);
    }
    return 0;
}

void SetUsed(PageStream* ps, std::uint32_t used) {
    if (used != ps->words_used) ps->flags |= 1;
    ps->words_used = used;
}

}  // namespace

PageStream* PageStreamCreate(IfsStore* packed) {
    IfsStore* outer = OuterLevel(packed);
    if (!outer || (packed->flags & kIfsReadOnly)) return nullptr;
    RecList* list = RecListCreate(outer, 0);
    if (!list) return nullptr;
    PageStream* ps = Make(packed, list, 0);
    // The create fails; the list is empty.
    if (!ps) (void)RecListClose(list, nullptr);
    return ps;
}

PageStream* PageStreamOpen(IfsStore* packed, std::uint32_t entry) {
    IfsStore* outer = OuterLevel(packed);
    // Entry 4 is the packed level's own page list.
    if (!outer || entry <= 4) {
        if (outer) IfsSetError(packed, kIfsErrDamaged);
        return nullptr;
    }
    IfsDirEntry e;
    if (!IfsReadDirEntry(outer, entry, &e)) {
        IfsSetError(packed, kIfsErrDamaged);
        return nullptr;
    }
    const std::uint32_t used = e.link;
    RecList* list = RecListOpen(outer, entry);
    if (!list) {
        IfsSetError(packed, kIfsErrDamaged);
        return nullptr;
    }
    const std::uint64_t capacity = static_cast<std::uint64_t>(list->count) *
                                   static_cast<std::uint32_t>(packed->config->page_size / 4);
    if (list->prefix != 0 || used > capacity) {
        // The open fails as damaged.
        (void)RecListClose(list, nullptr);
        IfsSetError(packed, kIfsErrDamaged);
        return nullptr;
    }
    PageStream* ps = Make(packed, list, used);
    // The open fails; the list was only read.
    if (!ps) (void)RecListClose(list, nullptr);
    return ps;
}

int PageStreamFlush(PageStream* ps) {
    if (!ps) return 1;
    return WriteBackPage(ps, true);
}

std::uint32_t PageStreamClose(PageStream* ps) {
    if (!ps) return 0;
    // When the packed level closed first, its close wrote the stream and
    // took its pages out of the cache.
    if (!ps->open.level_closed) {
        IfsUnlinkOpen(&ps->open);
        // The close has no result to tell of pages it could not write, and a
        // refused append leaves the store syncing on: no sync point may hold
        // the words used without them.
        if (PageStreamFlush(ps) != 0) IfsStoreBreak(ps->packed);
    }
    std::uint32_t entry = 0;
    (void)RecListClose(ps->list, &entry);
    IfsConfig* top = ps->top;
    --ps->level.config->users;
    delete ps;
    IfsConfigDrop(top);
    return entry;
}

std::uint8_t* PageStreamAllocWords(PageStream* ps, int n, std::uint32_t* first_pos) {
    *first_pos = 0;
    const std::uint32_t wpp = WordsPerPage(ps);
    if (n < 1 || static_cast<std::uint32_t>(n) > wpp) return nullptr;
    std::uint64_t used = ps->words_used;
    std::uint32_t off = static_cast<std::uint32_t>(used % wpp);
    if (off != 0 && off + static_cast<std::uint32_t>(n) > wpp) used += wpp - off;
    if (used + static_cast<std::uint64_t>(n) > 0xFFFFFFFFull) return nullptr;
    auto pos = static_cast<std::uint32_t>(used + 1);
    std::uint8_t* p = Page(ps, (pos - 1) / wpp + 1, 1);
    if (!p) return nullptr;
    SetUsed(ps, static_cast<std::uint32_t>(used + static_cast<std::uint64_t>(n)));
    *first_pos = pos;
    return p + 4 * ((pos - 1) % wpp);
}

std::uint32_t PageStreamReserveWords(PageStream* ps, int n) {
    if (n < 1) return 0;
    const std::uint32_t wpp = WordsPerPage(ps);
    const std::uint64_t end =
        static_cast<std::uint64_t>(ps->words_used) + static_cast<std::uint64_t>(n);
    if (end > 0xFFFFFFFFull) return 0;
    const std::uint32_t first = ps->words_used + 1;
    const auto last_page = static_cast<std::uint32_t>((end - 1) / wpp + 1);
    // Every page from the one the reservation starts in to the last it
    // reaches exists afterwards (pages before it are made on the way).
    for (std::uint32_t page = (first - 1) / wpp + 1; page <= last_page; ++page)
        if (!Page(ps, page, 1)) return 0;
    SetUsed(ps, static_cast<std::uint32_t>(end));
    return first;
}

int PageStreamRead(PageStream* ps, std::uint32_t* buffer, std::uint32_t pos, int n) {
    if (!ps || (!buffer && n > 0)) return 1;
    return Copy<false>(ps, buffer, pos, n);
}

int PageStreamWrite(PageStream* ps, const std::uint32_t* buffer, std::uint32_t pos, int n) {
    if (!ps || (!buffer && n > 0)) return 1;
    return Copy<true>(ps, const_cast<std::uint32_t*>(buffer), pos, n);
}

std::uint8_t* PageStreamAddress(PageStream* ps, std::uint32_t pos, int for_writing) {
    if (!ps || pos == 0) return nullptr;
    const std::uint32_t wpp = WordsPerPage(ps);
    std::uint8_t* p = Page(ps, (pos - 1) / wpp + 1, for_writing);
    return p ? p + 4 * ((pos - 1) % wpp) : nullptr;
}

int PageStreamInsertPages(PageStream* ps, int n, int step) {
    if (!ps || n < 0 || step < 0 || (ps->level.flags & kIfsReadOnly)) return 1;
    if (PageStreamFlush(ps) != 0) return 1;
    RecList* l = ps->list;
    int rc = 0;
    auto insert_group = [&]() {
        for (int i = 0; i < n; ++i)
            if (RecListInsert(l, nullptr, 0, nullptr) != 0) return false;
        return true;
    };
    if (n > 0) {
        if (step == 0) {
            if (!insert_group()) rc = 1;
        } else {
            // A failed move sets the store's error; the inserts below then fail too.
            if (l->count) (void)RecListGoto(l, static_cast<std::uint32_t>(step));
            for (;;) {
                if (!insert_group()) {
                    rc = 1;
                    break;
                }
                if (RecListForward(l, static_cast<std::uint32_t>(step)) != 0) break;
            }
        }
    }
    ps->level.page_count = l->count;
    return rc;
}

void AdbObjectClose(void* object, int kind) {
    if (!object) return;
    switch (kind) {
        case 0:
            // A close of the level's objects: a failed write sets the store's error, which the
            // level's close reports.
            (void)KeySetClose(static_cast<KeySet*>(object), nullptr);
            break;
        case 1:
            PageStreamClose(static_cast<PageStream*>(object));
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            (void)RecTableClose(static_cast<RecTable*>(object), nullptr);
            break;
        default:
            break;
    }
}
