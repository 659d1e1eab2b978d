// The base interface library (interface/library/) typed into the real
// command loop: every control datasource puts each field where its
// constructor reads it (the record tables of interface/controls/), the
// dialog's where the screens read the header, and the screens the runtime
// opens by name open. A screen written in source with one control of every
// type built matches the picture of the same screen built record by record.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "compiler/defs/def_property.h"
#include "compiler/lexer/lexer.h"
#include "compiler/syntax/syntax.h"
#include "compiler/tests/interface_defs_fixture.h"
#include "interface/controls/control_records.h"
#include "interface/controls/control_types.h"
#include "interface/engines/eng_cmd.h"
#include "interface/events/events.h"
#include "interface/lists/list_sources.h"
#include "interface/pane_controls/column_list.h"
#include "interface/pane_controls/pane_control_types.h"
#include "interface/panes/list_pane.h"
#include "interface/panes/pane_manager.h"
#include "interface/panes/text_pane.h"
#include "interface/screens/screens.h"
#include "interface/tests/library_source.h"
#include "platform/tests/canvas_windows.h"
#include "platform/tests/picture_check.h"
#include "platform/window/main_window.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/vm/job_codes.h"
#include "runtime/vm/opcodes.h"

namespace {

// AddGlobalTestEnvironment must be called before RUN_ALL_TESTS starts, which a namespace-scope
// initializer brings about without a main of its own. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may delete it through g_env.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using libtest::SourceLines;

// The library is typed in anew for each test, so what a test adds to the definitions sits beside
// the library's own names: a screen called "main" or "panel" must not clash with one the two files
// define.
class LibraryTest : public ifdeftest::InterfaceDefs {
  protected:
    // The base fixture is set up first, as Lines needs its command loop. A file that gives an
    // error ends this method at once, and GoogleTest then skips the test body but still calls
    // TearDown. Only this method is left early, not a derived SetUp that called it, so the derived
    // fixtures call it as their last step.
    void SetUp() override {
        InterfaceDefs::SetUp();
        for (const char* file : {"tessa.tsf", "screens.tsf"})
            ASSERT_EQ(Lines(SourceLines(file)), 0) << file << "\n" << Screen();
    }
};

// Where a datasource's properties put their values: {offset, width} of each
// element, in the order of the table.
struct Element {
    // Counted in bytes from the start of the control's record, as are the offsets in the RecField
    // tables it is compared with.
    int offset;
    int width;
};
// Flattens the keyword list of a property table. The list opens with a byte that counts its
// entries, and each entry opens with a byte holding its own length, so the walk starts at 1 and
// steps from length to length. The table must hold the count and each entry whole.
std::vector<Element> Elements(std::span<const std::uint8_t> table) {
    std::vector<Element> out;
    const std::span<const std::uint8_t> list = table.subspan(kPtKeywords);
    std::size_t at = 1;
    for (int i = 0; i < list[0]; ++i) {
        // The value bytes close the entry, so they are found by counting back from its end. What
        // stands before them can then be of any length.
        const std::size_t value = at + list[at] - kPtEntryValueBytes;
        // The value's code is halved, rounding up, so codes come in pairs of one width: 1 and 2
        // both give DefValueWidth(1), 3 and 4 both give DefValueWidth(2).
        const int width = DefValueWidth((list[value + 2] + 1) / 2);
        // A property that takes several numbers becomes one element per number, side by side. With
        // offset 4, width 2 and count 3 the elements are {4, 2}, {6, 2} and {8, 2}; a count of 0
        // adds none.
        for (int k = 0; k < list[value + 4]; ++k)
            out.push_back({list[value + 3] + k * width, width});
        // The length counts its own byte too, so adding it lands on the length byte of the next
        // entry.
        at += list[at];
    }
    return out;
}

// The header of a screen description, as the screens read it.
constexpr RecField kDialogFields[] = {
    {kDescX, 2, "x"},
    {kDescY, 2, "y"},
    {kDescWidth, 2, "width"},
    {kDescHeight, 2, "height"},
    {kDescMenuBar, 2, "menu bar"},
    {kDescPopup, 2, "popup menu"},
    {kDescTopArea, 2, "top area"},
    {kDescLeftArea, 2, "left area"},
    {kDescBottomArea, 2, "bottom area"},
    {kDescHScrollWanted, 1, "horizontal scroll bar"},
    {kDescVScrollWanted, 1, "vertical scroll bar"},
    {kDescBackground, 1, "background"},
    {kDescBorder, 1, "border"},
    {kDescCaption, 2, "caption"},
    {kDescEnabled, 1, "enabled"},
    {kDescFontFace, 1, "font face"},
    {kDescFontSize, 1, "font size"},
    {kDescFontStyle, 1, "font style"},
    {kDescByteA, 1, "byte a"},
    {kDescByteB, 1, "byte b"},
    {kDescModal, 1, "modal"},
    {kDescWordA, 1, "word a"},
    {kDescWordB, 1, "word b"},
    {kDescKind, 1, "kind"},
    {kDescScrolledHeight, 2, "scrolled height"},
    {kDescVisible, 1, "visible"},
    {kDescImage, 2, "image"},
    {kDescAction, 2, "action"},
};

// Holds the compiled datasources against the readers' own field tables, so that moving a field in
// a record without moving it in the library source, or the reverse, fails here by name. Most
// checks are EXPECTs, so one run reports every field that is out of place and not just the first.
TEST_F(LibraryTest, EveryDatasourcePutsEachFieldWhereItsReaderTakesIt) {
    // A datasource can have more than one row: listview and editor are checked once against the
    // fields they share with listbox and textfield and once against their own, with the same type
    // and length in both rows.
    const struct {
        const char* name;
        // The number expected in the first byte of the default record.
        int type;
        // The size in bytes of the whole default record, which is also the limit no property may
        // write beyond.
        int length;
        std::span<const RecField> fields;
    } classes[] = {
        {"dialog", 255, kDescHeaderBytes, kDialogFields},
        {"picture", 1, picture_record::kLength, picture_record::kFields},
        {"checkbox", 2, check_box_record::kLength, check_box_record::kFields},
        {"pushbutton", 18, push_button_record::kLength, push_button_record::kFields},
        {"sessionarea", 4, session_area_record::kLength, session_area_record::kFields},
        {"frame", 10, frame_record::kLength, frame_record::kFields},
        {"static", 13, static_record::kLength, static_record::kFields},
        {"receiver", 15, receiver_record::kLength, receiver_record::kFields},
        {"trackbar", 20, track_bar_record::kLength, track_bar_record::kFields},
        {"mousearea", 21, mouse_area_record::kLength, mouse_area_record::kFields},
        {"slider", 23, slider_record::kLength, slider_record::kFields},
        {"listbox", 3, list_box_record::kLength, list_box_record::kFields},
        {"listview", 14, list_view_record::kLength, list_box_record::kFields},
        {"listview", 14, list_view_record::kLength, list_view_record::kFields},
        {"treeview", 22, tree_view_record::kLength, tree_view_record::kFields},
        {"textfield", 8, text_field_record::kLength, text_field_record::kFields},
        {"editor", 16, editor_record::kLength, text_field_record::kFields},
        {"editor", 16, editor_record::kLength, editor_record::kFields},
        {"combobox", 7, combo_box_record::kLength, combo_box_record::kFields},
        {"htmlview", 12, html_view_record::kLength, html_view_record::kFields},
    };
    // SegFindName gives 0 for a name it doesn't find, hence the check before the handle serves as
    // the expected base of each row.
    const std::uint32_t control = SegFindName(kSelObjects, "control");
    ASSERT_NE(control, 0u);
    for (const auto& c : classes) {
        const std::uint32_t handle = SegFindName(kSelObjects, c.name);
        ASSERT_NE(handle, 0u) << c.name;
        // The base is kept as 16 bits and compared with the full handle, so this holds only while
        // the handle of "control" is below 65536.
        EXPECT_EQ(le::Get16(SegEntryData(kSelObjects, handle).data() + kDsBase), control)
            << c.name << " derives from \"control\"";
        const std::span<const std::uint8_t> table = DefPropertyTable(handle);
        // Has to be an ASSERT: the reads below and the subspan in Elements start at fixed places
        // in the table, and a subspan that begins past the end is undefined.
        ASSERT_GE(table.size(), static_cast<std::size_t>(kPtKeywords)) << c.name;
        EXPECT_EQ(le::Get16(table.data() + kPtDefaultLength), c.length) << c.name;
        // Two steps: the table stores where the default record begins, and the byte found there is
        // the control's type.
        EXPECT_EQ(table[le::Get16(table.data() + kPtDefaultOffset)], c.type) << c.name;
        const std::vector<Element> elements = Elements(table);
        for (const RecField& f : c.fields) {
            bool found = false;
            // Offset and width must both agree. One 4-byte property at byte 10 would not do for
            // two 2-byte fields at 10 and 12, although it covers the same bytes.
            for (const Element& e : elements)
                found = found || (e.offset == f.offset && e.width == f.width);
            EXPECT_TRUE(found) << c.name << ": no property puts the " << f.name << " at byte "
                               << int{f.offset} << " (" << int{f.width} << " bytes)";
        }
        // The opposite direction is looser: a property without a field in the table is accepted as
        // long as it ends inside the record. In a record of 22 bytes, a 2-byte element may start
        // at byte 20 but not at 21.
        for (const Element& e : elements)
            EXPECT_LE(e.offset + e.width, c.length) << c.name << " at byte " << e.offset;
    }
}

// The library's screens with canvas windows to open them on.
class LibraryScreens : public LibraryTest {
  protected:
    // The canvas windows come first, since screens are opened on them, and the control types are
    // installed after the reset. Typing in the library comes last, so an error there leaves none
    // of these steps undone for TearDown.
    void SetUp() override {
        windows_ = std::make_unique<cnvtest::CanvasWindows>();
        ScrResetForTest();
        CtlInstallControlTypes();
        CtlInstallPaneControlTypes();
        LibraryTest::SetUp();
    }
    // The reset closes whatever the test left open, and only then can the count of live objects
    // tell a leak from a screen still in use. The windows go after the screens that were open on
    // them, and the base fixture goes last.
    void TearDown() override {
        ScrResetForTest();
        EXPECT_EQ(CtlLiveCount(), 0u) << "objects left behind";
        windows_.reset();
        LibraryTest::TearDown();
    }
    // Counts only the direct children of the root, following the Next chain. Controls nested
    // deeper, such as those inside a container, are not included.
    static int Children(const tScreen* root) {
        int n = 0;
        for (const Control* o = root->Child; o != nullptr; o = o->Next)
            ++n;
        return n;
    }

