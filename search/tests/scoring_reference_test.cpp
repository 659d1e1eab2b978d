// The integer scoring methods against an independent double-precision
// reference written from the textbook models: the p-norm extended Boolean
// model with p = 2 (methods 1 and 2), strict Boolean (3), tf-idf vector space
// (4) and fuzzy-set min/max (5); and properties that those models promise.
//
// Where the system departs from the textbook on purpose, the reference
// follows the system:
// - the document weight of a term is, for method 1, its occurrence count per
//   area capped at the threshold, times the term weight, over the threshold;
//   for methods 2 and 5 the mean weight of its occurrences; a compound takes
//   the mean weight of its member terms, rounded to a whole percentage;
// - NOT of a lone term scores 0 when the term occurs and the term's own mean
//   weight (or the default weight) when it does not, rather than 100 minus
//   its weight, so that excluding an absent term rewards the document no
//   more than finding a wanted one would;
// - a proximity operator scores its compound when the compound occurred, and
//   otherwise 0 (NEAR, BEFORE, AFTER) or 100 (their NOT forms);
// - method 4 divides every document's sum by the largest sum over all
//   documents and queries, not by each query's own best;
// - with a standard-deviation band (StandardDeviationVSM k), the mean and
//   the variance of the sums are taken over the same cells (every document
//   not deleted, for every query with an expression), the variance summing
//   only the sums above 0; a sum above 0 is held within mean +- k sigma and
//   divided by mean + k sigma, and a document's method score is the mean of
//   those shares over its queries with a sum above 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "search/scoring/postfix_evaluator.h"
#include "search/scoring/query_parser.h"
#include "search/scoring/score_cube.h"

namespace search {
namespace {

constexpr std::int32_t kCompounds = 3;
constexpr std::int32_t kSingles = 6;
constexpr std::int32_t kTerms = kCompounds + kSingles;
constexpr std::int32_t kAreas = 2;
constexpr std::int32_t kThreshold = 12;

struct RandomDoc {
    CompoundSet set;
    TermTable table;
    std::vector<std::int32_t> weights;
    std::int32_t weights_found = 0;

