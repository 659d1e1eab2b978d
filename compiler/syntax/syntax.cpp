#include "compiler/syntax/syntax.h"

#include <algorithm>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/expr/byte_code.h"
#include "compiler/expr/expression.h"
#include "compiler/lexer/lexer.h"
#include "foundation/support/char_tables.h"
#include "host/base/byte_order.h"
#include "runtime/core/runtime_state.h"
#include "runtime/hooks/hook.h"
#include "runtime/startup/lang_description.h"
#include "runtime/startup/pak_syntax.h"
#include "runtime/vm/job_codes.h"

namespace {

constexpr int kDescriptorBare = 5;    // with argument 0: a marker, no code
constexpr int kDescriptorNested = 7;  // the argument is a syntax number
constexpr std::uint32_t kRecordHead = 3;

// Sequence modes.
constexpr int kModeMark = 0;    // mark operands used, append nothing for them
constexpr int kModeAppend = 1;  // append operands and mark them used
constexpr int kModeCopy = 2;    // append operands, leave them unused

ByteCodeState& OpenRecord() {
    return Cs().record;
}

// A resource error ends the parse: trying an alternative after it would
// compile the statement without the part that did not fit.
bool Fatal(int error) {
    return error == kErrCodeRegionFull || error == kErrSyntaxDamaged;
}

void Damaged() {
    RtSetError(kErrSyntaxDamaged);
}

struct Descriptor {
    int kind = 0;
    int argument = 0;
};

// The layout of one syntax string, checked as far as it is read here.
struct Layout {
    SyntaxString s;
    std::size_t l = 0;  // offset of n (1: no parse program)
    int n = 0;
    std::size_t generation = 0;

    bool Read(SyntaxString str) {
        s = str;
        const auto b = s.bytes;
        if (b.size() < 2) return false;
        l = le::Get16(b.data());
        if (l == 0 || l == 2 || l >= b.size()) return false;
        n = b[l];
        generation = l + 1 + static_cast<std::size_t>(n) * Width() + 2;
        return generation <= b.size();
    }
    std::size_t Width() const { return s.wide ? 3 : 2; }
    Descriptor At(int k) const {
        const std::size_t at = l + 1 + static_cast<std::size_t>(k - 1) * Width();
        const auto b = s.bytes;
        return {b[at], s.wide ? le::GetS16(&b[at + 1]) : b[at + 1]};
    }
};

// ---- Parse ----

// A group level: the scan position and record end it restores on a failure
// (where it opened, or where its last pass began), the program position
// its pass starts at, and whether a one-or-more group matched.
struct Level {
    int scan = 0;
    std::uint32_t record = 0;
    std::size_t program = 0;
    bool matched = false;
};

bool AtLineEnd() {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    const int scan = rt.scan_position, start = rt.token_start;
    const int kind = cs.token_kind;
    const std::uint32_t value = cs.token_value;
    LexNextToken();
    const bool end = cs.token_kind == kTokNone;
    rt.scan_position = scan;
    rt.token_start = start;
    cs.token_kind = kind;
    cs.token_value = value;
    return end;
}

bool IsWordChar(char c) {
    return (CharClass(c) & kCharName) != 0;
}

// The keyword `chars` (lower case) at the next token: 0 or its error.
int MatchKeyword(std::span<const std::uint8_t> chars) {
    Runtime& rt = Rt();
    LexNextToken();
    if (Cs().token_kind == kTokNone) return kErrKeywordMissing;
    const int length = std::clamp(rt.line_length, 0, kLineBytes);
    int at = rt.token_start;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (!Cs().whole_word)
            while (i > 0 && at < length && IsCharBlank(rt.line[at]))
                ++at;
        if (at >= length || CharToLower(rt.line[at]) != static_cast<char>(chars[i]))
            return kErrNotTheKeyword;
        ++at;
    }
    if (Cs().whole_word && at < length && IsWordChar(static_cast<char>(chars.back())) &&
        IsWordChar(rt.line[at]))
        return kErrKeywordRunsOn;
    rt.scan_position = at;
    return 0;
}

