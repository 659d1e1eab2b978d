// Re-scoring and copying a finished result database.
//
// Re-scoring scores the stored documents again from their stored counts,
// without fetching anything, under the user's present query strings,
// methods and weights, and writes back:
//
//   ARRAY              ROW d                           WRITTEN
//   mebirmethod ..     the method's cell of each       for each method re-scored
//   fuzzymethod        query
//   termweight         (row 1) weight per term, area   unless WeightSource is 1
//   finalscore         combined score of methods 1-4   after a pass that gave 0
//   avgqone, avgqtwo   mean over methods 1-4 of        (idem)
//                      query 1's, query 2's cells
//
// Which methods: MultipleMethods 1 re-scores methods 1 .. MethodSelection;
// otherwise MethodSelection alone. Methods 1, 2, 3 and 5 score each
// document from its "count" row; method 4 (vector space) scores all of them
// at once with the per-term document counts of "postings". The methods not
// re-scored keep their stored cells, which "finalscore" combines with the
// new ones. A document marked deleted ("urlsdeleted" 1) keeps every row it
// had.
//
// The query strings are looked up among the database's stored terms (its
// ".ifs" term set): a word the database never saw scores as an absent term,
// and a phrase or proximity its search did not have occurs nowhere, since
// the stored counts hold no positions.
#pragma once

#include "search/rescore/scoring_database.h"

namespace search {

// Codes of re-scoring (besides the array codes of the result database, the
// settings getters', the weight loader's and the query model's).
enum RescoreCode : int {
    kRescoreNoJob = 1500,           // no memory for the job
    kRescoreConfig = 1501,          // store configuration
    kRescoreNoDatabase = 1502,      // the database (or its term set) cannot be opened
    kRescoreNoArrayFile = 1503,     // its array file cannot be opened
    kRescoreNoCube = 1504,          // no ScoreCube
    kRescoreNoQueryStrings = 1506,  // no User Query Strings, or none with a word to score
    kRescoreCells = 1507,           // cube cells
    kRescoreMethodScores = 1508,    // method scores
    kRescoreNoDeleted = 1058,       // "urlsdeleted" missing
    kRescoreDeletedOpen = 1059,     // "urlsdeleted" not openable
};

// Re-scores the database the current user specification's DatabaseName
// names, with its settings. 0 or a code.
int RescoreResultDatabase();
// The same with the settings given.
int RescoreResultDatabaseWith(const ScoringSettings& settings);

// Copies old_name's ".vtd" and ".ifs" (each name's extension replaced) to
// new_name's, never over an existing file. 0 when both were copied, or when
// both names lead to the same database (nothing is copied); -1 for a null
// name, a missing source file, or a copy that failed (a ".vtd" this call
// made is then removed again).
int CopyResultDatabase(const char* old_name, const char* new_name);

}  // namespace search
