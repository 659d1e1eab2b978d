/*
 * Compiles a screen definition one line per call, from its header through the dialog and its
 * controls to the closing end. The block's state says which part is open and so which handler gets
 * the line. The open object is built in the shared current record, from a datasource's default
 * bytes or as one of two fixed layouts, and is appended to the screen buffer when it ends. The
 * dialog is written with a control count behind it, which must be there before a control starts.
 * The last end copies the buffer into the segment and makes the block idle.
 */
#include "compiler/defs/def_screen.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_line_values.h"
#include "compiler/defs/def_lines.h"
#include "compiler/defs/def_property.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "host/base/byte_order.h"
#include "runtime/segments/segment_slots.h"

namespace {

namespace defscreen {

using deflines::Fail;
using deflines::IsSpecial;
using deflines::IsWord;
using Record = DefInterfaceState::Record;

constexpr int kMaxByte = 255;
constexpr int kOverrideBytes = 6;

// Block states.
constexpr int kIdle = 0;
constexpr int kDialog = 1;
// One control has ended and the next has not begun, so only define or end may follow.
constexpr int kBetween = 2;
constexpr int kFolders = 11;
constexpr int kControl = 12;
constexpr int kListBox = 14;

// Folders record fields, from its type byte.
namespace folders {
constexpr int kX = 1, kVisible = 10, kFontSize = 11, kTabHeight = 12, kTabWidth = 13;
constexpr int kSelected = 14, kTabOrder = 15, kTabStop = 16, kAlignment = 17, kAutoPaint = 18;
constexpr int kBlock = 19;
}  // namespace folders

// Multi-column list box fields, from its type byte.
namespace listbox {
constexpr int kStyle = 1, kX = 3, kShortcut = 11, kFontSize = 13, kTabOrder = 16, kTabStop = 17;
constexpr int kDisable = 18, kVertScroll = 31, kHorzScroll = 32, kWhen = 33, kPopup = 35;
constexpr int kSelection = 37, kBlock = 41;
constexpr int kColumnBytes = 13;  // behind a column's text
}  // namespace listbox

DefInterfaceState& St() {
    return Cs().interface_defs;
}
DefBlockState& Block() {
    return Cs().define_block;
}

// ---- Records from datasources ----

// The record of a datasource-typed object: the chain from `handle` to its
// root, which must be "control" (174), and the default blocks root first.
bool SetUp(std::uint32_t handle, Record* r) {
    *r = Record();
    return DefRecordDefaults(handle, &r->chain, &r->bytes) || Fail(kErrDefNotControl);
}

// A property line of the dialog or a datasource-typed control, its word
// the current token.
void PropertyLine(Record* r) {
    Runtime& rt = Rt();
    if (!deflines::IsName()) return static_cast<void>(Fail(kErrDefBadTarget));
    // The word has already been read as the current token, but DefFindProperty looks at the scan
    // position, so the scan goes back to the token's start.
    rt.scan_position = rt.token_start;
    DefProperty p;
    if (!DefFindProperty(r->chain, &p)) return static_cast<void>(Fail(kErrDefBadTarget));
    // Stored codes come in pairs: 5 and 6 both give value type 3, while 0 gives 0. The last
    // argument lets a value be written as valueof(variable).
    if (DefPropertyValue((p.type_code + 1) / 2, p.aux, p.count, r, p.offset, true) < 0) return;
    deflines::LineUsed();
}

// The object ended: its override block and record behind what came before
// (behind its name field for a control).
void EndObject(bool control) {
    // An override takes six bytes: type 2 at offset 10 gives 2, 10 and the four bytes of its
    // reference. The count in front fits one byte because DefPropertyValue adds no more than 255.
    DefInterfaceState& st = St();
    const Record& r = st.current;
    std::vector<std::uint8_t>& out = st.screen;
    if (control) {
        out.push_back(static_cast<std::uint8_t>(r.name));
        out.push_back(static_cast<std::uint8_t>(r.name >> 8));
    }
    out.push_back(static_cast<std::uint8_t>(r.overrides.size()));
    for (const DefInterfaceState::Override& o : r.overrides) {
        std::uint8_t e[kOverrideBytes] = {o.type, o.offset};
        le::Put32(e + 2, o.reference);
        out.insert(out.end(), e, e + kOverrideBytes);
    }
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
}

// The dialog is over: its object, then the control count (0 so far).
void EndDialog() {
    DefInterfaceState& st = St();
    EndObject(false);
    // The place of the count is kept as an index, since the buffer grows as controls are appended
    // and a pointer into it could go stale. StartControl rewrites this byte.
    st.count_at = st.screen.size();
    st.screen.push_back(0);
}

// The screen is complete: its description goes into the segment.
void Complete() {
    // The size is compared with the free room before copying, and the buffer is cleared and the
    // state made idle only after DefEndObject has accepted the object. On a failure the block
    // stays open with its buffer intact.
    DefInterfaceState& st = St();
    DefBlockState& b = Block();
    const std::span<std::uint8_t> room = DefFreeBytes();
    if (room.size() < st.screen.size()) return static_cast<void>(Fail(kErrDefSegmentFull));
    std::copy(st.screen.begin(), st.screen.end(), room.begin());
    if (!DefEndObject(b.object, static_cast<std::uint32_t>(st.screen.size()))) return;
    st.screen.clear();
    b.state = kIdle;
}

// ---- The fixed layouts ----

// "[" x y w h "]" into four u16 from `offset`; the line must end.
bool Coordinates(Record* r, int offset) {
    if (!deflines::Expect(kCharCodeBracketOpen, kErrDefListOpen)) return false;
    // Negative and unsigned values share the u16, so -1 is stored as 0xFFFF. From offset 3 the
    // four go to 3, 5, 7 and 9, each written as soon as it is read.
    for (int i = 0; i < 4; ++i) {
        std::int64_t v = 0;
        if (!deflines::Integer(-0x8000, 0xFFFF, &v)) return false;
        DefPutField(r, offset + 2 * i, 2, static_cast<std::uint32_t>(v));
    }
    return deflines::Expect(kCharCodeBracketClose, kErrDefListClose) && deflines::LineUsed();
}

// What a fixed-layout line's field takes.
enum class Takes { kByte, kYesNo, kColour, kTabAlignment, kUnderlined };

struct FixedField {
    const char* word;
    int offset;
    Takes takes;
};

// "=" and the field's value; the line must end.
bool FixedValue(Record* r, const FixedField& f) {
    if (!deflines::Expect(kCharCodeEquals, kErrDefCharMissing)) return false;
    std::int64_t v = 0;
    switch (f.takes) {
        case Takes::kByte:
            if (!deflines::Integer(-0x80, 0xFF, &v)) return false;
            DefPutField(r, f.offset, 1, static_cast<std::uint32_t>(v));
            break;
        case Takes::kUnderlined: {
            const std::uint16_t text = DefTextValue(true);
            if (text == 0) return false;
            DefPutField(r, f.offset, 2, text);
            break;
        }
        // The stored byte is the word's place in the list, so up is 0 and right is 3. Reordering
        // kSides would change the values in the record.
        case Takes::kTabAlignment: {
            LexNextToken();
            static constexpr const char* kSides[] = {"up", "down", "left", "right"};
            int side = -1;
            for (int i = 0; i < 4; ++i)
                if (IsWord(kSides[i])) side = i;
            if (side < 0) return Fail(kErrDefNotKeyword);
            DefPutField(r, f.offset, 1, static_cast<std::uint32_t>(side));
            break;
        }
        // Yes/no and colour words are both looked up as keywords of a named data type. A result of
        // 0 means failure, and nothing is written.
        default: {
            const int k = SegFindNameKind(f.takes == Takes::kYesNo ? "yesno" : "color");
            if (k == 0) return false;
            DefPutField(r, f.offset, 1, static_cast<std::uint32_t>(k));
            break;
        }
    }
    return deflines::LineUsed();
}

// A field line of a fixed layout: false when the word is none of `fields`.
bool FieldLine(Record* r, std::span<const FixedField> fields) {
    // True means only that the word was a field's, even if its value failed. FixedValue has then
    // set the error, and the caller must not report the word as unknown over it.
    for (const FixedField& f : fields)
        if (IsWord(f.word)) return FixedValue(r, f), true;
    return false;
}

// [u8 n+1][u8 mnemonic][n characters] of a quoted text on the line.
bool ItemText(std::vector<std::uint8_t>* items) {
    std::uint8_t text[kLineBytes + 4] = {};
    const int n = DefReadQuotedText(0, text);
    if (n < 0) return false;
    const int position = DefSplitMnemonic(std::span<std::uint8_t>(text, sizeof text));
    // DefSplitMnemonic leaves the first part's length in byte 0. Four characters are stored as 5,
    // the position, then the characters: the length byte counts the position too.
    const int first = text[0];
    items->push_back(static_cast<std::uint8_t>(first + 1));
    items->push_back(static_cast<std::uint8_t>(position));
    items->insert(items->end(), text + 1, text + 1 + first);
    return true;
}

// The item block behind the fixed fields: [p][count][items], p counting its
// head, then the padding byte.
bool EndItems(Record* r, int block) {
    // p counts its own byte and the item count but not the closing 0. With 10 bytes of items it is
    // 12, and 13 bytes are added; more than 253 bytes of items are refused.
    const std::size_t p = r->items.size() + 2;
    if (p > kMaxByte || r->item_count > kMaxByte) return Fail(kErrDefSegmentFull);
    r->bytes.resize(static_cast<std::size_t>(block));
    r->bytes.push_back(static_cast<std::uint8_t>(p));
    r->bytes.push_back(static_cast<std::uint8_t>(r->item_count));
    r->bytes.insert(r->bytes.end(), r->items.begin(), r->items.end());
    r->bytes.push_back(0);
    return true;
}

// A fixed layout's "end": its item block, its object [u16 name][0][record].
void EndFixed(int block) {
    Record& r = St().current;
    // A refused end leaves the state as it was, so the control stays open. Clearing the overrides
    // makes EndObject write the 0 between name and record.
    if (!deflines::EndLine() || !EndItems(&r, block)) return;
    r.overrides.clear();
    EndObject(true);
    Block().state = kBetween;
}

// The name of a variable, "=" before it allowed.
std::uint32_t NamedVariable() {
    const deflines::Mark m = deflines::Mark::Here();
    LexNextToken();
    if (!deflines::IsSpecial(kCharCodeEquals)) m.Back();
    return DefVariableReference();
}

// The words fontsize and tabfontsize set the same byte, so the later line wins.
constexpr FixedField kFoldersFields[] = {
    {"visible", folders::kVisible, Takes::kYesNo},
    {"tabstop", folders::kTabStop, Takes::kYesNo},
    {"autopaint", folders::kAutoPaint, Takes::kYesNo},
    {"alignment", folders::kAlignment, Takes::kTabAlignment},
    {"fontsize", folders::kFontSize, Takes::kByte},
    {"tabfontsize", folders::kFontSize, Takes::kByte},
    {"tabwidth", folders::kTabWidth, Takes::kByte},
    {"tabheight", folders::kTabHeight, Takes::kByte},
    {"tabselected", folders::kSelected, Takes::kByte},
    {"taborder", folders::kTabOrder, Takes::kByte},
};

void FoldersStart(Record* r) {
    r->bytes.assign(folders::kBlock, 0);
    r->bytes[0] = kCtlFoldersType;
    r->bytes[folders::kVisible] = 2;
    r->bytes[folders::kTabStop] = 2;
    r->bytes[folders::kAutoPaint] = 2;
}

// Items are gathered in r.items and joined to the fixed bytes only at end, so field lines may
// stand before, between or after them.
void FoldersLine() {
    Record& r = St().current;
    if (IsWord("end")) return EndFixed(folders::kBlock);
    if (IsWord("item")) {
        r.last_item = static_cast<int>(r.items.size());
        if (!ItemText(&r.items)) return;
        // These two zero bytes are the item's WHEN start, 0 for no list yet. They must stay last
        // in the entry, because a WHEN line finds them two bytes before the end of the items.
        r.items.push_back(0);
        r.items.push_back(0);
        ++r.item_count;
        deflines::LineUsed();
        return;
    }
    if (IsWord("when")) {
        if (r.last_item < 0) return static_cast<void>(Fail(kErrDefBadTarget));
        // The last item's WHEN list ends its entry.
        DefWhenInto(&r.items, r.items.size() - 2);
        return;
    }
    if (IsWord("coordinates")) return static_cast<void>(Coordinates(&r, folders::kX));
    if (!FieldLine(&r, kFoldersFields)) Fail(kErrDefBadTarget);
}

// The words tabstop and vertscrollbar are style words too. They get here only when ListStyleLine
// hands the line back, which it does for a value other than yes.
constexpr FixedField kListFields[] = {
    {"fontsize", listbox::kFontSize, Takes::kByte},
    {"taborder", listbox::kTabOrder, Takes::kByte},
    {"tabstop", listbox::kTabStop, Takes::kByte},
    {"shortcutkey", listbox::kShortcut, Takes::kUnderlined},
    {"disable", listbox::kDisable, Takes::kYesNo},
    {"horzscrollbar", listbox::kHorzScroll, Takes::kYesNo},
    {"vertscrollbar", listbox::kVertScroll, Takes::kYesNo},
    {"fontcolor", 19, Takes::kColour},
    {"backgroundcolor", 20, Takes::kColour},
    {"disabledfontcolor", 21, Takes::kColour},
    {"disabledbackgroundcolor", 22, Takes::kColour},
    {"highlightfontcolor", 25, Takes::kColour},
    {"highlightbackgroundcolor", 26, Takes::kColour},
    {"headerfontcolor", 27, Takes::kColour},
    {"headerbackgroundcolor", 28, Takes::kColour},
};

// The six style settings: the word, the value that sets the bit, the bit,
// and the value that leaves it clear (nullptr: the word is also a field's).
struct StyleSetting {
    const char* word;
    const char* sets;
    int bit;
    const char* clear;
};
// The bits are joined in one u16: visible = no gives 4, and enable = no after it gives 132. The
// word hortscrollbar sets a style bit, while horzscrollbar is a field in kListFields.
constexpr StyleSetting kStyles[] = {
    {"visible", "no", 4, "yes"},           {"tabstop", "yes", 8, nullptr},
    {"borderstyle", "single", 16, "none"}, {"vertscrollbar", "yes", 32, nullptr},
    {"hortscrollbar", "yes", 64, "no"},    {"enable", "no", 128, "yes"},
};

// A style setting line: true when it was one (an error may be set), false
// when the line is a field's.
bool ListStyleLine(Record* r) {
    for (const StyleSetting& s : kStyles) {
        if (!IsWord(s.word)) continue;
        const deflines::Mark word = deflines::Mark::Here();
        if (!deflines::Expect(kCharCodeEquals, kErrDefCharMissing)) return true;
        LexNextToken();
        if (IsWord(s.sets)) {
            DefPutField(r, listbox::kStyle, 2,
                        le::Get16(r->bytes.data() + listbox::kStyle) | s.bit);
            deflines::LineUsed();
            return true;
        }
        if (s.clear != nullptr) {
            if (IsWord(s.clear))
                deflines::LineUsed();
            else
                Fail(kErrDefNotKeyword);
            return true;
        }
        word.Back();
        return false;
    }
    return false;
}

void ListStart(Record* r) {
    r->bytes.assign(listbox::kBlock, 0);
    r->bytes[0] = kCtlListBoxType;
    r->bytes[listbox::kTabStop] = 2;
    r->bytes[listbox::kDisable] = 1;
    r->bytes[listbox::kVertScroll] = 2;
    r->bytes[listbox::kHorzScroll] = 2;
}

// The 13 bytes behind a column's text, from its width.
namespace column {
// The fields fill the 13 bytes exactly: u16 width, u8 alignment, two u32 references and a u16 WHEN
// start, 2 + 1 + 4 + 4 + 2.
constexpr int kWidth = 0, kAlign = 2, kSource = 3, kBitmaps = 7, kWhen = 11;
}

void ColumnLine(Record* r) {
    // The last column ends the items, so its tail begins 13 bytes before their end. ListLine calls
    // this only with last_item set; with no items the subtraction would wrap.
    const std::size_t at = r->items.size() - listbox::kColumnBytes;
    std::int64_t v = 0;
    if (IsWord("columnwidth")) {
        if (!deflines::Expect(kCharCodeEquals, kErrDefCharMissing) ||
            !deflines::Integer(0, 0xFFFF, &v))
            return;
        le::Put16(r->items.data() + at + column::kWidth, static_cast<std::uint16_t>(v));
    } else if (IsWord("align")) {
        if (!deflines::Expect(kCharCodeEquals, kErrDefCharMissing)) return;
        const int k = SegFindNameKind("alignment");
        if (k == 0) return;
        r->items[at + column::kAlign] = static_cast<std::uint8_t>(k);
    } else if (IsWord("datasource") || IsWord("bitmapvector")) {
        // The field is chosen before NamedVariable runs, because that moves the lexer on and the
        // word is then no longer the current token.
        const int field = IsWord("datasource") ? column::kSource : column::kBitmaps;
        const std::uint32_t reference = NamedVariable();
        if (reference == 0) return;
        le::Put32(r->items.data() + at + static_cast<std::size_t>(field), reference);
    } else if (IsWord("whenheader")) {
        DefWhenInto(&r->items, at + column::kWhen);
        return;
    } else {
        return static_cast<void>(Fail(kErrDefBadTarget));
    }
    deflines::LineUsed();
}

// The order of the tests decides what a word means. Style settings come first because they share
// words with the fields, and a word that nothing else takes is tried on the last column, if there
// is one.
void ListLine() {
    Record& r = St().current;
    if (IsWord("end")) return EndFixed(listbox::kBlock);
    if (ListStyleLine(&r)) return;
    if (IsWord("column")) {
        r.last_item = static_cast<int>(r.items.size());
        if (!ItemText(&r.items)) return;
        std::uint8_t tail[listbox::kColumnBytes] = {};
        tail[column::kAlign] = 1;
        r.items.insert(r.items.end(), tail, tail + listbox::kColumnBytes);
        ++r.item_count;
        deflines::LineUsed();
        return;
    }
    if (IsWord("coordinates")) return static_cast<void>(Coordinates(&r, listbox::kX));
    // This list belongs to the whole list box and sits in its fixed bytes, while whenheader adds
    // to the list of one column.
    if (IsWord("when")) return static_cast<void>(DefWhenInto(&r.bytes, listbox::kWhen));
    if (IsWord("selectionvector")) {
        const std::uint32_t reference = NamedVariable();
        if (reference != 0) {
            DefPutField(&r, listbox::kSelection, 4, reference);
            deflines::LineUsed();
        }
        return;
    }
    if (IsWord("popupmenu")) {
        if (!deflines::Expect(kCharCodeEquals, kErrDefCharMissing)) return;
        const std::uint32_t menu = DefNamedObject(kSelMenus);
        if (menu != 0) {
            DefPutField(&r, listbox::kPopup, 2, menu);
            deflines::LineUsed();
        }
        return;
    }
    if (FieldLine(&r, kListFields)) return;
    if (r.last_item >= 0) return ColumnLine(&r);
    Fail(kErrDefBadTarget);
}

// ---- The block ----

// "define" <type> <name>: the next control.
void StartControl() {
    DefInterfaceState& st = St();
    DefBlockState& b = Block();
    LexNextToken();
    if (!deflines::IsName()) return static_cast<void>(Fail(kErrDefBadTarget));
    const std::string type = deflines::Lower(deflines::Written());
    std::uint32_t handle = 0;
    int state = kControl;
    if (type == "folders") {
        state = kFolders;
    } else if (type == "multicolumnlistbox") {
        state = kListBox;
    } else if (type != "vscrollbar" && type != "hscrollbar") {
        // The scroll-bar words have no record: refused as no datasource.
        handle = SegFindName(kSelObjects, type.c_str());
    }
    if (state == kControl && (handle == 0 || handle > 0xFFFF))
        return static_cast<void>(Fail(kErrDefBadTarget));
    LexNextToken();
    if (!deflines::IsName()) return static_cast<void>(Fail(kErrDefControlName));
    const std::string name = deflines::Written();
    if (!deflines::LineUsed()) return;
    // The count is a single byte in the screen, so a 256th control is refused, before its name is
    // interned.
    if (st.controls >= kMaxByte) return static_cast<void>(Fail(kErrDefSegmentFull));
    const std::uint16_t text = DefInternText(name.data(), static_cast<int>(name.size()));
    if (text == 0) return;
    Record& r = st.current;
    if (state == kControl) {
        if (!SetUp(handle, &r)) return;
    } else {
        r = Record();
        if (state == kFolders)
            FoldersStart(&r);
        else
            ListStart(&r);
    }
    r.name = text;
    // Count and state change last, after every step that can refuse the line. The third control
    // makes the byte at count_at 3.
    st.screen[st.count_at] = static_cast<std::uint8_t>(++st.controls);
    b.state = state;
}

// "DEFINE SCREEN name".
void Header() {
    DefInterfaceState& st = St();
    DefBlockState& b = Block();
    if (!deflines::HeaderName(kErrDefExtraWords)) return;
    // The two lookups come before DefNewObject, so no object is made when control or dialog is
    // missing. The mark then brings the scan back to the name, which DefNewObject is not passed as
    // an argument.
    const deflines::Mark name = deflines::Mark::Here();
    if (SegFindName(kSelObjects, "control") == 0) return static_cast<void>(Fail(kErrDefNoControl));
    const std::uint32_t dialog = SegFindName(kSelObjects, "dialog");
    if (dialog == 0) return static_cast<void>(Fail(kErrDefNoDialog));
    name.Back();
    const std::uint32_t object = DefNewObject(kSelScreens, 0);
    if (object == 0) return;
    st.screen.clear();
    st.controls = 0;
    st.count_at = 0;
    // The state leaves idle only after SetUp succeeds; otherwise the next line is read as a header
    // again.
    if (!SetUp(dialog, &st.current)) return;
    b.object = object;
    b.state = kDialog;
}

void Line() {
    DefBlockState& b = Block();
    // Header reads its own tokens, so it must run before LexNextToken takes the first one.
    if (b.state == kIdle) return Header();
    LexNextToken();
    if (deflines::AtEnd()) return;  // a blank line
    switch (b.state) {
        case kDialog:
            if (IsWord("end")) {
                if (!deflines::EndLine()) return;
                EndDialog();
                return Complete();
            }
            if (IsWord("define")) {
                // EndDialog must run first, as it appends the count byte that StartControl raises.
                EndDialog();
                return StartControl();
            }
            return PropertyLine(&St().current);
        case kBetween:
            if (IsWord("define")) return StartControl();
            if (IsWord("end")) {
                if (deflines::EndLine()) Complete();
                return;
            }
            return static_cast<void>(Fail(kErrDefBadTarget));
        case kControl:
            if (IsWord("end")) {
                if (!deflines::EndLine()) return;
                EndObject(true);
                b.state = kBetween;
                return;
            }
            return PropertyLine(&St().current);
        case kFolders:
            return FoldersLine();
        case kListBox:
            return ListLine();
        default:
            return static_cast<void>(Fail(kErrDefBadTarget));
    }
}

}  // namespace defscreen

}  // namespace

void DefScreen() {
    // The Commas object lives until Line returns, so the whole line is read with it in place.
    const deflines::Commas commas;
    defscreen::Line();
}
