/*
 * Keeps sets of keys in which each key has a record number. A record list holds the keys in order
 * of arrival, each behind an optional prefix, and an index maps the key bytes to the record
 * number. Adding searches the index, appends to the list and then inserts into the index, while
 * finding goes from the index through the number to the list. Directory entry 4 serves as a table
 * of five slots that name index entries, so a set can be reached by slot alone. Named record lists
 * build on this: their set stores each list's entry number as the prefix of its name.
 */
#include "foundation/storage/key_set.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/slotted_page.h"
#include "foundation/support/file_helpers.h"
#include "host/base/byte_order.h"

namespace {

constexpr std::uint32_t kRootSetEntry = 4;
// One slot for each of the five words of a directory entry, which is why the table needs no page
// of its own.
constexpr int kRootSlots = 5;

// The root-set table's slots, false when entry 4 cannot be read.
bool RootSlots(IfsStore* s, std::array<std::uint32_t, kRootSlots>* slots) {
    IfsDirEntry d;
    if (!IfsReadDirEntry(s, kRootSetEntry, &d)) return false;
    *slots = {d.link, d.param, d.first, d.count, d.last};
    return true;
}

// Entry 4 can serve as the root-set table when each slot is empty or names a
// string-keyed index entry whose list lies in the directory.
bool RootSetPlausible(IfsStore* s) {
    const std::uint32_t count = IfsDirCount(s);
    std::array<std::uint32_t, kRootSlots> slots;
    if (!RootSlots(s, &slots)) return false;
    for (std::uint32_t e : slots) {
        if (e == 0) continue;
        if (e <= kRootSetEntry || e > count) return false;
        IfsDirEntry q;
        if (!IfsReadDirEntry(s, e, &q)) return false;
        const std::uint32_t l0 = q.link, list = q.param;
        const auto kind = static_cast<int>(q.first);
        // KeySetCreate stores the records' list in the param word of the index entry. Entry 4 is
        // the table itself, so no list of a set can lie at or below it.
        if (kind < 1 || l0 <= kRootSetEntry || l0 > count || list <= kRootSetEntry || list > count)
            return false;
    }
    return true;
}

// Slots count from 1. The result 0 covers a slot out of range, a directory without entry 4, an
// unreadable entry and an empty slot alike.
std::uint32_t RootSlot(IfsStore* s, int slot) {
    if (slot < 1 || slot > kRootSlots || IfsDirCount(s) < kRootSetEntry) return 0;
    std::array<std::uint32_t, kRootSlots> slots;
    return RootSlots(s, &slots) ? slots[static_cast<std::size_t>(slot - 1)] : 0;
}

// Positions the list on record n (1..count); false when out of range.
bool GotoRecord(RecList* l, std::uint32_t n) {
    if (n < 1 || n > l->count) return false;
    // The position says whether the move worked.
    (void)RecListGoto(l, n);
    return l->position == n;
}

}  // namespace

// The leaves get a 4-byte prefix for the record number, while prefix_length is the prefix of the
// list's records. Both handles belong to the set from here on and are closed by KeySetClose.
KeySet* KeySetCreate(IfsStore* store, int key_kind, int descending, int prefix_length) {
    if (!store) return nullptr;
    RecList* list = RecListCreate(store, prefix_length);
    if (!list) {
        IfsSetError(store, kIfsErrNoRoom);
        return nullptr;
    }
    IfsIndex* index = IfsIndexCreate(store, key_kind, descending, 4);
    auto* ks = index ? new (std::nothrow) KeySet : nullptr;
    // The index entry names the list.
    IfsDirEntry d;
    // The entry is read back first so that the words the index put there survive; only param
    // changes.
    bool named = index && IfsReadDirEntry(store, index->entry, &d);
    if (named) {
        d.param = list->entry;
        named = IfsWriteDirEntry(store, index->entry, d);
    }
    if (!ks || !named) {
        // The error is picked up before the closes below, so that one they may set does not hide
        // the first cause.
        int err = store->config->error ? store->config->error : kIfsErrNoRoom;
        delete ks;
        // The create fails with the first error, set below.
        (void)IfsIndexClose(index, nullptr);
        (void)RecListClose(list, nullptr);
        IfsSetError(store, err);
        return nullptr;
    }
    ks->index = index;
    ks->list = list;
    return ks;
}

