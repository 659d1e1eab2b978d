// EngIfs driven by random operation numbers and operand blocks over a small
// arena: each step of the input is an operation number and its operands,
// each operand a word taken from a pool of live values (handles made so far,
// addresses of result cells, of buffers and of variables holding buffer
// addresses), a small number, four raw bytes, or a text. Every returned
// stack pointer must lie within the block; the sanitizers watch every write.
// Names of files are never given: stores are memory stores. Every list
// source op 40 reports made must be one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/base/byte_order.h"
#include "interface/fuzz/engine_fuzz_input.h"
#include "interface/lists/list_sources.h"
#include "interface/tests/installed_lists.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/eng_ifs.h"

namespace {

constexpr std::uint32_t kArenaBytes = 1 << 18;
constexpr std::uint32_t kValueWords = 4096;
constexpr std::uint32_t kStackWords = 512;  // at the top of the value area
constexpr std::uint32_t kCells = 16;        // result cells from value word 16

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    Runtime rt(kArenaBytes);
    Runtime* previous = RtSetCurrent(&rt);
    if (!MakeWordArea(rt.arena, kValueWords, &rt.values)) std::abort();
    rt.values.used = 64;
    const std::uint32_t stack = rt.values.Offset(kValueWords - kStackWords, kStackWords);

    // The pool: result cells, buffers, refs to buffers, a configuration and
    // a memory store (made through the engine itself).
    std::vector<std::uint32_t> pool;
    for (std::uint32_t i = 0; i < kCells; ++i)
        pool.push_back(rt.values.Offset(16 + i));
    for (std::uint32_t bytes : {8u, 64u, 1024u}) {
        const std::uint32_t at = rt.arena.Allocate(bytes);
        pool.push_back(at);
        const std::uint32_t ref = rt.values.Offset(32 + static_cast<std::uint32_t>(pool.size()));
        rt.arena.Put32(ref, at);
        pool.push_back(ref);
    }
    auto run = [&](std::uint32_t op, const std::vector<std::uint8_t>& block) {
        if (!block.empty())
            std::memcpy(rt.arena.At(stack, static_cast<std::uint32_t>(block.size())), block.data(),
                        block.size());
        rt.stack_end = stack + static_cast<std::uint32_t>(block.size());
        const std::uint32_t after = EngIfs(op, stack);
        if (after < stack || after > rt.stack_end) std::abort();
        // A list source made by op 40 is one of kind 5 over some records.
        std::uint32_t made = 0;
        if (op == 40 && after == stack + 8 && rt.error == 0) {
            std::uint32_t res = 0;
            rt.arena.Get32(stack + 4, &res);
            rt.arena.Get32(res, &made);
            ListSource* ls = made != 0 ? LsrcFind(made) : nullptr;
            if (made != 0 && (!ls || ls->kind() != kLsrcRecordList || ls->Count(0) < 1))
                std::abort();
        }
        rt.error = 0;
        // Whatever the cells received may be a handle or an address.
        for (std::uint32_t i = 0; i < kCells; ++i) {
            std::uint32_t v = 0;
            rt.arena.Get32(rt.values.Offset(16 + i), &v);
            if (v != 0 && pool.size() < 256) pool.push_back(v);
        }
    };
    const std::uint32_t cell = rt.values.Offset(16);
    run(48, enginefuzz::Words({512, 8, cell}));  // a configuration into cell 0
    std::uint32_t config = 0;
    rt.arena.Get32(cell, &config);
    {
        std::vector<std::uint8_t> b = enginefuzz::Words({2, 0});  // mode 2, an empty name
        b.push_back(0);
        const std::vector<std::uint8_t> tail = enginefuzz::Words({config, rt.values.Offset(17)});
        b.insert(b.end(), tail.begin(), tail.end());
        run(16, b);
    }

    enginefuzz::Input in(data, size);
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const std::uint32_t op = in.Byte() % 70;
        const int count = in.Byte() % 7;
        // Never a file name: stores are memory stores.
        const bool names_file = op == 16 || op == 18 || op == 37;
        const std::vector<std::uint8_t> block = enginefuzz::Operands(in, count, pool, names_file);
        if (block.size() > kStackWords * 4) break;
        run(op, block);
    }

    IfsEngineCloseAll();
    RtSetCurrent(previous);
    return 0;
}
