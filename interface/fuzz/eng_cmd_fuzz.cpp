// EngCmd with random operation numbers and operand blocks over two open
// screens of named controls: no crash, every operand read inside the block,
// the focus only ever on a live object that knows it holds it, and every
// screen, object and object store gone afterwards. The first byte picks the
// operation; the rest is the operand block, laid at the top of one arena
// block (so a read past it is the stack's end). Screens: "main" with check
// boxes "a" and "b", a picture "p" and folders "f"; "dlg" (its own window)
// with a check box "c". Stores are made in a directory of the run's own.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/kernel/message_queue.h"
#include "interface/controls/check_box.h"
#include "interface/controls/control_types.h"
#include "interface/controls/static_controls.h"
#include "interface/engines/eng_cmd.h"
#include "interface/fuzz/fuzz_support.h"
#include "interface/tests/control_record_builder.h"
#include "interface/tests/screen_records.h"
#include "platform/canvas/canvas.h"
#include "platform/window/main_window.h"

namespace {

char g_dir[] = "/tmp/eng_cmd_fuzz-XXXXXX";

bool Setup() {
    if (!fuzzsup::EnterWorkDirectory(g_dir)) return false;
    fuzzsup::MainWindow();
    CtlInstallControlTypes();
    return true;
}

scrtest::Bytes CheckBox(int x, int y, int caption) {
    namespace c = check_box_record;
    return ctltest::Record(kCtlTypeCheckBox, c::kLength,
                           {{c::kX, x},
                            {c::kY, y},
                            {c::kWidth, 60},
                            {c::kHeight, 18},
                            {c::kCaption, caption},
                            {c::kEnabled, 1},
                            {c::kTabOrder, 1},
                            {c::kFocusable, 2},
                            {c::kVisible, 2}});
}

void OpenScreens(scrtest::Segment& seg) {
    const int a = seg.AddText("a"), b = seg.AddText("b"), c = seg.AddText("c");
    const int p = seg.AddText("p"), f = seg.AddText("f");
    namespace pr = picture_record;
    namespace fo = folders_record;
    seg.AddScreen("main",
                  scrtest::Description(
                      {.width = 200, .height = 150, .kind = 4},
                      {{a, CheckBox(5, 5, a)},
                       {b, CheckBox(5, 30, b)},
                       {p, ctltest::Record(
                               kCtlTypePicture, pr::kLength,
                               {{pr::kX, 100}, {pr::kY, 5}, {pr::kWidth, 20}, {pr::kHeight, 20}})},
                       {f, ctltest::FoldersRecord({{fo::kX, 5},
                                                   {fo::kY, 60},
                                                   {fo::kWidth, 180},
                                                   {fo::kHeight, 80},
                                                   {fo::kVisible, 2},
                                                   {fo::kFocusable, 2}},
                                                  {{1, "One", 0}, {1, "Two", 0}})}}));
    seg.AddScreen("dlg",
                  scrtest::Description({.x = 10, .y = 10, .width = 90, .height = 60, .kind = 4},
                                       {{c, CheckBox(5, 5, c)}}));
    seg.Build();
    if (tScreen* root = ScrOpen(seg.Screen(0), nullptr)) ScrOpen(seg.Screen(1), root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = Setup();
    if (!ready || size < 1 || size > 4096) return 0;
    const std::uint32_t op = data[0] % 30;
    {
        scrtest::Segment seg;
        OpenScreens(seg);
        fuzzsup::Pump();
        Runtime rt(16384);
        Runtime* previous = RtSetCurrent(&rt);
        // A few blocks the operands may name as results.
        const std::uint32_t sp = fuzzsup::OperandBlock(
            rt, data + 1, static_cast<std::uint32_t>(size - 1), {4u, 8u, 64u});
        if (sp != 0) {
            const std::uint32_t end = EngCmd(op, sp);
            if (end < sp || end > rt.stack_end) std::abort();
            fuzzsup::Pump();
            fuzzsup::CheckFocus();
            // A second operation on what the first left, for the stores it made.
            EngCmd(data[0] % 2 == 0 ? 20 : 2, sp);
            fuzzsup::Pump();
            fuzzsup::CheckFocus();
        }
        RtSetCurrent(previous);
        EngCmdCloseStores();
        fuzzsup::CloseScreens();
    }
    return 0;
}
