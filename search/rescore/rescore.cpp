/*
 * Scores the documents of a finished database again and writes the results back into it, or copies
 * such a database under another name. A re-scoring passes its data through one ScoreCube in the
 * job's QueryRecord: LoadRescoreQuery sets it up from the query strings, LoadStoredScores fills it
 * with the stored cells, ScorePasses replaces those of the chosen methods, and WriteFinalScores
 * combines the result. That order matters, since stored cells loaded after the passes would
 * overwrite the new scores. Arrays are written as the passes go, so a failure midway leaves the
 * earlier writes in place.
 */
#include "search/rescore/rescore.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "foundation/storage/array_file.h"
#include "foundation/support/file_helpers.h"
#include "search/scoring/query_lexicon.h"

namespace search {

namespace {

// The arrays of the job, in the order they are opened.
enum JobArrayIndex : int {
    kJobCount,
    kJobTermsFound,
    kJobFinalScore,
    kJobTermWeight,
    kJobUrlsDeleted,
    kJobAvgQOne,
    kJobAvgQTwo,
    kJobDocCount,
    kJobTermCount,
    kJobMebir,
    kJobEbir,
    kJobBoolean,
    kJobFuzzy,
    kJobVsm,
    kJobArrays
};

// Must follow JobArrayIndex entry by entry, because the arrays are opened in this order and later
// fetched by that number. "postings" is not among them; VectorSpacePass opens it when it is
// needed.
const ResultArrayDef kJobArrayDefs[kJobArrays] = {
    kResultArrayDefs[kArrCount],
    kResultArrayDefs[kArrTermsFound],
    kResultArrayDefs[kArrFinalScore],
    kResultArrayDefs[kArrTermWeight],
    {"urlsdeleted", kRescoreNoDeleted, kRescoreDeletedOpen},
    {"avgqone", 1090, 1091},
    {"avgqtwo", 1092, 1093},
    kResultArrayDefs[kArrDocCount],
    kResultArrayDefs[kArrTermCount],
    kResultArrayDefs[kArrMebirMethod],
    kResultArrayDefs[kArrEbirMethod],
    kResultArrayDefs[kArrBooleanMethod],
    kResultArrayDefs[kArrFuzzyMethod],
    kResultArrayDefs[kArrVsmMethod],
};

// The array of method m (1 .. 5).
constexpr JobArrayIndex kMethodArray[] = {kJobMebir, kJobEbir, kJobBoolean, kJobVsm, kJobFuzzy};

// Methods whose mean over the queries makes "finalscore", "avgqone" and
// "avgqtwo".
constexpr std::int32_t kCombinedMethods = 4;

struct RescoreJob : StoredJob {
    QueryRecord record;  // the cube and the per-term document counts
};

// Steps 1-2: the database, its arrays and set sizes.
int OpenJob(const ScoringSettings& settings, RescoreJob* job) {
    // The second code is not 0, so OpenStoredJob also opens the ".ifs" term set, which the query
    // lookup needs. The final true has it read the "method" and "query" sizes that shape the cube.
    const JobOpening how{{kRescoreConfig, kRescoreNoDatabase, kRescoreNoArrayFile},
                         kRescoreNoDatabase,
                         kJobArrayDefs,
                         kJobDocCount,
                         kJobTermCount,
                         kJobUrlsDeleted,
                         kRescoreDeletedOpen,
                         true};
    if (const int rc = OpenStoredJob(settings, how, job); rc != 0) return rc;
    QueryRecord& r = job->record;
    // The size of the "url" set, not the number of stored documents, which goes into
    // document_count below. OpenStoredJob keeps the latter at least one below this size.
    r.documents = job->url_size;
    r.methods = job->methods;
    r.queries = job->queries;
    r.areas = job->areas;
    r.levels = 1;
    r.term_capacity = job->term_capacity;
    r.document_count = job->documents;
    r.terms_in_use = job->terms;
    return 0;
}

// The query strings' expressions against the stored terms, the cube and the
// weights. *method receives MethodSelection.
int LoadRescoreQuery(const ScoringSettings& settings, RescoreJob* job, std::int32_t* method) {
    QueryRecord& r = job->record;
    QueryModelInput input = settings.search.query;
    if (input.settings_code != 0) return input.settings_code;
    // The weights, by the loader's rules, as indexing gave them.
    TermMirror stored_terms;
    ReadTermMirror(job->db.TermSet(), &stored_terms);
    std::vector<std::uint32_t> stored_row;
    // The stored row is wanted just for WeightSource 1; for other sources the loader gets an empty
    // one.
    if (settings.weight_source == 1) ReadRowWords(job->Array(kJobTermWeight), 1, &stored_row);
    const std::vector<std::int32_t> stored(stored_row.begin(), stored_row.end());
    std::vector<std::int32_t> weights;
    std::int32_t found = 0;
    if (const int rc = LoadTermWeights(WeightSourceOf(settings, stored), stored_terms,
                                       r.term_capacity, r.areas, &weights, &found);
        rc != 0) {
        return rc;
    }
    // Tested after the weights are loaded, so a failure of the loader is reported ahead of missing
    // query strings.
    if (!input.has_query_strings || input.query_strings.empty()) return kRescoreNoQueryStrings;
    // QueryFormat 1 drops the words of the lexicon and the Exclude List, as
    // the search did.
    QueryLexicon lexicon;
    // Declared outside the block below together with the lexicon and the view: input.lexicon
    // points at the view, which must still exist when BuildQueryExpressions uses it.
    WordKeySet exclude;
    LexiconView view;
    // A lexicon the settings already carry is used as it is; the file is opened when they have
    // none.
    if (input.query_format == 1 && input.lexicon == nullptr) {
        lexicon.Open("lexicon.ifs", MakeWordKeySet(settings.search.exclude_words, &exclude));
        view = lexicon.View();
        input.lexicon = &view;
    }
    TermMirror looked_up;
    QueryExpressions built;
    if (const int rc = BuildQueryExpressions(&r, job->db.TermSet(), nullptr, input, &looked_up,
                                             method, &built);
        rc != 0) {
        return rc;
    }
    // An expression that is empty or begins with 0 counts as having nothing to score. One usable
    // expression is enough to go on, and without any the job ends before an array is written.
    const bool any = std::any_of(built.expressions.begin(), built.expressions.end(),
                                 [](const auto& e) { return !e.empty() && e[0] != 0; });
    if (!any) return kRescoreNoQueryStrings;
    if (const int rc = SetUpQueryCube(&r, std::move(built), *method, input); rc != 0) {
        // Translates the cube's own code for bad dimensions into this job's; other codes pass
        // through unchanged.
        return rc == kCubeDimensions ? kRescoreCells : rc;
    }
    // From here the cube holds the weights, and ScorePasses takes them from there when it writes
    // "termweight".
    r.cube.weights = std::move(weights);
    r.cube.weights_found = found;
    return 0;
}

// Step 3: the cells as the database holds them, for the methods that are
// not scored again.
void LoadStoredScores(RescoreJob* job) {
    ScoreCube& cube = job->record.cube;
    std::vector<std::uint32_t> row;
    // The cube may be set up for more methods than kMethodArray lists, or for fewer; the smaller
    // number keeps both indexes in range.
    const std::int32_t methods = std::min<std::int32_t>(cube.methods, std::size(kMethodArray));
    for (std::int32_t d = 1; d <= job->documents; ++d) {
        for (std::int32_t m = 1; m <= methods; ++m) {
            // A row that cannot be read is passed over, not treated as an error, and its cells
            // stay as the cube was set up.
            if (ReadRowWords(job->Array(kMethodArray[m - 1]), d, &row) != 0) continue;
            // Cells run by document, then method, then query. With 5 methods and 3 queries,
            // document 2 and method 4 start at (1 x 5 + 3) x 3 = 24 and take cells 24 to 26.
            const std::size_t base =
                ((static_cast<std::size_t>(d) - 1) * static_cast<std::size_t>(cube.methods) +
                 static_cast<std::size_t>(m) - 1) *
                static_cast<std::size_t>(cube.queries);
            const std::size_t n = std::min(row.size(), static_cast<std::size_t>(cube.queries));
            for (std::size_t q = 0; q < n; ++q)
                cube.cells[base + q] = static_cast<std::int32_t>(row[q]);
        }
    }
}

// Row d of method m's array from the cube's cells. 0 or -1.
int WriteMethodRow(RescoreJob* job, std::int32_t d, std::int32_t m) {
    const ScoreCube& cube = job->record.cube;
    std::vector<std::int32_t> cells(static_cast<std::size_t>(cube.queries));
    for (std::int32_t q = 1; q <= cube.queries; ++q)
        cells[static_cast<std::size_t>(q - 1)] = CubeCell(cube, d, m, q);
    return WriteRowWords(job->Array(kMethodArray[m - 1]), d, cells.data(), cells.size()) == 0 ? 0
                                                                                              : -1;
}

// Methods 1, 2, 3, 5: each document from its "count" row, read once for
// all of them.
int MethodPass(RescoreJob* job, const std::vector<std::int32_t>& methods) {
    ScoreCube& cube = job->record.cube;
    // The whole list is checked before the first document, so a method the cube has no room for is
    // refused with nothing written.
    for (std::int32_t m : methods) {
        if (m > cube.methods) return kCubeNoCube;
    }
    if (methods.empty()) return 0;
    std::vector<std::uint32_t> row;
    // A reference to the cube's own table, so that filling it hands the counts to
    // ScoreDocumentMethod through the cube.
    std::vector<std::int32_t>& counts = cube.document_table.counts;
    for (std::int32_t d = 1; d <= job->documents; ++d) {
        if (job->deleted(d)) continue;
        if (ReadRowWords(job->Array(kJobCount), d, &row) != 0) return -1;
        // Without this a row shorter than the table would leave the previous document's counts in
        // its tail.
        std::fill(counts.begin(), counts.end(), 0);
        std::copy_n(row.begin(), std::min(row.size(), counts.size()), counts.begin());
        for (std::int32_t m : methods) {
            ScoreDocumentMethod(&cube, d, m);
            if (WriteMethodRow(job, d, m) != 0) return -1;
        }
    }
    return 0;
}

// Method 4: every document at once, from the counts and "postings".
int VectorSpacePass(const ScoringSettings& settings, RescoreJob* job) {
    QueryRecord& r = job->record;
    if (r.cube.methods < kVsmMethod) return kCubeNoCube;
    // Opened here rather than with the job's arrays, so a run without method 4 does not need
    // "postings" to be there.
    IfsArrayPtr postings;
    const std::array<IfsArrayPtr*, 1> out{&postings};
    if (const int rc = job->db.OpenArrays({&kResultArrayDefs[kArrPostings], 1}, out); rc != 0) {
        return rc;
    }
    std::vector<std::uint32_t> row;
    if (ReadRowWords(postings.get(), 1, &row) != 0) return -1;
    // Sized for the full term capacity and zeroed, so cells beyond a short "postings" row count as
    // held by no document.
    r.doc_counts.assign(static_cast<std::size_t>(r.term_capacity) * r.areas, 0);
    std::copy_n(row.begin(), std::min(row.size(), r.doc_counts.size()), r.doc_counts.begin());
    if (job->documents == 0) return 0;  // nothing stored, nothing to score
    if (const int rc = ScoreAllVsm(&r, job->documents, job->Array(kJobCount),
                                   settings.search.standard_deviation_vsm, job->deleted.All());
        rc != 0) {
        return rc;
    }
    for (std::int32_t d = 1; d <= job->documents; ++d) {
        // Method 4's rows are written after scoring has succeeded for all documents, unlike
        // MethodPass, which writes each document as it goes.
        if (!job->deleted(d) && WriteMethodRow(job, d, kVsmMethod) != 0) return -1;
    }
    return 0;
}

// Step 7.
int ScorePasses(const ScoringSettings& settings, RescoreJob* job, std::int32_t method) {
    int rc = 0;
    // With MultipleMethods 1 and MethodSelection 5, MethodPass gets 1, 2, 3, 5 and VectorSpacePass
    // follows; with selection 3 it gets 1, 2, 3 and method 4 is not run. For other values of
    // MultipleMethods the selected method runs alone.
    if (method == kVsmMethod && settings.multiple_methods != 1) {
        rc = VectorSpacePass(settings, job);
    } else if (settings.multiple_methods == 1) {
        std::vector<std::int32_t> methods;
        for (std::int32_t m = 1; m <= method; ++m) {
            if (m != kVsmMethod) methods.push_back(m);
        }
        rc = MethodPass(job, methods);
        if (rc == 0 && method >= kVsmMethod) rc = VectorSpacePass(settings, job);
    } else {
        rc = MethodPass(job, {method});
    }
    if (rc != 0) return rc;
    // For WeightSource 1 the weights came from this very row, so there is nothing to write back.
    if (settings.weight_source != 1) {
        const std::vector<std::int32_t>& w = job->record.cube.weights;
        if (WriteRowWords(job->Array(kJobTermWeight), 1, w.data(), w.size()) != 0) return -1;
    }
    // A failed WeightSource getter takes effect here: the method rows and weights are written by
    // now, but the nonzero code keeps WriteFinalScores from running.
    return settings.weight_source_code;
}

// Step 8: the combined score and the means of queries 1 and 2.
int WriteFinalScores(RescoreJob* job) {
    const ScoreCube& cube = job->record.cube;
    for (std::int32_t d = 1; d <= job->documents; ++d) {
        if (job->deleted(d)) continue;
        // Reads the cube, not the arrays, so newly scored cells and loaded stored ones are
        // combined alike. Method 5 lies beyond kCombinedMethods and does not count, even when it
        // was just re-scored.
        const std::int32_t final_score = CombinedScore(cube, d, kCombinedMethods);
        const std::int32_t one = QueryMeanOfMethods(cube, d, 1, kCombinedMethods);
        const std::int32_t two = QueryMeanOfMethods(cube, d, 2, kCombinedMethods);
        if (WriteRowWords(job->Array(kJobFinalScore), d, &final_score, 1) != 0 ||
            WriteRowWords(job->Array(kJobAvgQOne), d, &one, 1) != 0 ||
            WriteRowWords(job->Array(kJobAvgQTwo), d, &two, 1) != 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

int RescoreResultDatabaseWith(const ScoringSettings& settings) {
    return RunStoredJob<RescoreJob>(kRescoreNoJob, [&](RescoreJob* job) {
        if (const int rc = OpenJob(settings, job); rc != 0) return rc;
        // Checked before the query is built, because ScorePasses could not tell a failed getter
        // from a MultipleMethods that is not 1.
        if (settings.multiple_methods_code != 0) return settings.multiple_methods_code;
        std::int32_t method = 1;
        if (const int rc = LoadRescoreQuery(settings, job, &method); rc != 0) return rc;
        LoadStoredScores(job);
        if (const int rc = ScorePasses(settings, job, method); rc != 0) return rc;
        return WriteFinalScores(job);
    });
}

int RescoreResultDatabase() {
    return RescoreResultDatabaseWith(CurrentScoringSettings());
}

int CopyResultDatabase(const char* old_name, const char* new_name) {
    if (old_name == nullptr || new_name == nullptr) return -1;
    const std::string old_vtd = DatabaseFile(old_name, ".vtd");
    const std::string old_ifs = DatabaseFile(old_name, ".ifs");
    std::error_code ec;
    // Both sources are checked before anything is copied, so a database lacking one of its files
    // leaves no new file behind.
    for (const std::string& f : {old_vtd, old_ifs}) {
        if (!std::filesystem::is_regular_file(NativePath(f.c_str()), ec)) return -1;
    }
    // Comes after the source check, so copying a missing database onto itself gives -1 and not 0.
    if (SameResultDatabase(old_name, new_name)) return 0;
    const std::string new_vtd = DatabaseFile(new_name, ".vtd");
    const std::string new_ifs = DatabaseFile(new_name, ".ifs");
    // A result of 0 means failure here. The last argument forbids replacing an existing file.
    if (SysCopyFile(old_vtd.c_str(), new_vtd.c_str(), 1) == 0) return -1;
    // Reached once the ".vtd" copy has succeeded, which means no such file was there before. The
    // removal below therefore takes away a file this call made, not an older one.
    if (SysCopyFile(old_ifs.c_str(), new_ifs.c_str(), 1) == 0) {
        // Half a database is none: the ".vtd" made here goes again.
        std::remove(NativePath(new_vtd.c_str()).c_str());
        return -1;
    }
    return 0;
}

}  // namespace search
