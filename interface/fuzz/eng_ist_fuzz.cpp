// EngIst (with EngIfs beside it, which makes the record lists) driven by
// random operation numbers and operand blocks over a small arena, with a
// tree of a memory store and a few symbols: each step is an engine, an
// operation number and its operands, each operand a word from a pool of
// live values (handles made so far, the tree's, addresses of result cells,
// of buffers and of words holding buffer addresses, symbol indexes), a small
// number, four raw bytes, or a text. Every returned stack pointer must lie
// within the block; the sanitizers watch every write. Lists, trees and
// cursors are freed and closed in any order the input gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"
#include "host/base/byte_order.h"
#include "interface/fuzz/engine_fuzz_input.h"
#include "interface/lists/eng_ist.h"
#include "interface/tests/installed_lists.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/engines/eng_ifs.h"

namespace {

constexpr std::uint32_t kArenaBytes = 1 << 18;
constexpr std::uint32_t kValueWords = 4096;
constexpr std::uint32_t kSymbolWords = 512;
constexpr std::uint32_t kCodeWords = 64;
constexpr std::uint32_t kStackWords = 512;  // at the top of the value area
constexpr std::uint32_t kCells = 16;        // result cells from value word 16

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    Runtime rt(kArenaBytes);
    Runtime* previous = RtSetCurrent(&rt);
    if (!MakeWordArea(rt.arena, kValueWords, &rt.values) ||
        !MakeWordArea(rt.arena, kSymbolWords, &rt.symbols) ||
        !MakeWordArea(rt.arena, kCodeWords, &rt.code))
        std::abort();
    rt.values.used = 64;
    rt.code.used = 20;
    const std::uint32_t stack = rt.values.Offset(kValueWords - kStackWords, kStackWords);

    // Symbols: a set of 3 elements (words 10..19, its member list at 40) on
    // the chain of sets, and a 2 x 2 text array (words 60..) with its data
    // at value word 100.
    const std::uint32_t set = 12;
    SetSymWord(set, symw::kSetElements, 3);
    SetSymWord(set, symw::kSetMemberList, 40);
    SetSymWord(set, symw::kSetCapacity, 3);
    const std::uint32_t array = 62;
    SetSymWord(array, symw::kVarSize, 4);
    SetSymWord(array, symw::kVarDataAddress, 100);
    SetSymWord(array, symw::kVarTypeRecord, 80);
    SetSymWord(80, symw::kTypeCode, 4);
    SetSymWord(array, symw::kVarDims, 2);
    SetSymWord(array, symw::kVarFirstDimension, -2);
    SetSymWord(array, symw::kVarFirstDimension + 1, static_cast<std::int32_t>(set));
    rt.symbols.used = 100;
    rt.arena.Put32(rt.code.Offset(10), set);

    // A tree of a memory store with a node and two leaves.
    IfsConfig* config = IfsConfigCreate(32, 1024);
    IfsStore* store = IfsCreate(nullptr, config, 2);
    KeySet* set2 = KeySetCreate(store, 1, 0, 0);
    KeySet* set3 = KeySetCreate(store, 1, 0, 0);
    RecList* root = TreeCreate(store, set2, set3);
    if (!root || TreeAdd(root, "", "node", kTreeNode, -1) < 0 ||
        TreeAdd(root, "node", "leaf", kTreeLeaf, -1) < 0 ||
        TreeAdd(root, "", "top", kTreeLeaf, -1) < 0)
        std::abort();

    std::vector<std::uint32_t> pool = {set, array, TreeListHandle(root)};
    for (std::uint32_t i = 0; i < kCells; ++i)
        pool.push_back(rt.values.Offset(16 + i));
    for (std::uint32_t bytes : {8u, 64u, 300u}) {
        const std::uint32_t at = rt.arena.Allocate(bytes);
        pool.push_back(at);
        const std::uint32_t ref = rt.values.Offset(32 + static_cast<std::uint32_t>(pool.size()));
        rt.arena.Put32(ref, at);
        pool.push_back(ref);
    }
    auto run = [&](bool ist, std::uint32_t op, const std::vector<std::uint8_t>& block) {
        if (!block.empty())
            std::memcpy(rt.arena.At(stack, static_cast<std::uint32_t>(block.size())), block.data(),
                        block.size());
        rt.stack_end = stack + static_cast<std::uint32_t>(block.size());
        const std::uint32_t after = ist ? EngIst(op, stack) : EngIfs(op, stack);
        if (after < stack || after > rt.stack_end) std::abort();
        rt.error = 0;
        rt.io_status = 0;
        for (std::uint32_t i = 0; i < kCells; ++i) {
            std::uint32_t v = 0;
            rt.arena.Get32(rt.values.Offset(16 + i), &v);
            if (v != 0 && pool.size() < 256) pool.push_back(v);
        }
    };
    // A configuration, a memory store and a list of EngIfs.
    const std::uint32_t cell = rt.values.Offset(16);
    run(false, 48, enginefuzz::Words({512, 8, cell}));
    std::uint32_t ifs_config = 0;
    rt.arena.Get32(cell, &ifs_config);
    {
        std::vector<std::uint8_t> b = enginefuzz::Words({2, 0});
        b.push_back(0);
        const std::vector<std::uint8_t> tail =
            enginefuzz::Words({ifs_config, rt.values.Offset(17)});
        b.insert(b.end(), tail.begin(), tail.end());
        run(false, 16, b);
    }

    enginefuzz::Input in(data, size);
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const std::uint8_t head = in.Byte();
        // Mostly EngIst; EngIfs for its list operations (16 to 27, 40).
        const bool ist = head % 4 != 0;
        std::uint32_t op = ist ? in.Byte() % 44 : 16 + in.Byte() % 26;
        if (!ist && op > 27) op = 40;
        // No statement runs and no file opens here.
        if (ist && (op == 10 || op == 29)) continue;
        if (!ist && (op == 16 || op == 18)) op = 20;
        const int count = in.Byte() % 9;
        const std::vector<std::uint8_t> block = enginefuzz::Operands(in, count, pool, false);
        if (block.size() > kStackWords * 4) break;
        // Now and then the tree goes under its cursors.
        if (ist && op == 43 && root) TreeFree(&root);
        run(ist, op, block);
    }

    IstEngineFreeAll();
    IfsEngineCloseAll();
    if (root) TreeFree(&root);
    (void)KeySetClose(set2, nullptr);
    (void)KeySetClose(set3, nullptr);
    (void)IfsClose(store, nullptr);
    IfsConfigFree(config);
    RtSetCurrent(previous);
    return 0;
}
