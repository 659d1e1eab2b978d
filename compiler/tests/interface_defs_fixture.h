// Interface definitions typed into the real command loop with the DEFINE
// compiler installed: a fresh definition segment at level 0 (its directory,
// text table and action area as a new session has them), the objects the
// blocks leave there read back, and texts found by their characters.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/defs/def_compile.h"
#include "compiler/defs/def_datasource.h"
#include "compiler/defs/def_segment.h"
#include "compiler/tests/definition_fixture.h"
#include "host/base/byte_order.h"
#include "runtime/segments/segment_slots.h"

namespace ifdeftest {

using Bytes = std::vector<std::uint8_t>;

class InterfaceDefs : public deftest::DefinitionFixture {
  protected:
    void SetUp() override {
        DefinitionFixture::SetUp();
        CommandCalls.DefCompile = DefCompile;
        FreshLevel();
    }

    // A new, empty segment at level 0.
    void FreshLevel() {
        Arena& a = Rt().arena;
        SegTables& t = level_;
        for (std::uint32_t block : {t.directory, t.cells, t.action})
            if (block != 0) a.Free(block);
        t.rt = &Rt();
        t.directory_capacity = 16384;
        t.directory = a.Allocate(t.directory_capacity);
        t.cell_count = 4096;
        t.cells = a.Allocate(t.cell_count * 4);
        t.action_capacity = 1024;
        t.action = a.Allocate(t.action_capacity);
        ASSERT_TRUE(t.directory && t.cells && t.action);
        le::Put16(a.At(t.directory, 2), kDirectoryHeadBytes);
        t.directory_used = kDirectoryHeadBytes;
        a.Put32(t.cells, 2);
        t.cells_used = 2;
        t.action_used = 2;
        SegRegister(0, &t);
    }

    // Lines entered one after another; the first error reported, 0 none
    // (the console shows it; the error word is cleared by the loop).
    int Lines(const std::vector<std::string>& lines) {
        ClearScreen();
        for (const std::string& l : lines) {
            Enter(l);
            const std::string s = Screen();
            const std::size_t at = s.find("rror ");
            if (at != std::string::npos) return std::atoi(s.c_str() + at + 5);
        }
        return 0;
    }

    // The object named `name` in the directory of `selector`, as long as its
    // slot says; empty when none.
    static Bytes Object(int selector, const char* name) {
        const std::uint32_t handle = SegFindName(selector, name);
        if (handle == 0) return {};
        const std::uint32_t slot = SegEntryLink(handle, selector) % kSegHandleSpan;
        const SegTables* t = SegSlot(0);
        const std::uint8_t* dir = t->rt->arena.At(t->directory, t->directory_used);
        const std::uint32_t off = le::Get32(dir + slot);
        const std::uint32_t length = le::Get16(dir + slot + 4);
        return Bytes(dir + off, dir + off + length);
    }
    // The length in the slot of the object `name` (-1 no entry).
    static int SlotLength(int selector, const char* name) {
        const std::uint32_t handle = SegFindName(selector, name);
        if (handle == 0) return -1;
        const std::uint32_t slot = SegEntryLink(handle, selector) % kSegHandleSpan;
        const SegTables* t = SegSlot(0);
        return le::Get16(t->rt->arena.At(t->directory, t->directory_used) + slot + 4);
    }

    // The text-table index of the text `text` (exact bytes), 0xFFFF none.
    int T(const std::string& text) const {
        const Arena& a = Rt().arena;
        std::uint32_t used = 0;
        a.Get32(level_.cells, &used);
        for (std::uint32_t w = 2; w < used;) {
            const std::uint8_t* e = Rt().arena.At(level_.cells + 4 * w, 4);
            if (e[0] == text.size() &&
                text.compare(0, text.size(), reinterpret_cast<const char*>(e + 1), e[0]) == 0)
                return static_cast<int>(w);
            w += e[0] / 4 + 1u;
        }
        return 0xFFFF;
    }

    // The property table of the datasource `name`: `words` words of it.
    static Bytes Table(const char* name, std::size_t bytes) {
        const std::span<const std::uint8_t> t = DefPropertyTable(SegFindName(kSelObjects, name));
        return t.size() < bytes ? Bytes(t.begin(), t.end())
                                : Bytes(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(bytes));
    }

    SegTables level_;
};

// u16 little-endian, for tables of expected bytes.
inline void Add16(Bytes* b, int v) {
    b->push_back(static_cast<std::uint8_t>(v));
    b->push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Add32(Bytes* b, std::uint32_t v) {
    Add16(b, static_cast<int>(v & 0xFFFF));
    Add16(b, static_cast<int>(v >> 16));
}
inline void AddText(Bytes* b, const std::string& s) {
    b->insert(b->end(), s.begin(), s.end());
}

}  // namespace ifdeftest
