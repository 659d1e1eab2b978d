/*
 * Compiles interface blocks line by line into a stored object, and matches command lines against
 * the templates such objects hold. Line sends each source line to the handler of the current
 * section, which is kept with the gathered bytes in Cs().def_objects. A template's pattern,
 * parameter descriptors, emissions and error texts collect separately; TemplateEnd joins them to
 * the template list, and Complete writes the object at the block's END. CpMatchTemplateCommand
 * walks the segment slots and leaves the body of the matching template in Cs().syntax.
 */
#include "compiler/defs/def_interface.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/command/command_decode.h"
#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_lines.h"
#include "compiler/defs/def_segment.h"
#include "compiler/lang/lang_texts.h"
#include "foundation/support/char_tables.h"
#include "host/base/byte_order.h"
#include "runtime/segments/segment_slots.h"

// Inside deflines, whose line helpers (def_lines.h) are found before any
// file-local name of another file compiled in the same unity batch.
namespace deflines {
namespace {
namespace definterface {

constexpr int kErrNotDefine = 104;
constexpr int kErrShape = 135;
constexpr int kErrTemplateLine = 190;
constexpr int kErrNoOperation = 206;
constexpr int kErrDefineWord = 208;
constexpr int kErrShapeNumber = 229;
constexpr int kErrOperationsKind = 248;

// The object's head: u8 operation count, u16 offset of the operations, u16 offset of the
// templates, u8 kind, then five bytes Complete leaves at 0. An offset of 0 means the part is
// absent.
constexpr std::uint32_t kHeadBytes = 11;
// The fixed tail of an operation entry: u8 number, a byte of 1, u16 text index, then {u8 number,
// u16 text index} for each of the two shapes, 1 + 1 + 2 + 3 + 3 = 10.
constexpr std::uint32_t kOpValueBytes = 10;
// Ahead of a template's keywords: u16 offset of the next template, u16 offset of its parameter
// names, u16 offset of its body, u8 keyword count. The offsets count from the start of the
// template list.
constexpr std::uint32_t kTemplateHead = 7;
constexpr int kMaxGroupDepth = 8;
constexpr std::uint32_t kMax8 = 255;
constexpr std::uint32_t kMax16 = 0xFFFF;

// Says which handler takes the next line. kOperations, kStatements and kShape are opened from
// kTop; kWhere, kEmissions and kErrors lie inside a template and fall back to kStatements.
enum Section { kTop, kOperations, kStatements, kShape, kWhere, kEmissions, kErrors };

struct Word {
    const char* text;
    int value;
};
constexpr Word kObjectKinds[] = {{"identifier", 0}, {"set", 1},       {"variable", 2},
                                 {"worksheet", 3},  {"procedure", 5}, {"file", 6},
                                 {"control", 9},    {"window", 10},   {"indirect", 11},
                                 {"screen", 13},    {"bitmap", 14},   {"dataset", 17}};
constexpr Word kValueTypes[] = {{"void", 0},    {"string", 1}, {"integer", 2}, {"short", 3},
                                {"double", 4},  {"code", 5},   {"date", 6},    {"money", 7},
                                {"logical", 8}, {"handle", 9}};
constexpr int kClassValue = 5;
constexpr int kClassObject = 6;
constexpr int kClassNameOf = 1;

// The comparison is exact, so w must be lower case already, as TakeWord returns it. Since 0 is a
// valid value (identifier, void), a miss is -1.
int Find(const Word* words, std::size_t n, const std::string& w) {
    for (std::size_t i = 0; i < n; ++i)
        if (w == words[i].text) return words[i].value;
    return -1;
}
int ValueType(const std::string& w) {
    return Find(kValueTypes, std::size(kValueTypes), w);
}

DefBlockState& Block() {
    return Cs().define_block;
}
DefObjectState& Obj() {
    return Cs().def_objects;
}

// ---- Characters of the line ----

int LineLength() {
    const int n = Rt().line_length;
    return n < 0 ? 0 : std::min(n, kLineBytes);
}
void Skip() {
    Runtime& rt = Rt();
    if (rt.scan_position < 0) rt.scan_position = LineLength();
    while (rt.scan_position < LineLength() &&
           static_cast<unsigned char>(rt.line[rt.scan_position]) <= ' ')
        ++rt.scan_position;
    rt.token_start = rt.scan_position;
}
// Returns NUL at the line's end and at no other place, because Skip passes over a NUL byte in the
// line as a blank.
char Peek() {
    Skip();
    return Rt().scan_position < LineLength() ? Rt().line[Rt().scan_position] : '\0';
}
bool AtLineEnd() {
    return Peek() == '\0';
}
// Takes s whole or not at all; a miss moves the scan past blanks and no further. There is no word
// boundary check, so it suits signs, while words go through TakeWord.
bool Take(const char* s) {
    Skip();
    const std::size_t n = std::strlen(s);
    Runtime& rt = Rt();
    if (rt.scan_position + static_cast<int>(n) > LineLength() ||
        std::memcmp(rt.line + rt.scan_position, s, n) != 0)
        return false;
    rt.scan_position += static_cast<int>(n);
    return true;
}
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// A word (a letter, then letters, digits, '_'), lower case; empty when none.
std::string TakeWord() {
    Skip();
    Runtime& rt = Rt();
    std::string w;
    if (rt.scan_position >= LineLength() || !IsLetter(rt.line[rt.scan_position])) return w;
    while (rt.scan_position < LineLength() &&
           (IsLetter(rt.line[rt.scan_position]) || IsDigit(rt.line[rt.scan_position])))
        w += rt.line[rt.scan_position++];
    return Lower(w);
}
// A whole number; `wide` takes an 'L' behind it.
bool TakeNumber(std::uint32_t* value, bool* wide = nullptr) {
    Skip();
    Runtime& rt = Rt();
    if (rt.scan_position >= LineLength() || !IsDigit(rt.line[rt.scan_position])) return false;
    std::uint64_t v = 0;
    while (rt.scan_position < LineLength() && IsDigit(rt.line[rt.scan_position])) {
        v = v * 10 + static_cast<std::uint64_t>(rt.line[rt.scan_position++] - '0');
        // Tested after each digit, so the 64-bit v cannot wrap however many digits follow. The
        // largest value accepted is 4294967295.
        if (v > 0xFFFFFFFFu) return false;
    }
    if (wide) {
        *wide = rt.scan_position < LineLength() &&
                (rt.line[rt.scan_position] == 'L' || rt.line[rt.scan_position] == 'l');
        if (*wide) ++rt.scan_position;
    }
    *value = static_cast<std::uint32_t>(v);
    return true;
}
bool Used() {
    return AtLineEnd() || Fail(kErrDefExtraWords);
}
void Put16(std::vector<std::uint8_t>* v, std::uint32_t x) {
    v->push_back(static_cast<std::uint8_t>(x));
    v->push_back(static_cast<std::uint8_t>(x >> 8));
}

// ---- Operations ----

// The operations entry named `name`: its offset in the entries, -1 none.
long FindOperation(const std::string& name) {
    const std::vector<std::uint8_t>& e = Obj().op_entries;
    for (std::size_t at = 0; at < e.size(); at += e[at])
        if (name == reinterpret_cast<const char*>(&e[at + 1])) return static_cast<long>(at);
    return -1;
}
// The operation's number of the entry at `at`.
int OperationNumber(long at) {
    const std::vector<std::uint8_t>& e = Obj().op_entries;
    // The value bytes are found from the entry's end because the name's length varies. For "add"
    // the entry is 3 + 12 = 15 bytes and the number stands at 15 - 10 = 5, behind the length, the
    // name and its NUL.
    return e[static_cast<std::size_t>(at) + e[static_cast<std::size_t>(at)] - kOpValueBytes];
}

// An optional quoted text at the scan position: its text index (0 none).
bool OptionalText(std::uint16_t* text) {
    *text = 0;
    if (AtLineEnd()) return true;
    const char c = Peek();
    if (c != '"' && c != '\'') return Fail(kErrDefQuoteExpected);
    std::uint8_t counted[258];
    const int n = DefReadQuotedText(0, counted);
    if (n < 0) return false;
    if (n > 0) {
        *text = DefInternText(reinterpret_cast<const char*>(counted + 1), n);
        if (*text == 0) return false;
    }
    return true;
}

bool OperationLine(const std::string& name) {
    DefObjectState& s = Obj();
    if (name.size() + 12 > kMax8 || s.operations >= static_cast<int>(kMax8))
        return Fail(kErrDefSegmentFull);
    if (FindOperation(name) >= 0) return Fail(kErrDefDefined);
    // The line is read to its end before the entry is begun, so a faulty one leaves no partial
    // entry that would break FindOperation's walk by lengths.
    std::uint16_t text = 0;
    if (!OptionalText(&text) || !Used()) return false;
    std::vector<std::uint8_t>& e = s.op_entries;
    e.push_back(static_cast<std::uint8_t>(name.size() + 12));
    e.insert(e.end(), name.begin(), name.end());
    e.push_back(0);
    e.push_back(static_cast<std::uint8_t>(s.operations++));
    e.push_back(1);
    Put16(&e, text);
    e.insert(e.end(), 6, 0);  // the two shapes' numbers and texts
    return true;
}

bool ShapeLine(const std::string& name) {
    DefObjectState& s = Obj();
    const long at = FindOperation(name);
    if (at < 0) return Fail(kErrNoOperation);
    Take(",");
    std::uint32_t number = 0;
    if (!TakeNumber(&number) || number > kMax8) return Fail(kErrShapeNumber);
    Take(",");
    std::uint16_t text = 0;
    if (!OptionalText(&text) || !Used()) return false;
    std::uint8_t* v = &s.op_entries[static_cast<std::size_t>(at) +
                                    s.op_entries[static_cast<std::size_t>(at)] - kOpValueBytes];
    // The value bytes are number, 1, text, then the first shape at 4 and the second ("c") at 7. A
    // repeated line for the same operation and shape overwrites the earlier one.
    std::uint8_t* shape = v + (s.shape == 2 ? 7 : 4);
    shape[0] = static_cast<std::uint8_t>(number);
    le::Put16(shape + 1, text);
    return true;
}

// ---- Templates ----

// The parameter named `name`: its number from 1, made when new.
int Parameter(const std::string& name) {
    DefObjectState& s = Obj();
    const auto it = std::find(s.params.begin(), s.params.end(), name);
    if (it != s.params.end()) return static_cast<int>(it - s.params.begin()) + 1;
    if (s.params.size() >= kMax8) return Fail(kErrDefSegmentFull), 0;
    s.params.push_back(name);
    return static_cast<int>(s.params.size());
}
// Unlike Parameter this adds nothing: descriptors are sized when the pattern ends, so the later
// sections may name only what the pattern made. 0 means unknown.
int KnownParameter(const std::string& name) {
    const DefObjectState& s = Obj();
    const auto it = std::find(s.params.begin(), s.params.end(), name);
    return it == s.params.end() ? 0 : static_cast<int>(it - s.params.begin()) + 1;
}

// A literal [1][m][m - 1 characters] up to `quote`, lower case, a backslash
// escaping the next character.
bool Literal(char quote, std::string* text) {
    Runtime& rt = Rt();
    ++rt.scan_position;  // the opening quote
    text->clear();
    for (;;) {
        if (rt.scan_position >= LineLength()) return Fail(kErrTplPatternWord);
        char c = rt.line[rt.scan_position++];
        if (c == quote) break;
        if (c == '\\' && rt.scan_position < LineLength()) c = rt.line[rt.scan_position++];
        *text += c;
    }
    *text = Lower(*text);
    // The stored length m counts itself, so 254 characters is the most. Refusing an empty literal
    // also keeps out empty template words, at which MatchInterface gives up.
    if (text->empty() || text->size() + 1 > kMax8) return Fail(kErrTplPatternWord);
    return true;
}
void PutLiteral(std::vector<std::uint8_t>* p, const std::string& text) {
    p->push_back(1);
    p->push_back(static_cast<std::uint8_t>(text.size() + 1));
    p->insert(p->end(), text.begin(), text.end());
}

// The rest of the template's first line: its pattern.
bool Pattern() {
    DefObjectState& s = Obj();
    // Two bytes are held for the pattern's length, filled in at the end. A pattern of one
    // parameter becomes 5 0 2 1 0: length 5, code 2, parameter 1, closing 0.
    std::vector<std::uint8_t> p = {0, 0};
    int depth = 0;
    while (!AtLineEnd()) {
        Runtime& rt = Rt();
        const char c = Peek();
        // A single full stop ends the pattern, and Used then demands the line's end. Three of them
        // have a meaning only behind a closing bracket; standing alone they end in
        // kErrTplPatternWord.
        if (c == '.' && !Take("...")) {
            ++rt.scan_position;
            break;
        }
        if (c == '"' || c == '\'') {
            std::string text;
            if (!Literal(c, &text)) return false;
            PutLiteral(&p, text);
            // Single quotes make the word a parameter as well, named by its own text, so later
            // sections can refer to it: 'all' as first parameter gives 1 4 a l l 2 1. Double
            // quotes give just the literal.
            if (c == '\'') {
                const int k = Parameter(text);
                if (k == 0) return false;
                p.push_back(2);
                p.push_back(static_cast<std::uint8_t>(k));
            }
        } else if (c == '[' || c == '{' || c == '(') {
            ++rt.scan_position;
            if (++depth > kMaxGroupDepth) return Fail(kErrTplTooDeep);
            p.push_back(5);
        } else if (c == ']' || c == '}' || c == ')') {
            ++rt.scan_position;
            if (depth-- == 0) return Fail(kErrTplGroupClose);
            const bool repeated = Take("...");
            // The closing sign carries the group's sort, as the opening one is 5 for each bracket:
            // ] is 6, ) is 8, and "..." behind them makes 7 and 9. } is 7 with or without it.
            p.push_back(static_cast<std::uint8_t>(c == '}'   ? 7
                                                  : c == ']' ? (repeated ? 7 : 6)
                                                             : (repeated ? 9 : 8)));
        } else if (c == '|') {
            ++rt.scan_position;
            p.push_back(4);
        } else if (c == '*') {
            ++rt.scan_position;
            p.insert(p.end(), {3, 7, 'd'});
        } else if (IsLetter(c)) {
            const int k = Parameter(TakeWord());
            if (k == 0) return false;
            p.push_back(2);
            p.push_back(static_cast<std::uint8_t>(k));
        } else {
            return Fail(kErrTplPatternWord);
        }
        if (p.size() > kMax16 / 2) return Fail(kErrDefSegmentFull);
    }
    if (depth != 0) return Fail(kErrTplGroupOpen);
    if (!Used()) return false;
    p.push_back(0);
    le::Put16(p.data(), static_cast<std::uint16_t>(p.size()));
    s.pattern = std::move(p);
    return true;
}

// A template's first line: its quoted words, then its pattern.
bool TemplateStart() {
    DefObjectState& s = Obj();
    s.keywords.clear();
    s.keyword_count = 0;
    s.params.clear();
    s.emissions.clear();
    s.errors.clear();
    s.descriptors.clear();
    // Quoted words at the start are the keywords MatchInterface compares; from the first unquoted
    // item on, a quoted word is part of the pattern.
    while (Peek() == '"' || Peek() == '\'') {
        std::string word;
        if (!Literal(Peek(), &word)) return Fail(kErrTemplateLine);
        if (s.keyword_count == static_cast<int>(kMax8)) return Fail(kErrDefSegmentFull);
        s.keywords.insert(s.keywords.end(), word.begin(), word.end());
        s.keywords.push_back(0);
        ++s.keyword_count;
    }
    if (!Pattern()) return false;
    // Follows Pattern because that is where the parameters are made. Each gets three bytes, 5 0 0
    // until a WHERE line says otherwise: a value of type void.
    s.descriptors.assign(s.params.size() * 3, 0);
    for (std::size_t k = 0; k < s.params.size(); ++k)
        s.descriptors[3 * k] = kClassValue;
    s.in_template = true;
    return true;
}

// "name := kind" of a WHERE section.
bool WhereLine(int k) {
    DefObjectState& s = Obj();
    if (!Take(":=")) return Fail(kErrTplAssign);
    std::string w = TakeWord();
    int cls = kClassValue, kind = -1;
    // Object kinds are tried before value types. "x := set" stores 6 1; "x := set(integer)" stores
    // 6 2, since what stands in parentheses replaces the kind; "x := nameof string" stores 1 1.
    if (const int object = Find(kObjectKinds, std::size(kObjectKinds), w); object >= 0) {
        cls = kClassObject;
        kind = object;
        if (Take("(")) {
            std::uint32_t n = 0;
            if (TakeNumber(&n)) {
                if (n > kMax8) return Fail(kErrTplKind);
                kind = static_cast<int>(n);
            } else {
                const std::string v = TakeWord();
                const long op = FindOperation(v);
                // A value type wins over an operation of the same name. An operation is stored by
                // its number.
                kind = ValueType(v) >= 0 ? ValueType(v) : op >= 0 ? OperationNumber(op) : -1;
                if (kind < 0) return Fail(kErrTplKind);
            }
            if (!Take(")")) return Fail(kErrTplConditionOpen);
        }
    } else {
        if (w == "nameof") {
            cls = kClassNameOf;
            w = TakeWord();
        }
        kind = ValueType(w);
        if (kind < 0) return Fail(kErrTplKind);
    }
    if (!Used()) return false;
    s.descriptors[3 * static_cast<std::size_t>(k - 1)] = static_cast<std::uint8_t>(cls);
    s.descriptors[3 * static_cast<std::size_t>(k - 1) + 1] = static_cast<std::uint8_t>(kind);
    return true;
}

// Appends a constant run's bytes, closing it when it reaches 255 bytes.
struct Sequence {
    // Constant runs are [length][bytes] with a length from 1, so a 0 in its place marks a code.
    // The constants 5 0 followed by parameter 2 give 2 5 0 0 1 2.
    std::vector<std::uint8_t> bytes;
    std::size_t run = 0;  // offset of the open run's length byte, 0 none
    bool open = false;
    void Constant(std::uint8_t b) {
        if (!open || bytes[run] == kMax8) {
            run = bytes.size();
            bytes.push_back(0);
            open = true;
        }
        ++bytes[run];
        bytes.push_back(b);
    }
    void Code(std::initializer_list<std::uint8_t> code) {
        open = false;
        bytes.push_back(0);
        bytes.insert(bytes.end(), code);
    }
};

// "(" items ")": [L][sequence].
bool OperandList(std::vector<std::uint8_t>* out) {
    if (!Take("(")) return Fail(kErrTplListOpen);
    Sequence q;
    int depth = 0;
    for (;;) {
        const char c = Peek();
        if (c == '\0') return Fail(kErrTplEmissionForm);
        if (c == ')') {
            Take(")");
            if (depth-- == 0) break;
            q.Code({3});
            continue;
        }
        if (c == '(') {
            Take("(");
            ++depth;
            q.Code({2});
            continue;
        }
        if (c == ',') {
            Take(",");
            continue;
        }
        std::uint32_t n = 0;
        bool wide = false;
        if (IsDigit(c)) {
            // A number takes two bytes, low one first, or four with an L behind it: 300 gives 44 1
            // and 300L gives 44 1 0 0. Without the L a value over 65535 fails.
            if (!TakeNumber(&n, &wide) || (!wide && n > kMax16)) return Fail(kErrTplEmissionForm);
            for (int i = 0; i < (wide ? 4 : 2); ++i)
                q.Constant(static_cast<std::uint8_t>(n >> (8 * i)));
            continue;
        }
        const std::string w = TakeWord();
        if (w.empty()) return Fail(kErrTplOperand);
        // The fixed words come first, then parameters, operations and value types; a name known in
        // two of these means the earlier one.
        if (w == "dc") {
            Runtime& rt = Rt();
            if (!Take("(")) return Fail(kErrTplDc);
            // Blanks are skipped, so the character is the first non-blank one, in its own case,
            // stored as a two-byte constant. A closing parenthesis here counts as none given.
            Skip();
            if (rt.scan_position >= LineLength() || rt.line[rt.scan_position] == ')')
                return Fail(kErrTplDc);
            const auto ch = static_cast<std::uint8_t>(rt.line[rt.scan_position++]);
            if (!Take(")")) return Fail(kErrTplDcClose);
            q.Constant(ch);
            q.Constant(0);
        } else if (w == "byte") {
            if (!Take("(")) return Fail(kErrTplByte);
            if (!TakeNumber(&n) || n > kMax8) return Fail(kErrTplByteNumber);
            if (!Take(")")) return Fail(kErrTplByteClose);
            q.Constant(static_cast<std::uint8_t>(n));
        } else if (w == "jobcode") {
            q.Code({4});
        } else if (w == "listcount") {
            q.Code({5});
        } else if (const int k = KnownParameter(w); k > 0) {
            q.Code({1, static_cast<std::uint8_t>(k)});
        } else if (const long op = FindOperation(w); op >= 0) {
            q.Code({6, static_cast<std::uint8_t>(OperationNumber(op))});
        } else if (const int v = ValueType(w); v >= 0) {
            q.Constant(static_cast<std::uint8_t>(v));
            q.Constant(0);
        } else {
            return Fail(kErrTplOperand);
        }
    }
    if (q.bytes.size() + 1 > kMax8) return Fail(kErrTplEmissionForm);
    out->push_back(static_cast<std::uint8_t>(q.bytes.size() + 1));
    out->insert(out->end(), q.bytes.begin(), q.bytes.end());
    return true;
}

// "(" terms ")": [L][condition].
bool Condition(std::vector<std::uint8_t>* out) {
    if (!Take("(")) return Fail(kErrTplConditionOpen);
    // Codes: 0 and a parameter number, 1 !, 2 &, 3 |, 4 and 5 the inner parentheses. With a and b
    // as parameters 1 and 2, (a & !b) becomes 7 0 1 2 1 0 2, the 7 counting itself.
    std::vector<std::uint8_t> c;
    int depth = 0;
    for (;;) {
        const char ch = Peek();
        if (ch == '\0') return Fail(kErrTplEmissionForm);
        if (ch == ')') {
            Take(")");
            if (depth-- == 0) break;
            c.push_back(5);
        } else if (ch == '(') {
            Take("(");
            ++depth;
            c.push_back(4);
        } else if (ch == '!' || ch == '&' || ch == '|') {
            Rt().scan_position++;
            c.push_back(ch == '!' ? 1 : ch == '&' ? 2 : 3);
        } else if (const int k = KnownParameter(TakeWord()); k > 0) {
            c.push_back(0);
            c.push_back(static_cast<std::uint8_t>(k));
        } else {
            return Fail(kErrTplConditionWord);
        }
    }
    if (c.size() + 1 > kMax8) return Fail(kErrTplEmissionForm);
    out->push_back(static_cast<std::uint8_t>(c.size() + 1));
    out->insert(out->end(), c.begin(), c.end());
    return true;
}

// 0 stands for no such word; it is also the byte that ends an emission list, so it cannot serve as
// a statement code. 2 to 5 belong to the IF family.
int EmitCode(const std::string& w) {
    return w == "emit" ? 1 : w == "ignore" ? 6 : w == "repeat" ? 7 : 0;
}

// One statement of an EMISSIONS section.
bool EmissionLine(const std::string& w) {
    DefObjectState& s = Obj();
    std::vector<std::uint8_t>& e = s.emissions;
    if (const int code = EmitCode(w); code != 0) {
        e.push_back(static_cast<std::uint8_t>(code));
        if (!OperandList(&e)) return false;
    } else if (w == "if" || w == "elseif" || w == "else") {
        e.push_back(w == "if" ? 2 : w == "elseif" ? 3 : 4);
        if (w != "else" && !Condition(&e)) return false;
        // An IF, ELSEIF or ELSE may carry one emit, ignore or repeat on its own line; the bytes
        // come out the same as with that statement on the next line.
        if (!AtLineEnd()) {
            const int code = EmitCode(TakeWord());
            if (code == 0) return Fail(kErrTplEmissionForm);
            e.push_back(static_cast<std::uint8_t>(code));
            if (!OperandList(&e)) return false;
        }
    } else if (w == "endif") {
        e.push_back(5);
    } else {
        return Fail(kErrTplEmission);
    }
    if (e.size() > kMax16 / 2) return Fail(kErrDefSegmentFull);
    return Used();
}

// One line of an ERRORS section: parameter [(n m)] "message".
bool ErrorsLine(const std::string& w) {
    DefObjectState& s = Obj();
    const int k = KnownParameter(w);
    if (k == 0) return Fail(kErrTplErrorLine);
    std::uint32_t pair[2] = {0, 0};
    if (Take("(")) {
        for (std::uint32_t& v : pair)
            if (!TakeNumber(&v) || v > kMax8) return Fail(kErrTplPairNumbers);
        if (!Take(")")) return Fail(kErrTplPairClose);
    } else if (Peek() != '"' && Peek() != '\'') {
        return Fail(kErrTplPair);
    }
    std::uint8_t counted[258];
    const int n = DefReadQuotedText(0, counted);
    if (n < 0 || !Used()) return false;
    s.errors.push_back(static_cast<std::uint8_t>(k));
    s.errors.push_back(static_cast<std::uint8_t>(pair[0]));
    s.errors.push_back(static_cast<std::uint8_t>(pair[1]));
    s.errors.insert(s.errors.end(), counted, counted + n + 2);
    if (s.errors.size() > kMax16 / 2) return Fail(kErrDefSegmentFull);
    return true;
}

// The open template joins the statements list.
bool TemplateEnd() {
    DefObjectState& s = Obj();
    if (!s.in_template) return true;
    s.in_template = false;
    if (s.templates >= static_cast<int>(kMax8)) return Fail(kErrDefSegmentFull);
    // The body is the pattern, parameter count, descriptors, u16 length of the emissions, the
    // emissions, the error entries and a u16 0. That 0 cannot be mistaken for an error entry, as
    // parameter numbers start at 1.
    std::vector<std::uint8_t> body = s.pattern;
    body.push_back(static_cast<std::uint8_t>(s.params.size()));
    body.insert(body.end(), s.descriptors.begin(), s.descriptors.end());
    std::vector<std::uint8_t> emissions = s.emissions;
    // END of an emissions section has appended the closing 0 already; this adds it for a template
    // without that section.
    if (emissions.empty() || emissions.back() != 0) emissions.push_back(0);
    Put16(&body, static_cast<std::uint32_t>(emissions.size()));
    body.insert(body.end(), emissions.begin(), emissions.end());
    body.insert(body.end(), s.errors.begin(), s.errors.end());
    Put16(&body, 0);
    // A count, then for each parameter [length][name][NUL][number], the length counting all four
    // parts: a first parameter n gives 4 'n' 0 1.
    std::vector<std::uint8_t> names = {static_cast<std::uint8_t>(s.params.size())};
    for (std::size_t k = 0; k < s.params.size(); ++k) {
        const std::string& n = s.params[k];
        if (n.size() + 3 > kMax8) return Fail(kErrDefSegmentFull);
        names.push_back(static_cast<std::uint8_t>(n.size() + 3));
        names.insert(names.end(), n.begin(), n.end());
        names.push_back(0);
        names.push_back(static_cast<std::uint8_t>(k + 1));
    }
    std::vector<std::uint8_t>& list = s.template_list;
    // With the count at offset 0 the first template starts at 1, which leaves 0 free to mean no
    // next template.
    if (list.empty()) list.push_back(0);  // the count
    const std::uint64_t at = list.size();
    // For a first template with the single keyword "on", stored in 3 bytes, at is 1 and the body
    // starts at 1 + 7 + 3 = 11. The check on the names' end comes before the list is touched and
    // covers the three 16-bit offsets.
    const std::uint64_t body_at = at + kTemplateHead + s.keywords.size();
    const std::uint64_t names_at = body_at + body.size();
    if (names_at + names.size() > kMax16) return Fail(kErrDefSegmentFull);
    // The previous template's next offset.
    for (std::size_t t = 1; s.templates > 0;) {
        const std::uint16_t next = le::Get16(&list[t]);
        if (next == 0) {
            le::Put16(&list[t], static_cast<std::uint16_t>(at));
            break;
        }
        t = next;
    }
    Put16(&list, 0);
    Put16(&list, static_cast<std::uint32_t>(names_at));
    Put16(&list, static_cast<std::uint32_t>(body_at));
    list.push_back(static_cast<std::uint8_t>(s.keyword_count));
    list.insert(list.end(), s.keywords.begin(), s.keywords.end());
    list.insert(list.end(), body.begin(), body.end());
    list.insert(list.end(), names.begin(), names.end());
    list[0] = static_cast<std::uint8_t>(++s.templates);
    return true;
}

// ---- The block ----

bool Complete() {
    DefObjectState& s = Obj();
    std::vector<std::uint8_t> o(kHeadBytes, 0);
    o[0] = static_cast<std::uint8_t>(s.operations);
    o[5] = static_cast<std::uint8_t>(s.kind);
    if (s.operations > 0) {
        le::Put16(&o[1], static_cast<std::uint16_t>(o.size()));
        o.push_back(static_cast<std::uint8_t>(s.operations));
        o.insert(o.end(), s.op_entries.begin(), s.op_entries.end());
    }
    if (s.templates > 0) {
        if (o.size() > kMax16) return Fail(kErrDefSegmentFull);
        le::Put16(&o[3], static_cast<std::uint16_t>(o.size()));
        o.insert(o.end(), s.template_list.begin(), s.template_list.end());
    }
    // Nothing reaches the segment until the whole object is built and known to fit; the block
    // closes only after DefEndObject accepts it.
    const std::span<std::uint8_t> room = DefFreeBytes();
    if (o.size() > kMax16 || o.size() > room.size()) return Fail(kErrDefSegmentFull);
    std::memcpy(room.data(), o.data(), o.size());
    if (!DefEndObject(Block().object, static_cast<std::uint32_t>(o.size()))) return false;
    Block().state = 0;
    s = DefObjectState();
    return true;
}

bool TopLine(const std::string& w) {
    DefObjectState& s = Obj();
    if (w == "end") {
        const Mark at = Mark::Here();
        LexNextToken();
        if (Cs().token_kind == kTokName) LexNextToken();
        if (!AtEnd()) return Fail(kErrDefExtraWords);
        at.Back();
        return Complete();
    }
    if (w != "define") return Fail(kErrNotDefine);
    const std::string what = TakeWord();
    if (what == "operations") {
        Skip();
        CompileState& cs = Cs();
        const bool whole = cs.whole_word;
        // whole_word is shared compile state, so it is changed for this one lookup and put back
        // before the result is tested.
        cs.whole_word = true;
        const std::span<const std::uint8_t> list = LangKeywordList(kKwOperationKinds);
        const std::size_t at = LexFindKeyword(list);
        cs.whole_word = whole;
        if (at == 0 || at >= list.size()) return Fail(kErrOperationsKind);
        s.kind = list[at];
        s.section = kOperations;
    } else if (what == "statements") {
        s.section = kStatements;
    } else if (what == "shape") {
        const std::string shape = TakeWord();
        if (shape != "tessaform" && shape != "c") return Fail(kErrShape);
        s.shape = shape == "c" ? 2 : 1;
        s.section = kShape;
    } else {
        return Fail(kErrDefineWord);
    }
    return Used();
}

// A line of the statements section (and what ends a WHERE section).
bool StatementsLine() {
    DefObjectState& s = Obj();
    const char c = Peek();
    // A quoted word opens a new template, so the one before needs no END. TemplateEnd has to run
    // first, as TemplateStart clears the parts it joins.
    if (c == '"' || c == '\'') return TemplateEnd() && TemplateStart();
    const std::string w = TakeWord();
    if (w == "end") {
        s.section = kTop;
        TakeWord();  // "END STATEMENTS"
        return TemplateEnd() && Used();
    }
    if (!s.in_template) return Fail(kErrTemplateLine);
    if (!Take(":")) return Fail(kErrTplSection);
    if (w == "where")
        s.section = kWhere;
    else if (w == "emissions")
        s.section = kEmissions;
    else if (w == "errors")
        s.section = kErrors;
    else
        return Fail(kErrTplSection);
    return Used();
}

void Line() {
    DefBlockState& b = Block();
    DefObjectState& s = Obj();
    if (b.state == 0) return static_cast<void>(NewObjectLine(kSelInterfaces));
    if (AtLineEnd()) return;
    const Mark start = Mark::Here();
    switch (s.section) {
        case kTop:
            return static_cast<void>(TopLine(TakeWord()));
        case kOperations:
        case kShape:
        case kEmissions:
        case kErrors: {
            const std::string w = TakeWord();
            if (w == "end") {  // the section ends, "END OPERATIONS" as the emitter writes
                if (s.section == kEmissions) s.emissions.push_back(0);
                s.section = s.section == kEmissions || s.section == kErrors ? kStatements : kTop;
                TakeWord();
                return static_cast<void>(Used());
            }
            if (s.section == kOperations) {
                if (w.empty()) return static_cast<void>(Fail(kErrDefNameExpected));
                return static_cast<void>(OperationLine(w));
            }
            if (s.section == kShape) return static_cast<void>(ShapeLine(w));
            if (s.section == kEmissions) return static_cast<void>(EmissionLine(w));
            return static_cast<void>(ErrorsLine(w));
        }
        case kWhere: {
            const std::string w = TakeWord();
            if (const int k = KnownParameter(w); k > 0) return static_cast<void>(WhereLine(k));
            // A WHERE section needs no END. The first line not starting with a parameter ends it,
            // and the scan goes back so that StatementsLine sees the whole line, be it another
            // section, END or a new template's quoted word.
            start.Back();
            s.section = kStatements;
            return static_cast<void>(StatementsLine());
        }
        default:
            return static_cast<void>(StatementsLine());
    }
}

// ---- Matching a line against the templates ----

// Whether the syntax string `word` stands at the scan position (a whole
// word, any case); the scan then behind it.
bool MatchWord(const char* word) {
    Skip();
    Runtime& rt = Rt();
    int at = rt.scan_position;
    for (const char* w = word; *w != 0; ++w, ++at)
        if (at >= LineLength() || CharToLower(rt.line[at]) != *w) return false;
    // A word ending in a letter has to stop at a boundary: "on" does not match "only", while "="
    // matches in "=5". The scan moves on a match alone.
    if (at < LineLength() && IsLetter(word[std::strlen(word) - 1]) &&
        (IsLetter(rt.line[at]) || IsDigit(rt.line[at])))
        return false;
    rt.scan_position = at;
    return true;
}

// The first template of the interface `o` whose words match: its body.
bool MatchInterface(std::span<const std::uint8_t> o, std::span<const std::uint8_t>* body) {
    if (o.size() < kHeadBytes) return false;
    const std::uint32_t list = le::Get16(&o[3]);
    if (list == 0 || list >= o.size()) return false;
    const std::span<const std::uint8_t> l = o.subspan(list);
    Runtime& rt = Rt();
    const int scan = rt.scan_position;
    std::uint32_t t = 1;
    // The guard allows as many turns as the count byte can number templates. With next offsets
    // that have to grow, the walk ends in any case.
    for (int guard = 0; t != 0 && guard < static_cast<int>(kMax8); ++guard) {
        if (t + kTemplateHead > l.size()) return false;
        const std::uint32_t names = le::Get16(&l[t + 2]), start = le::Get16(&l[t + 4]);
        const int count = l[t + 6];
        if (start >= names || names > l.size()) return false;
        std::uint32_t at = t + kTemplateHead;
        bool match = count > 0;
        for (int i = 0; i < count && match; ++i) {
            const auto* w = reinterpret_cast<const char*>(&l[at]);
            const std::size_t n = strnlen(w, start - at);
            if (at + n >= start || n == 0) return false;
            match = MatchWord(w);
            at += static_cast<std::uint32_t>(n) + 1;
        }
        if (match) {
            *body = l.subspan(start, names - start);
            return true;
        }
        // A template may fail after some of its words matched, so the next one starts from the
        // same place again.
        rt.scan_position = scan;
        const std::uint32_t next = le::Get16(&l[t]);
        if (next != 0 && next <= t) return false;
        t = next;
    }
    return false;
}

std::int32_t Match(int* override_syntax) {
    Runtime& rt = Rt();
    const int scan = rt.scan_position;
    // Slots are searched from the highest down and the first match wins, so a template in a higher
    // slot hides one with the same words in a lower.
    for (int slot = kSegSlots - 1; slot >= 0; --slot) {
        const SegTables* t = SegSlot(slot);
        if (!t || !t->rt || t->directory == 0) continue;
        const std::uint8_t* d = t->rt->arena.At(t->directory, t->directory_used);
        const SegBytes names = SegNameList(slot, kSelInterfaces);
        if (!d || names.size() < 3) continue;
        // A first byte of 0 marks the list's long form with a u16 count; the short form has the
        // count in that byte.
        const bool wide = names[0] == 0;
        const std::uint32_t count = wide ? le::Get16(&names[1]) : names[0];
        std::size_t at = wide ? 3 : 1;
        for (std::uint32_t i = 0; i < count && at < names.size(); ++i) {
            const std::size_t length = names[at];
            // The u16 five bytes before the entry's end locates the object's slot in the
            // directory. A length that does not fit ends this list, while a slot out of bounds
            // just passes over the entry.
            if (length < 7 || at + length > names.size()) break;
            const std::uint32_t object_slot = le::Get16(&names[at + length - 5]);
            at += length;
            if (object_slot < kDirectoryHeadBytes ||
                object_slot + kDefSlotBytes > t->directory_used)
                continue;
            // The slot gives a u32 offset from the directory's start and a u16 length; the 64-bit
            // sum keeps a large offset from wrapping past the test.
            const std::uint32_t off = le::Get32(d + object_slot);
            const std::uint32_t len = le::Get16(d + object_slot + 4);
            if (len == 0 || std::uint64_t{off} + len > t->directory_used) continue;
            std::span<const std::uint8_t> body;
            if (MatchInterface(std::span<const std::uint8_t>(d + off, len), &body)) {
                SyntaxState& st = Cs().syntax;
                st.override_string.assign(body.begin(), body.end());
                st.template_slot = slot;
                *override_syntax = 1;
                return kTemplateCommand;
            }
        }
    }
    // Without a match the scan is back where the caller had it and *override_syntax is untouched.
    // After a match it stands behind the template's keywords.
    rt.scan_position = scan;
    return 0;
}

}  // namespace definterface
}  // namespace
}  // namespace deflines

void DefInterface() {
    deflines::definterface::Line();
}

std::int32_t CpMatchTemplateCommand(int* override_syntax) {
    return deflines::definterface::Match(override_syntax);
}
