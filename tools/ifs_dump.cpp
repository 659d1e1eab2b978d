// Prints a store's directory, its root-set table, key sets and indexes (in
// the text IfsIndexDump writes), streams, record lists and tables.
//   ifs_dump <store file>
// The page size comes from the file: its length over the header's page count
// (or the store's journal, when a writer died and left one: opening rolls
// the file back). A packed store (magic 32058) is shown as its inner level,
// of the page size its first inner page shows. Each entry is shown as what
// it is (store_dump.h). A store open for writing elsewhere is refused as
// busy: try again once it is closed.
// Exit status: 0 when everything read; 1 when the file is refused, cannot be
// read or holds damage (the dump marks it "damaged:"), saying why on stderr;
// 2 for a wrong command line.
#include <cstdint>
#include <cstdio>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/pack_driver.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/slotted_page.h"
#include "foundation/storage/store_dump.h"
#include "host/base/byte_order.h"

namespace {

// Says why the store was refused; gives the exit status.
int Refused(const char* name, IfsConfig* cfg) {
    std::fprintf(stderr, "ifs_dump: %s cannot be opened: %s (error %d: %s)\n", name,
                 cfg->reason ? cfg->reason : "refused", cfg->error, IfsErrorText(cfg->error));
    IfsConfigFree(cfg);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ifs_dump <store file>\n");
        return 2;
    }
    const char* name = argv[1];
    std::FILE* f = std::fopen(name, "rb");
    std::uint8_t head[8];
    if (!f || std::fread(head, 1, 8, f) != 8) {
        std::fprintf(stderr, "ifs_dump: cannot read %s\n", name);
        if (f) std::fclose(f);
        return 1;
    }
    std::fclose(f);
    const std::uint32_t magic = le::Get32(head), pages = le::Get32(head + 4);
    if (magic != kIfsMagicData && magic != kIfsMagicPacked) {
        std::fprintf(stderr,
                     "ifs_dump: %s is not a store: its first word is %u, no store's magic\n", name,
                     magic);
        return 1;
    }
    const std::int64_t length = FileLength(name);
    int page_size = IfsJournalPageSize(FileDriver(), name);
    if (page_size == 0) {
        if (pages == 0 || length % pages != 0) {
            std::fprintf(stderr,
                         "ifs_dump: %s is not a store: its length of %lld bytes is no whole "
                         "number of the %u pages its header counts\n",
                         name, static_cast<long long>(length), pages);
            return 1;
        }
        const std::int64_t size = length / pages;
        if (size < 64 || size > kSlotPageMaxSize) {
            std::fprintf(stderr,
                         "ifs_dump: %s is not a store: its length over the %u pages its header "
                         "counts gives pages of %lld bytes\n",
                         name, pages, static_cast<long long>(size));
            return 1;
        }
        page_size = static_cast<int>(size);
    }
    // A packed store's inner page size is what its first inner page, record
    // 1 of the outer level's list 4, unpacks to.
    int inner = 0;
    if (magic == kIfsMagicPacked) {
        IfsConfig* outer = IfsConfigNew(500, page_size, 0, FileDriver());
        IfsStore* s = outer ? IfsOpen(name, outer, kIfsReadOnly) : nullptr;
        if (outer && !s) return Refused(name, outer);
        if (RecList* l = s ? RecListOpen(s, 4) : nullptr) {
            inner = PackDrvPageSize(l);
            // The dump only reads.
            (void)RecListClose(l, nullptr);
        }
        if (s) (void)IfsClose(s, nullptr);
        IfsConfigFree(outer);
        // Unknown: the usual quarter, which the open below may refuse.
        if (inner == 0) inner = page_size / 4;
    }
    IfsConfig* cfg = IfsConfigNew(500, page_size, inner, FileDriver());
    if (!cfg) {
        std::fprintf(stderr,
                     "ifs_dump: %s cannot be read: pages of %d bytes cannot hold packed pages of "
                     "%d bytes\n",
                     name, page_size, inner);
        return 1;
    }
    IfsStore* s = IfsOpen(name, cfg, kIfsReadOnly);
    if (!s) return Refused(name, cfg);
    const int rc = IfsDumpStore(s, stdout);
    std::fflush(stdout);
    (void)IfsClose(s, nullptr);
    IfsConfigFree(cfg);
    if (rc != 0) {
        std::fprintf(stderr,
                     "ifs_dump: %s holds damage (error %d: %s); see the lines \"damaged:\"\n", name,
                     rc, IfsErrorText(rc));
        return 1;
    }
    return 0;
}
