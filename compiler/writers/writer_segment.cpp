/*
 * Decodes object records, name lists and property tables of a segment into plain structs and
 * strings. A handle is the slot number times kSegHandleSpan plus an offset, so dividing by the
 * span gives the slot whose text cells hold the names. The list readers share one path: fetch the
 * bytes, split them into keyword entries, then pick fixed fields out of each entry's value bytes.
 * Nothing is kept between calls, so they can be made in any order.
 */
#include "compiler/writers/writer_segment.h"

#include <cstring>

#include "compiler/defs/def_property.h"
#include "host/base/byte_order.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/startup/lang_description.h"

namespace {

namespace writersegment {

constexpr std::size_t kMembersByte = 12;  // the member keyword list of an object record
constexpr std::size_t kBaseByte = 4;
constexpr std::size_t kDefaultLengthByte = 2;  // of a property table
constexpr std::size_t kDefaultOffsetByte = 4;
constexpr std::size_t kPropertyListByte = 8;  // the keyword list within a property table
// Two bytes of text cell, one each of type, offset and count, and two of aux: 2 + 3 + 2 = 7.
constexpr std::size_t kPropertyValueBytes = 7;

using Bytes = std::span<const std::uint8_t>;

// The entries of the keyword list at the start of `list`, up to the first
// that does not lie whole in it.
std::vector<KeywordEntry> Entries(Bytes list) {
    std::vector<KeywordEntry> out;
    KeywordWalk walk(list);
    for (KeywordEntry e; walk.Next(&e);)
        out.push_back(e);
    return out;
}

// The entry's text as written (the text cell at `cell`), else its
// lower-case name.
std::string NameOf(int slot, Bytes list, const KeywordEntry& e, std::size_t cell) {
    std::string name =
        cell + 2 <= e.end ? WrCellText(slot, le::Get16(list.data() + cell)) : std::string();
    // The byte just before the value is not part of the name: with the name at 1 and the value at
    // 6, the four characters at 1 to 4 are taken.
    if (name.empty())
        name.assign(reinterpret_cast<const char*>(list.data()) + e.name, e.value - 1 - e.name);
    return name;
}

}  // namespace writersegment

}  // namespace

std::string WrCellText(int slot, std::uint16_t index) {
    const SegBytes t = GUIitext(slot, index);
    // The first byte counts the characters after it, so a count of 3 needs at least 4 bytes; a
    // longer count gives an empty text, not a cut one.
    if (t.empty() || std::size_t{t[0]} + 1 > t.size()) return {};
    return std::string(reinterpret_cast<const char*>(t.data()) + 1, t[0]);
}

std::vector<WrEntry> WrListEntries(int slot, int selector) {
    using namespace writersegment;
    const SegBytes list = SegNameList(slot, selector);
    std::vector<WrEntry> out;
    for (const KeywordEntry& e : Entries(list)) {
        // An offset of a whole span or more would give a handle that divides back to a later slot.
        if (e.value >= kSegHandleSpan) break;
        // An entry too short for its text index keeps its lower-case name.
        out.push_back({static_cast<std::uint32_t>(slot) * kSegHandleSpan +
                           static_cast<std::uint32_t>(e.value),
                       e.value + 5 <= e.end ? NameOf(slot, list, e, e.value + 3)
                                            : NameOf(slot, list, e, e.end)});
    }
    return out;
}

// Builds the slot's whole list on each call and searches it in order; `name` is left unchanged
// when the result is false.
bool WrEntryName(int selector, std::uint32_t handle, std::string* name) {
    for (WrEntry& e : WrListEntries(static_cast<int>(handle / kSegHandleSpan), selector)) {
        if (e.handle == handle) {
            *name = std::move(e.name);
            return true;
        }
    }
    return false;
}

std::vector<WrMember> WrMembers(std::uint32_t object) {
    using namespace writersegment;
    std::vector<WrMember> out;
    const SegBytes record = SegEntryData(kSelObjects, object);
    if (record.size() <= kMembersByte) return out;
    const Bytes list = Bytes(record).subspan(kMembersByte);
    const int slot = static_cast<int>(object / kSegHandleSpan);
    for (const KeywordEntry& e : Entries(list)) {
        // One byte of kind, four of symbol and two of text cell make 7. A shorter entry is passed
        // over and the walk goes on.
        if (e.value + 7 > e.end) continue;
        WrMember m;
        // Counted from the start of the member list, not of the record: member 20 lies at record
        // byte 32.
        m.member = static_cast<std::uint32_t>(e.value);
        m.kind = list[e.value];
        m.symbol = le::Get32(list.data() + e.value + 1);
        m.name = NameOf(slot, list, e, e.value + 5);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<WrProperty> WrProperties(std::uint32_t object) {
    using namespace writersegment;
    std::vector<WrProperty> out;
    const Bytes table = DefPropertyTable(object);
    if (table.size() <= kPropertyListByte) return out;
    const Bytes list = table.subspan(kPropertyListByte);
    for (const KeywordEntry& e : Entries(list)) {
        if (e.value + kPropertyValueBytes > e.end) continue;
        WrProperty w;
        w.name = NameOf(static_cast<int>(object / kSegHandleSpan), list, e, e.value);
        w.type = list[e.value + 2];
        w.offset = list[e.value + 3];
        w.count = list[e.value + 4];
        w.aux = le::Get16(list.data() + e.value + 5);
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<std::uint8_t> WrPropertyDefaults(std::uint32_t object) {
    using namespace writersegment;
    const Bytes table = DefPropertyTable(object);
    if (table.size() < kPropertyListByte) return {};
    const std::size_t length = le::Get16(table.data() + kDefaultLengthByte);
    const std::size_t at = le::Get16(table.data() + kDefaultOffsetByte);
    // Both numbers count from the start of the table: offset 40 with length 24 needs a table of at
    // least 64 bytes. A block that runs past the end is dropped whole.
    if (at == 0 || length == 0 || at + length > table.size()) return {};
    return std::vector<std::uint8_t>(table.begin() + static_cast<std::ptrdiff_t>(at),
                                     table.begin() + static_cast<std::ptrdiff_t>(at + length));
}

std::uint32_t WrObjectBase(std::uint32_t object) {
    using namespace writersegment;
    const SegBytes record = SegEntryData(kSelObjects, object);
    // The field takes bytes 4 and 5, so a record under 6 bytes reads as having no base.
    return record.size() < kBaseByte + 2 ? 0 : le::Get16(record.data() + kBaseByte);
}
