// EngCmd from operand blocks laid out by the test assembler: the bytes every
// operation consumes, compound names found over open screens and groups,
// and each operation run on real screens of the control types (headless):
// enabling, showing, repainting, focus, closing, cursors, the main window's
// title and size, pictures, folders and choice groups.
#include "interface/engines/eng_cmd.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/display/window_geometry.h"
#include "host/tests/temp_dir.h"
#include "interface/controls/check_box.h"
#include "interface/controls/folders.h"
#include "interface/controls/static_controls.h"
#include "interface/images/bin_store.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/pane_host.h"
#include "interface/tests/text_host.h"
#include "platform/tests/picture_check.h"
#include "runtime/engines/engine_ops.h"
#include "runtime/tests/engine_fixture.h"

namespace {

using ctltest::kCellA;
using ctltest::Record;
using rtasm::Operands;
using rtasm::Text;
using rtasm::Word;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new pictest::BuiltinFont);

class EngCmdTest : public ctltest::ControlScreens {
  protected:
    void TearDown() override {
        EngCmdCloseStores();
        ControlScreens::TearDown();
        Rt().error = 0;
    }

    // Runs op on the operands (reading order); every operand consumed, no
    // error.
    void Run(int op, std::initializer_list<rtasm::Operand> operands) {
        eng_.Op(op, Operands(operands));
    }
    // Runs op with a result word after the operands; the result.
    std::int32_t Result(int op, std::initializer_list<rtasm::Operand> before,
                        std::initializer_list<rtasm::Operand> after = {}) {
        const std::uint32_t r = eng_.Cell(0);
        std::vector<rtasm::Operand> all(before);
        all.push_back(Word(rtasm::EngineFixture::W(r)));
        all.insert(all.end(), after.begin(), after.end());
        eng_.Op(op, Operands(all));
        return eng_.Value(r);
    }

    // A check box whose caption is its name.
    scrtest::Bytes Check(int x, int y, int name, int tab) {
        namespace c = check_box_record;
        const int caption = seg_.AddText(std::string(1, '\0') + std::string(NameText(name)));
        return Record(kCtlTypeCheckBox, c::kLength,
                      {{c::kX, x},
                       {c::kY, y},
                       {c::kWidth, 70},
                       {c::kHeight, 18},
                       {c::kCaption, caption},
                       {c::kEnabled, 1},
                       {c::kTextColour, 1},
                       {c::kTabOrder, tab},
                       {c::kFocusable, 2},
                       {c::kVisible, 2}});
    }

    // Screens: "main" (slot 0) with check boxes "Alpha" and "beta", a
    // picture "Pic" and folders "Tabs"; "dialog" (kind 4, its own window)
    // with "Gamma"; "mainly" (kind 4) with "Delta"; "grp", a group opened
    // inside main, with "Eps". Names are text cells.
    void OpenScreens() {
        auto name = [&](const char* text) {
            const int cell = seg_.AddText(text);
            names_[cell] = text;
            return cell;
        };
        const int alpha = name("Alpha"), beta = name("beta"), gamma = name("Gamma");
        const int delta = name("Delta"), eps = name("Eps"), pic = name("Pic");
        const int tabs = name("Tabs");
        namespace p = picture_record;
        namespace fo = folders_record;
        seg_.AddScreen(
            "main",
            scrtest::Description(
                {.width = 300, .height = 200, .kind = 4},
                {{alpha, Check(10, 10, alpha, 1)},
                 {beta, Check(10, 40, beta, 2)},
                 {pic, Record(kCtlTypePicture, p::kLength,
                              {{p::kX, 200}, {p::kY, 10}, {p::kWidth, 20}, {p::kHeight, 20}})},
                 {tabs, ctltest::FoldersRecord({{fo::kX, 10},
                                                {fo::kY, 100},
                                                {fo::kWidth, 200},
                                                {fo::kHeight, 80},
                                                {fo::kVisible, 2},
                                                {fo::kSelected, 2}},
                                               {{1, "One", 0}, {1, "Two", 0}})}}));
        seg_.AddScreen("dialog", scrtest::Description(
                                     {.x = 20, .y = 20, .width = 120, .height = 80, .kind = 4},
                                     {{gamma, Check(5, 5, gamma, 1)}}));
        seg_.AddScreen("mainly", scrtest::Description(
                                     {.x = 40, .y = 40, .width = 120, .height = 80, .kind = 4},
                                     {{delta, Check(5, 5, delta, 1)}}));
        seg_.AddScreen("grp", scrtest::Description({.x = 120, .y = 60, .width = 100, .height = 40},
                                                   {{eps, Check(2, 2, eps, 3)}}));
        seg_.Build();
        main_ = Open(seg_, 0);
        ASSERT_NE(main_, nullptr);
        group_ = ScrOpen(seg_.Screen(3), main_);
        ASSERT_NE(group_, nullptr);
        dialog_ = ScrOpen(seg_.Screen(1), main_);
        ASSERT_NE(dialog_, nullptr);
        mainly_ = ScrOpen(seg_.Screen(2), main_);
        ASSERT_NE(mainly_, nullptr);
        ASSERT_LT(dialog_->Window, mainly_->Window);
    }

