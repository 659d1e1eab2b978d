#include "compiler/statements/definition_store.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "compiler/expr/expression.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/block_objects.h"
#include "runtime/files/file_units.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/vars/var_storage.h"

namespace {

constexpr int kChainBase = 9;  // code word kind + 9 heads chain `kind`
constexpr int kKindSet = 1;
constexpr int kKindVariable = 2;
constexpr int kKindTable = 3;
constexpr int kKindFunction = 4;
constexpr int kKindProcedure = 5;
constexpr int kKindFile = 6;
constexpr int kKindParameter = 7;
constexpr int kKindRelation = 8;
constexpr int kLastNameKind = 10;
constexpr int kErrNoDimensionSet = 280;
constexpr int kErrNoRoomForPair = 567;
constexpr int kErrNoLinkRoom = 569;
constexpr int kErrStoredSize = 151;
constexpr int kErrStoredType = 152;
constexpr int kErrStoredDimensions = 153;
constexpr int kErrStoredSet = 154;
constexpr int kErrUnitDescription = 716;
constexpr int kErrUnitFull = 771;
constexpr std::int32_t kSecondFormat = 2;  // a new unit's header: named and numbered objects
constexpr int kErrMissingCharacter = 141;
constexpr int kErrNameExpected = 142;
constexpr int kErrWordNotTaken = 143;
constexpr int kErrOpenMissing = 145;
constexpr int kErrCloseMissing = 146;
constexpr int kErrNoSuchSet = 176;
constexpr int kErrNotDefined = 101;
constexpr int kErrNoSuchType = 222;
constexpr int kMaxDims = 8;
constexpr std::int32_t kMaxTextType = 32767;  // bytes of a String(n)
constexpr int kProcedureWords = 9;
constexpr int kBlockWords = 9;
constexpr std::int32_t kDefaultChainPeriod = 16;
constexpr std::int32_t kDefaultWidth = 8;
// Room for any text a line can hold, so that none is cut.
constexpr int kTextWordsMax = kLineBytes / 4 + 2;

// The signed PackedName of a word, as the name tokens carry it.
constexpr std::int32_t Packed(const char* word) {
    return static_cast<std::int32_t>(PackedNameOf(word));
}

DefineState& Def() {
    return Cs().define;
}

bool Failed() {
    return Rt().error != 0;
}

bool Fail(int error) {
    if (Rt().error == 0) RtSetError(error);
    return false;
}

// ---- Tokens ----

void Next() {
    LexNextToken();
}
bool IsSpecial(std::uint32_t code) {
    return Cs().token_kind == kTokSpecial && Cs().token_value == code;
}
bool IsName() {
    return Cs().token_kind == kTokName;
}
bool AtEnd() {
    return Cs().token_kind == kTokNone;
}
std::int32_t NameValue() {
    return static_cast<std::int32_t>(Cs().token_value);
}
// The current token as written on the line, lower case.
std::string Spelling() {
    const Runtime& rt = Rt();
    std::string s;
    for (int i = rt.token_start; i >= 0 && i < rt.scan_position && i < rt.line_length; ++i)
        s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(rt.line[i]))));
    return s;
}
// Reads the expected special character as the next token.
bool Expect(std::uint32_t code, int error) {
    Next();
    return IsSpecial(code) || Fail(error);
}
// A number token, with a sign; false when the token is none.
bool Number(double* out) {
    double sign = 1;
    if (IsSpecial(kCharCodeMinus)) {
        sign = -1;
        Next();
    }
    if (Cs().token_kind == kTokInteger) {
        *out = sign * TokenInteger();
        return true;
    }
    if (Cs().token_kind == kTokReal) {
        *out = sign * static_cast<double>(TokenReal());
        return true;
    }
    return false;
}
// A quoted text at the current token, read as counted words.
bool Text(std::vector<std::int32_t>* words) {
    Runtime& rt = Rt();
    rt.scan_position = rt.token_start;
    words->assign(kTextWordsMax, 0);
    int needed = 0;
    const int n = LexTextLiteral(words->data(), kTextWordsMax, &needed);
    if (needed > kTextWordsMax) return Fail(kErrWordNotTaken);
    words->resize(static_cast<std::size_t>(n));
    return n > 0;
}

// ---- The symbol table ----

std::vector<std::int32_t> BlockRecord(int kind, std::int32_t code_start) {
    return {0, kind, 0, 0, 0, 0, code_start, 0, 0};
}

// A record to append: its words, and the records it leads to, each linked
// from one of its words.
struct Piece {
    std::vector<std::int32_t> words;
    int link_word = -1;   // the word of the main record that gets its index
    int link_offset = 0;  // added to it: a record behind name words of its own
};
// A word that gets the index of the definition's first value cell plus
// `offset`: word `word` of piece `piece`, or of the main record (piece -1).
struct CellLink {
    int piece = -1;
    int word = symw::kVarDataAddress;
    std::int64_t offset = 0;
};
struct Definition {
    int kind = 0;
    std::int32_t name = 0;
    std::string spelling;
    std::vector<std::int32_t> record;  // from word 0
    std::vector<Piece> pieces;
    std::int64_t cells = 0;  // value-area words
    std::vector<CellLink> cell_links;
    std::vector<double> initial;
    std::vector<double> values;      // a function's second array
    std::int32_t type = 0;           // of a variable's values
    std::int32_t display_width = 0;  // TYPE=t(w[, d]): 0 the type's own
    std::int32_t decimals = 0;
    int room_error = kErrSymbolTableFull;
};

std::uint32_t ValueLimit() {
    const Runtime& rt = Rt();
    return rt.paging_low != 0 && rt.paging_low < rt.values.capacity ? rt.paging_low
                                                                    : rt.values.capacity;
}

