// The definition store: DEFINE lines typed into the real command loop become
// the symbol records and value cells that the interpreter reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/tests/definition_fixture.h"
#include "foundation/storage/file_driver.h"
#include "host/tests/temp_dir.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_objects.h"
#include "runtime/files/file_units.h"
#include "runtime/tests/assembler.h"
#include "runtime/vars/var_storage.h"

namespace {

using deftest::DefinitionFixture;
using namestest::Pn;

// Reads the records and cells back as plain numbers, so that one comparison covers a whole record.
// Take() before and after a refused line gives two snapshots that must be equal.
class DefinitionStore : public DefinitionFixture {
  protected:
    // The address itself advances while the word offset stays 0, so a read may start anywhere,
    // even at the words in front of a record, as the function test does with x - 2.
    std::vector<std::int32_t> Words(std::uint32_t at, int n) {
        std::vector<std::int32_t> w;
        for (int i = 0; i < n; ++i)
            w.push_back(SymWord(at + static_cast<std::uint32_t>(i), 0));
        return w;
    }
    // The cell starts at 0 here and the result of AreaGet is not looked at, so a cell it leaves
    // unwritten reads as 0.
    std::int32_t Value(std::uint32_t at) {
        std::int32_t w = 0;
        AreaGet(Rt().values, at, &w);
        return w;
    }
    // A cell is one 32-bit word whatever its type. The bits are copied, since a cast would convert
    // the number: a cell holding 2.5f would come back as a large integer.
    float RealValue(std::uint32_t at) {
        const std::int32_t w = Value(at);
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }
    // Everything a refused definition must leave alone.
    struct Snapshot {
        // Both areas are kept up to their capacity and not just to the used mark, so a word
        // written behind the mark and then given back shows as well.
        std::vector<std::int32_t> symbols, values, chains;
        std::uint32_t symbols_used, values_used;
        // Member by member, vectors by length and content: two snapshots taken under different
        // capacities are never equal.
        bool operator==(const Snapshot&) const = default;
    };
    // Must be called before the first line of a case is typed, and again only after a block the
    // case opened is closed.
    Snapshot Take() {
        Runtime& rt = Rt();
        Snapshot s;
        for (std::uint32_t i = 0; i < rt.symbols.capacity; ++i)
            s.symbols.push_back(SymWord(i, 0));
        for (std::uint32_t i = 0; i < rt.values.capacity; ++i)
            s.values.push_back(Value(i));
        // The heads of the definition chains: the tests below find sets at 10, variables at 11,
        // tables at 12, functions at 13 and parameters at 16. Emitted code starts at 20, so
        // compiling a line does not disturb this range.
        for (std::uint32_t i = 10; i < 20; ++i)
            s.chains.push_back(CodeAt(i));
        // The used marks are compared besides the contents: room reserved but left at its old
        // values would show only here.
        s.symbols_used = rt.symbols.used;
        s.values_used = rt.values.used;
        return s;
    }
};

// A real variable of `cells` cells (or an integer one) in the value area,
// defined through the store, then filled.
TEST_F(DefinitionStore, FillInitialValuesFillsCopiesOrDrawsALine) {
    Type({"define set", "ten(10)", "three(3)", "end"});
    // Without a TYPE a variable is real, so r and c hold floats and i holds integers; r and i have
    // ten cells, c three.
    Type({"define variable", "r(ten)", "i(ten), TYPE=Integer", "c(three)", "end"});
    const std::uint32_t r = Find("r", kRefVariable), i = Find("i", kRefVariable),
                        c = Find("c", kRefVariable);
    // Find gives 0 for a name it does not have, and one zero factor makes the product zero.
    ASSERT_NE(r * i * c, 0u);
    // The index of the variable's first cell in the value area; element k lies k cells further on.
    const auto base = [](std::uint32_t v) { return static_cast<std::uint32_t>(VarDataAddress(v)); };

    // One value fills every cell.
    const double one[] = {2.5};
    ASSERT_TRUE(FillInitialValues(r, one));
    for (std::uint32_t k = 0; k < 10; ++k)
        EXPECT_FLOAT_EQ(RealValue(base(r) + k), 2.5f) << k;

    // Two values over ten cells: a straight line, first and last exact.
    const double ends[] = {0.1, 1.0};
    ASSERT_TRUE(FillInitialValues(r, ends));
    EXPECT_EQ(RealValue(base(r)), 0.1f);
    EXPECT_EQ(RealValue(base(r) + 9), 1.0f);
    // The step is (1.0 - 0.1) / 9 = 0.1, so cell k lies near 0.1 + 0.1 * k. Only these middle
    // cells get a tolerance; the two ends above must match to the bit.
    for (std::uint32_t k = 1; k < 9; ++k)
        EXPECT_NEAR(RealValue(base(r) + k), 0.1 + 0.1 * k, 1e-6) << k;
    // From 1 to 10 over ten cells the step is 1, so cell k holds the integer k + 1, read as a word
    // and not as a float.
    const double up[] = {1, 10};
    ASSERT_TRUE(FillInitialValues(i, up));
    for (std::uint32_t k = 0; k < 10; ++k)
        EXPECT_EQ(Value(base(i) + k), static_cast<std::int32_t>(k + 1)) << k;

    // n values are copied; three values over three cells are no line.
    const double three[] = {7, -1, 4};
    ASSERT_TRUE(FillInitialValues(c, three));
    EXPECT_EQ(RealValue(base(c)), 7.0f);
    EXPECT_EQ(RealValue(base(c) + 1), -1.0f);
    EXPECT_EQ(RealValue(base(c) + 2), 4.0f);

    // More values than cells, or one an integer cannot hold: refused whole.
    const double four[] = {1, 2, 3, 4};
    // 3e10 lies above 2147483647, the largest 32-bit integer. The 1 in front of it would fit, so a
    // fill that wrote while it was still checking would leave a trace in i.
    const double huge[] = {1, 3e10};
    const Snapshot before = Take();
    EXPECT_FALSE(FillInitialValues(c, four));
    EXPECT_EQ(Rt().error, kErrInitialValues);
    // Cleared so that the next check sees the error of its own call and not this one left over.
    Rt().error = 0;
    EXPECT_FALSE(FillInitialValues(i, huge));
    EXPECT_EQ(Rt().error, kErrInitialValues);
    Rt().error = 0;
    EXPECT_TRUE(Take() == before) << "nothing written";
}

TEST_F(DefinitionStore, EachKindIsStoredIntoItsRecords) {
    // The used marks before the first definition; the addresses expected below are counted from
    // them.
    const std::uint32_t symbols = Rt().symbols.used, values = Rt().values.used;
    Type({"define set", "rows(5), \"the rows\"", "end"});
    const std::uint32_t rows = Find("rows", kRefSet);
    // Two words lie in front of the address by which a record is known, so the first record made
    // after the mark is at mark + 2.
    ASSERT_EQ(rows, symbols + 2);
    EXPECT_EQ(SymWord(rows, symw::kName), Pn("rows"));
    EXPECT_EQ(SymWord(rows, symw::kObjectNumber), 0);
    const std::int32_t description = SymWord(rows, symw::kSetDescription);
    const std::int32_t members = SymWord(rows, symw::kSetMemberList);
    EXPECT_EQ(Words(rows, 10),
              (std::vector<std::int32_t>{0, 5, description, members, 0, 0, 0, 0, 0, 5}));
    // A member list begins with its count; a set given by size alone has the members 1 to that
    // size.
    EXPECT_EQ(Words(static_cast<std::uint32_t>(members), 6),
              (std::vector<std::int32_t>{5, 1, 2, 3, 4, 5}));
    ASSERT_GT(description, 0);
    // A text is stored as its length in bytes and then the bytes themselves from the next word on,
    // which is why the read below starts at description + 1.
    EXPECT_EQ(SymWord(static_cast<std::uint32_t>(description), 0), 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Rt().arena.At(
                              Rt().symbols.Offset(static_cast<std::uint32_t>(description) + 1), 8)),
                          8),
              "the rows");
    EXPECT_EQ(CodeAt(10), static_cast<std::int32_t>(rows)) << "the set chain's head";

    // The lister's forms, in a block; one on the DEFINE line itself.
    Type({"define variable", "spec, TYPE=Integer", "lines(rows), TYPE=String(200), \"text\"",
          "grid(rows, 3), INITIAL=(1, 2)", "end", "define variable money, TYPE=Money"});
    const std::uint32_t spec = Find("spec", kRefVariable), lines = Find("lines", kRefVariable),
                        grid = Find("grid", kRefVariable), money = Find("money", kRefVariable);
    ASSERT_NE(spec * lines * grid * money, 0u);
    const std::int32_t spec_type = VarTypeRecord(spec);
    // In order: the next variable on the chain, a size of one cell, no description, the first free
    // cell as data address, then the type record, and a dimension count of 0.
    EXPECT_EQ(Words(spec, 8),
              (std::vector<std::int32_t>{static_cast<std::int32_t>(lines), 1, 0,
                                         static_cast<std::int32_t>(values), 0, spec_type, 0, 0}));
    EXPECT_EQ(Words(static_cast<std::uint32_t>(spec_type), 3),
              (std::vector<std::int32_t>{-1, 8, 0}));
    // Sizes count four-byte words, not elements: 200 bytes are 50 words, so five texts take 250.
    EXPECT_EQ(VarSize(lines), 5 * 50) << "five texts of 200 bytes";
    // spec took the one cell at the old mark, so the next variable's data begins right behind it.
    EXPECT_EQ(VarDataAddress(lines), static_cast<std::int32_t>(values) + 1);
    EXPECT_EQ(VarDims(lines), 1);
    EXPECT_EQ(VarDimension(lines, 0), static_cast<std::int32_t>(rows));
    // A text type has its length in bytes as its type code. The other types are negative: -1 for
    // the integer above, -3 for money below.
    EXPECT_EQ(Words(static_cast<std::uint32_t>(VarTypeRecord(lines)), 3),
              (std::vector<std::int32_t>{200, 200, 0}));
    EXPECT_GT(SymWord(lines, symw::kVarDescription), 0);
    EXPECT_EQ(VarDims(grid), 2);
    // A dimension given as a plain number is stored negated, which keeps it apart from the
    // positive address of a set's record.
    EXPECT_EQ(VarDimension(grid, 1), -3);
    EXPECT_EQ(VarSize(grid), 15);
    EXPECT_EQ(VarTypeRecord(grid), 0) << "a real has no type record";
    const auto g = static_cast<std::uint32_t>(VarDataAddress(grid));
    EXPECT_EQ(RealValue(g), 1.0f);
    // INITIAL=(1, 2) over 5 * 3 = 15 cells is the straight line from the first to the last, so
    // cell 14 holds the 2.
    EXPECT_EQ(RealValue(g + 14), 2.0f);
    EXPECT_EQ(VarTypeCode(money), -3);
    // One cell for spec, 250 for lines, 15 for grid and one for money: the areas follow one
    // another without gaps.
    EXPECT_EQ(Rt().values.used, values + 1 + 250 + 15 + 1);
    EXPECT_EQ(CodeAt(11), static_cast<std::int32_t>(spec)) << "chain in definition order";
    EXPECT_EQ(SymChainNext(lines), static_cast<std::int32_t>(grid));

    // A file and a relation.
    Type({"define file", "store, TYPE=RANDOM, \"the store\"", "end", "define relation",
          "ROW(rows, spec)", "end"});
    const std::uint32_t store = Find("store", kRefFile);
    ASSERT_NE(store, 0u);
    EXPECT_EQ(SymWord(store, symw::kFileKind), 1);
    EXPECT_EQ(SymWord(store, symw::kFileCursor), 0) << "no record, no cursor";
    // A data set's record: its variable, its length, its cursor behind it;
    // an inverted one's chain period.
    Type({"define file keys, RECORD=grid, TYPE=INVERTED"});
    const std::uint32_t keys = Find("keys", kRefFile);
    // The record variable grid has 15 cells of four bytes, hence a length of 60. The word near the
    // end is the cursor's address, which is the first word behind this record.
    EXPECT_EQ(
        Words(keys, symw::kFileWords),
        (std::vector<std::int32_t>{0, static_cast<std::int32_t>(grid), 0, 0, 3, 15 * 4, 16, 0, 0, 0,
                                   0, 0, static_cast<std::int32_t>(keys) + symw::kFileWords, 0}));
    // The used mark ends exactly behind the cursor, so nothing else was taken for the FILE.
    EXPECT_EQ(Rt().symbols.used, keys + symw::kFileWords + cursorw::kWords);
    // The relation is kept in the record of its set, ROW in the word after the first relation
    // word. The stored value is the address of the related variable, spec.
    EXPECT_EQ(SymWord(rows, symw::kSetFirstRelation + 1), static_cast<std::int32_t>(spec));

    // A procedure: its record, its block record behind it, its entry where
    // its body begins; a parameter gathers on the procedure's chain at END.
    const std::uint32_t entry = Rt().emit_index;
    Type({"define procedure twice", "define parameter", "n, TYPE=Integer", "end", "n = n * 2",
          "end twice"});
    const std::uint32_t twice = Find("twice", kRefProcedure);
    ASSERT_NE(twice, 0u);
    // The parameter is reached through the procedure's own record, the place where END puts the
    // chain.
    const std::uint32_t n = static_cast<std::uint32_t>(SymWord(twice, symw::kProcParameterChain));
    EXPECT_EQ(Words(twice, 9),
              (std::vector<std::int32_t>{0, 0, 0, 0, static_cast<std::int32_t>(n), 0, 0,
                                         static_cast<std::int32_t>(entry), 0}));
    // The procedure's record is nine words long, so its block record starts at twice + 9 and
    // repeats the entry.
    EXPECT_EQ(Words(twice + 9, 9),
              (std::vector<std::int32_t>{0, kBlockProcedure, 0, 0, 0, 0,
                                         static_cast<std::int32_t>(entry), 0, 0}));
    EXPECT_EQ(SymName(n), Pn("n"));
    EXPECT_EQ(VarTypeCode(n), -1);
    EXPECT_EQ(CodeAt(16), 0) << "the parameter chain handed over";
    // Zero here means that no definition is open any more once END has been read.
    EXPECT_EQ(Cs().ws.definition, 0u);
    EXPECT_EQ(CodeAt(Rt().emit_index - 1), kJobEnd) << "the body is kept, its END too";
    EXPECT_EQ(CodeAt(entry), kJobExpression) << "n = n * 2 at the entry";
}

