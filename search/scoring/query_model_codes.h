// The query model's result codes, shared with the word rule it gives the
// weight loader (query_terms.h).
#pragma once

namespace search {

// Codes of the query model (codes of the parser, the settings getters,
// ScoringJobSetup and BuildWeightedTermList are passed on).
enum QueryModelCode : int {
    kModelNoExpressions = 1200,  // expression array not allocated
    kModelNoParsedQuery = 1201,  // ParsedQuery not made
    kModelNoCompoundNames = 1202,
    kModelTooManyTerms = 1203,   // the query's terms do not fit the term set
    kModelNoUserSpec = 1204,     // no user specification for the weighted terms
    kModelNoWeightedSet = 1205,  // no [Weighted Terms] set
    kModelDigitWord = 1206,      // a query word beginning with a digit: pages never hold one
    kModelTermSet = 1207,        // the term set refused a term
    kModelStoreConfig = 1208,
    kModelNoFeedbackTerm = 1209,  // relevance feedback gave no term
    kModelNoQuery = 1210,         // no QueryRecord or no query strings
};

}  // namespace search
