/*
 * Makes LoadUserSpecifications fail in five ways while the log runs, then reads the log file and
 * looks for the reason of each in the order the loads were made. The loads use bare names for
 * files written under dir, so the WorkDir has to stay alive throughout.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/log/logging.h"
#include "search/spec/user_spec.h"
#include "search/tests/spc_test_util.h"

namespace search {
namespace {

using spectest::ReadFile;
using spectest::WorkDir;
using spectest::WriteFile;

// A failed load says why in the "ERROR" category, through the log thread.
TEST(UserSpecLog, FailedLoadsLogTheirReason) {
    WorkDir dir;
    ASSERT_EQ(LogStart((dir / "spec.log").c_str()), 1);
    LogEnableCategory("ERROR");
    WriteFile(dir / "job.spc", "[User Query Strings]\nEND\n");  // no engine file beside it
    EXPECT_EQ(LoadUserSpecifications(nullptr), nullptr);
    EXPECT_EQ(LoadUserSpecifications("absent.spc"), nullptr);
    EXPECT_EQ(LoadUserSpecifications("job.spc"), nullptr);
    // A damaged file: the reason, its line and section.
    WriteFile(dir / "engine2.une", "[Alpha]\nAction=http://a.test/?q=\n");
    WriteFile(dir / "long.spc", "[User Query Strings]\nred\n" + std::string(2000, 'x') + "\nEND\n");
    EXPECT_EQ(LoadUserSpecifications("long.spc"), nullptr);
    WriteFile(dir / "short.spc", "[User Query Strings]\nEND\n\n");
    EXPECT_EQ(LoadUserSpecifications("short.spc"), nullptr);
    // Logging stops before the file is read, so that the records handed to the log thread are in
    // it by then.
    LogStop();
    LogAllOff();
    const std::string log = ReadFile(dir / "spec.log");
    const char* const lines[] = {
        "Null user spec file name in LoadUserSpecifications\n",
        "rdotxtf failed opening absent.spc user spec file name in LoadUserSpecifications\n",
        "rdotxtf failed opening engine2.dat engine file name in LoadUserSpecifications\n",
        "LoadUserSpecifications refused long.spc line 3 [User Query Strings]: a line over 1023 "
        "characters\n",
        "LoadUserSpecifications refused short.spc [Engine List]: the section is missing\n",
    };
    std::size_t at = 0;
    for (const char* line : lines) {
        const std::size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << log;
        // The next search starts from this match, so the order is checked too; after a miss the
        // position stays and later lines are still looked for.
        if (found != std::string::npos) at = found;
    }
    // Each record carries the category in its header line.
    EXPECT_NE(log.find("---> "), std::string::npos);
    EXPECT_NE(log.find("ERROR"), std::string::npos);
}

}  // namespace
}  // namespace search
