// A compiler test's console: the names fixture's runtime writing into a
// blank cell buffer without a display, through an output window over it,
// with the description's texts for error reports. The command loop's
// tests read what it reported from the cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/command/command_loop.h"
#include "compiler/lang/lang_texts.h"
#include "compiler/session/frames.h"
#include "compiler/tests/names_fixture.h"
#include "compiler/tests/test_console.h"
#include "runtime/hooks/compiler_hooks.h"

namespace cmptest {

class ConsoleFixture : public namestest::NamesFixture {
  protected:
    static constexpr int kColumns = TestConsole::kColumns;
    static constexpr int kRows = TestConsole::kRows;

    void SetUp() override {
        NamesFixture::SetUp();
        console_.Install();
        CompilerCalls.LangText = LangText;
        CompilerCalls.LangReadRecord = LangReadRecord;
        CompilerCalls.LangReadExtRecord = LangReadExtRecord;
    }

    void ClearScreen() { console_.Clear(); }
    std::string Screen() const { return console_.Screen(); }
    std::vector<std::uint8_t>& cells() { return console_.Cells(); }

    TestConsole console_;
};

// Installs the command loop's functions that running a command file calls
// through the runtime's hooks, as the program does.
inline void InstallCommandFileCalls() {
    CompilerCalls.CpRunCommandInput = CpRunCommandInput;
    CompilerCalls.CpResetProgram = CpResetProgram;
    CompilerCalls.CpPopFrame = CpPopFrame;
    CompilerCalls.CpSetLoopMode = CpSetLoopMode;
    CompilerCalls.LangResolveFileName = LangResolveFileName;
}

}  // namespace cmptest
