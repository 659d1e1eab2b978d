// The text panes through the program's own window procedure (headless) on
// real list sources: a line edited in place by keys and the pointer (caret,
// selection, the clipboard, the input modes, the password style), the
// editor (wrapping, lines, scrolling, clipboard), the console (prompt,
// history) and the stepping pane. Pictures are compared with fixtures on
// the built-in font (8 x 16).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/display/system_metrics.h"
#include "interface/lists/list_sources.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/pane_host.h"
#include "interface/tests/text_host.h"
#include "platform/system/system_services.h"
#include "platform/tests/picture_check.h"

namespace {

// Registered during static initialisation, before the tests run, because an environment must be
// known to the framework by then. The framework owns and deletes the object, so the pointer must
// not be freed here.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

constexpr int kGlyph = 8;  // the built-in font's advance
constexpr int kLeft = 10;  // the hosts' left edge
constexpr int kTop = 10;

// Packs a point the way mouse messages carry it in LPARAM: x in the low 16 bits, y in the high 16.
// At(35, 18) gives 0x00120023. The mask keeps a negative x from spilling its sign bits into y, and
// shifting as unsigned avoids shifting a negative int.
LPARAM At(int x, int y) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                               (static_cast<std::uint32_t>(x) & 0xFFFF));
}

// A step of typing: a character, or a key down with Shift and Ctrl.
struct Stroke {
    int vk = 0;  // 0: `ch` as a character
    char ch = 0;
    bool shift = false;
    bool ctrl = false;
};
// Control characters go through here too: Ctrl+C is the character '\x03', sent without a Ctrl key
// down, because that is the character message Windows makes of the key combination.
Stroke Ch(char c) {
    return {0, c, false, false};
}
Stroke Vk(int vk, bool shift = false, bool ctrl = false) {
    return {vk, 0, shift, ctrl};
}

// Drives panes only through window messages and then reads their state. A test calls OpenMain
// first, makes a source, and passes its handle to Host, which binds, focuses and draws a pane.
// Press, Type and Post then act on window 0, and the results are read from the source, the pane's
// extension, the clipboard or the host's last_exit.
class TextPaneTest : public ctltest::ControlScreens {
  protected:
    TextPaneTest() : ControlScreens(MainWndProc) {}
    // The base fixture comes up first, then the pane slots are reset before the pane kinds are
    // installed. Emptying the clipboard keeps text copied by an earlier test from satisfying a
    // check in this one.
    void SetUp() override {
        ControlScreens::SetUp();
        ctltest::ScreenEventHooks(true);
        PaneResetForTest();
        PaneInstallBaseKinds();
        PaneInstallTextKinds();
        SysSetClipboardText("");
    }
    // The sources go last, after the screens are torn down and the panes reset, because panes work
    // on them by handle. Each handle still in sources_ is freed here, so a test that frees one
    // itself must first take it off the list.
    void TearDown() override {
        ctltest::ScreenEventHooks(false);
        ControlScreens::TearDown();
        PaneResetForTest();
        for (std::uint32_t s : sources_)
            LsrcFree(s);
    }
    // Pumps the queue before returning, so the next line of a test already sees the message's
    // effect. The default l of 1 is a repeat count of one for key messages; mouse messages pass a
    // point instead. A failed assertion leaves only this helper, not the calling test.
    static void Post(UINT msg, WPARAM w, LPARAM l = 1) {
        ASSERT_TRUE(PostMessage(CnvWindowOf(0), msg, w, l));
        panetest::PumpMessages();
    }
    // The cast to unsigned char keeps a character above 127 from being sign-extended into a huge
    // WPARAM.
    static void Type(const std::string& text) {
        for (char c : text)
            Post(WM_CHAR, static_cast<unsigned char>(c));
    }
    // Modifiers go down before the key and up after it in reverse order, so the pane sees them
    // held during the stroke and they don't leak into the next one. The key itself gets no key-up
    // message.
    static void Press(const Stroke& s) {
        if (s.shift) Post(WM_KEYDOWN, VK_SHIFT);
        if (s.ctrl) Post(WM_KEYDOWN, VK_CONTROL);
        if (s.vk == 0)
            Post(WM_CHAR, static_cast<unsigned char>(s.ch));
        else
            Post(WM_KEYDOWN, static_cast<WPARAM>(s.vk));
        if (s.ctrl) Post(WM_KEYUP, VK_CONTROL);
        if (s.shift) Post(WM_KEYUP, VK_SHIFT);
    }
    static void Press(const std::vector<Stroke>& strokes) {
        for (const Stroke& s : strokes)
            Press(s);
    }
    static std::string Clipboard() {
        std::string buffer(4096, '\0');
        if (SysGetClipboardText(buffer.data(), buffer.size()) != 0) return "<none>";
        return buffer.c_str();
    }

