#include "foundation/storage/pack_driver.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/storage/ifs_journal.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/record_compressor.h"
#include "foundation/storage/slotted_page.h"

namespace {

RecList* List(IfsHandle h) {
    return static_cast<RecList*>(h);
}

// Encodes a page into `out`: empty when all zero, packed when shorter, else
// raw. Gives the record length.
int Encode(const std::uint8_t* page, int size, std::vector<std::uint8_t>& out) {
    // All zero: the first byte is, and every byte equals the one before.
    const bool zero = page[0] == 0 && std::memcmp(page, page + 1, size - 1) == 0;
    if (zero) return 0;
    if (out.size() < static_cast<std::size_t>(size)) out.resize(static_cast<std::size_t>(size));
    // Packed only when that is shorter: the coder stops once it is not.
    int n = 0;
    if (LzwEncode(page, size, out.data(), size - 1, &n) == kPackOk) return n;
    std::memcpy(out.data(), page, size);
    return size;
}

}  // namespace

IfsHandle PackDrvCreate(const char*, IfsStore* outer) {
    if (!outer) return nullptr;
    RecList* l = RecListCreate(outer, 0);
    if (l && l->entry != 4) {
        // The create fails: the list is not the one a packed level needs.
        (void)RecListClose(l, nullptr);
        return nullptr;
    }
    return l;
}

IfsHandle PackDrvOpen(const char*, IfsStore* outer, int) {
    if (!outer) return nullptr;
    RecList* l = RecListOpen(outer, 4);
    if (l && l->prefix != 0) {
        // The open fails: the list is not the one a packed level needs.
        (void)RecListClose(l, nullptr);
        return nullptr;
    }
    return l;
}

int PackDrvRead(IfsHandle h, std::uint8_t* buffer, std::uint32_t n, int size) {
    RecList* l = List(h);
    if (n < 1 || n > l->count) return 1;
    // The position says whether the move worked.
    (void)RecListGoto(l, n);
    if (l->position != n) return 1;
    int len;
    const std::uint8_t* rec = RecListGet(l, &len, nullptr, 0);
    if (!rec) return 1;
    if (len == 0) {
        std::memset(buffer, 0, size);
        return 0;
    }
    if (len < size) {
        int out = 0;
        if (LzwDecode(rec, len, buffer, size, &out) != kPackOk || out != size) return 1;
        return 0;
    }
    std::memcpy(buffer, rec, size);
    return 0;
}

int PackDrvAppend(IfsHandle h, const std::uint8_t* buffer, int size) {
    thread_local std::vector<std::uint8_t> scratch;
    RecList* l = List(h);
    int len = Encode(buffer, size, scratch);
    // A failed move sets the store's error; the insert below then fails too.
    if (l->count) (void)RecListGoto(l, l->count);
    return RecListInsert(l, scratch.data(), len, nullptr) == 0 ? 0 : 1;
}

int PackDrvWrite(IfsHandle h, const std::uint8_t* buffer, std::uint32_t n, int size) {
    thread_local std::vector<std::uint8_t> scratch;
    RecList* l = List(h);
    if (n < 1 || n > l->count) return 1;
    // The position says whether the move worked.
    (void)RecListGoto(l, n);
    if (l->position != n) return 1;
    int len = Encode(buffer, size, scratch);
    return RecListReplace(l, scratch.data(), len, nullptr) == 0 ? 0 : 1;
}

IfsStore* PackDrvClose(IfsHandle h, int* error) {
    RecList* l = List(h);
    IfsStore* outer = l->store;
    if (RecListClose(l, nullptr) != 0 && error) *error = 1;
    return outer;
}

