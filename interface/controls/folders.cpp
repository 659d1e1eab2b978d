/*
 * Builds a row of tabs from a control record and switches between the screens those tabs open.
 * CtlFoldersCreate parses the tab block, makes a page container and opens one screen in it for a
 * tab whose click action names one; those screens stay open, and switching just hides one and
 * shows another. Presses, keys and shortcuts all go through CtlFoldersSelectTab, which reads the
 * old `selected` to know what to hide, so anything concerning the old page must run before it.
 * Pages, container and nested folders controls are held as handles and looked up at each use, and
 * a failed lookup is skipped. Tab positions are window coordinates worked out by LayTabs and are
 * stale once the control moves or changes width.
 */
#include "interface/controls/folders.h"

#include "host/base/byte_order.h"
#include "interface/controls/control_builders.h"
#include "interface/controls/control_common.h"
#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/screens/screens.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"

namespace {

constexpr int kFolderLight = 38;
constexpr int kFolderShadow = 37;
constexpr int kFolderDark = 36;
constexpr int kFolderFaceLight = 40;
constexpr int kFolderCaptionFace = 14;
constexpr int kFolderCaptionHeight = 14;
constexpr int kFolderCaptionWeight = 5;
constexpr int kFolderPageShift = 20;

FoldersControl* AsFolders(Control* o) {
    return static_cast<FoldersControl*>(o);
}

tScreen* PageOf(const FoldersControl* f) {
    return CtlFindContainer(f->page_container);
}

// Needs Left and CurWidth in place. In style 0 with CurWidth 300 and three tabs the width is 98,
// so the tabs span 2..99, 102..199 and 202..299 from Left, with a gap of two pixels between
// neighbours.
void LayTabs(FoldersControl* f) {
    f->tab_width = CtlFolderTabWidth(f->CurWidth, static_cast<int>(f->tabs.size()), f->style,
                                     f->tab_width_bound);
    int x = f->Left + (f->style == 0 ? 2 : 4);
    for (FolderTab& tab : f->tabs) {
        tab.left = x;
        tab.right = x + f->tab_width - 1;
        x += f->tab_width + 2;
    }
}

// The selected tab starts 2 pixels higher and reaches 2 pixels further left, into the gap before
// it. Its face is also filled 2 pixels below the tab height, so that the tab runs into the page
// without a line between them.
void DrawTab(FoldersControl* f, const FolderTab& tab, bool selected) {
    const int top = f->Top + (selected ? 0 : 2);
    const int bottom = f->Top + f->tab_height;
    const int left = tab.left - (selected ? 2 : 0);
    const int right = tab.right;
    if (selected) {
        CnvFillBox(left, f->Top, right + 1, f->Top + f->tab_height + 2, kFolderTabFace);
        CnvSetPen(kFolderLight);
        CnvMoveTo(left, bottom);
        CnvLineTo(left, top + 1);
        CnvLineTo(left + 1, top);
        CnvLineTo(right - 1, top);
        CnvSetPixel(right - 2, top + 1, kFolderShadow);
        CnvSetPen(kFolderFaceLight);
        CnvMoveTo(right - 1, top + 1);
        CnvLineTo(right - 1, bottom + 1);
        CnvSetPen(kFolderDark);
        CnvMoveTo(right, top + 1);
        CnvLineTo(right, bottom + 1);
    } else {
        CnvSetPen(kFolderLight);
        CnvMoveTo(left, top);
        CnvLineTo(right, top);
        CnvSetPen(kFolderShadow);
        CnvMoveTo(right - 1, top + 1);
        CnvLineTo(right - 1, bottom);
        CnvSetPen(kFolderDark);
        CnvMoveTo(right, top + 1);
        CnvLineTo(right, bottom);
    }
    // The first two bytes of a caption are its length and mnemonic position, so anything shorter
    // than 2 is not a text record.
    if (tab.caption.size() >= 2) {
        CnvSelectFont(kFolderCaptionFace, kFolderCaptionHeight, kFolderCaptionWeight, 0);
        CnvSetTextColour(kFolderCaption, 0);
        CnvDrawTextBlock(left + 2, top + 2, right - left - 3, f->tab_height - 4,
                         tab.caption.c_str(), 2);
    }
    // The rectangle is inset 3 pixels on both sides. With right - left at 4 its left edge would
    // pass its right edge, so below 5 both colours are the light face colour.
    if (selected && f->FocusState == kCtlFocused) {
        const bool narrow = right - left < 5;
        CtlFocusRect(left + 3, f->Top + 2, right - 3, f->Top + f->tab_height - 3,
                     narrow ? kFolderFaceLight : kFolderDark, kFolderFaceLight);
    }
}

int FoldersPaint(Control* o) {
    FoldersControl* f = AsFolders(o);
    if (!CtlShown(o) || f->tabs.empty()) return 0;
    // The unselected tabs go first, so that the raised tab is painted over whatever its neighbours
    // left around it.
    for (std::size_t i = 0; i < f->tabs.size(); ++i)
        if (static_cast<int>(i) + 1 != f->selected) DrawTab(f, f->tabs[i], false);
    if (f->selected >= 1 && f->selected <= static_cast<int>(f->tabs.size()))
        DrawTab(f, f->tabs[static_cast<std::size_t>(f->selected - 1)], true);
    return 0;
}

// The page's focus child takes the focus; else (none, or it refuses) the
// folders control.
void FocusSelectedPage(FoldersControl* f) {
    Control* focus = nullptr;
    if (f->selected >= 1 && f->selected <= static_cast<int>(f->tabs.size()))
        if (tScreen* root =
                CtlFindContainer(f->tabs[static_cast<std::size_t>(f->selected - 1)].page))
            focus = CtlFind(root->FocusChild);
    if (focus == nullptr || CtlSetFocus(focus) != 0) {
        if (f->FocusState != kCtlFocused) CtlSetFocus(f);
    }
}

// Drops the focus when the selected page's focus child holds it.
void DropPageFocus(FoldersControl* f) {
    if (f->selected < 1 || f->selected > static_cast<int>(f->tabs.size())) return;
    const tScreen* root = CtlFindContainer(f->tabs[static_cast<std::size_t>(f->selected - 1)].page);
    // The test for a zero FocusChild matters: without it a page that has no focus child would
    // match a focus pointer that is zero too.
    if (root != nullptr && root->FocusChild != 0 && root->FocusChild == CtlPointers().focus)
        CtlSetFocus(nullptr);
}

// The result is -1 on every path, whether or not a tab was hit. There is no check against the
// bottom edge here; just the left and top edges and the tab spans are compared.
int FoldersPress(Control* o) {
    FoldersControl* f = AsFolders(o);
    const int x = CtlInputPointerX();
    const int y = CtlInputPointerY();
    if (f->tabs.empty() || x < o->Left || y < o->Top) return -1;
    for (std::size_t i = 0; i < f->tabs.size(); ++i) {
        const FolderTab& tab = f->tabs[i];
        // The two pixels after a tab count as part of it, so the gap is not dead: with tabs at
        // 2..99 and 102..199, x = 101 still picks the first.
        if (x < tab.left || x > tab.right + 2) continue;
        const int chosen = static_cast<int>(i) + 1;
        // A press on the tab already selected does not select it again, so its action is not run a
        // second time; the focus still goes to the page.
        if (chosen != f->selected) {
            // Must come before the selection changes, because it finds the page losing the focus
            // through the old value of `selected`.
            DropPageFocus(f);
            CtlFoldersSelectTab(f, chosen);
        }
        FocusSelectedPage(f);
        return -1;
    }
    // Right of the last tab: the control takes the focus, the tab stays.
    if (f->FocusState != kCtlFocused) CtlSetFocus(o);
    return -1;
}

// Selecting by key leaves the focus on the tab row, unlike a press, so that repeated arrow keys
// keep walking the tabs. With three tabs, Right on tab 3 gives 1 and Left on tab 1 gives 3.
int FoldersKey(Control* o) {
    FoldersControl* f = AsFolders(o);
    const int count = static_cast<int>(f->tabs.size());
    const int nav = CtlInputNav();
    if (CtlTabByNav(o, nav)) return 0;
    switch (nav) {
        case kNavRight:
        case kNavDown:
            if (count > 0) CtlFoldersSelectTab(f, f->selected >= count ? 1 : f->selected + 1);
            return 0;
        case kNavLeft:
        case kNavUp:
            if (count > 0) CtlFoldersSelectTab(f, f->selected <= 1 ? count : f->selected - 1);
            return 0;
        default:
            return 0;
    }
}

int FoldersShortcut(Control* o) {
    FoldersControl* f = AsFolders(o);
    for (std::size_t i = 0; i < f->tabs.size(); ++i) {
        if (f->tabs[i].caption.size() < 2 || CtlInputMatchShortcut(f->tabs[i].caption) != 2)
            continue;
        // Unlike a press, a shortcut selects even the current tab again, which runs its action
        // again, and it puts the focus on the tab row instead of in the page.
        DropPageFocus(f);
        CtlFoldersSelectTab(f, static_cast<int>(i) + 1);
        if (f->FocusState != kCtlFocused) CtlSetFocus(o);
        return 0;
    }
    return -1;
}

// The focus rectangle is drawn as part of the selected tab, so a change of focus needs a repaint
// of the control.
int FoldersRepaint(Control* o) {
    CtlRepaint(o);
    return 0;
}

// Runs the handler that was installed before this one, then passes the state to the page
// container. With drawn tabs the container is made under the row's parent and not under the row,
// so it has to be told separately.
void FoldersSetVisible(Control* o, int state) {
    FoldersControl* f = AsFolders(o);
    if (f->saved_set_visible != nullptr) f->saved_set_visible(o, state);
    if (tScreen* page = PageOf(f))
        if (page->OnSetVisible != nullptr) page->OnSetVisible(page, state);
}

// Help is that of the focus child in the visible page. When the page begins with a nested folders
// control, the nested control's selected tab replaces this one, one level deep. No page or no
// focus child gives -1.
int FoldersHelp(Control* o) {
    FoldersControl* f = AsFolders(o);
    if (f->selected < 1 || f->selected > static_cast<int>(f->tabs.size())) return -1;
    const FolderTab* tab = &f->tabs[static_cast<std::size_t>(f->selected - 1)];
    if (auto* nested = static_cast<FoldersControl*>(CtlFind(tab->nested)))
        if (nested->selected >= 1 && nested->selected <= static_cast<int>(nested->tabs.size()))
            tab = &nested->tabs[static_cast<std::size_t>(nested->selected - 1)];
    const tScreen* root = CtlFindContainer(tab->page);
    if (root == nullptr) return -1;
    Control* focus = CtlFind(root->FocusChild);
    return focus != nullptr ? CtlHelpDefault(focus) : -1;
}

// The screen the tab's WHEN event 1 opens (action code 0), 0 none.
std::uint32_t TabScreen(const FoldersControl* f, const FolderTab& tab) {
    if (tab.when == 0) return 0;
    const std::uint32_t at = ActionFind(tab.when, f->Level, kWhenClicked);
    const std::span<const std::uint8_t> actions = ActionString(f->Level);
    // An action takes three bytes here, the code and a little-endian screen number: 00 34 12 gives
    // screen 0x1234. Position 0 means that no action was found.
    if (at == 0 || at + 3 > actions.size() || actions[at] != 0) return 0;
    return le::Get16(&actions[at + 1]);
}

// Widens a page root to the page's inner client rectangle.
void FitPage(tScreen* root, const tScreen* page) {
    // Edges are inclusive, so Left 10 and Right 109 make a width of 100. The client rectangles are
    // set last, once both pairs of edges are final.
    if (root->Left != page->InnerLeft || root->Right != page->InnerRight) {
        root->Left = page->InnerLeft;
        root->Right = page->InnerRight;
        root->CurWidth = root->Right - root->Left + 1;
    }
    if (root->Top != page->InnerTop || root->Bottom != page->InnerBottom) {
        root->Top = page->InnerTop;
        root->Bottom = page->InnerBottom;
        root->CurHeight = root->Bottom - root->Top + 1;
    }
    CtlSetClientRects(root);
}

}  // namespace

