// A screen built from arbitrary object-list bytes, then arbitrary window
// events posted to it and served by the program's window procedure: no
// crash, the focus only ever on a live object that knows it holds it, and
// every screen and object gone once the screens are destroyed.
//
// Input: [u8 list length n][n bytes: an object list][events, 4 bytes each:
// kind, x, y, extra]. Objects of type 8 are this target's own kind:
// [8][x i16][y i16][width i16][height i16][tab u8][refuse u8][answer u8]
// (12 bytes); push buttons (18), choice buttons (19) and the controls that
// own a pane (list box 3, combo box 7, list view 14, editor 16,
// multi-column list 17, tree view 22) are the program's own; any other type
// is skipped by its length as the screens do. Every
// screen has a menu bar (File, Edit with a cascade, Help) and opens the
// same menu as its right-release popup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "host/base/byte_order.h"
#include "host/display/windows.h"
#include "host/kernel/message_queue.h"
#include "interface/actions/action_step.h"
#include "interface/controls/buttons.h"
#include "interface/controls/container.h"
#include "interface/controls/menus.h"
#include "interface/events/events.h"
#include "interface/fuzz/fuzz_support.h"
#include "interface/pane_controls/pane_control_types.h"
#include "interface/panes/list_pane.h"
#include "interface/panes/text_pane.h"
#include "interface/screens/screens.h"
#include "platform/canvas/canvas.h"
#include "platform/input/event_records.h"
#include "platform/window/main_window.h"
#include "runtime/core/runtime_state.h"
#include "runtime/segments/segment_slots.h"

namespace {

constexpr int kFuzzType = 8;
constexpr int kFuzzBytes = 12;

struct FuzzControl : Control {
    int refuse = 0;
    int answer = 0;
};

int FuzzAnswer(Control* o) {
    switch (static_cast<FuzzControl*>(o)->answer % 5) {
        case 0:
            return 0;
        case 1:
            return kCtlReleaseAndStop;
        case 2:
            return -1;
        case 3:
            return 1;
        default:
            return 3;
    }
}

int FuzzKey(Control*) {
    if (WndKeyEvent.code == 9) ScrFocusNext(ScreenTable().current);
    if (WndKeyEvent.code == 10) ScrFocusPrev(ScreenTable().current);
    if (WndKeyEvent.code == 11) ScrCloseCurrent();
    return 0;
}

int FuzzPaint(Control* o) {
    CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, o->Colours[0]);
    return 0;
}

const JmpTable& FuzzTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpEnter] = FuzzAnswer;
        t[kJmpCapturedMove] = FuzzAnswer;
        t[kJmpLeftDown] = FuzzAnswer;
        t[kJmpLeftDownCap] = FuzzAnswer;
        t[kJmpLeftUpCap] = FuzzAnswer;
        t[kJmpRightDown] = FuzzAnswer;
        t[kJmpRightUpCap] = FuzzAnswer;
        t[kJmpFocusQuery] = [](Control* o) {
            return static_cast<FuzzControl*>(o)->refuse ? -1 : 0;
        };
        t[kJmpKey] = FuzzKey;
        t[kJmpShortcut] = FuzzAnswer;
        t[kJmpPaint] = FuzzPaint;
        t[kJmpAppMessage] = FuzzAnswer;
        t[kJmpUserMessage] = FuzzAnswer;
        return t;
    }();
    return table;
}

int FuzzCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    if (r.size() < kFuzzBytes) return 0;
    FuzzControl* o = CtlNew<FuzzControl>();
    if (o == nullptr) return 0;
    CtlInit(o, 0);
    o->ControlJump = &FuzzTable();
    o->Type = r[0];
    o->X = le::GetS16(&r[1]);
    o->Y = le::GetS16(&r[3]);
    o->Width = le::GetS16(&r[5]);
    o->Height = le::GetS16(&r[7]);
    o->TabOrder = r[9];
    o->refuse = r[10] & 1;
    o->answer = r[11];
    CtlAttach(o, parent);
    return kFuzzBytes;
}

std::span<const std::uint8_t> g_objects;
std::uint16_t g_menu = 0;  // the menu definition's handle

