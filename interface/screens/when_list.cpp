/*
 * Walks the compiled WHEN lists of a level. ActionString gives the bytes, ActionLength measures
 * one instruction, and ActionFind uses that to hop from pair to pair until an event matches.
 * Positions are offsets into the string, and 0 doubles as the answer for nothing found, so a
 * failed measurement also ends the walk.
 */
#include "interface/screens/when_list.h"

#include "runtime/core/runtime_state.h"
#include "runtime/segments/segment_slots.h"

std::span<const std::uint8_t> ActionString(int level) {
    const SegTables* t = SegSlot(level);
    if (t == nullptr || t->rt == nullptr || t->action_used == 0) return {};
    const std::uint8_t* p = t->rt->arena.At(t->action, t->action_used);
    if (p == nullptr) return {};
    return {p, t->action_used};
}

std::uint32_t ActionLength(std::span<const std::uint8_t> actions, std::uint32_t position) {
    if (position >= actions.size()) return 0;
    const int code = actions[position];
    std::uint32_t length = 1;
    switch (code) {
        case 0:
        case 10:
        case 24:
            length = 3;
            break;
        case 3:
        case 25:
            length = 5;
            break;
        case 26:
        case 27:
            length = 2;
            break;
        case 28:
            length = 4;
            break;
        case 4:
        case 7:
            if (position + 1 >= actions.size()) return 0;
            // The 3 covers the code, the length byte and one byte after the text: with length 2
            // the instruction takes 5 bytes, so from position 7 the next is 12.
            length = actions[position + 1] + 3u;
            break;
        default:
            length = 1;
            break;
    }
    const std::uint64_t next = static_cast<std::uint64_t>(position) + length;
    return next > actions.size() ? 0 : static_cast<std::uint32_t>(next);
}

std::uint32_t ActionLength(std::uint32_t position, int level) {
    return ActionLength(ActionString(level), position);
}

std::uint32_t ActionFind(std::span<const std::uint8_t> actions, std::uint32_t position, int event) {
    // Each pair moves the position forward by at least two bytes, so the
    // walk ends within the string.
    while (position != 0 && position < actions.size()) {
        const int code = actions[position];
        // Tested before the match, so asking for event 0 gives 0 and not the position of the
        // list's end.
        if (code == 0) return 0;
        if (code == event) return position + 1;
        position = ActionLength(actions, position + 1);
    }
    return 0;
}

std::uint32_t ActionFind(std::uint32_t position, int level, int event) {
    return ActionFind(ActionString(level), position, event);
}
