/*
 * Opens, syncs, finishes and closes the store that one micro search writes, and opens the same
 * files again for reading results. A database is a pair of files: ".vtd" holds the arrays and set
 * sizes and must exist beforehand, while ".ifs" holds page texts with the URL and term sets and is
 * made anew by each search. OpenResultDatabase takes a ResultDatabase through a fixed run of steps
 * and marks it open only at the end; indexing then fills it, SyncResultDatabase can save it
 * midway, and FinishResultDatabase writes late engine hits and the totals before closing.
 * QueryDatabase is a separate, smaller handle set whose document numbers are the record numbers of
 * the URL set.
 */
#include "search/micro/result_database.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <filesystem>
#include <new>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/support/char_tables.h"
#include "foundation/support/file_helpers.h"
#include "host/base/byte_order.h"
#include "search/scoring/query_lexicon.h"

namespace search {

// The position in this table is the array's index in ResultDatabase::arrays, so the rows must keep
// the order of the kArr constants. The two numbers are the result when the array is not found and
// when opening it fails in another way; a bad array file has one code shared by the whole table,
// kCodeNoArrayFile.
const ResultArrayDef kResultArrayDefs[kResultArrays] = {
    {"urlname", 1008, 1014},       {"urltitle", 1009, 1015},    {"annotation", 1021, 1022},
    {"hits", 1010, 1016},          {"termsfound", 1011, 1017},  {"count", 1012, 1018},
    {"finalscore", 1043, 1044},    {"mebirmethod", 1048, 1049}, {"ebirmethod", 1050, 1051},
    {"booleanmethod", 1052, 1053}, {"fuzzymethod", 1054, 1055}, {"vsmmethod", 1056, 1057},
    {"totalcount", 1023, 1024},    {"links", 1033, 1034},       {"termweight", 1045, 1046},
    {"postings", 1039, 1040},      {"doccount", 1035, 1036},    {"termcount", 1037, 1038},
    {"urlsize", 1094, 1094},
};

// Turns a storage error into the caller's result code. For "hits", kArrayNotFound gives 1010,
// kArrayBadFormat 1013 and any other error 1016.
int DatabaseErrorCode(int error, int not_found, int no_array_file, int other) {
    if (error == 0) return 0;
    if (error == kArrayNotFound) return not_found;
    if (error == kArrayBadFormat) return no_array_file;
    return other;
}

// The extension is replaced in place, so the buffer gets room for the name, the new extension and
// a final NUL. When the replacement fails, the extension is simply appended. The name must not be
// null.
std::string DatabaseFile(const char* name, const char* ext) {
    std::vector<char> buf(std::strlen(name) + std::strlen(ext) + 2, '\0');
    std::memcpy(buf.data(), name, std::strlen(name));
    if (ReplaceFileExt(buf.data(), buf.size(), ext) != 0) return std::string(name) + ext;
    return std::string(buf.data());
}

// Equal strings settle it at once. Otherwise the ".vtd" files are compared, so two spellings of
// one path, or a link to it, count as the same database. When equivalent() cannot tell, for
// instance because a file does not exist yet, the normalised paths decide, and a path that cannot
// be normalised counts as different.
bool SameResultDatabase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    if (std::strcmp(a, b) == 0) return true;
    const std::filesystem::path pa = NativePath(DatabaseFile(a, ".vtd").c_str());
    const std::filesystem::path pb = NativePath(DatabaseFile(b, ".vtd").c_str());
    std::error_code ea, eb;
    if (std::filesystem::equivalent(pa, pb, ea)) return true;
    const auto ca = std::filesystem::weakly_canonical(pa, ea);
    const auto cb = std::filesystem::weakly_canonical(pb, eb);
    return !ea && !eb && ca == cb;
}

// Builds a lower-case key set in memory. The result belongs to *out and is usable only until that
// is closed; null means a handle could not be made.
KeySet* MakeWordKeySet(const std::vector<std::string>& words, WordKeySet* out) {
    if (out == nullptr) return nullptr;
    out->Close();
    out->config.reset(IfsConfigCreate(0, 0));
    // Each step runs only when the one before it gave a handle, so the single test of the set
    // further down covers them.
    if (out->config != nullptr)
        out->store.reset(IfsCreate(nullptr, out->config.get(), kIfsInnermost));
    if (out->store != nullptr) out->set.reset(KeySetCreateAt(out->store.get(), 1, 0));
    if (out->set == nullptr) return nullptr;
    for (const std::string& w : words) {
        if (w.empty() || w[0] == '*') continue;
        std::string lower = w;
        for (char& c : lower)
            c = CharToLower(c);
        // A store in memory: only a word longer than a key (504 bytes) is refused. No query
        // word is that long (queries are cut to kLexiconMaxText), and a page word that long
        // is refused by the word set too.
        (void)KeySetAdd(out->set.get(), lower.data(), static_cast<int>(lower.size()), nullptr);
    }
    return out->set.get();
}

