// Operand access: the conversion table, every operand kind with subscripts
// and strides, paging in from a block file, the odometer's order, the words
// OpndDescribe lays out, counted name tables and values to and from the
// line buffer.
#include "runtime/operands/operand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/storage/ifs_store.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/service_doubles.h"
#include "runtime/vars/var_storage.h"

namespace {

using rtasm::Bits;

using rtasm::Code;
using rtasm::Symbols;

// Checks how operands are decoded from code words into an address and a value, and how values move
// between the accumulator, value storage and the line buffer. A test lays sets, variables and data
// into their areas, emits an operand, sets the odometer if there are subscripts, and calls Fetch:
// the type is the result, the value lands in accum_area and a failure in error. The error stays
// until it is cleared, so tests with several failing cases set it to 0 in between. FormatValueTest
// uses the same fixture to write values to the line and read them back.
class OperandTest : public ::testing::Test {
  protected:
    // The doubles keep global state, such as the labels one test adds, so it is cleared before
    // each test.
    OperandTest() { rtdbl::Reset(); }

    std::string AccumText(int n) {
        std::string s(static_cast<std::size_t>(n), 0);
        // Characters are packed four to a word, lowest byte first: character 5 is in word 1,
        // shifted down by 8.
        for (int i = 0; i < n; ++i)
            s[static_cast<std::size_t>(i)] = static_cast<char>(
                static_cast<std::uint32_t>(rt_->accum_area[i / 4]) >> (8 * (i % 4)));
        return s;
    }
    void SetAccumText(const std::string& t) {
        // The whole area is cleared first, so a short text is followed by zeros and not by the
        // rest of an earlier value.
        std::fill(std::begin(rt_->accum_area), std::end(rt_->accum_area), 0);
        const std::vector<std::int32_t> w = rtasm::TextWords(t);
        std::copy(w.begin(), w.end(), rt_->accum_area);
    }
    // n value words holding `values`; the index of the first.
    std::uint32_t Data(const std::vector<std::int32_t>& values) {
        const std::uint32_t at = rt_->values.used;
        for (std::int32_t v : values)
            SetValueWord(rt_->values.used++, v);
        return at;
    }
    // Decodes the operand at `at` and leaves operand_pointer behind it. kOpndFetch leaves the raw
    // value in accum_area, while kOpndFetchReal also converts it to the double that AccumReal
    // reads.
    std::int32_t Fetch(std::uint32_t at, int mode = kOpndFetch) {
        rt_->operand_pointer = at;
        return OpndAddress(mode);
    }
    void Odometer(std::vector<std::int32_t> sets) {
        // A fresh odometer has state 0, so the next OpndStepSubscripts starts at the first
        // position. The type needs its :: because this method hides the name.
        rt_->odometer = ::Odometer{};
        rt_->odometer.dims = static_cast<int>(sets.size());
        // A positive entry is a set whose member list is followed; a negative one, -n, is a plain
        // run of n elements without a set.
        for (std::size_t d = 0; d < sets.size(); ++d)
            rt_->odometer.dim[d].set = sets[d];
    }