KeySet* KeySetOpen(IfsStore* store, std::uint32_t index_entry) {
    if (!store) return nullptr;
    IfsIndex* index = IfsIndexOpen(store, index_entry);
    if (!index) return nullptr;
    if (IfsIndexLevelPrefix(index, 0) != 4) {  // leaves must carry the record number
        // The open fails as damaged.
        (void)IfsIndexClose(index, nullptr);
        IfsSetError(store, kIfsErrDamaged);
        return nullptr;
    }
    IfsDirEntry d;
    const std::uint32_t list_entry = IfsReadDirEntry(store, index_entry, &d) ? d.param : 0;
    // The records' list is neither the index entry nor one of its levels.
    bool distinct = list_entry != index_entry;
    for (const RecList* level : index->levels)
        if (level && level->entry == list_entry) distinct = false;
    RecList* list = distinct ? RecListOpen(store, list_entry) : nullptr;
    auto* ks = list ? new (std::nothrow) KeySet : nullptr;
    if (!ks) {
        // The open fails as damaged.
        (void)RecListClose(list, nullptr);
        (void)IfsIndexClose(index, nullptr);
        IfsSetError(store, kIfsErrDamaged);
        return nullptr;
    }
    ks->index = index;
    ks->list = list;
    return ks;
}

int KeySetClose(KeySet* ks, std::uint32_t* entry_out) {
    if (!ks) return 0;
    // Both closes run even when the first fails, and the first failure is the one given. The entry
    // number handed out is the index's, which is what KeySetOpen takes.
    int rc = IfsIndexClose(ks->index, entry_out);
    int rc2 = RecListClose(ks->list, nullptr);
    delete ks;
    return rc ? rc : rc2;
}

KeySet* KeySetCreateAt(IfsStore* store, int slot, int prefix_length) {
    if (!store || slot < 1 || slot > kRootSlots) return nullptr;
    std::uint32_t count = IfsDirCount(store);
    if (count < kRootSetEntry) {
        if (!IfsAddDirEntry(store, {})) {
            IfsSetError(store, kIfsErrNoRoom);
            return nullptr;
        }
    } else if (!RootSetPlausible(store)) {
        // Entry 4 belongs to another object; slots there would alias it.
        IfsSetError(store, kIfsErrDamaged);
        return nullptr;
    }
    // The set is finished before its slot is written, so the table does not name a half-made set.
    // Kind 1 is a string key, in ascending order.
    KeySet* ks = KeySetCreate(store, 1, 0, prefix_length);
    if (!ks) return nullptr;
    std::array<std::uint32_t, kRootSlots> slots;
    bool recorded = RootSlots(store, &slots);
    if (recorded) {
        // The slot is written whatever it held before; a caller that wants to keep an existing set
        // tries KeySetOpenAt first, as RecListCreateNamed does. All five words go back together,
        // which keeps the other slots.
        slots[static_cast<std::size_t>(slot - 1)] = ks->index->entry;
        recorded = IfsWriteDirEntry(store, kRootSetEntry,
                                    {slots[0], slots[1], slots[2], slots[3], slots[4]});
    }
    if (!recorded) {
        // The create fails with kIfsErrNoRoom, set below.
        (void)KeySetClose(ks, nullptr);
        IfsSetError(store, kIfsErrNoRoom);
        return nullptr;
    }
    return ks;
}

KeySet* KeySetOpenAt(IfsStore* store, int slot) {
    if (!store) return nullptr;
    std::uint32_t e = RootSlot(store, slot);
    if (e == 0) return nullptr;
    return KeySetOpen(store, e);
}

