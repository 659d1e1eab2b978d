/*
 * Compiles one line at a time of a datasource block, building its object in session state and
 * storing it in the segment at the closing "end". The DEFINE line sets up the object's head, and
 * `section` then says which compiler gets the next line: the body, a variable, its constants, the
 * property table or its interface list. Variables become symbol and type records plus value cells;
 * a property table goes among the code words and the object keeps its index. The statement
 * compiler takes the lines of procedures and methods while the block is suspended. Cells are
 * counted in the object's head as members are added, so members must end in the order they begin.
 */
#include "compiler/defs/def_datasource.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "compiler/command/command_loop.h"
#include "compiler/core/compile_state.h"
#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_line_values.h"
#include "compiler/defs/def_lines.h"
#include "compiler/defs/def_property.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "compiler/statements/definition_store.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/hooks/hook.h"
#include "runtime/segments/segment_slots.h"

namespace {

namespace defsource {

using deflines::Fail;
using deflines::IsWord;

// The largest number a single byte of an object or table can hold: entry lengths, field offsets,
// repeat counts and the property count are checked against it.
constexpr int kMaxByte = 255;
// The object's head keeps the first cell and the cell count in 16 bits each, so both are held to
// this bound before they are written.
constexpr std::uint32_t kMaxCells = 0xFFFF;

// Which lines come (DefInterfaceState::section).
constexpr int kBody = 1;
// Entered from the body by "define variable"; the variable's own "end" leads back to the body.
constexpr int kVariable = 2;
// Entered from kVariable, and its "end" leads back there, so a variable with a constant list needs
// two "end" lines: one for the list, one for itself.
constexpr int kConstants = 3;
constexpr int kProperties = 4;
// Nested in the property table in the same way: its "end" returns to kProperties, and the table
// still needs an "end" of its own.
constexpr int kInterfaceList = 5;
constexpr int kMember = 6;  // a procedure's or method's statements, up to its END

// Member kinds.
constexpr std::uint8_t kMemberVariable = 0;
constexpr std::uint8_t kMemberProcedure = 1;
constexpr std::uint8_t kMemberMethod = 2;

// Type codes of a variable's type record.
constexpr std::int32_t kTypeInteger = -1;
// Codes of named types are zero or negative, which leaves the positive codes free for texts: there
// the code itself is the length. Tests such as `code > 0` rely on this, so a new type needs a code
// that is not positive.
constexpr std::int32_t kTypeReal = 0;
constexpr std::int32_t kTypeCode = -2;
constexpr std::int32_t kTypeMoney = -3;
constexpr std::int32_t kTypeDate = -4;
constexpr std::int32_t kTypeDataset = -6;
// The third word of the type record holds the handle of the data type, through which an initial
// value's keyword is looked up.
constexpr std::int32_t kTypeDataType = -7;
// The third word of the type record is filled in late, by EndVariable, with the place of the
// constant list in the symbol table.
constexpr std::int32_t kTypeConstants = -8;
constexpr std::int32_t kTypeScreen = -9;
constexpr std::int32_t kTypeBitmap = -10;
constexpr std::int32_t kTypeVariable = -13;
// The record's second word when the clause gives no width. A text keeps it too, because a number
// given for a text replaces the code instead.
constexpr std::int32_t kDefaultWidth = 8;
constexpr std::int32_t kDefaultStringWidth = 1024;

// The value-type words of a property's datatype clause, 1-11.
constexpr const char* kValueTypeWords[] = {
    "bytevalue",      "shortvalue", "longvalue", "binaryflag", "bitmap", "executable",
    "underlinedtext", "variable",   "menu",      "screen",     "text"};
// Runs parallel to kValueTypeWords: the word at index i has the code at index i. The order is not
// numeric, "underlinedtext" giving 8 and "text", last in the list, 7, so a new word and its code
// must go in at the same place.
constexpr int kValueTypeOf[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 7};

DefInterfaceState& St() {
    return Cs().interface_defs;
}
DefBlockState& Block() {
    return Cs().define_block;
}

// The symbol table's next free words, `n` of them; false (570) when there
// is no room.
bool SymbolRoom(std::uint32_t n, std::uint32_t* at) {
    // Nothing is reserved here: `used` stays as it is, and the caller raises it once its words are
    // written.
    const WordArea& s = Rt().symbols;
    if (s.Offset(s.used, n) == 0) return Fail(kErrDefSymbolsFull);
    *at = s.used;
    return true;
}
// Appends the words in one run and gives the index of the first. 0 means there was no room, with
// the error already set, so callers test for 0 before they store the index.
std::uint32_t AddSymbolWords(const std::vector<std::int32_t>& words) {
    Runtime& rt = Rt();
    std::uint32_t at = 0;
    if (!SymbolRoom(static_cast<std::uint32_t>(words.size()), &at)) return 0;
    for (std::size_t i = 0; i < words.size(); ++i)
        AreaPut(rt.symbols, at + i, words[i]);
    rt.symbols.used = at + static_cast<std::uint32_t>(words.size());
    return at;
}

// ---- The head ----

// "DEFINE DATASOURCE name" or "DEFINE <base> name".
void Header() {
    DefInterfaceState& st = St();
    DefBlockState& b = Block();
    Runtime& rt = Rt();
    std::uint32_t base = 0;
    LexNextToken();
    // A derived datasource has two names on its line: the base is read first and must already be
    // an object, then the scan moves to the new name. The base's handle has to fit the 16 bits it
    // gets in the head.
    if (b.statement_code == defkind::kDerivedDataSource) {
        base = deflines::IsName()
                   ? SegFindName(kSelObjects, deflines::Lower(deflines::Written()).c_str())
                   : 0;
        const SegBytes record = SegEntryData(kSelObjects, base);
        if (base == 0 || base > 0xFFFF || record.size() < static_cast<std::size_t>(kDsHeadBytes))
            return static_cast<void>(Fail(kErrDefNoBase));
        // The base's count already includes the cells of its own bases, since each datasource
        // starts counting from its base's number. One value therefore covers the whole chain.
        st.base_cells = le::Get16(record.data() + kDsCells);
        LexNextToken();
    } else {
        st.base_cells = 0;
    }
    if (!deflines::IsName()) return static_cast<void>(Fail(kErrDefNameExpected));
    // Checking that the line is used up moves the scan on, so the name is marked first and brought
    // back before DefNewObject is called.
    const deflines::Mark name = deflines::Mark::Here();
    if (!deflines::LineUsed()) return;
    name.Back();
    const std::uint32_t object = DefNewObject(kSelObjects, 0);
    if (object == 0) return;
    // Room for the base's cells is checked here, but `used` is not raised yet; the cells are
    // claimed when a procedure or method is defined or when the datasource ends.
    if (rt.values.used + std::uint64_t{st.base_cells} > rt.values.capacity ||
        rt.values.used > kMaxCells)
        return static_cast<void>(Fail(kErrDefValueAreaFull));
    st.object.assign(kDsHeadBytes, 0);
    le::Put16(st.object.data() + kDsFirstCell, static_cast<std::uint16_t>(rt.values.used));
    le::Put16(st.object.data() + kDsBase, static_cast<std::uint16_t>(base));
    // Counting starts at the base's cells, so the datasource's own variables fall behind them.
    // With first cell 100 and a base of 4 cells, the first own variable gets cell 104.
    le::Put16(st.object.data() + kDsCells, static_cast<std::uint16_t>(st.base_cells));
    st.properties.clear();
    st.defaults.clear();
    st.interface_list.clear();
    st.section = kBody;
    // The state changes last: until every check has passed it stays 0, which is what makes Line
    // treat a line as the header.
    b.object = object;
    b.state = 1;
}

// ---- Members ----

std::uint32_t Cells() {
    // Cells taken so far, the base's included. The count lives in the object's bytes and nowhere
    // else, so first cell plus Cells() is the next free cell of the datasource.
    return le::Get16(St().object.data() + kDsCells);
}

// A member's name on the "define" line: as written and lower case; false
// (149, 234) when it is missing or words follow it. The scan stays behind
// the line; *start is where the name began.
bool MemberName(std::string* written, std::string* name, int* start) {
    LexNextToken();
    if (!deflines::IsName()) return Fail(kErrDefNameExpected);
    *start = Rt().token_start;
    *written = deflines::Written();
    *name = deflines::Lower(*written);
    return deflines::LineUsed();
}

// Whether a member entry of `extra` bytes behind the symbol and the text
// fits the entry's length byte and the count; 553 when not.
bool MemberFits(const std::string& name, std::size_t extra) {
    // The sum is the length AddMember writes: length byte, name, NUL, seven value bytes and the
    // extra ones. A variable's name can thus have up to 246 characters, a procedure's or method's,
    // with two extra bytes, 244. Callers check this before they intern text or define symbols.
    return (1 + name.size() + 1 + 7 + extra <= kMaxByte &&
            le::Get16(St().object.data() + kDsMemberCount) < 0xFFFF) ||
           Fail(kErrDefSegmentFull);
}

// Appends the entry {kind, symbol, text} and the `extra` bytes behind them;
// gives its position in the object.
std::uint32_t AddMember(const std::string& name, std::uint8_t kind, std::uint32_t symbol,
                        std::uint16_t text, const std::vector<std::uint8_t>& extra) {
    // The position returned is an offset into the object, not a pointer, because later members
    // make the vector grow and may move it.
    std::vector<std::uint8_t>& o = St().object;
    const auto at = static_cast<std::uint32_t>(o.size());
    // The length byte counts itself. For a variable named "total" it is 1 + 5 + 1 + 7 = 14, and
    // the next entry begins 14 bytes on.
    o.push_back(static_cast<std::uint8_t>(1 + name.size() + 1 + 7 + extra.size()));
    o.insert(o.end(), name.begin(), name.end());
    // The leading 0 is the NUL that ends the name; the kind, the symbol in four bytes and the text
    // index in two follow it, low byte first.
    const std::uint8_t value[8] = {0,
                                   kind,
                                   static_cast<std::uint8_t>(symbol),
                                   static_cast<std::uint8_t>(symbol >> 8),
                                   static_cast<std::uint8_t>(symbol >> 16),
                                   static_cast<std::uint8_t>(symbol >> 24),
                                   static_cast<std::uint8_t>(text),
                                   static_cast<std::uint8_t>(text >> 8)};
    o.insert(o.end(), value, value + 8);
    o.insert(o.end(), extra.begin(), extra.end());
    const std::uint32_t count = le::Get16(o.data() + kDsMemberCount);
    le::Put16(o.data() + kDsMemberCount, static_cast<std::uint16_t>(count + 1));
    return at;
}

// "define variable name": its entry, its lines follow.
void VariableMember() {
    DefInterfaceState& st = St();
    std::string written, name;
    int start = 0;
    if (!MemberName(&written, &name, &start) || !MemberFits(name, 0)) return;
    const std::uint16_t text = DefInternText(written.data(), static_cast<int>(written.size()));
    if (text == 0) return;
    // The symbol is entered as 0, since it does not exist until the variable's "end". EndVariable
    // finds the entry again through `member` and writes the symbol into it.
    st.member = AddMember(name, kMemberVariable, 0, text, {});
    // These three collect what the variable's lines say; clearing them keeps one variable's type,
    // initial value or constants from passing to the next.
    st.type_record.clear();
    st.initial.clear();
    st.constants.clear();
    st.section = kVariable;
}

// "define procedure name" or "define method name": defined as a procedure
// owned by the datasource, its symbol index in a cell of the datasource's
// own. The block waits while the statement compiler takes its lines; its
// END brings the next line back here (MemberEnded).
void ProcedureMember(std::uint8_t kind) {
    Runtime& rt = Rt();
    std::string written, name;
    int start = 0;
    if (!MemberName(&written, &name, &start) || !MemberFits(name, 2)) return;
    // The next free cell is reserved for the symbol index of the procedure or method; its
    // parameters may take further cells behind it.
    const std::uint32_t cell = le::Get16(St().object.data() + kDsFirstCell) + Cells();
    if (cell >= rt.values.capacity || Cells() + 1 > kMaxCells)
        return static_cast<void>(Fail(kErrDefValueAreaFull));
    const std::uint16_t text = DefInternText(written.data(), static_cast<int>(written.size()));
    if (text == 0) return;
    // MemberName has read past the name, so the scan is set back to where it began.
    rt.scan_position = start;  // the procedure's definition reads it again
    const std::uint32_t symbol =
        DefineOwnedProcedure(static_cast<std::int32_t>(DefCurrentHandle()),
                             kind == kMemberMethod ? kBlockMethod : kBlockProcedure);
    if (symbol == 0) return;
    // The cells so far are the datasource's: what the member's parameters
    // take comes behind them.
    rt.values.used = std::max(rt.values.used, cell + 1);
    // The symbol index is kept twice: in this cell and in the member entry, whose two extra bytes
    // give the number of the cell.
    AreaPut(rt.values, cell, static_cast<std::int32_t>(symbol));
    AddMember(name, kind, symbol, text,
              {static_cast<std::uint8_t>(cell), static_cast<std::uint8_t>(cell >> 8)});
    DefInterfaceState& st = St();
    le::Put16(st.object.data() + kDsCells, static_cast<std::uint16_t>(Cells() + 1));
    st.section = kMember;
    // While suspended, the lines go elsewhere. kMember stays set as the sign that the next line to
    // arrive here is the first after the member's end.
    Block().suspended = true;
}

// The first line after a member's END: cells its parameters took become
// the datasource's, so that its own stay one run.
bool MemberEnded() {
    DefInterfaceState& st = St();
    const std::uint32_t first = le::Get16(st.object.data() + kDsFirstCell);
    const std::uint32_t used = Rt().values.used;
    // Say the first cell is 100 and 6 cells are counted, the last for the procedure's symbol, so
    // `used` was at least 106. If the parameters took two more, `used` is 108 and the count
    // becomes 8; the next variable then starts at cell 108 and does not overwrite them.
    if (used > first + Cells()) {
        if (used - first > kMaxCells) return Fail(kErrDefValueAreaFull);
        le::Put16(st.object.data() + kDsCells, static_cast<std::uint16_t>(used - first));
    }
    st.section = kBody;
    return true;
}

// "=" type ["(" width [decimals] ")"] into the variable's type record.
bool DataTypeClause() {
    DefInterfaceState& st = St();
    if (!deflines::Expect(kCharCodeEquals, kErrDefCharMissing)) return false;
    LexNextToken();
    if (!deflines::IsName()) return Fail(kErrDefNotKeyword);
    const std::string word = deflines::Lower(deflines::Written());
    // The type record is these three words: the code (or a text's length), the width, and a third
    // whose meaning depends on the type, such as decimals, a handle or a set.
    std::int32_t code = 0, width = kDefaultWidth, third = 0;
    struct Fixed {
        const char* word;
        std::int32_t code, third;
    };
    static constexpr Fixed kFixed[] = {{"integer", kTypeInteger, 0},
                                       {"handle", kTypeInteger, 0},
                                       {"real", kTypeReal, 0},
                                       {"code", kTypeCode, 0},
                                       {"money", kTypeMoney, 2},
                                       {"date", kTypeDate, 1},
                                       {"dataset", kTypeDataset, 0},
                                       {"variable", kTypeVariable, 0},
                                       {"bitmap", kTypeBitmap, 0},
                                       {"screen", kTypeScreen, 0},
                                       {"constantlist", kTypeConstants, 0},
                                       {"string", kDefaultStringWidth, 0},
                                       {"uppercase", kDefaultStringWidth, 2}};
    bool known = false;
    for (const Fixed& f : kFixed)
        if (word == f.word) {
            code = f.code;
            third = f.third;
            known = true;
        }
    // A word outside the fixed list is tried as a data type, then as a datasource, then as a set,
    // and the first match wins. A data type thus hides a datasource of the same name, and a fixed
    // word hides both.
    if (!known) {
        const std::uint32_t type = SegFindName(kSelTypes, word.c_str());
        const std::uint32_t source = SegFindName(kSelObjects, word.c_str());
        const std::int32_t set = static_cast<std::int32_t>(CmpLookupName(
            static_cast<std::int32_t>(NameToSymbol(word.c_str(), static_cast<int>(word.size()))),
            kRefSet));
        if (type != 0) {
            code = kTypeDataType;
            third = static_cast<std::int32_t>(type);
        } else if (source != 0) {
            code = kTypeDataset;
            third = static_cast<std::int32_t>(source);
        } else if (set != 0) {
            code = kTypeInteger;
            third = set;
        } else {
            return Fail(kErrDefNotKeyword);
        }
    }
    // The width is optional: one token is read ahead, and when it is not "(" the mark puts the
    // scan back so that LineUsed judges the rest of the line.
    const deflines::Mark after = deflines::Mark::Here();
    LexNextToken();
    if (deflines::IsSpecial(kCharCodeOpen)) {
        std::int64_t v = 0;
        if (!deflines::Integer(1, 0x7FFF, &v)) return false;
        // The first number is the length for a text and the width for other types. "string(10)"
        // gives {10, 8, 0}, and "real(10 3)" gives {0, 10, 3}.
        if (code > 0)
            code = static_cast<std::int32_t>(v);
        else
            width = static_cast<std::int32_t>(v);
        const deflines::Mark before = deflines::Mark::Here();
        LexNextToken();
        // A second number is optional too. It replaces the third word, so it also overrides the 2
        // that "money" starts with.
        if (Cs().token_kind == kTokInteger) {
            before.Back();
            if (!deflines::Integer(0, 0x7FFF, &v)) return false;
            third = static_cast<std::int32_t>(v);
            LexNextToken();
        }
        if (!deflines::IsSpecial(kCharCodeClose)) return Fail(kErrDefCloseMissing);
    } else {
        after.Back();
    }
    st.type_record = {code, width, third};
    return deflines::LineUsed();
}

// The cells a variable of type record `t` takes.
std::uint32_t VariableCells(const std::vector<std::int32_t>& t) {
    // A text takes its length rounded up to whole four-byte cells: length 10 gives 9 / 4 + 1 = 3
    // cells, and the default 1024 gives 256. Other types, and a variable without a datatype line,
    // take one cell.
    return t.empty() || t[0] <= 0 ? 1u : static_cast<std::uint32_t>((t[0] - 1) / 4 + 1);
}

// "initialvalue = value", or a constant list's lines.
bool InitialValue() {
    DefInterfaceState& st = St();
    // The datatype line has to come first: the value is read by the type known at this point, and
    // without one it is read as an integer.
    const std::int32_t code = st.type_record.empty() ? kTypeInteger : st.type_record[0];
    const deflines::Mark mark = deflines::Mark::Here();
    LexNextToken();
    // For a constant list, "initialvalue" alone on the line opens the list; the constants follow
    // one to a line.
    if (code == kTypeConstants && deflines::AtEnd()) {
        st.section = kConstants;
        return true;
    }
    mark.Back();
    if (!deflines::Expect(kCharCodeEquals, kErrDefCharMissing)) return false;
    std::uint8_t bytes[4] = {};
    if (code > 0) {
        std::uint8_t text[kLineBytes + 4] = {};
        const int n = DefReadQuotedText(0, text);
        if (n < 0) return false;
        const std::size_t size = VariableCells(st.type_record) * 4;
        st.initial.assign(size, 0);
        // The text starts at byte 1 of the buffer. A shorter one leaves the remaining bytes zero,
        // and a longer one is cut where the variable's cells end.
        std::copy(text + 1, text + 1 + std::min<std::size_t>(static_cast<std::size_t>(n), size),
                  st.initial.begin());
        return deflines::LineUsed();
    }
    std::int32_t value = 0;
    if (code == kTypeDataType && st.type_record.size() == 3) {
        // Keywords count from 1, so 0 can stand for a word that is not one of the data type's.
        value = deflines::Keyword(static_cast<std::uint32_t>(st.type_record[2]));
        if (value == 0) return false;
    } else if (code == kTypeInteger) {
        std::int64_t v = 0;
        if (!deflines::Integer(INT32_MIN, INT32_MAX, &v)) return false;
        value = static_cast<std::int32_t>(v);
    } else {
        // The remaining types, such as real, money and date, take no initial value in this clause.
        return Fail(kErrDefNotKeyword);
    }
    le::Put32(bytes, static_cast<std::uint32_t>(value));
    st.initial.assign(bytes, bytes + 4);
    return deflines::LineUsed();
}

// The variable ends: its type record and symbol record, its cells and
// initial value.
void EndVariable() {
    DefInterfaceState& st = St();
    Runtime& rt = Rt();
    std::int32_t type = 0;
    if (!st.type_record.empty()) {
        // The list goes into the symbol table before the type record, because the record is
        // written with the list's index in it.
        if (!st.constants.empty()) {
            // The constant list: its count, then each text counted and
            // padded to whole words.
            std::vector<std::int32_t> words{static_cast<std::int32_t>(st.constants.size())};
            for (const std::string& c : st.constants) {
                // One byte for the count and then the text, in whole words: a text of 3 characters
                // fills one word, one of 4 needs two, since the count takes a byte as well.
                std::vector<std::uint8_t> b((c.size() / 4 + 1) * 4, 0);
                b[0] = static_cast<std::uint8_t>(c.size());
                std::memcpy(b.data() + 1, c.data(), c.size());
                for (std::size_t i = 0; i < b.size(); i += 4)
                    words.push_back(static_cast<std::int32_t>(le::Get32(b.data() + i)));
            }
            const std::uint32_t list = AddSymbolWords(words);
            if (list == 0) return;
            st.type_record[2] = static_cast<std::int32_t>(list);
        }
        type = static_cast<std::int32_t>(AddSymbolWords(st.type_record));
        if (type == 0) return;
    }
    const std::uint32_t cells = VariableCells(st.type_record);
    // The variable begins right behind the cells counted so far; the count goes up at the end,
    // once its symbol exists and its cells are filled.
    const std::uint32_t first = le::Get16(st.object.data() + kDsFirstCell) + Cells();
    if (first + std::uint64_t{cells} > rt.values.capacity || Cells() + cells > kMaxCells)
        return static_cast<void>(Fail(kErrDefValueAreaFull));
    const std::uint8_t* entry = st.object.data() + st.member;
    const std::string name(reinterpret_cast<const char*>(entry + 1));
    const std::int32_t handle = static_cast<std::int32_t>(DefCurrentHandle());
    // The symbol record holds the name's symbol, the datasource's handle negated as the owner, the
    // number of cells, the first cell and the type record's index, which is 0 when there was no
    // datatype line.
    const std::uint32_t symbol = AddSymbolWords(
        {static_cast<std::int32_t>(NameToSymbol(name.c_str(), static_cast<int>(name.size()))),
         -handle, static_cast<std::int32_t>(cells), 0, static_cast<std::int32_t>(first), 0, type,
         0});
    if (symbol == 0) return;
    // The four bytes lie behind the length byte, the name, its NUL and the kind byte. The number
    // stored is the record's start plus one, so the entry points at the record's second word.
    le::Put32(st.object.data() + st.member + 1 + name.size() + 1 + 1, symbol + 1);
    for (std::uint32_t i = 0; i < cells; ++i) {
        std::int32_t v = 0;
        // Cells for which no initial value was read are set to 0, so nothing left in the value
        // area from before shows through.
        if (4 * i + 4 <= st.initial.size())
            v = static_cast<std::int32_t>(le::Get32(st.initial.data() + 4 * i));
        AreaPut(rt.values, first + i, v);
    }
    le::Put16(st.object.data() + kDsCells, static_cast<std::uint16_t>(Cells() + cells));
    st.section = kBody;
}

// Line has already read the first token, so the tests here look at the current word and the
// clauses read on from it.
void VariableLine() {
    if (!deflines::IsName()) return static_cast<void>(Fail(kErrDefNameExpected));
    if (IsWord("end")) {
        if (deflines::EndLine()) EndVariable();
        return;
    }
    if (IsWord("datatype")) return static_cast<void>(DataTypeClause());
    if (IsWord("initialvalue")) return static_cast<void>(InitialValue());
    Fail(kErrDefBadTarget);
}

// The first token was read to test for "end"; for a constant the scan goes back to its start so
// that the whole text is read.
void ConstantLine() {
    Runtime& rt = Rt();
    DefInterfaceState& st = St();
    if (IsWord("end")) {
        if (deflines::EndLine()) st.section = kVariable;
        return;
    }
    rt.scan_position = rt.token_start;
    std::uint8_t text[kLineBytes + 4] = {};
    const int n = DefReadQuotedText(0, text);
    if (n < 0 || !deflines::LineUsed()) return;
    st.constants.emplace_back(reinterpret_cast<const char*>(text + 1), static_cast<std::size_t>(n));
}

// ---- Property tables ----

// Where the datasource being defined begins its own fields in a record: its
// bases' default blocks come first.
std::size_t RecordOrigin() {
    // The base's handle is written to the head by the header line, so this gives the same origin
    // when the table opens and when it ends.
    return DefBaseRecordLength(le::Get16(St().object.data() + kDsBase));
}

// The position of the value bytes of the property named by the word at the
// scan position in the table being built; 0 when none.
std::size_t OwnProperty() {
    return deflines::FindWord(St().properties);
}

// The value type of a datatype clause's word, with the data type's handle
// for 0; -1 (error 234) when it names nothing.
int ValueType(std::uint32_t* aux) {
    // A fixed word wins over a data type of the same name. A data type's handle must fit 16 bits,
    // as the property entry has no more room for it.
    LexNextToken();
    if (!deflines::IsName()) return Fail(kErrDefExtraWords), -1;
    const std::string word = deflines::Lower(deflines::Written());
    for (std::size_t i = 0; i < std::size(kValueTypeWords); ++i)
        if (word == kValueTypeWords[i]) return kValueTypeOf[i];
    *aux = SegFindName(kSelTypes, word.c_str());
    if (*aux == 0 || *aux > 0xFFFF) return Fail(kErrDefExtraWords), -1;
    return defvalue::kKeyword;
}

// "name [datatype = type [(n)]] [baseproperty = name] [initialvalue = v]".
void PropertyLine() {
    DefInterfaceState& st = St();
    if (!deflines::IsName()) return static_cast<void>(Fail(kErrDefNameExpected));
    const std::string written = deflines::Written();
    const std::string name = deflines::Lower(written);
    // A line without a datatype clause describes a single keyword value without a data type; an
    // offset of -1 means no place has been chosen yet.
    int type = defvalue::kKeyword, count = 1, offset = -1;
    std::uint32_t aux = 0;
    bool base = false, initial = false, typed = false;
    DefInterfaceState::Record defaults;
    for (LexNextToken(); !deflines::AtEnd(); LexNextToken()) {
        if (IsWord("datatype")) {
            if (!deflines::Expect(kCharCodeEquals, kErrDefCharMissing)) return;
            type = ValueType(&aux);
            if (type < 0) return;
            typed = true;
            const deflines::Mark m = deflines::Mark::Here();
            LexNextToken();
            if (deflines::IsSpecial(kCharCodeOpen)) {
                std::int64_t n = 0;
                if (!deflines::Integer(1, kMaxByte, &n) ||
                    !deflines::Expect(kCharCodeClose, kErrDefCloseMissing))
                    return;
                // For a flag the number in brackets goes to `aux` and the field remains a single
                // value; for other types it is the repeat count.
                if (type == defvalue::kFlag)
                    aux = static_cast<std::uint32_t>(n);
                else
                    count = static_cast<int>(n);
            } else {
                m.Back();
            }
        } else if (IsWord("baseproperty")) {
            // The initial value is written at the offset known when its clause is read, so a base
            // property that came later would move the field away from it.
            if (initial) return static_cast<void>(Fail(kErrDefBaseAfterInitial));
            if (!deflines::Expect(kCharCodeEquals, kErrDefCharMissing)) return;
            const std::size_t at = OwnProperty();
            if (at == 0) return static_cast<void>(Fail(kErrDefExtraWords));
            // The value bytes hold the text index at 0 and 1, the type code at 2, the offset at 3,
            // the count at 4 and `aux` at 5 and 6. Taking the offset places this property on the
            // field of the one named.
            offset = st.properties[at + 3];
            base = true;
            if (!typed) {
                // Without a datatype of its own it takes the field's.
                type = (st.properties[at + 2] + 1) / 2;
                count = st.properties[at + 4];
                aux = le::Get16(st.properties.data() + at + 5);
            }
        } else if (IsWord("initialvalue")) {
            if (offset < 0) offset = static_cast<int>(st.defaults.size());
            const std::size_t end = static_cast<std::size_t>(offset) +
                                    static_cast<std::size_t>(DefValueWidth(type) *
                                                             (type == defvalue::kFlag ? 1 : count));
            // The value is written into a copy of the default block, so the block itself stays
            // unchanged if a later part of the line fails.
            defaults.bytes = st.defaults;
            if (defaults.bytes.size() < end) defaults.bytes.resize(end, 0);
            if (DefPropertyValue(type, aux, count, &defaults, offset, false) < 0) return;
            initial = true;
        } else {
            return static_cast<void>(Fail(kErrDefExtraWords));
        }
    }
    if (offset < 0) offset = static_cast<int>(st.defaults.size());
    if (!base) {
        const std::size_t end = static_cast<std::size_t>(offset) +
                                static_cast<std::size_t>(DefValueWidth(type) * count);
        // The offset is one byte, so a new field must begin at byte 255 or before, though it may
        // end beyond. The bases' bytes count too, as offsets run from the start of the whole
        // record.
        if (offset > kMaxByte || end > 0xFFFF) return static_cast<void>(Fail(kErrDefSegmentFull));
        st.defaults.resize(end, 0);
    }
    if (initial) {
        // A property over another's field may take more bytes than it had.
        if (defaults.bytes.size() > 0xFFFF) return static_cast<void>(Fail(kErrDefSegmentFull));
        st.defaults.resize(std::max(st.defaults.size(), defaults.bytes.size()), 0);
        // The copy began as the current block, so putting it back keeps the earlier fields and
        // adds the new value.
        std::copy(defaults.bytes.begin(), defaults.bytes.end(), st.defaults.begin());
    }
    const std::uint16_t text = DefInternText(written.data(), static_cast<int>(written.size()));
    if (text == 0) return;
    const std::size_t size = name.size() + kPtEntryValueBytes + 2;
    // Byte 0 of the list is the number of properties; it is created with the first one and, being
    // a byte, limits a table to 255.
    if (st.properties.empty()) st.properties.push_back(0);
    if (size > kMaxByte || st.properties[0] >= kMaxByte)
        return static_cast<void>(Fail(kErrDefSegmentFull));
    // An even code marks a property with a field of its own, an odd one a property laid over
    // another's: type 3 gives 6 or 5. Keyword values have code 0 in both cases.
    const int code = type == defvalue::kKeyword ? 0 : base ? 2 * type - 1 : 2 * type;
    std::vector<std::uint8_t>& p = st.properties;
    p.push_back(static_cast<std::uint8_t>(size));
    p.insert(p.end(), name.begin(), name.end());
    p.push_back(0);
    const std::uint8_t value[kPtEntryValueBytes] = {
        static_cast<std::uint8_t>(text),    static_cast<std::uint8_t>(text >> 8),
        static_cast<std::uint8_t>(code),    static_cast<std::uint8_t>(offset),
        static_cast<std::uint8_t>(count),   static_cast<std::uint8_t>(aux),
        static_cast<std::uint8_t>(aux >> 8)};
    p.insert(p.end(), value, value + kPtEntryValueBytes);
    // The count goes up once the entry is complete, so it matches the entries that are really in
    // the list.
    ++p[0];
}

// A line of the interface list: a property and perhaps its display name.
void InterfaceLine() {
    Runtime& rt = Rt();
    DefInterfaceState& st = St();
    std::vector<std::uint8_t>& l = st.interface_list;
    if (IsWord("end")) {
        if (deflines::EndLine()) {
            // A zero byte closes the list; it cannot be taken for an entry, since entries begin
            // with 1 or 2.
            l.push_back(0);
            st.section = kProperties;
        }
        return;
    }
    rt.scan_position = rt.token_start;
    // The search covers the table built so far, so a property must be defined before the interface
    // list names it. Entries are only appended, so the stored position stays valid.
    const std::size_t at = OwnProperty();
    if (at == 0 || at > 0xFFFF) return static_cast<void>(Fail(kErrDefBadTarget));
    const deflines::Mark m = deflines::Mark::Here();
    LexNextToken();
    std::uint16_t display = 0;
    if (!deflines::AtEnd()) {
        m.Back();
        std::uint8_t text[kLineBytes + 4] = {};
        const int n = DefReadQuotedText(0, text);
        if (n < 0 || !deflines::LineUsed()) return;
        display = DefInternText(reinterpret_cast<const char*>(text + 1), n);
        if (display == 0) return;
    }
    // The first byte tells how long the entry is: 1 is followed by the position alone, 2 by the
    // position and the display name's text index, both low byte first. Position 0x0123 without a
    // display name gives the bytes 1, 0x23, 0x01.
    l.push_back(display != 0 ? 2 : 1);
    l.push_back(static_cast<std::uint8_t>(at));
    l.push_back(static_cast<std::uint8_t>(at >> 8));
    if (display != 0) {
        l.push_back(static_cast<std::uint8_t>(display));
        l.push_back(static_cast<std::uint8_t>(display >> 8));
    }
}

// "define interface [name]".
void InterfaceStart() {
    DefInterfaceState& st = St();
    std::uint16_t text = 0;
    LexNextToken();
    if (deflines::IsName()) {
        const std::string name = deflines::Written();
        text = DefInternText(name.data(), static_cast<int>(name.size()));
        if (text == 0) return;
    } else if (!deflines::AtEnd()) {
        return static_cast<void>(Fail(kErrDefExtraWords));
    }
    if (!deflines::AtEnd() && !deflines::LineUsed()) return;
    // The list starts with the interface's text index, 0 when it has no name. The assignment also
    // drops any earlier list of this table.
    st.interface_list = {static_cast<std::uint8_t>(text), static_cast<std::uint8_t>(text >> 8)};
    st.section = kInterfaceList;
}

// The table's "end": head, keyword list, interface list and default block
// into whole words at the emit index.
void EndProperties() {
    DefInterfaceState& st = St();
    Runtime& rt = Rt();
    std::vector<std::uint8_t> t(kPtKeywords, 0);
    // A table without properties still gets its count byte, here 0, so a keyword list is present
    // in the stored table.
    if (st.properties.empty()) st.properties.push_back(0);
    t.insert(t.end(), st.properties.begin(), st.properties.end());
    if (!st.interface_list.empty()) {
        // Positions in the head count from the table's start; the field stays 0 when there is no
        // interface list.
        le::Put16(t.data() + kPtInterface, static_cast<std::uint16_t>(t.size()));
        t.insert(t.end(), st.interface_list.begin(), st.interface_list.end());
    }
    // The default block holds the table's own fields, behind its bases'.
    const std::size_t origin = std::min(RecordOrigin(), st.defaults.size());
    const std::size_t own = st.defaults.size() - origin;
    le::Put16(t.data() + kPtDefaultLength, static_cast<std::uint16_t>(own));
    if (own != 0) {
        le::Put16(t.data() + kPtDefaultOffset, static_cast<std::uint16_t>(t.size()));
        t.insert(t.end(), st.defaults.begin() + static_cast<std::ptrdiff_t>(origin),
                 st.defaults.end());
    }
    if (t.size() > 0xFFFF) return static_cast<void>(Fail(kErrDefSegmentFull));
    // The code area takes whole words, so the table is padded with zeros: 22 bytes become 24,
    // which is 6 words. The length test comes first because positions are 16 bits.
    t.resize((t.size() + 3) / 4 * 4, 0);
    const std::uint32_t words = static_cast<std::uint32_t>(t.size() / 4);
    const std::uint32_t at = rt.emit_index;
    if (at == 0 || rt.code.Offset(at, words) == 0) return static_cast<void>(Fail(kErrCodeFull));
    for (std::uint32_t i = 0; i < words; ++i)
        AreaPut(rt.code, at + i, static_cast<std::int32_t>(le::Get32(t.data() + 4 * i)));
    rt.emit_index = at + words;
    CompileState& cs = Cs();
    // The table lies among the code words, so the statement start and execution index move past it
    // together with the emit index.
    cs.ws.statement_start = cs.ws.execution_index = static_cast<std::int32_t>(rt.emit_index);
    // The index is not 0, as that was refused above, so a 0 left in this field means the
    // datasource has no property table.
    le::Put32(st.object.data() + kDsTable, at);
    st.section = kBody;
}

void PropertiesSectionLine() {
    if (IsWord("end")) {
        if (deflines::EndLine()) EndProperties();
        return;
    }
    if (IsWord("define")) {
        LexNextToken();
        if (!IsWord("interface")) return static_cast<void>(Fail(kErrDefNotKeyword));
        return InterfaceStart();
    }
    PropertyLine();
}

// ---- The body ----

void EndDataSource() {
    DefInterfaceState& st = St();
    DefBlockState& b = Block();
    Runtime& rt = Rt();
    // The object has grown in session state until now; it goes into the segment in one piece,
    // after the check that all of it fits.
    const std::span<std::uint8_t> room = DefFreeBytes();
    if (room.size() < st.object.size()) return static_cast<void>(Fail(kErrDefSegmentFull));
    std::copy(st.object.begin(), st.object.end(), room.begin());
    if (!DefEndObject(b.object, static_cast<std::uint32_t>(st.object.size()))) return;
    // This claims the run of cells for good, the base's share included. Variables alone do not
    // raise `used`, so without this line the next user of the value area would get the same cells.
    rt.values.used = le::Get16(st.object.data() + kDsFirstCell) + Cells();
    b.state = 0;
}

// "end" closes the whole datasource here, since the other sections handle their own.
void BodyLine() {
    DefInterfaceState& st = St();
    if (IsWord("end")) {
        if (deflines::EndLine()) EndDataSource();
        return;
    }
    if (IsWord("datasource")) {
        if (!deflines::Expect(kCharCodeEquals, kErrDefCharMissing)) return;
        // The word behind "=" is looked up among the keywords of a data type named "datasource",
        // and its value, 1 to 255, fits the kind byte.
        const int kind = SegFindNameKind("datasource");
        if (kind == 0 || !deflines::LineUsed()) return;
        st.object[kDsKind] = static_cast<std::uint8_t>(kind);
        return;
    }
    if (IsWord("define")) {
        LexNextToken();
        if (IsWord("variable")) return VariableMember();
        if (IsWord("properties")) {
            if (!deflines::LineUsed()) return;
            st.properties.clear();
            // Offsets count from the record's start: the bases' fields are
            // held, so that the own ones follow them.
            st.defaults.assign(RecordOrigin(), 0);
            st.interface_list.clear();
            st.section = kProperties;
            return;
        }
        if (IsWord("procedure")) return ProcedureMember(kMemberProcedure);
        if (IsWord("method")) return ProcedureMember(kMemberMethod);
        return static_cast<void>(Fail(kErrDefNotKeyword));
    }
    Fail(kErrDefBadTarget);
}

// The header reads its own tokens, so it is called before any is taken from the line. MemberEnded
// has to run before the section is looked at, because it sets the section back to the body.
void Line() {
    DefBlockState& b = Block();
    if (b.state == 0) return Header();
    if (St().section == kMember && !MemberEnded()) return;
    LexNextToken();
    if (deflines::AtEnd()) return;  // a blank line
    switch (St().section) {
        case kVariable:
            return VariableLine();
        case kConstants:
            return ConstantLine();
        case kProperties:
            return PropertiesSectionLine();
        case kInterfaceList:
            return InterfaceLine();
        default:
            return BodyLine();
    }
}

}  // namespace defsource

}  // namespace

// Adds up the default blocks of the given datasource and its bases, following the base handles. A
// base without a property table adds nothing; a record too short for a head ends the walk with the
// sum so far. The depth limit makes the loop end even if the handles lead round in a circle.
std::size_t DefBaseRecordLength(std::uint32_t handle) {
    std::size_t length = 0;
    for (int depth = 0; handle != 0 && depth <= kMaxBaseDepth; ++depth) {
        const SegBytes record = SegEntryData(kSelObjects, handle);
        if (record.size() < static_cast<std::size_t>(kDsHeadBytes)) break;
        const std::span<const std::uint8_t> table = DefPropertyTable(handle);
        if (table.size() >= static_cast<std::size_t>(kPtKeywords))
            length += le::Get16(table.data() + kPtDefaultLength);
        handle = le::Get16(record.data() + kDsBase);
    }
    return length;
}

// The Commas object is created before the line is read and lives until it is done, so it covers
// every token read in Line and ends on each way out.
void DefDataSource() {
    const deflines::Commas commas;
    defsource::Line();
}
