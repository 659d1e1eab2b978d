// Datasources, their property tables and the screens whose records they
// lay out, written back as source: a part of the interface source emitter.
#include "compiler/writers/emit_interface.h"

#include "compiler/writers/emit_defs.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/defs/def_datasource.h"
#include "compiler/defs/def_property.h"
#include "compiler/defs/def_screen.h"
#include "compiler/writers/emit_core.h"
#include "compiler/writers/writer_segment.h"
#include "foundation/support/char_tables.h"
#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/segments/segment_slots.h"

namespace emitdefs {

namespace {

namespace emitobjects {

constexpr int kMemberVariable = 0;
constexpr int kMemberMethod = 2;
constexpr int kMembersByte = kDsMemberCount - 1;  // the member list's 0 byte
// A width of 8 is what a bare type word means, so TypeClause leaves it out: "integer", but
// "integer(4)".
constexpr std::int32_t kDefaultWidth = 8;
// A string whose length is 1024 is written as the bare word "string"; other lengths go in
// parentheses.
constexpr std::int32_t kDefaultStringWidth = 1024;
// One valueof entry: byte 1 is the offset in the record that it overrides, bytes 2 to 5 the
// little-endian reference. Byte 0 is not used here.
constexpr int kOverrideBytes = 6;
// Bounds the backtracking of ParseControls. The count is shared by all levels of the recursion for
// one screen, so reaching it makes the whole parse fail.
constexpr int kParseSteps = 100000;

// The value-type words of a property's datatype clause, by value type.
constexpr const char* kValueTypeWords[] = {
    "",           "bytevalue", "shortvalue",     "longvalue", "binaryflag", "bitmap",
    "executable", "text",      "underlinedtext", "variable",  "menu",       "screen"};

// A property of a table, as the compilers find it.
struct Property {
    std::string name;  // as written
    // The key by which RecordProperties recognises a property that a derived datasource defines
    // again.
    std::string lower;
    // Two codes share each value type: 3 and 4 both give type 2. PropertyBlock takes an odd code
    // as the mark of a property laid over another one.
    int code = 0;  // stored type code
    int offset = 0;
    // Number of elements. The callers use 1 instead for a flag, whose bits all lie in one field.
    int count = 1;
    // Depends on the type: for a keyword the handle of its data type, for a flag the number of its
    // bit counted from 1.
    std::uint32_t aux = 0;
    std::uint32_t entry = 0;  // offset of its value bytes in the keyword list
    int Type() const { return (code + 1) / 2; }
};

std::string LowerCase(std::string s) {
    for (char& c : s)
        c = static_cast<char>(CharToLower(c));
    return s;
}

// The properties of the table of datasource `handle`, in table order.
std::vector<Property> TableProperties(std::uint32_t handle) {
    std::vector<Property> out;
    std::uint32_t at = 1;  // the keyword list's entries, each its name + 9 bytes
    for (WrProperty& w : WrProperties(handle)) {
        Property p;
        // One byte stands before the name and one behind it. A first entry with a name of 4
        // characters has its value bytes at 1 + 1 + 4 + 1 = 7, and the next entry starts
        // kPtEntryValueBytes further on.
        p.entry = at + 1 + static_cast<std::uint32_t>(w.name.size()) + 1;
        at = p.entry + kPtEntryValueBytes;
        // Must come before the next line, which moves the name out of w.
        p.lower = LowerCase(w.name);
        p.name = std::move(w.name);
        p.code = w.type;
        p.offset = w.offset;
        p.count = w.count;
        p.aux = static_cast<std::uint32_t>(w.aux);
        out.push_back(std::move(p));
    }
    return out;
}

// The source text of one value of value type `type` at `p`; empty when it
// cannot be written.
std::string ValueText(int type, std::uint32_t aux, const std::uint8_t* p) {
    // Read once without sign, for the cases that take the value as a reference, an index or bits.
    // The signed types read the bytes again below. An executable has no case here and gives an
    // empty text, since its callers write it through WhenPairs.
    const std::uint32_t v = Unsigned(p, DefValueWidth(type));
    switch (type) {
        case defvalue::kKeyword:
            return KeywordName(aux, static_cast<int>(v));
        case defvalue::kByte:
            return std::to_string(v);
        case defvalue::kShort:
        case defvalue::kLong:
            return std::to_string(Signed(p, DefValueWidth(type)));
        case defvalue::kFlag:
            // Bit 1 is the lowest: with v = 6, aux 2 gives "yes" and aux 1 gives "no". An aux
            // outside 1 to 16 also gives "no", so a flag's text is not empty.
            return aux >= 1 && aux <= 16 && (v >> (aux - 1) & 1u) ? "yes" : "no";
        case defvalue::kText:
            // No text is treated as not writable, so Assignment returns an empty string and its
            // caller writes no line or clause.
            return v == 0 ? std::string() : Quoted(Text(v));
        case defvalue::kUnderlined:
            return v == 0 ? std::string() : UnderlinedText(v);
        case defvalue::kVariable:
            return ReferenceName(v);
        case defvalue::kBitmap:
            return HandleName(kSelBitmaps, v);
        case defvalue::kMenu:
            return HandleName(kSelMenus, v);
        case defvalue::kScreen:
            return HandleName(kSelScreens, v);
        default:
            return {};
    }
}

// "name = v" or "name [v1 v2 ...]" for `count` values from `p` (an
// element with a valueof override written as one); empty when a value
// cannot be written.
std::string Assignment(const std::string& name, int type, std::uint32_t aux, int count,
                       const std::uint8_t* p, int offset,
                       const std::map<int, std::uint32_t>* overrides) {
    const int width = DefValueWidth(type);
    std::string values;
    for (int i = 0; i < count; ++i) {
        std::string v;
        // Overrides are keyed by the byte offset of the element, not by its index: a property of
        // three shorts at offset 12 looks up 12, 14 and 16.
        const bool over = overrides && overrides->count(offset + i * width) != 0;
        if (over) {
            const std::string ref = ReferenceName(overrides->at(offset + i * width));
            if (!ref.empty()) v = "valueof(" + ref + ")";
        } else {
            v = ValueText(type, aux, p + i * width);
        }
        // One element that cannot be written drops the whole assignment, because leaving it out
        // would shift the later values to the wrong places. A reference without a name ends here
        // too.
        if (v.empty()) return {};
        if (i > 0) values += " ";
        values += v;
    }
    // A single value stands bare, as "name = 5"; several are put in brackets without an equals
    // sign, as "name [5 7]".
    return count == 1 ? name + " = " + values : name + " [" + values + "]";
}

// ---- Datasources ----

// A datatype clause's type word and its parenthesis for a variable's type
// record {code, width, third}.
std::string TypeClause(std::int32_t code, std::int32_t width, std::int32_t third) {
    std::string word;
    // The third word that the bare type word already implies. For money it is 2: width 8 and third
    // 2 give "money", width 6 and third 2 give "money(6)", width 8 and third 4 give "money(8 4)".
    std::int32_t usual_third = 0;
    bool third_free = true;  // whether "(width third)" may set the third word
    switch (code) {
        // A third word other than 0 is the symbol of a named type here. It is then spent on the
        // name and must not appear again in the parenthesis.
        case -1:
            word = third == 0 ? "integer" : SymbolName(static_cast<std::uint32_t>(third));
            third_free = third == 0;
            break;
        case 0:
            word = "real";
            break;
        case -2:
            word = "code";
            break;
        case -3:
            word = "money";
            usual_third = 2;
            break;
        case -4:
            word = "date";
            usual_third = 1;
            break;
        case -6:
            word =
                third == 0 ? "dataset" : HandleName(kSelObjects, static_cast<std::uint32_t>(third));
            third_free = third == 0;
            break;
        case -7:
            word = HandleName(kSelTypes, static_cast<std::uint32_t>(third));
            third_free = false;
            break;
        case -8:
            word = "constantlist";
            third_free = false;
            break;
        case -9:
            word = "screen";
            break;
        case -10:
            word = "bitmap";
            break;
        case -13:
            word = "variable";
            break;
        default:
            // A positive code is itself the length of a string. Negative codes without a case give
            // an empty clause, and VariableMember then writes no datatype line.
            if (code <= 0) return {};
            word = third == 2 ? "uppercase" : "string";
            // Returns before the width and third word are looked at, since the length takes the
            // parenthesis: code 20 with third 2 gives "uppercase(20)".
            return code == kDefaultStringWidth ? word : word + "(" + std::to_string(code) + ")";
    }
    if (third_free && third != usual_third)
        return word + "(" + std::to_string(width) + " " + std::to_string(third) + ")";
    if (width != kDefaultWidth) return word + "(" + std::to_string(width) + ")";
    return word;
}

// Reads word w of the record that starts at `symbol`. The sum is made in 64 bits so that a large
// symbol number cannot wrap round to a low one.
std::int32_t Symbol(std::uint32_t symbol, int w) {
    std::int32_t v = 0;
    AreaGet(Rt().symbols, std::uint64_t{symbol} + static_cast<std::uint32_t>(w), &v);
    return v;
}
std::int32_t Value(std::uint32_t cell) {
    std::int32_t v = 0;
    AreaGet(Rt().values, cell, &v);
    return v;
}

// A variable member: its datatype and initial value.
void VariableMember(const std::string& name, std::uint32_t stored) {
    Line(1, "define variable " + name);
    // The member keeps its symbol number plus 1. With 0 or 1 there is no symbol to describe, and
    // the block is written with nothing in it.
    if (stored > 1) {
        const std::uint32_t symbol = stored - 1;
        const std::int32_t type = Symbol(symbol, 6);
        // Word 4 of the symbol is its first value cell and word 2 the number of cells.
        const std::int32_t first = Symbol(symbol, 4), cells = Symbol(symbol, 2);
        // Without a type record the variable is handled as a plain integer: it gets no datatype
        // line, but a first cell other than 0 is still written as its initial value.
        std::int32_t code = -1, third = 0;
        if (type > 0) {
            code = Symbol(static_cast<std::uint32_t>(type), 0);
            third = Symbol(static_cast<std::uint32_t>(type), 2);
            const std::string clause =
                TypeClause(code, Symbol(static_cast<std::uint32_t>(type), 1), third);
            if (!clause.empty()) Line(2, "datatype = " + clause);
        }
        // A string's characters lie four to a cell, lowest byte first. Put32 fixes that order
        // whatever the host's byte order is.
        if (code > 0) {
            std::string text;
            for (std::int32_t i = 0; i < cells; ++i) {
                std::uint8_t b[4];
                le::Put32(b,
                          static_cast<std::uint32_t>(Value(static_cast<std::uint32_t>(first + i))));
                text.append(reinterpret_cast<const char*>(b), 4);
            }
            // Cuts at the first 0 byte, which drops the filling of the last cell: 10 characters in
            // 3 cells come as 12 bytes and are cut to 10.
            text.resize(std::strlen(text.c_str()));
            if (!text.empty()) Line(2, "initialvalue = " + Quoted(text));
        } else if (code == -1 || code == -7) {
            // An integer or a keyword type uses the first cell alone. A 0 is left out, as is a
            // keyword value that has no name.
            const std::int32_t v = Value(static_cast<std::uint32_t>(first));
            const std::string word =
                code == -1 ? std::to_string(v) : KeywordName(static_cast<std::uint32_t>(third), v);
            if (v != 0 && !word.empty()) Line(2, "initialvalue = " + word);
        } else if (code == -8 && third > 0) {
            // For a constant list the type's third word is the symbol offset of the list: a word
            // with the count, then the strings, each starting on a word of its own.
            Line(2, "initialvalue");
            const std::int32_t count = Symbol(static_cast<std::uint32_t>(third), 0);
            std::uint32_t at = static_cast<std::uint32_t>(third) + 1;
            // The second limit keeps a damaged count from running the loop on almost without end.
            for (std::int32_t i = 0; i < count && i < 0xFFFF; ++i) {
                std::uint8_t head[4];
                le::Put32(head, static_cast<std::uint32_t>(Symbol(at, 0)));
                std::string text;
                // The first byte is the length n, so a string takes n + 1 bytes, which is n / 4 +
                // 1 words: 3 characters fill one word, 4 need two. The step to the next string
                // below uses the same sum.
                for (std::uint32_t k = 0; k <= head[0] / 4u; ++k) {
                    std::uint8_t b[4];
                    le::Put32(b, static_cast<std::uint32_t>(Symbol(at + k, 0)));
                    text.append(reinterpret_cast<const char*>(b), 4);
                }
                // Leaves out the length byte at the front and the filling behind the text.
                Line(3, Quoted(text.substr(1, head[0])));
                at += head[0] / 4u + 1;
            }
            Line(2, "end");
        }
    }
    Line(1, "end " + name);
}

// The property table of datasource `handle` as its "define properties" block.
void PropertyBlock(std::uint32_t handle) {
    const std::span<const std::uint8_t> table = DefPropertyTable(handle);
    if (table.size() < static_cast<std::size_t>(kPtKeywords)) return;
    // Text offsets in the table belong to the segment that holds the datasource, so the slot is
    // taken from the handle and passed to Text below.
    const int slot = static_cast<int>(handle / kSegHandleSpan);
    const std::vector<Property> props = TableProperties(handle);
    const std::uint32_t default_length = le::Get16(table.data() + kPtDefaultLength);
    const std::uint32_t default_at = le::Get16(table.data() + kPtDefaultOffset);
    // Null when the default block is empty or does not lie wholly inside the table; the properties
    // are then written without initial values.
    const std::uint8_t* defaults =
        default_length != 0 && default_at + default_length <= table.size()
            ? table.data() + default_at
            : nullptr;
    Line(1, "define properties");
    // The offsets count from the record's start; the table's own default
    // block begins behind its bases'.
    const SegBytes object = SegEntryData(kSelObjects, handle);
    // Where this datasource's own bytes begin in the record. An object too short for its head
    // counts as having no base.
    const std::size_t origin = object.size() >= static_cast<std::size_t>(kDsHeadBytes)
                                   ? DefBaseRecordLength(le::Get16(object.data() + kDsBase))
                                   : 0;
    std::size_t own = origin;  // the record's length so far
    for (std::size_t i = 0; i < props.size(); ++i) {
        const Property& p = props[i];
        const int type = p.Type();
        if (type > defvalue::kLast) continue;  // a damaged entry
        std::string line = p.name + ", datatype = ";
        line += type == defvalue::kKeyword ? HandleName(kSelTypes, p.aux) : kValueTypeWords[type];
        // The parenthesis means the bit number for a flag and the number of elements for the other
        // types: "binaryflag(3)" against "shortvalue(4)".
        if (type == defvalue::kFlag && p.aux != 0)
            line += "(" + std::to_string(p.aux) + ")";
        else if (type != defvalue::kFlag && p.count > 1)
            line += "(" + std::to_string(p.count) + ")";
        const int width = DefValueWidth(type);
        const int values = type == defvalue::kFlag ? 1 : p.count;
        // A property that starts below the length reached so far lies over bytes already laid out.
        // With an origin of 20, a short at 20 brings the length to 22, and a following property at
        // 20 is then a base property.
        const bool base = (p.code & 1) != 0 || static_cast<std::size_t>(p.offset) < own;
        if (base) {
            // Names the first earlier property with exactly the same offset. If this table has
            // none, for instance when the bytes belong to an inherited property, the clause is
            // left out.
            for (std::size_t k = 0; k < i; ++k)
                if (props[k].offset == p.offset) {
                    line += ", baseproperty = " + props[k].name;
                    break;
                }
        }
        const std::size_t end = static_cast<std::size_t>(p.offset) + std::size_t(width) * values;
        // Properties laid over others add no bytes, so they do not move the length.
        if (!base) own = std::max(own, end);
        // The block holds the defaults of this table's own bytes, so a property that reaches
        // outside them gets no initial value here.
        if (defaults && static_cast<std::size_t>(p.offset) >= origin &&
            end <= origin + default_length) {
            const std::uint8_t* v = defaults + (static_cast<std::size_t>(p.offset) - origin);
            // The clause has room for one event and its instruction, so the first pair is taken,
            // and it is written without an equals sign.
            if (type == defvalue::kExecutable) {
                const std::vector<std::string> pairs = WhenPairs(le::Get16(v));
                if (!pairs.empty()) line += ", initialvalue " + pairs.front();
            } else if (type == defvalue::kFlag
                           ? ValueText(type, p.aux, v) == "yes"
                           : std::any_of(v, defaults + (end - origin),
                                         [](std::uint8_t b) { return b != 0; })) {
                const std::string a =
                    Assignment("initialvalue", type, p.aux, values, v, 0, nullptr);
                if (!a.empty()) line += ", " + a;
            }
        }
        Line(2, line);
    }
    const std::uint32_t list = le::Get16(table.data() + kPtInterface);
    // The list starts with the two-byte text offset of the interface's name, and its entries
    // follow up to a 0 byte.
    if (list != 0 && list + 2 <= table.size()) {
        const std::string name = Text(slot, le::Get16(table.data() + list));
        Line(2, name.empty() ? "define interface" : "define interface " + name);
        for (std::size_t at = list + 2; at < table.size() && table[at] != 0;) {
            const int kind = table[at];
            // Kind 2 has 5 bytes (kind, property, text), the others 3. An entry cut off by the
            // table's end stops the list.
            if (at + (kind == 2 ? 5u : 3u) > table.size()) break;
            const std::uint32_t entry = le::Get16(table.data() + at + 1);
            std::string line;
            // The list refers to a property by the offset of its value bytes, which is why
            // TableProperties works out `entry`.
            for (const Property& p : props)
                if (p.entry == entry) line = p.name;
            if (kind == 2) line += " " + Quoted(Text(slot, le::Get16(table.data() + at + 3)));
            Line(3, line);
            at += kind == 2 ? 5 : 3;
        }
        Line(2, "end");
    }
    Line(1, "end");
}

// ---- Screens ----

// A datasource that lays out records: its chain and default record.
struct Class {
    std::uint32_t handle = 0;
    std::vector<std::uint32_t> chain;  // the datasource first, "control" last
    std::vector<std::uint8_t> defaults;
};

bool MakeClass(std::uint32_t handle, Class* c) {
    c->handle = handle;
    // An empty default record is refused, so that ParseControls can read the first default byte of
    // each class without a test.
    return DefRecordDefaults(handle, &c->chain, &c->defaults) && !c->defaults.empty();
}

// Every datasource that derives from "control", the highest slot's first
// for a name that more than one slot defines.
std::vector<Class> Classes() {
    std::vector<Class> out;
    std::vector<std::string> seen;
    for (int slot = kSegSlots - 1; slot >= 0; --slot) {
        for (const WrEntry& e : WrListEntries(slot, kSelObjects)) {
            std::string name = LowerCase(e.name);
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            // The name is noted before the datasource is tried as a class. An object in a higher
            // slot therefore hides those of the same name in lower slots even when it lays out no
            // records itself.
            seen.push_back(std::move(name));
            Class c;
            if (MakeClass(e.handle, &c)) out.push_back(std::move(c));
        }
    }
    return out;
}

// How one record of the screen is written.
struct Choice {
    int kind = 0;  // 0 a datasource's, kCtlFoldersType, kCtlListBoxType
    // Points into the vector that Classes returned, which must live unchanged as long as the
    // choices do. Null for the two fixed layouts.
    const Class* cls = nullptr;
    std::size_t at = 0;  // the control's first byte (its name field)
    // First byte of the record proper, behind the name, the override count and the overrides.
    std::size_t record = 0;
    std::size_t length = 0;
};

namespace folders {
// Offset of the item block's length byte, which is also the size of the fixed fields before it.
constexpr std::size_t kBlock = 19;
}
namespace listbox {
constexpr std::size_t kBlock = 41;
// What follows each column's text: width 2, alignment 1, two references of 4 and a WHEN list of 2
// bytes.
constexpr std::size_t kColumnBytes = 13;
}  // namespace listbox

// Ranks the classes that could have made a record: the fewer bytes differ, the sooner
// ParseControls tries the class.
std::size_t Differences(const Class& c, Bytes record) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < c.defaults.size() && i < record.size(); ++i)
        n += c.defaults[i] != record[i];
    return n;
}

// The controls from `at` on, `left` of them, that use the screen's bytes
// exactly; false when none does.
bool ParseControls(Bytes d, std::size_t at, int left, const std::vector<Class>& classes,
                   std::vector<Choice>* out, int* steps) {
    // Ending exactly at the last byte is the proof that the chosen lengths were right. Bytes left
    // over send the search back to an earlier control.
    if (left == 0) return at == d.size();
    if (++*steps > kParseSteps || at + 3 > d.size()) return false;
    // Two bytes of name and one of override count come first: a control at 100 with 2 overrides
    // has its record at 100 + 3 + 12 = 115.
    const std::size_t record = at + 3 + std::size_t{kOverrideBytes} * d[at + 2];
    if (record >= d.size()) return false;
    const int type = d[record];
    std::vector<Choice> candidates;
    // The length byte counts the bytes behind itself, so a value of 30 makes a record of 19 + 30 +
    // 1 = 50 bytes. The fixed layout is tried before a class with the same type byte.
    if (type == kCtlFoldersType && record + folders::kBlock < d.size())
        candidates.push_back(
            {type, nullptr, at, record, folders::kBlock + d[record + folders::kBlock] + 1});
    if (type == kCtlListBoxType && record + listbox::kBlock < d.size())
        candidates.push_back(
            {type, nullptr, at, record, listbox::kBlock + d[record + listbox::kBlock] + 1});
    std::vector<std::pair<std::size_t, const Class*>> ranked;
    for (const Class& c : classes)
        if (c.defaults[0] == type && record + c.defaults.size() <= d.size())
            ranked.push_back({Differences(c, d.subspan(record, c.defaults.size())), &c});
    // A stable sort keeps classes with equal differences in the order of Classes, so the result is
    // the same on every run.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& r : ranked)
        candidates.push_back({0, r.second, at, record, r.second->defaults.size()});
    for (const Choice& c : candidates) {
        // Needed for the fixed layouts, whose length comes from the data; the classes were already
        // checked against the end.
        if (c.record + c.length > d.size()) continue;
        out->push_back(c);
        // On success the choice stays in `out`, which then holds the controls in order. On failure
        // it is taken back and the next candidate is tried from the same place.
        if (ParseControls(d, c.record + c.length, left - 1, classes, out, steps)) return true;
        out->pop_back();
    }
    return false;
}

// The properties of a record of class `c` that differ from its defaults or
// hold a valueof, root first, at `level`.
void RecordProperties(const Class& c, Bytes record, Bytes overrides, int level) {
    std::vector<Property> props;
    // The chain has the datasource first, so it is walked backwards to begin with the root.
    for (auto h = c.chain.rbegin(); h != c.chain.rend(); ++h) {
        for (Property& p : TableProperties(*h)) {
            const auto same = std::find_if(props.begin(), props.end(),
                                           [&](const Property& q) { return q.lower == p.lower; });
            if (same != props.end())
                *same = std::move(p);
            else
                props.push_back(std::move(p));
        }
    }
    // Maps the offset of an overridden element to its reference; if an offset occurs twice, the
    // later entry counts.
    std::map<int, std::uint32_t> over;
    for (std::size_t i = 0; i + kOverrideBytes <= overrides.size(); i += kOverrideBytes)
        over[overrides[i + 1]] = le::Get32(overrides.data() + i + 2);
    // Marks the bytes that a written line already accounts for. After a property of four shorts at
    // offset 3 has been written, bytes 3 to 10 are covered, and a difference there does not bring
    // out a later property laid over them.
    std::vector<bool> covered(record.size(), false);
    bool when_written = false;
    for (const Property& p : props) {
        const int type = p.Type();
        const int width = DefValueWidth(type);
        const int values = type == defvalue::kFlag ? 1 : p.count;
        const std::size_t end = static_cast<std::size_t>(p.offset) + std::size_t(width) * values;
        // A property that does not fit in both the record and the defaults is passed over, which
        // keeps the comparisons below within bounds.
        if (end > record.size() || end > c.defaults.size()) continue;
        bool differs = false, overridden = false;
        for (std::size_t i = static_cast<std::size_t>(p.offset); i < end; ++i)
            differs = differs || (!covered[i] && record[i] != c.defaults[i]);
        for (int i = 0; i < values; ++i)
            overridden = overridden || over.count(p.offset + i * width) != 0;
        if (type == defvalue::kExecutable) {
            // The WHEN list is written under the first executable property that differs; another
            // one over the same bytes would repeat it.
            if (!differs || when_written) continue;
            for (const std::string& w : WhenPairs(le::Get16(record.data() + p.offset)))
                Line(level, p.name + " " + w);
            when_written = true;
        } else if (type == defvalue::kFlag) {
            // The field may differ through another flag's bit, so the two texts of this flag are
            // compared before a line is written.
            if (!differs || ValueText(type, p.aux, record.data() + p.offset) ==
                                ValueText(type, p.aux, c.defaults.data() + p.offset))
                continue;
            Line(level, p.name + " = " + ValueText(type, p.aux, record.data() + p.offset));
            continue;  // a flag leaves the field's other bits to others
        } else {
            // An overridden element is written even when its bytes equal the defaults, since the
            // valueof is not visible in them.
            if (!differs && !overridden) continue;
            const std::string a =
                Assignment(p.name, type, p.aux, values, record.data() + p.offset, p.offset, &over);
            if (a.empty()) continue;  // perhaps another property can say it
            Line(level, a);
        }
        std::fill(covered.begin() + p.offset, covered.begin() + static_cast<std::ptrdiff_t>(end),
                  true);
    }
}

// Four signed 16-bit values, 8 bytes from p, such as "coordinates [10 -5 80 20]".
std::string Coordinates(const std::uint8_t* p) {
    std::string s = "coordinates [";
    for (int i = 0; i < 4; ++i)
        s += (i ? " " : "") + std::to_string(Signed(p + 2 * i, 2));
    return s + "]";
}

// The items of a folders or list box record: [p][count] then items.
template <typename Visit>
void Items(Bytes r, std::size_t block, std::size_t tail, Visit visit) {
    // The length byte and the count byte must both be there before they are read.
    if (block + 2 > r.size()) return;
    // A length that points past the record is cut down to it, so no item is read beyond the data.
    const std::size_t end = std::min(r.size(), block + r[block]);
    std::size_t at = block + 2;
    for (int i = 0; i < r[block + 1] && at + 2 <= end; ++i) {
        // An item's length byte counts the mnemonic byte and the text. With 5 the text has 4
        // characters, and a tail of 2 makes the step 2 + 4 + 2 = 8 bytes.
        const std::size_t n = r[at] == 0 ? 0 : r[at] - 1u;
        // An item that does not fit with its whole tail ends the walk before `visit` is called, so
        // the visitor may read all `tail` bytes.
        if (at + 2 + n + tail > end) return;
        visit(WithMnemonic(std::string_view(reinterpret_cast<const char*>(r.data() + at + 2), n),
                           r[at + 1]),
              r.data() + at + 2 + n);
        at += 2 + n + tail;
    }
}

void YesNoLine(int level, const char* word, int value, int usual) {
    // The usual value needs no line; a value that "yesno" has no name for is left out as well.
    if (value == usual) return;
    const std::string name = TypeValueName("yesno", value);
    if (!name.empty()) Line(level, std::string(word) + " = " + name);
}
void ByteLine(int level, const char* word, int value) {
    if (value != 0) Line(level, std::string(word) + " = " + std::to_string(value));
}

// ParseControls accepts a folders record only with its length byte at 19 present, so the fixed
// offsets read here lie inside it.
void Folders(Bytes r, int level) {
    static constexpr const char* kSides[] = {"up", "down", "left", "right"};
    Line(level, Coordinates(r.data() + 1));
    YesNoLine(level, "visible", r[10], 2);
    YesNoLine(level, "tabstop", r[16], 2);
    YesNoLine(level, "autopaint", r[18], 2);
    // Side 0 ("up") is taken as the default and not written, and a value above 3 has no word.
    if (r[17] != 0 && r[17] < 4) Line(level, std::string("alignment = ") + kSides[r[17]]);
    ByteLine(level, "fontsize", r[11]);
    ByteLine(level, "tabwidth", r[13]);
    ByteLine(level, "tabheight", r[12]);
    ByteLine(level, "tabselected", r[14]);
    ByteLine(level, "taborder", r[15]);
    // Each item's tail is the two-byte reference of its WHEN list.
    Items(r, folders::kBlock, 2, [&](const std::string& text, const std::uint8_t* tail) {
        Line(level, "item " + Quoted(text));
        for (const std::string& w : WhenPairs(le::Get16(tail)))
            Line(level + 1, "when " + w);
    });
}

void ListBox(Bytes r, int level) {
    static constexpr struct {
        const char* word;
        const char* sets;
        int bit;
    } kStyles[] = {{"visible", "no", 4},          {"tabstop", "yes", 8},
                   {"borderstyle", "single", 16}, {"vertscrollbar", "yes", 32},
                   {"hortscrollbar", "yes", 64},  {"enable", "no", 128}};
    static constexpr struct {
        const char* word;
        int offset;
    } kColours[] = {{"fontcolor", 19},          {"backgroundcolor", 20},
                    {"disabledfontcolor", 21},  {"disabledbackgroundcolor", 22},
                    {"highlightfontcolor", 25}, {"highlightbackgroundcolor", 26},
                    {"headerfontcolor", 27},    {"headerbackgroundcolor", 28}};
    // The fixed fields end before the length byte at 41, which ParseControls has found present, so
    // the reads up to offset 40 are in range.
    Line(level, Coordinates(r.data() + 3));
    const std::uint32_t style = le::Get16(r.data() + 1);
    // Each bit has a word just for its set state, and a clear bit writes nothing: style 20 is 4 +
    // 16 and gives "visible = no" and "borderstyle = single".
    for (const auto& s : kStyles)
        if (style & s.bit) Line(level, std::string(s.word) + " = " + s.sets);
    ByteLine(level, "fontsize", r[13]);
    ByteLine(level, "taborder", r[16]);
    if (r[17] != 2) Line(level, "tabstop = " + std::to_string(r[17]));
    if (const std::uint32_t t = le::Get16(r.data() + 11); t != 0)
        Line(level, "shortcutkey = " + UnderlinedText(t));
    // The usual value is 1 here, against 2 for the scroll bars below.
    YesNoLine(level, "disable", r[18], 1);
    YesNoLine(level, "vertscrollbar", r[31], 2);
    YesNoLine(level, "horzscrollbar", r[32], 2);
    for (const auto& c : kColours)
        if (r[c.offset] != 0)
            Line(level, std::string(c.word) + " = " + TypeValueName("color", r[c.offset]));
    if (const std::uint32_t m = le::Get16(r.data() + 35); m != 0)
        Line(level, "popupmenu = " + HandleName(kSelMenus, m));
    if (const std::uint32_t v = le::Get32(r.data() + 37); v != 0)
        Line(level, "selectionvector = " + ReferenceName(v));
    for (const std::string& w : WhenPairs(le::Get16(r.data() + 33)))
        Line(level, "when " + w);
    Items(r, listbox::kBlock, listbox::kColumnBytes,
          [&](const std::string& text, const std::uint8_t* c) {
              // `c` points at the 13 bytes behind the text: width at 0, alignment at 2, the data
              // reference at 3, the bitmap reference at 7 and the header's WHEN list at 11.
              Line(level, "column " + Quoted(text));
              if (const std::uint32_t w = le::Get16(c); w != 0)
                  Line(level + 1, "columnwidth = " + std::to_string(w));
              if (c[2] != 1) Line(level + 1, "align = " + TypeValueName("alignment", c[2]));
              if (const std::uint32_t v = le::Get32(c + 3); v != 0)
                  Line(level + 1, "datasource = " + ReferenceName(v));
              if (const std::uint32_t v = le::Get32(c + 7); v != 0)
                  Line(level + 1, "bitmapvector = " + ReferenceName(v));
              for (const std::string& w : WhenPairs(le::Get16(c + 11)))
                  Line(level + 1, "whenheader " + w);
          });
}

}  // namespace emitobjects

}  // namespace