    // The main screen (300 x 200) opened; hosts go on it.
    void OpenMain() {
        // The segment must be built before a screen is opened from it. It is a member so that it
        // outlives the opened screen.
        seg_.AddScreen("main", scrtest::Description({.width = 300, .height = 200, .kind = 4}, {}));
        seg_.Build();
        root_ = Open(seg_, 0);
        ASSERT_NE(root_, nullptr);
    }
    // A text source that the test frees.
    std::uint32_t Text(const std::string& text, int capacity) {
        // The capacity is the room the pane may fill: "abcde" with capacity 5 is full and refuses
        // another character.
        const std::uint32_t h = LsrcCreateOwnedText(text, "t", 1, capacity, false);
        sources_.push_back(h);
        return h;
    }
    // A focused host of `kind` over `source` in cell A.
    texttest::TextHost* Host(std::uint32_t source, int kind, int width = 200, int height = 20) {
        // The cell must hold the handle before the host is made, since the pane finds its source
        // through it. Each host uses this same cell and place, so a test that makes several
        // unlinks the old one first. The kinds used below are 3 for the single line, 10 for the
        // editor, 2 for the console and 4 for the stepping pane.
        SetCell(ctltest::kCellA, static_cast<int>(source));
        texttest::TextHost* host =
            texttest::MakeTextHost(root_, kLeft, kTop, width, height, ctltest::kCellA, kind);
        // Checks the slot as well as the host, because creating the pane can fail on its own.
        // host_ then keeps its old value, and the caller's assertion ends the test.
        if (host == nullptr || PaneAt(host->PaneSlot) == nullptr) return nullptr;
        host_ = host;
        CtlSetFocus(host);
        ScrRedraw(0);
        return host;
    }
    // Looks the record up by slot on each call instead of keeping a pointer, so it follows host_
    // when a test replaces its host.
    PaneRecord* Pane() const { return PaneAt(host_->PaneSlot); }
    // The cast gives null when the pane has no extension or one of another type. The console test
    // reads its pane through both Part() and Console(), so a console's extension must also be a
    // text part.
    PaneTextPart* Part() const { return dynamic_cast<PaneTextPart*>(Pane()->extension.get()); }
    PaneEditorPart* Editor() const {
        return dynamic_cast<PaneEditorPart*>(Pane()->extension.get());
    }
    PaneConsolePart* Console() const {
        return dynamic_cast<PaneConsolePart*>(Pane()->extension.get());
    }
    // The handle must be live, as the lookup's result is used unchecked. For a source of rows this
    // is the text being edited, which can differ from the stored record until the edit is stored.
    static std::string SourceText(std::uint32_t h) { return std::string(LsrcFind(h)->ItemText()); }

    scrtest::Segment seg_;
    tScreen* root_ = nullptr;
    texttest::TextHost* host_ = nullptr;
    std::vector<std::uint32_t> sources_;
};

