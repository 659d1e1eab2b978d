/*
 * Keeps interface objects in one handle table and maintains the trees they form, from creation and
 * layout to moving, hiding and freeing. One function-local state holds the table, the focus,
 * capture and hover handles, and the values waiting for the next new object. An object is
 * registered, filled by CtlInit and then attached, which lays it out against the parent as it
 * stands at that moment, so parents and docked bars come first. Freeing takes children before
 * their container and calls the destroy slot while the object still exists.
 */
#include "interface/screens/control.h"

#include <utility>

#include "host/base/handle_table.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"
#include "platform/window/main_window.h"

void (*CtlOnFree)(const Control* object) = nullptr;

namespace {

struct ControlTableState {
    host::HandleTable<std::unique_ptr<Control>> objects{host::HandleKind::kInterfaceObject};
    CtlPointerState pointers;
    // Both pending values are one-shot: CtlAttach uses up the id and CtlInit the source, so
    // neither leaks into the next object made.
    std::int32_t pending_id = 0;
    std::shared_ptr<const CtlSource> pending_source;
};

ControlTableState& Objects() {
    static ControlTableState state;
    return state;
}

// CtlInit's six colours.
constexpr std::array<std::int32_t, 6> kCtlInitColours{9, 1, 2, 1, 7, 9};

bool HoldsFocusChild(const tScreen* container, const Control* object) {
    // The zero test matters: an object without a handle has Handle 0 and would otherwise match an
    // empty FocusChild.
    return container->FocusChild != 0 && container->FocusChild == object->Handle;
}

// Elects the object as focus child of its ancestors while it beats theirs.
void ElectFocusChild(Control* object) {
    if (object->TabOrder <= 0 || !CtlMayHoldFocus(object)) return;
    for (tScreen* p = object->Parent; p != nullptr; p = p->Parent) {
        const Control* current = CtlFind(p->FocusChild);
        // A lower TabOrder wins and a tie keeps the earlier object: against a current 3, a 2 takes
        // over but another 3 does not. The climb ends at the first ancestor that keeps its own; a
        // stale handle counts as vacant.
        if (current != nullptr && current->TabOrder <= object->TabOrder) return;
        p->FocusChild = object->Handle;
    }
}

// A docked bar takes its edge's strip off the parent's inner rectangle.
void ShrinkInner(tScreen* parent, const Control* bar) {
    // Edges are inclusive and the step of 2 leaves one pixel free: a top bar with Bottom 19 gives
    // InnerTop 21, so row 20 stays empty.
    if (bar->Flags & kCtlFlagLeft) parent->InnerLeft = bar->Right + 2;
    if (bar->Flags & kCtlFlagTop) parent->InnerTop = bar->Bottom + 2;
    if (bar->Flags & kCtlFlagRight) parent->InnerRight = bar->Left - 2;
    if (bar->Flags & kCtlFlagBottom) parent->InnerBottom = bar->Top - 2;
}

}  // namespace

// ---- The object table ----

Control* CtlRegister(std::unique_ptr<Control> object) {
    Control* raw = object.get();
    if (raw == nullptr) return nullptr;
    const std::uint32_t handle = Objects().objects.Add(std::move(object));
    if (handle == 0) return nullptr;
    raw->Handle = handle;
    return raw;
}

Control* CtlFind(std::uint32_t handle) {
    auto* owned = Objects().objects.Find(handle);
    return owned != nullptr ? owned->get() : nullptr;
}

tScreen* CtlAsContainer(Control* object) {
    // Type alone vouches for the cast, so 255 may only be set on an object that really is a
    // tScreen.
    if (object == nullptr || object->Type != kCtlTypeContainer) return nullptr;
    return static_cast<tScreen*>(object);
}

tScreen* CtlFindContainer(std::uint32_t handle) {
    return CtlAsContainer(CtlFind(handle));
}

std::uint32_t CtlLiveCount() {
    return Objects().objects.size();
}

// ---- Making and linking ----

