// The DEFINE compiler's driver through the real command loop: data types
// compiled to their exact bytes and found again by their keywords on any
// lower level, array-database blocks written into a real database, the
// program's title, and every refusal, after which the lines go to the
// ordinary compiler again.
#include "compiler/defs/def_compile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compiler/defs/def_segment.h"
#include "compiler/tests/def_level_fixture.h"
#include "compiler/tests/definition_fixture.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/array_db.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class DefCompileTest : public deftest::DefinitionFixture {
  protected:
    void SetUp() override {
        DefinitionFixture::SetUp();
        CommandCalls.DefCompile = DefCompile;
        for (int level = 0; level < 2; ++level)
            MakeLevel(level);
        SegRegister(0, &levels_[0]);
    }
    void TearDown() override {
        while (AdbCurrent())
            AdbClose();
        Rt().adb.reset();
        for (const std::string& p : {base_ + ".dat", base_ + ".sym"})
            std::remove(p.c_str());
        DefinitionFixture::TearDown();
    }

    // A level as a new session has it.
    void MakeLevel(int level) { deftest::MakeSegmentLevel(level, 4096, 64, &levels_[level]); }

    // The object of the data type `name` on `level`, empty when none.
    Bytes DataType(const char* name, int level = 0) {
        const std::uint32_t handle = SegFindNameIn(level, kSelTypes, name);
        const SegBytes r = SegEntryData(kSelTypes, handle);
        if (r.size() < 2) return {};
        return Bytes(r.begin(), r.begin() + le::Get16(r.data()));
    }
    // Text `index` of `level`'s text table.
    std::string Text(std::uint16_t index, int level = 0) {
        const SegBytes t = GUIitext(level, index);
        return t.empty() ? "<none>" : std::string(t.begin() + 1, t.begin() + 1 + t[0]);
    }
    // The value SegFindNameKind gives `word` in `type`, -error when none.
    int Kind(const char* type, const std::string& word) {
        Line(word);
        const int v = SegFindNameKind(type);
        const int error = Rt().error;
        Rt().error = 0;
        return error != 0 ? -error : v;
    }
    // Lines typed from a fresh program; the reports left on the screen.
    std::string Typed(const std::vector<std::string>& lines) {
        CpResetProgram();
        Rt().emit_index = 20;
        Rt().suspend_code = kSuspendNextStatement;
        ClearScreen();
        if (db_ != 0) AreaPut(Rt().code, 9 + kRefVariable, static_cast<std::int32_t>(db_));
        for (const std::string& l : lines)
            Enter(l);
        return Screen();
    }

    // An array database open as unit 3, and a file variable "db" whose
    // unit it is (the only variable: each new program gets it again).
    void Database() {
        base_ = testing::TempDir() + "defc_" +
                testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(AdbCreate(kUnit, (base_ + ".dat").c_str()), kAdbOk);
        db_ = Symbol(kRefVariable, "db", {0, 0, 0, 0, 5, 0, 0, 0, 0, 0, kUnit});
    }
    std::vector<std::uint32_t> SetEntry(const char* name) {
        AdbSelect(kUnit);
        std::vector<std::uint32_t> w(kAdbSetEntryWords, 0xDEAD);
        const std::uint32_t at = AdbLookupName(name, static_cast<int>(std::strlen(name)), 0);
        if (at == 0 || AdbReadRecord(AdbCurrent()->sets, at, w.data(), kAdbSetEntryWords) != 0)
            return {};
        return w;
    }

    static constexpr int kUnit = 3;
    SegTables levels_[2];
    std::string base_;
    std::uint32_t db_ = 0;
};

