/*
 * Compiles a preferences block whose setting names, types and offsets come from the loaded
 * language description. Header finds the table, prepares a zeroed block and opens the object; Line
 * looks up one setting and stores its value; End copies the block into the segment. The block, the
 * field list's offset and the furthest byte written stay in the interface state between lines.
 * DefPreferenceFields walks the same field list to return the settings as records.
 */
#include "compiler/defs/def_preferences.h"

#include <algorithm>
#include <span>
#include <string>

#include "compiler/core/compile_state.h"
#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_line_values.h"
#include "compiler/defs/def_lines.h"
#include "compiler/defs/def_property.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lexer/lexer.h"
#include "host/base/byte_order.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/startup/lang_description.h"

namespace {

namespace defprefs {

using deflines::Fail;
using Bytes = std::span<const std::uint8_t>;

constexpr int kFieldBytes = 5;  // {i16 type, i16 offset, u8 count}

DefInterfaceState& St() {
    return Cs().interface_defs;
}
DefBlockState& Block() {
    return Cs().define_block;
}

// The language image from `offset` to its end; empty outside it.
Bytes ImageFrom(std::uint32_t offset) {
    const LangDescription* d = LangLoaded();
    // Offset 0 counts as "none". The empty result makes the callers' own size checks fail.
    if (!d || offset == 0 || offset >= d->image.size()) return {};
    return Bytes(d->image).subspan(offset);
}

// The word `name` in the keyword list `list`: the offset of its value
// bytes, 0 when absent. The list is walked, never read past.
std::size_t FindName(Bytes list, const std::string& name) {
    if (list.empty()) return 0;
    // Byte 0 counts the entries. An entry is a length byte that includes itself, the name, a zero
    // and the value bytes.
    std::size_t at = 1;
    for (int i = 0; i < list[0] && at < list.size(); ++i) {
        const std::size_t length = list[at];
        // A length under 2 has no room for the length byte and the zero, and a length of 0 would
        // keep the walk in place.
        if (length < 2 || at + length > list.size()) return 0;
        const std::size_t n = name.size();
        // The zero straight after the name makes the match exact, so "color" does not find
        // "colors". Testing the length first keeps that read inside the entry.
        if (n + 2 <= length && list[at + 1 + n] == 0 &&
            std::equal(name.begin(), name.end(),
                       list.begin() + static_cast<std::ptrdiff_t>(at + 1)))
            return at + 2 + n;
        at += length;
    }
    return 0;
}

// The preferences table: its field list's image offset and the block's
// length; false when the description has none.
bool Table(std::uint32_t* fields, std::uint32_t* length) {
    const LangDescription* d = LangLoaded();
    if (!d) return false;
    const std::int32_t q = d->Word(kLwQualifiedNames);
    const Bytes table = q > 0 ? ImageFrom(static_cast<std::uint32_t>(q)) : Bytes();
    if (table.size() < 4) return false;
    // This offset and the field list's below count from the table's start. The result counts from
    // the image's start, so q is added: a table at 1000 with its list at 60 gives 1060.
    const std::uint32_t first = le::Get16(table.data() + 2);
    if (first == 0 || first >= table.size()) return false;
    const std::size_t at = FindName(table.subspan(first), "preferences");
    if (at == 0 || first + at + 4 > table.size()) return false;
    const std::uint32_t list = le::Get16(table.data() + first + at);
    if (list == 0 || list >= table.size()) return false;
    *fields = static_cast<std::uint32_t>(q) + list;
    *length = le::Get16(table.data() + first + at + 2);
    return true;
}

void Header() {
    DefInterfaceState& st = St();
    DefBlockState& b = Block();
    if (!deflines::HeaderName(kErrDefBadCount)) return;
    const deflines::Mark name = deflines::Mark::Here();
    std::uint32_t fields = 0, length = 0;
    if (!Table(&fields, &length)) return static_cast<void>(Fail(kErrDefNoPreferences));
    // Both refusals come before DefNewObject, so neither leaves a new object behind.
    if (length > kDefPreferencesMax) return static_cast<void>(Fail(kErrDefSegmentFull));
    name.Back();
    const std::uint32_t object = DefNewObject(kSelPreferences, 0);
    if (object == 0) return;
    // Replaces what an earlier block left; settings that are not written stay zero.
    st.block.assign(length, 0);
    st.written = 0;
    st.fields = fields;
    b.object = object;
    b.state = 1;
}

// The value type and aux of a preference type; -1 with an error when its
// data type is not defined.
int ValueType(int type, std::uint32_t* aux) {
    static constexpr int kPlain[] = {defvalue::kByte, defvalue::kShort, defvalue::kLong,
                                     defvalue::kUnderlined, defvalue::kBitmap};
    // In the order of types 5 to 9: type 7 takes index 2, "bordertype", and passes that data
    // type's handle back in aux.
    static constexpr const char* kTypes[] = {"color", "alignment", "bordertype", "fonttype",
                                             "fontweight"};
    if (type >= 0 && type < 5) return kPlain[type];
    if (type < 5 || type > 9) return Fail(kErrDefBadTarget), -1;
    *aux = SegFindName(kSelTypes, kTypes[type - 5]);
    // The handle has to be nonzero and fit in 16 bits.
    if (*aux == 0 || *aux > 0xFFFF) return Fail(kErrDefNoDataType), -1;
    return defvalue::kKeyword;
}

void End() {
    DefInterfaceState& st = St();
    DefBlockState& b = Block();
    if (!deflines::EndLine()) return;
    // The declared length is the minimum; a field that ends beyond it makes the object longer.
    const std::size_t length = std::max(st.block.size(), st.written);
    const std::span<std::uint8_t> room = DefFreeBytes();
    if (room.size() < length) return static_cast<void>(Fail(kErrDefSegmentFull));
    // The free bytes are cleared for the full length first, so nothing old shows where the block
    // is shorter.
    std::fill(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(length), 0);
    std::copy(st.block.begin(),
              st.block.begin() + static_cast<std::ptrdiff_t>(std::min(length, st.block.size())),
              room.begin());
    if (!DefEndObject(b.object, static_cast<std::uint32_t>(length))) return;
    b.state = 0;
}

void Line() {
    DefInterfaceState& st = St();
    LexNextToken();
    if (deflines::AtEnd()) return;  // a blank line
    if (deflines::IsWord("end")) return End();
    if (!deflines::IsName()) return static_cast<void>(Fail(kErrDefBadTarget));
    const Bytes list = ImageFrom(st.fields);
    const std::size_t at = FindName(list, deflines::Lower(deflines::Written()));
    // All five value bytes must lie inside the list before they are read.
    if (at == 0 || at + kFieldBytes > list.size()) return static_cast<void>(Fail(kErrDefBadTarget));
    const int type = static_cast<std::int16_t>(le::Get16(list.data() + at));
    const int offset = static_cast<std::int16_t>(le::Get16(list.data() + at + 2));
    const int count = list[at + 4] == 0 ? 1 : list[at + 4];
    std::uint32_t aux = 0;
    const int value_type = ValueType(type, &aux);
    if (value_type < 0) return;
    // A u32 setting at offset 20 with count 3 ends at 32. A negative offset turns huge in this
    // unsigned sum and may wrap round, so the sign is tested by itself below.
    const std::size_t end = static_cast<std::size_t>(offset) +
                            static_cast<std::size_t>(DefValueWidth(value_type) * count);
    if (offset < 0 || end > kDefPreferencesMax) return static_cast<void>(Fail(kErrDefSegmentFull));
    DefInterfaceState::Record r;
    // The value is written to a copy, which replaces the block only when the value is good and the
    // line is used up. A failed line leaves the block as it was.
    r.bytes = st.block;
    if (r.bytes.size() < end) r.bytes.resize(end, 0);
    if (DefPropertyValue(value_type, aux, count, &r, offset, false) < 0 || !deflines::LineUsed())
        return;
    st.block = std::move(r.bytes);
    // Keeps the furthest end, as settings may come in any order.
    st.written = std::max(st.written, end);
}

}  // namespace defprefs

}  // namespace

