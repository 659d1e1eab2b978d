#include "runtime/files/block_btree.h"

#include <algorithm>
#include <cstring>

#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/files/file_units.h"

namespace {

constexpr int kKeyArea = kNodeWords - 2;

struct Shape {
    int k = 1;  // key words
    int m = 0;  // entries per node
};

struct NodeEntry {
    std::int32_t key[kMaxKeyWords];
    std::int32_t pointer;
};

// Up to m + 1 entries while a node overflows.
struct Entries {
    int n = 0;
    NodeEntry e[kKeyArea / 2 + 1];
};

struct Node {
    std::int32_t w[kNodeWords] = {};

    int Count() const { return w[0]; }
    bool Leaf() const { return w[1] != 0; }
    std::int32_t* Key(const Shape& s, int i) { return w + 2 + i * s.k; }
    const std::int32_t* Key(const Shape& s, int i) const { return w + 2 + i * s.k; }
    std::int32_t& Pointer(const Shape& s, int i) { return w[2 + s.m * s.k + i]; }
    std::int32_t Pointer(const Shape& s, int i) const { return w[2 + s.m * s.k + i]; }
};

bool ShapeOf(int keylen, Shape* s) {
    s->k = keylen > 0 ? (keylen - 1) / 4 + 1 : 1;
    s->m = kKeyArea / (s->k + 1);
    if (s->m < 2) {
        RtSetError(kErrKeyWidth);
        return false;
    }
    return true;
}

void Normalise(const std::int32_t* in, int keylen, const Shape& s, std::int32_t* out) {
    std::copy(in, in + s.k, out);
    if (keylen == -2) {
        out[0] = static_cast<std::int32_t>(WidenPackedName(static_cast<std::uint32_t>(out[0])));
    } else if (keylen > 0) {
        const int tail = keylen - 4 * (s.k - 1);  // bytes used in the last word
        if (tail < 4) {
            const std::uint32_t mask = (1u << (8 * tail)) - 1;
            out[s.k - 1] =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(out[s.k - 1]) & mask);
        }
        if (out[0] == 0) out[0] = ' ';
    }
}