TEST_F(TextPaneTest, KeysEditTheLineInPlaceByTheInputModeAndTheSourcesRoom) {
    OpenMain();
    struct Case {
        const char* name;
        std::string text;
        int capacity;
        int mode;
        std::vector<Stroke> strokes;
        std::string want;
        int caret;
        int sel_start, sel_end;  // -1: no anchor
        int beeps;
    };
    // The caret of a newly focused pane starts at 0, so strokes count from there. For the
    // ctrl+delete case: Right puts the caret at 1, Delete removes 'b' to leave "acdef", Right
    // moves to 2, and Ctrl+Delete drops "def", leaving "ac". In "one two  three" words start at 0,
    // 4 and 9, so two Ctrl+Right and one Ctrl+Left end at 4.
    const Case cases[] = {
        {"integer refuses a tenth digit",
         "123456789",
         20,
         kTextModeInteger,
         {Vk(VK_END), Ch('0')},
         "123456789",
         9,
         -1,
         -1,
         1},
        {"integer refuses a letter",
         "12",
         20,
         kTextModeInteger,
         {Vk(VK_END), Ch('a'), Ch('3')},
         "123",
         3,
         -1,
         -1,
         1},
        {"decimal takes one point",
         "",
         20,
         kTextModeDecimal,
         {Ch('1'), Ch('.'), Ch('5'), Ch('.')},
         "1.5",
         3,
         -1,
         -1,
         1},
        {"any text at the caret",
         "ac",
         20,
         kTextModeAny,
         {Vk(VK_RIGHT), Ch('b')},
         "abc",
         2,
         -1,
         -1,
         0},
        {"a full source beeps",
         "abcde",
         5,
         kTextModeAny,
         {Vk(VK_END), Ch('x')},
         "abcde",
         5,
         -1,
         -1,
         1},
        {"deleted empty, then typed",
         "ab",
         20,
         kTextModeAny,
         {Vk(VK_END), Ch('\b'), Ch('\b'), Ch('z')},
         "z",
         1,
         -1,
         -1,
         0},
        {"shift right three times selects",
         "abcdefgh",
         20,
         kTextModeAny,
         {Vk(VK_RIGHT), Vk(VK_RIGHT), Vk(VK_RIGHT, true), Vk(VK_RIGHT, true), Vk(VK_RIGHT, true)},
         "abcdefgh",
         5,
         2,
         5,
         0},
        {"right without shift drops it",
         "abcdefgh",
         20,
         kTextModeAny,
         {Vk(VK_RIGHT), Vk(VK_RIGHT), Vk(VK_RIGHT, true), Vk(VK_RIGHT, true), Vk(VK_RIGHT, true),
          Vk(VK_RIGHT)},
         "abcdefgh",
         6,
         -1,
         -1,
         0},
        {"typing over a selection",
         "abcdef",
         20,
         kTextModeAny,
         {Vk(VK_RIGHT), Vk(VK_RIGHT, true), Vk(VK_RIGHT, true), Ch('X')},
         "aXdef",
         2,
         -1,
         -1,
         0},
        {"backspace deletes the selection",
         "abcdef",
         20,
         kTextModeAny,
         {Vk(VK_END), Vk(VK_LEFT, true), Vk(VK_LEFT, true), Ch('\b')},
         "abcd",
         4,
         -1,
         -1,
         0},
        {"ctrl right to the next word",
         "one two  three",
         20,
         kTextModeAny,
         {Vk(VK_RIGHT), Vk(VK_RIGHT, false, true)},
         "one two  three",
         4,
         -1,
         -1,
         0},
        {"ctrl right twice, ctrl left once",
         "one two  three",
         20,
         kTextModeAny,
         {Vk(VK_RIGHT, false, true), Vk(VK_RIGHT, false, true), Vk(VK_LEFT, false, true)},
         "one two  three",
         4,
         -1,
         -1,
         0},
        {"delete at the caret, ctrl delete to the end",
         "abcdef",
         20,
         kTextModeAny,
         {Vk(VK_RIGHT), Vk(VK_DELETE), Vk(VK_RIGHT), Vk(VK_DELETE, false, true)},
         "ac",
         2,
         -1,
         -1,
         0},
        {"home and end",
         "abcdef",
         20,
         kTextModeAny,
         {Vk(VK_END), Vk(VK_HOME), Ch('>')},
         ">abcdef",
         1,
         -1,
         -1,
         0},
        {"home at the start does nothing",
         "abc",
         20,
         kTextModeAny,
         {Vk(VK_HOME)},
         "abc",
         0,
         -1,
         -1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t src = Text(c.text, c.capacity);
        ASSERT_NE(Host(src, 3), nullptr);
        PaneSetInputMode(host_->PaneSlot, c.mode);
        // The beep counter keeps running across cases, so only the difference from this point is
        // compared.
        const int beeps = host::BeepCount();
        Press(c.strokes);
        EXPECT_EQ(SourceText(src), c.want);
        EXPECT_EQ(Part()->Caret, c.caret);
        // An anchor of -1 means no selection; SelStart and SelEnd are compared only when a
        // selection is expected.
        if (c.sel_start < 0) {
            EXPECT_EQ(Part()->Anchor, -1);
        } else {
            EXPECT_EQ(Part()->SelStart, c.sel_start);
            EXPECT_EQ(Part()->SelEnd, c.sel_end);
        }
        EXPECT_EQ(host::BeepCount() - beeps, c.beeps);
        // Removes this case's host so the next can take its place and its cell. The source stays
        // until TearDown.
        CtlUnlink(host_);
    }
}

TEST_F(TextPaneTest, EnterTabAndShiftTabAreReportedAndTheFocusStoresTheText) {
    OpenMain();
    RecList* list = panetest::NumberedRows(3);
    const std::uint32_t rows = panetest::OwnedRows(list);
    sources_.push_back(rows);
    ASSERT_NE(Host(rows, 3), nullptr);
    Press(Vk(VK_END));
    Type("!");
    EXPECT_EQ(SourceText(rows), "row 1!");
    EXPECT_EQ(panetest::RowText(list, 1), "row 1") << "a record's edit waits for the store";
    // Exit codes: 2 for Enter, 6 for Tab, 7 for Shift+Tab and 1 for an ordinary key. Only 'q'
    // enters the text, which is why the stored row below ends in "!q". The Shift+Tab stroke is
    // spelled out because Ch cannot set a modifier.
    struct {
        Stroke stroke;
        int exit;
    } keys[] = {{Ch('\r'), 2}, {Ch('\t'), 6}, {{0, '\t', true, false}, 7}, {Ch('q'), 1}};
    for (const auto& k : keys) {
        Press(k.stroke);
        EXPECT_EQ(host_->last_exit, k.exit);
    }
    // Dropping the focus reaches the host's focus-lost handler and so PaneFocusLost, which writes
    // the edit into the record and leaves no pane active.
    CtlSetFocus(nullptr);
    EXPECT_EQ(panetest::RowText(list, 1), "row 1!q") << "focus lost stored the edit";
    EXPECT_EQ(PaneActive(), -1);
}

TEST_F(TextPaneTest, TheClipboardCutsCopiesAndPastesThroughTheModesFilters) {
    OpenMain();
    // Copy and cut.
    std::uint32_t src = Text("hello world", 40);
    ASSERT_NE(Host(src, 3), nullptr);
    Press({Vk(VK_RIGHT, true), Vk(VK_RIGHT, true), Vk(VK_RIGHT, true), Vk(VK_RIGHT, true),
           Vk(VK_RIGHT, true), Ch('\x03')});
    // Copying leaves the selection in place, so the Ctrl+X below cuts the same five characters
    // without selecting them again.
    EXPECT_EQ(Clipboard(), "hello");
    EXPECT_EQ(SourceText(src), "hello world");
    Press(Ch('\x18'));  // Ctrl+X
    EXPECT_EQ(SourceText(src), " world");
    EXPECT_EQ(Part()->Caret, 0);
    Press({Vk(VK_END), Ch('\x16')});  // Ctrl+V
    EXPECT_EQ(SourceText(src), " worldhello");
    // The clipboard still holds "hello" from the cut, and pasting it at the start gives "hello" +
    // " worldhello".
    Press({Vk(VK_HOME), Vk(VK_INSERT, true)});  // Shift+Insert pastes too
    EXPECT_EQ(SourceText(src), "hello worldhello");
    Press({Vk(VK_HOME), Vk(VK_END, true), Vk(VK_INSERT, false, true)});  // Ctrl+Insert copies
    EXPECT_EQ(Clipboard(), "hello worldhello");
    Press(Vk(VK_DELETE, true));  // Shift+Delete cuts
    EXPECT_EQ(SourceText(src), "");
    CtlUnlink(host_);

    struct Case {
        const char* name;
        std::string text;
        int capacity, mode;
        std::string clip;
        std::string want;
        int beeps;
    };
    // The digit limit and the source's room act differently. With seven digits present, a paste of
    // "8899" is shortened to "88" to reach nine. With three of five characters used, "xyz" is
    // refused whole, though two would fit. Each case beeps once, whether part or nothing was
    // taken.
    const Case cases[] = {
        {"a line break ends a paste", "", 40, kTextModeAny, "ab\ncd", "ab", 1},
        {"digits up to a letter", "12", 40, kTextModeInteger, "34x5", "1234", 1},
        {"integers keep nine digits", "1234567", 40, kTextModeInteger, "8899", "123456788", 1},
        {"a paste starting with a letter", "12", 40, kTextModeInteger, "x12", "12", 1},
        {"decimal stops at the point", "", 40, kTextModeDecimal, "3.25", "3", 1},
        {"past the room", "abc", 5, kTextModeAny, "xyz", "abc", 1},
        {"an empty clipboard", "abc", 40, kTextModeAny, "", "abc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        src = Text(c.text, c.capacity);
        ASSERT_NE(Host(src, 3), nullptr);
        PaneSetInputMode(host_->PaneSlot, c.mode);
        ASSERT_EQ(SysSetClipboardText(c.clip.c_str()), 0);
        // A fresh pane has its caret at 0, so End makes the paste append to the text.
        Press(Vk(VK_END));
        const int beeps = host::BeepCount();
        Press(Ch('\x16'));
        EXPECT_EQ(SourceText(src), c.want);
        EXPECT_EQ(host::BeepCount() - beeps, c.beeps);
        CtlUnlink(host_);
    }

    // A selection longer than one paste copies whole.
    const std::string long_text(300, 'q');
    // The trailing "!" is left out of the selection: End and Left put the caret before it, so
    // Shift+Home covers exactly the 300 letters. The copy then proves to be the selection and not
    // the whole text.
    src = Text(long_text + "!", 400);
    ASSERT_NE(Host(src, 3), nullptr);
    Press({Vk(VK_END), Vk(VK_LEFT), Vk(VK_HOME, true), Ch('\x03')});
    EXPECT_EQ(Clipboard(), long_text);
}

TEST_F(TextPaneTest, ThePointerPlacesTheCaretDragsASelectionAndPicksAWord) {
    OpenMain();
    const std::uint32_t src = Text("alpha beta gamma", 40);
    ASSERT_NE(Host(src, 3), nullptr);
    const int y = kTop + 8;
    // x of the boundary before character i: the pane's X + 1 + i glyphs.
    auto x_of = [](int i) { return kLeft + 1 + i * kGlyph; };
    // The caret goes to the nearer boundary. Character 3 covers x 35 to 42 with its middle at 39:
    // x 38 gives 3 and x 40 gives 4. x 32 is already past the middle of character 2, at 31, and so
    // also gives 3.
    struct {
        int x, caret;
    } clicks[] = {
        {x_of(3) - 3, 3},               // left of the middle of character 3
        {x_of(3) + 3, 3},               // inside its left half
        {x_of(3) + kGlyph / 2 + 1, 4},  // past its middle
        {kLeft, 0},                     // the pane's edge
        {kLeft + 190, 16},              // past the text's end
    };
    for (const auto& c : clicks) {
        Post(WM_LBUTTONDOWN, 0, At(c.x, y));
        Post(WM_LBUTTONUP, 0, At(c.x, y));
        EXPECT_EQ(Part()->Caret, c.caret) << c.x;
    }
    // Drags from boundary 6 to boundary 10, which are the ends of "beta". The moves carry
    // MK_LBUTTON to say that the button is held, and the release ends the drag.
    Post(WM_LBUTTONDOWN, 0, At(x_of(6), y));
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(x_of(8), y));
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(x_of(10), y));
    Post(WM_LBUTTONUP, 0, At(x_of(10), y));
    EXPECT_EQ(Part()->SelStart, 6);
    EXPECT_EQ(Part()->SelEnd, 10);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/text_selection");
    Press(Ch('\x03'));
    EXPECT_EQ(Clipboard(), "beta");

    // A double click on "gamma" selects it.
    Post(WM_LBUTTONDOWN, 0, At(x_of(13), y));
    Post(WM_LBUTTONUP, 0, At(x_of(13), y));
    Post(WM_LBUTTONDBLCLK, 0, At(x_of(13), y));
    Post(WM_LBUTTONUP, 0, At(x_of(13), y));
    EXPECT_EQ(Part()->SelStart, 11);
    EXPECT_EQ(Part()->SelEnd, 16);
}

