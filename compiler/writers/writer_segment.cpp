#include "compiler/writers/writer_segment.h"

#include <cstring>

#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/segments/segment_slots.h"

namespace {

namespace writersegment {

constexpr std::size_t kMembersByte = 12;  // the member keyword list of an object record
constexpr std::size_t kBaseByte = 4;
constexpr std::size_t kPropertyTableByte = 8;
constexpr std::size_t kPropertyListByte = 8;  // the keyword list within a property table
constexpr std::size_t kPropertyValueBytes = 7;

using Bytes = std::span<const std::uint8_t>;

// One entry of a keyword list: where its name and value bytes lie.
struct ListEntry {
    std::size_t name = 0;
    std::size_t name_length = 0;
    std::size_t value = 0;
    std::size_t end = 0;
};

// The entries of the keyword list at the start of `list` (short or long
// form), up to the first that does not lie whole in it.
std::vector<ListEntry> Entries(Bytes list) {
    std::vector<ListEntry> out;
    if (list.empty()) return out;
    std::size_t count = list[0];
    std::size_t at = 1;
    if (count == 0) {
        if (list.size() < 3) return out;
        count = le::Get16(list.data() + 1);
        at = 3;
    }
    for (std::size_t i = 0; i < count && at < list.size(); ++i) {
        const std::size_t length = list[at];
        if (length < 2 || at + length > list.size()) break;
        const void* nul = std::memchr(list.data() + at + 1, 0, length - 1);
        if (nul == nullptr) break;
        const std::size_t value =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - list.data()) + 1;
        out.push_back({at + 1, value - at - 2, value, at + length});
        at += length;
    }
    return out;
}

std::string NameOf(Bytes list, const ListEntry& e) {
    return std::string(reinterpret_cast<const char*>(list.data()) + e.name, e.name_length);
}

}  // namespace writersegment

}  // namespace

std::string WrCellText(int slot, std::uint16_t index) {
    const SegBytes t = GUIitext(slot, index);
    if (t.empty() || std::size_t{t[0]} + 1 > t.size()) return {};
    return std::string(reinterpret_cast<const char*>(t.data()) + 1, t[0]);
}

std::vector<WrEntry> WrListEntries(int slot, int selector) {
    using namespace writersegment;
    const SegBytes list = SegNameList(slot, selector);
    std::vector<WrEntry> out;
    for (const ListEntry& e : Entries(list)) {
        WrEntry w;
        w.handle =
            static_cast<std::uint32_t>(slot) * kSegHandleSpan + static_cast<std::uint32_t>(e.value);
        if (e.value >= kSegHandleSpan) break;
        if (e.value + 5 <= e.end) w.name = WrCellText(slot, le::Get16(list.data() + e.value + 3));
        if (w.name.empty()) w.name = NameOf(list, e);
        out.push_back(std::move(w));
    }
    return out;
}

bool WrEntryName(int selector, std::uint32_t handle, std::string* name) {
    for (const WrEntry& e : WrListEntries(static_cast<int>(handle / kSegHandleSpan), selector)) {
        if (e.handle == handle) {
            *name = e.name;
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
    for (const ListEntry& e : Entries(list)) {
        if (e.value + 7 > e.end) continue;
        WrMember m;
        m.member = static_cast<std::uint32_t>(e.value);
        m.kind = list[e.value];
        m.symbol = le::Get32(list.data() + e.value + 1);
        m.name = WrCellText(slot, le::Get16(list.data() + e.value + 5));
        if (m.name.empty()) m.name = NameOf(list, e);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<WrProperty> WrProperties(std::uint32_t object) {
    using namespace writersegment;
    std::vector<WrProperty> out;
    const SegBytes record = SegEntryData(kSelObjects, object);
    const int slot = static_cast<int>(object / kSegHandleSpan);
    const SegTables* t = SegSlot(slot);
    if (record.size() < kPropertyTableByte + 4 || t == nullptr || t->rt == nullptr) return out;
    const std::uint32_t table = le::Get32(record.data() + kPropertyTableByte);
    const WordArea& code = t->rt->code;
    if (table == 0 || table >= code.capacity) return out;
    const std::uint32_t bytes = (code.capacity - table) * 4;
    const std::uint8_t* p = t->rt->arena.At(code.Offset(table), bytes);
    if (p == nullptr || bytes <= kPropertyListByte) return out;
    const Bytes list = Bytes(p, bytes).subspan(kPropertyListByte);
    for (const ListEntry& e : Entries(list)) {
        if (e.value + kPropertyValueBytes > e.end) continue;
        WrProperty w;
        w.name = WrCellText(slot, le::Get16(list.data() + e.value));
        if (w.name.empty()) w.name = NameOf(list, e);
        w.type = list[e.value + 2];
        w.offset = list[e.value + 3];
        w.count = list[e.value + 4];
        w.aux = le::Get16(list.data() + e.value + 5);
        out.push_back(std::move(w));
    }
    return out;
}

std::uint32_t WrObjectBase(std::uint32_t object) {
    using namespace writersegment;
    const SegBytes record = SegEntryData(kSelObjects, object);
    return record.size() < kBaseByte + 2 ? 0 : le::Get16(record.data() + kBaseByte);
}
