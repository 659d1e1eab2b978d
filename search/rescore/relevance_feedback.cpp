/*
 * Scores stored documents by their likeness to a small set of marked ones, and lets a caller write
 * those marks. A run goes through Feedback: the database is opened and the marks are read, then
 * three tables (idf, mean counts, weights) are built over the same cells, and one pass over the
 * documents compares each "count" row with them. The tables are matched by position, so they must
 * share the size FeedbackJob::Cells gives. The marks must be in "reldocnums" before a run starts,
 * because without a usable one the job ends with kFeedbackNoMarked.
 */
#include "search/rescore/relevance_feedback.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "foundation/storage/array_file.h"
#include "search/scoring/postfix_evaluator.h"

namespace search {

namespace {

enum FeedbackArray : int {
    kFbCount,
    kFbPostings,
    kFbRelevance,
    kFbDocCount,
    kFbTermCount,
    kFbTermWeight,
    kFbUrlsDeleted,
    kFbTermsFound,
    kFbArrays
};

// Entry i describes the array FeedbackArray names i. The arrays are opened in this order and
// fetched by that number, so a new one needs its place in both lists.
const ResultArrayDef kFeedbackArrayDefs[kFbArrays] = {
    kResultArrayDefs[kArrCount],
    kResultArrayDefs[kArrPostings],
    {"relevance", 1041, 1042},
    kResultArrayDefs[kArrDocCount],
    kResultArrayDefs[kArrTermCount],
    kResultArrayDefs[kArrTermWeight],
    {"urlsdeleted", kFeedbackNoDeleted, kFeedbackDeletedOpen},
    kResultArrayDefs[kArrTermsFound],
};

constexpr int kCodeNoFeedbackArrayFile = 1013;

// The most a buffer of the cells may take: the sizes of a damaged
// database's "term" and "area" sets can ask for far more than its file holds.
constexpr std::uint64_t kMaxBufferBytes = std::uint64_t{kMaxRowWords} * 4;

// n zeroed elements into *buffer: 0, or code when they cannot be had.
template <class T>
int MakeBuffer(std::vector<T>* buffer, std::uint64_t n, int code) {
    // Dividing the limit, rather than multiplying n by the element size, keeps a huge n from
    // wrapping round and passing the test.
    if (n > kMaxBufferBytes / sizeof(T)) return code;
    try {
        buffer->assign(static_cast<std::size_t>(n), T{});
    } catch (const std::bad_alloc&) {
        return code;
    }
    return 0;
}

struct FeedbackJob : StoredJob {
    std::vector<std::int32_t> marked;  // the marked documents kept