TEST_F(TextPaneTest, ALongLineScrollsToTheCaretAndAPasswordShowsStars) {
    OpenMain();
    // 12 glyphs fit a pane 100 wide (98 for text).
    std::string text;
    for (char c = 'a'; c <= 'z'; ++c)
        text += c;
    const std::uint32_t src = Text(text, 40);
    ASSERT_NE(Host(src, 3, 100), nullptr);
    Press(Vk(VK_END));
    EXPECT_EQ(Part()->Caret, 26);
    EXPECT_EQ(Part()->VisibleEnd, 26);
    EXPECT_EQ(Part()->ScrollStart, 26 - 12) << "the last 12 characters fit";
    Press(Vk(VK_HOME));
    EXPECT_EQ(Part()->ScrollStart, 0);
    // Thirteen steps put the caret one past the twelve characters that fit, which forces a scroll.
    // The checks only bound the new start, so they don't depend on how far the pane scrolls at
    // once.
    for (int i = 0; i < 13; ++i)
        Press(Vk(VK_RIGHT));
    EXPECT_EQ(Part()->Caret, 13);
    EXPECT_GT(Part()->ScrollStart, 0) << "the caret stays in view";
    EXPECT_LE(Part()->ScrollStart, 13);
    CtlUnlink(host_);

    // A password pane draws what a pane holding as many stars draws.
    const std::uint32_t secret = Text("secret", 20);
    ASSERT_NE(Host(secret, 3), nullptr);
    PaneSetTextStyle(host_->PaneSlot, kTextStylePassword);
    // Both pictures are taken without focus, so drawing that depends on the focus cannot enter the
    // comparison of the pixels.
    CtlSetFocus(nullptr);
    ScrRedraw(0);
    const host::Picture password = cnvtest::PictureOf(0);
    CtlUnlink(host_);
    const std::uint32_t stars = Text("******", 20);
    ASSERT_NE(Host(stars, 3), nullptr);
    CtlSetFocus(nullptr);
    ScrRedraw(0);
    EXPECT_EQ(cnvtest::PictureOf(0).pixels, password.pixels);
    CtlUnlink(host_);

    // Its text never reaches the clipboard: copy and cut leave both the
    // clipboard and the field as they were.
    ASSERT_NE(Host(secret, 3), nullptr);
    // The style belongs to the pane, not the source, so it is set again on the new host. "before"
    // on the clipboard shows whether a refused copy would at least have cleared it.
    PaneSetTextStyle(host_->PaneSlot, kTextStylePassword);
    SysSetClipboardText("before");
    Press({Vk(VK_HOME), Vk(VK_END, true), Ch('\x03')});  // Ctrl+C
    EXPECT_EQ(Clipboard(), "before");
    Press(Ch('\x18'));  // Ctrl+X
    EXPECT_EQ(Clipboard(), "before");
    EXPECT_EQ(SourceText(secret), "secret");
}

