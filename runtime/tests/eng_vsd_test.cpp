// EngVsd through the engine table with operand stacks: filters by each
// comparison code and by ranges, sorts by up to three keys, and the errors.
#include "runtime/engines/eng_vsd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/engines/engine_table.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/operands/operand.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/service_doubles.h"

namespace {

using rtasm::Operands;
using rtasm::Word;

constexpr int kOpcode = 197;

// Each test starts from one five-element set and two whole-number variables over it, and gives the
// engine symbol numbers as plain words. The filters and sorts change the set's member list in
// place, so a test that runs several operations refills the list in between.
class VsdTest : public ::testing::Test {
  protected:
    VsdTest() {
        rtdbl::Reset();
        InstallEngVsd();
        // The set has to exist before V and W, because Ints puts set_ into their dimensions.
        set_ = syms_.Set("S", 5);
        v_ = Ints("V", {10, 20, 30, 40, 50});
        w_ = Ints("W", {15, 20, 25, 40, 60});
    }
    // The engine table outlives the fixture, so the slot is emptied again here.
    ~VsdTest() override { InstallEngine(kEngVsd, nullptr); }

    // Appends the values at the end of the used value area and returns the index of the first one,
    // which becomes a variable's data start.
    std::uint32_t Data(const std::vector<std::int32_t>& values) {
        const std::uint32_t at = rt_->values.used;
        for (std::int32_t v : values)
            SetValueWord(rt_->values.used++, v);
        return at;
    }
    std::uint32_t Ints(const char* name, const std::vector<std::int32_t>& values) {
        return syms_.Variable(name, {.size = static_cast<std::int32_t>(values.size()),
                                     .data = static_cast<std::int32_t>(Data(values)),
                                     .type = -1,
                                     .dims = {static_cast<std::int32_t>(set_)}});
    }
    // Pads every text with NULs to the 8 bytes that go with type 8. A text longer than 8 bytes
    // would make the unsigned subtraction wrap, so keep them within that. The size counts words,
    // not texts.
    std::uint32_t Texts(const char* name, const std::vector<std::string>& values) {
        std::vector<std::int32_t> words;
        for (const std::string& t : values) {
            std::vector<std::int32_t> w = rtasm::TextWords(t + std::string(8 - t.size(), '\0'));
            words.insert(words.end(), w.begin(), w.end());
        }
        return syms_.Variable(name, {.size = static_cast<std::int32_t>(words.size()),
                                     .data = static_cast<std::int32_t>(Data(words)),
                                     .type = 8,
                                     .dims = {static_cast<std::int32_t>(set_)}});
    }
    // Word 0 of the list is the count and the members follow from word 1, as 1-based element
    // numbers in display order. The set was made for five elements, so pass no more than five.
    void SetMembers(const std::vector<std::int32_t>& members) {
        const auto list = static_cast<std::uint32_t>(SetMemberList(set_));
        SetSymWord(list, 0, static_cast<std::int32_t>(members.size()));
        for (std::size_t i = 0; i < members.size(); ++i)
            SetSymWord(list, static_cast<int>(i) + 1, members[i]);
    }
    std::vector<std::int32_t> Members() { return rtasm::Members(set_); }
    std::int32_t S(std::uint32_t s) { return static_cast<std::int32_t>(s); }
    // Runs an operation; checks the words it consumed.
    void Run(std::uint32_t op, std::initializer_list<rtasm::Operand> operands) {
        const std::uint32_t sp = Operands(operands);
        // The engine returns the stack position after what it read. Four bytes per operand holds
        // for Word operands; a text operand would need a different sum.
        EXPECT_EQ(EngineCall(kOpcode, static_cast<std::uint8_t>(op), sp), sp + 4 * operands.size());
    }

