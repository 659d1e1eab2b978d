#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/storage/key_set.h"
#include "search/spec/settings.h"
#include "search/spec/user_spec.h"

namespace search {
namespace {

// The worker's page threads read settings while the window thread goes on
// using specifications: with the snapshot installed, readers never touch a
// specification's store, so ThreadSanitizer sees no shared page cache.
TEST(SettingsThreads, SnapshotReadersNeverTouchTheSpecification) {
    UserSpec* spec = UserSpecNew(nullptr);
    ASSERT_NE(spec, nullptr);
    SpecAddKey(spec->network_values, "MaxConnections", "4");
    SpecAddKey(spec->application_values, "Threshold", "0");
    SpecAddKey(spec->application_values, "StandardDeviationVSM", "1.5");
    SpecAddKey(spec->application_strings, "DatabaseName", "results");
    SetCurrentUserSpec(spec);
    UserSettingsInstall(UserSettingsTake(spec));

    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&wrong] {
            for (int i = 0; i < 2000; ++i) {
                int threshold = 0;
                double sd = 0;
                char name[32];
                if (GetMaxConnectionsSetting() != 4) ++wrong;
                if (GetThresholdSetting(&threshold) != 0 || threshold != 12) ++wrong;
                if (GetStandardDeviationVSMSetting(&sd) != 0 || sd != 1.5) ++wrong;
                if (GetDatabaseNameSetting(name, sizeof name) != 0 ||
                    std::string(name) != "results")
                    ++wrong;
            }
        });
    }
    // Meanwhile the specification itself changes under its own thread.
    for (int i = 0; i < 2000; ++i)
        SetSpecValue(spec->network_values, "MaxConnections", i % 50);
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong.load(), 0);
    UserSettingsInstall(nullptr);
    UserSpecFree(spec);
}

}  // namespace
}  // namespace search
