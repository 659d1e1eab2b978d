// Screens of the simple control types, folders and containers built from
// records written byte by byte, opened on the canvas's main window
// (headless) and painted on the built-in font; their pictures are compared
// with PNG fixtures, their objects with what their records say.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/draw/surface.h"
#include "interface/controls/check_box.h"
#include "interface/controls/container.h"
#include "interface/controls/control_common.h"
#include "interface/controls/control_types.h"
#include "interface/controls/folders.h"
#include "interface/controls/slider.h"
#include "interface/controls/static_controls.h"
#include "interface/controls/track_bar.h"
#include "interface/screens/screens.h"
#include "interface/tests/control_screens.h"
#include "platform/tests/picture_check.h"
#include "runtime/segments/segment_slots.h"

namespace {

// Builds each control from a record, then checks the object, the variable cell it is tied to and,
// in two tests, the painted picture. Input goes straight to a control's slot after Pointer or Key
// has set the state the slot reads, without posted messages. A segment is filled, built and only
// then opened, and cells are set before opening where the starting value matters. Actions show up
// either as the instruction position a slot answers or as a quit counted by QuitsPosted.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using ctltest::Bytes;
using ctltest::kCellA;
using ctltest::kCellB;
using ctltest::kCellC;
using ctltest::Record;

class SimpleControlsTest : public ctltest::ControlScreens {};

// Every simple type on one screen, with a folders control of three pages.
TEST_F(SimpleControlsTest, AScreenOfEverySimpleTypeMatchesItsPicture) {
    scrtest::Segment seg;
    // The controls take their first state from these cells when the screen opens: a ticked box,
    // slider position 3 and track bar value 4.
    SetCell(kCellA, 1);
    SetCell(kCellB, 3);
    SetCell(kCellC, 4);
    // Each text starts with a byte before its caption. That byte is 0 here, so the length must be
    // given, or the string would end before its first letter: 1 + 8 for "Page one".
    const int page_text[3] = {seg.AddText(std::string("\x00Page one", 9)),
                              seg.AddText(std::string("\x00Page two", 9)),
                              seg.AddText(std::string("\x00Page three", 11))};
    // Screens 1-3: the pages, each a static.
    for (int i = 0; i < 3; ++i)
        seg.AddScreen("page" + std::to_string(i + 1),
                      scrtest::Description({.width = 0, .height = 0},
                                           {{0, StaticRecord(10, 10, 120, 24, page_text[i])}}));
    const int caption = seg.AddText(std::string("\x00Static", 7));
    // The literal is split because a hex escape takes in all hex digits that follow: "\x00Frame"
    // would read the F as part of the escape. "Static" needs no split, as S is not a hex digit.
    const int frame_caption =
        seg.AddText(std::string("\x00"
                                "Frame",
                                6));
    const int check_caption =
        seg.AddText(std::string("\x01"
                                "Check",
                                6));
    namespace f = frame_record;
    namespace c = check_box_record;
    namespace sl = slider_record;
    namespace t = track_bar_record;
    namespace m = mouse_area_record;
    namespace r = receiver_record;
    namespace p = picture_record;
    namespace fo = folders_record;
    // The page screens' handles are known once the segment is built; the
    // tabs' WHEN lists name them by their position in the screens list.
    seg.Build();
    // Each tab gets its own list, which opens that tab's page screen on a click; the folders
    // record below refers to the lists by these positions.
    const int when[3] = {seg.AddActions(OpenOnClick(seg.Screen(0))),
                         seg.AddActions(OpenOnClick(seg.Screen(1))),
                         seg.AddActions(OpenOnClick(seg.Screen(2)))};
    // The objects carry the numbers 1 to 9. The check box, slider, track bar and folders have tab
    // orders 1 to 4; the others are given none.
    const std::vector<scrtest::Object> objects = {
        {1, StaticRecord(8, 8, 90, 20, caption)},
        {2, Record(kCtlTypeFrame, f::kLength,
                   {{f::kX, 8},
                    {f::kY, 40},
                    {f::kWidth, 140},
                    {f::kHeight, 60},
                    {f::kBorder, 5},
                    {f::kCaption, frame_caption},
                    {f::kEnabled, 1},
                    {f::kTextColour, 1},
                    {f::kVisible, 2}})},
        {3, Record(kCtlTypeCheckBox, c::kLength,
                   {{c::kX, 16},
                    {c::kY, 52},
                    {c::kWidth, 120},
                    {c::kHeight, 18},
                    {c::kCaption, check_caption},
                    {c::kVariable, kCellA},
                    {c::kEnabled, 1},
                    {c::kTextColour, 1},
                    {c::kTabOrder, 1},
                    {c::kFocusable, 2},
                    {c::kVisible, 2}})},
        {4, Record(kCtlTypeSlider, sl::kLength,
                   {{sl::kX, 160},
                    {sl::kY, 8},
                    {sl::kWidth, 120},
                    {sl::kHeight, 40},
                    {sl::kVariable, kCellB},
                    {sl::kEnabled, 1},
                    {sl::kVisible, 2},
                    {sl::kTabOrder, 2},
                    {sl::kFocusable, 2}})},
        {5, Record(kCtlTypeTrackBar, t::kLength,
                   {{t::kX, 160},
                    {t::kY, 56},
                    {t::kWidth, 140},
                    {t::kHeight, 24},
                    {t::kThumbY, 4},
                    {t::kThumbWidth, 10},
                    {t::kThumbHeight, 16},
                    {t::kMinimum, 0},
                    {t::kMaximum, 10},
                    {t::kVariable, kCellC},
                    {t::kEnabled, 1},
                    {t::kTabOrder, 3},
                    {t::kFocusable, 2},
                    {t::kTrackStart, 20},
                    {t::kTrackLength, 100},
                    {t::kVisible, 2}})},
        {6, Record(kCtlTypeMouseArea, m::kLength,
                   {{m::kX, 8}, {m::kY, 108}, {m::kWidth, 40}, {m::kHeight, 20}})},
        {7, Record(kCtlTypeReceiver, r::kLength, {{r::kMessage, 1500}})},
        {8, Record(kCtlTypePicture, p::kLength,
                   {{p::kX, 56}, {p::kY, 108}, {p::kWidth, 20}, {p::kHeight, 20}})},
        {9,
         ctltest::FoldersRecord({{fo::kX, 8},
                                 {fo::kY, 136},
                                 {fo::kWidth, 300},
                                 {fo::kHeight, 96},
                                 {fo::kVisible, 2},
                                 {fo::kSelected, 2},
                                 {fo::kTabOrder, 4},
                                 {fo::kFocusable, 2}},
                                {{1, "One", when[0]}, {1, "Two", when[1]}, {3, "Three", when[2]}})},
    };
    seg.AddScreen("main", scrtest::Description({.width = 320, .height = 240, .kind = 4}, objects));
    // Built a second time, since the action lists, the tab texts and the main screen were added
    // after the first build.
    seg.Build();

    // The three pages were added first, so the main screen is number 3.
    tScreen* root = ScrOpen(seg.Screen(3), nullptr);
    ASSERT_NE(root, nullptr);
    // Every object was built: the root holds the nine controls and the
    // folders' page container.
    int count = 0;
    for (Control* o = root->Child; o != nullptr; o = o->Next)
        ++count;
    // Nine objects give ten children, because the folders control adds its page container beside
    // itself. A record that was refused would show here as a lower count, before the picture is
    // compared.
    EXPECT_EQ(count, 10);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "controls/every_simple_type");
}

}  // namespace

