/*
 * Walks a tree kept in linked record lists and presents its visible entries as a list of numbered
 * rows. A cursor holds a list handle and a position in that list, plus a copy of the entry found
 * there; ReadNode refreshes the copy after a move. The moves through the whole tree are built from
 * three small ones: to a sibling, down into a child list and up to the owner. OutlineSource turns
 * row numbers into such moves on the same cursor, so asking it for a row or a count also moves the
 * cursor. Position 0 means before the first entry, and handles are looked up again on each use
 * because lists can disappear between calls.
 */
#include "interface/lists/tree_cursor.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"
#include "host/base/byte_order.h"
#include "host/base/handle_table.h"
#include "runtime/core/runtime_state.h"

namespace {

constexpr int kTreeLinkKind = -1;
// A root list's entries start at item 4 and a child list's at item 2, after the header. In both, a
// node takes two items, itself and a link to its children, while a leaf takes one.
constexpr int kTreeRootFirst = 4;
constexpr int kTreeChildFirst = 2;
// Deeper than any outline: a damaged tree that loops ends here.
constexpr int kTreeCursorSteps = 1 << 20;

host::HandleTable<std::unique_ptr<TreeCursor>>& CursorTable() {
    static host::HandleTable<std::unique_ptr<TreeCursor>> t(host::HandleKind::kRuntimeTreeCursor);
    return t;
}

}  // namespace

// Checks that the tree still exists. If not, it sets an error and puts the cursor before the first
// entry, so that no copy of a lost entry stays behind.
RecList* TreeCursor::Root() {
    RecList* root = TreeListFromHandle(root_);
    if (!root) {
        RtSetError(kErrBadHandle);
        list_ = root_;
        pos_ = 0;
        Clear();
    }
    return root;
}

RecList* TreeCursor::List() {
    RecList* root = Root();
    if (!root) return nullptr;
    // The list under the cursor can vanish while the tree remains. The cursor then falls back to
    // the root list with no current entry, and no error is set.
    RecList* l = TreeListFromHandle(list_);
    if (!l) {
        list_ = root_;
        pos_ = 0;
        Clear();
        return root;
    }
    return l;
}

TreeCursor::Entry TreeCursor::Read(RecList* l, std::uint32_t n) {
    Entry e;
    int length = 0;
    std::uint8_t* start = nullptr;
    const std::uint8_t* data = RecListAt(l, n, &length, &start, 0);
    // Kind and flag are two 16-bit values in the record's prefix, so a list with a shorter prefix
    // cannot be read as a tree.
    if (!data || !start || l->prefix < 4) return e;
    e.kind = le::GetS16(start);
    e.flag = le::GetS16(start + 2);
    e.word = length >= 4 ? le::Get32(data) : 0;
    e.ok = true;
    return e;
}

std::uint32_t TreeCursor::First(RecList* l) {
    // The header's word is the handle of the parent list, and 0 there marks the root.
    const Entry head = Read(l, 1);
    return head.ok && head.word == 0 ? kTreeRootFirst : kTreeChildFirst;
}

RecList* TreeCursor::Children(RecList* l, std::uint32_t n) {
    const Entry link = Read(l, n + 1);
    if (!link.ok || link.kind != kTreeLinkKind) return nullptr;
    RecList* c = TreeListFromHandle(link.word);
    // Item 1 of a child list is its header, so fewer than two items means that there are no
    // children.
    return c && c->count >= 2 ? c : nullptr;
}

void TreeCursor::Clear() {
    kind_ = 0;
    expanded_ = false;
    number_ = 0;
    name_.clear();
    label_.clear();
}

int TreeCursor::ReadNode() {
    RecList* l = List();
    RecList* root = Root();
    if (!l || !root) return -1;
    const Entry e = Read(l, pos_);
    if (!e.ok || (e.kind != kTreeNode && e.kind != kTreeLeaf)) {
        Clear();
        return -1;
    }
    kind_ = e.kind;
    expanded_ = e.flag != 0;
    number_ = e.word;
    name_.clear();
    // The entry stores only a number. The text comes from key sets held by the root list, set 2
    // for nodes and set 3 for leaves; a number not found leaves the name empty.
    if (KeySet* names = TreeGetSet(root, kind_ == kTreeNode ? 2 : 3)) {
        int length = 0;
        const std::uint8_t* key = KeySetGet(names, number_, &length);
        if (key)
            name_.assign(reinterpret_cast<const char*>(key),
                         static_cast<std::size_t>(std::min(length, kTreeTextBytes)));
    }
    const auto& labels = labels_[kind_ == kTreeNode ? 0 : 1];
    const auto it = labels.find(number_);
    label_ = it == labels.end() ? std::string() : it->second;
    return 0;
}

