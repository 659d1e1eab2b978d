// Tab order: Tab and Shift-Tab move the focus by tab numbers over the
// current screen's tree.
#include "interface/screens/screens.h"

#include <vector>

namespace {

constexpr int kScrTabDepth = 25;  // nested containers entered at most

struct TabInner {
    int left, top, right, bottom;
};

bool ScrTabCandidate(const Control* o, const TabInner& inner) {
    if (!CtlMayHoldFocus(o) || o->TabOrder <= 0) return false;
    if (o->Parent != nullptr && (o->Parent->Flags & kCtlFlagBottom)) return true;
    return o->Left >= inner.left && o->Left <= inner.right && o->Top >= inner.top &&
           o->Top <= inner.bottom;
}

void ScrCollectTab(tScreen* container, int depth, const TabInner& inner,
                   std::vector<std::uint32_t>* out) {
    for (Control* c = container->Child; c != nullptr; c = c->Next) {
        if (ScrTabCandidate(c, inner)) out->push_back(c->Handle);
        tScreen* inside = CtlAsContainer(c);
        if (inside != nullptr && CtlShown(c) && CtlEnabled(c) && depth < kScrTabDepth)
            ScrCollectTab(inside, depth + 1, inner, out);
    }
}

// The candidate after (forward) or before the reference number, wrapping;
// null when there is none. Candidates freed meanwhile are passed over.
Control* ScrTabPick(const std::vector<std::uint32_t>& all, int reference, bool forward) {
    Control* beyond = nullptr;  // nearest past the reference
    Control* wrap = nullptr;    // lowest (highest) of all
    for (std::uint32_t handle : all) {
        Control* c = CtlFind(handle);
        if (c == nullptr) continue;
        const int n = c->TabOrder;
        if (n == (forward ? reference + 1 : reference - 1)) return c;
        if (forward) {
            if (n > reference && (beyond == nullptr || n < beyond->TabOrder)) beyond = c;
            if (wrap == nullptr || n < wrap->TabOrder) wrap = c;
        } else {
            if (n < reference && (beyond == nullptr || n > beyond->TabOrder)) beyond = c;
            if (wrap == nullptr || n > wrap->TabOrder) wrap = c;
        }
    }
    return beyond != nullptr ? beyond : wrap;
}

void ScrFocusStep(int slot, bool forward) {
    tScreen* root = ScrRoot(slot);
    if (root == nullptr) return;
    const TabInner inner{root->InnerLeft, root->InnerTop, root->InnerRight, root->InnerBottom};
    // Handles: a refusal's action may free candidates.
    std::vector<std::uint32_t> all;
    ScrCollectTab(root, 0, inner, &all);
    const std::uint32_t root_handle = root->Handle;
    const std::uint32_t first_child = root->FocusChild;
    const Control* start = CtlFind(first_child);
    int reference = start != nullptr ? start->TabOrder : 0;
    // A refusing candidate is passed over and the search goes on from it:
    // one round over the candidates at most, so that a screen whose every
    // control refuses leaves the focus where it was.
    for (std::size_t round = 0; round < all.size(); ++round) {
        Control* winner = ScrTabPick(all, reference, forward);
        if (winner == nullptr || !CtlShown(winner) || !CtlEnabled(winner)) return;
        const std::uint32_t handle = winner->Handle;
        const int number = winner->TabOrder;
        if (CtlSetFocus(winner) == 0 || CtlPointers().focus == handle) return;
        // The refusal's own action may have closed the screen.
        if (CtlFind(root_handle) != root) return;
        root->FocusChild = handle;
        reference = number;
    }
    root->FocusChild = first_child;
}

}  // namespace

void ScrFocusNext(int slot) {
    ScrFocusStep(slot, true);
}

void ScrFocusPrev(int slot) {
    ScrFocusStep(slot, false);
}
