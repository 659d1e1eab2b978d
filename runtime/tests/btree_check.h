// Reads a block-file B-tree straight from its unit's words (not through the
// B-tree's own code) and checks everything its readers rely on: counts in
// range, keys ascending in every node, each inner entry holding exactly the
// smallest key below it, every subtree below the next entry's key, all
// leaves at one depth, and the leaf chain visiting every leaf in order.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"

namespace rtasm {

using TreeKey = std::vector<std::int32_t>;
using NodeWords = std::array<std::int32_t, kNodeWords>;

struct TreeLeaf {
    std::uint32_t position;
    NodeWords words;
};

class TreeChecker {
  public:
    TreeChecker(int unit, int keylen) : unit_(unit) {
        k_ = keylen > 0 ? (keylen - 1) / 4 + 1 : 1;
        m_ = (kNodeWords - 2) / (k_ + 1);
    }

    // Checks the tree under `root` (0: empty); false, with the reason
    // reported through gtest, when an invariant fails.
    bool Check(std::uint32_t root) {
        keys_.clear();
        values_.clear();
        leaves_.clear();
        inner_.clear();
        leaf_depth_ = -1;
        ok_ = true;
        if (root != 0) Walk(root, 0);
        for (std::size_t i = 0; ok_ && i < leaves_.size(); ++i) {
            const std::int32_t link = leaves_[i].words[1];
            if (i + 1 < leaves_.size())
                Expect(link == static_cast<std::int32_t>(leaves_[i + 1].position),
                       "the leaf chain skips a leaf");
            else
                Expect(link < 0, "the last leaf's link is not -1");
        }
        for (std::size_t i = 1; ok_ && i < values_.size(); ++i)
            Expect(Less(Entry(i - 1), Entry(i)), "leaf keys out of order");
        return ok_;
    }

    bool ok() const { return ok_; }
    std::size_t size() const { return values_.size(); }
    const std::vector<TreeLeaf>& leaves() const { return leaves_; }
    // Positions of the inner nodes, in the order of the walk.
    const std::vector<std::uint32_t>& inner() const { return inner_; }

    // The entries in leaf-chain order.
    std::vector<std::pair<TreeKey, std::int32_t>> Entries() const {
        std::vector<std::pair<TreeKey, std::int32_t>> out;
        for (std::size_t i = 0; i < values_.size(); ++i)
            out.emplace_back(TreeKey(Entry(i), Entry(i) + k_), values_[i]);
        return out;
    }

  private:
    void Expect(bool cond, const std::string& why) {
        if (!cond && ok_) ADD_FAILURE() << "B-tree invariant: " << why;
        ok_ = ok_ && cond;
    }

    const std::int32_t* Entry(std::size_t i) const { return keys_.data() + i * k_; }
    static const std::int32_t* Key(const NodeWords& w, int i, int k) {
        return w.data() + 2 + i * k;
    }

    bool Less(const std::int32_t* a, const std::int32_t* b) const {
        for (int i = 0; i < k_; ++i)
            if (a[i] != b[i]) return a[i] < b[i];
        return false;
    }
    bool Same(const std::int32_t* a, const std::int32_t* b) const {
        return std::equal(a, a + k_, b);
    }

    // Gives the index of the first entry collected below the node.
    std::size_t Walk(std::uint32_t pos, int depth) {
        NodeWords w{};
        const std::size_t first = values_.size();
        Expect(depth < kMaxTreeDepth, "too deep");
        Expect(UnitReadWords(unit_, w.data(), kNodeWords, pos) == 0, "a node is unreadable");
        if (!ok_) return first;
        const int n = w[0];
        const bool leaf = w[1] != 0;
        Expect(n >= 1 && n <= m_, "entry count out of range");
        for (int i = 1; ok_ && i < n; ++i)
            Expect(Less(Key(w, i - 1, k_), Key(w, i, k_)), "keys of a node out of order");
        if (!ok_) return first;
        if (leaf) {
            if (leaf_depth_ < 0) leaf_depth_ = depth;
            Expect(leaf_depth_ == depth, "leaves at different depths");
            leaves_.push_back({pos, w});
            for (int i = 0; i < n; ++i) {
                keys_.insert(keys_.end(), Key(w, i, k_), Key(w, i, k_) + k_);
                values_.push_back(w[2 + m_ * k_ + i]);
            }
            return first;
        }
        inner_.push_back(pos);
        for (int i = 0; i < n && ok_; ++i) {
            const std::int32_t child = w[2 + m_ * k_ + i];
            Expect(child > 0, "a child position is not positive");
            if (!ok_) break;
            const std::size_t low = Walk(static_cast<std::uint32_t>(child), depth + 1);
            if (!ok_) break;
            Expect(values_.size() > low, "an empty subtree");
            if (!ok_) break;
            Expect(Same(Key(w, i, k_), Entry(low)),
                   "an entry does not hold its subtree's smallest key");
            if (i + 1 < n)
                Expect(Less(Entry(values_.size() - 1), Key(w, i + 1, k_)),
                       "a subtree reaches the next entry's key");
        }
        return first;
    }

    int unit_;
    int k_;
    int m_;
    int leaf_depth_ = -1;
    bool ok_ = true;
    std::vector<std::int32_t> keys_;  // k words per entry
    std::vector<std::int32_t> values_;
    std::vector<TreeLeaf> leaves_;
    std::vector<std::uint32_t> inner_;
};

}  // namespace rtasm