    std::int32_t count(std::int32_t t, std::int32_t a) const {
        return table.counts[static_cast<std::size_t>((t - 1) * kAreas + a)];
    }
    std::int32_t weight(std::int32_t t, std::int32_t a) const {
        return weights[static_cast<std::size_t>((t - 1) * kAreas + a)];
    }
    double default_weight() const { return weights_found ? 50.0 : 97.0; }
};

// Counts 0 .. 25 (0 four times in ten), weights 1 .. 100 or none; with
// all_weights_100 every weight is 100, so every term score is 0 or 100.
void MakeDoc(std::mt19937& rng, RandomDoc* d, bool all_weights_100 = false) {
    ASSERT_EQ(CompoundSetInit(&d->set, kCompounds, kSingles), 0);
    for (std::int32_t k = 0; k < kCompounds; ++k) {
        const std::int32_t a = kCompounds + 1 + k, b = kCompounds + 2 + k;
        ASSERT_EQ(AddCompound(&d->set, kOpNear, 5, 0, {a, b}), k + 1);
    }
    ASSERT_EQ(TermTableInit(&d->table, &d->set, 0, 0, kAreas, 1), 0);
    d->weights.assign(kTerms * kAreas, 0);
    std::uniform_int_distribution<int> pct(0, 99);
    std::uniform_int_distribution<int> cnt(1, 25);
    std::uniform_int_distribution<int> wt(1, 100);
    for (std::size_t i = 0; i < d->weights.size(); ++i) {
        d->table.counts[i] = pct(rng) < 40 ? 0 : cnt(rng);
        d->weights[i] = all_weights_100 ? 100 : (pct(rng) < 30 ? 0 : wt(rng));
    }
    d->weights_found = pct(rng) < 50 ? 1 : 0;
}

// ------------------------------------------------------------- reference

bool Occurs(const RandomDoc& d, std::int32_t t) {
    for (std::int32_t a = 0; a < kAreas; ++a) {
        if (d.count(t, a) > 0) return true;
    }
    return false;
}

// The document weight of term t (0 .. 100) under method m.
double TermWeight(const RandomDoc& d, std::int32_t t, std::int32_t m) {
    if (m == kBooleanMethod) return Occurs(d, t) ? 100 : 0;
    double sum = 0, n = 0;
    for (std::int32_t a = 0; a < kAreas; ++a) {
        double c = d.count(t, a);
        if (c <= 0) continue;
        double w = 0;
        if (t <= kCompounds) {
            double s = 0, k = 0;
            for (std::int32_t member : d.set.records[static_cast<std::size_t>(t - 1)].members) {
                if (d.weight(member, a) > 0) {
                    s += d.weight(member, a);
                    ++k;
                }
            }
            // Weights are whole percentages; so is a compound's mean.
            w = k > 0 ? std::floor(s / k + 0.5) : d.default_weight();
        } else {
            w = d.weight(t, a) > 0 ? d.weight(t, a) : d.default_weight();
        }
        if (m == kMebirMethod) c = std::min<double>(c, kThreshold);
        sum += c * w;
        n += c;
    }
    if (n == 0) return 0;
    if (m == kMebirMethod) return std::min(100.0, sum / kThreshold);
    return std::min(100.0, sum / n);
}

double NotOfTerm(const RandomDoc& d, std::int32_t t) {
    if (Occurs(d, t)) return 0;
    double s = 0, n = 0;
    for (std::int32_t a = 0; a < kAreas; ++a) {
        if (d.weight(t, a) > 0) {
            s += d.weight(t, a);
            ++n;
        }
    }
    return n > 0 ? s / n : d.default_weight();
}

// An expression tree; leaves are terms or proximity tests on a compound.
struct Expr {
    std::int32_t op = 0;    // 0 term leaf; QueryOp otherwise
    std::int32_t term = 0;  // leaf term, or the compound of a proximity
    std::unique_ptr<Expr> left, right;

