/*
 * Carries out the numbered storage operations of language code: a layout string tells which
 * operands to read, the result address is checked, and one switch then does the work.
 * Configurations, stores and the objects opened on them sit in three handle tables; a store entry
 * records its configuration and an object its store, so closing one of them first closes what was
 * opened through it. Page copies and text buffers live in the current runtime's memory, with their
 * sizes or addresses noted in the runtime state. Failures mostly show as a neutral result (0, 1 or
 * -1) plus an error code in the runtime. The functions after the dispatcher give C++ callers the
 * record list behind a handle and some key set work that the operations share.
 */
#include "runtime/engines/eng_ifs.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/page_stream.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"
#include "foundation/storage/slotted_page.h"
#include "host/base/byte_order.h"
#include "host/base/handle_table.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/engines/engine_operands.h"
#include "runtime/engines/engine_table.h"
#include "runtime/hooks/interface_hooks.h"

namespace {

// Sizes kLayouts and bounds the test in EngIfs, so a further operation means raising this, adding
// a layout string and, if it gives a result, a case in ResultIndex.
constexpr std::uint32_t kLastIfsOperation = 63;
// The longest text a text operation looks at in a buffer that is not one of
// its own: texts of the language stay far below.
constexpr std::uint32_t kTextLimit = 1u << 20;
// Object kinds as language code sees them; a page stream has no kind word of
// its own in the store, and takes the next number here.
constexpr int kKindTable = 1;
constexpr int kKindList = 2;
constexpr int kKindKeySet = 4;
constexpr int kKindStream = 5;
constexpr int kKindPageStream = 6;

// An object opened on a store: exactly one of the pointers is set.
struct IfsObject {
    // Tells which pointer below is set; AddObject sets both together, and Records relies on them
    // agreeing.
    int kind = 0;
    // CloseStore finds the objects to close by comparing this.
    std::uint32_t store = 0;  // the store handle it was opened on
    RecTable* table = nullptr;
    RecList* list = nullptr;
    KeySet* set = nullptr;
    IfsStream* stream = nullptr;
    PageStream* pages = nullptr;

    IfsObject() = default;
    // Not copyable: a second holder of the same pointer would close it again.
    IfsObject(const IfsObject&) = delete;
    IfsObject& operator=(const IfsObject&) = delete;
    // Runs after an explicit Close as well, and then finds null pointers and does nothing.
    ~IfsObject() { Close(); }

