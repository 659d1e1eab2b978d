// The text field, the editor and the combo box, opened from their records
// on a headless main window and driven by keys and the pointer through the
// program's own window procedure, over real list sources (a text and
// numbered rows). Pictures are compared with their fixtures on the
// built-in font (8 x 16).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/kernel/message_queue.h"
#include "interface/pane_controls/combo_box.h"
#include "interface/pane_controls/field_controls.h"
#include "interface/panes/text_pane.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/pane_host.h"
#include "platform/tests/picture_check.h"

namespace {

// The positions and pictures below depend on this font's glyph size, so it is set up once before
// any test of the program runs.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

using ctltest::Bytes;
using ctltest::PointAt;
using ctltest::StepsRun;

// Turns a character index into an x position: in a field whose pane starts at 12, character n
// begins at 12 + 1 + n * 8.
constexpr int kGlyph = 8;

// A test creates a list source, whose handle goes into a cell, and builds a control record naming
// that cell. It then opens the screen and posts input, reading results from the source, from the
// control's pane and from the recorded steps. The base class supplies the windows and cells; this
// one adds the pane kinds and owns the sources.
class FieldControlsTest : public ctltest::ControlScreens {
  protected:
    FieldControlsTest() : ControlScreens(MainWndProc) {}
    void SetUp() override {
        ControlScreens::SetUp();
        ctltest::ScreenEventHooks(true);
        // A list dropped as high as its rows resizes its popup's window.
        WndCalls.ScrOnMove = ScrOnMove;
        // The pane tables are emptied before the kinds are registered, and both happen before a
        // screen opens, because the controls create panes of these kinds as they open.
        PaneResetForTest();
        PaneInstallBaseKinds();
        PaneInstallDerivedKinds();
        PaneInstallTextKinds();
        RecordSteps();
    }
    void TearDown() override {
        WndCalls.ScrOnMove = nullptr;
        ctltest::ScreenEventHooks(false);
        // The base class's teardown and the pane reset come before the sources are freed, so that
        // no control or pane is left holding a list that is gone.
        ControlScreens::TearDown();
        PaneResetForTest();
        for (std::uint32_t source : sources_)
            LsrcFree(source);
    }

    // The default LPARAM of 1 is a key message's repeat count, so key posts can leave it out;
    // pointer posts pass a packed point instead.
    static void Post(int slot, UINT msg, WPARAM w, LPARAM l = 1) { PostTo(slot, msg, w, l); }
    static void Post(UINT msg, WPARAM w, LPARAM l = 1) { PostTo(0, msg, w, l); }
    // The move comes first so that the control is already hovered when the button goes down, as
    // with a real mouse.
    static void Press(int x, int y, int slot = 0) {
        Post(slot, WM_MOUSEMOVE, 0, PointAt(x, y));
        Post(slot, WM_LBUTTONDOWN, 0, PointAt(x, y));
    }
    static void Release(int x, int y, int slot = 0) { Post(slot, WM_LBUTTONUP, 0, PointAt(x, y)); }
    static void Type(const std::string& text) {
        // One WM_CHAR per byte, going through unsigned char so that a byte above 127 is not
        // sign-extended into a huge WPARAM.
        for (char c : text)
            Post(WM_CHAR, static_cast<unsigned char>(c));
    }

    // The cell receives the source's handle, and a record's kVariable names the cell, so two
    // fields given the same cell edit and show the same text. The handle is also kept for TearDown
    // to free.
    std::uint32_t Text(std::uint32_t cell, const std::string& text, int capacity = 40) {
        const std::uint32_t h = LsrcCreateOwnedText(text, "t", 1, capacity, false);
        sources_.push_back(h);
        SetCell(cell, static_cast<int>(h));
        return h;
    }
    std::uint32_t Rows(std::uint32_t cell, int n) {
        const std::uint32_t h = panetest::OwnedRows(panetest::NumberedRows(n));
        sources_.push_back(h);
        SetCell(cell, static_cast<int>(h));
        return h;
    }
    static std::string ItemOf(std::uint32_t source) {
        return std::string(LsrcFind(source)->ItemText());
    }
    // Rows count from 1, so the current number agrees with the "row n" texts of the numbered rows.
    static int CurrentOf(std::uint32_t source) { return LsrcFind(source)->dim(0).current; }

