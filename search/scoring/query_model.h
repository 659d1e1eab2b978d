// The query model: the user's query strings become one postfix expression
// per query slot; their proximity expressions and quoted phrases become
// compound terms; their words, phrases and weighted terms become the first
// entries of the result database's term set (and of "termsfound"); then the
// ScoreCube, its term tables and evaluator, the weighted-term automaton and
// the term weights (by the rules of term_weights.h) are set up.
//
// Term numbers: proximity compounds 1 .. C, phrases C + 1 .. P, then words
// and weighted terms. A proximity "a b NEAR" of the parser is kept in the
// evaluator's form "k NEAR", k the compound's term number.
//
// Compound text: the left operand's text, " near ", " before ", " after ",
// " not near ", " not before " or " not after ", the right operand's text,
// in lower case; when the same text was registered for an earlier query,
// that query slot's index (0-based, in decimal) is appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "search/scoring/query_model_codes.h"
#include "search/scoring/query_record.h"
#include "search/scoring/query_terms.h"

struct IfsArray;
struct KeySet;

namespace search {

struct LexiconView;

// Relevance feedback's words: what the installed collector gave (blocks of
// words, at most five used) and its code.
struct FeedbackTerms {
    bool collected = false;  // false: the load runs the collector itself
    int code = 0;
    std::vector<std::vector<std::string>> blocks;
};

// Everything the query model takes from the user specification and settings.
struct QueryModelInput {
    bool has_query_strings = true;  // false: no User Query Strings at all
    // The first non-zero code of the RelevanceFeedback, MethodSelection and
    // QueryFormat getters (1530, 1531; -1 for a negative RelevanceFeedback),
    // passed on by the load.
    int settings_code = 0;
    std::vector<std::string> query_strings;  // one per query slot, in order
    std::int32_t method_selection = 1;       // MethodSelection
    std::int32_t query_format = 0;           // QueryFormat (1: words joined by OR)
    std::int32_t relevance_feedback = 0;     // RelevanceFeedback
    std::int32_t near_distance = 10;         // NearDistance (below 1: 10)
    std::int32_t before_distance = 10;       // BeforeDistance
    std::int32_t after_distance = 10;        // AfterDistance
    std::int32_t threshold = 12;             // Threshold
    std::int32_t weight_method = 0;          // WeightMethod
    bool has_user_spec = true;               // a specification gave these values
    bool has_weighted_set = true;            // it has a [Weighted Terms] set
    std::vector<UserWeightedTerm> weighted_terms;
    // For QueryFormat 1: words of the lexicon and of the Exclude List are
    // dropped. Borrowed for the load; null: the load opens "lexicon.ifs"
    // itself (without an Exclude List) and closes it again.
    const LexiconView* lexicon = nullptr;
    // With RelevanceFeedback 1: the words when collected ahead of the load.
    // The micro search collects them before it takes its lock, since the
    // collection reads the marked database through the micro search's own
    // calls.
    FeedbackTerms feedback;
};

// Text of a proximity operator, with its blanks (" near "), or "".
const char* ProximityText(std::int32_t op);

// The distance of a proximity operator from the input: 10 when the setting
// is below 1.
std::int32_t GetProximityDistances(const QueryModelInput& input, std::int32_t op);

// The terms of a stored term set, in record order (record n is term n).
void ReadTermMirror(KeySet* term_set, TermMirror* terms);

// Adds text to the term set (when absent) and writes it to "termsfound" at
// its term number when new; the mirror follows. Returns the term number, or
// 0, with the set and the mirror as they were, when the row cannot be
// written or the set refuses the key.
std::int32_t RegisterTerm(KeySet* term_set, IfsArray* termsfound, const std::string& text,
                          TermMirror* mirror);

// The feedback terms of the documents the user marked, as blocks of words
// (at most five are used); 0 or a code. Relevance feedback installs it; the
// query model calls it when RelevanceFeedback is 1.
inline constexpr std::size_t kFeedbackBlocks = 5;
using FeedbackTermCollector = std::function<int(std::vector<std::vector<std::string>>* blocks)>;
// Installs the collector (null: none, and a feedback load gives 1209).
void SetFeedbackTermCollector(FeedbackTermCollector collector);
// Runs the installed collector into *terms, now: collected, with its code
// (1209 when none is installed) and blocks.
void CollectFeedbackWords(FeedbackTerms* terms);

// What the expressions give the cube: one expression per query slot in term
// numbers of the database (ended by 0; empty for a slot without one), the
// compound count P, and the compounds to enter, in term-number order.
struct QueryExpressions {
    std::vector<std::vector<std::int32_t>> expressions;
    std::int32_t compounds = 0;
    struct Compound {
        std::int32_t term = 0;
        std::int32_t op = 0;  // kOpNear .. kOpNotAfter; a phrase is kOpBefore
        std::int32_t distance = 0;
        std::vector<std::int32_t> members;
    };
    std::vector<Compound> entries;
};

// The expressions of the query strings, one per query slot of record (extra
// strings are ignored). *method (may be null) receives MethodSelection, 1
// when outside 1 .. 5. With QueryFormat 1 a string is first cut to its
// words joined by OR. Proximities, then phrases, then words are registered
// in the term set (and "termsfound"), which mirror follows.
//
// Against a stored database (re-scoring): with an empty mirror and a term
// set that holds terms already, the mirror receives the set's terms and
// the query's texts are looked up among them; nothing is added or written.
// A word, phrase or proximity the database never saw takes the unseen
// number, stored terms + 1, which no stored document holds, so it scores as
// an absent term; a proximity never seen becomes "u u OR" (a score of 0;
// its NOT forms "u u OR NOT", 100), as one that never occurred.
// out->compounds is then the stored compound count and out->entries the
// stored compounds the queries use.
//
// 0, 1201, 1203 (more terms than the term slots, the unseen number
// included), 1206, 1207, 1210 (no record, mirror or output) or the parser's
// code.
int BuildQueryExpressions(QueryRecord* record, KeySet* term_set, IfsArray* termsfound,
                          const QueryModelInput& input, TermMirror* mirror, std::int32_t* method,
                          QueryExpressions* out);

// Whether BuildQueryExpressions takes every query string (QueryFormat
// applied), each built alone without a database, so that no term count
// refuses it: 0, or the first refused string's code (the parser's, 1206
// for a word beginning with a digit, ...) with its index (0-based) in *bad
// (may be null).
int CheckQueryStrings(const QueryModelInput& input, std::size_t* bad = nullptr);

// The expressions of relevance feedback: the collected words (collected,
// or when null the installed collector's, run now), one OR of them per block
// (at most five blocks and one per query slot), each word registered.
// *method (may be null) receives 4. 0, 1209 when no term was collected, 1210
// (no record, mirror or output) or the collector's code.
int FeedbackQueryModel(QueryRecord* record, KeySet* term_set, IfsArray* termsfound,
                       TermMirror* mirror, std::int32_t* method, QueryExpressions* out,
                       const FeedbackTerms* collected = nullptr);

// Sets up the record's cube for built expressions (record's set sizes, the
// method, the input's Threshold and WeightMethod), enters the compounds in
// term-number order and sizes the term tables for them; the weights are the
// caller's. 0, 1202 (a compound refused), 1326 or the cube's code.
int SetUpQueryCube(QueryRecord* record, QueryExpressions built, std::int32_t method,
                   const QueryModelInput& input);

// Builds the query model into record (see above). term_set must be empty
// or hold only terms of this database; termsfound may be null. *method
// receives the scoring method. Returns 0 or a code; on failure the record's
// cube is left unready.
int LoadQueryModel(QueryRecord* record, KeySet* term_set, IfsArray* termsfound,
                   const QueryModelInput& input, std::int32_t* method, TermMirror* mirror);

}  // namespace search
