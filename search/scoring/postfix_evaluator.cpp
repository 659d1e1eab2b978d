/*
 * Runs a postfix query expression over a small operand stack and yields one whole-number score for
 * the current document. EvaluatorInit attaches weights, term table and method, and the setters
 * swap single inputs between runs; EvaluatePostfix then reads the words left to right. Term
 * numbers are stacked unscored and turned into scores only when an operator, or the end, needs
 * them, because NOT and the proximity operators need the number itself. The stack lives in the
 * evaluator, so one evaluator serves one run at a time. CheckEvaluatorExpression walks the same
 * words beforehand without needing a document.
 */
#include "search/scoring/postfix_evaluator.h"

#include <algorithm>
#include <cassert>

#include "search/scoring/query_parser.h"
#include "search/scoring/term_weights.h"

namespace search {

namespace {

// R(i) = floor(sqrt(i) + 0.5) for i = 0 .. 10000: the p-norm's square root.
struct RootTable {
    // The index is the mean of two squares of scores, so it ends at 100 x 100 = 10000, and the
    // largest root, 100, fits a byte. For example r[6] is 2 (6 - 4 is not above 2) and r[7] is 3.
    std::array<std::uint8_t, 10001> r{};
    RootTable() {
        std::int32_t n = 0;
        for (std::int32_t i = 0; i <= 10000; ++i) {
            while ((n + 1) * (n + 1) <= i)
                ++n;
            // sqrt(i) + 0.5 reaches n + 1 exactly when i >= n^2 + n + 1.
            r[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n + (i - n * n > n ? 1 : 0));
        }
    }
};
const RootTable kRoot;

// Takes 64 bits so that a large sum is clamped before it is narrowed.
std::int32_t ClampScore(std::int64_t s) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, 0, 100));
}

// Without a term table there are no areas, so the loops over areas do nothing and every term
// counts as absent.
std::int32_t Areas(const PostfixEvaluator& ev) {
    return ev.term_table ? ev.term_table->areas : 0;
}

// Weight of term t in area a, 0 .. 100; 0 = none (a weight of 0 or less is none).
std::int32_t Weight(const PostfixEvaluator& ev, std::int32_t t, std::int32_t a) {
    if (ev.weights == nullptr || t < 1) return 0;
    // Terms count from 1 and areas from 0: with 3 areas, term 2 in area 1 is word (2 - 1) x 3 + 1
    // = 4. The product is taken in 64 bits, and the bound is the number of words in the table, not
    // of terms.
    const std::int64_t i = (std::int64_t{t} - 1) * Areas(ev) + a;
    if (i < 0 || i >= ev.terms) return 0;
    return std::clamp<std::int32_t>(ev.weights[i], 0, 100);
}

std::int32_t Count(const PostfixEvaluator& ev, std::int32_t t, std::int32_t a) {
    return ev.term_table ? std::max(0, TermCount(*ev.term_table, t, a)) : 0;
}

bool Occurs(const PostfixEvaluator& ev, std::int32_t t) {
    for (std::int32_t a = 0; a < Areas(ev); ++a) {
        if (Count(ev, t, a) > 0) return true;
    }
    return false;
}

// Looks at occurrence alone; weights play no part in the strict Boolean method.
std::int32_t BooleanTermTest(const PostfixEvaluator& ev, std::int32_t t) {
    return Occurs(ev, t) ? 100 : 0;
}

std::int32_t Compounds(const PostfixEvaluator& ev) {
    return ev.term_table ? ev.term_table->compounds : 0;
}

// Sum and occurrences, then the method's scaling.
std::int32_t ScaleTermScore(const PostfixEvaluator& ev, std::int64_t sum, std::int64_t occurrences,
                            std::int32_t method) {
    // An absent term scores 0 here, before the default weight can come into play.
    if (occurrences == 0) return 0;
    if (method == kMebirMethod) {
        if (ev.threshold100 <= 0) return 0;
        // With threshold 12, three occurrences of weight 50 give sum 150, and 150 x 100 / 1200 =
        // 12.5 rounds to 13. Counts are capped per area, so several full areas can pass 100 and
        // rely on the clamp.
        return ClampScore(RoundedQuotient(sum * 100, ev.threshold100));
    }
    if (sum <= 0) return ClampScore(ev.default_weight);
    // The mean is weighted by count: 3 occurrences at 80 and 1 at 40 give 280 / 4 = 70.
    return ClampScore(RoundedQuotient(sum, occurrences));
}