namespace {

// Results of OpenResultSteps for the step that failed. The per-array codes of kResultArrayDefs lie
// between these numbers, so a new code must avoid both groups.
constexpr int kCodeConfig = 1000;
constexpr int kCodeVtd = 1002;
constexpr int kCodeIfs = 1003;
constexpr int kCodeUrlSet = 1004;
constexpr int kCodeTermSet = 1005;
constexpr int kCodeQueryRecord = 1007;
constexpr int kCodeNoArrayFile = 1013;
constexpr int kCodeScratch = 1019;
constexpr int kCodeNoteList = 1020;
constexpr int kCodeSelectedEngines = 1601;

// Copies the lexicon into db->lexicon for quick look-up while pages are scanned. Record numbers
// start at 1 and the first number without a key ends the loop. Words are lower-cased because the
// scanner delivers lower case and the look-up is exact. A deleted key keeps its '*' here, which no
// scanned word begins with.
void ReadLexicon(ResultDatabase* db) {
    std::string w;
    for (std::uint32_t n = 1; KeySetKeyText(db->lexicon_set.get(), n, &w); ++n) {
        while (!w.empty() && w.back() == '\0')
            w.pop_back();
        for (char& c : w)
            c = CharToLower(c);
        db->lexicon.insert(std::move(w));
    }
}

// Returns 0 or the code of the first step that fails, leaving whatever was opened until then for
// OpenResultDatabase to close. Later steps use the handles of earlier ones, so the order matters.
int OpenResultSteps(ResultDatabase* db, const char* name, const MicroSearchInput& input,
                    std::int32_t* method) {
    // 1-2. Configuration.
    db->no_header = false;
    // Must come before the lexicon and the Exclude List are read, since both are folded with
    // CharToLower.
    InitCharTables();
    db->config.reset(IfsConfigCreate(0, 0));
    if (db->config == nullptr) return kCodeConfig;
    // 3. The array database must exist.
    const std::string vtd = DatabaseFile(name, ".vtd");
    db->vtd.reset(IfsOpen(vtd.c_str(), db->config.get(), 0));
    if (db->vtd == nullptr) return kCodeVtd;
    db->stream.reset(IfsStreamOpen(db->vtd.get(), 4));
    if (db->stream == nullptr) return kCodeVtd;
    // 4. A fresh page store.
    const std::string ifs = DatabaseFile(name, ".ifs");
    // The pages of the previous search go: documents are numbered from 1 again, and indexing keeps
    // a page only if its URL's record number equals its document number. A later step that fails
    // does not bring the old file back.
    std::remove(NativePath(ifs.c_str()).c_str());
    db->ifs.reset(IfsCreate(ifs.c_str(), db->config.get(), kIfsInnermost));
    if (db->ifs == nullptr) return kCodeIfs;
    // The 8 bytes in front of each URL key hold the offset and the length of its page text, four
    // bytes each, as StorePage writes and ReadStoredPage reads them. OpenQueryDb finds the two
    // sets by the same numbers, 1 for URLs and 2 for terms.
    db->url_set.reset(KeySetCreateAt(db->ifs.get(), 1, 8));
    if (db->url_set == nullptr) return kCodeUrlSet;
    db->term_set.reset(KeySetCreateAt(db->ifs.get(), 2, 0));
    if (db->term_set == nullptr) return kCodeTermSet;
    // 5. The lexicon is optional.
    db->lexicon_store.reset(IfsOpen("lexicon.ifs", db->config.get(), kIfsReadOnly));
    // Both forms stay in use: the query model reads lexicon_set through a LexiconView, page
    // scanning reads the copy. Without the file the copy is empty and no page word is skipped as a
    // lexicon word.
    if (db->lexicon_store != nullptr) {
        db->lexicon_set.reset(KeySetOpenAt(db->lexicon_store.get(), 1));
        if (db->lexicon_set != nullptr) ReadLexicon(db);
    }
    // 6. The Exclude List, copied so that indexing never reads the
    // specification.
    for (const std::string& w : input.exclude_words) {
        // MicroSearchInputFromSpec has already left these out, but a program that fills the input
        // itself may not have.
        if (w.empty() || w[0] == '*') continue;
        std::string lower = w;
        for (char& c : lower)
            c = CharToLower(c);
        db->exclude.insert(std::move(lower));
    }
    // 7. Note list.
    db->scratch.reset(IfsCreate(nullptr, db->config.get(), kIfsInnermost));
    if (db->scratch == nullptr) return kCodeScratch;
    db->notes.reset(RecListCreate(db->scratch.get(), 8));
    if (db->notes == nullptr) return kCodeNoteList;
    // 8. Arrays.
    for (int i = 0; i < kResultArrays; ++i) {
        int error = 0;
        db->arrays[i].reset(IfsArrayOpen(db->stream.get(), kResultArrayDefs[i].name, &error));
        if (db->arrays[i] == nullptr) {
            // A null handle with error 0 would be translated to 0 and pass for success, so it is
            // treated as damaged and gives the array's last code.
            const int rc =
                DatabaseErrorCode(error == 0 ? kArrayDamaged : error, kResultArrayDefs[i].not_found,
                                  kCodeNoArrayFile, kResultArrayDefs[i].other);
            return rc;
        }
    }
    // 8a. The marks that work on an earlier search left (relevance, deleted,
    // status, documents marked relevant) number that search's documents;
    // this search numbers its own from 1, which start unmarked.
    for (const char* name : {"relevance", "urlsdeleted", "status", "reldocnums"}) {
        int error = 0;
        const IfsArrayPtr marks(IfsArrayOpen(db->stream.get(), name, &error));
        if (marks == nullptr) continue;  // a database made without it
        std::vector<std::uint32_t> zeros(marks->Count(), 0);
        if (!zeros.empty() && IfsArrayAll(marks.get(), 0, zeros.data(), zeros.size()) != 0)
            return kCodeVtd;
    }
    // 9-10. Query record and query model.
    db->query = LoadQueryRecord(db->stream.get());
    if (!db->query) return kCodeQueryRecord;
    // A copy, because the input is const and the lexicon pointer set below may point at a local of
    // this function.
    QueryModelInput model = input.query;
    // The query model drops the words of the database's lexicon and of the
    // Exclude List; DropLexiconWords reads the Exclude List from a key set:
    // it gets the copy in a scratch store of its own, for the load.
    LexiconView lex{db->lexicon_set.get(), nullptr};
    if (model.lexicon == nullptr) model.lexicon = &lex;
    // Owns the set that lex.exclude points to, so it may be closed only after LoadQueryModel has
    // returned.
    WordKeySet exclude_set;
    if (!db->exclude.empty() && model.query_format == 1 && model.lexicon->exclude == nullptr) {
        lex.exclude = MakeWordKeySet(input.exclude_words, &exclude_set);
    }
    int rc = 0;
    try {
        rc = LoadQueryModel(db->query.get(), db->term_set.get(), db->arrays[kArrTermsFound].get(),
                            model, method, &db->terms);
    } catch (const std::bad_alloc&) {
        // Set sizes from a damaged database can ask for more than there is.
        rc = kCubeDimensions;
    }
    exclude_set.Close();
    if (rc != 0) return rc;
    // 11. MaximumDBSize.
    if (input.maximum_db_size_code != 0) return input.maximum_db_size_code;
    // 12. Link database: a failure is written to its error file and the
    // search goes on without it.
    int error = 0;
    // Only the array's existence matters; the handle is dropped at once. links_on then decides
    // whether indexing counts the links of stored pages.
    if (IfsArrayPtr{IfsArrayOpen(db->stream.get(), "linksdbflag", &error)} != nullptr) {
        db->links_on = OpenLinkDatabase(&db->link, db->config.get()) == 0;
    }
    // 13. Page budget.
    if (input.url_thresholds_code != 0) return input.url_thresholds_code;
    // Memory is looked at only when one of the two limits is passed. With a count limit of 100 and
    // small pages, the 101st page triggers the check; if enough memory is left, both counters
    // start again from 0.
    db->url_byte_threshold = input.url_byte_threshold;
    db->url_count_threshold = input.url_count_threshold;
    db->url_min_memory = input.url_min_memory;
    db->memory = MEMORYSTATUS{};
    db->memory.dwLength = 32;
    db->standard_deviation_vsm = input.standard_deviation_vsm;
    // 14. Engines.
    if (const int e = ReadSetSize(db->stream.get(), "engine", &db->engine_size); e != 0) return e;
    // 15. Selected engines.
    if (!input.has_selected_engines || input.selected_engines.empty()) {
        return kCodeSelectedEngines;
    }
    // Indexed by engine number from 1, entry 0 being unused. With {0, 4, 7}, a page from engine 2
    // is marked in column 7 of its "hits" row.
    db->selected_engines = input.selected_engines;
    return 0;
}

}  // namespace

