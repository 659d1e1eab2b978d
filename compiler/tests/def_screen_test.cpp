// Datasources, property tables and screens typed into the real command
// loop: each DEFINE body against the bytes its layout gives, the texts
// found by their characters; and each refusal's error, after which the
// screen's entry keeps length 0 and the segment's used size is unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/defs/def_datasource.h"
#include "compiler/defs/def_preferences.h"
#include "compiler/defs/def_property.h"
#include "compiler/defs/def_screen.h"
#include "compiler/names/names.h"
#include "compiler/statements/definition_store.h"
#include "compiler/tests/interface_defs_fixture.h"
#include "runtime/core/symbol_record.h"

namespace {

using ifdeftest::Add16;
using ifdeftest::Add32;
using ifdeftest::AddText;
using ifdeftest::Bytes;

const std::vector<std::string> kTypes = {
    "define datatype yesno",
    "no",
    "yes",
    "end",
    "define datatype color",
    "black",
    "red",
    "green",
    "end",
    "define datatype alignment",
    "left",
    "center",
    "right",
    "end",
    "define datasource control",
    "end",
};

class DefScreenTest : public ifdeftest::InterfaceDefs {
  protected:
    void SetUp() override {
        InterfaceDefs::SetUp();
        ASSERT_EQ(Lines(kTypes), 0) << Screen();
    }
    // A property-table entry's bytes.
    Bytes Entry(const std::string& name, int type, int offset, int count, int aux = 0) {
        Bytes b{static_cast<std::uint8_t>(name.size() + 9)};
        AddText(&b, name);
        b.push_back(0);
        Add16(&b, T(name));
        b.insert(b.end(), {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(offset),
                           static_cast<std::uint8_t>(count)});
        Add16(&b, aux);
        return b;
    }
};

// A property table: a text default, a property sharing another's field, a
// counted field, a keyword field and the interface list; then the object.
TEST_F(DefScreenTest, APropertyTableHasItsEntriesInterfaceListAndDefaults) {
    ASSERT_EQ(Lines({"define datasource box", "define properties",
                     "  caption, datatype = text, initialvalue = \"Hi\"",
                     "  title, baseproperty = caption",
                     "  size, DataType = ShortValue(2), InitialValue = [3 4]",
                     "  shown datatype = yesno initialvalue = yes", "  define interface props",
                     "    caption \"Caption\"", "    size", "  end", "end", "end box"}),
              0)
        << Screen();
    const std::uint32_t yesno = SegFindName(kSelTypes, "yesno");
    Bytes list{4};
    const Bytes caption = Entry("caption", 14, 0, 1);
    const Bytes title = Entry("title", 13, 0, 1);
    const Bytes size = Entry("size", 4, 2, 2);
    const Bytes shown = Entry("shown", 0, 6, 1, static_cast<int>(yesno));
    for (const Bytes* e : {&caption, &title, &size, &shown})
        list.insert(list.end(), e->begin(), e->end());
    ASSERT_EQ(list.size(), 58u);
    Bytes want;
    Add16(&want, 8 + 58);  // the interface list
    Add16(&want, 7);       // the default block's length
    Add16(&want, 8 + 58 + 11);
    Add16(&want, 0);
    want.insert(want.end(), list.begin(), list.end());
    Add16(&want, T("props"));
    want.push_back(2);
    Add16(&want, 10);  // caption's value bytes in the list
    Add16(&want, T("Caption"));
    want.push_back(1);
    Add16(&want, 37);  // size's
    want.push_back(0);
    Add16(&want, T("Hi"));
    Add16(&want, 3);
    Add16(&want, 4);
    want.push_back(2);  // yes
    EXPECT_EQ(Table("box", want.size()), want);
    // The object: no kind, its cells from the value area's count, no base,
    // no cells, the table's word index, no members.
    const Bytes o = Object(kSelObjects, "box");
    ASSERT_EQ(o.size(), 15u);
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(le::Get16(o.data() + 2), Rt().values.used);
    EXPECT_EQ(le::Get16(o.data() + 4), 0);
    EXPECT_EQ(le::Get16(o.data() + 6), 0);
    EXPECT_NE(le::Get32(o.data() + 8), 0u);
    EXPECT_EQ(le::Get16(o.data() + 13), 0);
    // The table lies in whole words behind the emit index it took.
    EXPECT_EQ(Rt().emit_index, le::Get32(o.data() + 8) + (want.size() + 3) / 4);
}

// A property over a narrower property's field with an initial value: the
// default block grows to hold it.
TEST_F(DefScreenTest, AWiderValueOverABasePropertysFieldGrowsTheBlock) {
    ASSERT_EQ(
        Lines({"define datasource wide", "define properties", "a, datatype = bytevalue",
               "b, datatype = longvalue, baseproperty = a, initialvalue = 70000", "end", "end"}),
        0)
        << Screen();
    const Bytes t = Table("wide", 64);
    ASSERT_GE(t.size(), 8u);
    EXPECT_EQ(le::Get16(t.data() + 2), 4) << "the default block's length";
    const std::size_t at = le::Get16(t.data() + 4);
    EXPECT_EQ(Bytes(t.begin() + static_cast<std::ptrdiff_t>(at),
                    t.begin() + static_cast<std::ptrdiff_t>(at + 4)),
              (Bytes{0x70, 0x11, 1, 0}));
}

// A derived datasource reserves its base's cells first: over a base of 5
// cells its own variable takes the 6th.
TEST_F(DefScreenTest, ADerivedDatasourceStartsItsCellsBehindItsBases) {
    const std::uint32_t first = Rt().values.used;
    ASSERT_EQ(
        Lines({"define datatype datasource", "plain", "listed", "end", "define datasource base5",
               "define variable label", "datatype = string(20)", "initialvalue = \"abcdef\"", "end",
               "end", "define base5 derived", "datasource = listed", "define variable Count",
               "datatype = integer", "initialvalue = -7", "end", "end"}),
        0)
        << Screen();
    const Bytes base = Object(kSelObjects, "base5");
    ASSERT_GE(base.size(), 15u);
    EXPECT_EQ(le::Get16(base.data() + 2), first);
    EXPECT_EQ(le::Get16(base.data() + 6), 5) << "(20 - 1) / 4 + 1 cells";
    const Bytes o = Object(kSelObjects, "derived");
    ASSERT_EQ(o.size(), 15u + 1 + 6 + 7);
    EXPECT_EQ(o[0], 2) << "the data type's value of \"listed\"";
    EXPECT_EQ(le::Get16(o.data() + 2), first + 5);
    EXPECT_EQ(le::Get16(o.data() + 4), SegFindName(kSelObjects, "base5"));
    EXPECT_EQ(le::Get16(o.data() + 6), 6);
    EXPECT_EQ(le::Get16(o.data() + 13), 1);
    Bytes entry{14};
    AddText(&entry, "count");
    entry.push_back(0);
    entry.push_back(0);  // a variable
    const std::uint32_t symbol = le::Get32(o.data() + 15 + 8);
    Add32(&entry, symbol);
    Add16(&entry, T("Count"));
    EXPECT_EQ(Bytes(o.begin() + 15, o.end()), entry);
    // Its symbol: owner, one cell, the 6th cell of the object, an integer.
    EXPECT_EQ(SymWord(symbol, symw::kChainNext),
              -static_cast<std::int32_t>(SegFindName(kSelObjects, "derived")));
    EXPECT_EQ(SymWord(symbol, symw::kVarSize), 1);
    const std::int32_t cell = SymWord(symbol, symw::kVarDataAddress);
    EXPECT_EQ(cell, static_cast<std::int32_t>(first + 5 + 5));
    const std::int32_t type = SymWord(symbol, symw::kVarTypeRecord);
    EXPECT_EQ(SymWord(static_cast<std::uint32_t>(type), symw::kTypeCode), -1);
    std::int32_t v = 0;
    ASSERT_TRUE(AreaGet(Rt().values, static_cast<std::uint32_t>(cell), &v));
    EXPECT_EQ(v, -7);
    EXPECT_EQ(Rt().values.used, first + 5 + 6);
    // The string's initial value in the base's cells.
    const std::uint32_t label = le::Get32(base.data() + 15 + 8);
    ASSERT_TRUE(AreaGet(Rt().values,
                        static_cast<std::uint32_t>(SymWord(label, symw::kVarDataAddress)), &v));
    EXPECT_EQ(static_cast<std::uint32_t>(v), 0x64636261u);
}

std::int32_t CodeWord(std::uint32_t at) {
    std::int32_t w = 0;
    AreaGet(Rt().code, at, &w);
    return w;
}

// A procedure and a method of a datasource: each body compiles between the
// block's lines as a procedure's would, owned by the datasource (minus its
// handle in the kind word, so that its END hands the next line back to the
// block), its symbol in a cell of the datasource; the block resumes after
// each END. Cells a method's parameter takes join the datasource's, so that
// a variable after it does not overlap them.
TEST_F(DefScreenTest, ProceduresAndMethodsCompileBetweenTheBlocksLines) {
    ASSERT_EQ(Lines({"define variable hits, type=integer"}), 0) << Screen();
    const std::uint32_t first = Rt().values.used;
    ASSERT_EQ(
        Lines({"define datasource counter", "define variable step", "datatype = integer",
               "initialvalue = 3", "end", "define procedure Bump", "hits = hits + 1", "end",
               "define method reset", "define parameter to, type=integer", "hits = to", "end reset",
               "define variable last", "datatype = integer", "end", "end counter"}),
        0)
        << Screen();
    EXPECT_FALSE(DefBlockOpen());
    EXPECT_EQ(Rt().suspend_code, kSuspendNextStatement);
    const std::int32_t handle = static_cast<std::int32_t>(SegFindName(kSelObjects, "counter"));
    const Bytes o = Object(kSelObjects, "counter");
    ASSERT_EQ(o.size(), 15u + 13 + 15 + 16 + 13) << "four members";
    EXPECT_EQ(le::Get16(o.data() + 13), 4);
    const std::uint32_t bump = Find("bump", kRefProcedure);
    const std::uint32_t reset = Find("reset", kRefProcedure);
    ASSERT_NE(bump, 0u);
    ASSERT_NE(reset, 0u);
    // The parameter's cell lies between the method's cell and "last".
    const std::uint32_t to = static_cast<std::uint32_t>(SymWord(reset, symw::kProcParameterChain));
    ASSERT_GT(to, 0u);
    EXPECT_EQ(SymWord(to, symw::kVarDataAddress), static_cast<std::int32_t>(first + 3));
    EXPECT_EQ(le::Get16(o.data() + 6), 5) << "step, bump, reset, the parameter, last";
    EXPECT_EQ(Rt().values.used, first + 5);
    struct Member {
        const char* name;
        const char* written;
        int kind;
        std::uint32_t symbol;
        int cell;  // -1 a variable
    };
    const Member members[] = {{"step", "step", 0, 0, -1},
                              {"bump", "Bump", 1, bump, 1},
                              {"reset", "reset", 2, reset, 2},
                              {"last", "last", 0, 0, -1}};
    std::size_t at = 15;
    for (const Member& m : members) {
        Bytes entry{static_cast<std::uint8_t>(std::string(m.name).size() + (m.cell < 0 ? 9 : 11))};
        AddText(&entry, m.name);
        entry.push_back(0);
        entry.push_back(static_cast<std::uint8_t>(m.kind));
        const std::uint32_t symbol =
            m.cell < 0 ? le::Get32(o.data() + at + entry.size()) : m.symbol;
        Add32(&entry, symbol);
        Add16(&entry, T(m.written));
        if (m.cell >= 0) Add16(&entry, static_cast<int>(first) + m.cell);
        ASSERT_LE(at + entry.size(), o.size()) << m.name;
        EXPECT_EQ(Bytes(o.begin() + static_cast<std::ptrdiff_t>(at),
                        o.begin() + static_cast<std::ptrdiff_t>(at + entry.size())),
                  entry)
            << m.name;
        std::int32_t aux = 0;
        EXPECT_EQ(
            DefMemberType(static_cast<std::uint32_t>(handle),
                          static_cast<std::int32_t>(at + 1 + std::string(m.name).size() + 1 - 12),
                          &aux),
            m.kind == 1   ? -11
            : m.kind == 2 ? -12
                          : -1)
            << m.name;
        at += entry.size();
        if (m.cell < 0) continue;
        // The cell holds the symbol; the symbol its owner, its body and a
        // block record of its kind behind it.
        std::int32_t v = 0;
        ASSERT_TRUE(AreaGet(Rt().values, first + static_cast<std::uint32_t>(m.cell), &v));
        EXPECT_EQ(v, static_cast<std::int32_t>(symbol)) << m.name;
        EXPECT_EQ(SymWord(symbol, symw::kProcKind), -handle) << m.name;
        EXPECT_EQ(SymWord(symbol + 9, 1), m.kind == 1 ? kBlockProcedure : kBlockMethod) << m.name;
        const std::int32_t entry_at = SymWord(symbol, symw::kProcEntry);
        EXPECT_EQ(SymWord(symbol + 9, 6), entry_at) << m.name;
        EXPECT_NE(CodeWord(static_cast<std::uint32_t>(entry_at)), 0) << "its first statement";
    }
    // The last variable's cell follows the parameter's; the step's initial
    // value stays in the first.
    const std::uint32_t last = le::Get32(o.data() + 15 + 13 + 15 + 16 + 1 + 4 + 1 + 1);
    EXPECT_EQ(SymWord(last, symw::kVarDataAddress), static_cast<std::int32_t>(first + 4));
    std::int32_t v = 0;
    ASSERT_TRUE(AreaGet(Rt().values, first, &v));
    EXPECT_EQ(v, 3);
    // The bodies lie between the lines: reset's begins behind bump's END.
    EXPECT_GT(SymWord(reset, symw::kProcEntry), SymWord(bump, symw::kProcEntry));
    EXPECT_EQ(CodeWord(static_cast<std::uint32_t>(SymWord(reset, symw::kProcEntry)) - 1), 50)
        << "bump's END";
}

// Refused members: the block is abandoned and the next line is a statement
// again; a DEFINE inside a member's body is refused and the block waits on.
TEST_F(DefScreenTest, RefusedMembersAndDefinesInsideABody) {
    ASSERT_EQ(Lines({"define variable hits, type=integer"}), 0) << Screen();
    const struct {
        std::vector<std::string> lines;
        int error;
    } cases[] = {
        {{"define datasource d", "define procedure"}, kErrDefNameExpected},
        {{"define datasource d", "define method 7"}, kErrDefNameExpected},
        {{"define datasource d", "define procedure p q"}, kErrDefExtraWords},
        {{"define datasource d", "define method hits"}, 150},
        {{"define procedure outer", "define datasource d", "define method m"}, 147},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lines(c.lines), c.error) << c.lines.back() << "\n" << Screen();
        EXPECT_FALSE(DefBlockOpen()) << c.lines.back();
        EXPECT_EQ(Find("m", kRefProcedure), 0u);
        FreshLevel();
        ASSERT_EQ(Lines({"end"}), c.lines.front() == "define procedure outer" ? 0 : 290)
            << Screen();
        ASSERT_EQ(Lines(kTypes), 0) << Screen();
    }
    ASSERT_EQ(Lines({"define datasource d", "define method m"}), 0) << Screen();
    EXPECT_EQ(Lines({"define datatype t"}), 288) << Screen();
    EXPECT_EQ(Lines({"define datasource e"}), 288) << Screen();
    EXPECT_TRUE(DefBlockOpen()) << "the datasource waits for the method's END";
    ASSERT_EQ(Lines({"hits = 2", "end", "end"}), 0) << Screen();
    EXPECT_FALSE(DefBlockOpen());
    EXPECT_EQ(Object(kSelObjects, "d").size(), 15u + 1 + 2 + 9);
    EXPECT_EQ(SegFindName(kSelTypes, "t"), 0u);
}