std::int32_t Word(const WordArea& area, std::uint32_t at) {
    std::int32_t w = 0;
    AreaGet(area, at, &w);
    return w;
}

// The last symbol of chain `kind`, 0 when it is empty; a damaged chain ends
// the walk where it turns back or leaves the table.
std::uint32_t ChainTail(int kind) {
    const Runtime& rt = Rt();
    std::int32_t s = Word(rt.code, static_cast<std::uint32_t>(kind + kChainBase));
    std::uint32_t last = 0;
    for (std::uint32_t steps = 0;
         s > 0 && static_cast<std::uint32_t>(s) < rt.symbols.used && steps <= rt.symbols.used;
         ++steps) {
        last = static_cast<std::uint32_t>(s);
        s = Word(rt.symbols, last);
        if (s > 0 && static_cast<std::uint32_t>(s) <= last) break;
    }
    return last;
}

// The symbol `name` is known as (kinds 0-10), 0 when none.
bool Known(std::int32_t name) {
    for (int kind = kRefBuiltin; kind <= kLastNameKind; ++kind)
        if (CmpLookupName(name, kind) != 0) return true;
    return false;
}

// Refuses a name already known: 137 naming both spellings when they differ,
// else 150.
bool CheckNewName(std::int32_t name, const std::string& spelling) {
    if (Failed()) return false;
    if (!Known(name)) return true;
    const auto it = Def().spellings.find(name);
    if (it != Def().spellings.end() && it->second != spelling) {
        Rt().report.detail = spelling + " / " + it->second;
        return Fail(kErrSameSixCharacters);
    }
    return Fail(kErrAlreadyDefined);
}

// The symbol-table words the definition takes.
std::uint64_t SymbolWords(const Definition& d) {
    std::uint64_t words = 2 + d.record.size();
    for (const Piece& p : d.pieces)
        words += p.words.size();
    return words;
}

// Writes the definition behind the symbol table's top, its cells behind the
// value area's, and links it to its chain; gives its symbol index. Every
// limit is checked first, so that a refusal writes nothing.
std::uint32_t Commit(Definition& d) {
    Runtime& rt = Rt();
    if (Failed()) return 0;
    if (rt.symbols.used + SymbolWords(d) > rt.symbols.capacity) return Fail(d.room_error), 0;
    const std::uint32_t first_cell = rt.values.used;
    if (static_cast<std::uint64_t>(first_cell) + static_cast<std::uint64_t>(d.cells) > ValueLimit())
        return Fail(kErrValueAreaFull), 0;
    const std::uint32_t sym = rt.symbols.used + 2;
    std::uint32_t at = sym + static_cast<std::uint32_t>(d.record.size());
    for (Piece& p : d.pieces) {
        if (p.link_word >= 0)
            d.record[static_cast<std::size_t>(p.link_word)] =
                static_cast<std::int32_t>(at) + p.link_offset;
        at += static_cast<std::uint32_t>(p.words.size());
    }
    for (const CellLink& c : d.cell_links) {
        std::vector<std::int32_t>& words =
            c.piece < 0 ? d.record : d.pieces[static_cast<std::size_t>(c.piece)].words;
        words[static_cast<std::size_t>(c.word)] = static_cast<std::int32_t>(first_cell + c.offset);
    }
    const std::uint32_t tail = d.kind != 0 ? ChainTail(d.kind) : 0;
    AreaPut(rt.symbols, sym - 2, 0);
    AreaPut(rt.symbols, sym - 1, d.name);
    std::uint32_t w = sym;
    for (std::int32_t v : d.record)
        AreaPut(rt.symbols, w++, v);
    for (const Piece& p : d.pieces)
        for (std::int32_t v : p.words)
            AreaPut(rt.symbols, w++, v);
    rt.symbols.used = w;
    for (std::int64_t i = 0; i < d.cells; ++i)
        AreaPut(rt.values, first_cell + static_cast<std::uint32_t>(i), 0);
    rt.values.used = first_cell + static_cast<std::uint32_t>(d.cells);
    if (d.kind != 0) {
        if (tail == 0)
            AreaPut(rt.code, static_cast<std::uint32_t>(d.kind + kChainBase),
                    static_cast<std::int32_t>(sym));
        else
            AreaPut(rt.symbols, tail, static_cast<std::int32_t>(sym));
    }
    Def().spellings[d.name] = d.spelling;
    return sym;
}

// Whether `values` can fill `cells` cells of `type`: numbers, no more of
// them than cells, each inside an integer type's range; error 138 when not.
bool InitialValuesFit(std::int32_t type, std::int64_t cells, std::span<const double> values) {
    if (type > 0 || static_cast<std::int64_t>(values.size()) > cells)
        return Fail(kErrInitialValues);
    if (type != 0)
        for (double v : values) {
            const double r = std::nearbyint(v);
            if (!(r >= -2147483648.0 && r <= 2147483647.0)) return Fail(kErrInitialValues);
        }
    return true;
}

// The words that `values` fill `cells` cells of `type` with, as
// FillInitialValues says; nothing (error 138) when they do not fit.
bool InitialWords(std::int32_t type, std::int64_t cells, std::span<const double> values,
                  std::vector<std::int32_t>* words) {
    words->clear();
    if (values.empty() || cells <= 0) return true;
    if (!InitialValuesFit(type, cells, values)) return false;
    const auto n = static_cast<std::int64_t>(values.size());
    const bool line = n == 2 && cells > 2;
    for (std::int64_t i = 0; i < cells; ++i) {
        double v = values[0];
        if (line) {
            // Computed from the ends, so that the last cell is exact.
            v = i == cells - 1 ? values[1]
                               : values[0] + (values[1] - values[0]) * static_cast<double>(i) /
                                                 static_cast<double>(cells - 1);
        } else if (n > 1) {
            if (i >= n) break;
            v = values[static_cast<std::size_t>(i)];
        }
        std::int32_t w = 0;
        if (type == 0) {
            const float f = static_cast<float>(v);
            std::memcpy(&w, &f, sizeof w);
        } else {
            w = static_cast<std::int32_t>(std::nearbyint(v));
        }
        words->push_back(w);
    }
    return true;
}