int Compare(const std::int32_t* a, const std::int32_t* b, int k) {
    for (int i = 0; i < k; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

int Status(int status) {
    Rt().io_status = status;
    return status;
}

// Reads and checks the node at pos; leaves it in the index block.
int ReadNode(int unit, std::uint32_t pos, const Shape& s, Node* node) {
    if (pos == 0) return Status(kIoDamaged);
    if (UnitReadWords(unit, node->w, kNodeWords, pos) != 0) return Rt().io_status;
    std::copy(node->w, node->w + kNodeWords, Rt().index_block);
    const int n = node->Count();
    if (n < 0 || n > s.m || (!node->Leaf() && n == 0)) return Status(kIoDamaged);
    return 0;
}

int WriteNode(int unit, std::uint32_t pos, const Node& node) {
    return UnitWriteWords(unit, node.w, kNodeWords, pos) == 0 ? 0 : Rt().io_status;
}

int AppendNode(int unit, const Node& node, std::uint32_t* pos) {
    if (UnitAppendWords(unit, node.w, kNodeWords, pos) != 0) return Rt().io_status;
    // A node at position 0 could never be told from "none".
    return *pos == 0 ? Status(kIoDamaged) : 0;
}

// Inner nodes are few (about one for every 14 leaves) and read by nearly
// every operation. Appended among the leaves, each would hold a page of
// leaves in the cache beside it; so they are taken from runs of node slots
// appended together, whose pages hold little else. Each run a unit takes is
// twice the last, up to kInnerRunNodes, so that a small tree wastes little.
// Slots a run holds unused when the unit closes stay as zero words that no
// node points to.
constexpr int kInnerRunNodes = 48;

int AppendInner(int unit, const Node& node, std::uint32_t* pos) {
    if (unit < 1 || unit > kMaxUnit || Rt().units[unit].kind != kUnitBlock)
        return AppendNode(unit, node, pos);
    FileUnit& u = Rt().units[unit];
    if (u.spare_next != 0 && u.spare_end - u.spare_next >= kNodeWords) {
        *pos = u.spare_next;
        u.spare_next += kNodeWords;
        return WriteNode(unit, *pos, node);
    }
    if (int st = AppendNode(unit, node, pos)) return st;
    const int run = std::min(kInnerRunNodes, std::max(1, u.spare_run * 2));
    u.spare_run = run;
    if (run == 1) return 0;
    if (UnitAppendFill(unit, (run - 1) * kNodeWords, 0) == 0)
        return Rt().io_status != 0 ? Rt().io_status : Status(kIoFailed);
    u.spare_next = *pos + kNodeWords;
    u.spare_end = *pos + static_cast<std::uint32_t>(run * kNodeWords);
    return 0;
}

// Appends a node that becomes the tree's root.
int AppendRoot(int unit, const Node& node, std::uint32_t* root) {
    std::uint32_t pos;
    if (int st = node.Leaf() ? AppendNode(unit, node, &pos) : AppendInner(unit, node, &pos))
        return st;
    *root = pos;
    return 0;
}

void Gather(const Node& node, const Shape& s, Entries* out) {
    out->n = node.Count();
    for (int i = 0; i < out->n; ++i) {
        std::copy(node.Key(s, i), node.Key(s, i) + s.k, out->e[i].key);
        out->e[i].pointer = node.Pointer(s, i);
    }
}

void InsertEntry(Entries* all, int slot, const std::int32_t* key, const Shape& s,
                 std::int32_t pointer) {
    for (int i = all->n; i > slot; --i)
        all->e[i] = all->e[i - 1];
    std::copy(key, key + s.k, all->e[slot].key);
    all->e[slot].pointer = pointer;
    ++all->n;
}

// Node `node` keeps its link word and takes entries [from, to) of `all`.
void Scatter(const Entries& all, int from, int to, const Shape& s, Node* node) {
    const std::int32_t link = node->w[1];
    *node = Node{};
    node->w[0] = to - from;
    node->w[1] = link;
    for (int i = from; i < to; ++i) {
        std::copy(all.e[i].key, all.e[i].key + s.k, node->Key(s, i - from));
        node->Pointer(s, i - from) = all.e[i].pointer;
    }
}

// The leaf's smallest key changed: every parent entry on the path that leads
// to it takes the new key, upward while the entry is its node's first.
int CopyUp(int unit, const BTreePath& path, const Shape& s, const std::int32_t* key) {
    for (int lvl = path.levels - 2; lvl >= 0; --lvl) {
        Node node;
        if (int st = ReadNode(unit, path.position[lvl], s, &node)) return st;
        const int idx = path.index[lvl];
        if (idx >= node.Count()) return Status(kIoDamaged);
        std::copy(key, key + s.k, node.Key(s, idx));
        if (int st = WriteNode(unit, path.position[lvl], node)) return st;
        if (idx != 0) break;
    }
    return 0;
}

// Adds the entry (key, pointer) after entry `after` of the inner node at path
// level lvl; above the root a new root is made.
int InsertInParent(int unit, const BTreePath& path, int lvl, const Shape& s,
                   const std::int32_t* key, std::int32_t pointer, std::uint32_t* root) {
    if (lvl < 0) {
        // The first entry takes the old root's smallest key: a key of 0 there
        // would send every key below 0 (negative numbers, names from 2^31,
        // texts of high bytes) to the first child, wherever it belongs.
        Node old_root;
        if (int st = ReadNode(unit, path.position[0], s, &old_root)) return st;
        Node top;
        top.w[0] = 2;
        std::copy(old_root.Key(s, 0), old_root.Key(s, 0) + s.k, top.Key(s, 0));
        top.Pointer(s, 0) = static_cast<std::int32_t>(path.position[0]);
        std::copy(key, key + s.k, top.Key(s, 1));
        top.Pointer(s, 1) = pointer;
        return AppendRoot(unit, top, root);
    }
    Node node;
    if (int st = ReadNode(unit, path.position[lvl], s, &node)) return st;
    const int slot = path.index[lvl] + 1;
    if (node.Leaf() || slot > node.Count()) return Status(kIoDamaged);
    Entries all;
    Gather(node, s, &all);
    InsertEntry(&all, slot, key, s, pointer);
    if (all.n <= s.m) {
        Scatter(all, 0, all.n, s, &node);
        return WriteNode(unit, path.position[lvl], node);
    }
    // Full. An entry that belongs at the end starts a node of its own, so
    // ascending keys leave every inner node full; any other splits in half.
    const int keep = slot == s.m ? s.m : (s.m + 1) / 2;
    Node fresh;
    Scatter(all, keep, all.n, s, &fresh);
    if (keep != s.m) {
        Scatter(all, 0, keep, s, &node);
        if (int st = WriteNode(unit, path.position[lvl], node)) return st;
    }
    std::uint32_t pos;
    if (int st = AppendInner(unit, fresh, &pos)) return st;
    return InsertInParent(unit, path, lvl - 1, s, fresh.Key(s, 0), static_cast<std::int32_t>(pos),
                          root);
}

int Descend(int unit, const std::int32_t* key, const Shape& s, std::uint32_t root, BTreePath* path,
            Node* leaf) {
    path->levels = 0;
    std::uint32_t pos = root;
    for (;;) {
        if (path->levels == kMaxTreeDepth) return Status(kIoDamaged);
        Node& node = *leaf;
        if (int st = ReadNode(unit, pos, s, &node)) return st;
        const int n = node.Count();
        int idx = n - 1;
        int match = 1;
        if (n == 0) {
            idx = 0;
            match = -1;
        }
        for (int i = 0; i < n; ++i) {
            const int c = Compare(node.Key(s, i), key, s.k);
            if (c == 0) {
                idx = i;
                match = 0;
                break;
            }
            if (c > 0) {
                idx = i == 0 ? 0 : i - 1;
                match = i == 0 ? -1 : 1;
                break;
            }
        }
        const int lvl = path->levels++;
        path->position[lvl] = pos;
        path->index[lvl] = idx;
        path->match[lvl] = match;
        if (node.Leaf()) return 0;
        const std::int32_t child = node.Pointer(s, idx);
        if (child <= 0) return Status(kIoDamaged);
        pos = static_cast<std::uint32_t>(child);
    }
}

// The leaf at the end of `path` takes the entry; overflow as described above.
int InsertInLeaf(int unit, const BTreePath& path, const Shape& s, const std::int32_t* key,
                 std::int32_t pointer, std::uint32_t* root) {
    const int L = path.levels - 1;
    Node leaf;
    if (int st = ReadNode(unit, path.position[L], s, &leaf)) return st;
    const int slot = path.match[L] == 1 ? path.index[L] + 1 : path.index[L];
    if (slot > leaf.Count()) return Status(kIoDamaged);
    Entries all;
    Gather(leaf, s, &all);
    InsertEntry(&all, slot, key, s, pointer);
    if (all.n <= s.m) {
        Scatter(all, 0, all.n, s, &leaf);
        if (int st = WriteNode(unit, path.position[L], leaf)) return st;
        return slot == 0 ? CopyUp(unit, path, s, key) : 0;
    }

    const NodeEntry& over = all.e[s.m];  // the entry that no longer fits
    const std::int32_t next = leaf.w[1];
    if (next <= 0) {
        // The last leaf: a new last leaf takes the overflow, and the old one
        // is rewritten only where it changed (for ascending keys: its link).
        Node fresh;
        fresh.w[1] = -1;
        Scatter(all, s.m, all.n, s, &fresh);
        std::uint32_t pos;
        if (int st = AppendNode(unit, fresh, &pos)) return st;
        Scatter(all, 0, s.m, s, &leaf);
        leaf.w[1] = static_cast<std::int32_t>(pos);
        if (int st = WriteNode(unit, path.position[L], leaf)) return st;
        if (slot == 0)
            if (int st = CopyUp(unit, path, s, key)) return st;
        return InsertInParent(unit, path, L - 1, s, over.key, static_cast<std::int32_t>(pos), root);
    }

    Node right;
    if (int st = ReadNode(unit, static_cast<std::uint32_t>(next), s, &right)) return st;
    if (!right.Leaf()) return Status(kIoDamaged);
    if (right.Count() < s.m && right.Count() > 0) {
        // Room next door: the overflow becomes the right leaf's first entry.
        BTreePath rpath;
        Node probe;
        std::int32_t first[kMaxKeyWords];
        std::copy(right.Key(s, 0), right.Key(s, 0) + s.k, first);
        if (int st = Descend(unit, first, s, *root, &rpath, &probe)) return st;
        if (rpath.levels != path.levels || rpath.position[L] != static_cast<std::uint32_t>(next) ||
            rpath.match[L] != 0 || rpath.index[L] != 0)
            return Status(kIoDamaged);
        Scatter(all, 0, s.m, s, &leaf);
        if (int st = WriteNode(unit, path.position[L], leaf)) return st;
        if (slot == 0)
            if (int st = CopyUp(unit, path, s, key)) return st;
        Entries moved;
        Gather(right, s, &moved);
        InsertEntry(&moved, 0, over.key, s, over.pointer);
        Scatter(moved, 0, moved.n, s, &right);
        if (int st = WriteNode(unit, static_cast<std::uint32_t>(next), right)) return st;
        return CopyUp(unit, rpath, s, over.key);
    }

    // Both full: split the leaf in half; the new leaf follows it in the chain.
    const int keep = (s.m + 1) / 2;
    Node fresh;
    fresh.w[1] = next;
    Scatter(all, keep, all.n, s, &fresh);
    std::uint32_t pos;
    if (int st = AppendNode(unit, fresh, &pos)) return st;
    Scatter(all, 0, keep, s, &leaf);
    leaf.w[1] = static_cast<std::int32_t>(pos);
    if (int st = WriteNode(unit, path.position[L], leaf)) return st;
    if (slot == 0)
        if (int st = CopyUp(unit, path, s, key)) return st;
    return InsertInParent(unit, path, L - 1, s, fresh.Key(s, 0), static_cast<std::int32_t>(pos),
                          root);
}

// Shared start of every operation: the shape and the normalised key.
bool Prepare(const std::int32_t* key, int keylen, Shape* s, std::int32_t* norm) {
    if (!ShapeOf(keylen, s)) return false;
    Normalise(key, keylen, *s, norm);
    return true;
}

}  // namespace

int BTreeKeyWords(int keylen) {
    Shape s;
    return ShapeOf(keylen, &s) ? s.k : 0;
}

int BTreeNodeEntries(int keylen) {
    Shape s;
    return ShapeOf(keylen, &s) ? s.m : 0;
}

void BTreeTextKey(const char* text, int keylen, std::int32_t* words) {
    const int k = keylen > 0 ? (keylen - 1) / 4 + 1 : 1;
    std::uint8_t bytes[4 * kMaxKeyWords + 4] = {};
    std::memcpy(bytes, text, static_cast<std::size_t>(std::min(keylen, 4 * kMaxKeyWords)));
    for (int i = 0; i < k && i < kMaxKeyWords; ++i)
        words[i] = le::GetS32(bytes + 4 * i);
}

namespace {

// The leaf where a key lies or would lie, and the path to it.
struct FoundKey {
    Shape s;
    BTreePath path;
    Node leaf;
    int last = 0;  // the leaf's level
};

// Shared start of the lookups: 0, the status, or -1 for a key width.
int FindLeaf(int unit, const std::int32_t* key, int keylen, std::uint32_t root, FoundKey* f) {
    std::int32_t norm[kMaxKeyWords];
    if (!Prepare(key, keylen, &f->s, norm)) return -1;
    if (root == 0) return Status(kIoNoRoot);
    if (int st = Descend(unit, norm, f->s, root, &f->path, &f->leaf)) return st;
    f->last = f->path.levels - 1;
    return 0;
}

}  // namespace

int BTreeDescend(int unit, const std::int32_t* key, int keylen, std::uint32_t root,
                 BTreePath* path) {
    FoundKey f;
    const int st = FindLeaf(unit, key, keylen, root, &f);
    *path = f.path;
    return st;
}

int BTreeLookup(int unit, const std::int32_t* key, int keylen, std::uint32_t root,
                std::int32_t* pointer) {
    *pointer = 0;
    FoundKey f;
    if (int st = FindLeaf(unit, key, keylen, root, &f)) return st;
    if (f.leaf.Count() > 0) *pointer = f.leaf.Pointer(f.s, f.path.index[f.last]);
    return Status(f.path.match[f.last] == 0 ? 0 : kIoKeyAbsent);
}

int BTreeReplace(int unit, const std::int32_t* key, int keylen, std::uint32_t root,
                 std::int32_t pointer) {
    FoundKey f;
    if (int st = FindLeaf(unit, key, keylen, root, &f)) return st;
    if (f.path.match[f.last] != 0) return Status(kIoKeyAbsent);
    f.leaf.Pointer(f.s, f.path.index[f.last]) = pointer;
    return WriteNode(unit, f.path.position[f.last], f.leaf);
}

int BTreeInsert(int unit, const std::int32_t* key, int keylen, std::uint32_t* root,
                std::int32_t pointer) {
    Shape s;
    std::int32_t norm[kMaxKeyWords];
    if (!Prepare(key, keylen, &s, norm)) return -1;
    Rt().io_status = 0;
    if (*root == 0) {
        Node leaf;
        leaf.w[0] = 1;
        leaf.w[1] = -1;
        std::copy(norm, norm + s.k, leaf.Key(s, 0));
        leaf.Pointer(s, 0) = pointer;
        return AppendRoot(unit, leaf, root);
    }
    BTreePath path;
    Node leaf;
    if (int st = Descend(unit, norm, s, *root, &path, &leaf)) return st;
    if (path.match[path.levels - 1] == 0) return Status(kIoKeyPresent);
    return InsertInLeaf(unit, path, s, norm, pointer, root);
}

int BTreeInsertKey(int unit, const std::int32_t* key, int keylen, std::int32_t pointer,
                   std::uint32_t root_position) {
    if (BTreeKeyWords(keylen) == 0) return kErrKeyWidth;
    std::int32_t word = 0;
    const bool read = UnitReadWords(unit, &word, 1, root_position) == 0;
    if (!read || word < 0) {
        if (read) Rt().io_status = kIoDamaged;
        RtSetError(kErrRootRead);
        return kErrRootRead;
    }
    auto root = static_cast<std::uint32_t>(word);
    if (BTreeInsert(unit, key, keylen, &root, pointer) != 0) {
        RtSetError(kErrKeyInsert);
        return kErrKeyInsert;
    }
    word = static_cast<std::int32_t>(root);
    if (UnitWriteWords(unit, &word, 1, root_position) != 0) {
        RtSetError(kErrRootWrite);
        return kErrRootWrite;
    }
    return 0;
}
