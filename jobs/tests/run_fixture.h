// A program typed into the real command loop with the definition store
// installed beside the statement compilers and the dispatcher: what the loop
// compiles runs at once, as a user's session runs it.
#pragma once

#include "compiler/tests/definition_fixture.h"
#include "jobs/tests/typed_program.h"

namespace jobtest {

class RunFixture : public TypedProgram {
  protected:
    void SetUp() override {
        TypedProgram::SetUp();
        deftest::InstallDefinitionCompilers();
    }
    // The first cell of variable `name` (element `element`) as an integer.
    std::int32_t Int(const char* name, int element = 0) {
        const std::uint32_t v = Find(name, kRefVariable);
        EXPECT_NE(v, 0u) << name;
        return v == 0 ? 0 : Cell(v, element);
    }
};

}  // namespace jobtest
