// Object lists of random bytes built by the control constructors into a
// container, then every object painted (without a window: nothing is drawn)
// and offered a key, a press and a release: no read outside the bytes, no
// crash, and every object freed again with the tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "interface/controls/control_types.h"
#include "interface/screens/screens.h"
#include "platform/input/event_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        CtlInstallControlTypes();
        return true;
    }();
    (void)installed;
    if (size < 3 || size > 1 << 14) return 0;
    // The first two bytes: the key and the pointer's place.
    WndKeyEvent.code = data[0] + 100;
    WndPointerEvent.x = data[1];
    WndPointerEvent.y = data[1] / 2;
    tScreen* root = CtlNewContainer(0, 0);
    if (root == nullptr) return 0;
    root->Width = 320;
    root->Height = 240;
    CtlAttach(root, nullptr);
    ScrBuildObjects(std::span<const std::uint8_t>(data + 2, size - 2), root);
    for (Control* o = CtlNextInTree(nullptr, root); o != nullptr; o = CtlNextInTree(o, root)) {
        CtlCallSlotRaw(o, kJmpPaint);
        CtlCallSlotRaw(o, kJmpKey);
        CtlCallSlotRaw(o, kJmpLeftDown);
        CtlCallSlotRaw(o, kJmpLeftUpCap);
    }
    CtlFreeTree(root, false);
    if (CtlLiveCount() != 0) std::abort();
    return 0;
}
