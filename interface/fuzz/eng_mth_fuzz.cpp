// EngMth with random operation numbers and operand blocks over a small
// arena: every read, write and handle is checked, nothing leaks. The first
// byte picks the operation; the rest is the operand block, laid at the top
// of one arena block (so a read past it is the stack's end). Operations
// that reach the network, start programs or make result databases (a file
// of their own per name) are left out; files are made in a directory of the
// run's own.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interface/fuzz/fuzz_support.h"
#include "interface/tests/installed_lists.h"
#include "runtime/core/runtime_state.h"
#include "runtime/engines/eng_mth.h"
#include "search/bridge/engine_editor.h"
#include "search/bridge/status_library.h"

namespace {

char g_dir[] = "/tmp/eng_mth_fuzz-XXXXXX";

bool InWorkDirectory() {
    static const bool done = [] {
        if (!fuzzsup::EnterWorkDirectory(g_dir)) return false;
        // The engine calls the interface's services upward: a use here links
        // them in ahead of the runtime's library.
        if (HtmlGetPlainText(nullptr, nullptr, nullptr, 0) != 1 ||
            LsrcCopyToArray(nullptr, 0, 0) != -1)
            return false;
        setenv("PELINAR_STATUS_DIR", g_dir, 1);
        setenv("PELINAR_REGISTRY_DIR", g_dir, 1);
        return true;
    }();
    return done;
}

bool Excluded(std::uint32_t op) {
    return op == 36 || op == 41 || op == 42 || op == 55 || op == 65;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096 || !InWorkDirectory()) return 0;
    const std::uint32_t op = data[0] % 66;
    if (Excluded(op)) return 0;
    Runtime rt(16384);
    Runtime* previous = RtSetCurrent(&rt);
    // A few blocks the operands may name as buffers and results.
    const std::uint32_t sp = fuzzsup::OperandBlock(
        rt, data + 1, static_cast<std::uint32_t>(size - 1), {4u, 8u, 64u, 1024u});
    if (sp != 0) {
        const std::uint32_t end = EngMth(op, sp);
        if (end < sp || end > rt.stack_end) abort();
        // A second operation on what the first left, for handles it made.
        EngMth(data[0] % 2 == 0 ? 21 : 26, sp);
    }
    EngMthFreeAll();
    search::FreeEngineEditSets();
    UnloadStatusLibrary();
    RtSetCurrent(previous);
    return 0;
}