// Records operand `k` compiled by descriptor `d`: [k + 1][u16 length][code].
void RecordOperand(int k, Descriptor d) {
    Runtime& rt = Rt();
    const std::uint32_t head = OpenRecord().offset;
    if (!CmpReserveBytes(kRecordHead)) return;
    CmpEmitByte(static_cast<std::uint8_t>(k + 1));
    CmpEmitByte(0);
    CmpEmitByte(0);
    if (d.kind == kDescriptorNested) {
        SyntaxState& st = Cs().syntax;
        if (st.nesting >= kSyntaxMaxNesting) return Damaged();
        ++st.nesting;
        CmpRunSyntax(CmpSyntaxString(d.argument));
        --st.nesting;
    } else if (d.kind != kDescriptorBare || d.argument != 0) {
        CmpExpression(d.argument, d.kind);
    }
    if (rt.error != 0) return;
    const std::uint32_t length = OpenRecord().offset - head - kRecordHead;
    if (length > 0xFFFF) return RtSetError(kErrCodeRegionFull);
    CmpSetRecordByte(head + 1, static_cast<std::uint8_t>(length));
    CmpSetRecordByte(head + 2, static_cast<std::uint8_t>(length >> 8));
}

// Runs the parse program of `lay`; false with the error word set when the
// line does not match.
bool Parse(const Layout& lay) {
    Runtime& rt = Rt();
    const auto s = lay.s.bytes;
    const std::size_t end = lay.l;  // the parse program lies before L
    Level levels[kSyntaxMaxDepth + 1];
    int depth = 0;
    levels[0] = {rt.scan_position, OpenRecord().offset, 2, false};
    int kept_error = 0, kept_token = 0;
    bool pending = false;
    int last_k = -1;  // the operand last taken, for "again"
    Descriptor last;
    std::size_t pos = 2;

    auto restore = [&](const Level& v) {
        rt.scan_position = v.scan;
        rt.token_start = v.scan;
        CmpTruncateRecord(v.record);
    };
    // A failure at `from`: keep the error that stands furthest on the line
    // (the first of those), go back to the group's state and on to its next
    // alternative or its close. An alternative that failed early says less
    // about the line than one that read further.
    auto fail = [&](std::size_t from) {
        if (kept_error == 0 || rt.token_start > kept_token) {
            kept_error = rt.error;
            kept_token = rt.token_start;
        }
        rt.error = 0;
        restore(levels[depth]);
        pending = true;
        pos = CmpSkipGroup(s, from, end, 1);
    };
    auto take = [&](int k, Descriptor d, std::size_t element, std::size_t next) {
        last_k = k;
        last = d;
        RecordOperand(k, d);
        if (rt.error == 0) {
            pos = next;
        } else if (!Fatal(rt.error)) {
            fail(element);
        }
    };

    for (;;) {
        if (rt.error != 0) return false;  // a fatal error
        if (pos >= end) {
            Damaged();
            return false;
        }
        const std::uint8_t c = s[pos];
        switch (c) {
            case kPsEnd:
                if (depth != 0) {
                    Damaged();
                    return false;
                }
                if (!pending) return true;
                rt.error = kept_error;
                rt.scan_position = kept_token;
                rt.token_start = kept_token;
                return false;
            case kPsKeyword: {
                const std::size_t m = pos + 1 < end ? s[pos + 1] : 0;
                if (m < 2 || pos + 1 + m >= end) {
                    Damaged();
                    return false;
                }
                const int error = MatchKeyword(s.subspan(pos + 2, m - 1));
                if (error == 0) {
                    pos += 1 + m;
                } else {
                    RtSetError(error);
                    fail(pos);
                }
                break;
            }
            case kPsOperand: {
                const int k = pos + 1 < end ? s[pos + 1] : 0;
                if (k < 1 || k > lay.n) {
                    Damaged();
                    return false;
                }
                take(k, lay.At(k), pos, pos + 2);
                break;
            }
            case kPsInline:
                if (pos + 2 >= end) {
                    Damaged();
                    return false;
                }
                take(0, {s[pos + 1], s[pos + 2]}, pos, pos + 3);
                break;
            case kPsAlt:
                if (pending) {
                    pending = false;  // the state went back when it failed
                    ++pos;
                } else {
                    pos = CmpSkipGroup(s, pos + 1, end, 0);
                }
                break;
            case kPsOpen:
                if (depth == kSyntaxMaxDepth) {
                    Damaged();
                    return false;
                }
                levels[++depth] = {rt.scan_position, OpenRecord().offset, pos + 1, false};
                ++pos;
                break;
            case kPsOptional:
            case kPsRepeat:
            case kPsRequired:
            case kPsRepeat1: {
                if (depth == 0) {
                    Damaged();
                    return false;
                }
                Level& g = levels[depth];
                ++pos;
                // A pass that read nothing would repeat forever: it ends
                // the group instead.
                const bool again = !pending && (c == kPsRepeat || c == kPsRepeat1) &&
                                   rt.scan_position != g.scan && !(c == kPsRepeat && AtLineEnd());
                if (again) {
                    g = {rt.scan_position, OpenRecord().offset, g.program, true};
                    pos = g.program;
                    break;
                }
                const bool passes_on =
                    pending && (c == kPsRequired || (c == kPsRepeat1 && !g.matched));
                if (pending && !passes_on) {
                    restore(g);
                    pending = false;
                }
                --depth;
                if (passes_on) {
                    restore(levels[depth]);
                    pos = CmpSkipGroup(s, pos, end, 1);
                }
                break;
            }
            default:
                if (last_k < 0) {
                    Damaged();
                    return false;
                }
                take(last_k, last, pos, pos + 1);
                break;
        }
    }
}

