#include "foundation/storage/rec_list.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/slotted_page.h"
#include "host/base/byte_order.h"

namespace {

// Bounds every walk along a page chain, so that a damaged chain that loops
// ends instead of hanging.
std::uint32_t StepLimit(const RecList* l) {
    return IfsChainStepLimit(l->store);
}

void ForgetPages(RecList* l) {
    l->pages_known = false;
    l->page_entries.clear();
    l->page_starts.clear();
}

// Where the current page stands among the known pages, -1 when they are not
// known (or do not agree with the cursor, when they are forgotten).
long KnownIndex(RecList* l) {
    if (!l->pages_known) return -1;
    const std::uint32_t start = l->position + 1 - static_cast<std::uint32_t>(l->slot);
    // Appends stay on the last page: no search for it.
    const std::size_t n = l->page_starts.size();
    if (n > 0 && l->page_starts[n - 1] == start && (n == 1 || l->page_starts[n - 2] < start)) {
        if (l->page_entries[n - 1] == l->current) return static_cast<long>(n - 1);
        ForgetPages(l);
        return -1;
    }
    auto it = std::lower_bound(l->page_starts.begin(), l->page_starts.end(), start);
    const auto i = static_cast<std::size_t>(it - l->page_starts.begin());
    // An empty page just linked starts where the one behind it does: the
    // cursor's page is the first of those.
    for (std::size_t j = i; j < l->page_starts.size() && l->page_starts[j] == start; ++j)
        if (l->page_entries[j] == l->current) return static_cast<long>(j);
    ForgetPages(l);
    return -1;
}

// The pages behind known page i start `delta` records further.
void ShiftBehind(RecList* l, long i, int delta) {
    for (std::size_t j = static_cast<std::size_t>(i) + 1; j < l->page_starts.size(); ++j)
        l->page_starts[j] =
            static_cast<std::uint32_t>(static_cast<std::int64_t>(l->page_starts[j]) + delta);
}

// Walks the chain once to learn where each page starts; false on damage.
bool LearnPages(RecList* l) {
    ForgetPages(l);
    std::uint32_t start = 1;
    std::uint32_t steps = StepLimit(l);
    for (std::uint32_t e = l->first; e;) {
        IfsDirPage d;
        if (--steps == 0 || !IfsReadDirPage(l->store, e, &d) || d.count == 0) {
            ForgetPages(l);
            return false;
        }
        l->page_entries.push_back(e);
        l->page_starts.push_back(start);
        start += d.count;
        e = d.next;
    }
    if (start != l->count + 1) {
        ForgetPages(l);
        return false;
    }
    l->pages_known = true;
    return true;
}

// Takes a page-directory entry with an empty page and links it behind the
// current page. Gives its number, 0 on failure (nothing changed).
std::uint32_t LinkNewPageAfterCurrent(RecList* l, IfsDirPage* cur) {
    IfsStore* s = l->store;
    std::uint32_t e2 = IfsNewDirPage(s);
    if (!e2) return 0;
    IfsDirPage d2;
    if (!IfsReadDirPage(s, e2, &d2)) return 0;
    d2.prev = l->current;
    d2.next = cur->next;
    if (cur->next) {
        IfsDirPage dn;
        if (!IfsReadDirPage(s, cur->next, &dn)) return 0;
        dn.prev = e2;
        if (!IfsWriteDirPage(s, cur->next, dn)) return 0;
    }
    cur->next = e2;
    if (!IfsWriteDirPage(s, l->current, *cur) || !IfsWriteDirPage(s, e2, d2)) return 0;
    if (l->last == l->current) l->last = e2;
    return e2;
}

// Splits the current page. Insert mode with the cursor on the page's last
// record moves nothing: the cursor goes to the new empty page (sequential
// appends fill pages). Otherwise the records behind the middle move.
bool RecListSplit(RecList* l, bool insert_mode) {
    IfsStore* s = l->store;
    const int P = IfsPageSize(s);
    IfsDirPage d;
    if (!IfsReadDirPage(s, l->current, &d)) return false;
    const long known = KnownIndex(l);
    // From here on a failure may leave the chain changed: the known pages go.
    auto fail = [l] {
        ForgetPages(l);
        return false;
    };
    const bool at_end = l->current == l->last && l->slot == static_cast<int>(d.count);
    std::uint32_t e2 = LinkNewPageAfterCurrent(l, &d);
    if (!e2) return fail();
    IfsDirPage d2;
    if (!IfsReadDirPage(s, e2, &d2)) return fail();
    // The new page joins the known pages behind the current one.
    auto note_new_page = [&](std::uint32_t start) {
        if (known < 0) return;
        l->page_entries.insert(l->page_entries.begin() + known + 1, e2);
        l->page_starts.insert(l->page_starts.begin() + known + 1, start);
    };
    if (insert_mode && l->slot == static_cast<int>(d.count)) {
        // Nothing moves: the new page starts empty behind the cursor.
        note_new_page(l->position + 1);
        l->current = e2;
        l->slot = 0;
        // Appends filled the page and go on behind it: it is the first the
        // cache may give up.
        if (at_end) IfsPageDone(s, d.page);
        return true;
    }
    std::uint8_t* src = IfsGetPage(s, d.page, 1);
    if (!src) return fail();
    int c = SlotPageCount(src, P);
    if (c < 0) {
        IfsSetError(l->store, kIfsErrDamaged);
        return fail();
    }
    std::uint8_t* dst = IfsGetPage(s, d2.page, 1);
    src = IfsGetPage(s, d.page, 1);  // still cached: it was used just before
    if (!dst || !src) return fail();
    int i = c / 2;
    if (SlotPageSplit(src, dst, P, i) != 0) return fail();
    d.count = static_cast<std::uint32_t>(i);
    d2.count = static_cast<std::uint32_t>(c - i);
    if (!IfsWriteDirPage(s, l->current, d) || !IfsWriteDirPage(s, e2, d2)) return fail();
    if (known >= 0) note_new_page(l->page_starts[static_cast<std::size_t>(known)] + i);
    if (l->slot > i) {
        l->current = e2;
        l->slot -= i;
    }
    return true;
}

// The cursor's record as (page buffer, record pointer, total length).
std::uint8_t* CursorRecord(RecList* l, int for_writing, int* total) {
    if (l->count == 0 || l->position == 0 || l->slot < 1 || l->current == 0) return nullptr;
    IfsDirPage d;
    if (!IfsReadDirPage(l->store, l->current, &d)) return nullptr;
    std::uint8_t* page = IfsGetPage(l->store, d.page, for_writing);
    if (!page) return nullptr;
    int len;
    std::uint8_t* rec = SlotPageGet(page, IfsPageSize(l->store), l->slot, &len);
    if (!rec || len < l->prefix) {
        IfsSetError(l->store, kIfsErrDamaged);
        return nullptr;
    }
    *total = len;
    return rec;
}

// First page, count and last page into the list's entry.
int WriteListEntry(RecList* l) {
    const std::uint32_t words[3] = {l->first, l->count, l->last};
    return IfsPutDirWords(l->store, l->entry, 2, words, 3);
}

int FlushRecList(void* object) {
    return WriteListEntry(static_cast<RecList*>(object));
}

}  // namespace

