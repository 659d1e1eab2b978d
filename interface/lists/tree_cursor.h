// Tree cursors: one current node of a path-keyed tree (foundation/storage/
// tree_store.h), moved among siblings, into and out of child lists, and
// through the whole outline in pre-order, forward and back, over every node
// or over the visible ones only (those not inside a collapsed node). The
// cursor keeps a label text of its own for any node, by kind and name number.
//
// A node's expanded flag is the free 16-bit word at byte 2 of its entry's
// prefix. The cursor names the tree and its current list by their tree
// handles and looks them up on every move: once the tree is freed every
// method fails with error 531; when the current list goes (its node was
// removed) the cursor starts again before the first node.
//
// Every method gives 0 when it moved and read the node there, -1 when it
// could not (the cursor then stays where the failed step left it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "interface/lists/list_sources.h"

struct KeySet;
struct RecList;

// The method slots, in the order language code numbers them.
enum class TreeMethod : int {
    kReset,
    kNextSibling,
    kLastNode,
    kLastVisible,
    kPrevSibling,
    kDescend,
    kJumpTo,
    kAscend,
    kNextNode,
    kNextVisible,
    kPrevNode,
    kPrevVisible,
};

// Names and labels keep at most this many characters.
inline constexpr int kTreeTextBytes = 254;

class TreeCursor {
  public:
    // Over the tree whose root list has tree handle `root`.
    explicit TreeCursor(std::uint32_t root) : root_(root), list_(root) {}

    // Any method but JumpTo.
    int Run(TreeMethod m);
    int Reset();
    int NextSibling() { return Sibling(+1); }
    int PrevSibling() { return Sibling(-1); }
    int Descend();
    int Ascend();
    int Last(bool visible_only);
    int Next(bool visible_only);
    int Prev(bool visible_only);
    // The entry of name number `number` and `kind` in the list of tree
    // handle `list`.
    int JumpTo(std::uint32_t number, std::uint32_t list, int kind);

    // Stores the flag in the current node's entry.
    int SetExpanded(bool expanded);
    // True when the current node is a branch whose child list holds nodes.
    bool HasChildren();
    // The current node's depth: 1 in the root list, one more per list
    // below it; 0 while on no node.
    int Level();
    // The current node's label; -1 when it is longer than kTreeTextBytes or
    // the cursor is on no node.
    int SetLabel(const std::string& text);
    // TreeAdd and TreeRemove on the tree (kind 1 node, 2 leaf). Removing
    // first steps to the previous visible node, and back to the next when the
    // removal fails; both stay on their node.
    int Add(const char* parent_path, const char* name, int kind);
    int Remove(const char* parent_path, const char* name, int kind);

    // The current node: kind 0 while on none.
    int kind() const { return kind_; }
    bool expanded() const { return expanded_; }
    std::uint32_t number() const { return number_; }
    const std::string& name() const { return name_; }
    const std::string& label() const { return label_; }
    std::uint32_t list() const { return list_; }
    std::uint32_t position() const { return pos_; }

    // The outline of this cursor's tree as a list source (made at first use,
    // freed with the cursor).
    ListSource* Outline();

  private:
    struct Entry {
        int kind = 0;
        int flag = 0;
        std::uint32_t word = 0;
        bool ok = false;
    };
    RecList* Root();
    RecList* List();
    static Entry Read(RecList* l, std::uint32_t n);
    static std::uint32_t First(RecList* l);
    // The child list of the node at record n (nullptr: none or empty).
    static RecList* Children(RecList* l, std::uint32_t n);
    int Sibling(int step);
    int ReadNode();
    void Clear();
    // Back onto the node of this number and kind, wherever it moved in its
    // list.
    void Refind(std::uint32_t number, int kind);

    std::uint32_t root_;
    std::uint32_t list_;
    std::uint32_t pos_ = 0;  // 0: before the first entry
    int kind_ = 0;
    bool expanded_ = false;
    std::uint32_t number_ = 0;
    std::string name_;
    std::string label_;
    std::map<std::uint32_t, std::string> labels_[2];  // nodes, leaves
    std::unique_ptr<ListSource> outline_;
};

// An outline: the visible nodes of a cursor's tree (those not inside a
// collapsed branch), in pre-order, as items 1..count of a list source; an
// item's text is the node's label, else its name. Moving to row n steps the
// cursor from the row it stands on when the cursor has not moved since,
// else from the first node; Count walks the visible nodes.
class OutlineSource : public ListSource {
  public:
    explicit OutlineSource(TreeCursor* cursor) : ListSource(kLsrcOutline), cursor_(cursor) {}
    int Goto(int part, std::int32_t n) override;
    std::int32_t Count(int part) override;
    std::string_view ItemText() override;

    TreeCursor& cursor() { return *cursor_; }
    // Puts the cursor on visible row n (0: before the first node); 0 done,
    // -1 when the row is not there (the row is then unknown).
    int MoveToRow(std::int32_t n);
    // The row the cursor stands on is unknown from now on.
    void Forget() { row_ = 0; }

  private:
    // The cursor still stands where the outline left it.
    bool StillOnRow() const;
    void NoteRow(std::int32_t n);

    TreeCursor* cursor_;
    std::int32_t row_ = 0;  // 0: unknown
    std::uint32_t row_list_ = 0, row_pos_ = 0;
};

// Cursors as handles of the runtime's tree-cursor table.
// TreeCursorCreate: a cursor before the first node of the tree whose root
// list has tree handle `root`; 0 (error 531) when it names no tree list.
std::uint32_t TreeCursorCreate(std::uint32_t root);
// The cursor of a handle; nullptr with error 531.
TreeCursor* TreeCursorUse(std::uint32_t handle);
// The same without setting the error word.
TreeCursor* TreeCursorFind(std::uint32_t handle);
// 0, or -1 with error 531.
int TreeCursorFree(std::uint32_t handle);
void TreeCursorFreeAll();
