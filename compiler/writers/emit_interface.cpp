/*
 * Turns the program loaded in the current Runtime, with the interface objects of the current
 * segment, back into source text. EmitInterfaceText drives it: opening lines first, then text-mode
 * windows and menus, then the DEFINE groups with the objects merged between them, then the objects
 * left over and the end line. Objects() finds an object's bytes through the segment directory, a
 * writer picked from kLists decodes them, and Line() sends finished lines to the emit state in
 * Cs(). A single queue records which objects are already written; it must be filled before the
 * DEFINE groups are listed, because the lister's callbacks read it. EmitInterfaceSource saves the
 * resulting text as a file.
 */
#include "compiler/writers/emit_interface.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_image.h"
#include "compiler/defs/def_menu.h"
#include "compiler/defs/def_preferences.h"
#include "compiler/defs/def_property.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/lexer/lexer.h"
#include "compiler/writers/emit_core.h"
#include "compiler/writers/emit_defs.h"
#include "compiler/writers/emit_expr.h"
#include "compiler/writers/lst_statement.h"
#include "compiler/writers/writer_segment.h"
#include "foundation/support/file_helpers.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/intrinsics/intrinsics.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/segments/segment_store.h"

namespace emitdefs {

namespace {

// Set when the output file cannot be opened or does not take the whole text.
constexpr int kErrCannotCreate = 705;
constexpr int kLineWidth = 132;
constexpr int kPixelsPerLine = 80;
// A picture record starts with its width and height, 16 bits each, and a background colour byte;
// the rows follow.
constexpr std::uint32_t kImageHead = 5;
// Bytes 0-1 hold the record's length and byte 4 the keyword count; the first keyword entry starts
// right after.
constexpr std::uint32_t kDataTypeHead = 5;
// An entry's fixed part: flags, mnemonic position, a 16-bit offset (an item's actions or a
// cascade's first child), the 16-bit offset of the next entry, the text length at byte 6 and one
// byte not read here. The text follows.
constexpr std::uint32_t kMenuEntryHead = 8;
constexpr std::uint32_t kInterfaceHead = 11;
// An operation's entry ends in this block: its number at 0, a text index at 2, and two shapes of
// three bytes each at 4 and 7 (a byte and a text index).
constexpr std::uint32_t kOperationValueBytes = 10;
// Code words 10 to 17 head the chains that Definitions() leaves to the statement lister; 18 and 19
// are the ones TextMode() walks itself.
constexpr std::uint32_t kFirstChainWord = 10;
constexpr std::uint32_t kMenuChainWord = 18;
constexpr std::uint32_t kWindowChainWord = 19;
constexpr int kWindowRecordWords = 3;

// The directory of a slot: its used bytes.
Bytes Directory(int slot) {
    // The result is a view into the arena, not a copy. A slot without a directory gives an empty
    // view, which makes Objects() skip its entries.
    const SegTables* t = SegSlot(slot);
    if (!t || !t->rt || t->directory == 0) return {};
    const std::uint8_t* d = t->rt->arena.At(t->directory, t->directory_used);
    return d ? Bytes(d, t->directory_used) : Bytes();
}

}  // namespace

// Gives the current segment's objects of one name list. Each list entry links to a directory slot,
// and the slot holds the object's 32-bit offset and 16-bit length. `data` is a view of the
// directory, so the result must not be used after the directory moves or goes away.
std::vector<DirObject> Objects(int selector) {
    std::vector<DirObject> out;
    const int slot = SegCurrentSlot();
    const Bytes dir = Directory(slot);
    for (WrEntry& e : WrListEntries(slot, selector)) {
        // The link is a handle; the remainder takes the segment part off and leaves the byte
        // position of the object's slot in the directory.
        const std::uint32_t object_slot = SegEntryLink(e.handle, selector) % kSegHandleSpan;
        if (object_slot == 0 || object_slot + kDefSlotBytes > dir.size()) continue;
        const std::uint32_t offset = le::Get32(dir.data() + object_slot);
        const std::uint32_t length = le::Get16(dir.data() + object_slot + 4);
        // An empty or out-of-range object is left out instead of failing the listing. The sum is
        // made in 64 bits because a damaged 32-bit offset near the top would wrap round and pass
        // the test.
        if (length == 0 || std::uint64_t{offset} + length > dir.size()) continue;
        out.push_back(
            {selector, e.handle, object_slot, std::move(e.name), dir.subspan(offset, length)});
    }
    return out;
}

// An unknown handle gives an empty string, so callers write nothing in its place.
std::string HandleName(int selector, std::uint32_t handle) {
    std::string name;
    return WrEntryName(selector, handle, &name) ? name : std::string();
}

// `level` is the segment slot whose value cells are read. The range test must come before the
// cast: an index of 0x10001 would otherwise be cut to 1 and fetch another text.
std::string Text(int level, std::uint32_t index) {
    return index == 0 || index > 0xFFFF ? std::string()
                                        : WrCellText(level, static_cast<std::uint16_t>(index));
}

std::string Text(std::uint32_t index) {
    return Text(SegCurrentSlot(), index);
}

// Double quotes unless the text contains one, then single quotes. Nothing inside is escaped here;
// PatternLiteral and Title use backslashes instead.
std::string Quoted(std::string_view text) {
    const char q = text.find('"') == std::string_view::npos ? '"' : '\'';
    std::string s(1, q);
    s.append(text);
    s.push_back(q);
    return s;
}

// Puts "&" before the character at the 1-based `position`: "Exit" with 2 becomes "E&xit". Position
// 0 means no mnemonic, and it or one past the end leaves the text as it is.
std::string WithMnemonic(std::string_view text, int position) {
    std::string s(text);
    if (position >= 1 && static_cast<std::size_t>(position) <= s.size())
        s.insert(static_cast<std::size_t>(position - 1), 1, '&');
    return s;
}

// The first byte of such a text is the mnemonic's position and the rest is the text itself, so the
// bytes 2, "Exit" come out as "E&xit" in quotes. The empty case returns early because there is no
// first byte to read.
std::string UnderlinedText(std::uint32_t index) {
    const std::string t = Text(index);
    if (t.empty()) return Quoted("");
    return Quoted(WithMnemonic(std::string_view(t).substr(1), static_cast<std::uint8_t>(t[0])));
}

// Finds the keyword of data type `type` that stands for `value`. An entry is a size byte, the name
// with its NUL and a value byte; the text indexes, one per keyword, fill the last 2 * count bytes
// of the record. An unknown type, a value of 0 or less, a damaged record or no match all give an
// empty string.
std::string KeywordName(std::uint32_t type, int value) {
    const SegBytes object = SegEntryData(kSelTypes, type);
    if (object.size() < kDataTypeHead || value <= 0) return {};
    const std::uint32_t length = le::Get16(object.data());
    const int count = object[4];
    // The header and the index table must both fit, or the subtraction that finds the table below
    // would go under zero.
    if (length > object.size() || length < kDataTypeHead + 2u * count) return {};
    std::size_t at = kDataTypeHead;
    for (int k = 0; k < count && at < length; ++k) {
        const std::size_t size = object[at];
        // Three bytes are the least an entry can have: size, NUL and value. The test also keeps a
        // zero size from holding the scan in place.
        if (size < 3 || at + size > length) return {};
        if (object[at + size - 1] == value) {
            // The text cell holds the keyword as it is to be written; the name inside the entry is
            // the fallback. The cell belongs to the segment that holds the type, which the
            // handle's high part gives and which need not be the current one. With a length of 40
            // and 3 keywords, the indexes lie at 34, 36 and 38.
            const std::string written =
                Text(static_cast<int>(type / kSegHandleSpan),
                     le::Get16(object.data() + length - 2u * count + 2u * k));
            return written.empty()
                       ? std::string(reinterpret_cast<const char*>(object.data() + at + 1))
                       : written;
        }
        at += size;
    }
    return {};
}

std::string TypeValueName(const char* type, int value) {
    return KeywordName(SegFindName(kSelTypes, type), value);
}

std::string SymbolName(std::uint32_t symbol) {
    return PackedText(static_cast<std::uint32_t>(SymName(symbol)));
}

// The buffer has one zeroed byte more than the longest name, so the text stays NUL-terminated for
// the conversion to a string, which does not use `n`.
std::string PackedText(std::uint32_t name) {
    char buffer[kPackedNameTextMax + 1] = {};
    const int n = DecodePackedName(buffer, name);
    NameCaseConvert(buffer, n, false);
    return buffer;
}

// Splits a reference into halves. High half 0 is no reference, 1 makes the low half a symbol index
// (0x00010042 is symbol 0x42), and anything else is an object handle with the member's offset in
// the low half. A reference that cannot be resolved gives an empty string.
std::string ReferenceName(std::uint32_t reference) {
    const std::uint32_t high = reference >> 16, low = reference & 0xFFFFu;
    if (high == 0) return {};
    if (high == 1) return low == 0 || low >= Rt().symbols.used ? std::string() : SymbolName(low);
    // The member writer appends to the line: the line is lent to it.
    std::string& line = Cs().emit.line;
    // The caller may be in the middle of assembling a line, so its text is set aside and put back
    // once the name has been taken out.
    std::string saved = std::move(line);
    line.clear();
    EmitMemberName(high, low, false);
    std::string name = std::move(line);
    line = std::move(saved);
    // EmitMemberName reports a bad reference as text; turning it into an empty string lets callers
    // test for failure without knowing that form.
    return name.rfind("BADADR(", 0) == 0 ? std::string() : name;
}

// Decodes the event list at offset `start` of the current segment's action table into "event
// action" texts, to be written after "when". Each pair is an event byte, an action byte and the
// action's operands; an event of 0 ends the list. Starts 0 and 1 mean no list. Damage ends the
// decoding, and the pairs read up to there are still returned.
std::vector<std::string> WhenPairs(std::uint32_t start) {
    static constexpr const char* kEvents[] = {
        "", "clicked", "rightclicked", "leftclicked", "doubleclicked", "help"};
    std::vector<std::string> out;
    const SegTables* t = SegSlot(SegCurrentSlot());
    if (start < 2 || !t || !t->rt || t->action == 0 || start >= t->action_used) return out;
    const std::uint8_t* a = t->rt->arena.At(t->action, t->action_used);
    const std::uint32_t end = t->action_used;
    std::uint32_t at = start;
    while (at < end && a[at] != 0) {
        const int event = a[at];
        // The event indexes kEvents, so a value above the last known event must stop the scan
        // before the lookup.
        if (event > defact::kHelp || at + 1 >= end) break;
        std::string s = std::string(kEvents[event]) + " ";
        const std::uint8_t* p = a + at + 1;
        // Bytes of the action without the event byte. It stays 1 for the actions that have no
        // operands; the others set it to match what they read.
        std::uint32_t size = 1;
        switch (*p) {
            case defact::kScreen:
                if (at + 4 > end) return out;
                s += "do " + HandleName(kSelScreens, le::Get16(p + 1));
                size = 3;
                break;
            case defact::kProcedure:
                if (at + 6 > end) return out;
                s += "do " + SymbolName(le::Get32(p + 1));
                size = 5;
                break;
            case defact::kAction:
                if (at + 4 > end) return out;
                s += "do action " + std::to_string(le::Get16(p + 1));
                size = 3;
                break;
            case defact::kExternal:
            case defact::kCommand:
                // The action byte is followed by a length byte, the characters and one closing
                // byte. With the event byte that is 4 + length in all, which is also how far the
                // scan moves on.
                if (at + 3 + std::uint32_t{p[1]} + 1 > end) return out;
                s += *p == defact::kExternal ? "do external " : "do command ";
                s += Quoted(std::string_view(reinterpret_cast<const char*>(p + 2), p[1]));
                size = 1 + 1 + p[1] + 1u;
                break;
            case defact::kCommandWindow:
                s += "open commandwindow";
                break;
            case defact::kCommandApplet:
                s += "open commandapplet";
                break;
            case defact::kStop:
                s += "stop";
                break;
            case defact::kCloseScreen:
                s += "close screen";
                break;
            case defact::kCancelScreen:
                s += "cancel screen";
                break;
            case defact::kDataViewer:
                s += "do dataviewer";
                break;
            case defact::kDesigner:
                s += "do designer";
                break;
            default:
                return out;
        }
        out.push_back(std::move(s));
        // The added 1 is the event byte, which `size` leaves out.
        at += 1 + size;
    }
    return out;
}

// A procedure or method member: its body by the statement lister, one
// level in.
void ProcedureMember(const std::string& name, bool method, std::uint32_t symbol) {
    Line(1, std::string(method ? "define method " : "define procedure ") + name);
    // The symbol's procedure entry word tells the statement lister where the body starts; the
    // lister takes it by address, so it gets a local copy and the symbol is left alone.
    auto index = static_cast<std::uint32_t>(SymWord(symbol, symw::kProcEntry));
    LstBody(&index, 2);
    Line(1, "end");
}

void Line(int level, std::string_view text) {
    EmitIndent(level);
    EmitAppend(text);
    EmitFlushLine();
}

// Reads a little-endian field of 1, 2 or 4 bytes and extends its sign, so a single byte 0xFF gives
// -1 here and 255 from Unsigned(). Any width other than 1 or 2 reads four bytes, which the caller
// must have checked for.
std::int64_t Signed(const std::uint8_t* p, int width) {
    if (width == 1) return static_cast<std::int8_t>(p[0]);
    if (width == 2) return static_cast<std::int16_t>(le::Get16(p));
    return static_cast<std::int32_t>(le::Get32(p));
}

std::uint32_t Unsigned(const std::uint8_t* p, int width) {
    if (width == 1) return p[0];
    if (width == 2) return le::Get16(p);
    return le::Get32(p);
}

namespace {

// ---- Data types ----

void DataType(const DirObject& o) {
    Line(0, "define datatype " + o.name);
    const Bytes d = o.data;
    if (d.size() >= kDataTypeHead) {
        const int count = d[4];
        // The text index table is the tail of the record, so its start is also where the keyword
        // entries must end.
        const std::size_t texts = d.size() - 2u * static_cast<std::size_t>(count);
        std::size_t at = kDataTypeHead;
        for (int k = 0; k < count && at < texts; ++k) {
            std::string word = Text(le::Get16(d.data() + texts + 2u * k));
            // Without a written form the name stored in the entry is used, as in KeywordName.
            if (word.empty()) word.assign(reinterpret_cast<const char*>(d.data() + at + 1));
            Line(1, word);
            at += std::max<std::size_t>(d[at], 1);
        }
    }
    Line(0, "end " + o.name);
}

// ---- Bitmaps and pictures ----

bool IsPicture(Bytes d) {
    if (d.size() < kImageHead) return false;
    const std::uint32_t width = le::Get16(d.data()), height = le::Get16(d.data() + 2);
    // Only a record whose size is exactly the header plus `height` rows of the stride counts as a
    // picture. The product is made in 64 bits so that large dimensions cannot wrap to a matching
    // size.
    return d.size() == std::uint64_t{DefImageStride(width)} * height + kImageHead;
}

void Picture(const DirObject& o) {
    const Bytes d = o.data;
    if (!IsPicture(d)) {
        // The object still leaves a comment line, so a reader of the source sees that something
        // was left out.
        Line(0, ";* " + o.name + ": a 1-bit bitmap keeps its file's header and is not written");
        return;
    }
    const std::uint32_t width = le::Get16(d.data()), height = le::Get16(d.data() + 2);
    Line(0, "define picture " + o.name);
    Line(1, "picturesize [" + std::to_string(width) + " " + std::to_string(height) + "]");
    // Colour 0 means none was given, and the line is left out.
    if (d[4] != 0) Line(1, "backgroundcolor = " + TypeValueName("color", d[4]));
    if (width != 0 && height != 0) {
        Line(1, "pictureimage =");
        const std::uint32_t stride = DefImageStride(width);
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (std::uint32_t r = 0; r < height; ++r) {
            // Rows are stored bottom row first and written top row first: with a height of 10, the
            // first row written is stored row 9.
            const std::uint8_t* row = d.data() + kImageHead + std::size_t{height - 1 - r} * stride;
            std::string line;
            for (std::uint32_t x = 0; x < width; ++x) {
                // Two pixels share a byte, the left one in the high half. A byte 0x3A is written
                // as "3A".
                const int v = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
                line.push_back(kDigits[v]);
                // A wide row is split after 80 digits. Each picture row starts a new line, so a
                // width of 100 gives lines of 80 and 20 digits.
                if (line.size() == kPixelsPerLine) {
                    Line(0, line);
                    line.clear();
                }
            }
            if (!line.empty()) Line(0, line);
        }
    }
    Line(0, "end " + o.name);
}

// ---- Pulldown menus ----

void MenuFlags(int flags, int level) {
    if (flags & menuflag::kSeparator) Line(level, "separator = yes");
    if (flags & menuflag::kCheck) Line(level, "checkmark = yes");
    if (flags & menuflag::kDisabled) Line(level, "enabled = no");
}

// The entries of one level from `at`, and each cascade's children below.
void MenuLevel(Bytes d, std::uint32_t at, int level, int depth) {
    // Entries of a level are linked by offset, and 0 ends the chain. The limit on `guard` is a
    // second stop besides the test that links only go forward.
    for (int guard = 0; at != 0 && at + kMenuEntryHead <= d.size() && guard < 0xFFFF; ++guard) {
        const std::uint8_t* e = d.data() + at;
        const std::uint32_t n = e[6];
        if (at + kMenuEntryHead + n > d.size()) return;
        std::string text = WithMnemonic(
            std::string_view(reinterpret_cast<const char*>(e + kMenuEntryHead), n), e[1]);
        const bool item = (e[0] & menuflag::kItem) != 0;
        // The accelerator follows the item's text as a length byte, a byte skipped here and its
        // characters. It is joined to the text by a backslash and a "t", written as two characters
        // and not as a real tab. One that runs past the record is dropped and the item is still
        // written.
        if (item && (e[0] & menuflag::kAccelerator) && at + kMenuEntryHead + n + 2 <= d.size()) {
            const std::uint32_t m = e[kMenuEntryHead + n];
            if (at + kMenuEntryHead + n + 2 + m <= d.size())
                text += "\\t" +
                        std::string(reinterpret_cast<const char*>(e + kMenuEntryHead + n + 2), m);
        }
        if (item) {
            Line(level, "item " + Quoted(text));
            MenuFlags(e[0], level + 1);
            // For an item the word at 2 is the offset of its action list; for a cascade the same
            // word is the offset of its first child.
            for (const std::string& w : WhenPairs(le::Get16(e + 2)))
                Line(level + 1, "when " + w);
        } else {
            Line(level, "cascade " + Quoted(text));
            // A child offset is not required to lie after its parent, so the depth limit is what
            // ends the recursion if a damaged record links back to itself.
            if (depth < 64) MenuLevel(d, le::Get16(e + 2), level + 1, depth + 1);
            Line(level, "end");
            // After its END the cascade is its level's last entry again.
            MenuFlags(e[0], level + 1);
        }
        const std::uint32_t next = le::Get16(e + 4);
        if (next <= at) return;  // entries only ever follow their level's earlier ones
        at = next;
    }
}

void Pulldown(const DirObject& o) {
    Line(0, "define pulldown " + o.name);
    // The first entry starts at byte 2; a record too small for that and an entry head gives an
    // empty definition.
    if (o.data.size() > 2 + kMenuEntryHead) MenuLevel(o.data, 2, 1, 0);
    Line(0, "end " + o.name);
}

// ---- Preferences ----

void Preferences(const DirObject& o) {
    // Indexed by field type less 5, so the order must match field types 5 to 9.
    static constexpr const char* kTypes[] = {"color", "alignment", "bordertype", "fonttype",
                                             "fontweight"};
    Line(0, "define preferences " + o.name);
    for (const DefPreferenceField& f : DefPreferenceFields()) {
        // Bytes per value by field type: 2 for types 1, 3 and 4 (a number, a text index, a bitmap
        // handle), 4 for type 2 and 1 for the rest.
        const int width = f.type == 1 || f.type == 3 || f.type == 4 ? 2 : f.type == 2 ? 4 : 1;
        const std::size_t end = static_cast<std::size_t>(f.offset) +
                                static_cast<std::size_t>(width) * static_cast<std::size_t>(f.count);
        // A record may be shorter than the field table expects; fields that do not fit in it are
        // passed over.
        if (f.offset < 0 || end > o.data.size()) continue;
        const std::uint8_t* v = o.data.data() + f.offset;
        // A field whose bytes are all zero counts as not set. A list with at least one non-zero
        // value is written whole, zeros included, since the values are told apart by their place.
        if (std::all_of(v, o.data.data() + end, [](std::uint8_t b) { return b == 0; })) continue;
        std::string line = f.name + (f.count == 1 ? " = " : " [");
        for (int i = 0; i < f.count; ++i, v += width) {
            if (i > 0) line += " ";
            const std::uint32_t value = Unsigned(v, width);
            if (f.type <= 2)
                line += std::to_string(value);
            else if (f.type == 3)
                line += UnderlinedText(value);
            else if (f.type == 4)
                line += HandleName(kSelBitmaps, value);
            else if (f.type <= 9)
                line += TypeValueName(kTypes[f.type - 5], static_cast<int>(value));
        }
        if (f.count != 1) line += "]";
        Line(1, line);
    }
    Line(0, "end " + o.name);
}

// ---- Interface statement templates ----

// An interface's operation: its name and its value bytes.
struct Op {
    std::string name;
    // Points at the operation's value block inside the interface record, so an Op is good only as
    // long as that record is.
    const std::uint8_t* value;
};

// A literal as a pattern word: in double quotes, a backslash before a quote
// or backslash in it.
std::string PatternLiteral(std::string_view text) {
    std::string s = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') s.push_back('\\');
        s.push_back(c);
    }
    return s + "\"";
}

// The words of a template's compiled pattern; empty when it is damaged.
std::string PatternText(Bytes p, const std::vector<std::string>& params) {
    auto param = [&](std::size_t k) {
        return k >= 1 && k <= params.size() ? params[k - 1] : std::string();
    };
    std::vector<std::string> words;
    std::vector<std::size_t> opens;  // the words that open groups
    // Bytes 0 and 1 hold the pattern's own length, which Templates() has already used to cut it
    // out.
    std::size_t at = 2;
    while (at < p.size() && p[at] != 0) {
        switch (p[at]) {
            case 1: {
                // A literal's length byte counts itself: 1, 3, "by" is the word "by" and takes
                // four bytes.
                if (at + 2 > p.size() || p[at + 1] == 0 || at + 1 + p[at + 1] > p.size()) return {};
                const std::string text(reinterpret_cast<const char*>(p.data() + at + 2),
                                       p[at + 1] - 1u);
                at += 1 + p[at + 1];
                // A literal followed at once by the parameter of the same name is a word that is
                // matched and kept as a parameter too. The pair is written as one word in single
                // quotes, so both codes must be consumed here.
                if (at + 1 < p.size() && p[at] == 2 && param(p[at + 1]) == text) {
                    words.push_back("'" + text + "'");
                    at += 2;
                } else {
                    words.push_back(PatternLiteral(text));
                }
                break;
            }
            case 2:
                if (at + 1 >= p.size() || param(p[at + 1]).empty()) return {};
                words.push_back(param(p[at + 1]));
                at += 2;
                break;
            case 3:
                words.push_back("*");
                at += 3;
                break;
            case 4:
                words.push_back("|");
                ++at;
                break;
            case 5:
                // Whether a group is square or round is known only from the code that closes it,
                // so "(" is a placeholder and its index is kept to be corrected then.
                opens.push_back(words.size());
                words.push_back("(");
                ++at;
                break;
            case 6:
            case 7:
            case 8:
            case 9: {
                if (opens.empty()) return {};
                // Closing codes 6 and 7 make a square group, 8 and 9 a round one, and 7 and 9 add
                // the repeat dots. The codes 5, 2, 1, 7 with a first parameter x give "[ x ]...".
                const bool square = p[at] == 6 || p[at] == 7;
                words[opens.back()] = square ? "[" : "(";
                opens.pop_back();
                words.push_back(std::string(square ? "]" : ")") +
                                (p[at] == 7 || p[at] == 9 ? "..." : ""));
                ++at;
                break;
            }
            default:
                return {};
        }
    }
    std::string s;
    for (const std::string& w : words)
        s += (s.empty() ? "" : " ") + w;
    return s;
}

// "(" items ")" of a compiled sequence [L][runs and references].
std::string SequenceText(Bytes e, const std::vector<std::string>& params,
                         const std::vector<Op>& ops) {
    std::string s = "(";
    // The opening "(" is already in the text, hence a size above 1 means an item stands before
    // this one and needs a space.
    auto add = [&](const std::string& w) { s += (s.size() > 1 ? " " : "") + w; };
    // Scanning starts at 1 to pass the sequence's length byte. A non-zero byte n starts a run of n
    // literal bytes; a zero announces a reference code. So 7, 2, 10, 20, 0, 1, 1 with a first
    // parameter x gives "(byte(10) byte(20) x)".
    for (std::size_t at = 1; at < e.size();) {
        if (e[at] != 0) {
            for (std::size_t i = 0; i < e[at] && at + 1 + i < e.size(); ++i)
                add("byte(" + std::to_string(e[at + 1 + i]) + ")");
            at += 1 + e[at];
            continue;
        }
        if (at + 1 >= e.size()) break;
        const int code = e[at + 1];
        if (code == 1 && at + 2 < e.size()) {
            add(e[at + 2] >= 1 && e[at + 2] <= params.size() ? params[e[at + 2] - 1u] : "?");
            at += 3;
        } else if (code == 6 && at + 2 < e.size()) {
            std::string name = "?";
            // Operations are referred to by the number in the first byte of their value block, not
            // by position. "?" stays when no operation has it.
            for (const Op& op : ops)
                if (op.value[0] == e[at + 2]) name = op.name;
            add(name);
            at += 3;
        } else {
            add(code == 2 ? "(" : code == 3 ? ")" : code == 4 ? "jobcode" : "listcount");
            at += 2;
        }
    }
    return s + ")";
}

// "(" terms ")" of a compiled condition [L][terms].
std::string ConditionText(Bytes c, const std::vector<std::string>& params) {
    static constexpr const char* kTerms[] = {"", "!", "&", "|", "(", ")"};
    std::string s;
    for (std::size_t at = 1; at < c.size(); ++at) {
        if (!s.empty()) s += " ";
        // A zero marks the next byte as a parameter number; without it the byte is an operator
        // from kTerms. The terms 0, 1, 2, 0, 2 with parameters a and b give "(a & b)".
        if (c[at] == 0 && at + 1 < c.size()) {
            ++at;
            s += c[at] >= 1 && c[at] <= params.size() ? params[c[at] - 1u] : "?";
        } else if (c[at] < 6) {
            s += kTerms[c[at]];
        }
    }
    return "(" + s + ")";
}

// The lines of a template's emissions, up to their end (0).
void EmissionLines(Bytes e, const std::vector<std::string>& params, const std::vector<Op>& ops) {
    for (std::size_t at = 0; at < e.size() && e[at] != 0;) {
        const int code = e[at];
        const std::size_t length = at + 1 < e.size() ? e[at + 1] : 0;
        // Codes 4 and 5 are a single byte. The others are followed by a length byte that counts
        // itself, so these two must be handled before that length is used.
        if (code == 4 || code == 5) {
            Line(3, code == 4 ? "else" : "endif");
            ++at;
            continue;
        }
        // A zero length or one past the end means damage; the lines written so far stay.
        if (length == 0 || at + 1 + length > e.size()) return;
        const Bytes part = e.subspan(at + 1, length);
        if (code == 2 || code == 3)
            Line(3, std::string(code == 2 ? "if " : "elseif ") + ConditionText(part, params));
        else
            Line(3, std::string(code == 1   ? "emit "
                                : code == 6 ? "ignore "
                                            : "repeat ") +
                        SequenceText(part, params, ops));
        at += 1 + length;
    }
}

// A parameter's kind as a WHERE line writes it; empty for the bare marker.
std::string KindText(int cls, int kind) {
    static constexpr const char* kValues[] = {"void", "string", "integer", "short",   "double",
                                              "code", "date",   "money",   "logical", "handle"};
    static constexpr std::pair<int, const char*> kObjects[] = {
        {0, "identifier"}, {1, "set"},     {2, "variable"}, {3, "worksheet"},
        {5, "procedure"},  {6, "file"},    {9, "control"},  {10, "window"},
        {11, "indirect"},  {13, "screen"}, {14, "bitmap"},  {17, "dataset"}};
    if (cls == 5 && kind == 0) return {};
    // Classes 5 and 1 share the value words; class 1 puts "nameof " in front, so kind 2 is
    // "integer" in one and "nameof integer" in the other.
    if ((cls == 5 || cls == 1) && kind >= 0 && kind < 10)
        return std::string(cls == 1 ? "nameof " : "") + kValues[kind];
    if (cls != 6) return {};
    for (const auto& [value, word] : kObjects)
        if (value == kind) return word;
    // An object kind without a word keeps its number, as in "identifier(4)", so that it is not
    // lost from the text.
    return "identifier(" + std::to_string(kind) + ")";
}

// The statements list of an interface as its DEFINE STATEMENTS section.
void Templates(Bytes l, const std::vector<Op>& ops) {
    // A template's head: the offsets of the next template, of the parameter names and of the body,
    // 16 bits each, then the number of leading literal words. The offsets count from the start of
    // the list.
    constexpr std::size_t kHead = 7;
    Line(1, "define statements");
    std::size_t t = 1;
    // Links are not checked to go forward, so the limit of 256 templates is what stops a chain
    // that loops.
    for (int guard = 0; t != 0 && guard < 256; ++guard) {
        if (t + kHead > l.size()) break;
        const std::size_t names = le::Get16(l.data() + t + 2), body = le::Get16(l.data() + t + 4);
        // The body's size is the distance from `body` to `names`, so the body must come first or
        // the subtraction would go under zero. A break here or below ends the listing of templates
        // but still closes the section.
        if (body >= names || names >= l.size()) break;
        std::string line;
        std::size_t at = t + kHead;
        for (int i = 0; i < l[t + 6] && at < body; ++i) {
            const std::string word(reinterpret_cast<const char*>(l.data() + at));
            line += PatternLiteral(word) + " ";
            at += word.size() + 1;
        }
        // The parameters' names by number.
        std::vector<std::string> params(l[names]);
        for (std::size_t n = names + 1, i = 0; i < params.size() && n < l.size(); ++i) {
            const std::size_t size = l[n];
            if (size < 3 || n + size > l.size()) break;
            // An entry's last byte is its parameter number, which decides the place in `params`;
            // the table's own order does not matter. A number without an entry keeps an empty
            // name, which PatternText treats as damage if the pattern uses it.
            const int k = l[n + size - 1];
            if (k >= 1 && static_cast<std::size_t>(k) <= params.size())
                params[static_cast<std::size_t>(k - 1)] =
                    reinterpret_cast<const char*>(l.data() + n + 1);
            n += size;
        }
        const Bytes b = l.subspan(body, names - body);
        const std::size_t pattern = b.size() >= 2 ? le::Get16(b.data()) : 0;
        // The length counts its own two bytes, so 3 is the least that leaves room for a pattern
        // code. At least one byte must also follow it, the descriptor count.
        if (pattern < 3 || pattern >= b.size()) break;
        Line(2, line + PatternText(b.first(pattern), params));
        // WHERE: the descriptors that are not bare markers.
        std::size_t d = pattern;
        const std::size_t count = b[d];
        std::vector<std::string> where;
        // Three bytes per parameter, of which the first two, class and kind, are used here.
        for (std::size_t k = 0; k < count && d + 1 + 3 * k + 2 < b.size(); ++k) {
            const std::string kind = KindText(b[d + 1 + 3 * k], b[d + 2 + 3 * k]);
            if (!kind.empty() && k < params.size()) where.push_back(params[k] + " := " + kind);
        }
        if (!where.empty()) {
            Line(2, "where:");
            for (const std::string& w : where)
                Line(3, w);
        }
        // Past the count byte and all descriptors: two parameters take 7 bytes.
        d += 1 + 3 * count;
        if (d + 2 > b.size()) break;
        const std::size_t emissions = le::Get16(b.data() + d);
        d += 2;
        if (d + emissions > b.size()) break;
        // A size of 1 is just the closing 0, so the section is left out.
        if (emissions > 1) {
            Line(2, "emissions:");
            EmissionLines(b.subspan(d, emissions), params, ops);
            Line(2, "end");
        }
        d += emissions;
        // ERRORS: {parameter, n, m}[count][characters][NUL] up to a 0.
        std::vector<std::string> errors;
        // The parameter number opens each record and 0 ends the list. With n characters a record
        // takes 4 + n + 1 bytes, the last being the NUL.
        while (d + 4 < b.size() && b[d] != 0) {
            const std::size_t n = b[d + 3];
            if (d + 4 + n + 1 > b.size()) break;
            std::string e = b[d] <= params.size() ? params[b[d] - 1u] : "?";
            // The two numbers are written as a pair if either is non-zero, so that a zero in one
            // of them keeps its place.
            if (b[d + 1] != 0 || b[d + 2] != 0)
                e += " (" + std::to_string(b[d + 1]) + " " + std::to_string(b[d + 2]) + ")";
            errors.push_back(
                e + " " +
                Quoted(std::string_view(reinterpret_cast<const char*>(b.data() + d + 4), n)));
            d += 4 + n + 1;
        }
        if (!errors.empty()) {
            Line(2, "errors:");
            for (const std::string& e : errors)
                Line(3, e);
            Line(2, "end");
        }
        t = le::Get16(l.data() + t);
    }
    Line(1, "end statements");
}

// ---- Interfaces ----

// The word of keyword list `list` whose value is `value`; empty none.
std::string ListWord(int list, int value) {
    // A keyword list is a count byte and then entries of length, name with NUL, and value in the
    // last byte, the same entry form as a data type's keywords.
    const std::span<const std::uint8_t> l = LangKeywordList(list);
    if (l.empty()) return {};
    std::size_t at = 1;
    for (int i = 0; i < l[0] && at < l.size(); ++i) {
        const std::size_t length = l[at];
        if (length < 3 || at + length > l.size()) return {};
        if (l[at + length - 1] == value)
            return std::string(reinterpret_cast<const char*>(l.data() + at + 1));
        at += length;
    }
    return {};
}

// Bytes 1-2 of the record give the offset of the operations, bytes 3-4 that of the statement
// templates, and byte 5 the kind of operations. The operations are read first since both the
// shapes and the templates' emissions name them. Offset 0 means the part is absent.
void Interface(const DirObject& o) {
    const Bytes d = o.data;
    Line(0, "define interface " + o.name);
    if (d.size() >= kInterfaceHead) {
        const std::uint32_t ops = le::Get16(d.data() + 1);
        std::vector<Op> list;
        if (ops != 0 && ops < d.size()) {
            std::size_t at = ops + 1;
            for (int i = 0; i < d[ops] && at < d.size(); ++i) {
                const std::size_t length = d[at];
                // The least entry is a length byte, a NUL and the value block, 12 bytes.
                if (length < kOperationValueBytes + 2 || at + length > d.size()) break;
                list.push_back({reinterpret_cast<const char*>(d.data() + at + 1),
                                d.data() + at + length - kOperationValueBytes});
                at += length;
            }
        }
        // A kind alone is enough for the section, even when no operation could be read.
        if (d[5] != 0 || !list.empty()) {
            Line(1, "define operations " + ListWord(kKwOperationKinds, d[5]));
            for (const Op& op : list) {
                const std::string text = Text(le::Get16(op.value + 2));
                Line(2, op.name + (text.empty() ? "" : "  " + Quoted(text)));
            }
            Line(1, "end operations");
        }
        // One pass for each of the two shapes in a value block, with `at` the shape's offset in
        // it. A shape section without any line is left out altogether.
        for (const auto& [word, at] : {std::pair{"tessaform", 4}, std::pair{"c", 7}}) {
            std::vector<std::string> lines;
            for (const Op& op : list) {
                const std::uint8_t* shape = op.value + at;
                const std::string text = Text(le::Get16(shape + 1));
                if (shape[0] == 0 && text.empty()) continue;
                lines.push_back(op.name + " " + std::to_string(shape[0]) +
                                (text.empty() ? "" : " " + Quoted(text)));
            }
            if (lines.empty()) continue;
            Line(1, std::string("define shape ") + word);
            for (const std::string& l : lines)
                Line(2, l);
            Line(1, std::string("end ") + word);
        }
        if (const std::uint32_t t = le::Get16(d.data() + 3); t != 0 && t < d.size())
            Templates(d.subspan(t), list);
    }
    Line(0, "end " + o.name);
}

using Writer = void (*)(const DirObject&);
// A queued item keeps its row number here, which selects its writer and settles the order on equal
// slots. Reordering the rows therefore changes the output order.
constexpr struct {
    int selector;
    Writer write;
} kLists[] = {{kSelTypes, DataType},         {kSelInterfaces, Interface}, {kSelMenus, Pulldown},
              {kSelScreens, Screen},         {kSelBitmaps, Picture},      {kSelObjects, DataSource},
              {kSelPreferences, Preferences}};

// Every object of the segment, in the order of its object slots (on equal
// slots the later directory's first), and how many are written. A
// datasource's place among the program's symbols shows in the words it
// took: its first value cell, and its members' symbols.
struct ObjectQueue {
    struct Item {
        std::uint32_t key;
        int list;
        DirObject object;
        std::uint32_t first_cell = UINT32_MAX;
        // The initial value means no symbol is known: no symbol index is above it, so the symbol
        // comparison in DefinedBefore cannot draw such an object forward.
        std::uint32_t first_symbol = UINT32_MAX;
    };
    std::vector<Item> items;
    std::size_t written = 0;
};
// The one queue shared by QueueObjects, WriteObjects and the two callbacks given to the lister,
// whose arguments are only a symbol and a chain kind.
ObjectQueue& Queue() {
    static ObjectQueue queue;
    return queue;
}

void QueueObjects() {
    ObjectQueue& q = Queue();
    // Starting from an empty queue also sets `written` back to 0, so nothing of an earlier listing
    // counts.
    q = ObjectQueue();
    for (int i = 0; i < static_cast<int>(std::size(kLists)); ++i) {
        for (DirObject& o : Objects(kLists[i].selector)) {
            ObjectQueue::Item item{o.slot, i, std::move(o)};
            const DirObject& d = item.object;
            if (d.selector == kSelObjects && d.data.size() >= kDsCells) {
                item.first_cell = le::Get16(d.data.data() + kDsFirstCell);
                // The lowest symbol among the members marks where the datasource began to take
                // symbol words; any program symbol above it was defined later.
                for (const WrMember& m : WrMembers(d.handle))
                    item.first_symbol = std::min(item.first_symbol, m.symbol);
            }
            q.items.push_back(std::move(item));
        }
    }
    std::stable_sort(q.items.begin(), q.items.end(),
                     [](const ObjectQueue::Item& a, const ObjectQueue::Item& b) {
                         return a.key != b.key ? a.key < b.key : a.list > b.list;
                     });
}

// Whether `item` was defined before the program's symbol `s` of chain
// `kind` and must be written before it: a procedure's merge key lies above
// its slot (the procedure may name it: OPEN SCREEN), or `s` took symbol
// words or value cells after it.
bool DefinedBefore(const ObjectQueue::Item& item, std::uint32_t s, int kind) {
    constexpr int kKindVariable = 2, kKindTable = 3, kKindProcedure = 5;
    if (kind == kKindProcedure) {
        const std::int32_t key = SymWord(s, symw::kProcMergeKey);
        // A key of 0 or less gives no order. With a key of 120, objects in slots below 120 go
        // before the procedure.
        if (key > 0 && item.key < static_cast<std::uint32_t>(key)) return true;
    }
    if (s > item.first_symbol) return true;
    // Only variables and tables with a size are compared by value cell, because the comparison
    // needs data of their own in the value area.
    return (kind == kKindVariable || kind == kKindTable) && VarSize(s) > 0 &&
           static_cast<std::uint32_t>(VarDataAddress(s)) >= item.first_cell;
}

// The last object not written yet that must go before `s`, or the count
// written when none must.
std::size_t LastBefore(std::uint32_t s, int kind) {
    const ObjectQueue& q = Queue();
    std::size_t last = q.written;
    // The scan does not stop at the first match. If items 2 and 3 are not due but item 4 is, the
    // result is 5 and all three are written, which keeps the slot order intact.
    for (std::size_t i = q.written; i < q.items.size(); ++i)
        if (DefinedBefore(q.items[i], s, kind)) last = i + 1;
    return last;
}

// Writes the objects not written yet up to `last`, an empty line between
// blocks.
void WriteObjects(std::size_t last) {
    ObjectQueue& q = Queue();
    for (; q.written < last; ++q.written) {
        if (q.written > 0) EmitFlushLine();
        const ObjectQueue::Item& item = q.items[q.written];
        kLists[item.list].write(item.object);
    }
}

// Only answers whether ObjectsBefore would write something for `s`; it changes no state.
bool ObjectsDue(std::uint32_t s, int kind) {
    return LastBefore(s, kind) > Queue().written;
}

// The objects up to the last that must go before `s`, and the empty lines
// a DEFINE group leaves after it.
void ObjectsBefore(std::uint32_t s, int kind) {
    WriteObjects(LastBefore(s, kind));
    EmitFlushLine();
    EmitFlushLine();
}

// ---- Text-mode windows ----

// A text attribute as "colour[/background][/bright][/blink]".
std::string Colour(int a) {
    // Bits 0-2 are the foreground, bit 3 bright, bits 4-6 the background and bit 7 blink.
    std::string s = ListWord(kKwColours, a & 7);
    const bool bright = (a & 8) != 0, blink = (a & 128) != 0;
    // The background is written even when it is colour 0 if bright or blink follows, so that the
    // second part is always the background.
    if ((a & 0x70) != 0 || bright || blink) s += "/" + ListWord(kKwColours, (a >> 4) & 7);
    if (bright) s += "/bright";
    if (blink) s += "/blink";
    return s;
}

// A border style as "kind[/weight]": the kind whose first style and a
// weight add up to it.
std::string Frame(int border) {
    if (border == 0) return ListWord(kKwFrameKinds, 0);
    // Weights are tried from 0 up and the first split with both words wins: border 5 is tried as
    // kind 5 with weight 0, then 4 with 1, and so on. Kind 0 is refused because it has a style
    // only on its own, handled above.
    for (int weight = 0; weight <= border; ++weight) {
        const std::string kind = ListWord(kKwFrameKinds, border - weight);
        const std::string w = ListWord(kKwFrameWeights, weight);
        if (!kind.empty() && !w.empty() && border - weight != 0) return kind + "/" + w;
    }
    return {};
}

// The DEFINE WINDOW line of the window whose symbol is `sym`.
void Window(std::uint32_t sym) {
    Runtime& rt = Rt();
    std::int32_t popup = 0, record = 0;
    AreaGet(rt.symbols, sym + 1, &popup);
    AreaGet(rt.symbols, sym + 2, &record);
    // The window's record is three words, put back into twelve bytes in little-endian order so
    // that its fields can be taken by byte.
    std::uint8_t w[kWindowRecordWords * 4] = {};
    for (int i = 0; i < kWindowRecordWords; ++i) {
        std::int32_t v = 0;
        AreaGet(rt.symbols, static_cast<std::uint32_t>(record) + static_cast<std::uint32_t>(i), &v);
        le::Put32(w + 4 * i, static_cast<std::uint32_t>(v));
    }
    std::string line = "define window " + SymbolName(sym) + " (";
    for (int i = 0; i < 4; ++i)
        line += std::to_string(w[i]) + ", ";
    line += Colour(w[4]) + ", " + Frame(w[5]) + "/" + Colour(w[6]) + ", " + Colour(w[7]) + ", " +
            Colour(w[10]) + ", " + Colour(w[11]) + ")";
    if (popup != 0) line += " popup";
    Line(0, line);
}

// The program's text-mode windows and menus (code words 19 and 18), in the
// order they were defined: before the DEFINE groups, whose procedures may
// name them; a menu names only windows defined before it. Whether any was
// written. A menu that cannot be read is a line that says so (537).
bool TextMode() {
    Runtime& rt = Rt();
    // Index 0 is the window chain and 1 the menu chain; the choice of writer below depends on it.
    std::int32_t heads[2] = {};
    AreaGet(rt.code, kWindowChainWord, &heads[0]);
    AreaGet(rt.code, kMenuChainWord, &heads[1]);
    bool any = false;
    for (std::uint32_t guard = 0; guard <= rt.symbols.used; ++guard) {
        int chain = -1;
        // Merges the two chains by taking the lower symbol index each time, since symbols are
        // numbered in the order of definition. With a window at 40 and a menu at 25, the menu is
        // written first. A head of 0 or 1, or one outside the symbols, ends its chain.
        for (int c = 0; c < 2; ++c)
            if (heads[c] > 1 && static_cast<std::uint32_t>(heads[c]) < rt.symbols.used &&
                (chain < 0 || heads[c] < heads[chain]))
                chain = c;
        if (chain < 0) break;
        const auto s = static_cast<std::uint32_t>(heads[chain]);
        if (chain == 0) {
            Window(s);
        } else if (!TextMenu(s)) {
            Line(0, ";* menu " + SymbolName(s) + ": its pages cannot be read");
            RtSetError(kErrCannotList);
        }
        any = true;
        std::int32_t next = 0;
        AreaGet(rt.symbols, s, &next);
        // A link must lead to a higher symbol; any other ends the chain, so a damaged link cannot
        // send the merge back.
        heads[chain] = next > heads[chain] ? next : 0;
    }
    return any;
}

// The program's DEFINE groups (the statement lister's), without the
// text-mode windows and menus, which TextMode() writes. Whether any was
// written.
bool Definitions() {
    Runtime& rt = Rt();
    bool any = false;
    // Checks the chains before the menu and window words, as those two alone give the lister
    // nothing to write.
    for (std::uint32_t w = kFirstChainWord; w < kMenuChainWord; ++w) {
        std::int32_t head = 0;
        any = any || (AreaGet(rt.code, w, &head) && head != 0);
    }
    if (!any) return false;
    std::int32_t menus = 0, windows = 0;
    AreaGet(rt.code, kMenuChainWord, &menus);
    AreaGet(rt.code, kWindowChainWord, &windows);
    // The lister finds its groups through these chain words. With both set to 0 it passes over the
    // menus and windows already written; the saved heads go back afterwards, so the program is
    // unchanged.
    AreaPut(rt.code, kMenuChainWord, 0);
    AreaPut(rt.code, kWindowChainWord, 0);
    static constexpr LstBetween kObjects = {ObjectsDue, ObjectsBefore};
    LstDefinition(&kObjects);
    AreaPut(rt.code, kMenuChainWord, menus);
    AreaPut(rt.code, kWindowChainWord, windows);
    return true;
}

// The program's title (code word 6): a counted text, its byte length in
// the first word and its bytes from the next; in quotes, a backslash before
// each quote and backslash in it.
std::string Title() {
    Runtime& rt = Rt();
    std::int32_t at = 0, length = 0;
    // The length is in bytes but the area is measured in words, hence the rounding up: 5 bytes
    // need 2 words. A title that does not lie wholly in the code area is treated as none.
    if (!AreaGet(rt.code, kCodeTitleWord, &at) || at <= 0 || !AreaGet(rt.code, at, &length) ||
        length <= 0 || rt.code.Offset(static_cast<std::uint32_t>(at) + 1, (length + 3) / 4) == 0)
        return {};
    const std::uint8_t* p = rt.arena.At(rt.code.Offset(static_cast<std::uint32_t>(at) + 1),
                                        static_cast<std::uint32_t>(length));
    if (!p) return {};
    std::string s = "\"";
    for (std::int32_t i = 0; i < length; ++i) {
        if (p[i] == '"' || p[i] == '\\') s.push_back('\\');
        s.push_back(static_cast<char>(p[i]));
    }
    return s + "\"";
}

}  // namespace

}  // namespace emitdefs