int RecListMaxRecord(const IfsStore* store) {
    return IfsPageSize(store) - 6;
}

RecList* RecListCreate(IfsStore* store, int prefix_length) {
    if (!store || prefix_length < 0 || prefix_length > RecListMaxRecord(store)) return nullptr;
    const std::uint32_t entry =
        IfsAddDirEntry(store, {.param = static_cast<std::uint32_t>(prefix_length)});
    if (!entry) return nullptr;
    auto* l = new (std::nothrow) RecList;
    if (!l) return nullptr;
    l->store = store;
    l->prefix = prefix_length;
    l->entry = entry;
    IfsLinkOpen(store, &l->open, l, FlushRecList);
    return l;
}

RecList* RecListOpen(IfsStore* store, std::uint32_t entry) {
    if (!store) return nullptr;
    IfsDirEntry e;
    if (entry < 4 || !IfsReadDirEntry(store, entry, &e)) {
        IfsSetError(store, kIfsErrDamaged);
        return nullptr;
    }
    const std::uint32_t prefix = e.param, first = e.first, count = e.count, last = e.last;
    std::uint32_t entries = store->page_dir.count;
    // Each page of the chain is a distinct page of the store holding at most
    // (P - 4) / 2 records.
    const std::uint64_t most =
        static_cast<std::uint64_t>(store->page_count) * ((IfsPageSize(store) - 4) / 2);
    bool ok = prefix <= static_cast<std::uint32_t>(RecListMaxRecord(store)) && first <= entries &&
              last <= entries && (count == 0) == (first == 0) && (first == 0) == (last == 0) &&
              count <= most;
    if (!ok) {
        IfsSetError(store, kIfsErrDamaged);
        return nullptr;
    }
    auto* l = new (std::nothrow) RecList;
    if (!l) return nullptr;
    l->store = store;
    l->prefix = static_cast<int>(prefix);
    l->first = first;
    l->last = last;
    l->count = count;
    l->entry = entry;
    if (first) {
        l->current = first;
        l->slot = 1;
        l->position = 1;
    }
    IfsLinkOpen(store, &l->open, l, FlushRecList);
    return l;
}

