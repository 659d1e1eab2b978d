// Procedure calls: the target (direct or by a variable's name), options,
// arguments copied into the parameters element by element with their
// types converted, the callee made current, and the copy back on return.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/operands/operand.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/service_doubles.h"

namespace {

using rtasm::Bits;
using rtasm::Single;

using rtasm::Code;
using rtasm::Symbols;

// Sets up a procedure P with parameters A and B and a caller's variables X and Y whose types are
// the opposite ones, so that each copy in and each copy back has to convert. Type -1 marks an
// integer; the variables without a type hold singles.
class ProcedureTest : public ::testing::Test {
  protected:
    ProcedureTest() {
        // The doubles keep their state in rtdbl::g, outside the fixture, and a later test expects
        // an exact count of solves.
        rtdbl::Reset();
        set_ = syms_.Set("S", 3);
        // Parameters: A an integer, B three singles over S.
        a_data_ = Data({0});
        b_data_ = Data({0, 0, 0});
        b_ = syms_.Variable("B", {.size = 3,
                                  .data = static_cast<std::int32_t>(b_data_),
                                  .dims = {static_cast<std::int32_t>(set_)}});
        a_ = syms_.Variable("A",
                            {.size = 1, .data = static_cast<std::int32_t>(a_data_), .type = -1});
        // Arguments are matched to parameters by the order of this chain: A takes the first and B
        // the second.
        SetSymWord(a_, symw::kChainNext, static_cast<std::int32_t>(b_));
        proc_ = syms_.Record("P", 8);
        SetSymWord(proc_, symw::kProcParameterChain, static_cast<std::int32_t>(a_));
        SetSymWord(proc_, symw::kProcEntry, 500);
        // Arguments: X a single, Y three integers.
        x_data_ = Data({Bits(6.6f)});
        y_data_ = Data({10, 20, 30});
        x_ = syms_.Variable("X", {.size = 1, .data = static_cast<std::int32_t>(x_data_)});
        y_ = syms_.Variable("Y", {.size = 3,
                                  .data = static_cast<std::int32_t>(y_data_),
                                  .type = -1,
                                  .dims = {static_cast<std::int32_t>(set_)}});
        rt_->emit_index = 3000;
    }

    // Appends the values to the value area and returns the index of the first, which a variable
    // then takes as its data address.
    std::uint32_t Data(const std::vector<std::int32_t>& values) {
        const std::uint32_t at = rt_->values.used;
        for (std::int32_t v : values)
            SetValueWord(rt_->values.used++, v);
        return at;
    }

    // The call statement: code 1, the target, an option, the arguments.
    std::uint32_t Call(std::int32_t target, std::int32_t count) {
        // The 5 counts characters, not words: the text behind it fills two words, and the reader
        // has to step over both to find the next option.
        const std::uint32_t at = code_.Words({1, target, -1, 5});
        code_.Words({0x64636261, 0x65});  // a counted text option, skipped
        code_.Word(-7);                   // an option with an operand
        code_.Literal(2.5f);
        code_.Word(count);
        if (count > 0) {
            code_.Variable(x_, 0);       // into A: no dimensions
            code_.Variable(y_, 0, {1});  // into B: one dimension, stride 1
        }
        // The index just behind the statement, where the caller goes on. It belongs to the latest
        // Call, so a test with two calls must use it before the next one.
        end_ = rt_->code.used;
        return at;
    }