// Data types against their bytes. The data type's own name is the level's
// first text (word 2); each keyword's text follows, in source order.
TEST_F(DefCompileTest, DataTypesCompileToTheirExactBytes) {
    const struct {
        std::vector<std::string> lines;
        const char* name;
        Bytes object;
    } cases[] = {
        {{"define datatype YesNo", "Yes", "No", "end"},
         "yesno",
         // length 20; texts: "YesNo" at 2 (2 words), "Yes" at 4, "No" at 5
         {20, 0, 1, 0, 2, 6, 'y', 'e', 's', 0, 1, 5, 'n', 'o', 0, 2, 4, 0, 5, 0}},
        {{"define datatype align", "  Left", "Centre  ", "RIGHT", "END align"},
         "align",
         // "align" 2 (2 words), "Left" 4 (2 words), "Centre" 6 (2), "RIGHT" 8
         {35,  0, 1, 0, 3,   7,   'l', 'e', 'f', 't', 0, 1, 9, 'c', 'e', 'n', 't', 'r',
          'e', 0, 2, 8, 'r', 'i', 'g', 'h', 't', 0,   3, 4, 0, 6,   0,   8,   0}},
        {{"define datatype one", "only", "end"},
         "one",
         // "one" 2, "only" 3 (4 bytes: 2 words)
         {14, 0, 1, 0, 1, 7, 'o', 'n', 'l', 'y', 0, 1, 3, 0}},
    };
    for (const auto& c : cases) {
        MakeLevel(0);
        ASSERT_EQ(Typed(c.lines).find("rror"), std::string::npos) << c.name << "\n" << Screen();
        EXPECT_EQ(DataType(c.name), c.object) << c.name;
        EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement) << "the block is over";
        EXPECT_FALSE(DefBlockOpen());
        // The session's copy of the text table's used size follows it.
        std::uint32_t used = 0;
        Rt().arena.Get32(levels_[0].cells, &used);
        EXPECT_EQ(levels_[0].cells_used, used);
        EXPECT_GT(used, 2u);
    }
}

TEST_F(DefCompileTest, SixteenKeywordsHaveTheirValuesInSourceOrder) {
    const std::vector<std::string> words = {
        "Black", "Navy", "Green", "Teal", "Maroon", "Purple",  "Olive",  "Silver",
        "Grey",  "Blue", "Lime",  "Aqua", "Red",    "Fuchsia", "Yellow", "White"};
    std::vector<std::string> lines = {"define datatype Colour"};
    lines.insert(lines.end(), words.begin(), words.end());
    lines.push_back("end");
    ASSERT_EQ(Typed(lines).find("rror"), std::string::npos) << Screen();
    const Bytes o = DataType("colour");
    ASSERT_GE(o.size(), 5u);
    ASSERT_EQ(o[4], 16);
    std::size_t text_at = o.size() - 32;
    for (std::size_t k = 0; k < words.size(); ++k) {
        std::string upper = words[k];
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Kind("Colour", upper), static_cast<int>(k + 1)) << upper;
        EXPECT_EQ(Kind("colour", "  " + words[k] + " next"), static_cast<int>(k + 1));
        // The display text keeps the source spelling.
        EXPECT_EQ(Text(le::Get16(o.data() + text_at + 2 * k)), words[k]);
    }
    // The scan stands behind the word it took.
    Line("red, more");
    EXPECT_EQ(SegFindNameKind("colour"), 13);
    EXPECT_EQ(Rt().scan_position, 3);
    // A whole word only: "Redder" is no keyword, nor "Re".
    EXPECT_EQ(Kind("colour", "Redder"), -kErrDefNotKeyword);
    EXPECT_EQ(Kind("colour", "re"), -kErrDefNotKeyword);
    EXPECT_EQ(Kind("colour", ""), -kErrDefNotKeyword);
    Line("pink");
    EXPECT_EQ(SegFindNameKind("colour"), 0);
    EXPECT_EQ(Rt().scan_position, 0) << "the scan stays when the word is none";
    EXPECT_EQ(Kind("hue", "red"), -kErrDefNoDataType);
}

// The data type is looked for on the current level, then each lower one;
// the first level that has it decides.
TEST_F(DefCompileTest, SegFindNameKindSearchesTheCurrentLevelThenTheLowerOnes) {
    ASSERT_EQ(Typed({"define datatype shade", "light", "dark", "end"}).find("rror"),
              std::string::npos);
    ASSERT_EQ(Typed({"define datatype size", "small", "large", "end"}).find("rror"),
              std::string::npos);
    SegRegister(1, &levels_[1]);  // level 1 is current now
    ASSERT_EQ(Typed({"define datatype size", "tiny", "small", "end"}).find("rror"),
              std::string::npos)
        << Screen();
    EXPECT_FALSE(DataType("size", 1).empty());
    EXPECT_EQ(Kind("size", "small"), 2) << "level 1's own data type";
    EXPECT_EQ(Kind("size", "large"), -kErrDefNotKeyword) << "level 1's hides level 0's";
    EXPECT_EQ(Kind("shade", "dark"), 2) << "found on level 0";
    EXPECT_EQ(Kind("weight", "dark"), -kErrDefNoDataType);
    // A data type whose definition failed is none: the lower level's is
    // found.
    Typed({"define datatype shade", "pale", "1"});
    EXPECT_NE(Screen().find("Compile error 190"), std::string::npos) << Screen();
    EXPECT_EQ(Kind("shade", "dark"), 2);
    // Level 0 current: level 1's are not seen.
    SegRegister(0, &levels_[0]);
    EXPECT_EQ(Kind("size", "large"), 2);
    EXPECT_EQ(Kind("size", "tiny"), -kErrDefNotKeyword);
}

