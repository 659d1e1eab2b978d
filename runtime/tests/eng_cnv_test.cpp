// EngCnv on the real canvas (headless host windows, the built-in font): every
// operation from an operand block laid out by the test assembler, with the
// bytes it consumes and what it draws, shows or writes back; results through
// checked addresses; image records through their handles; short stacks.
//
// Operand blocks are written in reading order, the last pushed first: the
// reverse of the order in which eng_cnv.h lists them.
#include "runtime/engines/eng_cnv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "host/dialogs/message_box.h"
#include "host/display/caret.h"
#include "host/display/device_context.h"
#include "host/display/focus.h"
#include "host/display/input.h"
#include "host/display/paint.h"
#include "host/display/png_image.h"
#include "host/display/system_metrics.h"
#include "host/display/window_layout.h"
#include "host/kernel/message_queue.h"
#include "host/kernel/timers.h"
#include "host/tests/picture_fixtures.h"
#include "platform/canvas/canvas.h"
#include "platform/tests/canvas_windows.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/engine_fixture.h"
#include "runtime/tests/session_doubles.h"

namespace {

using rtasm::Operands;
using rtasm::Text;
using rtasm::Word;

// Registered while the program's globals are built, so before any test can run, as gtest requires.
// gtest takes ownership of the environment; the pointer is kept just because a call at namespace
// scope needs a variable to initialise.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testpic::BuiltinFont);

using cnvtest::Drain;
using cnvtest::Pixel;

// Joins gtest's fixture with the engine fixture, which is given EngCnv as the engine under test.
// Each test starts with windows 1 and 2 open and white and with an empty definition directory, so
// the next window opened gets slot 3; several tests count on that number.
class EngCnvTest : public ::testing::Test, public rtasm::EngineFixture {
  protected:
    EngCnvTest() : EngineFixture(EngCnv) {}
    void SetUp() override {
        // Takes and drops boxes left from before, so a test that counts message boxes sees just
        // its own.
        TakeShownMessageBoxes();
        // A definition directory of slot 0 over the test's runtime: the
        // objects image handles name.
        tables_.rt = &*rt_;
        tables_.directory_capacity = kDirectoryBytes;
        tables_.directory = rt_->arena.Allocate(kDirectoryBytes);
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_NE(tables_.directory, 0u);
        std::memset(rt_->arena.At(tables_.directory, kDirectoryBytes), 0, kDirectoryBytes);
        // Objects go in after the directory's head; PutObject moves this mark on with each record,
        // and it is the end against which the image tests measure records that are cut short.
        tables_.directory_used = kDirectoryHeadBytes;
        // Registers a pointer to a member of this fixture, so it has to be taken out again before
        // the fixture is destroyed; TearDown does that.
        SegRegister(0, &tables_);
        // Windows 1 and 2 to draw on, white.
        for (int slot = 1; slot <= 2; ++slot) {
            // Checks the slot number as well as the opening, because the tests name windows 1 and
            // 2 by number.
            ASSERT_EQ(CnvOpenWindow(0, 0, 64, 32, 0, 0), slot);
            Drain();
            CnvBeginDraw(slot);
            // Colour 9 is white, read back as 0xFFFFFF. The tests take any other value as
            // something drawn.
            CnvFillRect(0, 0, 64, 32, 9);
            CnvEndDraw();
        }
    }

    // Without this, slot 0 would go on pointing at the tables of a fixture that is gone when the
    // next test starts.
    void TearDown() override { SegRegister(0, nullptr); }

    // An object slot and, right after it, the record it points at (so a
    // record written last ends where the directory does); the slot's
    // handle.
    std::uint32_t PutObject(const std::vector<std::uint8_t>& record) {
        // With the directory used up to u, the slot takes u to u + 3 and holds u + 4, where the
        // record starts. For the nine bytes of kRedLime the used mark then moves 13 bytes on, so a
        // later slot may be unaligned; hence memcpy and not a store through a pointer. Nothing
        // here checks the capacity: the records of one test have to fit in kDirectoryBytes.
        const std::uint32_t slot = tables_.directory_used;
        std::uint8_t* dir = rt_->arena.At(tables_.directory, kDirectoryBytes);
        const std::uint32_t object = slot + 4;
        std::memcpy(dir + slot, &object, 4);
        std::copy(record.begin(), record.end(), dir + slot + 4);
        tables_.directory_used += 4 + static_cast<std::uint32_t>(record.size());
        return slot;
    }

    static constexpr std::uint32_t kDirectoryBytes = 4096;
    cnvtest::CanvasWindows windows_;
    SegTables tables_;
};

// A record in the arena: the block's offset.
std::uint32_t Store(rtasm::TestRuntime& rt, const std::vector<std::uint8_t>& bytes) {
    // This copy lies in the arena outside the definition directory. It serves operations 9 and 10,
    // which take a record's address, while operation 19 takes the handle that PutObject gives.
    const std::uint32_t at = rt->arena.Allocate(static_cast<std::uint32_t>(bytes.size()));
    std::uint8_t* p = rt->arena.At(at, static_cast<std::uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), p);
    return at;
}

