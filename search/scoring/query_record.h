// The QueryRecord: the stored query of an open result database with
// everything the micro search scores documents with — the set sizes, the
// ScoreCube with its document and totals term tables, the per-term document
// counts, the weighted-term list and automaton, the minimum-occurrence list —
// and the result database arrays it is written to.
//
// Read from the ".vtd" array file (sizes are the element counts of the
// one-dimensional set arrays, see vtd_creator.h):
//   SET/ARRAY   MEANING
//   url         document capacity (document numbers 1 .. url - 1)
//   method      methods M
//   query       queries Q
//   area        areas
//   level       levels
//   term        term capacity
//   termoccur   minimum-occurrence slots n (optional)
//   iminoccur   n words: entry k is the least count of term k + 1 (optional)
//
// Written by FinishMicroSearch (row 1 of each):
//   totalcount  term capacity x areas   totals per term and area
//   termweight  term capacity x areas   weights of the ScoreCube
//   postings    term capacity x areas   per term and area, stored documents holding it
//   doccount    1                       documents stored
//   termcount   1                       terms in use
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/scoring/score_cube.h"
#include "search/scoring/weighted_terms.h"

struct IfsArray;
struct IfsStream;

namespace search {

struct QueryRecord {
    std::int32_t documents = 0;       // "url" set size
    std::int32_t methods = 0;         // "method" set size
    std::int32_t queries = 0;         // "query" set size
    std::int32_t areas = 0;           // "area" set size
    std::int32_t levels = 0;          // "level" set size
    std::int32_t term_capacity = 0;   // "term" set size
    std::int32_t terms_in_use = 0;    // highest term number given so far
    std::int32_t document_count = 0;  // documents stored (the last document number)
    std::int32_t scoring_method = 1;  // 1 .. 5
    bool cube_ready = false;          // ScoringJobSetup succeeded
    ScoreCube cube;
    IfsStream* stream = nullptr;  // the array file it was loaded from (not owned)
    // Per term t and area a at (t - 1) x areas + a: stored documents with a
    // count above 0 there (the "postings" row).
    std::vector<std::int32_t> doc_counts;
    std::int32_t weight_method = 0;            // 1: default weight 97 instead of 50
    std::vector<WeightedTerm> weighted_terms;  // terms with '*', for the automaton
    WeightedTermAutomaton automaton;
    bool has_automaton = false;
    std::vector<std::int32_t> min_occurrences;  // "termoccur" + 1 words, ends at the first 0
};

// Reads a set's size (the element count of its array). Returns 0, or the
// array open error (20 absent, 21 no array file, 7, 515), or 7 for a size
// that is not a one-dimensional array within 1 .. 2^31 - 1.
int ReadSetSize(IfsStream* stream, std::string_view name, std::int32_t* size);

// Reads the set sizes and the minimum-occurrence list; null on a missing set
// ("termoccur" and "iminoccur" are optional) or short memory.
std::unique_ptr<QueryRecord> LoadQueryRecord(IfsStream* stream);
void QueryRecordFree(std::unique_ptr<QueryRecord>& record);

// ScoringJobSetup on the record's cube: 1326 for a null record, else the
// cube form's result; on success the record's scoring method follows the
// cube's.
int ScoringJobSetup(QueryRecord* record, const ScoringJob& job);

// Method 4 (ComputeVsmScores) over stored documents 1 .. documents, their
// counts read from the rows of "count", with the record's document counts,
// StandardDeviationVSM sdvsm and the deleted marks (document d at d - 1, 1 =
// deleted; may be empty): 0, 1320 (no record, no document, no readable row
// shape) or 1321 (fewer than four methods in the cube, or the counts do not
// fit in memory).
int ScoreAllVsm(QueryRecord* record, std::int32_t documents, IfsArray* count, double sdvsm = 0,
                std::span<const std::int32_t> deleted = {});

// Begins the next document: document count + 1, document table cleared.
void QueryBeginDocument(QueryRecord* record);
// Takes the current document back: the totals lose its counts, document
// count - 1.
void QueryRollBackDocument(QueryRecord* record);
// Adds the current document to the per-term document counts.
void QueryRaiseDocumentCounts(QueryRecord* record);

// 0 when every minimum-occurrence entry k (up to the first 0) is met by the
// document's count of term k + 1 in area 0, else -1.
int MinimumOccurrenceTest(const QueryRecord& record);

// Row writes of FinishMicroSearch; each array may be null (skipped).
void WriteQueryTotals(const QueryRecord& record, IfsArray* totalcount, IfsArray* termweight,
                      IfsArray* postings, IfsArray* doccount, IfsArray* termcount);

// Reads "postings", "doccount" and "termcount" back into the record (for a
// database re-opened for scoring). Each array may be null.
void ReadQueryTotals(QueryRecord* record, IfsArray* postings, IfsArray* doccount,
                     IfsArray* termcount);

// Text arrays: packs text, cut to max_chars and to words x 4 - 1 bytes, into
// words little-endian, zero-padded; and back, up to the first NUL.
std::vector<std::uint32_t> TextToWords(std::string_view text, std::uint32_t words,
                                       std::size_t max_chars);
std::string WordsToText(const std::uint32_t* words, std::size_t n);

// Longest row the row functions move (16M words); longer rows count as none.
inline constexpr std::uint32_t kMaxRowWords = 1u << 24;

// Row access to result database arrays (a row is the slice along the last
// dimension; n is 1-based). Rows written from shorter data are zero-padded,
// longer data is cut. Each gives 0, -1 for a null, shapeless or too long
// row, or the
// array transfer's code (512/513 for n outside the last dimension).
std::uint32_t ArrayRowWords(const IfsArray* array);
int WriteRowWords(IfsArray* array, std::int64_t n, const std::int32_t* values, std::size_t count);
int ReadRowWords(IfsArray* array, std::int64_t n, std::vector<std::uint32_t>* row);
int WriteTextRow(IfsArray* array, std::int64_t n, std::string_view text, std::size_t max_chars);
std::string ReadTextRow(IfsArray* array, std::int64_t n);
// The first word of row 1 (the scalars "doccount", "termcount"); 0 when
// there is none.
std::int32_t ReadScalar(IfsArray* array);

}  // namespace search
