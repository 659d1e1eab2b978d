#include "compiler/writers/emit_expr.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/expr/byte_code.h"
#include "compiler/writers/emit_core.h"
#include "compiler/writers/emit_defs.h"
#include "compiler/writers/writer_segment.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/symbol_record.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_templates.h"
#include "runtime/vm/opcodes.h"

namespace {

namespace emitexpr {

constexpr int kErrNoTemplate = 537;
constexpr char kTab = 9;
constexpr int kMaxPrecedence = 5;  // a 6 binds as a 5
constexpr int kChainSets = 10;     // code words 9 + kind: the program's chains
constexpr int kChainVariables = 11;
constexpr int kChainProcedures = 14;
constexpr int kChainParameters = 16;
constexpr int kMaxFrameDummies = 255;
constexpr std::size_t kMaxPending = 512;  // texts an expression leaves at most

using Bytes = std::span<const std::uint8_t>;

EmitState& Em() {
    return Cs().emit;
}

// One entry of the template table.
struct Entry {
    std::uint8_t size = 0;
    int precedence = 0;
    int count = 0;
    Bytes text;  // the template's characters; empty: none
    bool given = false;
};

Bytes Image() {
    const LangDescription* d = LangLoaded();
    return d == nullptr ? Bytes() : Bytes(d->image);
}

bool ReadEntry(int op, int call_kind, Entry* out) {
    const LangDescription* d = LangLoaded();
    const Bytes image = Image();
    if (d == nullptr || op < 0 || op >= kOpcodeCount) return false;
    const std::int32_t start = d->Word(kLwOpcodeTemplates);
    if (start <= 0 || static_cast<std::size_t>(start) + 2 * kTemplateColumns > image.size())
        return false;
    const Bytes table = image.subspan(static_cast<std::size_t>(start));
    const int mode = Em().mode;
    const int column = call_kind == 1 ? 0 : mode == kEmitSource ? 1 : mode == kEmitObject ? 2 : 3;
    const std::size_t at = le::Get16(table.data() + 2 * column) + 1 +
                           static_cast<std::size_t>(op) * kTemplateEntryBytes;
    if (at + kTemplateEntryBytes > table.size()) return false;
    const std::uint8_t* e = table.data() + at;
    *out = Entry();
    out->given = e[0] != 0;
    out->size = e[8];
    out->precedence = e[9] == kTemplatePrecedenceKeeps ? e[9] : std::min<int>(e[9], kMaxPrecedence);
    out->count = e[10];
    const std::size_t text = le::Get16(e + 11);
    if (text != 0) {
        if (text >= table.size() || text + 1 + table[text] > table.size()) return false;
        out->text = table.subspan(text + 1, table[text]);
    }
    return out->given;
}

// The code bytes of the operation at `at` by its size byte; 0 when they
// pass the end of `code`.
std::size_t OperationSize(Bytes code, std::size_t at, std::uint8_t size) {
    auto byte = [&](std::size_t i) -> std::int64_t { return i < code.size() ? code[i] : -1; };
    std::int64_t n = size;
    if (size == kTemplateSizeText) {
        n = byte(at + 1) < 0 ? -1 : byte(at + 1) + 2;
    } else if (size == kTemplateSizeWords) {
        n = at + 5 > code.size() ? -1 : 4 * std::int64_t{le::Get32(code.data() + at + 1)} + 5;
    } else if (size == kTemplateSizeFrame) {
        n = byte(at + 1) < 0 ? -1 : 6 + 4 * byte(at + 1);
    } else if (size == kTemplateSizeMembership) {
        n = byte(at + 5) < 0 ? -1 : 10 + 4 * byte(at + 5);
    }
    if (n <= 0 || static_cast<std::uint64_t>(n) > code.size() - at) return 0;
    return static_cast<std::size_t>(n);
}

// The name of symbol `sym`, without touching the error word.
std::string SymbolName(std::uint32_t sym) {
    const int error = Rt().error;
    const std::int32_t name = SymName(sym);
    Rt().error = error;
    return emitdefs::PackedText(static_cast<std::uint32_t>(name));
}

std::int32_t Word(std::uint32_t sym, int w) {
    const int error = Rt().error;
    const std::int32_t v = SymWord(sym, w);
    Rt().error = error;
    return v;
}

// The head of the program's chain at code word `word`.
std::uint32_t ChainHead(int word) {
    std::int32_t head = 0;
    if (!AreaGet(Rt().code, static_cast<std::uint64_t>(word), &head) || head <= 0) return 0;
    return static_cast<std::uint32_t>(head);
}

// Calls `visit` for each symbol of the chain from `head` until it gives
// true; a chain that loops or leaves the table ends.
template <typename Visit>
bool WalkChain(std::uint32_t head, Visit visit) {
    const std::uint32_t limit = Rt().symbols.used;
    std::uint32_t steps = 0;
    for (std::uint32_t s = head; s != 0 && s < limit && steps <= limit; ++steps) {
        if (visit(s)) return true;
        const std::int32_t next = Word(s, symw::kChainNext);
        s = next > 0 ? static_cast<std::uint32_t>(next) : 0;
    }
    return false;
}

// The variable among `head`'s chain whose data covers value address `at`.
bool CoveringVariable(std::uint32_t head, std::int32_t at, std::uint32_t* found) {
    return WalkChain(head, [&](std::uint32_t s) {
        const std::int32_t data = Word(s, symw::kVarDataAddress);
        const std::int32_t size = Word(s, symw::kVarSize);
        if (data <= 0 || size <= 0 || at < data || at - data >= size) return false;
        *found = s;
        return true;
    });
}

// A real as the lexer reads it back to the same single real: the shortest
// form that does, with a point or an exponent so that it stays a real.
std::string RealText(float f) {
    if (std::isinf(f)) return "1e39";
    char b[48];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(b, sizeof b, "%.*g", digits, static_cast<double>(f));
        if (static_cast<float>(std::strtod(b, nullptr)) == f) break;
    }
    std::string t = b;
    if (t.find_first_of(".e") == std::string::npos) t += ".0";
    return t;
}

// A text literal in double quotes, a quote or backslash in it escaped.
std::string QuotedText(Bytes text) {
    std::string t = "\"";
    for (std::uint8_t c : text) {
        if (c == '"' || c == '\\') t += '\\';
        t += static_cast<char>(c);
    }
    return t + "\"";
}

// An engine call statement: its words ("MTH RunQuery") and its operands'
// kinds and places in the statement, in the order they are pushed.
struct EngineSpelling {
    std::string words;
    std::vector<std::pair<char, std::size_t>> places;
};

// The engine operation table's entry for `opcode` and `operation`
// (lang_description.h, word 16); false when there is none or the table
// runs past the image.
bool FindEngineCall(std::uint8_t opcode, std::uint8_t operation, EngineSpelling* out) {
    const LangDescription* d = LangLoaded();
    const Bytes image = Image();
    const std::int32_t start = d == nullptr ? 0 : d->Word(kLwEngineOperations);
    if (start <= 0 || static_cast<std::size_t>(start) + 2 > image.size()) return false;
    std::size_t at = static_cast<std::size_t>(start);
    const std::size_t count = le::Get16(image.data() + at);
    at += 2;
    for (std::size_t i = 0; i < count; ++i) {
        if (at + 3 > image.size()) return false;
        const std::size_t n = image[at + 2];
        const std::size_t words_at = at + 3 + 2 * n;
        if (words_at >= image.size() || words_at + 1 + image[words_at] > image.size()) return false;
        if (image[at] == opcode && image[at + 1] == operation) {
            out->places.clear();
            for (std::size_t k = 0; k < n; ++k)
                out->places.emplace_back(static_cast<char>(image[at + 3 + 2 * k]),
                                         image[at + 4 + 2 * k]);
            out->words.assign(reinterpret_cast<const char*>(image.data()) + words_at + 1,
                              image[words_at]);
            return true;
        }
        at = words_at + 1 + image[words_at];
    }
    return false;
}

// Expands templates for one operation.
class Expander {
  public:
    Expander(Bytes code, std::size_t at, std::size_t size, const Entry& entry, int level)
        : code_(code), at_(at), size_(size), entry_(entry), level_(level) {}

