// Rebuilding the objects whose properties read variables, after the program
// changed those variables.
#include "interface/screens/screens.h"

#include <algorithm>

#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"

namespace {

bool ScrReadsAny(const CtlSource& source, std::span<const std::uint32_t> references) {
    for (std::size_t at = 0; at + kOverrideBytes <= source.overrides.size(); at += kOverrideBytes) {
        const std::uint32_t r = le::Get32(&source.overrides[at + 2]);
        if (std::find(references.begin(), references.end(), r) != references.end()) return true;
    }
    return false;
}

// The pre-order successor of `o` that lies outside o's own subtree.
Control* ScrNextOutside(Control* o, Control* root) {
    for (Control* a = o; a != nullptr && a != root; a = a->Parent)
        if (a->Next != nullptr) return a->Next;
    return nullptr;
}

// Builds the object again from its record and puts it where the old one
// stood; the new object, null when it could not be built.
Control* ScrRebuildOne(Control* old) {
    tScreen* parent = old->Parent;
    const std::shared_ptr<const CtlSource> source = old->Overrides;
    const int id = old->Id;
    Control* before = nullptr;
    for (Control* c = parent->Child; c != nullptr && c != old; c = c->Next)
        before = c;
    CtlUnlink(old);
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>(source->overrides.size() / kOverrideBytes));
    bytes.insert(bytes.end(), source->overrides.begin(), source->overrides.end());
    bytes.insert(bytes.end(), source->record.begin(), source->record.end());
    Control* last_before = parent->LastChild;
    if (CtlCreateFromRecord(bytes, parent, id) <= 0 || parent->LastChild == last_before)
        return nullptr;
    Control* made = parent->LastChild;
    // Appended at the end: move it back between its old neighbours.
    CtlDetach(made);
    made->Parent = parent;
    Control* after = before != nullptr ? before->Next : parent->Child;
    made->Next = after;
    if (before != nullptr)
        before->Next = made;
    else
        parent->Child = made;
    if (after == nullptr) parent->LastChild = made;
    return made;
}

}  // namespace

void ScrRebuildObjects(std::span<const std::uint32_t> references) {
    ScreenTableState& t = ScreenTable();
    if (ScrRecord(t.current) == nullptr) t.current = 0;
    tScreen* root = ScrRoot(t.current);
    if (root == nullptr || references.empty()) return;
    Control* o = root;
    while (o != nullptr) {
        if (o->Parent != nullptr && o->Overrides && ScrReadsAny(*o->Overrides, references)) {
            Control* next = ScrNextOutside(o, root);
            Control* made = ScrRebuildOne(o);
            o = made != nullptr ? ScrNextOutside(made, root) : next;
            continue;
        }
        o = CtlNextInTree(o, root);
    }
}

int ScrRebuildPatched(std::uint32_t sp) {
    Arena& arena = Rt().arena;
    std::uint32_t count = 0;
    if (!arena.Get32(sp, &count) || count > 0x3FFFFFFF) return 4;
    std::vector<std::uint32_t> references;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t r = 0;
        if (!arena.Get32(sp + 4 + 4 * i, &r)) break;
        references.push_back(r);
    }
    ScrRebuildObjects(references);
    return static_cast<int>(4 * count + 4);
}