// ---- Definition lines ----

// The name that begins a definition: a name token not yet known.
bool DefinitionName(Definition* d) {
    Next();
    if (!IsName()) return Fail(kErrDefinitionName);
    d->name = NameValue();
    d->spelling = Spelling();
    return CheckNewName(d->name, d->spelling);
}

// ", "description"" when the token is a quoted text: its record, linked from
// word `link`.
bool Description(Definition* d, int link) {
    std::vector<std::int32_t> text;
    if (!Text(&text)) return false;
    d->pieces.push_back({std::move(text), link});
    return true;
}

// TYPE=t: the type code and its width in bytes.
bool TypeName(std::int32_t* code, std::int32_t* width) {
    if (!Expect(kCharCodeEquals, kErrMissingCharacter)) return false;
    Next();
    if (!IsName()) return Fail(kErrNoSuchType);
    static constexpr struct {
        const char* name;
        std::int32_t code;
    } kTypes[] = {{"real", 0},   {"integer", -1}, {"code", -2},
                  {"money", -3}, {"date", -4},    {"double", -5}};
    const std::int32_t name = NameValue();
    if (name == Packed("string")) {
        std::int32_t n = 0;
        if (!Expect(kCharCodeOpen, kErrOpenMissing)) return false;
        Next();
        if (Cs().token_kind != kTokInteger || (n = TokenInteger()) < 1 || n > kMaxTextType)
            return Fail(kErrNoSuchType);
        if (!Expect(kCharCodeClose, kErrCloseMissing)) return false;
        *code = *width = n;
        return true;
    }
    for (const auto& t : kTypes)
        if (name == Packed(t.name)) {
            *code = t.code;
            *width = kDefaultWidth;
            return true;
        }
    return Fail(kErrNoSuchType);
}

// After a type: "(w)" or "(w, d)", the display width and decimals (as COPY
// writes them), when a "(" follows.
bool DisplayFormat(Definition* d) {
    Runtime& rt = Rt();
    const int at = rt.scan_position;
    Next();
    if (!IsSpecial(kCharCodeOpen)) {
        rt.scan_position = at;
        return true;
    }
    std::int32_t format[2] = {};
    int n = 0;
    for (Next(); !IsSpecial(kCharCodeClose); Next()) {
        if (n == 2 || Cs().token_kind != kTokInteger || TokenInteger() < 0 ||
            TokenInteger() > kMaxTextType)
            return Fail(kErrWordNotTaken);
        format[n++] = TokenInteger();
    }
    if (n == 0) return Fail(kErrWordNotTaken);
    d->display_width = format[0];
    d->decimals = format[1];
    return true;
}

// INITIAL=(v, ...) or INITIAL=[v ...].
bool InitialValues(std::vector<double>* values) {
    if (!Expect(kCharCodeEquals, kErrMissingCharacter)) return false;
    Next();
    const bool bracket = IsSpecial(kCharCodeBracketOpen);
    if (!bracket && !IsSpecial(kCharCodeOpen)) return Fail(kErrOpenMissing);
    const std::uint32_t close = bracket ? kCharCodeBracketClose : kCharCodeClose;
    for (Next(); !IsSpecial(close); Next()) {
        double v = 0;
        if (AtEnd()) return Fail(kErrCloseMissing);
        if (!Number(&v)) return Fail(kErrWordNotTaken);
        values->push_back(v);
    }
    return !values->empty() || Fail(kErrWordNotTaken);
}

// A dimension of a bound or a set's name at the token: its entry (the
// negated bound, or the set) and its elements.
bool Dimension(std::int32_t* entry, std::int64_t* elements) {
    if (Cs().token_kind == kTokInteger && TokenInteger() > 0) {
        *entry = -TokenInteger();
        *elements = TokenInteger();
        return true;
    }
    if (!IsName()) return Fail(kErrWordNotTaken);
    const std::uint32_t set = CmpLookupName(NameValue(), kRefSet);
    if (set == 0) return Fail(kErrNoSuchSet);
    const std::int32_t capacity = SetCapacity(set);
    *elements = capacity > 0 ? capacity : SetElements(set);
    *entry = static_cast<std::int32_t>(set);
    return true;
}