// The block is a length byte, a count byte and the tabs, and its length includes those first two
// bytes. On false, *length is untouched and *tabs may hold the tabs read so far, so the caller
// must drop them.
bool CtlFolderTabs(std::span<const std::uint8_t> r, std::vector<FolderTab>* tabs, int* length) {
    namespace f = folders_record;
    tabs->clear();
    if (r.size() < static_cast<std::size_t>(f::kFixedLength) + 1) return false;
    const std::size_t block = RecGet(r, f::kBlockLength);
    const std::size_t start = f::kBlockLength.offset;
    if (block < 2 || start + block > r.size() || f::kFixedLength + block > r.size()) return false;
    const int count = r[start + 1];
    std::size_t at = start + 2;
    const std::size_t end = start + block;
    for (int i = 0; i < count; ++i) {
        if (at + 2 > end) return false;
        const std::size_t n = r[at];  // characters + 1
        if (n < 1 || at + 1 + n + 2 > end) return false;
        FolderTab tab;
        // The caption keeps its length and mnemonic bytes, since drawing and shortcut matching
        // take the whole text record. "Data" has n = 5: the caption is 6 bytes and the entry 8
        // with its WHEN start.
        tab.caption.assign(reinterpret_cast<const char*>(&r[at]), n + 1);
        tab.when = le::Get16(&r[at + 1 + n]);
        tabs->push_back(tab);
        at += 1 + n + 2;
    }
    *length = static_cast<int>(f::kFixedLength + block);
    return true;
}

