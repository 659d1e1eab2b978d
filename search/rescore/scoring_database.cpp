/*
 * Opens a result database for the scoring jobs and gathers the settings they run under.
 * ScoringSettingsFromSpec stores each getter's code beside its value instead of failing, and the
 * jobs act on a code when they come to need that setting. OpenStoredJob then brings a StoredJob to
 * its working state through ScoringDatabase: files, arrays, set sizes, counts and deletion marks,
 * each step relying on the ones before. The whole-array helpers move an array in one call and are
 * shared by the deletion marks and relevance feedback.
 */
#include "search/rescore/scoring_database.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "foundation/storage/array_file.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "foundation/storage/key_set.h"
#include "search/spec/settings.h"
#include "search/spec/user_spec.h"

namespace search {

namespace {

constexpr int kCodeNoScoringArrayFile = 1013;
constexpr std::size_t kNameMax = 1024;

}  // namespace

int ScoringSettingsFromSpec(UserSpec* spec, ScoringSettings* out) {
    if (spec == nullptr || out == nullptr) return -1;
    *out = ScoringSettings{};
    MicroSearchInputFromSpec(spec, nullptr, &out->search);
    // These jobs read no RelevanceFeedback: only the query model's own
    // getters' codes count.
    int selection = 1, format = 0;
    const int selection_code = GetMethodSelectionSetting(&selection);
    // The first failure wins: the query format is asked for only when the method selection was
    // read. Just the codes are kept from these two calls; the values are dropped.
    out->search.query.settings_code =
        selection_code != 0 ? selection_code : GetQueryFormatSetting(&format);
    char name[kNameMax] = {};
    out->database_code = GetDatabaseNameSetting(name, static_cast<int>(sizeof name));
    out->database = name;
    int value = 0;
    out->multiple_methods_code = GetMultipleMethodsSetting(&value);
    out->multiple_methods = value;
    // Reset so that a getter which fails without setting value cannot pass on the MultipleMethods
    // number as the weight source.
    value = 0;
    out->weight_source_code = GetWeightSourceSetting(&value);
    out->weight_source = value;
    return 0;
}

ScoringSettings CurrentScoringSettings() {
    ScoringSettings settings;
    if (UserSpec* spec = CurrentUserSpec()) {
        ScoringSettingsFromSpec(spec, &settings);
    } else {
        // Makes OpenStoredJob return this code before it opens anything.
        settings.database_code = kSettingsNoSpec;
    }
    return settings;
}

TermWeightSource WeightSourceOf(const ScoringSettings& settings,
                                std::span<const std::int32_t> stored) {
    TermWeightSource source;
    source.weight_method = settings.search.query.weight_method;
    source.weight_source = settings.weight_source;
    source.has_user_spec = settings.search.query.has_user_spec;
    source.has_weighted_set = settings.search.query.has_weighted_set;
    source.weighted_terms = settings.search.query.weighted_terms;
    // Filled by the callers for WeightSource 1 and empty otherwise.
    source.stored = stored;
    return source;
}

// The configuration comes first because the store is opened with it, and the stream is opened on
// the store. What was opened before a failure stays in the members until Close or destruction.
int ScoringDatabase::Open(const std::string& vtd, const OpenCodes& codes) {
    assert(config_ == nullptr);  // one database a job
    vtd_ = vtd;
    config_.reset(IfsConfigCreate(0, 0));
    if (config_ == nullptr) return codes.config;
    if (vtd.empty()) return codes.store;
    store_.reset(IfsOpen(vtd.c_str(), config_.get(), 0));
    if (store_ == nullptr) return codes.store;
    stream_.reset(IfsStreamOpen(store_.get(), 4));
    if (stream_ == nullptr) return codes.stream;
    return 0;
}

// Needs a prior Open, which sets the name and the configuration used here. The ".ifs" is opened
// read-only, and every failure gives the caller's one code.
int ScoringDatabase::OpenTermSet(int code) {
    if (config_ == nullptr) return code;
    const std::string ifs = DatabaseFile(vtd_.c_str(), ".ifs");
    ifs_.reset(IfsOpen(ifs.c_str(), config_.get(), kIfsReadOnly | kIfsInnermost));
    if (ifs_ == nullptr) return code;
    term_set_.reset(KeySetOpenAt(ifs_.get(), 2));
    return term_set_ == nullptr ? code : 0;
}

int ScoringDatabase::OpenArrays(std::span<const ResultArrayDef> arrays,
                                std::span<IfsArrayPtr* const> out) {
    assert(arrays.size() == out.size());
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        int error = 0;
        out[i]->reset(IfsArrayOpen(stream_.get(), arrays[i].name, &error));
        // Stops at the first array that cannot be opened; those before it stay open in out. A null
        // array with no error set is reported as damaged.
        if (*out[i] == nullptr) {
            return DatabaseErrorCode(error == 0 ? kArrayDamaged : error, arrays[i].not_found,
                                     kCodeNoScoringArrayFile, arrays[i].other);
        }
    }
    return 0;
}

