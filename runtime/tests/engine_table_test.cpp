// The engine table and the engine call convention: dispatch by opcode, the
// boxes for empty slots and engines that are not operational, and the
// stepping and checking of every operand kind.
#include "runtime/engines/engine_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dialogs/message_box.h"
#include "runtime/tests/assembler.h"

namespace {

using rtasm::Operands;
using rtasm::Text;
using rtasm::Word;

// A shown message box cut down to what the tests compare. The severity is 0, 1 or 2 for the
// information, exclamation and stop icons, and -1 for another icon or none.
struct Box {
    std::string caption;
    std::string text;
    int severity;
};
std::vector<Box> g_boxes;

// The canvas's boxes since the last ClearBoxes, as the host logged them.
std::vector<Box>& Boxes() {
    // Taking the host's log also empties it, so the boxes are moved to g_boxes, where repeated
    // calls within a test still find them at the same index.
    for (const ShownMessageBox& b : TakeShownMessageBoxes()) {
        // The icon sits in bits 4 to 7 of the type, above the button bits. MB_ICONEXCLAMATION |
        // MB_OKCANCEL is 0x31, which masks to 0x30 and gives severity 1.
        const UINT icon = b.type & 0xF0;
        const int severity = icon == MB_ICONINFORMATION   ? 0
                             : icon == MB_ICONEXCLAMATION ? 1
                             : icon == MB_ICONSTOP        ? 2
                                                          : -1;
        g_boxes.push_back({b.caption, b.text, severity});
    }
    return g_boxes;
}

void ClearBoxes() {
    // The host's log is drained too, because boxes left there would turn up in g_boxes at the next
    // Boxes().
    TakeShownMessageBoxes();
    g_boxes.clear();
}

// The arguments RecordingEngine was handed, kept so that a test can tell a call that reached an
// engine from one answered by a box.
struct Call {
    std::uint32_t operation;
    std::uint32_t sp;
};
std::vector<Call> g_calls;

// An engine that records its call and consumes two words.
std::uint32_t RecordingEngine(std::uint32_t operation, std::uint32_t sp) {
    g_calls.push_back({operation, sp});
    // Operands are read towards higher addresses, so consuming two 4-byte words moves the stack
    // offset up by 8.
    return sp + 8;
}

// The engine table outlives a single test, so the slots are emptied before and after; an engine
// left behind would answer where the next test expects an empty slot.
class EngineTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearBoxes();
        g_calls.clear();
        for (int slot = 0; slot < kEngineSlots; ++slot)
            InstallEngine(slot, nullptr);
    }
    void TearDown() override {
        for (int slot = 0; slot < kEngineSlots; ++slot)
            InstallEngine(slot, nullptr);
    }

    rtasm::TestRuntime rt_;
};

TEST_F(EngineTableTest, AnInstalledEngineGetsItsOperationAndStack) {
    InstallEngine(kEngMth, RecordingEngine);
    const std::uint32_t sp = Operands({Word(1), Word(2)});
    EXPECT_EQ(EngineCall(202, 41, sp), sp + 8);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].operation, 41u);
    EXPECT_EQ(g_calls[0].sp, sp);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(InstalledEngine(kEngMth), &RecordingEngine);
}

TEST_F(EngineTableTest, EachSlotAnswersItsOwnOpcode) {
    for (int slot = 0; slot < kEngineSlots; ++slot) {
        SCOPED_TRACE(kEngineSlotNames[slot].name);
        g_calls.clear();
        ClearBoxes();
        // Slot kEngApp stays empty even in its own round, so its opcode must end in one box and no
        // recorded call.
        if (slot != kEngApp) InstallEngine(slot, RecordingEngine);
        // With the other slots empty, an opcode of an installed engine that went to the wrong slot
        // would raise a box and record nothing, which upsets both counts.
        for (int other = 0; other < kEngineSlots; ++other)
            if (other != slot) InstallEngine(other, nullptr);
        EngineCall(kEngineSlotNames[slot].opcode, 3, 4096);
        EXPECT_EQ(g_calls.size(), slot == kEngApp ? 0u : 1u);
        EXPECT_EQ(Boxes().size(), slot == kEngApp ? 1u : 0u);
    }
}

