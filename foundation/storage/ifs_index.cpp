#include "foundation/storage/ifs_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/slotted_page.h"
#include "foundation/support/tolerance.h"
#include "host/base/byte_order.h"

namespace {

constexpr int kMaxTries = 64;  // splits one record may need before it fits

double GetDouble(const std::uint8_t* p) {
    std::uint64_t bits = le::Get32(p) | (static_cast<std::uint64_t>(le::Get32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float GetFloat(const std::uint8_t* p) {
    std::uint32_t bits = le::Get32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int CompareReals(double s, double r) {
    if (s + kComparisonTolerance < r) return -1;
    if (s - kComparisonTolerance > r) return 1;
    return 0;
}

template <typename T>
int Three(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A big-endian word: its order is the bytewise order of its 8 bytes.
std::uint64_t Big64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// Strings bytewise over the shorter length, then the shorter first; eight
// bytes at a time, since index keys often share long prefixes.
int CompareBytes(const std::uint8_t* s, int slen, const std::uint8_t* r, int rlen) {
    const int n = slen < rlen ? slen : rlen;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t a = Big64(s + i), b = Big64(r + i);
        if (a != b) return a < b ? -1 : 1;
    }
    for (; i < n; ++i)
        if (s[i] != r[i]) return s[i] < r[i] ? -1 : 1;
    return Three(slen, rlen);
}

struct PageRef {
    IfsDirPage dir;
    std::uint8_t* page = nullptr;
    int count = 0;
};

// Fetches a level page by its page-directory entry.
bool LoadPage(IfsIndex* x, std::uint32_t e, int for_writing, PageRef* ref) {
    if (!IfsReadDirPage(x->store, e, &ref->dir)) {
        IfsSetError(x->store, kIfsErrDamaged);
        return false;
    }
    ref->page = IfsGetPage(x->store, ref->dir.page, for_writing);
    if (!ref->page) return false;
    ref->count = SlotPageCount(ref->page, IfsPageSize(x->store));
    if (ref->count < 0) {
        IfsSetError(x->store, kIfsErrDamaged);
        return false;
    }
    return true;
}

// Record k of a level page split into its prefix word and key.
bool RecordKey(IfsIndex* x, int level, std::uint8_t* page, int k, std::uint8_t** rec,
               const std::uint8_t** key, int* key_len) {
    int len;
    std::uint8_t* r = SlotPageGet(page, IfsPageSize(x->store), k, &len);
    int prefix = IfsIndexLevelPrefix(x, level);
    if (!r || len < prefix) {
        IfsSetError(x->store, kIfsErrDamaged);
        return false;
    }
    int kl = len - prefix;
    int need = IfsKeyWidth(x->key_kind);
    if (need && kl != need) {
        IfsSetError(x->store, kIfsErrDamaged);
        return false;
    }
    *rec = r;
    *key = r + prefix;
    *key_len = kl;
    return true;
}

// Binary search of one page of `count` records (as LoadPage found it) with
// `order` giving the search key's order against a record's key in ascending
// terms. Every record it reads is checked as RecordKey checks it.
// With `last_first` a key above the last record is settled by that one
// comparison; the halving would only have confirmed it, as long as `order`
// is a total order (not so for reals, whose equality has a tolerance).
template <typename Order>
bool SearchPage(IfsIndex* x, int level, std::uint8_t* page, int count, Order order, int* result,
                bool last_first = false) {
    const int P = IfsPageSize(x->store);
    const int prefix = IfsIndexLevelPrefix(x, level);
    const int width = IfsKeyWidth(x->key_kind);
    const int sign = x->descending ? -1 : 1;
    // The key's order against record k's key, 2 on damage.
    auto compare = [&](int k) {
        int len;
        const std::uint8_t* r = SlotPageRecord(page, P, count, k, &len);
        if (!r || len < prefix || (width && len - prefix != width)) {
            IfsSetError(x->store, kIfsErrDamaged);
            return 2;
        }
        return sign * order(r + prefix, len - prefix);
    };
    if (last_first && count >= 1) {
        const int c = compare(count);
        if (c == 2) return false;
        if (c > 0) {
            *result = -count;
            return true;
        }
    }
    int lo = 1, hi = count;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = compare(mid);
        if (c == 2) return false;
        if (c == 0) {
            *result = mid;
            return true;
        }
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    *result = -hi;
    return true;
}

// Binary search of one page: k when record k equals the key, else -k with k
// the greatest record less than the key (0: below them all). false on damage.
// The key is decoded once and compared in its kind's own terms.
bool PageSearch(IfsIndex* x, int level, std::uint8_t* page, int count, const std::uint8_t* key,
                int klen, int* result, bool last_first = false) {
    switch (x->key_kind) {
        case -3: {
            const int k = le::GetS16(key);
            auto order = [k](const std::uint8_t* r, int) { return Three<int>(k, le::GetS16(r)); };
            return SearchPage(x, level, page, count, order, result, last_first);
        }
        case -1: {
            const std::int32_t k = le::GetS32(key);
            auto order = [k](const std::uint8_t* r, int) { return Three(k, le::GetS32(r)); };
            return SearchPage(x, level, page, count, order, result, last_first);
        }
        case -2: {
            const double k = GetDouble(key);
            auto order = [k](const std::uint8_t* r, int) { return CompareReals(k, GetDouble(r)); };
            return SearchPage(x, level, page, count, order, result);
        }
        case 0: {
            const float k = GetFloat(key);
            auto order = [k](const std::uint8_t* r, int) { return CompareReals(k, GetFloat(r)); };
            return SearchPage(x, level, page, count, order, result);
        }
        default: {
            auto order = [key, klen](const std::uint8_t* r, int rlen) {
                return CompareBytes(key, klen, r, rlen);
            };
            return SearchPage(x, level, page, count, order, result, last_first);
        }
    }
}

// Copy of the first key of a level page.
bool FirstKey(IfsIndex* x, int level, std::uint32_t e, std::vector<std::uint8_t>* out) {
    PageRef ref;
    if (!LoadPage(x, e, 0, &ref)) return false;
    std::uint8_t* rec;
    const std::uint8_t* k;
    int kl;
    if (ref.count < 1 || !RecordKey(x, level, ref.page, 1, &rec, &k, &kl)) {
        IfsSetError(x->store, kIfsErrDamaged);
        return false;
    }
    out->assign(k, k + kl);
    return true;
}

// A new empty page linked behind page e of a level.
std::uint32_t NewPageAfter(IfsIndex* x, int level, std::uint32_t e) {
    IfsStore* s = x->store;
    std::uint32_t e2 = IfsNewDirPage(s);
    if (!e2) return 0;
    IfsDirPage d, d2;
    if (!IfsReadDirPage(s, e, &d) || !IfsReadDirPage(s, e2, &d2)) return 0;
    d2.prev = e;
    d2.next = d.next;
    if (d.next) {
        IfsDirPage dn;
        if (!IfsReadDirPage(s, d.next, &dn)) return 0;
        dn.prev = e2;
        if (!IfsWriteDirPage(s, d.next, dn)) return 0;
    }
    d.next = e2;
    if (!IfsWriteDirPage(s, e, d) || !IfsWriteDirPage(s, e2, d2)) return 0;
    RecList* l = x->levels[level];
    if (l->last == e) l->last = e2;
    return e2;
}

// Moves records i+1..c of page e into the new page e2.
bool MoveRecords(IfsIndex* x, std::uint32_t e, std::uint32_t e2, int i) {
    IfsStore* s = x->store;
    const int P = IfsPageSize(s);
    IfsDirPage d, d2;
    if (!IfsReadDirPage(s, e, &d) || !IfsReadDirPage(s, e2, &d2)) return false;
    std::uint8_t* src = IfsGetPage(s, d.page, 1);
    if (!src) return false;
    std::uint8_t* dst = IfsGetPage(s, d2.page, 1);
    src = IfsGetPage(s, d.page, 1);
    if (!src || !dst) return false;
    int c = SlotPageCount(src, P);
    if (c < i || SlotPageSplit(src, dst, P, i) != 0) {
        IfsSetError(x->store, kIfsErrDamaged);
        return false;
    }
    d.count = static_cast<std::uint32_t>(i);
    d2.count = static_cast<std::uint32_t>(c - i);
    return IfsWriteDirPage(s, e, d) && IfsWriteDirPage(s, e2, d2);
}

int InsertRecord(IfsIndex* x, int level, const std::uint8_t* rec, int len, std::uint32_t* out_e,
                 int* out_pos);
int UpdateFirstKey(IfsIndex* x, int level, const std::uint8_t* key, int klen);

// Page e2 was linked behind e at `level`; gives it a record one level up
// (a new top level when `level` is the top).
int AddSeparator(IfsIndex* x, int level, std::uint32_t e, std::uint32_t e2,
                 const std::vector<std::uint8_t>& key) {
    std::vector<std::uint8_t> sep(4 + key.size());
    le::Put32(sep.data(), e2);
    if (!key.empty()) std::memcpy(sep.data() + 4, key.data(), key.size());
    bool child_moved = x->path_entry[level] == e2;
    if (level + 1 < x->level_count) {
        std::uint32_t oe;
        int op;
        int rc = InsertRecord(x, level + 1, sep.data(), static_cast<int>(sep.size()), &oe, &op);
        if (rc) return rc;
        if (child_moved) {
            x->path_entry[level + 1] = oe;
            x->path_slot[level + 1] = op;
        }
        return 0;
    }
    if (x->level_count >= kIfsMaxLevels) return kIfsErrNoRoom;
    std::vector<std::uint8_t> old_first;
    if (!FirstKey(x, level, e, &old_first))
        return x->store->config->error ? x->store->config->error : kIfsErrDamaged;
    RecList* top = RecListCreate(x->store, 4);
    if (!top) return kIfsErrNoRoom;
    // The level below names its new upper level.
    const std::uint32_t below_entry = x->levels[level]->entry;
    IfsDirEntry below;
    const bool read = IfsReadDirEntry(x->store, below_entry, &below);
    below.link = top->entry;
    if (!read || !IfsWriteDirEntry(x->store, below_entry, below)) {
        // The level is dropped on a failure already reported as kIfsErrNoRoom.
        (void)RecListClose(top, nullptr);
        return kIfsErrNoRoom;
    }
    std::uint8_t child[4];
    le::Put32(child, e);
    if (RecListInsert(top, old_first.data(), static_cast<int>(old_first.size()), child) != 0 ||
        RecListInsert(top, key.data(), static_cast<int>(key.size()), sep.data()) != 0) {
        // The level is dropped on a failure already reported as kIfsErrNoRoom.
        (void)RecListClose(top, nullptr);
        return kIfsErrNoRoom;
    }
    x->levels[level + 1] = top;
    x->level_count += 1;
    x->path_entry[level + 1] = top->first;
    x->path_slot[level + 1] = child_moved ? 2 : 1;
    return 0;
}

// Splits page path_entry[level] keeping records 1..i; the tracked record
// (path_slot) follows its page. Gives the new page's entry, 0 on failure.
std::uint32_t SplitAt(IfsIndex* x, int level, int i, int* rc) {
    std::uint32_t e = x->path_entry[level];
    std::uint32_t e2 = NewPageAfter(x, level, e);
    if (!e2) {
        *rc = kIfsErrNoRoom;
        return 0;
    }
    if (!MoveRecords(x, e, e2, i)) {
        *rc = x->store->config->error ? x->store->config->error : kIfsErrNoRoom;
        return 0;
    }
    return e2;
}

// The path a search left, made the path an insert follows: at level 0 the
// record the key goes behind, above the record that names the page below.
void PathForInsert(IfsIndex* x) {
    for (int i = 0; i < x->level_count; ++i) {
        const int slot = x->path_slot[i];
        x->path_slot[i] = slot < 0 ? -slot : (i == 0 ? slot : 1);
    }
}

// Before a full leaf splits: a cached neighbour with room takes records from it,
// until the two have about as much room each and the record to insert fits.
// Random inserts then fill leaves well beyond the half that a split leaves,
// so that more of an index stays in the cache. The previous leaf takes the
// leaf's first records; the next one, named by the record behind the leaf's
// own one level up, its last. The record the insert goes behind stays, so
// the insert still belongs in this leaf. *moved receives how many moved; the
// path above the leaf is then stale.
int ShiftToNeighbour(IfsIndex* x, int after, int len, bool to_next, int* moved) {
    *moved = 0;
    IfsStore* s = x->store;
    if (x->level_count < 2) return 0;
    const int P = IfsPageSize(s);
    const std::uint32_t e = x->path_entry[0];
    IfsDirPage d, dn;
    if (!IfsReadDirPage(s, e, &d)) return kIfsErrDamaged;
    const std::uint32_t n = to_next ? d.next : d.prev;
    if (n == 0) return 0;
    if (to_next) {
        // The neighbour's record one level up must be the next one on the
        // same page, which the path reaches.
        PageRef up;
        if (!LoadPage(x, x->path_entry[1], 0, &up))
            return s->config->error ? s->config->error : kIfsErrNoRoom;
        const int k = x->path_slot[1] + 1;
        int rl;
        const std::uint8_t* r = k <= up.count ? SlotPageGet(up.page, P, k, &rl) : nullptr;
        if (!r || rl < 4 || le::Get32(r) != n) return 0;
    }
    if (!IfsReadDirPage(s, n, &dn)) return kIfsErrDamaged;
    // A neighbour that would have to be read costs more than the split saves
    // once the index is far larger than the cache.
    if (!IfsPageCached(s, dn.page)) return 0;
    // Both pages stay in the cache while records move: the second fetch of
    // the first makes them the two most recent.
    auto fetch = [&](int for_writing, std::uint8_t** from, std::uint8_t** to) {
        *to = IfsGetPage(s, dn.page, for_writing);
        *from = *to ? IfsGetPage(s, d.page, for_writing) : nullptr;
        *to = *from ? IfsGetPage(s, dn.page, for_writing) : nullptr;
        return *to && *from;
    };
    std::uint8_t *from, *to;
    if (!fetch(0, &from, &to)) return s->config->error ? s->config->error : kIfsErrNoRoom;
    const int c = SlotPageCount(from, P), cn = SlotPageCount(to, P);
    int room_to = SlotPageFree(to, P, false), room_from = SlotPageFree(from, P, false);
    if (c < after || cn < 0 || room_to < 0 || room_from < 0 ||
        static_cast<std::uint32_t>(c) != d.count || static_cast<std::uint32_t>(cn) != dn.count) {
        IfsSetError(s, kIfsErrDamaged);
        return kIfsErrDamaged;
    }
    // Record k of the leaf is the j-th to move (from 0).
    auto source = [&](int j) { return to_next ? c - j : j + 1; };
    const int movable = to_next ? c - after : after - 1;
    int j = 0;
    while (j < movable && (room_from < len + 2 || room_from < room_to)) {
        int rl;
        if (!SlotPageGet(from, P, source(j), &rl)) {
            IfsSetError(s, kIfsErrDamaged);
            return kIfsErrDamaged;
        }
        if (room_to < rl + 2) break;
        room_to -= rl + 2;
        room_from += rl + 2;
        ++j;
    }
    if (j == 0 || room_from < len + 2) return 0;
    // Nothing is fetched between here and the last move.
    if (!fetch(1, &from, &to)) return s->config->error ? s->config->error : kIfsErrNoRoom;
    // All at once where the pages are in order; one record at a time, with
    // its checks, where they are not.
    const int all = to_next ? SlotPageMoveLast(from, to, P, j) : SlotPageMoveFirst(from, to, P, j);
    for (int i = 0; all != 0 && i < j; ++i) {
        const int k = to_next ? c - i : 1;
        int rl;
        const std::uint8_t* r = SlotPageGet(from, P, k, &rl);
        std::uint8_t* at = r ? SlotPageInsert(to, P, to_next ? 0 : -1, rl) : nullptr;
        if (!at) {
            IfsSetError(s, kIfsErrDamaged);
            return kIfsErrDamaged;
        }
        std::memcpy(at, r, static_cast<std::size_t>(rl));
        if (SlotPageDelete(from, P, k) != 0) {
            IfsSetError(s, kIfsErrDamaged);
            return kIfsErrDamaged;
        }
    }
    d.count -= static_cast<std::uint32_t>(j);
    dn.count += static_cast<std::uint32_t>(j);
    if (!IfsWriteDirPage(s, e, d) || !IfsWriteDirPage(s, n, dn)) return kIfsErrNoRoom;
    *moved = j;
    // The page whose first record changed gives its new first key to its
    // record one level up.
    std::vector<std::uint8_t> first;
    if (!FirstKey(x, 0, to_next ? n : e, &first)) return kIfsErrDamaged;
    if (to_next) x->path_slot[1] += 1;
    return UpdateFirstKey(x, 1, first.data(), static_cast<int>(first.size()));
}

// Inserts a record behind record path_slot[level] of page path_entry[level],
// splitting as needed. On return path_entry/path_slot still name the record
// it went behind; *out_e/*out_pos name the new record.
int InsertRecord(IfsIndex* x, int level, const std::uint8_t* rec, int len, std::uint32_t* out_e,
                 int* out_pos) {
    IfsStore* s = x->store;
    const int P = IfsPageSize(s);
    const int prefix = IfsIndexLevelPrefix(x, level);
    bool shifted = false;
    for (int tries = 0; tries < kMaxTries; ++tries) {
        std::uint32_t e = x->path_entry[level];
        int after = x->path_slot[level];
        PageRef ref;
        if (!LoadPage(x, e, 1, &ref)) return s->config->error ? s->config->error : kIfsErrNoRoom;
        int c = ref.count;
        if (after < 0 || after > c) {
            IfsSetError(x->store, kIfsErrDamaged);
            return kIfsErrDamaged;
        }
        std::uint8_t* p = SlotPageInsert(ref.page, P, after, len);
        if (p) {
            std::memcpy(p, rec, len);
            ref.dir.count += 1;
            if (!IfsWriteDirPage(s, e, ref.dir)) return kIfsErrNoRoom;
            x->levels[level]->count += 1;
            *out_e = e;
            *out_pos = after + 1;
            if (after == 0 && level + 1 < x->level_count)
                return UpdateFirstKey(x, level + 1, rec + prefix, len - prefix);
            return 0;
        }
        // No room. A leaf first gives records to the one before it, unless
        // the insert is at the far right of the level.
        if (level == 0 && !shifted && !(ref.dir.next == 0 && after == c)) {
            shifted = true;
            int moved = 0;
            int rc = ShiftToNeighbour(x, after, len, false, &moved);
            if (rc == 0 && moved == 0) rc = ShiftToNeighbour(x, after, len, true, &moved);
            if (rc) return rc;
            if (moved) {
                // The key's way down, found again.
                if (IfsIndexSearchBytes(x, rec + prefix, len - prefix))
                    IfsSetError(s, kIfsErrDamaged);
                if (s->config->error) return s->config->error;
                PathForInsert(x);
                continue;
            }
        }
        // At the far right of a level a fresh page is started (at upper
        // levels it takes the record the insert goes behind), so that
        // ascending inserts fill pages; elsewhere the page splits in half.
        int i;
        if (ref.dir.next == 0 && after == c)
            i = level == 0 ? c : c - 1;
        else
            i = c / 2;
        if (i == 0 && after > 0) i = after;
        int rc = 0;
        std::uint32_t e2 = SplitAt(x, level, i, &rc);
        if (!e2) return rc;
        if (after > i || (i == c && after == c)) {
            x->path_entry[level] = e2;
            x->path_slot[level] = after - i;
        }
        if (i == c) {
            // The new page is empty: the record goes in first, then its key
            // names the page one level up.
            PageRef nr;
            if (!LoadPage(x, e2, 1, &nr)) return kIfsErrNoRoom;
            p = SlotPageInsert(nr.page, P, 0, len);
            if (!p) return kIfsErrNoRoom;
            std::memcpy(p, rec, len);
            nr.dir.count += 1;
            if (!IfsWriteDirPage(s, e2, nr.dir)) return kIfsErrNoRoom;
            x->levels[level]->count += 1;
            *out_e = e2;
            *out_pos = 1;
            std::vector<std::uint8_t> key(rec + prefix, rec + len);
            return AddSeparator(x, level, e, e2, key);
        }
        std::vector<std::uint8_t> key;
        if (!FirstKey(x, level, e2, &key)) return kIfsErrDamaged;
        rc = AddSeparator(x, level, e, e2, key);
        if (rc) return rc;
    }
    return kIfsErrNoRoom;
}

// The first key of the page below record path_slot[level] changed: the
// record's key becomes `key` (resized in place, splitting when needed), and
// the change goes on up while the record is its page's first.
int UpdateFirstKey(IfsIndex* x, int level, const std::uint8_t* key_in, int klen) {
    IfsStore* s = x->store;
    const int P = IfsPageSize(s);
    std::vector<std::uint8_t> key(key_in, key_in + klen);  // key_in may lie in a cached page
    for (int tries = 0; tries < kMaxTries; ++tries) {
        std::uint32_t e = x->path_entry[level];
        int pos = x->path_slot[level];
        PageRef ref;
        if (!LoadPage(x, e, 1, &ref)) return s->config->error ? s->config->error : kIfsErrNoRoom;
        int len;
        std::uint8_t* r = SlotPageGet(ref.page, P, pos, &len);
        if (!r || len < 4) {
            IfsSetError(x->store, kIfsErrDamaged);
            return kIfsErrDamaged;
        }
        int change = 4 + klen - len;
        std::uint8_t* at = change == 0 ? r + 4 : SlotPageResize(ref.page, P, pos, 4, change);
        if (at) {
            if (klen) std::memcpy(at, key.data(), klen);
            if (pos == 1 && level + 1 < x->level_count)
                return UpdateFirstKey(x, level + 1, key.data(), klen);
            return 0;
        }
        int c = ref.count;
        int i = c / 2;
        if (i < 1) return kIfsErrNoRoom;
        int rc = 0;
        std::uint32_t e2 = SplitAt(x, level, i, &rc);
        if (!e2) return rc;
        if (pos > i) {
            x->path_entry[level] = e2;
            x->path_slot[level] = pos - i;
        }
        std::vector<std::uint8_t> first;
        if (!FirstKey(x, level, e2, &first)) return kIfsErrDamaged;
        rc = AddSeparator(x, level, e, e2, first);
        if (rc) return rc;
    }
    return kIfsErrNoRoom;
}

// The level count into the index's entry.
int WriteEntry(IfsIndex* x) {
    const auto levels = static_cast<std::uint32_t>(x->level_count);
    return IfsPutDirWords(x->store, x->entry, 4, &levels, 1);
}

int Flush(void* object) {
    return WriteEntry(static_cast<IfsIndex*>(object));
}

}  // namespace

int IfsKeyWidth(int kind) {
    switch (kind) {
        case -3:
            return 2;
        case -2:
            return 8;
        case -1:
        case 0:
            return 4;
        default:
            return 0;  // strings: any length
    }
}

int IfsIndexLevelPrefix(const IfsIndex* x, int level) {
    return level == 0 ? x->levels[0]->prefix : 4;
}

namespace {

// The longest key of which a page holds two records at every level: a node
// split in two then keeps a record on each side. Upper records carry a
// 4-byte child word, leaves the level-0 prefix; each record has its 2-byte
// slot, and the page its 4-byte head.
int MaxKeyFor(int page_size, int leaf_prefix) {
    const int half = (page_size - 4) / 2 - 2;
    const int max = std::min(half - 4, half - leaf_prefix);
    return max < 0 ? 0 : max;
}

}  // namespace

int IfsIndexMaxKey(const IfsIndex* x) {
    return MaxKeyFor(IfsPageSize(x->store), x->levels[0]->prefix);
}

IfsIndex* IfsIndexCreate(IfsStore* store, int key_kind, int descending, int prefix_length) {
    if (!store) return nullptr;
    IfsSetError(store, 0);
    // A key kind whose keys a node cannot hold twice could not split soundly.
    const int width = IfsKeyWidth(key_kind) ? IfsKeyWidth(key_kind) : 1;
    if (key_kind < -3 || prefix_length < 0 ||
        MaxKeyFor(IfsPageSize(store), prefix_length) < width) {
        IfsSetError(store, kIfsErrKey);
        return nullptr;
    }
    RecList* l0 = RecListCreate(store, prefix_length);
    if (!l0) {
        IfsSetError(store, kIfsErrNoRoom);
        return nullptr;
    }
    const std::uint32_t entry =
        IfsAddDirEntry(store, {.link = l0->entry,
                               .first = static_cast<std::uint32_t>(key_kind),
                               .count = descending ? 1u : 0u});
    auto* x = entry ? new (std::nothrow) IfsIndex : nullptr;
    if (!x) {
        // Nothing was written to it; the failure is reported below.
        (void)RecListClose(l0, nullptr);
        IfsSetError(store, kIfsErrNoRoom);
        return nullptr;
    }
    x->entry = entry;
    x->store = store;
    x->key_kind = key_kind;
    x->descending = descending ? 1 : 0;
    x->levels[0] = l0;
    IfsLinkOpen(store, &x->open, x, Flush);
    return x;
}

IfsIndex* IfsIndexOpen(IfsStore* store, std::uint32_t entry) {
    if (!store) return nullptr;
    IfsConfig* c = store->config;
    c->error = 0;
    IfsDirEntry d;
    if (entry < 4 || !IfsReadDirEntry(store, entry, &d)) {
        c->error = kIfsErrDamaged;
        return nullptr;
    }
    const std::uint32_t l0 = d.link;
    const auto kind = static_cast<int>(d.first);
    const std::uint32_t desc = d.count;
    const std::uint32_t levels = d.last;
    if (kind < -3 || levels > static_cast<std::uint32_t>(kIfsMaxLevels)) {
        c->error = kIfsErrDamaged;
        return nullptr;
    }
    auto* x = new (std::nothrow) IfsIndex;
    if (!x) {
        c->error = kIfsErrNoRoom;
        return nullptr;
    }
    x->store = store;
    x->entry = entry;
    x->key_kind = kind;
    x->descending = desc ? 1 : 0;
    x->level_count = static_cast<int>(levels);
    std::uint32_t e = l0;
    bool ok = true;
    int open = levels == 0 ? 1 : static_cast<int>(levels);
    for (int i = 0; i < open && ok; ++i) {
        // A damaged chain may name the index entry or a level already open:
        // two handles on one list would overwrite each other's words.
        if (e == entry) ok = false;
        for (int j = 0; j < i && ok; ++j)
            if (x->levels[j]->entry == e) ok = false;
        RecList* l = ok ? RecListOpen(store, e) : nullptr;
        if (!l || (i > 0 && l->prefix != 4) || (levels > 0 && l->count == 0)) {
            // A refused level: the open fails as damaged.
            if (l) (void)RecListClose(l, nullptr);
            ok = false;
            break;
        }
        x->levels[i] = l;
        IfsDirEntry level;
        e = IfsReadDirEntry(store, e, &level) ? level.link : 0;
    }
    if (!ok) {
        for (auto* l : x->levels)
            // The open fails as damaged; these levels were only read.
            if (l) (void)RecListClose(l, nullptr);
        delete x;
        c->error = kIfsErrDamaged;
        return nullptr;
    }
    IfsLinkOpen(store, &x->open, x, Flush);
    return x;
}

int IfsIndexClose(IfsIndex* x, std::uint32_t* entry_out) {
    if (!x) return 0;
    int rc = 0;
    for (auto*& l : x->levels) {
        if (l && RecListClose(l, nullptr) != 0) rc = kIfsErrNoRoom;
        l = nullptr;
    }
    if (IfsCloseOpen(&x->open) != 0) rc = kIfsErrNoRoom;
    if (entry_out) *entry_out = x->entry;
    delete x;
    return rc;
}

int IfsIndexKeyBytes(IfsIndex* x, const void* key, int len_or_kind, std::uint8_t* out,
                     int capacity) {
    int n = -1;
    if (key && len_or_kind >= 1 && x->key_kind >= 1) {
        n = len_or_kind;
        if (n > IfsIndexMaxKey(x) || n > capacity) n = -1;
        if (n > 0) std::memcpy(out, key, n);
    } else if (key && len_or_kind <= 0 && len_or_kind == x->key_kind && capacity >= 8) {
        switch (len_or_kind) {
            case -3: {
                std::int16_t v;
                std::memcpy(&v, key, sizeof v);
                le::Put16(out, static_cast<std::uint16_t>(v));
                n = 2;
                break;
            }
            case -1: {
                std::int32_t v;
                std::memcpy(&v, key, sizeof v);
                le::Put32(out, static_cast<std::uint32_t>(v));
                n = 4;
                break;
            }
            case -2: {
                double v;
                std::memcpy(&v, key, sizeof v);
                if (std::isnan(v)) break;
                std::uint64_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                le::Put32(out, static_cast<std::uint32_t>(bits));
                le::Put32(out + 4, static_cast<std::uint32_t>(bits >> 32));
                n = 8;
                break;
            }
            case 0: {
                float v;
                std::memcpy(&v, key, sizeof v);
                if (std::isnan(v)) break;
                std::uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                le::Put32(out, bits);
                n = 4;
                break;
            }
        }
    }
    if (n < 0) IfsSetError(x->store, kIfsErrKey);
    return n;
}

std::uint8_t* IfsIndexSearchBytes(IfsIndex* x, const std::uint8_t* key, int klen) {
    x->found = nullptr;
    const bool last_first = x->beyond_last;
    x->beyond_last = false;
    // Two fixed-size clears the compiler makes plain stores of (as one loop
    // it became a string instruction slow to start).
    std::memset(x->path_entry, 0, sizeof x->path_entry);
    std::memset(x->path_slot, 0, sizeof x->path_slot);
    if (x->level_count == 0) return nullptr;
    int level = x->level_count - 1;
    std::uint32_t e = x->levels[level]->first;
    for (;;) {
        PageRef ref;
        if (!LoadPage(x, e, 0, &ref)) return nullptr;
        if (ref.count < 1) {
            IfsSetError(x->store, kIfsErrDamaged);
            return nullptr;
        }
        int r;
        if (!PageSearch(x, level, ref.page, ref.count, key, klen, &r, last_first)) return nullptr;
        x->path_entry[level] = e;
        std::uint8_t* rec;
        const std::uint8_t* rk;
        int rl;
        if (r > 0) {
            // Found on this level: its leftmost leaf record is the key.
            x->path_slot[level] = r;
            if (!RecordKey(x, level, ref.page, r, &rec, &rk, &rl)) return nullptr;
            while (level > 0) {
                std::uint32_t child = le::Get32(rec);
                --level;
                if (!LoadPage(x, child, 0, &ref)) return nullptr;
                x->path_entry[level] = child;
                x->path_slot[level] = 1;
                if (ref.count < 1 || !RecordKey(x, level, ref.page, 1, &rec, &rk, &rl)) {
                    IfsSetError(x->store, kIfsErrDamaged);
                    return nullptr;
                }
            }
            x->found = rec;
            return rec;
        }
        x->path_slot[level] = r;
        if (level == 0) {
            x->beyond_last = -r == ref.count;
            return nullptr;
        }
        int k = -r < 1 ? 1 : -r;
        if (!RecordKey(x, level, ref.page, k, &rec, &rk, &rl)) return nullptr;
        e = le::Get32(rec);
        --level;
    }
}

std::uint8_t* IfsIndexSearch(IfsIndex* x, const void* key, int len_or_kind) {
    if (!x) return nullptr;
    IfsSetError(x->store, 0);
    thread_local std::vector<std::uint8_t> buf;  // encoded key; reused, never shrinks
    if (buf.size() < static_cast<std::size_t>(IfsPageSize(x->store)))
        buf.resize(static_cast<std::size_t>(IfsPageSize(x->store)));
    int n = IfsIndexKeyBytes(x, key, len_or_kind, buf.data(), static_cast<int>(buf.size()));
    if (n < 0) return nullptr;
    return IfsIndexSearchBytes(x, buf.data(), n);
}

namespace {

// With the levels at their most, an insert whose splits reached the top page
// would need a new level: it is refused before anything changes unless the
// top page has room for a new separator and the growth of another.
bool TopHasRoom(IfsIndex* x) {
    if (x->level_count < kIfsMaxLevels) return true;
    PageRef top;
    const int level = x->level_count - 1;
    if (!LoadPage(x, x->levels[level]->first, 0, &top)) return false;
    const int widest = IfsIndexMaxKey(x);
    return SlotPageFree(top.page, IfsPageSize(x->store), true) >= 4 + 2 * widest;
}

}  // namespace

int IfsIndexInsertAtPath(IfsIndex* x, const std::uint8_t* key, int klen, const void* prefix_data) {
    IfsStore* s = x->store;
    if (!TopHasRoom(x)) return kIfsErrNoRoom;
    const int prefix = x->levels[0]->prefix;
    thread_local std::vector<std::uint8_t> rec;  // reused: one insert per key of a batch
    rec.assign(static_cast<std::size_t>(prefix + klen), 0);
    if (prefix_data && prefix) std::memcpy(rec.data(), prefix_data, prefix);
    if (klen) std::memcpy(rec.data() + prefix, key, klen);
    if (x->level_count == 0) {
        RecList* l0 = x->levels[0];
        if (l0->count != 0 || l0->first != 0) {
            IfsSetError(x->store, kIfsErrDamaged);
            return kIfsErrDamaged;
        }
        std::uint32_t e = IfsNewDirPage(s);
        if (!e) return kIfsErrNoRoom;
        l0->first = l0->last = l0->current = e;
        x->level_count = 1;
        x->path_entry[0] = e;
        x->path_slot[0] = 0;
    }
    PathForInsert(x);
    std::uint32_t oe;
    int op;
    const int rc = InsertRecord(x, 0, rec.data(), static_cast<int>(rec.size()), &oe, &op);
    // A failure half way through the splits leaves pages that no level above
    // names: the store must not make a sync point of that.
    if (rc != 0) IfsStoreBreak(s);
    return rc;
}

int IfsIndexInsertEx(IfsIndex* x, const void* key, int len_or_kind, const void* prefix_data,
                     int* level_count) {
    if (!x) return kIfsErrKey;
    IfsConfig* c = x->store->config;
    c->error = 0;
    thread_local std::vector<std::uint8_t> buf;  // encoded key; reused, never shrinks
    if (buf.size() < static_cast<std::size_t>(IfsPageSize(x->store)))
        buf.resize(static_cast<std::size_t>(IfsPageSize(x->store)));
    int n = IfsIndexKeyBytes(x, key, len_or_kind, buf.data(), static_cast<int>(buf.size()));
    if (n < 0) return kIfsErrKey;
    if (IfsIndexSearchBytes(x, buf.data(), n)) {
        IfsSetError(x->store, kIfsErrDuplicate);
        return kIfsErrDuplicate;
    }
    if (c->error) return c->error;
    int before = x->level_count;
    int rc = IfsIndexInsertAtPath(x, buf.data(), n, prefix_data);
    if (x->level_count != before && level_count) *level_count = x->level_count;
    IfsSetError(x->store, rc);
    return rc;
}

int IfsIndexInsert(IfsIndex* x, const void* key, int len_or_kind, const void* prefix_data) {
    return IfsIndexInsertEx(x, key, len_or_kind, prefix_data, nullptr);
}