    rtasm::TestRuntime rt_;
    Symbols syms_;
    Code code_;
};

// ---- Conversions ----

TEST_F(OperandTest, ConvertFromTheDouble) {
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, and values out of range stop
    // at the 32-bit limits. Money is kept in hundredths: -1.235 is -123.5 hundredths and becomes
    // -124. A single is compared by its bit pattern.
    struct {
        double value;
        std::int32_t to;
        std::int32_t raw;
    } const cases[] = {
        {2.5, kTypeInteger, 3},
        {-2.5, kTypeInteger, -3},
        {2.4999, kTypeInteger, 2},
        {1e20, kTypeInteger, 2147483647},
        {-1e20, kTypeDate, -2147483647 - 1},
        {1.234, kTypeMoney, 123},
        {-1.235, kTypeMoney, -124},
        {1.5, kTypeSingle, Bits(1.5f)},
        {20011231.0, kTypeDate, 20011231},
    };
    for (const auto& c : cases) {
        SetAccumReal(c.value);
        OpndConvertAccum(kTypeDouble, c.to);
        EXPECT_EQ(rt_->accum_area[0], c.raw) << c.value << " to " << c.to;
    }
    EXPECT_EQ(rt_->error, 0);
}

TEST_F(OperandTest, ConvertToTheDouble) {
    struct {
        std::int32_t raw;
        std::int32_t from;
        double value;
    } const cases[] = {
        {Bits(2.25f), kTypeSingle, 2.25},
        {12345, kTypeMoney, 123.45},
        {-7, kTypeInteger, -7},
        {20011231, kTypeDate, 20011231},
        {rtasm::Name("123"), kTypeName, 123},
    };
    for (const auto& c : cases) {
        rt_->accum_area[0] = c.raw;
        OpndConvertAccum(c.from, kTypeDouble);
        EXPECT_DOUBLE_EQ(AccumReal(), c.value) << c.raw << " from " << c.from;
    }
    SetAccumText("12");
    // A positive type is a text of that many characters, so type 2 reads both digits.
    OpndConvertAccum(2, kTypeDouble);
    EXPECT_EQ(AccumReal(), 12.0) << "a text of digits compiles to its number";
    EXPECT_EQ(rt_->error, 0);
}

TEST_F(OperandTest, MissingValueCodes) {
    // As a single, the bit pattern 3 would be a tiny nonzero number. It is taken as a
    // missing-value code instead: the result is exactly 0, and the code itself becomes the error
    // when the option is on.
    rt_->accum_area[0] = 3;
    OpndConvertAccum(kTypeSingle, kTypeDouble);
    EXPECT_EQ(AccumReal(), 0.0);
    EXPECT_EQ(rt_->error, 0) << "reporting off";
    rt_->missing_value_option = true;
    rt_->accum_area[0] = 3;
    OpndConvertAccum(kTypeSingle, kTypeDouble);
    EXPECT_EQ(AccumReal(), 0.0);
    EXPECT_EQ(rt_->error, 3);
}

TEST_F(OperandTest, ConvertThroughText) {
    // Puts something in the line buffer first, so that the check further down can show that
    // conversions going through text restore both its bytes and its length.
    std::memcpy(rt_->line, "keep", 4);
    rt_->line_length = 4;
    SetAccumReal(3.5);
    OpndConvertAccum(kTypeDouble, 6);
    // Six characters fill two words, so the three of the number are followed by zeros up to byte
    // 8.
    EXPECT_EQ(AccumText(8), std::string("3.5\0\0\0\0\0", 8));
    SetAccumReal(12);
    OpndConvertAccum(kTypeDouble, kTypeName);
    EXPECT_EQ(rt_->accum_area[0], rtasm::Name("12"));
    SetAccumText("abc");
    OpndConvertAccum(3, kTypeName);
    // A name is held in upper case, whatever the case of the text it comes from.
    EXPECT_EQ(rt_->accum_area[0], rtasm::Name("ABC"));
    rt_->accum_area[0] = 20011231;
    OpndConvertAccum(kTypeDate, 8);
    EXPECT_EQ(AccumText(8), "12/31/01");
    rt_->accum_area[0] = Bits(2.6f);
    OpndConvertAccum(kTypeSingle, kTypeInteger);
    EXPECT_EQ(rt_->accum_area[0], 3) << "numbers go through the double";
    rt_->accum_area[0] = 17;
    OpndConvertAccum(kTypeInteger, kTypeInteger);
    EXPECT_EQ(rt_->accum_area[0], 17);
    EXPECT_EQ(std::string(rt_->line, static_cast<std::size_t>(rt_->line_length)), "keep")
        << "the line buffer is as it was";
    // A failed conversion must leave 0 in the accumulator as well as set the error, so that no
    // earlier value passes for the result.
    SetAccumText("x1");
    OpndConvertAccum(2, kTypeDouble);
    EXPECT_NE(rt_->error, 0) << "not a number";
    EXPECT_EQ(AccumReal(), 0.0);
}

// ---- Operand kinds ----

TEST_F(OperandTest, Literals) {
    // The literals stand back to back, so the pointer left by each fetch can be compared with the
    // index of the next one.
    const std::uint32_t single = code_.Literal(1.5f);
    const std::uint32_t text = code_.TextLiteral("abcde");
    const std::uint32_t empty = code_.TextLiteral("");
    const std::uint32_t after = code_.Word(99);
    EXPECT_EQ(Fetch(single, kOpndFetchReal), kTypeSingle);
    EXPECT_EQ(AccumReal(), 1.5);
    EXPECT_EQ(rt_->operand_pointer, text);
    EXPECT_EQ(Fetch(text), 5);
    EXPECT_EQ(AccumText(5), "abcde");
    // Five characters fill words 0 and 1, so the closing zero word is word 2.
    EXPECT_EQ(rt_->accum_area[2], 0) << "a zero word after the text";
    EXPECT_EQ(rt_->operand_pointer, empty);
    // Filled with ones so that the zero checked below must have been written by the fetch.
    rt_->accum_area[0] = -1;
    EXPECT_EQ(Fetch(empty), 1) << "an empty text of length 1";
    EXPECT_EQ(rt_->accum_area[0], 0);
    EXPECT_EQ(rt_->operand_pointer, after);
    // The type is still returned when the store is refused; a caller has to look at error to
    // notice.
    EXPECT_EQ(Fetch(single, kOpndStore), kTypeSingle);
    EXPECT_EQ(rt_->error, kErrBadAddress) << "a literal takes no value";
}

TEST_F(OperandTest, SymbolTableCells) {
    const std::uint32_t cell = syms_.Words({0});
    // The first argument picks the cell's type, 2 for an integer and 1 for a single. Storing 41.6
    // through the integer cell rounds it to 42, and the later fetch gives 42.0 back.
    const std::uint32_t op = code_.Cell(2, static_cast<std::int32_t>(cell));
    SetAccumReal(41.6);
    EXPECT_EQ(Fetch(op, kOpndStoreConverted), kTypeInteger);
    EXPECT_EQ(SymWord(cell, 0), 42);
    EXPECT_EQ(Fetch(op, kOpndFetchReal), kTypeInteger);
    EXPECT_EQ(AccumReal(), 42.0);
    SetSymWord(0, 5, 12);  // the symbol table's size and decimals words
    SetSymWord(0, 6, 3);
    std::int32_t type, size, decimals;
    // A cell has no type record of its own, so its size and decimals come from words 5 and 6 at
    // the start of the symbol table.
    ASSERT_EQ(OpndTypeSize(code_.Cell(1, static_cast<std::int32_t>(cell)), &type, &size, &decimals),
              1);
    EXPECT_EQ(type, kTypeSingle);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(decimals, 3);
}

TEST_F(OperandTest, DimensionsAndRecordFields) {
    Odometer({-4, -4});
    // Elements count from 0 but a dimension operand gives a number from 1, so element 2 is fetched
    // as 3.
    rt_->odometer.dim[1].element = 2;
    EXPECT_EQ(Fetch(code_.Dimension(2)), kTypeInteger);
    EXPECT_EQ(rt_->accum_area[0], 3);
    // The odometer has two dimensions, so the third is a bad address.
    Fetch(code_.Dimension(3));
    EXPECT_EQ(rt_->error, kErrBadAddress);
    rt_->error = 0;
    // Fields 0 and 1 are words 5 and 6 of the current record's header, and they are given only
    // when its object word marks a handler block, as -531 does. The second header has 5 in word 5
    // and still yields 0.
    const std::uint32_t handler = code_.Words({29, 0, 0, -531, 0, 531, 23});
    const std::uint32_t loop = code_.Words({29, 0, 0, 40, 0, 5, 6});
    rt_->current_record = static_cast<std::int32_t>(handler);
    Fetch(code_.Field(0));
    EXPECT_EQ(rt_->accum_area[0], 531);
    Fetch(code_.Field(1));
    EXPECT_EQ(rt_->accum_area[0], 23);
    rt_->current_record = static_cast<std::int32_t>(loop);
    Fetch(code_.Field(0));
    EXPECT_EQ(rt_->accum_area[0], 0) << "not a handler block";
}

TEST_F(OperandTest, ArrayElementsInOdometerOrder) {
    const std::uint32_t a = syms_.Set("A", 2);
    const std::uint32_t b = syms_.Set("B", 3);
    const std::uint32_t data = Data({11, 21, 12, 22, 13, 23});  // column-major
    const std::uint32_t x =
        syms_.Variable("X", {.size = 6,
                             .data = static_cast<std::int32_t>(data),
                             .type = -1,
                             .dims = {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)}});
    Odometer({static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)});
    // One stride for each odometer dimension: A moves by 1 word and B by 2, the size of A.
    // Position (2, 3) is therefore 1 x 1 + 2 x 2 = 5, the value 23.
    const std::uint32_t op = code_.Variable(x, 0, {1, 2});
    std::vector<std::int32_t> seen;
    std::vector<std::pair<int, int>> positions;
    // The first call moves to the first position and the call after the last one sets state back
    // to 0, so state is tested after each step and before the body. The first dimension runs
    // fastest.
    for (OpndStepSubscripts(); rt_->odometer.state != 0; OpndStepSubscripts()) {
        Fetch(op);
        seen.push_back(rt_->accum_area[0]);
        positions.emplace_back(rt_->odometer.dim[0].current, rt_->odometer.dim[1].current);
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{11, 21, 12, 22, 13, 23}));
    EXPECT_EQ(positions,
              (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}}));
    EXPECT_EQ(rt_->error, 0);
}

