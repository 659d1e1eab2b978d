// The runtime's calls into the layers above it (the compiler, the statement
// executors, the interface system) as the program runs today, with none of
// them installed: language code that needs one meets error 533, the
// runtime's own plumbing goes on; and an installed function is the one
// called.
#include "runtime/hooks/hook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_windows/text_windows.h"
#include "runtime/hooks/compiler_hooks.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/hooks/interface_hooks.h"
#include "runtime/session/session.h"
#include "runtime/tests/assembler.h"
#include "runtime/vm/vm.h"

namespace {

class HooksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CompilerCalls = CompilerHooks{};
        ExecutorCalls = ExecutorHooks{};
        InterfaceCalls = InterfaceHooks{};
    }
    void TearDown() override { SetUp(); }

    // Runs a program from a fresh start.
    void Run(const rtasm::ByteCode& program) {
        rt_->statement_pointer = static_cast<std::int32_t>(code_.Statement(program));
        rt_->error = 0;
        rt_->suspend_code = 0;
        VmRun();
    }

    rtasm::TestRuntime rt_;
    rtasm::Code code_;
};

TEST_F(HooksTest, LanguageCodeThatNeedsALayerNotInstalledGetsError533) {
    const struct {
        const char* what;
        rtasm::ByteCode program;
    } cases[] = {
        {"the compiler's usage", rtasm::ByteCode().Op("show usage")},
        {"the executors' file choice",
         rtasm::ByteCode().Op("push text").Text("*.c").Op("choose file")},
        {"the interface's design screens", rtasm::ByteCode().Op("design screens")},
    };
    for (const auto& c : cases) {
        Run(c.program);
        EXPECT_EQ(rt_->error, kErrNotAvailable) << c.what;
        EXPECT_EQ(rt_->suspend_code, 0) << c.what << ": nothing waits";
    }
}

TEST_F(HooksTest, WithoutThoseLayersTheRuntimesOwnCallsGoOn) {
    // Names resolve to themselves, lookups find nothing, messages have no
    // text: no error.
    EXPECT_STREQ(CompilerCalls.LangResolveFileName("data.txt"), "data.txt");
    EXPECT_EQ(CompilerCalls.CmpLookupName(rtasm::Name("MAIN"), 5), 0u);
    EXPECT_EQ(CompilerCalls.LangText(46), nullptr);
    const TwnWindow framed{2, 3, 11, 5, 7, 1};
    EXPECT_EQ(CompilerCalls.CpSaveAreaBytes(&framed), static_cast<int>(TwnSaveAreaBytes(framed)));
    EXPECT_EQ(InterfaceCalls.ScrCloseCurrent(), 1) << "no screen is open";
    EXPECT_EQ(InterfaceCalls.ScrTopObject(), nullptr);
    EXPECT_EQ(rt_->error, 0);
    // A list source or a copy into an array fails with 533.
    EXPECT_EQ(InterfaceCalls.LsrcCopyToArray(nullptr, 1, 0), -1);
    EXPECT_EQ(rt_->error, kErrNotAvailable);
}

TEST_F(HooksTest, ASessionWithoutTheCommandProcessorTakesKeysAndWaitsForNothing) {
    SessSetAreaSizes({nullptr, 16384, 16384, 16384});
    ASSERT_EQ(SessCreateMain(0, 4096, 64, 256), 0);
    SessFeedKeys("LIST", 4);
    EXPECT_EQ(Rt().error, 0);
    EXPECT_EQ(Rt().event_word, 0);
    EXPECT_EQ(SessOpen(0, false), 0) << "a session opens without its command screen";
    EXPECT_EQ(SessInterfaceMode(), 1);
    SessShutdown();
}

TEST_F(HooksTest, AnInstalledFunctionIsCalledUntilItIsTakenOut) {
    static std::vector<std::string> shown;
    shown.clear();
    CompilerCalls.WsShowUsage = [] { shown.push_back("usage"); };
    EXPECT_TRUE(CompilerCalls.WsShowUsage.installed());
    Run(rtasm::ByteCode().Op("show usage"));
    EXPECT_EQ(rt_->error, 0);
    EXPECT_EQ(shown, std::vector<std::string>{"usage"});
    CompilerCalls.WsShowUsage = nullptr;
    Run(rtasm::ByteCode().Op("show usage"));
    EXPECT_EQ(rt_->error, kErrNotAvailable);
    EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
