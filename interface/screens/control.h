// The object model every interface object shares: the `Control` header, the
// per-kind operation table `JmpTable`, the container `tScreen`, and the
// operations on trees of them (making, linking and laying out, walking,
// moving, freeing).
//
// Ownership. Every object lives in the interface's object table and is named
// by a 32-bit handle (`Control::Handle`). The tree's own links (Next, Child,
// Parent, LastChild) are pointers kept right by CtlAttach and CtlUnlink; every
// other word that names an object (a container's focus child, the focus,
// capture, hover and tip objects, a screen record's bars) holds a handle, so
// an object freed or rebuilt behind it is a null lookup, never a dangling
// pointer. A tree is freed by CtlFreeTree on its root; freeing an object
// frees the children it holds.
//
// Header words (the Part's numbering kept in comments; a kind appends its
// fields by deriving from Control, a container by deriving from tScreen):
//
//   #      FIELD         MEANING
//   0      ControlJump   the kind's JmpTable
//   1-3    Next, Child, Parent
//   4      Level         segment level its actions, texts and pools resolve in
//   5      Type          1-23 controls, 26 menu, 255 container
//   6      Id            text index of its name in the screen description
//   7      Flags         kCtlFlag* below
//   8-13   X, Y, RightRel, BottomRel, Width, Height (Width/Height <= 0: up
//          to the parent's inner right/bottom edge less that much)
//   14-17  Left, Top, Right, Bottom   window coordinates, inclusive
//   18-19  CurWidth, CurHeight
//   20     Window        canvas window slot
//   21-26  Colours[6]    0 background, 1 text; defaults 9, 1, 2, 1, 7, 9
//   27-28  ValueA, ValueB
//   29     Visible       2 shown, 1 hidden
//   30     Enabled       1 enabled, anything else disabled
//   31     TabOrder      <= 0 not in the tab order
//   32     Focusable     2 may hold the focus
//   33     Command       1 none, 2 focus move refused, 3/4 start/stop animation
//   34     CursorKind    1 arrow; containers 3
//   35     FocusState    2 focused, 1 not
//   36     PaneSlot      -1 none
//   37     PopupMenu     popup menu id, 0 none
//   38     BoundVar      variable reference, 0 none
//   39     Action        start of its WHEN list in the level's action string
//   40     TipText       hover tip (length byte + characters), empty none
//   41     Overrides     the record it was built from, with its override list
//   42-45  OnMove, OnShift, OnSetVisible, OnHelp
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct Control;
struct tScreen;
struct ScreenRecord;

// ---- The operation table ----

inline constexpr int kJmpCount = 30;

// The slots, and what the caller does with the result. A positive result of
// an event slot is a position in the action string of the object's Level.
enum JmpSlot : int {
    kJmpEnter = 0,            // pointer enters (no capture): 0 = capture the pointer
    kJmpCapturedMove = 1,     // pointer moves while captured: non-zero releases
    kJmpLeftDown = 2,         // action position (> 0), else none
    kJmpLeftDownCap = 3,      // as 2; non-zero releases (-10: release, nothing else)
    kJmpLeftUpCap = 4,        // as 3
    kJmpLeftDouble = 5,       // as 2
    kJmpLeftDoubleCap = 6,    // as 3
    kJmpEvent4 = 7,           // mouse events with no source
    kJmpEvent4Cap = 8,        //
    kJmpEvent3Cap = 9,        //
    kJmpRightDown = 10,       // as 2
    kJmpRightDownCap = 11,    // as 3
    kJmpRightUpCap = 12,      // as 3
    kJmpRightDouble = 13,     // as 2
    kJmpRightDoubleCap = 14,  // as 3
    kJmpFocusQuery = 15,      // -1 refuses the focus
    kJmpKey = 16,             // key for the focused object: action position or none
    kJmpShortcut = 17,        // Alt+key offered to all: >= 1 taken
    kJmpTimer = 18,           // timer tick for the captured object
    kJmpPaint = 19,           //
    kJmpMoved = 20,           // after OnMove shifted it
    kJmpFocusGained = 21,     //
    kJmpFocusLost = 22,       //
    kJmpDestroy = 23,         // free the kind's own resources
    kJmpAppMessage = 24,      // receivers; the menu bar's keyboard request: >= 0 taken
    kJmpHelp = 25,            // WHEN event 5: action position or -1
    kJmpUserMessage = 26,     // user message and Command requests
    // 27-29 unused
};

