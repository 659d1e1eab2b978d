// RtLoopStep over compiled loop statements: set loops showing one member at
// a time, SELECT loops that remove members, handler blocks, loops over file
// names, and record and line loops over real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "runtime/files/file_units.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/service_doubles.h"

namespace {

using rtasm::Code;
using rtasm::Symbols;

// Drives RtLoopStep over hand-built loop statements and checks where control goes, what the body
// sees and what is put back at the end. A test writes a header and its end with Loop, calls Step
// at the header to enter, then at the end until the result is no longer the body's first word. The
// fixture holds one runtime, one set of five members and the index of the latest end statement, so
// end_ must be used before another Loop call moves it. RecordLoopTest adds a store configuration
// and a real file.
class LoopTest : public ::testing::Test {
  protected:
    LoopTest() {
        rtdbl::Reset();
        set_ = syms_.Set("S", 5);
    }

    // A loop statement {code, link, after, object, w4, w5, w6}, `body` words
    // and its end; gives the header's index.
    std::int32_t Loop(std::int32_t code, std::int32_t object, std::int32_t w4, int body,
                      std::int32_t end_code) {
        // The header takes seven words, so the body starts at its index plus 7, the value the
        // tests compare with to see whether the body runs again.
        const std::uint32_t at = code_.Words({code, 0, 0, object, w4, 0, 0});
        for (int i = 0; i < body; ++i)
            code_.Word(0);
        end_ = code_.Word(end_code);
        // Word 2 can be filled only once the end is laid out. With a header at 10 and two body
        // words the end is at 19, and word 2 gets 20, where a finished loop goes on.
        AreaPut(rt_->code, at + 2, static_cast<std::int32_t>(end_) + 1);
        return static_cast<std::int32_t>(at);
    }

    std::vector<std::int32_t> Members() { return rtasm::Members(set_); }

    // Runs RtLoopStep at `at` as the dispatcher would, and gives where the
    // dispatcher goes next.
    std::int32_t Step(std::int32_t at) {
        rt_->statement_pointer = at;
        RtLoopStep();
        // The step leaves the pointer one word before the next statement, and the + 1 is the
        // dispatcher's own advance.
        return rt_->statement_pointer + 1;
    }

    rtasm::TestRuntime rt_;
    Symbols syms_;
    Code code_;
    std::uint32_t set_ = 0;
    std::uint32_t end_ = 0;
};

TEST_F(LoopTest, SetLoopShowsOneMemberAtATime) {
    // Word 0 of a member list is the count and the members follow. The order 4, 2, 5 shows that
    // the loop goes by the list and not by member number.
    const auto list = static_cast<std::uint32_t>(SetMemberList(set_));
    SetSymWord(list, 0, 3);  // members 4, 2, 5
    SetSymWord(list, 1, 4);
    SetSymWord(list, 2, 2);
    SetSymWord(list, 3, 5);
    // A nonzero outer record lets the last checks tell a restored value from a cleared one.
    rt_->current_record = 77;
    const std::int32_t loop = Loop(29, static_cast<std::int32_t>(set_), 0, 2, 50);
    std::vector<std::int32_t> shown;
    std::int32_t next = Step(loop);
    while (next == loop + 7) {
        EXPECT_EQ(rt_->current_record, loop);
        shown.push_back(Members().at(0));
        EXPECT_EQ(Members().size(), 1u) << "the body sees one member";
        next = Step(static_cast<std::int32_t>(end_));
    }
    EXPECT_EQ(shown, (std::vector<std::int32_t>{4, 2, 5}));
    EXPECT_EQ(next, static_cast<std::int32_t>(end_) + 1) << "on after the loop";
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{4, 2, 5})) << "the list is back";
    EXPECT_EQ(rt_->current_record, 77);
    EXPECT_EQ(rt_->error, 0);
}

TEST_F(LoopTest, EmptySetSkipsTheBody) {
    // A count of 0 makes the set empty, whatever member words still follow it.
    SetSymWord(static_cast<std::uint32_t>(SetMemberList(set_)), 0, 0);
    const std::int32_t loop = Loop(29, static_cast<std::int32_t>(set_), 0, 1, 50);
    EXPECT_EQ(Step(loop), static_cast<std::int32_t>(end_) + 1);
    EXPECT_EQ(rt_->current_record, 0);
}