    // Closes what it holds; the entry number it was kept under.
    std::uint32_t Close() {
        // Stays 0 when nothing is held, as on a second call.
        std::uint32_t entry = 0;
        // The program's close gives no result; a failed write leaves the store's error set, and the
        // store's close reports it.
        if (table) (void)RecTableClose(table, &entry);
        if (list) (void)RecListClose(list, &entry);
        if (set) (void)KeySetClose(set, &entry);
        if (stream) entry = IfsStreamClose(stream);
        if (pages) entry = PageStreamClose(pages);
        // Cleared so that the destructor, which calls Close again, does not close the same object
        // twice.
        table = nullptr;
        list = nullptr;
        set = nullptr;
        stream = nullptr;
        pages = nullptr;
        return entry;
    }
    // The record list a list operation works on.
    RecList* Records() const { return kind == kKindKeySet ? set->list : list; }
};

// Owns an open store. Whoever wants the result of closing takes the pointer out and sets it to
// null first, as CloseStore does; otherwise the destructor closes the store and drops the result.
struct StoreEntry {
    IfsStore* store = nullptr;
    // Kept as a handle so that FreeConfig can find the stores opened with a configuration by
    // comparing numbers.
    std::uint32_t config = 0;  // its configuration's handle
    StoreEntry() = default;
    StoreEntry(const StoreEntry&) = delete;
    StoreEntry& operator=(const StoreEntry&) = delete;
    // The source gives up its pointer, so that destroying the moved-from entry does not close the
    // store.
    StoreEntry(StoreEntry&& o) noexcept : store(o.store), config(o.config) { o.store = nullptr; }
    ~StoreEntry() {
        // A store the program left open: nobody is left to tell.
        if (store) (void)IfsClose(store, nullptr);
    }
};

// Owns a configuration in the same way: a move empties the source, and the last holder frees it.
// FreeConfig closes the stores opened with it before the entry goes.
struct ConfigEntry {
    IfsConfig* config = nullptr;
    ConfigEntry() = default;
    explicit ConfigEntry(IfsConfig* c) : config(c) {}
    ConfigEntry(const ConfigEntry&) = delete;
    ConfigEntry& operator=(const ConfigEntry&) = delete;
    ConfigEntry(ConfigEntry&& o) noexcept : config(o.config) { o.config = nullptr; }
    ~ConfigEntry() {
        if (config) IfsConfigFree(config);
    }
};

// One table for the whole program, built at first use, whereas page copies and text buffers belong
// to the current runtime through Rt().
host::HandleTable<ConfigEntry>& Configs() {
    static host::HandleTable<ConfigEntry> t(host::HandleKind::kRuntimeConfig);
    return t;
}
host::HandleTable<StoreEntry>& Stores() {
    static host::HandleTable<StoreEntry> t(host::HandleKind::kRuntimeStore);
    return t;
}
// All object kinds share this table and one handle kind, so a found handle says nothing yet about
// the kind of object; UseObject checks that.
host::HandleTable<std::unique_ptr<IfsObject>>& Objects() {
    static host::HandleTable<std::unique_ptr<IfsObject>> t(host::HandleKind::kRuntimeList);
    return t;
}

// ---- Handles ----------------------------------------------------------------

IfsConfig* UseConfig(std::int32_t h) {
    // Like the other Use functions, this sets the error itself, so a caller need only test for
    // null and give its neutral result.
    ConfigEntry* e = Configs().Find(static_cast<std::uint32_t>(h));
    if (!e) RtSetError(kErrBadHandle);
    return e ? e->config : nullptr;
}
IfsStore* UseStore(std::int32_t h) {
    StoreEntry* e = Stores().Find(static_cast<std::uint32_t>(h));
    if (!e) RtSetError(kErrBadHandle);
    return e ? e->store : nullptr;
}
// The object of a handle when its kind is one of the two given; else null
// with error 531.
IfsObject* UseObject(std::int32_t h, int kind, int other_kind = 0) {
    // The kind is tested as well as the handle: a list's handle (kind 2) given to a table
    // operation (kind 1) is found in the table but refused here, so the wrong pointer of the
    // object is not used.
    std::unique_ptr<IfsObject>* p = Objects().Find(static_cast<std::uint32_t>(h));
    if (!p || ((*p)->kind != kind && (*p)->kind != other_kind)) {
        RtSetError(kErrBadHandle);
        return nullptr;
    }
    return p->get();
}
RecTable* UseTable(std::int32_t h) {
    IfsObject* o = UseObject(h, kKindTable);
    return o ? o->table : nullptr;
}
// A record list, or the record list of a key set.
RecList* UseList(std::int32_t h) {
    IfsObject* o = UseObject(h, kKindList, kKindKeySet);
    return o ? o->Records() : nullptr;
}
// A record list that may change shape: not a key set's, whose index names
// its records by number.
RecList* UsePlainList(std::int32_t h) {
    IfsObject* o = UseObject(h, kKindList);
    return o ? o->list : nullptr;
}
KeySet* UseSet(std::int32_t h) {
    IfsObject* o = UseObject(h, kKindKeySet);
    return o ? o->set : nullptr;
}
PageStream* UsePages(std::int32_t h) {
    IfsObject* o = UseObject(h, kKindPageStream);
    return o ? o->pages : nullptr;
}

// A handle for a new object of a store (0 when none was made; the object is
// closed when no handle can be had).
std::int32_t AddObject(std::int32_t store, int kind, void* object) {
    // Null is what a failed create or open call gave, so callers can pass such a call's result
    // straight in and get 0 back.
    if (object == nullptr) return 0;
    auto o = std::make_unique<IfsObject>();
    o->kind = kind;
    o->store = static_cast<std::uint32_t>(store);
    // The cast is unchecked: the kind given must match the real type behind the pointer.
    switch (kind) {
        case kKindTable:
            o->table = static_cast<RecTable*>(object);
            break;
        case kKindList:
            o->list = static_cast<RecList*>(object);
            break;
        case kKindKeySet:
            o->set = static_cast<KeySet*>(object);
            break;
        case kKindStream:
            o->stream = static_cast<IfsStream*>(object);
            break;
        default:
            o->pages = static_cast<PageStream*>(object);
            break;
    }
    // The object belongs to the table from here on, and the local pointer is empty.
    const std::uint32_t h = Objects().Add(std::move(o));
    if (h == 0) RtSetError(kErrBadHandle);
    return static_cast<std::int32_t>(h);
}

// Closes an object and frees its handle; the entry number it was kept under.
std::uint32_t CloseObject(std::uint32_t h) {
    // Remove takes the object out of the table first, so its handle is already dead while Close
    // runs; the empty object is destroyed on return.
    std::optional<std::unique_ptr<IfsObject>> o = Objects().Remove(h);
    return o ? (*o)->Close() : 0;
}

// Frees the current runtime's page copy of a store.
void DropPageCopy(std::uint32_t store) {
    // Looks only in the current runtime's copies; CopyPage deals with one that another runtime
    // still keeps under a reused handle.
    auto& copies = Rt().ifs_page_copies;
    auto it = copies.find(store);
    if (it == copies.end()) return;
    Rt().arena.Free(it->second);
    copies.erase(it);
}

// Closes every object of a store, then the store; the close result.
int CloseStore(std::uint32_t store) {
    // The handles are gathered first because CloseObject removes entries, which must not happen
    // while ForEach walks the table.
    std::vector<std::uint32_t> objects;
    Objects().ForEach([&](std::uint32_t h, std::unique_ptr<IfsObject>& o) {
        if (o->store == store) objects.push_back(h);
    });
    // Page streams live beside the packed level and go first.
    std::stable_partition(objects.begin(), objects.end(), [](std::uint32_t h) {
        // True moves a handle to the front: kinds 1, 6, 2, 6 become 6, 6, 1, 2, and within each
        // group the order stays.
        return (*Objects().Find(h))->kind == kKindPageStream;
    });
    for (std::uint32_t h : objects)
        CloseObject(h);
    DropPageCopy(store);
    // The store goes last, since the objects closed above still work on it.
    std::optional<StoreEntry> e = Stores().Remove(store);
    if (!e || !e->store) return 0;
    IfsStore* s = e->store;
    // Emptied so that the entry's destructor does not close the store a second time; closing it
    // here gives the caller the result.
    e->store = nullptr;
    return IfsClose(s, nullptr);
}

// Closes the stores opened with a configuration, and with them their objects, then drops the
// configuration. The handles are collected before any closing because CloseStore changes the table
// being walked.
void FreeConfig(std::uint32_t config) {
    std::vector<std::uint32_t> stores;
    Stores().ForEach([&](std::uint32_t h, StoreEntry& e) {
        if (e.config == config) stores.push_back(h);
    });
    for (std::uint32_t h : stores)
        CloseStore(h);
    // The entry taken out is destroyed at once, and its destructor frees the configuration.
    Configs().Remove(config);
}

// ---- Runtime memory -----------------------------------------------------------

Arena& Mem() {
    return Rt().arena;
}

// Bytes at an address when n of them lie in runtime memory; else null with
// error 529.
std::uint8_t* Bytes(std::uint32_t address, std::uint32_t n) {
    // A length of 0 still asks for one byte, so a bad address is refused even when nothing is to
    // be copied.
    std::uint8_t* p = n == 0 ? Mem().At(address, 1) : Mem().At(address, n);
    if (!p) RtSetError(kErrBadAddress);
    return p;
}

// Room of a buffer that language code writes a text into: a text buffer of
// op 57 has the size it was made with; another buffer its block's room.
std::uint32_t TextRoom(std::uint32_t address) {
    const auto& buffers = Rt().ifs_text_buffers;
    // Only the start address of a text buffer matches; an address in its middle is treated like
    // that of another buffer.
    auto it = buffers.find(address);
    if (it != buffers.end()) return it->second;
    return eng::BufferRoom(address, kTextLimit);
}

// The length of the NUL-ended text at an address, within its room.
std::uint32_t TextLength(std::uint32_t address, std::uint32_t room) {
    // A text without a NUL counts as filling the room, so the result may equal the room; callers
    // that write a NUL behind a text must cut to room - 1 first.
    const std::uint8_t* p = Mem().At(address, room);
    return p ? static_cast<std::uint32_t>(strnlen(reinterpret_cast<const char*>(p), room)) : 0;
}

// The address a ref variable holds; false (error 529) for a bad variable.
bool Deref(std::int32_t ref, std::uint32_t* out) {
    *out = 0;
    // A ref is the address of a variable whose word is the address wanted, so two addresses are
    // involved: this checks the variable's, and the caller checks the one found in it.
    if (!Mem().Get32(static_cast<std::uint32_t>(ref), out)) {
        RtSetError(kErrBadAddress);
        return false;
    }
    return true;
}

bool PutWord(std::int32_t address, std::int32_t value) {
    return EngPutWord(static_cast<std::uint32_t>(address), value);
}

// ---- Page copies (ops 0, 2, 3) --------------------------------------------------

// The page copy at an address: its size, 0 when the address is none.
std::uint32_t PageCopySize(std::uint32_t address) {
    // The map is keyed by store, so the address is searched for one by one. Ops 2 and 3 thus
    // accept only the start of a copy made by op 0 in this runtime, and only while its store is
    // open.
    for (const auto& [store, at] : Rt().ifs_page_copies) {
        if (at != address) continue;
        StoreEntry* e = Stores().Find(store);
        return e ? static_cast<std::uint32_t>(IfsPageSize(e->store)) : 0;
    }
    return 0;
}

// Op 0: copies page n of a store into runtime memory and gives the address. There is one copy per
// store and runtime, so a second call for the same store normally reuses the block and overwrites
// the page copied before.
std::int32_t CopyPage(std::int32_t store_handle, std::uint32_t n) {
    IfsStore* store = UseStore(store_handle);
    if (!store) return 0;
    const auto size = static_cast<std::uint32_t>(IfsPageSize(store));
    // Pages count from 1 to page_count; a number outside that range gives 0 without a page being
    // fetched.
    const std::uint8_t* page = n >= 1 && n <= store->page_count ? IfsGetPage(store, n, 0) : nullptr;
    if (!page) return 0;
    auto& copies = Rt().ifs_page_copies;
    const auto key = static_cast<std::uint32_t>(store_handle);
    auto it = copies.find(key);
    // A handle can come back for a store with larger pages: a block of 1024 bytes left under it
    // cannot take a page of 4096, so it is replaced.
    if (it != copies.end() && Mem().BlockSize(it->second) < size) {
        // Left by a store of this handle that closed under another runtime.
        Mem().Free(it->second);
        copies.erase(it);
        // Marks the copy as absent, so that the next step allocates a new block.
        it = copies.end();
    }
    if (it == copies.end()) {
        const std::uint32_t at = Mem().Allocate(size);
        if (at == 0) return 0;
        it = copies.emplace(key, at).first;
    }
    // Ops 2 and 3 work on this copy, so an insert there does not touch the store's own page.
    std::memcpy(Mem().At(it->second, size), page, size);
    return static_cast<std::int32_t>(it->second);
}

// ---- Packed buffers (ops 9 to 15) ---------------------------------------------

// The cursor a ref holds and the n bytes at it; null (error 529) when either
// is bad.
std::uint8_t* AtCursor(std::int32_t ref, std::uint32_t n, std::uint32_t* cursor) {
    // Hands back the cursor too, because the caller needs its old value to move it on after the
    // copy.
    if (!Deref(ref, cursor)) return nullptr;
    return Bytes(*cursor, n);
}

// Called after the bytes have been copied, so an operation that fails leaves the cursor where it
// was.
void Advance(std::int32_t ref, std::uint32_t cursor, std::uint32_t n) {
    Mem().Put32(static_cast<std::uint32_t>(ref), cursor + n);
}

// Ops 9 and 10: copies n bytes from the cursor to the result address, then moves the cursor. With
// the cursor at 1000 and n = 8 it ends at 1008.
void ReadPacked(std::int32_t ref, std::int32_t result, std::uint32_t n) {
    std::uint32_t cursor = 0;
    // The target is checked before the cursor is read, so a bad one leaves both the cursor and
    // memory unchanged.
    std::uint8_t* out = Bytes(static_cast<std::uint32_t>(result), n);
    const std::uint8_t* in = out ? AtCursor(ref, n, &cursor) : nullptr;
    if (!in) return;
    // The two areas are both language addresses and may overlap, hence memmove.
    std::memmove(out, in, n);
    Advance(ref, cursor, n);
}

// The write side of the packed buffers. The n bytes at the cursor must all lie in runtime memory,
// else nothing is written and the cursor stays.
void AppendPacked(std::int32_t ref, const std::uint8_t* bytes, std::uint32_t n) {
    std::uint32_t cursor = 0;
    std::uint8_t* out = AtCursor(ref, n, &cursor);
    if (!out) return;
    std::memmove(out, bytes, n);
    Advance(ref, cursor, n);
}

// Op 11: the next packed text, cut to n - 1 characters and the buffer.
void ReadPackedText(std::int32_t n, std::int32_t ref, std::int32_t buffer) {
    std::uint32_t cursor = 0;
    // A packed text is a 4-byte little-endian length, the characters and a NUL, the form that op
    // 15 writes; "abc" takes 4 + 3 + 1 = 8 bytes.
    const std::uint8_t* head = AtCursor(ref, 4, &cursor);
    if (!head) return;
    const std::uint32_t length = le::Get32(head);
    // The length comes from the buffer itself, so it is bounded before 1 is added; a length near
    // 4294967295 would otherwise wrap to a tiny size.
    const std::uint8_t* text =
        length < kTextLimit ? Mem().At(cursor + 4, length + 1) : nullptr;  // with its NUL
    // An n below 1 ends quietly, without an error and with the cursor unmoved.
    if (!text || n < 1) {
        if (!text) RtSetError(kErrBadAddress);
        return;
    }
    // Both limits count the NUL: n = 10 and a buffer of 6 give a room of 6, thus at most 5
    // characters.
    const std::uint32_t room =
        std::min(TextRoom(static_cast<std::uint32_t>(buffer)), static_cast<std::uint32_t>(n));
    if (room == 0) {
        RtSetError(kErrBadAddress);
        return;
    }
    const std::uint32_t take = std::min(length, room - 1);
    std::uint8_t* out = Mem().At(static_cast<std::uint32_t>(buffer), take + 1);
    std::memmove(out, text, take);
    out[take] = 0;
    // Moves past the whole packed text even when it was cut: reading "abcdefgh" with n = 4 yields
    // "abc" and moves the cursor by 8 + 5 = 13, to the next item.
    Advance(ref, cursor, length + 5);
}

// ---- Text buffers (ops 57 to 63) ------------------------------------------------

std::int32_t NewTextBuffer(std::int32_t size) {
    // The caller has refused sizes below 1, so the conversion to unsigned cannot turn a negative
    // size into a huge one.
    const std::uint32_t at = Mem().Allocate(static_cast<std::uint32_t>(size));
    if (at == 0) return 0;
    // Records the size asked for, which TextRoom later gives as the room of this address.
    Rt().ifs_text_buffers[at] = static_cast<std::uint32_t>(size);
    return static_cast<std::int32_t>(at);
}

// Op 58: frees the text buffer a variable refers to and clears the variable. A variable that
// already holds 0 is accepted quietly, so freeing twice through the same variable is harmless.
void FreeTextBuffer(std::int32_t ref) {
    std::uint32_t at = 0;
    if (ref <= 0 || !Deref(ref, &at) || at == 0) return;
    auto& buffers = Rt().ifs_text_buffers;
    auto it = buffers.find(at);
    // Only an address that op 57 gave out, and that is still registered, is freed.
    if (it == buffers.end()) {
        RtSetError(kErrBadHandle);
        return;
    }
    // The registration goes with the block: if it stayed, another block later placed at this
    // address would be taken to have the old size.
    buffers.erase(it);
    Mem().Free(at);
    Mem().Put32(static_cast<std::uint32_t>(ref), 0);
}

// A text a ref names: address, length and room.
struct TextRef {
    // Set by GetText; after it succeeds, room is at least 1 and length is at most room.
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    std::uint32_t room = 0;
};
bool GetText(std::int32_t ref, TextRef* t) {
    if (!Deref(ref, &t->at)) return false;
    // An address of 0 gets no room and so ends in the error below.
    t->room = t->at != 0 ? TextRoom(t->at) : 0;
    if (t->room == 0) {
        RtSetError(kErrBadAddress);
        return false;
    }
    t->length = TextLength(t->at, t->room);
    return true;
}

// Writes source bytes [from, from + n) behind `keep` characters of the
// destination, cut to its room, and a NUL.
void PutText(const TextRef& dst, std::uint32_t keep, const TextRef& src, std::uint32_t from,
             std::uint32_t n) {
    // Needs a room of at least 1, which GetText ensures. One byte is kept for the NUL: with room
    // 10, keep 7 and n 5, two characters are copied and the NUL lands at index 9.
    keep = std::min(keep, dst.room - 1);
    n = std::min(n, dst.room - 1 - keep);
    std::uint8_t* out = Mem().At(dst.at, dst.room);
    const std::uint8_t* in = Mem().At(src.at, src.room);
    // Source and destination may be the same buffer, hence memmove. Appending "ab" to itself gives
    // "abab", because the length was measured before the first byte moved.
    std::memmove(out + keep, in + from, n);
    out[keep + n] = 0;
}

// Works on texts named by refs, not by direct addresses; w holds the operands in reading order. A
// ref that GetText refuses ends the operation before any text is changed.
void TextOp(std::uint32_t op, const std::int32_t* w) {
    TextRef src;
    TextRef dst;
    switch (op) {
        // Op 59 appends the first text to the second. A source variable that holds 0 is taken as
        // nothing to append, while in the other text operations it is an error.
        case 59: {
            std::uint32_t at = 0;
            if (!Deref(w[0], &at) || at == 0) return;
            if (GetText(w[0], &src) && GetText(w[1], &dst))
                PutText(dst, dst.length, src, 0, src.length);
            return;
        }
        // Op 60 replaces the second text by the first, cut to the second's room.
        case 60:
            if (GetText(w[0], &src) && GetText(w[1], &dst)) PutText(dst, 0, src, 0, src.length);
            return;
        case 61: {
            if (!GetText(w[0], &dst)) return;
            std::uint8_t* p = Mem().At(dst.at, dst.room);
            // Moves the kept characters forward in place and gives the new end; spaces inside the
            // text go too, so "a b c" becomes "abc".
            std::uint8_t* end = std::remove(p, p + dst.length, ' ');
            *end = 0;
            return;
        }
        case 62: {
            if (!GetText(w[1], &src) || !GetText(w[2], &dst)) return;
            // Op 62 takes the first w[0] characters; a negative count is taken as 0 and gives an
            // empty text.
            const std::uint32_t n = w[0] < 0 ? 0 : static_cast<std::uint32_t>(w[0]);
            PutText(dst, 0, src, 0, std::min(n, src.length));
            return;
        }
        default: {  // 63
            if (!GetText(w[2], &src) || !GetText(w[3], &dst)) return;
            // Brings a position into 0 to the source's length, so that the copy stays inside the
            // text.
            const auto clamp = [&](std::int32_t v) {
                return v < 0 ? 0u : std::min(static_cast<std::uint32_t>(v), src.length);
            };
            const std::uint32_t start = clamp(w[1]);
            // The start counts from 0 and the end is not included: in "abcdef", start 2 and end 4
            // give "cd". An end before the start is raised to it and gives an empty text.
            const std::uint32_t end = std::max(start, clamp(w[0]));
            PutText(dst, 0, src, start, end - start);
            return;
        }
    }
}

// ---- Records ----------------------------------------------------------------------

// Op 1: the cursor's record from or into language buffers.
void RecordOp(const std::int32_t* w) {
    const std::int32_t write = w[0];
    const auto prefix_at = static_cast<std::uint32_t>(w[1]);
    const std::int32_t length_var = w[2];
    const auto text_at = static_cast<std::uint32_t>(w[4]);
    // Checked before a record is replaced, so a bad length variable cannot stop the operation
    // halfway.
    if (!eng::OptionalAddress(length_var)) return;
    // Writing needs a plain list, while reading also accepts a key set's list.
    RecList* list = write != 0 ? UsePlainList(w[3]) : UseList(w[3]);
    if (!list) return;
    const auto prefix = static_cast<std::uint32_t>(list->prefix);
    if (write != 0) {
        const std::uint32_t room = TextRoom(text_at);
        if (room == 0) {
            RtSetError(kErrBadAddress);
            return;
        }
        const std::uint32_t n = TextLength(text_at, room);
        // Stays null when no prefix address is given or the list has no prefix, and the replace
        // call is then told of none.
        const std::uint8_t* prefix_bytes = nullptr;
        if (prefix_at != 0 && prefix > 0 && !(prefix_bytes = Bytes(prefix_at, prefix))) return;
        const std::vector<std::uint8_t> data(Mem().At(text_at, room), Mem().At(text_at, room) + n);
        const std::vector<std::uint8_t> pre(prefix_bytes,
                                            prefix_bytes ? prefix_bytes + prefix : prefix_bytes);
        const int rc = RecListReplace(list, data.data(), static_cast<int>(n),
                                      prefix_bytes ? pre.data() : nullptr);
        // The variable receives the length written, or -1 when the replace failed.
        eng::Put(length_var, rc == 0 ? static_cast<std::int32_t>(n) : -1);
        return;
    }
    int length = 0;
    std::uint8_t* start = nullptr;
    // Gives the record's text and its length; start is set to where the prefix lies, which is
    // copied separately below.
    const std::uint8_t* data = RecListGet(list, &length, &start, 0);
    const std::uint32_t room = TextRoom(text_at);
    if (room == 0) {
        RtSetError(kErrBadAddress);
        return;
    }
    // No record at the cursor: the text becomes empty and the length -1, which tells this case
    // from an empty record with length 0.
    if (!data) {
        EngPutText(text_at, "", 0);
        eng::Put(length_var, -1);
        return;
    }
    if (prefix_at != 0 && prefix > 0) {
        std::uint8_t* out = Bytes(prefix_at, prefix);
        if (!out) return;
        std::memmove(out, start, prefix);
    }
    // The length reported is the cut one: a record of 20 bytes read into a room of 10 gives 9
    // characters and the number 9.
    const std::uint32_t n = std::min(static_cast<std::uint32_t>(length), room - 1);
    std::uint8_t* out = Mem().At(text_at, n + 1);
    std::memmove(out, data, n);
    out[n] = 0;
    eng::Put(length_var, static_cast<std::int32_t>(n));
}

// Ops 5 and 6: a table record to or from language memory.
void TableRecordOp(bool to_table, const std::int32_t* w) {
    // w holds the record number, the memory address and the table. Numbers count from 1, and only
    // reading is held to the table's count; a write may name a number beyond it.
    RecTable* table = UseTable(w[2]);
    // Reading past the count would raise it.
    if (!table || w[0] < 1 || (!to_table && static_cast<std::uint32_t>(w[0]) > table->count))
        return;
    // A record does not fit a text variable shorter than it: it would take
    // or overwrite the next variable's bytes.
    const auto at = static_cast<std::uint32_t>(w[1]);
    // A room of 0 skips this test, and the range check by Bytes below is then the one that
    // decides.
    if (const std::uint32_t room = eng::VariableRoom(at); room != 0 && room < table->rec_size) {
        RtSetError(kErrBadAddress);
        return;
    }
    std::uint8_t* mem = Bytes(at, table->rec_size);
    if (!mem) return;
    // Fetched after the language address has passed its checks, so a bad address does not reach
    // the table.
    std::uint8_t* rec = RecTableSlot(table, static_cast<std::uint32_t>(w[0]), to_table ? 1 : 0);
    if (!rec) return;
    if (to_table)
        std::memmove(rec, mem, table->rec_size);
    else
        std::memmove(mem, rec, table->rec_size);
}

// The size of a key the caller gives: a string length, or a numeric kind's
// width; 0 for an unknown kind.
std::uint32_t KeyBytes(std::int32_t len_or_kind) {
    // A positive value is itself the length of a string key; zero and negative values name numeric
    // kinds, whose width is looked up.
    if (len_or_kind > 0) return static_cast<std::uint32_t>(len_or_kind);
    return static_cast<std::uint32_t>(IfsKeyWidth(len_or_kind));
}

// Op 26: inserts a record from language memory.
std::int32_t InsertOp(const std::int32_t* w, RecList* list) {
    // 1 is the failure result here, as in the dispatcher when the list's handle is bad.
    if (w[1] < 0) return 1;
    const auto n = static_cast<std::uint32_t>(w[1]);
    const std::uint8_t* data = Bytes(static_cast<std::uint32_t>(w[2]), n);
    // An address of 0, or a list without prefixes, means no prefix is passed. The test below tells
    // that apart from an address that was given but is bad.
    const std::uint8_t* prefix =
        w[0] != 0 && list->prefix > 0
            ? Bytes(static_cast<std::uint32_t>(w[0]), static_cast<std::uint32_t>(list->prefix))
            : nullptr;
    if (!data || (w[0] != 0 && list->prefix > 0 && !prefix)) return 1;
    return RecListInsert(list, data, static_cast<int>(n), prefix);
}

// Op 33 and op 50: the key bytes in language memory, null (error 529) when
// they do not lie there.
const std::uint8_t* KeyAt(std::int32_t len_or_kind, std::int32_t key) {
    const std::uint32_t n = KeyBytes(len_or_kind);
    // An unknown numeric kind ends here without an error from this function; callers see just the
    // null.
    if (n == 0) return nullptr;
    return Bytes(static_cast<std::uint32_t>(key), n);
}

// Op 50: the record number of the key's record, 0 when absent.
std::int32_t SearchOp(const std::int32_t* w) {
    // A handle of 0 quietly counts as "not found"; another bad handle also sets the error.
    if (w[2] == 0) return 0;
    KeySet* set = UseSet(w[2]);
    const std::uint8_t* key = set ? KeyAt(w[0], w[1]) : nullptr;
    if (!key) return 0;
    const std::uint8_t* found = IfsIndexSearch(set->index, key, w[0]);
    // The search gives a pointer to the entry it found, whose first four bytes are the record
    // number.
    return found ? le::GetS32(found) : 0;
}

// Ops 55 and 56: words between a page stream and a language buffer.
std::int32_t PageStreamOp(bool write, const std::int32_t* w) {
    std::uint32_t buffer = 0;
    // w[0] is a ref: the variable there holds the buffer's address.
    if (!Deref(w[0], &buffer)) return 0;
    PageStream* ps = UsePages(w[3]);
    if (!ps || w[1] <= 0 || w[2] <= 0) return 0;
    const auto count = static_cast<std::uint32_t>(w[1]);
    // Streams move whole words, so the byte count is rounded up: 5 bytes need (5 - 1) / 4 + 1 = 2
    // words.
    const std::uint32_t words = (count - 1) / 4 + 1;
    // A read also needs a byte for the NUL: 8 bytes fill 2 words and need 9 bytes of buffer, while
    // for 5 bytes the 8 of the 2 words suffice.
    const std::uint32_t bytes = write ? words * 4 : std::max(words * 4, count + 1);
    // Keeps the size in bytes within an int. The largest count, 2147483647, gives 536870912 words,
    // one more than this allows.
    if (words > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) / 4 ||
        !Bytes(buffer, bytes))
        return 0;
    // The stream calls work on this array of words because the language buffer may start at an
    // address not aligned for them.
    std::vector<std::uint32_t> data(words);
    std::uint8_t* mem = Mem().At(buffer, bytes);
    const auto pos = static_cast<std::uint32_t>(w[2]);
    if (write) {
        std::memcpy(data.data(), mem, words * 4);
        return PageStreamWrite(ps, data.data(), pos, static_cast<int>(words)) == 0
                   ? static_cast<std::int32_t>(words)
                   : 0;
    }
    // A failed read returns before the buffer is touched.
    if (PageStreamRead(ps, data.data(), pos, static_cast<int>(words)) != 0) return 0;
    std::memcpy(mem, data.data(), words * 4);
    // Ends the text after count bytes, not after the last word: for a count of 5 it replaces the
    // sixth byte of the 8 just copied.
    mem[count] = 0;
    // The result counts words, not bytes, in both directions; 0 means nothing was moved.
    return static_cast<std::int32_t>(words);
}

