// The interface source emitter against the DEFINE compiler: a segment
// compiled from source, written back as source and compiled again in a
// fresh program is the same segment byte for byte (its directory, text
// table, action strings, and the code, symbol and value words its
// definitions took); and what the emitter writes is a fixed point.
//
// What cannot round-trip, and why:
//   - a 1-bit bitmap: its object keeps the file's own header, which no
//     source line can give;
//   - a page of a text-mode menu without popup windows that no ACTION
//     names: such a menu keeps no page count, and the pages are read as
//     far as the ACTIONs name them;
//   - a text-mode menu's line whose trailing blanks were stored (a
//     VARIABLE menu's): a written line ends with its last non-blank;
//   - a property default that is a WHEN list of more than one action: a
//     property line takes one;
//   - a keyword value that is none of its data type's keywords (0 where
//     the default is not);
//   - text-mode windows and menus defined after other DEFINE groups: they
//     are written before them (a procedure may name them), so their
//     symbols come first.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/defs/def_image.h"
#include "compiler/defs/def_textmode.h"
#include "compiler/tests/interface_defs_fixture.h"
#include "compiler/tests/interface_source.h"
#include "compiler/writers/emit_interface.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/tests/bmp_writer.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/file_units.h"
#include "runtime/segments/segment_store.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The lines of a text, each with its comment (";*") cut off.
std::vector<std::string> SourceOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t comment = line.find(";*");
        if (comment != std::string::npos) line.erase(comment);
        lines.push_back(line);
    }
    return lines;
}

// The lines of the base interface library's file `name`.
std::vector<std::string> LibraryFile(const std::string& name) {
    std::ifstream in(std::string(PEL_INTERFACE_LIBRARY) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return SourceOf(text.str());
}

// The lines of a written source file between its opening of the segment and
// its "end program", which the segment store runs.
std::vector<std::string> Body(const std::string& written) {
    std::vector<std::string> lines = SourceOf(written);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2) return {};
    EXPECT_EQ(lines.front(), "open segment \"t.vxc\", status = new");
    EXPECT_EQ(lines.back(), "end program");
    return std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
}

class EmitSource : public ifdeftest::InterfaceDefs {
  protected:
    void SetUp() override {
        InterfaceDefs::SetUp();
        CommandCalls.TwdCompile = TwdCompile;
        Runtime& rt = Rt();
        symbols_ = rt.symbols.used;
        values_ = rt.values.used;
        code_ = rt.emit_index;
    }
    void TearDown() override {
        for (const std::string& f : files_)
            std::remove(f.c_str());
        InterfaceDefs::TearDown();
    }

    // Everything a compiled definition leaves.
    struct Image {
        Bytes directory, texts, actions, code, symbols, values;
    };
    Image Snapshot() const {
        const Runtime& rt = Rt();
        const Arena& a = rt.arena;
        auto bytes = [&](std::uint32_t at, std::uint32_t n) {
            const std::uint8_t* p = n == 0 ? nullptr : a.At(at, n);
            return p ? Bytes(p, p + n) : Bytes();
        };
        std::uint32_t texts = 0;
        a.Get32(level_.cells, &texts);
        Image im;
        im.directory = bytes(level_.directory, level_.directory_used);
        im.texts = bytes(level_.cells, texts * 4);
        im.actions = bytes(level_.action, level_.action_used);
        im.code = bytes(rt.code.Offset(code_), (rt.emit_index - code_) * 4);
        im.symbols = bytes(rt.symbols.Offset(symbols_), (rt.symbols.used - symbols_) * 4);
        im.values = bytes(rt.values.Offset(values_), (rt.values.used - values_) * 4);
        return im;
    }

    // A fresh program on a fresh segment, as a new session has them.
    void Restart() {
        Runtime& rt = Rt();
        FreshLevel();
        CpResetProgram();
        for (std::uint32_t i = code_; i < rt.code.capacity; ++i)
            AreaPut(rt.code, i, 0);
        for (std::uint32_t i = symbols_; i < rt.symbols.used; ++i)
            AreaPut(rt.symbols, i, 0);
        for (std::uint32_t i = values_; i < rt.values.used; ++i)
            AreaPut(rt.values, i, 0);
        rt.emit_index = code_;
        rt.symbols.used = symbols_;
        rt.values.used = values_;
        Rt().suspend_code = kSuspendNextStatement;
    }

