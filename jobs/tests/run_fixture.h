// A program typed into the real command loop with the definition store
// installed beside the statement compilers and the dispatcher: what the loop
// compiles runs at once, as a user's session runs it.
#pragma once

#include <string>
#include <vector>

#include "compiler/tests/definition_fixture.h"
#include "jobs/tests/typed_program.h"

namespace jobtest {

class RunFixture : public TypedProgram {
  protected:
    void SetUp() override {
        TypedProgram::SetUp();
        deftest::InstallDefinitionCompilers();
    }
    // The console's rows down to the last one written.
    std::vector<std::string> ScreenRows() {
        std::vector<std::string> rows;
        const std::string screen = Screen();
        for (std::size_t p = 0; p < screen.size();) {
            const std::size_t nl = screen.find('\n', p);
            rows.push_back(screen.substr(p, nl - p));
            p = nl + 1;
        }
        while (!rows.empty() && rows.back().empty())
            rows.pop_back();
        return rows;
    }
    // The first cell of variable `name` (element `element`) as an integer.
    std::int32_t Int(const char* name, int element = 0) {
        const std::uint32_t v = Find(name, kRefVariable);
        EXPECT_NE(v, 0u) << name;
        return v == 0 ? 0 : Cell(v, element);
    }
};

}  // namespace jobtest