// A 2 x 1 image record: red, lime (colour numbers 11 and 13).
const std::vector<std::uint8_t> kRedLime = {2, 0, 1, 0, 0, 0xAC, 0, 0, 0};

TEST_F(EngCnvTest, TheOperandWalkerConsumesEachOperationsOperands) {
    // Op 4 (slot 3, 250): timer 999 of slot 3, two words.
    ASSERT_EQ(CnvOpenWindow(0, 0, 8, 8, 0, 0), 3);
    std::uint32_t sp = Operands({Word(250), Word(3)});
    // Two words of four bytes each are consumed, and the result is the stack pointer just past
    // them.
    EXPECT_EQ(EngCnv(4, sp), sp + 8);
    // KillTimer succeeds just when the timer exists, so this proves that operation 4 set it and
    // also removes it.
    EXPECT_TRUE(KillTimer(CnvWindowOf(3), 999)) << "the timer was set";

    // Op 30: severity, then the message and the caption texts (odd lengths,
    // n + 5 bytes each); the stack pointer comes back just past the caption.
    sp = Operands({Word(1), Text{"Disk full."}, Text{"EngSys"}});
    // "Disk full." has 10 characters and takes 15 bytes, "EngSys" has 6 and takes 11; with the
    // severity word that makes 30 bytes, with no padding between the two texts.
    EXPECT_EQ(EngCnv(30, sp), sp + 4 + 15 + 11);
    const std::vector<ShownMessageBox> boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "EngSys");
    EXPECT_EQ(boxes[0].text, "Disk full.");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONEXCLAMATION);

    // Op 46: one word, nothing drawn; op 51 and above: nothing consumed.
    sp = Operands({Word(9), Word(8)});
    // Two words are on the stack, but the pointer moves by one, so the second is left for whatever
    // reads next.
    EXPECT_EQ(EngCnv(46, sp), sp + 4);
    EXPECT_EQ(EngCnv(51, sp), sp);
    EXPECT_EQ(EngCnv(255, sp), sp);
    EXPECT_EQ(rt_->error, 0);

    // Op 18: the text's length + 5, no alignment, then four words.
    CnvBeginDraw(1);
    sp = Operands({Word(0), Text{"abc"}, Word(0), Word(40), Word(2), Word(1)});
    // The word before the text takes 4 bytes, "abc" takes 3 + 5 = 8 and the four words after it
    // take 16, so the pointer moves by 28. The words after the text start at an offset that
    // depends on its length.
    EXPECT_EQ(EngCnv(18, sp), sp + 4 + 8 + 16);
    CnvEndDraw();
    EXPECT_EQ(Pixel(1, 0, 0), 0xFFFFFFu);
}

