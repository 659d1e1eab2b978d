/*
 * Turns the values written on a definition line into bytes of a record, and reads the property
 * tables that say where those bytes go. DefRecordDefaults walks a datasource's chain and joins its
 * default bytes, DefFindProperty looks up a property's type, offset and count in that chain, and
 * DefPropertyValue writes the values over the defaults. The value functions read from the lexer's
 * shared scan position and move it. A value that cannot be compiled comes back as false, 0 or -1.
 */
#include "compiler/defs/def_property.h"

#include <span>
#include <string>

#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_line_values.h"
#include "compiler/defs/def_lines.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "host/base/byte_order.h"
#include "runtime/segments/segment_slots.h"

namespace {

namespace defproperty {

using deflines::Fail;
using deflines::IsWord;
using Record = DefInterfaceState::Record;

constexpr int kMaxByte = 255;

bool FitsAt(const Record& r, int offset, int bytes) {
    return offset >= 0 &&
           static_cast<std::size_t>(offset) + static_cast<std::size_t>(bytes) <= r.bytes.size();
}

// Writes without a bounds check, so the offset must already be known to lie in the record, by
// FitsAt or by a fixed layout's size. A width other than 1 or 2 writes four bytes.
void Put(Record* r, int offset, int width, std::uint32_t v) {
    std::uint8_t* at = r->bytes.data() + offset;
    if (width == 1)
        *at = static_cast<std::uint8_t>(v);
    else if (width == 2)
        le::Put16(at, static_cast<std::uint16_t>(v));
    else
        le::Put32(at, v);
}

// A quoted text interned; with `mnemonic`, its '&' taken out and its
// position put in front. 0 on an error.
std::uint16_t QuotedText(bool mnemonic) {
    std::uint8_t text[kLineBytes + 4] = {};
    const int n = DefReadQuotedText(0, text);
    if (n < 0) return 0;
    if (!mnemonic) return DefInternText(reinterpret_cast<const char*>(text + 1), n);
    const int position = DefSplitMnemonic(std::span<std::uint8_t>(text, sizeof text));
    // [mnemonic][first part]: a control has no place for an accelerator.
    const int first = text[0];
    // DefSplitMnemonic leaves the first part's length in byte 0, so it is read out before the
    // position overwrites it. A first part of 4 characters is interned as 5 bytes, the position
    // and then the characters.
    text[0] = static_cast<std::uint8_t>(position);
    return DefInternText(reinterpret_cast<const char*>(text), first + 1);
}

// The variable a name on the line names, as a reference: a program
// variable 0x10000 + its symbol, an object's member handle x 65536 +
// member, an object handle x 65536. 0 with error 232 when it is none.
std::uint32_t VariableReference() {
    Runtime& rt = Rt();
    LexNextToken();
    if (!deflines::IsName()) return Fail(kErrDefNotFound), 0;
    // The resolver may leave an error of its own. The outcome is judged first and the earlier
    // error word is then put back, so a name that cannot be used is reported by the Fail at the
    // end, as 232.
    const std::int32_t error = rt.error;
    const std::int32_t found = CmpResolveName();
    const NameState& n = Cs().names;
    const bool ok = rt.error == 0 && found != 0;
    rt.error = error;
    if (ok && (n.kind == kRefVariable || n.kind == kRefParameter) && n.reference > 0 &&
        n.reference < 0x10000)
        return 0x10000u + static_cast<std::uint32_t>(n.reference);
    const auto handle = static_cast<std::uint32_t>(n.reference);
    // Member 2 of the object with handle 3 gives 0x30002. Handle and member must each fit in 16
    // bits to share the u32. Handle 3 alone gives 0x30000.
    if (ok && n.kind == kRefObject && n.member > 0 && n.member < 0x10000 && handle < 0x10000)
        return handle * 0x10000u + static_cast<std::uint32_t>(n.member);
    if (ok && n.kind == kRefObjectAlone && handle != 0 && handle < 0x10000)
        return handle * 0x10000u;
    return Fail(kErrDefNotFound), 0;
}

// The handle of the object a name on the line names in the directory of
// `selector`; 0 with error 232 when there is none.
std::uint32_t NamedObject(int selector) {
    LexNextToken();
    if (!deflines::IsName()) return Fail(kErrDefNotFound), 0;
    const std::uint32_t handle =
        SegFindName(selector, deflines::Lower(deflines::Written()).c_str());
    // A handle past 16 bits counts as not found, because the record fields that take it are u16.
    return handle != 0 && handle <= 0xFFFF ? handle : (Fail(kErrDefNotFound), 0);
}

// The event and instruction of a WHEN line added to the list whose start
// the u16 at `field` of `bytes` holds (0: a new list); the field takes the
// list's start, which moves when the list is copied to the area's end.
bool WhenInto(std::vector<std::uint8_t>* bytes, std::size_t field) {
    if (field + 2 > bytes->size()) return Fail(kErrDefSegmentFull);
    // DefCompileAction gets the old start and returns the new one, negative when it failed. The
    // field is written only once the new start is known to fit in 16 bits, so on a failure it
    // keeps its former value.
    const std::int32_t start = DefCompileAction(le::Get16(bytes->data() + field));
    if (start < 0) return false;
    if (start > 0xFFFF) return Fail(kErrDefSegmentFull);
    le::Put16(bytes->data() + field, static_cast<std::uint16_t>(start));
    return true;
}

// One value at `offset`: valueof(variable) when `overrides`, else by type.
bool OneValue(int type, std::uint32_t aux, Record* r, int offset, bool overrides) {
    const int width = DefValueWidth(type);
    if (!FitsAt(*r, offset, width)) return Fail(kErrDefSegmentFull);
    // The next word is read only to see whether it is valueof. If not, the scan goes back and the
    // case below reads the value itself.
    const deflines::Mark mark = deflines::Mark::Here();
    LexNextToken();
    if (overrides && IsWord("valueof")) {
        if (!deflines::Expect(kCharCodeOpen, kErrDefListOpen)) return false;
        const std::uint32_t reference = VariableReference();
        if (reference == 0 || !deflines::Expect(kCharCodeClose, kErrDefListClose)) return false;
        // An override keeps its offset in one byte, and EndObject writes the number of overrides
        // in one byte, so both stop at 255. The record's own bytes keep their default; only the
        // reference is noted.
        if (offset > kMaxByte || r->overrides.size() >= kMaxByte) return Fail(kErrDefSegmentFull);
        r->overrides.push_back(
            {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(offset), reference});
        return true;
    }
    mark.Back();
    std::int64_t v = 0;
    switch (type) {
        case defvalue::kKeyword: {
            const int k = deflines::Keyword(aux);
            if (k == 0) return false;
            Put(r, offset, 1, static_cast<std::uint32_t>(k));
            return true;
        }
        case defvalue::kByte:
        case defvalue::kShort:
        case defvalue::kLong: {
            const std::int64_t limit = type == defvalue::kByte    ? 0xFF
                                       : type == defvalue::kShort ? 0xFFFF
                                                                  : 0xFFFFFFFFLL;
            // Signed and unsigned numbers are both taken: a byte runs from -128 to 255, a short
            // from -32768 to 65535. Put keeps the low bits, so -1 in a byte field is stored as
            // 0xFF.
            if (!deflines::Integer(-(limit + 1) / 2, limit, &v)) return false;
            Put(r, offset, width, static_cast<std::uint32_t>(v));
            return true;
        }
        case defvalue::kFlag: {
            LexNextToken();
            const bool on = IsWord("yes") || IsWord("true");
            if (!on && !IsWord("no") && !IsWord("false")) return Fail(kErrDefNotKeyword);
            if (aux < 1 || aux > 16) return true;  // no bit to set
            // Several flags can share one u16, so the word is read, one bit changed and the word
            // written back. With aux 3 the bit is 1 << 2, or 4, and the other fifteen keep their
            // values.
            std::uint32_t bits = le::Get16(r->bytes.data() + offset);
            const std::uint32_t bit = 1u << (aux - 1);
            bits = on ? bits | bit : bits & ~bit;
            Put(r, offset, 2, bits);
            return true;
        }
        case defvalue::kText:
        case defvalue::kUnderlined: {
            const std::uint16_t text = QuotedText(type == defvalue::kUnderlined);
            if (text == 0) return false;
            Put(r, offset, 2, text);
            return true;
        }
        case defvalue::kVariable: {
            const std::uint32_t reference = VariableReference();
            if (reference == 0) return false;
            Put(r, offset, 4, reference);
            return true;
        }
        case defvalue::kBitmap:
        case defvalue::kMenu:
        case defvalue::kScreen: {
            const int selector = type == defvalue::kBitmap ? kSelBitmaps
                                 : type == defvalue::kMenu ? kSelMenus
                                                           : kSelScreens;
            const std::uint32_t handle = NamedObject(selector);
            if (handle == 0) return false;
            Put(r, offset, 2, handle);
            return true;
        }
        default:
            return Fail(kErrDefBadTarget);
    }
}

int PropertyValue(int type, std::uint32_t aux, int count, Record* r, int offset, bool overrides) {
    if (type < 0 || type > defvalue::kLast || count < 1) return Fail(kErrDefBadTarget), -1;
    // The count is not used for a WHEN: one event and instruction are compiled, and success gives
    // offset + 2 even when they went into the field of an earlier WHEN.
    if (type == defvalue::kExecutable) {
        if (!FitsAt(*r, offset, 2)) return Fail(kErrDefSegmentFull), -1;
        // Every WHEN value of an object goes into its one list.
        const std::size_t field = r->when_field >= 0 ? static_cast<std::size_t>(r->when_field)
                                                     : static_cast<std::size_t>(offset);
        // The first WHEN zeroes the field, so that a new list is begun and a start that came with
        // the default bytes is not extended. when_field is set only after success; later WHEN
        // lines then extend that list.
        if (r->when_field < 0) le::Put16(r->bytes.data() + field, 0);
        if (!WhenInto(&r->bytes, field)) return -1;
        r->when_field = static_cast<int>(field);
        r->when_start = le::Get16(r->bytes.data() + field);
        return offset + 2;
    }
    if (count == 1) {
        if (!deflines::Expect(kCharCodeEquals, kErrDefCharMissing)) return -1;
    } else {
        // The source writer puts "=" before the list.
        LexNextToken();
        if (deflines::IsSpecial(kCharCodeEquals)) LexNextToken();
        if (!deflines::IsSpecial(kCharCodeBracketOpen)) return Fail(kErrDefListOpen), -1;
    }
    const int width = DefValueWidth(type);
    // Three shorts from offset 10 go to 10, 12 and 14, and 16 is returned. When a value fails, the
    // ones before it are already written.
    for (int i = 0; i < count; ++i, offset += width)
        if (!OneValue(type, aux, r, offset, overrides)) return -1;
    if (count > 1 && !deflines::Expect(kCharCodeBracketClose, kErrDefListClose)) return -1;
    return offset;
}

// The object head holds a word index into the code area of the handle's slot. With a capacity of
// 1000 words and index 990 the span is 40 bytes: it runs to the capacity and not to the table's
// end, so readers must go by the table's own counts and lengths. Testing the index against the
// capacity also keeps the subtraction from wrapping.
std::span<const std::uint8_t> Table(std::uint32_t handle) {
    const SegBytes record = SegEntryData(kSelObjects, handle);
    if (record.size() < static_cast<std::size_t>(kDsHeadBytes)) return {};
    const std::uint32_t index = le::Get32(record.data() + kDsTable);
    const SegTables* t = SegSlot(static_cast<int>(handle / kSegHandleSpan));
    if (index == 0 || !t || !t->rt || index >= t->rt->code.capacity) return {};
    const std::uint32_t bytes = (t->rt->code.capacity - index) * 4;
    const std::uint8_t* p = t->rt->arena.At(t->rt->code.Offset(index), bytes);
    return p ? std::span<const std::uint8_t>(p, bytes) : std::span<const std::uint8_t>();
}

// The first table that has the word wins, so a derived datasource's property hides one of the same
// name in its bases. FindWord gives 0 for no match, else the index of the value bytes behind the
// name.
bool FindProperty(std::span<const std::uint32_t> chain, DefProperty* out) {
    for (const std::uint32_t h : chain) {
        const std::span<const std::uint8_t> table = Table(h);
        if (table.size() <= static_cast<std::size_t>(kPtKeywords)) continue;
        const std::span<const std::uint8_t> list = table.subspan(kPtKeywords);
        const std::size_t at = deflines::FindWord(list);
        if (at == 0) continue;
        if (at + kPtEntryValueBytes > list.size()) return false;
        out->type_code = list[at + 2];
        out->offset = list[at + 3];
        out->count = list[at + 4];
        out->aux = le::Get16(list.data() + at + 5);
        return true;
    }
    return false;
}

}  // namespace defproperty

}  // namespace