    std::unique_ptr<cnvtest::CanvasWindows> windows_;
};

TEST_F(LibraryScreens, TheScreensTheRuntimeOpensByNameOpen) {
    const struct {
        const char* name;
        // How many direct children the opened root must have, as Children counts them.
        int controls;
    } screens[] = {{"scrnselectset", 1},      {"scrnsetsselect", 1},   {"scrnvornatedesign", 2},
                   {"scrnprojectmanager", 1}, {"scrnvornatechart", 1}, {"scrnvornatecmd", 1}};
    for (const auto& s : screens) {
        const std::uint32_t handle = SegFindName(kSelScreens, s.name);
        ASSERT_NE(handle, 0u) << s.name;
        const tScreen* root = ScrOpen(handle, nullptr);
        ASSERT_NE(root, nullptr) << s.name;
        EXPECT_EQ(Children(root), s.controls) << s.name;
        // Closes the screen before the next one opens, so each is tried alone. The root pointer
        // must not be used after this.
        ScrResetForTest();
    }
}

// The screen of interface/tests/simple_controls_test.cpp's record builder,
// written in source: the same picture.
TEST_F(LibraryScreens, AScreenOfEverySimpleTypeInSourceMatchesItsPicture) {
    // The names a, b and c are the ones the source below binds to the checkbox, the slider and the
    // trackbar. Their values are part of the expected picture, so they are set before the screen
    // opens.
    const std::uint32_t a = Var("a", -1), b = Var("b", -1), c = Var("c", -1);
    Cell(a) = 1;
    Cell(b) = 3;
    Cell(c) = 4;
    std::vector<std::string> lines;
    // Defines pageone, pagetwo and pagethree, which differ only in name and caption. They go into
    // the list ahead of the main screen, whose folder items refer to them by name.
    for (const char* page : {"one", "two", "three"}) {
        const std::vector<std::string> screen = {std::string("define screen page") + page,
                                                 "coordinates [0 0 0 0]",
                                                 "define static s",
                                                 "coordinates [10 10 120 24]",
                                                 "alignment = center",
                                                 "backgroundcolor = silver",
                                                 "bordertype = single",
                                                 std::string("caption = \"Page ") + page + "\"",
                                                 "end",
                                                 "end"};
        lines.insert(lines.end(), screen.begin(), screen.end());
    }
    // One control of each kind, with every position written out, because the picture depends on
    // all of them. Changing a number, a colour or a caption here means the stored picture no
    // longer matches.
    const std::vector<std::string> main = {"define screen main",
                                           "coordinates [0 0 320 240]",
                                           "screenkind = 4",
                                           "define static s",
                                           "coordinates [8 8 90 20]",
                                           "alignment = center",
                                           "backgroundcolor = silver",
                                           "bordertype = single",
                                           "caption = \"Static\"",
                                           "end",
                                           "define frame f",
                                           "coordinates [8 40 140 60]",
                                           "bordertype = sunken",
                                           "caption = \"Frame\"",
                                           "end",
                                           "define checkbox box",
                                           "coordinates [16 52 120 18]",
                                           "caption = \"&Check\"",
                                           "variable = a",
                                           "taborder = 1",
                                           "end",
                                           "define slider sl",
                                           "coordinates [160 8 120 40]",
                                           "variable = b",
                                           "taborder = 2",
                                           "end",
                                           "define trackbar t",
                                           "coordinates [160 56 140 24]",
                                           "thumby = 4",
                                           "thumbsize [10 16]",
                                           "minimum = 0",
                                           "maximum = 10",
                                           "variable = c",
                                           "taborder = 3",
                                           "trackstart = 20",
                                           "tracklength = 100",
                                           "end",
                                           "define mousearea m",
                                           "coordinates [8 108 40 20]",
                                           "end",
                                           "define receiver r",
                                           "message = 1500",
                                           "end",
                                           "define picture p",
                                           "coordinates [56 108 20 20]",
                                           "end",
                                           "define folders tabs",
                                           "coordinates [8 136 300 96]",
                                           "tabselected = 2",
                                           "taborder = 4",
                                           "item \"&One\"",
                                           "when clicked do pageone",
                                           "item \"&Two\"",
                                           "when clicked do pagetwo",
                                           "item \"Th&ree\"",
                                           "when clicked do pagethree",
                                           "end",
                                           "end"};
    lines.insert(lines.end(), main.begin(), main.end());
    ASSERT_EQ(Lines(lines), 0) << Screen();
    tScreen* root = ScrOpen(SegFindName(kSelScreens, "main"), nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Children(root), 10) << "nine controls and the folders' page container";
    // Draws window 0, the one whose picture is taken on the next line.
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "controls/every_simple_type");
}