    // The operands, the last one first from the pending stack.
    void TakeOperands() {
        operands_.assign(static_cast<std::size_t>(entry_.count), EmitPending());
        for (int i = entry_.count - 1; i >= 0; --i)
            operands_[static_cast<std::size_t>(i)] = EmitPop();
    }

    void Expand(Bytes t) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            const char c = static_cast<char>(t[i]);
            if (c == '\\' && i + 1 < t.size() && t[i + 1] == 'B') {
                // A choice by the byte after the opcode: 0 keys "a", 1 "b", ...
                const int byte = at_ + 1 < code_.size() ? code_[at_ + 1] : -1;
                if (!ChooseBy(byte >= 0 && byte < 26 ? static_cast<char>('a' + byte) : 0,
                              t.subspan(i + 2), byte))
                    RtSetError(kErrNoTemplate);
                return;
            } else if (c == '\\' && i + 1 < t.size()) {
                Escape(static_cast<char>(t[++i]));
            } else if (c == '%' && i + 1 < t.size() && t[i + 1] >= '1' && t[i + 1] <= '9') {
                const int d = t[++i] - '0';
                const char form = i + 1 < t.size() ? static_cast<char>(t[i + 1]) : 0;
                if (form == 'c' || form == 'C') {
                    Choose(d, form == 'C', t.subspan(i + 2));
                    return;
                }
                if (form == 'k') {
                    ++i;
                    StringSize();
                    continue;
                }
                Operand(d);
            } else {
                out_ += c;
            }
        }
    }

    const std::string& out() const { return out_; }
    bool ends_statement() const { return ends_; }
    int precedence() const {
        if (entry_.precedence != kTemplatePrecedenceKeeps) return entry_.precedence;
        return operands_.empty() ? 0 : operands_[0].precedence;
    }

  private:
    const EmitPending& Nth(int d) const {
        static const EmitPending kNone;
        return d >= 1 && d <= static_cast<int>(operands_.size())
                   ? operands_[static_cast<std::size_t>(d - 1)]
                   : kNone;
    }

    void Operand(int d) {
        const EmitPending& o = Nth(d);
        const int p = entry_.precedence;
        const bool last = d == static_cast<int>(operands_.size());
        const bool wrap = p != kTemplatePrecedenceKeeps && p >= 1 && o.precedence >= 1 &&
                          (p > o.precedence || (last && p >= o.precedence));
        if (wrap) out_ += '(';
        out_ += o.text;
        if (wrap) out_ += ')';
    }

    // "%d c" (first character) or "%d C" (last): alternatives "%" key text
    // follow; the one whose key is that character is expanded, or the one
    // keyed '*' when none is.
    void Choose(int d, bool last, Bytes rest) {
        const std::string& text = Nth(d).text;
        ChooseBy(text.empty() ? 0 : last ? text.back() : text.front(), rest);
    }
    // False when no alternative is keyed `key` (or "{number}") and none is
    // keyed "*".
    bool ChooseBy(char key, Bytes rest, int number = -1) {
        Bytes fallback;
        bool have_fallback = false;
        for (std::size_t i = 0; i + 1 < rest.size();) {
            if (rest[i] != '%') return false;
            const char k = static_cast<char>(rest[i + 1]);
            std::size_t at = i + 2;
            int keyed = -1;  // "%{n}": the number n
            if (k == '{') {
                keyed = 0;
                while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9' && keyed < 256)
                    keyed = keyed * 10 + (rest[at++] - '0');
                if (at == i + 2 || at >= rest.size() || rest[at] != '}') return false;
                ++at;
            }
            std::size_t end = at;
            // An alternative ends at the next "%" and a key; "%" and a digit
            // inside it is an operand.
            while (end < rest.size()) {
                if (rest[end] == '\\') {
                    end += 2;
                    continue;
                }
                if (rest[end] == '%' && end + 1 < rest.size() &&
                    !(rest[end + 1] >= '1' && rest[end + 1] <= '9'))
                    break;
                ++end;
            }
            end = std::min(end, rest.size());
            const Bytes body = rest.subspan(at, end - at);
            if (keyed >= 0 ? keyed == number : k == key && key != 0) return Expand(body), true;
            if (k == '*') {
                fallback = body;
                have_fallback = true;
            }
            i = end;
        }
        if (have_fallback) Expand(fallback);
        return have_fallback;
    }

    // "%d k": the declared size of the String local named just before.
    void StringSize() {
        std::size_t start = out_.size();
        while (start > 0 && (std::isalnum(static_cast<unsigned char>(out_[start - 1])) ||
                             out_[start - 1] == '_'))
            --start;
        const std::string word = out_.substr(start);
        for (const auto& [name, size] : Em().c_strings)
            if (name == word) return out_.append(std::to_string(size)), void();
        out_ += "256";
    }

    std::uint32_t Word32() const {
        return at_ + 5 <= code_.size() ? le::Get32(code_.data() + at_ + 1) : 0;
    }
    std::int32_t Integer() const {
        if (size_ <= 3 && at_ + 3 <= code_.size())
            return static_cast<std::int16_t>(le::Get16(code_.data() + at_ + 1));
        return static_cast<std::int32_t>(Word32());
    }

    void Escape(char e) {
        switch (e) {
            case '\\':
            case '%':
                out_ += e;
                return;
            case 'I':
            case 'i':
                out_ += std::to_string(Integer());
                return;
            case 'R': {
                const std::uint32_t bits = Word32();
                float f;
                std::memcpy(&f, &bits, sizeof f);
                out_ += RealText(f);
                return;
            }
            case 'S':
                if (at_ + 1 < code_.size())
                    out_ += QuotedText(code_.subspan(
                        at_ + 2, std::min<std::size_t>(code_[at_ + 1], code_.size() - at_ - 2)));
                return;
            case 'V':
            case 'P':
                out_ += SymbolName(Word32());
                return;
            case 'v':
            case 'd':
                return Named(e == 'd' ? 63 : 0);
            case 'D':
                return Member();
            case 'w':
                out_ += kTab;
                return;
            case 'r':
                out_ += "return";
                return;
            case 'l':
                ends_ = true;
                return;
            case 'n':
                return LineEnd();
            case 'b':
                if (!out_.empty()) out_.pop_back();
                return;
            case '(':
                if (out_.empty() || out_.back() != ',') out_ += '(';
                return;
            case ')':
                if (!out_.empty() && out_.back() == ',') out_.pop_back();
                out_ += ')';
                return;
            case 'z':
                return Dummy();
            case 'Z':
                return Frame();
            case 'E':
                return EngineCall();
            case 'o':
                return ScreenPushed();
            case 'F':
                return ChooseFrom();
            default:
                return;  // the interface escapes have no opcode of ours yet
        }
    }

    // "\E": the engine call statement of the operation's opcode and
    // sub-operation, its operands taken from the pending stack (the last
    // pushed first) and written in their places: the plain ones, then
    // GIVING and the results. An operation the description does not list,
    // or words that do not fit, are error 537.
    void EngineCall() {
        EngineSpelling call;
        if (at_ + 1 >= code_.size() || !FindEngineCall(code_[at_], code_[at_ + 1], &call) ||
            Em().pending.size() < call.places.size())
            return RtSetError(kErrNoTemplate);
        const std::size_t n = call.places.size();
        std::vector<std::string> texts(n);
        std::vector<bool> results(n);
        for (std::size_t i = n; i-- > 0;) {
            const auto [kind, place] = call.places[i];
            if (place < 1 || place > n || !texts[place - 1].empty())
                return RtSetError(kErrNoTemplate);
            texts[place - 1] = EmitPop().text;
            if (texts[place - 1].empty()) return RtSetError(kErrNoTemplate);
            results[place - 1] = kind == 'a' || kind == 'b';
        }
        out_ += call.words;
        for (std::size_t k = 0; k < n; ++k) {
            out_ += results[k] && (k == 0 || !results[k - 1]) ? " GIVING " : k == 0 ? " " : ", ";
            out_ += texts[k];
        }
    }

    // "\o": the screen whose handle the push just before the operation
    // holds, as OPEN SCREEN compiles it ([163][handle] then the opcode);
    // anything else is error 537.
    void ScreenPushed() {
        constexpr std::uint8_t kPushWord = 163;
        constexpr std::size_t kPushBytes = 5;
        const std::string name =
            at_ >= kPushBytes && code_[at_ - kPushBytes] == kPushWord
                ? emitdefs::HandleName(kSelScreens, le::Get32(code_.data() + at_ - 4))
                : std::string();
        if (name.empty()) return RtSetError(kErrNoTemplate);
        out_ += name;
    }

    // "\F": CHOOSE VARIABLE's names, read from the pushes (163) before the
    // operation: the variable last, before it the count n of the FROM names
    // and before that the n names. They are the whole statement's operands:
    // what they left pending goes.
    void ChooseFrom() {
        constexpr std::uint8_t kPushWord = 163;
        constexpr std::size_t kPushBytes = 5;
        constexpr std::uint32_t kMaxNames = 255;
        const auto pushed = [&](std::size_t back, std::uint32_t* word) {
            if (at_ < back * kPushBytes || code_[at_ - back * kPushBytes] != kPushWord)
                return false;
            *word = le::Get32(code_.data() + at_ - back * kPushBytes + 1);
            return true;
        };
        std::uint32_t variable = 0, n = 0;
        if (!pushed(1, &variable) || !pushed(2, &n) || n > kMaxNames)
            return RtSetError(kErrNoTemplate);
        std::string names;
        for (std::uint32_t k = n; k >= 1; --k) {
            std::uint32_t symbol = 0;
            if (!pushed(2 + k, &symbol)) return RtSetError(kErrNoTemplate);
            names += (names.empty() ? "" : ", ") + SymbolName(symbol);
        }
        Em().pending.clear();
        out_ += SymbolName(variable);
        if (n > 0) out_ += " FROM (" + names + ")";
    }

    // A name by address, written through the line.
    void Named(int kind) {
        std::string saved = std::move(Em().line);
        Em().line.clear();
        EmitVariableName(kind, static_cast<std::int32_t>(Word32()));
        out_ += Em().line;
        Em().line = std::move(saved);
    }
    // A variable reference: an object's SegHandle in the high half, the
    // member in the low half.
    void Member() {
        const std::uint32_t reference = Word32();
        std::string saved = std::move(Em().line);
        Em().line.clear();
        EmitMemberName(reference >> 16, reference & 0xFFFFu, false);
        out_ += Em().line;
        Em().line = std::move(saved);
    }

    // "\n": the text so far ends a line of its own at the level, the
    // pending texts after it, continued one level deeper.
    void LineEnd() {
        EmitIndent(level_);
        EmitAppend(out_);
        EmitPendingText();
        EmitFlushLineAt(level_ + 1);
        out_.clear();
    }

    // The loop frame's sets (opcode 100) are the dummies' names until its
    // end (99).
    void Frame() {
        std::vector<std::uint32_t>& sets = Em().frame_sets;
        sets.clear();
        if (code_[at_] != 100 || at_ + 1 >= code_.size()) return;
        const int n = std::min<int>(code_[at_ + 1], kMaxFrameDummies);
        for (int d = 0; d < n && at_ + 6 + 4 * static_cast<std::size_t>(d) <= code_.size(); ++d)
            sets.push_back(le::Get32(code_.data() + at_ + 2 + 4 * static_cast<std::size_t>(d)));
    }
    void Dummy() {
        const std::vector<std::uint32_t>& sets = Em().frame_sets;
        const std::size_t d = at_ + 1 < code_.size() ? code_[at_ + 1] : 0;
        if (d >= 1 && d <= sets.size()) out_ += SymbolName(sets[d - 1]);
    }

    Bytes code_;
    std::size_t at_;
    std::size_t size_;
    const Entry& entry_;
    int level_;
    std::vector<EmitPending> operands_;
    std::string out_;
    bool ends_ = false;
};

}  // namespace emitexpr

}  // namespace

