#include "foundation/storage/store_dump.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/slotted_page.h"
#include "host/base/byte_order.h"

namespace {

constexpr int kShown = 20;  // records shown per object
constexpr std::uint32_t kRootSetDirEntry = 4;
constexpr int kRootSetSlots = 5;
constexpr int kMostLevels = 20;  // an index's level count at most
// An inner slotted page holds a record of at most the page less 6 bytes.
constexpr int kSlotOverhead = 6;

// Bytes as text where printable, else as hex.
std::string Show(const std::uint8_t* p, int n) {
    bool text = true;
    for (int i = 0; i < n && text; ++i)
        text = p[i] >= 0x20 && p[i] < 0x7F;  // printable ASCII, whatever the locale
    std::string s;
    const int limit = n < 60 ? n : 60;
    if (text) {
        s.assign(reinterpret_cast<const char*>(p), limit);
    } else {
        static const char* d = "0123456789abcdef";
        for (int i = 0; i < limit; ++i) {
            s += d[p[i] >> 4];
            s += d[p[i] & 15];
        }
    }
    if (limit < n) s += "...";
    return s;
}

// The kinds of object an entry may hold, in the order an entry is read as
// them: the first that fits the entry's words and reads whole is what it is.
enum class Kind { kRootSet, kKeySet, kIndex, kStream, kList, kTable };
constexpr Kind kKinds[] = {Kind::kRootSet, Kind::kKeySet, Kind::kIndex,
                           Kind::kStream,  Kind::kList,   Kind::kTable};

// Whether entry e's words are what the maker of that kind leaves there
// (Parts 1.102 to 1.105): a table {0, record size 1..P/2, root, count,
// span}; a list {0, prefix, first, count, last}, with pages exactly when it
// has records; a stream {used 0..P, 0, first page, pages 1.., 0}, or with a
// page table {used, 4, root, pages, span}; an index made just after its
// level-0 list {e - 1, 0, kind, 0 or 1, levels 0..20}, and a key set's made
// just after its record list and that level-0 list {e - 1, e - 2, ...}.
// Lists of index levels (whose word 0 names the level above) are found from
// their index, not here.
bool Fits(Kind kind, std::uint32_t e, const IfsDirEntry& d, int P) {
    const auto page = static_cast<std::uint32_t>(P);
    switch (kind) {
        case Kind::kRootSet:
            return e == kRootSetDirEntry;
        case Kind::kKeySet:
        case Kind::kIndex:
            if (d.link != e - 1 || static_cast<std::int32_t>(d.first) < -3 || d.count > 1 ||
                d.last > kMostLevels)
                return false;
            // The first entry after the directories is 4.
            return kind == Kind::kKeySet ? e >= 6 && d.param == e - 2 : e >= 5 && d.param == 0;
        case Kind::kStream:
            if (d.link > page || d.count < 1) return false;
            return d.param == 0 ? d.last == 0 && d.first >= 2 : d.param == 4;
        case Kind::kList:
            return d.link == 0 && d.param <= page - kSlotOverhead &&
                   (d.count == 0) == (d.first == 0) && (d.first == 0) == (d.last == 0);
        case Kind::kTable:
            return d.link == 0 && d.param >= 1 && d.param <= page / 2;
    }
    return false;
}

// Where the readings of one entry are written while it is decided which one
// is shown: a scratch file, each reading a stretch of it.
class ScratchFile {
  public:
    ScratchFile() : f_(std::tmpfile()) {}
    ~ScratchFile() {
        if (f_) std::fclose(f_);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    std::FILE* file() const { return f_; }
    // Starts the readings of a new entry.
    void Restart() { std::fseek(f_, 0, SEEK_SET); }
    long At() const { return std::ftell(f_); }
    // Copies bytes [from, to) to `out`, and goes on writing at `to`.
    void CopyTo(long from, long to, std::FILE* out) {
        std::fseek(f_, from, SEEK_SET);
        char buf[4096];
        for (long left = to - from; left > 0;) {
            const std::size_t n =
                std::fread(buf, 1, static_cast<std::size_t>(std::min<long>(left, sizeof buf)), f_);
            if (n == 0) break;
            std::fwrite(buf, 1, n, out);
            left -= static_cast<long>(n);
        }
        std::fseek(f_, to, SEEK_SET);
    }

  private:
    std::FILE* f_;
};

// One reading of an entry as one kind of object.
struct Reading {
    Kind kind = Kind::kTable;
    bool opened = false;  // the entry opens as that kind
    bool fits = false;    // its words are that kind's
    int problems = 0;     // lines "damaged:" it wrote
    long from = 0, to = 0;
};

// A line that marks damage; the reading counts them.
void Damage(std::FILE* out, Reading* r, const char* what) {
    std::fprintf(out, "    damaged: %s\n", what);
    ++r->problems;
}

// Whether the list's pages chain as a list's do: from its first
// page-directory entry along the next links to its last, each linked back
// to the one before (the first to none), each a sound slotted page holding
// as many records as its entry counts (never none), each record at least
// the prefix long, and all together its count.
bool ListChainSound(RecList* l) {
    IfsStore* s = l->store;
    const int P = IfsPageSize(s);
    if (l->count == 0) return l->first == 0 && l->last == 0;
    std::uint64_t records = 0;
    std::uint32_t before = 0;
    std::uint32_t steps = IfsChainStepLimit(s);
    for (std::uint32_t e = l->first; e != 0;) {
        IfsDirPage d;
        if (steps-- == 0 || !IfsReadDirPage(s, e, &d) || d.prev != before || d.count == 0)
            return false;
        std::uint8_t* page = IfsGetPage(s, d.page, 0);
        if (!page || !SlotPageCheck(page, P) || SlotPageCount(page, P) != static_cast<int>(d.count))
            return false;
        for (int k = 1; k <= static_cast<int>(d.count); ++k) {
            int len = 0;
            if (!SlotPageGet(page, P, k, &len) || len < l->prefix) return false;
        }
        records += d.count;
        before = e;
        e = d.next;
    }
    return before == l->last && records == l->count;
}

// The list, its first few records shown.
void DumpList(RecList* l, std::FILE* out, Reading* r) {
    std::fprintf(out, "    list: prefix %d, %u records\n", l->prefix, l->count);
    if (!ListChainSound(l)) {
        Damage(out, r, "the list's pages do not hold its records");
        return;
    }
    if (l->count == 0) return;
    if (RecListRewind(l) != 0) {
        Damage(out, r, "the list's first page cannot be read");
        return;
    }
    const std::uint32_t shown = std::min<std::uint32_t>(l->count, kShown);
    for (std::uint32_t i = 1; i <= shown; ++i) {
        int len;
        std::uint8_t* start;
        std::uint8_t* data = RecListGet(l, &len, &start, 0);
        if (!data) {
            Damage(out, r, "a record of the list cannot be read");
            return;
        }
        std::fprintf(out, "      %5u [%s] %s\n", i, Show(start, l->prefix).c_str(),
                     Show(data, len).c_str());
        if (i < shown && RecListForward(l, 1) != 0) {
            Damage(out, r, "the list's pages do not hold its records");
            return;
        }
    }
}

// Whether every page a table's tree names from `page` (each of whose slots
// covers `span` records, from record `base` + 1 on; a span of 1: a data
// page) is a page of the level other than the directory's first, and named
// once. Pages never written (a slot of 0, which reads as zeros) are no
// damage.
bool TableTreeSound(IfsStore* s, const IfsTable* t, std::uint32_t page, std::uint64_t span,
                    std::uint64_t base, std::set<std::uint32_t>* seen) {
    if (page < 2 || page > s->page_count || !seen->insert(page).second) return false;
    if (span == 1) return true;
    std::vector<std::uint32_t> children;
    const std::uint8_t* p = IfsGetPage(s, page, 0);
    if (!p) return false;
    for (std::uint32_t slot = 0; slot < t->words_per_page && base + slot * span < t->count; ++slot)
        children.push_back(le::Get32(p + 4 * slot));
    const std::uint64_t below = span == t->per_page ? 1 : span / t->words_per_page;
    for (std::size_t slot = 0; slot < children.size(); ++slot)
        if (children[slot] != 0 &&
            !TableTreeSound(s, t, children[slot], below, base + slot * span, seen))
            return false;
    return true;
}

void DumpTable(RecTable* t, std::FILE* out, Reading* r) {
    std::fprintf(out, "    table: record size %u, %u records, root page %u, span %u\n", t->rec_size,
                 t->count, t->root, t->span);
    std::set<std::uint32_t> seen;
    if (t->count > 0 && !TableTreeSound(t->store, t, t->root, t->span, 0, &seen))
        Damage(out, r, "the table's pages are not the level's");
}

// A stream whose every page is a distinct page of the level other than
// page 1 (the directory's).
void DumpStream(IfsStream* st, std::FILE* out, Reading* r) {
    IfsStore* s = st->store;
    const long long length = IfsStreamLength(st);
    if (st->table)
        std::fprintf(out, "    stream: %lld bytes in %u pages, page table root page %u, span %u\n",
                     length, st->pages, st->table->root, st->table->span);
    else
        std::fprintf(out, "    stream: %lld bytes in %u pages, consecutive from page %u\n", length,
                     st->pages, st->first);
    std::string pages;
    std::set<std::uint32_t> seen;
    bool sound = st->pages <= s->page_count;
    if (st->table) {
        std::set<std::uint32_t> tree;
        sound = sound && TableTreeSound(s, st->table, st->table->root, st->table->span, 0, &tree);
        seen = tree;  // the page table's own pages are no stream pages
    }
    for (std::uint32_t i = 0; i < st->pages && sound; ++i) {
        const std::uint32_t n = IfsStreamPageNumber(st, i);
        sound = n >= 2 && n <= s->page_count && seen.insert(n).second;
        if (i < static_cast<std::uint32_t>(kShown)) pages += " " + std::to_string(n);
    }
    if (st->pages > static_cast<std::uint32_t>(kShown)) pages += " ...";
    std::fprintf(out, "      pages:%s\n", pages.c_str());
    if (!sound) {
        Damage(out, r, "the stream's pages are not the level's");
        return;
    }
    std::uint8_t head[61];
    const int n = IfsStreamRead(st, head, static_cast<int>(length < 61 ? length : 61));
    if (n > 0) std::fprintf(out, "      bytes: %s\n", Show(head, n).c_str());
    if (n < 0) Damage(out, r, "a page of the stream cannot be read");
}

void DumpIndexLevels(IfsIndex* x, std::FILE* out, Reading* r) {
    std::fprintf(out, "    index: key kind %d, %s, %d levels\n", x->key_kind,
                 x->descending ? "descending" : "ascending", x->level_count);
    for (int level = x->level_count - 1; level >= 0; --level) {
        RecList* l = x->levels[level];
        std::fprintf(out, "      level %d (entry %u): %u records\n", level, l->entry, l->count);
    }
    // An index that never held a key has its level-0 list, empty.
    if (x->level_count == 0 && x->levels[0] && x->levels[0]->count != 0)
        Damage(out, r, "an index without levels has records at level 0");
}

// Entry 4 is the root-set table when its five slots name key sets (at least
// one) or are empty.
void ReadRootSet(IfsStore* s, std::uint32_t e, std::FILE* out, Reading* r) {
    IfsDirEntry d;
    if (!IfsReadDirEntry(s, e, &d)) return;
    const std::uint32_t slots[kRootSetSlots] = {d.link, d.param, d.first, d.count, d.last};
    bool any = false;
    for (std::uint32_t k : slots) {
        if (k == 0) continue;
        IfsDirEntry kd;
        if (k <= kRootSetDirEntry || !IfsReadDirEntry(s, k, &kd) ||
            !Fits(Kind::kKeySet, k, kd, IfsPageSize(s)))
            return;
        KeySet* ks = KeySetOpen(s, k);
        if (!ks) return;
        // The dump only reads.
        (void)KeySetClose(ks, nullptr);
        any = true;
    }
    if (!any) return;
    r->opened = true;
    std::fprintf(out, "    root-set table\n");
    for (int i = 0; i < kRootSetSlots; ++i) {
        if (slots[i])
            std::fprintf(out, "      slot %d: key set at entry %u\n", i + 1, slots[i]);
        else
            std::fprintf(out, "      slot %d: empty\n", i + 1);
    }
}

// Reads entry e as `kind` into the scratch file.
void Read(IfsStore* s, std::uint32_t e, Kind kind, std::FILE* out, Reading* r) {
    switch (kind) {
        case Kind::kRootSet:
            if (e == kRootSetDirEntry) ReadRootSet(s, e, out, r);
            return;
        case Kind::kKeySet:
            if (KeySet* ks = KeySetOpen(s, e)) {
                r->opened = true;
                std::fprintf(out, "    key set: records in list entry %u\n", ks->list->entry);
                DumpIndexLevels(ks->index, out, r);
                if (IfsIndexDumpTo(ks->index, ks->list, out) != 0)
                    Damage(out, r, "a record or page of the key set cannot be read");
                // The dump only reads.
                (void)KeySetClose(ks, nullptr);
            }
            return;
        case Kind::kIndex:
            if (IfsIndex* x = IfsIndexOpen(s, e)) {
                r->opened = true;
                DumpIndexLevels(x, out, r);
                if (IfsIndexDumpTo(x, nullptr, out) != 0)
                    Damage(out, r, "a page of the index cannot be read");
                // The dump only reads.
                (void)IfsIndexClose(x, nullptr);
            }
            return;
        case Kind::kStream:
            if (IfsStream* st = IfsStreamOpen(s, e)) {
                r->opened = true;
                DumpStream(st, out, r);
                IfsStreamClose(st);
            }
            return;
        case Kind::kList:
            if (RecList* l = RecListOpen(s, e)) {
                r->opened = true;
                DumpList(l, out, r);
                // The dump only reads.
                (void)RecListClose(l, nullptr);
            }
            return;
        case Kind::kTable:
            if (RecTable* t = RecTableOpen(s, e)) {
                r->opened = true;
                DumpTable(t, out, r);
                // The dump only reads.
                (void)RecTableClose(t, nullptr);
            }
            return;
    }
}

// The reading of entry e to show: the first that fits the entry's words
// and reads whole; else the first that fits (with its damage); else the
// first that reads whole (an entry its maker left otherwise); else the first
// that opens (with its damage). nullptr when none opens.
const Reading* Choose(const std::vector<Reading>& readings) {
    for (int pass = 0; pass < 4; ++pass) {
        for (const Reading& r : readings) {
            if (!r.opened) continue;
            const bool whole = r.problems == 0;
            if ((pass == 0 && r.fits && whole) || (pass == 1 && r.fits) || (pass == 2 && whole) ||
                pass == 3)
                return &r;
        }
    }
    return nullptr;
}

// The readings of entry e, each written into the scratch file, up to the
// first that fits and reads whole (an empty list's, whose words are an empty
// table's too, and the table's).
std::vector<Reading> ReadAll(IfsStore* s, std::uint32_t e, ScratchFile* scratch) {
    std::vector<Reading> readings;
    IfsDirEntry d;
    if (!IfsReadDirEntry(s, e, &d)) return readings;
    scratch->Restart();
    for (Kind kind : kKinds) {
        Reading r;
        r.kind = kind;
        r.fits = Fits(kind, e, d, IfsPageSize(s));
        r.from = scratch->At();
        Read(s, e, kind, scratch->file(), &r);
        r.to = scratch->At();
        readings.push_back(r);
        if (r.opened && r.fits && r.problems == 0 && (kind != Kind::kList || d.count != 0)) break;
    }
    return readings;
}

// Whether entry e is an empty list that reads as an empty table as well.
bool EmptyTableToo(IfsStore* s, std::uint32_t e, const std::vector<Reading>& readings) {
    IfsDirEntry d;
    if (!IfsReadDirEntry(s, e, &d) || d.first != 0 || d.count != 0 || d.last != 0) return false;
    for (const Reading& t : readings)
        if (t.kind == Kind::kTable) return t.opened && t.fits && t.problems == 0;
    return false;
}

}  // namespace

int IfsDumpStore(IfsStore* s, std::FILE* out) {
    if (!s || !out) return -1;
    ScratchFile scratch;
    if (!scratch.file()) return -1;
    // Readings that do not fit an entry set the error word: it comes back.
    const int error_before = s->config->error;
    int problems = 0;
    auto damage = [&](const char* what) {
        std::fprintf(out, "    damaged: %s\n", what);
        ++problems;
    };
    const std::uint8_t* h = IfsGetDirEntry(s, 1, 0);
    if (h)
        std::fprintf(out, "store: magic %u, %u pages of %d bytes, free page %u, free entry %u\n",
                     le::Get32(h), s->page_count, IfsPageSize(s), s->free_page, s->free_entry);
    const std::uint32_t count = IfsDirCount(s);
    std::fprintf(out, "directory: %u entries\n", count);
    for (std::uint32_t e = 2; e <= count; ++e) {
        const std::uint8_t* p = IfsGetDirEntry(s, e, 0);
        if (!p) {
            damage("a page of the directory cannot be read");
            break;
        }
        std::fprintf(out, "  entry %u: %u %u %u %u %u\n", e, le::Get32(p), le::Get32(p + 4),
                     le::Get32(p + 8), le::Get32(p + 12), le::Get32(p + 16));
    }
    // Lists that belong to an index (its levels, a key set's records) are
    // shown with it, not again on their own: those of the entries that are
    // indexes or key sets by their words and open as such.
    std::set<std::uint32_t> owned;
    for (std::uint32_t e = 4; e <= count; ++e) {
        IfsDirEntry d;
        if (!IfsReadDirEntry(s, e, &d)) continue;
        const bool set = Fits(Kind::kKeySet, e, d, IfsPageSize(s));
        if (!set && !Fits(Kind::kIndex, e, d, IfsPageSize(s))) continue;
        if (IfsIndex* x = IfsIndexOpen(s, e)) {
            for (int level = 0; level < kIfsMaxLevels; ++level)
                if (x->levels[level]) owned.insert(x->levels[level]->entry);
            if (set) owned.insert(d.param);
            // The dump only reads.
            (void)IfsIndexClose(x, nullptr);
        }
    }
    for (std::uint32_t e = 4; e <= count; ++e) {
        if (owned.count(e)) continue;
        std::fprintf(out, "entry %u\n", e);
        const std::vector<Reading> readings = ReadAll(s, e, &scratch);
        const Reading* r = Choose(readings);
        if (!r) {
            damage("no table, list, index, key set or stream opens here");
            continue;
        }
        scratch.CopyTo(r->from, r->to, out);
        problems += r->problems;
        // An empty list and an empty table hold the same words: {0, n, 0,
        // 0, 0}. Both readings are shown.
        if (r->kind == Kind::kList && r->problems == 0 && EmptyTableToo(s, e, readings))
            for (const Reading& t : readings)
                if (t.kind == Kind::kTable) scratch.CopyTo(t.from, t.to, out);
    }
    const bool io = IfsStoreError(s) != 0;
    if (io) damage("a read of the file failed");
    s->config->error = error_before;
    if (problems == 0) return 0;
    return io ? kIfsErrIo : kIfsErrDamaged;
}
