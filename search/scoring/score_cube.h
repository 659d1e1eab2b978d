// The ScoreCube: every document's score under every method for every query,
// the documents' method scores, the query expressions, the term weights and
// their found flags, the compound terms, and the term tables the evaluator
// reads. Methods 1, 2, 3 and 5 score one document at a time through the
// postfix evaluator; method 4 (vector space) scores all documents at once.
//
// In memory only; the result database's arrays ("mebirmethod" .. "fuzzymethod",
// "termweight", "count", "postings") are written from and read into these
// tables by the micro search.
//
// Cell of document d (1 .. D), method m (1 .. M), query q (1 .. Q):
//   cells[((d - 1) * M + (m - 1)) * Q + (q - 1)]
// Method score of (d, m): method_scores[(d - 1) * M + (m - 1)].
// Weight of term t in area a: weights[(t - 1) * areas + a]; 0 = none.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "search/scoring/postfix_evaluator.h"
#include "search/scoring/term_table.h"

namespace search {

// Result codes of the scoring set-up and the vector-space method.
enum ScoreCubeCode : int {
    kCubeOk = 0,
    kCubeNoQueryRecord = 1320,  // vector space: nothing to score
    kCubeNoCube = 1321,         // vector space: no cube, or fewer than 4 methods
    kCubeDimensions = 1322,     // cube dimensions not allocated
    kCubeTotals = 1323,         // totals table
    kCubeDocumentTable = 1324,  // document table
    kCubeEvaluator = 1325,      // evaluator
    kCubeSetupNoRecord = 1326,  // set-up: no query record
    kCubeSetupNoCube = 1327,    // set-up: no cube
    kCubeNoMethodList = 1328,   // method list
    kCubeNoWeights = 1329,      // weights
};

struct ScoreCube {
    std::int32_t documents = 0;  // D
    std::int32_t methods = 0;    // M
    std::int32_t queries = 0;    // Q
    std::int32_t terms = 0;      // words of the weight table (term capacity x areas)
    std::int32_t areas = 1;
    std::vector<std::int32_t> cells;                     // D x M x Q
    std::vector<std::int32_t> method_scores;             // D x M
    CompoundSet compound_set;                            // P compound records and the link table
    std::vector<std::vector<std::int32_t>> expressions;  // Q; empty = the slot has none
    std::vector<std::int32_t> weights;                   // terms words, 0 .. 100
    // Per term (weight rows): 1 when a weighted term of the user gave it its
    // weight; any such flag makes the default weight 50 instead of 97.
    std::vector<std::uint8_t> weight_found;
    std::int32_t weights_found = 0;         // how many found flags are set
    std::vector<std::int32_t> method_list;  // M words; word 0 = the selected method
    TermTable document_table;               // the document being indexed
    TermTable totals_table;                 // counts over all stored documents
    std::unique_ptr<PostfixEvaluator> evaluator;
};

// Sets the dimensions and allocates zeroed cells, method scores and the
// compound set (P slots, S single terms). Returns 0 or -1.
int ScoreCubeInit(ScoreCube* cube, std::int32_t documents, std::int32_t methods,
                  std::int32_t queries, std::int32_t terms, std::int32_t compounds,
                  std::int32_t singles);

struct ScoringJob {
    std::int32_t documents = 0;  // D: the "url" set size
    std::int32_t methods = 5;    // M
    std::int32_t queries = 0;    // Q
    std::int32_t capacity = 0;   // term capacity (rows of the weight table)
    std::int32_t areas = 1;
    std::int32_t levels = 1;
    std::int32_t compounds = 0;   // P
    std::int32_t singles = 0;     // S
    std::int32_t method = 1;      // kept only when 1 .. 5, else 1
    std::int32_t threshold = 12;  // the Threshold setting
    std::int32_t weight_method = 0;
    std::vector<std::vector<std::int32_t>> expressions;  // evaluator form, at most Q
};

// Builds the cube, its weights, method list, term tables and evaluator, and
// takes the expressions. Returns 0, a ScoreCubeCode (1327 for a null cube),
// or kExpressionRefused when an expression would not run soundly on the
// evaluator's stack. The query record's form is in query_record.h.
int ScoringJobSetup(ScoreCube* cube, const ScoringJob& job);

// Gives term t in area a its user weight (clamped to 0 .. 100) and marks the
// term found. Returns 0, or -1 outside the table.
int SetTermWeight(ScoreCube* cube, std::int32_t t, std::int32_t a, std::int32_t weight);

// Scores document d (1 .. D, its counts in the document table) under method
// m (1, 2, 3 or 5) for every query with an expression, filling its cells and
// method score; returns the method score (the rounded mean over those
// queries, 0 when there is none). A method outside the cube's methods gets
// no cell and no method score written.
std::int32_t ScoreDocumentMethod(ScoreCube* cube, std::int32_t d, std::int32_t m);

// The document's final score: the rounded mean of its method 1, 2 and 3
// scores; with method 3 selected, that mean only when the Boolean score is
// 100, else 0. 0 for d outside 1 .. D.
std::int32_t ScoreDocument(ScoreCube* cube, std::int32_t d);

// Cell (d, m, q), 0 outside the cube.
std::int32_t CubeCell(const ScoreCube& cube, std::int32_t d, std::int32_t m, std::int32_t q);
// Method score (d, m), 0 outside the cube.
std::int32_t CubeMethodScore(const ScoreCube& cube, std::int32_t d, std::int32_t m);
// Rounded mean of methods 1 .. k of document d.
std::int32_t MeanOfMethods(const ScoreCube& cube, std::int32_t d, std::int32_t k);
// Rounded mean over methods 1 .. k of the cells of document d for query q:
// (floor(10 x sum / k) + 5) / 10, k cut to the cube's methods; 0 for k below
// 1 or q outside 1 .. Q.
std::int32_t QueryMeanOfMethods(const ScoreCube& cube, std::int32_t d, std::int32_t q,
                                std::int32_t k);
// Over methods 1 .. k and all queries: the sum of the non-zero cells over
// (methods with a non-zero cell x queries with a non-zero cell), rounded; 0
// when there is none.
std::int32_t CombinedScore(const ScoreCube& cube, std::int32_t d, std::int32_t k);

// Counts of every stored document for the vector-space method.
struct VsmInput {
    std::int32_t documents = 0;            // N: documents 1 .. N
    std::int32_t row_words = 0;            // words per document row of counts
    std::span<const std::int32_t> counts;  // N rows: count of (t, a) at (t - 1) x areas + a
    // When given, a row holds only these terms' area 0 counts, in this order
    // (row_words of them): the vector-space method reads no other count.
    std::span<const std::int32_t> columns;
    // Per term and area at (t - 1) x areas + a: documents holding it there
    // (the "postings" row); a term's document frequency is its sum over areas.
    std::span<const std::int32_t> doc_counts;
    std::span<const std::int32_t> deleted;  // per document d at d - 1, 1 = deleted; may be empty
    double sdvsm = 0;                       // StandardDeviationVSM k; 0 = off
};

// Method 4 for every document and query with an expression: tf-idf sums,
// normalised by the largest (or clamped to mean +- k sigma, the mean and the
// variance both taken over Q x N: every query slot times the documents not
// deleted), into cells
// (d, 4, q) and method scores (d, 4). Returns 0, 1320 (no documents) or 1321.
int ComputeVsmScores(ScoreCube* cube, const VsmInput& input);

}  // namespace search