// Result of a slot that ends the event's handling after releasing the
// capture.
inline constexpr int kCtlReleaseAndStop = -10;

using CtlSlotFn = int (*)(Control* object);
// A kind's table: one entry per JmpSlot, null where the kind does nothing.
using JmpTable = std::array<CtlSlotFn, kJmpCount>;

// ---- The header ----

// Flags bits.
inline constexpr std::int32_t kCtlFlagDocked = 1;        // a bar: the parent's inner area shrinks
inline constexpr std::int32_t kCtlFlagBackground40 = 2;  // containers: default background 40
inline constexpr std::int32_t kCtlFlagLeft = 4;
inline constexpr std::int32_t kCtlFlagTop = 8;
inline constexpr std::int32_t kCtlFlagRight = 16;
inline constexpr std::int32_t kCtlFlagBottom = 32;  // containers: children move with it vertically
inline constexpr std::int32_t kCtlFlagNoTreePaint = 64;
inline constexpr std::int32_t kCtlFlagNoHit = 128;

// Type codes with a meaning here.
inline constexpr std::int32_t kCtlTypeSessionArea = 4;
inline constexpr std::int32_t kCtlTypeReceiver = 15;
inline constexpr std::int32_t kCtlTypePushButton = 18;
inline constexpr std::int32_t kCtlTypeChoiceButton = 19;
inline constexpr std::int32_t kCtlTypeMenu = 26;
inline constexpr std::int32_t kCtlTypeContainer = 255;

inline constexpr std::int32_t kCtlShown = 2, kCtlHidden = 1;
inline constexpr std::int32_t kCtlFocused = 2, kCtlUnfocused = 1;

using CtlMoveFn = int (*)(Control* object, int dx, int dy);  // bit 1 x, bit 2 y follow
using CtlShiftFn = void (*)(Control* object, int axis, int delta);
using CtlSetVisibleFn = void (*)(Control* object, int state);
using CtlHelpFn = int (*)(Control* object);  // action position, -1 none

// The record an object was built from: its override list and the record
// proper, copied so that a rebuild reads them again however the definition
// segment moved.
struct CtlSource {
    std::vector<std::uint8_t> overrides;  // 6 bytes each
    std::vector<std::uint8_t> record;     // type byte first
};

struct Control {
    virtual ~Control() = default;

    const JmpTable* ControlJump = nullptr;
    Control* Next = nullptr;
    Control* Child = nullptr;
    tScreen* Parent = nullptr;
    std::int32_t Level = 0;
    std::int32_t Type = 0;
    std::int32_t Id = 0;
    std::int32_t Flags = 0;
    std::int32_t X = 0, Y = 0;
    std::int32_t RightRel = 0, BottomRel = 0;
    std::int32_t Width = 0, Height = 0;
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    std::int32_t CurWidth = 0, CurHeight = 0;
    std::int32_t Window = 0;
    std::array<std::int32_t, 6> Colours{};
    std::int32_t ValueA = 0, ValueB = 0;
    std::int32_t Visible = 0;
    std::int32_t Enabled = 0;
    std::int32_t TabOrder = 0;
    std::int32_t Focusable = 0;
    std::int32_t Command = 0;
    std::int32_t CursorKind = 0;
    std::int32_t FocusState = 0;
    std::int32_t PaneSlot = 0;
    std::int32_t PopupMenu = 0;
    std::uint32_t BoundVar = 0;
    std::int32_t Action = 0;
    std::string TipText;
    std::shared_ptr<const CtlSource> Overrides;
    CtlMoveFn OnMove = nullptr;
    CtlShiftFn OnShift = nullptr;
    CtlSetVisibleFn OnSetVisible = nullptr;
    CtlHelpFn OnHelp = nullptr;