std::uint32_t EmitExpression(std::span<const std::uint8_t> code, std::uint32_t position, int level,
                             int call_kind) {
    using namespace emitexpr;
    const auto end = static_cast<std::uint32_t>(code.size());
    if (position >= code.size()) return end;
    Entry entry;
    std::size_t size = 0;
    if (!ReadEntry(code[position], call_kind, &entry) ||
        (size = OperationSize(code, position, entry.size)) == 0) {
        RtSetError(kErrNoTemplate);
        return end;
    }
    Expander x(code, position, size, entry, level);
    x.TakeOperands();
    x.Expand(entry.text);
    if (level < 0 || x.ends_statement()) {
        EmitAppend(x.out());
    } else if (!x.out().empty() && emitexpr::Em().pending.size() < kMaxPending) {
        EmitPush(x.out(), x.precedence());
    }
    return position + static_cast<std::uint32_t>(size);
}

std::uint32_t EmitExpressionRecord(std::span<const std::uint8_t> code, std::uint32_t position,
                                   int level, int call_kind) {
    const int error = Rt().error;
    Rt().error = 0;
    while (position < code.size() && code[position] != kOpEnd && Rt().error == 0)
        position = EmitExpression(code, position, level, call_kind);
    if (Rt().error == 0) Rt().error = error;
    return std::min<std::uint32_t>(position, static_cast<std::uint32_t>(code.size()));
}