// ---- Operand layouts ------------------------------------------------------------

// Operands of each operation in reading order: 'w' a word, 's' a text.
constexpr const char* kLayouts[kLastIfsOperation + 1] = {
    "www",   "wwwww", "wwww",  "wwww",  "w",    "www", "www",   "www",    // 0-7
    "ww",    "ww",    "ww",    "www",   "ww",   "ww",  "ww",    "wws",    // 8-15
    "wsww",  "ww",    "wsww",  "ww",    "www",  "www", "w",     "ww",     // 16-23
    "wwww",  "www",   "wwwww", "www",   "www",  "www", "wwwww", "wwww",   // 24-31
    "ww",    "wwwww", "www",   "wswww", "www",  "sw",  "ww",    "wwww",   // 32-39
    "ww",    "",      "",      "",      "wsww", "",    "wwww",  "wwww",   // 40-47
    "www",   "w",     "wwww",  "ww",    "ww",   "www", "www",   "wwwww",  // 48-55
    "wwwww", "ww",    "w",     "ww",    "ww",   "w",   "www",   "wwww",   // 56-63
};

// Where each operation's result address stands, -1 for none.
int ResultIndex(std::uint32_t op) {
    // Listed by hand because a layout does not tell a result address from an ordinary word. Ops 2,
    // 8, 17, 23 and 38 write to one more address, which Run handles itself.
    switch (op) {
        case 0:
        case 2:
        case 3:
        case 7:
        case 16:
        case 18:
        case 19:
        case 20:
        case 21:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 32:
        case 33:
        case 34:
        case 35:
        case 36:
        case 39:
        case 40:
        case 44:
        case 46:
        case 47:
        case 48:
        case 50:
        case 51:
        case 52:
        case 53:
        case 55:
        case 56:
        case 57:
            // In these operations the result address is the last operand; the index counts a text
            // operand too, which EngIfs corrects for.
            return static_cast<int>(std::strlen(kLayouts[op])) - 1;
        default:
            return -1;
    }
}