// A FILE's record must be a variable with data.
TEST_F(DefinitionStore, AFileRecordMustBeAVariable) {
    Type({"define set", "rows(2)", "end"});
    // Three ways to miss: a name that is not defined, a name that is a set, and RECORD without a
    // value.
    for (const char* line : {"define file loose, RECORD=nothing", "define file loose, RECORD=rows",
                             "define file loose, RECORD"}) {
        const Snapshot before = Take();
        // The screen is emptied for each line, so a message found below comes from this line and
        // not from the one before.
        ClearScreen();
        Enter(line);
        EXPECT_NE(Screen().find("Compile error 1"), std::string::npos) << line << Screen();
        Rt().error = 0;
        EXPECT_TRUE(Take() == before) << line;
    }
}

// A second definition of a name is refused and leaves everything as it was,
// whatever kind the name has and whatever kind the second one is.
TEST_F(DefinitionStore, ARedefinitionFailsWith150AndChangesNothing) {
    // One set, one variable and one procedure, so that the cases can clash within a kind as well
    // as across kinds.
    Type({"define set", "rows(4)", "end", "define variable", "x, TYPE=Integer", "end",
          "define procedure p", "end p"});
    const struct {
        std::vector<std::string> lines;
    } cases[] = {
        {{"define variable rows"}},
        {{"define set x(3)"}},
        {{"define variable", "x(rows), INITIAL=(1, 2)"}},
        {{"define procedure p"}},
        {{"define file rows"}},
        {{"define variable date"}},  // a built-in name
    };
    for (const auto& c : cases) {
        const Snapshot before = Take();
        ClearScreen();
        // In the case with two lines the first only opens the block; the second one is refused,
        // and the block stays open.
        for (const std::string& l : c.lines)
            Enter(l);
        EXPECT_NE(Screen().find("Compile error 150"), std::string::npos)
            << c.lines.back() << Screen();
        EXPECT_NE(Screen().find("The name is already defined."), std::string::npos) << Screen();
        // Cleared by hand so that the END typed next does not meet the error of the case.
        Rt().error = 0;
        Enter("end");  // closes a block the case opened; else a plain END error
        ClearScreen();
        EXPECT_TRUE(Take() == before) << c.lines.back();
    }
}

