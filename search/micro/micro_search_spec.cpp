// The micro search's inputs taken from a user specification and the
// settings (kept apart from micro_search.cpp so that programs that give the
// inputs themselves need no user specification code).
#include <cstring>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/support/file_helpers.h"
#include "search/micro/feedback_terms.h"
#include "search/micro/micro_search.h"
#include "search/spec/engine_query.h"
#include "search/spec/settings.h"
#include "search/spec/user_spec.h"

namespace search {
namespace {

// The live keys of a specification key set, in record order ('*' marks a
// deleted key).
std::vector<std::string> LiveKeys(KeySet* set) {
    std::vector<std::string> keys;
    if (set == nullptr) return keys;
    std::string k;
    for (std::uint32_t n = 1; KeySetKeyText(set, n, &k); ++n) {
        while (!k.empty() && k.back() == '\0')
            k.pop_back();
        if (!k.empty() && k[0] != '*') keys.push_back(std::move(k));
    }
    return keys;
}

std::vector<std::string> RecordTexts(RecList* list) {
    std::vector<std::string> texts;
    if (list == nullptr || RecListCount(list) == 0 || RecListRewind(list) != 0) return texts;
    for (std::uint32_t i = 0; i < RecListCount(list); ++i) {
        if (i > 0 && RecListForward(list, 1) != 0) break;
        int len = 0;
        const std::uint8_t* data = RecListGet(list, &len, nullptr, 0);
        if (data == nullptr) break;
        std::string t(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
        const std::size_t nul = t.find('\0');
        if (nul != std::string::npos) t.resize(nul);
        texts.push_back(std::move(t));
    }
    return texts;
}

// With RelevanceFeedback 1 the query model searches with the words of the
// documents the user marked: collected here, before set-up takes the micro
// search's lock, since the collection reads through its query handle set.
void CollectSpecFeedback(UserSpec* spec, MicroSearchInput* input) {
    if (input->query.relevance_feedback != 1) return;
    FeedbackTerms& f = input->query.feedback;
    f = FeedbackTerms{};
    f.collected = true;
    f.code = CollectFeedbackTermsOfDatabase(spec, &f.blocks);
}

}  // namespace

int CollectFeedbackTermsOfDatabase(UserSpec* spec, std::vector<std::vector<std::string>>* lists) {
    if (lists == nullptr) return kFeedbackTermsNoUrlSet;
    lists->clear();
    if (spec == nullptr) return kFeedbackTermsNoUserSpec;
    KeySet* marked = UserSpecGetFeedbackDocNumbers(spec);
    if (marked == nullptr) return kFeedbackTermsNoNumbers;
    char name[1024] = {};
    if (GetDatabaseNameSetting(name, static_cast<int>(sizeof name)) != 0) {
        return kFeedbackTermsNoName;
    }
    if (name[0] == '\0' || OpenQueryDatabase(name) != 0) {
        CloseQueryDatabase();
        return kFeedbackTermsNoDatabase;
    }
    const int rc =
        CollectFeedbackTerms(LiveKeys(marked), LiveKeys(UserSpecGetExcludeList(spec)), lists);
    CloseQueryDatabase();
    return rc;
}

int MicroSearchInputFromSpec(UserSpec* spec, RecList* query_strings, MicroSearchInput* input) {
    if (spec == nullptr || input == nullptr) return -1;
    *input = MicroSearchInput{};
    QueryModelInput& q = input->query;
    RecList* strings = query_strings != nullptr ? query_strings : UserSpecGetUserQueryStrings(spec);
    q.has_query_strings = strings != nullptr;
    q.query_strings = RecordTexts(strings);
    int feedback = 0, selection = 1, format = 0, threshold = 12, weight_method = 0;
    // The first getter that fails ends the load with its code: 1530, 1531,
    // or -1 for a negative RelevanceFeedback.
    for (int code : {GetRelevanceFeedbackSetting(&feedback), GetMethodSelectionSetting(&selection),
                     GetQueryFormatSetting(&format)}) {
        if (code != 0 && q.settings_code == 0) q.settings_code = code;
    }
    q.relevance_feedback = feedback;
    q.method_selection = selection;
    q.query_format = format;
    GetThresholdSetting(&threshold);
    GetWeightMethodSetting(&weight_method);
    q.threshold = threshold;
    q.weight_method = weight_method;
    q.near_distance = GetNearDistanceSetting();
    q.before_distance = GetBeforeDistanceSetting();
    q.after_distance = GetAfterDistanceSetting();
    KeySet* weighted = UserSpecGetWeightedTerms(spec);
    q.has_user_spec = true;
    q.has_weighted_set = weighted != nullptr;
    for (const std::string& k : LiveKeys(weighted))
        q.weighted_terms.push_back({k, GetSpecValue(weighted, k.c_str())});
    // The Exclude List is copied here, once: indexing never reads the
    // specification again.
    input->exclude_words = LiveKeys(UserSpecGetExcludeList(spec));
    std::vector<int> numbers;
    int count = 0;
    input->has_selected_engines = GetSelectedEngineNumbers(spec, &numbers, &count) == 0;
    input->selected_engines.assign(numbers.begin(), numbers.end());
    int db_size = 0;
    input->maximum_db_size_code = GetMaximumDBSizeSetting(&db_size);
    input->url_thresholds_code = GetUrlThresholdSettings(
        &input->url_byte_threshold, &input->url_count_threshold, &input->url_min_memory);
    double sdvsm = 0;
    GetStandardDeviationVSMSetting(&sdvsm);
    input->standard_deviation_vsm = sdvsm;
    return 0;
}

int InitializeMicroSearch(const char* name, RecList* query_strings, int /*reserved*/,
                          std::int32_t* method, UserSpec* spec) {
    MicroSearchInput input;
    if (spec == nullptr) {
        // Nothing to take the query, weighted terms or engines from.
        input.query.has_user_spec = false;
        input.has_selected_engines = false;
        input.query.has_query_strings = query_strings != nullptr;
    } else {
        MicroSearchInputFromSpec(spec, query_strings, &input);
        CollectSpecFeedback(spec, &input);
    }
    return InitializeMicroSearchWith(name, input, method);
}

int RerunMicroSearch(const char* old_name, const char* new_name) {
    if (old_name == nullptr || new_name == nullptr) return kRerunNoName;
    if (SameResultDatabase(old_name, new_name)) return kRerunSameName;
    std::vector<char> spc(std::strlen(new_name) + 8, '\0');
    std::memcpy(spc.data(), new_name, std::strlen(new_name));
    if (ReplaceFileExt(spc.data(), spc.size(), ".spc") != 0) return kRerunNoSpec;
    // Loading makes the new user specification current; the caller's is
    // current again when the re-run ends.
    UserSpec* const callers = CurrentUserSpec();
    UserSpecPtr spec(LoadUserSpecifications(spc.data()));
    if (spec == nullptr) return kRerunNoSpec;
    MicroSearchInput input;
    MicroSearchInputFromSpec(spec.get(), nullptr, &input);
    CollectSpecFeedback(spec.get(), &input);
    const int rc = RerunMicroSearchWith(old_name, new_name, input);
    spec.reset();
    SetCurrentUserSpec(callers);
    return rc;
}

}  // namespace search