TEST_F(OperandTest, OdometerFollowsMemberListsAndItsFirstDimension) {
    const std::uint32_t a = syms_.Set("A", 3);
    const std::uint32_t b = syms_.Set("B", 3);
    const auto la = static_cast<std::uint32_t>(SetMemberList(a));
    // Two members, 3 then 1, so the zero-based elements of this dimension run 2, 0 and not in
    // member order.
    SetSymWord(la, 0, 2);
    SetSymWord(la, 1, 3);
    SetSymWord(la, 2, 1);
    Odometer({static_cast<std::int32_t>(a), -2});
    std::vector<std::pair<int, int>> elements;
    for (OpndStepSubscripts(); rt_->odometer.state != 0; OpndStepSubscripts())
        elements.emplace_back(rt_->odometer.dim[0].element, rt_->odometer.dim[1].element);
    EXPECT_EQ(elements, (std::vector<std::pair<int, int>>{{2, 0}, {0, 0}, {2, 1}, {0, 1}}));
    // F = 2: the first dimension stays where it is.
    Odometer({static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)});
    // `first` counts dimensions from 1, so those before the second are left alone and only B's
    // three members are stepped.
    rt_->odometer.first = 2;
    // `current` is a position in the member list, not a member number: position 2 holds member 1,
    // whose zero-based element is 0, as checked below.
    rt_->odometer.dim[0].current = 2;  // held by an outer loop at member 2: element 1
    int steps = 0;
    for (OpndStepSubscripts(); rt_->odometer.state != 0; OpndStepSubscripts()) {
        ++steps;
        EXPECT_EQ(rt_->odometer.dim[0].current, 2);
        EXPECT_EQ(rt_->odometer.dim[0].element, 0);
    }
    EXPECT_EQ(steps, 3);
    // An empty set: nothing to visit.
    SetSymWord(la, 0, 0);
    Odometer({static_cast<std::int32_t>(a)});
    OpndStepSubscripts();
    EXPECT_EQ(rt_->odometer.state, 0);
}

