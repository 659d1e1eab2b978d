// Opens a store file made of the fuzz input and walks everything in it:
// directory entries as tables, lists and key sets, then writes a little and
// closes. A damaged store must give error codes, never a crash or a hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_index.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/rec_table.h"

namespace {

std::string StorePath() {
    static std::string path = "/tmp/store_open_fuzz." + std::to_string(getpid()) + ".ifs";
    return path;
}

void Walk(IfsStore* s) {
    const std::uint32_t entries = IfsDirCount(s);
    for (std::uint32_t e = 4; e <= entries && e < 64; ++e) {
        if (RecTable* t = RecTableOpen(s, e)) {
            for (std::uint32_t n = 1; n <= t->count && n <= 50; ++n)
                RecTableSlot(t, n, 0);
            RecTableClose(t, nullptr);
        }
        if (RecList* l = RecListOpen(s, e)) {
            int len;
            for (std::uint32_t i = 0; i < 200 && RecListGet(l, &len, nullptr, 0); ++i)
                if (RecListForward(l, 1) != 0) break;
            RecListGoto(l, l->count / 2);
            RecListBack(l, 3);
            RecListGet(l, &len, nullptr, 0);
            RecListClose(l, nullptr);
        }
        if (KeySet* ks = KeySetOpen(s, e)) {
            int len;
            for (std::uint32_t n = 1; n <= ks->list->count && n <= 20; ++n) {
                std::uint8_t* k = KeySetGet(ks, n, &len);
                if (k && len > 0 && len < 256) {
                    std::string key(reinterpret_cast<char*>(k), len);
                    if (ks->index->key_kind >= 1)
                        KeySetFind(ks, key.data(), len, 0, nullptr);
                    else if (len >= 8)
                        KeySetFind(ks, key.data(), ks->index->key_kind, 0, nullptr);
                }
            }
            if (ks->index->key_kind >= 1) KeySetAdd(ks, "fuzz", 4, nullptr);
            KeySetClose(ks, nullptr);
        }
    }
    if (RecList* l = RecListCreate(s, 2)) {
        for (int i = 0; i < 20; ++i)
            RecListInsert(l, "some data", 9, nullptr);
        RecListClose(l, nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string path = StorePath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    // The first byte picks a single-level store of 1024-byte pages or a
    // packed store of 4096-byte pages.
    IfsConfig* cfg = (data[0] & 1) ? IfsConfigCreate(kIfsMinCachePages, 4096)
                                   : IfsConfigNew(kIfsMinCachePages, 1024, 0, FileDriver());
    if (IfsStore* s = IfsOpen(path.c_str(), cfg, 0)) {
        Walk(s);
        IfsClose(s, nullptr);
    }
    IfsConfigFree(cfg);
    std::remove(path.c_str());
    return 0;
}
