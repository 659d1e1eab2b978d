// The pane manager: the scrolling list and text areas inside controls. A
// control creates a pane of a kind, keeps its slot (0-199) in its PaneSlot
// word and forwards paint, key, pointer, focus, move, font and reload
// events here; the manager makes the pane current and calls the pane's
// method with the pane's font selected and drawing clipped to the pane.
//
// Pane methods take no pane argument: they work on the current pane
// (PaneCurrent), which every dispatcher below selects first. One thread.
//
// Pane kinds (record family; used by):
//   1 list  list box            2 text  console text     3 text  text entry
//   4 text  spin text           5 list  plain list       6 text  combo box
//   7 list  common fields only  8 list  HTML view        9 list  list view
//   10 text editor             11 list  column area     12 list  tree view
// Kinds 5 and 9 take the base list pane (list_pane.h); the others' installers
// register themselves with PaneSetInstaller.
//
// A pane's source is a list source (interface/lists/list_sources.h) named
// by a variable whose value is the source's handle (the owner's BoundVar),
// or by a handle itself; a pane whose source is gone has no data: most
// operations then do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

struct Control;
class ListSource;
struct ScrollBarControl;

inline constexpr int kPaneSlots = 200;
inline constexpr int kPaneKinds = 12;
inline constexpr int kPaneDefaultFitMode = 5;

// Pane methods (the numbering used throughout the interface).
enum PaneMethod : int {
    kPanePointer = 16,
    kPaneDestroy = 17,
    kPanePaint = 18,
    kPaneStore = 19,
    kPaneKeyMethod = 20,
    kPaneFocusLost = 21,
    kPaneMoved = 22,
    kPaneFocusGained = 23,
    kPaneFontChanged = 24,
    kPaneReload = 25,
};
inline constexpr int kPaneFirstMethod = 16;
inline constexpr int kPaneMethodCount = 10;

// List methods of the list part.
enum PaneListMethod : int {
    kListGoToRow = 43,
    kListGoToSourceItem = 44,
    kListFocusMark = 45,
    kListPaintRow = 46,
    kListAutoScroll = 47,
    kListPointerSelect = 48,
    kListHBarChanged = 49,
    kListCommitRow = 50,
    kListSetImageSource = 51,
    kListSetMultiSelect = 52,
    kListMarksCommand = 53,
    kListVBarChanged = 54,
};
inline constexpr int kListFirstMethod = 43;
inline constexpr int kListMethodCount = 12;

// The trees' list method: back to the current row.
inline constexpr int kListReposition = 62;

// Exit codes of key methods and PaneKeyExit.
inline constexpr int kPaneExitHandled = 1;
inline constexpr int kPaneExitEnter = 2;
inline constexpr int kPaneExitSpaceDown = 3;
inline constexpr int kPaneExitSpaceUp = 4;
inline constexpr int kPaneExitChanged = 5;
inline constexpr int kPaneExitTab = 6;
inline constexpr int kPaneExitShiftTab = 7;
inline constexpr int kPaneExitUnused = 8;
inline constexpr int kPaneExitRight = 9;
inline constexpr int kPaneExitDown = 10;
inline constexpr int kPaneExitLeft = 11;
inline constexpr int kPaneExitUp = 12;

// Where a pane finds its list source: the value of `variable` (a variable
// reference) when it is not 0, else `handle`.
struct PaneSourceRef {
    std::uint32_t variable = 0;
    std::uint32_t handle = 0;
};
// The list source a reference names now; null when none.
ListSource* PaneSourceOf(const PaneSourceRef& ref);

using PaneMethodFn = int (*)();
using PaneListFn = int (*)(int argument);

// The multiple-selection record of a list pane: the items that take part
// (their texts begin with "1" or "2") and their marks.
struct PaneMarks {
    PaneSourceRef source;
    std::unique_ptr<std::int32_t[]> items;  // item numbers, one per markable item
    std::unique_ptr<char[]> marks;          // '2' marked, '1' not
    std::int32_t size = 0;                  // entries of both arrays
    std::int32_t one = 1;
    std::int32_t anchor = 1;
};

// The list part (list-family kinds), in the order of its fields.
struct PaneListPart {
    std::int32_t Right = 0, Bottom = 0;
    std::int32_t TopRow = 1;
    std::int32_t TextIndent = 0;
    std::int32_t FullRows = 0, VisibleRows = 0;
    std::int32_t CurrentRow = 0;
    std::int32_t RowHeight = 0;
    std::int32_t HScrollPos = 1;
    std::int32_t MaxTextWidth = 1;
    std::int32_t HOffset = 0;
    std::int32_t RowSpacing = 1;
    std::int32_t FocusState = 1;
    std::uint32_t VBar = 0, HBar = 0;                    // scroll bar objects (handles)
    PaneSourceRef ImageSource;                           // none when both words are 0
    std::shared_ptr<PaneMarks> Marks;                    // shared by a column area with its columns
    std::array<PaneListFn, kListMethodCount> methods{};  // 43..54
    PaneListFn Reposition = nullptr;                     // 62: trees only
};

