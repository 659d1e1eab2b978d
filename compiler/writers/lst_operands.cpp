// The operands inside statements, back to source: texts, numbers,
// variables with their subscripts, value lists and symbol lists.
#include "compiler/writers/lst_statement.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/statements/value_list_compiler.h"
#include "compiler/writers/lst_internal.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/vars/var_storage.h"
#include "runtime/vm/job_codes.h"

namespace lst {

// Decodes the operands of compiled statements into source text, taking words one after another
// through a shared CodeReader. Each routine must consume exactly the words of its operand, since
// the next one starts wherever the reader stands. ValueList drives the rest: it handles its own
// item codes and hands other words to Operand, which passes variables on to ListVariable. Damage
// shows in two ways, the reader's bad flag and the error argument, and the text returned counts
// only when neither is set.
std::int32_t CodeReader::Peek(std::uint32_t ahead) {
    std::int32_t w = 0;
    const Runtime& rt = Rt();
    if (at + ahead >= rt.code.capacity || !AreaGet(rt.code, at + ahead, &w)) {
        bad = true;
        return 0;
    }
    return w;
}

std::int32_t CodeReader::Next() {
    const std::int32_t w = Peek();
    // The index moves on even after a failed read. Since bad stays set, a caller can read several
    // words and test once, and ValueList can step back by exactly one.
    ++at;
    return w;
}

std::string PackedText(std::uint32_t name) {
    char buffer[kPackedNameTextMax + 1];
    const int n = DecodePackedName(buffer, name);
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string SymbolName(std::int32_t symbol) {
    // Symbol indexes start at 10; smaller values are reported in the text rather than looked up.
    if (symbol < 10) return "BADSYM(" + std::to_string(symbol) + ")";
    return PackedText(static_cast<std::uint32_t>(SymName(static_cast<std::uint32_t>(symbol))));
}

std::string Keyword(std::uint32_t name) {
    std::string s = PackedText(name);
    NameCaseConvert(s.data(), static_cast<int>(s.size()), true);
    return s;
}

std::string Quoted(const char* text, std::size_t length) {
    std::string s = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '"' || text[i] == '\\') s.push_back('\\');
        s.push_back(text[i]);
    }
    s.push_back('"');
    return s;
}

// Whole numbers below ten million in size are written as integers. Other values are tried with 1
// to 9 significant digits until one reads back exactly, so the single nearest to 0.1 comes out as
// 0.1 at the first try.
std::string RealText(std::int32_t bits) {
    float f = 0;
    std::memcpy(&f, &bits, 4);
    char text[48];
    if (f == static_cast<float>(static_cast<std::int32_t>(f)) && f > -1e7f && f < 1e7f &&
        bits != INT32_MIN) {  // -0 keeps its sign below
        std::snprintf(text, sizeof text, "%d", static_cast<int>(f));
        return text;
    }
    // Nine significant digits are enough to tell any two finite singles apart.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(f));
        const float back = std::strtof(text, nullptr);
        std::int32_t again = 0;
        std::memcpy(&again, &back, 4);
        // Compares bits rather than values, because 0 and -0 are equal as floats.
        if (again == bits) return text;
    }
    return text;
}

