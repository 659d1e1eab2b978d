// Screens: the open-screen records and their table, the control constructors
// by type, building objects from the compiled screen description, opening,
// destroying and repainting screens, tab order, and rebuilding the objects
// whose properties read variables.
//
// Compiled screen description (a screens-table entry of the definition
// directory):
//
//   BYTES   CONTENT
//   1       override count n
//   6n      overrides of the header
//   55      the header proper; offsets from its first byte:
//             3 X, 5 Y, 7 Width, 9 Height (i16), 11 menu-bar id,
//             13 popup menu, 15/17/19 top, left, bottom docked screen ids,
//             21/22 scroll bars wanted (2), 23 default background,
//             24 border style, 25 caption text cell, 28 enabled,
//             35 font face, 36 font size, 38 font style, 40/41 two bytes,
//             42 modal (2), 44/45 two bytes for the screen record,
//             47 screen kind, 48 scrolled height (i16), 50 visible,
//             51 background image text cell, 53 WHEN list
//   1       object count
//   per object:
//     2     name text index
//     1     override count k
//     6k    overrides
//     ...   the control record, its type byte first; its constructor tells
//           its length. Types without one are skipped by the u16 at record
//           offset 16, plus 18.
//
// Override (6 bytes): kind u8, offset u8 into the record proper, variable
// reference u32 (the value read through GUIvaddr). Kinds 0, 1 write a byte;
// 2, 5, 6, 7, 8, 10, 11 a u16; 3, 9 a u32; 4 sets the bits of a positive
// value in the u16, or clears the bits of a negative one's magnitude; other
// kinds nothing. A field that does not lie inside the record is left alone.
//
// Every length, count and offset is checked against the bytes the
// description has: a damaged description builds the objects before the
// damage and no more.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "interface/screens/control.h"

// ---- The screen description ----

inline constexpr int kDescX = 3, kDescY = 5, kDescWidth = 7, kDescHeight = 9;
inline constexpr int kDescMenuBar = 11, kDescPopup = 13;
inline constexpr int kDescTopArea = 15, kDescLeftArea = 17, kDescBottomArea = 19;
inline constexpr int kDescHScrollWanted = 21, kDescVScrollWanted = 22;
inline constexpr int kDescBackground = 23, kDescBorder = 24, kDescCaption = 25;
inline constexpr int kDescEnabled = 28, kDescFontFace = 35, kDescFontSize = 36;
inline constexpr int kDescFontStyle = 38, kDescByteA = 40, kDescByteB = 41;
inline constexpr int kDescModal = 42, kDescWordA = 44, kDescWordB = 45;
inline constexpr int kDescKind = 47, kDescScrolledHeight = 48, kDescVisible = 50;
inline constexpr int kDescImage = 51, kDescAction = 53;
inline constexpr int kDescHeaderBytes = 55;
inline constexpr int kOverrideBytes = 6;

// A description read for opening: its header with the overrides applied,
// and the bytes of its object list.
struct ScrDescription {
    std::uint32_t handle = 0;               // its entry (SegFindName)
    std::vector<std::uint8_t> header;       // kDescHeaderBytes
    std::span<const std::uint8_t> objects;  // from the count byte on
    int level = 0;                          // the level it lies in
    int U8(int offset) const { return header[static_cast<std::size_t>(offset)]; }
    int U16(int offset) const;
    int S16(int offset) const;
};
// Reads the description at `bytes` (overrides applied from the variables'
// values); false when it is shorter than its header.
bool ScrReadDescription(std::span<const std::uint8_t> bytes, int level, ScrDescription* out);

// ---- The open-screen record ----

struct ScreenRecord {
    std::uint32_t Root = 0;                          // 0: the screen's tScreen (handle)
    std::uint32_t MenuBar = 0;                       // 1
    std::uint32_t TopArea = 0;                       // 2
    std::uint32_t LeftArea = 0;                      // 3
    std::uint32_t BottomArea = 0;                    // 4
    std::uint32_t UserMessageObject = 0;             // 5
    ScreenRecord* FirstChild = nullptr;              // 6
    ScreenRecord* NextSibling = nullptr;             // 7
    ScreenRecord* ParentScreen = nullptr;            // 8
    ScreenRecord* ModalChild = nullptr;              // 9: input refused while set
    std::int32_t WindowWidth = 0, WindowHeight = 0;  // 10, 11: <= 0 the work area less that
    std::int32_t Style = 32;                         // 12: canvas window style bits
    std::int32_t Slot = -1;                          // 13: canvas slot = index in the screen table
    std::int32_t OwnerSlot = -1;                     // 14
    std::int32_t OriginX = 0, OriginY = 0;           // 15, 16: client origin on the screen
    std::string Caption;                             // 17
    std::int32_t Kind = -1;                          // 18: screen kind 0-7
    std::int32_t WordA = 0, WordB = 1;               // 19, 20
    std::int32_t ClientWidth = 0, ClientHeight = 0;  // 21, 22
    std::int32_t PaintMode = 2;                      // 23: 2 through an off-screen bitmap
    std::int32_t Spare = 0;                          // 24
};