std::vector<std::uint8_t> EmitRecordBytes(std::uint32_t word) {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;  // the next operation
    const WordArea& area = Rt().code;
    for (std::uint64_t w = std::uint64_t{word} + 1; w < area.capacity; ++w) {
        std::int32_t v = 0;
        if (!AreaGet(area, w, &v)) break;
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        // Whole operations, walked from the start; an end opcode where one
        // begins ends the record.
        while (at < bytes.size()) {
            if (bytes[at] == kOpEnd) {
                bytes.resize(at + 1);
                return bytes;
            }
            const std::size_t n =
                emitexpr::OperationSize(bytes, at, PakTemplateSizeByte(bytes[at]));
            if (n == 0) break;
            at += n;
        }
    }
    return bytes;
}

void EmitVariableName(int kind, std::int32_t address) {
    using namespace emitexpr;
    static const char* const kClockNames[] = {"DT", "TIME", "BEGINNING", "ENDING"};
    if (kind == 63 && address >= 1 && address <= 4) return EmitAppend(kClockNames[address - 1]);
    std::uint32_t found = 0;
    if (kind == 63) {
        const bool set = WalkChain(ChainHead(kChainSets), [&](std::uint32_t s) {
            if (address < static_cast<std::int64_t>(s) ||
                address - static_cast<std::int64_t>(s) >= symw::kSetRecordWords)
                return false;
            found = s;
            return true;
        });
        if (set) {
            EmitAppend(SymbolName(found));
            EmitAppend(address == static_cast<std::int64_t>(found) + symw::kSetMemberList ? ":M"
                                                                                          : ":?");
            return;
        }
    } else if (CoveringVariable(ChainHead(kChainVariables), address, &found) ||
               CoveringVariable(ChainHead(kChainParameters), address, &found) ||
               WalkChain(ChainHead(kChainProcedures), [&](std::uint32_t p) {
                   const std::int32_t params = Word(p, symw::kProcParameterChain);
                   return params > 0 &&
                          CoveringVariable(static_cast<std::uint32_t>(params), address, &found);
               })) {
        return EmitAppend(SymbolName(found));
    }
    EmitAppend("BADADR(");
    EmitAppendNumber(address);
    EmitAppend(")");
}