// Runs one long sequence in which later cases use what earlier ones left: the pen, the font, the
// bitmaps, the timers and the pixels drawn. Moving, removing or adding a case can therefore change
// what a later check sees.
TEST_F(EngCnvTest, EveryOperationReachesItsCanvasOperation) {
    const std::uint32_t image = Store(rt_, kRedLime);
    const std::uint32_t image_object = PutObject(kRedLime);
    const std::uint32_t a = Cell(0), b = Cell(1), c = Cell(2);
    // The first count byte is the number of characters plus one (3 for "ab"), the second the
    // position of the underlined character, counted from 1. The literal is split because a hex
    // escape takes in every hex digit that follows: "\x01ab" would be read as one escape.
    const std::string block = std::string("\x03\x01") + "ab";  // "ab", 'a' underlined

    struct Case {
        int op;
        // A function and not a finished block, so that each block is laid out when its case runs
        // and not while the table is being built.
        std::function<std::uint32_t()> operands;  // reading order
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {3, [] { return Operands({Word(1)}); }, [] { EXPECT_EQ(CnvDrawNesting(), 1); }},
        {0, [] { return Operands({Word(15)}); }, [] { EXPECT_EQ(CnvBackColour(), 15); }},
        {27,
         [] {
             // Pushed as 0, 0, 4, 2, -1: a fill 4 wide and 2 high from the corner, with -1
             // standing for the background colour that the case before set to 15. Pixel (3, 1) is
             // its far corner. This blue patch is also what the bitmap cases further down pick up.
             return Operands({Word(-1), Word(2), Word(4), Word(0), Word(0)});
         },
         [] { EXPECT_EQ(Pixel(1, 3, 1), 0x0000FFu) << "the background colour"; }},
        {1, [] { return Operands({}); }, [] {}},
        {45, [] { return Operands({Word(11)}); }, [] { EXPECT_EQ(CnvPenColour(), 11); }},
        {39, [] { return Operands({}); }, [] {}},
        {45, [] { return Operands({Word(13)}); }, [] {}},
        {36, [] { return Operands({}); }, [] { EXPECT_EQ(CnvPenColour(), 11) << "popped"; }},
        {31,
         [] {
             return Operands({Word(5), Word(10)});
         },
         [] {}},
        {28,
         [] {
             return Operands({Word(5), Word(20)});
         },
         [] {
             EXPECT_EQ(Pixel(1, 10, 5), 0xFF0000u);
             // The line runs from (10, 5) to (20, 5) and leaves out its end point, so pixel 20
             // stays white.
             EXPECT_EQ(Pixel(1, 20, 5), 0xFFFFFFu);
         }},
        {13,
         [] {
             // Pushed as 40, 26, 3: centre (40, 26) and radius 3, so the leftmost point is at x =
             // 40 - 3 = 37. It is drawn with pen 11, which operation 36 brought back.
             return Operands({Word(3), Word(26), Word(40)});
         },
         [] { EXPECT_EQ(Pixel(1, 37, 26), 0xFF0000u); }},
        {47,
         [] {
             return Operands({Word(12), Word(9), Word(60)});
         },
         [] { EXPECT_EQ(Pixel(1, 60, 9), 0xFFFF00u); }},
        {2,
         [] {
             return Operands({Word(0), Word(6), Word(32), Word(4)});
         },
         [] { EXPECT_EQ(CnvTextWidth("a", 1), 16); }},
        {12,
         [&] {
             return Operands({Word(static_cast<std::int32_t>(c)),
                              Word(static_cast<std::int32_t>(b)),
                              Word(static_cast<std::int32_t>(a))});
         },
         [&] {
             EXPECT_EQ(Value(a), 16);
             EXPECT_EQ(Value(b), 16);
             EXPECT_EQ(Value(c), 32);
         }},
        {2,
         [] {
             // Goes back from size 32, with characters 16 wide, to size 16, with characters 8
             // wide. The text cases below are worked out with 8 pixels a character.
             return Operands({Word(0), Word(5), Word(16), Word(3)});
         },
         [] {}},
        {49,
         [] {
             return Operands({Word(0), Word(1)});
         },
         [] { EXPECT_EQ(GetTextColor(CnvCurrentDC()), 0x000000u); }},
        {50, [] { return Operands({Word(7)}); },
         [] {
             // GetTextColor gives a COLORREF, with red in the low byte, so 0x800000 is a dark
             // blue. The values from Pixel have red in the high byte, where 0xFF0000 is red.
             EXPECT_EQ(GetTextColor(CnvCurrentDC()), 0x800000u);
             EXPECT_EQ(GetBkMode(CnvCurrentDC()), TRANSPARENT);
         }},
        {44,
         [&] {
             return Operands({Text{"hello"}, Word(static_cast<std::int32_t>(a))});
         },
         [&] { EXPECT_EQ(Value(a), 40); }},
        {18,
         [] {
             // Eight characters need 64 pixels and there are 24, which is just the width of three
             // dots. The text starts at (0, 16), so the first dot falls in the cell that the check
             // searches for ink.
             return Operands({Word(1), Text{"abcdefgh"}, Word(0), Word(24), Word(16), Word(0)});
         },
         [] {
             bool ink = false;
             for (int x = 0; x < 8; ++x)
                 for (int y = 16; y < 32; ++y)
                     ink = ink || Pixel(1, x, y) != 0xFFFFFFu;
             EXPECT_TRUE(ink) << "\"...\" after nothing: 24 pixels hold only the dots";
         }},
        {22,
         [&] {
             // Pushed as 44, 0, 40, 16, then the block and its alignment. 'a' covers x from 44 to
             // 51 and 'b' starts at 52, so row 13 has the pen's red under the first and white
             // under the second.
             return Operands({Word(1), Text{block}, Word(16), Word(40), Word(0), Word(44)});
         },
         [] {
             EXPECT_EQ(Pixel(1, 44, 13), 0xFF0000u) << "'a' underlined with the pen";
             EXPECT_EQ(Pixel(1, 52, 13), 0xFFFFFFu);
         }},
        {23,
         [] {
             return Operands({Text{"Z"}, Word(32), Word(10), Word(0), Word(54)});
         },
         [] {}},
        {29,
         [&] {
             // The new bitmap's number is written to the cell: 0 here and 1 for the next. It is 3
             // wide and 2 high, so when operation 14 fills it from the window's corner it lies
             // wholly within the blue patch of 4 x 2.
             return Operands({Word(2), Word(3), Word(static_cast<std::int32_t>(a))});
         },
         [&] {
             EXPECT_EQ(Value(a), 0);
             EXPECT_EQ(CnvBitmapWidth(0), 3);
         }},
        {29,
         [&] {
             return Operands({Word(2), Word(3), Word(static_cast<std::int32_t>(b))});
         },
         [&] { EXPECT_EQ(Value(b), 1); }},
        {14,
         [] {
             return Operands({Word(0), Word(0), Word(0)});
         },
         [] {}},
        {8,
         [] {
             return Operands({Word(1), Word(0), Word(1), Word(1), Word(0), Word(0), Word(1)});
         },
         [] {}},
        {6,
         [] {
             return Operands({Word(0), Word(0), Word(0), Word(1)});
         },
         [] {}},
        {7,
         [] {
             return Operands(
                 {Word(0), Word(0), Word(1), Word(1), Word(0), Word(0), Word(0), Word(1)});
         },
         [] {}},
        {43,
         [] {
             return Operands({Word(0), Word(0), Word(1)});
         },
         [] {}},
        {20,
         [] {
             // Ends the path of the blue pixel: from the window's corner into bitmap 0 by
             // operation 14, into bitmap 1 by the copies after it, and from there back to the
             // window at (0, 28).
             return Operands({Word(28), Word(0), Word(1)});
         },
         [] { EXPECT_EQ(Pixel(1, 0, 28), 0x0000FFu) << "bitmap 1 holds what 0 took"; }},
        {21,
         [] {
             return Operands({Word(0), Word(0), Word(1), Word(1), Word(28), Word(10), Word(1)});
         },
         [] { EXPECT_EQ(Pixel(1, 10, 28), 0x0000FFu); }},
        {16, [] { return Operands({Word(1)}); }, [] { EXPECT_EQ(CnvBitmapWidth(1), 0); }},
        {42,
         [] {
             // Pushed as 0, 1, 0, 28, 63, 31: a shift of 0 across and 1 down for the strip from
             // row 28 to row 31. The blue pixel that operation 21 put at (10, 28) is then at (10,
             // 29).
             return Operands({Word(31), Word(63), Word(28), Word(0), Word(1), Word(0)});
         },
         [] { EXPECT_EQ(Pixel(1, 10, 29), 0x0000FFu) << "scrolled down by 1"; }},
        {0, [] { return Operands({Word(17)}); }, [] {}},
        {19,
         [image_object] {
             return Operands({Word(1), Word(1), Word(2), Word(20), Word(20),
                              Word(static_cast<std::int32_t>(image_object))});
         },
         [] {
             EXPECT_EQ(Pixel(1, 20, 20), 0xFF0000u);
             EXPECT_EQ(Pixel(1, 21, 20), 0x00FF00u);
         }},
        {5, [] { return Operands({Word(40)}); },
         [] { EXPECT_TRUE(KillTimer(CnvWindowOf(1), 999)); }},
        {40, [] { return Operands({Word(3)}); },
         [] {
             EXPECT_EQ(CnvCaretState(), 1);
             EXPECT_EQ(host::CurrentCaret().height, 8);
         }},
        {35,
         [] {
             return Operands({Word(6), Word(5)});
         },
         [] { EXPECT_EQ(host::CurrentCaret().pos.x, 5); }},
        {26, [] { return Operands({}); }, [] {}},
        {24, [] { return Operands({}); }, [] { EXPECT_EQ(CnvDrawNesting(), 0); }},
        {4,
         [] {
             return Operands({Word(40), Word(2)});
         },
         [] {}},
        {25, [] { return Operands({Word(2)}); },
         [] { EXPECT_FALSE(KillTimer(CnvWindowOf(2), 999)) << "already killed"; }},
        {11, [] { return Operands({Word(2)}); }, [] { EXPECT_EQ(GetCapture(), CnvWindowOf(2)); }},
        {37, [] { return Operands({}); }, [] { EXPECT_EQ(GetCapture(), 0u); }},
        {32,
         [] {
             return Operands({Word(13), Word(12), Word(11), Word(10), Word(2)});
         },
         [] {
             RECT r{};
             GetWindowRect(CnvWindowOf(2), &r);
             EXPECT_EQ(r.left, 10);
             // The operands after the slot are left, top, width and height, so the bottom edge is
             // 11 + 13 = 24. Operation 38 below is alike: left 3 and width 5 give a right edge of
             // 8.
             EXPECT_EQ(r.bottom, 24);
         }},
        {38,
         [] {
             return Operands({Word(1), Word(6), Word(5), Word(4), Word(3), Word(2)});
         },
         [] {
             RECT r{};
             GetWindowRect(CnvWindowOf(2), &r);
             EXPECT_EQ(r.left, 3);
             EXPECT_EQ(r.right, 8);
         }},
        {48,
         [] {
             return Operands({Word(1), Word(2)});
         },
         [] { EXPECT_FALSE(IsWindowVisible(CnvWindowOf(2))); }},
        {33, [] { return Operands({Word(4)}); }, [] { EXPECT_EQ(CnvCursorNumber(), 4); }},
        {15,
         [&] {
             return Operands(
                 {Word(static_cast<std::int32_t>(b)), Word(static_cast<std::int32_t>(a))});
         },
         [&] {
             POINT p{};
             GetCursorPos(&p);
             EXPECT_EQ(Value(a), p.x);
             EXPECT_EQ(Value(b), p.y);
         }},
        {41,
         [&] {
             return Operands(
                 {Word(static_cast<std::int32_t>(b)), Word(static_cast<std::int32_t>(a))});
         },
         [&] {
             EXPECT_EQ(Value(a), 1024);
             EXPECT_EQ(Value(b), 768);
         }},
        {10,
         [&] {
             return Operands(
                 {Word(static_cast<std::int32_t>(image)), Word(static_cast<std::int32_t>(a))});
         },
         [&] { EXPECT_EQ(Value(a), 2); }},
        {9,
         [&] {
             return Operands(
                 {Word(static_cast<std::int32_t>(image)), Word(static_cast<std::int32_t>(a))});
         },
         [&] { EXPECT_EQ(Value(a), 1); }},
        {34,
         [&] {
             return Operands({Word(0), Word(0), Word(9), Word(8), Word(7), Word(6),
                              Word(static_cast<std::int32_t>(c))});
         },
         [&] {
             // Slots 1 and 2 are taken by SetUp, so the new window gets 3; its bottom edge is 7 +
             // 9 = 16. The next case closes it.
             EXPECT_EQ(Value(c), 3);
             RECT r{};
             GetWindowRect(CnvWindowOf(3), &r);
             EXPECT_EQ(r.left, 6);
             EXPECT_EQ(r.bottom, 16);
         }},
        {17, [] { return Operands({Word(3)}); }, [] { EXPECT_EQ(CnvWindowOf(3), 0u); }},
        {30,
         [] {
             return Operands({Word(0), Text{"x"}, Text{""}});
         },
         [] { EXPECT_EQ(TakeShownMessageBoxes().size(), 1u); }},
        {46, [] { return Operands({Word(7)}); }, [] {}},
    };
    // A sequence that draws on slot 1 between begin (op 3) and end (op 24).
    std::vector<bool> seen(51, false);
    // Read before the loop because the count may not start at zero. The whole sequence has to add
    // exactly one beep, so a new case that beeps changes the sum below.
    const int beeps = host::BeepCount();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.op);
        seen[static_cast<std::size_t>(k.op)] = true;
        // Cleared for each case, so an error from one isn't taken for an error of the next.
        rt_->error = 0;
        Op(k.op, k.operands());
        k.check();
    }
    EXPECT_EQ(host::BeepCount(), beeps + 1);
    // Guards the table itself: each number from 0 to 50 needs a case. An operation with a higher
    // number would need `seen` made longer as well, since it is indexed by the number.
    for (int op = 0; op <= 50; ++op)
        EXPECT_TRUE(seen[static_cast<std::size_t>(op)]) << "op " << op << " not run";
}

