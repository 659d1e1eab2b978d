// The rules of the simple control types that are arithmetic on their
// records: the slider's positions, the track bar's step, thumb, drag and
// click, the folders' tab block and tab width, and the navigation code of
// a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/controls/control_common.h"
#include "interface/controls/folders.h"
#include "interface/controls/slider.h"
#include "interface/controls/track_bar.h"
#include "interface/tests/control_record_builder.h"

namespace {

// Checks the arithmetic behind the slider, the track bar, the folders' tabs and the navigation
// keys by calling the functions directly, without opening a window. Most tests run through a table
// of inputs and expected results, chosen on both sides of a border where a result changes. Track
// supplies the track bar's geometry, and the folders record comes from the shared record builder
// and is then damaged in several ways.
TEST(ControlRulesTest, SliderOffsetsChooseTheirPositions) {
    const struct {
        int offset, position;
    } cases[] = {{0, 1},  {18, 1}, {19, 2}, {32, 2}, {33, 3}, {48, 3}, {49, 4},
                 {62, 4}, {63, 5}, {77, 5}, {78, 6}, {93, 6}, {94, 7}, {400, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(CtlSliderPositionAt(c.offset), c.position) << c.offset;
}

// 0 lies outside the positions 1 to 7 but is accepted as a start: a step up gives 1, a step down
// 7.
TEST(ControlRulesTest, SliderStepsWrapInsideOneToSeven) {
    const struct {
        int from, step, to;
    } cases[] = {{7, 1, 1}, {1, -1, 7}, {3, 1, 4}, {3, -1, 2}, {0, 1, 1}, {0, -1, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(CtlSliderStep(c.from, c.step), c.to) << c.from << " " << c.step;
}

// The band runs from x 106 to 212 and y 55 to 72, both ends included, so its margins are 6 left, 7
// right, 5 above and 17 below.
TEST(ControlRulesTest, SliderBandLiesInsideTheControl) {
    Control s;
    s.Left = 100;
    s.Top = 50;
    s.Right = 219;
    s.Bottom = 89;
    const struct {
        int x, y;
        bool in;
    } cases[] = {{106, 55, true},  {105, 55, false}, {212, 55, true}, {213, 55, false},
                 {150, 54, false}, {150, 72, true},  {150, 73, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CtlSliderInBand(&s, c.x, c.y), c.in) << c.x << "," << c.y;
}

// Minimum 1, maximum 11 over 100 pixels from x 50: 10 pixels per unit; the
// thumb is 10 wide.
TrackBarGeometry Track(int minimum = 1, int maximum = 11, int length = 100) {
    TrackBarGeometry g;
    g.track_left = 50;
    g.track_length = length;
    g.thumb_top = 20;
    g.thumb_width = 10;
    g.thumb_height = 12;
    g.minimum = minimum;
    g.maximum = maximum;
    return g;
}

// The thumb is centred on its value: 2 lies at 50 + 10 = 60, less half the width of 10, which
// gives 55. Values outside the range are drawn at its ends.
TEST(ControlRulesTest, TrackBarThumbMovesTenPixelsPerUnit) {
    const TrackBarGeometry g = Track();
    EXPECT_DOUBLE_EQ(CtlTrackStep(g), 10.0);
    const struct {
        int value, left;
    } cases[] = {{1, 45}, {2, 55}, {6, 95}, {11, 145}, {0, 45}, {99, 145}};
    for (const auto& c : cases)
        EXPECT_EQ(CtlTrackThumbLeft(g, c.value), c.left) << c.value;
}

TEST(ControlRulesTest, TrackBarDragsAndClicksAreClamped) {
    const TrackBarGeometry g = Track();
    // From 5 the thumb spans 85..94.
    const struct {
        // Inside its own thumb a drag changes nothing; beyond it, the value becomes the one whose
        // thumb would cover x. At 120 that is 8, whose thumb spans 115 to 124.
        int x, value;
    } drags[] = {{120, 8}, {94, 5}, {95, 6}, {85, 5}, {84, 4}, {60, 2}, {-5, 1}, {1000, 11}};
    for (const auto& d : drags)
        EXPECT_EQ(CtlTrackDragValue(g, 5, d.x), d.value) << d.x;
    // Clicks count from 45, the left edge of the first thumb, to 155, one pixel past the last
    // thumb at 145 to 154.
    const struct {
        int x;
        bool on;
        int value;
    } clicks[] = {{45, true, 1},  {54, true, 1},   {55, true, 2}, {155, true, 11},
                  {44, false, 0}, {156, false, 0}, {100, true, 6}};
    for (const auto& c : clicks) {
        int value = 0;
        EXPECT_EQ(CtlTrackClickValue(g, c.x, &value), c.on) << c.x;
        if (c.on) {
            EXPECT_EQ(value, c.value) << c.x;
        }
    }
}

// An empty range, a reversed one and a track of length 0 all give a step of 0. A click is then
// refused and leaves value untouched, and the thumb stays at the left end, 50 - 5 = 45.
TEST(ControlRulesTest, ATrackBarWithoutARangeOrLengthIsInert) {
    for (const TrackBarGeometry& g : {Track(5, 5), Track(7, 3), Track(1, 11, 0)}) {
        EXPECT_EQ(CtlTrackStep(g), 0.0);
        int value = -1;
        EXPECT_FALSE(CtlTrackClickValue(g, 60, &value));
        EXPECT_EQ(value, -1);
        EXPECT_EQ(CtlTrackDragValue(g, g.minimum, 120), CtlTrackClamp(g, g.minimum));
        EXPECT_EQ(CtlTrackThumbLeft(g, 9), 45);
    }
}

TEST(ControlRulesTest, FolderTabsAreReadFromTheirBlockAndDamageIsRefused) {
    const ctltest::Bytes r =
        ctltest::FoldersRecord({}, {{1, "General", 3}, {0, "Two", 0}, {2, "xYz", 0x1234}});
    std::vector<FolderTab> tabs;
    int length = 0;
    ASSERT_TRUE(CtlFolderTabs(r, &tabs, &length));
    // The length covers the padding byte too, so the loop below also refuses a record that lacks
    // only that byte.
    EXPECT_EQ(length, static_cast<int>(r.size()));
    ASSERT_EQ(tabs.size(), 3u);
    // A caption keeps its length byte and shortcut position in front of the text: 8 is the 7
    // letters and the position byte, 9 bytes in all.
    EXPECT_EQ(tabs[0].caption, std::string("\x08\x01General", 9));
    EXPECT_EQ(tabs[0].when, 3);
    EXPECT_EQ(tabs[1].caption, std::string("\x04\x00Two", 5));
    EXPECT_EQ(tabs[2].when, 0x1234);

    // Cut anywhere inside the block, or with a count beyond its tabs, the
    // record is refused.
    for (std::size_t cut = 20; cut < r.size(); ++cut) {
        const ctltest::Bytes short_record(r.begin(), r.begin() + static_cast<long>(cut));
        EXPECT_FALSE(CtlFolderTabs(short_record, &tabs, &length)) << cut;
    }
    ctltest::Bytes too_many = r;
    too_many[20] = 4;
    EXPECT_FALSE(CtlFolderTabs(too_many, &tabs, &length));
    ctltest::Bytes long_caption = r;
    long_caption[21] = 200;
    EXPECT_FALSE(CtlFolderTabs(long_caption, &tabs, &length));
    ctltest::Bytes no_block = r;
    // Byte 19 is the block's length, 20 its tab count and 21 the first caption's length. A block
    // of 1 could not even hold its count.
    no_block[19] = 1;
    EXPECT_FALSE(CtlFolderTabs(no_block, &tabs, &length));
}

// A bound of 0 sets no limit, and a larger one only caps the width: 60 cuts 98 down, 200 does not.
// No tabs, or a control narrower than its margins, give 0.
TEST(ControlRulesTest, FolderTabWidthsFollowTheStyleAndTheBound) {
    const struct {
        int width, count, style, bound, want;
    } cases[] = {
        {300, 3, 0, 0, 98},                                             // (300 - 6) / 3
        {300, 3, 0, 60, 60}, {300, 3, 0, 200, 98}, {300, 3, 1, 0, 86},  // (300 - 41) / 3
        {300, 0, 0, 0, 0},   {300, 0, 1, 50, 0},   {4, 3, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CtlFolderTabWidth(c.width, c.count, c.style, c.bound), c.want)
            << c.width << " " << c.count << " " << c.style << " " << c.bound;
}

// For shift and space alike 2 means down and 1 up, so Tab with shift 2 goes backwards and Space
// has a code for each state.
TEST(ControlRulesTest, KeysGiveTheirNavigationCodes) {
    const struct {
        int key, shift, space, code;
    } cases[] = {{kKeyRight, 1, 1, kNavRight},   {kKeyLeft, 1, 1, kNavLeft},
                 {kKeyUp, 1, 1, kNavUp},         {kKeyDown, 1, 1, kNavDown},
                 {kKeyEnter, 1, 1, kNavEnter},   {kKeyTab, 1, 1, kNavTab},
                 {kKeyTab, 2, 1, kNavShiftTab},  {kKeySpace, 1, 2, kNavSpaceDown},
                 {kKeySpace, 1, 1, kNavSpaceUp}, {'a', 1, 1, kNavOther}};
    for (const auto& c : cases)
        EXPECT_EQ(CtlNavCode(c.key, c.shift, c.space), c.code) << c.key;
}

}  // namespace