// The multi-column list's record as the screen compiler writes it: the
// constructor takes exactly its fixed part, the column block and the
// padding byte, so that the control after it is read from its own first
// byte.
TEST_F(LibraryScreens, AMultiColumnListFromSourceIsReadToItsLastByte) {
    // The static is placed right behind the list on purpose: its record starts where the list's
    // ends, so a constructor that took one byte too many or too few would shift everything read
    // for it. A width or alignment line belongs to the column named before it.
    ASSERT_EQ(
        Lines({"define screen grid", "coordinates [0 0 320 240]", "define multicolumnlistbox m",
               "coordinates [8 8 200 120]", "headerbackgroundcolor = silver", "column \"&Name\"",
               "columnwidth = 90", "column \"Si&ze\"", "columnwidth = 60", "align = right", "end",
               "define static s", "coordinates [8 140 90 20]", "caption = \"After\"", "end",
               "end"}),
        0)
        << Screen();
    tScreen* root = ScrOpen(SegFindName(kSelScreens, "grid"), nullptr);
    ASSERT_NE(root, nullptr);
    const ColumnListControl* list = nullptr;
    const Control* after = nullptr;
    // Walks the entire tree and not just the root's children, since a list can sit in a scrolled
    // area of its own. Starting from nullptr gives the first object, and the walk ends with
    // nullptr.
    for (Control* o = CtlNextInTree(nullptr, root); o != nullptr; o = CtlNextInTree(o, root)) {
        if (CtlAsColumnList(o) != nullptr) list = CtlAsColumnList(o);
        if (o->Type == 13) after = o;
    }
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->columns.size(), 2u);
    // The ampersand is not kept as a character; two bytes stand before the plain text instead. The
    // length 6 is passed explicitly, and the escape \x01 ends at the N only because N is no
    // hexadecimal digit. A caption starting with A to F would need the literal split.
    EXPECT_EQ(list->columns[0].caption, std::string("\x05\x01Name", 6));
    EXPECT_EQ(list->columns[0].width, 90);
    EXPECT_EQ(list->columns[1].width, 60);
    EXPECT_EQ(list->columns[1].alignment, 3);
    EXPECT_EQ(list->header_background, 10);
    ASSERT_NE(after, nullptr) << "the static after it was read from its own record";
    // 140 is the second number of the static's coordinates, so it comes out right only if reading
    // began at the first byte of its record.
    EXPECT_EQ(after->Top, 140);
}