    std::string NameText(int cell) const { return names_.at(cell); }

    scrtest::Segment seg_;
    std::map<int, std::string> names_;
    rtasm::EngineFixture eng_{EngCmd};  // its runtime is the current one
    tScreen* main_ = nullptr;
    tScreen* group_ = nullptr;
    tScreen* dialog_ = nullptr;
    tScreen* mainly_ = nullptr;
};

TEST_F(EngCmdTest, EveryOperationConsumesWhatItsTableSays) {
    // Names that find nothing and result addresses 0 (error 529): nothing
    // is done, and everything is still consumed. Texts are three characters
    // long, so that a word read as a text (or a text as a word) moves the
    // reader elsewhere.
    const auto& table = kEngCmdOperations;
    ASSERT_EQ(std::size(table), 28u);
    for (int op = 0; op <= 28; ++op) {
        std::vector<rtasm::Operand> operands;
        std::uint32_t bytes = 0;
        if (op < 28) {
            ASSERT_EQ(table[op].op, op);
            for (const char kind : table[op].operands) {
                operands.push_back(kind == 's' ? rtasm::Operand(Text{"abc"})
                                               : rtasm::Operand(Word(0)));
                bytes += kind == 's' ? 8 : 4;
            }
        }
        operands.push_back(Word(0x7777));  // never read
        const std::uint32_t sp = Operands(operands);
        Rt().error = 0;
        EXPECT_EQ(EngCmd(static_cast<std::uint32_t>(op), sp) - sp, bytes) << "op " << op;
        EXPECT_TRUE(Rt().error == 0 || Rt().error == kErrBadAddress) << "op " << op;
    }
    // Op 11 takes five words, 25 none, those above 27 none.
    EXPECT_EQ(table[11].operands, "wwwww");
    EXPECT_EQ(table[25].operands, "");
    EXPECT_EQ(EngCmd(255, Operands({Word(1)})), Operands({Word(1)}));
    // Operands that run past the stack's end: error 530, nothing done.
    EXPECT_EQ(eng_.ErrorOf(9, Operands({Word(1)})), 530);
    EXPECT_EQ(eng_.ErrorOf(26, Operands({Text{"x = 1"}})), 530);
}