    rtasm::TestRuntime rt_;
    rtasm::Symbols syms_;
    std::uint32_t set_, v_, w_;
};

TEST_F(VsdTest, FilterByEachComparison) {
    // The codes read as V code W: 1 equal, 2 unequal, 3 less, 4 less or equal, 5 greater or equal,
    // 6 greater. For code 3, 10 < 15 and 50 < 60 keep elements 1 and 5.
    const struct {
        std::int32_t code;
        std::vector<std::int32_t> kept;
    } cases[] = {{1, {2, 4}},       {2, {1, 3, 5}}, {3, {1, 5}},
                 {4, {1, 2, 4, 5}}, {5, {2, 3, 4}}, {6, {3}}};
    for (const auto& c : cases) {
        // The previous case shortened the list, and a filter looks at the current members.
        SetMembers({1, 2, 3, 4, 5});
        Run(0, {Word{S(set_)}, Word{S(v_)}, Word{c.code}, Word{S(w_)}});
        EXPECT_EQ(Members(), c.kept) << "code " << c.code;
        EXPECT_EQ(rt_->error, 0);
    }
}

TEST_F(VsdTest, FilterKeepsOrderAndAScalarValue) {
    const std::uint32_t k =
        syms_.Variable("K", {.size = 1, .data = static_cast<std::int32_t>(Data({30})), .type = -1});
    SetMembers({5, 3, 1, 4});
    // The scalar stands on the left, so code 4 means 30 <= V. Members 5, 3 and 4 hold 50, 30 and
    // 40 and stay; member 1 holds 10 and goes.
    Run(0, {Word{S(set_)}, Word{S(k)}, Word{4}, Word{S(v_)}});
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{5, 3, 4})) << "V >= 30, in list order";
}

TEST_F(VsdTest, NothingPassingLeavesTheListAndIsError2) {
    // None of these is a comparison code of operation 0, so no member passes.
    for (std::int32_t code : {0, 7, 99}) {
        rt_->error = 0;
        SetMembers({2, 1});
        Run(0, {Word{S(set_)}, Word{S(v_)}, Word{code}, Word{S(w_)}});
        EXPECT_EQ(rt_->error, kErrNoneSelected) << code;
        EXPECT_EQ(Members(), (std::vector<std::int32_t>{2, 1}));
    }
}

TEST_F(VsdTest, TypesMustAgree) {
    // R leaves its type at the default, which differs from V's -1. No zero equals a value of V, so
    // without the type check the error would be kErrNoneSelected instead.
    const std::uint32_t r = syms_.Variable(
        "R",
        {.size = 5, .data = static_cast<std::int32_t>(Data({0, 0, 0, 0, 0})), .dims = {S(set_)}});
    Run(0, {Word{S(set_)}, Word{S(r)}, Word{1}, Word{S(v_)}});
    EXPECT_EQ(rt_->error, kErrTypesDiffer);
    EXPECT_EQ(Members().size(), 5u);
}

TEST_F(VsdTest, Ranges) {
    const std::uint32_t lo = Ints("LO", {0, 25, 30, 41, 0});
    const std::uint32_t hi = Ints("HI", {10, 30, 30, 50, 49});
    // Code 7 keeps values within LO to HI, both ends included: 10 in 0..10 and 30 in 30..30 pass,
    // while 50 in 0..49 fails. Code 8 keeps the others. Here the set is the last operand, not the
    // first as in operation 0.
    Run(1, {Word{S(v_)}, Word{7}, Word{S(lo)}, Word{S(hi)}, Word{S(set_)}});
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{1, 3}));
    SetMembers({1, 2, 3, 4, 5});
    Run(1, {Word{S(v_)}, Word{8}, Word{S(lo)}, Word{S(hi)}, Word{S(set_)}});
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{2, 4, 5}));
}

TEST_F(VsdTest, TextsCompareByteByByte) {
    const std::uint32_t a = Texts("A", {"abc", "abd", "\xe9", "ab", "b"});
    const std::uint32_t b = Texts("B", {"abc", "abc", "z", "abc", "a"});
    Run(0, {Word{S(set_)}, Word{S(b)}, Word{3}, Word{S(a)}});
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{2, 3, 5})) << "0xE9 is above 'z' unsigned";
}