// The two names differ only in their eighth character and pack into the same word, so the records
// could not tell them apart. That gets its own error, 137, with the new name first; the same name
// in other capitals is a plain redefinition, 150.
TEST_F(DefinitionStore, NamesThatPackAlikeAreRefusedNamingBoth) {
    Type({"define variable", "counter1, TYPE=Integer", "end"});
    const Snapshot before = Take();
    Enter("define variable counter2");
    EXPECT_NE(Screen().find("Compile error 137"), std::string::npos) << Screen();
    EXPECT_NE(Screen().find("counter2 / counter1"), std::string::npos) << Screen();
    EXPECT_TRUE(Take() == before);
    ClearScreen();
    Enter("define variable COUNTER1");  // the same name, spelled in capitals
    EXPECT_NE(Screen().find("Compile error 150"), std::string::npos) << Screen();
}

TEST_F(DefinitionStore, MisplacedDefinitionsAndBadLinesAreRefused) {
    // In each case the lines before the last only set the scene, and the last one is what the
    // heading is about.
    const struct {
        std::vector<std::string> lines;
        // An empty heading means the lines must be accepted without any message.
        const char* heading;
    } cases[] = {
        {{"define parameter a"}, "Compile error 148"},
        {{"define procedure p", "define set s(3)"}, "Compile error 147"},
        {{"define procedure q", "define procedure r"}, "Compile error 147"},
        {{"define procedure s", "do while 1", "define parameter a"}, ""},  // allowed in a block
        {{"define variable", "y(nosuch)"}, "Compile error 176"},
        {{"define variable", "y, TYPE=yesno"}, "Compile error 222"},
        {{"define variable", "y(3), INITIAL=(1, 2, 3, 4)"}, "Compile error 138"},
        {{"define variable", "y, TYPE=String(8), INITIAL=(1)"}, "Compile error 138"},
        {{"define set", "s"}, "Compile error 145"},
        {{"define set", "s(3"}, "Compile error 146"},
        {{"define set", "(3)"}, "Compile error 149"},
        {{"define variable", "y z"}, "Compile error 143"},
        {{"define table", "t(3)"}, "Compile error 280"},
    };
    for (const auto& c : cases) {
        // Some cases leave a procedure or a block open. Without a new program and a fresh emit
        // index and suspend code, the next case's lines would be read inside it.
        CpResetProgram();
        Rt().emit_index = 20;
        Rt().suspend_code = kSuspendNextStatement;
        ClearScreen();
        for (const std::string& l : c.lines)
            Enter(l);
        // Searching for "rror" finds both forms of heading, "Error 565" as well as "Compile error
        // 176".
        if (*c.heading == 0)
            EXPECT_EQ(Screen().find("rror"), std::string::npos) << c.lines.back() << Screen();
        else
            EXPECT_NE(Screen().find(c.heading), std::string::npos) << c.lines.back() << Screen();
        // The test has not cleared the error itself: after the message is shown, none may be left
        // pending.
        EXPECT_EQ(Rt().error, 0);
    }
}

