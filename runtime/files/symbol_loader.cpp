#include "runtime/files/symbol_loader.h"

#include <algorithm>
#include <cstring>

#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_objects.h"
#include "runtime/hooks/compiler_hooks.h"

namespace {

// Sets load their sub-objects and variables the sets of their dimensions; a
// file whose objects name each other deeper than this is taken as damaged.
constexpr int kMaxLoadDepth = 64;
constexpr int kSetNameKind = 1;
constexpr std::int32_t kDefaultSymbolWidth = 8;

// Reserves `words` words at the symbol table's top; the index of the first,
// or 0 when they do not fit below its capacity.
std::uint32_t Reserve(std::int64_t words) {
    WordArea& t = Rt().symbols;
    if (words <= 0 || t.base == 0 || static_cast<std::int64_t>(t.used) + words > t.capacity)
        return 0;
    const std::uint32_t first = t.used;
    for (std::int64_t i = 0; i < words; ++i)
        AreaPut(t, first + i, 0);
    t.used += static_cast<std::uint32_t>(words);
    return first;
}

// Writes a description (length word, then the text four bytes a word, the
// last word padded with 0) at index `at`.
void PutText(std::uint32_t at, const char* text, std::int32_t length) {
    SetSymWord(at, 0, length);
    for (std::int64_t i = 0; i < DescriptionWords(length); ++i) {
        std::uint8_t word[4] = {};
        std::memcpy(word, text + 4 * i,
                    static_cast<std::size_t>(std::min<std::int64_t>(4, length - 4 * i)));
        SetSymWord(at, static_cast<int>(1 + i), le::GetS32(word));
    }
}

// The description of an object record as bytes. REQUIRES: text holds
// 4 * kObjectWords bytes.
void RecordText(const ObjectRecord& obj, char* text) {
    for (std::int64_t i = 0; i < DescriptionWords(obj.text_length); ++i)
        le::Put32(text + 4 * i, static_cast<std::uint32_t>(obj.text[1 + i]));
}

// The symbol of `name` on the chain starting at `head`: a positive name is
// compared with each record's name, any other with its object number.
// Gives 0 when absent (*last: the chain's last record); a chain longer than
// the table is a loop (error 529), a load nested past kMaxLoadDepth a damaged
// file (error 721).
std::uint32_t FindOnChain(std::int32_t head, std::int32_t name, int depth, std::uint32_t* last) {
    *last = 0;
    if (depth > kMaxLoadDepth) {
        RtSetError(kErrObjectRecord);
        return 0;
    }
    const std::uint32_t limit = Rt().symbols.capacity;
    std::uint32_t steps = 0;
    for (std::int32_t s = head; s > 0; s = SymChainNext(static_cast<std::uint32_t>(s))) {
        if (++steps > limit || Rt().error != 0) {
            RtSetError(kErrBadAddress);
            return 0;
        }
        const auto sym = static_cast<std::uint32_t>(s);
        if ((name > 0 ? SymName(sym) : SymObjectNumber(sym)) == name) return sym;
        *last = sym;
    }
    return 0;
}

// Links `sym` at the end of the chain whose head is word `head_word` of `file`.
void Append(std::uint32_t file, int head_word, std::uint32_t last, std::uint32_t sym) {
    if (last == 0)
        SetSymWord(file, head_word, static_cast<std::int32_t>(sym));
    else
        SetSymWord(last, symw::kChainNext, static_cast<std::int32_t>(sym));
}

// Reads object `name` of the file's unit; false with the error word set.
bool ReadObject(std::uint32_t file, std::int32_t name, std::int32_t* record, ObjectRecord* obj) {
    const std::int32_t unit = FileUnitNumber(file);
    if (Rt().error != 0) return false;
    if (UnitFindObject(unit, name, record) == 0) return false;
    return ParseObjectRecord(record, obj);
}

std::uint32_t WalkChain(std::uint32_t file, std::int32_t name, std::int32_t size, int depth);

// Loads a set for a variable; on failure the error and status are put back
// as they were and 0 is given.
std::uint32_t OptionalSet(std::uint32_t file, std::int32_t name, std::int32_t size, int depth) {
    const std::int32_t status = Rt().io_status;
    const std::uint32_t set = WalkChain(file, name, size, depth);
    if (set == 0) {
        Rt().error = 0;
        Rt().io_status = status;
    }
    return set;
}

std::uint32_t WalkMembers(std::uint32_t file, std::int32_t name, int depth) {
    std::uint32_t last;
    if (std::uint32_t s = FindOnChain(FileVariableChain(file), name, depth, &last)) return s;
    if (Rt().error != 0) return 0;

    std::int32_t record[kObjectWords];
    ObjectRecord obj;
    if (!ReadObject(file, name, record, &obj)) return 0;
    if (obj.is_set) {
        RtSetError(kErrWrongObjectKind);
        return 0;
    }
    const std::int64_t record_words = symw::kVarFirstDimension + obj.dims;
    const std::int64_t text_words = obj.text_length > 0 ? 1 + DescriptionWords(obj.text_length) : 0;
    const std::uint32_t first =
        Reserve(2 + record_words + symw::kLinkWords + symw::kTypeWords + text_words);
    if (first == 0) {
        RtSetError(kErrNoVariableRoom);
        return 0;
    }
    const std::uint32_t sym = first + 2;
    const auto link = static_cast<std::uint32_t>(sym + record_words);
    const std::uint32_t type = link + symw::kLinkWords;
    const std::uint32_t text = type + symw::kTypeWords;
    SetSymWord(sym, symw::kObjectNumber, obj.number);
    SetSymWord(sym, symw::kName, obj.name);
    SetSymWord(sym, symw::kVarSize, obj.size);
    SetSymWord(sym, symw::kVarDataAddress, obj.data_position);
    SetSymWord(sym, symw::kVarFileLink, static_cast<std::int32_t>(link));
    SetSymWord(sym, symw::kVarTypeRecord, static_cast<std::int32_t>(type));
    SetSymWord(sym, symw::kVarDims, obj.dims);
    SetSymWord(link, symw::kLinkFile, static_cast<std::int32_t>(file));
    SetSymWord(link, symw::kLinkObject, name);
    if (text_words > 0) {
        char bytes[4 * kObjectWords];
        RecordText(obj, bytes);
        PutText(text, bytes, obj.text_length);
        SetSymWord(sym, symw::kVarDescription, static_cast<std::int32_t>(text));
    }
    const std::int32_t width = obj.has_display && obj.display_width > 0 ? obj.display_width
                               : obj.type > 0                           ? obj.type
                                                                        : kDefaultSymbolWidth;
    SetSymWord(type, symw::kTypeCode, obj.type);
    SetSymWord(type, symw::kTypeSize, width);
    // Linked before its sets load, so that a set naming it finds it.
    Append(file, symw::kFileVariableChain, last, sym);

    std::int32_t decimals = obj.has_display ? obj.decimals : 0;
    if (obj.type == -1 && decimals > 10)
        decimals = static_cast<std::int32_t>(OptionalSet(file, decimals, 0, depth + 1));
    SetSymWord(type, symw::kTypeDecimals, decimals);
    for (int i = 0; i < obj.dims; ++i) {
        std::int32_t dim = static_cast<std::int32_t>(-static_cast<std::int64_t>(obj.extents[i]));
        if (obj.has_display && obj.dim_sets[i] < 0) dim = obj.dim_sets[i];
        if (obj.has_display && obj.dim_sets[i] > 0)
            if (std::uint32_t set = OptionalSet(file, obj.dim_sets[i], obj.extents[i], depth + 1))
                dim = static_cast<std::int32_t>(set);
        SetSymWord(sym, symw::kVarFirstDimension + i, dim);
    }
    return sym;
}

std::uint32_t WalkChain(std::uint32_t file, std::int32_t name, std::int32_t size, int depth) {
    std::uint32_t last;
    if (std::uint32_t s = FindOnChain(FileSetChain(file), name, depth, &last)) return s;
    if (Rt().error != 0) return 0;
    if (name > 0) {
        const std::uint32_t known = CompilerCalls.CmpLookupName(name, kSetNameKind);
        if (known != 0 && (size == 0 || SetElements(known) == size) && Rt().error == 0)
            return known;
        Rt().error = 0;
    }

    std::int32_t record[kObjectWords];
    ObjectRecord obj;
    if (!ReadObject(file, name, record, &obj)) return 0;
    if (!obj.is_set) {
        RtSetError(kErrWrongObjectKind);
        return 0;
    }
    char text[4 * kObjectWords];
    RecordText(obj, text);
    const std::uint32_t sym = SymAllocRecord(obj.name, obj.size, text, obj.text_length);
    if (sym == 0) return 0;
    SetSymWord(sym, symw::kObjectNumber, obj.number);
    Append(file, symw::kFileSetChain, last, sym);
    for (int i = 0; i < 4; ++i) {
        if (obj.links[i] == 0) continue;
        const std::uint32_t member = WalkMembers(file, obj.links[i], depth + 1);
        if (member == 0) return 0;
        SetSymWord(sym, symw::kSetFirstRelation + i, static_cast<std::int32_t>(member));
    }
    return sym;
}

}  // namespace

