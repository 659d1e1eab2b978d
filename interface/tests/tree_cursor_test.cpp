// Tree cursors over real trees of a memory store: pre-order walks forward
// and back over random trees, visibility of collapsed nodes, sibling,
// descend and ascend edges, labels, adding and removing through the cursor,
// and a tree freed under the cursor.
#include "interface/lists/tree_cursor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/storage/tree_store.h"
#include "interface/tests/memory_tree.h"
#include "runtime/tests/assembler.h"

namespace {

class TreeCursors : public ::testing::Test {
  protected:
    TreeCursors() {
        handle_ = TreeListHandle(root_);
        cursor_ = TreeCursorCreate(handle_);
        c_ = TreeCursorUse(cursor_);
    }
    ~TreeCursors() override { (void)TreeCursorFree(cursor_); }
    // "path/name" of a node or leaf added under `path`.
    void Node(const std::string& path, const std::string& name) {
        ASSERT_GE(TreeAdd(root_, path.c_str(), name.c_str(), kTreeNode, -1), 0) << name;
    }
    void Leaf(const std::string& path, const std::string& name) {
        ASSERT_GE(TreeAdd(root_, path.c_str(), name.c_str(), kTreeLeaf, -1), 0) << name;
    }
    // Names met by repeating a method from Reset (or from where it is).
    std::vector<std::string> Walk(int (TreeCursor::*step)(bool), bool visible, bool reset = true) {
        if (reset) {
            EXPECT_EQ(c_->Reset(), 0);
        }
        std::vector<std::string> out;
        for (int i = 0; i < 10000 && (c_->*step)(visible) == 0; ++i)
            out.push_back(c_->name());
        return out;
    }
    // The outline a
    //   b (node) { c (leaf), d (node) { e (leaf) }, f (leaf) }, g (node, empty)
    void Outline() {
        Leaf("", "a");
        Node("", "b");
        Leaf("b", "c");
        Node("b", "d");
        Leaf("b/d", "e");
        Leaf("b", "f");
        Node("", "g");
    }
    void Expand(const std::string& name, bool on) {
        ASSERT_EQ(c_->Reset(), 0);
        while (c_->Next(false) == 0)
            if (c_->name() == name && c_->kind() == kTreeNode) {
                ASSERT_EQ(c_->SetExpanded(on), 0);
                return;
            }
        FAIL() << name;
    }

    rtasm::TestRuntime rt_;
    itest::MemoryTree tree_;
    RecList*& root_ = tree_.root;
    std::uint32_t handle_ = 0;
    std::uint32_t cursor_ = 0;
    TreeCursor* c_ = nullptr;
};

TEST_F(TreeCursors, NextNodeIsPreOrderAndPrevNodeItsReverse) {
    std::mt19937 random(42);
    std::vector<std::string> expected;
    // A random outline, recorded in pre-order as it is sorted (names are
    // added in rising order, so each goes last).
    std::vector<std::string> open = {""};
    int n = 0;
    std::function<void(const std::string&, int)> grow = [&](const std::string& path, int depth) {
        const int children = static_cast<int>(random() % 4);
        for (int i = 0; i < children; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "n%03d", n++);
            if (depth < 3 && random() % 2) {
                Node(path, name);
                expected.push_back(name);
                grow(path.empty() ? name : path + "/" + name, depth + 1);
            } else {
                Leaf(path, name);
                expected.push_back(name);
            }
        }
    };
    for (int tree = 0; tree < 3; ++tree)
        grow("", 0);
    ASSERT_GT(expected.size(), 5u);
    EXPECT_EQ(Walk(&TreeCursor::Next, false), expected);
    // At the end the step fails on the last node; back from there.
    EXPECT_EQ(c_->name(), expected.back());
    std::vector<std::string> back = Walk(&TreeCursor::Prev, false, false);
    back.insert(back.begin(), expected.back());
    EXPECT_EQ(back, std::vector<std::string>(expected.rbegin(), expected.rend()));
    EXPECT_EQ(c_->Last(false), 0);
    EXPECT_EQ(c_->name(), expected.back());
}