void DataSource(const DirObject& o) {
    using namespace emitobjects;
    const Bytes d = o.data;
    // A record shorter than the head gives no block at all, since its fixed fields could not be
    // read.
    if (d.size() < static_cast<std::size_t>(kDsHeadBytes)) return;
    const std::uint32_t base = le::Get16(d.data() + kDsBase);
    Line(0, base != 0 ? "define " + HandleName(kSelObjects, base) + " " + o.name
                      : "define datasource " + o.name);
    if (d[kDsKind] != 0) Line(1, "datasource = " + TypeValueName("datasource", d[kDsKind]));
    const bool table = le::Get32(d.data() + kDsTable) != 0;
    // The property block goes where its names entered the text table.
    std::uint32_t first_property = 0xFFFFFFFF;
    if (table) {
        const std::vector<Property> props = TableProperties(o.handle);
        const std::span<const std::uint8_t> t = DefPropertyTable(o.handle);
        if (!props.empty() && t.size() >= kPtKeywords + props.front().entry + 2u)
            first_property = le::Get16(t.data() + kPtKeywords + props.front().entry);
    }
    // Without a table the block counts as written, so neither place below writes one.
    bool properties_written = !table;
    for (const WrMember& m : WrMembers(o.handle)) {
        const std::size_t v = kMembersByte + m.member;
        // A member entry cut off by the end of the data gets 0, which cannot be greater than
        // first_property and so does not bring the block forward.
        const std::uint32_t text = v + 7 <= d.size() ? le::Get16(d.data() + v + 5) : 0;
        // Text offsets show the order of definition: with the first property at 40 and members at
        // 12 and 70, the block goes between the two members.
        if (!properties_written && text > first_property) {
            PropertyBlock(o.handle);
            properties_written = true;
        }
        if (m.kind == kMemberVariable)
            VariableMember(m.name, m.symbol);
        else
            ProcedureMember(m.name, m.kind == kMemberMethod, m.symbol);
    }
    if (!properties_written) PropertyBlock(o.handle);
    Line(0, "end " + o.name);
}

