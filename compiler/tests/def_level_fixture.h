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

// Makes `t` the tables of a new session at `level` and registers them: a
// 50-byte segment header, a text table of 1024 cells with its two head
// words, an action area whose first two bytes are its head; blocks `t` held
// before are freed.
inline void MakeSegmentLevel(int level, std::uint32_t directory_capacity,
                             std::uint32_t action_capacity, SegTables* t) {
    Arena& a = Rt().arena;
    for (std::uint32_t block : {t->directory, t->cells, t->action})
        if (block != 0) a.Free(block);
    *t = SegTables();
    t->rt = &Rt();
    t->directory_capacity = directory_capacity;
    t->directory = a.Allocate(directory_capacity);
    t->cell_count = 1024;
    t->cells = a.Allocate(t->cell_count * 4);
    t->action_capacity = action_capacity;
    t->action = a.Allocate(action_capacity);
    ASSERT_TRUE(t->directory && t->cells && t->action);
    le::Put16(a.At(t->directory, 2), kDirectoryHeadBytes);
    t->directory_used = kDirectoryHeadBytes;
    a.Put32(t->cells, 2);
    t->cells_used = 2;
    t->action_used = 2;
    SegRegister(level, t);
}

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

    // Level 0 as a new session has it (MakeSegmentLevel).
    void NewLevel(std::uint32_t directory_capacity = 8192) {
        MakeSegmentLevel(0, directory_capacity, 256, &level_);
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

    // Lines typed into a fresh level that end in a refusal: the reports
    // hold `heading`, and no block stays open.
    void ExpectRefused(const std::vector<std::string>& lines, const char* heading) {
        NewLevel();
        const std::string screen = Typed(lines);
        EXPECT_NE(screen.find(heading), std::string::npos) << lines.back() << "\n" << screen;
        EXPECT_FALSE(DefBlockOpen()) << lines.back();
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