TEST_F(EngCnvTest, ResultAddressesOutsideRuntimeMemoryMakeNothing) {
    CnvBeginDraw(1);
    const struct {
        int op;
        std::function<std::uint32_t(std::int32_t)> operands;  // with the bad address
    } cases[] = {
        {12,
         [](std::int32_t bad) {
             return Operands({Word(bad), Word(bad), Word(bad)});
         }},
        {29,
         [](std::int32_t bad) {
             return Operands({Word(2), Word(2), Word(bad)});
         }},
        {34,
         [](std::int32_t bad) {
             // The window's size and place are good, so the address is the one thing that can stop
             // the operation; the bitmap case above is built the same way.
             return Operands({Word(0), Word(0), Word(9), Word(9), Word(0), Word(0), Word(bad)});
         }},
        {44,
         [](std::int32_t bad) {
             return Operands({Text{"abc"}, Word(bad)});
         }},
        {15,
         [](std::int32_t bad) {
             return Operands({Word(bad), Word(bad)});
         }},
        {41,
         [](std::int32_t bad) {
             return Operands({Word(bad), Word(bad)});
         }},
        {10,
         [](std::int32_t bad) {
             return Operands({Word(8), Word(bad)});
         }},
    };
    // The start of the arena, an offset just above it, a negative number, which is close to 4 GiB
    // when taken as unsigned, and an offset 64 bytes beyond the arena's capacity.
    const std::int32_t bad[] = {0, 3, -4, static_cast<std::int32_t>(rt_->arena.capacity() + 64)};
    for (const auto& c : cases) {
        for (std::int32_t address : bad) {
            SCOPED_TRACE(std::to_string(c.op) + " at " + std::to_string(address));
            rt_->error = 0;
            const std::uint32_t sp = c.operands(address);
            // The operands are consumed in full although the operation fails, so the stack pointer
            // comes back at the end of the stack just as after a success.
            EXPECT_EQ(EngCnv(static_cast<std::uint32_t>(c.op), sp), rt_->stack_end);
            EXPECT_EQ(rt_->error, kErrBadAddress);
        }
    }
    // An operation has to refuse the address before it makes anything: a bitmap or window whose
    // number couldn't be written back would stay open with nobody able to name it.
    EXPECT_EQ(CnvBitmapWidth(0), 0) << "no bitmap was made";
    EXPECT_EQ(CnvWindowOf(3), 0u) << "no window was opened";
    CnvEndDraw();
}