// An earlier database in *db is closed first, without its totals being written. On failure nothing
// stays open and the code of the failed step is returned; a missing name gives the same code as a
// missing ".vtd" file.
int OpenResultDatabase(ResultDatabase* db, const char* name, const MicroSearchInput& input,
                       std::int32_t* method) {
    if (db == nullptr) return -1;
    CloseResultDatabase(db);
    if (name == nullptr || name[0] == '\0') return kCodeVtd;
    const int rc = OpenResultSteps(db, name, input, method);
    if (rc != 0) {
        CloseResultDatabase(db);
        return rc;
    }
    // Indexing relies on every handle but the optional lexicon.
    assert(db->config && db->vtd && db->stream && db->ifs && db->url_set && db->term_set &&
           db->scratch && db->notes && db->query);
    assert(std::all_of(db->arrays.begin(), db->arrays.end(),
                       [](const IfsArrayPtr& a) { return a != nullptr; }));
    // Set last, because FinishResultDatabase, SyncResultDatabase and page indexing take it as
    // proof that the handles are there.
    db->open = true;
    return 0;
}

// Marks further engines in the "hits" rows of pages already stored. A note holds the URL, with the
// engine number in front of it. Notes for URLs that were never stored are passed over, while an
// engine or column out of range ends the run with -1; hits written before that remain.
int ApplyUrlEngineNotes(ResultDatabase* db) {
    if (db == nullptr || db->notes == nullptr || db->url_set == nullptr) return -1;
    if (db->notes->count == 0) return 0;
    // Entry 0 is not an engine, so a list of three entries allows engines 1 and 2.
    const auto entries = static_cast<std::int32_t>(db->selected_engines.size()) - 1;
    RecList* notes = db->notes.get();
    if (RecListRewind(notes) != 0) return -1;
    std::vector<std::uint32_t> row;
    for (std::uint32_t i = 0; i < notes->count; ++i) {
        // After the rewind the first note is already current, so the list moves on only from the
        // second round.
        if (i > 0 && RecListForward(notes, 1) != 0) break;
        int length = 0;
        std::uint8_t* start = nullptr;
        const std::uint8_t* data = RecListGet(notes, &length, &start, 0);
        if (data == nullptr || start == nullptr) return -1;
        const std::int32_t engine = le::GetS32(start);
        // Copied out: the find below may move the page the note sits in.
        const std::string url(reinterpret_cast<const char*>(data),
                              static_cast<std::size_t>(length));
        if (engine < 1 || engine > entries) return -1;
        const std::int32_t column = db->selected_engines[static_cast<std::size_t>(engine)];
        // Columns stay inside a row of "engine" words (word 0 unused).
        if (column < 1 || column > db->engine_size - 1) return -1;
        std::uint32_t document = 0;
        // The record number found here is the document number, and so the row to change in "hits".
        if (KeySetFind(db->url_set.get(), url.data(), static_cast<int>(url.size()), 0, &document) ==
            nullptr) {
            continue;  // never stored
        }
        IfsArray* hits = db->arrays[kArrHits].get();
        if (ReadRowWords(hits, document, &row) != 0) continue;
        if (static_cast<std::size_t>(column) < row.size()) {
            // One word of the row just read is changed and the whole row written back, which keeps
            // the marks of other engines.
            row[static_cast<std::size_t>(column)] = 1;
            if (IfsArrayRow(hits, 0, row.data(), row.size(), document) != 0) return -1;
        }
    }
    return 0;
}