TEST_F(OperandTest, IndexingVariablesAndExtraPairs) {
    const std::uint32_t idx_data = Data({3, 1});
    const std::uint32_t idx =
        syms_.Variable("I", {.size = 2, .data = static_cast<std::int32_t>(idx_data), .type = -1});
    const std::uint32_t real_idx =
        syms_.Variable("R", {.size = 1, .data = static_cast<std::int32_t>(Data({Bits(1.6f)}))});
    const std::uint32_t set = syms_.Set("S", 4);
    // Word 1 is the first member after the count, so the set now shows member 4 while its count is
    // unchanged.
    SetSymWord(static_cast<std::uint32_t>(SetMemberList(set)), 1, 4);  // shown member 4
    const std::uint32_t data = Data({100, 101, 102, 103, 104, 105, 106, 107, 108, 109});
    const std::uint32_t x =
        syms_.Variable("X", {.size = 10, .data = static_cast<std::int32_t>(data), .type = -1});
    Odometer({-2});
    rt_->odometer.dim[0].element = 1;  // the indexing variable's second value: 1
    // Values that index count from 1, so each adds (value - 1) x stride. A subscript word packs
    // the indexing variable in its low 18 bits and the stride above them, negated to set it apart
    // from a plain stride. In an extra pair, the variable is shifted up by 15 bits and the stride
    // by 6, or a negated set is followed by its stride. A real index is rounded first: 1.6 gives
    // 2, and (2 - 1) x 5 reaches 105.
    struct {
        std::vector<std::int32_t> subscripts;
        std::vector<std::int32_t> pairs;
        std::int32_t value;
    } const cases[] = {
        {{1}, {}, 101},                                                           // stride 1
        {{-(static_cast<std::int32_t>(idx) + 3 * 262144)}, {}, 100},              // (1 - 1) x 3
        {{0}, {-(static_cast<std::int32_t>(idx) * 32768), -(2 * 64)}, 104},       // (3 - 1) x 2
        {{0}, {-static_cast<std::int32_t>(set), 2}, 106},                         // (4 - 1) x 2
        {{0}, {-(static_cast<std::int32_t>(real_idx) * 32768), -(5 * 64)}, 105},  // 1.6 -> 2
    };
    for (const auto& c : cases) {
        // Laid out word by word: variable, offset, one subscript for the single odometer
        // dimension, then the pairs and a closing 0.
        const std::uint32_t op = code_.Words({static_cast<std::int32_t>(x), 0});
        for (std::int32_t w : c.subscripts)
            code_.Word(w);
        for (std::int32_t w : c.pairs)
            code_.Word(w);
        code_.Word(0);
        Fetch(op);
        EXPECT_EQ(rt_->accum_area[0], c.value);
        // The operand is the last thing emitted, so a full step over it ends exactly at the used
        // size of the code area.
        EXPECT_EQ(rt_->operand_pointer, rt_->code.used) << "stepped over every word";
    }
    EXPECT_EQ(rt_->error, 0);
    const std::uint32_t no_data = syms_.Variable("N", {.size = 1});
    // The indexing variable has neither data nor a file to load it from. That gets its own error,
    // apart from the one for an operand without data.
    Fetch(code_.Variable(x, 0, {-(static_cast<std::int32_t>(no_data) + 262144)}));
    EXPECT_EQ(rt_->error, kErrIndexNoData);
}