// Text operand of a name: null for an empty text.
const char* NameOf(const StringOperand& s) {
    return s.length == 0 ? nullptr : s.text;
}

// Ops 16 and 18. Creating accepts an empty name, passed on as null, while opening with an empty
// name gives 0 without a call to the store.
std::int32_t OpenStore(bool create, std::int32_t mode, const StringOperand& name,
                       std::int32_t config_handle) {
    IfsConfig* config = UseConfig(config_handle);
    if (!config) return 0;
    IfsStore* s = create ? IfsCreate(NameOf(name), config, mode)
                         : (name.length == 0 ? nullptr : IfsOpen(name.text, config, mode));
    if (!s) return 0;
    StoreEntry e;
    // The entry owns the store from here, and moving it into the table passes that ownership on.
    e.store = s;
    e.config = static_cast<std::uint32_t>(config_handle);
    const std::uint32_t h = Stores().Add(std::move(e));
    if (h == 0) RtSetError(kErrBadHandle);
    return static_cast<std::int32_t>(h);
}

// Ops 40, 46, 47: the list functions of the interface system.
std::int32_t ListSourceOp(std::uint32_t op, const std::int32_t* w) {
    if (op == 40) {
        IfsObject* o = UseObject(w[0], kKindList, kKindKeySet);
        // An empty list gets an empty record first, which a key set's index
        // would not know.
        if (!o || (o->kind == kKindKeySet && o->set->list->count == 0)) return 0;
        // Passes the object's handle, not its pointer; the handle has already been checked to name
        // a list or key set.
        return static_cast<std::int32_t>(
            InterfaceCalls.LsrcCreateRecordList(static_cast<std::uint32_t>(w[0]), "VAR", 3, 0));
    }
    // In ops 46 and 47 the list is the third operand, and -1 tells that it was refused.
    IfsObject* o = UseObject(w[2], kKindList, kKindKeySet);
    if (!o) return -1;
    if (op == 46) return InterfaceCalls.LsrcCopyToArray(o->Records(), w[1], w[0]);
    // A key set is passed as a set, not as its bare list, whose records its index refers to. A
    // plain list is passed by the address of its pointer, so the object sees it if the call puts
    // another list there.
    return o->kind == kKindKeySet
               ? InterfaceCalls.RecordListFillFromArray(nullptr, o->set, w[1], w[0])
               : InterfaceCalls.RecordListFillFromArray(&o->list, nullptr, w[1], w[0]);
}