// Width 300 with 3 tabs gives 98 in style 0 and (300 - 41) / 3 = 86 in other styles; a bound of 60
// cuts both to 60. A control too narrow for its gaps gives 0, not a negative width.
int CtlFolderTabWidth(int width, int count, int style, int bound) {
    if (count <= 0) return 0;
    int w = style == 0 ? (width - (count + 3)) / count : (width - (9 * count + 14)) / count;
    if (bound > 0 && w > bound) w = bound;
    return w < 0 ? 0 : w;
}

const JmpTable& CtlFoldersTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpLeftDown] = FoldersPress;
        t[kJmpLeftDouble] = FoldersPress;
        t[kJmpFocusQuery] = [](Control*) { return 0; };
        t[kJmpKey] = FoldersKey;
        t[kJmpShortcut] = FoldersShortcut;
        t[kJmpPaint] = FoldersPaint;
        // The left and right of the tabs are stored as window coordinates, so they are laid out
        // again after a move.
        t[kJmpMoved] = [](Control* o) {
            LayTabs(AsFolders(o));
            return 0;
        };
        t[kJmpFocusGained] = FoldersRepaint;
        t[kJmpFocusLost] = FoldersRepaint;
        t[kJmpDestroy] = [](Control*) { return 0; };
        return t;
    }();
    return table;
}