TEST_F(EngCmdTest, CompoundNamesFindScreensGroupsAndTheirControls) {
    OpenScreens();
    Control* alpha = ChildAt(main_, 0);
    struct Case {
        const char* name;
        const Control* want;
    };
    const Case cases[] = {
        {"main.Alpha", alpha},
        {"MAIN:ALPHA", alpha},  // any separator, any case
        {"main.beta", ChildAt(main_, 1)},
        {"main.Eps", ChildAt(group_, 0)},  // the whole window's tree
        {"grp/Eps", ChildAt(group_, 0)},   // a group names its window's screen too
        {"dialog.Gamma", ChildAt(dialog_, 0)},
        {"main.Alph", nullptr},    // names match whole
        {"main.Alphas", nullptr},  //
        {"main", nullptr},         // no control part
        {"main.", nullptr},        //
        {"nowhere.Alpha", nullptr},
        // "main" (slot 0) is a prefix of "mainly": it wins, and the rest
        // after one separator ('l') names nothing there.
        {"mainly.Delta", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CmdFindControl(c.name), c.want) << c.name;

    std::size_t matched = 0;
    EXPECT_EQ(CmdFindScreenObject("dialog", &matched), dialog_);
    EXPECT_EQ(matched, 6u);
    EXPECT_EQ(CmdFindScreenObject("grp", &matched), group_);
    EXPECT_EQ(matched, 3u);
    EXPECT_EQ(CmdFindScreenObject("mainly", &matched), main_);
    EXPECT_EQ(matched, 4u);
    EXPECT_EQ(CmdFindScreenObject("mai", &matched), nullptr);

    // Op 8: the window slot of a screen, -1 for none.
    EXPECT_EQ(Result(8, {}, {Text{"dialog"}}), dialog_->Window);
    EXPECT_EQ(Result(8, {}, {Text{"grp"}}), 0);
    EXPECT_EQ(Result(8, {}, {Text{"nowhere"}}), -1);
}

TEST_F(EngCmdTest, ControlsAreEnabledShownRepaintedAndFocused) {
    OpenScreens();
    auto* alpha = ChildAt<CheckBoxControl>(main_, 0);
    Control* beta = ChildAt(main_, 1);

    Run(5, {Word(0), Text{"main.alpha"}});
    EXPECT_EQ(alpha->Enabled, 0);
    Run(19, {Word(kCtlHidden), Text{"main.beta"}});
    EXPECT_EQ(beta->Visible, kCtlHidden);
    Run(19, {Word(kCtlShown), Text{"main.beta"}});
    EXPECT_EQ(beta->Visible, kCtlShown);

    // A value changed behind the screen's back shows after a repaint of
    // the control (10) or of the screen (16).
    Run(16, {Text{"main"}});
    const host::Picture before = cnvtest::PictureOf(0);
    alpha->ValueB = 1;
    EXPECT_EQ(cnvtest::PictureOf(0).pixels, before.pixels);
    Run(10, {Text{"main.alpha"}});
    const host::Picture ticked = cnvtest::PictureOf(0);
    EXPECT_NE(ticked.pixels, before.pixels);
    alpha->ValueB = 0;
    Run(16, {Text{"main"}});
    EXPECT_EQ(cnvtest::PictureOf(0).pixels, before.pixels);

    Run(27, {Text{"main.beta"}});
    EXPECT_EQ(CtlFocusObject(), beta);
    Run(27, {Text{"dialog.Gamma"}});
    EXPECT_EQ(CtlFocusObject(), ChildAt(dialog_, 0));

    // The whole screen disabled, then enabled again.
    Run(6, {Word(0), Text{"main"}});
    EXPECT_EQ(main_->Enabled, 0);
    EXPECT_EQ(beta->Enabled, 0);
    EXPECT_EQ(ChildAt(group_, 0)->Enabled, 0);
    Run(6, {Word(1), Text{"main"}});
    EXPECT_EQ(beta->Enabled, 1);
}

TEST_F(EngCmdTest, ScreensCloseAndTakeTheirCursor) {
    OpenScreens();
    const int dialog = dialog_->Window;
    Run(12, {Word(2), Text{"dialog"}});
    EXPECT_EQ(dialog_->CursorKind, 2);
    EXPECT_EQ(CnvCursorNumber(), 2);
    Run(12, {Word(7), Text{"dialog"}});
    EXPECT_EQ(dialog_->CursorKind, 1);
    EXPECT_EQ(CnvCursorNumber(), 1);

    Run(3, {Text{"dialog"}});
    EXPECT_EQ(ScrRecord(dialog), nullptr);
    EXPECT_EQ(CmdFindControl("dialog.Gamma"), nullptr);
    EXPECT_NE(ScrRecord(0), nullptr);
    EXPECT_EQ(QuitsPosted(), 0);
}

TEST_F(EngCmdTest, TheMainWindowTakesTitlesOfThreeCharactersAndChangesSize) {
    const HWND main = CnvWindowOf(0);
    CnvSetTitle(0, "Before");
    char title[32] = {};
    Run(13, {Text{"ab"}});
    GetWindowText(main, title, sizeof title);
    EXPECT_STREQ(title, "Before") << "two characters leave the title";
    EXPECT_TRUE(IsIconic(main)) << "but still minimise";
    Run(17, {Text{"New"}});
    GetWindowText(main, title, sizeof title);
    EXPECT_STREQ(title, "New");
    EXPECT_FALSE(IsIconic(main));
    Run(25, {});
    EXPECT_TRUE(IsZoomed(main));
    Run(13, {Text{"Small"}});
    GetWindowText(main, title, sizeof title);
    EXPECT_STREQ(title, "Small");
    EXPECT_TRUE(IsIconic(main));
}

TEST_F(EngCmdTest, PicturesStartAndStopAndFoldersTakeTheirMode) {
    OpenScreens();
    auto* pic = ChildAt<PictureControl>(main_, 2);
    pic->run = 1;
    Run(1, {Text{"main.Pic"}});
    EXPECT_EQ(pic->Command, 3);
    Run(0, {Text{"main.pic"}});
    EXPECT_EQ(pic->Command, 4);
    EXPECT_EQ(pic->run, 2) << "stopped";
    // Not a picture: nothing.
    Control* alpha = ChildAt(main_, 0);
    const int command = alpha->Command;
    Run(0, {Text{"main.Alpha"}});
    EXPECT_EQ(alpha->Command, command);

    Control* found = CmdFindControl("main.Tabs");
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->Type, kCtlTypeFolders);
    auto* tabs = static_cast<FoldersControl*>(found);
    ASSERT_EQ(tabs->selected, 2);
    Run(24, {Word(1), Text{"main.Tabs"}});
    EXPECT_EQ(tabs->selected, 1);
    // Not a folders control: nothing.
    Run(24, {Word(1), Text{"main.Alpha"}});
}