TEST_F(EngCnvTest, ImagesComeThroughTheirHandlesAndWhole) {
    CnvBeginDraw(1);
    const std::uint32_t whole = Store(rt_, kRedLime);
    const std::uint32_t whole_object = PutObject(kRedLime);
    // A header that counts more rows than the directory holds after it.
    const std::uint32_t cut = PutObject({2, 0, 9, 0, 0, 0xAC, 0, 0, 0});
    // A header that runs past the directory's used end.
    const std::uint32_t past = PutObject({2, 0});
    // The order in which the records were put matters. `past` has to stay the last: its two bytes
    // end at the directory's used mark, and an object added after it would supply the rest of its
    // header. The last handle names another level, while the fixture registers tables for slot 0
    // alone.
    const struct {
        const char* name;
        std::int32_t handle;
        int error;
    } cases[] = {
        {"a handle of a whole record", static_cast<std::int32_t>(whole_object), 0},
        {"pixels past the directory's end", static_cast<std::int32_t>(cut), kErrBadAddress},
        {"a header past the directory's end", static_cast<std::int32_t>(past), kErrBadAddress},
        {"no object", 9, kErrBadAddress},
        {"a slot of another level", 16384 + 68, kErrBadAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Painted white again each time; otherwise the red pixel from the good record would still
        // be there when the failing handles are checked.
        CnvFillRect(0, 0, 8, 8, 9);
        rt_->error = 0;
        const std::uint32_t sp =
            Operands({Word(1), Word(1), Word(2), Word(0), Word(0), Word(c.handle)});
        EXPECT_EQ(EngCnv(19, sp), rt_->stack_end);
        EXPECT_EQ(rt_->error, c.error);
        EXPECT_EQ(Pixel(1, 0, 0), c.error == 0 ? 0xFF0000u : 0xFFFFFFu);
    }
    // The record's width and height by address: a bad address is error 529.
    rt_->error = 0;
    const std::uint32_t at = Cell(0);
    EXPECT_EQ(EngCnv(9, Operands({Word(static_cast<std::int32_t>(whole + 14)),
                                  Word(static_cast<std::int32_t>(at))})),
              rt_->stack_end);
    EXPECT_EQ(rt_->error, kErrBadAddress);
    // The cell keeps the value it had before the call: no height is written when the record can't
    // be read.
    EXPECT_EQ(Value(at), -99);
    CnvEndDraw();
}

TEST_F(EngCnvTest, AShortStackDrawsNothing) {
    CnvBeginDraw(1);
    // A fill of five words with two on the stack.
    const std::uint32_t sp = Operands({Word(11), Word(0)});
    // The fill reads its colour, 11, and one more word, then finds the stack at its end. The pixel
    // below would be red if the fill went ahead with zeros for the words it couldn't read.
    EXPECT_EQ(EngCnv(27, sp), sp + 8) << "past what could be read";
    EXPECT_EQ(rt_->error, kErrStackOverrun);
    EXPECT_EQ(Pixel(1, 0, 0), 0xFFFFFFu);
    // A text whose length runs past the stack.
    rt_->error = 0;
    const std::uint32_t sp2 = Operands({Word(0), Word(200), Word(0x41414141)});
    // After the first word, 200 is read as the text's length. Such a text takes 200 + 5 = 205
    // bytes, and 8 are left on the stack, counting the length itself.
    EngCnv(18, sp2);
    EXPECT_EQ(rt_->error, kErrStackOverrun);
    CnvEndDraw();
}

TEST_F(EngCnvTest, ATextBlockRecordIsCutToItsOperand) {
    CnvBeginDraw(1);
    CnvSetTextColour(1, 0);
    // The record claims 200 characters; the operand holds 2 after its two
    // count bytes.
    const std::string record = std::string("\xC9\x00", 2) + "ab";
    // The first count byte, 0xC9, is 201, so 200 characters plus one. The box is 64 wide, room for
    // eight characters, so any read beyond the operand would have space to show up.
    const std::uint32_t sp =
        Operands({Word(1), Text{record}, Word(16), Word(64), Word(0), Word(0)});
    EXPECT_EQ(EngCnv(22, sp), rt_->stack_end);
    bool ink_after = false, ink = false;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 16; ++y) {
            // Two characters of 8 pixels cover x from 0 to 15. The conditional picks which of the
            // two flags collects the ink.
            const bool inked = Pixel(1, x, y) != 0xFFFFFFu;
            (x < 16 ? ink : ink_after) |= inked;
        }
    EXPECT_TRUE(ink);
    EXPECT_FALSE(ink_after) << "only the two characters the operand holds";
    // A record shorter than its two count bytes draws nothing.
    EXPECT_EQ(EngCnv(22, Operands({Word(1), Text{"\x05"}, Word(16), Word(64), Word(0), Word(0)})),
              rt_->stack_end);
    CnvEndDraw();
}