void CtlInit(Control* object, int level) {
    object->Level = level;
    object->Visible = kCtlShown;
    object->Enabled = 1;
    object->Focusable = 2;
    object->Command = 1;
    object->CursorKind = 1;
    object->FocusState = kCtlUnfocused;
    object->PaneSlot = -1;
    object->Colours = kCtlInitColours;
    object->OnMove = CtlMoveDefault;
    object->OnShift = CtlShiftDefault;
    object->OnSetVisible = CtlSetVisibleDefault;
    object->OnHelp = CtlHelpDefault;
    object->Overrides = std::move(Objects().pending_source);
    Objects().pending_source.reset();
}

tScreen* CtlNewContainer(int level, std::int32_t flags) {
    tScreen* c = CtlNew<tScreen>();
    if (c == nullptr) return nullptr;
    CtlInit(c, level);
    c->Type = kCtlTypeContainer;
    c->Flags = flags;
    c->CursorKind = 3;
    c->ChildBackground =
        (flags & kCtlFlagBackground40) ? kCtlDefaultBackground40 : kCtlDefaultBackground;
    return c;
}

void CtlSetPendingId(std::int32_t id) {
    Objects().pending_id = id;
}

void CtlSetPendingSource(std::shared_ptr<const CtlSource> source) {
    Objects().pending_source = std::move(source);
}

// Left wins over Right and Bottom over Top when both bits are set. Anchored edges are measured
// from the parent's outer rectangle, free positions from the inner one, which docked bars may have
// narrowed.
void CtlLayout(Control* o) {
    o->CurWidth = o->Width;
    o->CurHeight = o->Height;
    const tScreen* p = o->Parent;
    if (p == nullptr) {
        o->Left = o->Top = 0;
        o->Right = o->CurWidth - 1;
        o->Bottom = o->CurHeight - 1;
    } else {
        const bool menu = o->Type == kCtlTypeMenu;
        if ((o->Flags & kCtlFlagLeft) || menu) {
            o->Left = p->OuterLeft;
        } else if (o->Flags & kCtlFlagRight) {
            o->Left = p->OuterRight - o->Width + 1;
            if (o->Type == kCtlTypePushButton || o->Type == kCtlTypeChoiceButton) o->Left += o->X;
        } else {
            o->Left = o->X + p->InnerLeft;
        }
        if (o->Flags & kCtlFlagBottom) {
            o->Top = p->OuterBottom - o->Height + 1;
        } else if ((o->Flags & kCtlFlagTop) || menu) {
            o->Top = p->OuterTop;
        } else {
            o->Top = o->Y + p->InnerTop;
        }
        if (o->Width <= 0) {
            // A Width of 0 or less is a distance from the parent's inner right edge: InnerRight
            // 99, Width -5 and Left 10 give Right 94 and CurWidth 85. Width itself stays as it
            // was, because CtlMoveDefault tests it later.
            o->Right = p->InnerRight + o->Width;
            o->CurWidth = o->Right - o->Left + 1;
        } else {
            o->Right = o->Left + o->CurWidth - 1;
        }
        if (o->Height <= 0) {
            o->Bottom = p->InnerBottom + o->Height;
            o->CurHeight = o->Bottom - o->Top + 1;
        } else {
            o->Bottom = o->Top + o->CurHeight - 1;
        }
    }
    o->RightRel = o->X + o->Width - 1;
    o->BottomRel = o->Y + o->Height - 1;
}

// Inner starts out equal to outer, so calling this again discards the strips that docked bars have
// taken.
void CtlSetClientRects(tScreen* c) {
    const int b = c->BorderWidth;
    c->OuterLeft = c->InnerLeft = c->Left + b;
    c->OuterTop = c->InnerTop = c->Top + b;
    c->OuterRight = c->InnerRight = c->Right - b;
    c->OuterBottom = c->InnerBottom = c->Bottom - b;
}

// Flags, position, size, TabOrder and a container's BorderWidth have to be set before this call,
// since election and layout read them here.
void CtlAttach(Control* object, tScreen* parent) {
    object->Parent = parent;
    object->Next = nullptr;
    if (parent != nullptr) {
        if (parent->LastChild != nullptr)
            parent->LastChild->Next = object;
        else
            parent->Child = object;
        parent->LastChild = object;
        object->Window = parent->Window;
    }
    object->Id = Objects().pending_id;
    Objects().pending_id = 0;
    ElectFocusChild(object);
    CtlLayout(object);
    // The client rectangles need the rectangle just laid out, and the parent shrinks last so that
    // the bar is placed by the area as it was before. Siblings attached earlier are not laid out
    // again.
    if (tScreen* c = CtlAsContainer(object)) CtlSetClientRects(c);
    if (parent != nullptr && (object->Flags & kCtlFlagDocked)) ShrinkInner(parent, object);
}

