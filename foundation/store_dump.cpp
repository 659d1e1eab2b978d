/*
 * Prints a store as text: its header fields, the raw words of its directory, then a reading of the
 * entries from 4 up. What an entry holds is found by trying the open functions on it, key set
 * first, then index, then record list and record table. An earlier pass collects the lists that
 * belong to an index, so that the printing pass can leave them out. Each object is closed again
 * before the next entry is tried.
 */
#include "foundation/store_dump.h"

#include <cstdint>
#include <set>
#include <string>

#include "foundation/byte_order.h"
#include "foundation/ifs_index.h"
#include "foundation/ifs_store.h"
#include "foundation/key_set.h"
#include "foundation/rec_list.h"
#include "foundation/rec_table.h"

namespace {

constexpr int kShown = 20;  // records shown per object

// Bytes as text where printable, else as hex.
std::string Show(const std::uint8_t* p, int n) {
    // The test covers all n bytes, not just the 60 shown, so one unprintable byte past the limit
    // still turns the output to hex.
    bool text = true;
    for (int i = 0; i < n && text; ++i)
        text = p[i] >= 0x20 && p[i] < 0x7F;  // printable ASCII, whatever the locale
    std::string s;
    // The limit counts input bytes, not characters: 100 unprintable bytes give 120 hex digits and
    // then the dots.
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

// Moves the list's current record as it goes. A failed rewind, read or step ends the listing
// without a message.
void DumpList(RecList* l, std::FILE* out) {
    std::fprintf(out, "    list: prefix %d, %u records\n", l->prefix, l->count);
    if (RecListRewind(l) != 0) return;
    for (int i = 1; i <= kShown; ++i) {
        int len;
        std::uint8_t* start;
        std::uint8_t* data = RecListGet(l, &len, &start, 0);
        if (!data) break;
        std::fprintf(out, "      %5d [%s] %s\n", i, Show(start, l->prefix).c_str(),
                     Show(data, len).c_str());
        if (RecListForward(l, 1) != 0) break;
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

}  // namespace

int IfsDumpStore(IfsStore* s, std::FILE* out) {
    if (!s || !out) return -1;
    const std::uint8_t* h = IfsGetDirEntry(s, 1, 0);
    if (h)
        std::fprintf(out, "store: magic %u, %u pages of %d bytes, free page %u, free entry %u\n",
                     le::Get32(h), s->page_count, IfsPageSize(s), s->free_page, s->free_entry);
    const std::uint32_t count = IfsDirCount(s);
    std::fprintf(out, "directory: %u entries\n", count);
    // Entry 1 was read above as the header, so the raw words start at 2.
    for (std::uint32_t e = 2; e <= count; ++e) {
        const std::uint8_t* p = IfsGetDirEntry(s, e, 0);
        if (!p) break;
        std::fprintf(out, "  entry %u: %u %u %u %u %u\n", e, le::Get32(p), le::Get32(p + 4),
                     le::Get32(p + 8), le::Get32(p + 12), le::Get32(p + 16));
    }
    // Lists that belong to an index (its levels, a key set's records) are
    // shown with the index, not again on their own.
    std::set<std::uint32_t> level_entries;
    // This pass must finish before anything is printed, since a level's list may have a lower
    // entry number than its index.
    for (std::uint32_t e = 4; e <= count; ++e) {
        if (IfsIndex* x = IfsIndexOpen(s, e)) {
            for (int level = 0; level < kIfsMaxLevels; ++level)
                if (x->levels[level]) level_entries.insert(x->levels[level]->entry);
            const std::uint8_t* p = IfsGetDirEntry(s, e, 0);
            // A nonzero second word is taken as the entry number of a list that goes with the
            // index.
            if (p && le::Get32(p + 4)) level_entries.insert(le::Get32(p + 4));
            IfsIndexClose(x, nullptr);
        }
    }
    for (std::uint32_t e = 4; e <= count; ++e) {
        if (level_entries.count(e)) continue;
        std::fprintf(out, "entry %u\n", e);
        // A key set or index ends the trials for its entry, so it is not also listed as something
        // else.
        if (KeySet* ks = KeySetOpen(s, e)) {
            std::fprintf(out, "    key set: records in list entry %u\n", ks->list->entry);
            DumpIndex(ks->index, out, &level_entries);
            level_entries.insert(ks->list->entry);
            DumpList(ks->list, out);
            KeySetClose(ks, nullptr);
            continue;
        }
        if (IfsIndex* x = IfsIndexOpen(s, e)) {
            DumpIndex(x, out, &level_entries);
            IfsIndexClose(x, nullptr);
            continue;
        }
        // No continue here: an entry that opens both as a list and as a table is shown as both.
        if (RecList* l = RecListOpen(s, e)) {
            DumpList(l, out);
            RecListClose(l, nullptr);
        }
        if (RecTable* t = RecTableOpen(s, e)) {
            std::fprintf(out, "    table: record size %u, %u records, root page %u, span %u\n",
                         t->rec_size, t->count, t->root, t->span);
            RecTableClose(t, nullptr);
        }
    }
    // Clears whatever error the trial opens left, and also one that was there before the call.
    s->config->error = 0;
    return 0;
}
