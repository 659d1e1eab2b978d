// The result database of one search and the handles the micro search keeps
// open on it between set-up and finish.
//
//   FILE            KIND                               OPENED
//   <name>.vtd      store; entry 4 an array file        must exist; writable
//                   (sets and arrays: vtd_creator.h)
//   <name>.ifs      store, single level                 created afresh at every set-up
//   lexicon.ifs     store; key set slot 1 = lexicon     read-only when present
//   VesoLink.*      link database (link_database.h)     when "linksdbflag" exists
//
// <name>.ifs:
//   SLOT/AREA       HOLDS
//   key set 1       URL set: key = the page's URL (whole); 8-byte prefix =
//                   {byte offset of the page text in the raw area, its
//                   length}, 32-bit little-endian each; record n = document n
//   key set 2       term set: key = the term's text (no NUL); record n =
//                   term n
//   raw pages       page texts appended one after another (IfsAppendBytes)
//
// The two stores are synced as one (SyncResultDatabase): the page store
// first, then the array store with the rows and the counts, so that the
// array store never stands ahead. Documents 1 .. "doccount" are the
// database's; records of the URL set past "doccount" are pages of a run
// ended before its next sync, which every reader leaves out.
//
// None of this is locked: micro_search.h serialises every entry point.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "host/files/system_figures.h"
#include "search/micro/link_database.h"
#include "search/scoring/query_model.h"
#include "search/scoring/query_record.h"

namespace search {

// The arrays the micro search keeps open, in set-up order.
enum ResultArray : int {
    kArrUrlName,
    kArrUrlTitle,
    kArrAnnotation,
    kArrHits,
    kArrTermsFound,
    kArrCount,
    kArrFinalScore,
    kArrMebirMethod,
    kArrEbirMethod,
    kArrBooleanMethod,
    kArrFuzzyMethod,
    kArrVsmMethod,
    kArrTotalCount,
    kArrLinks,
    kArrTermWeight,
    kArrPostings,
    kArrDocCount,
    kArrTermCount,
    kArrUrlSize,
    kResultArrays
};

// Name and codes (not found, any other failure) of each ResultArray; an
// array file that is none gives 1013.
struct ResultArrayDef {
    const char* name;
    int not_found;
    int other;
};
extern const ResultArrayDef kResultArrayDefs[kResultArrays];

// Everything set-up takes from the user specification and its settings.
struct MicroSearchInput {
    QueryModelInput query;
    std::vector<std::string> exclude_words;  // the Exclude List (copied at set-up)
    // Word n: the hits column of Engine List entry n (0 = not selected); word
    // 0 unused. Its length less one is the number of Engine List entries.
    std::vector<std::int32_t> selected_engines{0};
    bool has_selected_engines = true;  // false: set-up gives 1601
    int maximum_db_size_code = 0;      // code of the MaximumDBSize getter (1530, 1531)
    int url_thresholds_code = 0;       // code of the URL thresholds getter
    std::int32_t url_byte_threshold = 0x100000;
    std::int32_t url_count_threshold = 100;
    std::int32_t url_min_memory = 0xA00000;
    double standard_deviation_vsm = 0;  // StandardDeviationVSM, for the vector-space method
};

// Owns every handle it holds; they close in CloseResultDatabase's order, or
// when it goes (the members are listed so that each closes before what it
// lives in).
struct ResultDatabase {
    ResultDatabase() = default;
    ResultDatabase(const ResultDatabase&) = delete;
    ResultDatabase& operator=(const ResultDatabase&) = delete;
    ~ResultDatabase();

