/*
 * Keeps the table of open screens and the registered constructors, and turns a compiled screen
 * description into objects. ScrReadDescription splits the bytes into a header, patched with the
 * variables' values, and an object list. ScrBuildObjects walks such a list and passes each entry
 * to CtlCreateFromRecord, which patches a copy of the record and calls the constructor registered
 * for its type byte. Constructors and the container builder therefore have to be registered before
 * a screen is opened. Table and registrations share one static object, reached through the
 * functions here.
 */
#include "interface/screens/screens.h"

#include <algorithm>

#include "host/base/byte_order.h"
#include "platform/canvas/canvas.h"
#include "runtime/core/runtime_state.h"
#include "runtime/segments/segment_slots.h"

namespace {

struct ScreensState {
    ScreenTableState table;
    std::array<CtlConstructor, kCtlTypeCount> constructors{};
    CtlContainerBuilder container = nullptr;
};

ScreensState& Screens() {
    // Built on the first call, so a registration made during another file's static initialization
    // still finds it ready.
    static ScreensState state;
    return state;
}

// A type without a constructor is skipped by the length its record gives.
constexpr int kScrSkipLengthAt = 16;
constexpr int kScrSkipExtra = 18;
// Records are read through a copy when overrides must be written into them;
// no record is longer than its 16-bit length allows.
constexpr std::size_t kScrMaxRecordBytes = 0xFFFF + kScrSkipExtra + 64;

std::int32_t ScrVariableValue(std::uint32_t reference) {
    const SegBytes v = GUIvaddr(reference);
    // A cell shorter than 4 bytes counts as 0, which an override of kind 4 turns into no change.
    return v.size() >= 4 ? le::GetS32(v.data()) : 0;
}

}  // namespace

// ---- The description ----

int ScrDescription::U16(int offset) const {
    // The offset is not checked: the header must have been filled by a successful
    // ScrReadDescription.
    return le::Get16(&header[static_cast<std::size_t>(offset)]);
}

int ScrDescription::S16(int offset) const {
    return le::GetS16(&header[static_cast<std::size_t>(offset)]);
}

