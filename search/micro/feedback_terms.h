// The feedback terms that relevance feedback's query model (RelevanceFeedback
// 1) searches with: the words of the documents the user marked in a finished
// result database, read from its stored pages through the query handle set
// (micro_search.h).
//
// A marked document is an entry of [Relevance Feedback Document Numbers]:
// its digits make the document number. A number below 1, one with no
// stored page, or one of a deleted document is passed over. A page's words
// are those the page indexer takes from it (so that they are terms of the
// database), less the lexicon's; a page holding an Exclude List word gives
// none. Each page gives at most 299 words, in order and repeats kept; they
// fill word lists of at most 298 words, at most 4 lists.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace search {

struct UserSpec;

enum FeedbackTermCode : int {
    kFeedbackTermsNoUserSpec = 1351,    // no user specification
    kFeedbackTermsNoNumbers = 1352,     // no [Relevance Feedback Document Numbers] set
    kFeedbackTermsNoName = 1353,        // DatabaseName cannot be read
    kFeedbackTermsNoDatabase = 1354,    // the database cannot be opened for querying
    kFeedbackTermsNoUrlSet = 1355,      // the query database has no URL set
    kFeedbackTermsNoPageMemory = 1356,  // no memory for a page
};

inline constexpr std::size_t kFeedbackPageWords = 299;  // words kept of one page
inline constexpr std::size_t kFeedbackListWords = 298;  // words of one list
inline constexpr std::size_t kFeedbackLists = 4;

// The words of the documents entries number, from the query database open
// now, into *lists; "lexicon.ifs" is read when there is one. 0, 1355 or
// 1356. Call without the micro search's lock held (it takes it).
int CollectFeedbackTerms(const std::vector<std::string>& entries,
                         const std::vector<std::string>& exclude_words,
                         std::vector<std::vector<std::string>>* lists);

// The same for spec's marked documents and Exclude List, with the database
// that the DatabaseName setting names opened for querying around the
// collection and closed after it. 0, 1351, 1352, 1353, 1354 or
// CollectFeedbackTerms' code.
int CollectFeedbackTermsOfDatabase(UserSpec* spec, std::vector<std::vector<std::string>>* lists);

}  // namespace search