// Choice buttons made by hand (their kind is not here): own value ValueA,
// group value ValueB, selected when they agree; paints counted.
int g_choice_paints = 0;
const JmpTable& CountingTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpPaint] = [](Control*) {
            ++g_choice_paints;
            return 0;
        };
        return t;
    }();
    return table;
}

TEST_F(EngCmdTest, ChoiceGroupsTakeTheValueAndRepaintWhatChangesSelection) {
    seg_.AddScreen("main", scrtest::Description({.width = 100, .height = 60, .kind = 4}, {}));
    seg_.Build();
    tScreen* root = Open(seg_, 0);
    ASSERT_NE(root, nullptr);
    struct Button {
        std::uint32_t group;
        int own;
        Control* o = nullptr;
    };
    Button buttons[] = {{77, 1}, {77, 2}, {77, 3}, {78, 2}};
    for (Button& b : buttons) {
        b.o = CtlNew<Control>();
        CtlInit(b.o, 0);
        b.o->ControlJump = &CountingTable();
        b.o->Type = kCtlTypeChoiceButton;
        b.o->BoundVar = b.group;
        b.o->ValueA = b.own;
        b.o->ValueB = 1;
        b.o->Width = b.o->Height = 10;
        CtlAttach(b.o, root);
    }
    g_choice_paints = 0;
    Run(18, {Word(2), Word(77)});
    EXPECT_EQ(buttons[0].o->ValueB, 2);
    EXPECT_EQ(buttons[1].o->ValueB, 2);
    EXPECT_EQ(buttons[2].o->ValueB, 2);
    EXPECT_EQ(buttons[3].o->ValueB, 1) << "another group";
    EXPECT_EQ(g_choice_paints, 2) << "the one that was selected and the one that is";
}

int g_repositions = 0;

