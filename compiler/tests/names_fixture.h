// A runtime with a program's symbols, the pakgen-made language description
// loaded, and interface segments registered in segment slots: what name
// resolution and operand lists read.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/core/compile_state.h"
#include "compiler/lexer/lexer.h"
#include "compiler/tests/compiler_test_support.h"
#include "host/base/byte_order.h"
#include "runtime/core/packed_name.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/startup/lang_description.h"
#include "runtime/tests/directory_writer.h"

namespace namestest {

inline std::int32_t Pn(const char* name) {
    const std::int32_t status = Rt().io_status;
    const auto v =
        static_cast<std::int32_t>(NameToSymbol(name, static_cast<int>(std::strlen(name))));
    Rt().io_status = status;
    return v;
}

// A member of an interface object: 0 variable, 1 procedure, 2 method.
struct Member {
    std::string name;
    std::uint8_t kind = 0;
    std::uint32_t symbol = 0;
};

// An interface object record (its member list in the long form).
inline std::vector<std::uint8_t> ObjectRecord(const std::vector<Member>& members,
                                              std::uint16_t base = 0,
                                              std::uint32_t property_table = 0) {
    std::vector<std::uint8_t> r(15);
    le::Put16(r.data() + 4, base);
    le::Put32(r.data() + 8, property_table);
    le::Put16(r.data() + 13, static_cast<std::uint16_t>(members.size()));
    for (const Member& m : members) {
        r.push_back(static_cast<std::uint8_t>(1 + m.name.size() + 1 + 7));
        r.insert(r.end(), m.name.begin(), m.name.end());
        r.push_back(0);
        r.push_back(m.kind);
        for (int i = 0; i < 4; ++i)
            r.push_back(static_cast<std::uint8_t>(m.symbol >> (8 * i)));
        r.push_back(0);
        r.push_back(0);
    }
    return r;
}

class NamesFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        Runtime& rt = current_.rt();
        ASSERT_TRUE(MakeWordArea(rt.arena, 2048, &rt.symbols));
        ASSERT_TRUE(MakeWordArea(rt.arena, 256, &rt.code));
        rt.symbols.used = 24;  // the reserved header words
        rt.emit_index = 20;
        file_ = std::fopen(PEL_PAK_FILE, "rb");
        ASSERT_NE(file_, nullptr) << PEL_PAK_FILE;
        ASSERT_EQ(LangLoadFile(file_, &lang_), LangLoad::kOk);
        LangSetLoaded(&lang_, file_);
    }
    void TearDown() override {
        for (int s = 0; s < kSegSlots; ++s)
            SegRegister(s, nullptr);
        LangSetLoaded(nullptr, nullptr);
        if (file_) std::fclose(file_);
    }

    // A symbol of the program's chain `kind` (0: of none) with `words`
    // record words.
    std::uint32_t Symbol(int kind, const char* name,
                         std::vector<std::int32_t> words = {0, 0, 0, 0, 0, 0, 0, 0, 0}) {
        Runtime& rt = Rt();
        const std::uint32_t at = rt.symbols.used + 2;  // object number, name, record
        const std::uint32_t head = rt.code.Offset(9 + kind);
        std::uint32_t old = 0;
        if (kind != 0) rt.arena.Get32(head, &old);
        words[0] = static_cast<std::int32_t>(old);
        rt.arena.Put32(rt.symbols.Offset(at - 1), static_cast<std::uint32_t>(Pn(name)));
        for (std::size_t i = 0; i < words.size(); ++i)
            rt.arena.Put32(rt.symbols.Offset(at + i), static_cast<std::uint32_t>(words[i]));
        rt.symbols.used = at + static_cast<std::uint32_t>(words.size());
        if (kind != 0) rt.arena.Put32(head, at);
        return at;
    }
    void SetWord(std::uint32_t sym, int w, std::int32_t v) {
        Rt().arena.Put32(Rt().symbols.Offset(sym + w), static_cast<std::uint32_t>(v));
    }

    // Segment slot `slot`'s tables (made on first use, registered).
    SegTables& Slot(int slot) {
        if (!slots_[slot]) {
            slots_[slot] = std::make_unique<SegTables>();
            SegTables& t = *slots_[slot];
            t.rt = &Rt();
            t.directory_capacity = 4096;
            t.directory = Rt().arena.Allocate(t.directory_capacity);
            t.directory_used = 50;
            SegRegister(slot, &t);
        }
        return *slots_[slot];
    }
    // Objects in `slot`: records written, then their name list; gives each
    // object's handle in order.
    std::vector<std::uint32_t> Objects(
        int slot, const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& objects) {
        segdir::DirectoryWriter w(Slot(slot));
        std::vector<segdir::Entry> entries;
        for (const auto& [name, record] : objects)
            entries.push_back({name, w.Object(record)});
        w.List(kSelObjects, entries, true);
        std::vector<std::uint32_t> handles;
        for (const auto& [name, record] : objects)
            handles.push_back(SegFindName(kSelObjects, name.c_str()));
        return handles;
    }
    // Patches the base handle of the object `object`.
    void SetBase(std::uint32_t object, std::uint16_t base) {
        const SegBytes r = SegEntryData(kSelObjects, object);
        ASSERT_GE(r.size(), 6u);
        le::Put16(r.data() + 4, base);
    }

    // The line to compile, scanned up to its first token.
    void Line(const std::string& text) {
        Runtime& rt = Rt();
        std::snprintf(rt.line, sizeof rt.line, "%s", text.c_str());
        rt.line_length = static_cast<int>(text.size());
        rt.scan_position = 0;
        rt.error = 0;
    }
    std::int32_t CodeAt(std::uint32_t i) {
        std::uint32_t w = 0;
        Rt().arena.Get32(Rt().code.Offset(i), &w);
        return static_cast<std::int32_t>(w);
    }

    cmptest::CurrentRuntime current_;
    std::FILE* file_ = nullptr;
    LangDescription lang_;
    std::unique_ptr<SegTables> slots_[kSegSlots];
};

}  // namespace namestest