// A level-0 definition directory holding one pulldown menu (File: New,
// More > Deep, a disabled Gone; Edit: a checked Cut; Help, a command of the
// bar), and an action string whose one WHEN list (start 2: event 1,
// instruction 1) the command items name.
void FuzzMenuSegment() {
    static Runtime rt(1 << 16);
    static SegTables tables;
    RtSetCurrent(&rt);
    std::vector<std::uint8_t> def;
    auto item = [&def](int flags, const char* text, int link, int next_at_fixup) {
        const std::size_t at = def.size();
        const std::size_t n = std::char_traits<char>::length(text);
        def.insert(def.end(),
                   {static_cast<std::uint8_t>(flags), 1, static_cast<std::uint8_t>(link),
                    static_cast<std::uint8_t>(link >> 8), 0, 0, static_cast<std::uint8_t>(n), 0});
        def.insert(def.end(), text, text + n);
        if (next_at_fixup >= 0)
            le::Put16(&def[static_cast<std::size_t>(next_at_fixup) + 4],
                      static_cast<std::uint16_t>(at));
        return static_cast<int>(at);
    };
    def = {0, 0};
    const int file = item(16, "File", 0, -1);
    const int edit = item(16, "Edit", 0, file);
    item(17, "Help", 2, edit);
    const int new_item = item(3, "New", 2, -1);
    le::Put16(&def[static_cast<std::size_t>(file) + 2], static_cast<std::uint16_t>(new_item));
    const int more = item(0, "More", 0, new_item);
    item(65, "Gone", 2, more);
    const int cut = item(5, "Cut", 2, -1);
    le::Put16(&def[static_cast<std::size_t>(edit) + 2], static_cast<std::uint16_t>(cut));
    const int deep = item(1, "Deep", 0, -1);
    le::Put16(&def[static_cast<std::size_t>(more) + 2], static_cast<std::uint16_t>(deep));
    le::Put16(def.data(), static_cast<std::uint16_t>(def.size()));

    std::vector<std::uint8_t> dir(kDirectoryHeadBytes, 0);
    le::Put16(&dir[0], kDirectoryHeadBytes);
    const std::size_t list = dir.size();
    le::Put32(&dir[kSelMenus], static_cast<std::uint32_t>(list));
    dir.insert(dir.end(), {1, 1 + 2 + 5, 'm', 0});
    const std::size_t field = dir.size();
    dir.insert(dir.end(), {0, 0, 0, 0, 0});
    le::Put16(&dir[field], static_cast<std::uint16_t>(dir.size()));
    const std::size_t slot = dir.size();
    dir.insert(dir.end(), {0, 0, 0, 0});
    le::Put32(&dir[slot], static_cast<std::uint32_t>(dir.size()));
    dir.insert(dir.end(), def.begin(), def.end());
    g_menu = static_cast<std::uint16_t>(field - list);

    const std::vector<std::uint8_t> actions = {0, 0, 1, 1, 0};
    auto place = [](const std::vector<std::uint8_t>& bytes) {
        const std::uint32_t at = rt.arena.Allocate(static_cast<std::uint32_t>(bytes.size()) + 4);
        std::memcpy(rt.arena.At(at, static_cast<std::uint32_t>(bytes.size())), bytes.data(),
                    bytes.size());
        return at;
    };
    tables.rt = &rt;
    tables.directory = place(dir);
    tables.directory_capacity = tables.directory_used = static_cast<std::uint32_t>(dir.size());
    tables.action = place(actions);
    tables.action_capacity = tables.action_used = static_cast<std::uint32_t>(actions.size());
    SegRegister(0, &tables);
}

ScrDescription FuzzDescription(int kind, int width, int height) {
    ScrDescription d;
    d.header.assign(kDescHeaderBytes, 0);
    le::Put16(&d.header[kDescWidth], static_cast<std::uint16_t>(width));
    le::Put16(&d.header[kDescHeight], static_cast<std::uint16_t>(height));
    le::Put16(&d.header[kDescMenuBar], g_menu);
    le::Put16(&d.header[kDescPopup], g_menu);
    d.header[kDescKind] = static_cast<std::uint8_t>(kind);
    d.objects = g_objects;
    return d;
}

bool Setup() {
    fuzzsup::MainWindow();
    CtlRegisterType(kCtlTypePushButton, CtlPushButtonCreate);
    CtlRegisterType(kCtlTypeChoiceButton, CtlChoiceButtonCreate);
    CtlInstallPaneControlTypes();
    // This target's own kind keeps type 8.
    CtlRegisterType(kFuzzType, FuzzCreate);
    PaneInstallBaseKinds();
    PaneInstallTextKinds();
    CtlRegisterContainer(CtlContainerBuild);
    ScrInstallWindowHandlers();
    ScrSetPopupOpener(MenuOpenPopup);
    FuzzMenuSegment();
    WndCalls.ActionStep = [](int, int) { return 0; };
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size < 1 || size > 4096) return 0;
    const std::size_t n = std::min<std::size_t>(data[0], size - 1);
    g_objects = std::span<const std::uint8_t>(data + 1, n);
    if (ScrCreateWindow(FuzzDescription(0, 200, 150), nullptr, 0, 0) == nullptr) return 0;
    ScreenTable().current = 0;
    fuzzsup::Pump();
    static constexpr UINT kMessages[] = {
        WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEMOVE, WM_LBUTTONDBLCLK,
        WM_CHAR,        WM_SYSCHAR,   WM_KEYDOWN,     WM_KEYUP,     1500,         WM_USER};
    constexpr std::size_t kKinds = sizeof kMessages / sizeof kMessages[0];
    for (std::size_t at = 1 + n; at + 4 <= size; at += 4) {
        const int kind = data[at] % (kKinds + 2);
        const int x = data[at + 1], y = data[at + 2], extra = data[at + 3];
        int slot = ScreenTable().current;
        if (ScrRecord(slot) == nullptr) slot = 0;
        const HWND hwnd = CnvWindowOf(slot);
        if (kind == static_cast<int>(kKinds)) {
            // A dialog of the same objects over the current screen.
            ScreenRecord* parent = ScrRecord(slot);
            if (parent != nullptr) {
                ScreenRecord* r = ScrCreateWindow(
                    FuzzDescription(4 + extra % 2, 80 + x % 64, 60 + y % 64), parent, 0, 0);
                if (r != nullptr) ScreenTable().current = r->Slot;
            }
        } else if (kind == static_cast<int>(kKinds) + 1) {
            ScrDestroy(extra % 8);
            if (ScrRecord(0) == nullptr) break;
        } else if (hwnd != 0) {
            const UINT msg = kMessages[kind];
            const bool key =
                msg == WM_CHAR || msg == WM_SYSCHAR || msg == WM_KEYDOWN || msg == WM_KEYUP;
            const WPARAM w = static_cast<WPARAM>(key ? extra & 0x7F : extra);
            const LPARAM l = key ? static_cast<LPARAM>((extra & 0x80) << 22 | 1)
                                 : static_cast<LPARAM>((y << 16) | x);
            PostMessage(hwnd, msg, w, l);
        }
        fuzzsup::Pump();
        fuzzsup::CheckFocus();
    }
    fuzzsup::CloseScreens();
    return 0;
}