// The notes and totals need the open arrays and URL set, so both are written before the close. A
// database that never opened fully is left alone, and nothing is written to it.
void FinishResultDatabase(ResultDatabase* db) {
    if (db == nullptr || !db->open) return;
    // Finishing has no result: a note it cannot apply leaves that hit unmarked.
    (void)ApplyUrlEngineNotes(db);
    if (db->query) {
        WriteQueryTotals(*db->query, db->arrays[kArrTotalCount].get(),
                         db->arrays[kArrTermWeight].get(), db->arrays[kArrPostings].get(),
                         db->arrays[kArrDocCount].get(), db->arrays[kArrTermCount].get());
    }
    CloseResultDatabase(db);
}

// Saves the state midway and leaves the database open for more pages. The engine notes are not
// applied here; that waits for FinishResultDatabase. When the page store cannot be synced, the
// array store is not synced either.
int SyncResultDatabase(ResultDatabase* db) {
    if (db == nullptr || !db->open) return -1;
    WriteQueryTotals(*db->query, db->arrays[kArrTotalCount].get(), db->arrays[kArrTermWeight].get(),
                     db->arrays[kArrPostings].get(), db->arrays[kArrDocCount].get(),
                     db->arrays[kArrTermCount].get());
    // Killed between the two, the page store is ahead, which readers allow
    // for; the array store ahead would count documents without pages.
    if (IfsSync(db->ifs.get()) != 0) return -1;
    return IfsSync(db->vtd.get()) == 0 ? 0 : -1;
}