    // Cells (term, area) of the terms in use.
    std::size_t Cells() const {
        // Both factors are widened before the product, so it is not worked out in 32 bits.
        return static_cast<std::size_t>(terms) * static_cast<std::size_t>(areas);
    }
};

// The 0 makes OpenStoredJob skip the ".ifs" term set, as the texts come from "termsfound" here.
// The final false leaves the sizes of the "method" and "query" sets unread.
int OpenJob(const ScoringSettings& settings, FeedbackJob* job) {
    const JobOpening how{{kFeedbackConfig, kFeedbackNoDatabase, kFeedbackNoArrayFile},
                         0,
                         kFeedbackArrayDefs,
                         kFbDocCount,
                         kFbTermCount,
                         kFbUrlsDeleted,
                         kFeedbackDeletedOpen,
                         false};
    return OpenStoredJob(settings, how, job);
}

// The marks up to the first below 1 (at most 32), less those of deleted
// documents and of numbers no stored document has.
int ReadMarks(FeedbackJob* job) {
    int error = 0;
    const IfsArrayPtr marks(IfsArrayOpen(job->db.Stream(), "reldocnums", &error));
    if (marks == nullptr) {
        return DatabaseErrorCode(error == 0 ? kArrayDamaged : error, kFeedbackNoMarks,
                                 kCodeNoFeedbackArrayFile, kFeedbackMarksOpen);
    }
    std::vector<std::int32_t> whole;
    if (ReadWholeArray(marks.get(), &whole) != 0) return kFeedbackMarksOpen;
    whole.resize(std::min(whole.size(), kMaxMarkedDocuments));
    for (std::int32_t d : whole) {
        // A number below 1 ends the list, while one that is too large or deleted is just passed
        // over. With 8 documents, none deleted, the marks 5, 9, 0, 7 leave 5 alone: 9 is dropped
        // and 7 lies behind the end. A number marked twice is kept twice and weighs double in the
        // mean.
        if (d < 1) break;
        if (d <= job->documents && !job->deleted(d)) job->marked.push_back(d);
    }
    return job->marked.empty() ? kFeedbackNoMarked : 0;
}

// Row d of "count" as the cells of the terms in use (zero past the row).
int CountRow(FeedbackJob* job, std::int32_t d, std::vector<std::uint32_t>* row) {
    if (ReadRowWords(job->Array(kFbCount), d, row) != 0) return -1;
    // Both cuts and pads: words past the terms in use go, and a short row gets zeros, so callers
    // may index the row by any cell.
    row->resize(job->Cells(), 0);
    return 0;
}

// The weights of the terms in use, by the loader's rules; the stored terms'
// texts come from "termsfound".
int LoadWeights(const ScoringSettings& settings, FeedbackJob* job,
                std::vector<std::int32_t>* weights) {
    TermMirror terms;
    for (std::int32_t n = 1; n <= job->terms; ++n) {
        std::string text = ReadTextRow(job->Array(kFbTermsFound), n);
        // The text is copied here and moved on the next line; the other way round the map would
        // get an emptied string.
        terms.numbers.emplace(text, n);
        terms.texts.push_back(std::move(text));
    }
    std::vector<std::uint32_t> stored_row;
    if (settings.weight_source == 1) ReadRowWords(job->Array(kFbTermWeight), 1, &stored_row);
    const std::vector<std::int32_t> stored(stored_row.begin(), stored_row.end());
    if (const int rc = LoadTermWeights(WeightSourceOf(settings, stored), terms, job->term_capacity,
                                       job->areas, weights, nullptr);
        rc != 0) {
        return rc;
    }
    // The loader works with the term capacity, the other tables with the terms in use. Cutting to
    // Cells gives weights the same index range as idf and reference.
    weights->resize(job->Cells());
    return 0;
}

// idf of each cell: log10(D / postings), 0 where no document holds it.
int InverseFrequencies(FeedbackJob* job, std::vector<double>* idf) {
    std::vector<std::uint32_t> postings, row;
    if (const int rc = MakeBuffer(&postings, job->Cells(), kFeedbackNoPostings); rc != 0) {
        return rc;
    }
    if (ReadRowWords(job->Array(kFbPostings), 1, &row) != 0) return -1;
    std::copy_n(row.begin(), std::min(row.size(), postings.size()), postings.begin());
    if (const int rc = MakeBuffer(idf, job->Cells(), kFeedbackNoIdf); rc != 0) return rc;
    for (std::size_t i = 0; i < postings.size(); ++i) {
        const auto p = static_cast<std::int32_t>(postings[i]);
        // With 100 documents, a cell held by 10 gets log10(10) = 1, and one held by all 100 gets 0
        // and adds nothing to any sum. The cast to double keeps the quotient from being an integer
        // division.
        if (p > 0) (*idf)[i] = std::log10(static_cast<double>(job->documents) / p);
    }
    return 0;
}

// The marked documents' mean count of each cell, rounded.
int Reference(FeedbackJob* job, std::vector<double>* reference) {
    // 64-bit sums, so that adding up to 32 counts of 32 bits cannot overflow.
    std::vector<std::int64_t> sum(job->Cells(), 0);
    std::vector<std::uint32_t> row;
    for (std::int32_t d : job->marked) {
        if (CountRow(job, d, &row) != 0) return -1;
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += static_cast<std::int32_t>(row[i]);
    }
    // Not zero: ReadMarks has already ended the job if no mark was left.
    const auto k = static_cast<std::int64_t>(job->marked.size());
    reference->assign(sum.size(), 0.0);
    for (std::size_t i = 0; i < sum.size(); ++i)
        (*reference)[i] = static_cast<double>(RoundedQuotient(sum[i], k));
    return 0;
}

// The tent: 100 at x = s, falling to 0 at x = 0 and at x = 2s.
std::int32_t Relevance(double x, double s) {
    // Stays 0 when s is 0 or negative, since neither branch can then be taken; that also keeps the
    // divisions from meeting a zero s.
    double ratio = 0;
    if (x > 0 && x <= s) {
        ratio = x / s;
    } else if (x > s && x <= 2 * s) {
        ratio = (2 * s - x) / s;
    }
    // Rounds down to a whole percent after a push of half a tenth: a ratio of 0.5 gives
    // floor(50.05) = 50, 0.999 gives floor(99.95) = 99, and 0.9996 gives floor(100.01) = 100.
    return static_cast<std::int32_t>(std::floor((ratio * 100 * 10 + 0.5) / 10));
}

int Feedback(const ScoringSettings& settings, FeedbackJob* job) {
    if (const int rc = OpenJob(settings, job); rc != 0) return rc;
    if (const int rc = ReadMarks(job); rc != 0) return rc;
    std::vector<double> idf, reference;
    std::vector<std::int32_t> weights;
    if (const int rc = InverseFrequencies(job, &idf); rc != 0) return rc;
    if (Reference(job, &reference) != 0) return -1;
    if (const int rc = LoadWeights(settings, job, &weights); rc != 0) return rc;
    double s = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double r = reference[i];
        // The same product, in the same order, as the one for x below, with the reference in place
        // of the document's count. A document whose counts equal the reference therefore reaches x
        // = s exactly. Keep the two expressions in step.
        s += r * (r * idf[i]) * r * weights[i];
    }
    std::vector<std::int32_t> relevance;
    // The array is read first and changed in place, so deleted documents and the further words of
    // a row go back as they were.
    if (ReadWholeArray(job->Array(kFbRelevance), &relevance) != 0) return -1;
    const std::uint32_t row_words = ArrayRowWords(job->Array(kFbRelevance));
    std::vector<std::uint32_t> row;
    for (std::int32_t d = 1; d <= job->documents; ++d) {
        const auto at = static_cast<std::size_t>(d - 1) * row_words;
        if (job->deleted(d) || at >= relevance.size()) continue;
        if (CountRow(job, d, &row) != 0) return -1;
        double x = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const double c = static_cast<std::int32_t>(row[i]);
            x += c * (c * idf[i]) * reference[i] * weights[i];
        }
        relevance[at] = Relevance(x, s);
    }
    // The one write of the run: an error return before it leaves the stored relevances untouched.
    return WriteWholeArray(job->Array(kFbRelevance), relevance) == 0 ? 0 : -1;
}

}  // namespace