    // Declared first, so the runtime exists before the symbol and code writers are built and
    // outlives them.
    rtasm::TestRuntime rt_;
    Symbols syms_;
    Code code_;
    std::uint32_t set_, a_, b_, x_, y_, proc_;
    std::uint32_t a_data_, b_data_, x_data_, y_data_;
    std::uint32_t end_ = 0;
};

// The call saves what the return needs in P's own record: word 3 the caller's block, word 5 the
// calling procedure and word 6 the index of the call statement.
TEST_F(ProcedureTest, CallCopiesInAndReturnCopiesBack) {
    const std::uint32_t call = Call(static_cast<std::int32_t>(proc_), 2);
    rt_->statement_pointer = static_cast<std::int32_t>(call);
    rt_->current_record = 44;
    rt_->current_procedure = 0;
    OpndResolveTarget(0);
    ASSERT_EQ(rt_->error, 0);
    EXPECT_EQ(ValueWord(a_data_), 7) << "6.6 rounded into the integer";
    EXPECT_EQ(Single(ValueWord(b_data_ + 0)), 10.0f);
    EXPECT_EQ(Single(ValueWord(b_data_ + 2)), 30.0f);
    EXPECT_EQ(rt_->option_value, 2.5);
    EXPECT_EQ(rt_->current_procedure, proc_);
    // The pointer is left one short of the statement to run next: entry 500 gives 499.
    EXPECT_EQ(rt_->statement_pointer, 499) << "the entry runs next";
    EXPECT_EQ(rt_->current_record, 0) << "the caller's block is not the callee's";
    EXPECT_EQ(SymWord(proc_, 3), 44);
    EXPECT_EQ(SymWord(proc_, 5), 0);
    EXPECT_EQ(SymWord(proc_, 6), static_cast<std::int32_t>(call));

    // The body changes its parameters; the return puts them back.
    SetValueWord(a_data_, -3);
    SetValueWord(b_data_ + 1, Bits(2.5f));
    // The return finds its way back through word 6 and ends one short of the statement behind the
    // call.
    RtReturnFromProcedure();
    ASSERT_EQ(rt_->error, 0);
    EXPECT_EQ(Single(ValueWord(x_data_)), -3.0f);
    EXPECT_EQ(ValueWord(y_data_ + 1), 3) << "2.5 rounded half away from zero";
    EXPECT_EQ(ValueWord(y_data_ + 0), 10);
    EXPECT_EQ(rt_->current_procedure, 0u);
    EXPECT_EQ(rt_->current_record, 44);
    EXPECT_EQ(rt_->statement_pointer, static_cast<std::int32_t>(end_) - 1);
}

TEST_F(ProcedureTest, TargetByName) {
    const std::uint32_t name = syms_.Variable(
        "N", {.size = 1, .data = static_cast<std::int32_t>(Data({rtasm::Name("P")})), .type = -2});
    // The target is found in two steps: the variable's value, a packed name of type -2, is the
    // key, and this table gives the procedure's symbol.
    rtdbl::g.procedures[rtasm::Name("P")] = proc_;
    rt_->statement_pointer = static_cast<std::int32_t>(Call(static_cast<std::int32_t>(name), 0));
    OpndResolveTarget(1);
    EXPECT_EQ(rt_->error, 0);
    EXPECT_EQ(rt_->current_procedure, proc_);
    SetValueWord(static_cast<std::uint32_t>(VarDataAddress(name)), rtasm::Name("Q"));
    rt_->current_procedure = 0;
    OpndResolveTarget(1);
    EXPECT_EQ(rt_->error, kErrNoData) << "a name that names nothing";
}

// Kind -1 solves and then goes on to its entry like a plain procedure; kind -2 does neither and
// leaves the caller running.
TEST_F(ProcedureTest, KindsThatSolveOrDoNotRun) {
    SetSymWord(proc_, symw::kProcKind, -1);
    rt_->statement_pointer = static_cast<std::int32_t>(Call(static_cast<std::int32_t>(proc_), 0));
    OpndResolveTarget(0);
    EXPECT_EQ(rtdbl::g.solves, 1);
    EXPECT_EQ(rt_->statement_pointer, 499);
    SetSymWord(proc_, symw::kProcKind, -2);
    // The first call left P current; without this reset the later check for 0 would fail.
    rt_->current_procedure = 0;
    const std::int32_t at = static_cast<std::int32_t>(Call(static_cast<std::int32_t>(proc_), 0));
    rt_->statement_pointer = at;
    OpndResolveTarget(0);
    EXPECT_EQ(rt_->statement_pointer, static_cast<std::int32_t>(end_) - 1)
        << "nothing runs: the caller goes on behind the call";
    EXPECT_EQ(rt_->current_procedure, 0u) << "the caller stays current";
    EXPECT_EQ(rtdbl::g.solves, 1);
}

// A negative count gives no arguments but the statement to go on at after the return: -900 leaves
// the pointer at 899, one short of 900.
TEST_F(ProcedureTest, NegativeCountGoesOnAtItsStatement) {
    rt_->statement_pointer =
        static_cast<std::int32_t>(Call(static_cast<std::int32_t>(proc_), -900));
    OpndResolveTarget(0);
    RtReturnFromProcedure();
    EXPECT_EQ(rt_->statement_pointer, 899);
    EXPECT_EQ(rt_->error, 0);
}

// Word 6 is not set here, as no call was made. The return still restores the procedure from word
// 5, but leaves the statement pointer where it was.
TEST_F(ProcedureTest, AReturnIndexOfZeroEndsThere) {
    rt_->current_procedure = proc_;
    SetSymWord(proc_, 5, 12);
    rt_->statement_pointer = 77;
    RtReturnFromProcedure();
    EXPECT_EQ(rt_->current_procedure, 12u);
    EXPECT_EQ(rt_->statement_pointer, 77);
}

}  // namespace