// A screen: the dialog from its datasource, a control whose property takes
// valueof, a WHEN list, and a derived control whose property hides its
// base's.
TEST_F(DefScreenTest, AScreenIsItsDialogAndControlRecords) {
    const std::uint32_t v = Var("v", -1);
    ASSERT_EQ(Lines({"define control dialog",
                     "define properties",
                     "x, datatype = shortvalue, initialvalue = 5",
                     "caption, datatype = underlinedtext",
                     "end",
                     "end",
                     "define control widget",
                     "define properties",
                     "kind, datatype = bytevalue, initialvalue = 42",
                     "left, datatype = shortvalue",
                     "shown, datatype = yesno, initialvalue = yes",
                     "when, datatype = executable",
                     "end",
                     "end",
                     "define widget fancy",
                     "define properties",
                     "shown, datatype = bytevalue",
                     "end",
                     "end",
                     "define screen main",
                     "  caption = \"&Main\"",
                     "  define widget w1",
                     "    left = 300",
                     "    shown = valueof(v)",
                     "    when clicked stop",
                     "    when doubleclicked close screen",
                     "  end",
                     "  define fancy w2",
                     "    shown = 9",
                     "  end",
                     "end main"}),
              0)
        << Screen();
    Bytes want{0, 5, 0};
    Add16(&want, T("\x01Main"));
    want.push_back(2);  // controls
    Add16(&want, T("w1"));
    want.push_back(1);
    want.push_back(0);  // keyword type
    want.push_back(3);  // shown's offset
    Add32(&want, 0x10000u + v);
    want.insert(want.end(), {42, 0x2C, 0x01, 2});
    Add16(&want, 2);  // the WHEN list, first in the area
    Add16(&want, T("w2"));
    want.push_back(0);
    // fancy's own "shown" lies behind widget's fields, which keep their
    // defaults (the type byte 42 first).
    want.insert(want.end(), {42, 0, 0, 2, 0, 0, 9});
    EXPECT_EQ(Object(kSelScreens, "main"), want);
    const SegTables* t = SegSlot(0);
    const std::uint8_t* action = t->rt->arena.At(t->action, t->action_used);
    EXPECT_EQ(Bytes(action + 2, action + t->action_used), (Bytes{1, 2, 4, 5, 0}));
}