namespace {

// A WHEN list whose event `event` stops the program (code 2), and its
// instruction's position once added.
Bytes StopOn(int event) {
    // Tests pass the event that a control raises to see its action run, or a different one to see
    // that nothing runs.
    return {static_cast<std::uint8_t>(event), 2, 0};
}

TEST_F(SimpleControlsTest, ACheckBoxTogglesOnAReleaseInsideAndOnSpaceReleased) {
    scrtest::Segment seg;
    const int when = seg.AddActions(StopOn(1));
    namespace c = check_box_record;
    seg.AddScreen("main", scrtest::Description({.width = 200, .height = 100, .kind = 4},
                                               {{1, Record(kCtlTypeCheckBox, c::kLength,
                                                           {{c::kX, 10},
                                                            {c::kY, 10},
                                                            {c::kWidth, 100},
                                                            {c::kHeight, 18},
                                                            {c::kVariable, kCellA},
                                                            {c::kEnabled, 1},
                                                            {c::kTabOrder, 1},
                                                            {c::kFocusable, 2},
                                                            {c::kVisible, 2},
                                                            {c::kAction, when}})}}));
    seg.Build();
    tScreen* root = Open(seg, 0);
    ASSERT_NE(root, nullptr);
    auto* box = ChildAt<CheckBoxControl>(root, 0);
    // The list starts with its event byte, so the instruction to run is one byte further on. That
    // is the position a slot answers when the event has an action.
    const int clicked = when + 1;

    // Pressed inside, released outside: nothing.
    Pointer(20, 15);
    // The slots' answers differ: 0 means the input was taken with nothing to run, -1 that it was
    // not taken or led to nothing, and a larger number is an instruction position.
    EXPECT_EQ(CtlCallSlotRaw(box, kJmpLeftDown), 0);
    // The box ends at x 109, so 300 is well outside. The captured move is what clears the inside
    // mark, and the release then depends on it.
    Pointer(300, 15);
    EXPECT_EQ(CtlCallSlotRaw(box, kJmpCapturedMove), 0);
    EXPECT_FALSE(box->inside);
    EXPECT_EQ(CtlCallSlotRaw(box, kJmpLeftUpCap), -1);
    EXPECT_EQ(Cell(kCellA), 0);

    // Pressed and released inside: toggled, written, event 1.
    Pointer(20, 15);
    CtlCallSlotRaw(box, kJmpLeftDown);
    // The box only reports the position here; running the instruction is left to the caller, so no
    // quit is expected.
    EXPECT_EQ(CtlCallSlotRaw(box, kJmpLeftUpCap), clicked);
    EXPECT_EQ(Cell(kCellA), 1);

    // Space pressed, then released: toggled back.
    Key(kKeySpace, 1, 2);
    EXPECT_EQ(CtlCallSlotRaw(box, kJmpKey), 0);
    EXPECT_TRUE(box->pressed);
    // This release stays the current key for the next two slot calls. The first finds the box
    // pressed and toggles it; the second finds the press already used up and answers 0.
    Key(kKeySpace, 1, 1);
    EXPECT_EQ(CtlCallSlotRaw(box, kJmpKey), clicked);
    EXPECT_EQ(Cell(kCellA), 0);
    // A release without a press does nothing.
    EXPECT_EQ(CtlCallSlotRaw(box, kJmpKey), 0);
    EXPECT_EQ(Cell(kCellA), 0);

    // The variable changed elsewhere is what a toggle starts from.
    SetCell(kCellA, 1);
    Key(kKeySpace, 1, 2);
    CtlCallSlotRaw(box, kJmpKey);
    Key(kKeySpace, 1, 1);
    CtlCallSlotRaw(box, kJmpKey);
    // The box itself last wrote 0. Had it toggled from its own remembered state, it would now
    // store 1; starting from the cell's 1 it stores 0.
    EXPECT_EQ(Cell(kCellA), 0);

    // Disabled: presses and keys are refused.
    box->Enabled = 2;
    // 2 is the disabled state, 1 the enabled one. The refusal is -1, where an enabled box answers
    // 0 to the same press.
    Pointer(20, 15);
    EXPECT_EQ(CtlCallSlotRaw(box, kJmpLeftDown), -1);
    Key(kKeySpace, 1, 2);
    EXPECT_EQ(CtlCallSlotRaw(box, kJmpKey), -1);
    EXPECT_EQ(Cell(kCellA), 0);
}

TEST_F(SimpleControlsTest, ASliderChoosesByOffsetStepsWithWrapAndMendsItsValue) {
    scrtest::Segment seg;
    const int when = seg.AddActions(StopOn(1));
    namespace s = slider_record;
    seg.AddScreen("main", scrtest::Description({.width = 200, .height = 100, .kind = 4},
                                               {{1, Record(kCtlTypeSlider, s::kLength,
                                                           {{s::kX, 10},
                                                            {s::kY, 10},
                                                            {s::kWidth, 120},
                                                            {s::kHeight, 40},
                                                            {s::kVariable, kCellB},
                                                            {s::kEnabled, 1},
                                                            {s::kVisible, 2},
                                                            {s::kAction, when},
                                                            {s::kTabOrder, 1},
                                                            {s::kFocusable, 2}})}}));
    seg.Build();
    // Set before opening, because the value is mended while the control is built.
    SetCell(kCellB, 9);
    tScreen* root = Open(seg, 0);
    ASSERT_NE(root, nullptr);
    Control* slider = ChildAt(root, 0);
    EXPECT_EQ(slider->ValueB, 0);
    EXPECT_EQ(Cell(kCellB), 0) << "a value outside 0-7 is stored back as 0";

    // The first two rows sit one pixel apart, at offsets 33 and 32, on the border between
    // positions 3 and 2. The order of the rows matters: the third leaves 7 in the cell, and the
    // three refused presses after it must find that 7 unchanged.
    const struct {
        int x, y;
        int position;  // the stored position afterwards
        bool ran;
    } presses[] = {
        {10 + 33, 20, 3, true},  {10 + 32, 20, 2, true},
        {10 + 94, 20, 7, true},  {10 + 5, 20, 7, false},  // left of the band
        {10 + 60, 14, 7, false},                          // above it
        {10 + 60, 33, 7, false},                          // in the bottom 16 pixels
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        // Reading the count also clears it, so quits left from the row before are dropped here.
        QuitsPosted();
        Pointer(p.x, p.y);
        // The slot answers 0 whether or not the press chose a position, so only the cell and the
        // quit count tell the two cases apart.
        EXPECT_EQ(CtlCallSlotRaw(slider, kJmpLeftDown), 0);
        EXPECT_EQ(Cell(kCellB), p.position);
        EXPECT_EQ(QuitsPosted(), p.ran ? 1 : 0) << "event 1 ends the loop";
    }

    // Each key starts from the position the one before it left, beginning with 7. Stepping wraps
    // between 7 and 1 and does not pass through 0: Right goes from 7 to 1, and Left goes back to
    // 7. Up and Down step like Left and Right, and Enter steps forward too. Space steps on its
    // release, 1 to 2, while the last row, Space going down, leaves the 2 alone.
    const struct {
        int key, space, position;
    } keys[] = {{kKeyRight, 1, 1}, {kKeyLeft, 1, 7},  {kKeyUp, 1, 6},   {kKeyDown, 1, 7},
                {kKeyEnter, 1, 1}, {kKeySpace, 1, 2}, {kKeySpace, 2, 2}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        Key(k.key, 1, k.space);
        CtlCallSlotRaw(slider, kJmpKey);
        EXPECT_EQ(Cell(kCellB), k.position);
    }
}

TEST_F(SimpleControlsTest, ATrackBarSetsItsValueByClickAndDragWithinItsRange) {
    scrtest::Segment seg;
    const int when = seg.AddActions(StopOn(1));
    namespace t = track_bar_record;
    // The bar's height on the screen also picks its cell: the one at y 10 uses cell C, the other
    // cell B, so the two tests below do not disturb each other.
    const auto bar = [&](int y, int minimum, int maximum) {
        return Record(kCtlTypeTrackBar, t::kLength,
                      {{t::kX, 10},
                       {t::kY, y},
                       {t::kWidth, 140},
                       {t::kHeight, 24},
                       {t::kThumbY, 4},
                       {t::kThumbWidth, 10},
                       {t::kThumbHeight, 16},
                       {t::kMinimum, minimum},
                       {t::kMaximum, maximum},
                       {t::kVariable, y == 10 ? kCellC : kCellB},
                       {t::kEnabled, 1},
                       {t::kTrackStart, 20},
                       {t::kTrackLength, 100},
                       {t::kVisible, 2},
                       {t::kAction, when}});
    };
    seg.AddScreen("main", scrtest::Description({.width = 200, .height = 100, .kind = 4},
                                               {{1, bar(10, 1, 11)}, {2, bar(50, 5, 5)}}));
    seg.Build();
    // 0 lies below the first bar's minimum of 1, which makes the clamp at opening visible. The
    // second bar's 5 is the one value its range allows.
    SetCell(kCellC, 0);
    SetCell(kCellB, 5);
    tScreen* root = Open(seg, 0);
    ASSERT_NE(root, nullptr);
    auto* track = ChildAt<TrackBarControl>(root, 0);
    EXPECT_EQ(Cell(kCellC), 1) << "the value is clamped into the range and stored";
    // The track starts at 10 + 20 = 30 and the thumb's top is at 10 + 4 = 14. The thumb is centred
    // on its value, so at the minimum its left edge is 30 - 10 / 2 = 25. The 100 pixels cover 10
    // units, which puts value 2 ten pixels further right.
    const TrackBarGeometry g = CtlTrackBarGeometry(track);
    EXPECT_EQ(g.track_left, 30);
    EXPECT_EQ(g.thumb_top, 14);
    EXPECT_EQ(CtlTrackThumbLeft(g, 1), 25);
    EXPECT_EQ(CtlTrackThumbLeft(g, 2), 35);

    // A click on the track, off the thumb: 1 + (60 - 25) / 10.
    Pointer(60, 20);
    // The division gives 3.5 and is cut to 3, so the value becomes 4. A press off the thumb sets
    // the value but does not start a drag.
    EXPECT_EQ(CtlCallSlotRaw(track, kJmpLeftDown), 0);
    EXPECT_FALSE(track->dragging);
    EXPECT_EQ(CtlCallSlotRaw(track, kJmpLeftUpCap), -1);
    EXPECT_EQ(Cell(kCellC), 4);
    // Unlike the check box, the bar answers no instruction position; its action has already run,
    // and the posted quit is the trace of it.
    EXPECT_EQ(QuitsPosted(), 1) << "event 1 ends the loop";
    // Above the thumb's top: not on the track.
    Pointer(100, 13);
    CtlCallSlotRaw(track, kJmpLeftDown);
    CtlCallSlotRaw(track, kJmpLeftUpCap);
    EXPECT_EQ(Cell(kCellC), 4);

    // A drag from the thumb (55..64) far right stops at the maximum, far
    // left at the minimum.
    Pointer(58, 20);
    CtlCallSlotRaw(track, kJmpLeftDown);
    EXPECT_TRUE(track->dragging);
    // The capture keeps sending moves when the pointer is off the bar or has a negative x, so the
    // value has to be clamped at both ends.
    Pointer(900, 20);
    EXPECT_EQ(CtlCallSlotRaw(track, kJmpCapturedMove), 0);
    EXPECT_EQ(Cell(kCellC), 11);
    Pointer(-40, 20);
    CtlCallSlotRaw(track, kJmpCapturedMove);
    EXPECT_EQ(Cell(kCellC), 1);
    EXPECT_EQ(CtlCallSlotRaw(track, kJmpLeftUpCap), -1);
    EXPECT_FALSE(track->dragging);
    EXPECT_EQ(Cell(kCellC), 1) << "the release after a drag is no click";

    // Minimum equal to maximum: inert, nothing divides by zero.
    auto* inert = ChildAt<TrackBarControl>(root, 1);
    // Drops the quits that the first bar's drag may have posted, so that the last check counts
    // this bar's alone.
    QuitsPosted();
    // At y 60 the pointer is level with this bar's thumb, which starts at 54, so the press is
    // ignored for its empty range and not for its place.
    Pointer(60, 60);
    CtlCallSlotRaw(inert, kJmpLeftDown);
    EXPECT_FALSE(inert->dragging);
    CtlCallSlotRaw(inert, kJmpLeftUpCap);
    EXPECT_EQ(Cell(kCellB), 5);
    EXPECT_EQ(QuitsPosted(), 0);
}

TEST_F(SimpleControlsTest, AReceiverTakesOnlyItsOwnMessageAndOnlyWithAnAction) {
    scrtest::Segment seg;
    // Two lists that differ only in their event: a receiver raises event 1, so a list for event 5
    // gives it nothing to run.
    const int when = seg.AddActions(StopOn(1));
    const int other = seg.AddActions(StopOn(5));
    namespace r = receiver_record;
    // An action of 0 means that the record names no list; the second receiver gets it.
    const auto receiver = [](std::uint32_t message, int action) {
        return Record(kCtlTypeReceiver, r::kLength, {{r::kMessage, message}, {r::kAction, action}});
    };
    seg.AddScreen("main", scrtest::Description({.width = 200, .height = 100, .kind = 4},
                                               {{1, receiver(1500, when)},
                                                {2, receiver(1500, 0)},
                                                {3, receiver(1600, other)}}));
    seg.Build();
    tScreen* root = Open(seg, 0);
    ASSERT_NE(root, nullptr);
    auto* first = ChildAt<ReceiverControl>(root, 0);
    // A message that matches is answered with the instruction's position, and its two parameters
    // are kept in the control.
    EXPECT_EQ(CtlReceiverOffer(first, 1500, 7, 9), when + 1);
    EXPECT_EQ(first->param_a, 7u);
    EXPECT_EQ(first->param_b, 9u);
    EXPECT_EQ(CtlReceiverOffer(first, 1501, 1, 2), -1);
    EXPECT_EQ(first->param_a, 7u) << "another message leaves the parameters";
    EXPECT_EQ(CtlReceiverOffer(ChildAt(root, 1), 1500, 1, 2), -1) << "no action";
    EXPECT_EQ(CtlReceiverOffer(ChildAt(root, 2), 1600, 1, 2), -1) << "no event 1";
    // Through its slot, as the router offers it.
    WndLastMessage[0] = 1500;
    WndLastMessage[1] = 11;
    WndLastMessage[2] = 12;
    EXPECT_EQ(CtlCallSlotRaw(first, kJmpAppMessage), when + 1);
    EXPECT_EQ(first->param_b, 12u);
    // Never painted, never hit.
    EXPECT_NE(first->Flags & kCtlFlagNoTreePaint, 0);
    EXPECT_NE(first->Flags & kCtlFlagNoHit, 0);
}

TEST_F(SimpleControlsTest, ASessionAreaWithoutASessionFillsWhiteAndTakesTheConsoleOrigin) {
    scrtest::Segment seg;
    namespace a = session_area_record;
    seg.AddScreen(
        "main", scrtest::Description(
                    {.width = 80, .height = 60, .kind = 4},
                    {{1, Record(kCtlTypeSessionArea, a::kLength,
                                {{a::kX, 10}, {a::kY, 20}, {a::kWidth, 30}, {a::kHeight, 12}})}}));
    seg.Build();
    tScreen* root = Open(seg, 0);
    ASSERT_NE(root, nullptr);
    Control* area = ChildAt(root, 0);
    // The record sets no tab order, so this 1 comes from the control type.
    EXPECT_EQ(area->TabOrder, 1);
    // Both slots answer 0 although there is no session to take the focus or the key.
    EXPECT_EQ(CtlCallSlotRaw(area, kJmpFocusQuery), 0);
    EXPECT_EQ(CtlCallSlotRaw(area, kJmpKey), 0);
    // The pixels are read from the window's picture, so the screen has to be painted first.
    ScrRedraw(0);
    COLORREF white = 0;
    ASSERT_TRUE(CnvColour(9, &white));
    // The area covers x 10 to 39 and y 20 to 31. The first two checks are its first and last
    // pixels, and the third lies one pixel to the right of it, so a fill that is one too wide
    // fails.
    EXPECT_EQ(cnvtest::Pixel(0, 10, 20), host::PixelFromColour(white));
    EXPECT_EQ(cnvtest::Pixel(0, 39, 31), host::PixelFromColour(white));
    EXPECT_NE(cnvtest::Pixel(0, 40, 31), host::PixelFromColour(white));
}

TEST_F(SimpleControlsTest, ControlsInheritTheirContainersStatesColoursAndFont) {
    namespace s = static_record;
    // Container and record states are combined in one direction only: a disabled (2) or hidden (1)
    // container overrides the record, while an enabled and visible one leaves the record's bytes
    // as they are, even an enabled byte of 3. Colours of 0 are filled in, others kept.
    const struct {
        int enabled, visible;  // the container's
        int record_enabled, record_visible, record_background, record_text;
        int want_enabled, want_visible, want_background, want_text;
    } cases[] = {
        {1, 2, 1, 2, 0, 0, 1, 2, 12, 32},  // 0: the container's background, text 32
        {2, 2, 1, 2, 7, 5, 2, 2, 7, 5},    // a disabled container disables
        {1, 1, 1, 2, 7, 5, 1, 1, 7, 5},    // a hidden one hides
        {1, 2, 3, 1, 7, 5, 3, 1, 7, 5},    // else the record's own bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.enabled) + " " + std::to_string(c.visible));
        // The container is made by hand and attached to no parent, so the control can be created
        // without opening a screen and sees just the values set here.
        tScreen* box = CtlNewContainer(0, 0);
        ASSERT_NE(box, nullptr);
        box->Enabled = c.enabled;
        box->Visible = c.visible;
        box->ChildBackground = 12;
        // The record's size is 0 and its style 6, so the size must come from here while the style
        // 3 must not.
        box->FontSize = 17;
        box->FontStyle = 3;
        box->Width = 100;
        box->Height = 100;
        CtlAttach(box, nullptr);
        const Bytes r = Record(kCtlTypeStatic, s::kLength,
                               {{s::kWidth, 20},
                                {s::kHeight, 20},
                                {s::kEnabled, c.record_enabled},
                                {s::kVisible, c.record_visible},
                                {s::kBackground, c.record_background},
                                {s::kTextColour, c.record_text},
                                {s::kFontSize, 0},
                                {s::kFontStyle, 6}});
        // The answer is the number of record bytes used, and 0 when nothing was built.
        EXPECT_EQ(CtlStaticCreate(r, box), s::kLength);
        auto* made = static_cast<StaticControl*>(box->Child);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->Enabled, c.want_enabled);
        EXPECT_EQ(made->Visible, c.want_visible);
        EXPECT_EQ(made->Colours[0], c.want_background);
        EXPECT_EQ(made->text_colour, c.want_text);
        EXPECT_EQ(made->size, 17) << "size 0: the container's";
        EXPECT_EQ(made->style, 6) << "the record's own style";
        // A record shorter than its type's length builds nothing.
        EXPECT_EQ(CtlStaticCreate(std::span(r).first(s::kLength - 1), box), 0);
        // The refused record must not have left a second control in the container's list.
        EXPECT_EQ(made->Next, nullptr);
        // No screen owns this container, so each case frees its own, and the static goes with it.
        CtlFreeTree(box, false);
    }
}