TEST_F(EngineTableTest, AnEmptySlotShowsItsNameAndLeavesTheStack) {
    const std::uint32_t sp = Operands({Word(5)});
    EXPECT_EQ(EngineCall(187, 1, sp), sp);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, "EngIfs");
    EXPECT_EQ(Boxes()[0].text, "This engine was not Initialized");
    EXPECT_EQ(Boxes()[0].severity, 2);
}

TEST_F(EngineTableTest, OpcodeOfEngAppAlwaysReportsNotInitialized) {
    // Slot 0 is never installed at start-up; whatever else is, 193 asks it.
    for (int slot = 1; slot < kEngineSlots; ++slot)
        InstallEngine(slot, RecordingEngine);
    EXPECT_EQ(EngineCall(193, 0, 100), 100u);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, "EngApp");
    EXPECT_EQ(Boxes()[0].text, kEngineNotInitialized);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(EngineTableTest, EnginesNotYetOperationalSaySoUnderTheirNames) {
    // The slots are filled on purpose: the boxes below must come from the opcode, whether or not
    // an engine is installed for it.
    for (int slot = 0; slot < kEngineSlots; ++slot)
        InstallEngine(slot, RecordingEngine);
    const struct {
        int opcode;
        const char* name;
    } stubs[] = {{225, "EngCtl"}, {189, "EngDoc"}, {206, "EngGui"}, {191, "EngCes"},
                 {192, "EngTxt"}, {198, "EngPlt"}, {205, "EngSpm"}};
    for (const auto& s : stubs) {
        ClearBoxes();
        EXPECT_EQ(EngineCall(s.opcode, 9, 2000), 2000u) << s.name;
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].caption, s.name);
        EXPECT_EQ(Boxes()[0].text, "This engine is not yet operational");
        EXPECT_EQ(Boxes()[0].severity, 2);
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(EngineTableTest, EngineOpcodesAreExactly185To206And225) {
    int count = 0;
    for (int op = 0; op < 256; ++op)
        count += IsEngineOpcode(op);
    // 185 to 206 inclusive makes 22 opcodes, and 225 is the 23rd.
    EXPECT_EQ(count, 23);
    EXPECT_TRUE(IsEngineOpcode(185));
    EXPECT_TRUE(IsEngineOpcode(206));
    EXPECT_TRUE(IsEngineOpcode(225));
    EXPECT_FALSE(IsEngineOpcode(184));
    EXPECT_FALSE(IsEngineOpcode(207));
    EXPECT_FALSE(IsEngineOpcode(210));
}

TEST_F(EngineTableTest, StringOperandsStepByTheirLengthPlusFive) {
    // A text is a 4-byte length, its characters and a NUL, so it takes length + 5 bytes. The five
    // operands take 5 + 8 + 4 + 16 + 4 = 37 bytes, which is why the last read must land exactly on
    // stack_end.
    const std::uint32_t sp =
        Operands({Text(""), Text("abc"), Word(-7), Text("hello world"), Word(42)});
    OperandReader r(sp);
    StringOperand s;
    ASSERT_TRUE(r.String(&s));
    EXPECT_EQ(s.length, 0u);
    EXPECT_STREQ(s.text, "");
    EXPECT_EQ(s.at, sp + 4);
    EXPECT_EQ(r.position(), sp + 5);
    ASSERT_TRUE(r.String(&s));
    EXPECT_EQ(s.length, 3u);
    EXPECT_STREQ(s.text, "abc");
    EXPECT_EQ(r.position(), sp + 5 + 8);  // no alignment after a text
    std::int32_t w;
    ASSERT_TRUE(r.Word(&w));
    EXPECT_EQ(w, -7);
    ASSERT_TRUE(r.String(&s));
    EXPECT_STREQ(s.text, "hello world");
    ASSERT_TRUE(r.Word(&w));
    EXPECT_EQ(w, 42);
    EXPECT_EQ(r.position(), rt_->stack_end);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(rt_->error, 0);
}