// At namespace scope because the counting callback below is a lambda without captures.
int g_reposition_calls = 0;

TEST_F(TextPaneTest, TheTextDispatchersLeaveListPanesEmptySlotsAndBadModesAlone) {
    OpenMain();
    const std::uint32_t src = Text("abc", 20);
    ASSERT_NE(Host(src, 3), nullptr);
    const int text_slot = host_->PaneSlot;
    RecList* rows = panetest::NumberedRows(3);
    const std::uint32_t rows_source = panetest::OwnedRows(rows);
    sources_.push_back(rows_source);
    SetCell(ctltest::kCellB, static_cast<int>(rows_source));
    panetest::PaneHost* list = panetest::MakePaneHost(root_, 10, 40, 200, 60, ctltest::kCellB);
    ASSERT_NE(list, nullptr);
    const int list_slot = list->PaneSlot;
    // Covers a pane without a text part, the last slot, and the two indices just outside the valid
    // range.
    for (int slot : {list_slot, kPaneSlots - 1, -1, kPaneSlots}) {
        PaneSetTextStyle(slot, kTextStylePassword);
        PaneSetInputMode(slot, kTextModeInteger);
        PanePointerDrag(slot);
        PaneSelectWord(slot);
    }
    // Still null: none of the calls gave the list pane a text part.
    EXPECT_EQ(PaneAt(list_slot)->extension, nullptr);
    // 4 and 0 lie just outside the valid modes on either side. No mode was set before, so the
    // check also shows that a new pane starts with kTextModeAny.
    PaneSetInputMode(text_slot, 4);
    PaneSetInputMode(text_slot, 0);
    EXPECT_EQ(Part()->InputMode, kTextModeAny) << "only modes 1-3";
    PaneSetTextStyle(text_slot, kTextStylePassword);
    EXPECT_EQ(Part()->Style, kTextStylePassword);

    // Method 62 is a tree's (kind 12) alone.
    g_reposition_calls = 0;
    auto count = [](int) {
        ++g_reposition_calls;
        return 0;
    };
    // The same callback is put on a list pane first and on a tree pane afterwards, so only the
    // kind decides whether it is called.
    PaneAt(list_slot)->list.Reposition = count;
    PaneCallListSlot62(list_slot);
    EXPECT_EQ(g_reposition_calls, 0);
    const int tree_slot = PaneCreateWithSource(10, 120, 100, 40, 12, list, {0, rows_source});
    ASSERT_GE(tree_slot, 0);
    PaneAt(tree_slot)->list.Reposition = count;
    PaneCallListSlot62(tree_slot);
    EXPECT_EQ(g_reposition_calls, 1);
    // Destroyed by hand, as this test keeps the slot only in a local variable.
    PaneDestroy(tree_slot);

    // A text pane whose source is gone has no data: keys are not its.
    LsrcFree(src);
    // The text source was the first one recorded, so begin() is its handle. Without this, TearDown
    // would free it a second time.
    sources_.erase(sources_.begin());
    EXPECT_EQ(PaneKey(text_slot), kPaneExitUnused);
    Type("x");
    EXPECT_EQ(host_->last_exit, kPaneExitUnused);
}

