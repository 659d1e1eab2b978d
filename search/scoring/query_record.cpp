/*
 * Loads the sizes and minimum counts of a stored query, keeps its document counts while documents
 * are added or taken back, and moves totals and texts between memory and the result arrays.
 * LoadQueryRecord fills the fixed sizes first, since the count tables are dimensioned from them;
 * their values start at zero until ReadQueryTotals restores earlier ones. A document is begun,
 * counted in the cube's document table, then either raised into the document counts or rolled
 * back. All row transfers here take their length from ArrayRowWords, so a null or unusable array
 * is refused in one place.
 */
#include "search/scoring/query_record.h"

#include <algorithm>
#include <limits>
#include <new>

#include "foundation/storage/array_file.h"
#include "host/base/byte_order.h"

namespace search {

// The size is the array's element count; its contents are not read. An open that fails without
// giving an error code is reported as a damaged array, so a null array can't pass for success.
// *size is written only on success.
int ReadSetSize(IfsStream* stream, std::string_view name, std::int32_t* size) {
    int error = 0;
    const IfsArrayPtr a(IfsArrayOpen(stream, name, &error));
    if (a == nullptr) return error != 0 ? error : kArrayDamaged;
    const std::uint32_t n = a->Count();
    if (a->Dims() != 1 || n < 1 || n > static_cast<std::uint32_t>(INT32_MAX)) return kArrayDamaged;
    if (size != nullptr) *size = static_cast<std::int32_t>(n);
    return 0;
}

std::unique_ptr<QueryRecord> LoadQueryRecord(IfsStream* stream) {
    if (stream == nullptr) return nullptr;
    auto r = std::make_unique<QueryRecord>();
    r->stream = stream;
    struct Size {
        const char* name;
        std::int32_t* out;
    };
    const Size sizes[] = {{"url", &r->documents}, {"method", &r->methods},
                          {"query", &r->queries}, {"area", &r->areas},
                          {"level", &r->levels},  {"term", &r->term_capacity}};
    // These six sets are required: the first that can't be read drops the whole record, and the
    // caller gets null without the error code.
    for (const Size& s : sizes) {
        if (ReadSetSize(stream, s.name, s.out) != 0) return nullptr;
    }
    // The product is taken in 64 bits because two valid sizes can overflow 32: 70000 terms x 40000
    // areas is 2800000000, above 2147483647, and is refused here.
    const std::int64_t words = std::int64_t{r->term_capacity} * r->areas;
    if (words > std::numeric_limits<std::int32_t>::max()) return nullptr;
    try {
        r->doc_counts.assign(static_cast<std::size_t>(words), 0);
        std::int32_t n = 0;
        if (ReadSetSize(stream, "termoccur", &n) != 0) n = 0;
        // The one extra word is never filled below, as at most n entries are copied. It stays 0
        // and ends the list even when every slot is used; with n = 0 the list is that single 0,
        // meaning no minimum.
        r->min_occurrences.assign(static_cast<std::size_t>(n) + 1, 0);
        int error = 0;
        if (const IfsArrayPtr a{IfsArrayOpen(stream, "iminoccur", &error)}) {
            std::vector<std::uint32_t> buf(std::clamp<std::uint32_t>(a->Count(), 1, kMaxRowWords),
                                           0);
            if (a->Count() <= kMaxRowWords &&
                IfsArrayAll(a.get(), 1, buf.data(), buf.size()) == 0) {
                const std::size_t k = std::min(buf.size(), static_cast<std::size_t>(n));
                for (std::size_t i = 0; i < k; ++i)
                    r->min_occurrences[i] = static_cast<std::int32_t>(buf[i]);
            }
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return r;
}

void QueryRecordFree(std::unique_ptr<QueryRecord>& record) {
    record.reset();
}

int ScoringJobSetup(QueryRecord* record, const ScoringJob& job) {
    if (record == nullptr) return kCubeSetupNoRecord;
    const int rc = ScoringJobSetup(&record->cube, job);
    // A failed setup leaves the earlier scoring method in place.
    if (rc == 0) record->scoring_method = record->cube.method_list[0];
    return rc;
}

int ScoreAllVsm(QueryRecord* record, std::int32_t documents, IfsArray* count, double sdvsm,
                std::span<const std::int32_t> deleted) {
    if (record == nullptr) return kCubeNoQueryRecord;
    const std::uint32_t row_words = ArrayRowWords(count);
    if (documents < 1 || row_words == 0) return kCubeNoQueryRecord;
    if (record->cube.methods < kVsmMethod) return kCubeNoCube;
    try {
        // Only the area 0 counts of the query's terms are read: the rows of
        // every term would not fit in memory for a large database.
        std::vector<std::int32_t> columns;
        // Collects the term numbers from every expression. Negative operator codes are passed over
        // and the 0 ends each expression, so words left behind it are not read.
        for (const auto& e : record->cube.expressions) {
            for (std::int32_t w : e) {
                if (w == 0) break;
                if (w > 0) columns.push_back(w);
            }
        }
        // unique removes only neighbouring duplicates, so the sort must come first: 7, 3, 7
        // becomes 3, 7. A term's position in this list is its column in the compact table below.
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        const auto areas = static_cast<std::uint32_t>(std::max(1, record->areas));
        std::vector<std::int32_t> counts(static_cast<std::size_t>(documents) * columns.size(), 0);
        std::vector<std::uint32_t> row;
        for (std::int32_t d = 1; d <= documents && !columns.empty(); ++d) {
            // A document whose row can't be read keeps zeros and its place, so the later documents
            // don't shift.
            if (ReadRowWords(count, d, &row) != 0) continue;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                // Term t has its area 0 count at (t - 1) x areas in the full row: with 3 areas,
                // term 5 is at word 12. In the compact table with 3 columns, document 2 and column
                // index 1 land at 1 x 3 + 1 = 4. A term beyond the row's end keeps count 0.
                const std::uint64_t at = (static_cast<std::uint64_t>(columns[i]) - 1) * areas;
                if (at < row.size()) {
                    counts[static_cast<std::size_t>(d - 1) * columns.size() + i] =
                        static_cast<std::int32_t>(row[at]);
                }
            }
        }
        VsmInput in;
        in.documents = documents;
        // The row length is that of the compact table, not of the stored row; columns tells which
        // term each slot stands for.
        in.row_words = static_cast<std::int32_t>(columns.size());
        in.counts = counts;
        in.columns = columns;
        in.doc_counts = record->doc_counts;
        in.deleted = deleted;
        in.sdvsm = sdvsm;
        return ComputeVsmScores(&record->cube, in);
    } catch (const std::bad_alloc&) {
        return kCubeNoCube;
    }
}

void QueryBeginDocument(QueryRecord* record) {
    if (record == nullptr) return;
    ++record->document_count;
    BeginDocument(&record->cube.document_table);
}

// Only the document table and the document number are taken back here. doc_counts is not lowered,
// so roll back before QueryRaiseDocumentCounts, not after it. The number doesn't go below 0.
void QueryRollBackDocument(QueryRecord* record) {
    if (record == nullptr) return;
    RollBackDocument(&record->cube.document_table);
    if (record->document_count > 0) --record->document_count;
}

void QueryRaiseDocumentCounts(QueryRecord* record) {
    if (record == nullptr) return;
    RaiseDocumentCounts(record->cube.document_table, &record->doc_counts);
}

int MinimumOccurrenceTest(const QueryRecord& record) {
    for (std::size_t k = 0; k < record.min_occurrences.size(); ++k) {
        const std::int32_t least = record.min_occurrences[k];
        // A 0 ends the list rather than skipping one term: with 2, 0, 1 only term 1 is tested, and
        // the minimum for term 3 has no effect.
        if (least == 0) break;
        const auto t = static_cast<std::int32_t>(k + 1);
        if (TermCount(record.cube.document_table, t, 0) < least) return -1;
    }
    return 0;
}

namespace {

// Row 1 of the one-row arrays; the first word of the scalars.
void WriteRow1(IfsArray* a, const std::vector<std::int32_t>& values) {
    WriteRowWords(a, 1, values.data(), values.size());
}

void WriteScalar(IfsArray* a, std::int32_t value) {
    WriteRowWords(a, 1, &value, 1);
}

}  // namespace

std::int32_t ReadScalar(IfsArray* a) {
    std::vector<std::uint32_t> row;
    if (ReadRowWords(a, 1, &row) != 0 || row.empty()) return 0;
    return static_cast<std::int32_t>(row[0]);
}

void WriteQueryTotals(const QueryRecord& record, IfsArray* totalcount, IfsArray* termweight,
                      IfsArray* postings, IfsArray* doccount, IfsArray* termcount) {
    // Without a ready cube the totals and weights rows are left as they are, while the other three
    // arrays are still written. Write results are not passed on to the caller.
    if (record.cube_ready) {
        WriteRow1(totalcount, record.cube.totals_table.counts);
        WriteRow1(termweight, record.cube.weights);
    }
    WriteRow1(postings, record.doc_counts);
    WriteScalar(doccount, record.document_count);
    WriteScalar(termcount, record.terms_in_use);
}

void ReadQueryTotals(QueryRecord* record, IfsArray* postings, IfsArray* doccount,
                     IfsArray* termcount) {
    if (record == nullptr) return;
    std::vector<std::uint32_t> row;
    // A failed read keeps the present counts. A shorter row replaces only its own length, and
    // surplus words are ignored.
    if (ReadRowWords(postings, 1, &row) == 0) {
        for (std::size_t i = 0; i < row.size() && i < record->doc_counts.size(); ++i)
            record->doc_counts[i] = static_cast<std::int32_t>(row[i]);
    }
    // The null test is needed because ReadScalar gives 0 for a null array, which would wipe the
    // count already held.
    if (doccount != nullptr) record->document_count = ReadScalar(doccount);
    if (termcount != nullptr) record->terms_in_use = ReadScalar(termcount);
}

std::vector<std::uint32_t> TextToWords(std::string_view text, std::uint32_t words,
                                       std::size_t max_chars) {
    std::vector<std::uint32_t> out(words, 0);
    if (words == 0) return out;
    // One byte is held back so that the packed text always ends in a NUL: 2 words take at most 7
    // characters, and "abcdefghij" is stored as "abcdefg".
    const std::size_t n = std::min({text.size(), max_chars, std::size_t{words} * 4 - 1});
    std::vector<std::uint8_t> bytes(std::size_t{words} * 4, 0);
    std::copy_n(text.begin(), n, bytes.begin());
    // The first character goes into the lowest byte, so "abc" packs as 0x00636261 whatever the
    // host's byte order.
    for (std::uint32_t i = 0; i < words; ++i)
        out[i] = le::Get32(bytes.data() + std::size_t{i} * 4);
    return out;
}

std::string WordsToText(const std::uint32_t* words, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b[4];
        le::Put32(b, words[i]);
        for (std::uint8_t c : b) {
            if (c == 0) return s;
            s.push_back(static_cast<char>(c));
        }
    }
    return s;
}

std::uint32_t ArrayRowWords(const IfsArray* array) {
    if (array == nullptr || array->Dims() < 1 || array->Dims() > kArrayMaxHeader - 5) return 0;
    const std::uint32_t last = array->Size(array->Dims() - 1);
    // Elements divided by the last dimension give the row length: 30 x 200 has 6000 elements and
    // 200 rows of 30 words. A one-dimensional array has rows of one word. A last dimension of 0 is
    // caught before the division.
    const std::uint32_t words = last == 0 ? 0 : array->Count() / last;
    // A row this long comes only from a damaged header; buffers for it are
    // never made.
    return words > kMaxRowWords ? 0 : words;
}

int WriteRowWords(IfsArray* array, std::int64_t n, const std::int32_t* values, std::size_t count) {
    const std::uint32_t words = ArrayRowWords(array);
    if (words == 0) return -1;
    // The whole row is sent, so a shorter write also clears what stood there: 8, 9 into a row of 4
    // words stores 8, 9, 0, 0.
    std::vector<std::uint32_t> row(words, 0);
    for (std::size_t i = 0; i < row.size() && i < count; ++i)
        row[i] = static_cast<std::uint32_t>(values[i]);
    return IfsArrayRow(array, 0, row.data(), row.size(), n);
}

int ReadRowWords(IfsArray* array, std::int64_t n, std::vector<std::uint32_t>* row) {
    const std::uint32_t words = ArrayRowWords(array);
    if (words == 0 || row == nullptr) return -1;
    row->assign(words, 0);
    const int rc = IfsArrayRow(array, 1, row->data(), row->size(), n);
    // Emptied on failure so that no caller takes the zero filling or a partial transfer for stored
    // data.
    if (rc != 0) row->clear();
    return rc;
}

int WriteTextRow(IfsArray* array, std::int64_t n, std::string_view text, std::size_t max_chars) {
    const std::uint32_t words = ArrayRowWords(array);
    if (words == 0) return -1;
    auto row = TextToWords(text, words, max_chars);
    return IfsArrayRow(array, 0, row.data(), row.size(), n);
}

std::string ReadTextRow(IfsArray* array, std::int64_t n) {
    std::vector<std::uint32_t> row;
    // An unreadable row and a stored empty text look the same to the caller.
    if (ReadRowWords(array, n, &row) != 0) return {};
    return WordsToText(row.data(), row.size());
}

}  // namespace search
