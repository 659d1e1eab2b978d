// The object store reader on any file: the input is written as a ".bin"
// file and opened for reading; every object listed is found by its name and
// read whole and in parts. A damaged store is refused or read within its
// objects, never past them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interface/images/bin_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/bin_store_fuzz_" + std::to_string(getpid()) + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    BinStore* store = BinStoreOpen(path.c_str(), true);
    if (store != nullptr) {
        int n = 0;
        for (const BinEntry& e : BinStoreList(store)) {
            if (++n > 64) break;
            BinObject o;
            if (!BinStoreFind(store, e.name.c_str(), &o)) continue;
            std::vector<std::uint8_t> bytes;
            if (o.size <= (1u << 20)) (void)BinStoreReadAll(store, o, &bytes);
            std::uint8_t part[7];
            (void)BinStoreRead(store, o, o.size / 2, part, sizeof part);
            (void)BinStoreRead(store, o, o.size, part, 1);  // past it: refused
        }
        BinStoreClose(store);
    }
    std::remove(path.c_str());
    return 0;
}