// Caps a size at what the result word can hold: 3000000000 bytes are reported as 2147483647.
std::int32_t Clamp(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// Runs an operation whose operands were read; the value for its result
// address (when it has one), none when the result is to stay as it was.
std::optional<std::int32_t> Run(std::uint32_t op, const std::int32_t* w,
                                const StringOperand& text) {
    // EngIfs has already read the operands and checked the result address. w holds only the word
    // operands, so in an operation with a text the words behind the text move up by one.
    switch (op) {
        case 0:
            return CopyPage(w[1], static_cast<std::uint32_t>(w[0]));
        case 1:
            RecordOp(w);
            return 0;
        case 2:
        case 3: {
            // For both operations w[2] must be an address that op 0 returned, since the page size
            // is known only through the store it was copied from.
            const auto at = static_cast<std::uint32_t>(w[2]);
            const std::uint32_t size = PageCopySize(at);
            if (size == 0) {
                RtSetError(kErrBadAddress);
                return 0;
            }
            std::uint8_t* page = Mem().At(at, size);
            if (!page) {
                RtSetError(kErrBadAddress);
                return 0;
            }
            if (op == 2) {
                // The length goes to a second address, which is checked before the page is
                // searched.
                if (!eng::ResultAddress(w[0])) return 0;
                int length = 0;
                const std::uint8_t* r = SlotPageGet(page, static_cast<int>(size), w[1], &length);
                PutWord(w[0], r ? length : 0);
                // Turns the pointer into the page back into a language address: a record 100 bytes
                // into a copy at 5000 gives 5100.
                return r ? static_cast<std::int32_t>(at + (r - page)) : 0;
            }
            const std::uint8_t* r = SlotPageInsert(page, static_cast<int>(size), w[1], w[0]);
            return r ? static_cast<std::int32_t>(at + (r - page)) : 0;
        }
        // These two take their operands off the stack and do nothing more.
        case 4:
        case 12:
            return 0;
        case 5:
        case 6:
            TableRecordOp(op == 6, w);
            return 0;
        case 7: {
            IfsStore* s = UseStore(w[1]);
            return s ? AddObject(w[1], kKindTable, RecTableCreate(s, w[0])) : 0;
        }
        case 8:
        case 23:
        case 38: {
            // Checked first, so that a bad address for the entry number leaves the object open
            // instead of losing that number.
            if (!eng::OptionalAddress(w[0])) return 0;
            const int kind = op == 8 ? kKindTable : op == 23 ? kKindList : kKindKeySet;
            // Each close operation takes its own kind only, so a list cannot be closed through the
            // table operation.
            if (!UseObject(w[1], kind)) return 0;
            eng::Put(w[0],
                     static_cast<std::int32_t>(CloseObject(static_cast<std::uint32_t>(w[1]))));
            return 0;
        }
        case 9:
            ReadPacked(w[0], w[1], 4);
            return 0;
        case 10:
            ReadPacked(w[0], w[1], 8);
            return 0;
        case 11:
            ReadPackedText(w[0], w[1], w[2]);
            return 0;
        case 13: {
            std::uint8_t b[4];
            le::Put32(b, static_cast<std::uint32_t>(w[1]));
            AppendPacked(w[0], b, 4);
            return 0;
        }
        case 14: {
            // An 8-byte value does not fit an operand word, so w[1] is its address here, whereas
            // in op 13 it is the value itself.
            const std::uint8_t* v = Bytes(static_cast<std::uint32_t>(w[1]), 8);
            if (v) {
                std::uint8_t b[8];
                std::memcpy(b, v, 8);
                AppendPacked(w[0], b, 8);
            }
            return 0;
        }
        case 15: {
            // The 5 extra bytes are the 4 of the length and the NUL; "hi" becomes 7 bytes, as
            // ReadPackedText expects.
            std::vector<std::uint8_t> b(text.length + 5);
            le::Put32(b.data(), text.length);
            std::memcpy(b.data() + 4, text.text, text.length + 1);
            AppendPacked(w[1], b.data(), static_cast<std::uint32_t>(b.size()));
            return 0;
        }
        case 16:
        case 18:
            return OpenStore(op == 16, w[0], text, w[1]);
        case 17: {
            if (!eng::OptionalAddress(w[0])) return 0;
            if (!UseStore(w[1])) return 0;
            // This also closes the tables, lists, key sets and streams opened on the store, so
            // their handles end with it.
            CloseStore(static_cast<std::uint32_t>(w[1]));
            eng::Put(w[0], 0);
            return 0;
        }
        case 19: {
            IfsStore* s = UseStore(w[0]);
            return s ? Clamp(IfsSize(s)) : 0;
        }
        case 20: {
            IfsStore* s = UseStore(w[1]);
            return s && w[0] >= 0 ? AddObject(w[1], kKindList, RecListCreate(s, w[0])) : 0;
        }
        case 21:
        case 25:
        case 27: {
            RecList* l = UseList(w[1]);
            if (!l) return 1;
            // A negative count or position is taken as 0 instead of turning into a huge unsigned
            // number.
            const std::uint32_t n = w[0] < 0 ? 0 : static_cast<std::uint32_t>(w[0]);
            return op == 21   ? RecListBack(l, n)
                   : op == 25 ? RecListForward(l, n)
                              : RecListGoto(l, n);
        }
        case 22: {
            RecList* l = UsePlainList(w[0]);
            // This call gives the program no result.
            if (l) (void)RecListDelete(l);
            return 0;
        }
        case 24: {
            RecList* l = UsePlainList(w[2]);
            // The resize gives a pointer; language code sees just 1 for done and 0 for failed.
            return l && RecListResize(l, w[1], w[0]) != nullptr ? 1 : 0;
        }
        case 26: {
            RecList* l = UsePlainList(w[3]);
            return l ? InsertOp(w, l) : 1;
        }
        case 28: {
            KeySet* s = UseSet(w[1]);
            return s ? KeySetSortOrder(s, static_cast<std::uint32_t>(w[0])) : -1;
        }
        case 29: {
            // The operands stand destination first, the reverse of KeySetCopy's parameters. The
            // source is looked up only when the destination was good.
            KeySet* dst = UseSet(w[0]);
            KeySet* src = dst ? UseSet(w[1]) : nullptr;
            return src ? KeySetCopy(src, dst) : -1;
        }
        case 30: {
            IfsStore* s = UseStore(w[3]);
            return s && w[0] >= 0 ? AddObject(w[3], kKindKeySet, KeySetCreate(s, w[2], w[1], w[0]))
                                  : 0;
        }
        case 31: {
            // A missing set or destination quietly does nothing; a set handle that is not 0 but
            // bad sets the error.
            if (w[1] == 0 || w[3] == 0) return 0;
            KeySet* s = UseSet(w[1]);
            if (s)
                KeySetGetValue(s, static_cast<std::uint32_t>(w[2]), w[0],
                               static_cast<std::uint32_t>(w[3]));
            return 0;
        }
        case 32: {
            // Without a set the program's variable keeps its old value, whereas a bad handle
            // stores 0 and sets the error.
            if (w[0] == 0) return std::nullopt;
            KeySet* s = UseSet(w[0]);
            return s ? static_cast<std::int32_t>(s->list->count) : 0;
        }
        case 33: {
            KeySet* s = UseSet(w[3]);
            const std::uint8_t* key = s ? KeyAt(w[1], w[2]) : nullptr;
            if (!key) return 0;
            const std::uint32_t prefix = static_cast<std::uint32_t>(s->list->prefix);
            // Null both when no prefix was asked for and when its address is bad; the next test
            // stops only the second case, before a key is added.
            const std::uint8_t* pre =
                w[0] != 0 && prefix > 0 ? Bytes(static_cast<std::uint32_t>(w[0]), prefix) : nullptr;
            if (w[0] != 0 && prefix > 0 && !pre) return 0;
            return static_cast<std::int32_t>(KeySetAdd(s, key, w[1], pre));
        }
        case 34: {
            IfsStore* s = UseStore(w[1]);
            // Entries below 4 are the store's own header and directories.
            if (!s || w[0] < 4) return 0;
            return AddObject(w[1], kKindTable, RecTableOpen(s, static_cast<std::uint32_t>(w[0])));
        }
        case 35: {
            // The text stands among the words: w holds slot, prefix, store.
            IfsStore* s = UseStore(w[2]);
            if (!s || text.length == 0 || w[1] < 0) return 0;
            return AddObject(
                w[2], kKindList,
                RecListCreateNamed(s, w[1], text.text, static_cast<int>(text.length), w[0]));
        }
        case 36: {
            IfsStore* s = UseStore(w[0]);
            return s ? AddObject(w[0], kKindKeySet, KeySetOpenAt(s, w[1])) : 0;
        }
        case 37: {
            KeySet* s = UseSet(w[0]);
            // This call gives the program no result.
            if (s && text.length > 0) (void)IfsIndexDump(s, text.text);
            return 0;
        }
        case 39: {
            IfsStore* s = UseStore(w[2]);
            return s && w[0] >= 0 ? AddObject(w[2], kKindKeySet, KeySetCreateAt(s, w[1], w[0])) : 0;
        }
        case 40:
        case 46:
        case 47:
            return ListSourceOp(op, w);
        case 44: {
            // The name stands among the words in the layout but is read separately.
            IfsStore* s = UseStore(w[1]);  // slot, store
            if (!s || text.length == 0) return 0;
            return AddObject(w[1], kKindList,
                             RecListOpenNamed(s, text.text, static_cast<int>(text.length), w[0]));
        }
        case 48: {
            IfsConfig* c = IfsConfigCreate(w[1], w[0]);
            if (!c) return 0;
            const std::uint32_t h = Configs().Add(ConfigEntry(c));
            if (h == 0) RtSetError(kErrBadHandle);
            return static_cast<std::int32_t>(h);
        }
        case 49:
            // Closes the stores opened with the configuration too, together with their objects.
            if (UseConfig(w[0])) FreeConfig(static_cast<std::uint32_t>(w[0]));
            return 0;
        case 50:
            return SearchOp(w);
        case 51: {
            // Makes sure the handle names a page stream, because CloseObject itself would close an
            // object of another kind as well.
            if (!UsePages(w[0])) return 0;
            return static_cast<std::int32_t>(CloseObject(static_cast<std::uint32_t>(w[0])));
        }
        case 52: {
            IfsStore* s = UseStore(w[0]);
            return s ? AddObject(w[0], kKindPageStream, PageStreamCreate(s)) : 0;
        }
        case 53: {
            IfsStore* s = UseStore(w[1]);
            return s && w[0] > 0 ? AddObject(w[1], kKindPageStream,
                                             PageStreamOpen(s, static_cast<std::uint32_t>(w[0])))
                                 : 0;
        }
        case 54: {
            IfsObject* o = UseObject(w[2], kKindStream);
            // This call gives the program no result.
            if (o) (void)IfsStreamSeek(o->stream, 0, static_cast<std::uint32_t>(w[1]), w[0]);
            return 0;
        }
        case 55:
        case 56:
            return PageStreamOp(op == 56, w);
        case 57:
            // A size below 1 leaves the program's variable as it was; an allocation that fails
            // stores 0.
            if (w[0] < 1) return std::nullopt;
            return NewTextBuffer(w[0]);
        case 58:
            FreeTextBuffer(w[0]);
            return 0;
        default:
            TextOp(op, w);
            return 0;  // 59 to 63
    }
}

}  // namespace

