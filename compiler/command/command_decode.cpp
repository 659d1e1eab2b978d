#include "compiler/command/command_decode.h"

#include "compiler/command/command_hooks.h"
#include "compiler/core/compile_state.h"
#include "compiler/lexer/lexer.h"
#include "compiler/names/names.h"
#include "runtime/startup/lang_description.h"

CommandHooks CommandCalls;

namespace {

constexpr std::int32_t kNodeValueUnit = 16384;
constexpr int kMemberProcedure = -11;
constexpr int kMemberMethod = -12;
constexpr int kMemberWindow = -9;

// The decision table of the loaded description, every word read checked.
class Table {
  public:
    Table() : d_(LangLoaded()) {
        std::int32_t sel = 0;
        ok_ = d_ != nullptr && d_->DecisionWord(10, &n_) && n_ >= 10 &&
              d_->DecisionWord(static_cast<std::int64_t>(n_) + 1, &sel);
        auto digit = [&](int i) {
            return static_cast<int>((static_cast<std::uint32_t>(sel) >> (3 * i)) & 7);
        };
        m_ = (digit(3) * 64 + digit(4) * 8 + digit(5)) * 8 + digit(8);
    }
    bool ok() const { return ok_; }
    bool Alternative(int j, std::int32_t* out) const {
        return d_->DecisionWord(static_cast<std::int64_t>(n_) + 1 + j, out);
    }
    bool Node(int j, std::int32_t* out) const {
        return d_->DecisionWord(static_cast<std::int64_t>(n_) + 1 + m_ + j, out) && *out >= 0;
    }

  private:
    const LangDescription* d_;
    std::int32_t n_ = 0;
    int m_ = 0;
    bool ok_ = false;
};

// The reference kind the name token just scanned resolves to, as the table
// compares it: 18 counts as 2, and an object member by its type: 5 for a
// procedure or method, 13 for a window, else 12. The error word is left as
// it was: a name that does not resolve matches no kind.
int ResolvedKind() {
    Runtime& rt = Rt();
    const std::int32_t error = rt.error;
    rt.error = 0;
    CmpResolveName();
    int kind = rt.error == 0 ? Cs().names.kind : kRefNone;
    if (kind == kRefQualified) kind = kRefVariable;
    if (kind == kRefObject) {
        std::int32_t aux = 0;
        const std::int32_t type = DefMemberType(static_cast<std::uint32_t>(Cs().names.reference),
                                                Cs().names.member, &aux);
        kind = type == kMemberProcedure || type == kMemberMethod ? kRefProcedure
               : type == kMemberWindow                           ? 13
                                                                 : kRefObject;
    }
    rt.error = error;
    return kind;
}

bool KindMatches(int kind, int wanted) {
    return kind == wanted || (kind == kRefObject && wanted == kRefVariable);
}

}  // namespace

std::int32_t CpMatchCommand() {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    const Table table;
    std::int32_t node = 0;
    if (!table.ok() || !table.Node(1, &node)) {
        RtSetError(kErrUnknownStatement);
        return 0;
    }
    int kind_start = -1;  // where the first name taken by its kind begins
    bool first_token = true;
    for (;;) {
        const std::int32_t value = node / kNodeValueUnit;
        const int first = (node / 64) % 256;
        const int count = node % 64;
        if (count == 0) break;
        const int before = rt.scan_position;
        LexNextToken();
        if (first_token && cs.token_kind == kTokNone) return 0;  // an empty statement
        first_token = false;
        // Resolving a name may read on (its qualifiers): the token is kept.
        const bool is_name = cs.token_kind == kTokName;
        const std::uint32_t name = cs.token_value;
        const int token_start = rt.token_start;
        int taken = 0;
        int kind = kRefNone;
        bool resolved = false;
        for (int a = first + 1; a <= first + count && taken == 0 && is_name; ++a) {
            std::int32_t alt = 0;
            if (!table.Alternative(a, &alt)) break;
            if (alt > 0) {
                if (static_cast<std::uint32_t>(alt) == name) taken = a;
                continue;
            }
            if (!resolved) {
                kind = ResolvedKind();
                resolved = true;
            }
            if (KindMatches(kind, -alt)) {
                taken = a;
                if (kind_start < 0) kind_start = token_start;
            }
        }
        if (taken == 0 || resolved) {
            // What resolving read is read again by whoever comes next.
            rt.scan_position = taken == 0 ? before : rt.scan_position;
            rt.token_start = token_start;
        }
        std::int32_t next = 0;
        if (taken == 0 || !table.Node(taken, &next)) {
            if (value != 0) {
                rt.scan_position = before;
                node = value * kNodeValueUnit;
                break;
            }
            // The report shows the word that was not taken.
            rt.scan_position = before;
            LexNextToken();
            RtSetError(is_name ? kErrUnknownStatement : kErrNotAWord);
            return 0;
        }
        node = next;
    }
    if (kind_start >= 0) rt.scan_position = kind_start;
    return node / kNodeValueUnit;
}

std::int32_t CpDecodeCommand() {
    Runtime& rt = Rt();
    const int start = rt.scan_position;
    int override_syntax = 0;
    const std::int32_t word = CommandCalls.CpMatchTemplateCommand(&override_syntax);
    if (word == kTemplateCommand) {
        Cs().command.override_syntax = override_syntax;
        return word;
    }
    rt.scan_position = start;
    return CpMatchCommand();
}