// SELECT S IF odd: the code-35 step keeps a member when the accumulator is
// nonzero and removes it otherwise.
TEST_F(LoopTest, SelectRemovesMembersAtItsStep) {
    // With no body words the code-35 step itself stands at the header plus 7, so that is where
    // control goes while members remain.
    const std::int32_t loop = Loop(52, static_cast<std::int32_t>(set_), 0, 0, 35);
    std::vector<std::int32_t> seen;
    std::int32_t next = Step(loop);
    while (next == loop + 7) {
        const std::int32_t m = Members().at(0);
        seen.push_back(m);
        SetAccumReal(m % 2 == 1 ? 1.0 : 0.0);
        next = Step(static_cast<std::int32_t>(end_));
    }
    // Member 3 must still be seen after 2 is removed; a removal that closed up the list without
    // holding the position back would skip it.
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{1, 3, 5}));
    EXPECT_EQ(rt_->error, 0);
    EXPECT_EQ(rt_->current_record, 0);
}

TEST_F(LoopTest, SelectRemovingTheFirstAndTheLast) {
    // Member 1 goes at the first position and 4 and 5 at the end, so the closing step is itself a
    // removal and must still give back the kept members.
    const std::int32_t loop = Loop(52, static_cast<std::int32_t>(set_), 0, 0, 35);
    std::int32_t next = Step(loop);
    while (next == loop + 7) {
        const std::int32_t m = Members().at(0);
        SetAccumReal(m == 2 || m == 3 ? 1.0 : 0.0);
        next = Step(static_cast<std::int32_t>(end_));
    }
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{2, 3}));
}

TEST_F(LoopTest, SelectRemovingEveryMemberIsError2) {
    const std::int32_t loop = Loop(52, static_cast<std::int32_t>(set_), 0, 0, 35);
    std::int32_t next = Step(loop);
    int rounds = 0;
    // Five members need five rounds; the limit ends the test if the step keeps returning to the
    // body.
    while (next == loop + 7 && ++rounds < 10) {
        SetAccumReal(0.0);
        next = Step(static_cast<std::int32_t>(end_));
    }
    EXPECT_EQ(rt_->error, kErrNoneSelected);
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{1, 2, 3, 4, 5})) << "reset to 1..n";
    EXPECT_EQ(next, static_cast<std::int32_t>(end_) + 1);
}

TEST_F(LoopTest, HandlerBlocks) {
    // Met in normal flow: skipped.
    const std::int32_t handler = Loop(29, -531, 0, 1, 50);
    EXPECT_EQ(Step(handler), static_cast<std::int32_t>(end_) + 1);
    // Closed at its END: the outer record comes back, execution goes on at
    // the retry point.
    const std::int32_t retry = Loop(29, 0, 123, 1, 50);
    // Word 1 is the link to the outer record, filled by hand because this block was not entered
    // through its header. Word 4 holds the retry point.
    AreaPut(rt_->code, static_cast<std::uint64_t>(retry) + 1, 9);
    rt_->current_record = retry;
    rt_->statement_pointer = static_cast<std::int32_t>(end_);
    // Called directly because the raw pointer is checked; Step would give 124.
    RtLoopStep();
    EXPECT_EQ(rt_->current_record, 9);
    EXPECT_EQ(rt_->statement_pointer, 123);
}

TEST_F(LoopTest, FileNameLoopsGoToTheExecutors) {
    const std::int32_t loop = Loop(29, 1, 0, 1, 50);
    Step(loop);
    // Makes this loop the current one before its end is stepped. The count of 2 is one call for
    // the header and one for the end.
    rt_->current_record = loop;
    Step(static_cast<std::int32_t>(end_));
    EXPECT_EQ(rtdbl::g.file_loops, 2);
}