TEST_F(DefScreenTest, AScreenWithoutControlsEndsWithACountOfZero) {
    ASSERT_EQ(Lines({"define control dialog", "define properties",
                     "w, datatype = longvalue, initialvalue = 70000", "end", "end",
                     "define screen bare", "end"}),
              0)
        << Screen();
    EXPECT_EQ(Object(kSelScreens, "bare"), (Bytes{0, 0x70, 0x11, 1, 0, 0}));
}

TEST_F(DefScreenTest, FoldersAndTheListBoxHaveTheirFixedLayouts) {
    ASSERT_EQ(Lines({"define control dialog",
                     "end",
                     "define screen f",
                     "define folders tabs",
                     "coordinates [1 2 300 100]",
                     "tabselected = 2",
                     "alignment = left",
                     "item \"&One\"",
                     "when clicked stop",
                     "item \"T&wo\"",
                     "end",
                     "define multicolumnlistbox grid",
                     "tabstop = yes",
                     "tabstop = 3",
                     "borderstyle = single",
                     "coordinates [10 20 200 100]",
                     "fontcolor = red",
                     "column \"&Name\"",
                     "columnwidth = 80",
                     "align = right",
                     "end",
                     "end"}),
              0)
        << Screen();
    Bytes want{0, 2};
    Add16(&want, T("tabs"));
    want.insert(want.end(), {0, 9});
    for (int v : {1, 2, 300, 100})
        Add16(&want, v);
    want.insert(want.end(), {0, 2, 0, 0, 0, 2, 0, 2, 2, 2});
    want.insert(want.end(), {16, 2, 4, 1, 'O', 'n', 'e', 2, 0, 4, 2, 'T', 'w', 'o', 0, 0, 0});
    Add16(&want, T("grid"));
    want.insert(want.end(), {0, 17});
    Add16(&want, 8 | 16);
    for (int v : {10, 20, 200, 100, 0})
        Add16(&want, v);
    want.insert(want.end(), {0, 0, 0, 0, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2});
    Add16(&want, 0);
    Add16(&want, 0);
    Add32(&want, 0);
    want.insert(want.end(), {21, 1, 5, 1, 'N', 'a', 'm', 'e', 80, 0, 3});
    Add32(&want, 0);
    Add32(&want, 0);
    Add16(&want, 0);
    want.push_back(0);
    EXPECT_EQ(Object(kSelScreens, "f"), want);
}