int TreeCursor::Reset() {
    if (!Root()) return -1;
    list_ = root_;
    pos_ = 0;
    Clear();
    return 0;
}

int TreeCursor::Sibling(int step) {
    RecList* l = List();
    if (!l) return -1;
    const std::uint32_t first = First(l);
    std::uint32_t n = 0;
    if (step > 0) {
        // Stepping over a node also skips its link: a node at item 4 is followed by item 6, a leaf
        // at 4 by item 5.
        n = pos_ == 0 ? first : pos_ + (kind_ == kTreeNode ? 2 : 1);
    } else {
        if (pos_ <= first) return -1;
        n = pos_ - 1;
        const Entry e = Read(l, n);
        // Going back, the item before may be a node's link: from item 6, item 5 is a link, so the
        // node at 4 is taken.
        if (e.ok && e.kind != kTreeNode && e.kind != kTreeLeaf) --n;
        if (n < first) return -1;
    }
    const Entry e = Read(l, n);
    if (n > l->count || !e.ok || (e.kind != kTreeNode && e.kind != kTreeLeaf)) return -1;
    pos_ = n;
    return ReadNode();
}

int TreeCursor::Descend() {
    RecList* l = List();
    if (!l || kind_ != kTreeNode) return -1;
    RecList* c = Children(l, pos_);
    if (!c) return -1;
    list_ = TreeListHandle(c);
    // With position and kind at 0, the sibling step takes the child list's first entry.
    pos_ = 0;
    kind_ = 0;
    return NextSibling();
}

int TreeCursor::Ascend() {
    RecList* l = List();
    if (!l) return -1;
    const Entry head = Read(l, 1);
    RecList* parent = head.ok && head.word != 0 ? TreeListFromHandle(head.word) : nullptr;
    if (parent) {
        // The header's kind word holds the owning node's name number.
        const auto number = static_cast<std::uint32_t>(head.kind);
        // A list does not record its owner's position, so the parent is searched for the node with
        // that number. If none matches, or the list is the root, the cursor is reset and the
        // result is -1.
        for (std::uint32_t n = First(parent); n <= parent->count;) {
            const Entry e = Read(parent, n);
            if (!e.ok) break;
            if (e.kind == kTreeNode && e.word == number) {
                list_ = head.word;
                pos_ = n;
                return ReadNode();
            }
            n += e.kind == kTreeNode ? 2 : 1;
        }
    }
    (void)Reset();
    return -1;
}

int TreeCursor::Last(bool visible_only) {
    if (Reset() != 0 || NextSibling() != 0) return -1;
    for (int steps = 0; steps < kTreeCursorSteps; ++steps) {
        // A failed sibling step leaves the cursor where it is, so this loop ends on the last entry
        // of the list.
        while (NextSibling() == 0) {
        }
        if (kind_ != kTreeNode || (visible_only && !expanded_) || Descend() != 0) return 0;
    }
    return -1;
}

int TreeCursor::Next(bool visible_only) {
    RecList* l = List();
    if (!l) return -1;
    // From the start position, the next entry is simply the first one in the root list.
    if (pos_ == 0 && list_ == root_) return NextSibling();
    if (kind_ == kTreeNode && (!visible_only || expanded_) && Descend() == 0) return 0;
    // Children come first, then the next sibling, then the next sibling of the closest ancestor
    // that has one. When the climb runs out at the root, Ascend has reset the cursor, so Last puts
    // it back on the final entry.
    for (int steps = 0; steps < kTreeCursorSteps; ++steps) {
        if (NextSibling() == 0) return 0;
        if (Ascend() != 0) break;
    }
    (void)Last(visible_only);
    return -1;
}

int TreeCursor::Prev(bool visible_only) {
    RecList* l = List();
    if (!l) return -1;
    if (list_ == root_ && pos_ <= First(l)) return -1;
    // Without an earlier sibling, the entry before is the parent. Otherwise it is the last entry
    // inside that sibling, which the loop below goes down to.
    if (PrevSibling() != 0) return Ascend();
    for (int steps = 0; steps < kTreeCursorSteps; ++steps) {
        if (kind_ != kTreeNode || (visible_only && !expanded_) || Descend() != 0) return 0;
        while (NextSibling() == 0) {
        }
    }
    return -1;
}