TEST_F(OperandTest, ElementsBeyondTheirDataAndChainsWithout) {
    const std::uint32_t x = syms_.Variable(
        "X", {.size = 3, .data = static_cast<std::int32_t>(Data({1, 2, 3})), .type = -1});
    // Offsets count from 0, so with three values 3 is the first one outside and -1 lies just
    // before the data.
    Fetch(code_.Variable(x, 3));
    EXPECT_EQ(rt_->error, kErrBeyondArea);
    rt_->error = 0;
    Fetch(code_.Variable(x, -1));
    EXPECT_EQ(rt_->error, kErrBeyondArea);
    rt_->error = 0;
    const std::uint32_t d = Data({5, 6});
    // A descriptor carries the start of its data and the index just past its end. Two words begin
    // at d, so d + 2 is the first index refused; element 2 with stride 1 lands exactly there.
    Fetch(code_.Descriptor(-1, static_cast<std::int32_t>(d), static_cast<std::int32_t>(d + 2)));
    EXPECT_EQ(rt_->accum_area[0], 5);
    Odometer({-3});
    rt_->odometer.dim[0].element = 2;
    Fetch(
        code_.Descriptor(-1, static_cast<std::int32_t>(d), static_cast<std::int32_t>(d + 2), {1}));
    EXPECT_EQ(rt_->error, kErrBeyondArea);
    rt_->error = 0;
    // Drops the dimension set above, because the operands that follow have no subscript words.
    Odometer({});
    // Size 0 sends the search on to the alias, and alias 0 ends the chain, so no data is found.
    const std::uint32_t dead = syms_.Variable("D", {.size = 0, .alias = 0});
    const std::uint32_t op = code_.Variable(dead, 0);
    Fetch(op);
    EXPECT_EQ(rt_->error, kErrNoData);
    // The pointer has still moved past the variable and offset words, even though the fetch
    // failed.
    EXPECT_EQ(rt_->operand_pointer, op + 2);
    rt_->error = 0;
    const std::uint32_t alias = syms_.Variable("AL", {.size = 0, .alias = x});
    Fetch(code_.Variable(alias, 1));
    EXPECT_EQ(rt_->accum_area[0], 2) << "the alias's data";
}

TEST_F(OperandTest, TextsAreCutAtTheAccumulator) {
    const std::uint32_t data = rt_->values.used;
    rt_->values.used += 100;
    const std::uint32_t t =
        syms_.Variable("T", {.size = 100, .data = static_cast<std::int32_t>(data), .type = 400});
    // The accumulator holds 256 bytes, or 64 words, while the element of 400 characters takes 100.
    // The copy stops after word 63 and word 64 keeps its 0. The full type 400 is still returned,
    // and being cut is no error.
    SetAccumText(std::string(256, 'q'));
    EXPECT_EQ(Fetch(code_.Variable(t, 0), kOpndStore), 400);
    EXPECT_EQ(rt_->error, 0);
    EXPECT_EQ(ValueWord(data + 63), 0x71717171);
    EXPECT_EQ(ValueWord(data + 64), 0) << "nothing written past the accumulator";
    Fetch(code_.Variable(t, 0));
    EXPECT_EQ(AccumText(256), std::string(256, 'q'));
}

TEST_F(OperandTest, PagedInFromABlockFile) {
    IfsConfig* config = IfsConfigCreate(16, 4096);
    rt_->store_config = config;
    const std::string path = testing::TempDir() + "operand_paging.ifs";
    ASSERT_EQ(UnitCreateBlock(3, path.c_str()), 0);
    rtasm::BlockFile file(3);
    file.Variable({.name = "PRICE", .number = 1, .type = -1, .extents = {3}, .data = {7, 8, 9}});
    file.Finish();
    const std::uint32_t f = syms_.File("DATA", 3);
    // The variable has no data address, only a link to the file's symbol, so the first fetch has
    // to bring its values in.
    const std::uint32_t v = syms_.Variable("PRICE", {.size = 3, .type = -1, .file = f});
    Fetch(code_.Variable(v, 2));
    EXPECT_EQ(rt_->error, 0);
    EXPECT_EQ(rt_->accum_area[0], 9);
    // The sign of the file link tells the two states apart: it was positive when the variable was
    // made and is negative once the data is in memory.
    EXPECT_LT(VarFileLink(v), 0) << "paged into memory";
    // The unit is closed while the configuration it was created under still exists, and the file
    // is removed last.
    UnitCloseAll();
    IfsConfigFree(config);
    std::remove(path.c_str());
}

// ---- OpndDescribe ----