    bool open = false;
    IfsConfigPtr config;
    IfsStorePtr vtd;
    IfsStreamPtr stream;  // the array file
    IfsStorePtr ifs;
    KeySetPtr url_set;
    KeySetPtr term_set;
    IfsStorePtr lexicon_store;
    KeySetPtr lexicon_set;
    std::unordered_set<std::string> lexicon;  // its words, read once
    std::unordered_set<std::string> exclude;  // the Exclude List, copied
    IfsStorePtr scratch;
    RecListPtr notes;  // URL-engine notes: prefix = engine number, data = URL
    std::array<IfsArrayPtr, kResultArrays> arrays;
    std::unique_ptr<QueryRecord> query;
    TermMirror terms;
    std::vector<std::int32_t> selected_engines;  // word n: hits column of entry n
    std::int32_t engine_size = 0;                // "engine" set size
    std::int32_t pages_since_check = 0;
    std::int64_t bytes_since_check = 0;
    std::int32_t url_byte_threshold = 0;
    std::int32_t url_count_threshold = 0;
    std::int32_t url_min_memory = 0;
    MEMORYSTATUS memory{};
    bool no_header = false;  // pages carry no HTTP header (re-run)
    double standard_deviation_vsm = 0;
    bool links_on = false;
    LinkDatabase link;
};

// The file of a result database: name with its extension replaced by ext
// (".vtd", ".ifs").
std::string DatabaseFile(const char* name, const char* ext);

// True when both names lead to one result database (the same ".vtd" file,
// whatever extension or path spelling the names carry).
bool SameResultDatabase(const char* a, const char* b);

// A key set of words in a memory store of its own (the Exclude List as the
// query model reads it); members close in reverse order.
struct WordKeySet {
    IfsConfigPtr config;
    IfsStorePtr store;
    KeySetPtr set;
    void Close() {
        set.reset();
        store.reset();
        config.reset();
    }
};
// Fills *out with words in lower case (empty ones and those marked deleted
// with '*' left out): its set, or null when it cannot be made.
KeySet* MakeWordKeySet(const std::vector<std::string>& words, WordKeySet* out);

// Maps an array open error to a code: 0 -> 0, 20 -> not_found, 21 ->
// no_array_file, any other -> other.
int DatabaseErrorCode(int error, int not_found, int no_array_file, int other);

// Opens <name>.vtd, creates <name>.ifs and loads the query model (the set-up
// steps in order; the first failure closes everything and gives its code).
// *method receives the scoring method.
int OpenResultDatabase(ResultDatabase* db, const char* name, const MicroSearchInput& input,
                       std::int32_t* method);

// Applies the URL-engine notes to "hits". 0, or -1 when a note is unusable
// or its row cannot be written (the notes behind it are skipped).
[[nodiscard]] int ApplyUrlEngineNotes(ResultDatabase* db);

// Writes the totals, weights, postings and counts (when the query record is
// there) and closes everything; harmless when closed.
void FinishResultDatabase(ResultDatabase* db);

// Makes a sync point of the open database that a reader can trust: the
// totals, weights, postings and counts written, the page store synced, then
// the array store (not when the page store failed). 0, or -1 when a store
// could not sync or the database is not open.
int SyncResultDatabase(ResultDatabase* db);

// Closes every open handle once, writing the link database back.
void CloseResultDatabase(ResultDatabase* db);

// A second, independent set of handles on an older result database; owns
// them as ResultDatabase does.
struct QueryDatabase {
    QueryDatabase() = default;
    QueryDatabase(const QueryDatabase&) = delete;
    QueryDatabase& operator=(const QueryDatabase&) = delete;
    ~QueryDatabase();

    // True while any handle is held (a set that failed to open whole holds
    // what it opened until CloseQueryDb).
    bool Holds() const { return config != nullptr; }

    bool open = false;
    IfsConfigPtr config;
    IfsStorePtr vtd;
    IfsStreamPtr stream;
    IfsStorePtr ifs;
    KeySetPtr url_set;
    KeySetPtr term_set;
    std::int32_t urls = 0, queries = 0, methods = 0, engines = 0, areas = 0, terms = 0;
    // Documents 1 .. documents: "doccount" within the URL set's records (all
    // of them when the ".vtd" has no "doccount").
    std::int32_t documents = 0;
    std::vector<std::int32_t> query_buffer, engine_buffer, term_buffer;
};

// Opens <name>.vtd and <name>.ifs (read-only unless for_writing, which
// re-scoring and relevance feedback ask for) with the set sizes. 0 or -1
// (what was opened stays open for CloseQueryDb).
int OpenQueryDb(QueryDatabase* qd, const char* name, bool for_writing);
void CloseQueryDb(QueryDatabase* qd);

// "urlsdeleted"[document] of the query database; -1 for a document outside
// 1 .. "url" size or an array that cannot be read.
int QueryDbUrlDeleted(QueryDatabase* qd, std::int32_t document);

// Results of ReadStoredPage.
enum StoredPage : int {
    kPageRead = 0,       // *url and *text hold the document's URL and page
    kPageNoRecord = 1,   // the URL set has no record n (nor any after it)
    kPageNone = 2,       // no page stored, or one the store does not hold whole
    kPageNoMemory = -1,  // the page does not fit in memory
};
// Document n of the query database: its URL and its stored page text. A
// damaged URL entry that claims more than the store holds reads as none,
// without a buffer of its claimed length being made; a record past the
// documents as none after it.
int ReadStoredPage(QueryDatabase* qd, std::uint32_t n, std::string* url, std::string* text);

}  // namespace search