std::string EmitInterfaceText(const std::string& name) {
    using emitdefs::Line;
    // Names are written in lower case throughout, the DEFINE groups' and
    // statements' as the objects'.
    Runtime& rt = Rt();
    // The setting belongs to the Runtime and is shared, so it is put back at the end.
    const bool lower = rt.lower_case_names;
    rt.lower_case_names = true;
    EmitBegin(kEmitLf, emitdefs::kLineWidth, kEmitSource);
    Line(0, "open segment " + emitdefs::Quoted(name + ".vxc") + ", status = new");
    EmitFlushLine();
    if (const std::string title = emitdefs::Title(); !title.empty()) {
        Line(0, "define program " + title);
        EmitFlushLine();
    }
    if (emitdefs::TextMode()) EmitFlushLine();
    // Must come before Definitions(), whose callbacks decide from this queue which objects go in
    // front of a symbol.
    emitdefs::QueueObjects();
    if (emitdefs::Definitions()) EmitFlushLine();
    // Whatever no symbol drew forward is written now; with no DEFINE groups that is every object.
    emitdefs::WriteObjects(emitdefs::Queue().items.size());
    // The queued items hold views into the segment directory, so they are dropped as soon as the
    // writing is done.
    emitdefs::Queue() = emitdefs::ObjectQueue();
    EmitFlushLine();
    std::string end = "end program";
    // Symbol 0 means no start procedure; then, or with an index outside the symbols, the line is a
    // plain "end program".
    if (const std::uint32_t start = SegStartSymbol(); start > 0 && start < rt.symbols.used)
        end += ", do(" + emitdefs::SymbolName(start) + ")";
    Line(0, end);
    // The text has to be moved out before the emit state is reset on the next line, or it would be
    // lost.
    std::string out = std::move(Cs().emit.out);
    Cs().emit = EmitState();
    rt.lower_case_names = lower;
    return out;
}

// `name` is taken with its length and needs no NUL; a null name or a length of 0 or less counts as
// an empty name. The text is built before the file is opened, so an existing file is not truncated
// until there is something to put in it.
void EmitInterfaceSource(const char* name, int length, std::uint32_t mode) {
    Runtime& rt = Rt();
    const std::string given(name ? name : "",
                            name && length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::string text = EmitInterfaceText(given);
    (void)mode;  // only the source form is written
    // Five bytes are kept free for ".tsf" and the closing NUL, as the extension is added in the
    // same buffer.
    const std::size_t n = std::min<std::size_t>(given.size(), kLineBytes - 5);
    std::memcpy(rt.line, given.data(), n);
    rt.line[n] = 0;
    AddDefaultExtension("tsf");
    // Binary mode keeps the line ends as they were produced, on Windows too.
    FilePtr f(std::fopen(NativePath(rt.line).c_str(), "w+b"));
    if (!f || std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) {
        RtSetError(emitdefs::kErrCannotCreate);
        return;
    }
}
