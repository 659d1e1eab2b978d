// A program typed into the real command loop whose waits take keys as the
// session pump hands them, with the console's rows and attributes read
// back: the fixture of the choosers' and lists' tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "compiler/core/compile_state.h"
#include "compiler/core/suspend_code.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/hooks/executor_hooks.h"
#include "runtime/session/session.h"

namespace jobtest {

class KeyConsole : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        CompilerCalls.CpSessionStep = CpSessionStep;
    }
    void TearDown() override {
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    // An event as the session pump hands it while something waits: a key
    // code, or a character.
    void Key(int code) { Event(code * 256); }
    void Char(char c) { Event(kEventChar + c); }
    void Event(std::int32_t event) {
        ASSERT_NE(Rt().suspend_code, 0) << "nothing waits for a key";
        Rt().event_word = event;
        Cs().command.pending_mode = ModeOfSuspend(Rt().suspend_code);
        SessPumpEvents();
    }
    // Row r of the console, its trailing blanks cut.
    std::string Row(int r) {
        const std::string s = Screen();
        std::size_t at = 0;
        for (int i = 0; i < r; ++i)
            at = s.find('\n', at) + 1;
        return s.substr(at, s.find('\n', at) - at);
    }
    int Attribute(int column, int row) {
        return console_.Cells()[static_cast<std::size_t>((row * 80 + column) * 2 + 1)];
    }
};

}  // namespace jobtest
