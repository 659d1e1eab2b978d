// Tree stores are built from names and paths read from user specification and
// group files: any sequence of additions, removals and path lookups with any
// names must keep the tree walkable, its entries in case-blind order when
// added at the sorted place, and close without leaks. Input: a sequence of
// operations, each an opcode byte, a position byte, then a parent path and a
// name separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"
#include "foundation/support/string_lib.h"
#include "host/base/byte_order.h"

namespace {

std::string Text(KeySet* set, std::uint32_t n) {
    int len = 0;
    const std::uint8_t* p = KeySetGet(set, n, &len);
    if (!p) std::abort();  // every entry names a member of its set
    std::string s(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
    for (char& c : s)
        c = StrCharUpper(c);
    return s;
}

// Walks a list as a reader of the records would; checks the record layout
// and, when every entry went to its sorted place, the order.
void Walk(RecList* l, KeySet* set2, KeySet* set3, bool root, bool sorted, int depth) {
    if (depth > 64) std::abort();
    std::uint32_t n = root ? 4 : 2;
    std::string previous;
    while (n <= l->count) {
        RecListGoto(l, n);
        int len = 0;
        std::uint8_t* start = nullptr;
        std::uint8_t* data = RecListGet(l, &len, &start, 0);
        if (!data || len != 4) std::abort();
        int kind = le::GetS16(start);
        std::uint32_t number = le::Get32(data);
        if (kind != kTreeNode && kind != kTreeLeaf) std::abort();
        std::string text = Text(kind == kTreeNode ? set2 : set3, number);
        if (sorted && text < previous) std::abort();
        previous = text;
        if (kind == kTreeNode) {
            if (n + 1 > l->count) std::abort();
            RecListGoto(l, n + 1);
            data = RecListGet(l, &len, &start, 0);
            if (!data) std::abort();
            std::uint32_t child = le::Get32(data);
            if (child) {
                RecList* c = TreeListFromHandle(child);
                if (!c || le::GetS16(start) != -1) std::abort();
                Walk(c, set2, set3, false, sorted, depth + 1);
            }
            n += 2;
        } else {
            n += 1;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    IfsConfig* cfg = IfsConfigCreate(16, 4096);
    IfsStore* store = IfsCreate(nullptr, cfg, 0);
    KeySet* set2 = store ? KeySetCreate(store, 1, 0, 0) : nullptr;
    KeySet* set3 = store ? KeySetCreate(store, 1, 0, 0) : nullptr;
    RecList* tree = set2 && set3 ? TreeCreate(store, set2, set3) : nullptr;
    if (tree) {
        bool sorted = true;
        std::size_t i = 0;
        while (i + 2 <= size) {
            const int op = data[i] % 6;
            const int pos = data[i + 1] == 255 ? -1 : static_cast<int>(data[i + 1] % 16);
            i += 2;
            std::string parts[2];
            for (std::string& part : parts) {
                while (i < size && data[i] != 0 && part.size() < 64)
                    part.push_back(static_cast<char>(data[i++]));
                if (i < size) ++i;
            }
            const char* parent = parts[0].empty() ? nullptr : parts[0].c_str();
            switch (op) {
                case 0:
                case 1:
                    if (TreeAdd(tree, parent, parts[1].c_str(), op == 0 ? 1 : 2, pos) == 0 &&
                        pos != -1)
                        sorted = false;
                    break;
                case 2:
                case 3:
                    TreeRemove(tree, parent, parts[1].c_str(), op == 2 ? 1 : 2);
                    break;
                case 4:
                    TreeRemoveEverywhere(tree, parts[1].c_str(), data[i - 1] & 1 ? 1 : 2);
                    break;
                default: {
                    RecList* l = nullptr;
                    std::uint32_t at = 0, number = 0;
                    TreeResolvePath(tree, parts[1].c_str(), set2, &l, &at, &number);
                    if (at != 0 && (!l || at > l->count)) std::abort();
                    break;
                }
            }
        }
        Walk(tree, set2, set3, true, sorted, 0);
        TreeFree(&tree);
    }
    if (set2) KeySetClose(set2, nullptr);
    if (set3) KeySetClose(set3, nullptr);
    if (store) IfsClose(store, nullptr);
    IfsConfigFree(cfg);
    return 0;
}