void EmitMemberName(std::uint32_t object, std::uint32_t member, bool call) {
    using namespace emitexpr;
    const EmitState& e = emitexpr::Em();
    std::string object_name;
    int kind = 0;
    std::string member_name;
    bool found = member == 0;
    for (const WrMember& m : WrMembers(object)) {
        if (m.member == member) {
            kind = m.kind;
            member_name = m.name;
            found = true;
        }
    }
    object_name = emitdefs::HandleName(kSelObjects, object);
    if (object_name.empty() || !found) {
        EmitAppend("BADADR(");
        EmitAppendNumber(static_cast<std::int64_t>(object) << 16 | member);
        EmitAppend(")");
        return;
    }
    if (member != 0 && kind == 1) return EmitAppend(member_name);
    const bool own = object != 0 && object == e.this_object[0];
    const bool of_class = object != 0 && object == e.this_object[1];
    if (e.mode == kEmitC) {
        if (own) {
            EmitAppend("This->");
        } else if (of_class) {
            EmitAppend("This->");
            EmitAppend(object_name);
            EmitAppend(".");
        } else {
            EmitAppend(object_name);
            if (member != 0) EmitAppend("->");
        }
    } else if (!own && !of_class) {
        EmitAppend(object_name);
        if (member != 0) EmitAppend(".");
    }
    if (member == 0) return;
    EmitAppend(member_name);
    if (e.mode == kEmitC && (own || of_class) && call && kind != 0) EmitAppend("(This)");
}

void EmitAppendEntryText(std::uint32_t handle, int field, int selector) {
    const int slot = static_cast<int>(handle / kSegHandleSpan);
    SegBytes bytes;
    if (selector == 0) {
        bytes = SegObjectAddress(handle);
    } else {
        const SegBytes list = SegNameList(slot, selector);
        const std::size_t at = handle % kSegHandleSpan;
        if (at == 0 || at >= list.size()) return;
        bytes = list.subspan(at);
    }
    if (field < 0 || static_cast<std::size_t>(field) + 2 > bytes.size()) return;
    const SegBytes t = GUIitext(slot, le::Get16(bytes.data() + field));
    if (t.empty() || std::size_t{t[0]} + 1 > t.size()) return;
    EmitAppend(std::string_view(reinterpret_cast<const char*>(t.data()) + 1, t[0]));
}
