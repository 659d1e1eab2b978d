// The postfix evaluator: scores one document against one query expression
// under one scoring method, from the document's term table and the term
// weights. All scores are whole numbers from 0 to 100, computed without
// floating point (the p-norm's square root is a table).
//
// Methods:
//   1 mebirmethod    extended Boolean (p-norm, p = 2); a term's score is its
//                    weighted count capped at the threshold, scaled by it
//   2 ebirmethod     extended Boolean (p-norm, p = 2); a term's score is the
//                    mean weight of its occurrences
//   3 booleanmethod  strict Boolean: 100 or 0
//   4 vsmmethod      vector space; scored over all documents at once by the
//                    ScoreCube, 0 here
//   5 fuzzymethod    fuzzy sets: AND the smaller, OR the larger
//
// Expression words: > 0 a term number, 0 the end, < 0 an operator (QueryOp).
// A proximity operator (-4 .. -9) takes one operand, the number of the
// compound term that the query model registered for it: "k NEAR".
//
// Value stack: 300 words holding (flag, value) pairs; flag 0 = the value is a
// term number not yet scored, 1 = the value is a score. An expression that
// would overflow or underflow it is refused by CheckEvaluatorExpression and
// scores 0 if it is run anyway.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "search/scoring/term_table.h"
#include "search/scoring/term_weights.h"

namespace search {

enum ScoringMethod : std::int32_t {
    kMebirMethod = 1,
    kEbirMethod = 2,
    kBooleanMethod = 3,
    kVsmMethod = 4,
    kFuzzyMethod = 5,
};

inline constexpr int kValueStackWords = 300;
// Result code of CheckEvaluatorExpression for an expression the evaluator
// cannot run soundly (the parser's code for the same fault).
inline constexpr int kExpressionRefused = 115;

struct PostfixEvaluator {
    std::array<std::int32_t, kValueStackWords> stack{};  // (flag, value) pairs
    std::int32_t top = -1;                               // index of the top word
    std::span<const std::int32_t> expression;            // read until 0 or its end
    std::int32_t terms = 0;                              // words in the weight table
    const std::int32_t* weights = nullptr;  // weight of (t, a) at (t - 1) x areas + a; 0 = none
    std::int32_t method = kMebirMethod;     // 1 .. 5
    const TermTable* term_table = nullptr;  // the current document's counts
    std::int32_t threshold = 12;            // the Threshold setting
    std::int64_t threshold100 = 1200;       // threshold x 100
    std::int32_t default_weight = kMiddleTermWeight;  // weight where a term has none
};

// A zeroed evaluator with the threshold (the Threshold setting, normally 12;
// a threshold below 1 makes every method-1 term score 0) and the default
// weight: 97 when weight_method is 1, else 50. EvaluatorInit replaces the
// default weight.
std::unique_ptr<PostfixEvaluator> EvaluatorCreate(std::int32_t threshold,
                                                  std::int32_t weight_method);
void EvaluatorFree(std::unique_ptr<PostfixEvaluator>& evaluator);

// Attaches the weights (terms words), the document table and the method;
// the default weight becomes 50 when weights_found is 1 (some weighted term
// of the user was found), else 97.
void EvaluatorInit(PostfixEvaluator* ev, const std::int32_t* weights, std::int32_t terms,
                   const TermTable* table, std::int32_t method, std::int32_t weights_found);

void EvaluatorSetExpression(PostfixEvaluator* ev, std::span<const std::int32_t> expression);
void EvaluatorSetMethod(PostfixEvaluator* ev, std::int32_t method);
void EvaluatorSetTermTable(PostfixEvaluator* ev, const TermTable* table);
void EvaluatorSetWeights(PostfixEvaluator* ev, std::int32_t terms, const std::int32_t* weights);

// 0 when the expression runs soundly on the value stack: every operator has
// its operands, exactly one value is left, at most 150 operands are stacked,
// each proximity operator follows a compound term number 1 .. compounds, and
// every other term number is 1 .. max_term. Else kExpressionRefused.
int CheckEvaluatorExpression(std::span<const std::int32_t> expression, std::int32_t compounds,
                             std::int32_t max_term);

// The score (0 .. 100) of the current document for the current expression
// under the current method; 0 for method 4 and for a refused expression.
std::int32_t EvaluatePostfix(PostfixEvaluator* ev);

// The p-norm OR of two scores (p = 2): round(sqrt((a^2 + b^2) / 2)) in whole
// numbers through the root table. Scores outside 0 .. 100 are clamped.
std::int32_t PNormOr(std::int32_t a, std::int32_t b);
// 100 - PNormOr(100 - a, 100 - b).
std::int32_t PNormAnd(std::int32_t a, std::int32_t b);

// The rounding used throughout: (floor(10 x / y) + 5) / 10, truncating toward
// zero, in 64 bits; 0 when y is 0.
std::int64_t RoundedQuotient(std::int64_t x, std::int64_t y);

}  // namespace search