int TreeCursor::JumpTo(std::uint32_t number, std::uint32_t list, int kind) {
    if (!Root()) return -1;
    RecList* l = TreeListFromHandle(list);
    if (!l) return -1;
    // Searches this one list and not the lists below it; when nothing matches, the cursor stays
    // where it was.
    for (std::uint32_t n = First(l); n <= l->count;) {
        const Entry e = Read(l, n);
        if (!e.ok) break;
        if (e.kind == kind && e.word == number) {
            list_ = list;
            pos_ = n;
            return ReadNode();
        }
        n += e.kind == kTreeNode ? 2 : 1;
    }
    return -1;
}

int TreeCursor::Run(TreeMethod m) {
    switch (m) {
        case TreeMethod::kReset:
            return Reset();
        case TreeMethod::kNextSibling:
            return NextSibling();
        case TreeMethod::kLastNode:
            return Last(false);
        case TreeMethod::kLastVisible:
            return Last(true);
        case TreeMethod::kPrevSibling:
            return PrevSibling();
        case TreeMethod::kDescend:
            return Descend();
        case TreeMethod::kAscend:
            return Ascend();
        case TreeMethod::kNextNode:
            return Next(false);
        case TreeMethod::kNextVisible:
            return Next(true);
        case TreeMethod::kPrevNode:
            return Prev(false);
        case TreeMethod::kPrevVisible:
            return Prev(true);
        // A jump needs a number, a list and a kind, which this call does not carry, so it ends in
        // the -1 below.
        case TreeMethod::kJumpTo:
            break;
    }
    return -1;
}

int TreeCursor::SetExpanded(bool expanded) {
    RecList* l = List();
    if (!l || kind_ == 0) return -1;
    int length = 0;
    std::uint8_t* start = nullptr;
    if (!RecListAt(l, pos_, &length, &start, 1) || !start) return -1;
    // Writes the flag at the place where Read takes it from, then updates the copy, so that walks
    // over visible entries agree with the tree at once.
    le::Put16(start + 2, expanded ? 1 : 0);
    expanded_ = expanded;
    return 0;
}

bool TreeCursor::HasChildren() {
    RecList* l = List();
    return l != nullptr && kind_ == kTreeNode && Children(l, pos_) != nullptr;
}

int TreeCursor::Level() {
    if (kind_ == 0 || !Root()) return 0;
    // Entries of the root list are at level 1, and each parent list on the way up adds one;
    // without a current entry the level is 0.
    int level = 1;
    std::uint32_t list = list_;
    for (int steps = 0; steps < kTreeCursorSteps && list != root_; ++steps) {
        RecList* l = TreeListFromHandle(list);
        const Entry head = l ? Read(l, 1) : Entry{};
        if (!head.ok || head.word == 0) break;
        list = head.word;
        ++level;
    }
    return level;
}

ListSource* TreeCursor::Outline() {
    // Made on first request and owned by the cursor, to which it keeps a pointer, so it must not
    // be used after the cursor is freed.
    if (!outline_) outline_ = std::make_unique<OutlineSource>(this);
    return outline_.get();
}

bool OutlineSource::StillOnRow() const {
    // The cursor can also be moved directly. The remembered row is trusted only while list and
    // position are still those noted with it.
    return row_ > 0 && cursor_->list() == row_list_ && cursor_->position() == row_pos_;
}

void OutlineSource::NoteRow(std::int32_t n) {
    row_ = n;
    row_list_ = cursor_->list();
    row_pos_ = cursor_->position();
    dim_[0].current = n;
}

int OutlineSource::MoveToRow(std::int32_t n) {
    if (n < 0) return -1;
    std::int32_t at = StillOnRow() ? row_ : 0;
    // Without a known row, counting has to start from the top. Otherwise the walk goes on from the
    // current row, so going from row 5 to row 3 takes two steps back.
    if (at == 0 || n <= 1) {
        row_ = 0;
        if (cursor_->Reset() != 0) return -1;
        at = 0;
    }
    for (int steps = 0; at != n && steps < kTreeCursorSteps; ++steps) {
        const bool forward = at < n;
        if ((forward ? cursor_->Next(true) : cursor_->Prev(true)) != 0) {
            row_ = 0;
            return -1;
        }
        at += forward ? 1 : -1;
    }
    if (at != n) return -1;
    if (n > 0)
        NoteRow(n);
    else
        row_ = 0;
    return 0;
}

