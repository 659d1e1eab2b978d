// The fuzz input is a whole "Pelinar.vxc". It goes through start-up's path:
// the file opened as a store (read-write, else read-only; a file that is no
// store is refused), its stream 4 attached as unit 1, the main segment
// loaded into the main session, the entry procedure's name and the first
// preferences read, and at the end the value words written back. A damaged
// file must give error codes, never a crash, a hang or a write outside the
// runtime's memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/storage/ifs_store.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/session/session.h"
#include "runtime/startup/startup.h"

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

// A file of this process's own for the input.
const std::string& InputPath() {
    static const std::string path = "/tmp/interface_load_fuzz_" + std::to_string(getpid()) + ".vxc";
    return path;
}

bool WriteInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput || !WriteInput(data, size)) return 0;
    static IfsConfig* config = IfsConfigCreate(16, 4096);
    SessSetAreaSizes({config, 65536, 65536, 65536});
    if (SessCreateMain(0, 8192, 256, 1024) != 0) return 0;
    StartupState& s = RtState();
    bool damaged = false;
    s.interface = RtOpenInterfaceFile(InputPath().c_str(), config, &damaged);
    if (s.interface != nullptr && RtLoadInterface()) {
        char name[kPackedNameTextMax + 1] = {};
        DecodePackedName(name, static_cast<std::uint32_t>(RtEntryName()));
        // What start-up takes of the first preferences: their bytes read.
        volatile std::uint32_t sum = 0;
        for (const std::uint8_t b : SegObjectAddress(s.preferences))
            sum = sum + b;
        Rt().error = 0;
        RtSaveInterfaceValues();
    }
    s.preferences = 0;
    SessShutdown();
    if (s.interface != nullptr) static_cast<void>(IfsClose(s.interface, nullptr));
    s.interface = nullptr;
    s.interface_stream = nullptr;
    std::remove(InputPath().c_str());
    return 0;
}