    int Levels() const {
        if (op == 0 || IsProximityOp(op)) return IsProximityOp(op) ? 1 : 0;
        return 1 + std::max(left ? left->Levels() : 0, right ? right->Levels() : 0);
    }
    void Emit(std::vector<std::int32_t>* out) const {
        if (op == 0) {
            out->push_back(term);
            return;
        }
        if (IsProximityOp(op)) {
            out->push_back(term);
        } else {
            left->Emit(out);
            if (right) right->Emit(out);
        }
        out->push_back(op);
    }
};

std::unique_ptr<Expr> Leaf(std::int32_t t) {
    auto e = std::make_unique<Expr>();
    e->term = t;
    return e;
}

std::unique_ptr<Expr> Node(std::int32_t op, std::unique_ptr<Expr> l, std::unique_ptr<Expr> r) {
    auto e = std::make_unique<Expr>();
    e->op = op;
    e->left = std::move(l);
    e->right = std::move(r);
    return e;
}

std::unique_ptr<Expr> RandomExpr(std::mt19937& rng, int depth) {
    std::uniform_int_distribution<int> pct(0, 99);
    if (depth == 0 || pct(rng) < 25) {
        const int kind = pct(rng);
        if (kind < 60) return Leaf(std::uniform_int_distribution<int>(kCompounds + 1, kTerms)(rng));
        if (kind < 75) return Leaf(std::uniform_int_distribution<int>(1, kCompounds)(rng));
        auto e = Leaf(std::uniform_int_distribution<int>(1, kCompounds)(rng));
        e->op = std::uniform_int_distribution<int>(kOpNotAfter, kOpNear)(rng);
        return e;
    }
    const int kind = pct(rng);
    if (kind < 20) return Node(kOpNot, RandomExpr(rng, depth - 1), nullptr);
    return Node(kind < 60 ? kOpAnd : kOpOr, RandomExpr(rng, depth - 1), RandomExpr(rng, depth - 1));
}

double Reference(const RandomDoc& d, const Expr& e, std::int32_t m) {
    if (e.op == 0) return TermWeight(d, e.term, m);
    if (IsProximityOp(e.op)) {
        if (Occurs(d, e.term)) return m == kBooleanMethod ? 100 : TermWeight(d, e.term, m);
        const bool negated = e.op <= kOpNotNear;
        return negated ? 100 : 0;
    }
    if (e.op == kOpNot) {
        if (e.left->op == 0 && m != kBooleanMethod) return NotOfTerm(d, e.left->term);
        return 100 - Reference(d, *e.left, m);
    }
    const double a = Reference(d, *e.left, m);
    const double b = Reference(d, *e.right, m);
    const bool is_or = e.op == kOpOr;
    switch (m) {
        case kBooleanMethod:
            return (is_or ? (a > 0 || b > 0) : (a > 0 && b > 0)) ? 100 : 0;
        case kFuzzyMethod:
            return is_or ? std::max(a, b) : std::min(a, b);
        default:  // p-norm, p = 2
            if (is_or) return std::sqrt((a * a + b * b) / 2);
            return 100 - std::sqrt(((100 - a) * (100 - a) + (100 - b) * (100 - b)) / 2);
    }
}

std::int32_t Evaluate(const RandomDoc& d, const std::vector<std::int32_t>& expr, std::int32_t m) {
    auto ev = EvaluatorCreate(kThreshold, 0);
    EvaluatorInit(ev.get(), d.weights.data(), static_cast<std::int32_t>(d.weights.size()), &d.table,
                  m, d.weights_found);
    EvaluatorSetExpression(ev.get(), expr);
    return EvaluatePostfix(ev.get());
}

std::vector<std::int32_t> Postfix(const Expr& e) {
    std::vector<std::int32_t> out;
    e.Emit(&out);
    out.push_back(0);
    return out;
}

constexpr std::int32_t kMethods[] = {kMebirMethod, kEbirMethod, kBooleanMethod, kFuzzyMethod};

// Weights of 1 to 100 for about a third of terms 1..terms, set in the cube
// too; index 0 and unweighted terms hold 0.
std::vector<double> RandomTermWeights(std::mt19937& rng, ScoreCube* cube, std::int32_t terms) {
    std::vector<double> w(static_cast<std::size_t>(terms) + 1, 0);
    for (std::int32_t t = 1; t <= terms; ++t) {
        if (rng() % 3 == 0) {
            w[t] = static_cast<double>(1 + rng() % 100);
            EXPECT_EQ(SetTermWeight(cube, t, 0, static_cast<std::int32_t>(w[t])), 0);
        }
    }
    return w;
}

// The textbook tf-idf sum of document d (from 0) over the query's terms;
// unweighted terms weigh 97, or 50 once a term of the query is weighted.
double TfIdfSum(const std::vector<std::int32_t>& counts, const std::vector<std::int32_t>& df,
                std::int32_t docs, std::int32_t terms, const std::vector<double>& w,
                const std::vector<std::int32_t>& query, bool any_weighted, std::int32_t d) {
    double sum = 0;
    for (std::int32_t t : query) {
        // A term in every document keeps the idf of N - 1 documents.
        const double n = std::min(df[t - 1], docs - 1);
        const double idf = n > 0 ? std::log10(docs / n) : 0;
        const double qw = w[t] > 0 ? w[t] : (any_weighted ? 50 : 97);
        sum += counts[static_cast<std::size_t>(d * terms + t - 1)] * idf * qw;
    }
    return sum;
}

TEST(ScoringReference, IntegerMethodsFollowTheModelsWithinOnePerLevel) {
    std::mt19937 rng(1983);
    // Every case is compared; the one furthest past its allowance is the
    // one reported.
    double worst_excess = -std::numeric_limits<double>::infinity();
    std::string worst;
    for (int round = 0; round < 3000; ++round) {
        RandomDoc d;
        MakeDoc(rng, &d);
        const auto e = RandomExpr(rng, 5);
        const auto postfix = Postfix(*e);
        ASSERT_EQ(CheckEvaluatorExpression(postfix, kCompounds, kTerms), 0);
        // Each operator level may round by about half a point; the term
        // score itself adds one more rounding.
        const double allowed = std::max(1, e->Levels());
        for (std::int32_t m : kMethods) {
            const std::int32_t got = Evaluate(d, postfix, m);
            const double want = Reference(d, *e, m);
            const double excess = std::abs(got - want) - allowed;
            if (excess > worst_excess) {
                worst_excess = excess;
                worst = "method " + std::to_string(m) + " round " + std::to_string(round) +
                        " levels " + std::to_string(e->Levels()) + ": got " + std::to_string(got) +
                        ", model " + std::to_string(want);
            }
            ASSERT_GE(got, 0);
            ASSERT_LE(got, 100);
        }
    }
    EXPECT_LE(worst_excess, 0.0) << worst;
}

TEST(ScoringReference, AndNeverExceedsOr) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        RandomDoc d;
        MakeDoc(rng, &d);
        const auto x = RandomExpr(rng, 3);
        const auto y = RandomExpr(rng, 3);
        std::vector<std::int32_t> both;
        x->Emit(&both);
        y->Emit(&both);
        std::vector<std::int32_t> with_and = both, with_or = both;
        with_and.push_back(kOpAnd);
        with_and.push_back(0);
        with_or.push_back(kOpOr);
        with_or.push_back(0);
        for (std::int32_t m : kMethods) {
            EXPECT_LE(Evaluate(d, with_and, m), Evaluate(d, with_or, m)) << m << " " << round;
        }
    }
    for (int a = 0; a <= 100; ++a) {
        for (int b = 0; b <= 100; ++b)
            ASSERT_LE(PNormAnd(a, b), PNormOr(a, b)) << a << "," << b;
    }
}