// Every refusal: its error, the block abandoned, and the next line compiled
// as an ordinary statement (here a one-line set definition, which a block
// still open would take as one of its own lines and refuse).
TEST_F(DefCompileTest, EachRefusalAbandonsTheBlock) {
    std::vector<std::string> many = {"define datatype many"};
    for (int k = 1; k <= 256; ++k)
        many.push_back("w" + std::to_string(k));
    const struct {
        std::vector<std::string> lines;
        const char* heading;
    } cases[] = {
        {{"define datatype"}, "Compile error 149"},
        {{"define datatype 12"}, "Compile error 149"},
        {{"define datatype a b"}, "Compile error 234"},
        {{"define datatype t", "12"}, "Compile error 190"},
        {{"define datatype t", "(red)"}, "Compile error 190"},
        {{"define datatype t", "red green"}, "Compile error 234"},
        {{"define datatype t", "end"}, "Compile error 190"},
        {{"define datatype t", "red", "end t more"}, "Compile error 234"},
        {{"define datatype t", "w" + std::string(252, 'x')}, "Error 553"},
        {many, "Error 553"},
        {{"define datatype yes", "y", "end", "define datatype YES"}, "Compile error 150"},
        {{"define screen s"}, "error 144"},
        {{"define preferences p x"}, "error 231"},
    };
    for (const auto& c : cases) {
        MakeLevel(0);
        const std::string screen = Typed(c.lines);
        EXPECT_NE(screen.find(c.heading), std::string::npos) << c.lines.back() << "\n" << screen;
        EXPECT_FALSE(DefBlockOpen()) << c.lines.back();
        EXPECT_NE(Rt().suspend_code, kSuspendDefineLines);
        ClearScreen();
        Enter("define set after(3)");
        EXPECT_EQ(Screen().find("rror"), std::string::npos) << c.lines.back() << "\n" << Screen();
        EXPECT_NE(Find("after", kRefSet), 0u) << c.lines.back();
    }
    // 255 keywords are taken: the 255th has the value 255.
    many.resize(256);
    many.push_back("end");
    MakeLevel(0);
    EXPECT_EQ(Typed(many).find("rror"), std::string::npos) << Screen();
    EXPECT_EQ(Kind("many", "w255"), 255);
    EXPECT_EQ(DataType("many").at(4), 255);
}