// Coordinates and sizes from language code at the ends of their range
// reach every drawing and window operation unchanged. Each operation runs
// with each pair of its coordinate operands set to each pair of the
// values below (the rest at 3), and with all of them at each; an overflow
// stops the sanitizer build. What reaches into the window is drawn there.
TEST_F(EngCnvTest, ExtremeCoordinatesAreTakenWithoutOverflow) {
    // The value 3 that fills the other operands matters too: with a position of INT_MAX, even a
    // width of 3 takes the far edge out of range.
    constexpr std::int32_t kValues[] = {INT_MIN, INT_MIN + 1, -(1 << 30), -65536,
                                        -1,      0,           3,          kCnvMaxBitmapSide,
                                        1 << 30, INT_MAX - 1, INT_MAX};
    struct Coord {};
    struct Made {};  // the bitmap or slot the step before made; none: skipped
    using Arg = std::variant<std::int32_t, Text, Coord, Made>;
    // A case is a list of steps that share one set of coordinates: a line needs its start set
    // first, and a bitmap or window that was made has to be freed again or the slots would fill up
    // during the sweep.
    struct Step {
        int op;
        std::vector<Arg> pushed;  // push order
    };
    const auto image = static_cast<std::int32_t>(PutObject(kRedLime));
    const std::uint32_t result = Cell(0);
    const auto at = static_cast<std::int32_t>(result);
    const std::string block = std::string("\x0a\x04") + "ab cd efg";  // 'c' underlined
    const Coord c;
    const std::vector<std::vector<Step>> cases = {
        {{13, {c, c, c}}},                        // circle
        {{27, {c, c, c, c, 11}}},                 // fill
        {{31, {c, c}}, {28, {c, c}}},             // line
        {{47, {c, c, 12}}},                       // pixel
        {{18, {c, c, c, c, Text{"abcdef"}, 0}}},  // text out, each fit mode
        {{18, {c, c, c, c, Text{"abcdef"}, 1}}},
        {{18, {c, c, c, c, Text{"abcdef"}, 2}}},
        {{18, {c, c, c, c, Text{"abcdef"}, 3}}},
        {{18, {c, c, c, c, Text{"abcdef"}, 5}}},
        {{22, {c, c, c, c, Text{block}, 1}}},  // text block, each alignment
        {{22, {c, c, c, c, Text{block}, 2}}},
        {{22, {c, c, c, c, Text{block}, 3}}},
        {{23, {c, c, c, c, Text{"abc"}}}},  // vertical text
        {{42, {c, c, c, c, c, c}}},         // scrolls
        {{43, {0, c, c}}},
        {{6, {1, 0, c, c}}},  // bitmap copies
        {{7, {1, 0, c, c, c, c, c, c}}},
        {{8, {0, c, c, c, c, c, c}}},
        {{14, {0, c, c}}},
        {{20, {0, c, c}}},
        {{21, {0, c, c, c, c, c, c}}},
        {{19, {image, c, c, c, c, 1}}},  // images, each mode
        {{19, {image, c, c, c, c, 2}}},
        {{19, {image, c, c, c, c, 3}}},
        {{35, {c, c}}},                      // the caret
        {{29, {at, c, c}}, {16, {Made{}}}},  // a bitmap, freed
        {{32, {2, c, c, c, c}}},             // window moves
        {{38, {2, c, c, c, c, 2}}},
        {{34, {at, c, c, c, c, 0, 0}}, {17, {Made{}}}},  // a window, closed
    };
    // Bitmaps 0 and 1 of 8 x 8 to copy between; window 2 moves.
    CnvBeginDraw(1);
    CnvSetPen(11);
    CnvSetBackColour(12);
    CnvCaret(2);
    ASSERT_EQ(CnvNewBitmap(8, 8), 0);
    ASSERT_EQ(CnvNewBitmap(8, 8), 1);
    auto run = [&](const std::vector<Step>& steps, const std::vector<std::int32_t>& coords) {
        // Runs on across the steps and isn't reset, so the second step of a line takes the
        // coordinates after those of the first.
        std::size_t next = 0;
        for (const Step& step : steps) {
            std::vector<rtasm::Operand> reading;
            for (const Arg& a : step.pushed) {
                // Starts as the last number written to the result cell, which is right for a Made
                // operand; the lines below replace it for a coordinate or a fixed word.
                std::int32_t word = Value(result);
                if (std::holds_alternative<Coord>(a)) word = coords[next++];
                if (const auto* w = std::get_if<std::int32_t>(&a)) word = *w;
                if (const auto* t = std::get_if<Text>(&a)) {
                    reading.insert(reading.begin(), *t);
                } else {
                    // Inserting at the front turns push order into the reading order that Operands
                    // wants: a circle pushed as x, y, radius is handed over as radius, y, x.
                    reading.insert(reading.begin(), Word(word));
                }
            }
            // A negative result means that the step before made nothing, so there is nothing to
            // free. Just the first operand is looked at, so Made has to come first in a step.
            if (std::holds_alternative<Made>(step.pushed.front()) && Value(result) < 0) continue;
            rt_->error = 0;
            Op(step.op, Operands(reading));
        }
    };
    for (const auto& steps : cases) {
        std::size_t n = 0;
        for (const Step& step : steps)
            for (const Arg& a : step.pushed)
                n += std::holds_alternative<Coord>(a) ? 1 : 0;
        SCOPED_TRACE(steps.front().op);
        // With 11 values, each pair of operands takes 121 runs. Six coordinates make 15 pairs, so
        // 1815 runs, and the loop after this adds 11 more with all of them equal.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                for (std::int32_t u : kValues)
                    for (std::int32_t v : kValues) {
                        std::vector<std::int32_t> coords(n, 3);
                        coords[i] = u;
                        coords[j] = v;
                        run(steps, coords);
                        // Stops at the first failure, as the same fault would otherwise be
                        // reported for run after run.
                        if (HasFailure()) return;
                    }
        for (std::int32_t v : kValues)
            run(steps, std::vector<std::int32_t>(n, v));
    }
    // Fills from far up left, and from (1, 1), to past the range's end
    // cover the window from there; a line from one corner of the range to
    // the other crosses it.
    Op(27, Operands({Word(9), Word(INT_MAX), Word(INT_MAX), Word(-(1 << 30)), Word(-(1 << 30))}));
    // From 1, a width of INT_MAX ends one past the largest int, and the window must still be red
    // from (1, 1) to its far corner. The white fill before it ends at 2^30 - 1, also far beyond
    // the window, and leaves (0, 0) white.
    Op(27, Operands({Word(11), Word(INT_MAX), Word(INT_MAX), Word(1), Word(1)}));
    EXPECT_EQ(Pixel(1, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(Pixel(1, 1, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 63, 31), 0xFF0000u);
    CnvSetPen(15);
    // The two ends lie 2^32 - 1 apart on each axis, more than an int can hold. The line still has
    // to pass exactly through (5, 5) and miss (6, 5).
    Op(31, Operands({Word(INT_MIN), Word(INT_MIN)}));
    Op(28, Operands({Word(INT_MAX), Word(INT_MAX)}));
    EXPECT_EQ(Pixel(1, 5, 5), 0x0000FFu);
    EXPECT_EQ(Pixel(1, 6, 5), 0xFF0000u);
    // Neither a bitmap nor a window of the largest sizes is made.
    Op(29, Operands({Word(32767), Word(32767), Word(at)}));
    EXPECT_EQ(Value(result), -1);
    Op(34, Operands({Word(0), Word(0), Word(16384), Word(16384), Word(0), Word(0), Word(at)}));
    EXPECT_EQ(Value(result), -1);
    // Bitmap 0 is still the one made before the sweep, and slot 3 is free, so the sweep released
    // what it made and nothing else.
    EXPECT_EQ(CnvBitmapWidth(0), 8);
    EXPECT_EQ(CnvWindowOf(3), 0u);
    CnvEndDraw();
}

TEST_F(EngCnvTest, InstallingPutsItInItsSlot) {
    InstallEngCnv();
    EXPECT_EQ(InstalledEngine(kEngCnv), &EngCnv);
    const std::uint32_t sp = Operands({Word(12)});
    // Goes through the engine table by number and not by EngCnv's address; the pen colour of 12
    // shows that the call arrived with its operand.
    EXPECT_EQ(EngineCall(186, 45, sp), sp + 4);
    EXPECT_EQ(CnvPenColour(), 12);
    // The installed engine outlives the fixture, so the slot is emptied again for the tests that
    // follow.
    InstallEngine(kEngCnv, nullptr);
}

}  // namespace