TEST_F(OperandTest, DescribeLaysOutStrides) {
    const std::uint32_t a = syms_.Set("A", 2);
    const std::uint32_t b = syms_.Set("B", 3);
    const std::uint32_t c = syms_.Set("C", 4);
    const std::uint32_t x =
        syms_.Variable("X", {.size = 12,
                             .data = 5,
                             .type = 6,  // two words an element
                             .dims = {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)}});
    // Reads back the words from emit_index on. OpndDescribe leaves that index where it was, so
    // each call writes over the description before it.
    auto words = [&](int n) {
        std::vector<std::int32_t> out;
        for (int i = 0; i < n; ++i)
            out.push_back(CodeWord(rt_->emit_index + static_cast<std::uint32_t>(i)));
        return out;
    };
    const auto xs = static_cast<std::int32_t>(x);
    rt_->emit_index = rt_->code.used;
    Odometer({static_cast<std::int32_t>(b), 0});
    EXPECT_EQ(OpndDescribe(xs), 5);
    // The words are the variable, the offset, one stride for each odometer dimension and a closing
    // 0. Type 6 takes two words an element, so A has stride 2 and B, beyond A's two members, has
    // stride 4. B comes first because the odometer names it first.
    EXPECT_EQ(words(5), (std::vector<std::int32_t>{xs, 0, 4, 2, 0}))
        << "B matches, A takes the free one";
    // The free dimension, 0 before the call, now belongs to A, so the call changes the odometer as
    // well as the code.
    EXPECT_EQ(rt_->odometer.dim[1].set, static_cast<std::int32_t>(a));
    Odometer({static_cast<std::int32_t>(c)});
    // C is no dimension of X and gets stride 0, so stepping C leaves the address alone. A and B
    // each follow as a negated set and its stride.
    EXPECT_EQ(OpndDescribe(xs), 8);
    EXPECT_EQ(words(8), (std::vector<std::int32_t>{xs, 0, 0, -static_cast<std::int32_t>(a), 2,
                                                   -static_cast<std::int32_t>(b), 4, 0}))
        << "sets not among the dimensions become pairs";
    Odometer({});
    // With -1 the odometer is taken from the variable: its dimension count and sets are filled in,
    // in the variable's own order.
    rt_->odometer.dims = -1;
    EXPECT_EQ(OpndDescribe(xs), 5);
    EXPECT_EQ(words(5), (std::vector<std::int32_t>{xs, 0, 2, 4, 0}));
    EXPECT_EQ(rt_->odometer.dims, 2);
    EXPECT_EQ(rt_->odometer.dim[0].set, static_cast<std::int32_t>(a));
    const std::uint32_t second = syms_.Variable("Y", {.size = 4, .data = 30});
    // The pair record names two variables and is passed as a negated index. The descriptor's end
    // comes from the second one: data 30 plus size 4 gives 34.
    const std::uint32_t pair = syms_.Words({0, xs, static_cast<std::int32_t>(second)});
    Odometer({});
    EXPECT_EQ(OpndDescribe(-static_cast<std::int32_t>(pair)), 9);
    EXPECT_EQ(words(9), (std::vector<std::int32_t>{4, 6, 5, 34, -static_cast<std::int32_t>(a), 2,
                                                   -static_cast<std::int32_t>(b), 4, 0}))
        << "a descriptor: type, data, the second record's data + size; then the terms";
    // An index that is no variable is described as a cell: 1, the index itself and a closing 0.
    EXPECT_EQ(OpndDescribe(7), 3);
    EXPECT_EQ(words(3), (std::vector<std::int32_t>{1, 7, 0}));
    // Seventeen dimensions are more than an operand can have, so the result is 0 words and the
    // error is set.
    std::vector<std::int32_t> many(17, -2);
    const std::uint32_t wide = syms_.Variable("W", {.size = 1, .dims = many});
    rt_->odometer.dims = -1;
    EXPECT_EQ(OpndDescribe(static_cast<std::int32_t>(wide)), 0);
    EXPECT_EQ(rt_->error, kErrTooManySubscripts);
}

// ---- Name tables ----

