#include "foundation/storage/store_dump.h"

#include <cstdint>
#include <set>
#include <string>

#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "host/base/byte_order.h"

namespace {

constexpr int kShown = 20;  // records shown per object
constexpr std::uint32_t kRootSetEntry = 4;
constexpr int kRootSlots = 5;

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

// A line that marks damage; the dump counts them.
void Damage(std::FILE* out, int* problems, const char* what) {
    std::fprintf(out, "    damaged: %s\n", what);
    ++*problems;
}

void DumpList(RecList* l, std::FILE* out, int* problems) {
    std::fprintf(out, "    list: prefix %d, %u records\n", l->prefix, l->count);
    if (RecListRewind(l) != 0) return;
    const std::uint32_t shown = l->count < kShown ? l->count : kShown;
    for (std::uint32_t i = 1; i <= shown; ++i) {
        int len;
        std::uint8_t* start;
        std::uint8_t* data = RecListGet(l, &len, &start, 0);
        if (!data) {
            Damage(out, problems, "a record of the list cannot be read");
            return;
        }
        std::fprintf(out, "      %5u [%s] %s\n", i, Show(start, l->prefix).c_str(),
                     Show(data, len).c_str());
        if (i < shown && RecListForward(l, 1) != 0) {
            Damage(out, problems, "the list's pages do not hold its records");
            return;
        }
    }
}

void DumpIndex(IfsIndex* x, std::FILE* out, std::set<std::uint32_t>* level_entries) {
    std::fprintf(out, "    index: key kind %d, %s, %d levels\n", x->key_kind,
                 x->descending ? "descending" : "ascending", x->level_count);
    for (int level = x->level_count - 1; level >= 0; --level) {
        RecList* l = x->levels[level];
        level_entries->insert(l->entry);
        std::fprintf(out, "      level %d (entry %u): %u records\n", level, l->entry, l->count);
    }
}

// Entry 4 is the root-set table when at least one of its five slots names a
// key set and every other slot is empty; the words of a list, table or
// stream in entry 4 do not all open as key sets.
bool DumpRootSet(IfsStore* s, std::FILE* out) {
    if (IfsDirCount(s) < kRootSetEntry) return false;
    const std::uint8_t* p = IfsGetDirEntry(s, kRootSetEntry, 0);
    if (!p) return false;
    std::uint32_t slots[kRootSlots];
    for (int i = 0; i < kRootSlots; ++i)
        slots[i] = le::Get32(p + 4 * i);
    bool any = false;
    for (std::uint32_t e : slots) {
        if (e == 0) continue;
        if (e <= kRootSetEntry) return false;
        KeySet* ks = KeySetOpen(s, e);
        if (!ks) return false;
        KeySetClose(ks, nullptr);
        any = true;
    }
    if (!any) return false;
    std::fprintf(out, "    root-set table\n");
    for (int i = 0; i < kRootSlots; ++i) {
        if (slots[i])
            std::fprintf(out, "      slot %d: key set at entry %u\n", i + 1, slots[i]);
        else
            std::fprintf(out, "      slot %d: empty\n", i + 1);
    }
    return true;
}

// Shows the entry as a stream when it opens as one and every page it names
// is a page of the level other than page 1 (the directory's); *with_table
// tells whether its pages are kept in a page table (a record table reading
// of the same entry is then true as well).
bool DumpStream(IfsStore* s, std::uint32_t e, std::FILE* out, bool* with_table, int* problems) {
    IfsStream* st = IfsStreamOpen(s, e);
    if (!st) return false;
    bool sound = st->pages <= s->page_count && (!st->table || st->table->root >= 2);
    for (std::uint32_t i = 0; i < st->pages && sound; ++i)
        sound = IfsStreamPageNumber(st, i) >= 2;
    if (!sound) {
        IfsStreamClose(st);
        return false;
    }
    *with_table = st->table != nullptr;
    const long long length = IfsStreamLength(st);
    if (st->table)
        std::fprintf(out, "    stream: %lld bytes in %u pages, page table root page %u, span %u\n",
                     length, st->pages, st->table->root, st->table->span);
    else
        std::fprintf(out, "    stream: %lld bytes in %u pages, consecutive from page %u\n", length,
                     st->pages, st->first);
    std::string pages;
    for (std::uint32_t i = 0; i < st->pages && i < static_cast<std::uint32_t>(kShown); ++i)
        pages += " " + std::to_string(IfsStreamPageNumber(st, i));
    if (st->pages > static_cast<std::uint32_t>(kShown)) pages += " ...";
    std::fprintf(out, "      pages:%s\n", pages.c_str());
    std::uint8_t head[61];
    const int n = IfsStreamRead(st, head, static_cast<int>(length < 61 ? length : 61));
    if (n > 0) std::fprintf(out, "      bytes: %s\n", Show(head, n).c_str());
    if (n < 0) Damage(out, problems, "a page of the stream cannot be read");
    IfsStreamClose(st);
    return true;
}

}  // namespace