// Releases users before what they use: arrays before the stream and its file, key sets before
// their stores, the note list before the scratch store, and the configuration last. It may be
// called on a database that is closed or only partly open. The budget limits and engine_size keep
// their old values until the next open sets them.
void CloseResultDatabase(ResultDatabase* db) {
    if (db == nullptr) return;
    db->query.reset();
    for (IfsArrayPtr& a : db->arrays)
        a.reset();
    db->exclude.clear();
    db->lexicon.clear();
    db->lexicon_set.reset();
    db->lexicon_store.reset();
    db->term_set.reset();
    db->url_set.reset();
    CloseLinkDatabase(&db->link);
    db->links_on = false;
    db->ifs.reset();
    db->stream.reset();
    db->vtd.reset();
    db->notes.reset();
    db->scratch.reset();
    db->config.reset();
    db->selected_engines.clear();
    db->terms = TermMirror{};
    db->pages_since_check = 0;
    db->bytes_since_check = 0;
    db->open = false;
}

// Closes without finishing: unless FinishResultDatabase ran before, the totals and engine notes of
// this search are not written.
ResultDatabase::~ResultDatabase() {
    CloseResultDatabase(this);
}

// Returns 0, or -1 at the first failure. After a failure open stays false, and the handles made so
// far are kept until the next open, CloseQueryDb or the destructor.
int OpenQueryDb(QueryDatabase* qd, const char* name, bool for_writing) {
    if (qd == nullptr || name == nullptr) return -1;
    CloseQueryDb(qd);
    const int mode = for_writing ? 0 : kIfsReadOnly;
    qd->config.reset(IfsConfigCreate(0, 0));
    if (qd->config == nullptr) return -1;
    qd->vtd.reset(IfsOpen(DatabaseFile(name, ".vtd").c_str(), qd->config.get(), mode));
    if (qd->vtd == nullptr) return -1;
    qd->stream.reset(IfsStreamOpen(qd->vtd.get(), 4));
    if (qd->stream == nullptr) return -1;
    IfsStream* stream = qd->stream.get();
    if (ReadSetSize(stream, "url", &qd->urls) != 0) return -1;
    if (ReadSetSize(stream, "method", &qd->methods) != 0) return -1;
    if (ReadSetSize(stream, "area", &qd->areas) != 0) return -1;
    if (ReadSetSize(stream, "query", &qd->queries) != 0) return -1;
    qd->query_buffer.assign(static_cast<std::size_t>(qd->queries), 0);
    if (ReadSetSize(stream, "engines", &qd->engines) != 0) return -1;
    qd->engine_buffer.assign(static_cast<std::size_t>(qd->engines), 0);
    if (ReadSetSize(stream, "term", &qd->terms) != 0) return -1;
    qd->term_buffer.assign(static_cast<std::size_t>(qd->terms), 0);
    qd->ifs.reset(
        IfsOpen(DatabaseFile(name, ".ifs").c_str(), qd->config.get(), mode | kIfsInnermost));
    if (qd->ifs == nullptr) return -1;
    qd->url_set.reset(KeySetOpenAt(qd->ifs.get(), 1));
    if (qd->url_set == nullptr) return -1;
    qd->term_set.reset(KeySetOpenAt(qd->ifs.get(), 2));
    if (qd->term_set == nullptr) return -1;
    const auto records = static_cast<std::int32_t>(
        std::min<std::uint32_t>(KeySetCount(qd->url_set.get()), INT32_MAX));
    int error = 0;
    const IfsArrayPtr doccount(IfsArrayOpen(stream, "doccount", &error));
    // The smaller figure wins, because a search stopped between the two syncs leaves the page
    // store ahead. With 43 URL records and a "doccount" of 40, 40 documents are shown; a
    // "doccount" of 50 would be cut to 43. Without that array the records are counted.
    qd->documents =
        doccount != nullptr ? std::clamp(ReadScalar(doccount.get()), 0, records) : records;
    qd->open = true;
    return 0;
}