    std::uint32_t Handle = 0;  // its name in the object table
};

// ---- The container ----

inline constexpr std::int32_t kCtlDefaultBackground = 31;
inline constexpr std::int32_t kCtlDefaultBackground40 = 40;

struct tScreen : Control {
    Control* LastChild = nullptr;    // 46: append point
    std::uint32_t VScroll = 0;       // 47: vertical scroll bar object (handle)
    std::uint32_t HScroll = 0;       // 48: horizontal scroll bar object (handle)
    std::uint32_t FocusChild = 0;    // 49: object of the subtree that has or had the focus
    ScreenRecord* Screen = nullptr;  // 50: owning screen record
    std::int32_t ScrollPos = 0;      // 51: vertical scroll position
    std::int32_t ChildBackground = kCtlDefaultBackground;      // 52
    std::int32_t BorderStyle = 0;                              // 53: 1-14
    std::int32_t BorderWidth = 0;                              // 54: pixels
    std::int32_t FontStyle = 5, FontFace = 14, FontSize = 10;  // 55-57
    std::array<std::int32_t, 3> ScrollState{};                 // 58-60
    std::int32_t VScrollWanted = 0;                            // 61: 2 wanted
    std::int32_t HScrollWanted = 0;                            // 62: 2 wanted
    std::int32_t ScrolledHeight = 0;                           // 63: at least Height
    std::int32_t BackImage = -1;                               // 64: -1 none
    std::int32_t OuterLeft = 0, OuterTop = 0, OuterRight = 0, OuterBottom = 0;  // 65-68
    std::int32_t InnerLeft = 0, InnerTop = 0, InnerRight = 0, InnerBottom = 0;  // 69-72
    std::array<std::int32_t, 2> ContainerState{};                               // 73-74
    CtlMoveFn SavedOnMove = nullptr;  // 75: the default move its own callback wraps
};

// ---- The object table ----

// Registers a new object (its Handle set) and gives it back, null when the
// table is full; the table owns it until CtlFreeTree.
Control* CtlRegister(std::unique_ptr<Control> object);
template <class T>
T* CtlNew() {
    auto owned = std::unique_ptr<T>(new (std::nothrow) T);
    if (!owned) return nullptr;
    return static_cast<T*>(CtlRegister(std::move(owned)));
}
// The object a handle names; null for 0, a freed or a stale handle.
Control* CtlFind(std::uint32_t handle);
// The same when it is a container.
tScreen* CtlFindContainer(std::uint32_t handle);
tScreen* CtlAsContainer(Control* object);  // null unless Type 255
std::uint32_t CtlLiveCount();              // objects not yet freed

// ---- Making and linking ----

// Fills a new header with the defaults and takes the pending source (set by
// CtlCreateFromRecord) into Overrides. Its ControlJump is set afterwards by
// the kind.
void CtlInit(Control* object, int level);
// Makes a container: CtlInit, Type 255, the container's defaults (default
// background 31, or 40 with Flags 2; cursor 3); not attached.
tScreen* CtlNewContainer(int level, std::int32_t flags);
// The Id the next attached object takes (its name in the description).
void CtlSetPendingId(std::int32_t id);
void CtlSetPendingSource(std::shared_ptr<const CtlSource> source);
// Links the object as the parent's last child, copies the parent's Window,
// records the pending Id, elects the focus child, lays the object out and,
// for a docked bar, shrinks the parent's inner client rectangle. A null
// parent makes a top object laid out at 0,0.
void CtlAttach(Control* object, tScreen* parent);
// Lays out one object against its parent (see the layout rules in the
// source); used by CtlAttach.
void CtlLayout(Control* object);
// A container's outer and inner client rectangles from its own rectangle
// less its border width.
void CtlSetClientRects(tScreen* container);

// ---- Walking and calling ----