TEST_F(EngineTableTest, ReadingPastTheStackEndFailsAndStaysFailed) {
    const std::uint32_t sp = Operands({Word(1)});
    OperandReader r(sp);
    std::int32_t w;
    ASSERT_TRUE(r.Word(&w));
    EXPECT_FALSE(r.Word(&w));
    // The failed read overwrites the 1 from the read before, so a caller that ignores the result
    // gets 0 and not a stale operand.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(rt_->error, kErrStackOverrun);
    StringOperand s;
    // The failure is sticky across operand kinds, and the text is still a valid empty string
    // rather than a null pointer.
    EXPECT_FALSE(r.String(&s));
    EXPECT_STREQ(s.text, "");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.position(), sp + 4);
}

TEST_F(EngineTableTest, AStringWhoseLengthLiesIsRefused) {
    // Eight bytes without a NUL follow the length word. Length 100 needs 105 bytes where 12 exist.
    // Length -1 is 0xFFFFFFFF unsigned, and adding 5 to it in 32 bits wraps to 4, so a plain sum
    // would seem to fit. Length 2 fits, but the byte after its two characters is not zero.
    struct {
        const char* what;
        std::int32_t length;
    } cases[] = {
        {"runs past the stack", 100},
        {"a huge length", -1},
        {"no NUL where the length ends", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt_->error = 0;
        const std::uint32_t sp = Operands({Word(c.length), Word(0x44434241), Word(0x48474645)});
        OperandReader r(sp);
        StringOperand s;
        EXPECT_FALSE(r.String(&s));
        EXPECT_EQ(rt_->error, kErrStackOverrun);
        // A refused string consumes nothing, not even its length word.
        EXPECT_EQ(r.position(), sp);
    }
}

TEST_F(EngineTableTest, AStackOutsideTheArenaIsABadAddress) {
    // stack_end is raised above the read position so that the read passes the stack limit and it
    // is the arena's own bounds that refuse it, with a different error.
    rt_->stack_end = 0xFFFFFF00u;
    OperandReader r(0xFFFFF000u);
    std::int32_t w;
    EXPECT_FALSE(r.Word(&w));
    EXPECT_EQ(rt_->error, kErrBadAddress);
}

TEST_F(EngineTableTest, ResultsGoThroughCheckedAddresses) {
    const std::uint32_t cell = rt_->values.Offset(20);
    ASSERT_TRUE(EngPutWord(cell, -3));
    std::uint32_t v;
    rt_->arena.Get32(cell, &v);
    EXPECT_EQ(static_cast<std::int32_t>(v), -3);
    ASSERT_TRUE(EngPutSingle(cell, 1.5f));
    rt_->arena.Get32(cell, &v);
    // 1.5 is stored as its IEEE single bit pattern, not converted to an integer: 0x3F800000 for
    // 1.0 plus the top fraction bit 0x00400000.
    EXPECT_EQ(v, 0x3FC00000u);
    ASSERT_TRUE(EngPutText(cell, "name", 4));
    EXPECT_STREQ(reinterpret_cast<const char*>(rt_->arena.At(cell, 5)), "name");
    EXPECT_EQ(rt_->error, 0);

    const std::uint32_t last = rt_->values.Offset(rt_->values.capacity - 1);
    // These are two addresses at the very bottom, one beyond the arena, and one where address + 4
    // wraps round to 0 in 32 bits.
    const std::uint32_t bad[] = {0, 3, rt_->arena.capacity() + 16, 0xFFFFFFFCu};
    for (std::uint32_t a : bad) {
        rt_->error = 0;
        EXPECT_FALSE(EngPutWord(a, 1)) << a;
        EXPECT_EQ(rt_->error, kErrBadAddress);
    }
    rt_->error = 0;
    // The start address itself is inside the area, so the check has to cover the whole length:
    // four characters and the NUL.
    EXPECT_FALSE(EngPutText(last, "abcd", 4));  // 5 bytes past the area's end
    EXPECT_EQ(rt_->error, kErrBadAddress);
}

}  // namespace