int IfsDumpStore(IfsStore* s, std::FILE* out) {
    if (!s || !out) return -1;
    // Readings that do not fit an entry set the error word: it comes back.
    const int error_before = s->config->error;
    int problems = 0;
    const std::uint8_t* h = IfsGetDirEntry(s, 1, 0);
    if (h)
        std::fprintf(out, "store: magic %u, %u pages of %d bytes, free page %u, free entry %u\n",
                     le::Get32(h), s->page_count, IfsPageSize(s), s->free_page, s->free_entry);
    const std::uint32_t count = IfsDirCount(s);
    std::fprintf(out, "directory: %u entries\n", count);
    for (std::uint32_t e = 2; e <= count; ++e) {
        const std::uint8_t* p = IfsGetDirEntry(s, e, 0);
        if (!p) {
            Damage(out, &problems, "a page of the directory cannot be read");
            break;
        }
        std::fprintf(out, "  entry %u: %u %u %u %u %u\n", e, le::Get32(p), le::Get32(p + 4),
                     le::Get32(p + 8), le::Get32(p + 12), le::Get32(p + 16));
    }
    // Lists that belong to an index (its levels, a key set's records) are
    // shown with the index, not again on their own.
    std::set<std::uint32_t> level_entries;
    for (std::uint32_t e = 4; e <= count; ++e) {
        if (IfsIndex* x = IfsIndexOpen(s, e)) {
            for (int level = 0; level < kIfsMaxLevels; ++level)
                if (x->levels[level]) level_entries.insert(x->levels[level]->entry);
            const std::uint8_t* p = IfsGetDirEntry(s, e, 0);
            if (p && le::Get32(p + 4)) level_entries.insert(le::Get32(p + 4));
            IfsIndexClose(x, nullptr);
        }
    }
    for (std::uint32_t e = 4; e <= count; ++e) {
        if (level_entries.count(e)) continue;
        std::fprintf(out, "entry %u\n", e);
        if (e == kRootSetEntry && DumpRootSet(s, out)) continue;
        if (KeySet* ks = KeySetOpen(s, e)) {
            std::fprintf(out, "    key set: records in list entry %u\n", ks->list->entry);
            DumpIndex(ks->index, out, &level_entries);
            level_entries.insert(ks->list->entry);
            if (IfsIndexDumpTo(ks->index, ks->list, out) != 0)
                Damage(out, &problems, "a record or page of the key set cannot be read");
            KeySetClose(ks, nullptr);
            continue;
        }
        if (IfsIndex* x = IfsIndexOpen(s, e)) {
            DumpIndex(x, out, &level_entries);
            if (IfsIndexDumpTo(x, nullptr, out) != 0)
                Damage(out, &problems, "a page of the index cannot be read");
            IfsIndexClose(x, nullptr);
            continue;
        }
        bool with_table = false;
        bool shown = DumpStream(s, e, out, &with_table, &problems);
        if (shown && !with_table) continue;
        if (RecList* l = RecListOpen(s, e)) {
            DumpList(l, out, &problems);
            RecListClose(l, nullptr);
            shown = true;
        }
        if (RecTable* t = RecTableOpen(s, e)) {
            std::fprintf(out, "    table: record size %u, %u records, root page %u, span %u\n",
                         t->rec_size, t->count, t->root, t->span);
            if (t->count && !RecTableSlot(t, 1, 0))
                Damage(out, &problems, "the table's first record cannot be read");
            RecTableClose(t, nullptr);
            shown = true;
        }
        if (!shown) Damage(out, &problems, "no table, list, index, key set or stream opens here");
    }
    const bool io = IfsStoreError(s) != 0;
    if (io) Damage(out, &problems, "a read of the file failed");
    s->config->error = error_before;
    if (problems == 0) return 0;
    return io ? kIfsErrIo : kIfsErrDamaged;
}