// A refused line of a block is reported and the block reads on: the lines
// after it are definitions still, up to END.
TEST_F(DefinitionStore, ABlockGoesOnAfterARefusedLine) {
    Enter("define variable");
    Enter("a(nosuch)");
    EXPECT_NE(Screen().find("Compile error 176"), std::string::npos) << Screen();
    // The suspend code tells how the next typed line will be read: this value means the block is
    // still open, and END brings back kSuspendNextStatement.
    EXPECT_EQ(Rt().suspend_code, kSuspendStoreDefinition);
    ClearScreen();
    // The last line, typed after END, must be read as a statement again. The fixture's StmtRun
    // does nothing, so b keeps its value and only the compiling is tested.
    Type({"b, TYPE=Integer", "end", "b = 4"});
    EXPECT_EQ(Find("a", kRefVariable), 0u);
    const std::uint32_t b = Find("b", kRefVariable);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
}

// Room runs out, or the initial values do not fit: the definition is
// refused whole.
TEST_F(DefinitionStore, ExhaustedAreasAndBadValuesRefuseTheWholeDefinition) {
    // The first two outgrow the areas: big wants 5000 value cells, and huge a member list of 3000
    // members with a count in front. The last two have values that are too many or too large for
    // their variable.
    const struct {
        const char* line;
        const char* heading;
    } cases[] = {
        {"define variable big(5000)", "Error 565"},
        {"define set huge(3000)", "Error 566"},
        {"define variable y(3), TYPE=Integer, INITIAL=(1, 2, 3, 4)", "Compile error 138"},
        {"define variable y, TYPE=Integer, INITIAL=(3e10)", "Compile error 138"},
    };
    for (const auto& c : cases) {
        const Snapshot before = Take();
        ClearScreen();
        // Each case is a whole definition on the DEFINE line, so no block is left open and the
        // snapshots can be compared at once.
        Enter(c.line);
        EXPECT_NE(Screen().find(c.heading), std::string::npos) << c.line << Screen();
        EXPECT_TRUE(Take() == before) << c.line;
    }
}