// A first body line that fails leaves the lines after it to the ordinary
// compiler: "end" is then an END with nothing open.
TEST_F(DefCompileTest, AFailedFirstLineLeavesTheRestToTheOrdinaryCompiler) {
    const std::string screen = Typed({"define datatype answer", "42", "yes", "end"});
    EXPECT_NE(screen.find("Compile error 190"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Compile error 290"), std::string::npos) << "END went to the loop\n"
                                                                   << screen;
    EXPECT_TRUE(DataType("answer").empty());
    EXPECT_EQ(Kind("answer", "yes"), -kErrDefNoDataType);
    // The name can be defined again, in its old slot.
    EXPECT_EQ(Typed({"define datatype answer", "no", "yes", "end"}).find("rror"), std::string::npos)
        << Screen();
    EXPECT_EQ(Kind("answer", "yes"), 2);
}

TEST_F(DefCompileTest, ArrayDatabaseBlocksDefineSetsAndVariables) {
    Database();
    ASSERT_EQ(Typed({"define set db", "Rows(4)", "cols(*)", "", "pages (0)", "end"}).find("rror"),
              std::string::npos)
        << Screen();
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    AdbSelect(kUnit);
    const AdbHandle* h = AdbCurrent();
    const std::uint32_t rows = AdbLookupName("rows", 4, 0), cols = AdbLookupName("cols", 4, 0),
                        pages = AdbLookupName("pages", 5, 0);
    ASSERT_NE(rows * cols * pages, 0u) << "names lower case";
    // Chained in definition order: first and last in the header.
    EXPECT_EQ(h->first[0], rows);
    EXPECT_EQ(h->last[0], pages);
    const std::vector<std::uint32_t> r = SetEntry("rows"), c = SetEntry("cols"),
                                     p = SetEntry("pages");
    ASSERT_FALSE(r.empty() || c.empty() || p.empty());
    EXPECT_EQ(r[adbs::kNext], cols);
    EXPECT_EQ(c[adbs::kNext], pages);
    EXPECT_EQ(p[adbs::kNext], 0u);
    EXPECT_EQ(r[adbs::kCount], 4u);
    EXPECT_EQ(r[adbs::kCapacity], 4u);
    // name(*) and name(0) are open-ended: count 0, the growth step as room.
    for (const auto& open : {c, p}) {
        EXPECT_EQ(open[adbs::kCount], 0u);
        EXPECT_EQ(open[adbs::kCapacity], static_cast<std::uint32_t>(h->page_words));
    }

    ASSERT_EQ(Typed({"define variable db", "price(rows, Cols)", "total", "each(rows rows)", "END"})
                  .find("rror"),
              std::string::npos)
        << Screen();
    AdbSelect(kUnit);
    const struct {
        const char* name;
        std::vector<std::uint32_t> sets;
    } arrays[] = {{"price", {rows, cols}}, {"total", {}}, {"each", {rows, rows}}};
    for (const auto& a : arrays) {
        const std::uint32_t at = AdbLookupName(a.name, static_cast<int>(std::strlen(a.name)), 1);
        ASSERT_NE(at, 0u) << a.name;
        std::uint32_t w[kAdbVariableWords] = {};
        ASSERT_EQ(AdbReadRecord(AdbCurrent()->variables, at, w, kAdbVariableWords), 0);
        ASSERT_EQ(w[adbv::kDims], a.sets.size()) << a.name;
        for (std::size_t d = 0; d < a.sets.size(); ++d)
            EXPECT_EQ(w[adbv::kFirstSet + d], a.sets[d]) << a.name << " " << d;
    }
}

TEST_F(DefCompileTest, ArrayDatabaseRefusalsEndTheBlock) {
    Database();
    ASSERT_EQ(Typed({"define set db", "rows(4)", "end"}).find("rror"), std::string::npos)
        << Screen();
    const struct {
        std::vector<std::string> lines;
        const char* heading;
    } cases[] = {
        {{"define set db", "(4)"}, "Compile error 149"},
        {{"define set db", "rows(2)"}, "Compile error 150"},
        {{"define set db", "ROWS(2)"}, "Compile error 150"},
        {{"define set db", "s 4"}, "Compile error 145"},
        {{"define set db", "s(four)"}, "Compile error 231"},
        {{"define set db", "s(-4)"}, "Compile error 231"},
        {{"define set db", "s(2.5)"}, "Compile error 231"},
        {{"define set db", "s(4"}, "Compile error 146"},
        {{"define set db", "s(4) more"}, "Compile error 234"},
        {{"define variable db", "v(rows, nosuch)"}, "Compile error 101"},
        {{"define variable db", "v(rows"}, "Compile error 146"},
        {{"define variable db", "v(rows, 3)"}, "Compile error 149"},
        {{"define variable db", "v rows"}, "Compile error 145"},
        {{"define variable db", "v(rows) x"}, "Compile error 234"},
        {{"define variable db", "3"}, "Compile error 149"},
        {{"define variable db", "w", "w(rows)"}, "Compile error 150"},
    };
    for (const auto& c : cases) {
        const std::string screen = Typed(c.lines);
        EXPECT_NE(screen.find(c.heading), std::string::npos) << c.lines.back() << "\n" << screen;
        EXPECT_FALSE(DefBlockOpen()) << c.lines.back();
        // The block is over: the line after it is an ordinary statement.
        ClearScreen();
        Enter("end");
        EXPECT_NE(Screen().find("Compile error 290"), std::string::npos) << c.lines.back();
    }
    AdbSelect(kUnit);
    EXPECT_EQ(AdbLookupName("s", 1, 0), 0u) << "no refused set is stored";
    EXPECT_EQ(AdbLookupName("v", 1, 1), 0u) << "no refused variable is stored";
    EXPECT_EQ(AdbCurrent()->last[0], AdbLookupName("rows", 4, 0));

    // A database that is not open: its unit closed, or no unit at all.
    SetWord(db_, symw::kFileUnit, 7);
    EXPECT_NE(Typed({"define set db", "s(1)"}).find("Error 717"), std::string::npos) << Screen();
    SetWord(db_, symw::kFileUnit, 0);
    EXPECT_NE(Typed({"define variable db", "v"}).find("Error 717"), std::string::npos) << Screen();
    EXPECT_FALSE(DefBlockOpen());
}

// The database refuses what the line asks for (its data file read-only, so
// that no list of a set's variables can be made): 717, and the block ends.
TEST_F(DefCompileTest, ADatabaseThatRefusesGives717) {
    Database();
    ASSERT_EQ(Typed({"define set db", "rows(4)", "end"}).find("rror"), std::string::npos);
    AdbSelect(kUnit);
    ASSERT_EQ(AdbClose(), 0);
    ASSERT_EQ(AdbOpen(kUnit, (base_ + ".dat").c_str(), 4), kAdbOk);
    const std::string screen = Typed({"define variable db", "v(rows)", "w"});
    EXPECT_NE(screen.find("Error 717"), std::string::npos) << screen;
    EXPECT_FALSE(DefBlockOpen());
    // Nothing of the refused variable is left: written again, it is defined.
    EXPECT_EQ(AdbLookupName("v", 1, 1), 0u);
    ASSERT_EQ(AdbClose(), 0);
    ASSERT_EQ(AdbOpen(kUnit, (base_ + ".dat").c_str(), 0), kAdbOk);
    EXPECT_EQ(Typed({"define variable db", "v(rows)", "end"}).find("rror"), std::string::npos)
        << Screen();
    AdbSelect(kUnit);
    EXPECT_NE(AdbLookupName("v", 1, 1), 0u);
    EXPECT_EQ(AdbCurrent()->first[1], AdbLookupName("v", 1, 1));
}

TEST_F(DefCompileTest, DefineProgramStoresTheTitleBehindWhatIsCompiled) {
    ASSERT_EQ(Typed({"define program \"Stock Control\""}).find("rror"), std::string::npos)
        << Screen();
    const std::int32_t at = CodeAt(kCodeTitleWord);
    ASSERT_EQ(at, 20);
    EXPECT_EQ(CodeAt(20), 13);
    const std::int32_t text[] = {CodeAt(21), CodeAt(22), CodeAt(23), CodeAt(24)};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 13), "Stock Control");
    EXPECT_EQ(Rt().emit_index, 25u) << "the title stays in the code buffer";
    // The next statement is compiled behind it.
    Enter("define program 'Second'");
    EXPECT_EQ(CodeAt(kCodeTitleWord), 25);
    EXPECT_EQ(CodeAt(25), 6);

    const struct {
        std::vector<std::string> lines;
        const char* heading;
    } cases[] = {
        {{"define program"}, "Compile error 167"},
        {{"define program \"a\" b"}, "Compile error 234"},
        {{"define procedure p", "define program \"t\""}, "Compile error 288"},
    };
    for (const auto& c : cases) {
        const std::string screen = Typed(c.lines);
        EXPECT_NE(screen.find(c.heading), std::string::npos) << c.lines.back() << "\n" << screen;
        EXPECT_EQ(CodeAt(kCodeTitleWord), 0) << c.lines.back();
    }
}