TEST_F(EngCmdTest, PaneOperationsReachThePanesOfNamedControls) {
    PaneResetForTest();
    PaneInstallBaseKinds();
    PaneInstallTextKinds();
    const int list_name = seg_.AddText("List"), entry_name = seg_.AddText("Entry");
    const int tree_name = seg_.AddText("Tree");
    seg_.AddScreen("main", scrtest::Description({.width = 300, .height = 200, .kind = 4}, {}));
    seg_.Build();
    main_ = Open(seg_, 0);
    ASSERT_NE(main_, nullptr);
    // A list of rows marked "1", an entry over a record of its own, a tree
    // pane whose method 62 is counted.
    RecList* rows = panetest::NumberedRows(6, "1");
    const std::uint32_t rows_source = panetest::OwnedRows(rows);
    RecList* record = panetest::NumberedRows(1);
    const std::uint32_t record_source = panetest::OwnedRows(record);
    SetCell(kCellA, static_cast<int>(rows_source));
    SetCell(ctltest::kCellB, static_cast<int>(record_source));
    panetest::PaneHost* list = panetest::MakePaneHost(main_, 10, 10, 200, 60, kCellA);
    texttest::TextHost* entry = texttest::MakeTextHost(main_, 10, 100, 200, 20, ctltest::kCellB, 3);
    panetest::PaneHost* tree = panetest::MakePaneHost(main_, 10, 130, 200, 40, kCellA, 12);
    ASSERT_TRUE(list != nullptr && entry != nullptr && tree != nullptr);
    list->Id = list_name;
    entry->Id = entry_name;
    tree->Id = tree_name;
    PaneAt(tree->PaneSlot)->list.Reposition = [](int) {
        ++g_repositions;
        return 0;
    };
    PaneSetMultiSelect(list->PaneSlot, rows_source);
    ScrRedraw(0);

    // 7: the entry's edit reaches its record.
    ListSource* edited = LsrcFind(record_source);
    char* at = edited->Edit(1, 0);
    ASSERT_NE(at, nullptr);
    *at = '>';
    edited->MarkChanged();
    EXPECT_EQ(panetest::RowText(record, 1), "row 1");
    Run(7, {Text{"main.entry"}});
    EXPECT_EQ(panetest::RowText(record, 1), ">row 1");

    // 15: a row changed behind the pane shows once that row is repainted.
    ScrRedraw(0);
    const host::Picture before = cnvtest::PictureOf(0);
    ASSERT_EQ(RecListGoto(rows, 2), 0);
    ASSERT_EQ(RecListReplace(rows, "1ROW 2", 6, nullptr), 0);
    EXPECT_EQ(cnvtest::PictureOf(0).pixels, before.pixels);
    Run(15, {Word(5), Text{"main.List"}});
    EXPECT_EQ(cnvtest::PictureOf(0).pixels, before.pixels) << "another row";
    list->Visible = kCtlHidden;
    Run(15, {Word(2), Text{"main.List"}});
    EXPECT_EQ(cnvtest::PictureOf(0).pixels, before.pixels) << "a hidden control";
    list->Visible = kCtlShown;
    Run(15, {Word(2), Text{"main.List"}});
    const host::Picture row_painted = cnvtest::PictureOf(0);
    EXPECT_NE(row_painted.pixels, before.pixels);
    ScrRedraw(0);
    EXPECT_EQ(cnvtest::PictureOf(0).pixels, row_painted.pixels) << "as a whole repaint";

    // 23: marks written into the items are read again.
    PaneRecord* pane = PaneAt(list->PaneSlot);
    ASSERT_NE(pane->list.Marks, nullptr);
    ASSERT_EQ(RecListGoto(rows, 3), 0);
    ASSERT_EQ(RecListReplace(rows, "2row 3", 6, nullptr), 0);
    EXPECT_EQ(pane->list.Marks->marks[2], '1');
    Run(23, {Word(2), Text{"main.list"}});
    EXPECT_EQ(pane->list.Marks->marks[2], '2');

    // 22: rows added behind the pane are counted after a reload.
    ASSERT_EQ(RecListAppend(rows, "1row 7", 6, nullptr), 0);
    EXPECT_EQ(pane->ItemCount, 6);
    Run(22, {Text{"main.List"}});
    EXPECT_EQ(pane->ItemCount, 7);

    // 21: the tree's method 62; the list has none, a name that finds
    // nothing and a control without a pane do nothing.
    g_repositions = 0;
    Run(21, {Text{"main.Tree"}});
    EXPECT_EQ(g_repositions, 1);
    Run(21, {Text{"main.List"}});
    Run(21, {Text{"main.Nothing"}});
    Run(22, {Text{"main.Nothing"}});
    Run(23, {Word(2), Text{"main"}});
    EXPECT_EQ(g_repositions, 1);
    CtlUnlink(list);
    CtlUnlink(entry);
    CtlUnlink(tree);
    LsrcFree(rows_source);
    LsrcFree(record_source);
    PaneResetForTest();
}

