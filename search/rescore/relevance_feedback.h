// Relevance feedback: the user marks stored documents as relevant
// ("reldocnums"), and every document gets a relevance from 0 to 100 by how
// close its term counts come to the marked documents' mean counts, weighted
// by inverse document frequency and term weight. Written to "relevance".
//
// Over the cells i (term t, area a) of the terms in use, with D the stored
// documents, p(i) the documents holding the cell ("postings"), r(i) the
// marked documents' mean count rounded to a whole number, w(i) the term's
// weight (term_weights.h) and c(i) a document's count:
//
//   idf(i) = log10(D / p(i))   (0 where p(i) is 0)
//   S      = sum r(i) x (r(i) x idf(i)) x r(i) x w(i)
//   x      = sum c(i) x (c(i) x idf(i)) x r(i) x w(i)
//   ratio  = x / S for 0 < x <= S;  (2S - x) / S for S < x <= 2S;  else 0
//   relevance = floor((ratio x 1000 + 0.5) / 10)
//
// so a document whose counts are the reference's scores 100, and one with
// nothing in common, or twice the reference's sum or more, scores 0.
//
// The buffers of the cells (terms in use x the "area" set's size) are
// refused rather than made beyond 64 MiB each: only a damaged database asks
// for one, and the job ends with the buffer's code.
//
// "reldocnums": the marked document numbers in order, ended by the first
// below 1; at most 32 are read. Marks of deleted documents ("urlsdeleted"
// 1) and of numbers no document holds are dropped. A deleted document's
// relevance is left as it was.
#pragma once

#include "search/rescore/scoring_database.h"

namespace search {

// Codes of relevance feedback (besides the array codes of the result
// database, the settings getters' and the weight loader's).
enum FeedbackCode : int {
    kFeedbackConfig = 1360,       // store configuration
    kFeedbackNoArrayFile = 1361,  // the array file cannot be opened
    kFeedbackNoDatabase = 1362,   // the database cannot be opened
    kFeedbackNoJob = 1366,        // no memory for the job
    kFeedbackNoPostings = 1369,   // the "postings" row's buffer
    kFeedbackNoIdf = 1376,        // the idf table
    kFeedbackNoMarked = 1382,     // no marked document left
    kFeedbackNoMarks = 1383,      // "reldocnums" missing
    kFeedbackMarksOpen = 1384,    // "reldocnums" not openable
    kFeedbackNoDeleted = 1385,    // "urlsdeleted" missing
    kFeedbackDeletedOpen = 1386,  // "urlsdeleted" not openable
};

// Most marks read from "reldocnums".
inline constexpr std::size_t kMaxMarkedDocuments = 32;

// Writes numbers as the marks of vtd's "reldocnums", ended by 0 (the rows
// after them 0): 0, -1 when the database or its "reldocnums" cannot be
// opened or written, or -2 when the array has no room for the numbers and
// their end.
int MarkRelevantDocuments(const std::string& vtd, std::span<const std::int32_t> numbers);

// Relevance feedback on the database the current user specification's
// DatabaseName names, with its settings. 0 or a code.
int RunRelevanceFeedback();
// The same with the settings given.
int RunRelevanceFeedbackWith(const ScoringSettings& settings);

}  // namespace search
