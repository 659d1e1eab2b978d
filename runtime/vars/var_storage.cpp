/*
 * Moves one value at a time between the accumulator area and wherever the data lies: the value
 * area, a block unit's stream or the symbol table. VarStorage turns a record's data address and
 * file link into a storage number, and Transfer picks the route by that number. The address
 * setters change the words VarStorage reads, so they decide where the next access goes. A failed
 * transfer gives -1 and leaves its cause in the error word or the I/O status.
 */
#include "runtime/vars/var_storage.h"

#include <cstring>

#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/file_units.h"

namespace {

constexpr std::int32_t kFirstFileSymbol = 11;

// Moves the value at word `word` of `unit`'s stream into or out of the
// accumulator area; the bytes moved, or -1.
int StreamTransfer(int unit, std::int64_t word, int words, bool read) {
    if (UnitKind(unit) != kUnitBlock) {
        Rt().io_status = kIoNotBlockFile;
        return -1;
    }
    // The upper bound keeps the cast to 32 bits on the write path from wrapping to a different,
    // valid-looking word.
    if (word < 0 || word > 0xFFFFFFFFll) {
        Rt().io_status = kIoFailed;
        return -1;
    }
    if (!read) {
        // A value updates data the unit holds; a position past its end is a
        // damaged address, not a reason to grow the file by the gap.
        if (word + words > UnitWordLength(unit)) {
            Rt().io_status = kIoDamaged;
            return -1;
        }
        const auto at = static_cast<std::uint32_t>(word);
        return UnitWriteWords(unit, Rt().accum_area, words, at) == 0 ? words * 4 : -1;
    }
    if (UnitSeek(unit, word * 4, 0) < 0) return -1;
    // Zeroed because a read may stop short at the unit's end: a 3-word value with only 4 bytes
    // left gives 4, and its words 1 and 2 read 0.
    std::uint8_t bytes[kAccumWords * 4] = {};
    const int got = UnitReadBytes(unit, bytes, words * 4);
    // The I/O status decides failure here, not the byte count, since a short count is a legal
    // result.
    if (Rt().io_status != 0) return -1;
    for (int i = 0; i < words; ++i)
        Rt().accum_area[i] = le::GetS32(bytes + 4 * i);
    return got;
}

// The area of a storage number that lives in memory.
const WordArea* MemoryArea(std::int32_t storage) {
    if (storage == kStorageValueArea) return &Rt().values;
    if (storage >= kStorageSymbolTable) return &Rt().symbols;
    return nullptr;
}

int Transfer(std::int32_t storage, std::int64_t base, std::int64_t index, std::int32_t type,
             bool read) {
    const std::int32_t words = ValueWords(type);
    // A text of 256 bytes fills the 64 words exactly; one of 257 needs 65 and is refused before
    // anything is copied.
    if (words > kAccumWords) {
        RtSetError(kErrBeyondArea);
        return -1;
    }
    const std::int64_t word = base + index;
    if (storage > kStorageValueArea && storage <= kStorageLastUnit)
        return StreamTransfer(storage, word, words, read);
    const WordArea* area = MemoryArea(storage);
    std::uint8_t* p = area && word >= 0
                          ? Rt().arena.At(area->Offset(static_cast<std::uint64_t>(word),
                                                       static_cast<std::uint64_t>(words)),
                                          static_cast<std::uint32_t>(words) * 4)
                          : nullptr;
    // A negative storage number, which has no area, ends here too, as does a negative word.
    if (!p) {
        RtSetError(kErrBadAddress);
        return -1;
    }
    for (int i = 0; i < words; ++i) {
        if (read)
            Rt().accum_area[i] = le::GetS32(p + 4 * i);
        else
            le::Put32(p + 4 * i, static_cast<std::uint32_t>(Rt().accum_area[i]));
    }
    return words * 4;
}

}  // namespace

bool FileLinkUnit(std::uint32_t link, std::int32_t* unit, std::int32_t* name) {
    const std::int32_t first = SymWord(link, symw::kLinkFile);
    const std::int32_t object = SymWord(link, symw::kLinkObject);
    *unit = 0;
    *name = 0;
    // Unit 3 with object 7 gives the name -7, so the sign tells a numbered object from a named
    // one. The negation runs in 64 bits because the smallest 32-bit value has no positive
    // counterpart.
    if (first >= kFirstFileSymbol) {
        *unit = FileUnitNumber(static_cast<std::uint32_t>(first));
        *name = object;
    } else if (first >= 1) {
        *unit = first;
        *name = static_cast<std::int32_t>(-static_cast<std::int64_t>(object));
    } else {
        RtSetError(kErrNoUnit);
        return false;
    }
    return true;
}

std::int32_t VarStorage(std::uint32_t symbol) {
    const std::int32_t link = VarFileLink(symbol);
    // Paged-in data has a negated link, so it is looked for in memory although it came from a
    // file.
    if (link < 1 || VarDataAddress(symbol) == 0) return kStorageValueArea;
    std::int32_t unit, name;
    return FileLinkUnit(static_cast<std::uint32_t>(link), &unit, &name) ? unit : kStorageValueArea;
}

int VarReadValues(std::int32_t storage, std::int64_t base, std::int64_t index, std::int32_t type) {
    return Transfer(storage, base, index, type, true);
}

int VarWriteValues(std::int32_t storage, std::int64_t base, std::int64_t index, std::int32_t type) {
    return Transfer(storage, base, index, type, false);
}

void VarSetAddress(std::uint32_t symbol, std::int32_t address) {
    SetSymWord(symbol, symw::kVarDataAddress, address);
    const std::int32_t link = VarFileLink(symbol);
    // Only a positive link is negated; flipping it on each call would send a second call's
    // variable back to the stream.
    if (link > 0) SetSymWord(symbol, symw::kVarFileLink, -link);
}

void VarSetAddressRaw(std::uint32_t symbol, std::int32_t address) {
    SetSymWord(symbol, symw::kVarDataAddress, address);
}

void VarClearAddress(std::uint32_t symbol) {
    SetSymWord(symbol, symw::kVarDataAddress, 0);
}

int VarReadElement(std::uint32_t s, std::int64_t offset, std::int32_t type) {
    const std::int64_t size = VarSize(s);
    if (Rt().error != 0) return -1;
    // With 10 words of data, a text of 8 bytes (2 words) may start at offset 8 but not at 9.
    if (offset < 0 || offset + ValueWords(type) > size) {
        RtSetError(kErrBeyondArea);
        return -1;
    }
    return VarReadValues(VarStorage(s), VarDataAddress(s), offset, type);
}