namespace {

// Adds a key; *existing receives the record number of a key already there.
std::uint32_t AddKey(KeySet* ks, const void* key, int len_or_kind, const void* prefix_data,
                     int* error, std::uint32_t* existing) {
    IfsIndex* x = ks->index;
    IfsConfig* c = x->store->config;
    // Cleared so that a null result of the search below can be told apart: with the error still 0
    // the key is absent, otherwise the search failed.
    c->error = 0;
    // The record goes in behind the last one, so its number is known before the insert.
    std::uint32_t next = ks->list->count + 1;
    thread_local std::vector<std::uint8_t> buf;  // encoded key; reused, never shrinks
    if (buf.size() < static_cast<std::size_t>(IfsPageSize(x->store)))
        buf.resize(static_cast<std::size_t>(IfsPageSize(x->store)));
    int n = IfsIndexKeyBytes(x, key, len_or_kind, buf.data(), static_cast<int>(buf.size()));
    int rc = 0;
    if (n < 0) {
        rc = kIfsErrKey;
    } else if (n + ks->list->prefix > RecListMaxRecord(x->store)) {
        // Key and prefix share one list record, so a longer prefix leaves less room for the key.
        rc = kIfsErrKey;
    } else if (const std::uint8_t* leaf = IfsIndexSearchBytes(x, buf.data(), n)) {
        rc = kIfsErrDuplicate;
        *existing = le::Get32(leaf);
    } else if (c->error) {
        rc = c->error;
    } else {
        // The list record first, so that a failed index insert can take it
        // back and the two never disagree.
        RecList* l = ks->list;
        // The insert goes in after the current position. Moving to the last record, or before the
        // first in an empty list, is what makes the new record's number equal next.
        if (l->count)
            // A failed move sets the store's error; the insert below then fails too.
            (void)RecListGoto(l, l->count);
        else
            RecListBeforeFirst(l);
        if (RecListInsert(l, buf.data(), n, prefix_data) != 0) {
            rc = kIfsErrNoRoom;
        } else {
            std::uint8_t number[4];
            le::Put32(number, next);
            // The insert is given no position and relies on the path left by the search above, so
            // nothing may search or move the index in between.
            rc = IfsIndexInsertAtPath(x, buf.data(), n, number);
            // Undoes the record the failed insert left; rc is the failure reported.
            if (rc) (void)RecListDelete(l);
        }
    }
    // The outcome replaces whatever the calls above left in the store's error, and becomes 0 on
    // success.
    c->error = rc;
    *error = rc;
    // This number is returned on failure too, so callers must look at the error before using it.
    return next;
}

}  // namespace

// Unlike KeySetAdd, this form reports a key already present as an error. In a set of 7 records,
// adding the key of record 3 gives 8 with kIfsErrDuplicate here, but 3 from KeySetAdd. A null set
// gives 0 with kIfsErrKey.
std::uint32_t KeySetAddEx(KeySet* ks, const void* key, int len_or_kind, const void* prefix_data,
                          int* error) {
    int err = kIfsErrKey;
    std::uint32_t existing = 0;
    std::uint32_t n = ks ? AddKey(ks, key, len_or_kind, prefix_data, &err, &existing) : 0;
    if (error) *error = err;
    return n;
}

std::uint32_t KeySetAdd(KeySet* ks, const void* key, int len_or_kind, const void* prefix_data) {
    if (!ks) return 0;
    int err = 0;
    std::uint32_t existing = 0;
    std::uint32_t n = AddKey(ks, key, len_or_kind, prefix_data, &err, &existing);
    if (err == 0) return n;
    // A key already there counts as success in this form, so the error is set back to 0. Its
    // record stays as it was, and the prefix_data passed in is not stored.
    if (err == kIfsErrDuplicate) {
        IfsSetError(ks->index->store, 0);
        return existing;
    }
    return 0;
}