// ---- Generation ----

struct Generation {
    std::uint32_t from = 0, to = 0;  // the records
    int appended = 0;                // operands appended since the last count
};

std::uint32_t RecordLength(std::uint32_t at) {
    return CmpRecordByte(at + 1) | static_cast<std::uint32_t>(CmpRecordByte(at + 2)) << 8;
}

void EmitGeneratedWord(std::int64_t w) {
    CmpEmitWord(static_cast<std::uint32_t>(w));
}

// A loop of a sequence: where its pass begins, the output and the count at
// that point, and the records its pass marked used (with their markers).
struct Loop {
    std::size_t start = 0;
    std::uint32_t output = 0;
    int appended = 0;
    bool consumed = false;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> marked;
};

// The position behind the [0][3] that closes the loop whose body begins at
// `at`; the sequence's size when it does not close.
std::size_t SkipLoop(std::span<const std::uint8_t> q, std::size_t at) {
    int depth = 0;
    while (at < q.size()) {
        if (q[at] > 0) {
            at += 1 + q[at];
            continue;
        }
        if (at + 1 >= q.size()) return q.size();
        const std::uint8_t c = q[at + 1];
        at += 2;
        if (c == kSqUse || c == kSqSlot) ++at;
        if (c == kSqLoop) ++depth;
        if (c == kSqEndLoop && depth-- == 0) return at;
    }
    return q.size();
}

void CmpEmitSequence(std::span<const std::uint8_t> q, Generation* g, int mode) {
    Runtime& rt = Rt();
    std::vector<Loop> loops;
    for (std::size_t i = 0; i < q.size() && rt.error == 0;) {
        const std::uint8_t n = q[i];
        if (n > 0) {
            if (i + 1 + n > q.size()) return Damaged();
            for (std::size_t j = 1; j <= n; ++j)
                CmpEmitByte(q[i + j]);
            i += 1 + n;
            continue;
        }
        if (i + 1 >= q.size()) return Damaged();
        const std::uint8_t c = q[i + 1];
        i += 2;
        if ((c == kSqUse || c == kSqSlot) && i >= q.size()) return Damaged();
        switch (c) {
            case kSqUse: {
                const std::uint32_t at = CmpFindOperand(q[i++], g->from, g->to);
                if (at == 0) {
                    if (loops.empty()) return RtSetError(kErrOperandMissing);
                    // The pass is dropped whole: its output, its count and
                    // its marks, so that an operand it took is not lost.
                    const Loop& l = loops.back();
                    CmpTruncateRecord(l.output);
                    g->appended = l.appended;
                    for (const auto& [record, marker] : l.marked)
                        CmpSetRecordByte(record, marker);
                    i = SkipLoop(q, l.start);
                    loops.pop_back();
                    break;
                }
                if (mode != kModeMark) {
                    const std::uint32_t length = RecordLength(at);
                    if (!CmpReserveBytes(length)) return;
                    for (std::uint32_t j = 0; j < length; ++j)
                        CmpEmitByte(CmpRecordByte(at + kRecordHead + j));
                    ++g->appended;
                }
                if (mode != kModeCopy) {
                    if (!loops.empty()) {
                        loops.back().consumed = true;
                        loops.back().marked.emplace_back(at, CmpRecordByte(at));
                    }
                    CmpSetRecordByte(at, 0);
                }
                break;
            }
            case kSqLoop:
                if (loops.size() >= static_cast<std::size_t>(kSyntaxMaxDepth)) return Damaged();
                loops.push_back({i, OpenRecord().offset, g->appended, false, {}});
                break;
            case kSqEndLoop:
                if (loops.empty()) return Damaged();
                if (loops.back().consumed) {
                    Loop& l = loops.back();
                    l = {l.start, OpenRecord().offset, g->appended, false, {}};
                    i = l.start;
                } else {
                    loops.pop_back();  // a pass that took nothing would repeat forever
                }
                break;
            case kSqCode:
                CmpEmitByte(static_cast<std::uint8_t>(Cs().command.statement_code));
                break;
            case kSqCount:
                EmitGeneratedWord(g->appended);
                g->appended = 0;
                break;
            case kSqSlot:
                CmpEmitByte(static_cast<std::uint8_t>(Cs().syntax.template_slot));
                CmpEmitByte(q[i++]);
                break;
            default:
                if (c <= kSqWordBase) return Damaged();
                EmitGeneratedWord(c - kSqWordBase);
                break;
        }
    }
    if (rt.error == 0 && !loops.empty()) Damaged();
}

