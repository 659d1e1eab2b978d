// Random key and pointer sequences into a list pane over a record-list
// source, served by the program's window procedure: no crash, the rows stay
// inside the list (current row, top row and the bar's position agree with
// the count), and in multiple selection every item keeps a "1" or "2" mark
// that matches the pane's marks.
//
// Input: [u8 rows / 4][u8 flags: 1 vertical bar, 2 horizontal bar, 4 marks,
// 8 a short pane][events, 4 bytes each: kind, x, y, extra].
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "interface/panes/pane_builders.h"
#include "interface/tests/pane_host.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"

namespace {

constexpr WPARAM kKeys[] = {VK_UP,    VK_DOWN,  VK_PRIOR, VK_NEXT,    VK_HOME, VK_END,
                            VK_SPACE, VK_SHIFT, VK_LEFT,  VK_CONTROL, VK_RIGHT};
constexpr char kChars[] = {'\t', '\r', 'a', ' '};

void Check(const panetest::PaneHost* host, RecList* list) {
    const PaneRecord* p = PaneAt(host->PaneSlot);
    if (p == nullptr) std::abort();
    const PaneListPart& l = p->list;
    if (l.TopRow < 1 || l.CurrentRow < 0 || l.CurrentRow > std::max(p->ItemCount, 1)) std::abort();
    if (l.VisibleRows < l.FullRows || l.FullRows < 0) std::abort();
    if (l.FullRows > 0 && l.TopRow > std::max(1, p->ItemCount - l.FullRows + 1)) std::abort();
    if (const ScrollBarControl* bar = CtlAsScrollBar(CtlFind(l.VBar)))
        if (bar->position < 1 || bar->position > bar->geometry.max_position) std::abort();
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
    RecList* list = panetest::NumberedRows(rows, (flags & 4) ? "1" : "");
    const std::uint32_t source = panetest::OwnedRows(list);
    SegGlobalCells()[5] = static_cast<std::int32_t>(source);
    panetest::PaneHost* host = panetest::MakePaneHost(root, 10, 10, 200, (flags & 8) ? 12 : 120, 5);
    if (host == nullptr || PaneAt(host->PaneSlot) == nullptr) std::abort();
    const int bars = ((flags & 1) ? kBuilderVBar : 0) | ((flags & 2) ? kBuilderHBar : 0);
    if (bars != 0) CtlMakeScrollArea(host, root, 1, bars, 0);
    if (flags & 4) PaneSetMultiSelect(host->PaneSlot, source);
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
        Check(host, list);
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