// Each refusal: its error; the screen's entry, when made, keeps length 0
// and the segment's used size stays.
TEST_F(DefScreenTest, EachRefusalGivesItsErrorAndAddsNothing) {
    const std::vector<std::string> dialog = {"define control dialog",
                                             "define properties",
                                             "x, datatype = shortvalue",
                                             "y, datatype = yesno",
                                             "end",
                                             "end",
                                             "define datasource loose",
                                             "end"};
    const struct {
        std::vector<std::string> lines;
        int error;
    } cases[] = {
        {{"define screen s"}, kErrDefNoDialog},
        {{"define screen s x"}, kErrDefExtraWords},
        {{"@", "define screen s", "define loose l"}, kErrDefNotControl},
        {{"@", "define screen s", "define control"}, kErrDefControlName},
        {{"@", "define screen s", "define nothing n"}, kErrDefBadTarget},
        {{"@", "define screen s", "define vscrollbar v"}, kErrDefBadTarget},
        {{"@", "define screen s", "define 12 n"}, kErrDefBadTarget},
        {{"@", "define screen s", "define dialog"}, kErrDefControlName},
        {{"@", "define screen s", "width = 3"}, kErrDefBadTarget},
        {{"@", "define screen s", "x 3"}, kErrDefCharMissing},
        {{"@", "define screen s", "x = a"}, kErrDefBadCount},
        {{"@", "define screen s", "x = 70000"}, kErrDefBadCount},
        {{"@", "define screen s", "x = 3 4"}, kErrDefExtraWords},
        {{"@", "define screen s", "y = maybe"}, kErrDefNotKeyword},
        {{"@", "define screen s", "x = valueof v"}, kErrDefListOpen},
        {{"@", "define screen s", "x = valueof(nothing)"}, kErrDefNotFound},
        {{"@", "define screen s", "define dialog d", "end", "x = 1"}, kErrDefBadTarget},
        {{"@", "define screen s", "define folders f", "when clicked stop"}, kErrDefBadTarget},
        {{"@", "define screen s", "define folders f", "alignment = middle"}, kErrDefNotKeyword},
        {{"@", "define screen s", "define folders f", "coordinates [1 2 3]"}, kErrDefBadCount},
        {{"@", "define screen s", "define folders f", "coordinates 1 2 3 4"}, kErrDefListOpen},
        {{"@", "define screen s", "define multicolumnlistbox m", "columnwidth = 3"},
         kErrDefBadTarget},
        {{"@", "define screen s", "define multicolumnlistbox m", "popupmenu = none"},
         kErrDefNotFound},
        {{"define datasource d", "define properties",
          "a, datatype = bytevalue, initialvalue = 1, baseproperty = a"},
         kErrDefBaseAfterInitial},
        {{"define datasource d", "define properties", "a, baseproperty = b"}, kErrDefExtraWords},
        {{"define datasource d", "define properties", "a, datatype = nothing"}, kErrDefExtraWords},
        {{"define datasource d", "define properties", "a, datatype = shortvalue(0)"},
         kErrDefBadCount},
        {{"define datasource d", "colour = red"}, kErrDefBadTarget},
        {{"define datasource d", "define thing t"}, kErrDefNotKeyword},
        {{"define datasource d", "define variable"}, kErrDefNameExpected},
        {{"define datasource d", "define variable v", "datatype = nothing"}, kErrDefNotKeyword},
        {{"define datasource d", "define variable v", "datatype integer"}, kErrDefCharMissing},
        {{"define datasource d", "define variable v", "datatype = yesno", "initialvalue = maybe"},
         kErrDefNotKeyword},
        {{"define datasource d x"}, kErrDefExtraWords},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<std::string> lines = c.lines;
        if (lines.front() == "@") {
            lines.erase(lines.begin());
            lines.insert(lines.begin(), dialog.begin(), dialog.end());
        }
        const std::uint32_t used_before = SegSlot(0)->directory_used;
        std::uint32_t used = used_before;
        ClearScreen();
        int error = 0;
        for (const std::string& l : lines) {
            used = SegSlot(0)->directory_used;
            error = Lines({l});
            if (error != 0) break;
        }
        EXPECT_EQ(error, c.error) << lines.back() << "\n" << Screen();
        EXPECT_FALSE(DefBlockOpen()) << lines.back();
        EXPECT_EQ(SegSlot(0)->directory_used, used) << lines.back();
        if (SegFindName(kSelScreens, "s") != 0) {
            EXPECT_EQ(SlotLength(kSelScreens, "s"), 0) << lines.back();
        }
        (void)used_before;
        // The next line is an ordinary statement again.
        const std::string set = {'q', static_cast<char>('a' + n / 26),
                                 static_cast<char>('a' + n % 26)};
        ++n;
        EXPECT_EQ(Lines({"define set " + set + "(3)"}), 0) << lines.back();
        FreshLevel();
        ASSERT_EQ(Lines(kTypes), 0) << Screen();
    }
}