// Releases in the same order as CloseResultDatabase, users before stores. With urls and documents
// back at 0, the range checks of the readers below refuse any document number from 1 up.
void CloseQueryDb(QueryDatabase* qd) {
    if (qd == nullptr) return;
    qd->term_set.reset();
    qd->url_set.reset();
    qd->ifs.reset();
    qd->stream.reset();
    qd->vtd.reset();
    qd->config.reset();
    qd->open = false;
    qd->urls = qd->queries = qd->methods = qd->engines = qd->areas = qd->terms = 0;
    qd->documents = 0;
    qd->query_buffer.clear();
    qd->engine_buffer.clear();
    qd->term_buffer.clear();
}

// Reads document n, counted from 1. *url is filled as soon as the record is found, even if the
// page text then cannot be read; *text is meaningful only with kPageRead. Neither pointer may be
// null.
int ReadStoredPage(QueryDatabase* qd, std::uint32_t n, std::string* url, std::string* text) {
    if (qd == nullptr || qd->url_set == nullptr || qd->ifs == nullptr ||
        n > static_cast<std::uint32_t>(qd->documents) ||
        !KeySetKeyText(qd->url_set.get(), n, url)) {
        return kPageNoRecord;
    }
    // The key text comes without its prefix, so the URL is looked up again to reach the offset and
    // length.
    const std::uint8_t* prefix =
        KeySetFind(qd->url_set.get(), url->data(), static_cast<int>(url->size()), 0, nullptr);
    if (prefix == nullptr) return kPageNone;
    const std::uint32_t offset = le::Get32(prefix);
    const std::uint32_t length = le::Get32(prefix + 4);
    // StorePage writes length 0 for a page without text. A length above INT32_MAX would not fit
    // the int that IfsReadBytes takes.
    if (length == 0 || length > static_cast<std::uint32_t>(INT32_MAX)) return kPageNone;
    // Its last byte must be there before the page is buffered.
    char last_byte = 0;
    // The first test keeps the last byte's position within 32 bits. At offset 4294967290 a length
    // of 6 still fits, ending at 4294967295, while a length of 10 is refused instead of wrapping
    // round to the start of the store.
    if (offset > UINT32_MAX - (length - 1) ||
        IfsReadBytes(qd->ifs.get(), &last_byte, offset + (length - 1), 1) == 0) {
        return kPageNone;
    }
    try {
        text->assign(length, '\0');
    } catch (const std::bad_alloc&) {
        return kPageNoMemory;
    }
    if (IfsReadBytes(qd->ifs.get(), text->data(), offset, static_cast<int>(length)) == 0) {
        return kPageNone;
    }
    return kPageRead;
}

QueryDatabase::~QueryDatabase() {
    CloseQueryDb(this);
}

// Gives the first word of the document's "urlsdeleted" row, or -1 when it cannot be read, which
// includes a database without that array. The range is that of the "url" set, not the number of
// stored documents. OpenResultSteps sets these marks to 0 for a new search.
int QueryDbUrlDeleted(QueryDatabase* qd, std::int32_t document) {
    if (qd == nullptr || !qd->open || document < 1 || document > qd->urls) return -1;
    int error = 0;
    const IfsArrayPtr a(IfsArrayOpen(qd->stream.get(), "urlsdeleted", &error));
    if (a == nullptr) return -1;
    std::vector<std::uint32_t> row;
    if (ReadRowWords(a.get(), document, &row) != 0 || row.empty()) return -1;
    return static_cast<std::int32_t>(row[0]);
}

}  // namespace search