std::int32_t SingleTermScore(const PostfixEvaluator& ev, std::int32_t t, std::int32_t method) {
    if (method == kMebirMethod && ev.threshold < 1) return 0;
    std::int64_t sum = 0, occurrences = 0;
    for (std::int32_t a = 0; a < Areas(ev); ++a) {
        std::int64_t c = Count(ev, t, a);
        if (c <= 0) continue;
        // The cap applies to each area by itself: counts 20 and 5 under threshold 12 contribute 12
        // and 5.
        if (method == kMebirMethod) c = std::min<std::int64_t>(c, ev.threshold);
        std::int32_t w = Weight(ev, t, a);
        if (w == 0) w = ev.default_weight;
        sum += c * w;
        occurrences += c;
    }
    return ScaleTermScore(ev, sum, occurrences, method);
}

// Scores a compound by its own counts but its members' weights. The number k serves both as its
// row in the term table and, less 1, as its place among the records.
std::int32_t CompoundTermScore(const PostfixEvaluator& ev, std::int32_t k, std::int32_t method) {
    const CompoundSet* set = ev.term_table ? ev.term_table->compound_set : nullptr;
    if (set == nullptr || k < 1 || k > set->used) return 0;
    if (method == kMebirMethod && ev.threshold < 1) return 0;
    const CompoundRecord& c = set->records[static_cast<std::size_t>(k - 1)];
    std::int64_t sum = 0, occurrences = 0;
    for (std::int32_t a = 0; a < Areas(ev); ++a) {
        std::int64_t n = Count(ev, k, a);
        if (n <= 0) continue;
        std::int64_t s = 0, found = 0;
        for (std::int32_t m : c.members) {
            // Members without a weight in this area are left out of the mean instead of pulling it
            // down: weights 80, none and 41 give 121 / 2, rounded to 61. The default weight steps
            // in only when no member has one.
            const std::int32_t w = Weight(ev, m, a);
            if (w != 0) {
                s += w;
                ++found;
            }
        }
        const std::int64_t w = found ? RoundedQuotient(s, found) : ev.default_weight;
        if (method == kMebirMethod) n = std::min<std::int64_t>(n, ev.threshold);
        sum += w * n;
        occurrences += n;
    }
    return ScaleTermScore(ev, sum, occurrences, method);
}

// Compounds take the lowest term numbers, 1 .. compounds, so one comparison tells the two kinds
// apart.
std::int32_t TermScore(const PostfixEvaluator& ev, std::int32_t t, std::int32_t method) {
    return t <= Compounds(ev) ? CompoundTermScore(ev, t, method) : SingleTermScore(ev, t, method);
}

// Methods 1, 2, 5: a term that occurs negates to 0; one that does not to the
// mean of its own weights, or the default weight.
std::int32_t NotTermScore(const PostfixEvaluator& ev, std::int32_t t) {
    // Any occurrence, however light its weight, makes the negation 0; this is why NOT of a term is
    // not 100 minus its score.
    if (Occurs(ev, t)) return 0;
    std::int64_t s = 0, n = 0;
    for (std::int32_t a = 0; a < Areas(ev); ++a) {
        const std::int32_t w = Weight(ev, t, a);
        if (w != 0) {
            s += w;
            ++n;
        }
    }
    return ClampScore(n ? RoundedQuotient(s, n) : ev.default_weight);
}

// The parser's and the set-up's check count the operand pairs this stack
// holds.
static_assert(2 * kEvaluatorStackPairs == kValueStackWords);

class ValueStack {
  public:
    // Emptying the stack here discards whatever an abandoned run left behind.
    explicit ValueStack(PostfixEvaluator* ev) : ev_(ev) { ev_->top = -1; }
    bool Push(std::int32_t flag, std::int32_t value) {
        AssertWholePairs();
        // A push needs two free words. With 149 pairs top is 297 and one more fits; with 150 it is
        // 299 and the push is refused.
        if (ev_->top >= kValueStackWords - 2) return false;
        ev_->stack[static_cast<std::size_t>(++ev_->top)] = flag;
        ev_->stack[static_cast<std::size_t>(++ev_->top)] = value;
        return true;
    }
    // The value lies above its flag, so it comes off first; the order must mirror Push.
    bool Pop(std::int32_t* flag, std::int32_t* value) {
        AssertWholePairs();
        if (ev_->top < 1) return false;
        *value = ev_->stack[static_cast<std::size_t>(ev_->top--)];
        *flag = ev_->stack[static_cast<std::size_t>(ev_->top--)];
        return true;
    }
    bool OnePair() const { return ev_->top == 1; }