// name[(dim, ...)] [, TYPE=t] ["description"] [, INITIAL=(...)]
bool VariableLine(Definition* d) {
    if (!DefinitionName(d)) return false;
    std::vector<std::int32_t> dims;
    std::int64_t elements = 1;
    Next();
    if (IsSpecial(kCharCodeOpen)) {
        for (Next(); !IsSpecial(kCharCodeClose); Next()) {
            if (AtEnd()) return Fail(kErrCloseMissing);
            if (dims.size() == kMaxDims) return Fail(kErrWordNotTaken);
            std::int32_t entry = 0;
            std::int64_t n = 0;
            if (!Dimension(&entry, &n)) return false;
            dims.push_back(entry);
            elements *= n;
            if (elements > std::int64_t{1} << 30) return Fail(kErrValueAreaFull);
        }
        Next();
    }
    std::int32_t code = 0, width = 0;
    bool typed = false, described = false;
    for (; !AtEnd() && !Failed(); Next()) {
        if (IsSpecial(kCharCodeApostrophe) || IsSpecial(kCharCodeQuote)) {
            if (described) return Fail(kErrWordNotTaken);
            described = true;
            if (!Description(d, symw::kVarDescription)) return false;
        } else if (IsName() && NameValue() == Packed("type") && !typed) {
            typed = true;
            if (!TypeName(&code, &width)) return false;
            if (code <= 0 && !DisplayFormat(d)) return false;
            if (code != 0 && d->decimals != 0) return Fail(kErrWordNotTaken);
        } else if (IsName() && NameValue() == Packed("initial") && d->initial.empty()) {
            if (!InitialValues(&d->initial)) return false;
        } else {
            return Fail(kErrWordNotTaken);
        }
    }
    if (Failed()) return false;
    d->cells = elements * ValueWords(code);
    if (d->cells > std::int64_t{1} << 30) return Fail(kErrValueAreaFull);
    d->type = code;
    d->record = {0, static_cast<std::int32_t>(d->cells),   0, 0, 0,
                 0, static_cast<std::int32_t>(dims.size())};
    d->record.insert(d->record.end(), dims.begin(), dims.end());
    d->record.push_back(0);
    if (d->cells > 0) d->cell_links.push_back({});
    if (typed) d->pieces.push_back({{code, width, d->decimals}, symw::kVarTypeRecord});
    return true;
}

// A table: a variable line of single reals whose first dimension is a set,
// the set whose TIME relation gives the breakpoints it is looked up on.
bool TableLine(Definition* d) {
    if (!VariableLine(d)) return false;
    if (d->type != 0) return Fail(kErrWordNotTaken);
    if (d->record[symw::kVarDims] < 1 || d->record[symw::kVarFirstDimension] <= 0)
        return Fail(kErrNoDimensionSet);
    return true;
}

// The storage record of one array of a function: single reals over `dim`,
// behind a name word of its own (the function's name).
std::vector<std::int32_t> PairedArray(std::int32_t name, std::int64_t n, std::int32_t dim) {
    return {0, name, 0, static_cast<std::int32_t>(n), 0, 0, 0, 0, 1, dim, 0};
}
constexpr int kPairedNameWords = 2;

// name(dim) [, "description"] [, X=(v, ...)] [, Y=(v, ...)]: paired arrays
// of breakpoints (X, ascending) and of values (Y) over one dimension, each
// filled from its own initial values.
bool FunctionLine(Definition* d) {
    if (!DefinitionName(d)) return false;
    if (!Expect(kCharCodeOpen, kErrOpenMissing)) return false;
    Next();
    std::int32_t dim = 0;
    std::int64_t n = 0;
    if (!Dimension(&dim, &n)) return false;
    if (!Expect(kCharCodeClose, kErrCloseMissing)) return false;
    d->record.assign(symw::kFuncRecordWords, 0);
    d->pieces.push_back({PairedArray(d->name, n, dim), symw::kFuncArguments, kPairedNameWords});
    d->pieces.push_back({PairedArray(d->name, n, dim), symw::kFuncValues, kPairedNameWords});
    d->cells = 2 * n;
    d->cell_links.push_back({0, kPairedNameWords + symw::kVarDataAddress, 0});
    d->cell_links.push_back({1, kPairedNameWords + symw::kVarDataAddress, n});
    d->room_error = kErrNoRoomForPair;
    bool described = false;
    for (Next(); !AtEnd() && !Failed(); Next()) {
        if ((IsSpecial(kCharCodeApostrophe) || IsSpecial(kCharCodeQuote)) && !described) {
            described = true;
            if (!Description(d, symw::kFuncDescription)) return false;
        } else if (IsName() && NameValue() == Packed("x") && d->initial.empty()) {
            if (!InitialValues(&d->initial)) return false;
        } else if (IsName() && NameValue() == Packed("y") && d->values.empty()) {
            if (!InitialValues(&d->values)) return false;
        } else {
            return Fail(kErrWordNotTaken);
        }
    }
    if (Failed()) return false;
    // Breakpoints out of order would look every argument up wrongly.
    std::vector<std::int32_t> x;
    if (!InitialWords(0, n, d->initial, &x) || !InitialValuesFit(0, n, d->values)) return false;
    for (std::size_t i = 1; i < x.size(); ++i) {
        float a, b;
        std::memcpy(&a, &x[i - 1], sizeof a);
        std::memcpy(&b, &x[i], sizeof b);
        if (!(a <= b)) return Fail(kErrInitialValues);
    }
    return true;
}

// name(n) [, "description"]
bool SetLine(Definition* d) {
    if (!DefinitionName(d)) return false;
    if (!Expect(kCharCodeOpen, kErrOpenMissing)) return false;
    Next();
    if (Cs().token_kind != kTokInteger || TokenInteger() < 1 || TokenInteger() > (1 << 24))
        return Fail(kErrWordNotTaken);
    const std::int32_t n = TokenInteger();
    if (!Expect(kCharCodeClose, kErrCloseMissing)) return false;
    d->record.assign(symw::kSetRecordWords, 0);
    d->record[symw::kSetElements] = n;
    d->record[symw::kSetCapacity] = n;
    Next();
    if (IsSpecial(kCharCodeApostrophe) || IsSpecial(kCharCodeQuote)) {
        if (!Description(d, symw::kSetDescription)) return false;
        Next();
    }
    if (!AtEnd()) return Fail(kErrWordNotTaken);
    std::vector<std::int32_t> members{n};
    for (std::int32_t i = 1; i <= n; ++i)
        members.push_back(i);
    d->pieces.push_back({std::move(members), symw::kSetMemberList});
    return true;
}