    // Compiles `source` in a fresh program, writes it back, compiles what
    // was written in another and requires the same image; then the
    // writing again must give the same text. Gives the written text.
    std::string RoundTrip(const std::vector<std::string>& source) {
        Restart();
        EXPECT_EQ(Lines(source), 0) << Screen();
        const Image first = Snapshot();
        const std::string written = EmitInterfaceText("t");
        const std::vector<std::string> lines = Body(written);
        Restart();
        EXPECT_EQ(Lines(lines), 0) << Screen() << "\n" << written;
        const Image second = Snapshot();
        EXPECT_EQ(first.directory, second.directory) << written;
        EXPECT_EQ(first.texts, second.texts) << written;
        EXPECT_EQ(first.actions, second.actions) << written;
        EXPECT_EQ(first.code, second.code) << written;
        EXPECT_EQ(first.symbols, second.symbols) << written;
        EXPECT_EQ(first.values, second.values) << written;
        EXPECT_EQ(EmitInterfaceText("t"), written);
        return written;
    }

    // `source` compiled in a fresh program and written back.
    std::string Written(const std::vector<std::string>& source) {
        Restart();
        EXPECT_EQ(Lines(source), 0) << Screen();
        return EmitInterfaceText("t");
    }

    // A bitmap file that the test removes.
    std::string BitmapFile(const std::string& name, const Bytes& bytes) {
        const std::string path = ::testing::TempDir() + "emit_" + name + ".bmp";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        files_.push_back(path);
        return path;
    }

    std::uint32_t symbols_ = 0, values_ = 0, code_ = 0;
    std::vector<std::string> files_;
};

std::vector<std::string> Library() {
    std::vector<std::string> lines = LibraryFile("tessa.tsf");
    const std::vector<std::string> screens = LibraryFile("screens.tsf");
    lines.insert(lines.end(), screens.begin(), screens.end());
    return lines;
}