// The engine's entry point: reads the operands from sp, runs the operation and returns the stack
// position behind them. An operation that is out of range or has an empty layout (41, 42, 43 and
// 45) consumes nothing.
std::uint32_t EngIfs(std::uint32_t operation, std::uint32_t sp) {
    if (operation > kLastIfsOperation || kLayouts[operation][0] == 0) return sp;
    OperandReader r(sp);
    // Room for 8 words; the longest layouts have 5.
    std::int32_t w[8] = {};
    // One text is enough, as no layout has more than one 's'.
    StringOperand text;
    int words = 0;
    for (const char* p = kLayouts[operation]; *p; ++p) {
        if (*p == 's')
            r.String(&text);
        else
            r.Word(&w[words++]);
    }
    // An operand that could not be read stops the call before anything is changed.
    if (!r.ok()) return r.position();
    // The result address is checked before anything is made or changed.
    const int result = ResultIndex(operation);
    if (result >= 0) {
        // Turns the operand index into an index of w: op 16, "wsww", has its result at operand 3,
        // and without the text that is w[2]. This holds because the text stands before the result
        // address.
        const int at = result - (std::strchr(kLayouts[operation], 's') != nullptr ? 1 : 0);
        // A bad address ends the call here; otherwise a store or object could be made whose handle
        // the program never receives.
        if (!eng::ResultAddress(w[at])) return r.position();
        if (const std::optional<std::int32_t> value = Run(operation, w, text))
            PutWord(w[at], *value);
        return r.position();
    }
    // Operations without a common result address also give Run's value, which is dropped here.
    Run(operation, w, text);
    return r.position();
}