int ScoringDatabase::Close() {
    // Closes in the reverse order of opening: the term set before its file, the stream before its
    // store, and the configuration, which both files were opened with, last.
    term_set_.reset();
    ifs_.reset();
    stream_.reset();
    int rc = 0;
    // Closed by hand: a store that is not written back whole is a failure.
    if (store_ != nullptr && IfsClose(store_.release(), nullptr) != 0) rc = -1;
    config_.reset();
    return rc;
}

int OpenStoredJob(const ScoringSettings& settings, const JobOpening& how, StoredJob* job) {
    if (settings.database_code != 0) return settings.database_code;
    if (const int rc = job->db.Open(settings.database, how.codes); rc != 0) return rc;
    if (how.term_set_code != 0) {
        if (const int rc = job->db.OpenTermSet(how.term_set_code); rc != 0) return rc;
    }
    job->arrays.resize(how.arrays.size());
    // Holds addresses of the elements of job->arrays, which is why the resize comes first; growing
    // the vector later would leave them dangling.
    std::vector<IfsArrayPtr*> out;
    for (IfsArrayPtr& a : job->arrays)
        out.push_back(&a);
    if (const int rc = job->db.OpenArrays(how.arrays, out); rc != 0) return rc;
    struct Size {
        const char* name;
        std::int32_t* out;
    };
    const Size sizes[] = {{"area", &job->areas},
                          {"term", &job->term_capacity},
                          {"url", &job->url_size},
                          {"method", &job->methods},
                          {"query", &job->queries}};
    // Takes the first three sizes or all five, so "method" and "query" must stay last in the
    // table.
    for (const Size& s : std::span(sizes).first(how.methods_and_queries ? 5 : 3)) {
        if (const int rc = ReadSetSize(job->db.Stream(), s.name, s.out); rc != 0) return rc;
    }
    // A damaged count reads no further than the slots.
    job->documents = std::clamp(ReadScalar(job->Array(how.doccount)), 0, job->url_size - 1);
    // Terms may fill their set, while documents stop one short of theirs: a capacity of 50 allows
    // 50 terms, but a url size of 50 at most 49 documents.
    job->terms = std::clamp(ReadScalar(job->Array(how.termcount)), 0, job->term_capacity);
    // Comes last because it needs the clamped document count to know how many marks to take.
    return job->deleted.Read(job->Array(how.urlsdeleted), job->documents) == 0
               ? 0
               : how.deleted_unreadable;
}

int ReadWholeArray(IfsArray* array, std::vector<std::int32_t>* out) {
    if (array == nullptr || out == nullptr || ArrayRowWords(array) == 0) return -1;
    const std::uint32_t n = array->Count();
    // An empty array is an error here, and the upper limit is tested before the buffer is made, so
    // a damaged count cannot ask for a huge one.
    if (n == 0 || n > kMaxRowWords) return -1;
    std::vector<std::uint32_t> words(n, 0);
    if (const int rc = IfsArrayAll(array, 1, words.data(), words.size()); rc != 0) return rc;
    out->assign(words.begin(), words.end());
    return 0;
}

int WriteWholeArray(IfsArray* array, const std::vector<std::int32_t>& values) {
    // The values must cover the array exactly, so callers pass back a vector of the size
    // ReadWholeArray gave them.
    if (array == nullptr || values.size() != array->Count()) return -1;
    std::vector<std::uint32_t> words(values.begin(), values.end());
    return IfsArrayAll(array, 0, words.data(), words.size());
}

int DeletedMarks::Read(IfsArray* urlsdeleted, std::int32_t documents) {
    // Cleared first, so a failed read leaves no marks of an earlier one.
    marks_.clear();
    std::vector<std::int32_t> whole;
    if (ReadWholeArray(urlsdeleted, &whole) != 0) return -1;
    // A row's first word marks its document.
    const std::uint32_t row_words = ArrayRowWords(urlsdeleted);
    for (std::int32_t d = 1; d <= documents; ++d) {
        const std::uint64_t at = (static_cast<std::uint64_t>(d) - 1) * row_words;
        // Document d lands at index d - 1: with rows of 2 words, document 3 takes word 4. A
        // document beyond the end of the array counts as not deleted.
        marks_.push_back(at < whole.size() ? whole[static_cast<std::size_t>(at)] : 0);
    }
    return 0;
}

}  // namespace search
