// Random key sequences (with Shift and Ctrl, the clipboard keys and a few
// pointer presses) into an editor pane over a text source, served by the
// program's window procedure: no crash or hang, the text stays within the
// source's room, the wrapped lines start in order inside the text, and the
// caret stays on a line and within it.
//
// Input: [u8 room / 2][u8 pane width][u8 pane height][events, 2 bytes each:
// kind, value].
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "interface/lists/list_sources.h"
#include "interface/tests/pane_host.h"
#include "interface/tests/text_host.h"
#include "platform/input/event_records.h"
#include "platform/system/system_services.h"

namespace {

constexpr WPARAM kEditorKeys[] = {VK_UP,     VK_DOWN,   VK_LEFT,  VK_RIGHT,   VK_HOME,  VK_END,
                                  VK_DELETE, VK_INSERT, VK_SHIFT, VK_CONTROL, VK_PRIOR, VK_NEXT};

void CheckEditor(const texttest::TextHost* host, std::uint32_t source, int room) {
    const PaneRecord* p = PaneAt(host->PaneSlot);
    if (p == nullptr) std::abort();
    const auto* e = dynamic_cast<const PaneEditorPart*>(p->extension.get());
    ListSource* src = LsrcFind(source);
    if (e == nullptr || src == nullptr) std::abort();
    const int length = static_cast<int>(src->ItemText().size());
    if (length > room) std::abort();
    if (e->Lines < 1 || e->Lines > kEditorLineSlots) std::abort();
    if (e->LineStarts[0] != 0) std::abort();
    for (int i = 1; i < e->Lines; ++i)
        if (e->LineStarts[i] <= e->LineStarts[i - 1] || e->LineStarts[i] > length) std::abort();
    if (e->CaretLine < 0 || e->CaretLine >= e->Lines) std::abort();
    if (e->CaretColumn < 0 || e->LineStarts[e->CaretLine] + e->CaretColumn > length) std::abort();
    if (e->TopLine < 0 || e->TopLine > e->CaretLine) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready =
        (panetest::InstallProgramWindow(300, 200), PaneInstallTextKinds(), true);
    (void)ready;
    if (size < 3 || size > 4096) return 0;
    const int room = data[0] * 2;
    WndKeyState = {};
    WndKeyEvent = {};
    tScreen* root = panetest::OpenEmptyScreen(300, 200);
    if (root == nullptr) return 0;
    const std::uint32_t source = LsrcCreateOwnedText("", "e", 1, room, false);
    SegGlobalCells()[5] = static_cast<std::int32_t>(source);
    texttest::TextHost* host =
        texttest::MakeTextHost(root, 10, 10, data[1] % 280, 1 + data[2] % 180, 5, 10);
    if (host == nullptr || PaneAt(host->PaneSlot) == nullptr) std::abort();
    CtlSetFocus(host);
    SysSetClipboardText("clip board");
    panetest::PumpMessages();
    const HWND hwnd = CnvWindowOf(0);
    for (std::size_t at = 3; at + 2 <= size; at += 2) {
        const int kind = data[at] % 6;
        const int value = data[at + 1];
        switch (kind) {
            case 0:
            case 1:
                // Printable characters and the control codes (Backspace,
                // Ctrl+X, C, V among them).
                PostMessage(hwnd, WM_CHAR,
                            static_cast<WPARAM>(kind == 0 ? 32 + value % 95 : value % 32), 1);
                break;
            case 2:
                PostMessage(hwnd, WM_KEYDOWN, kEditorKeys[value % std::size(kEditorKeys)], 1);
                break;
            case 3:
                PostMessage(hwnd, WM_KEYUP, kEditorKeys[value % std::size(kEditorKeys)], 1);
                break;
            case 4: {
                const LPARAM where = static_cast<LPARAM>(((10 + value % 64) << 16) | (value + 5));
                PostMessage(hwnd, WM_LBUTTONDOWN, 0, where);
                PostMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, where + 3);
                PostMessage(hwnd, WM_LBUTTONUP, 0, where + 3);
                break;
            }
            default:
                PaneReload(host->PaneSlot);
                break;
        }
        panetest::PumpMessages();
        CheckEditor(host, source, room);
    }
    ScrResetForTest();
    panetest::PumpMessages();
    if (CtlLiveCount() != 0) std::abort();
    CtlPointers() = CtlPointerState{};
    LsrcFree(source);
    return 0;
}
