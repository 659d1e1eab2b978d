/*
 * Reads named user settings from six key/value sections, taken from an installed snapshot or, when
 * there is none, from the current user spec. The setting getters pass a section and key to
 * ReadSetting, which alone picks the source; an installed snapshot hides the spec even for keys it
 * lacks. Value and text getters fold a failed read into -1, while status getters return the status
 * and write through a pointer. UserSettingsTake copies a spec into a snapshot and
 * UserSettingsInstall puts it in use, so later changes to the spec stay unseen until that is
 * repeated. The two list getters at the end bypass the snapshot.
 */
#include "search/spec/settings.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "foundation/storage/key_set.h"
#include "foundation/storage/rec_list.h"
#include "foundation/support/number_text.h"
#include "search/spec/spec_sets.h"
#include "search/spec/user_spec.h"

namespace search {

namespace {

// Guards only the pointer. The settings behind it are const, so readers use their copy of the
// pointer after the lock is released.
std::mutex g_snapshot_mutex;
std::shared_ptr<const UserSettings> g_snapshot;

// The result is null when the spec lacks the section's set, so callers must test it.
SpecValueSet* SectionSet(UserSpec* spec, SettingsSection s) {
    switch (s) {
        case SettingsSection::kLimitValues:
            return spec->limit_values;
        case SettingsSection::kFilterValues:
            return spec->filter_values;
        case SettingsSection::kNetworkValues:
            return spec->network_values;
        case SettingsSection::kNetworkStrings:
            return spec->network_strings;
        case SettingsSection::kApplicationValues:
            return spec->application_values;
        case SettingsSection::kApplicationStrings:
            return spec->application_strings;
    }
    return nullptr;
}

// One setting as read: the status (0, 1530, 1531), whether the key exists
// and its text.
struct Read {
    // A missing key is not an error: status stays 0 and found stays false, which leaves the
    // default to each getter.
    int status = 0;
    bool found = false;
    std::string text;
};

Read ReadSetting(SettingsSection section, const char* key) {
    Read r;
    const int s = static_cast<int>(section);
    // The local shared_ptr keeps this snapshot alive for the whole read, even if another thread
    // installs a new one meanwhile.
    if (std::shared_ptr<const UserSettings> snap = UserSettingsInstalled()) {
        if (!snap->present[s]) {
            r.status = kSettingsNoSection;
            return r;
        }
        auto it = snap->values[s].find(key);
        if (it != snap->values[s].end()) {
            r.found = true;
            r.text = it->second;
        }
        return r;
    }
    UserSpec* spec = CurrentUserSpec();
    if (!spec) {
        r.status = kSettingsNoSpec;
        return r;
    }
    SpecValueSet* set = SectionSet(spec, section);
    if (!set) {
        r.status = kSettingsNoSection;
        return r;
    }
    char buffer[kSpecStringSize];
    // A negative result counts as an absent key, not as a failed read.
    const int n = GetSpecString(set, key, buffer, sizeof buffer);
    if (n >= 0) {
        r.found = true;
        r.text = buffer;
    }
    return r;
}

// The stored text as GetSpecValue reads it: 0 when absent.
int IntOf(const Read& r) {
    if (!r.found) return 0;
    const char* p = r.text.c_str();
    return TextToInt(&p, 0);
}

// An absent key gives 0; -1 stands for a missing spec or section, but a stored -1 looks the same
// to the caller.
int ValueForm(SettingsSection section, const char* key) {
    const Read r = ReadSetting(section, key);
    return r.status != 0 ? -1 : IntOf(r);
}

// Returns the text length without the terminator. An absent key gives -1 here, not an empty text,
// and leaves the buffer untouched.
int TextForm(SettingsSection section, const char* key, char* buffer, int size) {
    if (!buffer || size < 1) return -1;
    const Read r = ReadSetting(section, key);
    if (r.status != 0 || !r.found) return -1;
    // A result equal to size tells the caller the text was cut: "abcdef" with size 4 stores "abc"
    // and returns 4, while "abc" fits and returns 3.
    if (static_cast<int>(r.text.size()) >= size) {
        std::memcpy(buffer, r.text.data(), static_cast<std::size_t>(size - 1));
        buffer[size - 1] = '\0';
        return size;
    }
    std::memcpy(buffer, r.text.c_str(), r.text.size() + 1);
    return static_cast<int>(r.text.size());
}

// Status form over Application Values: preset first, then the checks, then
// the key's rule.
template <typename Rule>
int StatusForm(const char* key, int* value, bool preset, int preset_value, Rule rule) {
    // With preset, a failed read leaves the preset value in place; without it, the caller's own
    // value survives. An absent key is no failure: the rule then receives 0 and decides the
    // default.
    if (!value) return -1;
    if (preset) *value = preset_value;
    const Read r = ReadSetting(SettingsSection::kApplicationValues, key);
    if (r.status != 0) return r.status;
    *value = rule(IntOf(r));
    return 0;
}

int Same(int v) {
    return v;
}
// Only an exact 1 counts as set; a stored 2 gives 0.
int ZeroOrOne(int v) {
    return v == 1 ? 1 : 0;
}
// An absent key arrives as 0 and so becomes 10; a stored 3 stays 3.
int Distance(int v) {
    return v < 1 ? 10 : v;
}

// Both bounds are allowed. A value outside them becomes the fallback, not the nearer bound: 1500
// with bounds 0 and 1000 and fallback 100 gives 100.
int Clamp(int v, int low, int high, int fallback) {
    return v < low || v > high ? fallback : v;
}

}  // namespace

std::shared_ptr<const UserSettings> UserSettingsTake(UserSpec* spec) {
    if (!spec) return nullptr;
    auto settings = std::make_shared<UserSettings>();
    // The index is cast to SettingsSection, and ReadSetting casts back to index the same arrays,
    // so the enumerators must run from 0 to kSettingsSections - 1.
    for (int s = 0; s < kSettingsSections; ++s) {
        SpecValueSet* set = SectionSet(spec, static_cast<SettingsSection>(s));
        // A section skipped here is not marked present, so its keys later read as
        // kSettingsNoSection rather than as absent.
        if (!set || !set->list) continue;
        settings->present[s] = true;
        // Entries are numbered from 1, so the count itself is the last valid number.
        for (std::uint32_t n = 1; n <= KeySetCount(set); ++n) {
            const std::string key = KeySetKeyText(set, n);
            // Entries with an empty key, or with the leading '*' that marks deleted Engine List
            // entries, stay out of the snapshot.
            if (key.empty() || key[0] == '*') continue;
            char buffer[kSpecStringSize];
            // Looked up by key with the same buffer size as the live path in ReadSetting, so both
            // sources give the same text. An entry that cannot be read is left out and reads as
            // absent.
            if (GetSpecString(set, key.c_str(), buffer, sizeof buffer) >= 0)
                settings->values[s][key] = buffer;
        }
    }
    return settings;
}

// Installing null removes the snapshot and sends the getters back to the current spec.
void UserSettingsInstall(std::shared_ptr<const UserSettings> settings) {
    std::lock_guard<std::mutex> lock(g_snapshot_mutex);
    g_snapshot = std::move(settings);
}

std::shared_ptr<const UserSettings> UserSettingsInstalled() {
    std::lock_guard<std::mutex> lock(g_snapshot_mutex);
    return g_snapshot;
}

// ---- Value form ---------------------------------------------------------------

#define PEL_INT_SETTING(name, section, key)              \
    int name() {                                         \
        return ValueForm(SettingsSection::section, key); \
    }
#define PEL_TEXT_SETTING(name, section, key)                          \
    int name(char* buffer, int size) {                                \
        return TextForm(SettingsSection::section, key, buffer, size); \
    }

// These numbers come back as stored, without a range check.
PEL_INT_SETTING(GetPersistenceSetting, kLimitValues, "Persistence")
PEL_INT_SETTING(GetLimitDownloadTimeSetting, kLimitValues, "LimitDownloadTime")
PEL_INT_SETTING(GetDownloadTimeLimitSetting, kLimitValues, "DownloadTimeLimit")
PEL_INT_SETTING(GetSizeLimitPerQuerySetting, kLimitValues, "SizeLimitPerQuery")
PEL_INT_SETTING(GetAlertSizeSetting, kLimitValues, "AlertSize")
PEL_INT_SETTING(GetMaxPageSizeSetting, kFilterValues, "MaxPageSize")
PEL_INT_SETTING(GetMinPageSizeSetting, kFilterValues, "MinPageSize")
PEL_TEXT_SETTING(GetBegDateSetting, kFilterValues, "BegDate")
PEL_INT_SETTING(GetDateChoiceSetting, kFilterValues, "DateChoice")
PEL_INT_SETTING(GetNetworkTimeoutSetting, kNetworkValues, "NetworkTimeout")
PEL_INT_SETTING(GetMaxConnectionsSetting, kNetworkValues, "MaxConnections")
PEL_INT_SETTING(GetConnectNetworkSetting, kNetworkValues, "ConnectNetwork")
PEL_INT_SETTING(GetConnectDialupSetting, kNetworkValues, "ConnectDialup")
PEL_INT_SETTING(GetUseProxySetting, kNetworkValues, "UseProxy")
PEL_INT_SETTING(GetPortNumberSetting, kNetworkValues, "PortNumber")
PEL_TEXT_SETTING(GetLoginSetting, kNetworkStrings, "Login")
PEL_TEXT_SETTING(GetPasswordSetting, kNetworkStrings, "Password")
PEL_TEXT_SETTING(GetMyDialupSetting, kNetworkStrings, "MyDialup")
PEL_TEXT_SETTING(GetProxyServerSetting, kNetworkStrings, "ProxyServer")
PEL_TEXT_SETTING(GetProxyIPAddressSetting, kNetworkStrings, "ProxyIPAddress")
PEL_TEXT_SETTING(GetProxyLoginSetting, kNetworkStrings, "ProxyLogin")
PEL_TEXT_SETTING(GetProxyPasswordSetting, kNetworkStrings, "ProxyPassword")
PEL_INT_SETTING(GetNotifyQueryCompletionSetting, kApplicationValues, "NotifyQueryCompletion")
PEL_INT_SETTING(GetSearchSpeedSetting, kApplicationValues, "SearchSpeed")
PEL_TEXT_SETTING(GetCurrentDirectorySetting, kApplicationStrings, "CurrentDirectory")
PEL_TEXT_SETTING(GetCurrentBrowserSetting, kApplicationStrings, "CurrentBrowser")

#undef PEL_INT_SETTING
#undef PEL_TEXT_SETTING

int GetNearDistanceSetting() {
    // Distance never gives less than 1, so -1 from this getter can only mean a failed read.
    const Read r = ReadSetting(SettingsSection::kApplicationValues, "NearDistance");
    return r.status ? -1 : Distance(IntOf(r));
}

int GetBeforeDistanceSetting() {
    const Read r = ReadSetting(SettingsSection::kApplicationValues, "BeforeDistance");
    return r.status ? -1 : Distance(IntOf(r));
}

int GetAfterDistanceSetting() {
    const Read r = ReadSetting(SettingsSection::kApplicationValues, "AfterDistance");
    return r.status ? -1 : Distance(IntOf(r));
}

// ---- Status form --------------------------------------------------------------

int GetMaximumDBSizeSetting(int* value) {
    return StatusForm("MaximumDBSize", value, true, 0, Same);
}

int GetMultipleMethodsSetting(int* value) {
    return StatusForm("MultipleMethods", value, true, 0, ZeroOrOne);
}

// A negative stored number is reported as -1, but *value still holds that number.
int GetRelevanceFeedbackSetting(int* value) {
    const int r = StatusForm("RelevanceFeedback", value, true, 0, Same);
    if (r == 0 && *value < 0) return -1;
    return r;
}

int GetMethodSelectionSetting(int* value) {
    return StatusForm("MethodSelection", value, true, 1,
                      [](int v) { return v >= 1 && v <= 5 ? v : 1; });
}

// The preset -1 remains only when the read fails; an absent key gives 0.
int GetQueryFormatSetting(int* value) {
    return StatusForm("QueryFormat", value, true, -1, Same);
}

// An absent, zero or negative threshold becomes 12. There is no preset, so a failed read leaves
// *value as it was.
int GetThresholdSetting(int* value) {
    return StatusForm("Threshold", value, false, 0, [](int v) { return v < 1 ? 12 : v; });
}

int GetWeightMethodSetting(int* value) {
    return StatusForm("WeightMethod", value, false, 0, ZeroOrOne);
}

int GetWeightSourceSetting(int* value) {
    return StatusForm("WeightSource", value, false, 0, ZeroOrOne);
}

// Unlike the other status getters, an absent key is an error here: -1, with *value at 0.0.
int GetStandardDeviationVSMSetting(double* value) {
    if (!value) return -1;
    *value = 0.0;
    const Read r = ReadSetting(SettingsSection::kApplicationValues, "StandardDeviationVSM");
    if (r.status != 0) return r.status;
    if (!r.found) return -1;
    // Read as the application stores it: digits only, so a sign or a stray
    // character is skipped rather than refused.
    const std::string text = r.text.substr(0, 127);
    // "12.5" builds 1, then 12, then adds 5 x 0.1 to reach 12.5; "-0.25" gives 0.25.
    double v = 0.0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != '.'; ++i)
        if (text[i] >= '0' && text[i] <= '9') v = v * 10.0 + (text[i] - '0');
    double scale = 0.1;
    // The first step skips the decimal point. Without a point, i is already at the end and the
    // loop does not run.
    for (++i; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            v += (text[i] - '0') * scale;
            scale /= 10.0;
        }
    }
    *value = v;
    return 0;
}