  private:
    // The stack holds (flag, value) pairs only, inside its words.
    void AssertWholePairs() const {
        assert(ev_->top >= -1 && ev_->top < kValueStackWords && (ev_->top + 1) % 2 == 0);
    }

    PostfixEvaluator* ev_;
};

}  // namespace

// Keeps one decimal digit, then rounds half up: 25 / 2 becomes 125, then 130 / 10 = 13. This
// rounds to nearest only for quotients of 0 or more, since adding 5 moves a negative one toward
// zero.
std::int64_t RoundedQuotient(std::int64_t x, std::int64_t y) {
    if (y == 0) return 0;
    return (x * 10 / y + 5) / 10;
}

// For 60 and 80 the mean square is 5000, whose root rounds to 71. A full match beside a miss (100
// and 0) also gives 71, not 100 as strict OR would.
std::int32_t PNormOr(std::int32_t a, std::int32_t b) {
    const std::int64_t x = std::clamp(a, 0, 100);
    const std::int64_t y = std::clamp(b, 0, 100);
    const std::int64_t r = RoundedQuotient(x * x + y * y, 2);
    return kRoot.r[static_cast<std::size_t>(std::clamp<std::int64_t>(r, 0, 10000))];
}

// For 60 and 80 the complements 40 and 20 have mean square 1000 and root 32, so the result is 68.
// With 100 and 0 it is 29, so one missing operand does not wipe out the score.
std::int32_t PNormAnd(std::int32_t a, std::int32_t b) {
    return 100 - PNormOr(100 - std::clamp(a, 0, 100), 100 - std::clamp(b, 0, 100));
}

std::unique_ptr<PostfixEvaluator> EvaluatorCreate(std::int32_t threshold,
                                                  std::int32_t weight_method) {
    auto ev = std::make_unique<PostfixEvaluator>();
    ev->threshold = threshold;
    // Method 1 divides by this product while the cap uses the plain threshold, so the two must
    // change together; no setter here touches either.
    ev->threshold100 = std::int64_t{threshold} * 100;
    ev->default_weight = DefaultTermWeight(weight_method);
    return ev;
}

void EvaluatorFree(std::unique_ptr<PostfixEvaluator>& evaluator) {
    evaluator.reset();
}

// Keeps the pointers without copying, so the weights and the table must outlive the runs that use
// them. The threshold and the expression stay as they were.
void EvaluatorInit(PostfixEvaluator* ev, const std::int32_t* weights, std::int32_t terms,
                   const TermTable* table, std::int32_t method, std::int32_t weights_found) {
    ev->weights = weights;
    ev->terms = weights ? std::max(0, terms) : 0;
    ev->term_table = table;
    ev->method = method;
    ev->default_weight = weights_found == 1 ? kMiddleTermWeight : kFullTermWeight;
}

// Only the span is kept; the caller's words must stay in place until evaluation is done.
void EvaluatorSetExpression(PostfixEvaluator* ev, std::span<const std::int32_t> expression) {
    ev->expression = expression;
}

void EvaluatorSetMethod(PostfixEvaluator* ev, std::int32_t method) {
    ev->method = method;
}

void EvaluatorSetTermTable(PostfixEvaluator* ev, const TermTable* table) {
    ev->term_table = table;
}

// Unlike EvaluatorInit, this leaves the default weight unchanged.
void EvaluatorSetWeights(PostfixEvaluator* ev, std::int32_t terms, const std::int32_t* weights) {
    ev->weights = weights;
    ev->terms = weights ? std::max(0, terms) : 0;
}