void InstallEngIfs() {
    InstallEngine(kEngIfs, EngIfs);
}

// Closes everything that is open, starting from the configurations: a store can only be opened
// with a valid configuration, and FreeConfig closes its stores and their objects. Handles are
// collected first because freeing changes the table.
void IfsEngineCloseAll() {
    std::vector<std::uint32_t> configs;
    Configs().ForEach([&](std::uint32_t h, ConfigEntry&) { configs.push_back(h); });
    for (std::uint32_t h : configs)
        FreeConfig(h);
}

// Gives C++ callers the list behind a handle. Unlike UseList it sets no error, and on failure
// key_set keeps its value; key_set may be null.
RecList* IfsEngineRecords(std::uint32_t handle, bool* key_set) {
    std::unique_ptr<IfsObject>* p = Objects().Find(handle);
    if (!p || ((*p)->kind != kKindList && (*p)->kind != kKindKeySet)) return nullptr;
    if (key_set) *key_set = (*p)->kind == kKindKeySet;
    return (*p)->Records();
}

// ---- Key set functions -------------------------------------------------------------

int KeySetGetValue(KeySet* set, std::uint32_t n, int size, std::uint32_t destination) {
    // A size of -1 or 0 asks for a number, and 1 to 256 for a text with that much room including
    // its NUL.
    if (!set || size < -1 || size > 256) return -1;
    int length = 0;
    const std::uint8_t* key = KeySetGet(set, n, &length);
    if (!key || length < 0) return -1;
    if (size <= 0) {
        std::uint8_t* out = Bytes(destination, 4);
        if (!out) return -1;
        // Starts at zero so that a key shorter than 4 bytes is filled up: a 2-byte key 05 00 is
        // delivered as 05 00 00 00. A longer key is cut to its first 4 bytes.
        std::uint8_t word[4] = {};
        std::memcpy(word, key, std::min(length, 4));
        std::memcpy(out, word, 4);
        return 0;
    }
    // The smaller limit wins: size 10 and a buffer of 20 allow 9 characters and the NUL.
    const std::uint32_t room = std::min(TextRoom(destination), static_cast<std::uint32_t>(size));
    if (room == 0) {
        RtSetError(kErrBadAddress);
        return -1;
    }
    const std::uint32_t take = std::min(static_cast<std::uint32_t>(length), room - 1);
    std::uint8_t* out = Mem().At(destination, take + 1);
    std::memmove(out, key, take);
    out[take] = 0;
    return 0;
}