void CtlFoldersSelectTab(FoldersControl* f, int tab) {
    const int count = static_cast<int>(f->tabs.size());
    if (tab < 1 || tab > count) return;
    if (f->selected >= 1 && f->selected <= count) {
        if (tScreen* old =
                CtlFindContainer(f->tabs[static_cast<std::size_t>(f->selected - 1)].page))
            CtlSetState(old, 1, kCtlHidden);
    }
    f->selected = tab;
    FolderTab& chosen = f->tabs[static_cast<std::size_t>(tab - 1)];
    tScreen* root = CtlFindContainer(chosen.page);
    if (root != nullptr) {
        CtlSetState(root, 1, kCtlShown);
        // The cast relies on `nested` being set just for a child of the folders type, as
        // CtlFoldersCreate does.
        if (auto* nested = static_cast<FoldersControl*>(CtlFind(chosen.nested))) {
            const int n = nested->selected;
            if (n >= 1 && n <= static_cast<int>(nested->tabs.size()))
                if (tScreen* inner =
                        CtlFindContainer(nested->tabs[static_cast<std::size_t>(n - 1)].page)) {
                    // Showing the outer page must not bring up the nested control's other pages,
                    // so they are hidden again afterwards.
                    for (std::size_t i = 0; i < nested->tabs.size(); ++i)
                        if (static_cast<int>(i) + 1 != n)
                            if (tScreen* other = CtlFindContainer(nested->tabs[i].page))
                                CtlSetState(other, 1, kCtlHidden);
                    // The outer page borrows the inner page's focus child, so that
                    // FocusSelectedPage lands in the nested page that is visible.
                    root->FocusChild = inner->FocusChild;
                }
        }
    }
    CtlRepaint(f);
    // During a full paint the caller repaints the page itself, so both the action and the redraw
    // below are left out.
    if (f->painting) return;
    const std::uint32_t at = chosen.when != 0 ? ActionFind(chosen.when, f->Level, kWhenClose) : 0;
    if (at > 0) CtlRunAction(static_cast<int>(at), f->Level);
    if (tScreen* page = PageOf(f)) {
        CtlBeginDraw(page);
        CtlPaintTree(page);
        CtlEndDraw();
    }
}

// The shift is relative to where the page now stands. CtlFoldersCreate leaves the page 20 pixels
// down, so mode 1 takes it back to its recorded place.
void CtlFoldersSelect(FoldersControl* f, int mode) {
    f->row_mode = mode;
    if (f->selected != 1) {
        f->painting = true;
        CtlFoldersSelectTab(f, 1);
        f->painting = false;
    }
    tScreen* page = PageOf(f);
    if (page == nullptr) return;
    CtlShiftTree(page, 0, mode == 1 ? -kFolderPageShift : kFolderPageShift);
    CtlBeginDraw(page);
    CtlPaintTree(page);
    CtlEndDraw();
}

