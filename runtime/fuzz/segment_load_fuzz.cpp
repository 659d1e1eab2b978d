// The fuzz input is a segment record (first byte even: the harness writes a
// sound index whose one key, the main segment's, points at the record that
// the rest of the input is) or a whole segment unit (first byte odd). The
// main segment is loaded as at start-up, loaded again by its key, its value
// words read and written back: a damaged record must give error codes,
// never a crash, a hang or a write outside the runtime's memory.
#include <cstdint>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "runtime/core/runtime_state.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/segments/segment_store.h"
#include "runtime/session/session.h"
#include "runtime/tests/session_doubles.h"

namespace {

constexpr int kUnit = 1;
constexpr std::size_t kMaxInput = 1 << 20;
constexpr std::int32_t kLeafAt = 2;
constexpr std::int32_t kRecordAt = kLeafAt + 42;

void Clear() {
    Rt().error = 0;
    Rt().io_status = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    // The compiler's name lookup: a symbol of every name.
    CompilerCalls.CmpLookupName = [](std::int32_t name, int) {
        return static_cast<std::uint32_t>(name) % 64;
    };
    static IfsConfig* config = IfsConfigCreate(16, 4096);
    SessSetAreaSizes({config, 8192, 8192, 8192});
    if (SessCreateMain(0, 2048, 64, 256) != 0) return 0;
    std::vector<std::uint8_t> unit;
    if (data[0] % 2 == 0) {
        // Words 0-1 (root = the leaf), the leaf: one PackedName key.
        std::vector<std::int32_t> words(kRecordAt, 0);
        words[1] = kLeafAt;
        words[kLeafAt] = 1;       // one entry
        words[kLeafAt + 1] = -1;  // the last leaf
        words[kLeafAt + 2] = static_cast<std::int32_t>(kSegMainKey);
        words[kLeafAt + 2 + 20] = kRecordAt;  // its record
        unit.resize(words.size() * 4);
        for (std::size_t i = 0; i < words.size(); ++i)
            for (int b = 0; b < 4; ++b)
                unit[4 * i + b] =
                    static_cast<std::uint8_t>(static_cast<std::uint32_t>(words[i]) >> (8 * b));
    }
    unit.insert(unit.end(), data + 1, data + size);
    IfsStore* store = IfsCreate(nullptr, config, kIfsInnermost);
    IfsStream* st = store ? IfsStreamCreate(store) : nullptr;
    const int n = static_cast<int>(unit.size());
    if (st && (n == 0 || IfsStreamWrite(st, unit.data(), n) == n) &&
        UnitAttachStream(kUnit, st) == 0) {
        SegStoreOp(-1);
        Clear();
        Runtime& rt = Rt();
        const std::uint32_t ops = rt.code.capacity - 4;
        AreaPut(rt.code, ops, static_cast<std::int32_t>(kSegMainKey));
        AreaPut(rt.code, ops + 1, 0);
        rt.operand_pointer = ops;
        SegStoreOp(2);
        Clear();
        rt.operand_pointer = ops;
        SegStoreOp(4);
        Clear();
        SegStoreOp(-2);
        Clear();
    } else if (st) {
        IfsStreamClose(st);
    }
    SessShutdown();
    if (store) IfsClose(store, nullptr);
    return 0;
}
