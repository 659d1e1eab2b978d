// The runtime's test assembler: tests state programs, operand stacks, symbol
// records and block files as readable tables, and these helpers lay them out
// as the runtime reads them (compiled statements as the compiler writes them:
// a statement code word and its operand words).
//
//   TestRuntime rt;                       // a current runtime with its areas
//   Symbols syms;                         // SymbolRecords at the table's top
//   auto f = syms.File("DATA", 3);
//   auto x = syms.Variable("PRICE", {.size = 4, .type = -1, .file = f});
//   Code code;                            // compiled statements
//   code.Statement("READ DISK", {x});     // 12, 1, x
//   code.Statement(ByteCode().Op("push word").Word(7).Op("EngMth").Byte(41));
//   std::uint32_t sp = Operands({Word(7), Text("abc"), Word(addr)});
//   BlockFile file(3);                    // objects of a block-file unit
//   file.Variable({.name = "PRICE", .type = -1, .data = {1, 2, 3, 4}});
//   file.Finish();
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/engines/engine_table.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/block_objects.h"
#include "runtime/files/file_units.h"
#include "runtime/vm/opcodes.h"

namespace rtasm {

// ---- A runtime for one test ----------------------------------------------

struct RuntimeSizes {
    std::uint32_t arena = 1u << 20;
    std::uint32_t symbols = 8192;  // words
    std::uint32_t values = 8192;
    std::uint32_t code = 4096;
};

// A runtime made current for the test's life, its areas used as a new
// session's are (the reserved words at the bottom of each).
class TestRuntime {
  public:
    explicit TestRuntime(RuntimeSizes sizes = {}) : rt_(sizes.arena) {
        EXPECT_TRUE(MakeWordArea(rt_.arena, sizes.symbols, &rt_.symbols));
        EXPECT_TRUE(MakeWordArea(rt_.arena, sizes.values, &rt_.values));
        EXPECT_TRUE(MakeWordArea(rt_.arena, sizes.code, &rt_.code));
        rt_.symbols.used = 24;
        rt_.values.used = 11;
        rt_.code.used = 20;
        previous_ = RtSetCurrent(&rt_);
    }
    ~TestRuntime() { RtSetCurrent(previous_); }
    TestRuntime(const TestRuntime&) = delete;
    TestRuntime& operator=(const TestRuntime&) = delete;

    Runtime& operator*() { return rt_; }
    Runtime* operator->() { return &rt_; }