TEST_F(TreeCursors, TheOutlineListsTheVisibleNodesWithTheirLevels) {
    Outline();
    Expand("b", true);
    Expand("d", true);
    ListSource* outline = c_->Outline();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->kind(), kLsrcOutline);
    EXPECT_EQ(outline->Count(0), 7);
    // Rows in any order, each from where the last one left the cursor; a
    // move of the cursor by other code is noticed.
    const struct {
        int row;
        const char* text;
        int level;
        bool moved_elsewhere;
    } rows[] = {{5, "e", 3, false}, {2, "b", 1, false}, {7, "g", 1, true}, {6, "f", 2, false},
                {3, "c", 2, true},  {1, "a", 1, false}, {4, "d", 2, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        if (r.moved_elsewhere) {
            ASSERT_EQ(c_->Reset(), 0);
            ASSERT_EQ(c_->Next(true), 0);
        }
        ASSERT_EQ(outline->Goto(0, r.row), 0);
        EXPECT_EQ(outline->ItemText(), r.text);
        EXPECT_EQ(c_->Level(), r.level);
        EXPECT_EQ(outline->dim(0).current, r.row);
    }
    EXPECT_EQ(outline->Goto(0, 8), 1);
    EXPECT_EQ(outline->Goto(0, 0), 1);
    ASSERT_EQ(outline->Goto(0, 2), 0);
    ASSERT_EQ(c_->SetLabel("the b"), 0);
    EXPECT_EQ(outline->ItemText(), "the b") << "a label shows for the name";
    EXPECT_TRUE(c_->HasChildren());
    ASSERT_EQ(outline->Goto(0, 7), 0);
    EXPECT_FALSE(c_->HasChildren()) << "g is a branch without children";
    Expand("b", false);
    EXPECT_EQ(outline->Count(0), 3);
}