namespace {

// The bytes of n characters packed four to a word from the reader.
std::string ListTextBytes(CodeReader& r, std::int32_t n) {
    std::string s;
    // An overlong count marks the reader bad before anything is read, so the loop does not run.
    if (n > kLstTextMax) r.bad = true;
    // Whole words are consumed even for a partial last one: 5 characters take two words and use
    // one byte of the second.
    for (std::int32_t i = 0; i < n && !r.bad; i += 4) {
        const auto w = static_cast<std::uint32_t>(r.Next());
        for (int k = 0; k < 4 && i + k < n; ++k)
            s.push_back(static_cast<char>(w >> (8 * k) & 0xff));
    }
    return s;
}

// What ListVariable works out for one dimension. A dimension is left out, subscripted by a
// variable, or given as an element number found in the offset.
struct ListDimension {
    std::int32_t set = 0;
    std::int64_t stride = 0;  // in words
    std::int64_t elements = 0;
    bool taken_by_default = false;  // a repeat's term or the set's current member
    std::int32_t index_variable = 0;
};

// A variable's operand: [variable][offset][`repeats` terms][pairs][0]. The
// given elements are read back out of the offset; a dimension left to a
// repeat or to its set's current member has a term or a (-set, stride)
// pair and is written by nothing.
std::string ListVariable(CodeReader& r, int repeats, int* error) {
    const std::int32_t var = r.Next();
    std::int64_t offset = r.Next();
    std::vector<std::int32_t> terms;
    // One term is stored for each set of the enclosing repeats, so a wrong count would shift every
    // later read.
    for (int i = 0; i < repeats; ++i)
        terms.push_back(r.Next());
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    // The list ends at a first word of 0, so no stored pair begins with 0. That lets the matching
    // below use 0 to mark a pair as used.
    while (!r.bad && r.Peek() != 0) {
        const std::int32_t a = r.Next();
        pairs.emplace_back(a, r.Next());
    }
    r.Next();
    std::string s = SymbolName(var);
    const auto v = static_cast<std::uint32_t>(var);
    const int dims = std::max(VarDims(v), 0);
    std::vector<ListDimension> d(static_cast<std::size_t>(dims));
    std::int64_t stride = ValueWords(VarTypeCode(v));
    for (ListDimension& dim : d) {
        dim.set = VarDimension(v, static_cast<int>(&dim - d.data()));
        dim.stride = stride;
        const std::int32_t capacity =
            dim.set >= 10 ? SetCapacity(static_cast<std::uint32_t>(dim.set)) : 0;
        dim.elements = capacity > 0 ? capacity : DimensionElements(dim.set);
        // The first dimension varies fastest. An empty one counts as a single element, so it
        // cannot turn the later strides into 0.
        stride *= std::max<std::int64_t>(dim.elements, 1);
        // Terms are matched to dimensions by stride alone. Dimensions can share a stride when one
        // has a single element, so a used term is cleared and the break leaves an equal one for
        // the next dimension.
        for (std::int32_t& t : terms) {
            if (t != 0 && t == dim.stride) {
                dim.taken_by_default = true;
                t = 0;
                break;
            }
        }
        for (auto& [a, b] : pairs) {
            if (a == -dim.set && b == dim.stride) {
                dim.taken_by_default = true;
                a = 0;
                break;
            }
            // A subscript variable is stored as its symbol times kIndexVariableScale, negated,
            // with the stride scaled and negated as well. Both words must fit before the symbol is
            // divided back out.
            if (a < 0 && a % kIndexVariableScale == 0 && b == -dim.stride * kIndexStrideScale) {
                dim.index_variable = -a / kIndexVariableScale;
                a = 0;
                break;
            }
        }
    }
    std::vector<std::string> subscripts;
    bool defaults = false;
    for (const ListDimension& dim : d) {
        if (dim.taken_by_default) {
            defaults = true;
            continue;
        }
        // Subscripts are written by position with no placeholder for an omitted one, so only
        // trailing dimensions can be left out.
        if (defaults) *error = kErrCannotList;  // a given element behind a default one
        if (dim.index_variable != 0) {
            subscripts.push_back(SymbolName(dim.index_variable));
            continue;
        }
        // With one-word values in dimensions of 3 and 4 the strides are 1 and 3. Offset 7 gives 7
        // % 3 = 1, written 2, leaving 6; then 6 / 3 % 4 = 2, written 3, leaving 0.
        const std::int64_t e = dim.elements > 0 ? offset / dim.stride % dim.elements : 0;
        subscripts.push_back(std::to_string(e + 1));
        offset -= e * dim.stride;
    }
    // A remainder means the offset lies outside the dimensions: in that 3 by 4 variable, offset 12
    // gives element 0 twice and 12 stays over.
    if (offset != 0) *error = kErrListElement;
    for (const auto& [a, b] : pairs)
        if (a != 0) *error = kErrCannotList;
    if (!subscripts.empty()) {
        s += "(";
        for (std::size_t i = 0; i < subscripts.size(); ++i)
            s += (i == 0 ? "" : ", ") + subscripts[i];
        s += ")";
    }
    return s;
}

// "\" width [":" decimals | ":E"] of a format word.
std::string FormatText(std::int32_t f, int* error) {
    if (f <= 0 || f >= 65536) {
        *error = kErrCannotList;
        return "";
    }
    // The low byte holds the decimals plus one and the byte above it the width. 2051 is 8 * 256 +
    // 3 and gives \8:2; 2048 has no decimals part and gives \8.
    const std::int32_t decimals = (f & 0xff) - 1;
    std::string s = "\\" + std::to_string(f >> 8 & 0xff);
    if (decimals == kExponentDecimals) return s + ":E";
    if (decimals >= 0) s += ":" + std::to_string(decimals);
    return s;
}

}  // namespace