// ---- The editor ----

TEST_F(TextPaneTest, TheEditorWrapsAtTheCharacterThatNoLongerFits) {
    OpenMain();
    std::string word;
    for (char c = 'a'; c <= 'z'; ++c)
        word += c;
    const std::uint32_t src = Text(word, 200);
    ASSERT_NE(Host(src, 10, 100, 50), nullptr);
    // The pointer is kept across the edits below, so it reads live state, but it is valid only
    // while this pane exists.
    PaneEditorPart* e = Editor();
    EXPECT_EQ(e->Lines, 3);
    EXPECT_EQ(e->LineStarts[1], 12) << "12 glyphs of 8 fit 98 pixels";
    EXPECT_EQ(e->LineStarts[2], 24);
    EXPECT_EQ(e->ShownLines, 3);

    // Up from line 0 and Down from the last line stay put.
    Press(Vk(VK_UP));
    EXPECT_EQ(e->CaretLine, 0);
    Press({Vk(VK_DOWN), Vk(VK_DOWN), Vk(VK_RIGHT), Vk(VK_DOWN)});
    EXPECT_EQ(e->CaretLine, 2);
    EXPECT_EQ(e->CaretColumn, 1);
    Press(Vk(VK_UP));
    EXPECT_EQ(e->CaretLine, 1);
    EXPECT_EQ(e->CaretColumn, 1) << "the column nearest the old x";
    // Left from a line's start crosses to the line before.
    Press({Vk(VK_LEFT), Vk(VK_LEFT)});
    EXPECT_EQ(e->CaretLine, 0);
    EXPECT_EQ(e->CaretColumn, 11);
    // Typing at the end of a full line moves the caret down.
    Press({Vk(VK_RIGHT), Ch('-')});
    EXPECT_EQ(SourceText(src), "abcdefghijkl-mnopqrstuvwxyz");
    EXPECT_EQ(e->CaretLine, 1);
    EXPECT_EQ(e->CaretColumn, 1);
    // Backspace, and Delete that stops at the line's end.
    Press(Ch('\b'));
    EXPECT_EQ(SourceText(src), word);
    Press({Vk(VK_UP), Vk(VK_DELETE)});
    EXPECT_EQ(SourceText(src), "bcdefghijklmnopqrstuvwxyz");
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/editor_wrapped");
}