int RecListClose(RecList* l, std::uint32_t* entry_out) {
    if (!l) return 0;
    const int rc = IfsCloseOpen(&l->open) != 0 ? kIfsErrNoRoom : 0;
    if (entry_out) *entry_out = l->entry;
    delete l;
    return rc;
}

std::uint8_t* RecListGet(RecList* l, int* data_length, std::uint8_t** record_start,
                         int for_writing) {
    int total;
    std::uint8_t* rec = CursorRecord(l, for_writing, &total);
    if (!rec) return nullptr;
    if (data_length) *data_length = total - l->prefix;
    if (record_start) *record_start = rec;
    return rec + l->prefix;
}

int RecListRewind(RecList* l) {
    if (l->count == 0) return 1;
    l->current = l->first;
    l->slot = 1;
    l->position = 1;
    return 0;
}

void RecListBeforeFirst(RecList* l) {
    RecListRewind(l);
    l->current = l->first;
    l->slot = 0;
    l->position = 0;
}

int RecListForward(RecList* l, std::uint32_t n) {
    if (n == 0) return 0;
    if (l->position >= l->count) return 1;
    IfsDirPage d;
    if (n >= l->count - l->position) {
        if (!IfsReadDirPage(l->store, l->last, &d)) return 1;
        l->current = l->last;
        l->slot = static_cast<int>(d.count);
        l->position = l->count;
        return 0;
    }
    std::uint32_t cur = l->current;
    int slot = l->slot;
    std::uint32_t steps = StepLimit(l);
    if (!IfsReadDirPage(l->store, cur, &d)) return 1;
    std::uint32_t left = n;
    while (static_cast<std::int64_t>(d.count) - slot < static_cast<std::int64_t>(left)) {
        if (d.count > static_cast<std::uint32_t>(slot)) left -= d.count - slot;
        cur = d.next;
        slot = 0;
        if (cur == 0 || --steps == 0 || !IfsReadDirPage(l->store, cur, &d)) {
            IfsSetError(l->store, kIfsErrDamaged);
            return 1;
        }
    }
    l->current = cur;
    l->slot = slot + static_cast<int>(left);
    l->position += n;
    return 0;
}

int RecListBack(RecList* l, std::uint32_t n) {
    if (n == 0) return 0;
    if (l->position < 2) return 1;
    if (n >= l->position - 1) return RecListRewind(l);
    std::uint32_t cur = l->current;
    int slot = l->slot;
    std::uint32_t steps = StepLimit(l);
    std::uint32_t left = n;
    while (left >= static_cast<std::uint32_t>(slot)) {
        left -= static_cast<std::uint32_t>(slot);
        IfsDirPage here, prev;
        if (!IfsReadDirPage(l->store, cur, &here) || here.prev == 0 || --steps == 0 ||
            !IfsReadDirPage(l->store, here.prev, &prev)) {
            IfsSetError(l->store, kIfsErrDamaged);
            return 1;
        }
        cur = here.prev;
        slot = static_cast<int>(prev.count);
        if (left == 0) break;
    }
    l->current = cur;
    l->slot = slot - static_cast<int>(left);
    l->position -= n;
    return 0;
}