std::uint32_t SymAllocRecord(std::int32_t name, std::int32_t size, const char* text, int textlen) {
    if (size < 0) size = 0;
    if (!text || textlen < 0) textlen = 0;
    const std::int64_t text_words = textlen > 0 ? 1 + DescriptionWords(textlen) : 0;
    const std::uint32_t first =
        Reserve(2 + symw::kSetRecordWords + text_words + static_cast<std::int64_t>(size) + 1);
    if (first == 0) {
        RtSetError(kErrNoSetRoom);
        return 0;
    }
    const std::uint32_t sym = first + 2;
    const std::uint32_t desc = sym + symw::kSetRecordWords;
    const auto list = static_cast<std::uint32_t>(desc + text_words);
    SetSymWord(sym, symw::kName, name);
    SetSymWord(sym, symw::kSetElements, size);
    SetSymWord(sym, symw::kSetValueCount, size);
    SetSymWord(sym, symw::kSetCapacity, size);
    if (text_words > 0) {
        PutText(desc, text, textlen);
        SetSymWord(sym, symw::kSetDescription, static_cast<std::int32_t>(desc));
    }
    SetSymWord(sym, symw::kSetMemberList, static_cast<std::int32_t>(list));
    SetInitMembers(sym);
    return sym;
}

std::uint32_t SymWalkChain(std::uint32_t file, std::int32_t name, std::int32_t size) {
    return WalkChain(file, name, size, 0);
}

std::uint32_t SymWalkMembers(std::uint32_t file, std::int32_t name) {
    return WalkMembers(file, name, 0);
}