// Room a kind keeps beside the head and the list part (the derived panes).
struct PaneExtension {
    virtual ~PaneExtension() = default;
};

struct PaneRecord {
    PaneSourceRef Source;
    std::int32_t Reserved = 0;
    std::string ItemText;  // the source's current item as last fetched
    std::int32_t ItemLength = 0;
    std::int32_t ItemCount = 0;
    std::int32_t SourceItem = 0;
    std::uint32_t Owner = 0;  // the owning control (handle)
    std::int32_t Kind = 0;
    std::int32_t X = 0, Y = 0, Width = 0, Height = 0;
    std::int32_t FitMode = kPaneDefaultFitMode;
    std::int32_t FontFace = 1, FontHeight = 0, FontWeight = 0;
    std::array<PaneMethodFn, kPaneMethodCount> methods{};  // 16..25
    bool list_family = false;
    PaneListPart list;
    std::unique_ptr<PaneExtension> extension;
};

// ---- Kinds ----

// The record family of a kind: true for the list kinds.
bool PaneKindIsList(int kind);
// Sets the installer of a kind 1-12 (it fills the current pane's methods).
void PaneSetInstaller(int kind, void (*installer)());

// ---- The current pane ----

PaneRecord* PaneCurrent();
PaneListPart* PaneCurrentList();  // null unless a list pane is current
int PaneCurrentSlot();
int PaneActive();              // the pane that last took a key, a press or the focus; -1
PaneRecord* PaneAt(int slot);  // null outside 0-199 or empty
void PaneSelect(int slot);     // no checks: callers check the slot
Control* PaneOwner(const PaneRecord* pane);
// The current pane's source now, null when it has none.
ListSource* PaneSource();

// ---- Dispatchers: each takes a slot first and does nothing (its default)
// for a slot outside 0-199 or empty ----

// The lowest empty slot, -1 when all are taken, memory ran out or the kind
// is not 1-12.
int PaneCreate(int x, int y, int width, int height, int kind, Control* owner);
// As PaneCreate with the source given (the owner's BoundVar is not read).
int PaneCreateWithSource(int x, int y, int width, int height, int kind, Control* owner,
                         PaneSourceRef source);
void PaneDestroy(int slot);
void PanePaint(int slot);
void PaneCallSlot19(int slot);
int PaneKey(int slot);  // default 8
void PanePointerDown(int slot);
void PaneFocusGained(int slot);
void PaneFocusLost(int slot);
void PaneMove(int slot, int x, int y, int width, int height);
void PaneSetFont(int slot, int face, int height, int weight);
void PaneReload(int slot);
void PaneListCommand(int slot, int value);
void PanePaintRow(int slot, int row);
void PaneAutoScroll(int slot, int y);
void PanePointerSelect(int slot, int y);
int PaneCommitRow(int slot);  // default 1
// A kind-12 pane's list method 62 (no font, clip or source needed).
void PaneCallListSlot62(int slot);
// The list source handle of the row images' names; of the marks.
void PaneSetImageSource(int slot, std::uint32_t handle);
void PaneSetMultiSelect(int slot, std::uint32_t handle);
void PaneAttachHBar(int slot);
void PaneAttachVBar(int slot);
void PaneSetFitMode(int slot, int mode);
void PaneShift(int slot, int dy);
int PaneContentHeight(int slot);  // 0 default
int PaneSourceMoved(int slot);    // 1 default, 5 when the source moved
int PaneHitY(int slot);           // 0 inside, -1 outside (default)
// The exit code of the last key without a pane.
int PaneKeyExit();

// ---- For methods ----

// Clips drawing to the current pane; ends that clip.
void PaneClipBegin();
void PaneClipEnd();
// Calls a method on the current pane with its font selected and, when
// `clip`, drawing clipped to it: the dispatchers' bracket, for the kinds'
// own dispatchers. Its result.
int PaneCallBracketed(PaneMethodFn fn, bool clip);
// Calls a list method of the current pane; `fallback` when it is empty.
int PaneCallList(int method, int argument, int fallback = 0);
// Asks the owner's window to repaint the current pane's rectangle.
void PaneInvalidate();
// Repaints a scroll bar of the current pane and clips to the pane again.
void PaneRepaintBar(std::uint32_t bar);

// Frees every pane and clears the current pointers (tests).
void PaneResetForTest();