TEST(ScoringReference, DeMorganHoldsOnScores) {
    // NOT (x AND y) = NOT x OR NOT y and NOT (x OR y) = NOT x AND NOT y hold
    // exactly in all four models when x and y are scores (the lone-term NOT
    // rule aside, which the generator avoids by making x and y operators).
    std::mt19937 rng(1983 + 1);
    for (int round = 0; round < 2000; ++round) {
        RandomDoc d;
        MakeDoc(rng, &d);
        auto x = RandomExpr(rng, 3);
        auto y = RandomExpr(rng, 3);
        if (x->op == 0) x = Node(kOpOr, std::move(x), Leaf(kTerms));
        if (y->op == 0) y = Node(kOpAnd, std::move(y), Leaf(kTerms - 1));
        for (std::int32_t outer : {kOpAnd, kOpOr}) {
            const std::int32_t inner = outer == kOpAnd ? kOpOr : kOpAnd;
            std::vector<std::int32_t> lhs, rhs;
            x->Emit(&lhs);
            y->Emit(&lhs);
            lhs.insert(lhs.end(), {outer, kOpNot, 0});
            x->Emit(&rhs);
            rhs.push_back(kOpNot);
            y->Emit(&rhs);
            rhs.insert(rhs.end(), {kOpNot, inner, 0});
            for (std::int32_t m : kMethods) {
                EXPECT_EQ(Evaluate(d, lhs, m), Evaluate(d, rhs, m)) << m << " " << round;
            }
        }
    }
}