// Fills an array of the language with the record numbers in key order, read from the index's level
// 0. Returns -1 on failure and 0 when done, also for an empty set, where nothing is written.
int KeySetSortOrder(KeySet* set, std::uint32_t symbol) {
    if (!set || !set->index) return -1;
    // Word 1 of the symbol is used as the number of elements, word 3 as the place of the first
    // value.
    const std::int32_t elements = SymWord(symbol, 1);
    const std::int32_t base = SymWord(symbol, 3);
    // The symbol reads report through the runtime's error, so it is tested after both; an error
    // already set before the call stops it too.
    if (Rt().error != 0) return -1;
    RecList* level0 = set->index->level_count > 0 ? set->index->levels[0] : nullptr;
    const std::uint32_t count = level0 ? level0->count : 0;
    // An array too small for all keys is refused before anything is written; a negative element
    // count is taken as 0.
    if (count > static_cast<std::uint32_t>(std::max(elements, 0))) return -1;
    // All numbers are collected before the first is stored, so an index record that cannot be read
    // leaves the array unchanged.
    std::vector<std::int32_t> order;
    order.reserve(count);
    for (std::uint32_t i = 1; i <= count; ++i) {
        // The position says whether the move worked.
        (void)RecListGoto(level0, i);
        int length = 0;
        std::uint8_t* start = nullptr;
        // The record number is the first 4 bytes of the prefix, so a shorter prefix cannot be read
        // as one.
        if (level0->position != i || !RecListGet(level0, &length, &start, 0) || level0->prefix < 4)
            return -1;
        order.push_back(le::GetS32(start));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // With a base of 200 and three keys, values 200, 201 and 202 are set. An error on the way
        // stops the loop, and the values already set stay.
        SetValueWord(static_cast<std::uint32_t>(base) + i, order[i]);
        if (Rt().error != 0) return -1;
    }
    return 0;
}

// Adds the keys of one set to another, record by record in the source's record order. It first
// needs both indexes and equal key kinds; it stops at the first failure with -1, and the keys
// added until then stay in the destination.
int KeySetCopy(KeySet* source, KeySet* destination) {
    if (!source || !destination || !source->index || !destination->index) return -1;
    const int kind = source->index->key_kind;
    if (kind != destination->index->key_kind) return -1;
    const auto src_prefix = static_cast<std::size_t>(source->list->prefix);
    const auto dst_prefix = static_cast<std::size_t>(destination->list->prefix);
    const std::uint32_t count = source->list->count;
    for (std::uint32_t i = 1; i <= count; ++i) {
        int length = 0;
        const std::uint8_t* key = KeySetGet(source, i, &length);
        if (!key || length < 0) return -1;
        // Out of the cache before anything else touches a page.
        std::vector<std::uint8_t> k(key, key + length);
        // The prefix takes the destination's size: from 4 bytes to 8 the last four are zero, from
        // 8 to 4 only the first four are kept.
        std::vector<std::uint8_t> prefix(dst_prefix, 0);
        if (src_prefix > 0) {
            int n = 0;
            std::uint8_t* start = nullptr;  // KeySetGet left the cursor on record i
            if (!RecListGet(source->list, &n, &start, 0)) return -1;
            std::memcpy(prefix.data(), start, std::min(src_prefix, dst_prefix));
        }
        if (kind >= 1 && length == 0) continue;  // no string key is empty
        // Strings are passed with their real length, numeric keys with their kind, the convention
        // that KeyBytes reads.
        const int len_or_kind = kind >= 1 ? length : kind;
        // A numeric key shorter than its kind's width would let the add read past the end of k.
        if (kind < 1 && static_cast<std::uint32_t>(length) < KeyBytes(kind)) return -1;
        if (KeySetAdd(destination, k.data(), len_or_kind, dst_prefix ? prefix.data() : nullptr) ==
            0)
            return -1;
    }
    return 0;
}

namespace {

// The {offset, length} prefix of the record a key finds; false when none.
bool KeyRecPrefix(KeySet* set, const char* key, std::uint32_t* offset, std::uint32_t* length) {
    // The prefix holds two 32-bit words, the offset in bytes 0 to 3 and the length in bytes 4 to
    // 7, so a set with a shorter prefix is refused.
    if (!set || !key || key[0] == 0 || set->list->prefix < 8) return false;
    const std::size_t n = std::strlen(key);
    // The length is capped at 1048576 so that it fits the int parameter.
    const std::uint8_t* rec =
        KeySetFind(set, key, static_cast<int>(std::min<std::size_t>(n, 1u << 20)), 0, nullptr);
    if (!rec) return false;
    *offset = le::Get32(rec);
    *length = le::Get32(rec + 4);
    return true;
}

}  // namespace

// Gives the length noted for a key without reading the data; -1 means that there is no such key or
// that the length does not fit an int.
int KeyRecLength(KeySet* set, const char* key) {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    if (!KeyRecPrefix(set, key, &offset, &length)) return -1;
    return length > static_cast<std::uint32_t>(std::numeric_limits<int>::max())
               ? -1
               : static_cast<int>(length);
}

// Copies the bytes a key refers to out of the store and ends them with a NUL. With n = 10 at most
// 9 bytes are copied; a longer record is cut and still returns 0, so KeyRecLength is the way to
// learn the full size.
int KeyRecRead(KeySet* set, const char* key, char* buffer, int n) {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    if (!buffer || n < 1 || !KeyRecPrefix(set, key, &offset, &length)) return -1;
    const std::uint32_t take = std::min(length, static_cast<std::uint32_t>(n - 1));
    // A record of length 0 skips the read, which reports failure with 0, and yields an empty text.
    if (take > 0 && IfsReadBytes(set->list->store, buffer, offset, static_cast<int>(take)) == 0) {
        // A failed read leaves an empty text, while a key that is not found leaves the buffer
        // untouched.
        buffer[0] = 0;
        return -1;
    }
    buffer[take] = 0;
    return 0;
}