// Gives the start of the record, which is its prefix, whereas KeySetGet gives the key bytes behind
// the prefix. The list's position moves to the record found.
std::uint8_t* KeySetFind(KeySet* ks, const void* key, int len_or_kind, int for_writing,
                         std::uint32_t* record_number) {
    if (!ks) return nullptr;
    const std::uint8_t* leaf = IfsIndexSearch(ks->index, key, len_or_kind);
    if (!leaf) return nullptr;
    std::uint32_t n = le::Get32(leaf);
    // The index holds a number that the list does not have, so the two disagree and the set is
    // reported as damaged.
    if (!GotoRecord(ks->list, n)) {
        IfsSetError(ks->index->store, kIfsErrDamaged);
        return nullptr;
    }
    std::uint8_t* start = nullptr;
    int len;
    if (!RecListGet(ks->list, &len, &start, for_writing)) return nullptr;
    if (record_number) *record_number = n;
    return start;
}

// The length is that of the key without its prefix, and it is written only on success.
std::uint8_t* KeySetGet(KeySet* ks, std::uint32_t n, int* length) {
    if (!ks || !GotoRecord(ks->list, n)) return nullptr;
    int len;
    std::uint8_t* data = RecListGet(ks->list, &len, nullptr, 0);
    if (!data) return nullptr;
    if (length) *length = len;
    return data;
}

// The text is a copy taken by length, so zero bytes in the key are kept. It is left unchanged when
// the record cannot be read; use this form where an empty key must be told from a failure.
bool KeySetKeyText(KeySet* ks, std::uint32_t n, std::string* text) {
    int length = 0;
    const std::uint8_t* key = KeySetGet(ks, n, &length);
    if (!key) return false;
    text->assign(reinterpret_cast<const char*>(key),
                 length > 0 ? static_cast<std::size_t>(length) : 0);
    return true;
}

std::string KeySetKeyText(KeySet* ks, std::uint32_t n) {
    std::string text;
    // An empty text is this form's answer for a record that cannot be read.
    (void)KeySetKeyText(ks, n, &text);
    return text;
}

std::uint32_t KeySetCount(const KeySet* ks) {
    // Records are numbered without gaps from 1, so this is also the highest number KeySetGet
    // accepts.
    return ks->list->count;
}

int IfsIndexDump(KeySet* ks, const char* path) {
    if (!ks || !path) return -1;
    std::FILE* f = std::fopen(NativePath(path).c_str(), "w+");
    if (!f) return -1;
    const int rc = IfsIndexDumpTo(ks->index, ks->list, f);
    // Buffered text may reach the file only at the close, so a failure there means the dump is
    // incomplete.
    if (std::fclose(f) != 0) return -1;
    return rc;
}