TEST_F(SimpleControlsTest, CaptionsAlignBordersFollowTheirStylesAndDisabledBoxesGreyOut) {
    scrtest::Segment seg;
    // Split after the escape because the C of "Caption" is a hex digit; the 8 counts the leading
    // byte and seven letters.
    const int caption =
        seg.AddText(std::string("\x00"
                                "Caption",
                                8));
    // This caption starts with another leading byte, 2. O is not a hex digit, so the literal can
    // stay whole.
    const int check = seg.AddText(std::string("\x02Off", 4));
    namespace f = frame_record;
    namespace c = check_box_record;
    std::vector<scrtest::Object> objects;
    // Each pass adds one column, 100 pixels further right: a frame above, numbered 1 to 3, and a
    // static below, numbered 4 to 6. Both use alignment i + 1, so each column shows one alignment.
    // The frames take border styles 2, 6 and 10, and only the middle one has a fill.
    for (int i = 0; i < 3; ++i) {
        objects.push_back({i + 1, Record(kCtlTypeFrame, f::kLength,
                                         {{f::kX, 8 + 100 * i},
                                          {f::kY, 14},
                                          {f::kWidth, 92},
                                          {f::kHeight, 40},
                                          {f::kAlignment, i + 1},
                                          {f::kBorder, 2 + 4 * i},
                                          {f::kFill, i == 1 ? 12 : 0},
                                          {f::kCaption, caption},
                                          {f::kEnabled, 1},
                                          {f::kTextColour, 1},
                                          {f::kVisible, 2}})});
        // The value after the caption runs 6, 14 and 8 for the three columns: 6 + 7 + 1 in the
        // middle, 6 + 0 + 2 in the last.
        Bytes st = StaticRecord(8 + 100 * i, 64, 92, 24, caption, 6 + 7 * (i % 2) + i, 0);
        // StaticRecord is given no alignment, so it is written into the finished bytes before they
        // are added.
        RecPut(st, static_record::kAlignment, static_cast<std::uint32_t>(i + 1));
        objects.push_back({i + 4, st});
    }
    // The two boxes differ only in place and state, the left one enabled and the right one
    // disabled, so the picture shows the greyed drawing beside the normal one. They have no
    // variable and no tab order.
    for (int i = 0; i < 2; ++i)
        objects.push_back({i + 7, Record(kCtlTypeCheckBox, c::kLength,
                                         {{c::kX, 8 + 150 * i},
                                          {c::kY, 100},
                                          {c::kWidth, 120},
                                          {c::kHeight, 18},
                                          {c::kCaption, check},
                                          {c::kEnabled, i == 0 ? 1 : 2},
                                          {c::kTextColour, 1},
                                          {c::kVisible, 2}})});
    seg.AddScreen("main", scrtest::Description({.width = 316, .height = 130, .kind = 4}, objects));
    seg.Build();
    ASSERT_NE(Open(seg, 0), nullptr);
    ScrRedraw(0);
    // The picture is the only check of these styles; a changed caption position, border or grey
    // shows up as a difference from the fixture.
    pictest::ExpectPicture(cnvtest::PictureOf(0), "controls/captions_borders_states");
}

}  // namespace