// Skip states of an IF level.
enum class Branch {
    kEmitting,  // this branch runs
    kTaken,     // an earlier branch ran: skip to END-IF
    kSeeking,   // no branch ran yet: look for a true one
    kOutside,   // the whole IF lies in a skipped branch
};

}  // namespace

std::size_t CmpSkipGroup(std::span<const std::uint8_t> p, std::size_t at, std::size_t end,
                         int mode) {
    end = std::min(end, p.size());
    int depth = 0;
    while (at < end) {
        const std::uint8_t c = p[at];
        if (c == kPsEnd) return at;
        if (c == kPsAlt && mode == 1 && depth == 0) return at;
        if (c >= kPsOptional && c <= kPsRepeat1) {
            if (depth == 0) return at;
            --depth;
        }
        if (c == kPsOpen) ++depth;
        if (c == kPsKeyword) {
            if (at + 1 >= end) return end;
            at += 1 + p[at + 1];
        } else {
            at += c == kPsOperand ? 2 : c == kPsInline ? 3 : 1;
        }
    }
    return end;
}

std::uint32_t CmpFindOperand(int k, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t at = from; at + kRecordHead <= to;) {
        if (CmpRecordByte(at) == k + 1) return at;
        at += kRecordHead + RecordLength(at);
    }
    return 0;
}

bool CmpTestCondition(std::span<const std::uint8_t> q, std::uint32_t from, std::uint32_t to) {
    auto damaged = [] {
        Damaged();
        return false;
    };
    bool value = true;
    bool invert = false;       // a NOT waits for the next test
    std::vector<bool> opened;  // the NOT that waited at each open parenthesis
    for (std::size_t i = 0; i < q.size();) {
        const std::uint8_t c = q[i++];
        if (c == kCdHas) {
            if (i >= q.size()) return damaged();
            value = (CmpFindOperand(q[i++], from, to) != 0) != invert;
            invert = false;
        } else if (c == kCdNot) {
            invert = true;
        } else if (c == kCdOpen) {
            if (opened.size() >= static_cast<std::size_t>(kSyntaxMaxDepth)) return damaged();
            opened.push_back(invert);
            invert = false;
            value = true;
        } else if (c == kCdClose) {
            if (opened.empty()) return damaged();
            value = value != opened.back();
            opened.pop_back();
        } else if (c == kCdAnd || c == kCdOr) {
            if (value != (c == kCdOr)) continue;  // the value is still open
            if (opened.empty()) return value;
            // Leave the parentheses: on to their close, which applies their NOT.
            for (int depth = 0;;) {
                if (i >= q.size()) return damaged();
                const std::uint8_t d = q[i++];
                if (d == kCdHas) ++i;
                if (d == kCdOpen) ++depth;
                if (d == kCdClose && depth-- == 0) break;
            }
            value = value != opened.back();
            opened.pop_back();
            invert = false;
        } else {
            value = (c != kCdFalse) != invert;
            invert = false;
        }
    }
    if (!opened.empty()) return damaged();
    return value;
}