// A procedure that waits for its DEFINE lines (suspend code 59) with no
// DEFINE block open: the line is compiled as any statement, not lost.
TEST_F(DefCompileTest, DefineLinesOfAProcedureAreCompiledAsStatements) {
    Type({"define procedure p"});
    const std::uint32_t p = Find("p", kRefProcedure);
    ASSERT_NE(p, 0u);
    SetWord(p, symw::kProcKind, -2);
    Type({"end"});
    ASSERT_EQ(Rt().suspend_code, kSuspendDefineLines);
    Type({"define set s(3)", "define datatype t", "a", "end"});
    EXPECT_NE(Find("s", kRefSet), 0u);
    EXPECT_EQ(Kind("t", "a"), 1);
}

// The driver's state is the session's: one left open in one runtime is not
// seen by another.
TEST_F(DefCompileTest, TheOpenBlockIsTheSessions) {
    Enter("define datatype t");
    EXPECT_TRUE(DefBlockOpen());
    EXPECT_EQ(Rt().suspend_code, kSuspendDefineLines);
    {
        cmptest::CurrentRuntime other;
        EXPECT_FALSE(DefBlockOpen());
    }
    EXPECT_TRUE(DefBlockOpen());
    CpResetProgram();
    EXPECT_FALSE(DefBlockOpen()) << "a new program forgets it";
}

}  // namespace