    static Bytes FieldRecord(int type, int x, int y, int width, int height, std::uint32_t cell,
                             int tab, std::initializer_list<ctltest::Set> more = {}) {
        namespace tf = text_field_record;
        // The editor's record has its own length, but the fields set here are written at the text
        // field's positions for both types.
        const int length = type == kCtlTypeEditor ? editor_record::kLength : tf::kLength;
        Bytes r = ctltest::Record(type, length,
                                  {{tf::kX, x},
                                   {tf::kY, y},
                                   {tf::kWidth, width},
                                   {tf::kHeight, height},
                                   {tf::kVariable, cell},
                                   {tf::kEnabled, 1},
                                   {tf::kTabOrder, tab},
                                   {tf::kFocusable, 2},
                                   {tf::kVisible, 2}});
        // Written after the defaults, so a test can override any of them as well as add fields.
        for (const ctltest::Set& s : more)
            RecPut(r, s.field, static_cast<std::uint32_t>(s.value));
        return r;
    }
    static Bytes ComboRecord(int x, int y, int width, int height, std::uint32_t cell, int style,
                             int action, int tab = 1) {
        namespace cb = combo_box_record;
        return ctltest::Record(kCtlTypeComboBox, cb::kLength,
                               {{cb::kX, x},
                                {cb::kY, y},
                                {cb::kWidth, width},
                                {cb::kHeight, height},
                                {cb::kStyle, style},
                                {cb::kVariable, cell},
                                {cb::kEnabled, 1},
                                {cb::kTabOrder, tab},
                                {cb::kFocusable, 2},
                                {cb::kVisible, 2},
                                {cb::kAction, action}});
    }

    tScreen* OpenScreen(const std::vector<scrtest::Object>& objects) {
        seg_.AddScreen("main",
                       scrtest::Description({.width = 300, .height = 200, .kind = 4}, objects));
        // Build comes after the test's own AddActions calls, whose positions are already stored in
        // the records passed in.
        seg_.Build();
        tScreen* root = Open(seg_, 0);
        if (root != nullptr) ScrRedraw(0);
        return root;
    }
    template <class T>
    static T* ChildOfType(tScreen* root, int type, int nth = 0) {
        // Looks at direct children only. The type is compared first, so nth counts down on
        // matching children alone: with nth 1 the second one is returned. The cast relies on the
        // caller naming the class that belongs to the type number.
        for (Control* o = root->Child; o != nullptr; o = o->Next)
            if (o->Type == type && nth-- == 0) return static_cast<T*>(o);
        return nullptr;
    }
    static PaneTextPart* TextOf(const Control* o) {
        PaneRecord* p = PaneAt(o->PaneSlot);
        // Gives null both when the control has no pane and when its pane carries another kind of
        // extension.
        return p != nullptr ? dynamic_cast<PaneTextPart*>(p->extension.get()) : nullptr;
    }