std::vector<DefPreferenceField> DefPreferenceFields() {
    std::vector<DefPreferenceField> out;
    std::uint32_t fields = 0, length = 0;
    if (!defprefs::Table(&fields, &length)) return out;
    const defprefs::Bytes list = defprefs::ImageFrom(fields);
    if (list.empty()) return out;
    std::size_t at = 1;
    for (int i = 0; i < list[0] && at < list.size(); ++i) {
        const std::size_t size = list[at];
        // A damaged entry ends the walk, and the settings read before it are still returned.
        if (size < 2 + defprefs::kFieldBytes || at + size > list.size()) break;
        // The value is taken from the entry's last five bytes: an entry of 12 bytes at 1 has it at
        // 8, where FindName would also place it for a name of 5 characters.
        const std::size_t value = at + size - defprefs::kFieldBytes;
        DefPreferenceField f;
        f.name.assign(reinterpret_cast<const char*>(list.data() + at + 1));
        f.type = static_cast<std::int16_t>(le::Get16(list.data() + value));
        f.offset = static_cast<std::int16_t>(le::Get16(list.data() + value + 2));
        f.count = list[value + 4] == 0 ? 1 : list[value + 4];
        out.push_back(std::move(f));
        at += size;
    }
    return out;
}

void DefPreferences() {
    // Needs a name to live until the function returns; an unnamed temporary would restore the flag
    // before the line is read.
    const deflines::Commas commas;
    defprefs::Header();
}

void DefPropertyLine() {
    const deflines::Commas commas;
    defprefs::Line();
}