bool ScrReadDescription(std::span<const std::uint8_t> bytes, int level, ScrDescription* out) {
    if (bytes.empty()) return false;
    const std::size_t overrides = std::size_t{bytes[0]} * kOverrideBytes;
    // With 2 overrides the header starts at 1 + 12 = 13 and the description needs at least 13 + 55
    // = 68 bytes. A shorter one leaves `out` untouched.
    const std::size_t header_at = 1 + overrides;
    if (bytes.size() < header_at + kDescHeaderBytes) return false;
    out->level = level;
    out->header.assign(bytes.begin() + static_cast<std::ptrdiff_t>(header_at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(header_at + kDescHeaderBytes));
    CtlApplyOverrides(bytes.subspan(1, overrides), bytes[0], out->header);
    // The header is a copy, but this is a view: the description's bytes must outlive `out`.
    out->objects = bytes.subspan(header_at + kDescHeaderBytes);
    return true;
}

// ---- The screen table ----

ScreenTableState& ScreenTable() {
    return Screens().table;
}

ScreenRecord* ScrRecord(int slot) {
    if (slot < 0 || slot >= kScreenSlots) return nullptr;
    return Screens().table.records[static_cast<std::size_t>(slot)].get();
}

tScreen* ScrRoot(int slot) {
    const ScreenRecord* r = ScrRecord(slot);
    return r != nullptr ? CtlFindContainer(r->Root) : nullptr;
}

ScreenRecord* CtlScreenOf(const Control* object) {
    const Control* o = object;
    while (o != nullptr && o->Parent != nullptr)
        o = o->Parent;
    // The topmost object's Screen counts; a group's own is not consulted.
    const tScreen* root = CtlAsContainer(const_cast<Control*>(o));
    return root != nullptr ? root->Screen : nullptr;
}

// ---- Constructors ----

bool CtlRegisterType(int type, CtlConstructor constructor) {
    if (type < 1 || type >= kCtlTypeCount) return false;
    Screens().constructors[static_cast<std::size_t>(type)] = constructor;
    return true;
}

CtlConstructor CtlTypeConstructor(int type) {
    if (type < 1 || type >= kCtlTypeCount) return nullptr;
    return Screens().constructors[static_cast<std::size_t>(type)];
}

void CtlRegisterContainer(CtlContainerBuilder builder) {
    Screens().container = builder;
}

tScreen* CtlContainerCreate(const ScrDescription& description, ScreenRecord* screen,
                            tScreen* parent, std::int32_t flags, int level) {
    CtlContainerBuilder b = Screens().container;
    return b != nullptr ? b(description, screen, parent, flags, level) : nullptr;
}

int CtlApplyOverrides(std::span<const std::uint8_t> overrides, int count,
                      std::span<std::uint8_t> record) {
    for (int i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * kOverrideBytes;
        if (at + kOverrideBytes > overrides.size()) break;
        const int kind = overrides[at];
        const std::size_t offset = overrides[at + 1];
        const std::int32_t value = ScrVariableValue(le::Get32(&overrides[at + 2]));
        std::uint8_t* field = offset < record.size() ? &record[offset] : nullptr;
        // Bytes left from the offset on. In a 55-byte record offset 53 leaves 2, enough for a u16
        // but not a u32; offset 60 is cut to 55 and leaves 0 instead of wrapping around.
        const std::size_t room = record.size() - std::min(record.size(), offset);
        switch (kind) {
            case 0:
            case 1:
                if (room >= 1) *field = static_cast<std::uint8_t>(value);
                break;
            case 2:
            case 5:
            case 6:
            case 7:
            case 8:
            case 10:
            case 11:
                if (room >= 2) le::Put16(field, static_cast<std::uint16_t>(value));
                break;
            case 3:
            case 9:
                if (room >= 4) le::Put32(field, static_cast<std::uint32_t>(value));
                break;
            case 4:
                if (room >= 2) {
                    std::uint16_t bits = le::Get16(field);
                    // With bits 0x0009 a value of 6 gives 0x000F; with 0x000F a value of -8 gives
                    // 0x0007. Negating in 64 bits keeps the smallest 32-bit value from
                    // overflowing.
                    if (value > 0)
                        bits = static_cast<std::uint16_t>(bits | value);
                    else
                        bits =
                            static_cast<std::uint16_t>(bits & ~(-static_cast<std::int64_t>(value)));
                    le::Put16(field, bits);
                }
                break;
            default:
                break;
        }
    }
    return count * kOverrideBytes;
}

int CtlCreateFromRecord(std::span<const std::uint8_t> at, tScreen* parent, int name) {
    if (at.empty()) return 0;
    const int count = at[0];
    const std::size_t record_at = 1 + std::size_t{static_cast<unsigned>(count)} * kOverrideBytes;
    if (at.size() <= record_at) return 0;
    std::span<const std::uint8_t> record = at.subspan(record_at);
    const std::span<const std::uint8_t> original = record;
    auto source = std::make_shared<CtlSource>();
    source->overrides.assign(at.begin() + 1, at.begin() + static_cast<std::ptrdiff_t>(record_at));
    std::vector<std::uint8_t> patched;
    if (count > 0) {
        patched.assign(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                            record.size(), kScrMaxRecordBytes)));
        CtlApplyOverrides(source->overrides, count, patched);
        // The constructor now reads a buffer that dies with this call, so it must copy whatever it
        // keeps.
        record = patched;
    }
    // Read after patching, so an override at offset 0 can change the type.
    const int type = record[0];
    int length = 0;
    if (CtlConstructor make = CtlTypeConstructor(type)) {
        // The constructor's signature has no room for the name or source, so both are passed as
        // pending state and cleared afterwards, or the next object could inherit them.
        CtlSetPendingId(name);
        CtlSetPendingSource(source);
        length = make(record, parent);
        CtlSetPendingSource(nullptr);
        CtlSetPendingId(0);
    } else {
        if (record.size() < kScrSkipLengthAt + 2) return 0;
        // A stored 30 means 48 bytes to skip.
        length = le::Get16(&record[kScrSkipLengthAt]) + kScrSkipExtra;
    }
    if (length <= 0 || static_cast<std::size_t>(length) > record.size()) return 0;
    // The record as described, so that a rebuild applies the overrides to
    // it afresh.
    source->record.assign(original.begin(), original.begin() + length);
    // One override and a 40-byte record give 7 + 40 = 47.
    return static_cast<int>(record_at) + length;
}

int ScrBuildObjects(std::span<const std::uint8_t> objects, tScreen* container) {
    if (objects.empty()) return -1;
    const int count = objects[0];
    std::size_t at = 1;
    for (int i = 0; i < count; ++i) {
        if (at + 2 > objects.size()) return -1;
        const int name = le::Get16(&objects[at]);
        const int used = CtlCreateFromRecord(objects.subspan(at + 2), container, name);
        // Without a length the next entry's start is unknown, so the walk has to stop.
        if (used <= 0) return -1;
        // The 2 bytes are the name index: after a first entry of 47 bytes, `at` goes from 1 to 50.
        at += 2 + static_cast<std::size_t>(used);
    }
    return static_cast<int>(at);
}