int RecListGoto(RecList* l, std::uint32_t n) {
    if (n == l->position) return 0;
    // A long move finds the page through the known page starts instead of
    // walking the chain.
    std::uint32_t distance = n > l->position ? n - l->position : l->position - n;
    if (n >= 1 && n <= l->count && (l->pages_known || (distance > 64 && LearnPages(l)))) {
        auto it = std::upper_bound(l->page_starts.begin(), l->page_starts.end(), n);
        std::size_t i = static_cast<std::size_t>(it - l->page_starts.begin()) - 1;
        l->current = l->page_entries[i];
        l->slot = static_cast<int>(n - l->page_starts[i] + 1);
        l->position = n;
        return 0;
    }
    if (n < l->position) return RecListBack(l, l->position - n);
    return RecListForward(l, n - l->position);
}

std::uint8_t* RecListAt(RecList* l, std::uint32_t n, int* data_length, std::uint8_t** record_start,
                        int for_writing) {
    if (n < 1 || n > l->count) return nullptr;
    // The position says whether the move worked.
    (void)RecListGoto(l, n);
    if (l->position != n) return nullptr;
    return RecListGet(l, data_length, record_start, for_writing);
}

int RecListAppend(RecList* l, const void* data, int data_length, const void* prefix_data) {
    if (l->count > 0) {
        // The position says whether the move worked.
        (void)RecListGoto(l, l->count);
        if (l->position != l->count) return 1;
    }
    return RecListInsert(l, data, data_length, prefix_data);
}

int RecListInsert(RecList* l, const void* data, int data_length, const void* prefix_data) {
    IfsStore* s = l->store;
    const int P = IfsPageSize(s);
    if (data_length < 0 || data_length > RecListMaxRecord(s) - l->prefix) {
        IfsSetError(s, kIfsErrTooLarge);
        return 1;
    }
    const int total = l->prefix + data_length;
    if (l->current == 0) {
        if (l->count != 0) {
            IfsSetError(l->store, kIfsErrDamaged);
            return 1;
        }
        std::uint32_t e = IfsNewDirPage(s);
        if (!e) return 1;
        ForgetPages(l);
        l->first = l->last = l->current = e;
        l->count = l->position = 0;
        l->slot = 0;
        l->page_entries.push_back(e);
        l->page_starts.push_back(1);
        l->pages_known = true;
    }
    for (int tries = 0; tries < 64; ++tries) {
        IfsDirPage d;
        if (!IfsReadDirPage(s, l->current, &d)) return 1;
        std::uint8_t* page = IfsGetPage(s, d.page, 1);
        if (!page) return 1;
        std::uint8_t* p = SlotPageInsert(page, P, l->slot, total);
        if (p) {
            if (prefix_data)
                std::memcpy(p, prefix_data, l->prefix);
            else
                std::memset(p, 0, l->prefix);
            if (data_length) std::memcpy(p + l->prefix, data, data_length);
            d.count += 1;
            if (!IfsWriteDirPage(s, l->current, d)) {
                ForgetPages(l);
                return 1;
            }
            const long known = KnownIndex(l);
            if (known >= 0) ShiftBehind(l, known, 1);  // later pages start one further
            l->slot += 1;
            l->position += 1;
            l->count += 1;
            return 0;
        }
        if (SlotPageCount(page, P) < 0) {
            IfsSetError(l->store, kIfsErrDamaged);
            return 1;
        }
        if (!RecListSplit(l, true)) return 1;
    }
    return 1;
}