// A table is a variable of single reals on chain 3; a function two paired
// arrays over one dimension behind its 4-word record, each filled from its
// own initial values and reached as name:x and name:y.
TEST_F(DefinitionStore, TablesAndFunctionsAreStoredIntoTheirRecords) {
    Type({"define set", "years(3)", "end"});
    const std::uint32_t years = Find("years", kRefSet);
    const std::uint32_t first = Rt().values.used;
    Type({"define table", "pop(years), \"people\", INITIAL=(10, 30)", "end"});
    const std::uint32_t pop = Find("pop", kRefTable);
    ASSERT_NE(pop, 0u);
    const std::int32_t pop_text = SymWord(pop, symw::kVarDescription);
    EXPECT_GT(pop_text, 0);
    // The layout is that of a variable: size 3, the text, the data address, no type record as a
    // table is real, and one dimension, the set years.
    EXPECT_EQ(Words(pop, 9),
              (std::vector<std::int32_t>{0, 3, pop_text, static_cast<std::int32_t>(first), 0, 0, 1,
                                         static_cast<std::int32_t>(years), 0}));
    EXPECT_EQ(CodeAt(12), static_cast<std::int32_t>(pop)) << "the table chain's head";
    // INITIAL=(10, 30) over three cells gives 10, 20, 30, so the middle one shows that the line
    // was drawn.
    EXPECT_EQ(RealValue(first + 1), 20.0f);
    EXPECT_EQ(Find("pop", kRefVariable), 0u) << "a table is no variable";

    Type({"define function f(3), \"curve\", X=(0, 10), Y=(5, 25)",
          "define function g(years), Y=(1)"});
    const std::uint32_t f = Find("f", kRefFunction), g = Find("g", kRefFunction);
    ASSERT_NE(f * g, 0u);
    // Behind the function's own words come two array records, each with two words in front. Such a
    // record takes 2 + 9 = 11 words, so y lies 11 behind x.
    const std::uint32_t x = f + symw::kFuncRecordWords + 2, y = x + 11;
    const std::int32_t f_text = SymWord(f, symw::kFuncDescription);
    // The description is stored last, right behind the nine words of the second array.
    EXPECT_EQ(f_text, static_cast<std::int32_t>(y + 9));
    EXPECT_EQ(Words(f, 4),
              (std::vector<std::int32_t>{static_cast<std::int32_t>(g), static_cast<std::int32_t>(x),
                                         static_cast<std::int32_t>(y), f_text}));
    // The table pop took the three cells from first on; f's arguments follow at first + 3 and its
    // values three cells later.
    const auto cells = static_cast<std::int32_t>(first + 3);
    // Both arrays carry the name of the function itself, so only their place in its record tells
    // them apart. The -3 is the plain dimension 3, negated.
    EXPECT_EQ(Words(x - 2, 11),
              (std::vector<std::int32_t>{0, Pn("f"), 0, 3, 0, cells, 0, 0, 1, -3, 0}));
    EXPECT_EQ(Words(y - 2, 11),
              (std::vector<std::int32_t>{0, Pn("f"), 0, 3, 0, cells + 3, 0, 0, 1, -3, 0}));
    // X=(0, 10) over three cells is 0, 5, 10 and Y=(5, 25) is 5, 15, 25; the arguments lie in
    // front of the values.
    const float want[] = {0, 5, 10, 5, 15, 25};
    for (std::uint32_t k = 0; k < 6; ++k)
        EXPECT_EQ(RealValue(first + 3 + k), want[k]) << k;
    EXPECT_EQ(SymWord(g, symw::kFuncArguments) + 11, SymWord(g, symw::kFuncValues));
    EXPECT_EQ(VarDimension(static_cast<std::uint32_t>(SymWord(g, symw::kFuncValues)), 0),
              static_cast<std::int32_t>(years));
    // Counted from first: 3 cells of pop, 6 of f, 3 arguments of g, and then the last of g's
    // values.
    EXPECT_EQ(RealValue(first + 3 + 6 + 3 + 2), 1.0f) << "g's one value fills its array";
    EXPECT_EQ(Rt().values.used, first + 3 + 6 + 6);
    EXPECT_EQ(CodeAt(13), static_cast<std::int32_t>(f)) << "the function chain's head";
    EXPECT_EQ(SymChainNext(f), static_cast<std::int32_t>(g));

    // The parts name the arrays.
    Line("f:y");
    // The resolver works on the current token, so the first one has to be read from the line
    // before it is called.
    LexNextToken();
    EXPECT_EQ(CmpResolveName(), static_cast<std::int32_t>(y));
    // A part resolves to the array's record and counts as a variable, although the name in front
    // of the colon is a function.
    EXPECT_EQ(Cs().names.kind, kRefVariable);
}