    scrtest::Segment seg_;
    std::vector<std::uint32_t> sources_;
};

// ---- Text field and editor ----

TEST_F(FieldControlsTest, ATextFieldEditsItsSourceByKeysAndThePointer) {
    // Two controls use this source, the editable first field and the display at the bottom, so
    // what is typed above also appears in the display's picture.
    const std::uint32_t name = Text(ctltest::kCellA, "alpha beta");
    const std::uint32_t note = Text(ctltest::kCellB, "first words");
    tScreen* root =
        OpenScreen({{0, FieldRecord(kCtlTypeTextField, 10, 10, 160, 24, ctltest::kCellA, 1)},
                    {0, FieldRecord(kCtlTypeEditor, 10, 50, 160, 60, ctltest::kCellB, 2)},
                    {0, FieldRecord(kCtlTypeTextField, 10, 130, 160, 24, ctltest::kCellA, 3,
                                    {{text_field_record::kDisplayMode, kFieldDisplayMode}})}});
    ASSERT_NE(root, nullptr);
    auto* field = ChildOfType<FieldControl>(root, kCtlTypeTextField);
    auto* editor = ChildOfType<FieldControl>(root, kCtlTypeEditor);
    auto* shown = ChildOfType<FieldControl>(root, kCtlTypeTextField, 1);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(PaneAt(field->PaneSlot)->Kind, 6);
    EXPECT_EQ(PaneAt(editor->PaneSlot)->Kind, 10);
    EXPECT_EQ(PaneAt(field->PaneSlot)->X, 12) << "two pixels inside the border";
    EXPECT_EQ(field->CursorKind, 4);

    // A press after "alpha " places the caret there; typing goes in.
    const int x = 12 + 1 + 6 * kGlyph;
    // x is 12 + 1 + 6 * 8 = 61, the left edge of the seventh character, so the caret goes between
    // "alpha " and "beta".
    Press(x, 20);
    Release(x, 20);
    EXPECT_EQ(CtlFocusObject(), field);
    EXPECT_EQ(TextOf(field)->Caret, 6);
    Type("new ");
    EXPECT_EQ(ItemOf(name), "alpha new beta");
    // A drag selects; a double click selects the word.
    Press(12 + 1, 20);
    // From character 0 to the left edge of character 5, so the selection is 0 to 5, the end not
    // included: "alpha".
    Post(WM_MOUSEMOVE, 0, PointAt(12 + 1 + 5 * kGlyph, 20));
    Release(12 + 1 + 5 * kGlyph, 20);
    EXPECT_EQ(TextOf(field)->SelStart, 0);
    EXPECT_EQ(TextOf(field)->SelEnd, 5);
    Press(12 + 1 + 11 * kGlyph, 20);
    Release(12 + 1 + 11 * kGlyph, 20);
    // Windows sends a double click as press, release, double-click message, release, and the test
    // posts that whole sequence. Character 11 lies in "beta", which fills 10 to 13 of "alpha new
    // beta", hence a selection from 10 to 14.
    Post(WM_LBUTTONDBLCLK, 0, PointAt(12 + 1 + 11 * kGlyph, 20));
    Release(12 + 1 + 11 * kGlyph, 20);
    EXPECT_EQ(TextOf(field)->SelStart, 10);
    EXPECT_EQ(TextOf(field)->SelEnd, 14);
    // Tab moves to the editor, which takes keys; the display is skipped.
    Post(WM_CHAR, '\t');
    EXPECT_EQ(CtlFocusObject(), editor);
    Type("x");
    // The original text has no 'x', so finding one anywhere proves the key arrived without
    // depending on where the caret stood.
    EXPECT_NE(ItemOf(note).find('x'), std::string::npos);
    Post(WM_CHAR, '\t');
    EXPECT_EQ(CtlFocusObject(), field) << "the display is not in the tab order";
    // The display shows the text only.
    EXPECT_EQ(CtlSetFocus(shown), -1);
    // 1 is the arrow, against the 4 of the editable field: a display offers no caret.
    EXPECT_EQ(shown->CursorKind, 1);
    EXPECT_EQ(shown->Colours[0], root->ChildBackground);
    // The point is inside the display, which covers 130 to 153 downwards, yet the focus must stay
    // with the first field.
    Press(20, 140);
    Release(20, 140);
    EXPECT_EQ(CtlFocusObject(), field);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "fields/text_field_and_editor");
}

TEST_F(FieldControlsTest, ADisabledEditorTakesTheArrowAndGivesUpItsPanesFocus) {
    Text(ctltest::kCellA, "some text");
    tScreen* root =
        OpenScreen({{0, FieldRecord(kCtlTypeEditor, 10, 10, 160, 60, ctltest::kCellA, 1)}});
    ASSERT_NE(root, nullptr);
    auto* editor = ChildOfType<FieldControl>(root, kCtlTypeEditor);
    ASSERT_NE(editor, nullptr);
    CtlSetFocus(editor);
    ASSERT_EQ(CtlFocusObject(), editor);
    EXPECT_EQ(PaneActive(), editor->PaneSlot);
    // 2 disables and 1 enables. Setting the field does nothing visible by itself; the redraw that
    // follows brings the cursor and the pane's focus into line, so it has to come before the
    // checks.
    editor->Enabled = 2;
    ScrRedraw(0);
    EXPECT_EQ(editor->CursorKind, 1);
    EXPECT_EQ(PaneActive(), -1) << "the pane lost the focus";
    // The text must stay as it was, which shows that the key never reached the source although the
    // editor had the focus before.
    Post(WM_CHAR, 'z');
    EXPECT_EQ(std::string(LsrcFind(static_cast<std::uint32_t>(Cell(ctltest::kCellA)))->ItemText()),
              "some text");
    editor->Enabled = 1;
    ScrRedraw(0);
    EXPECT_EQ(editor->CursorKind, 4);
}

// ---- Combo box ----

