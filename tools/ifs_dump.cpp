// Prints a store's directory, its root-set table, key sets and indexes (in
// the text IfsIndexDump writes), streams, record lists and tables.
//   ifs_dump <store file>
// The page size comes from the file: its length over the header's page count.
// A packed store (magic 32058) is shown as its inner level.
#include <cstdint>
#include <cstdio>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/store_dump.h"
#include "host/byte_order.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ifs_dump <store file>\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    std::uint8_t head[8];
    if (!f || std::fread(head, 1, 8, f) != 8) {
        std::fprintf(stderr, "ifs_dump: cannot read %s\n", argv[1]);
        if (f) std::fclose(f);
        return 1;
    }
    std::fclose(f);
    const std::uint32_t magic = le::Get32(head), pages = le::Get32(head + 4);
    const std::int64_t length = FileLength(argv[1]);
    if (pages == 0 || length % pages != 0) {
        std::fprintf(stderr, "ifs_dump: %s is not a store\n", argv[1]);
        return 1;
    }
    const int page_size = static_cast<int>(length / pages);
    IfsConfig* cfg = magic == kIfsMagicPacked ? IfsConfigCreate(0, page_size)
                                              : IfsConfigNew(500, page_size, 0, FileDriver());
    IfsStore* s = cfg ? IfsOpen(argv[1], cfg, kIfsReadOnly) : nullptr;
    if (!s) {
        std::fprintf(stderr, "ifs_dump: %s cannot be opened (error %d)\n", argv[1],
                     cfg ? cfg->error : 0);
        IfsConfigFree(cfg);
        return 1;
    }
    IfsDumpStore(s, stdout);
    IfsClose(s, nullptr);
    IfsConfigFree(cfg);
    return 0;
}
