// Path-keyed tree store: a working hierarchy of named nodes and leaves
// addressed by paths of names separated by "/". Names live in two key sets
// (set 2 node names, set 3 leaf names); the tree's records hold their record
// numbers ("name numbers"). Every list of the tree is a record list with an
// 8-byte prefix:
//
//   PREFIX OFFSET  SIZE  FIELD
//   0              2     kind, signed 16-bit (1 node, 2 leaf, -1 link with a
//                        child list, 0 header or link without one)
//   2              2     free (0); a reader may keep a flag here
//   4              4     second word, 0
//
// Root list records:
//   RECORD  PREFIX  DATA (one 32-bit word)
//   1       {0, 0}  0: no parent
//   2       {0, 0}  handle of set 2 (node names)
//   3       {0, 0}  handle of set 3 (leaf names)
//   4 ...           the top-level entries
//
// Child list records:
//   1       {name number of the owning node, 0}   handle of the parent list
//   2 ...           the entries under that node
//
// Entries, in one case-blind alphabetical order of nodes and leaves when
// added at the sorted place:
//   node    {1, 0}  its name number, followed by its link record:
//           {-1, 0} handle of its child list, or {0, 0} 0 while it has none
//           (top-level nodes get their child list at once)
//   leaf    {2, 0}  its name number
//
// Handles are 32-bit handles of a process-wide host::HandleTable
// (HandleKind::kTreeStore) of open lists and key sets, valid while the tree
// is open; a stale handle, or one of another table, resolves to nothing.
// Name numbers are at most 32767 per set.
#pragma once

#include <cstdint>
#include <memory>

struct IfsStore;
struct KeySet;
struct RecList;

inline constexpr int kTreeNode = 1;
inline constexpr int kTreeLeaf = 2;
inline constexpr std::uint32_t kTreeMaxNames = 32767;

// A new tree (root list with its three header records) in the store over the
// given name sets; nullptr on failure.
[[nodiscard]] RecList* TreeCreate(IfsStore* store, KeySet* set2, KeySet* set3);

// The key set of root record 2 or 3; nullptr for another number.
KeySet* TreeGetSet(RecList* tree, int which);

// The open list or key set a handle word names, nullptr when stale.
RecList* TreeListFromHandle(std::uint32_t handle);
// The handle of an open list of a tree (a root list's too), 0 for a list of
// no tree.
std::uint32_t TreeListHandle(RecList* list);
KeySet* TreeSetFromHandle(std::uint32_t handle);

// Walks a path of node names from `list`. Each name must be in set 2 (else
// every out is 0 and -1 is given). For each name the list is scanned from
// record 2 for a node of that number: *out_list is the list scanned,
// *out_position the node's record (0 when absent, which ends the walk with
// result 0), *out_number the name's number; the walk continues in the node's
// child list. An empty path gives 0 with every out 0.
[[nodiscard]] int TreeResolvePath(RecList* list, const char* path, KeySet* set2, RecList** out_list,
                                  std::uint32_t* out_position, std::uint32_t* out_number);

// Adds a node (kind 1) or leaf (any other kind) under the node at the parent
// path, or at the top level when the path is empty or null. The name joins
// its set when absent. position -1: the sorted place; otherwise the record
// after which to insert (top level: below 3 or above the count means the end;
// under a node: 0 or above the count means the end; a position on a node
// record means behind its link record). Refused (-1): a top-level node that
// exists, a top-level leaf whose name is already in set 3, an entry of the
// same kind and name under the same node, an absent parent, a full name set.
[[nodiscard]] int TreeAdd(RecList* tree, const char* parent_path, const char* name, int kind,
                          int position);

// Removes the first leaf (kind 2) or node (kind 1; with its whole subtree,
// whose pages go back to the store) of that name from under the node at the
// parent path, or from the top level. -1 when the name is not in its set or
// no such entry is there.
[[nodiscard]] int TreeRemove(RecList* tree, const char* parent_path, const char* name, int kind);

// For every name of set 2, in record order, removes the entry from under the
// top-level node of that name. 0, or -1 when set 2 is empty or the name is not
// in its set.
[[nodiscard]] int TreeRemoveEverywhere(RecList* tree, const char* name, int kind);

// Closes the child lists of every node of the list recursively, then the list
// itself, releases their handles (and, for a root, those of its name sets)
// and clears *list. The records stay in the store.
void TreeFree(RecList** list);

// An entry of a tree list as a walk sees it.
struct TreeNode {
    int kind = 0;                 // kTreeNode or kTreeLeaf
    std::uint32_t number = 0;     // name number: in set 2 for a node, set 3 for a leaf
    std::uint32_t record = 0;     // its record in the list
    RecList* children = nullptr;  // a node's child list, nullptr while it has none
};

// Walks the entries of one tree list in record order: the top level of a
// root list, or the entries under a node (whose own nodes it does not
// enter). Records that are no entry are passed over.
class TreeNodes {
  public:
    explicit TreeNodes(RecList* list);
    // The next entry into *out; false at the end, or at a record that
    // cannot be read (then Damaged()).
    bool Next(TreeNode* out);
    bool Damaged() const { return damaged_; }

  private:
    RecList* list_;
    std::uint32_t next_;
    bool damaged_ = false;
};

// Owns a tree's root list: TreeFree when it goes.
struct TreeCloser {
    void operator()(RecList* root) const { TreeFree(&root); }
};
using TreePtr = std::unique_ptr<RecList, TreeCloser>;
