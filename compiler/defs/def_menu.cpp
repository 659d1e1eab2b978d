/*
 * Compiles a pulldown menu line by line into one byte buffer, which is copied to the segment when
 * the menu ends. Line picks the action by the first word. The stack s.open has one slot for each
 * open level, holding the offset of that level's latest entry or 0 for none; AddEntry links new
 * entries through it, and Attribute and When change the entry it names. An "end" pops a level or,
 * at the outermost one, runs Complete.
 */
#include "compiler/defs/def_menu.h"

#include <cstring>
#include <string>
#include <vector>

#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_lines.h"
#include "compiler/defs/def_segment.h"
#include "host/base/byte_order.h"

// Inside deflines, whose line helpers (def_lines.h) are found before any
// file-local name of another file compiled in the same unity batch.
namespace deflines {
namespace {
namespace defmenu {

constexpr std::uint32_t kEntryHead = 8;
constexpr std::uint32_t kMaxObjectBytes = 0xFFFF;

DefBlockState& Block() {
    return Cs().define_block;
}
DefObjectState& Obj() {
    return Cs().def_objects;
}

// A cascade or an item at the end of the object, linked into its level.
bool AddEntry(bool item) {
    DefObjectState& s = Obj();
    std::uint8_t counted[258];
    const int n = DefReadQuotedText(0, counted);
    if (n < 0 || !LineUsed()) return false;
    bool accelerator = false;
    // Looks for a written backslash and t, not a tab character. In a cascade the pair does not
    // count as an accelerator.
    for (int i = 1; i < n; ++i)
        if (counted[i] == '\\' && counted[i + 1] == 't') accelerator = item;
    // Rewrites the buffer in place. From here on the text count is at 0, the text at 1, the
    // accelerator's count at 1 + n1 and its characters at 3 + n1.
    const int mnemonic =
        DefSplitMnemonic(std::span<std::uint8_t>(counted, static_cast<std::size_t>(n) + 2));
    const std::uint32_t n1 = counted[0];
    // A text of 4 characters with an accelerator of 6 takes 8 + 4 + 2 + 6 = 20 bytes.
    std::uint32_t size = kEntryHead + n1;
    if (accelerator) size += 2 + counted[1 + n1];
    const std::uint32_t at = static_cast<std::uint32_t>(s.data.size());
    // Links and the length word are 16 bits wide, so the whole object must stay within 65535
    // bytes.
    if (at + size > kMaxObjectBytes) return Fail(kErrDefSegmentFull);
    const std::size_t depth = s.open.size() - 1;
    int flags = item ? menuflag::kItem : 0;
    if (depth == 0) flags |= menuflag::kTop;
    if (accelerator) flags |= menuflag::kAccelerator;
    // The new bytes are zero, which leaves the child, WHEN and next fields at "none". Growing can
    // move the buffer, so the entry pointer is taken only afterwards.
    s.data.resize(at + size, 0);
    std::uint8_t* e = s.data.data() + at;
    e[0] = static_cast<std::uint8_t>(flags);
    e[1] = static_cast<std::uint8_t>(mnemonic);
    e[6] = static_cast<std::uint8_t>(n1);
    std::memcpy(e + kEntryHead, counted + 1, n1);
    if (accelerator) {
        const std::uint32_t m = counted[1 + n1];
        e[kEntryHead + n1] = static_cast<std::uint8_t>(m);
        std::memcpy(e + kEntryHead + n1 + 2, counted + 3 + n1, m);
    }
    // A later entry goes into the next field of the one before it, the first of a nested level
    // into its cascade's child field. The first top entry needs no link, as it sits at offset 2.
    // With a cascade at 2 whose text has 4 characters, its first item lands at 14 and the
    // cascade's child field becomes 14.
    if (s.open[depth] != 0)
        le::Put16(s.data.data() + s.open[depth] + 4, static_cast<std::uint16_t>(at));
    else if (depth > 0)
        le::Put16(s.data.data() + s.open[depth - 1] + 2, static_cast<std::uint16_t>(at));
    s.open[depth] = at;
    // The cascade's own slot is filled before its empty child level is pushed, so the parent is
    // found one slot down.
    if (!item) s.open.push_back(0);
    return true;
}

// "separator", "checkmark" or "enabled" = value.
bool Attribute(int flag, bool set_when_yes) {
    DefObjectState& s = Obj();
    LexNextToken();
    if (!IsSpecial(kCharCodeEquals)) return Fail(kErrDefCharMissing);
    LexNextToken();
    const bool yes = IsWord("yes");
    if (!yes && !IsWord("no")) return Fail(kErrDefNotKeyword);
    if (!LineUsed()) return false;
    const std::size_t depth = s.open.size() - 1;
    std::uint32_t entry = s.open[depth];
    if (entry == 0 && flag == menuflag::kSeparator && depth > 0) entry = s.open[depth - 1];
    if (entry == 0) return Fail(kErrDefNoMenuEntry);
    // The other value leaves the flag as it is: "separator = no" after "separator = yes" does not
    // clear it.
    if (yes == set_when_yes) s.data[entry] = static_cast<std::uint8_t>(s.data[entry] | flag);
    return true;
}

bool When() {
    DefObjectState& s = Obj();
    const std::uint32_t entry = s.open.back();
    // In a cascade the word at +2 links the first child, so a WHEN list start may be stored in
    // items only.
    if (entry == 0 || (s.data[entry] & menuflag::kItem) == 0) return Fail(kErrDefNoMenuEntry);
    const std::int32_t previous = le::Get16(s.data.data() + entry + 2);
    const std::int32_t start = DefCompileAction(previous);
    if (start < 0) return false;
    if (start > 0xFFFF) return Fail(kErrDefSegmentFull);
    le::Put16(s.data.data() + entry + 2, static_cast<std::uint16_t>(start));
    return true;
}

// The menu ends: written at the used end and defined.
bool Complete() {
    DefObjectState& s = Obj();
    const std::span<std::uint8_t> room = DefFreeBytes();
    if (s.data.size() > room.size()) return Fail(kErrDefSegmentFull);
    le::Put16(s.data.data(), static_cast<std::uint16_t>(s.data.size()));
    std::memcpy(room.data(), s.data.data(), s.data.size());
    if (!DefEndObject(Block().object, static_cast<std::uint32_t>(s.data.size()))) return false;
    Block().state = 0;
    // Resets the shared state through the reference, so nothing of this menu reaches the next one.
    s = DefObjectState();
    return true;
}

void Line() {
    DefBlockState& b = Block();
    DefObjectState& s = Obj();
    if (b.state == 0) {  // "DEFINE PULLDOWN name"
        if (NewObjectLine(kSelMenus)) {
            // Two bytes are held for the length word, which Complete fills in. They also keep
            // every entry off offset 0, which can therefore mean "none".
            s.data.assign(2, 0);
            s.open.assign(1, 0);
        }
        return;
    }
    LexNextToken();
    if (AtEnd()) return;
    if (IsWord("cascade")) return static_cast<void>(AddEntry(false));
    if (IsWord("item")) return static_cast<void>(AddEntry(true));
    if (IsWord("separator")) return static_cast<void>(Attribute(menuflag::kSeparator, true));
    if (IsWord("checkmark")) return static_cast<void>(Attribute(menuflag::kCheck, true));
    if (IsWord("enabled")) return static_cast<void>(Attribute(menuflag::kDisabled, false));
    if (IsWord("when")) return static_cast<void>(When());
    if (IsWord("end")) {
        if (!EndLine()) return;
        // One slot left means that no cascade is open, so this "end" belongs to the menu itself.
        if (s.open.size() == 1) return static_cast<void>(Complete());
        s.open.pop_back();
        return;
    }
    Fail(kErrDefBadTarget);
}

}  // namespace defmenu
}  // namespace
}  // namespace deflines

void DefPulldown() {
    deflines::defmenu::Line();
}