std::string TextOperand(CodeReader& r) {
    const std::int32_t n = r.Next();
    if (n <= 0) {
        const std::int32_t symbol = r.Next();
        r.Next();
        return "=" + SymbolName(symbol);
    }
    const std::string text = ListTextBytes(r, n);
    // A NUL inside, or no closing zero word: words that no source text
    // compiled to.
    if (r.Next() != 0 || text.find('\0') != std::string::npos) r.bad = true;
    return Quoted(text.data(), text.size());
}

// The first word is only peeked at, because for a variable it is the symbol that ListVariable
// reads itself.
std::string Operand(CodeReader& r, int repeats, int* error) {
    const std::int32_t kind = r.Peek();
    if (kind >= 10) return ListVariable(r, repeats, error);
    r.Next();
    if (kind == 0) return RealText(r.Next());
    if (kind == 5) {
        const std::int32_t n = r.Next();
        // An empty text still has one word after its count, which must be skipped.
        if (n <= 0) {
            r.Next();
            return "\"\"";
        }
        const std::string text = ListTextBytes(r, n);
        return Quoted(text.data(), text.size());
    }
    *error = kErrCannotList;
    return "";
}

std::string ValueList(CodeReader& r, int* error) {
    std::string s = "(";
    std::vector<int> repeats;  // the sets of each open repeat
    // The sum over all open repeats, which is the number of terms each variable inside carries: a
    // repeat of 2 sets within one of 1 set makes 3.
    int sets = 0;
    bool first = true;
    for (;;) {
        const std::int32_t item = r.Next();
        // The error left by the previous item is caught here, so it must be 0 on entry, and
        // whatever it was, the caller gets kErrCannotList.
        if (r.bad || *error != 0) {
            *error = kErrCannotList;
            return s;
        }
        if (item == vlist::kEnd) break;
        if (!first) s += ", ";
        first = false;
        switch (item) {
            case vlist::kText: {
                const std::int32_t n = r.Next();
                const std::string text = ListTextBytes(r, std::max(n, 0));
                s += Quoted(text.data(), text.size());
                break;
            }
            case vlist::kLineEnd:
                s += "/";
                break;
            case vlist::kPage:
                s += "PAGE";
                break;
            case vlist::kRepeat: {
                const std::int32_t n = r.Next();
                if (n < 1 || n > 16) {
                    *error = kErrCannotList;
                    return s;
                }
                s += "REPEAT" + SymbolList(r, n);
                repeats.push_back(n);
                sets += n;
                break;
            }
            case vlist::kRepeatEnd:
                if (repeats.empty()) {
                    *error = kErrCannotList;
                    return s;
                }
                sets -= repeats.back();
                repeats.pop_back();
                s += "END";
                break;
            case vlist::kColumn:
                s += "COLUMN(" + std::to_string(r.Next()) + ")";
                break;
            case vlist::kElement:
                s += "ELEMENT(" + SymbolName(r.Next()) + ")";
                break;
            case vlist::kNoBreak:
                s += "NOBREAK";
                break;
            case vlist::kLabel: {
                std::int32_t style = -1;
                // The style is optional. A word from 0 up to kLabelStyles is taken as one; any
                // other is already the label's symbol.
                if (r.Peek() >= 0 && r.Peek() < vlist::kLabelStyles) style = r.Next();
                s += "LABEL(" + SymbolName(r.Next());
                if (style >= 0) s += ", " + std::to_string(style);
                s += ")";
                break;
            }
            default:
                // The word just read belongs to the operand, so the reader steps back for Operand
                // to see it.
                --r.at;
                s += Operand(r, sets, error);
                // Pairs may follow the operand directly. Only format pairs have a source form;
                // another kind sets the error but its two words are still consumed.
                while (!r.bad && r.Peek() <= vlist::kFirstPair) {
                    if (r.Next() != vlist::kFormatPair) *error = kErrCannotList;
                    s += FormatText(r.Next(), error);
                }
                break;
        }
    }
    // An end word inside an open repeat leaves an END missing.
    if (!repeats.empty()) *error = kErrCannotList;
    return s + ")";
}

std::string SymbolList(CodeReader& r, std::int32_t count) {
    std::string s = "(";
    for (std::int32_t i = 0; i < count && !r.bad; ++i) {
        const std::int32_t w = r.Next();
        s += i == 0 ? "" : ", ";
        // The sign is dropped, so -23 and 23 both give the name of symbol 23.
        s += w == 0 ? "*" : SymbolName(w < 0 ? -w : w);
    }
    return s + ")";
}

}  // namespace lst