TEST_F(VsdTest, SortByKeys) {
    const std::uint32_t names = Texts("N", {"  pear", "apple ", "fig", " apple", "date"});
    const std::uint32_t price = Ints("P", {3, 5, 1, 2, 5});
    // The first word is the direction, 1 ascending or 2 descending. The keys stand in reverse, the
    // main one next to the set, and 0 means no key. Both apples are equal once trimmed, so 2 stays
    // before 4 as in the list.
    Run(2, {Word{1}, Word{0}, Word{0}, Word{S(names)}, Word{S(set_)}});
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{2, 4, 5, 3, 1})) << "trimmed texts";
    SetMembers({1, 2, 3, 4, 5});
    Run(2, {Word{2}, Word{0}, Word{S(names)}, Word{S(price)}, Word{S(set_)}});
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{5, 2, 1, 4, 3}))
        << "descending price, ties by name descending";
    SetMembers({1, 2, 3, 4, 5});
    Run(2, {Word{2}, Word{S(names)}, Word{S(names)}, Word{S(price)}, Word{S(set_)}});
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{5, 2, 1, 4, 3})) << "a key given twice";
    SetMembers({1, 2, 3, 4, 5});
    // Price decides except for elements 2 and 5, both 5; the names settle those, apple before
    // date, so V is not needed.
    Run(2, {Word{1}, Word{S(v_)}, Word{S(names)}, Word{S(price)}, Word{S(set_)}});
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{3, 4, 1, 2, 5})) << "three keys";
    SetMembers({4});
    Run(2, {Word{1}, Word{0}, Word{0}, Word{S(price)}, Word{S(set_)}});
    EXPECT_EQ(Members(), std::vector<std::int32_t>{4});
    SetMembers({3, 1});
    Run(2, {Word{1}, Word{0}, Word{0}, Word{0}, Word{S(set_)}});
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{3, 1})) << "no first key: nothing";
    EXPECT_EQ(rt_->error, 0);
}

TEST_F(VsdTest, ElementsOfOtherDimensionsAtTheirFirstMember) {
    const std::uint32_t q = syms_.Set("Q", 2);
    const auto ql = static_cast<std::uint32_t>(SetMemberList(q));
    SetSymWord(ql, 0, 1);
    SetSymWord(ql, 1, 2);  // Q shows its second element
    // X(Q, S), column-major: X(q, s) at (q - 1) + (s - 1) x 2.
    const std::uint32_t x = syms_.Variable(
        "X", {.size = 10,
              .data = static_cast<std::int32_t>(Data({1, 100, 2, 200, 3, 300, 4, 400, 5, 500})),
              .type = -1,
              .dims = {S(q), S(set_)}});
    std::int64_t stride = 0;
    // Q's first shown member is 2, giving offset 1, and a step in S skips Q's two elements, giving
    // stride 2. The values compared are therefore 100, 200, 300, 400 and 500, and 250 < X keeps 3,
    // 4 and 5.
    EXPECT_EQ(VsdElementOffset(x, set_, &stride), 1);
    EXPECT_EQ(stride, 2);
    const std::uint32_t k = syms_.Variable(
        "K", {.size = 1, .data = static_cast<std::int32_t>(Data({250})), .type = -1});
    Run(0, {Word{S(set_)}, Word{S(k)}, Word{3}, Word{S(x)}});
    EXPECT_EQ(Members(), (std::vector<std::int32_t>{3, 4, 5}));
    EXPECT_EQ(VsdElementOffset(k, set_, &stride), 0);
    EXPECT_EQ(stride, 0) << "no dimensions: one value for all";
}

TEST_F(VsdTest, Errors) {
    const std::uint32_t dead = syms_.Variable("D", {.size = 0, .alias = 0});
    Run(0, {Word{S(set_)}, Word{S(dead)}, Word{1}, Word{S(v_)}});
    EXPECT_EQ(rt_->error, kErrNoData);
    rt_->error = 0;
    const std::uint32_t short_data =
        syms_.Variable("SH", {.size = 2,
                              .data = static_cast<std::int32_t>(Data({1, 2})),
                              .type = -1,
                              .dims = {S(set_)}});
    // Members 1 and 2 would pass (10 and 20 differ from 1 and 2) before member 3 fails, so the
    // full list afterwards shows that an error leaves no partial result.
    Run(0, {Word{S(set_)}, Word{S(v_)}, Word{2}, Word{S(short_data)}});
    EXPECT_EQ(rt_->error, kErrBeyondArea) << "member 3 lies beyond its data";
    EXPECT_EQ(Members().size(), 5u);
    rt_->error = 0;
    // One word is too few for operation 0, which stops at the stack's end, sp + 4.
    const std::uint32_t sp = Operands({Word{1}});
    EXPECT_EQ(EngineCall(kOpcode, 3, sp), sp) << "other operations consume nothing";
    EXPECT_EQ(EngineCall(kOpcode, 0, sp), sp + 4) << "operands past the stack's end";
    EXPECT_EQ(rt_->error, kErrStackOverrun);
}

}  // namespace
