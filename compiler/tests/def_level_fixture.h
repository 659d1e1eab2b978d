// DEFINE blocks typed into the real command loop into a fresh definition
// segment of level 0: the objects they leave read back by name, and the
// reports left on the screen.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_segment.h"
#include "compiler/tests/definition_fixture.h"
#include "host/base/byte_order.h"
#include "runtime/segments/segment_slots.h"

namespace deftest {

class DefLevelFixture : public DefinitionFixture {
  protected:
    using Bytes = std::vector<std::uint8_t>;

    void SetUp() override {
        DefinitionFixture::SetUp();
        CommandCalls.DefCompile = DefCompile;
        NewLevel();
    }
    void TearDown() override {
        SegRegister(0, nullptr);
        DefinitionFixture::TearDown();
    }

    // Level 0 as a new session has it: a 50-byte header, the text table's
    // two head words, the action area's two head bytes.
    void NewLevel(std::uint32_t directory_capacity = 8192) {
        Arena& a = Rt().arena;
        for (std::uint32_t block : {level_.directory, level_.cells, level_.action})
            if (block != 0) a.Free(block);
        level_ = SegTables();
        level_.rt = &Rt();
        level_.directory_capacity = directory_capacity;
        level_.directory = a.Allocate(directory_capacity);
        level_.cell_count = 1024;
        level_.cells = a.Allocate(level_.cell_count * 4);
        level_.action_capacity = 256;
        level_.action = a.Allocate(level_.action_capacity);
        ASSERT_TRUE(level_.directory && level_.cells && level_.action);
        le::Put16(a.At(level_.directory, 2), kDirectoryHeadBytes);
        level_.directory_used = kDirectoryHeadBytes;
        a.Put32(level_.cells, 2);
        level_.cells_used = 2;
        level_.action_used = 2;
        SegRegister(0, &level_);
    }

    // Lines typed from a fresh program; the reports left on the screen.
    std::string Typed(const std::vector<std::string>& lines) {
        CpResetProgram();
        Rt().emit_index = 20;
        Rt().suspend_code = kSuspendNextStatement;
        ClearScreen();
        for (const std::string& l : lines)
            Enter(l);
        return Screen();
    }

    // The object named `name` in the directory `selector`: its slot's
    // length of bytes (empty when undefined).
    Bytes Object(int selector, const char* name) {
        const std::uint32_t handle = SegFindNameIn(0, selector, name);
        if (handle == 0) return {};
        const std::uint32_t slot = SegEntryLink(handle, selector) % kSegHandleSpan;
        const std::uint8_t* d = Rt().arena.At(level_.directory, level_.directory_used);
        const std::uint32_t length = le::Get16(d + slot + 4);
        const SegBytes r = SegEntryData(selector, handle);
        if (length == 0 || r.size() < length) return {};
        return Bytes(r.begin(), r.begin() + length);
    }
    // The action area's bytes from `at` to the next 0 event byte.
    Bytes WhenList(std::uint32_t at) {
        const std::uint8_t* a = Rt().arena.At(level_.action, level_.action_capacity);
        Bytes out;
        while (at < level_.action_used && a[at] != 0)
            out.push_back(a[at++]);
        return out;
    }

    SegTables level_;
};

}  // namespace deftest