// Replays the stack's movements without scoring, so that depth, operand counts and term numbers
// are known to be sound before any document is scored.
int CheckEvaluatorExpression(std::span<const std::int32_t> expression, std::int32_t compounds,
                             std::int32_t max_term) {
    // Each stacked operand: its term number, or 0 once it is a score.
    std::int32_t stack[kEvaluatorStackPairs];
    int depth = 0;
    for (std::int32_t w : expression) {
        if (w == 0) break;
        if (w > 0) {
            if (w > max_term || depth >= kEvaluatorStackPairs) return kExpressionRefused;
            stack[depth++] = w;
            continue;
        }
        const QueryOpRow* op = QueryOpOf(w);
        if (op == nullptr || op->scored_operands == 0 || depth < op->scored_operands) {
            return kExpressionRefused;
        }
        assert(depth >= 1 && depth <= kEvaluatorStackPairs);
        if (op->order != kNoProximity) {
            // Its one operand is the number of its compound term.
            const std::int32_t k = stack[depth - 1];
            // A 0 here means the operand is already a score, as after an OR, and so names no
            // compound.
            if (k < 1 || k > compounds) return kExpressionRefused;
        }
        // An operator takes its operands and leaves one score: "3 5 OR" goes from depth 2 to 1,
        // and the remaining slot becomes 0.
        depth -= op->scored_operands - 1;
        stack[depth - 1] = 0;
    }
    // An empty expression ends at depth 0 and is refused too.
    return depth == 1 ? 0 : kExpressionRefused;
}

std::int32_t EvaluatePostfix(PostfixEvaluator* ev) {
    const std::int32_t m = ev->method;
    // The vector space method and unknown method numbers end here, before the stack is touched.
    if (m != kMebirMethod && m != kEbirMethod && m != kBooleanMethod && m != kFuzzyMethod) {
        return 0;
    }
    ValueStack st(ev);
    // Scores a term number on demand and passes a finished score through.
    auto operand = [&](std::int32_t flag, std::int32_t value) {
        if (flag == 1) return value;
        return m == kBooleanMethod ? BooleanTermTest(*ev, value) : TermScore(*ev, value, m);
    };
    for (std::int32_t w : ev->expression) {
        if (w == 0) break;
        if (w > 0) {
            if (!st.Push(0, w)) return 0;
            continue;
        }
        std::int32_t fa = 0, va = 0, fb = 0, vb = 0, result = 0;
        if (w == kOpNot) {
            if (!st.Pop(&fa, &va)) return 0;
            if (m == kBooleanMethod) {
                result = operand(fa, va) == 0 ? 100 : 0;
            } else {
                // A score is complemented, but a bare term goes through NotTermScore. Under these
                // methods NOT of an occurring term is 0, and a second NOT makes it 100.
                result = fa == 1 ? 100 - ClampScore(va) : NotTermScore(*ev, va);
            }
        } else if (w == kOpOr || w == kOpAnd) {
            // The right operand was pushed last, so it is popped first.
            if (!st.Pop(&fb, &vb) || !st.Pop(&fa, &va)) return 0;
            const std::int32_t a = ClampScore(operand(fa, va));
            const std::int32_t b = ClampScore(operand(fb, vb));
            if (m == kBooleanMethod) {
                result = (w == kOpOr ? (a != 0 || b != 0) : (a != 0 && b != 0)) ? 100 : 0;
            } else if (m == kFuzzyMethod) {
                result = w == kOpOr ? std::max(a, b) : std::min(a, b);
            } else {
                result = w == kOpOr ? PNormOr(a, b) : PNormAnd(a, b);
            }
        } else if (IsProximityOp(w)) {
            if (!st.Pop(&fa, &va)) return 0;
            // An operand that is already a score becomes 0, which the range test below treats as a
            // compound that does not occur.
            const std::int32_t k = fa == 0 ? va : 0;
            if (k >= 1 && k <= Compounds(*ev) && Occurs(*ev, k)) {
                result = m == kBooleanMethod ? 100 : CompoundTermScore(*ev, k, m);
            } else {
                // The compound never occurred: its NOT forms hold outright.
                result = QueryOpOf(w)->negated ? 100 : 0;
            }
        } else {
            return 0;
        }
        if (!st.Push(1, result)) return 0;
    }
    // Operands left over mean a malformed expression, which scores 0.
    if (!st.OnePair()) return 0;
    std::int32_t flag = 0, value = 0;
    st.Pop(&flag, &value);
    // A single-term expression meets no operator, so its term is scored only here.
    return ClampScore(operand(flag, value));
}

}  // namespace search