TEST_F(EmitSource, TheBaseLibraryComesBackByteForByte) {
    const std::string text = RoundTrip(Library());
    // Spot checks of what the library's screens are written as.
    EXPECT_NE(text.find("define screen scrnprojectmanager\n"
                        "   coordinates [-1 -1 400 300]\n"
                        "   caption = \"Projects\"\n"
                        "   screenkind = 4\n"
                        "   define frame projects\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("   controltype, datatype = bytevalue, initialvalue = 13\n"),
              std::string::npos);
}

// One definition of every kind the emitter writes, beside the library.
TEST_F(EmitSource, EveryKindComesBackByteForByte) {
    const std::string four =
        BitmapFile("four", bmptest::MakeBmp(3, 2, 4, bmptest::StandardPalette(), [](int x, int y) {
                       return static_cast<std::uint32_t>(x + 5 * y);
                   }));
    const std::string eight =
        BitmapFile("eight", bmptest::MakeBmp(5, 3, 8, bmptest::StandardPalette(), [](int x, int y) {
                       return static_cast<std::uint32_t>((x + 7 * y) % 16);
                   }));
    // The title, the text-mode windows and menus and the program's DEFINE
    // groups are written before the objects.
    std::vector<std::string> source = {
        "define program \"A \\\"demo\\\" \\\\ title\"",
        "define window plain (0, 0, 79, 24)",
        "define window note (1, 2, 40, 10, white/navy/bright, full/double/yellow, red, green, "
        "cyan/black/blink) popup",
        // Pages defined in another order than their ACTIONs name them.
        "define menu tmain prompt = off, justify = right",
        "  Main menu",
        "  ----------",
        "  \\Open\\  \\Quit\\   @Help",
        "",
        "end",
        "field 1 select = o help = 7 action = 3",
        "  Opens a file",
        "      indented   more",
        "field 2 action = sub",
        "field 3 action = other select = ?",
        "menu other",
        "~Back~",
        "end",
        "field 1 action = tmain",
        "menu sub",
        "@Yes@ @No@",
        "END",
        "end",
        "define menu pop popup = note, plain, prompt = on",
        "\\A\\ \\B\\",
        "end",
        "field 1 action = two",
        "field 2 action = one",
        "menu one",
        "x",
        "end",
        "menu two",
        "y",
        "end",
        "end",
        // An ACTION's name overwritten by a later ACTION still takes its
        // page number.
        "define menu over",
        "\\Go\\",
        "end",
        "field 1 action = ghost action = real",
        "menu real",
        "r",
        "end",
        "menu ghost",
        "g",
        "end",
        "end",
        "define menu whole variable",
        "\\Name\\ here",
        "  x    y",
        "end",
        "end",
        "DEFINE SET",
        "   rows(3)",
        "END",
        "DEFINE VARIABLE",
        "   x, TYPE=Integer",
        "   t, TYPE=String(20)",
        "END",
        "DEFINE PROCEDURE shows",
        "   CLEAR (x, rows)",
        "END",
    };
    const std::vector<std::string> library = Library();
    source.insert(source.end(), library.begin(), library.end());
    const std::vector<std::string> every = emitsource::EveryKind("", true);
    source.insert(source.end(), every.begin(), every.end());
    const std::vector<std::string> kinds = {
        "define bitmap",
        "   four \"" + four + "\"",
        "   eight \"" + eight + "\"",
        "end",
        "define preferences prefs",
        "   font = sans",
        "   menumargin = 4",
        "   choiceimages [dot dot four dot]",
        "end prefs",
    };
    source.insert(source.end(), kinds.begin(), kinds.end());
    const std::string text = RoundTrip(source);
    for (const char* part :
         {"define program \"A \\\"demo\\\" \\\\ title\"\n", "define window note (1, 2, 40, 10, ",
          "define picture four\n", "define picture eight\n", "   define fancy shiny\n",
          "   define folders tabs\n", "   define multicolumnlistbox grid\n",
          "      beep  \"makes a sound\"\n", "      value = valueof(rec.mood)\n",
          "DEFINE PROCEDURE shows\n   CLEAR (x, rows)\n", "      variable = x\n",
          "   define procedure bump\n      CLEAR (x, rows)\n   end\n   define method zero\n   "
          "end\n",
          "         when rightclicked do shows\n",
          "      \"show\" \"value\" x [ \"twice\" | 'times' n ]... ( * | y )\n",
          // The pages named by number, in the order the compiler numbers
          // them; the fields marked again.
          "define menu tmain prompt = off justify = right\n  Main menu\n  ----------\n"
          "  \\Open\\  \\Quit\\   \\Help\\\n\nend\n"
          "field 1 help = 7 action = 3 select = O\n  Opens a file\n      indented   more\n"
          "field 2 action = page2\nfield 3 action = page3 select = ?\nmenu page2\n",
          "define menu pop popup = note, plain, prompt = on\n",
          "menu page3\nx\nend\nmenu page2\ny\n",
          "define menu over\n\\Go\\\nend\nfield 1 action = page2 action = page3\n",
          "define menu whole variable\n\\Name\\ here\n  x    y\nend\nend\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

// Objects are written where they were defined among the program's own
// definitions: a datasource between the variables whose cells lie before
// and after its own, a screen before a procedure defined after it (which
// may open it). Written after every DEFINE group, the datasource would
// take other cells.
TEST_F(EmitSource, ObjectsComeBackAmongTheDefinitionsTheyWereDefinedBetween) {
    std::vector<std::string> source = Library();
    source.insert(
        source.end(),
        {"DEFINE VARIABLE", "   a, TYPE=Integer", "END", "define datasource store",
         "   define variable total", "      datatype = integer", "   end total", "end store",
         "DEFINE VARIABLE", "   b, TYPE=Integer", "END", "define screen pick",
         "   caption = \"Pick\"", "end pick", "DEFINE PROCEDURE opens", "   b = 1", "END"});
    const std::string text = RoundTrip(source);
    std::size_t at = 0;
    for (const char* part :
         {"   a, TYPE=Integer\n", "define datasource store\n", "   b, TYPE=Integer\n",
          "define screen pick\n", "DEFINE PROCEDURE opens\n"}) {
        const std::size_t found = text.find(part, at);
        EXPECT_NE(found, std::string::npos) << part << " after " << at << "\n" << text;
        at = found == std::string::npos ? at : found;
    }
}

// The DEFINE groups' names are written in lower case as the objects' are,
// whatever the runtime's setting, which is left as it was.
TEST_F(EmitSource, NamesAreWrittenInLowerCaseWhateverTheSetting) {
    std::vector<std::string> source = Library();
    source.insert(source.end(),
                  {"DEFINE VARIABLE", "   Nbr, TYPE=Integer", "END", "DEFINE PROCEDURE Bump",
                   "   Nbr = Nbr + 1", "END", "define screen S", "   define textfield F",
                   "      variable = Nbr", "   end F", "end S"});
    Restart();
    ASSERT_EQ(Lines(source), 0) << Screen();
    for (const bool lower : {false, true}) {
        Rt().lower_case_names = lower;
        const std::string text = EmitInterfaceText("t");
        EXPECT_NE(text.find("DEFINE VARIABLE\n   nbr, TYPE=Integer\n"), std::string::npos) << text;
        EXPECT_NE(text.find("DEFINE PROCEDURE bump\n   nbr = nbr + 1\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("      variable = nbr\n"), std::string::npos) << text;
        EXPECT_EQ(Rt().lower_case_names, lower);
    }
}

// The text ends with the entry procedure the main segment names once the
// program is written as the main segment, not with the procedure that is
// running (code word 0).
TEST_F(EmitSource, TheMainSegmentsEntryProcedureEndsTheText) {
    Restart();
    ASSERT_EQ(Lines({"DEFINE VARIABLE", "   x, TYPE=Integer", "END", "DEFINE PROCEDURE start",
                     "   x = 1", "END", "DEFINE PROCEDURE other", "   x = 2", "END"}),
              0)
        << Screen();
    const std::string file = ::testing::TempDir() + "emit_entry.vxc";
    files_.push_back(file);
    std::unique_ptr<IfsConfig, void (*)(IfsConfig*)> config(IfsConfigCreate(0, 0), IfsConfigFree);
    Rt().store_config = config.get();
    CompilerCalls.CmpLookupName = CmpLookupName;
    ASSERT_EQ(UnitCreateBlock(1, file.c_str()), 0);
    AreaPut(Rt().code, 0, SymName(Find("other", 5)));
    auto end_program = [](const std::string& tail) {
        Runtime& rt = Rt();
        std::snprintf(rt.line, sizeof rt.line, "%s", tail.c_str());
        rt.line_length = static_cast<int>(tail.size());
        rt.scan_position = 0;
        SegSetStatementKind(3);
        SegStoreOp(0);
        EXPECT_EQ(rt.error, 0) << tail;
    };
    EXPECT_TRUE(EmitInterfaceText("t").ends_with("\nend program\n"));
    end_program(", DO(start)");
    const std::string text = EmitInterfaceText("t");
    EXPECT_TRUE(text.ends_with("\nend program, do(start)\n")) << text;
    end_program("");
    EXPECT_TRUE(EmitInterfaceText("t").ends_with("\nend program\n"));
    AreaPut(Rt().code, 0, 0);
    EXPECT_EQ(UnitClose(1), 0);
    Rt().store_config = nullptr;
}

TEST_F(EmitSource, ASmallSegmentIsWrittenSo) {
    Restart();
    ASSERT_EQ(Lines({"define datatype Shade", "Light", "dark", "end", "define picture px",
                     "picturesize (3, 2)", "pictureimage", "01f", "a 9", "end", "define pulldown m",
                     "item \"&Go\\tF5\"", "checkmark = yes", "when clicked stop", "end"}),
              0)
        << Screen();
    // A 3-pixel row is stored in 4 bytes and written as 3 digits, the top
    // row first; a blank is colour 8.
    EXPECT_EQ(EmitInterfaceText("g"),
              "open segment \"g.vxc\", status = new\n"
              "\n"
              "define datatype Shade\n"
              "   Light\n"
              "   dark\n"
              "end Shade\n"
              "\n"
              "define picture px\n"
              "   picturesize [3 2]\n"
              "   pictureimage =\n"
              "01F\n"
              "A89\n"
              "end px\n"
              "\n"
              "define pulldown m\n"
              "   item \"&Go\\tF5\"\n"
              "      checkmark = yes\n"
              "      when clicked stop\n"
              "end m\n"
              "\n"
              "end program\n");
}

// Source as a user writes it: any case, commas, clauses in any order,
// attributes where the compiler takes them. One round makes it canonical.
TEST_F(EmitSource, HandWrittenSourceReachesAFixedPointAfterOneRound) {
    std::vector<std::string> source = Library();
    const std::vector<std::string> mine = {
        "define window W1 (0, 0, 20, 5)",
        "Define Menu Pick Justify = Right, Prompt = Off",
        "   Pick one:",
        "  \\Red\\   \\Blue\\",
        "END",
        "Field 2, Action = More, Select = b",
        "   The blue one",
        "MENU More",
        "~Back",
        "end",
        "END",
        "DEFINE DATATYPE Size",
        "  Small",
        "",
        "  Large",
        "END",
        "DEFINE PULLDOWN Bar",
        "  Cascade \"&Edit\"",
        "    Separator = Yes",
        "    Item 'Cu&t\\tCtrl+X'",
        "    Enabled = Yes",
        "    WHEN Clicked DO COMMAND \"cut\"",
        "  END",
        "END Bar",
        "DEFINE DATASOURCE Store",
        "  DEFINE VARIABLE Total",
        "    InitialValue = 3",
        "  END",
        "  DEFINE PROPERTIES",
        "    Size, DataType = Size, InitialValue = Large",
        "  END",
        "  DataSource = control",
        "END",
        "DEFINE SCREEN Main",
        "  Caption = \"Main & more\"",
        "  ScreenKind = 4",
        "  Coordinates [1, 2, 3, 4]",
        "  DEFINE STATIC Hello",
        "    Caption = \"&Hi\"",
        "    Coordinates [-1, 0, 10, 10]",
        "    Visible = Yes",
        "  END",
        "  DEFINE FOLDERS Pages",
        "    Item \"A\"",
        "    Coordinates [0, 0, 5, 5]",
        "    Visible = No",
        "  END",
        "END Main",
    };
    source.insert(source.end(), mine.begin(), mine.end());
    const std::string first = Written(source);
    EXPECT_EQ(Written(Body(first)), first);
}

TEST_F(EmitSource, TheSourceFileIsWrittenWithItsExtensionOrNotAtAll) {
    Restart();
    ASSERT_EQ(Lines({"define datatype d", "one", "end"}), 0) << Screen();
    const std::string base = ::testing::TempDir() + "emit_out";
    files_.push_back(base + ".tsf");
    EmitInterfaceSource(base.c_str(), static_cast<int>(base.size()), kEmitSource);
    EXPECT_EQ(Rt().error, 0);
    std::ifstream in(base + ".tsf", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), EmitInterfaceText(base));

    const std::string bad = ::testing::TempDir() + "no_such_directory/x";
    EmitInterfaceSource(bad.c_str(), static_cast<int>(bad.size()), kEmitSource);
    EXPECT_EQ(Rt().error, 705);
    Rt().error = 0;
}

TEST_F(EmitSource, WhatCannotBeWrittenIsMarkedAndTheRestStillCompiles) {
    const std::string one =
        BitmapFile("one", bmptest::MakeBmp(10, 2, 1, {0x000000, 0xFFFFFF}, [](int x, int y) {
                       return static_cast<std::uint32_t>((x + y) % 2);
                   }));
    const std::string text =
        Written({"define bitmap", "mono \"" + one + "\"", "end", "define menu m", "  \\Go\\", "end",
                 "end", "define variable", "v", "end", "define datatype after", "x", "end"});
    EXPECT_NE(text.find(";* mono: a 1-bit bitmap"), std::string::npos) << text;
    EXPECT_NE(text.find("define menu m\n  \\Go\\\nend\nend\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DEFINE VARIABLE\n   v\n"), std::string::npos) << text;
    EXPECT_NE(text.find("define datatype after\n"), std::string::npos) << text;
    const std::vector<std::string> body = Body(text);
    Restart();
    EXPECT_EQ(Lines(body), 0) << Screen() << text;
}

// A text-mode menu whose pages lie outside the symbol table is a line that
// says so; the rest is written.
TEST_F(EmitSource, AMenuWhosePagesCannotBeReadIsMarked) {
    Restart();
    ASSERT_EQ(Lines({"define menu m", "\\Go\\", "end", "end", "define variable", "v", "end"}), 0)
        << Screen();
    std::int32_t menu = 0;
    AreaGet(Rt().code, 18, &menu);
    ASSERT_GT(menu, 0);
    SetSymWord(static_cast<std::uint32_t>(menu), 4, static_cast<std::int32_t>(Rt().symbols.used));
    const std::string text = EmitInterfaceText("t");
    EXPECT_NE(text.find(";* menu m: its pages cannot be read\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("define menu"), std::string::npos) << text;
    EXPECT_NE(text.find("DEFINE VARIABLE\n   v\n"), std::string::npos) << text;
    EXPECT_EQ(Rt().error, 537);
    Rt().error = 0;
}

// A damaged text-mode menu reads nothing outside the symbol table: any word
// of its symbol, run-state record and pages set to another value writes
// something.
TEST_F(EmitSource, DamagedMenusAreWrittenWithoutReadingOutsideThem) {
    Restart();
    ASSERT_EQ(
        Lines({"define window w (0, 0, 20, 5)", "define menu m popup = w, w", "\\Go\\ @On@", "end",
               "field 1 select = g action = sub", "  goes", "menu sub", "~x~", "end", "end"}),
        0)
        << Screen();
    std::int32_t menu = 0;
    AreaGet(Rt().code, 18, &menu);
    ASSERT_GT(menu, 0);
    const std::string whole = EmitInterfaceText("t");
    for (std::uint32_t at = static_cast<std::uint32_t>(menu); at < Rt().symbols.used; ++at) {
        std::int32_t kept = 0;
        AreaGet(Rt().symbols, at, &kept);
        for (std::int32_t v : {0, -1, 1, 0x7FFFFFFF, 0x09090909, 255}) {
            AreaPut(Rt().symbols, at, v);
            EXPECT_FALSE(EmitInterfaceText("t").empty());
        }
        AreaPut(Rt().symbols, at, kept);
        Rt().error = 0;
    }
    EXPECT_EQ(EmitInterfaceText("t"), whole);
}

// A damaged object is written as far as it can be read: any byte of any
// object set to 0 or 255 writes something and reads nothing outside.
TEST_F(EmitSource, DamagedObjectsAreWrittenWithoutReadingOutsideThem) {
    Restart();
    ASSERT_EQ(Lines({"define datasource control",
                     "end",
                     "define control dialog",
                     "define properties",
                     "w, datatype = shortvalue",
                     "end",
                     "end",
                     "define control box",
                     "define properties",
                     "t, datatype = bytevalue, initialvalue = 5",
                     "c, datatype = shortvalue(2)",
                     "m, datatype = menu",
                     "when, datatype = executable",
                     "end",
                     "end",
                     "define pulldown p",
                     "cascade \"&A\"",
                     "item \"b\\tB\"",
                     "when clicked stop",
                     "end",
                     "end",
                     "define screen s",
                     "w = 3",
                     "define box one",
                     "c [1 2]",
                     "m = p",
                     "when clicked do command \"x\"",
                     "end",
                     "define folders f",
                     "item \"&x\"",
                     "end",
                     "define multicolumnlistbox g",
                     "column \"c\"",
                     "end",
                     "end",
                     "define interface i",
                     "define operations cnv",
                     "go \"d\"",
                     "end",
                     "define statements",
                     "\"a\" x [y]...",
                     "emissions:",
                     "emit (1 x go)",
                     "end",
                     "end",
                     "end"}),
              0)
        << Screen();
    const std::string whole = EmitInterfaceText("t");
    Arena& a = Rt().arena;
    std::uint8_t* dir = a.At(level_.directory, level_.directory_used);
    ASSERT_NE(dir, nullptr);
    const std::uint32_t header = le::Get16(dir);
    for (std::uint32_t at = header; at < level_.directory_used; ++at) {
        const std::uint8_t kept = dir[at];
        for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{255}}) {
            dir[at] = v;
            EXPECT_FALSE(EmitInterfaceText("t").empty());
        }
        dir[at] = kept;
        Rt().error = 0;
    }
    EXPECT_EQ(EmitInterfaceText("t"), whole);
}

}  // namespace
