/*
 * Turns one coded instruction of a level's action string into a call on the screens, the session,
 * the console or the canvas. ActionFire finds where the instruction for an event starts;
 * ActionStep decodes the code byte there and carries it out with the operands behind it. Position
 * 0 stands for no instruction in both, so a failed lookup can be passed on as it is. ActionStep
 * gives 0 whatever it did, so its result tells a caller nothing.
 */
#include "interface/actions/action_step.h"

#include <string>

#include "host/base/byte_order.h"
#include "interface/actions/design_screens.h"
#include "interface/screens/screens.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/session/session.h"
#include "runtime/startup/startup.h"

namespace {

// Instruction codes.
enum : int {
    kActOpenScreen = 0,
    kActCommandScreen = 1,
    kActStop = 2,
    kActProcedure = 3,
    kActExternal = 4,
    kActCloseScreen = 5,
    kActCancelScreen = 6,
    kActCommand = 7,
    kActDesigner = 9,
    kActEvent = 10,
    kActCommandApplet = 29,
};
constexpr int kActFirstEvent = 256;
constexpr int kActMaxNameChars = 6;

// The procedure's name (word n - 1 of the level's symbol table) as text.
std::string ActProcedureName(int level, std::uint32_t symbol) {
    // Symbol indexes count from 1, so 0 names no procedure; the empty result makes ActionStep type
    // nothing.
    if (symbol == 0) return {};
    const std::int32_t packed = SegSymbolWord(level, symbol, -1);
    if (packed == 0) return {};
    char name[kPackedNameTextMax + 1] = {};
    const int n = DecodePackedName(name, static_cast<std::uint32_t>(packed));
    // A decoded length of 8 is cut to 6, while 4 stays 4.
    return std::string(name, static_cast<std::size_t>(n > kActMaxNameChars ? kActMaxNameChars : n));
}

}  // namespace

int ActionStep(int position, int level) {
    const std::span<const std::uint8_t> a = ActionString(level);
    if (position <= 0 || static_cast<std::size_t>(position) >= a.size()) return 0;
    const auto p = static_cast<std::size_t>(position);
    if (ActionLength(a, static_cast<std::uint32_t>(p)) == 0) return 0;  // runs off the end
    // Skips the code byte and a length byte; only the instructions that carry text use this
    // pointer.
    const char* text = reinterpret_cast<const char*>(a.data() + p + 2);
    switch (a[p]) {
        case kActOpenScreen:
            ScrOpen(le::Get16(&a[p + 1]), ScrCurrentObject());
            break;
        case kActCommandScreen:
            SessOpenCommandScreen(0, false);
            break;
        case kActStop:
            CnvQuit();
            break;
        case kActProcedure: {
            const std::string name = ActProcedureName(level, le::Get32(&a[p + 1]));
            if (name.empty()) break;
            if (level == SessCurrentSlot())
                SessFeedKeys(name.c_str(), static_cast<int>(name.size()));
            else if (level == 0)
                SessSendKeys(-1, name.c_str(), static_cast<int>(name.size()));
            break;
        }
        case kActExternal: {
            // The command line must end inside its instruction.
            const std::size_t n = a[p + 1];
            // With p = 10 and n = 3 the text fills 12 to 14 and a zero must stand at 15, because
            // ConRunProgram gets no length.
            if (p + 2 + n < a.size() && a[p + 2 + n] == 0) ConRunProgram(text);
            break;
        }
        case kActCloseScreen:
        case kActCancelScreen:
            ScrCloseCurrent();
            break;
        case kActCommand:
            SessFeedKeys(text, a[p + 1]);
            break;
        case kActDesigner:
            OpenDesignScreens();
            break;
        case kActEvent: {
            // Read as signed, low byte first: 00 01 gives 256, the smallest event, while FF FF
            // gives -1, which SelectPlatformPreferences ignores.
            const int n = le::GetS16(&a[p + 1]);
            if (n >= kActFirstEvent) {
                Rt().event_word = n;
                SessPumpEvents();
            } else {
                SelectPlatformPreferences(n);
            }
            break;
        }
        case kActCommandApplet:
            SessOpen(NameToSymbol("main", 4), false);
            break;
        default:
            break;
    }
    return 0;
}

// Only looks the position up; running it takes an ActionStep call with the same object's Level.
std::uint32_t ActionFire(const Control* object, int event) {
    if (object == nullptr || object->Action == 0) return 0;
    return ActionFind(static_cast<std::uint32_t>(object->Action), object->Level, event);
}

int SelectPlatformPreferences(int which) {
    static constexpr const char* kPlatformNames[] = {"windowsnt", "windows95"};
    if (which != 0 && which != 1) return 0;
    const std::uint32_t handle = SegFindNameHandle(kSelPreferences, kPlatformNames[which]);
    // Both checks precede the assignment, so a missing or empty object leaves the earlier
    // preferences in force and repaints nothing.
    if (handle == 0 || SegObjectAddress(handle).empty()) return 0;
    RtState().preferences = handle;
    ScrRedraw(0);
    return 0;
}