int MarkRelevantDocuments(const std::string& vtd, std::span<const std::int32_t> numbers) {
    return RunStoredJob<StoredJob>(-1, [&](StoredJob* job) {
        if (job->db.Open(vtd, {-1, -1, -1}) != 0) return -1;
        const ResultArrayDef def{"reldocnums", -1, -1};
        job->arrays.resize(1);
        IfsArrayPtr* out = &job->arrays[0];
        if (job->db.OpenArrays({&def, 1}, {&out, 1}) != 0) return -1;
        std::vector<std::int32_t> marks;
        if (ReadWholeArray(job->Array(0), &marks) != 0) return -1;
        const std::uint32_t row_words = ArrayRowWords(job->Array(0));
        // The extra row is for the end mark: an array of 32 one-word rows takes 31 numbers, and 32
        // give -2. The test comes before the fill, so a refused call keeps the old marks.
        if ((numbers.size() + 1) * row_words > marks.size()) return -2;
        // Clearing the whole array also sets the end mark after the last number and removes what a
        // longer earlier list left behind.
        std::fill(marks.begin(), marks.end(), 0);
        for (std::size_t i = 0; i < numbers.size(); ++i)
            marks[i * row_words] = numbers[i];
        return WriteWholeArray(job->Array(0), marks) == 0 ? 0 : -1;
    });
}

int RunRelevanceFeedbackWith(const ScoringSettings& settings) {
    return RunStoredJob<FeedbackJob>(kFeedbackNoJob,
                                     [&](FeedbackJob* job) { return Feedback(settings, job); });
}

int RunRelevanceFeedback() {
    return RunRelevanceFeedbackWith(CurrentScoringSettings());
}

}  // namespace search