TEST_F(TextPaneTest, TheEditorScrollsToItsCaretAndUsesTheClipboard) {
    OpenMain();
    std::string text;
    // Twelve characters fill a line exactly, so line n holds twelve copies of the digit n and a
    // wrong line shows at once.
    for (int i = 0; i < 10; ++i)
        text += std::string(12, static_cast<char>('0' + i));
    const std::uint32_t src = Text(text, 400);
    ASSERT_NE(Host(src, 10, 100, 50), nullptr);
    PaneEditorPart* e = Editor();
    EXPECT_EQ(e->Lines, 10);
    for (int i = 0; i < 5; ++i)
        Press(Vk(VK_DOWN));
    EXPECT_EQ(e->CaretLine, 5);
    EXPECT_EQ(e->TopLine, 3) << "three lines shown, the caret's the last";
    for (int i = 0; i < 4; ++i)
        Press(Vk(VK_UP));
    EXPECT_EQ(e->TopLine, 1);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/editor_scrolled");

    // Shift+arrows select across lines; the selection is copied, cut and
    // pasted elsewhere.
    Press({Vk(VK_RIGHT, true), Vk(VK_RIGHT, true), Vk(VK_DOWN, true), Ch('\x03')});
    EXPECT_EQ(Clipboard(), std::string(12, '1') + "22");
    Press(Ch('\x18'));
    EXPECT_EQ(SourceText(src).size(), text.size() - 14);
    EXPECT_EQ(SourceText(src).substr(12, 12), std::string(10, '2') + "33");
    Press(Ch('\x16'));
    // The cut leaves the caret where the selection began, so pasting restores the text and ends at
    // offset 26. The next paste lands there.
    EXPECT_EQ(SourceText(src), text);
    // A paste with a line break takes what comes before it.
    ASSERT_EQ(SysSetClipboardText("ab\r\ncd"), 0);
    const int beeps = host::BeepCount();
    Press(Ch('\x16'));
    EXPECT_EQ(SourceText(src).substr(26, 2), "ab");
    EXPECT_EQ(host::BeepCount() - beeps, 1);
}

