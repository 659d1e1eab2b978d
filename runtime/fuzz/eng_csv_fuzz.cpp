// The fuzz input is a run of network engine calls over a small arena: each
// call is an operation byte, a block length byte and the block, laid at the
// top of the operand stack. A block word "BUF" + k names the language
// buffer k (of 1 to 200 bytes), so that calls reach past the address checks.
// Whatever the blocks hold, a call must consume only its block and write
// only inside the arena: an error code, never a crash or a stray write.
// Codes that would reach the registry, the network or a file (17, 22, 25)
// are left to the tests; without the transport started, conversations
// answer at once.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/net/dial_up.h"
#include "runtime/core/arena.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/eng_csv.h"

namespace {

constexpr std::uint32_t kArenaBytes = 1 << 16;
constexpr std::uint32_t kStackBytes = 1000;
constexpr int kBuffers = 4;
constexpr std::uint32_t kBufferBytes[kBuffers] = {1, 8, 129, 200};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Runtime rt(kArenaBytes);
    RtSetCurrent(&rt);
    if (!MakeWordArea(rt.arena, 1024, &rt.values)) std::abort();
    rt.values.used = 11;
    std::uint32_t buffers[kBuffers];
    for (int i = 0; i < kBuffers; ++i) {
        buffers[i] = rt.arena.Allocate(kBufferBytes[i]);
        if (buffers[i] == 0) std::abort();
        std::memset(rt.arena.At(buffers[i], kBufferBytes[i]), 'a' + i, kBufferBytes[i]);
    }
    const std::uint32_t base = rt.values.Offset(rt.values.used, kStackBytes / 4);
    if (base == 0) std::abort();
    rt.stack_end = base + kStackBytes;

    std::size_t at = 0;
    for (int calls = 0; calls < 64 && at + 2 <= size; ++calls) {
        std::uint32_t op = data[at];
        const std::uint32_t length = data[at + 1];
        at += 2;
        const std::uint32_t n = static_cast<std::uint32_t>(length < size - at ? length : size - at);
        const std::uint32_t sp = rt.stack_end - n;
        std::uint8_t* block = rt.arena.At(sp, n > 0 ? n : 1);
        if (n > 0) std::memcpy(block, data + at, n);
        at += n;
        for (std::uint32_t w = 0; w + 4 <= n; ++w) {
            if (block[w] == 'B' && block[w + 1] == 'U' && block[w + 2] == 'F') {
                rt.arena.Put32(sp + w, buffers[block[w + 3] % kBuffers]);
            }
        }
        if (op == 17 || op == 22 || op == 25) op = 19;
        rt.error = 0;
        const std::uint32_t end = EngCsv(op, sp);
        if (end < sp || end > rt.stack_end) std::abort();
        if (op > 25 && end != sp) std::abort();
    }
    UnloadRasApi();
    RtSetCurrent(nullptr);
    return 0;
}
