/*
 * Moves variables' data between object files and a paging area that grows down from the top of the
 * value area. Each block there is one owner word followed by the variable's data, and the
 * runtime's paging_low marks the lowest block in use. VarResolve follows the alias chain to the
 * record with data and pages it in on demand through VarDiskOp, which finds the file object,
 * allocates a block if needed and copies the words. Releasing a block closes the gap by moving
 * lower blocks up, so a data address held across a release can go stale.
 */
#include "runtime/vars/var_disk.h"

#include <cstring>
#include <vector>

#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_objects.h"
#include "runtime/files/file_units.h"
#include "runtime/vars/var_storage.h"

namespace {

constexpr int kErrNoSuchCode = 537;

// A mark of 0 or one above capacity counts as unset and becomes capacity, which means no blocks.
// Read the mark through here, not from the field, so that this correction is applied first.
std::uint32_t PagingLow() {
    Runtime& rt = Rt();
    if (rt.paging_low == 0 || rt.paging_low > rt.values.capacity)
        rt.paging_low = rt.values.capacity;
    return rt.paging_low;
}

// The record of the alias chain that has data; 0 with error 514 when none.
std::uint32_t StorageRecord(std::uint32_t symbol) {
    const std::uint32_t s = VarChainRecord(symbol);
    if (s == 0) RtSetError(kErrNoPageableRecord);
    return Rt().error == 0 ? s : 0;
}

// A zeroed paging block for s; its data address is set (link negated).
bool AllocateBlock(std::uint32_t s) {
    Runtime& rt = Rt();
    const std::int64_t size = VarSize(s);
    // The room check is done in 64 bits, so a used mark above low gives a negative number instead
    // of wrapping. With low 1000 and size 10, the block needs 11 words: the owner word goes at
    // 989, data starts at 990 and the new low is 989.
    const std::int64_t low = PagingLow();
    if (size <= 0 || low - static_cast<std::int64_t>(rt.values.used) < size + 1) {
        RtSetError(kErrNoPagingRoom);
        rt.io_status = static_cast<std::int32_t>(s);
        return false;
    }
    const auto block = static_cast<std::uint32_t>(low - size - 1);
    std::uint8_t* p = rt.arena.At(rt.values.Offset(block, static_cast<std::uint64_t>(size) + 1),
                                  static_cast<std::uint32_t>(size + 1) * 4);
    if (!p) {
        RtSetError(kErrBadAddress);
        return false;
    }
    std::memset(p, 0, static_cast<std::size_t>(size + 1) * 4);
    // Must follow the memset, which clears the owner word too. Blocks and Release identify the
    // block by this word.
    SetValueWord(block, static_cast<std::int32_t>(s));
    rt.paging_low = block;
    VarSetAddress(s, static_cast<std::int32_t>(block + 1));
    return true;
}

struct DiskBlock {
    std::uint32_t at;     // value word of the owner word
    std::uint32_t owner;  // its SymbolRecord
    std::uint32_t words;  // size + 1
};

// The blocks from the low end up to (not including) value word `end`; false
// (error 529) when the words there do not describe blocks whose owners point
// back at them.
bool Blocks(std::uint32_t end, std::vector<DiskBlock>* out) {
    // Needs no stored list: each owner's size gives the distance to the next block. Thus a
    // variable's size must not change while it has a block here. On failure, out keeps the blocks
    // found before the bad one.
    out->clear();
    std::uint32_t p = PagingLow();
    while (p < end) {
        const std::int32_t owner = ValueWord(p);
        const std::int64_t size = owner > 0 ? VarSize(static_cast<std::uint32_t>(owner)) : 0;
        if (Rt().error != 0 || owner <= 0 || size <= 0 || p + size + 1 > end ||
            VarDataAddress(static_cast<std::uint32_t>(owner)) != static_cast<std::int32_t>(p + 1)) {
            RtSetError(kErrBadAddress);
            return false;
        }
        out->push_back(
            {p, static_cast<std::uint32_t>(owner), static_cast<std::uint32_t>(size + 1)});
        // The size is at least 1 here, so the walk moves on by two words or more and must end.
        p += static_cast<std::uint32_t>(size + 1);
    }
    return true;
}

// Blocks listed before a bad one still lose their addresses, and the whole area is given up even
// when the walk fails; the -1 reports that.
int ReleaseAll() {
    Runtime& rt = Rt();
    std::vector<DiskBlock> blocks;
    const bool sound = Blocks(rt.values.capacity, &blocks);
    for (const DiskBlock& b : blocks)
        VarClearAddress(b.owner);
    rt.paging_low = rt.values.capacity;
    return sound ? 0 : -1;
}

int Release(std::uint32_t s) {
    Runtime& rt = Rt();
    const std::int32_t address = VarDataAddress(s);
    if (rt.error != 0) return -1;
    if (address == 0) return 0;
    // Data outside the value area has no block to close up, so dropping the address is enough.
    if (VarStorage(s) != kStorageValueArea) {
        VarClearAddress(s);
        return 0;
    }
    const auto data = static_cast<std::uint32_t>(address);
    if (address < 0 || data <= rt.values.used || data - 1 < PagingLow()) return 0;  // not paged
    std::vector<DiskBlock> blocks;
    // The whole area is checked before anything moves, so a failure here leaves memory and
    // addresses as they were.
    if (!Blocks(rt.values.capacity, &blocks)) return -1;
    std::size_t mine = 0;
    while (mine < blocks.size() && blocks[mine].owner != s)
        ++mine;
    if (mine == blocks.size() || blocks[mine].at + 1 != data) {
        RtSetError(kErrBadAddress);
        return -1;
    }
    // Example: s has 11 words at 989 and a later block has 5 words at 984. Then shift is 11 and
    // moved is 5; the later block lands at 995, its data address becomes 996 and low becomes 995.
    const std::uint32_t shift = blocks[mine].words;
    const std::uint32_t low = PagingLow();
    const std::uint32_t moved = blocks[mine].at - low;  // words below the block
    if (moved > 0) {
        std::uint8_t* from = rt.arena.At(rt.values.Offset(low, moved + shift), (moved + shift) * 4);
        // Source and target overlap when moved exceeds shift, hence memmove.
        std::memmove(from + shift * 4, from, static_cast<std::size_t>(moved) * 4);
    }
    for (std::size_t i = 0; i < mine; ++i)
        VarSetAddressRaw(blocks[i].owner, static_cast<std::int32_t>(blocks[i].at + shift + 1));
    rt.paging_low = low + shift;
    VarClearAddress(s);
    return 0;
}

// Reads (or writes) the object's data words between the unit and the
// variable's memory at value word `data`.
bool MoveData(int unit, const ObjectRecord& obj, std::uint32_t s, std::uint32_t data, bool read) {
    Runtime& rt = Rt();
    // The smaller of the two sizes is moved. For a variable of 10 words and an object of 6, 24
    // bytes are read and the last 4 words of a new block stay zero. Nothing to move counts as
    // success.
    std::int64_t words = VarSize(s);
    if (obj.size < words) words = obj.size;
    if (words <= 0) return true;
    std::uint8_t* p = rt.arena.At(rt.values.Offset(data, static_cast<std::uint64_t>(words)),
                                  static_cast<std::uint32_t>(words) * 4);
    if (!p) {
        RtSetError(kErrBadAddress);
        return false;
    }
    if (UnitSeek(unit, static_cast<std::int64_t>(obj.data_position) * 4, 0) < 0) return false;
    const int bytes = static_cast<int>(words * 4);
    const int done = read ? UnitReadBytes(unit, p, bytes) : UnitWriteBytes(unit, p, bytes);
    if (done != bytes) {
        RtSetIoStatusIfClear(kIoFailed);
        return false;
    }
    return true;
}

int DiskOp(int code, std::uint32_t symbol) {
    if (code == kDiskRelease) return symbol == 0 ? ReleaseAll() : Release(symbol);
    if (code < kDiskPageIn || code > kDiskWrite) {
        RtSetError(kErrNoSuchCode);
        return -1;
    }
    const std::uint32_t s = StorageRecord(symbol);
    if (s == 0) return -1;
    const std::int32_t address = VarDataAddress(s);
    // Paging in never rereads data that already has an address; the other codes go on to the file.
    if (code == kDiskPageIn && address != 0) return 0;
    const std::int32_t link = VarFileLink(s);
    if (link == 0) {
        RtSetError(kErrNoUnit);
        return -1;
    }
    const std::uint32_t link_record = SymIndex(link);
    std::int32_t unit, name;
    if (!FileLinkUnit(link_record, &unit, &name)) return -1;
    const bool in_place = SymWord(link_record, symw::kLinkAllocate) == 0;
    const bool streamed = VarStorage(s) != kStorageValueArea;
    if (Rt().error != 0) return -1;

    std::int32_t record[kObjectWords];
    ObjectRecord obj;
    if (UnitFindObject(unit, name, record) == 0 || !ParseObjectRecord(record, &obj)) return -1;
    if (obj.is_set) {
        RtSetError(kErrWrongObjectKind);
        return -1;
    }
    // The object's data must lie inside the unit: a record that places it
    // past the end is damaged (and writing there would grow the file by the
    // whole gap).
    if (static_cast<std::int64_t>(obj.data_position) + obj.size > UnitWordLength(unit)) {
        Rt().io_status = kIoDamaged;
        return -1;
    }
    // With in-place links the address becomes the object's word position in the file; no block is
    // taken and no data is copied.
    if (code == kDiskPageIn && in_place) {
        VarSetAddressRaw(s, obj.data_position);
        return 0;
    }
    bool allocated = false;
    // A write for a value-area variable without data gets a zeroed block first, so zeros go to the
    // file.
    if (address == 0 || streamed) {
        if (code == kDiskWrite && streamed) return 0;
        if (!AllocateBlock(s)) return -1;
        allocated = true;
    }
    // Read again because AllocateBlock may have just set it.
    const std::int32_t data = VarDataAddress(s);
    if (MoveData(unit, obj, s, static_cast<std::uint32_t>(data), code != kDiskWrite)) return 0;
    if (allocated) Release(s);  // no half-read data left behind
    return -1;
}

}  // namespace