// Pre-order: (null, root) gives the root; then first child, next sibling,
// the nearest ancestor's next sibling, null past the root's subtree.
Control* CtlNextInTree(Control* object, Control* root);
// Calls a slot: -1 for an empty slot (or a null object); a positive result
// is run through the action step with the object's Level read before the
// call, and still returned.
int CtlCallSlot(Control* object, int slot);
// Calls a slot without running a positive result.
int CtlCallSlotRaw(Control* object, int slot);
bool CtlHasSlot(const Control* object, int slot);
// Runs an action position through the action step of `level`.
void CtlRunAction(int position, int level);

// ---- Freeing ----

// Frees the object's children (recursively) and, unless `children_only`, the
// object itself: slot 23 first, the focus, capture, hover and tip dropped
// when they name it. The object must already be out of its parent's chain
// (CtlUnlink does both) or be a root.
void CtlFreeTree(Control* object, bool children_only);
// Unhooks the object from its parent's chain (the last-child link kept
// right) and frees it with its subtree.
void CtlUnlink(Control* object);
// Unhooks without freeing.
void CtlDetach(Control* object);

// ---- State, moving, hit ----

// which 1 = Visible, 2 = Enabled: set on the object and every control inside
// its containers.
void CtlSetState(Control* object, int which, std::int32_t value);
// Moves or resizes the tree by the object's OnMove, children following.
void CtlShiftTree(Control* object, int dx, int dy);
// 2 inside the object's rectangle (inclusive), 1 outside.
int CtlPointOutside(const Control* object, int x, int y);
bool CtlShown(const Control* object);    // Visible 2
bool CtlEnabled(const Control* object);  // Enabled 1

// The default callbacks CtlInit installs.
int CtlMoveDefault(Control* object, int dx, int dy);
void CtlShiftDefault(Control* object, int axis, int delta);
void CtlSetVisibleDefault(Control* object, int state);
int CtlHelpDefault(Control* object);

// ---- Painting ----

// CtlPaint: 0 skipped (hidden, outside the update rectangle or its parent's
// client area), 1 painted (an object without slot 19 counts as painted);
// drawing is clipped to the object, the update rectangle and its ancestors'
// client areas. CtlPaintTree paints the object (unless hidden or flagged 64)
// and, when it was painted, its children.
int CtlPaint(Control* object);
void CtlPaintTree(Control* object);
// Selects the object's window for drawing (nestable); CtlEndDraw releases.
void CtlBeginDraw(const Control* object);
void CtlEndDraw();
// Clips drawing to the object's rectangle up to (right, bottom), the update
// rectangle and the client areas of its ancestors.
void CtlSetClip(const Control* object, int right, int bottom);

// ---- Focus ----

// CtlSetFocus: the same object again -1; null drops the focus (0);
// otherwise the object must have a table, be enabled and shown and its slot
// 15 must exist and not answer -1: then it takes the focus (0), else the
// current focus hears of the refusal through Command 2 in its slot 26 (-1).
int CtlSetFocus(Control* object);
// The current focus hears, through Command 2 in its slot 26, that another
// object acts while it keeps the focus (a refused focus, a push button's
// shortcut): a field stores what was typed, for the action to read.
void CtlTellFocusOfAction();
// Gives the focus without asking slot 15 (the runtime's statements).
void ScrSetFocusObject(Control* object);
// Whether the object may be elected: focusable, shown, enabled.
bool CtlMayHoldFocus(const Control* object);
// Clears `object` as the focus child of its ancestors.
void CtlClearFocusChild(Control* object);

// ---- Globals of the focus and the pointer ----

struct CtlPointerState {
    std::uint32_t focus = 0;    // FocusObject
    std::uint32_t capture = 0;  // CaptureObject
    std::uint32_t hover = 0;    // HoverObject
    // The paint in progress (UpdateRect); all 0 outside painting.
    std::int32_t update_left = 0, update_top = 0, update_right = 0, update_bottom = 0;
};
CtlPointerState& CtlPointers();
Control* CtlFocusObject();
Control* CtlCaptureObject();
// Drops every reference the globals hold to `object` (it is being freed).
void CtlForget(const Control* object);
// Called for an object being freed, after the globals above forgot it (the
// hover tip keeps its own); null: nothing.
extern void (*CtlOnFree)(const Control* object);
// Frees every object and clears the globals (tests, program end).
void CtlResetForTest();