// OPEN SCREEN names a screen of the definitions: it compiles to the
// screen's handle pushed and the opcode that opens it; a name that is no
// screen is refused.
TEST_F(LibraryTest, OpenScreenCompilesToTheScreensHandleAndItsOpcode) {
    constexpr int kOpenScreenSyntax = 48;  // the decision word of "open screen"
    constexpr int kPushName = 163;         // a symbol's word, as names compile
    const std::uint32_t handle = SegFindName(kSelScreens, "scrnvornatecmd");
    ASSERT_NE(handle, 0u);
    // Compiles one line as a statement and returns its error code, 0 for success. The emitted
    // bytes stay behind for RecordBytes until the next call.
    auto compile = [&](const std::string& line) {
        Line(line);
        LexNextToken();  // "open" and "screen", which the decision table read
        LexNextToken();
        // Each call starts emitting at the same place, so code from the previous call is not
        // continued.
        Rt().emit_index = 20;
        CmpStatement(kOpenScreenSyntax);
        const int error = Rt().error;
        // Cleared after being read, so that a refused line does not make the next one look refused
        // as well.
        Rt().error = 0;
        return error;
    };
    ASSERT_EQ(compile("open screen scrnvornatecmd"), 0);
    exprtest::Bytes code = RecordBytes();
    // An end byte may close the record; it is dropped so that the comparison covers the
    // statement's own code alone.
    if (!code.empty() && code.back() == kRecordEndByte) code.pop_back();
    // The handle is pushed as four bytes, lowest first: 0x1234 would give 0x34, 0x12, 0, 0. With
    // the push word and the opcode that makes six bytes in all.
    const auto byte = [&](int shift) { return static_cast<int>((handle >> shift) & 0xFF); };
    EXPECT_EQ(code, (exprtest::Bytes{kPushName, byte(0), byte(8), byte(16), byte(24),
                                     VmOpcode("open screen")}));
    // Three ways to fail: a name nobody defined, a name that exists but belongs to a datasource,
    // and no name at all.
    for (const char* refused : {"open screen nosuch", "open screen control", "open screen"})
        EXPECT_NE(compile(refused), 0) << refused;
}