// Preferences from the description's table: a keyword of "color" and of
// "fonttype" into their bytes, a list of bitmaps, an integer; the block
// as long as the table says; a word of another data type refused.
TEST_F(DefScreenTest, PreferencesFillTheBlockAtTheTablesOffsets) {
    ASSERT_EQ(Lines({"define datatype fonttype", "system", "sans", "end",
                     "define datatype fontweight", "normal", "bold", "end"}),
              0);
    ASSERT_EQ(Lines({"define preferences look", "font = sans", "menuweight = bold",
                     "menumargin = 7", "end look"}),
              0)
        << Screen();
    Bytes want(140, 0);
    want[50] = 2;
    want[65] = 2;
    want[69] = 7;
    EXPECT_EQ(Object(kSelPreferences, "look"), want);
    const struct {
        std::vector<std::string> lines;
        int error;
    } cases[] = {
        {{"define preferences p x"}, kErrDefBadCount},
        {{"define preferences p", "colour = red"}, kErrDefBadTarget},
        {{"define preferences p", "font = red"}, kErrDefNotKeyword},
        {{"define preferences p", "font red"}, kErrDefCharMissing},
        {{"define preferences p", "menumargin = 300"}, kErrDefBadCount},
        {{"define preferences p", "checkon = nothing"}, kErrDefNotFound},
        {{"define preferences p", "choiceimages = a"}, kErrDefListOpen},
        {{"define preferences p", "font = sans more"}, kErrDefExtraWords},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lines(c.lines), c.error) << c.lines.back() << "\n" << Screen();
        EXPECT_FALSE(DefBlockOpen());
    }
    EXPECT_EQ(SlotLength(kSelPreferences, "p"), 0);
}

// Without the description's table there are no preferences.
TEST_F(DefScreenTest, PreferencesWithoutTheirTableGiveError227) {
    LangDescription bare = lang_;
    le::Put16(bare.image.data() + 2 * kLwQualifiedNames, 0);
    LangSetLoaded(&bare, file_);
    EXPECT_EQ(Lines({"define preferences p"}), kErrDefNoPreferences) << Screen();
    EXPECT_EQ(SegFindName(kSelPreferences, "p"), 0u) << "nothing is made";
    LangSetLoaded(&lang_, file_);
}

}  // namespace