int DefValueWidth(int type) {
    switch (type) {
        case defvalue::kKeyword:
        case defvalue::kByte:
            return 1;
        case defvalue::kLong:
        case defvalue::kVariable:
            return 4;
        default:
            return 2;
    }
}

int DefPropertyValue(int type, std::uint32_t aux, int count, DefInterfaceState::Record* record,
                     int offset, bool overrides) {
    return defproperty::PropertyValue(type, aux, count, record, offset, overrides);
}

std::span<const std::uint8_t> DefPropertyTable(std::uint32_t handle) {
    return defproperty::Table(handle);
}

// Walks from the datasource to its root through the base handles, then goes back over the chain to
// join the default blocks. Behind a root block of 20 bytes, the next datasource's first default
// byte is byte 20 of the record. When false is returned, defaults is empty.
bool DefRecordDefaults(std::uint32_t handle, std::vector<std::uint32_t>* chain,
                       std::vector<std::uint8_t>* defaults) {
    chain->clear();
    defaults->clear();
    const std::uint32_t root = SegFindName(kSelObjects, "control");
    for (std::uint32_t h = handle; h != 0;) {
        const SegBytes record = SegEntryData(kSelObjects, h);
        // The depth limit ends a walk over bases that lead back to one another; the chain holds at
        // most kMaxBaseDepth + 1 handles. The size test must come before the base handle is read.
        if (chain->size() > static_cast<std::size_t>(kMaxBaseDepth) ||
            record.size() < static_cast<std::size_t>(kDsHeadBytes))
            return false;
        chain->push_back(h);
        h = le::Get16(record.data() + kDsBase);
    }
    // Without a datasource named control, root is 0. The handles in the chain are nonzero, so the
    // comparison fails then too.
    if (chain->empty() || chain->back() != root) return false;
    for (auto h = chain->rbegin(); h != chain->rend(); ++h) {
        const std::span<const std::uint8_t> table = defproperty::Table(*h);
        if (table.size() < static_cast<std::size_t>(kPtKeywords)) continue;
        const std::size_t length = le::Get16(table.data() + kPtDefaultLength);
        const std::size_t at = le::Get16(table.data() + kPtDefaultOffset);
        if (length == 0 || at + length > table.size()) continue;
        defaults->insert(defaults->end(), table.begin() + static_cast<std::ptrdiff_t>(at),
                         table.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    return true;
}

bool DefFindProperty(std::span<const std::uint32_t> chain, DefProperty* out) {
    return defproperty::FindProperty(chain, out);
}

void DefPutField(DefInterfaceState::Record* record, int offset, int width, std::uint32_t value) {
    defproperty::Put(record, offset, width, value);
}
std::uint16_t DefTextValue(bool mnemonic) {
    return defproperty::QuotedText(mnemonic);
}
std::uint32_t DefVariableReference() {
    return defproperty::VariableReference();
}
std::uint32_t DefNamedObject(int selector) {
    return defproperty::NamedObject(selector);
}
bool DefWhenInto(std::vector<std::uint8_t>* bytes, std::size_t field) {
    return defproperty::WhenInto(bytes, field);
}
