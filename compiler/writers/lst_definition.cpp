// A program's definitions back to DEFINE groups (lst_statement.h).
#include "compiler/writers/lst_statement.h"

#include <cstdint>
#include <string>

#include "compiler/writers/emit_core.h"
#include "compiler/writers/lst_internal.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"

namespace lst {
namespace {

// Turns the definitions held in the symbol table back into DEFINE text, working from ten chains
// whose heads sit in the code area. Definition copies the heads and keeps taking the one with the
// lowest symbol index, so the ten chains merge into one sequence, and neighbours of one kind share
// a DEFINE group. A procedure closes the open group and becomes a block of its own, its body
// written by LstBody or, equation by equation, by LstStatement. Relations have no lines until the
// end, when the set chain is walked again. Lower routines return an error code, and the outer ones
// also store it in Rt().error.
constexpr int kChains = 10;              // definition chains, kinds 1-10
constexpr std::uint32_t kChainWord = 9;  // chain k's head is code word 9 + k
constexpr int kKindSet = 1;
constexpr int kKindVariable = 2;
constexpr int kKindTable = 3;
constexpr int kKindProcedure = 5;
constexpr int kKindFile = 6;
constexpr int kKindParameter = 7;
constexpr int kKindFunction = 4;
constexpr int kKindMenu = 9;
constexpr int kKindWindow = 10;
constexpr std::int32_t kTypeWidth = 8;  // the element size a DEFINE gives every type but String
constexpr int kSymbolWords = 1 << 20;   // a chain longer than this loops

// Indexed by kind, so the order has to match the kKind constants; entry 0 is a filler because
// kinds start at 1.
const char* const kKindNames[kChains + 1] = {"",         "SET",       "VARIABLE", "TABLE",
                                             "FUNCTION", "PROCEDURE", "FILE",     "PARAMETER",
                                             "RELATION", "MENU",      "WINDOW"};
// Indexed by a file's kind word, 0 to 3; SymbolLine leaves TYPE out for other values.
const char* const kFileKinds[] = {"ARRAY", "RANDOM", "TEXT", "INVERTED"};
// In the order of the four relation words that start at kSetFirstRelation.
const char* const kRelations[] = {"TIME", "ROW", "COLUMN", "KEY"};

std::int32_t DefCodeWord(std::uint32_t i) {
    std::int32_t w = 0;
    AreaGet(Rt().code, i, &w);
    return w;
}

void DefLine(int level, const std::string& text) {
    EmitIndent(level);
    EmitAppend(text);
    EmitFlushLine();
}

void CloseGroup() {
    DefLine(0, "END");
    EmitFlushLine();
    EmitFlushLine();
}

// ", "text"" of a description record, nothing without one.
std::string Description(std::int32_t record) {
    // Word 0 of the record is the length in characters and the text starts at word 1. A length
    // outside 1 to 4096 yields no description at all.
    if (record <= 0) return "";
    const std::int32_t n = SymWord(static_cast<std::uint32_t>(record), 0);
    if (n <= 0 || n > 4096) return "";
    std::string text;
    // i counts characters, four to a word with the lowest byte first: for n = 6, i = 0 takes all
    // of word 1 and i = 4 takes two characters of word 2.
    for (std::int32_t i = 0; i < n; i += 4) {
        const auto w =
            static_cast<std::uint32_t>(SymWord(static_cast<std::uint32_t>(record), 1 + i / 4));
        for (int k = 0; k < 4 && i + k < n; ++k)
            text.push_back(static_cast<char>(w >> (8 * k) & 0xff));
    }
    return ", " + Quoted(text.data(), text.size());
}

// LstTypeName can only append to the emitter's current line, so that line is set aside, the name
// is built in its place and taken out, and the line is put back. Callers can therefore use this in
// the middle of a line.
std::string TypeText(std::int32_t code, std::int32_t size, std::int32_t extra) {
    std::string before = std::move(Cs().emit.line);
    // A moved-from string has no guaranteed content, so it is emptied before the type name is
    // appended.
    Cs().emit.line.clear();
    LstTypeName(code, size, extra);
    std::string s = std::move(Cs().emit.line);
    Cs().emit.line = std::move(before);
    return s;
}

// name[(dim, ...)][, TYPE=t][, DISK(file,key)][, "description"]
std::string VariableLine(std::uint32_t v) {
    std::string s = SymbolName(static_cast<std::int32_t>(v));
    // Without a positive size there are no dimensions, type or link to read, only the name with an
    // asterisk.
    if (VarSize(v) <= 0) return s + "*";
    const int dims = VarDims(v);
    for (int d = 0; d < dims && d < 16; ++d) {
        const std::int32_t dim = VarDimension(v, d);
        s += d == 0 ? "(" : ", ";
        // A negative dimension is a plain element count, so -12 is written as 12; others are
        // symbols and are written by name. The widening keeps the negation from overflowing.
        s += dim < 0 ? std::to_string(-static_cast<std::int64_t>(dim)) : SymbolName(dim);
    }
    if (dims > 0) s += ")";
    if (const std::int32_t type = VarTypeRecord(v); type > 0) {
        const auto t = static_cast<std::uint32_t>(type);
        s += ", TYPE=" + TypeText(SymWord(t, symw::kTypeCode), SymWord(t, symw::kTypeSize),
                                  SymWord(t, symw::kTypeDecimals));
    }
    if (const std::int32_t link = VarFileLink(v); link != 0) {
        const std::uint32_t l = SymIndex(link);
        const std::int32_t file = SymWord(l, symw::kLinkFile);
        const auto key = static_cast<std::uint32_t>(SymWord(l, symw::kLinkObject));
        const std::int32_t number = PackedNameNumber(key);
        // File values below 10 are not symbol indexes and are written as numbers. The key is
        // written as a number when its packed name stands for a nonzero one, else as a name.
        s += ", DISK(" + (file >= 10 ? SymbolName(file) : std::to_string(file)) + "," +
             (number != 0 ? std::to_string(number) : PackedText(key)) + ")";
    }
    return s + Description(VarAliasNext(v));
}

std::string SymbolLine(int kind, std::uint32_t s) {
    const std::string name = SymbolName(static_cast<std::int32_t>(s));
    switch (kind) {
        case kKindSet:
            return name + "(" + std::to_string(SetElements(s)) + ")" +
                   Description(SymWord(s, symw::kSetDescription));
        case kKindVariable:
        case kKindTable:
        case kKindParameter:
            return VariableLine(s);
        case kKindFile: {
            const std::int32_t k = SymWord(s, symw::kFileKind);
            std::string line = name;
            if (k >= 0 && k <= 3) line += std::string(", TYPE=") + kFileKinds[k];
            if (const std::int32_t record = SymWord(s, symw::kFileRecordVariable); record >= 10)
                line += ", RECORD=" + SymbolName(record);
            // A file keeps its description at the same word as a set does.
            return line + Description(SymWord(s, symw::kSetDescription));
        }
        default:
            return name;
    }
}

// An EQUATIONS procedure: its unknowns' line, then each equation of its
// chain (a link word before each), END.
int ListEquations(std::uint32_t p, std::uint32_t unknowns) {
    DefLine(0, "DEFINE PROCEDURE " + SymbolName(static_cast<std::int32_t>(p)) + ", EQUATIONS");
    DefLine(1, "DEFINE PARAMETER " + VariableLine(unknowns));
    std::int32_t link = SymWord(p, symw::kProcEntry);
    // Each link word holds the index of the next link, and links must rise, which keeps the walk
    // from looping. With links 100, 120 and then 0, the equation at 101 is listed, and the word at
    // 120 ends the walk.
    for (std::int32_t next;
         link > 0 && (next = DefCodeWord(static_cast<std::uint32_t>(link))) > link; link = next) {
        auto index = static_cast<std::uint32_t>(link) + 1;
        if (const int e = LstStatement(&index, 1); e != 0) return e;
    }
    DefLine(0, "END");
    return 0;
}

// A procedure: its parameters, its body, END.
int ListProcedure(std::uint32_t p) {
    const std::int32_t unknowns = SymWord(p, symw::kProcUnknowns);
    // Both the kind and a real unknowns symbol are needed for the EQUATIONS form; otherwise the
    // procedure is listed as an ordinary one.
    if (SymWord(p, symw::kProcKind) == kProcEquations && unknowns >= 10)
        return ListEquations(p, static_cast<std::uint32_t>(unknowns));
    DefLine(0, "DEFINE PROCEDURE " + SymbolName(static_cast<std::int32_t>(p)));
    std::int32_t parameter = SymWord(p, symw::kProcParameterChain);
    if (parameter >= 10) {
        DefLine(1, "DEFINE PARAMETER");
        for (int n = 0; parameter >= 10 && n < kSymbolWords; ++n) {
            DefLine(2, VariableLine(static_cast<std::uint32_t>(parameter)));
            parameter = SymChainNext(static_cast<std::uint32_t>(parameter));
        }
        DefLine(1, "END");
    }
    auto index = static_cast<std::uint32_t>(SymWord(p, symw::kProcEntry));
    if (const int e = LstBody(&index, 1); e != 0) return e;
    DefLine(0, "END");
    return 0;
}

// Relations are not symbols on this walk but four words inside each set, where 0 means none. The
// header is written at the first one found, so a program without relations gets no empty group.
int ListRelations() {
    bool open = false;
    std::int32_t set = DefCodeWord(kChainWord + kKindSet);
    for (int n = 0; set >= 10 && n < kSymbolWords; ++n) {
        const auto s = static_cast<std::uint32_t>(set);
        for (int r = 0; r < 4; ++r) {
            const std::int32_t related = SymWord(s, symw::kSetFirstRelation + r);
            if (related == 0) continue;
            if (!open) DefLine(0, "DEFINE RELATION");
            open = true;
            DefLine(1, std::string(kRelations[r]) + "(" + SymbolName(set) + ", " +
                           SymbolName(related) + ")");
        }
        set = SymChainNext(s);
    }
    if (open) CloseGroup();
    return 0;
}

int Fail(int error) {
    Rt().error = error;
    return error;
}

// Stops at the first error. When given, between is asked about each symbol that is not skipped,
// and its write runs only after the open group has been closed.
int Definition(const LstBetween* between) {
    std::int32_t heads[kChains + 1] = {};
    for (int k = 1; k <= kChains; ++k)
        heads[k] = DefCodeWord(kChainWord + static_cast<std::uint32_t>(k));
    int group = 0;  // the kind of the open group, 0 none
    for (int steps = 0; steps < kSymbolWords; ++steps) {
        int kind = 0;
        // Heads below 10 mark a finished chain. With heads 40 for sets and 25 for variables, the
        // variable goes first; if its chain moves on to 50, the set at 40 is next.
        for (int k = 1; k <= kChains; ++k)
            if (heads[k] >= 10 && (kind == 0 || heads[k] < heads[kind])) kind = k;
        if (kind == 0) break;
        const auto s = static_cast<std::uint32_t>(heads[kind]);
        // The chain moves on before any of the continues below, or a skipped symbol would be
        // picked again.
        heads[kind] = SymChainNext(s);
        // A datasource's procedure or method (kind word minus its handle, 2
        // or more) is written inside its datasource by the interface source
        // emitter; kind -1 is a procedure of the program's own.
        if (kind == kKindProcedure && SymWord(s, symw::kProcKind) < -1) continue;
        if (between != nullptr && between->due(s, kind)) {
            if (group != 0) CloseGroup();
            group = 0;
            between->write(s, kind);
        }
        if (kind == kKindProcedure) {
            if (group != 0) CloseGroup();
            group = 0;
            if (const int e = ListProcedure(s); e != 0) return Fail(e);
            EmitFlushLine();
            EmitFlushLine();
            continue;
        }
        if (kind != group) {
            if (group != 0) CloseGroup();
            DefLine(0, std::string("DEFINE ") + kKindNames[kind]);
            group = kind;
        }
        // The name is written before the kind is checked, so a listing that stops at a function,
        // menu or window ends just after its name.
        DefLine(1, SymbolLine(kind, s));
        // A function's breakpoints, a menu's pages and a window's frame
        // have no line here: named, they would not compile back.
        if (kind == kKindFunction || kind == kKindMenu || kind == kKindWindow)
            return Fail(kErrCannotList);
    }
    if (group != 0) CloseGroup();
    return ListRelations();
}

}  // namespace
}  // namespace lst