// Each number falls back on its own when out of range. 0 lies inside all three ranges, so an
// absent key gives 0, not the fallback.
int GetUrlThresholdSettings(int* byte_threshold, int* count_threshold, int* min_memory) {
    if (!byte_threshold || !count_threshold || !min_memory) return -1;
    const Read bytes = ReadSetting(SettingsSection::kApplicationValues, "URLByteThreshold");
    if (bytes.status != 0) return bytes.status;
    const Read count = ReadSetting(SettingsSection::kApplicationValues, "URLCountThreshold");
    const Read memory = ReadSetting(SettingsSection::kApplicationValues, "URLMinMemory");
    *byte_threshold = Clamp(IntOf(bytes), 0, 0x40000000, 0x100000);
    *count_threshold = Clamp(IntOf(count), 0, 1000, 100);
    *min_memory = Clamp(IntOf(memory), 0, 0x40000000, 0xA00000);
    return 0;
}

// Unlike TextForm, an absent key gives an empty text and a long one is cut, both with result 0.
int GetDatabaseNameSetting(char* buffer, int size) {
    if (!buffer || size < 1) return -1;
    const Read r = ReadSetting(SettingsSection::kApplicationStrings, "DatabaseName");
    if (r.status != 0) return r.status;
    buffer[0] = '\0';
    if (r.found) {
        const std::size_t n = std::min(r.text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, r.text.data(), n);
        buffer[n] = '\0';
    }
    return 0;
}

// Hands out the spec's own set, not a copy; null when there is no current spec or it has no such
// set.
KeySet* GetStopWordList() {
    UserSpec* spec = CurrentUserSpec();
    return spec ? spec->exclude_list : nullptr;
}

RecList* GetUserQueryStringList() {
    UserSpec* spec = CurrentUserSpec();
    return spec ? spec->user_query_strings : nullptr;
}

}  // namespace search