TEST_F(EngCmdTest, StatementsWithoutAWordOrTooLongGiveMinusOne) {
    EXPECT_EQ(Result(26, {Text{"x = 1"}, Word(0)}), -1);
    EXPECT_EQ(Result(26, {Text{std::string(256, 'x')}, Word(1)}), -1);
    Rt().out.page_width = 80;
    EXPECT_EQ(Result(26, {Text{"x = 1"}, Word(1)}), 0) << "no session: no message";
    EXPECT_EQ(Rt().out.page_width, 132);
}

TEST_F(EngCmdTest, ObjectStoresAreMadeFilledSearchedAndClosedThroughHandles) {
    testfs::WorkDir work("engcmd");
    std::FILE* f = std::fopen("a.gif", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("GIF89", f);
    std::fclose(f);

    const std::int32_t store = Result(4, {Text{"objs.dat"}});
    ASSERT_NE(store, 0);
    EXPECT_TRUE(work.Exists("objs.bin")) << "the extension is always .bin";
    EXPECT_EQ(Result(20, {Text{"a.gif"}, Word(store)}), 0);
    EXPECT_EQ(Result(20, {Text{"missing.gif"}, Word(store)}), -1);
    const std::uint32_t size = eng_.Cell(1);
    EXPECT_EQ(Result(9, {Word(rtasm::EngineFixture::W(size)), Text{"a.gif"}, Word(store)}),
              static_cast<std::int32_t>(kBinFirstObject));
    EXPECT_EQ(eng_.Value(size), 5);
    const std::uint32_t untouched = eng_.Cell(2);
    EXPECT_EQ(Result(9, {Word(rtasm::EngineFixture::W(untouched)), Text{"b.gif"}, Word(store)}),
              -1);
    EXPECT_EQ(eng_.Value(untouched), -99);
    EXPECT_EQ(Result(2, {Word(store)}), 0);

    // The handle is dead once closed: error 531, -1.
    for (int op : {2, 9, 20}) {
        const std::uint32_t r = eng_.Cell(0);
        const std::uint32_t sp =
            op == 2   ? Operands({Word(store), Word(rtasm::EngineFixture::W(r))})
            : op == 9 ? Operands({Word(rtasm::EngineFixture::W(size)), Text{"a.gif"}, Word(store),
                                  Word(rtasm::EngineFixture::W(r))})
                      : Operands({Text{"a.gif"}, Word(store), Word(rtasm::EngineFixture::W(r))});
        EXPECT_EQ(eng_.ErrorOf(op, sp), kErrBadHandle) << "op " << op;
        EXPECT_EQ(eng_.Value(r), -1) << "op " << op;
    }

    // Closing wrote the counts: the store opens again with its object.
    EXPECT_EQ(Result(14, {Text{"nowhere/objs"}}), 0);
    const std::int32_t again = Result(14, {Text{"objs"}});
    ASSERT_NE(again, 0);
    EXPECT_NE(again, store);
    EXPECT_EQ(Result(9, {Word(rtasm::EngineFixture::W(size)), Text{"a.gif"}, Word(again)}),
              static_cast<std::int32_t>(kBinFirstObject));
    // Left open: closed with the others, its counts written.
    EXPECT_EQ(Result(20, {Text{"a.gif"}, Word(again)}), 0);
    EngCmdCloseStores();
    BinStorePtr reopened(BinStoreOpen("objs.bin"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(BinStoreCount(reopened.get()), 1u);
    EXPECT_EQ(BinStoreNextFree(reopened.get()), kBinFirstObject + 4);
}

}  // namespace