// RECORD=variable: the data set's record, read and written whole; its
// record cursor (runtime/files/file_units.h) follows the FILE's record.
bool FileRecord(Definition* d) {
    if (!Expect(kCharCodeEquals, kErrMissingCharacter)) return false;
    Next();
    if (!IsName()) return Fail(kErrNameExpected);
    const std::uint32_t variable = CmpLookupName(NameValue(), kRefVariable);
    if (variable == 0 || VarSize(variable) < 1) return Fail(kErrNotDefined);
    d->record[symw::kFileRecordVariable] = static_cast<std::int32_t>(variable);
    d->record[symw::kFileRecordLength] = VarSize(variable) * 4;
    d->pieces.push_back({std::vector<std::int32_t>(cursorw::kWords, 0), symw::kFileCursor});
    return true;
}

// name [, TYPE=ARRAY|RANDOM|TEXT|INVERTED] [, RECORD=variable] [, "description"]
bool FileLine(Definition* d) {
    if (!DefinitionName(d)) return false;
    d->record.assign(symw::kFileWords, 0);
    // An inverted file's value lists grow by blocks of 15 values.
    d->record[symw::kFileChainPeriod] = kDefaultChainPeriod;
    bool described = false, typed = false, recorded = false;
    for (Next(); !AtEnd() && !Failed(); Next()) {
        if ((IsSpecial(kCharCodeApostrophe) || IsSpecial(kCharCodeQuote)) && !described) {
            described = true;
            if (!Description(d, symw::kSetDescription)) return false;
        } else if (IsName() && NameValue() == Packed("record") && !recorded) {
            recorded = true;
            if (!FileRecord(d)) return false;
        } else if (IsName() && NameValue() == Packed("type") && !typed) {
            typed = true;
            if (!Expect(kCharCodeEquals, kErrMissingCharacter)) return false;
            Next();
            static constexpr const char* kKinds[] = {"array", "random", "text", "inverted"};
            int kind = -1;
            for (int k = 0; k < 4; ++k)
                if (IsName() && NameValue() == Packed(kKinds[k])) kind = k;
            if (kind < 0) return Fail(kErrWordNotTaken);
            d->record[symw::kFileKind] = kind;
        } else {
            return Fail(kErrWordNotTaken);
        }
    }
    if (d->record[symw::kFileKind] != filekind::kInverted) d->record[symw::kFileChainPeriod] = 0;
    return !Failed();
}

// ---- Definitions kept in a block file ----

int NameRootWord(const std::int32_t* header) {
    return header[unithdr::kFormat] != 0 ? unithdr::kNameRoot : unithdr::kFirstNameRoot;
}

// The unit's header; a unit without words yet gets one of the second
// format, written by the first AppendIndexed. 504, 716.
bool ReadUnitHeader(int unit, std::int32_t* header, bool* fresh) {
    const std::int64_t length = UnitWordLength(unit);
    *fresh = length == 0;
    if (length < 0) return Fail(kErrNoUnit);
    if (*fresh) {
        header[unithdr::kFormat] = kSecondFormat;
        return true;
    }
    if (length < unithdr::kWords || UnitReadWords(unit, header, unithdr::kWords, 0) != 0)
        return Fail(kErrUnitDescription);
    return header[NameRootWord(header)] >= 0 || Fail(kErrUnitDescription);
}

// Appends an object record and enters it under `name` in the unit's name
// index; the header goes back with the new root. 716.
bool AppendIndexed(int unit, std::int32_t* header, const std::vector<std::int32_t>& record,
                   std::int32_t name) {
    std::int32_t& root = header[NameRootWord(header)];
    auto tree = static_cast<std::uint32_t>(root);
    std::uint32_t at = 0;
    if (UnitAppendWords(unit, record.data(), static_cast<int>(record.size()), &at) != 0 ||
        BTreeInsert(unit, &name, -2, &tree, static_cast<std::int32_t>(at)) != 0)
        return Fail(kErrUnitDescription);
    root = static_cast<std::int32_t>(tree);
    return UnitWriteWords(unit, header, unithdr::kWords, 0) == 0 || Fail(kErrUnitDescription);
}

// The word position of the object `name` of the unit, 0 when it holds none.
std::int32_t StoredPosition(int unit, const std::int32_t* header, std::int32_t name) {
    Runtime& rt = Rt();
    const std::int32_t root = header[NameRootWord(header)];
    std::int32_t pointer = 0;
    if (root <= 0 ||
        BTreeLookup(unit, &name, -2, static_cast<std::uint32_t>(root), &pointer) != kIoOk)
        pointer = 0;
    rt.io_status = kIoOk;
    return pointer;
}

// A set of a DEFINE SET file block, also kept in the FILE's block unit (one
// the unit holds by that name already stays): its record under its name.
bool StoreSetInUnit(const Definition& d, std::uint32_t file) {
    const int unit = FileUnitNumber(file);
    std::int32_t header[unithdr::kWords] = {};
    bool fresh = false;
    if (!ReadUnitHeader(unit, header, &fresh)) return false;
    if (!fresh && StoredPosition(unit, header, d.name) != 0) return true;
    std::vector<std::int32_t> r{0, 0, d.record[symw::kSetElements], 0, 0, 0, 0};
    std::vector<std::int32_t> text{0};
    for (const Piece& p : d.pieces)
        if (p.link_word == symw::kSetDescription) text = p.words;
    r.insert(r.end(), text.begin(), text.begin() + 1 + DescriptionWords(text[0]));
    r.push_back(d.name);
    r.push_back(0);
    r[0] = static_cast<std::int32_t>(r.size());
    std::uint32_t at = 0;
    if (fresh && UnitAppendWords(unit, header, unithdr::kWords, &at) != 0)
        return Fail(kErrUnitDescription);
    return AppendIndexed(unit, header, r, d.name);
}