// The controls that live in a scrolled area of their own keep their names
// there: EngCmd finds them by the screen's name and theirs.
TEST_F(LibraryScreens, ListControlsInTheirScrolledAreasAreFoundByName) {
    ASSERT_EQ(Lines({"define screen panel", "coordinates [0 0 320 240]", "define listbox lst",
                     "coordinates [8 8 140 100]", "end", "define multicolumnlistbox cols",
                     "coordinates [160 8 150 100]", "column \"Name\"", "columnwidth = 90", "end",
                     "define static note", "coordinates [8 120 90 20]", "end", "end"}),
              0)
        << Screen();
    ASSERT_NE(ScrOpen(SegFindName(kSelScreens, "panel"), nullptr), nullptr);
    const struct {
        const char* name;
        int type;
    } named[] = {{"panel.lst", 3}, {"panel.cols", 17}, {"panel.note", 13}};
    for (const auto& n : named) {
        const Control* found = CmdFindControl(n.name);
        ASSERT_NE(found, nullptr) << n.name;
        EXPECT_EQ(found->Type, n.type) << n.name;
        // Both sides are truth values. For the static, type 13, the right side is false, so the
        // slot must be -1, meaning no pane; for the two lists it is true, so the slot must be
        // something else.
        EXPECT_NE(found->PaneSlot == -1, n.type != 13) << n.name << ": its pane";
    }
}

}  // namespace