TEST_F(TreeCursors, NextVisibleSkipsCollapsedNodes) {
    Outline();
    EXPECT_EQ(Walk(&TreeCursor::Next, true), (std::vector<std::string>{"a", "b", "g"}));
    EXPECT_EQ(Walk(&TreeCursor::Next, false),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
    Expand("b", true);
    EXPECT_EQ(Walk(&TreeCursor::Next, true),
              (std::vector<std::string>{"a", "b", "c", "d", "f", "g"}));
    EXPECT_EQ(c_->Last(true), 0);
    EXPECT_EQ(c_->name(), "g");
    ASSERT_EQ(c_->Prev(true), 0);
    EXPECT_EQ(c_->name(), "f");
    ASSERT_EQ(c_->Prev(true), 0);
    EXPECT_EQ(c_->name(), "d");  // collapsed: e stays hidden
    Expand("d", true);
    EXPECT_EQ(Walk(&TreeCursor::Next, true).size(), 7u);
    Expand("b", false);
    EXPECT_EQ(Walk(&TreeCursor::Next, true).size(), 3u);
}

TEST_F(TreeCursors, SiblingDescendAndAscendEdges) {
    Outline();
    ASSERT_EQ(c_->Reset(), 0);
    EXPECT_EQ(c_->PrevSibling(), -1);
    ASSERT_EQ(c_->NextSibling(), 0);
    EXPECT_EQ(c_->name(), "a");
    EXPECT_EQ(c_->PrevSibling(), -1);  // the first entry
    EXPECT_EQ(c_->Descend(), -1);      // a leaf
    ASSERT_EQ(c_->NextSibling(), 0);
    EXPECT_EQ(c_->name(), "b");
    ASSERT_EQ(c_->NextSibling(), 0);
    EXPECT_EQ(c_->name(), "g");
    EXPECT_EQ(c_->NextSibling(), -1);
    EXPECT_EQ(c_->Descend(), -1);  // a node without entries
    EXPECT_EQ(c_->name(), "g");
    ASSERT_EQ(c_->PrevSibling(), 0);
    ASSERT_EQ(c_->Descend(), 0);
    EXPECT_EQ(c_->name(), "c");
    EXPECT_EQ(c_->PrevSibling(), -1);
    ASSERT_EQ(c_->NextSibling(), 0);
    ASSERT_EQ(c_->NextSibling(), 0);
    EXPECT_EQ(c_->name(), "f");
    ASSERT_EQ(c_->PrevSibling(), 0);  // over d's link record
    EXPECT_EQ(c_->name(), "d");
    ASSERT_EQ(c_->Ascend(), 0);
    EXPECT_EQ(c_->name(), "b");
    // From the top level: fails and starts again.
    EXPECT_EQ(c_->Ascend(), -1);
    EXPECT_EQ(c_->kind(), 0);
    EXPECT_EQ(c_->position(), 0u);
    // JumpTo the leaf e by its number in d's list.
    ASSERT_EQ(Walk(&TreeCursor::Next, false).size(), 7u);
    ASSERT_EQ(c_->Reset(), 0);
    while (c_->Next(false) == 0 && c_->name() != "e") {
    }
    const std::uint32_t number = c_->number();
    const std::uint32_t list = c_->list();
    ASSERT_EQ(c_->Reset(), 0);
    ASSERT_EQ(c_->JumpTo(number, list, kTreeLeaf), 0);
    EXPECT_EQ(c_->name(), "e");
    EXPECT_EQ(c_->JumpTo(number, list, kTreeNode), -1);
}

TEST_F(TreeCursors, LabelsAreKeptPerNodeAndBounded) {
    Outline();
    ASSERT_EQ(c_->Reset(), 0);
    EXPECT_EQ(c_->SetLabel("none yet"), -1);  // on no node
    ASSERT_EQ(c_->Next(false), 0);
    ASSERT_EQ(c_->SetLabel("first leaf"), 0);
    ASSERT_EQ(c_->Next(false), 0);
    EXPECT_EQ(c_->label(), "");
    EXPECT_EQ(c_->SetLabel(std::string(kTreeTextBytes + 1, 'x')), -1);
    ASSERT_EQ(c_->SetLabel(std::string(kTreeTextBytes, 'y')), 0);
    ASSERT_EQ(c_->Reset(), 0);
    ASSERT_EQ(c_->Next(false), 0);
    EXPECT_EQ(c_->label(), "first leaf");
    ASSERT_EQ(c_->Next(false), 0);
    EXPECT_EQ(c_->label(), std::string(kTreeTextBytes, 'y'));
}

TEST_F(TreeCursors, AddAndRemoveKeepTheCursorOnItsNode) {
    Outline();
    ASSERT_EQ(c_->Reset(), 0);
    ASSERT_EQ(c_->NextSibling(), 0);
    ASSERT_EQ(c_->NextSibling(), 0);
    ASSERT_EQ(c_->name(), "b");
    // A node sorted in before b: the cursor stays on b.
    ASSERT_EQ(c_->Add("", "aa", kTreeNode), 0);
    EXPECT_EQ(c_->name(), "b");
    EXPECT_EQ(Walk(&TreeCursor::Next, true), (std::vector<std::string>{"a", "aa", "b", "g"}));
    EXPECT_EQ(c_->Add("nowhere", "x", kTreeLeaf), -1);
    // Removing g steps to the previous visible node.
    ASSERT_EQ(c_->Last(true), 0);
    ASSERT_EQ(c_->Remove("", "g", kTreeNode), 0);
    EXPECT_EQ(c_->name(), "b");
    EXPECT_EQ(c_->Remove("", "g", kTreeNode), -1);
    // Removing b with its subtree, the cursor inside it: back to the start.
    ASSERT_EQ(c_->Descend(), 0);
    ASSERT_EQ(c_->Remove("", "b", kTreeNode), 0);
    EXPECT_EQ(Walk(&TreeCursor::Next, false), (std::vector<std::string>{"a", "aa"}));
}

TEST_F(TreeCursors, AFreedTreeOrCursorIsAnErrorNotACrash) {
    Outline();
    ASSERT_EQ(c_->Next(false), 0);
    TreeFree(&root_);
    rt_->error = 0;
    EXPECT_EQ(c_->Next(false), -1);
    EXPECT_EQ(rt_->error, kErrBadHandle);
    rt_->error = 0;
    EXPECT_EQ(c_->Reset(), -1);
    EXPECT_EQ(c_->SetLabel("x"), -1);
    EXPECT_EQ(TreeCursorCreate(handle_), 0u);
    EXPECT_EQ(TreeCursorFree(cursor_), 0);
    EXPECT_EQ(TreeCursorUse(cursor_), nullptr);
    EXPECT_EQ(TreeCursorFree(cursor_), -1);
    EXPECT_EQ(rt_->error, kErrBadHandle);
    rt_->error = 0;
}

}  // namespace