// A relation of a DEFINE RELATION file block, also kept in the link word
// `relation` (0-3) of the set's record in the FILE's block unit.
bool StoreLinkInUnit(std::uint32_t file, std::int32_t set, int relation, std::int32_t related) {
    const int unit = FileUnitNumber(file);
    std::int32_t header[unithdr::kWords] = {};
    bool fresh = false;
    if (!ReadUnitHeader(unit, header, &fresh)) return false;
    const std::int32_t at = fresh ? 0 : StoredPosition(unit, header, set);
    std::int32_t kind = -1;
    if (at <= 0 || UnitReadWords(unit, &kind, 1, static_cast<std::uint32_t>(at + 1)) != 0 ||
        kind != 0)
        return true;  // the unit keeps no such set
    return UnitWriteWords(unit, &related, 1, static_cast<std::uint32_t>(at + 3 + relation)) == 0 ||
           Fail(kErrUnitDescription);
}

// TIME|ROW|COLUMN|KEY(set, name): the set's relation word.
void RelationLine() {
    static constexpr const char* kRelations[] = {"time", "row", "column", "key"};
    const std::uint32_t file = Def().file;
    Next();
    int relation = -1;
    for (int r = 0; r < 4; ++r)
        if (IsName() && NameValue() == Packed(kRelations[r])) relation = r;
    if (relation < 0)
        return static_cast<void>(Fail(IsName() ? kErrWordNotTaken : kErrNameExpected));
    if (!Expect(kCharCodeOpen, kErrOpenMissing)) return;
    Next();
    const std::uint32_t set = IsName() ? CmpLookupName(NameValue(), kRefSet) : 0;
    if (set == 0) return static_cast<void>(Fail(kErrNoSuchSet));
    Next();
    if (!IsName()) return static_cast<void>(Fail(kErrNameExpected));
    std::uint32_t related = 0;
    for (int kind : {kRefSet, kRefVariable})
        if (related == 0) related = CmpLookupName(NameValue(), kind);
    if (related == 0) return static_cast<void>(Fail(kErrNotDefined));
    if (!Expect(kCharCodeClose, kErrCloseMissing)) return;
    Next();
    if (!AtEnd()) return static_cast<void>(Fail(kErrWordNotTaken));
    if (file != 0 && !StoreLinkInUnit(file, SymName(set), relation, SymName(related))) return;
    SetSymWord(set, symw::kSetFirstRelation + relation, static_cast<std::int32_t>(related));
}

// ---- Variables stored in a block file ----

// The object record (runtime/files/block_objects.h) that describes the
// variable `d` of `cells` words at word `position` of a unit, in the unit's
// format.
std::vector<std::int32_t> ObjectDescriptor(const Definition& d, std::int64_t cells,
                                           std::int32_t position, bool second,
                                           std::span<const std::int32_t> extents,
                                           std::span<const std::int32_t> sets) {
    const auto dims = static_cast<std::int32_t>(extents.size());
    std::vector<std::int32_t> r{0,
                                static_cast<std::int32_t>(cells),
                                d.type,
                                position,
                                second ? dims + 1 : 0,
                                second ? ValueWords(d.type) : dims + 1};
    r.insert(r.end(), extents.begin(), extents.end());
    std::vector<std::int32_t> text{0};
    for (const Piece& p : d.pieces)
        if (p.link_word == symw::kVarDescription) text = p.words;
    const std::int64_t t = DescriptionWords(text[0]);
    r.insert(r.end(), text.begin(), text.begin() + 1 + t);
    if (second) {
        r.push_back(d.display_width > 0 ? d.display_width : d.type > 0 ? d.type : kDefaultWidth);
        r.push_back(d.decimals);
        r.insert(r.end(), sets.begin(), sets.end());
    }
    r.push_back(d.name);
    r.push_back(0);
    r[0] = static_cast<std::int32_t>(r.size());
    return r;
}

// Whether the object the unit holds under the variable's name agrees with
// it: 154 a set, 152 another type, 153 other dimensions, 151 another size.
bool StoredAgrees(const ObjectRecord& o, const Definition& d, std::int64_t cells,
                  std::span<const std::int32_t> extents) {
    if (o.is_set) return Fail(kErrStoredSet);
    if (o.type != d.type) return Fail(kErrStoredType);
    bool same = o.dims == static_cast<int>(extents.size());
    for (int i = 0; same && i < o.dims; ++i)
        same = o.extents[i] == extents[static_cast<std::size_t>(i)];
    if (!same) return Fail(kErrStoredDimensions);
    if (o.size != cells) return Fail(kErrStoredSize);
    return true;
}