TEST(ScoringReference, FuzzyOnAllOrNothingTermsIsBoolean) {
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        RandomDoc d;
        MakeDoc(rng, &d, /*all_weights_100=*/true);
        const auto postfix = Postfix(*RandomExpr(rng, 5));
        EXPECT_EQ(Evaluate(d, postfix, kFuzzyMethod), Evaluate(d, postfix, kBooleanMethod))
            << round;
    }
}

// Method 4: the textbook tf-idf score of each document for each query, over
// the best document's, against the cube's integer cells.
TEST(ScoringReference, VectorSpaceFollowsTfIdf) {
    std::mt19937 rng(42);
    for (int round = 0; round < 50; ++round) {
        const std::int32_t docs = std::uniform_int_distribution<int>(2, 40)(rng);
        const std::int32_t terms = 8;
        ScoringJob job;
        job.documents = docs;
        job.methods = 5;
        job.queries = 3;
        job.capacity = terms;
        job.singles = terms;
        job.expressions = {{1, 2, kOpOr, 3, kOpAnd, 0}, {}, {4, 5, kOpOr, 0}};
        ScoreCube cube;
        ASSERT_EQ(ScoringJobSetup(&cube, job), 0);
        const std::vector<double> w = RandomTermWeights(rng, &cube, terms);
        std::vector<std::int32_t> counts(static_cast<std::size_t>(docs * terms), 0);
        std::vector<std::int32_t> df(terms, 0);
        for (std::int32_t d = 0; d < docs; ++d) {
            for (std::int32_t t = 0; t < terms; ++t) {
                if (rng() % 2) counts[static_cast<std::size_t>(d * terms + t)] = 1 + rng() % 9;
                if (counts[static_cast<std::size_t>(d * terms + t)] > 0) ++df[t];
            }
        }
        VsmInput in;
        in.documents = docs;
        in.row_words = terms;
        in.counts = counts;
        in.doc_counts = df;
        ASSERT_EQ(ComputeVsmScores(&cube, in), 0);

        const std::vector<std::vector<std::int32_t>> lists = {{1, 2, 3}, {}, {4, 5}};
        std::vector<std::vector<double>> score(lists.size(), std::vector<double>(docs, 0));
        double best = 0;
        for (std::size_t q = 0; q < lists.size(); ++q) {
            bool any = false;
            for (std::int32_t t : lists[q])
                any = any || w[t] > 0;
            for (std::int32_t d = 0; d < docs; ++d) {
                score[q][d] = TfIdfSum(counts, df, docs, terms, w, lists[q], any, d);
                best = std::max(best, score[q][d]);
            }
        }
        for (std::size_t q = 0; q < lists.size(); ++q) {
            for (std::int32_t d = 0; d < docs; ++d) {
                const double want = best > 0 ? 100 * score[q][d] / best : 0;
                const std::int32_t got =
                    CubeCell(cube, d + 1, kVsmMethod, static_cast<std::int32_t>(q + 1));
                EXPECT_LE(std::abs(got - want), 0.5 + 1e-9) << round << " " << q << " " << d;
            }
        }
    }
}