void LstTypeName(std::int32_t code, std::int32_t size, std::int32_t extra) {
    using lst::kTypeWidth;
    // Indexed by the negated code: 0 is Real, -1 Integer, -13 Variable. An empty entry has no name
    // here, so -11 is written as Type-11.
    static const char* const kNames[] = {"Real",   "Integer", "Code", "Money",        "Date",
                                         "Double", "DataSet", "",     "ConstantList", "Screen",
                                         "Bitmap", "",        "",     "Variable"};
    if (code >= 1) {
        EmitAppend("String(" + std::to_string(code) + ")");
        return;
    }
    // An Integer whose extra word is a symbol is written under that symbol's name. Clearing extra
    // keeps the index from being printed as an argument and lets the usual size be left out below.
    if (code == -1 && extra >= 11) {
        EmitAppend(lst::SymbolName(extra));
        extra = 0;
    } else if (code == -7) {
        EmitAppend(extra >= 10 ? lst::SymbolName(extra) : "DataType");
        return;
    } else if (code < -13 || kNames[-code][0] == 0) {
        EmitAppend("Type" + std::to_string(code));
        return;
    } else {
        EmitAppend(kNames[-code]);
    }
    if (code == -8) return;
    // The element size every DEFINE gives is left out: the name alone
    // defines it again.
    if (size == 0 || (size == kTypeWidth && extra == 0)) return;
    // Codes 0 and -5 show the second argument even when it is 0: code 0 with size 6 gives
    // Real(6,0), while code -1 with size 6 gives Integer(6).
    std::string args = "(" + std::to_string(size);
    if (code == 0 || code == -5 || extra != 0) args += "," + std::to_string(extra);
    EmitAppend(args + ")");
}

// ListProcedure only returns its error, so it is stored here for callers that list a single
// procedure.
int LstProcedure(std::uint32_t symbol) {
    const int e = lst::ListProcedure(symbol);
    return e == 0 ? 0 : lst::Fail(e);
}

int LstDefinition(const LstBetween* between) {
    return lst::Definition(between);
}
