/*
 * Keeps the process's one result database and one query handle set behind a single mutex. The
 * public functions take the lock and pass the work to helpers that expect it to be held already,
 * since a thread must not lock this mutex twice. Set-up, indexing, notes and finish act on g_db,
 * while the query functions act on g_query_db. A re-run uses both under one hold of the lock: it
 * reads stored pages through g_query_db, indexes them into g_db and then closes the two.
 */
#include "search/micro/micro_search.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "host/base/byte_order.h"

namespace search {
namespace {

// One micro search per process; every entry point holds this lock. The
// databases live as long as the process: what is open at exit is left to
// the system, never closed after the modules below are gone.
std::mutex g_lock;
ResultDatabase& g_db = *new ResultDatabase;
QueryDatabase& g_query_db = *new QueryDatabase;

// With RelevanceFeedback 1 the feedback words are collected first, without
// the lock: the collection opens the marked database and asks which of its
// documents are deleted through this module's own entry points.
MicroSearchInput WithFeedbackWords(const MicroSearchInput& input) {
    MicroSearchInput in = input;
    // The collected flag keeps words that are already there from being gathered again. The work is
    // done on a copy, so the caller's input is not changed.
    if (in.query.relevance_feedback == 1 && !in.query.feedback.collected) {
        CollectFeedbackWords(&in.query.feedback);
    }
    return in;
}

// Call with g_lock held; the re-run uses this form because it already has the lock.
int InitLocked(const char* name, const MicroSearchInput& input, std::int32_t* method) {
    return OpenResultDatabase(&g_db, name, input, method);
}

// Arrays of the re-run, closed together.
struct RerunArrays {
    // The vector owns the handles and callers get plain pointers. These stay good while the vector
    // grows, because only the owners move, not the arrays they point to.
    std::vector<IfsArrayPtr> held;
    IfsArray* Open(IfsStream* stream, const char* name) {
        int error = 0;
        if (stream == nullptr) return nullptr;
        IfsArrayPtr a(IfsArrayOpen(stream, name, &error));
        if (a == nullptr) return nullptr;
        held.push_back(std::move(a));
        return held.back().get();
    }
};

// A missing array or an unreadable source row leaves the target row as it was.
void CopyRow(IfsArray* from, std::int64_t n, IfsArray* to, std::int64_t m) {
    std::vector<std::uint32_t> row;
    if (from == nullptr || to == nullptr || ReadRowWords(from, n, &row) != 0) return;
    std::vector<std::int32_t> words(row.begin(), row.end());
    WriteRowWords(to, m, words.data(), words.size());
}

// The method 4 cells and score of every stored document, written to
// "vsmmethod" and "finalscore".
void WriteVsmRows(ResultDatabase* db) {
    const QueryRecord& qr = *db->query;
    // Queries count from 1 and cells from 0: with 3 queries, query 3 lands in cells[2]. The max
    // turns a negative count into an empty row instead of a huge size.
    std::vector<std::int32_t> cells(static_cast<std::size_t>(std::max(qr.cube.queries, 0)));
    for (std::int32_t d = 1; d <= qr.document_count; ++d) {
        for (std::int32_t q = 1; q <= qr.cube.queries; ++q)
            cells[static_cast<std::size_t>(q - 1)] = CubeCell(qr.cube, d, kVsmMethod, q);
        WriteRowWords(db->arrays[kArrVsmMethod].get(), d, cells.data(), cells.size());
        const std::int32_t score = CubeMethodScore(qr.cube, d, kVsmMethod);
        WriteRowWords(db->arrays[kArrFinalScore].get(), d, &score, 1);
    }
}

// Call with g_lock held. A failed set-up returns at once, before the query handle set is touched.
// After that every path runs to the closing calls at the end, so a query database that a caller
// had opened earlier does not stay open across the re-run.
int RerunLocked(const char* old_name, const char* new_name, const MicroSearchInput& input) {
    std::int32_t method = 1;
    if (const int rc = InitLocked(new_name, input, &method); rc != 0) return rc;
    ResultDatabase* db = &g_db;
    db->no_header = true;
    int result = 0;
    int last = 0;
    {
        // The block ends before the two databases are closed, so the arrays held here are released
        // while the streams they were opened from still exist.
        RerunArrays arrays;
        // Records the code without leaving the function. The steps that follow test result first,
        // so the first failure is the one reported and the closing calls are still reached.
        auto fail = [&](int code) {
            result = code;
            return code;
        };
        if (db->stream == nullptr || db->url_set == nullptr || db->term_set == nullptr) {
            fail(kRerunNewDatabase);
        } else if (OpenQueryDb(&g_query_db, old_name, false) != 0) {
            fail(kRerunOldDatabase);
        }
        std::int32_t new_urls = 0, new_engines = 0;
        IfsArray *old_relevance = nullptr, *new_relevance = nullptr, *old_status = nullptr,
                 *new_status = nullptr, *old_hits = nullptr, *old_annotations = nullptr,
                 *old_deleted = nullptr, *old_title = nullptr;
        IfsStream* old_stream = g_query_db.stream.get();
        if (result == 0 && ReadSetSize(db->stream.get(), "url", &new_urls) != 0)
            fail(kRerunUrlSize);
        if (result == 0 && ReadSetSize(db->stream.get(), "engines", &new_engines) != 0) {
            fail(kRerunEngineSize);
        }
        struct Step {
            IfsArray** out;
            IfsStream* stream;
            const char* name;
            int code;
        };
        // The order of the rows decides which code is returned when several arrays are missing, as
        // the loop stops at the first that does not open.
        const Step steps[] = {
            {&old_relevance, old_stream, "relevance", kRerunOldRelevance},
            {&new_relevance, db->stream.get(), "relevance", kRerunNewRelevance},
            {&old_status, old_stream, "status", kRerunOldStatus},
            {&new_status, db->stream.get(), "status", kRerunNewStatus},
            {&old_hits, old_stream, "hits", kRerunOldHits},
            {&old_annotations, old_stream, "annotations", kRerunOldAnnotations},
            {&old_deleted, old_stream, "urlsdeleted", kRerunOldDeleted},
            {&old_title, old_stream, "urltitle", kRerunOldTitle},
        };
        for (const Step& s : steps) {
            if (result != 0) break;
            *s.out = arrays.Open(s.stream, s.name);
            if (*s.out == nullptr) fail(s.code);
        }
        if (result == 0 && g_query_db.url_set == nullptr) fail(-1);
        std::vector<std::uint32_t> row;
        std::string text;
        // The old database's documents, not the pages a run ended between
        // syncs left behind them.
        const auto documents = static_cast<std::uint32_t>(g_query_db.documents);
        for (std::uint32_t n = 1; result == 0 && n <= documents; ++n) {
            std::string url;
            // A document is taken only when its row reads as 0; an unreadable or empty row is
            // passed over just like a deleted one.
            if (ReadRowWords(old_deleted, n, &row) != 0 || row.empty() || row[0] != 0) continue;
            const int page = ReadStoredPage(&g_query_db, n, &url, &text);
            // A missing record ends the whole loop, while other read failures skip just this
            // document.
            if (page == kPageNoRecord) break;
            if (page != kPageRead) continue;
            const int key_len = static_cast<int>(url.size());
            const auto length = static_cast<std::uint32_t>(text.size());
            const std::string title = ReadTextRow(old_title, n);
            // Under method 4 a page only has its postings stored here, and the scores follow for
            // all documents together after the loop. Other methods go through IndexPage page by
            // page.
            const int got =
                method == kVsmMethod
                    ? IndexPagePostings(db, url.c_str(), title.c_str(), 0, text.data(), length)
                    : IndexPage(db, url.c_str(), title.c_str(), 0, text.data(), length);
            // The re-run form stores without a score (result 0): the URL set
            // tells whether the page went in.
            std::uint32_t m = 0;
            // m is the document's number in the new database and can differ from n, as deleted and
            // refused pages take no place there: if old document 2 is deleted, old document 3 can
            // become 2. Copying to row n would attach its hits and status to another page.
            if (got >= 0 && KeySetFind(db->url_set.get(), url.data(), key_len, 0, &m) != nullptr &&
                m > 0) {
                CopyRow(old_hits, n, db->arrays[kArrHits].get(), m);
                CopyRow(old_annotations, n, db->arrays[kArrAnnotation].get(), m);
                CopyRow(old_relevance, n, new_relevance, m);
                CopyRow(old_status, n, new_status, m);
            }
            last = got;
            // No slot or no memory left: the re-run ends with that result.
            if (got == kIndexNoDocument || got == kIndexNoTerm || got == kIndexNoMemory) break;
        }
        // A negative result from the last page skips the scoring.
        if (result == 0 && last >= 0 && method == kVsmMethod &&
            db->arrays[kArrVsmMethod] != nullptr && db->arrays[kArrFinalScore] != nullptr &&
            db->query->cube.methods >= kVsmMethod) {
            // Nothing to score leaves the rows as they are; counts of all
            // documents that do not fit in memory end the re-run with 1321.
            const int rc = ScoreAllVsm(db->query.get(), db->query->document_count,
                                       db->arrays[kArrCount].get(), db->standard_deviation_vsm);
            if (rc == 0) WriteVsmRows(db);
            if (rc == kCubeNoCube) result = rc;
        }
    }
    // This runs after failures too, so neither database stays open. It must follow the scoring,
    // which still needs the query record and arrays of db.
    FinishResultDatabase(db);
    CloseQueryDb(&g_query_db);
    // A recorded failure outranks the last page's result, and with no page indexed last is still
    // 0.
    return result != 0 ? result : last;
}

}  // namespace

int InitializeMicroSearchWith(const char* name, const MicroSearchInput& input,
                              std::int32_t* method) {
    // The lock is taken only after this call returns, because the collector may use entry points
    // that lock the same mutex and could never get it.
    const MicroSearchInput in = WithFeedbackWords(input);
    std::lock_guard<std::mutex> hold(g_lock);
    return InitLocked(name, in, method);
}

int RunMicroSearch(const char* url, const char* title, std::int32_t engine, const char* page,
                   std::int64_t length) {
    std::lock_guard<std::mutex> hold(g_lock);
    return IndexPage(&g_db, url, title, engine, page, length);
}

int RunMicroSearchPostings(const char* url, const char* title, std::int32_t engine,
                           const char* page, std::int64_t length) {
    std::lock_guard<std::mutex> hold(g_lock);
    return IndexPagePostings(&g_db, url, title, engine, page, length);
}

void NoteUrlFromEngine(const char* url, std::int32_t engine) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_db.open || g_db.notes == nullptr || url == nullptr || engine <= 0) return;
    const std::size_t len = std::strlen(url);
    // The 8 bytes taken off are room for the prefix stored with the URL: with a limit of 100 a URL
    // may have 92 characters. A longer one gets no note, since a cut URL would name a different
    // page.
    if (len == 0 || len > static_cast<std::size_t>(RecListMaxRecord(g_db.scratch.get()) - 8))
        return;
    std::uint8_t prefix[8] = {};
    // The engine fills the first 4 bytes, lowest byte first, and the other 4 stay zero: engine 3
    // gives 3, 0, 0, 0, 0, 0, 0, 0.
    le::Put32(prefix, static_cast<std::uint32_t>(engine));
    // A note is a hint for the hit table; one the list cannot take leaves the store's error set.
    (void)RecListInsert(g_db.notes.get(), url, static_cast<int>(len), prefix);
}