  private:
    Runtime rt_;
    Runtime* previous_ = nullptr;
};

inline std::int32_t Name(std::string_view text) {
    return static_cast<std::int32_t>(NameToSymbol(text.data(), static_cast<int>(text.size())));
}

// The bits of a single-precision value as a word, and back.
inline std::int32_t Bits(float f) {
    std::int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}
inline float Single(std::int32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// Text as counted words: the bytes four to a word, the last padded with 0.
inline std::vector<std::int32_t> TextWords(std::string_view text) {
    std::vector<std::int32_t> words(text.empty() ? 0 : (text.size() - 1) / 4 + 1, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint32_t byte = static_cast<std::uint8_t>(text[i]);
        words[i / 4] = static_cast<std::int32_t>(static_cast<std::uint32_t>(words[i / 4]) |
                                                 (byte << (8 * (i % 4))));
    }
    return words;
}

// ---- Symbol records -------------------------------------------------------

struct VarSpec {
    std::int32_t size = 1;    // word 1: data words (0: an alias)
    std::uint32_t alias = 0;  // word 2 of an alias
    std::int32_t data = 0;    // word 3: data address
    std::int32_t type = 0;    // type record: code (a record is made
    std::int32_t width = 0;   //   when any of these is nonzero)
    std::int32_t decimals = 0;
    std::vector<std::int32_t> dims = {};  // words 7..: set index or -size
    std::uint32_t file = 0;               // FILE symbol of its file link
    std::int32_t unit = 0;                // or a unit (1..10) named directly
    std::string object = {};              // object name (default: the variable's)
    std::int32_t number = 0;              // or the object's number
    bool in_place = false;                // link word 2 = 0: paged in place
};

// The members of a set's member list, in order.
inline std::vector<std::int32_t> Members(std::uint32_t set) {
    const auto list = static_cast<std::uint32_t>(SetMemberList(set));
    std::vector<std::int32_t> out;
    for (int i = 1; i <= SymWord(list, 0); ++i)
        out.push_back(SymWord(list, i));
    return out;
}

// Lays SymbolRecords out at the top of the current symbol table: [number]
// [name] [record], then the records it points at.
class Symbols {
  public:
    // A record of `words` words (all 0) named `name`; its symbol index.
    std::uint32_t Record(std::string_view name, int words, std::int32_t number = 0) {
        const std::uint32_t at = Take(2 + words);
        SetSymWord(at + 2, symw::kObjectNumber, number);
        SetSymWord(at + 2, symw::kName, Name(name));
        return at + 2;
    }

    // Words laid out at the top of the table; the index of the first.
    std::uint32_t Words(const std::vector<std::int32_t>& words) {
        const std::uint32_t at = Take(static_cast<int>(words.size()));
        for (std::size_t i = 0; i < words.size(); ++i)
            SetSymWord(at, static_cast<int>(i), words[i]);
        return at;
    }

    std::uint32_t File(std::string_view name, std::int32_t unit, std::int32_t kind = 0) {
        const std::uint32_t s = Record(name, symw::kFileUnit + 1);
        SetSymWord(s, symw::kFileKind, kind);
        SetSymWord(s, symw::kFileUnit, unit);
        return s;
    }

    std::uint32_t Set(std::string_view name, std::int32_t elements) {
        const std::uint32_t s = Record(name, symw::kSetRecordWords);
        SetSymWord(s, symw::kSetElements, elements);
        SetSymWord(s, symw::kSetCapacity, elements);
        std::vector<std::int32_t> list(static_cast<std::size_t>(elements) + 1, 0);
        SetSymWord(s, symw::kSetMemberList, static_cast<std::int32_t>(Words(list)));
        SetInitMembers(s);
        return s;
    }

    std::uint32_t Variable(std::string_view name, const VarSpec& v) {
        const std::uint32_t s =
            Record(name, symw::kVarFirstDimension + static_cast<int>(v.dims.size()));
        SetSymWord(s, symw::kVarSize, v.size);
        SetSymWord(s, symw::kVarAliasNext, static_cast<std::int32_t>(v.alias));
        SetSymWord(s, symw::kVarDataAddress, v.data);
        SetSymWord(s, symw::kVarDims, static_cast<std::int32_t>(v.dims.size()));
        for (std::size_t i = 0; i < v.dims.size(); ++i)
            SetSymWord(s, symw::kVarFirstDimension + static_cast<int>(i), v.dims[i]);
        if (v.type != 0 || v.width != 0 || v.decimals != 0)
            SetSymWord(
                s, symw::kVarTypeRecord,
                static_cast<std::int32_t>(Words({v.type, v.width ? v.width : 8, v.decimals})));
        if (v.file != 0 || v.unit != 0) {
            const std::int32_t object = v.number != 0      ? -v.number
                                        : v.object.empty() ? Name(name)
                                                           : Name(v.object);
            const std::int32_t first = v.file != 0 ? static_cast<std::int32_t>(v.file) : v.unit;
            const std::int32_t second = v.file != 0 ? object : v.number;
            SetSymWord(s, symw::kVarFileLink,
                       static_cast<std::int32_t>(Words({first, second, v.in_place ? 0 : 1})));
        }
        return s;
    }

  private:
    static std::uint32_t Take(int words) {
        WordArea& t = Rt().symbols;
        EXPECT_LE(t.used + static_cast<std::uint32_t>(words), t.capacity) << "symbol table full";
        const std::uint32_t at = t.used;
        t.used += static_cast<std::uint32_t>(words);
        return at;
    }
};

// ---- Compiled statements --------------------------------------------------

// The statement codes (JobCode) by the name the lister writes.
struct StatementCode {
    const char* name;
    std::int32_t code;
};
inline constexpr StatementCode kStatementCodes[] = {
    {"item", 1},
    {"BROWSE", 2},
    {"READ variable", 3},
    {"COPY", 4},
    {"SELECT", 5},
    {"BREAK", 6},
    {"set operation", 7},
    {"RETURN", 8},
    {"READ values", 9},
    {"OPEN offline", 10},
    {"byte code", 11},
    {"READ DISK", 12},
    {"WRITE DISK", 13},
    {"SHOW table", 14},
    {"READ SEGMENT", 15},
    {"DO IF", 16},
    {"DO UNTIL", 17},
    {"DO WHILE", 18},
    {"ASK", 19},
    {"ASK CONTINUE", 20},
    {"WRITE", 23},
    {"STOP", 27},
    {"CLEAR", 28},
    {"DO", 29},
    {"WRITE VALUE", 30},
    {"OPEN SEGMENT", 31},
    {"loop step", 35},
    {"RUN external", 40},
    {"END", 50},
    {"SELECT IF", 52},
    {"WRITE or INPUT DISK", 53},
};

// The number a table of {name, number} rows gives `name`; false when none.
template <class Row, std::size_t N, class Number>
bool FindByName(const Row (&rows)[N], std::string_view name, Number* number) {
    for (const auto& [row_name, row_number] : rows) {
        if (name != row_name) continue;
        *number = static_cast<Number>(row_number);
        return true;
    }
    return false;
}

inline std::int32_t StatementCodeOf(std::string_view name) {
    std::int32_t code = 0;
    if (!FindByName(kStatementCodes, name, &code)) ADD_FAILURE() << "no statement code " << name;
    return code;
}

// An interpreter opcode by its name in runtime/vm/opcodes.h, or an engine
// call's by its engine's name (engine_table.h).
inline std::uint8_t OpcodeOf(std::string_view name) {
    for (const VmOpcodeRow& row : kVmOpcodeTable)
        if (row.name == name) return static_cast<std::uint8_t>(row.opcode);
    std::uint8_t op = VmOpcode("invalid");
    if (!FindByName(kEngineSlotNames, name, &op) && !FindByName(kEnginesNotOperational, name, &op))
        ADD_FAILURE() << "no opcode named " << name;
    return op;
}

// The bytes of a byte-code record, stated by name:
//   ByteCode().Op("push word").Word(7).Op("EngMth").Byte(41)
class ByteCode {
  public:
    ByteCode& Op(std::string_view name) { return Byte(OpcodeOf(name)); }
    ByteCode& Byte(std::uint8_t b) {
        bytes_.push_back(static_cast<char>(b));
        return *this;
    }
    // A code word: four bytes, little-endian.
    ByteCode& Word(std::int32_t w) {
        for (int i = 0; i < 4; ++i)
            Byte(static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * i)));
        return *this;
    }
    // A single-precision real as a code word (opcode 27).
    ByteCode& Single(float f) {
        std::int32_t w;
        std::memcpy(&w, &f, sizeof w);
        return Word(w);
    }
    // A signed 16-bit code offset (opcode 129).
    ByteCode& Half(std::int16_t h) {
        const auto u = static_cast<std::uint16_t>(h);
        return Byte(static_cast<std::uint8_t>(u & 0xFF)).Byte(static_cast<std::uint8_t>(u >> 8));
    }
    // An inline text: its length byte, then its characters.
    ByteCode& Text(std::string_view t) {
        Byte(static_cast<std::uint8_t>(t.size()));
        bytes_.append(t);
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// Writes code words at the code buffer's top.
class Code {
  public:
    // A word; its index.
    std::uint32_t Word(std::int32_t w) {
        WordArea& c = Rt().code;
        EXPECT_LT(c.used, c.capacity) << "code buffer full";
        const std::uint32_t at = c.used++;
        AreaPut(c, at, w);
        return at;
    }
    std::uint32_t Words(std::initializer_list<std::int32_t> words) {
        std::uint32_t first = Rt().code.used;
        for (std::int32_t w : words)
            Word(w);
        return first;
    }
    // A counted text: its byte length, then its words.
    std::uint32_t Text(std::string_view text) {
        const std::uint32_t at = Word(static_cast<std::int32_t>(text.size()));
        for (std::int32_t w : TextWords(text))
            Word(w);
        return at;
    }
    // A statement whose operands are a count and that many symbol indices
    // (READ DISK, WRITE DISK; 0 for an omitted item).
    std::uint32_t Statement(std::string_view name, std::initializer_list<std::uint32_t> symbols) {
        const std::uint32_t at = Word(StatementCodeOf(name));
        Word(static_cast<std::int32_t>(symbols.size()));
        for (std::uint32_t s : symbols)
            Word(static_cast<std::int32_t>(s));
        return at;
    }
    // A byte-code statement: code 11, then the bytes four to a word from the
    // first byte of word 1, ended by the byte 120.
    std::uint32_t Statement(const rtasm::ByteCode& code) {
        const std::uint32_t at = Word(StatementCodeOf("byte code"));
        for (std::int32_t w : TextWords(code.bytes() + static_cast<char>(120)))
            Word(w);
        return at;
    }

    // Operand blocks, as the operand access reads them:
    // a single-precision literal (kind 0, then its bits);
    std::uint32_t Literal(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return Words({0, static_cast<std::int32_t>(bits)});
    }
    // a text literal (kind 5, its byte length, its words; an empty text
    // keeps one word);
    std::uint32_t TextLiteral(std::string_view text) {
        const std::uint32_t at = Word(5);
        Text(text);
        if (text.empty()) Word(0);
        return at;
    }
    // a cell of the symbol table (kinds 1, 2, 3, 8, 9);
    std::uint32_t Cell(std::int32_t kind, std::int32_t index) { return Words({kind, index}); }
    // a variable: its symbol, the element offset, one subscript term a
    // dimension of the odometer, extra pairs, and the closing 0;
    std::uint32_t Variable(std::uint32_t symbol, std::int32_t offset,
                           std::initializer_list<std::int32_t> subscripts = {},
                           std::initializer_list<std::int32_t> pairs = {}) {
        const std::uint32_t at = Words({static_cast<std::int32_t>(symbol), offset});
        for (std::int32_t w : subscripts)
            Word(w);
        for (std::int32_t w : pairs)
            Word(w);
        Word(0);
        return at;
    }
    // an element descriptor (kind 4) with its terms;
    std::uint32_t Descriptor(std::int32_t type, std::int32_t base, std::int32_t limit,
                             std::initializer_list<std::int32_t> subscripts = {}) {
        const std::uint32_t at = Words({4, type, base, limit});
        for (std::int32_t w : subscripts)
            Word(w);
        Word(0);
        return at;
    }
    // an odometer dimension's element number (kind 6) or a field of the
    // current record (kind 7).
    std::uint32_t Dimension(std::int32_t d) { return Words({6, d}); }
    std::uint32_t Field(std::int32_t w) { return Words({7, w}); }
};

// ---- Operand stacks -------------------------------------------------------

struct Word {
    std::int32_t value;
};
struct Text {
    std::string chars = {};
};
using Operand = std::variant<Word, Text>;

// Lays operands out as the interpreter leaves them for an engine: the stack
// sits in the value area above its used words and ends 1000 bytes above
// them; the operands, listed in reading order (the first at the stack
// pointer), are the last ones pushed. Gives the stack pointer.
inline std::uint32_t Operands(const std::vector<Operand>& reading_order) {
    Runtime& rt = Rt();
    const std::uint32_t base = rt.values.Offset(rt.values.used, 250);
    EXPECT_NE(base, 0u) << "no room for an operand stack";
    rt.stack_end = base + 1000;
    std::uint32_t size = 0;
    for (const Operand& op : reading_order)
        size += std::holds_alternative<Word>(op)
                    ? 4
                    : static_cast<std::uint32_t>(std::get<Text>(op).chars.size()) + 5;
    std::uint32_t at = rt.stack_end - size;
    const std::uint32_t sp = at;
    for (const Operand& op : reading_order) {
        if (const Word* w = std::get_if<Word>(&op)) {
            rt.arena.Put32(at, static_cast<std::uint32_t>(w->value));
            at += 4;
        } else {
            const std::string& t = std::get<Text>(op).chars;
            rt.arena.Put32(at, static_cast<std::uint32_t>(t.size()));
            std::uint8_t* p = rt.arena.At(at + 4, static_cast<std::uint32_t>(t.size()) + 1);
            std::memcpy(p, t.data(), t.size());
            p[t.size()] = 0;
            at += static_cast<std::uint32_t>(t.size()) + 5;
        }
    }
    return sp;
}
inline std::uint32_t Operands(std::initializer_list<Operand> reading_order) {
    return Operands(std::vector<Operand>(reading_order));
}

// ---- Block files ----------------------------------------------------------

struct SetObject {
    std::string name = {};
    std::int32_t number = 0;
    std::int32_t elements = 0;
    std::vector<std::int32_t> links = {};  // up to 4 sub-object names or -numbers
    std::string text = {};
};

struct VariableObject {
    std::string name = {};
    std::int32_t number = 0;
    std::int32_t type = -1;
    std::vector<std::int32_t> extents = {};  // dimension sizes
    std::vector<std::int32_t> data = {};     // its data words (the size)
    std::string text = {};
    bool display = false;  // the optional part
    std::int32_t width = 0;
    std::int32_t decimals = 0;
    std::vector<std::int32_t> sets = {};  // per dimension: a set's name, or -size
    bool first_format = false;            // d + 1 in word 5, no optional part
};

// Builds a block file of named objects in block unit `unit` through the
// runtime's own unit and B-tree operations: the header first, each object's
// data and record appended, then the indexes and the header's roots.
class BlockFile {
  public:
    explicit BlockFile(int unit, bool numbered = true) : unit_(unit), numbered_(numbered) {
        std::vector<std::int32_t> header(unithdr::kWords, 0);
        header[unithdr::kFormat] = numbered ? 2 : 0;
        std::uint32_t pos;
        EXPECT_EQ(UnitAppendWords(unit_, header.data(), unithdr::kWords, &pos), 0);
        EXPECT_EQ(pos, 0u);
    }

    // Appends a set's record; its word position.
    std::uint32_t Set(const SetObject& s) {
        std::vector<std::int32_t> r = {0, 0, s.elements, 0, 0, 0, 0};
        for (std::size_t i = 0; i < s.links.size() && i < 4; ++i)
            r[3 + i] = s.links[i];
        AppendText(r, s.text);
        return Finish(r, s.name, s.number);
    }

    // Appends a variable's data and record; the record's word position.
    std::uint32_t Variable(const VariableObject& v) {
        std::uint32_t data = 0;
        EXPECT_EQ(UnitAppendWords(unit_, v.data.data(), static_cast<int>(v.data.size()), &data), 0);
        const auto d = static_cast<std::int32_t>(v.extents.size());
        std::vector<std::int32_t> r = {0, static_cast<std::int32_t>(v.data.size()), v.type,
                                       static_cast<std::int32_t>(data)};
        if (v.first_format) {
            r.push_back(0);
            r.push_back(d + 1);
        } else {
            r.push_back(d + 1);
            r.push_back(v.type > 0 ? (v.type - 1) / 4 + 1 : 1);
        }
        r.insert(r.end(), v.extents.begin(), v.extents.end());
        AppendText(r, v.text);
        if (v.display) {
            r.push_back(v.width);
            r.push_back(v.decimals);
            r.insert(r.end(), v.sets.begin(), v.sets.end());
        }
        return Finish(r, v.name, v.number);
    }

    // Appends raw record words (length word included); its word position.
    std::uint32_t Raw(const std::vector<std::int32_t>& record) {
        std::uint32_t pos = 0;
        EXPECT_EQ(UnitAppendWords(unit_, record.data(), static_cast<int>(record.size()), &pos), 0);
        return pos;
    }

    // Indexes `position` under a name (and number) of its own choosing.
    void Index(std::string_view name, std::int32_t number, std::uint32_t position) {
        std::int32_t key = Name(name);
        EXPECT_EQ(BTreeInsert(unit_, &key, -2, &name_root_, static_cast<std::int32_t>(position)),
                  0);
        if (numbered_ && number > 0) {
            EXPECT_EQ(
                BTreeInsert(unit_, &number, -1, &number_root_, static_cast<std::int32_t>(position)),
                0);
            if (number > highest_) highest_ = number;
        }
    }

    // Writes the header's roots.
    void Finish() {
        std::int32_t header[unithdr::kWords] = {};
        header[unithdr::kFormat] = numbered_ ? 2 : 0;
        header[numbered_ ? unithdr::kNameRoot : unithdr::kFirstNameRoot] =
            static_cast<std::int32_t>(name_root_);
        header[unithdr::kNumberRoot] = numbered_ ? static_cast<std::int32_t>(number_root_) : 0;
        header[unithdr::kHighestNumber] = highest_;
        EXPECT_EQ(UnitWriteWords(unit_, header, unithdr::kWords, 0), 0);
    }

  private:
    static void AppendText(std::vector<std::int32_t>& r, const std::string& text) {
        r.push_back(static_cast<std::int32_t>(text.size()));
        for (std::int32_t w : TextWords(text))
            r.push_back(w);
    }

    std::uint32_t Finish(std::vector<std::int32_t>& r, const std::string& name,
                         std::int32_t number) {
        r.push_back(Name(name));
        r.push_back(-number);
        r[0] = static_cast<std::int32_t>(r.size());
        const std::uint32_t pos = Raw(r);
        Index(name, number, pos);
        return pos;
    }

    int unit_;
    bool numbered_;
    std::uint32_t name_root_ = 0;
    std::uint32_t number_root_ = 0;
    std::int32_t highest_ = 0;
};

}  // namespace rtasm
