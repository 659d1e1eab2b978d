/*
 * Checks the settings accessors against a table of stored texts and against missing sources. Each
 * table row gets its own specification, with the key planted under its section and a decoy in the
 * others; the row's accessor is then run twice, first on the current specification and then on an
 * installed snapshot after that specification is freed. The current specification and the
 * installed snapshot are state shared by the whole process, so both tests must leave the two
 * empty. A second test covers what accessors return, and what they leave in their outputs, when
 * there is no specification or one section is missing.
 */
#include "search/spec/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/storage/key_set.h"
#include "search/spec/user_spec.h"

namespace search {
namespace {

using Section = SettingsSection;

// Maps a section to the key set that holds it in this specification. The set still belongs to the
// specification, and the result can be null if that member was cleared.
KeySet* SetOf(UserSpec* spec, Section s) {
    switch (s) {
        case Section::kLimitValues:
            return spec->limit_values;
        case Section::kFilterValues:
            return spec->filter_values;
        case Section::kNetworkValues:
            return spec->network_values;
        case Section::kNetworkStrings:
            return spec->network_strings;
        case Section::kApplicationValues:
            return spec->application_values;
        case Section::kApplicationStrings:
            return spec->application_strings;
    }
    return nullptr;
}

// What an accessor gave: its result and the value it reported.
struct Got {
    // Not explicit on purpose: a table entry such as {3} converts to result 3, value 0 and empty
    // text, so rows spell out only what differs.
    Got(int r, double v = 0, std::string t = "") : result(r), value(v), text(std::move(t)) {}
    int result = 0;
    double value = 0;
    std::string text;
    // Result and text must match exactly; only the value has a tolerance, since it may be a parsed
    // fraction such as 1.25.
    bool operator==(const Got& o) const {
        return result == o.result && std::fabs(value - o.value) < 1e-9 && text == o.text;
    }
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as Got for failures to print readable fields.
void PrintTo(const Got& g, std::ostream* os) {
    *os << "{" << g.result << ", " << g.value << ", \"" << g.text << "\"}";
}

using Accessor = std::function<Got()>;

// For accessors that return the setting itself: the number lands in result and value stays 0.
// Nothing is read until the returned function is called, so the table can be built before a
// specification exists.
Accessor Value(int (*f)()) {
    return [f] { return Got{f(), 0, ""}; };
}
Accessor Text(int (*f)(char*, int)) {
    return [f] {
        // The filler exposes an accessor that reports success without writing. On a negative
        // result the buffer is ignored and the text counts as empty.
        char buf[64] = "untouched";
        const int r = f(buf, sizeof buf);
        return Got{r, 0, r >= 0 ? buf : ""};
    };
}
Accessor Status(int (*f)(int*)) {
    return [f] {
        // 99 is expected by no row, so an output the accessor leaves unwritten makes the
        // comparison fail.
        int v = 99;
        const int r = f(&v);
        return Got{r, static_cast<double>(v), ""};
    };
}
Accessor Sdvsm() {
    return [] {
        double v = 99;
        const int r = GetStandardDeviationVSMSetting(&v);
        return Got{r, v, ""};
    };
}
// The three URL thresholds, one at a time.
Accessor Url(int which) {
    // The index is captured by value because the function runs after this call has returned. All
    // three outputs are fetched each time and one is compared.
    return [which] {
        int v[3] = {99, 99, 99};
        const int r = GetUrlThresholdSettings(&v[0], &v[1], &v[2]);
        return Got{r, static_cast<double>(v[which]), ""};
    };
}

// An empty stored text differs from an absent key: StandardDeviationVSM gives {0, 0.0} for the
// first and {-1, 0.0} for the second.
struct Row {
    const char* key;
    Section section;
    const char* stored;  // nullptr: the key is absent
    Accessor get;
    Got want;
};

TEST(Settings, EveryAccessorReadsItsKeyWithItsRule) {
    const Section L = Section::kLimitValues, F = Section::kFilterValues,
                  N = Section::kNetworkValues, NS = Section::kNetworkStrings,
                  A = Section::kApplicationValues, AS = Section::kApplicationStrings;
    // Rows for one key probe the edges of its rule. URLCountThreshold keeps 0 and 1000 but turns
    // 1001 into 100; Threshold gives 12 for both "0" and an absent key, yet keeps 5;
    // RelevanceFeedback "-1" fails with -1 in both result and output.
    const std::vector<Row> rows = {
        {"Persistence", L, "3", Value(GetPersistenceSetting), {3}},
        {"Persistence", L, nullptr, Value(GetPersistenceSetting), {0}},
        {"LimitDownloadTime", L, "1", Value(GetLimitDownloadTimeSetting), {1}},
        {"DownloadTimeLimit", L, "15", Value(GetDownloadTimeLimitSetting), {15}},
        {"SizeLimitPerQuery", L, "250", Value(GetSizeLimitPerQuerySetting), {250}},
        {"AlertSize", L, "-4", Value(GetAlertSizeSetting), {-4}},
        {"MaxPageSize", F, "500", Value(GetMaxPageSizeSetting), {500}},
        {"MinPageSize", F, "2", Value(GetMinPageSizeSetting), {2}},
        {"BegDate", F, "01/02/2026", Text(GetBegDateSetting), {10, 0, "01/02/2026"}},
        {"BegDate", F, nullptr, Text(GetBegDateSetting), {-1}},
        {"DateChoice", F, "2", Value(GetDateChoiceSetting), {2}},
        {"NetworkTimeout", N, "20", Value(GetNetworkTimeoutSetting), {20}},
        {"MaxConnections", N, "4", Value(GetMaxConnectionsSetting), {4}},
        {"ConnectNetwork", N, "1", Value(GetConnectNetworkSetting), {1}},
        {"ConnectDialup", N, "0", Value(GetConnectDialupSetting), {0}},
        {"UseProxy", N, "1", Value(GetUseProxySetting), {1}},
        {"PortNumber", N, "8080", Value(GetPortNumberSetting), {8080}},
        {"Login", NS, "me", Text(GetLoginSetting), {2, 0, "me"}},
        {"Password", NS, "pw", Text(GetPasswordSetting), {2, 0, "pw"}},
        {"MyDialup", NS, "Home", Text(GetMyDialupSetting), {4, 0, "Home"}},
        {"ProxyServer", NS, "proxy.local", Text(GetProxyServerSetting), {11, 0, "proxy.local"}},
        {"ProxyIPAddress", NS, "127.0.0.1", Text(GetProxyIPAddressSetting), {9, 0, "127.0.0.1"}},
        {"ProxyLogin", NS, "pl", Text(GetProxyLoginSetting), {2, 0, "pl"}},
        {"ProxyPassword", NS, "pp", Text(GetProxyPasswordSetting), {2, 0, "pp"}},
        {"NotifyQueryCompletion", A, "1", Value(GetNotifyQueryCompletionSetting), {1}},
        {"SearchSpeed", A, "2", Value(GetSearchSpeedSetting), {2}},
        {"MaximumDBSize", A, "500000", Status(GetMaximumDBSizeSetting), {0, 500000}},
        {"MaximumDBSize", A, nullptr, Status(GetMaximumDBSizeSetting), {0, 0}},
        {"MultipleMethods", A, "1", Status(GetMultipleMethodsSetting), {0, 1}},
        {"MultipleMethods", A, "2", Status(GetMultipleMethodsSetting), {0, 0}},
        {"RelevanceFeedback", A, "2", Status(GetRelevanceFeedbackSetting), {0, 2}},
        {"RelevanceFeedback", A, "-1", Status(GetRelevanceFeedbackSetting), {-1, -1}},
        {"MethodSelection", A, "3", Status(GetMethodSelectionSetting), {0, 3}},
        {"MethodSelection", A, "6", Status(GetMethodSelectionSetting), {0, 1}},
        {"MethodSelection", A, "0", Status(GetMethodSelectionSetting), {0, 1}},
        {"MethodSelection", A, nullptr, Status(GetMethodSelectionSetting), {0, 1}},
        {"QueryFormat", A, "1", Status(GetQueryFormatSetting), {0, 1}},
        {"QueryFormat", A, nullptr, Status(GetQueryFormatSetting), {0, 0}},
        {"Threshold", A, "0", Status(GetThresholdSetting), {0, 12}},
        {"Threshold", A, "5", Status(GetThresholdSetting), {0, 5}},
        {"Threshold", A, nullptr, Status(GetThresholdSetting), {0, 12}},
        {"StandardDeviationVSM", A, "1.25", Sdvsm(), {0, 1.25}},
        {"StandardDeviationVSM", A, "-2.5", Sdvsm(), {0, 2.5}},
        {"StandardDeviationVSM", A, "12", Sdvsm(), {0, 12.0}},
        {"StandardDeviationVSM", A, "", Sdvsm(), {0, 0.0}},
        {"StandardDeviationVSM", A, nullptr, Sdvsm(), {-1, 0.0}},
        {"URLByteThreshold", A, "4096", Url(0), {0, 4096}},
        {"URLByteThreshold", A, "-1", Url(0), {0, 0x100000}},
        {"URLCountThreshold", A, "1001", Url(1), {0, 100}},
        {"URLCountThreshold", A, "1000", Url(1), {0, 1000}},
        {"URLCountThreshold", A, "0", Url(1), {0, 0}},
        {"URLMinMemory", A, "-5", Url(2), {0, 0xA00000}},
        {"URLMinMemory", A, "65536", Url(2), {0, 65536}},
        {"WeightMethod", A, "1", Status(GetWeightMethodSetting), {0, 1}},
        {"WeightMethod", A, "-1", Status(GetWeightMethodSetting), {0, 0}},
        {"WeightSource", A, "5", Status(GetWeightSourceSetting), {0, 0}},
        {"WeightSource", A, "1", Status(GetWeightSourceSetting), {0, 1}},
        {"NearDistance", A, "4", Value(GetNearDistanceSetting), {4}},
        {"NearDistance", A, "0", Value(GetNearDistanceSetting), {10}},
        {"BeforeDistance", A, nullptr, Value(GetBeforeDistanceSetting), {10}},
        {"AfterDistance", A, "7", Value(GetAfterDistanceSetting), {7}},
        {"CurrentDirectory", AS, "C:\\work", Text(GetCurrentDirectorySetting), {7, 0, "C:\\work"}},
        {"CurrentBrowser", AS, "browser", Text(GetCurrentBrowserSetting), {7, 0, "browser"}},
        {"DatabaseName", AS, "results", Text(GetDatabaseNameSetting), {0, 0, "results"}},
        {"DatabaseName", AS, nullptr, Text(GetDatabaseNameSetting), {0, 0, ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " = " + (row.stored ? row.stored : "(absent)"));
        UserSpec* spec = UserSpecNew(nullptr);
        ASSERT_NE(spec, nullptr);
        // The same key in every other section must not be read.
        for (int s = 0; s < kSettingsSections; ++s) {
            const auto section = static_cast<Section>(s);
            // 31 is in no expected result, so a numeric accessor that looks in the wrong section
            // and returns what it finds there fails its row.
            if (section != row.section) SpecAddKey(SetOf(spec, section), row.key, "31");
        }
        if (row.stored) {
            ASSERT_NE(SpecAddKey(SetOf(spec, row.section), row.key, row.stored), 0u);
        }
        SetCurrentUserSpec(spec);
        EXPECT_EQ(row.get(), row.want) << "live";
        // The worker's snapshot reads the same, with the specification gone.
        UserSettingsInstall(UserSettingsTake(spec));
        UserSpecFree(spec);
        // Freeing the current specification must also clear the current pointer; the read that
        // follows can then be answered only by the snapshot.
        EXPECT_EQ(CurrentUserSpec(), nullptr);
        EXPECT_EQ(row.get(), row.want) << "snapshot";
        // Removed before the next row, whose live read must come from its own specification.
        UserSettingsInstall(nullptr);
    }
}

TEST(Settings, NoSpecificationOrSectionGivesTheCodesAndKeepsPresets) {
    // Both sources must be empty at the start, or the codes below would be hidden by leftover
    // settings.
    ASSERT_EQ(CurrentUserSpec(), nullptr);
    ASSERT_EQ(UserSettingsInstalled(), nullptr);
    char buf[8];
    EXPECT_EQ(GetMaxConnectionsSetting(), -1);
    EXPECT_EQ(GetNearDistanceSetting(), -1);
    EXPECT_EQ(GetProxyServerSetting(buf, sizeof buf), -1);
    EXPECT_EQ(GetStopWordList(), nullptr);
    EXPECT_EQ(GetUserQueryStringList(), nullptr);
    int v = 99;
    EXPECT_EQ(GetMaximumDBSizeSetting(&v), kSettingsNoSpec);
    EXPECT_EQ(v, 0);
    v = 99;
    EXPECT_EQ(GetMethodSelectionSetting(&v), kSettingsNoSpec);
    // Presets are written even on failure and differ by accessor: 0 for MaximumDBSize, 1 here, -1
    // for QueryFormat.
    EXPECT_EQ(v, 1);
    v = 99;
    EXPECT_EQ(GetQueryFormatSetting(&v), kSettingsNoSpec);
    EXPECT_EQ(v, -1);
    v = 99;
    EXPECT_EQ(GetThresholdSetting(&v), kSettingsNoSpec);
    EXPECT_EQ(v, 99);  // no preset
    double d = 5;
    EXPECT_EQ(GetStandardDeviationVSMSetting(&d), kSettingsNoSpec);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(GetDatabaseNameSetting(buf, sizeof buf), kSettingsNoSpec);

    // A specification whose Application Values set is missing.
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    // The set is closed first and its pointer cleared next, so neither the accessors nor
    // UserSpecFree meets a closed set.
    EXPECT_EQ(KeySetClose(spec->application_values, nullptr), 0);
    spec->application_values = nullptr;
    SetCurrentUserSpec(spec);
    // Both lists are members of their own, so losing the Application Values set does not affect
    // them.
    EXPECT_EQ(GetStopWordList(), spec->exclude_list);
    EXPECT_EQ(GetUserQueryStringList(), spec->user_query_strings);
    v = 99;
    EXPECT_EQ(GetMultipleMethodsSetting(&v), kSettingsNoSection);
    EXPECT_EQ(v, 0);
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(GetUrlThresholdSettings(&a, &b, &c), kSettingsNoSection);
    // The same missing section shows as plain -1 here, because this accessor has no separate
    // status to return.
    EXPECT_EQ(GetSearchSpeedSetting(), -1);
    EXPECT_EQ(GetMaxConnectionsSetting(), 0);  // another section, key absent
    // The snapshot remembers the section as missing.
    UserSettingsInstall(UserSettingsTake(spec));
    EXPECT_EQ(GetMultipleMethodsSetting(&v), kSettingsNoSection);
    UserSettingsInstall(nullptr);
    UserSpecFree(spec);
    EXPECT_EQ(CurrentUserSpec(), nullptr);
}

}  // namespace
}  // namespace search