// A refused table or function leaves the symbol table, the value area and
// the chains as they were.
TEST_F(DefinitionStore, RefusedTablesAndFunctionsChangeNothing) {
    Type({"define set", "years(3)", "end", "define function f(2)"});
    // X=(3, 2, 1) has the right count and is still refused: arguments may not run downwards.
    // g(1100) needs 2200 value cells, since a function has two arrays.
    const struct {
        std::vector<std::string> lines;
        const char* heading;
        // With 20 words left, g(3) cannot fit: its four words and two array records of 11 come to
        // 26.
        std::uint32_t room = 0;  // symbol words left free, 0: as they are
    } cases[] = {
        {{"define table t(3)"}, "Compile error 280"},
        {{"define table t(years), TYPE=Integer"}, "Compile error 143"},
        {{"define table t(nosuch)"}, "Compile error 176"},
        {{"define function g(3), X=(3, 2, 1)"}, "Compile error 138"},
        {{"define function g(3), X=(1, 2, 3, 4)"}, "Compile error 138"},
        {{"define function g(3), Y=(1), Y=(2)"}, "Compile error 143"},
        {{"define function g(3), Z=(1)"}, "Compile error 143"},
        {{"define function g"}, "Compile error 145"},
        {{"define function g(3"}, "Compile error 146"},
        {{"define function g(nosuch)"}, "Compile error 176"},
        {{"define function f(3)"}, "Compile error 150"},
        {{"define table years(years)"}, "Compile error 150"},
        {{"define function g(1100)"}, "Error 565"},
        {{"define function g(3)"}, "Error 567", 20},
        {{"define procedure p", "define function g(3)"}, "Compile error 147"},
    };
    for (const auto& c : cases) {
        const std::uint32_t capacity = Rt().symbols.capacity;
        // Narrowed before the first snapshot and restored only after the second, because a
        // snapshot reads up to the capacity and the two must have the same length.
        if (c.room != 0) Rt().symbols.capacity = Rt().symbols.used + c.room;
        const Snapshot before = Take();
        ClearScreen();
        for (const std::string& l : c.lines)
            Enter(l);
        EXPECT_NE(Screen().find(c.heading), std::string::npos) << c.lines.back() << Screen();
        Rt().error = 0;
        if (c.lines.size() > 1) {
            // The procedure's own record stays; nothing of the refused line.
            Enter("end p");
            // The comparison would fail here, as the procedure is a lasting change. This also
            // passes over the restoring of the capacity, so such a case must leave room at 0.
            continue;
        }
        EXPECT_TRUE(Take() == before) << c.lines.back();
        Rt().symbols.capacity = capacity;
    }
}

// A block of variables stored in a FILE's block unit: each variable's words,
// its descriptor and its index entry are in the unit, the program's record
// names them; the same definitions in another program find them as stored,
// and definitions that do not agree are refused.
class StoredDefinitions : public DefinitionStore {
  protected:
    static constexpr int kUnit = 3;
    void SetUp() override {
        DefinitionStore::SetUp();
        Rt().store_config = config_.get();
        path_ = dir_.File("data.blk");
        ASSERT_EQ(UnitCreateBlock(kUnit, path_.c_str()), 0);
        Program();
    }
    // The units are closed while the directory and the storage configuration still exist; as
    // members, both are destroyed only after TearDown.
    void TearDown() override {
        UnitCloseAll();
        DefinitionStore::TearDown();
    }
    // A fresh program with its set and its FILE bound to the unit.
    void Program() {
        // Starts a new program but leaves the unit and its contents alone, which is how the tests
        // play a second program on the same data. data_ has to be looked up again, since the
        // record is made anew.
        ClearScreen();
        CpResetProgram();
        Rt().emit_index = 20;
        Rt().suspend_code = kSuspendNextStatement;
        Type({"define set", "rows(4)", "end", "define file data", "define file shut"});
        data_ = Find("data", kRefFile);
        // The unit number is written into the FILE's record directly, so no statement has to run
        // to open it. The FILE shut gets none and serves as the one that is not open.
        SetSymWord(data_, symw::kFileUnit, kUnit);
    }
    // Positions count words from the start of the unit, so word 0 is the first of its header.
    std::vector<std::int32_t> UnitWords(std::uint32_t at, int n) {
        std::vector<std::int32_t> w(static_cast<std::size_t>(n), 0);
        EXPECT_EQ(UnitReadWords(kUnit, w.data(), n, at), 0);
        return w;
    }
    testfs::TempDir dir_;
    ConfigOwner config_{IfsConfigNew(16, 4096, 0, FileDriver())};
    std::string path_;
    std::uint32_t data_ = 0;
};