int RecListDelete(RecList* l) {
    IfsStore* s = l->store;
    const int P = IfsPageSize(s);
    if (l->count == 0 || l->position == 0 || l->slot < 1) return 1;
    IfsDirPage d;
    if (!IfsReadDirPage(s, l->current, &d)) return 1;
    const long known = KnownIndex(l);
    if (l->count == 1) {
        ForgetPages(l);
        std::uint32_t e = l->first;
        std::uint32_t steps = StepLimit(l);
        while (e && steps-- > 0)
            e = IfsFreeDirPage(s, e);
        l->slot = 0;
        l->current = l->first = l->last = 0;
        l->position = l->count = 0;
        return 0;
    }
    std::uint8_t* page = IfsGetPage(s, d.page, 1);
    if (!page) return 1;
    int r = SlotPageDelete(page, P, l->slot);
    if (r < 0) {
        IfsSetError(l->store, kIfsErrDamaged);
        return 1;
    }
    if (known >= 0) {
        ShiftBehind(l, known, -1);
        if (r == 1) {  // the emptied page goes
            l->page_entries.erase(l->page_entries.begin() + known);
            l->page_starts.erase(l->page_starts.begin() + known);
        }
    }
    l->count -= 1;
    d.count = d.count > 0 ? d.count - 1 : 0;
    if (r == 1) {
        // A failed write of the chain sets the store's error, which its sync and close report.
        (void)IfsFreeDirPage(s, l->current);
        if (d.prev) {
            IfsDirPage p;
            if (IfsReadDirPage(s, d.prev, &p)) {
                p.next = d.next;
                (void)IfsWriteDirPage(s, d.prev, p);
            }
        } else {
            l->first = d.next;
        }
        if (d.next) {
            IfsDirPage n;
            if (IfsReadDirPage(s, d.next, &n)) {
                n.prev = d.prev;
                (void)IfsWriteDirPage(s, d.next, n);
            }
            l->current = d.next;
            l->slot = 1;
        } else {
            l->last = d.prev;
            l->current = d.prev;
            IfsDirPage p;
            l->slot = IfsReadDirPage(s, d.prev, &p) ? static_cast<int>(p.count) : 0;
            l->position -= 1;
        }
        return 0;
    }
    // A failed write sets the store's error, which its sync and close report.
    (void)IfsWriteDirPage(s, l->current, d);
    if (l->position > l->count) {
        l->position -= 1;
        l->slot -= 1;
    } else if (l->slot > static_cast<int>(d.count)) {
        l->current = d.next;
        l->slot = 1;
    }
    return 0;
}

std::uint8_t* RecListResize(RecList* l, int change, int data_offset) {
    IfsStore* s = l->store;
    const int P = IfsPageSize(s);
    if (l->count == 0 && RecListInsert(l, nullptr, 0, nullptr) != 0) return nullptr;
    int total;
    if (!CursorRecord(l, 0, &total)) return nullptr;
    if (data_offset < 0 || data_offset > total - l->prefix) return nullptr;
    const int place = l->prefix + data_offset;
    if (change < 0 && change < place - total) return nullptr;  // removes past the end
    if (change > RecListMaxRecord(s) - total) {
        IfsSetError(s, kIfsErrTooLarge);
        return nullptr;
    }
    for (int tries = 0; tries < 64; ++tries) {
        IfsDirPage d;
        if (!IfsReadDirPage(s, l->current, &d)) return nullptr;
        std::uint8_t* page = IfsGetPage(s, d.page, 1);
        if (!page) return nullptr;
        std::uint8_t* p = SlotPageResize(page, P, l->slot, place, change);
        if (p) return p;
        if (!RecListSplit(l, false)) return nullptr;
    }
    return nullptr;
}

int RecListReplace(RecList* l, const void* data, int data_length, const void* prefix_data) {
    int total;
    if (data_length < 0 || !CursorRecord(l, 0, &total)) return 1;
    if (data_length > RecListMaxRecord(l->store) - l->prefix) {
        IfsSetError(l->store, kIfsErrTooLarge);
        return 1;
    }
    int old = total - l->prefix;
    if (data_length != old &&
        !RecListResize(l, data_length - old, data_length < old ? data_length : old))
        return 1;
    std::uint8_t* start;
    int len;
    std::uint8_t* p = RecListGet(l, &len, &start, 1);
    if (!p || len != data_length) return 1;
    if (data_length) std::memcpy(p, data, data_length);
    if (prefix_data && l->prefix >= 1) std::memcpy(start, prefix_data, l->prefix);
    return 0;
}

RecList* RecListCreateInMemory(int prefix_length) {
    // A configuration of its own, so that lists on different threads share
    // nothing (a memory store keeps no cache, only the error word).
    IfsConfig* c = IfsConfigNew(kIfsMinCachePages, 4096, 0, FileDriver());
    if (!c) return nullptr;
    IfsStore* s = IfsCreate(nullptr, c, kIfsInnermost);
    RecList* l = s ? RecListCreate(s, prefix_length) : nullptr;
    if (!l) {
        // A memory store that made nothing: the create fails.
        if (s) (void)IfsClose(s, nullptr);
        IfsConfigFree(c);
    }
    return l;
}

void RecListFreeInMemory(RecList* l) {
    if (!l) return;
    IfsStore* s = l->store;
    IfsConfig* c = s->config;
    // A list in memory: nothing outlives it, so nothing can be lost.
    (void)RecListClose(l, nullptr);
    (void)IfsClose(s, nullptr);
    IfsConfigFree(c);
}