inline constexpr int kScreenSlots = 100;
inline constexpr int kScrStyleModal = 4;

struct ScreenTableState {
    std::array<std::unique_ptr<ScreenRecord>, kScreenSlots> records;
    int current = -1;  // -1 none
    int popup = -1;    // the open popup's slot, -1 none
};
ScreenTableState& ScreenTable();
// The record of a slot, null outside 0-99 or empty.
ScreenRecord* ScrRecord(int slot);
// The root of a slot's screen, null when none.
tScreen* ScrRoot(int slot);
// The screen record an object belongs to (its root's), null when none.
ScreenRecord* CtlScreenOf(const Control* object);

// ---- Constructors by type ----

inline constexpr int kCtlTypeCount = 24;
// Builds an object from its record proper (type byte first; the span runs to
// the end of the description) inside `parent`: allocates, fills, attaches;
// gives the record length it read, 0 or less when the record is damaged.
using CtlConstructor = int (*)(std::span<const std::uint8_t> record, tScreen* parent);
// Builds a container from a description: the root of a windowed screen
// (parent null) or a group inside `parent`; null on failure.
using CtlContainerBuilder = tScreen* (*)(const ScrDescription& description, ScreenRecord* screen,
                                         tScreen* parent, std::int32_t flags, int level);

// Types 1-23 take a constructor; other types are refused (false).
bool CtlRegisterType(int type, CtlConstructor constructor);
// The constructor of a type byte, null when none (outside the table too).
CtlConstructor CtlTypeConstructor(int type);
void CtlRegisterContainer(CtlContainerBuilder builder);
// The registered builder's container; null when none is registered.
tScreen* CtlContainerCreate(const ScrDescription& description, ScreenRecord* screen,
                            tScreen* parent, std::int32_t flags, int level);

// Writes the variables' values into `record` by the `count` overrides;
// gives 6 x count.
int CtlApplyOverrides(std::span<const std::uint8_t> overrides, int count,
                      std::span<std::uint8_t> record);
// Builds one object from `at` (override count, overrides, record proper)
// inside `parent` with the name index `name`; the bytes consumed, override
// list included; 0 when the record is damaged (nothing built).
int CtlCreateFromRecord(std::span<const std::uint8_t> at, tScreen* parent, int name);
// Builds every object of an object list (from its count byte); the bytes
// consumed, or -1 when the list is damaged (the objects before it stay).
int ScrBuildObjects(std::span<const std::uint8_t> objects, tScreen* container);

// ---- Opening and closing ----

// Opens the description a screens-table handle names inside `parent` (or,
// for screen kinds 3-5, in a window of its own): the new screen's root, null
// when the description is missing or damaged or memory ran out.
tScreen* ScrOpen(std::uint32_t screen, Control* parent);
tScreen* ScrOpenEx(std::uint32_t screen, std::int32_t flags, Control* parent);
// Makes the screen record, its window (slot 0, the main window, without a
// parent) and its root; null on failure.
ScreenRecord* ScrCreateWindow(const ScrDescription& description, ScreenRecord* parent,
                              std::int32_t flags, int level);
// Destroys the screen of a slot with its child screens (depth first);
// slot 0 then ends the message loop.
void ScrDestroy(int slot);
// Destroys the current screen, or closes the canvas's active window; 1 when
// the current slot was below 1.
int ScrCloseCurrent();
Control* ScrCurrentObject();  // the current screen's root, null none
Control* ScrTopObject();      // slot 0's root, null none

// ---- Painting ----

void ScrRedraw(int slot);
// Invalidates the rectangle cut to the screen's inner client rectangle.
void ScrInvalidateClipped(int slot, int left, int top, int right, int bottom);

// ---- Tab order ----

void ScrFocusNext(int slot);
void ScrFocusPrev(int slot);

// ---- Rebuilding ----

// Rebuilds, in place, every object of the current screen whose overrides
// read one of the `references`.
void ScrRebuildObjects(std::span<const std::uint32_t> references);
// The interpreter's form: a count and that many references in the current
// runtime's arena at `sp`; 4 x count + 4.
int ScrRebuildPatched(std::uint32_t sp);

// ---- A session's screen state ----

// Copies the current slot, the popup slot and the focus, capture and hover
// objects out of or into a session's block (kScrStateBytes at least). A
// block that was never saved into restores nothing.
inline constexpr int kScrStateBytes = 24;
void ScrSaveScreenState(std::uint8_t* block);
void ScrRestoreScreenState(const std::uint8_t* block);

// Destroys every screen and object (tests, program end); the canvas is left.
void ScrResetForTest();