TEST_F(FieldControlsTest, AComboTooNarrowOrTooLowIgnoresPresses) {
    Rows(ctltest::kCellA, 6);
    // The cases stand on both sides of each limit: 16 is the smallest width and 3 the smallest
    // height at which a press is taken.
    const struct {
        int width, height;
        bool takes;
    } cases[] = {
        {15, 20, false},  // narrower than its button
        {16, 20, true},   //
        {100, 2, false},  // lower than 3 pixels
        {100, 3, true},   //
    };
    std::vector<scrtest::Object> objects;
    int y = 10;
    for (const auto& c : cases) {
        objects.push_back({0, ComboRecord(10, y, c.width, c.height, ctltest::kCellA, 1, 0)});
        // A step of 30 keeps the combos apart, the tallest being 20 high.
        y += 30;
    }
    tScreen* root = OpenScreen(objects);
    ASSERT_NE(root, nullptr);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto* combo = ChildOfType<ComboBoxControl>(root, kCtlTypeComboBox, static_cast<int>(i));
        ASSERT_NE(combo, nullptr);
        // The top right corner exists at any size, even in a combo 2 pixels high, so one formula
        // serves all the cases.
        Press(combo->Right, combo->Top);
        EXPECT_EQ(CtlComboList(combo) != nullptr, cases[i].takes);
        EXPECT_EQ(CtlCaptureObject() == combo, cases[i].takes);
        Release(combo->Right, combo->Top);
        // Closes the list before the next round, so that it is not still open when the next combo
        // is pressed.
        CtlComboClose(combo);
    }
}

TEST_F(FieldControlsTest, ADroppedListCommitsItsRowIntoTheEntryByKeysAndByThePointer) {
    const std::uint32_t rows = Rows(ctltest::kCellA, 10);
    // Event 1 with the stop instruction: the steps are recorded, so what counts is how often the
    // list is run, not what it does.
    const int when = seg_.AddActions({1, 2, 0});
    tScreen* root = OpenScreen({{0, ComboRecord(10, 10, 120, 22, ctltest::kCellA, 2, when)}});
    ASSERT_NE(root, nullptr);
    auto* combo = ChildOfType<ComboBoxControl>(root, kCtlTypeComboBox);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(PaneAt(combo->PaneSlot)->Kind, 3);
    EXPECT_EQ(PaneAt(combo->PaneSlot)->Width, 120 - kComboButtonWidth - 2);

    // A press on the button drops the list.
    Press(combo->Right - 4, 20);
    PopupListControl* list = CtlComboList(combo);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(combo->button_down);
    Release(combo->Right - 4, 20);
    EXPECT_FALSE(combo->button_down);
    ASSERT_NE(CtlComboList(combo), nullptr) << "the list stays open";
    // The focus stays on the combo while its list is open; the keys posted to the main window
    // below reach the list through it.
    EXPECT_EQ(CtlFocusObject(), combo);
    // Keys go to the list: each row moved to is committed into the entry.
    Post(WM_KEYDOWN, VK_DOWN);
    Post(WM_KEYDOWN, VK_DOWN);
    // The list starts at row 1, so two presses of Down end at row 3. Each move commits its row and
    // runs the action, which gives the two steps below.
    EXPECT_EQ(CurrentOf(rows), 3);
    EXPECT_EQ(PaneAt(combo->PaneSlot)->ItemText, "row 3");
    EXPECT_EQ(StepsRun(), (std::vector<int>{WhenClickedAt(when), WhenClickedAt(when)}));
    pictest::ExpectPicture(cnvtest::PictureOf(list->Window), "fields/combo_list_open");
    Post(WM_CHAR, '\r');
    EXPECT_EQ(CtlComboList(combo), nullptr) << "Enter closes the list";
    EXPECT_EQ(StepsRun().size(), 2u) << "the row was chosen already";
    // Keys go to the entry again.
    Post(WM_KEYDOWN, VK_END);
    // With the list closed, End and the typed character go to the entry, and the edit changes the
    // current row in the source itself, not just the text shown.
    Type("!");
    EXPECT_EQ(ItemOf(rows), "row 3!");

    // The pointer: drop the list, click its fifth row.
    Press(combo->Right - 4, 20);
    // Fetched anew, because Enter closed the earlier list and the old pointer must not be used.
    list = CtlComboList(combo);
    ASSERT_NE(list, nullptr);
    Release(combo->Right - 4, 20);
    // The list has a window of its own, so the clicks go to that slot. It is saved now because the
    // release closes the list.
    const int slot = list->Window;
    // Rows are 17 pixels high: four of them, 68, lie above the fifth, and 8 more reach its middle.
    const int row_y = list->Top + 4 * 17 + 8;
    Press(20, row_y, slot);
    Release(20, row_y, slot);
    EXPECT_EQ(CtlComboList(combo), nullptr) << "the release closed the list";
    EXPECT_EQ(CurrentOf(rows), 5);
    EXPECT_EQ(PaneAt(combo->PaneSlot)->ItemText, "row 5");
    // Two steps came from the keys and one from this click; Enter and the typing added none.
    EXPECT_EQ(StepsRun().size(), 3u);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "fields/combo_after_choice");
}

}  // namespace