int OutlineSource::Goto(int part, std::int32_t n) {
    if (part > 1 || n < 1) return 1;
    return MoveToRow(n) == 0 ? 0 : 1;
}

std::int32_t OutlineSource::Count(int /*part*/) {
    std::int32_t count = 0;
    // Counting walks the visible entries from the top and so moves the cursor away from its row; a
    // caller that needs the old row must go back to it.
    if (cursor_->Reset() == 0)
        while (count < kTreeCursorSteps && cursor_->Next(true) == 0)
            ++count;
    // A walk that ran off the end leaves the cursor on the last visible node.
    if (count > 0 && cursor_->kind() != 0)
        NoteRow(count);
    else
        row_ = 0;
    dim_[0].count = count;
    return count;
}

std::string_view OutlineSource::ItemText() {
    return cursor_->label().empty() ? std::string_view(cursor_->name())
                                    : std::string_view(cursor_->label());
}

int TreeCursor::SetLabel(const std::string& text) {
    if (!Root() || kind_ == 0 || text.size() > static_cast<std::size_t>(kTreeTextBytes)) return -1;
    // Labels are kept in the cursor by kind and number, so entries of the same kind that share a
    // number share the label. An empty text brings the name back in the outline.
    labels_[kind_ == kTreeNode ? 0 : 1][number_] = text;
    label_ = text;
    return 0;
}

void TreeCursor::Refind(std::uint32_t number, int kind) {
    if (kind != 0 && JumpTo(number, list_, kind) == 0) return;
    (void)Reset();
}

int TreeCursor::Add(const char* parent_path, const char* name, int kind) {
    RecList* root = Root();
    if (!root || !name) return -1;
    // Adding can shift the items of a list, so the entry is remembered by number and kind and
    // looked up again afterwards.
    const std::uint32_t number = number_;
    const int was = kind_;
    const int r = TreeAdd(root, parent_path, name, kind == kTreeNode ? kTreeNode : kTreeLeaf, -1);
    if (was != 0) Refind(number, was);
    return r < 0 ? -1 : 0;
}

int TreeCursor::Remove(const char* parent_path, const char* name, int kind) {
    RecList* root = Root();
    if (!root || !name) return -1;
    (void)Prev(true);
    // Noted after the step back, so this describes the entry on which the cursor should stand once
    // the removal is done. If it can no longer be found, the cursor is reset.
    const std::uint32_t number = number_;
    const int was = kind_;
    const std::uint32_t list = list_;
    if (TreeRemove(root, parent_path, name, kind == kTreeNode ? kTreeNode : kTreeLeaf) < 0) {
        (void)Next(true);
        return -1;
    }
    list_ = list;
    if (was != 0)
        Refind(number, was);
    else
        (void)Reset();
    return 0;
}

std::uint32_t TreeCursorCreate(std::uint32_t root) {
    if (!TreeListFromHandle(root)) {
        RtSetError(kErrBadHandle);
        return 0;
    }
    const std::uint32_t h = CursorTable().Add(std::make_unique<TreeCursor>(root));
    if (h == 0) RtSetError(kErrBadHandle);
    return h;
}

// Returns null for an unknown handle without setting an error, while TreeCursorUse sets one.
TreeCursor* TreeCursorFind(std::uint32_t handle) {
    std::unique_ptr<TreeCursor>* p = CursorTable().Find(handle);
    return p ? p->get() : nullptr;
}

TreeCursor* TreeCursorUse(std::uint32_t handle) {
    std::unique_ptr<TreeCursor>* p = CursorTable().Find(handle);
    if (!p) RtSetError(kErrBadHandle);
    return p ? p->get() : nullptr;
}

int TreeCursorFree(std::uint32_t handle) {
    if (!CursorTable().Remove(handle)) {
        RtSetError(kErrBadHandle);
        return -1;
    }
    return 0;
}

void TreeCursorFreeAll() {
    // The handles are gathered first, so that the table is not changed while ForEach is walking
    // it.
    std::vector<std::uint32_t> all;
    CursorTable().ForEach([&](std::uint32_t h, std::unique_ptr<TreeCursor>&) { all.push_back(h); });
    for (std::uint32_t h : all)
        CursorTable().Remove(h);
}