int VarDiskOp(int code, std::uint32_t symbol) {
    const int rc = DiskOp(code, symbol);
    // Keeps a more specific status set deeper down, such as kIoDamaged or the record that found no
    // room.
    if (rc != 0 && Rt().io_status == 0) Rt().io_status = static_cast<std::int32_t>(symbol);
    return rc;
}

std::uint32_t VarChainRecord(std::uint32_t symbol) {
    std::uint32_t s = symbol;
    // A chain cannot have more distinct records than the table holds, so the step limit ends a
    // circular chain, with result 0.
    for (std::uint32_t steps = 0; steps <= Rt().symbols.capacity; ++steps) {
        if (s == 0) break;
        if (VarSize(s) != 0) return Rt().error == 0 ? s : 0;
        const std::int32_t next = VarAliasNext(s);
        if (Rt().error != 0 || next <= 0) break;
        s = static_cast<std::uint32_t>(next);
    }
    return 0;
}

// Returns 0 on failure; otherwise the returned record, which may differ from symbol, is the one
// that holds the address.
std::uint32_t VarResolve(std::uint32_t symbol) {
    const std::uint32_t s = StorageRecord(symbol);
    if (s == 0) return 0;
    if (VarDataAddress(s) == 0 && VarDiskOp(kDiskPageIn, s) != 0) return 0;
    return s;
}