TEST(NameTable, CountedEntries) {
    // Two entries: "ab" with data byte 7, "abc" with text "xyz".
    const std::uint8_t table[] = {2, 5, 'a', 'b', 0, 7, 9, 'a', 'b', 'c', 0, 'x', 'y', 'z', 0};
    // An entry is a length byte that counts itself, the name, a zero and the data. The result is
    // the offset of the data: the first entry starts at 1, so its length, "ab" and zero put the
    // data at 5; the second starts at 6 and gives 11. The last argument asks for the whole name,
    // and 0 means not found, which is free because offset 0 holds the count.
    EXPECT_EQ(NameTableFind(table, sizeof table, "ab", 1), 5u);
    EXPECT_EQ(NameTableFind(table, sizeof table, "abc", 1), 11u);
    EXPECT_EQ(NameTableFind(table, sizeof table, "a", 0), 5u) << "a prefix: the first entry";
    EXPECT_EQ(NameTableFind(table, sizeof table, "abd", 0), 0u);
    EXPECT_EQ(NameTableFind(table, sizeof table, "a", 1), 0u);
    std::vector<std::uint8_t> long_table = {0, 2, 0};  // count 0: a 16-bit count follows
    for (const char* name : {"one", "two"}) {
        // The + 2 is for the length byte and the closing zero. The entries have no data and begin
        // at 3 and 8, so the offset found for "two" is 13, the table's own size.
        long_table.push_back(static_cast<std::uint8_t>(std::strlen(name) + 2));
        long_table.insert(long_table.end(), name, name + std::strlen(name) + 1);
    }
    EXPECT_EQ(NameTableFind(long_table.data(), long_table.size(), "two", 1), 13u);
    // Damage: lengths of 0 or past the end.
    const std::uint8_t zero[] = {3, 0, 'a', 0};
    // A length of 0 would never move the search on, and one of 40 runs past the four bytes given.
    // Both end the search with 0, even where the name itself would match.
    EXPECT_EQ(NameTableFind(zero, sizeof zero, "a", 1), 0u);
    const std::uint8_t past[] = {1, 40, 'a', 0};
    EXPECT_EQ(NameTableFind(past, sizeof past, "a", 1), 0u);
}

// ---- Values to and from the line ----

class FormatValueTest : public OperandTest {
  protected:
    void Line(const std::string& t) {
        std::memcpy(rt_->line, t.data(), t.size());
        rt_->line_length = static_cast<int>(t.size());
        // The text is closed with a zero and scanning goes back to the start, so each case begins
        // with a fresh line.
        rt_->line[t.size()] = 0;
        rt_->scan_position = 0;
    }
    std::string LineText() {
        return std::string(rt_->line, static_cast<std::size_t>(rt_->line_length));
    }
    std::uint32_t Var(std::int32_t type, std::int32_t width, std::int32_t decimals,
                      std::vector<std::int32_t> data) {
        const std::uint32_t at = Data(data);
        // For an integer the decimals word also picks the kind of value: in these tests 0 is a
        // plain number, 1 a date, 2 money and 40 a set element.
        const std::uint32_t v = syms_.Variable("V", {.size = static_cast<std::int32_t>(data.size()),
                                                     .data = static_cast<std::int32_t>(at),
                                                     .type = type,
                                                     .width = width,
                                                     .decimals = decimals});
        return code_.Variable(v, 0);
    }
    static std::int32_t Format(int column, int width, int decimals_plus_1, bool left = false) {
        // Packs the column plus 1, the width and the decimals plus 1 into one word, and a negative
        // word means left-aligned. Column 5, width 6 gives 6 x 65536 + 6 x 256 = 394752. The added
        // 1 leaves 0 free to mean that no column or no decimals were given.
        const std::int32_t w =
            (column > 0 ? (column + 1) * 65536 : 0) + width * 256 + decimals_plus_1;
        return left ? -w : w;
    }
};

TEST_F(FormatValueTest, Writing) {
    const std::uint32_t integer = Var(-1, 8, 0, {123});
    Line("ab");
    // The field covers columns 5 to 10 with 123 at its right end. Columns 3 and 4, past the old
    // end of the line, are filled with blanks.
    OpndFormatValue(0, integer, Format(5, 6, 0));
    EXPECT_EQ(LineText(), "ab     123");
    Line("abcdefgh");
    // Width 0 takes just the characters the number needs, here columns 3 to 5.
    OpndFormatValue(0, integer, Format(3, -0, 0));
    EXPECT_EQ(LineText(), "ab123fgh") << "written over, the former length restored";
    Line("");
    OpndFormatValue(0, integer, Format(0, 6, 0, true));
    EXPECT_EQ(LineText(), "123   ");
    Line("");
    OpndFormatValue(0, integer, 0);
    EXPECT_EQ(LineText(), "     123") << "zero word: the element size, right-aligned";
    Line("");
    OpndFormatValue(-2, integer, 0);
    EXPECT_EQ(LineText(), "123     ");
    Line("");
    OpndFormatValue(-1, integer, 0);
    EXPECT_EQ(LineText(), "123");
    const std::uint32_t real = Var(0, 8, 2, {Bits(3.14159f)});
    Line("");
    // A low byte of 4 stands for three decimals and overrides the type record's two.
    OpndFormatValue(0, real, Format(0, 7, 4));
    EXPECT_EQ(LineText(), "  3.142");
    Line("");
    OpndFormatValue(0, real, Format(0, 7, 0));
    EXPECT_EQ(LineText(), "   3.14") << "a low byte of 0 keeps the type record's decimals";
    const std::uint32_t money = Var(-1, 8, 2, {-12345});
    Line("");
    OpndFormatValue(0, money, 0);
    EXPECT_EQ(LineText(), " -123.45");
    const std::uint32_t element = Var(-1, 4, 40, {3});
    Line("");
    // The label comes from the service double. It is written without padding, although the element
    // size is 4.
    OpndFormatValue(0, element, 0);
    EXPECT_EQ(LineText(), "L3") << "a set element prints its label";
    OpndFormatValue(5, element, 0);  // other modes do nothing
    EXPECT_EQ(LineText(), "L3");
}

