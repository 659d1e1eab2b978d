#include "foundation/storage/tree_store.h"

#include <cassert>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/support/string_lib.h"
#include "host/base/byte_order.h"
#include "host/base/handle_table.h"

namespace {

constexpr int kPrefix = 8;
constexpr int kLink = -1;
// Lists nest no deeper than this; a damaged tree cannot recurse forever.
constexpr int kMaxTreeDepth = 256;

// ---- Handles: 32-bit words naming open lists and key sets ---------------

enum class Held { kList, kSet };

// A registered object: a tree's list (which the tree closes) or a name set
// (which the caller does). Registering an object again counts one more
// user of the same handle.
struct TreeEntry {
    Held kind;
    void* object;
    int refs;
    std::uint32_t tree;  // lists: the handle of their tree's root list
    // A root list: the handles of its name sets, for a tree freed after its
    // store closed (its records can no longer be read).
    std::uint32_t sets[2] = {0, 0};
};

struct Handles {
    std::mutex mu;
    host::HandleTable<TreeEntry> table{host::HandleKind::kTreeStore};
    std::unordered_map<void*, std::uint32_t> by_object;
};

Handles& TheHandles() {
    static Handles handles;
    return handles;
}

// The object's handle, registered when new (`tree`: its tree's root handle,
// 0 for the root itself); 0 when the table is full.
std::uint32_t Register(Held kind, void* object, std::uint32_t tree = 0) {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> lock(h.mu);
    auto it = h.by_object.find(object);
    if (it != h.by_object.end()) {
        TreeEntry* e = h.table.Find(it->second);
        assert(e != nullptr);
        ++e->refs;
        return it->second;
    }
    const std::uint32_t id = h.table.Add({kind, object, 1, tree, {0, 0}});
    if (id == 0) return 0;
    if (tree == 0 && kind == Held::kList) h.table.Find(id)->tree = id;
    h.by_object[object] = id;
    return id;
}

void Release(std::uint32_t id) {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> lock(h.mu);
    TreeEntry* e = h.table.Find(id);
    if (!e || --e->refs > 0) return;
    h.by_object.erase(e->object);
    h.table.Remove(id);
}

void* Lookup(std::uint32_t id, Held kind) {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> lock(h.mu);
    const TreeEntry* e = h.table.Find(id);
    return e && e->kind == kind ? e->object : nullptr;
}

std::uint32_t HandleOf(void* object) {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> lock(h.mu);
    auto it = h.by_object.find(object);
    return it == h.by_object.end() ? 0 : it->second;
}

// The handle of the tree a registered list belongs to, 0 when unregistered.
std::uint32_t TreeOf(std::uint32_t id) {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> lock(h.mu);
    const TreeEntry* e = h.table.Find(id);
    return e ? e->tree : 0;
}

void NoteSets(std::uint32_t root, std::uint32_t set2, std::uint32_t set3) {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> lock(h.mu);
    if (TreeEntry* e = h.table.Find(root)) {
        e->sets[0] = set2;
        e->sets[1] = set3;
    }
}

// Takes every list of a tree out of the table and gives them back, with
// the handles of its name sets.
std::vector<RecList*> TakeTreeLists(std::uint32_t tree, std::uint32_t sets[2]) {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> lock(h.mu);
    if (const TreeEntry* root = h.table.Find(tree)) {
        sets[0] = root->sets[0];
        sets[1] = root->sets[1];
    }
    std::vector<std::uint32_t> ids;
    std::vector<RecList*> lists;
    h.table.ForEach([&](std::uint32_t id, const TreeEntry& e) {
        if (e.kind == Held::kList && e.tree == tree) {
            ids.push_back(id);
            lists.push_back(static_cast<RecList*>(e.object));
        }
    });
    for (std::uint32_t id : ids) {
        h.by_object.erase(h.table.Find(id)->object);
        h.table.Remove(id);
    }
    return lists;
}

// ---- Records --------------------------------------------------------------

struct Rec {
    int kind = 0;            // signed 16-bit at prefix offset 0
    std::uint32_t word = 0;  // the data word
    bool ok = false;
};

Rec ReadRec(RecList* l, std::uint32_t n) {
    Rec r;
    if (n < 1 || n > l->count) return r;
    // The position says whether the move worked.
    (void)RecListGoto(l, n);
    if (l->position != n) return r;
    int len = 0;
    std::uint8_t* start = nullptr;
    const std::uint8_t* data = RecListGet(l, &len, &start, 0);
    if (!data || !start) return r;
    r.kind = le::GetS16(start);
    r.word = len >= 4 ? le::Get32(data) : 0;
    r.ok = true;
    return r;
}

void MakePrefix(std::uint8_t* p, int kind) {
    le::Put16(p, static_cast<std::uint16_t>(static_cast<std::int16_t>(kind)));
    le::Put16(p + 2, 0);
    le::Put32(p + 4, 0);
}

// Inserts a record after record `after` (0: first) and leaves the cursor on it.
bool InsertAfter(RecList* l, std::uint32_t after, int kind, std::uint32_t word) {
    if (after == 0 || l->count == 0)
        RecListBeforeFirst(l);
    else
        // The position says whether the move worked.
        (void)RecListGoto(l, after);
    if (after != 0 && l->position != after) return false;
    std::uint8_t prefix[kPrefix];
    std::uint8_t data[4];
    MakePrefix(prefix, kind);
    le::Put32(data, word);
    return RecListInsert(l, data, 4, prefix) == 0;
}

bool Rewrite(RecList* l, std::uint32_t n, int kind, std::uint32_t word) {
    // The position says whether the move worked.
    (void)RecListGoto(l, n);
    if (l->position != n) return false;
    std::uint8_t prefix[kPrefix];
    std::uint8_t data[4];
    MakePrefix(prefix, kind);
    le::Put32(data, word);
    return RecListReplace(l, data, 4, prefix) == 0;
}

bool IsRoot(RecList* l) {
    Rec r = ReadRec(l, 1);
    return r.ok && r.word == 0;
}

std::uint32_t FirstEntry(RecList* l) {
    return IsRoot(l) ? 4 : 2;
}

KeySet* SetOf(RecList* tree, int which) {
    Rec r = ReadRec(tree, static_cast<std::uint32_t>(which));
    return r.ok ? static_cast<KeySet*>(Lookup(r.word, Held::kSet)) : nullptr;
}

// The name number of a text in a set, 0 when absent or beyond the limit.
std::uint32_t FindName(KeySet* set, const char* name) {
    std::uint32_t n = 0;
    if (!set || !name || !*name) return 0;
    if (!KeySetFind(set, name, static_cast<int>(std::strlen(name)), 0, &n)) return 0;
    return n <= kTreeMaxNames ? n : 0;
}

// The name's number, adding it to the set when absent; 0 when the set is
// full (name numbers are 16-bit) or the add fails.
std::uint32_t AddName(KeySet* set, const char* name) {
    std::uint32_t n = FindName(set, name);
    if (n) return n;
    if (set->list->count >= kTreeMaxNames) return 0;
    n = KeySetAdd(set, name, static_cast<int>(std::strlen(name)), nullptr);
    return n <= kTreeMaxNames ? n : 0;
}

// Case-blind byte order of two names (upper-cased through the tables).
int CompareUpper(const std::string& a, const std::string& b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(StrCharUpper(a[i]));
        auto y = static_cast<unsigned char>(StrCharUpper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The record after which a new entry of that text goes in sorted order.
std::uint32_t TreeSortPosition(RecList* l, KeySet* set2, KeySet* set3, const std::string& text) {
    std::uint32_t n = FirstEntry(l);
    while (n <= l->count) {
        Rec r = ReadRec(l, n);
        if (!r.ok) break;
        if (r.kind == kTreeNode || r.kind == kTreeLeaf) {
            std::string other = KeySetKeyText(r.kind == kTreeNode ? set2 : set3, r.word);
            if (CompareUpper(other, text) >= 0) return n - 1;
        }
        n += r.kind == kTreeNode ? 2 : 1;
    }
    return l->count;
}

// Clamps a caller's position: the end when out of range, behind the link
// record when it names a node record.
std::uint32_t GivenPosition(RecList* l, int position, std::uint32_t first) {
    if (position < static_cast<int>(first) - 1 || static_cast<std::uint32_t>(position) > l->count ||
        position < 1)
        return l->count;
    auto p = static_cast<std::uint32_t>(position);
    Rec r = ReadRec(l, p);
    // Header records are no entries (a child list's header holds a name
    // number where entries hold their kind).
    if (p >= first && r.ok && r.kind == kTreeNode) ++p;
    return p;
}

// The record number of the first entry of that kind and number, 0 if none.
std::uint32_t FindEntry(RecList* l, int kind, std::uint32_t number) {
    std::uint32_t n = FirstEntry(l);
    while (n <= l->count) {
        Rec r = ReadRec(l, n);
        if (!r.ok) return 0;
        if (r.kind == kind && r.word == number) return n;
        n += r.kind == kTreeNode ? 2 : 1;
    }
    return 0;
}

// A new child list for the node at record `node` of `l`: header record
// {owner's number, 0 | parent list}; the link record behind the node gets
// {-1, 0 | child list}.
RecList* MakeChildList(RecList* l, std::uint32_t node, std::uint32_t number, bool new_link) {
    RecList* child = RecListCreate(l->store, kPrefix);
    if (!child) return nullptr;
    const std::uint32_t parent = HandleOf(l);
    const std::uint32_t id = Register(Held::kList, child, TreeOf(parent));
    bool ok = parent != 0 && id != 0 && InsertAfter(child, 0, static_cast<int>(number), parent);
    if (ok) ok = new_link ? InsertAfter(l, node, kLink, id) : Rewrite(l, node + 1, kLink, id);
    if (!ok) {
        // Give the pages back: the list is not reachable from the tree.
        while (child->count && RecListRewind(child) == 0)
            (void)RecListDelete(child);
        Release(id);
        (void)RecListClose(child, nullptr);
        return nullptr;
    }
    return child;
}

// Frees a list's subtree: closes (and, when destroying, empties, so that the
// pages return to the store) every child list, children first.
void FreeList(RecList* l, bool destroy, int depth) {
    if (depth < kMaxTreeDepth) {
        std::uint32_t n = FirstEntry(l);
        while (n <= l->count) {
            Rec r = ReadRec(l, n);
            if (!r.ok) break;
            if (r.kind == kTreeNode) {
                Rec link = ReadRec(l, n + 1);
                RecList* child = link.ok && link.kind == kLink
                                     ? static_cast<RecList*>(Lookup(link.word, Held::kList))
                                     : nullptr;
                if (child && child != l) FreeList(child, destroy, depth + 1);
                n += 2;
            } else {
                n += 1;
            }
        }
    }
    if (IsRoot(l)) {
        for (std::uint32_t rec : {2u, 3u}) {
            Rec r = ReadRec(l, rec);
            if (r.ok && Lookup(r.word, Held::kSet)) Release(r.word);
        }
    }
    if (destroy)
        while (l->count && RecListRewind(l) == 0)
            if (RecListDelete(l) != 0) break;
    std::uint32_t id = HandleOf(l);
    if (id) Release(id);
    // A failed write sets the store's error, which its sync and close report.
    (void)RecListClose(l, nullptr);
}

// The list that holds the entries under the parent path (the root for an
// empty path); nullptr when the parent is absent or has no children.
RecList* ParentList(RecList* tree, const char* parent_path, KeySet* set2) {
    if (!parent_path || !*parent_path) return tree;
    RecList* holder;
    std::uint32_t at, number;
    if (TreeResolvePath(tree, parent_path, set2, &holder, &at, &number) != 0 || at == 0)
        return nullptr;
    Rec link = ReadRec(holder, at + 1);
    if (!link.ok || link.kind != kLink) return nullptr;
    return static_cast<RecList*>(Lookup(link.word, Held::kList));
}

}  // namespace

TreeNodes::TreeNodes(RecList* list) : list_(list), next_(list ? FirstEntry(list) : 1) {}

bool TreeNodes::Next(TreeNode* out) {
    while (list_ && !damaged_ && next_ <= list_->count) {
        const std::uint32_t n = next_;
        const Rec r = ReadRec(list_, n);
        if (!r.ok) {
            damaged_ = true;
            return false;
        }
        next_ += r.kind == kTreeNode ? 2 : 1;
        if (r.kind != kTreeNode && r.kind != kTreeLeaf) continue;
        *out = TreeNode{.kind = r.kind, .number = r.word, .record = n};
        if (r.kind == kTreeNode) {
            const Rec link = ReadRec(list_, n + 1);
            if (link.ok && link.kind == kLink)
                out->children = static_cast<RecList*>(Lookup(link.word, Held::kList));
        }
        return true;
    }
    return false;
}

RecList* TreeListFromHandle(std::uint32_t handle) {
    return static_cast<RecList*>(Lookup(handle, Held::kList));
}

std::uint32_t TreeListHandle(RecList* list) {
    return list && Lookup(HandleOf(list), Held::kList) == list ? HandleOf(list) : 0;
}

KeySet* TreeSetFromHandle(std::uint32_t handle) {
    return static_cast<KeySet*>(Lookup(handle, Held::kSet));
}

RecList* TreeCreate(IfsStore* store, KeySet* set2, KeySet* set3) {
    if (!store || !set2 || !set3) return nullptr;
    RecList* root = RecListCreate(store, kPrefix);
    if (!root) return nullptr;
    const std::uint32_t id = Register(Held::kList, root);
    const std::uint32_t s2 = Register(Held::kSet, set2);
    const std::uint32_t s3 = Register(Held::kSet, set3);
    if (id != 0 && s2 != 0 && s3 != 0 && InsertAfter(root, 0, 0, 0) &&
        InsertAfter(root, 1, 0, s2) && InsertAfter(root, 2, 0, s3)) {
        NoteSets(id, s2, s3);
        return root;
    }
    while (root->count && RecListRewind(root) == 0)
        // The create fails; a failed delete sets the store's error.
        (void)RecListDelete(root);
    Release(s2);
    Release(s3);
    Release(id);
    (void)RecListClose(root, nullptr);
    return nullptr;
}

KeySet* TreeGetSet(RecList* tree, int which) {
    if (!tree || (which != 2 && which != 3)) return nullptr;
    return SetOf(tree, which);
}

int TreeResolvePath(RecList* list, const char* path, KeySet* set2, RecList** out_list,
                    std::uint32_t* out_position, std::uint32_t* out_number) {
    RecList* dummy_list;
    std::uint32_t dummy_pos, dummy_num;
    if (!out_list) out_list = &dummy_list;
    if (!out_position) out_position = &dummy_pos;
    if (!out_number) out_number = &dummy_num;
    *out_list = nullptr;
    *out_position = 0;
    *out_number = 0;
    if (!list || !path || !set2) return -1;
    const char* p = path;
    for (int depth = 0; *p && depth < kMaxTreeDepth; ++depth) {
        const char* slash = std::strchr(p, '/');
        std::string name = slash ? std::string(p, static_cast<std::size_t>(slash - p)) : p;
        std::uint32_t number = FindName(set2, name.c_str());
        if (number == 0) {
            *out_list = nullptr;
            *out_position = 0;
            *out_number = 0;
            return -1;
        }
        *out_number = number;
        *out_list = list;
        *out_position = 0;
        std::uint32_t n = 2;
        while (n <= list->count) {
            Rec r = ReadRec(list, n);
            if (!r.ok) break;
            if (r.kind == kTreeNode && r.word == number) {
                *out_position = n;
                break;
            }
            n += r.kind == kTreeNode ? 2 : 1;
        }
        if (*out_position == 0 || !slash || !slash[1]) return 0;
        Rec link = ReadRec(list, *out_position + 1);
        RecList* child = link.ok && link.kind == kLink
                             ? static_cast<RecList*>(Lookup(link.word, Held::kList))
                             : nullptr;
        p = slash + 1;
        if (!child) {
            // The next name cannot be under a node without children.
            std::uint32_t next = FindName(set2, std::string(p, std::strcspn(p, "/")).c_str());
            *out_position = 0;
            if (next == 0) {
                *out_list = nullptr;
                *out_number = 0;
                return -1;
            }
            *out_number = next;
            return 0;
        }
        list = child;
    }
    return 0;
}

int TreeAdd(RecList* tree, const char* parent_path, const char* name, int kind, int position) {
    if (!tree || !name || !*name) return -1;
    KeySet* set2 = SetOf(tree, 2);
    KeySet* set3 = SetOf(tree, 3);
    if (!set2 || !set3) return -1;
    const bool node = kind == kTreeNode;
    const bool top = !parent_path || !*parent_path;
    if (!node && top && FindName(set3, name) != 0) return -1;  // once in the whole set
    KeySet* set = node ? set2 : set3;

    RecList* l = tree;
    if (!top) {
        RecList* holder;
        std::uint32_t at, parent_number;
        if (TreeResolvePath(tree, parent_path, set2, &holder, &at, &parent_number) != 0 || at == 0)
            return -1;
        Rec link = ReadRec(holder, at + 1);
        if (!link.ok) return -1;
        l = link.kind == kLink ? static_cast<RecList*>(Lookup(link.word, Held::kList)) : nullptr;
        if (!l) {
            if (link.kind == kLink) return -1;  // a stale handle: the tree is damaged
            l = MakeChildList(holder, at, parent_number, false);
            if (!l) return -1;
        }
    }
    std::uint32_t number = AddName(set, name);
    if (number == 0) return -1;
    if (FindEntry(l, node ? kTreeNode : kTreeLeaf, number) != 0) return -1;

    const std::uint32_t first = top ? 4 : 2;
    std::uint32_t after = position == -1
                              ? TreeSortPosition(l, set2, set3, KeySetKeyText(set, number))
                              : GivenPosition(l, position, first);
    if (after < first - 1) after = first - 1;
    if (!InsertAfter(l, after, node ? kTreeNode : kTreeLeaf, number)) return -1;
    if (!node) return 0;
    if (top) {
        if (MakeChildList(l, after + 1, number, true)) return 0;
    } else if (InsertAfter(l, after + 1, 0, 0)) {
        return 0;
    }
    // Without its link record the node would break the list: take it out.
    // The add fails (-1); a failed undo sets the store's error.
    (void)RecListGoto(l, after + 1);
    (void)RecListDelete(l);
    return -1;
}

int TreeRemove(RecList* tree, const char* parent_path, const char* name, int kind) {
    if (!tree || !name) return -1;
    KeySet* set2 = SetOf(tree, 2);
    KeySet* set3 = SetOf(tree, 3);
    const bool node = kind == kTreeNode;
    std::uint32_t number = FindName(node ? set2 : set3, name);
    if (!set2 || number == 0) return -1;
    RecList* l = ParentList(tree, parent_path, set2);
    if (!l) return -1;
    std::uint32_t n = FindEntry(l, node ? kTreeNode : kTreeLeaf, number);
    if (n == 0) return -1;
    if (node) {
        Rec link = ReadRec(l, n + 1);
        RecList* child = link.ok && link.kind == kLink
                             ? static_cast<RecList*>(Lookup(link.word, Held::kList))
                             : nullptr;
        if (child && child != l) FreeList(child, true, 1);
        // The position says whether the move worked.
        (void)RecListGoto(l, n + 1);
        // A failed delete sets the store's error, which its sync and close report.
        if (l->position == n + 1) (void)RecListDelete(l);
    }
    // The position says whether the move worked.
    (void)RecListGoto(l, n);
    if (l->position != n) return -1;
    return RecListDelete(l) == 0 ? 0 : -1;
}

int TreeRemoveEverywhere(RecList* tree, const char* name, int kind) {
    if (!tree || !name) return -1;
    KeySet* set2 = SetOf(tree, 2);
    KeySet* set3 = SetOf(tree, 3);
    if (!set2 || !set3 || set2->list->count == 0) return -1;
    if (FindName(kind == kTreeNode ? set2 : set3, name) == 0) return -1;
    const std::uint32_t names = set2->list->count;
    for (std::uint32_t n = 1; n <= names && n <= kTreeMaxNames; ++n) {
        std::string group = KeySetKeyText(set2, n);
        // A group name with a "/" would walk deeper than the top level.
        if (group.empty() || group.find('/') != std::string::npos) continue;
        // A group that does not hold the name refuses, as expected.
        (void)TreeRemove(tree, group.c_str(), name, kind);
    }
    return 0;
}

void TreeFree(RecList** list) {
    if (!list || !*list) return;
    RecList* l = *list;
    *list = nullptr;
    if (!l->open.level_closed) {
        FreeList(l, false, 0);
        return;
    }
    // The store closed first (and wrote the lists): its records cannot be
    // read, so the tree's lists are found through their handles.
    const std::uint32_t id = HandleOf(l);
    if (id == 0 || TreeOf(id) != id) {
        Release(id);
        // A failed write sets the store's error, which its sync and close report.
        (void)RecListClose(l, nullptr);
        return;
    }
    std::uint32_t sets[2] = {0, 0};
    for (RecList* member : TakeTreeLists(id, sets))
        // A failed write sets the store's error, which its sync and close report.
        (void)RecListClose(member, nullptr);
    Release(sets[0]);
    Release(sets[1]);
}