void FinishMicroSearch() {
    std::lock_guard<std::mutex> hold(g_lock);
    FinishResultDatabase(&g_db);
}

void CloseMicroSearchDatabase() {
    std::lock_guard<std::mutex> hold(g_lock);
    CloseResultDatabase(&g_db);
}

bool MicroSearchIsOpen() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_db.open;
}

bool WithMicroSearchDatabase(const std::function<void(ResultDatabase&)>& fn) {
    std::lock_guard<std::mutex> hold(g_lock);
    // The test and fn share one hold of the lock, so no other thread can close the database
    // between them.
    if (!g_db.open) return false;
    fn(g_db);
    return true;
}

int OpenQueryDatabase(const char* name, bool for_writing) {
    std::lock_guard<std::mutex> hold(g_lock);
    return OpenQueryDb(&g_query_db, name, for_writing);
}

int CloseQueryDatabase() {
    std::lock_guard<std::mutex> hold(g_lock);
    CloseQueryDb(&g_query_db);
    return 0;
}

int IsUrlDeleted(std::int32_t document) {
    std::lock_guard<std::mutex> hold(g_lock);
    return QueryDbUrlDeleted(&g_query_db, document);
}

namespace {

// The member pointer picks the count, so the five size functions share one locked read. The number
// is a snapshot: another thread may open or close a database right after it is returned.
std::int32_t QuerySetSize(std::int32_t QueryDatabase::*size) {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_query_db.*size;
}

}  // namespace

