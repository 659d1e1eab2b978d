// Painting a tree: each object's slot 19 inside a clip of its own rectangle,
// the paint's update rectangle and its ancestors' client areas.
#include "interface/screens/control.h"

#include <algorithm>

#include "platform/canvas/canvas.h"

namespace {

struct PaintBox {
    int left, top, right, bottom;
};

bool UpdatePending(const CtlPointerState& g) {
    return g.update_right >= 1 && g.update_bottom >= 1;
}

bool Disjoint(const PaintBox& a, const PaintBox& b) {
    return a.right < b.left || a.left > b.right || a.bottom < b.top || a.top > b.bottom;
}

void Cut(PaintBox* box, const PaintBox& by) {
    box->left = std::max(box->left, by.left);
    box->top = std::max(box->top, by.top);
    box->right = std::min(box->right, by.right);
    box->bottom = std::min(box->bottom, by.bottom);
}

PaintBox BoxOf(const Control* o) {
    return {o->Left, o->Top, o->Right, o->Bottom};
}

PaintBox InnerOf(const tScreen* c) {
    return {c->InnerLeft, c->InnerTop, c->InnerRight, c->InnerBottom};
}

PaintBox OuterOf(const tScreen* c) {
    return {c->OuterLeft, c->OuterTop, c->OuterRight, c->OuterBottom};
}

// The client area an object of `parent` may draw in: a docked bar lies in
// the strip it took off the inner area, so it is held to the outer one.
PaintBox ClientFor(const Control* o) {
    return (o->Flags & kCtlFlagDocked) ? OuterOf(o->Parent) : InnerOf(o->Parent);
}

}  // namespace

void CtlBeginDraw(const Control* object) {
    CnvBeginDraw(object->Window);
}

void CtlEndDraw() {
    CnvEndDraw();
}

void CtlSetClip(const Control* object, int right, int bottom) {
    PaintBox box{object->Left, object->Top, right, bottom};
    const CtlPointerState& g = CtlPointers();
    if (UpdatePending(g)) Cut(&box, {g.update_left, g.update_top, g.update_right, g.update_bottom});
    for (const Control* o = object; o->Parent != nullptr; o = o->Parent) {
        Cut(&box, ClientFor(o));
        if (o->Flags & kCtlFlagDocked) break;
    }
    if (box.right < box.left || box.bottom < box.top) box = {0, 0, -1, -1};
    CnvClip(box.left, box.top, box.right, box.bottom, 3);
}

int CtlPaint(Control* object) {
    if (!CtlShown(object)) return 0;
    if (!CtlHasSlot(object, kJmpPaint)) return 1;
    const CtlPointerState& g = CtlPointers();
    if (UpdatePending(g) &&
        Disjoint(BoxOf(object), {g.update_left, g.update_top, g.update_right, g.update_bottom}))
        return 0;
    if (object->Type != kCtlTypeMenu && object->Parent != nullptr &&
        Disjoint(BoxOf(object), ClientFor(object)))
        return 0;
    CtlSetClip(object, object->Right, object->Bottom);
    CtlCallSlotRaw(object, kJmpPaint);
    CnvClip(0, 0, 0, 0, 1);
    return 1;
}

void CtlPaintTree(Control* object) {
    if (!CtlShown(object) || (object->Flags & kCtlFlagNoTreePaint)) return;
    if (CtlPaint(object) == 0) return;
    if (tScreen* c = CtlAsContainer(object))
        for (Control* child = c->Child; child != nullptr; child = child->Next)
            CtlPaintTree(child);
}