// Method 4 with a standard-deviation band, against a reference that works
// the band out in double precision from the same tf-idf sums.
TEST(ScoringReference, StandardDeviationVectorSpaceHoldsSumsWithinTheBand) {
    std::mt19937 rng(2718);
    int raised = 0, capped = 0;
    for (int round = 0; round < 80; ++round) {
        const std::int32_t docs = std::uniform_int_distribution<int>(3, 40)(rng);
        const std::int32_t terms = 8;
        const double k = std::array<double, 4>{0.5, 1.0, 1.5, 2.5}[rng() % 4];
        ScoringJob job;
        job.documents = docs;
        job.methods = 5;
        job.queries = 3;
        job.capacity = terms;
        job.singles = terms;
        job.expressions = {{1, 2, kOpOr, 3, kOpAnd, 0}, {}, {4, 5, kOpOr, 6, kOpOr, 0}};
        ScoreCube cube;
        ASSERT_EQ(ScoringJobSetup(&cube, job), 0);
        const std::vector<double> w = RandomTermWeights(rng, &cube, terms);
        std::vector<std::int32_t> counts(static_cast<std::size_t>(docs * terms), 0);
        std::vector<std::int32_t> df(terms, 0);
        std::vector<std::int32_t> deleted(static_cast<std::size_t>(docs), 0);
        for (std::int32_t d = 0; d < docs; ++d) {
            if (rng() % 10 == 0) deleted[static_cast<std::size_t>(d)] = 1;
            for (std::int32_t t = 0; t < terms; ++t) {
                if (rng() % 2) counts[static_cast<std::size_t>(d * terms + t)] = 1 + rng() % 9;
                if (counts[static_cast<std::size_t>(d * terms + t)] > 0) ++df[t];
            }
        }
        VsmInput in;
        in.documents = docs;
        in.row_words = terms;
        in.counts = counts;
        in.doc_counts = df;
        in.deleted = deleted;
        in.sdvsm = k;
        ASSERT_EQ(ComputeVsmScores(&cube, in), 0);

        // The tf-idf sums of the scored cells.
        const std::vector<std::vector<std::int32_t>> lists = {{1, 2, 3}, {4, 5, 6}};
        const std::int32_t slots[] = {1, 3};
        std::vector<std::vector<double>> x(lists.size(), std::vector<double>(docs, 0));
        double total = 0;
        for (std::size_t q = 0; q < lists.size(); ++q) {
            bool any = false;
            for (std::int32_t t : lists[q])
                any = any || w[t] > 0;
            for (std::int32_t d = 0; d < docs; ++d) {
                if (deleted[static_cast<std::size_t>(d)]) continue;
                x[q][d] = TfIdfSum(counts, df, docs, terms, w, lists[q], any, d);
                total += x[q][d];
            }
        }
        // Mean and variance divide by Q x N: every query slot (three, one
        // without an expression) times the documents not deleted.
        const double kept =
            static_cast<double>(docs - std::count(deleted.begin(), deleted.end(), 1));
        const double scored = job.queries * kept;
        const double mean = total / scored;
        double variance = 0;
        for (const auto& row : x) {
            for (double v : row) {
                if (v > 0) variance += (v - mean) * (v - mean);
            }
        }
        variance /= scored;
        const double upper = mean + k * std::sqrt(variance);
        const double lower = std::max(0.0, mean - k * std::sqrt(variance));

        for (std::int32_t d = 0; d < docs; ++d) {
            double sum = 0;
            int counted = 0;
            for (std::size_t q = 0; q < lists.size(); ++q) {
                const double v = x[q][d];
                double want = 0;
                if (v > 0 && upper > 0) {
                    want = std::clamp(v, lower, upper) / upper * 100;
                    sum += want;
                    ++counted;
                    raised += v < lower;
                    capped += v > upper;
                }
                const std::int32_t got = CubeCell(cube, d + 1, kVsmMethod, slots[q]);
                EXPECT_LE(std::abs(got - want), 0.5 + 1e-9)
                    << round << " q" << slots[q] << " d" << d + 1 << " k " << k;
            }
            EXPECT_EQ(CubeCell(cube, d + 1, kVsmMethod, 2), 0);  // no expression
            const double want = counted > 0 ? sum / counted : 0;
            EXPECT_LE(std::abs(CubeMethodScore(cube, d + 1, kVsmMethod) - want), 0.5 + 1e-9)
                << round << " d" << d + 1 << " k " << k;
            if (deleted[static_cast<std::size_t>(d)]) {
                EXPECT_EQ(CubeMethodScore(cube, d + 1, kVsmMethod), 0);
            }
        }
    }
    // The band did work: sums were both raised to it and held under it.
    EXPECT_GT(raised, 0);
    EXPECT_GT(capped, 0);
}

}  // namespace
}  // namespace search