std::int32_t QueryDatabaseUrlSize() {
    return QuerySetSize(&QueryDatabase::urls);
}
std::int32_t QueryDatabaseQuerySize() {
    return QuerySetSize(&QueryDatabase::queries);
}
std::int32_t QueryDatabaseMethodSize() {
    return QuerySetSize(&QueryDatabase::methods);
}
std::int32_t QueryDatabaseEngineSize() {
    return QuerySetSize(&QueryDatabase::engines);
}
std::int32_t QueryDatabaseTermSize() {
    return QuerySetSize(&QueryDatabase::terms);
}
bool WithQueryDatabase(const std::function<void(QueryDatabase&)>& fn) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_query_db.Holds()) return false;
    fn(g_query_db);
    return true;
}

int RerunMicroSearchWith(const char* old_name, const char* new_name,
                         const MicroSearchInput& input) {
    if (old_name == nullptr || new_name == nullptr) return kRerunNoName;
    // This must come before any set-up, because setting up new_name starts a fresh .ifs file. With
    // both names on one database, that would destroy the pages the re-run is to read.
    if (SameResultDatabase(old_name, new_name)) return kRerunSameName;
    const MicroSearchInput in = WithFeedbackWords(input);
    std::lock_guard<std::mutex> hold(g_lock);
    return RerunLocked(old_name, new_name, in);
}

}  // namespace search
