// Settings: the named values that the search library and the worker read
// from the six keyed sections of the current user specification. Each
// accessor names its key and section once (settings.cpp holds the table), so
// no caller spells them; no accessor writes.
//
// Two forms:
//   value form   the value itself; an integer is -1 when there is no current
//                specification or its section is missing, else GetSpecValue
//                of the key (0 when absent) after the key's rule; a text
//                accessor gives GetSpecString's length, or -1 (no spec, no
//                section, no key).
//   status form  the value goes to an out-parameter; the result is 0,
//                1530 (no current specification) or 1531 (no section). A
//                preset is stored in the out-parameter before the checks.
//
// Where settings are read from: by default the live current specification.
// The worker installs a snapshot taken right after loading its
// specification (UserSettingsInstall); from then on every accessor reads the
// snapshot, which never changes, so page threads and the micro search may
// read settings at once without touching the specification's page cache.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

struct KeySet;
struct RecList;

namespace search {

struct UserSpec;

inline constexpr int kSettingsNoSpec = 1530;
inline constexpr int kSettingsNoSection = 1531;

// The six keyed sections the settings live in.
enum class SettingsSection : int {
    kLimitValues = 0,
    kFilterValues,
    kNetworkValues,
    kNetworkStrings,
    kApplicationValues,
    kApplicationStrings,
};
inline constexpr int kSettingsSections = 6;

// A frozen copy of the six sections: per section whether it exists and its
// keys' value texts (keys beginning with '*' left out).
struct UserSettings {
    bool present[kSettingsSections] = {};
    std::unordered_map<std::string, std::string> values[kSettingsSections];
};

// Copies the six sections of spec; nullptr for a null spec.
std::shared_ptr<const UserSettings> UserSettingsTake(UserSpec* spec);

// Makes every accessor read settings (may be null: back to the live current
// specification). Install before the reading threads start and clear after
// they stopped; a reader keeps the snapshot it took alive.
void UserSettingsInstall(std::shared_ptr<const UserSettings> settings);
// The installed snapshot, or null.
std::shared_ptr<const UserSettings> UserSettingsInstalled();

// ---- Value form: integers ----------------------------------------------------
int GetPersistenceSetting();            // "Persistence", Limit Values
int GetLimitDownloadTimeSetting();      // "LimitDownloadTime", Limit Values
int GetDownloadTimeLimitSetting();      // "DownloadTimeLimit", Limit Values (minutes)
int GetSizeLimitPerQuerySetting();      // "SizeLimitPerQuery", Limit Values
int GetAlertSizeSetting();              // "AlertSize", Limit Values
int GetMaxPageSizeSetting();            // "MaxPageSize", Filter Values (kilobytes)
int GetMinPageSizeSetting();            // "MinPageSize", Filter Values (kilobytes)
int GetDateChoiceSetting();             // "DateChoice", Filter Values
int GetNetworkTimeoutSetting();         // "NetworkTimeout", Network Values (seconds)
int GetMaxConnectionsSetting();         // "MaxConnections", Network Values
int GetConnectNetworkSetting();         // "ConnectNetwork", Network Values
int GetConnectDialupSetting();          // "ConnectDialup", Network Values
int GetUseProxySetting();               // "UseProxy", Network Values
int GetPortNumberSetting();             // "PortNumber", Network Values
int GetNotifyQueryCompletionSetting();  // "NotifyQueryCompletion", Application Values
int GetSearchSpeedSetting();            // "SearchSpeed", Application Values
// Proximity distances of the query model, Application Values; a value below
// 1 (absent included) gives 10; -1 without a specification or section.
int GetNearDistanceSetting();    // "NearDistance"
int GetBeforeDistanceSetting();  // "BeforeDistance"
int GetAfterDistanceSetting();   // "AfterDistance"

// ---- Value form: texts (length, or -1) ---------------------------------------
int GetBegDateSetting(char* buffer, int size);           // "BegDate", Filter Values
int GetLoginSetting(char* buffer, int size);             // "Login", Network Strings
int GetPasswordSetting(char* buffer, int size);          // "Password", Network Strings
int GetMyDialupSetting(char* buffer, int size);          // "MyDialup", Network Strings
int GetProxyServerSetting(char* buffer, int size);       // "ProxyServer", Network Strings
int GetProxyIPAddressSetting(char* buffer, int size);    // "ProxyIPAddress", Network Strings
int GetProxyLoginSetting(char* buffer, int size);        // "ProxyLogin", Network Strings
int GetProxyPasswordSetting(char* buffer, int size);     // "ProxyPassword", Network Strings
int GetCurrentDirectorySetting(char* buffer, int size);  // "CurrentDirectory", Application Strings
int GetCurrentBrowserSetting(char* buffer, int size);    // "CurrentBrowser", Application Strings

// ---- Status form (Application Values unless said) ----------------------------
int GetMaximumDBSizeSetting(int* value);    // preset 0
int GetMultipleMethodsSetting(int* value);  // preset 0; 1 stays 1, else 0
// Preset 0; the value is passed on, and the result is -1 instead of 0 when
// it is negative.
int GetRelevanceFeedbackSetting(int* value);
int GetMethodSelectionSetting(int* value);  // preset 1; 1..5 kept, else 1
int GetQueryFormatSetting(int* value);      // preset -1; absent gives 0
int GetThresholdSetting(int* value);        // below 1 becomes 12
// Preset 0.0. Digits before the first '.' build the integer part and digits
// after it the fraction; every other character is skipped (so "-2.5" gives
// 2.5). Result 0 when the key exists, -1 when it is absent.
int GetStandardDeviationVSMSetting(double* value);
// Outside 0..0x40000000 becomes 0x100000; outside 0..1000 becomes 100;
// outside 0..0x40000000 becomes 0xA00000.
int GetUrlThresholdSettings(int* byte_threshold, int* count_threshold, int* min_memory);
int GetWeightMethodSetting(int* value);  // 1 stays 1, else 0
int GetWeightSourceSetting(int* value);  // 1 stays 1, else 0
// "DatabaseName", Application Strings, copied into buffer (empty when the
// key is absent); 0 whether or not the key exists.
int GetDatabaseNameSetting(char* buffer, int size);

// ---- Lists of the current specification (nullptr when there is none) ---------
KeySet* GetStopWordList();          // the Exclude List
RecList* GetUserQueryStringList();  // the User Query Strings

}  // namespace search
