#include "search/micro/page_indexer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "foundation/net/http_client.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/key_set.h"
#include "foundation/support/char_tables.h"
#include "host/base/byte_order.h"
#include "search/micro/result_database.h"

namespace search {
namespace {

// Longest URL kept as a key of the URL set (a key must fit one page of the
// store with room to spare); a longer one is never stored.
constexpr std::size_t kMaxUrlKey = 2000;

bool CaseIs(std::string_view text, std::size_t at, std::string_view lower) {
    if (at + lower.size() > text.size()) return false;
    for (std::size_t k = 0; k < lower.size(); ++k) {
        if (CharToLower(text[at + k]) != lower[k]) return false;
    }
    return true;
}

// The anchor tag from `from` (the byte behind "<a") to its '>' or the end.
void ScanAnchorLink(std::string_view text, std::size_t from, AnchorFindings* anchors) {
    if (anchors == nullptr) return;
    std::size_t end = text.find('>', from);
    if (end == std::string_view::npos) end = text.size();
    std::size_t i = from;
    std::size_t link = std::string_view::npos;
    while (i + 4 <= end) {
        if (!CaseIs(text, i, "href")) {
            ++i;
            continue;
        }
        ++anchors->hrefs;
        i += 4;
        while (i < end && (text[i] == '=' || text[i] == '"'))
            ++i;
        if (i + 4 <= end && CaseIs(text, i, "http")) {
            link = i;
            break;
        }
    }
    if (link == std::string_view::npos) return;
    for (std::size_t j = link; j < end; ++j) {
        if (text[j] == '.' && (CaseIs(text.substr(0, end), j + 1, "gif") ||
                               CaseIs(text.substr(0, end), j + 1, "jpg") ||
                               CaseIs(text.substr(0, end), j + 1, "jpeg"))) {
            return;  // an image, not a link
        }
    }
    // The link runs to the first double quote; it never runs past its tag.
    std::size_t stop = link;
    while (stop < end && text[stop] != '"' && stop - link < kMaxLinkText)
        ++stop;
    anchors->links.emplace_back(text.substr(link, stop - link));
}

template <class OnWord>
void Scan(std::string_view text, bool entities, OnWord&& on_word, AnchorFindings* anchors) {
    const std::size_t n = text.size();
    char word[kMaxWordLength];
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        const unsigned char cls = CharClass(c);
        if (cls & kCharLetter) {
            std::size_t k = 0;
            while (i < n && (CharClass(text[i]) & kCharName)) {
                if (k < kMaxWordLength) word[k++] = CharToLower(text[i]);
                ++i;
            }
            if (!on_word(std::string_view(word, k))) return;
            continue;
        }
        if (c == '\'' || c == ',' || c == '-' || c == '.' || c == '_') {
            word[0] = c;
            ++i;
            if (!on_word(std::string_view(word, 1))) return;
            continue;
        }
        if (cls & kCharDigit) {
            ++i;
            while (i < n) {
                const char d = text[i];
                const char next = i + 1 < n ? text[i + 1] : '\0';
                if (IsCharDigit(d)) {
                    ++i;
                } else if ((d == '.' || d == ',') && IsCharDigit(next)) {
                    i += 2;
                } else if ((d == 'e' || d == 'E') &&
                           (next == '+' || next == '-' || IsCharDigit(next))) {
                    i += 2;
                } else {
                    break;
                }
            }
            continue;
        }
        if (c == '<') {
            if (i + 1 < n && IsCharBlank(text[i + 1])) {
                ++i;
                continue;
            }
            if (i + 1 < n && (text[i + 1] == 'a' || text[i + 1] == 'A')) {
                ScanAnchorLink(text, i + 2, anchors);
            }
            const std::size_t gt = text.find('>', i + 1);
            i = gt == std::string_view::npos ? n : gt + 1;
            continue;
        }
        if (entities && c == '&') {
            ++i;
            while (i < n && (CharClass(text[i]) & kCharName))
                ++i;
            continue;
        }
        ++i;
    }
}

std::mutex g_probe_lock;
MemoryProbe g_probe;

std::uint64_t SystemMemory(MEMORYSTATUS* status) {
    GlobalMemoryStatus(status);
    status->dwLength = 32;
    // On this platform the page-file figure is what can still be committed
    // (available memory and free swap); the 32-bit address-space figure
    // means nothing to a 64-bit process, so both checks read the former.
    return status->dwAvailPageFile;
}

// The page budget: true when the page may go on.
bool BudgetAllows(ResultDatabase* db, std::int64_t length, int which) {
    db->pages_since_check += 1;
    db->bytes_since_check += length;
    if (db->bytes_since_check <= db->url_byte_threshold &&
        db->pages_since_check <= db->url_count_threshold) {
        return true;
    }
    std::uint64_t available = 0;
    {
        std::lock_guard<std::mutex> hold(g_probe_lock);
        available = g_probe ? g_probe(which) : SystemMemory(&db->memory);
    }
    if (available < static_cast<std::uint64_t>(std::max(db->url_min_memory, 0))) return false;
    db->pages_since_check = 0;
    db->bytes_since_check = 0;
    return true;
}

// The document's cells and method scores start from 0, so that a page stored
// without scoring (a local file) never shows the scores of a page that was
// rolled back under the same number.
void ClearDocumentScores(ScoreCube* cube, std::int32_t d) {
    if (d < 1 || d > cube->documents) return;
    const std::size_t m = static_cast<std::size_t>(cube->methods);
    const std::size_t q = static_cast<std::size_t>(cube->queries);
    const std::size_t base = static_cast<std::size_t>(d - 1) * m;
    std::fill_n(cube->method_scores.begin() + static_cast<std::ptrdiff_t>(base), m, 0);
    std::fill_n(cube->cells.begin() + static_cast<std::ptrdiff_t>(base * q), m * q, 0);
}

// Adds the URL with the page text behind it: the URL's record number, which
// must be the document number, or 0.
std::uint32_t StorePage(ResultDatabase* db, const char* url, std::size_t url_len,
                        std::string_view body) {
    std::uint32_t offset = 0;
    if (!body.empty()) {
        offset = IfsAppendBytes(db->ifs.get(), body.data(), static_cast<int>(body.size()));
        if (offset == 0) return 0;
    }
    std::uint8_t prefix[8];
    le::Put32(prefix, offset);
    le::Put32(prefix + 4, static_cast<std::uint32_t>(body.size()));
    int error = 0;
    const std::uint32_t n =
        KeySetAddEx(db->url_set.get(), url, static_cast<int>(url_len), prefix, &error);
    return error == 0 ? n : 0;
}

// The rows every stored page gets (the scores are the caller's).
void WriteDocumentRows(ResultDatabase* db, std::int32_t d, const char* url, const char* title,
                       std::int32_t engine, const AnchorFindings& anchors,
                       std::size_t body_length) {
    QueryRecord& qr = *db->query;
    WriteTextRow(db->arrays[kArrUrlName].get(), d, url, 254);
    WriteTextRow(db->arrays[kArrUrlTitle].get(), d, title != nullptr ? title : "", 64);
    // The whole row is written, so a row left by an earlier search under the
    // same document number does not survive.
    std::vector<std::int32_t> hits(ArrayRowWords(db->arrays[kArrHits].get()), 0);
    if (engine >= 1 && static_cast<std::size_t>(engine) < db->selected_engines.size()) {
        const std::int32_t column = db->selected_engines[static_cast<std::size_t>(engine)];
        if (column >= 1 && column <= db->engine_size - 1 &&
            static_cast<std::size_t>(column) < hits.size()) {
            hits[static_cast<std::size_t>(column)] = 1;
        }
    }
    WriteRowWords(db->arrays[kArrHits].get(), d, hits.data(), hits.size());
    const auto& counts = qr.cube.document_table.counts;
    WriteRowWords(db->arrays[kArrCount].get(), d, counts.data(), counts.size());
    WriteRowWords(db->arrays[kArrLinks].get(), d, &anchors.hrefs, 1);
    const auto size = static_cast<std::int32_t>(body_length);
    WriteRowWords(db->arrays[kArrUrlSize].get(), d, &size, 1);
    QueryRaiseDocumentCounts(&qr);
    if (db->links_on) {
        for (const std::string& link : anchors.links)
            CountLink(&db->link, link);
    }
}

// Document d's cells of every method, each into its array ("fuzzymethod"
// too, which indexing never scores: 0), so that no row an earlier search
// left under this document number survives.
void WriteMethodRows(ResultDatabase* db, std::int32_t d) {
    const ScoreCube& cube = db->query->cube;
    std::vector<std::int32_t> row(static_cast<std::size_t>(std::max(cube.queries, 0)));
    for (const auto& [array, m] : {std::pair{kArrMebirMethod, kMebirMethod},
                                   {kArrEbirMethod, kEbirMethod},
                                   {kArrBooleanMethod, kBooleanMethod},
                                   {kArrVsmMethod, kVsmMethod},
                                   {kArrFuzzyMethod, kFuzzyMethod}}) {
        for (std::int32_t q = 1; q <= cube.queries; ++q)
            row[static_cast<std::size_t>(q - 1)] = CubeCell(cube, d, m, q);
        WriteRowWords(db->arrays[array].get(), d, row.data(), row.size());
    }
}

// An occurrence of term t (when it has a slot) and of every starred term the
// word matches, at position p in area 0.
void RecordWord(QueryRecord* qr, std::int32_t t, std::int32_t p, const std::string& word,
                std::vector<std::int32_t>* matches) {
    TermTable* table = &qr->cube.document_table;
    if (t <= qr->term_capacity) RecordOccurrence(table, t, p, 0);
    if (qr->has_automaton && MatchWeightedTerm(qr->automaton, word, matches) == 0) {
        for (std::int32_t m : *matches) {
            if (m >= 1 && m <= qr->term_capacity && m != t) RecordOccurrence(table, m, p, 0);
        }
    }
}

// Runs the page's words into the document table: an Exclude List word ends
// the scan, a lexicon word takes a position only, any other word is
// recorded under its term number, new_term(word) giving the number of a
// word that is no term yet (0 ends the scan); the scan goes on while the
// numbers stay below the capacity. False when an Exclude List word ended it.
template <class NewTerm>
bool RecordPageWords(ResultDatabase* db, std::string_view body, bool entities,
                     AnchorFindings* anchors, NewTerm&& new_term) {
    QueryRecord& qr = *db->query;
    std::string key;
    std::vector<std::int32_t> matches;
    std::int32_t position = 0;
    bool excluded = false;
    auto on_word = [&](std::string_view w) {
        key.assign(w);
        if (!db->exclude.empty() && db->exclude.count(key) != 0) {
            excluded = true;
            return false;
        }
        std::int32_t t = db->terms.Find(key);
        if (t == 0) {
            if (!db->lexicon.empty() && db->lexicon.count(key) != 0) {
                ++position;
                return true;
            }
            t = new_term(key);
            if (t == 0) return false;
        }
        RecordWord(&qr, t, ++position, key, &matches);
        return t < qr.term_capacity;
    };
    Scan(body, entities, on_word, anchors);
    return !excluded;
}

bool Usable(const ResultDatabase* db) {
    return db != nullptr && db->open && db->query && db->query->cube_ready &&
           db->url_set != nullptr && db->term_set != nullptr && db->ifs != nullptr;
}

// A page begun as a document of the database.
struct PageStart {
    std::size_t url_len = 0;    // the URL's length
    std::string_view text;      // the page as given (empty for none)
    std::int32_t document = 0;  // its document number
};

// The start both indexing forms share: the arguments and the database
// checked, then the document begun with the capacity and budget checks
// (which: the memory figure BudgetAllows reads). Nothing when the page goes
// on (*start filled); else the result to give: 0 for an unusable call, a
// URL stored already (it would take a second document number) or a page
// past 32-bit lengths, which the raw area keeps; or a refusal, the document
// count then as before.
std::optional<int> BeginPage(ResultDatabase* db, const char* url, const char* page,
                             std::int64_t length, int which, PageStart* start) {
    if (!Usable(db) || url == nullptr) return 0;
    if (page == nullptr || length < 0) length = 0;
    if (length > INT32_MAX) return 0;
    const std::size_t url_len = std::strlen(url);
    if (url_len == 0 || url_len > kMaxUrlKey) return 0;
    if (KeySetFind(db->url_set.get(), url, static_cast<int>(url_len), 0, nullptr) != nullptr) {
        return 0;
    }
    QueryRecord& qr = *db->query;
    QueryBeginDocument(&qr);
    int refusal = 0;
    if (qr.terms_in_use >= qr.term_capacity) {
        refusal = kIndexNoTerm;
    } else if (qr.document_count >= qr.documents) {
        refusal = kIndexNoDocument;
    } else if (!BudgetAllows(db, length, which)) {
        refusal = kIndexNoMemory;
    }
    if (refusal != 0) {
        --qr.document_count;
        return refusal;
    }
    // A document slot below the "url" size: the cube and every row hold it.
    assert(qr.document_count >= 1 && qr.document_count < qr.documents);
    ClearDocumentScores(&qr.cube, qr.document_count);
    start->url_len = url_len;
    start->text = std::string_view(page != nullptr ? page : "", static_cast<std::size_t>(length));
    start->document = qr.document_count;
    return std::nullopt;
}

}  // namespace

