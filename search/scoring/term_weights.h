// The term-weight loader: the weight of every term slot of a result
// database, by one set of rules for the scores made while pages are indexed
// and for those of re-scoring and relevance feedback, so that the same pages
// score the same either way.
//
// Table: capacity x areas words, the weight of term t in area a at
// (t - 1) x areas + a (the layout of "termweight").
//
// Rules, in order:
//   - from the user's [Weighted Terms] (WeightSource not 1), each entry in
//     turn: its key is taken as the page scanner takes a word (lower case,
//     at most 50 characters); a value of 0 is skipped; a value outside
//     1 .. 100 weighs 50; when the key is a term, every area of the term
//     gets the value (a later entry for the same term wins);
//   - from the stored "termweight" row (WeightSource 1): its words as they
//     are;
//   - then every entry of 0 or less gets the default weight: 97 under
//     WeightMethod 1, else 50. No term is left without a weight.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "search/scoring/query_terms.h"

namespace search {

// The default weights of a term nobody weighted: near the top of the scale
// where no term of the query is weighted, the middle of it beside terms the
// user weighted (the weight too of a user's weight outside 1 .. 100). Which
// one applies: DefaultTermWeight (below) by WeightMethod, the evaluator
// (postfix_evaluator.h) by its weights-found flag, the vector-space method
// by its query's terms.
inline constexpr std::int32_t kFullTermWeight = 97;
inline constexpr std::int32_t kMiddleTermWeight = 50;

// Codes of the loader.
enum TermWeightCode : int {
    kWeightsNoUserSpec = 1351,     // no user specification for the weighted terms
    kWeightsNoWeightedSet = 1364,  // no [Weighted Terms] set
    kWeightsNoTable = 1375,        // the table cannot be had
};

struct TermWeightSource {
    std::int32_t weight_method = 0;  // WeightMethod
    std::int32_t weight_source = 0;  // WeightSource: 1 takes the stored row
    bool has_user_spec = true;
    bool has_weighted_set = true;
    std::vector<UserWeightedTerm> weighted_terms;  // [Weighted Terms], in order
    std::span<const std::int32_t> stored;          // row 1 of "termweight" (WeightSource 1)
};

// The weight of a term nobody weighted: 97 under WeightMethod 1, else 50.
std::int32_t DefaultTermWeight(std::int32_t weight_method);

// Fills *weights (capacity x areas words) by the rules above; terms gives
// the term numbers of the database's term texts. *found (may be null)
// receives how many terms took a weight of their own (from the user's list,
// or a stored word above 0). Returns 0 or a TermWeightCode.
int LoadTermWeights(const TermWeightSource& source, const TermMirror& terms, std::int32_t capacity,
                    std::int32_t areas, std::vector<std::int32_t>* weights, std::int32_t* found);

}  // namespace search