void CmpGenerate(SyntaxString str, std::size_t pos, std::uint32_t first) {
    Runtime& rt = Rt();
    const auto s = str.bytes;
    Generation g;
    g.from = first;
    g.to = OpenRecord().offset;
    std::vector<Branch> levels;
    auto emitting = [&] { return levels.empty() || levels.back() == Branch::kEmitting; };
    for (;;) {
        if (rt.error != 0) return;
        if (pos >= s.size()) return Damaged();
        const std::uint8_t c = s[pos];
        if (c == kGnEnd) break;
        if (c == kGnElse || c == kGnEndIf || c > kGnCopy) {
            ++pos;
            if (c > kGnCopy) continue;  // no element: passed over
            if (levels.empty()) return Damaged();
            Branch& b = levels.back();
            if (c == kGnEndIf) {
                levels.pop_back();
            } else if (b == Branch::kSeeking) {
                b = Branch::kEmitting;
            } else if (b == Branch::kEmitting) {
                b = Branch::kTaken;
            }
            continue;
        }
        if (pos + 1 >= s.size()) return Damaged();
        const std::size_t l = s[pos + 1];
        if (l < 1 || pos + 1 + l > s.size()) return Damaged();
        const auto body = s.subspan(pos + 2, l - 1);
        pos += 1 + l;
        if (c == kGnIf) {
            if (levels.size() >= static_cast<std::size_t>(kSyntaxMaxDepth)) return Damaged();
            if (!emitting()) {
                levels.push_back(Branch::kOutside);
            } else {
                const bool holds = CmpTestCondition(body, g.from, g.to);
                levels.push_back(holds ? Branch::kEmitting : Branch::kSeeking);
            }
        } else if (c == kGnElseIf) {
            if (levels.empty()) return Damaged();
            Branch& b = levels.back();
            if (b == Branch::kEmitting) {
                b = Branch::kTaken;
            } else if (b == Branch::kSeeking && CmpTestCondition(body, g.from, g.to)) {
                b = Branch::kEmitting;
            }
        } else if (emitting()) {
            CmpEmitSequence(body, &g,
                            c == kGnEmit   ? kModeAppend
                            : c == kGnMark ? kModeMark
                                           : kModeCopy);
        }
    }
    if (rt.error != 0) return;
    for (std::uint32_t at = g.from; at + kRecordHead <= g.to; at += kRecordHead + RecordLength(at))
        if (CmpRecordByte(at) != 0 && RecordLength(at) != 0) return RtSetError(kErrOperandUnused);
    // The generated code moves down over the records.
    const std::uint32_t end = OpenRecord().offset;
    for (std::uint32_t i = g.to; i < end; ++i)
        CmpSetRecordByte(first + (i - g.to), CmpRecordByte(i));
    CmpTruncateRecord(first + (end - g.to));
}

void CmpRunSyntax(SyntaxString s) {
    Layout lay;
    if (!lay.Read(s)) return Damaged();
    const std::uint32_t first = OpenRecord().offset;
    if (lay.l != 1 && !Parse(lay)) return;
    CmpGenerate(s, lay.generation, first);
}

SyntaxString CmpSyntaxString(int syntax) {
    const SyntaxState& st = Cs().syntax;
    if (st.nesting == 0 && !st.override_string.empty()) return {st.override_string, true};
    const LangDescription* d = LangLoaded();
    if (d == nullptr) return {};
    return {d->SyntaxString(syntax), false};
}

void CmpStatement(int syntax) {
    Runtime& rt = Rt();
    CompileState& cs = Cs();
    if (rt.emit_index >= rt.code.capacity || !AreaPut(rt.code, rt.emit_index, kJobExpression)) {
        RtSetError(kErrCodeRegionFull);
    } else {
        ++rt.emit_index;
        CmpBeginByteCode();
        const bool whole_word = cs.whole_word, comma_skip = cs.comma_skip;
        cs.whole_word = true;
        cs.comma_skip = false;
        cs.syntax.nesting = 0;
        const SyntaxString s = CmpSyntaxString(syntax);
        if (s.bytes.empty()) {
            RtSetError(kErrNotAvailable);
        } else {
            CmpRunSyntax(s);
        }
        if (rt.error == 0) {
            LexNextToken();
            if (cs.token_kind != kTokNone) {
                rt.scan_position = rt.token_start;
                RtSetError(kErrStatementWordsLeft);
            }
        }
        if (rt.error == 0) CmpEndByteCode();
        cs.whole_word = whole_word;
        cs.comma_skip = comma_skip;
    }
    cs.syntax.override_string.clear();
    cs.syntax.template_slot = 0;
    cs.command.override_syntax = 0;
}