namespace {

// The text of the watched String variable each time a click's action ran.
struct Watched {
    // Arena address of the variable's 20 bytes. The test sets it before any click, because
    // SeeTheText reads from it without checking for 0.
    std::uint32_t address = 0;
    std::vector<std::string> seen;
};
// The hook is a plain function pointer and carries no context, so the test and SeeTheText share
// their state through this one object. SetUp replaces it to keep one test's entries out of the
// next.
Watched& Watch() {
    static Watched w;
    return w;
}
// Takes the place of the step that runs a button's action, and records the variable as it is at
// that moment. A text that fills all 20 bytes has no terminator, hence strnlen. It executes
// nothing itself, so the "close screen" of the buttons does not end the screen the later cases
// still need.
int SeeTheText(int /*position*/, int /*level*/) {
    const char* p = reinterpret_cast<const char*>(Rt().arena.At(Watch().address, 20));
    Watch().seen.emplace_back(p, strnlen(p, 20));
    return 0;
}

// A screen from source served by the program's own window procedure, with
// real text panes: input posted to its window as a user gives it.
class LibraryEvents : public LibraryTest {
  protected:
    // Like the fixture above, but with MainWndProc behind the windows and real pane kinds. The
    // action hook is set after ScrInstallWindowHandlers, so that the installation cannot replace
    // it. The window gets the 320 by 120 of the test's screen, which puts the click coordinates on
    // its controls.
    void SetUp() override {
        windows_ = std::make_unique<cnvtest::CanvasWindows>(MainWndProc);
        ScrResetForTest();
        ScrEventsResetForTest();
        CtlInstallControlTypes();
        CtlInstallPaneControlTypes();
        PaneResetForTest();
        PaneInstallBaseKinds();
        PaneInstallTextKinds();
        ScrInstallWindowHandlers();
        WndCalls.ActionStep = SeeTheText;
        Watch() = Watched{};
        CnvMoveWindow(0, 0, 0, 320, 120);
        LibraryTest::SetUp();
    }
    // Screens are closed before the panes are reset. WndCalls goes back to its default state so
    // that SeeTheText does not stay installed for tests that run later.
    void TearDown() override {
        ScrResetForTest();
        PaneResetForTest();
        ScrEventsResetForTest();
        WndCalls = WndHooks{};
        windows_.reset();
        LibraryTest::TearDown();
    }
    // Posts one message and then empties the thread's queue, including messages the handlers post
    // in turn, so the effects are complete on return. There is no TranslateMessage, which is why
    // typed characters are sent directly as WM_CHAR.
    static void Post(UINT msg, WPARAM w, LPARAM l) {
        ASSERT_TRUE(PostMessage(CnvWindowOf(0), msg, w, l));
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
    }
    // The pointer moved there, then a left click.
    static void Click(int x, int y) {
        // Mouse messages carry y in the high 16 bits and x in the low ones: (200, 18) becomes
        // 0x001200C8. Both must be non-negative and fit their half, as a negative x would
        // overwrite y.
        const auto at = static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                                            static_cast<std::uint32_t>(x));
        Post(WM_MOUSEMOVE, 0, at);
        Post(WM_LBUTTONDOWN, 0, at);
        Post(WM_LBUTTONUP, 0, at);
    }
    // The cast to unsigned char keeps characters from 128 up from being sign-extended into huge
    // values. The 1 is the repeat count of the key message.
    static void Type(const std::string& text) {
        for (const char c : text)
            Post(WM_CHAR, static_cast<unsigned char>(c), 1);
    }