int PackDrvPrepareWrites(IfsHandle h, const std::uint32_t* pages, std::size_t count) {
    RecList* l = List(h);
    IfsStore* outer = l->store;
    IfsJournal* j = outer->journal;
    if (!j || j->synced_pages == 0 || count == 0) return 0;
    if (outer->broken) return 1;
    // The outer pages whose bytes of the sync point the journal still wants.
    thread_local std::vector<std::uint32_t> wanted;
    wanted.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t n = pages[i];
        if (n < 1 || n > l->count) continue;
        // The position says whether the move worked.
        (void)RecListGoto(l, n);
        IfsDirPage dp;
        if (l->position != n || !IfsReadDirPage(outer, l->current, &dp)) return 1;
        if (IfsJournalWants(j, dp.page)) wanted.push_back(dp.page);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // As many as the outer cache holds are saved with the flush that the
    // sync point makes anyway: reading them ahead would only cost reads.
    const IfsConfig* c = outer->config;
    if (wanted.size() <= static_cast<std::size_t>(c->capacity)) return 0;
    const int P = c->page_size;
    // Bounds the images waiting in memory; a larger flush saves in steps.
    const std::size_t batch = std::max<std::size_t>(64, (std::size_t{8} << 20) / P);
    thread_local std::vector<std::uint8_t> image;
    image.resize(static_cast<std::size_t>(P));
    std::size_t waiting = 0;
    // As many images as one batch are kept for the writes that follow, which
    // would otherwise read the same pages again.
    IfsReadAheadForget(outer);
    // The header page changes at nearly every sync point (the outer level
    // grows, its lists' words change) and would otherwise cost the journal a
    // flush of its own for that one page. Unchanged since the sync point, the
    // cache or the file has it as it was then.
    if (IfsJournalWants(j, 1)) {
        const std::uint8_t* header = IfsGetPage(outer, 1, 0);
        if (!header) return 1;
        IfsJournalCapture(j, 1, header, P);
    }
    std::size_t kept = 0;
    for (std::uint32_t page : wanted) {
        // Neither saved nor changed since the sync point, so the file still
        // holds the page as it was then. Read straight into the images kept.
        std::uint8_t* at = kept < batch ? IfsReadAheadSlot(outer, page) : image.data();
        if (c->driver.ReadPage(outer->handle, at, page, P) != 0) {
            IfsReadAheadForget(outer);
            return 1;
        }
        IfsJournalCapture(j, page, at, P);
        if (kept < batch) ++kept;
        if (++waiting == batch) {
            if (IfsJournalSave(j, c->driver, outer->handle, P, 0) != 0) return 1;
            waiting = 0;
        }
    }
    return IfsJournalSave(j, c->driver, outer->handle, P, 0) != 0 ? 1 : 0;
}

std::int64_t PackDrvPageCount(IfsHandle h, int) {
    return List(h)->count;
}

int PackDrvPageSize(IfsHandle h) {
    RecList* l = List(h);
    if (l->count < 1) return 0;
    // The position says whether the move worked.
    (void)RecListGoto(l, 1);
    int len = 0;
    const std::uint8_t* rec = l->position == 1 ? RecListGet(l, &len, nullptr, 0) : nullptr;
    if (!rec || len == 0) return 0;
    // A raw header page does not unpack: its first code, from the magic
    // number's low bytes, names a string not yet defined.
    thread_local std::vector<std::uint8_t> page;
    page.resize(kSlotPageMaxSize);
    int out = 0;
    if (LzwDecode(rec, len, page.data(), kSlotPageMaxSize, &out) == kPackOk && out > len)
        return out;
    return len;
}

const IfsFileDriver& PackDriver() {
    // No sync callbacks: a packed level's file is its outer level's.
    static const IfsFileDriver d{.Create = PackDrvCreate,
                                 .Open = PackDrvOpen,
                                 .ReadPage = PackDrvRead,
                                 .AppendPage = PackDrvAppend,
                                 .WritePage = PackDrvWrite,
                                 .Close = PackDrvClose,
                                 .PageCount = PackDrvPageCount,
                                 .Sync = nullptr,
                                 .Truncate = nullptr,
                                 .Lock = nullptr,
                                 .OpenJournal = nullptr,
                                 .ReadJournal = nullptr,
                                 .WriteJournal = nullptr,
                                 .RemoveJournal = nullptr,
                                 .PrepareWrites = PackDrvPrepareWrites,
                                 .Reserve = nullptr,
                                 .PageSize = PackDrvPageSize};
    return d;
}