TEST_F(TextPaneTest, AnEditorOnePixelWideStopsAtItsLineTable) {
    OpenMain();
    const std::uint32_t src = Text(std::string(300, 'w'), 400);
    ASSERT_NE(Host(src, 10, 1, 50), nullptr);
    // 300 characters at one a line would need 300 lines, but the count stops at the table's size.
    // The table limits only the lines: the character typed below still goes into the text.
    EXPECT_EQ(Editor()->Lines, kEditorLineSlots) << "one character a line, 200 lines";
    for (int i : {1, 100, kEditorLineSlots - 1})
        EXPECT_EQ(Editor()->LineStarts[static_cast<std::size_t>(i)], i);
    Press(Ch('x'));
    EXPECT_EQ(SourceText(src).size(), 301u);
}

// ---- The console ----

TEST_F(TextPaneTest, TheConsoleKeepsItsPromptScrollsAndBrowsesItsHistory) {
    OpenMain();
    // Starts with no records; the rows read below are put there through the console.
    RecList* list = RecListCreateInMemory(0);
    const std::uint32_t lines = panetest::OwnedRows(list);
    sources_.push_back(lines);
    // Three console lines of 17 pixels.
    ASSERT_NE(Host(lines, 2, 200, 3 * 17), nullptr);
    PaneConsolePart* c = Console();
    EXPECT_EQ(c->ConsoleLines, 3);
    EXPECT_EQ(c->PromptWidth, 6 * kGlyph);
    EXPECT_EQ(Pane()->X, kLeft + 6 * kGlyph);
    // Each Enter exits with 2 and moves on to a new line. The first two move the pane down; the
    // third finds it on the last of three lines, so the view scrolls instead.
    for (const char* entry : {"ls", "cd", "pw"}) {
        Type(entry);
        Press(Ch('\r'));
        EXPECT_EQ(host_->last_exit, 2);
    }
    EXPECT_EQ(c->CurrentLine, 2) << "the last line scrolled instead of moving";
    // Rows 2 to 4 are shown: "cd", "pw" and the new line being typed, which is row 4.
    EXPECT_EQ(c->FirstShown, 2);
    EXPECT_EQ(c->Newest, 4);
    EXPECT_EQ(Pane()->Y, kTop + 2 * 17);
    EXPECT_EQ(panetest::RowText(list, 1), "ls");
    EXPECT_EQ(panetest::RowText(list, 3), "pw");
    // This unfinished line must survive browsing. Up goes back to "pw" and "cd", Down returns
    // through "pw" to "x", and a further Down changes nothing.
    Type("x");
    Press(Vk(VK_UP));
    EXPECT_EQ(SourceText(lines), "pw");
    Press(Vk(VK_UP));
    EXPECT_EQ(SourceText(lines), "cd");
    Press(Vk(VK_DOWN));
    EXPECT_EQ(SourceText(lines), "pw");
    Press(Vk(VK_DOWN));
    EXPECT_EQ(SourceText(lines), "x") << "the typed line came back";
    EXPECT_EQ(Part()->Caret, 1);
    Press(Vk(VK_DOWN));
    EXPECT_EQ(SourceText(lines), "x");
    PaneCallSlot19(host_->PaneSlot);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/console_history");
}

// ---- The stepping pane ----

TEST_F(TextPaneTest, TheSteppingPaneStepsThroughItsItems) {
    OpenMain();
    const std::uint32_t items = LsrcCreateNumbered("n", 1, 3);
    sources_.push_back(items);
    ASSERT_NE(Host(items, 4), nullptr);
    // Exit code 5 means the item changed and 1 that it did not. Starting at item 1, Left has
    // nowhere to go; Right and Down step to 2 and 3; another Right stays at 3 instead of wrapping
    // round; Up returns to 2, and Home does not step.
    struct {
        int vk, exit, item;
    } steps[] = {
        {VK_LEFT, 1, 1},  {VK_RIGHT, 5, 2}, {VK_DOWN, 5, 3},
        {VK_RIGHT, 1, 3}, {VK_UP, 5, 2},    {VK_HOME, 1, 2},
    };
    for (const auto& s : steps) {
        Press(Vk(s.vk));
        EXPECT_EQ(host_->last_exit, s.exit) << s.vk;
        // The source's current item and the item the pane is editing must move together, so both
        // are checked after each key.
        EXPECT_EQ(LsrcFind(items)->dim(0).current, s.item) << s.vk;
        EXPECT_EQ(Part()->EditItem, s.item);
    }
    Press(Ch('\t'));
    EXPECT_EQ(host_->last_exit, 6);
    ScrRedraw(0);
    pictest::ExpectPicture(cnvtest::PictureOf(0), "panes/spin_text");
}

}  // namespace