// ---- Walking and calling ----

Control* CtlNextInTree(Control* object, Control* root) {
    if (object == nullptr) return root;
    if (object->Type == kCtlTypeContainer && object->Child != nullptr) return object->Child;
    // Climbs until some level has a next sibling. Root is tested before its Next is read, so the
    // walk never strays into root's own siblings.
    for (Control* o = object; o != nullptr && o != root; o = o->Parent) {
        if (o->Next != nullptr) return o->Next;
    }
    return nullptr;
}

bool CtlHasSlot(const Control* object, int slot) {
    return object != nullptr && object->ControlJump != nullptr && slot >= 0 && slot < kJmpCount &&
           (*object->ControlJump)[slot] != nullptr;
}

int CtlCallSlotRaw(Control* object, int slot) {
    if (!CtlHasSlot(object, slot)) return -1;
    return (*object->ControlJump)[slot](object);
}

void CtlRunAction(int position, int level) {
    if (position > 0) WndActionStep(position, level);
}

int CtlCallSlot(Control* object, int slot) {
    if (!CtlHasSlot(object, slot)) return -1;
    // The action may free the object: its level is read first.
    const int level = object->Level;
    const int result = (*object->ControlJump)[slot](object);
    CtlRunAction(result, level);
    return result;
}

// ---- Freeing ----

void CtlDetach(Control* object) {
    tScreen* p = object->Parent;
    if (p == nullptr) return;
    Control* before = nullptr;
    for (Control* c = p->Child; c != nullptr; before = c, c = c->Next) {
        if (c != object) continue;
        if (before != nullptr)
            before->Next = c->Next;
        else
            p->Child = c->Next;
        if (p->LastChild == c) p->LastChild = before;
        break;
    }
    object->Next = nullptr;
    object->Parent = nullptr;
}

// CtlFreeTree calls this after the destroy slot and before the table entry goes, so CtlOnFree
// still receives a readable object.
void CtlForget(const Control* object) {
    CtlPointerState& g = Objects().pointers;
    if (g.focus == object->Handle) g.focus = 0;
    if (g.capture == object->Handle) g.capture = 0;
    if (g.hover == object->Handle) g.hover = 0;
    if (CtlOnFree != nullptr) CtlOnFree(object);
}

void CtlFreeTree(Control* object, bool children_only) {
    if (object == nullptr) return;
    if (tScreen* c = CtlAsContainer(object)) {
        Control* child = c->Child;
        // The chain is cut off the container first and each child is unhooked before it is freed,
        // so a child's destroy slot finds no links into a tree being torn down.
        c->Child = c->LastChild = nullptr;
        while (child != nullptr) {
            Control* next = child->Next;
            child->Parent = nullptr;
            child->Next = nullptr;
            CtlFreeTree(child, false);
            child = next;
        }
    }
    if (children_only) return;
    CtlCallSlotRaw(object, kJmpDestroy);
    CtlForget(object);
    Objects().objects.Remove(object->Handle);
}

void CtlUnlink(Control* object) {
    if (object == nullptr) return;
    CtlDetach(object);
    CtlFreeTree(object, false);
}

// ---- State, moving, hit ----

bool CtlShown(const Control* object) {
    return object->Visible == kCtlShown;
}

bool CtlEnabled(const Control* object) {
    return object->Enabled == 1;
}

// Writes the words directly, without OnSetVisible, painting or a focus change. Children lose their
// own setting: one hidden separately is shown again along with its container.
void CtlSetState(Control* object, int which, std::int32_t value) {
    if (which == 1)
        object->Visible = value;
    else if (which == 2)
        object->Enabled = value;
    else
        return;
    if (tScreen* c = CtlAsContainer(object))
        for (Control* child = c->Child; child != nullptr; child = child->Next)
            CtlSetState(child, which, value);
}