// Returns the length of the record used, or 0 when it cannot be read. A failed allocation or a
// missing page container still gives the length.
int CtlFoldersCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace fr = folders_record;
    std::vector<FolderTab> tabs;
    int length = 0;
    if (r.empty() || !CtlFolderTabs(r, &tabs, &length)) return 0;
    auto* f = CtlNew<FoldersControl>();
    if (f == nullptr) return length;
    const int level = parent != nullptr ? parent->Level : 0;
    CtlInit(f, level);
    f->Type = r[0];
    f->ControlJump = &CtlFoldersTable();
    f->tabs = std::move(tabs);
    const int x = RecGetSigned(r, fr::kX);
    const int y = RecGetSigned(r, fr::kY);
    const int width = RecGetSigned(r, fr::kWidth);
    const int height = RecGetSigned(r, fr::kHeight);
    f->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, fr::kVisible)));
    f->font_size = static_cast<int>(RecGet(r, fr::kFontSize));
    f->tab_width_bound = static_cast<int>(RecGet(r, fr::kTabWidth));
    f->selected = static_cast<int>(RecGet(r, fr::kSelected));
    // With no tabs this leaves `selected` at 1, which is out of range; that is why its users
    // compare it with the tab count.
    if (f->selected < 1 || f->selected > static_cast<int>(f->tabs.size())) f->selected = 1;
    f->TabOrder = static_cast<int>(RecGet(r, fr::kTabOrder));
    f->Focusable = static_cast<std::int32_t>(RecGet(r, fr::kFocusable));
    f->style = static_cast<int>(RecGet(r, fr::kTabStyle));
    f->kept = static_cast<int>(RecGet(r, fr::kKept));
    f->Enabled = parent != nullptr ? parent->Enabled : 1;
    f->Colours = {kFolderTabFace, kFolderCaption, kFolderLight, kFolderCaption, 7, 9};
    // Saved before the next line replaces it, because FoldersSetVisible calls it first.
    f->saved_set_visible = f->OnSetVisible;
    f->OnSetVisible = FoldersSetVisible;
    f->OnHelp = FoldersHelp;
    tScreen* page = nullptr;
    if (f->style == 0) {
        f->tab_height = kFolderDrawnTabHeight;
        page = CtlMakeFolderPage(parent, x, y + kFolderDrawnTabHeight, width,
                                 height - kFolderDrawnTabHeight, kCtlFlagBackground40, 0, 14);
        f->X = x;
        f->Y = y;
        f->Width = width;
        // One more than the tab height, so that the line at Top + 25, where DrawTab ends its
        // edges, still belongs to the control.
        f->Height = kFolderDrawnTabHeight + 1;
        CtlAttach(f, parent);
    } else {
        f->tab_height = kFolderImageTabHeight;
        page = CtlMakeFolderPage(parent, x, y, width, height, kCtlFlagBackground40, 0, 1);
        f->X = 0;
        f->Width = width;
        f->Height = kFolderImageTabHeight + 1;
        f->Flags = kCtlFlagDocked | kCtlFlagBottom;
        CtlAttach(f, page != nullptr ? page : parent);
    }
    if (page != nullptr) f->page_container = page->Handle;
    // Just X and Width are set above; Left and CurWidth are ready once the control is attached.
    LayTabs(f);
    if (page == nullptr) return length;
    for (std::size_t i = 0; i < f->tabs.size(); ++i) {
        FolderTab& tab = f->tabs[i];
        const std::uint32_t screen = TabScreen(f, tab);
        if (screen == 0) continue;
        tScreen* root = ScrOpenEx(screen, 2, page);
        if (root == nullptr) continue;
        tab.page = root->Handle;
        FitPage(root, page);
        if (static_cast<int>(i) + 1 != f->selected) CtlSetState(root, 1, kCtlHidden);
        // A page counts as nested when its first child is a folders control; one further down the
        // child list is not noticed.
        if (root->Child != nullptr && root->Child->Type == kCtlTypeFolders)
            tab.nested = root->Child->Handle;
    }
    page->Colours[0] = kCnvNone;
    page->Colours[2] = kCnvNone;
    // Comes after the pages are opened, so that they move together with their container.
    CtlShiftTree(page, 0, kFolderPageShift);
    return length;
}