void ScanPageWords(std::string_view text, bool entities,
                   const std::function<bool(std::string_view)>& word, AnchorFindings* anchors) {
    Scan(text, entities, word, anchors);
}

void SetMemoryProbe(MemoryProbe probe) {
    std::lock_guard<std::mutex> hold(g_probe_lock);
    g_probe = std::move(probe);
}

int IndexPage(ResultDatabase* db, const char* url, const char* title, std::int32_t engine,
              const char* page, std::int64_t length) {
    PageStart start;
    if (const auto stop = BeginPage(db, url, page, length, 0, &start)) return *stop;
    QueryRecord& qr = *db->query;
    // The header goes; the copy ends in a NUL for the header reader.
    const std::string text(start.text);
    std::string_view body = text;
    if (!db->no_header) {
        const char* p = text.c_str();
        const int header = HttpSkipHeader(&p);
        if (header < 0) {
            QueryRollBackDocument(&qr);
            return 0;
        }
        body.remove_prefix(static_cast<std::size_t>(header));
    }

    const std::int32_t capacity = qr.term_capacity;
    std::vector<std::string> new_words;
    std::unordered_map<std::string, std::int32_t> new_numbers;
    AnchorFindings anchors;
    // New words are numbered now and registered only when the page is stored.
    const bool excluded = !RecordPageWords(db, body, false, &anchors, [&](const std::string& key) {
        const auto next = static_cast<std::int32_t>(qr.terms_in_use + new_words.size() + 1);
        const auto [it, added] = new_numbers.try_emplace(key, next);
        if (added) new_words.push_back(key);
        return it->second;
    });

    const std::int32_t d = start.document;
    std::int32_t score = kIndexExcluded;
    if (!excluded) {
        score = engine == 1 ? 100 : ScoreDocument(&qr.cube, d);
        if (score > 0 && MinimumOccurrenceTest(qr) != 0) score = 0;
    }
    if (score <= 0) {
        QueryRollBackDocument(&qr);
        return score;
    }
    if (StorePage(db, url, start.url_len, body) != static_cast<std::uint32_t>(d)) {
        QueryRollBackDocument(&qr);
        return 0;
    }
    for (const std::string& w : new_words) {
        if (qr.terms_in_use >= capacity) break;
        if (RegisterTerm(db->term_set.get(), db->arrays[kArrTermsFound].get(), w, &db->terms) == 0)
            break;
        qr.terms_in_use = static_cast<std::int32_t>(db->terms.texts.size());
    }
    WriteDocumentRows(db, d, url, title, engine, anchors, body.size());
    WriteRowWords(db->arrays[kArrFinalScore].get(), d, &score, 1);
    WriteMethodRows(db, d);
    return score;
}

int IndexPagePostings(ResultDatabase* db, const char* url, const char* title, std::int32_t engine,
                      const char* page, std::int64_t length) {
    PageStart start;
    if (const auto stop = BeginPage(db, url, page, length, 1, &start)) return *stop;
    QueryRecord& qr = *db->query;
    const std::string_view body = start.text;
    const std::int32_t d = start.document;
    AnchorFindings anchors;
    // New words become terms at once.
    RecordPageWords(db, body, true, &anchors, [&](const std::string& key) {
        if (qr.terms_in_use >= qr.term_capacity) return 0;
        const std::int32_t t =
            RegisterTerm(db->term_set.get(), db->arrays[kArrTermsFound].get(), key, &db->terms);
        qr.terms_in_use = std::max(qr.terms_in_use, t);
        return t;
    });
    if (StorePage(db, url, start.url_len, body) != static_cast<std::uint32_t>(d)) {
        QueryRollBackDocument(&qr);
        return 0;
    }
    WriteDocumentRows(db, d, url, title, engine, anchors, body.size());
    // Nothing is scored here: every method row is 0 (the vector-space pass
    // of the re-run fills method 4 later).
    WriteMethodRows(db, d);
    return 0;
}

}  // namespace search