    std::unique_ptr<cnvtest::CanvasWindows> windows_;
};

// A click on a push button stores what was typed into the focused field
// before the button's action runs: a button in the tab order takes the
// focus from the field, one outside it refuses the focus and the field
// stores its text at that.
TEST_F(LibraryEvents, AButtonsActionReadsWhatWasJustTypedIntoAField) {
    // As the application's fields: a grid over a one-element text array,
    // which holds an edit until the field stores it.
    const std::uint32_t one = Set("one", 1);
    const std::uint32_t typed = Var("typed", 20, {static_cast<std::int32_t>(one)});
    const std::uint32_t source = Var("tsrc", -1);
    // Points the watch at the array's own storage and not at the grid, so it shows only what the
    // field has really stored and not an edit still in progress.
    Watch().address = Rt().values.Offset(static_cast<std::uint32_t>(VarDataAddress(typed)));
    // The field is bound to tsrc, which holds the handle of the grid and not the text. 0 would
    // mean that no grid was created.
    Cell(source) = static_cast<std::int32_t>(LsrcCreateArrayGrid(typed));
    ASSERT_NE(Cell(source), 0);
    ASSERT_EQ(Lines({"define screen main",
                     "coordinates [0 0 320 120]",
                     "screenkind = 4",
                     "define textfield f",
                     "coordinates [8 8 200 20]",
                     "taborder = 1",
                     "variable = tsrc",
                     "end",
                     "define pushbutton inorder",
                     "coordinates [8 40 80 20]",
                     "taborder = 2",
                     "caption = \"&In\"",
                     "when clicked close screen",
                     "end",
                     "define pushbutton outside",
                     "coordinates [100 40 80 20]",
                     "caption = \"&Out\"",
                     "when clicked close screen",
                     "end",
                     "end"}),
              0)
        << Screen();
    ASSERT_NE(ScrOpen(SegFindName(kSelScreens, "main"), nullptr), nullptr);
    // The cases build on each other, since all of them type into the same field: "60" then "5"
    // gives "605", and "7" after that "6057". They cannot be reordered or removed one at a time
    // without new expected texts.
    const struct {
        int button_x;   // the button clicked after typing
        char shortcut;  // or pressed by its Alt+letter instead
        const char* typed;
        const char* seen;  // by its action
    } kCases[] = {
        {140, 0, "60", "60"},     // outside the tab order: the field keeps the focus
        {140, 0, "5", "605"},     // typed on into the field that kept it
        {40, 0, "7", "6057"},     // in the tab order: the button takes the focus
        {140, 0, "8", "60578"},   // clicked into the field again
        {0, 'o', "1", "605781"},  // shortcuts leave the focus in the field
        {0, 'i', "2", "6057812"},
    };
    for (const auto& c : kCases) {
        constexpr int kTextField = 8;
        // Only clicks when the field has lost the focus, as after the case of the button in the
        // tab order. Where the field should have kept it, typing goes on without a click, which is
        // part of what is tested. The point lies near the right edge of the field, which spans x
        // from 8 to 208, so the caret lands behind the text.
        if (CtlFocusObject() == nullptr || CtlFocusObject()->Type != kTextField)
            Click(200, 18);  // the field's end
        Type(c.typed);
        // Bit 29 of the message's last parameter says that Alt is held, as for a real Alt+letter.
        // The mouse cases aim at y 50, halfway down both buttons, with x 40 for the first and 140
        // for the second.
        if (c.shortcut != 0)
            Post(WM_SYSCHAR, static_cast<unsigned char>(c.shortcut), 1 << 29);
        else
            Click(c.button_x, 50);
        // An ASSERT, because back() on an empty vector is undefined.
        ASSERT_FALSE(Watch().seen.empty()) << c.typed;
        EXPECT_EQ(Watch().seen.back(), c.seen) << c.typed;
    }
    // One entry per case shows that each click or shortcut ran its action exactly once; looking at
    // the last entry alone would not reveal an action run twice.
    EXPECT_EQ(Watch().seen.size(), std::size(kCases));
    LsrcFree(static_cast<std::uint32_t>(Cell(source)));
}

}  // namespace
