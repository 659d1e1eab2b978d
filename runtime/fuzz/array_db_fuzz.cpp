// The fuzz input is an array database: a 4-byte little-endian length L, the
// L bytes of its symbol file, then the bytes of its data file. The database
// is opened, its names looked up, its chain of variables walked with their
// descriptions, sets and the sets' word lists, objects opened through the
// cache, and sets and variables defined and lists appended on top of
// whatever the files hold; a damaged file must give the failure results,
// never a crash, a hang or a read or write outside.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/page_stream.h"
#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/files/array_db.h"

namespace {

constexpr std::size_t kMaxFile = 1 << 18;
constexpr int kMaxChain = 64;
constexpr int kMaxWords = 256;

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void Exercise(AdbHandle* h) {
    for (const char* name : {"a", "price", "v", "kept"})
        for (int table : {0, 1, 5, 19})
            AdbLookupName(name, static_cast<int>(std::strlen(name)), table);

    std::uint32_t first_set = 0;
    std::uint32_t pos = h->first[1];
    for (int step = 0; pos != 0 && step < kMaxChain; ++step) {
        std::uint32_t rec[kAdbVariableWords];
        if (AdbReadRecord(h->variables, pos, rec, kAdbVariableWords) != 0) break;
        std::uint32_t text[kMaxWords];
        if (rec[adbv::kDescription] != 0)
            AdbReadRecord(h->texts, rec[adbv::kDescription], text, kMaxWords);
        const std::uint32_t dims = std::min<std::uint32_t>(rec[adbv::kDims], kAdbMaxDims);
        for (std::uint32_t d = 0; d < dims; ++d) {
            std::uint32_t entry[kAdbSetEntryWords];
            if (AdbReadRecord(h->sets, rec[adbv::kFirstSet + d], entry, kAdbSetEntryWords) != 0)
                continue;
            if (first_set == 0) first_set = rec[adbv::kFirstSet + d];
            const std::uint32_t head = entry[adbs::kVariables];
            const std::uint32_t length = AdbPageFirstWord(h->data, head);
            std::uint32_t words[kMaxWords];
            AdbListRead(h->data, head, 1, words,
                        static_cast<int>(std::min<std::uint32_t>(length, kMaxWords)));
            AdbTreeWalk(h->data, head, length);
            AdbTreeWalk(h->data, head, length / 2 + 1);
        }
        pos = rec[adbv::kNext];
    }
    for (int kind = 0; kind <= 5; ++kind)
        for (std::uint32_t id : {1u, 4u, 5u, 17u, 18u, 40u})
            AdbObjectOpen(id, kind, nullptr);

    AdbDefineVariable("fz", "a description", first_set ? 1 : 0, &first_set);
    AdbDefineVariable(nullptr, nullptr, 0, nullptr);
    // Sets chained behind whatever chain table 0 holds.
    const std::uint32_t set = AdbAddSetEntry("fzset", 3, "four");
    AdbAddSetEntry(nullptr, 0, nullptr);
    AdbDefineVariable("fzv", nullptr, set ? 1 : 0, &set);
    std::uint32_t words[300];
    for (std::uint32_t i = 0; i < 300; ++i)
        words[i] = i;
    for (std::uint32_t head : {2u, 3u, h->data->page_count})
        AdbListAppend(h->data, head, words, 300);
    const std::uint32_t fresh = AdbListCreate(h->data);
    AdbListAppend(h->data, fresh, words, 300);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t sym_size = le::Get32(data);
    if (sym_size > size - 4 || sym_size > kMaxFile || size - 4 - sym_size > kMaxFile) return 0;
    static const std::string base = "/tmp/array_db_fuzz_" + std::to_string(::getpid());
    const std::string path = base + ".dat";
    const std::string sym = base + ".sym";
    if (!WriteFile(sym, data + 4, sym_size) ||
        !WriteFile(path, data + 4 + sym_size, size - 4 - sym_size))
        return 0;
    {
        Runtime rt(1 << 16);
        RtSetCurrent(&rt);
        if (AdbOpen(1, path.c_str(), 0) == kAdbOk) {
            Exercise(AdbCurrent());
            AdbClose();
        }
        RtSetCurrent(nullptr);
    }
    std::remove(path.c_str());
    std::remove(sym.c_str());
    return 0;
}