// Lays the variable `d` out in the block unit of FILE `file`: a variable the
// unit holds already under its name is taken as it is stored (it must agree,
// 151-154); else its words are appended and filled (771 when the unit cannot
// grow), its descriptor appended and entered under its name in the unit's
// index (716). Its record then names the word position and a link record
// {file, name, 0}; it takes no value cells. Everything that can be checked is
// checked before the unit is written; the symbol table is written after.
bool StoreInUnit(Definition* d, std::uint32_t file) {
    Runtime& rt = Rt();
    const int unit = FileUnitNumber(file);
    const std::int64_t cells = d->cells;
    std::vector<std::int32_t> words;
    if (!InitialWords(d->type, cells / ValueWords(d->type), d->initial, &words)) return false;
    d->cells = 0;
    d->cell_links.clear();
    d->initial.clear();
    d->pieces.push_back({{static_cast<std::int32_t>(file), d->name, 0}, symw::kVarFileLink});
    d->room_error = kErrNoLinkRoom;
    if (rt.symbols.used + SymbolWords(*d) > rt.symbols.capacity) return Fail(kErrNoLinkRoom);
    std::vector<std::int32_t> extents, sets;
    for (int i = 0; i < d->record[symw::kVarDims]; ++i) {
        const std::int32_t e = d->record[static_cast<std::size_t>(symw::kVarFirstDimension + i)];
        const auto set = static_cast<std::uint32_t>(e);
        extents.push_back(e < 0 ? -e : SetCapacity(set) > 0 ? SetCapacity(set) : SetElements(set));
        sets.push_back(e < 0 ? e : SymName(set));
    }
    std::int32_t header[unithdr::kWords] = {};
    bool fresh = false;
    if (!ReadUnitHeader(unit, header, &fresh)) return false;
    const bool second = header[unithdr::kFormat] != 0;
    const std::int32_t root = header[NameRootWord(header)];
    std::int32_t position = 0;
    if (root != 0) {
        std::vector<std::int32_t> stored(kObjectWords);
        ObjectRecord o;
        if (UnitFindObject(unit, d->name, stored.data()) > 0 &&
            ParseObjectRecord(stored.data(), &o)) {
            if (!StoredAgrees(o, *d, cells, extents)) return false;
            position = o.data_position;
        } else if (rt.io_status == kIoKeyAbsent) {
            rt.error = 0;
            rt.io_status = kIoOk;
        } else {
            return Fail(kErrUnitDescription);
        }
    }
    if (position == 0) {
        std::uint32_t at = 0;
        if (fresh && UnitAppendWords(unit, header, unithdr::kWords, &at) != 0)
            return Fail(kErrUnitDescription);
        position = static_cast<std::int32_t>(UnitAppendFill(unit, static_cast<int>(cells), 0));
        if (position <= 0 ||
            (!words.empty() && UnitWriteWords(unit, words.data(), static_cast<int>(words.size()),
                                              static_cast<std::uint32_t>(position)) != 0))
            return Fail(kErrUnitFull);
        if (!AppendIndexed(unit, header,
                           ObjectDescriptor(*d, cells, position, second, extents, sets), d->name))
            return false;
    }
    d->record[symw::kVarDataAddress] = position;
    return true;
}

// One definition line of chain `kind`, from the scan position.
void DefinitionLine(int kind) {
    if (kind == kKindRelation) return RelationLine();
    Definition d;
    d.kind = kind;
    bool ok = false;
    if (kind == kKindSet)
        ok = SetLine(&d) && (Def().file == 0 || StoreSetInUnit(d, Def().file));
    else if (kind == kKindFile)
        ok = FileLine(&d);
    else if (kind == kKindTable)
        ok = TableLine(&d);
    else if (kind == kKindFunction)
        ok = FunctionLine(&d);
    else
        ok = VariableLine(&d) && (Def().file == 0 || StoreInUnit(&d, Def().file));
    if (!ok) return;
    if (kind == kKindFunction) {
        const std::uint32_t sym = Commit(d);
        if (sym == 0) return;
        FillInitialValues(static_cast<std::uint32_t>(SymWord(sym, symw::kFuncArguments)),
                          d.initial);
        FillInitialValues(static_cast<std::uint32_t>(SymWord(sym, symw::kFuncValues)), d.values);
        return;
    }
    if (!d.initial.empty() && !InitialValuesFit(d.type, d.cells / ValueWords(d.type), d.initial))
        return;
    const std::uint32_t sym = Commit(d);
    if (sym != 0 && !d.initial.empty()) FillInitialValues(sym, d.initial);
}

// ---- The DEFINE block ----

void AwaitLine() {
    Def().awaiting = true;
    Rt().suspend_code = kSuspendStoreDefinition;
}

// A line of the open block: END closes it.
void BlockLine() {
    Runtime& rt = Rt();
    const int at = rt.scan_position;
    Next();
    if (IsName() && NameValue() == Packed("end")) {
        Def().kind = 0;
        Def().file = 0;
        return;
    }
    if (!AtEnd()) {
        rt.scan_position = at;
        DefinitionLine(Def().kind);
        if (Failed()) return;
    }
    AwaitLine();
}

// The procedure named at the scan position; `owner` 0, or the interface
// object it belongs to, negated into its kind word.
// The first object slot of the current definition segment never handed out,
// or the header's length when every one was (def_segment.h); 0 without a
// segment.
std::int32_t NextObjectSlot() {
    const SegTables* t = SegSlot(SegCurrentSlot());
    if (t == nullptr || t->rt == nullptr || t->directory_used < kDirectoryHeadBytes) return 0;
    const std::uint8_t* dir = t->rt->arena.At(t->directory, t->directory_used);
    if (dir == nullptr) return 0;
    const std::uint32_t header = std::min<std::uint32_t>(le::Get16(dir), t->directory_used);
    constexpr std::uint32_t kSlotBytes = 6;
    for (std::uint32_t s = kDirectoryHeadBytes; s + kSlotBytes <= header; s += kSlotBytes)
        if (le::Get32(dir + s) == 0 && le::Get16(dir + s + 4) == 0)
            return static_cast<std::int32_t>(s);
    return static_cast<std::int32_t>(header);
}

std::uint32_t Procedure(std::int32_t owner, int block_kind) {
    Runtime& rt = Rt();
    Definition d;
    d.kind = kKindProcedure;
    if (!DefinitionName(&d)) return 0;
    int at = rt.scan_position;
    Next();
    const bool equations = owner == 0 && IsName() && NameValue() == Packed("equations");
    if (equations) {
        at = rt.scan_position;
        Next();
    }
    if (!AtEnd()) return Fail(kErrWordNotTaken), 0;
    rt.scan_position = at;
    // The body follows the DEFINE line: its first statement is the entry.
    d.record.assign(kProcedureWords, 0);
    d.record[symw::kProcKind] = equations ? kProcEquations : -owner;
    d.record[symw::kProcEntry] = static_cast<std::int32_t>(rt.emit_index);
    d.record[symw::kProcMergeKey] = NextObjectSlot();
    d.pieces.push_back({BlockRecord(block_kind, static_cast<std::int32_t>(rt.emit_index)), -1});
    const std::uint32_t sym = Commit(d);
    if (sym == 0) return 0;
    Cs().ws.definition = sym;
    AreaPut(rt.code, kKindParameter + kChainBase, 0);  // its parameters gather here
    return sym;
}