void CtlShiftTree(Control* object, int dx, int dy) {
    // OnMove answers which axes the object followed, and children get just those: dx 5, dy 3 and
    // an answer of 1 pass on 5 and 0.
    const int follow = object->OnMove != nullptr ? object->OnMove(object, dx, dy) : 0;
    const int fx = (follow & 1) ? dx : 0;
    const int fy = (follow & 2) ? dy : 0;
    if (fx == 0 && fy == 0) return;
    if (tScreen* c = CtlAsContainer(object))
        for (Control* child = c->Child; child != nullptr; child = child->Next)
            if (child->OnMove != nullptr) CtlShiftTree(child, fx, fy);
}

int CtlPointOutside(const Control* o, int x, int y) {
    return x >= o->Left && x <= o->Right && y >= o->Top && y <= o->Bottom ? 2 : 1;
}

// Takes dx and dy as the shift of the parent's right and bottom edges. A right-anchored object
// shifts whole, one with Width <= 0 stretches by its right edge, and others stay put on that axis.
int CtlMoveDefault(Control* o, int dx, int dy) {
    int follow = 0;
    if (dx != 0) {
        if (o->Flags & kCtlFlagRight) {
            o->Left += dx;
            o->Right += dx;
            follow |= 1;
        } else if (o->Width <= 0) {
            o->CurWidth += dx;
            o->Right += dx;
            follow |= 1;
        }
    }
    if (dy != 0) {
        // Children of a bottom-anchored container ride along vertically whatever their own flags.
        const bool parent_bottom = o->Parent != nullptr && (o->Parent->Flags & kCtlFlagBottom);
        if ((o->Flags & kCtlFlagBottom) || parent_bottom) {
            o->Top += dy;
            o->Bottom += dy;
            follow |= 2;
        } else if (o->Height <= 0) {
            o->CurHeight += dy;
            o->Bottom += dy;
            follow |= 2;
        }
    }
    if (follow != 0) CtlCallSlotRaw(o, kJmpMoved);
    return follow;
}

void CtlShiftDefault(Control* o, int axis, int delta) {
    if (axis != 1) return;
    o->Top += delta;
    o->Bottom += delta;
}

void CtlSetVisibleDefault(Control* o, int state) {
    if (o->Visible == state) return;
    // Set before drawing, because CtlPaintTree skips an object that is not shown.
    o->Visible = state;
    if (state != kCtlShown) {
        if (o->FocusState == kCtlFocused || CtlPointers().focus == o->Handle) CtlSetFocus(nullptr);
        CtlClearFocusChild(o);
        const int colour =
            o->Parent != nullptr ? o->Parent->ChildBackground : kCtlDefaultBackground;
        CtlBeginDraw(o);
        CnvClip(0, 0, 0, 0, 1);
        CnvFillBox(o->Left - 1, o->Top - 1, o->Right + 2, o->Bottom + 2, colour);
        CtlEndDraw();
    } else {
        CtlBeginDraw(o);
        CtlPaintTree(o);
        CtlEndDraw();
    }
}

int CtlHelpDefault(Control* object) {
    for (Control* o = object; o != nullptr; o = o->Parent) {
        // An object without a list, or with no help entry in it, passes the question to its
        // parent; each lookup uses that object's own Level.
        if (o->Action == 0) continue;
        const std::uint32_t at =
            ActionFind(static_cast<std::uint32_t>(o->Action), o->Level, kWhenHelp);
        if (at > 0) return static_cast<int>(at);
    }
    return -1;
}

// ---- Focus and pointer globals ----

CtlPointerState& CtlPointers() {
    return Objects().pointers;
}

Control* CtlFocusObject() {
    return CtlFind(Objects().pointers.focus);
}

Control* CtlCaptureObject() {
    return CtlFind(Objects().pointers.capture);
}

// Goes all the way up, as election may have stored the handle in several ancestors; those naming
// another object keep it.
void CtlClearFocusChild(Control* object) {
    for (tScreen* p = object->Parent; p != nullptr; p = p->Parent)
        if (HoldsFocusChild(p, object)) p->FocusChild = 0;
}

void CtlResetForTest() {
    ControlTableState& s = Objects();
    // Replaces the table in one go instead of using CtlFreeTree, so destroy slots and CtlOnFree
    // are not called from here.
    s.objects = host::HandleTable<std::unique_ptr<Control>>(host::HandleKind::kInterfaceObject);
    s.pointers = {};
    s.pending_id = 0;
    s.pending_source.reset();
}