// A damaged element size of -2^31 sets a field as wide as the line, never
// a width that overflows when it is negated.
TEST_F(FormatValueTest, DamagedElementSizeStaysInTheLine) {
    const std::uint32_t integer = Var(-1, INT32_MIN, 0, {123});
    // Modes 0 and -2 write and mode 1 reads. -2^31 has no positive counterpart in 32 bits, so each
    // mode has to bound the size before using it as a width.
    for (int mode : {0, -2, 1}) {
        Line("12");
        OpndFormatValue(mode, integer, 0);
        EXPECT_LE(rt_->line_length, kLineBytes) << mode;
        EXPECT_GE(rt_->scan_position, 0) << mode;
    }
    Line("");
    OpndFormatValue(-2, integer, 0);
    EXPECT_EQ(rt_->line_length, kLineBytes) << "negated: right-aligned in the whole line";
}

TEST_F(FormatValueTest, Reading) {
    const std::uint32_t integer = Var(-1, 8, 0, {0});
    // Follows the operand's first word to the variable and from there to its data, so it sees what
    // was stored and not what is left in the accumulator.
    auto value = [&](std::uint32_t op) {
        return ValueWord(static_cast<std::uint32_t>(VarDataAddress(CodeWord(op))));
    };
    Line("  42  17");
    OpndFormatValue(1, integer, 0);
    EXPECT_EQ(value(integer), 42);
    // With no width given, a read skips blanks, takes one token and leaves scan_position behind
    // it, so the second call goes on to 17.
    OpndFormatValue(1, integer, 0);
    EXPECT_EQ(value(integer), 17);
    Line("123456");
    // Characters 2 to 4 are read whatever surrounds them. The scan position counts from 0, so it
    // ends at 4, on the digit 5.
    OpndFormatValue(1, integer, Format(2, 3, 0));
    EXPECT_EQ(value(integer), 234) << "column 2, width 3";
    EXPECT_EQ(rt_->scan_position, 4);
    // A count and a star repeat a value: 3*7 serves three reads without moving on, and the fourth
    // takes the 9.
    Line("3*7 9");
    for (int i = 0; i < 3; ++i) {
        OpndFormatValue(1, integer, 0);
        EXPECT_EQ(value(integer), 7) << "repeated " << i;
    }
    OpndFormatValue(1, integer, 0);
    EXPECT_EQ(value(integer), 9);
    Line("    ");
    OpndFormatValue(1, integer, Format(0, 4, 0));
    EXPECT_EQ(value(integer), 0);
    EXPECT_EQ(rt_->error, 0) << "a blank field is 0, no error";
    Line("x");
    OpndFormatValue(1, integer, Format(0, 1, 0));
    EXPECT_NE(rt_->error, 0) << "a token that is no number";
    rt_->error = 0;

    const std::uint32_t text = Var(6, 6, 2, {0, 0});
    Line("   abc  de ");
    // The field is the first 8 characters, three blanks, "abc" and two blanks, so "de" lies
    // outside it. The rest of the 6-character element is filled with zeros.
    OpndFormatValue(1, text, Format(0, 8, 3));
    EXPECT_EQ(
        std::string(
            reinterpret_cast<const char*>(rt_->arena.At(
                rt_->values.Offset(static_cast<std::uint32_t>(VarDataAddress(CodeWord(text)))), 6)),
            6),
        std::string("ABC\0\0\0", 6))
        << "the field: leading and trailing blanks gone, upper case";

    const std::uint32_t money = Var(-1, 8, 2, {0});
    Line("12.34");
    OpndFormatValue(1, money, 0);
    // The decimal value is stored in hundredths, so 12.34 becomes 1234.
    EXPECT_EQ(value(money), 1234);
    const std::uint32_t date = Var(-1, 8, 1, {0});
    Line("12/31/99");
    OpndFormatValue(1, date, 0);
    // Stored as year, month and day, with the year as it was typed: 99 stays two digits and no
    // century is added.
    EXPECT_EQ(value(date), 991231);
    rtdbl::g.labels["beta"] = 2;
    const std::uint32_t element = Var(-1, 4, 40, {0});
    Line("beta");
    OpndFormatValue(1, element, 0);
    EXPECT_EQ(value(element), 2);
    Line("gamma");
    OpndFormatValue(1, element, 0);
    // An unknown label replaces the 2 stored before with 0, and unlike a bad number it sets no
    // error.
    EXPECT_EQ(value(element), 0) << "absent: 0";
    EXPECT_EQ(rt_->error, 0);
}

}  // namespace