TEST_F(StoredDefinitions, VariablesOfAFileBlockAreWrittenToItsUnit) {
    const std::uint32_t values = Rt().values.used;
    Type({"define variable data", "sales(rows), TYPE=Integer, INITIAL=(1, 4), \"the sales\"",
          "label, TYPE=String(10)", "end"});
    const std::uint32_t sales = Find("sales", kRefVariable), label = Find("label", kRefVariable);
    ASSERT_NE(sales * label, 0u);
    EXPECT_EQ(Rt().values.used, values) << "no value cells";
    // A stored variable has a link record: the FILE it belongs to, the packed name to look up in
    // the unit, and a last word that is 0 here.
    const auto link = static_cast<std::uint32_t>(VarFileLink(sales));
    EXPECT_EQ(Words(link, 3),
              (std::vector<std::int32_t>{static_cast<std::int32_t>(data_), Pn("sales"), 0}));
    EXPECT_EQ(VarStorage(sales), kUnit);
    EXPECT_EQ(VarSize(sales), 4);
    // Ten bytes are rounded up to whole words: three words, twelve bytes.
    EXPECT_EQ(VarSize(label), 3);

    // In the unit: a header of the second format, each variable's words,
    // and its object record under its name.
    EXPECT_EQ(UnitWords(0, 1)[0], 2);
    // For a stored variable the data address is a word position in the unit and no index into the
    // value area. sales is the first object, so its words follow the header at once.
    const std::int32_t at = VarDataAddress(sales);
    EXPECT_EQ(at, unithdr::kWords);
    EXPECT_EQ(UnitWords(static_cast<std::uint32_t>(at), 4),
              (std::vector<std::int32_t>{1, 2, 3, 4}));
    std::vector<std::int32_t> record(kObjectWords);
    ASSERT_GT(UnitFindObject(kUnit, Pn("sales"), record.data()), 0);
    ObjectRecord o;
    ASSERT_TRUE(ParseObjectRecord(record.data(), &o));
    EXPECT_FALSE(o.is_set);
    EXPECT_EQ(o.size, 4);
    EXPECT_EQ(o.type, -1);
    EXPECT_EQ(o.data_position, at);
    ASSERT_EQ(o.dims, 1);
    EXPECT_EQ(o.extents[0], 4);
    EXPECT_EQ(o.text_length, 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.text + 1), 9), "the sales");
    ASSERT_TRUE(o.has_display);
    // The record keeps the set's packed name, because the address of a set's record holds only
    // within one program.
    EXPECT_EQ(o.dim_sets[0], Pn("rows"));
    ASSERT_GT(UnitFindObject(kUnit, Pn("label"), record.data()), 0);
    ASSERT_TRUE(ParseObjectRecord(record.data(), &o));
    EXPECT_EQ(o.type, 10);
    EXPECT_EQ(o.size, 3);
    EXPECT_EQ(o.data_position, VarDataAddress(label));

    // Closed, opened again and defined by another program: found as stored,
    // nothing appended, the stored words kept.
    ASSERT_EQ(UnitClose(kUnit), 0);
    ASSERT_EQ(UnitOpenBlock(kUnit, path_.c_str()), 0);
    // Measured after opening and before the definitions, so that anything they append shows.
    const std::int64_t length = UnitWordLength(kUnit);
    Program();
    // The order is reversed and INITIAL is left out: stored variables must be found by name, and
    // their values must not be reset.
    Type({"define variable data", "label, TYPE=String(10)", "sales(rows), TYPE=Integer", "end"});
    EXPECT_EQ(VarDataAddress(Find("sales", kRefVariable)), at);
    // o still holds the record of label, the last one parsed before the unit was closed.
    EXPECT_EQ(VarDataAddress(Find("label", kRefVariable)), o.data_position);
    EXPECT_EQ(UnitWordLength(kUnit), length);
    EXPECT_EQ(UnitWords(static_cast<std::uint32_t>(at), 4),
              (std::vector<std::int32_t>{1, 2, 3, 4}));
}

// A unit of the first format (unnumbered objects) gets records of that
// format, which its lookup completes.
TEST_F(StoredDefinitions, AFirstFormatUnitGetsFirstFormatRecords) {
    {
        rtasm::BlockFile file(kUnit, false);
        file.Variable(
            {.name = "old", .type = -1, .extents = {2}, .data = {7, 8}, .first_format = true});
        file.Finish();
    }
    // One block with both kinds: fresh is new and must be appended, old is there already and must
    // only be matched.
    Type({"define variable data", "fresh(rows, 2), TYPE=String(6), \"new\"", "old(2), TYPE=Integer",
          "end"});
    const std::uint32_t fresh = Find("fresh", kRefVariable);
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(UnitWords(0, 1)[0], 0) << "still the first format";
    std::vector<std::int32_t> record(kObjectWords);
    ASSERT_GT(UnitFindObject(kUnit, Pn("fresh"), record.data()), 0);
    ObjectRecord o;
    ASSERT_TRUE(ParseObjectRecord(record.data(), &o));
    EXPECT_EQ(o.type, 6);
    // Four rows by two columns, with two words for a text of six bytes: 16 words.
    EXPECT_EQ(o.size, 4 * 2 * 2);
    EXPECT_EQ(o.element_words, 2);
    ASSERT_EQ(o.dims, 2);
    EXPECT_EQ(o.extents[0], 4);
    EXPECT_EQ(o.extents[1], 2);
    EXPECT_EQ(o.data_position, VarDataAddress(fresh));
    EXPECT_EQ(o.text_length, 3);
    EXPECT_EQ(UnitWords(static_cast<std::uint32_t>(VarDataAddress(Find("old", kRefVariable))), 2),
              (std::vector<std::int32_t>{7, 8}))
        << "the stored one taken as it is";
}

