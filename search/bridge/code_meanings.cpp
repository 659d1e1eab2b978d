/*
 * Turns numeric result codes into words for messages. Fixed rows and rows generated from array
 * definitions are merged into one map when a code is first looked up, and later lookups only read
 * that map. The plain lookup returns null for an unknown code, and the describing function builds
 * on it to give printable text either way. Page verdicts bypass the map and have a switch of their
 * own, because the same number can mean something else there: -1 is a failed operation in the map
 * but a full database as a verdict.
 */
#include "search/bridge/code_meanings.h"

#include <map>

#include "search/micro/feedback_terms.h"
#include "search/micro/micro_search.h"
#include "search/micro/result_database.h"
#include "search/rescore/relevance_feedback.h"
#include "search/rescore/rescore.h"
#include "search/scoring/query_model.h"
#include "search/scoring/query_parser.h"
#include "search/scoring/score_cube.h"
#include "search/scoring/term_weights.h"
#include "search/scoring/weighted_terms.h"
#include "search/spec/engine_query.h"
#include "search/spec/settings.h"
#include "search/spec/user_spec.h"

namespace search {

namespace {

// One fixed row of the table. The text is a bare pointer, so it has to refer to storage that
// lasts, such as the string literals used below.
struct Meaning {
    int code;
    const char* text;
};

// CODE  MEANING. Where two operations give one code, it means the same for
// both.
constexpr Meaning kMeanings[] = {
    {-1, "bad arguments, or the operation failed"},
    {-6, "the new database has no document slot left"},
    {-7, "the new database has no term slot left"},
    {-8, "the database's page budget or the memory ran out"},
    // The query parser.
    {kQueryOpenPhrase, "a query's phrase is not closed"},
    {kQueryBadCharacter, "a query holds a character it cannot have there"},
    {kQueryNoOperand, "a query's operator lacks a term before or after it"},
    {kQueryNone, "there is no parsed query"},
    {kQueryEmptyPhrase, "a query holds a pair of double quotes with nothing between"},
    {kQueryParentheses, "a query's parentheses are unbalanced"},
    {kQueryProximityTerms, "a query's proximity operator lacks one of its two terms"},
    {kQueryNonAscii, "a query holds a character above 127"},
    {kQueryMisplacedNot, "a query has NOT after a term, after NOT or after a proximity operator"},
    {kQueryTwoTerms, "a query has two terms without an operator between them"},
    {kQueryTooLarge, "a query is too long or too deeply nested"},
    {kQueryOneWordPhrase, "a query's phrase has one word (a phrase needs two or more)"},
    // The result database (<name>.vtd, <name>.ifs) and its link database.
    {1000, "the store configuration cannot be made"},
    {1002, "the result database (.vtd) or its array file cannot be opened"},
    {1003, "the page store (.ifs) cannot be made"},
    {1004, "the page store's URL set cannot be made"},
    {1005, "the page store's term set cannot be made"},
    {1007, "the query stored in the database cannot be read"},
    {1013, "the database's array file is not an array file"},
    {1019, "the scratch store cannot be made"},
    {1020, "the note list cannot be made"},
    {1070, "the link database template VesoLink.idb is missing or cannot be copied"},
    {1071, "the link database's error file cannot be written"},
    {1072, "the link database lacks its array \"urlname\""},
    {1073, "the link database's array \"urlname\" cannot be opened"},
    {1074, "the link database's array \"urlcount\" cannot be opened"},
    {1075, "the link database lacks its array \"urlcount\""},
    {1076, "the link database's URL index cannot be made"},
    {1077, "the size of the link database's URL set cannot be read"},
    // Re-running the micro search into a new database.
    {kRerunNoName, "no database name was given"},
    {kRerunNoSpec, "the new database's specification (.spc) cannot be read"},
    {kRerunNewDatabase, "the new database lacks its array file, URL set or term set"},
    {kRerunUrlSize, "the size of the new database's URL set cannot be read"},
    {kRerunEngineSize, "the size of the new database's engine set cannot be read"},
    {kRerunOldDatabase, "the old database cannot be opened"},
    {kRerunOldRelevance, "the old database's array \"relevance\" cannot be opened"},
    {kRerunNewRelevance, "the new database's array \"relevance\" cannot be opened"},
    {kRerunOldStatus, "the old database's array \"status\" cannot be opened"},
    {kRerunNewStatus, "the new database's array \"status\" cannot be opened"},
    {kRerunOldHits, "the old database's array \"hits\" cannot be opened"},
    {kRerunOldAnnotations, "the old database's array \"annotation\" cannot be opened"},
    {kRerunSameName, "the old and the new database are the same"},
    {kRerunOldDeleted, "the old database's array \"urlsdeleted\" cannot be opened"},
    {kRerunOldTitle, "the old database's array \"urltitle\" cannot be opened"},
    // The query model.
    {kModelNoExpressions, "no memory for the query expressions"},
    {kModelNoParsedQuery, "the parsed query cannot be made"},
    {kModelNoCompoundNames, "no memory for the compound terms"},
    {kModelTooManyTerms, "the query's terms do not fit the database's term set"},
    {kModelNoUserSpec, "there is no user specification for the weighted terms"},
    {kModelNoWeightedSet, "the user specification has no [Weighted Terms]"},
    {kModelDigitWord, "a query word begins with a digit, which no page can match"},
    {kModelTermSet, "the database's term set refused a term"},
    {kModelStoreConfig, "the store configuration cannot be made"},
    {kModelNoFeedbackTerm, "relevance feedback gave no term"},
    {kModelNoQuery, "there is no stored query, or no query string"},
    // The weighted terms.
    {kWeightedNoTable, "no memory for the weighted-term table"},
    {kWeightedNoSet, "there is no weighted-term list"},
    // The lexicon and the query's stores.
    {kQueryLexiconOpen, "the lexicon (lexicon.ifs) cannot be opened"},
    {kQueryExcludeWord, "the text holds a word of the Exclude List"},
    {kQueryNoParsedQuery, "there is no parsed query"},
    {kQueryNotDistributable, "a proximity operand cannot be spread over its group"},
    {kQueryCannotCreate, "the query cannot be parsed"},
    // The scoring set-up.
    {kCubeNoQueryRecord, "there is no stored query to score by"},
    {kCubeNoCube, "there is no score cube, or it has fewer than 4 methods"},
    {kCubeDimensions, "no memory for the score cube's dimensions"},
    {kCubeTotals, "no memory for the score totals"},
    {kCubeDocumentTable, "no memory for the document table"},
    {kCubeEvaluator, "the query evaluator cannot be made"},
    {kCubeSetupNoRecord, "the scoring set-up has no stored query"},
    {kCubeSetupNoCube, "the scoring set-up has no score cube"},
    {kCubeNoMethodList, "no memory for the method list"},
    {kCubeNoWeights, "no memory for the term weights"},
    // Relevance feedback.
    {kFeedbackTermsNoUserSpec, "there is no user specification"},
    {kFeedbackTermsNoNumbers, "the user specification has no relevance feedback document list"},
    {kFeedbackTermsNoName, "the DatabaseName setting cannot be read"},
    {kFeedbackTermsNoDatabase, "the database cannot be opened for querying"},
    {kFeedbackTermsNoUrlSet, "the database has no URL set"},
    {kFeedbackTermsNoPageMemory, "no memory for a page"},
    {kFeedbackConfig, "the store configuration cannot be made"},
    {kFeedbackNoArrayFile, "the database's array file cannot be opened"},
    {kFeedbackNoDatabase, "the database cannot be opened"},
    {kWeightsNoWeightedSet, "the user specification has no [Weighted Terms]"},
    {kFeedbackNoJob, "no memory for the feedback job"},
    {kWeightsNoTable, "no memory for the term weights"},
    {kFeedbackNoMarked, "no document marked relevant is left (none, or all deleted)"},
    // Re-scoring.
    {kRescoreNoJob, "no memory for the re-scoring job"},
    {kRescoreConfig, "the store configuration cannot be made"},
    {kRescoreNoDatabase, "the database or its term set cannot be opened"},
    {kRescoreNoArrayFile, "the database's array file cannot be opened"},
    {kRescoreNoCube, "there is no score cube"},
    {kRescoreNoQueryStrings, "there is no query string with a word to score"},
    {kRescoreCells, "no memory for the score cells"},
    {kRescoreMethodScores, "no memory for the method scores"},
    // The settings and the engines.
    {kSettingsNoSpec, "there is no current user specification"},
    {kSettingsNoSection, "the user specification lacks the settings' section"},
    {kSpecTextUnwritable, "the text cannot be held by a specification file"},
    {kNoSelectedEngines, "the selected engines cannot be read from the user specification"},
};

// The arrays of a result database, with their codes for "missing" and
// "cannot be opened", beside those the micro search opens.
constexpr ResultArrayDef kOtherArrays[] = {
    {"urlsdeleted", kRescoreNoDeleted, kRescoreDeletedOpen},
    {"urlsdeleted", kFeedbackNoDeleted, kFeedbackDeletedOpen},
    {"reldocnums", kFeedbackNoMarks, kFeedbackMarksOpen},
    {"relevance", 1041, 1042},
    {"avgqone", 1090, 1091},
    {"avgqtwo", 1092, 1093},
};

// The table is filled by a lambda that runs once, at the first call; the language makes that first
// initialisation thread-safe. After that the map is const, which is what lets SearchCodeMeaning
// hand out pointers into its strings.
const std::map<int, std::string>& Meanings() {
    static const std::map<int, std::string> table = [] {
        std::map<int, std::string> t;
        // emplace leaves an existing entry alone, so the first row for a code wins and a later one
        // is dropped without notice. When adding a code, look for an earlier row with the same
        // number, or the new text will never be seen.
        for (const Meaning& m : kMeanings)
            t.emplace(m.code, m.text);
        // Each array definition offers two entries, one for a missing array and one for an array
        // that cannot be opened. The row for "relevance" with 1041 and 1042 offers 1041 as: the
        // database lacks its array "relevance", and 1042 as: the database's array "relevance"
        // cannot be opened. Either is taken only if its code has no entry yet.
        auto add_array = [&](const ResultArrayDef& a) {
            const std::string name = std::string("\"") + a.name + "\"";
            t.emplace(a.not_found, "the database lacks its array " + name);
            t.emplace(a.other, "the database's array " + name + " cannot be opened");
        };
        // The order of the three sources sets their precedence: fixed rows first, then the micro
        // search's arrays, then the others. A hand-written text for a code therefore replaces the
        // generated one.
        for (const ResultArrayDef& a : kResultArrayDefs)
            add_array(a);
        // The same array name may stand in several rows, as "urlsdeleted" does, because the map is
        // keyed by code and each operation reports the array under codes of its own.
        for (const ResultArrayDef& a : kOtherArrays)
            add_array(a);
        return t;
    }();
    // Returns the shared map by reference; a copy here would leave SearchCodeMeaning returning
    // pointers into a temporary.
    return table;
}

}  // namespace

// The pointer belongs to the table and must not be freed. It stays valid until the program's
// static objects are destroyed, since entries are neither changed nor removed after the table is
// built.
const char* SearchCodeMeaning(int code) {
    const auto found = Meanings().find(code);
    // The end test has to come before the entry is read, because an unknown code has no entry to
    // point to.
    return found != Meanings().end() ? found->second.c_str() : nullptr;
}

// Unlike SearchCodeMeaning this gives text for any number, so a caller can print the result
// without a null test. Code 1003 becomes "the page store (.ifs) cannot be made (code 1003)", and a
// code without an entry becomes just its number after the word "code".
std::string DescribeSearchCode(int code) {
    const char* meaning = SearchCodeMeaning(code);
    const std::string number = "code " + std::to_string(code);
    // The null test guards the conversion: building a std::string from a null pointer is
    // undefined.
    return meaning != nullptr ? std::string(meaning) + " (" + number + ")" : number;
}

// Takes the value RunMicroSearch returned for a page, not a code of the table above; passing one
// to the other's function gives a wrong text for numbers both use. The result is never empty,
// whatever the verdict.
std::string MicroSearchVerdictMeaning(int verdict) {
    switch (verdict) {
        // Zero stands for several outcomes, and the number alone cannot tell them apart, so the
        // text names them all.
        case 0:
            return "not kept: stored already, scored 0, or too few occurrences of a term";
        case -1:
            return "not indexed: the result database was full";
        case -2:
            return "not kept: the page holds a word of the Exclude List";
        case -5:
            return "not kept: the database size limit was reached";
        case -6:
            return "not kept: the result database has no document slot left";
        case -7:
            return "not kept: the result database has no term slot left";
        case -8:
            return "not kept: the database's page budget or the memory ran out";
        // Two groups arrive here: positive verdicts, which are the page's score, and negative ones
        // without a case. 37 gives "kept, score 37", while -3 gives "not kept: verdict -3 is
        // unknown". Zero has its own case, so a value that is not above zero is negative here.
        default:
            return verdict > 0 ? "kept, score " + std::to_string(verdict)
                               : "not kept: verdict " + std::to_string(verdict) + " is unknown";
    }
}

}  // namespace search