void Screen(const DirObject& o) {
    using namespace emitobjects;
    const Bytes d = o.data;
    Line(0, "define screen " + o.name);
    Class dialog;
    // Kept in this function until the end, because the choices in `controls` point to its
    // elements.
    const std::vector<Class> classes = Classes();
    // A count byte, then the dialog's own valueof entries: a count of 1 puts the dialog's record
    // at 7.
    const std::size_t head = d.empty() ? 0 : 1 + std::size_t{kOverrideBytes} * d[0];
    std::vector<Choice> controls;
    int steps = 0;
    // The order of the tests matters: the dialog's length must be known before the size is
    // checked, and the size checked before the control count is read. With the record at 7 and 30
    // bytes long, the count is at 37 and the first control at 38.
    if (!MakeClass(SegFindName(kSelObjects, "dialog"), &dialog) ||
        head + dialog.defaults.size() >= d.size() ||
        !ParseControls(d, head + dialog.defaults.size() + 1, d[head + dialog.defaults.size()],
                       classes, &controls, &steps)) {
        Line(1, ";* the screen's records fit no class of the segment");
        // The block is closed here too, so that the lines after it are still read as separate
        // objects.
        Line(0, "end " + o.name);
        return;
    }
    // The second span is the override entries without their count byte. The data is not empty at
    // this point, so head is at least 1.
    RecordProperties(dialog, d.subspan(head, dialog.defaults.size()), d.subspan(1, head - 1), 1);
    for (const Choice& c : controls) {
        const std::string name = Text(le::Get16(d.data() + c.at));
        const Bytes record = d.subspan(c.record, c.length);
        // The fixed layouts are tested first because they have no class, and cls may be used only
        // after that.
        const std::string kind = c.kind == kCtlFoldersType ? "folders"
                                 : c.kind == kCtlListBoxType
                                     ? "multicolumnlistbox"
                                     : HandleName(kSelObjects, c.cls->handle);
        Line(1, "define " + kind + " " + name);
        if (c.kind == kCtlFoldersType)
            Folders(record, 2);
        else if (c.kind == kCtlListBoxType)
            ListBox(record, 2);
        else
            RecordProperties(*c.cls, record, d.subspan(c.at + 3, c.record - c.at - 3), 2);
        Line(1, "end " + name);
    }
    Line(0, "end " + o.name);
}

}  // namespace emitdefs