// Writes the list's records, then the index levels from the top down to the leaves at level 0.
// Damage turns the result to 1 but the dump goes on with the next part, so that it shows as much
// as can be read. A null list is skipped.
int IfsIndexDumpTo(IfsIndex* x, RecList* l, std::FILE* f) {
    if (!x || !f) return -1;
    int rc = 0;
    for (std::uint32_t i = 1; l && i <= l->count; ++i) {
        int len;
        std::uint8_t* start;
        const std::uint8_t* data = GotoRecord(l, i) ? RecListGet(l, &len, &start, 0) : nullptr;
        if (!data) {
            rc = 1;
            break;
        }
        // A 2-byte prefix is shown as a signed number behind the key; prefixes of other lengths
        // are not shown.
        if (l->prefix == 2)
            std::fprintf(f, "%5d %.*s (%d)\n", static_cast<int>(i), len,
                         reinterpret_cast<const char*>(data), le::GetS16(start));
        else
            std::fprintf(f, "%5d %.*s\n", static_cast<int>(i), len,
                         reinterpret_cast<const char*>(data));
    }
    IfsStore* s = x->store;
    const int P = IfsPageSize(s);
    for (int level = x->level_count - 1; level >= 0; --level) {
        RecList* lv = x->levels[level];
        std::fprintf(f, "There are %d records at level %d\n", static_cast<int>(lv->count), level);
        int prefix = IfsIndexLevelPrefix(x, level);
        int number = 0;
        // Bounds the walk along the page chain, so that a chain leading back to itself ends as
        // damage instead of looping forever.
        std::uint32_t steps = IfsChainStepLimit(s);
        for (std::uint32_t e = lv->first; e;) {
            IfsDirPage d;
            std::uint8_t* page =
                steps-- > 0 && IfsReadDirPage(s, e, &d) ? IfsGetPage(s, d.page, 0) : nullptr;
            const int c = page ? SlotPageCount(page, P) : -1;
            if (c < 0) {
                rc = 1;
                break;
            }
            for (int k = 1; k <= c; ++k) {
                int len;
                const std::uint8_t* rec = SlotPageGet(page, P, k, &len);
                // A record shorter than the level's prefix would give a negative text length
                // below. It is not numbered either.
                if (!rec || len < prefix) {
                    rc = 1;
                    continue;
                }
                // The third number is the record's first four bytes, which at level 0 are the
                // record number in the list, or 0 when the record is shorter than that.
                std::fprintf(f, "%5d %5d %5d %.*s\n", level, ++number,
                             len >= 4 ? le::GetS32(rec) : 0, len - prefix,
                             reinterpret_cast<const char*>(rec + prefix));
            }
            e = d.next;
        }
        // The records met along the chain must match the count the level's list keeps.
        if (number != static_cast<int>(lv->count)) rc = 1;
    }
    return rc;
}

// The name becomes a key in the slot's set, and the new list's entry number its 4-byte prefix. A
// list at entry 9 is stored as the bytes 9, 0, 0, 0, from which RecListOpenNamed reads 9 again.
// Slot 0 stands for slot 1.
RecList* RecListCreateNamed(IfsStore* store, int prefix_length, const void* key, int len_or_kind,
                            int slot) {
    if (!store) return nullptr;
    if (slot == 0) slot = 1;
    KeySet* ks = KeySetOpenAt(store, slot);
    if (!ks) ks = KeySetCreateAt(store, slot, 4);
    if (!ks) return nullptr;
    RecList* list = nullptr;
    // A name already taken gives nullptr, not the existing list. The error test keeps a failed
    // search from passing for a free name.
    if (!KeySetFind(ks, key, len_or_kind, 0, nullptr) && store->config->error == 0) {
        list = RecListCreate(store, prefix_length);
        if (list) {
            std::uint8_t entry[4];
            le::Put32(entry, list->entry);
            int err = 0;
            // err says whether the add failed.
            (void)KeySetAddEx(ks, key, len_or_kind, entry, &err);
            if (err) {
                // The create fails with err's failure.
                (void)RecListClose(list, nullptr);
                list = nullptr;
            }
        }
    }
    // The set was only searched or given one record whose failure err reported; a failed write sets
    // the store's error.
    (void)KeySetClose(ks, nullptr);
    return list;
}

// Unlike RecListCreateNamed, this makes no set when the slot has none. The list has its own
// handle, so it stays open after the set is closed.
RecList* RecListOpenNamed(IfsStore* store, const void* key, int len_or_kind, int slot) {
    if (!store) return nullptr;
    if (slot == 0) slot = 1;
    KeySet* ks = KeySetOpenAt(store, slot);
    if (!ks) return nullptr;
    RecList* list = nullptr;
    const std::uint8_t* start = KeySetFind(ks, key, len_or_kind, 0, nullptr);
    if (start) {
        std::uint32_t e = le::Get32(start);
        list = RecListOpen(store, e);
    }
    // The set was only searched.
    (void)KeySetClose(ks, nullptr);
    return list;
}