// DEFINE PARAMETER in an EQUATIONS procedure: its one line names the
// unknowns, single reals, and the lines after it are the equations.
void EquationUnknowns(std::uint32_t procedure) {
    Runtime& rt = Rt();
    if (SymWord(procedure, symw::kProcUnknowns) != 0 ||
        static_cast<std::uint32_t>(SymWord(procedure, symw::kProcEntry)) != rt.emit_index)
        return static_cast<void>(Fail(kErrWordNotTaken));
    const int at = rt.scan_position;
    Next();
    if (AtEnd()) return static_cast<void>(Fail(kErrEquationCount));
    rt.scan_position = at;
    Definition d;
    d.kind = kKindParameter;
    if (!VariableLine(&d)) return;
    if (d.type != 0) return static_cast<void>(Fail(kErrUnknownsType));
    if (!d.initial.empty() && !InitialValuesFit(d.type, d.cells, d.initial)) return;
    const std::uint32_t sym = Commit(d);
    if (sym == 0) return;
    if (!d.initial.empty()) FillInitialValues(sym, d.initial);
    SetSymWord(procedure, symw::kProcUnknowns, static_cast<std::int32_t>(sym));
    CompileBodyExpression();
}

void Store() {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    DefineState& def = Def();
    if (def.awaiting) {
        def.awaiting = false;
        return BlockLine();
    }
    // Called again after a reported error: nothing half-made is stored; an
    // open block goes on with its next line.
    if (cs.command.command_class == 0) {
        if (def.kind != 0) AwaitLine();
        return;
    }
    def.kind = 0;
    def.file = 0;
    const int kind = cs.command.statement_code;
    const bool in_procedure = cs.ws.definition != 0;
    if (kind == kKindParameter && !in_procedure)
        return static_cast<void>(Fail(kErrDefinitionOutsideProcedure));
    if (kind != kKindParameter && (in_procedure || cs.ws.block_chain != 0))
        return static_cast<void>(Fail(kErrDefinitionInProcedure));
    if (kind < kKindSet || kind > kKindRelation) return static_cast<void>(Fail(kErrWordNotTaken));
    if (kind == kKindProcedure) return static_cast<void>(Procedure(0, kBlockProcedure));
    if (kind == kKindParameter && SymWord(cs.ws.definition, symw::kProcKind) == kProcEquations)
        return EquationUnknowns(cs.ws.definition);
    const int at = rt.scan_position;
    Next();
    const bool alone = AtEnd();
    // DEFINE VARIABLE|SET|RELATION file: a block whose definitions the
    // file's unit stores too.
    std::uint32_t file = 0;
    if ((kind == kKindVariable || kind == kKindSet || kind == kKindRelation) && IsName()) {
        file = CmpLookupName(NameValue(), kRefFile);
        Next();
        if (!AtEnd()) file = 0;
    }
    rt.scan_position = at;
    if (file != 0) {
        const std::int32_t unit = FileUnitNumber(file);
        if (unit < 1 || unit > kStorageLastUnit || UnitKind(unit) != kUnitBlock)
            return static_cast<void>(Fail(kErrNoUnit));
        def.file = file;
    } else if (!alone) {
        return DefinitionLine(kind);
    }
    def.kind = kind;
    AwaitLine();
}

}  // namespace

std::uint32_t DefineOwnedProcedure(std::int32_t owner, int block_kind) {
    CompileState& cs = Cs();
    if (cs.ws.definition != 0 || cs.ws.block_chain != 0) return Fail(kErrDefinitionInProcedure), 0;
    if (owner < 2) return Fail(kErrDefinitionName), 0;  // its kind word must read as owned
    const bool comma_skip = cs.comma_skip;
    cs.comma_skip = true;
    const std::uint32_t sym = Procedure(owner, block_kind);
    cs.comma_skip = comma_skip;
    return sym;
}

std::uint32_t AllocBlockRecord(int kind, std::int32_t code_start) {
    Runtime& rt = Rt();
    if (rt.symbols.used + kBlockWords > rt.symbols.capacity) return Fail(kErrNoBlockRecord), 0;
    const std::uint32_t at = rt.symbols.used;
    std::uint32_t w = at;
    for (std::int32_t v : BlockRecord(kind, code_start))
        AreaPut(rt.symbols, w++, v);
    rt.symbols.used = w;
    return at;
}

bool FillInitialValues(std::uint32_t variable, std::span<const double> values) {
    Runtime& rt = Rt();
    const std::int32_t type = VarTypeCode(variable);
    const std::int64_t width = ValueWords(type);
    const std::int64_t cells = VarSize(variable) / width;
    const std::int32_t first = VarDataAddress(variable);
    if (values.empty() || cells <= 0 || first <= 0) return true;
    std::vector<std::int32_t> words;
    if (!InitialWords(type, cells, values, &words)) return false;
    for (std::size_t i = 0; i < words.size(); ++i)
        AreaPut(rt.values, static_cast<std::uint32_t>(first) + i, words[i]);
    return true;
}

void StoreCompiledDefinition() {
    // The lines take one ',' between their parts, as the lister writes them.
    CompileState& cs = Cs();
    const bool comma_skip = cs.comma_skip;
    cs.comma_skip = true;
    Store();
    cs.comma_skip = comma_skip;
}
