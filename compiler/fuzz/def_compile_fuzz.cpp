// The fuzz input is a byte that picks the DEFINE kind, then lines typed one
// by one into the DEFINE compiler's driver: the first as the DEFINE line,
// the rest while its block stays open. A data type "base" is defined before
// and an array database holds a set "rows" and a variable "v". Whatever the
// lines, nothing crashes, and after every line (refused or not):
//   - "base" keeps its bytes and is found with its values;
//   - the segment stays consistent: its header and every slot lie inside the
//     used size; every data type in the directory is either undefined
//     (slot length 0, as a refused block leaves it) or a whole object whose
//     entries give the values 1..n and whose texts spell its keywords;
//   - the text table's entries run exactly up to its used size and number
//     as its count says;
//   - a refused array-database line leaves the database's chains of sets and
//     variables as they were.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_segment.h"
#include "compiler/fuzz/fuzz_segment.h"
#include "host/base/byte_order.h"
#include "runtime/files/array_db.h"
#include "runtime/segments/segment_slots.h"

namespace {

constexpr char kDatabase[] = "def_compile_fuzz.dat";
constexpr char kDatabaseSymbols[] = "def_compile_fuzz.sym";
constexpr int kUnit = 2;

void Check(bool holds) {
    if (!holds) std::abort();
}

void CheckTexts(const SegTables& t) {
    Check(fuzzseg::TextsWhole(t));
}

std::string TextAt(const SegTables& t, std::uint32_t index) {
    const std::uint8_t* c = t.rt->arena.At(t.cells, t.cell_count * 4);
    Check(index >= 2 && index < le::Get32(c));
    return std::string(reinterpret_cast<const char*>(c + 4 * index + 1), c[4 * index]);
}

// A defined data type's object: entries valued 1..n, texts that spell them.
void CheckDataType(const SegTables& t, const std::uint8_t* o, std::uint32_t length) {
    Check(length >= 7 && le::Get16(o) == length && o[2] == 1 && o[3] == 0 && o[4] >= 1);
    const std::uint32_t n = o[4];
    std::uint32_t at = 5;
    for (std::uint32_t k = 1; k <= n; ++k) {
        Check(at < length && o[at] >= 4 && at + o[at] <= length);
        const std::string name(reinterpret_cast<const char*>(o + at + 1), o[at] - 3u);
        Check(o[at + o[at] - 2] == 0 && o[at + o[at] - 1] == k);
        std::string text = TextAt(t, le::Get16(o + length - 2 * (n - k + 1)));
        for (char& ch : text)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        Check(text == name);
        at += o[at];
    }
    Check(at + 2 * n == length);
}

// The segment: header and slots inside the used size; the data types.
void CheckSegment(const SegTables& t) {
    Check(t.directory_used <= t.directory_capacity);
    const std::uint8_t* d = t.rt->arena.At(t.directory, t.directory_capacity);
    const std::uint32_t header = le::Get16(d);
    Check(header >= kDirectoryHeadBytes && header <= t.directory_used &&
          (header - kDirectoryHeadBytes) % kDefSlotBytes == 0);
    for (std::uint32_t s = 2; s < header; s += kDefSlotBytes) {
        const std::uint32_t off = le::Get32(d + s), len = le::Get16(d + s + 4);
        Check(len == 0 || (off >= header && off + len <= t.directory_used));
    }
    const std::uint32_t list = le::Get32(d + kSelTypes), list_len = le::Get16(d + kSelTypes + 4);
    if (list_len == 0) return;
    Check(d[list] == 0);
    const std::uint32_t count = le::Get16(d + list + 1);
    std::uint32_t at = list + 3;
    for (std::uint32_t i = 0; i < count; ++i) {
        Check(at < list + list_len && d[at] >= 8 && at + d[at] <= list + list_len);
        const std::uint32_t slot = le::Get16(d + at + d[at] - 5);
        Check(slot >= kDirectoryHeadBytes && slot < header);
        const std::uint32_t len = le::Get16(d + slot + 4);
        if (len != 0) CheckDataType(t, d + le::Get32(d + slot), len);
        at += d[at];
    }
    Check(at == list + list_len);
}

// The chains of sets and variables: their ends and lengths.
struct Chains {
    std::uint32_t first[2] = {}, last[2] = {};
    bool operator==(const Chains&) const = default;
};
Chains DatabaseChains() {
    AdbSelect(kUnit);
    const AdbHandle* h = AdbCurrent();
    Check(h != nullptr);
    Chains c;
    for (int t = 0; t < 2; ++t) {
        c.first[t] = h->first[t];
        c.last[t] = h->last[t];
    }
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    Runtime rt(1 << 16);
    Runtime* previous = RtSetCurrent(&rt);
    Check(MakeWordArea(rt.arena, 64, &rt.symbols) && MakeWordArea(rt.arena, 128, &rt.code));
    rt.symbols.used = 48;
    rt.emit_index = 20;
    // The file symbol of the database (symbol 30): its unit in word 10.
    rt.arena.Put32(rt.symbols.Offset(30 + 4), 5);
    rt.arena.Put32(rt.symbols.Offset(30 + 10), kUnit);

    SegTables t;
    Check(fuzzseg::MakeLevel(rt, 600 + 64u * (data[0] >> 4), 64 + 32u * (data[0] >> 6), 16, &t));

    fuzzseg::Type(rt, "base", 8);
    for (const char* line : {"On", "off", "end"})
        fuzzseg::Type(rt, line, 0);
    Check(rt.error == 0 && !DefBlockOpen());
    const SegBytes base_object = SegEntryData(kSelTypes, SegFindNameIn(0, kSelTypes, "base"));
    Check(base_object.size() >= 2);
    const std::vector<std::uint8_t> base(base_object.begin(),
                                         base_object.begin() + le::Get16(base_object.data()));

    static constexpr int kKinds[] = {8, 8, 8, 10, 11, 12, 4, 6};
    const int kind = kKinds[data[0] & 7];
    const bool database = kind == 10 || kind == 11;
    if (database) {
        Check(AdbCreate(kUnit, kDatabase) == kAdbOk);
        Check(AdbAddSetEntry("rows", 4, nullptr) != 0);
        const std::uint32_t rows = AdbLookupName("rows", 4, 0);
        Check(AdbDefineVariable("v", nullptr, 1, &rows) != 0);
        Cs().names.reference = 30;
    }

    std::size_t at = 1;
    for (bool first = true; at <= size && (first || DefBlockOpen()); first = false) {
        std::size_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        const std::string line(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
        const Chains before = database ? DatabaseChains() : Chains();
        fuzzseg::Type(rt, line, first ? kind : 0);
        Check(rt.suspend_code == (DefBlockOpen() ? kSuspendDefineLines : 0));
        if (rt.error != 0) Check(!DefBlockOpen());
        if (database && rt.error != 0) Check(DatabaseChains() == before);
        CheckSegment(t);
        CheckTexts(t);
        const SegBytes now = SegEntryData(kSelTypes, SegFindNameIn(0, kSelTypes, "base"));
        Check(now.size() >= base.size() && std::equal(base.begin(), base.end(), now.begin()));
        rt.line_length = 3;
        std::memcpy(rt.line, "OFF", 3);
        rt.scan_position = 0;
        Check(SegFindNameKind("Base") == 2);
    }
    SegRegister(0, nullptr);
    rt.adb.reset();  // closes the database
    RtSetCurrent(previous);
    if (database) {
        std::remove(kDatabase);
        std::remove(kDatabaseSymbols);
    }
    return 0;
}
