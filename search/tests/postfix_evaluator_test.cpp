#include "search/scoring/postfix_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "search/scoring/query_parser.h"

namespace search {
namespace {

// One document: its term table (counts set directly, as indexing leaves
// them), the compound records and the weight table.
struct Doc {
    CompoundSet set;
    TermTable table;
    std::vector<std::int32_t> weights;
    std::int32_t areas;

    Doc(std::int32_t compounds, std::int32_t singles, std::int32_t areas_) : areas(areas_) {
        EXPECT_EQ(CompoundSetInit(&set, compounds, singles), 0);
        EXPECT_EQ(TermTableInit(&table, &set, 0, 0, areas, 1), 0);
        weights.assign(static_cast<std::size_t>((compounds + singles) * areas), 0);
    }
    void Count(std::int32_t t, std::int32_t a, std::int32_t c) {
        table.counts[static_cast<std::size_t>((t - 1) * areas + a)] = c;
    }
    void Weight(std::int32_t t, std::int32_t a, std::int32_t w) {
        weights[static_cast<std::size_t>((t - 1) * areas + a)] = w;
    }
    std::int32_t Eval(std::int32_t method, std::vector<std::int32_t> expr,
                      std::int32_t weights_found = 0, std::int32_t threshold = 12) {
        auto ev = EvaluatorCreate(threshold, 0);
        EvaluatorInit(ev.get(), weights.data(), static_cast<std::int32_t>(weights.size()), &table,
                      method, weights_found);
        expr.push_back(0);
        EvaluatorSetExpression(ev.get(), expr);
        return EvaluatePostfix(ev.get());
    }
};

TEST(PostfixEvaluator, RootTableAndPNorm) {
    // R(5000) = floor(70.71 + 0.5) = 71; R(i) at the rounding edges.
    EXPECT_EQ(PNormOr(100, 0), 71);
    EXPECT_EQ(PNormAnd(100, 0), 29);
    EXPECT_EQ(PNormOr(0, 0), 0);
    EXPECT_EQ(PNormOr(100, 100), 100);
    EXPECT_EQ(PNormAnd(100, 100), 100);
    // a = 1, b = 0: r = (floor(1 x 10 / 2) + 5) / 10 = 1, R(1) = 1.
    EXPECT_EQ(PNormOr(1, 0), 1);
    // a = 30, b = 40: r = 1250, sqrt = 35.36 -> 35.
    EXPECT_EQ(PNormOr(30, 40), 35);
    // Against the square root over the whole domain, every R(i) edge.
    for (int a = 0; a <= 100; ++a) {
        for (int b = 0; b <= 100; b += 7) {
            const double q = std::sqrt((a * a + b * b) / 2.0);
            EXPECT_LE(std::abs(PNormOr(a, b) - q), 1.0) << a << "," << b;
        }
    }
    // Scores outside 0 .. 100 never index past the table.
    EXPECT_EQ(PNormOr(200, 200), 100);
    EXPECT_EQ(PNormOr(-50, 0), 0);
    EXPECT_EQ(RoundedQuotient(7, 0), 0);
    EXPECT_EQ(RoundedQuotient(2, 3), 1);  // (floor(20 / 3) + 5) / 10 = 11 / 10
    EXPECT_EQ(RoundedQuotient(1, 3), 0);  // (3 + 5) / 10
}

TEST(PostfixEvaluator, WorkedExamples) {
    Doc d(0, 4, 2);  // terms 1 .. 4, two areas
    // Term 1: 12 times, weight 100: method 1 gives
    // (floor(12 x 100 x 1000 / 1200) + 5) / 10 = 100.
    d.Count(1, 0, 12);
    d.Weight(1, 0, 100);
    EXPECT_EQ(d.Eval(kMebirMethod, {1}), 100);
    EXPECT_EQ(d.Eval(kMebirMethod, {1, 2, kOpOr}), 71);
    EXPECT_EQ(d.Eval(kMebirMethod, {1, 2, kOpAnd}), 29);
    EXPECT_EQ(d.Eval(kEbirMethod, {1, 2, kOpOr}), 71);

    // Term 3: 20 times, weight 50, threshold 12: the count is capped at 12,
    // (floor(50 x 12 x 1000 / 1200) + 5) / 10 = (500 + 5) / 10 = 50.
    d.Count(3, 1, 20);
    d.Weight(3, 1, 50);
    EXPECT_EQ(d.Eval(kMebirMethod, {3}), 50);

    // Term 4 in two areas: 3 x 60 + 1 x 20 = 200 over 4 occurrences.
    // Method 2: (floor(2000 / 4) + 5) / 10 = 50.
    // Method 1: (floor(200 x 1000 / 1200) + 5) / 10 = (166 + 5) / 10 = 17.
    d.Count(4, 0, 3);
    d.Weight(4, 0, 60);
    d.Count(4, 1, 1);
    d.Weight(4, 1, 20);
    EXPECT_EQ(d.Eval(kEbirMethod, {4}), 50);
    EXPECT_EQ(d.Eval(kFuzzyMethod, {4}), 50);
    EXPECT_EQ(d.Eval(kMebirMethod, {4}), 17);
    // Method 2 with no weight: the default weight, 97 or (weights found) 50.
    d.Weight(4, 0, 0);
    d.Weight(4, 1, 0);
    EXPECT_EQ(d.Eval(kEbirMethod, {4}, 0), 97);
    EXPECT_EQ(d.Eval(kEbirMethod, {4}, 1), 50);

    // A lone term under method 3: present 100, absent 0.
    EXPECT_EQ(d.Eval(kBooleanMethod, {1}), 100);
    EXPECT_EQ(d.Eval(kBooleanMethod, {2}), 0);
    // Two operands left over: 0. An operator without operands: 0.
    EXPECT_EQ(d.Eval(kMebirMethod, {1, 3}), 0);
    EXPECT_EQ(d.Eval(kMebirMethod, {1, kOpOr}), 0);
    EXPECT_EQ(d.Eval(kMebirMethod, {kOpNot}), 0);
    EXPECT_EQ(d.Eval(kMebirMethod, {}), 0);
    // Method 4 scores over all documents elsewhere; unknown methods give 0.
    EXPECT_EQ(d.Eval(kVsmMethod, {1}), 0);
    EXPECT_EQ(d.Eval(7, {1}), 0);
    // A threshold of 0 scores method 1 as 0 instead of dividing by it.
    EXPECT_EQ(d.Eval(kMebirMethod, {1}, 0, 0), 0);
    EXPECT_EQ(d.Eval(kEbirMethod, {1}, 0, 0), 100);
}

// A Threshold near 2^30 is legal; threshold x 100 then passes 32 bits (at
// 2^30 exactly it would wrap to 0, at 2^30 - 1 to -100) and the method 1
// scaling must be done in 64 bits.
TEST(PostfixEvaluator, ThresholdNearTwoToTheThirty) {
    constexpr std::int32_t kT30 = 1 << 30;
    Doc d(1, 2, 1);  // compound 1 = term 2 NEAR term 3
    ASSERT_EQ(AddCompound(&d.set, kOpNear, 5, 0, {2, 3}), 1);
    struct Case {
        std::int32_t threshold;
        std::int32_t term;
        std::int32_t count;
        std::int32_t score;
    };
    // Method 1: (floor(min(c, T) x w x 1000 / (T x 100)) + 5) / 10.
    const Case cases[] = {
        // c = T, w = 100: floor(1000) -> (1000 + 5) / 10 = 100.
        {kT30, 2, kT30, 100},
        // c = 2^29, w = 100: floor(100 x 2^29 x 1000 / (2^30 x 100)) = 500
        // -> (500 + 5) / 10 = 50.
        {kT30, 2, 1 << 29, 50},
        // c = 2^31 - 1 capped at T = 2^30 - 1, w = 100: 1000 -> 100.
        {kT30 - 1, 2, 0x7FFFFFFF, 100},
        // c = 3 x 2^28, T = 2^30 - 1, w = 100: 3 x 2^28 / (2^30 - 1) is 0.75
        // and a hair, floor(750.0000007) = 750 -> (750 + 5) / 10 = 75.
        {kT30 - 1, 2, 3 << 28, 75},
        // Compound 1, c = T: its weight is the rounded mean of its members'
        // weights, (floor(10 x (100 + 81) / 2) + 5) / 10 = (905 + 5) / 10 = 91;
        // floor(91 x T x 1000 / (T x 100)) = 910 -> (910 + 5) / 10 = 91.
        {kT30, 1, kT30, 91},
        // A count of 1 against T = 2^30: floor(100 x 1000 / (2^30 x 100)) = 0
        // -> (0 + 5) / 10 = 0; a wrapped divisor would give a large score or a
        // division by zero.
        {kT30, 2, 1, 0},
    };
    d.Weight(2, 0, 100);
    d.Weight(3, 0, 81);
    for (const Case& c : cases) {
        d.Count(1, 0, 0);
        d.Count(2, 0, 0);
        d.Count(c.term, 0, c.count);
        EXPECT_EQ(d.Eval(kMebirMethod, {c.term}, 1, c.threshold), c.score)
            << c.threshold << " " << c.term << " " << c.count;
    }
    auto ev = EvaluatorCreate(kT30, 0);
    EXPECT_EQ(ev->threshold100, std::int64_t{107374182400});
    // Method 2 ignores the threshold: c = 2^30 of weight 100 averages 100.
    d.Count(2, 0, kT30);
    EXPECT_EQ(d.Eval(kEbirMethod, {2}, 1, kT30), 100);
}

TEST(PostfixEvaluator, NotUnderEachMethod) {
    Doc d(0, 3, 1);
    d.Count(1, 0, 12);
    d.Weight(1, 0, 80);  // method 1: 80; methods 2, 5: 80
    d.Weight(2, 0, 40);  // absent, weight 40
    // Term 3: absent, no weight.
    struct Case {
        std::int32_t method;
        std::vector<std::int32_t> expr;
        std::int32_t score;
    } cases[] = {
        // A lone present term negates to 0; an absent one to its weight.
        {kMebirMethod, {1, kOpNot}, 0},
        {kMebirMethod, {2, kOpNot}, 40},
        {kEbirMethod, {3, kOpNot}, 97},
        {kFuzzyMethod, {2, kOpNot}, 40},
        // A score s negates to 100 - s: (1 OR 1) = R(6400) = 80 -> 20.
        {kMebirMethod, {1, 1, kOpOr, kOpNot}, 20},
        {kFuzzyMethod, {1, 2, kOpOr, kOpNot}, 20},
        // Method 3: 100 exactly when the operand is 0.
        {kBooleanMethod, {1, kOpNot}, 0},
        {kBooleanMethod, {2, kOpNot}, 100},
        {kBooleanMethod, {1, 2, kOpAnd, kOpNot}, 100},
        {kBooleanMethod, {2, kOpNot, 1, kOpAnd}, 100},
        {kVsmMethod, {2, kOpNot}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.Eval(c.method, c.expr), c.score) << "method " << c.method;
    }
}

TEST(PostfixEvaluator, FuzzyAndBooleanOperators) {
    Doc d(0, 3, 1);
    d.Count(1, 0, 2);
    d.Weight(1, 0, 80);
    d.Count(2, 0, 5);
    d.Weight(2, 0, 30);
    EXPECT_EQ(d.Eval(kFuzzyMethod, {1, 2, kOpAnd}), 30);
    EXPECT_EQ(d.Eval(kFuzzyMethod, {1, 2, kOpOr}), 80);
    EXPECT_EQ(d.Eval(kFuzzyMethod, {1, 3, kOpAnd}), 0);
    EXPECT_EQ(d.Eval(kBooleanMethod, {1, 3, kOpAnd}), 0);
    EXPECT_EQ(d.Eval(kBooleanMethod, {1, 3, kOpOr}), 100);
    EXPECT_EQ(d.Eval(kBooleanMethod, {1, 2, kOpAnd}), 100);
    // Method 2, p-norm: a = 80, b = 30: r = (floor(7300 x 10 / 2) + 5) / 10
    // = 3650, R = 60; AND: 100 - Q(20, 70) = 100 - R(2650) = 100 - 51 = 49.
    EXPECT_EQ(d.Eval(kEbirMethod, {1, 2, kOpOr}), 60);
    EXPECT_EQ(d.Eval(kEbirMethod, {1, 2, kOpAnd}), 49);
}

TEST(PostfixEvaluator, CompoundsAndProximity) {
    // Compound 1 = term 2 NEAR term 3; compound 2 = term 2 NOT NEAR term 3.
    Doc d(2, 2, 1);
    ASSERT_EQ(AddCompound(&d.set, kOpNear, 10, 0, {3, 4}), 1);
    ASSERT_EQ(AddCompound(&d.set, kOpNotNear, 10, 0, {3, 4}), 2);
    d.Weight(3, 0, 60);
    d.Weight(4, 0, 45);
    d.Count(1, 0, 2);  // the NEAR compound occurred twice
    // Area weight: members' mean (floor(1050 / 2) + 5) / 10 = 53.
    // Method 2: (floor(53 x 2 x 10 / 2) + 5) / 10 = 53.
    // Method 1: (floor(106 x 1000 / 1200) + 5) / 10 = (88 + 5) / 10 = 9.
    EXPECT_EQ(d.Eval(kEbirMethod, {1, kOpNear}), 53);
    EXPECT_EQ(d.Eval(kFuzzyMethod, {1, kOpNear}), 53);
    EXPECT_EQ(d.Eval(kMebirMethod, {1, kOpNear}), 9);
    EXPECT_EQ(d.Eval(kBooleanMethod, {1, kOpNear}), 100);
    EXPECT_EQ(d.Eval(kEbirMethod, {1}), 53);  // a phrase is scored as a term
    // Compound 2 never occurred: its NOT form holds for every method,
    // Boolean included.
    for (std::int32_t m : {kMebirMethod, kEbirMethod, kBooleanMethod, kFuzzyMethod}) {
        EXPECT_EQ(d.Eval(m, {2, kOpNotNear}), 100) << m;
        EXPECT_EQ(d.Eval(m, {2, kOpNear}), 0) << m;
    }
    // A proximity operator on a score, or on a term that is no compound.
    EXPECT_EQ(d.Eval(kEbirMethod, {1, 1, kOpOr, kOpNear}), 0);
    EXPECT_EQ(d.Eval(kEbirMethod, {4, kOpNotNear}), 100);
    EXPECT_EQ(CheckEvaluatorExpression(std::vector<std::int32_t>{1, kOpNear, 0}, 2, 4), 0);
    EXPECT_EQ(CheckEvaluatorExpression(std::vector<std::int32_t>{3, kOpNear, 0}, 2, 4),
              kExpressionRefused);
    EXPECT_EQ(CheckEvaluatorExpression(std::vector<std::int32_t>{1, 1, kOpOr, kOpNear, 0}, 2, 4),
              kExpressionRefused);
}

TEST(PostfixEvaluator, ScoresStayPercentages) {
    // 12 occurrences of weight 100 in each of 3 areas: the literal method-1
    // sum is 300; scores stay at 100 and the root table is read in bounds.
    Doc d(0, 2, 3);
    for (int a = 0; a < 3; ++a) {
        d.Count(1, a, 12);
        d.Weight(1, a, 100);
    }
    d.Count(2, 0, 1);
    d.Weight(2, 0, 1000);  // a damaged weight table
    EXPECT_EQ(d.Eval(kMebirMethod, {1}), 100);
    EXPECT_EQ(d.Eval(kMebirMethod, {1, 1, kOpOr}), 100);
    EXPECT_EQ(d.Eval(kMebirMethod, {1, 1, kOpAnd}), 100);
    // NOT of the present term is 0; 0 OR 100 = 71; NOT 71 = 29.
    EXPECT_EQ(d.Eval(kMebirMethod, {1, kOpNot, 1, kOpOr, kOpNot}), 29);
    EXPECT_EQ(d.Eval(kEbirMethod, {2}), 100);
    d.Count(2, 0, 2147483647);
    EXPECT_EQ(d.Eval(kMebirMethod, {2}), 100);
    EXPECT_EQ(d.Eval(kEbirMethod, {2}), 100);
}

TEST(PostfixEvaluator, StackLimitsAreRefusedNotDropped) {
    // 150 operands fill the 300-word value stack exactly.
    Doc d(0, 200, 1);
    d.Count(150, 0, 1);
    d.Weight(150, 0, 70);
    std::vector<std::int32_t> full;
    for (int t = 1; t <= 150; ++t)
        full.push_back(t);
    for (int i = 0; i < 149; ++i)
        full.push_back(kOpOr);
    full.push_back(0);
    EXPECT_EQ(CheckEvaluatorExpression(full, 0, 200), 0);
    full.pop_back();
    EXPECT_EQ(d.Eval(kFuzzyMethod, full), 70);

    // One more operand would be dropped by a 300-word stack: refused, and
    // scored 0 rather than mis-scored.
    std::vector<std::int32_t> over;
    for (int t = 1; t <= 151; ++t)
        over.push_back(t);
    for (int i = 0; i < 150; ++i)
        over.push_back(kOpOr);
    over.push_back(0);
    EXPECT_EQ(CheckEvaluatorExpression(over, 0, 200), kExpressionRefused);
    over.pop_back();
    EXPECT_EQ(d.Eval(kFuzzyMethod, over), 0);

    struct Case {
        std::vector<std::int32_t> expr;
        int code;
    } cases[] = {
        {{1, 0}, 0},
        {{1, 2, kOpAnd, kOpNot, 0}, 0},
        {{1, 2, 0}, kExpressionRefused},
        {{kOpOr, 0}, kExpressionRefused},
        {{1, kOpOr, 0}, kExpressionRefused},
        {{1, -10, 0}, kExpressionRefused},
        {{1, kWordMarker, 2, kOpOr, 0}, kExpressionRefused},
        {{201, 0}, kExpressionRefused},
        {{0}, kExpressionRefused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckEvaluatorExpression(c.expr, 0, 200), c.code);
    }
}

}  // namespace
}  // namespace search