class RecordLoopTest : public LoopTest {
  protected:
    RecordLoopTest() {
        config_ = IfsConfigCreate(16, 4096);
        rt_->store_config = config_;
        // The test's name in the path keeps tests that run side by side from sharing a file.
        path_ = testing::TempDir() + "loop_step_" +
                testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    ~RecordLoopTest() override {
        // Units are closed first, so that none is still open when the configuration and the file
        // go.
        UnitCloseAll();
        IfsConfigFree(config_);
        std::remove(path_.c_str());
    }
    // Builds a cursor whose other words are zero. Kind 1 reads fixed records of `size` bytes into
    // the value words at `target`; kind 2 shows text lines in the line buffer.
    std::uint32_t Cursor(std::int32_t kind, std::int32_t unit, std::int32_t size,
                         std::int32_t target) {
        std::vector<std::int32_t> c(cursorw::kWords, 0);
        c[cursorw::kKind] = kind;
        c[cursorw::kUnit] = unit;
        c[cursorw::kRecordSize] = size;
        c[cursorw::kValueIndex] = target;
        return syms_.Words(c);
    }

    IfsConfig* config_;
    std::string path_;
};

TEST_F(RecordLoopTest, FixedRecordsOfABlockUnit) {
    ASSERT_EQ(UnitCreateBlock(5, path_.c_str()), 0);
    const std::int32_t words[] = {11, 12, 21, 22, 31, 32};
    std::uint32_t pos;
    ASSERT_EQ(UnitAppendWords(5, words, 6, &pos), 0);
    const std::uint32_t target = rt_->values.used;
    // Room for one record: 8 bytes are two words, so the six words in the file make three records.
    rt_->values.used += 2;
    const std::uint32_t cursor = Cursor(1, 5, 8, static_cast<std::int32_t>(target));
    SetSymWord(cursor, cursorw::kRecordsRead, 7);  // reset by the loop
    const std::int32_t loop = Loop(29, 2, static_cast<std::int32_t>(cursor), 1, 50);
    std::vector<std::int32_t> seen;
    std::int32_t next = Step(loop);
    while (next == loop + 7) {
        seen.push_back(ValueWord(target));
        next = Step(static_cast<std::int32_t>(end_));
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{11, 21, 31}));
    EXPECT_EQ(rt_->error, 0);
}

TEST_F(RecordLoopTest, LinesOfATextUnit) {
    ASSERT_EQ(UnitCreateText(6, path_.c_str()), 0);
    // Writing leaves the file at its end, so the loop has to go back to the start to show the
    // first line.
    std::fputs("first line\nsecond\n", rt_->units[6].file);
    const std::string long_line(700, 'x');
    std::fputs((long_line + "\n").c_str(), rt_->units[6].file);
    const std::uint32_t cursor = Cursor(2, 6, 0, 0);
    const std::int32_t loop = Loop(29, 2, static_cast<std::int32_t>(cursor), 1, 50);
    std::vector<std::string> lines;
    std::int32_t next = Step(loop);
    while (next == loop + 7) {
        lines.emplace_back(rt_->line, static_cast<std::size_t>(rt_->line_length));
        // The body reads the line itself: the unit still stands before it.
        char read[1024];
        ASSERT_NE(std::fgets(read, sizeof read, rt_->units[6].file), nullptr);
        next = Step(static_cast<std::int32_t>(end_));
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "first line");
    EXPECT_EQ(lines[1], "second");
    EXPECT_EQ(lines[2], std::string(kLineBytes, 'x')) << "cut at the line buffer";
}

TEST_F(RecordLoopTest, UnreadableUnitsAre744And745) {
    const std::uint32_t fixed = Cursor(1, 7, 8, 0);  // unit 7 is not open
    const std::int32_t loop = Loop(29, 2, static_cast<std::int32_t>(fixed), 1, 50);
    EXPECT_EQ(Step(loop), static_cast<std::int32_t>(end_) + 1);
    EXPECT_EQ(rt_->error, kErrLoopRead);
    // Cleared between cases, since a leftover code would hide a case that sets none.
    rt_->error = 0;
    const std::uint32_t text = Cursor(2, 7, 0, 0);
    Step(Loop(29, 2, static_cast<std::int32_t>(text), 1, 50));
    EXPECT_EQ(rt_->error, kErrLoopRewind);
    rt_->error = 0;
    const std::uint32_t odd = Cursor(9, 7, 0, 0);
    Step(Loop(29, 2, static_cast<std::int32_t>(odd), 1, 50));
    EXPECT_EQ(rt_->error, kErrLoopRead);
}

}  // namespace
