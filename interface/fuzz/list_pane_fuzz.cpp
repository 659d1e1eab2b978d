// Random key and pointer sequences into a list pane over a record-list
// source, served by the program's window procedure: no crash, the rows stay
// inside the list (current row, top row and the bar's position agree with
// the count), and in multiple selection every item keeps a "1" or "2" mark
// that matches the pane's marks. The pane is the base list (kind 5), a list
// box checking its own rows (kind 1: every item keeps a "0" or "1"), or a
// tree view over an outline of rows / 4 branches of three leaves (kind 12).
//
// Input: [u8 rows / 4][u8 flags: 1 vertical bar, 2 horizontal bar, 4 marks,
// 8 a short pane, 16 a list box, 32 a tree view][events, 4 bytes each:
// kind, x, y, extra].
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "interface/lists/tree_cursor.h"
#include "interface/panes/pane_builders.h"
#include "interface/tests/memory_tree.h"
#include "interface/tests/pane_host.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"

namespace {

constexpr WPARAM kKeys[] = {VK_UP,    VK_DOWN,  VK_PRIOR, VK_NEXT,    VK_HOME, VK_END,
                            VK_SPACE, VK_SHIFT, VK_LEFT,  VK_CONTROL, VK_RIGHT};
constexpr char kChars[] = {'\t', '\r', 'a', ' '};

// A tree of `branches` branches of three leaves each, and a cursor on it.
struct FuzzTree {
    explicit FuzzTree(int branches) {
        if (tree.root == nullptr) return;
        for (int b = 0; b < branches; ++b) {
            const std::string branch = "b" + std::to_string(b);
            TreeAdd(tree.root, "", branch.c_str(), kTreeNode, -1);
            for (const char* leaf : {"x", "y", "z"})
                TreeAdd(tree.root, branch.c_str(), (branch + leaf).c_str(), kTreeLeaf, -1);
        }
        cursor = TreeCursorCreate(TreeListHandle(tree.root));
    }
    ~FuzzTree() {
        if (cursor != 0) TreeCursorFree(cursor);
    }
    itest::MemoryTree tree;
    std::uint32_t cursor = 0;
};

// `rows`: the rows the list was made with; a source over an empty list
// holds one empty item of its own.
void Check(const panetest::PaneHost* host, RecList* list, int rows) {
    const PaneRecord* p = PaneAt(host->PaneSlot);
    if (p == nullptr) std::abort();
    const PaneListPart& l = p->list;
    if (l.TopRow < 1 || l.CurrentRow < 0 || l.CurrentRow > std::max(p->ItemCount, 1)) std::abort();
    if (l.VisibleRows < l.FullRows || l.FullRows < 0) std::abort();
    if (l.FullRows > 0 && l.TopRow > std::max(1, p->ItemCount - l.FullRows + 1)) std::abort();
    if (const ScrollBarControl* bar = CtlAsScrollBar(CtlFind(l.VBar)))
        if (bar->position < 1 || bar->position > bar->geometry.max_position) std::abort();
    if (p->Kind == 1) {
        for (int i = 1; i <= p->ItemCount; ++i) {
            const std::string text = panetest::RowText(list, i);
            if (text.empty() && rows == 0 && i == 1) continue;
            if (text.empty() || (text[0] != '0' && text[0] != '1')) std::abort();
        }
    }
    if (l.Marks == nullptr) return;
    for (int i = 0; i < l.Marks->size; ++i) {
        const std::string text = panetest::RowText(list, l.Marks->items[i]);
        if (text.empty() || text[0] != l.Marks->marks[i]) std::abort();
        if (text[0] != '1' && text[0] != '2') std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (panetest::InstallProgramWindow(240, 200), true);
    (void)ready;
    if (size < 2 || size > 4096) return 0;
    const int rows = data[0] * 4;
    const int flags = data[1];
    WndKeyState = {};
    WndKeyEvent = {};
    tScreen* root = panetest::OpenEmptyScreen(240, 200);
    if (root == nullptr) return 0;
    const int kind = (flags & 32) ? 12 : (flags & 16) ? 1 : 5;
    RecList* list = panetest::NumberedRows(rows, kind == 1                    ? "0"
                                                 : ((flags & 4) && kind == 5) ? "1"
                                                                              : "");
    const std::uint32_t source = panetest::OwnedRows(list);
    FuzzTree tree(kind == 12 ? rows / 4 : 0);
    SegGlobalCells()[5] = static_cast<std::int32_t>(kind == 12 ? tree.cursor : source);
    panetest::PaneHost* host =
        panetest::MakePaneHost(root, 10, 10, 200, (flags & 8) ? 12 : 120, 5, kind);
    if (host == nullptr || PaneAt(host->PaneSlot) == nullptr) std::abort();
    const int bars = ((flags & 1) ? kBuilderVBar : 0) | ((flags & 2) ? kBuilderHBar : 0);
    if (bars != 0) CtlMakeScrollArea(host, root, 1, bars, 0);
    if ((flags & 4) || kind == 1) PaneSetMultiSelect(host->PaneSlot, source);
    if (kind == 12) PaneReload(host->PaneSlot);
    CtlSetFocus(host);
    panetest::PumpMessages();
    const HWND hwnd = CnvWindowOf(0);
    for (std::size_t at = 2; at + 4 <= size; at += 4) {
        const int kind = data[at] % 8;
        const int x = data[at + 1], y = data[at + 2], extra = data[at + 3];
        const LPARAM where = static_cast<LPARAM>((y << 16) | x);
        switch (kind) {
            case 0:
                PostMessage(hwnd, WM_KEYDOWN, kKeys[extra % std::size(kKeys)], 1);
                break;
            case 1:
                PostMessage(hwnd, WM_KEYUP, kKeys[extra % std::size(kKeys)], 1);
                break;
            case 2:
                PostMessage(hwnd, WM_CHAR, static_cast<WPARAM>(kChars[extra % 4]), 1);
                break;
            case 3:
                PostMessage(hwnd, WM_LBUTTONDOWN, 0, where);
                break;
            case 4:
                PostMessage(hwnd, WM_LBUTTONUP, 0, where);
                break;
            case 5:
                PostMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, where);
                break;
            case 6:
                // The repeat timer as the loop would deliver it.
                CtlCallSlot(CtlCaptureObject(), kJmpTimer);
                break;
            default:
                PaneReload(host->PaneSlot);
                break;
        }
        panetest::PumpMessages();
        Check(host, list, rows);
    }
    ScrResetForTest();
    panetest::PumpMessages();
    if (CtlLiveCount() != 0) std::abort();
    for (int slot = 0; slot < kPaneSlots; ++slot)
        if (PaneAt(slot) != nullptr) std::abort();
    CtlPointers() = CtlPointerState{};
    LsrcFree(source);
    return 0;
}