TEST_F(StoredDefinitions, DefinitionsThatDoNotAgreeWithTheUnitAreRefused) {
    {
        // Objects another writer left: a set, and a variable whose size is
        // not that of its dimensions.
        rtasm::BlockFile file(kUnit);
        file.Set({.name = "kinds", .number = 1, .elements = 3});
        file.Variable({.name = "odd", .number = 2, .type = -1, .extents = {4}, .data = {0, 0}});
        file.Finish();
    }
    Type({"define variable data", "sales(rows), TYPE=Integer", "end"});
    // The unit holds sales as four integers. Another type gives 152, another shape 153. odd agrees
    // with its own definition, but its two stored words do not fill four cells, hence 151.
    const struct {
        const char* line;
        const char* heading;
    } cases[] = {
        {"sales(rows)", "Compile error 152"},
        {"sales(rows), TYPE=String(4)", "Compile error 152"},
        {"sales(5), TYPE=Integer", "Compile error 153"},
        {"sales(rows, 2), TYPE=Integer", "Compile error 153"},
        {"sales, TYPE=Integer", "Compile error 153"},
        {"odd(4), TYPE=Integer", "Compile error 151"},
        {"kinds(3), TYPE=Integer", "holds a set of that name."},
        {"more(rows), INITIAL=(1, 2, 3, 4, 5)", "Compile error 138"},
    };
    for (const auto& c : cases) {
        // A new program for each case: the names must be known to the unit alone, or a repeated
        // one would be refused as a redefinition before the unit is asked.
        Program();
        const Snapshot before = Take();
        const std::int64_t length = UnitWordLength(kUnit);
        ClearScreen();
        Enter("define variable data");
        Enter(c.line);
        EXPECT_NE(Screen().find(c.heading), std::string::npos) << c.line << Screen();
        Rt().error = 0;
        Enter("end");
        EXPECT_TRUE(Take() == before) << c.line;
        // The length matters most for the case with five values for four cells: that variable is
        // new, and its words may not be appended before the values are checked.
        EXPECT_EQ(UnitWordLength(kUnit), length) << c.line;
    }

    // A FILE whose unit is not open takes no block.
    ClearScreen();
    Enter("define variable shut");
    EXPECT_NE(Screen().find("Error 504"), std::string::npos) << Screen();
    // The refusal comes at the DEFINE line itself, so no block is opened and no END is needed.
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
}

// Sets and relations of a FILE's block are kept in its unit too, and a
// TYPE's display width and decimals go into the variable's record there.
TEST_F(StoredDefinitions, SetsRelationsAndDisplayFormatsAreKeptInTheUnit) {
    Type({"define set data", "zone(3), \"the zones\"", "end", "define variable data",
          "rate(zone), TYPE=Real(10, 2)", "count, TYPE=Integer(6)", "end", "define relation data",
          "TIME(zone, rate)", "end"});
    std::vector<std::int32_t> record(kObjectWords);
    ObjectRecord o;
    ASSERT_GT(UnitFindObject(kUnit, Pn("zone"), record.data()), 0) << Rt().error;
    ASSERT_TRUE(ParseObjectRecord(record.data(), &o));
    EXPECT_TRUE(o.is_set);
    EXPECT_EQ(o.size, 3);
    EXPECT_EQ(o.text_length, 9);
    // The relation is written into the set's record in the unit as the packed name of its
    // variable; TIME has the first link.
    EXPECT_EQ(o.links[0], Pn("rate"));
    EXPECT_NE(Find("zone", kRefSet), 0u);
    ASSERT_GT(UnitFindObject(kUnit, Pn("rate"), record.data()), 0);
    ASSERT_TRUE(ParseObjectRecord(record.data(), &o));
    ASSERT_TRUE(o.has_display);
    // TYPE=Real(10, 2) gives the width first and then the decimals; Integer(6) below has a width
    // only.
    EXPECT_EQ(o.display_width, 10);
    EXPECT_EQ(o.decimals, 2);
    ASSERT_GT(UnitFindObject(kUnit, Pn("count"), record.data()), 0);
    ASSERT_TRUE(ParseObjectRecord(record.data(), &o));
    EXPECT_EQ(o.display_width, 6);
    // Decimals belong to reals only; a width is a number.
    for (const char* line : {"more, TYPE=Integer(6, 2)", "more, TYPE=Real(x)"}) {
        ClearScreen();
        Enter("define variable data");
        Enter(line);
        EXPECT_NE(Screen().find("Compile error 143"), std::string::npos) << line << Screen();
        Rt().error = 0;
        // The refused line leaves the block open, so END closes it before the next DEFINE is
        // typed.
        Enter("end");
    }
}

}  // namespace
