// The segment store on real block files: a program marked, extended, cut
// back and loaded again with the links from kept code and symbols into the
// saved range; the entry procedure; value-only transfers; the statement's
// errors; damaged records refused before anything is read; the main segment
// written, the file reopened and loaded as at start-up; command files with
// their output to each destination.
#include "runtime/segments/segment_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "host/tests/temp_dir.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"
#include "runtime/output/output.h"
#include "runtime/segments/command_file.h"
#include "runtime/segments/text_page.h"
#include "runtime/session/session.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/service_doubles.h"
#include "runtime/tests/session_doubles.h"

namespace {

constexpr int kUnit = 1;
constexpr std::uint32_t kProcChain = 14;  // code word of the procedure chain
constexpr std::uint32_t kSetChain = 10;
constexpr std::uint32_t kOperandRoom = 128;  // code words at the end for operands

std::int32_t Packed(const char* text) {
    std::uint32_t v = 0;
    for (const char* c = text; *c; ++c) {
        const char u = static_cast<char>(*c >= 'a' ? *c - 32 : *c);
        v = v * 37 + (u >= 'A' && u <= 'Z' ? static_cast<std::uint32_t>(u - 'A' + 1)
                                           : static_cast<std::uint32_t>(u - '0' + 27));
    }
    return static_cast<std::int32_t>(v);
}

// Words of an area, to compare before and after.
std::vector<std::int32_t> Snapshot(const WordArea& a, std::uint32_t from, std::uint32_t to) {
    std::vector<std::int32_t> v;
    for (std::uint32_t i = from; i < to; ++i) {
        std::int32_t w = 0;
        AreaGet(a, i, &w);
        v.push_back(w);
    }
    return v;
}

std::int32_t Sym(std::uint32_t s, int w) {
    std::int32_t v = 0;
    AreaGet(Rt().symbols, std::uint64_t{s} + static_cast<std::uint32_t>(w), &v);
    return v;
}

class SegmentStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rtdbl::Reset();
        sessdbl::Reset();
        SessSetAreaSizes({config_.get(), 16384, 16384, 16384});
        ASSERT_EQ(SessCreateMain(0, 4096, 64, 256), 0);
        path_ = dir_.File("app.vxc");
        ASSERT_EQ(UnitCreateBlock(kUnit, path_.c_str()), 0);
    }
    void TearDown() override { SessShutdown(); }

    // A statement of the segment store with its text in the line buffer.
    void Statement(int kind, const std::string& text) {
        Runtime& rt = Rt();
        std::snprintf(rt.line, sizeof rt.line, "%s", text.c_str());
        rt.line_length = static_cast<int>(text.size());
        rt.scan_position = 0;
        SegSetStatementKind(kind);
        SegStoreOp(0);
    }

    // Appends a symbol record (its name in the word before it) of `words`
    // words; gives its index.
    std::uint32_t Symbol(const char* name, int words = 10) {
        Runtime& rt = Rt();
        const std::uint32_t s = rt.symbols.used + 1;
        AreaPut(rt.symbols, s - 1, Packed(name));
        rt.symbols.used = s + static_cast<std::uint32_t>(words);
        return s;
    }

    // A procedure on the procedure chain, appended at its tail, with a body
    // of `body` code words.
    std::uint32_t Procedure(const char* name, std::vector<std::int32_t> body) {
        Runtime& rt = Rt();
        const std::uint32_t s = Symbol(name);
        const std::uint32_t entry = rt.emit_index;
        for (const std::int32_t w : body)
            AreaPut(rt.code, rt.emit_index++, w);
        AreaPut(rt.symbols, s + symw::kProcEntry, static_cast<std::int32_t>(entry));
        Link(kProcChain, s);
        rtdbl::g.procedures[Packed(name)] = s;
        return s;
    }

    // Appends symbol s at the tail of the chain whose head is code word `head`.
    void Link(std::uint32_t head, std::uint32_t s) {
        Runtime& rt = Rt();
        std::int32_t at = CodeWord(head);
        if (at == 0) {
            AreaPut(rt.code, head, static_cast<std::int32_t>(s));
            return;
        }
        while (Sym(static_cast<std::uint32_t>(at), 0) != 0)
            at = Sym(static_cast<std::uint32_t>(at), 0);
        AreaPut(rt.symbols, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(s));
    }

    // Puts code words at the operand pointer (keys and entry names).
    void Operands(std::vector<std::int32_t> words) {
        Runtime& rt = Rt();
        const std::uint32_t at = rt.code.capacity - kOperandRoom;
        for (std::size_t i = 0; i < words.size(); ++i)
            AreaPut(rt.code, at + static_cast<std::uint32_t>(i), words[i]);
        rt.operand_pointer = at;
    }

    testfs::TempDir dir_;
    ConfigOwner config_{IfsConfigNew(64, 4096, 0, FileDriver())};
    std::string path_;
};

TEST_F(SegmentStoreTest, MarkCutBackAndLoadRestoreTheProgramAndItsLinks) {
    Runtime& rt = Rt();
    const std::uint32_t kept = Procedure("keep", {30, 1, 2});
    const std::uint32_t value_mark = rt.values.used;
    const std::uint32_t code_mark = rt.emit_index;
    Statement(1, "  layer ");
    ASSERT_EQ(rt.error, 0);
    EXPECT_EQ(SegLive().marks.count, 1);

    // Defined after the mark: two procedures on the chain of the kept one,
    // a set heading the set chain, a set relation of a kept set, values.
    const std::uint32_t p2 = Procedure("two", {31, 5});
    const std::uint32_t p3 = Procedure("three", {32, 6, 7});
    const std::uint32_t set = Symbol("colour");
    Link(kSetChain, set);
    for (int i = 0; i < 4; ++i)
        AreaPut(rt.values, rt.values.used++, 900 + i);
    const std::uint32_t sym_mark = p2 - 1;
    const auto symbols = Snapshot(rt.symbols, sym_mark, rt.symbols.used);
    const auto code_used = rt.emit_index;
    const auto code = Snapshot(rt.code, code_mark, code_used);
    const auto symbols_used = rt.symbols.used;
    const auto values_used = rt.values.used;
    const auto values = Snapshot(rt.values, value_mark, rt.values.used);
    EXPECT_EQ(Sym(kept, 0), static_cast<std::int32_t>(p2));

    Statement(2, "layer");
    ASSERT_EQ(rt.error, 0);
    EXPECT_EQ(SegLive().marks.count, 0);
    // Cut back to the mark; the links from the kept workspace are cut.
    EXPECT_EQ(rt.symbols.used, sym_mark);
    EXPECT_EQ(rt.values.used, value_mark);
    EXPECT_EQ(Sym(kept, 0), 0);
    EXPECT_EQ(CodeWord(kSetChain), 0);
    EXPECT_EQ(CodeWord(kProcChain), static_cast<std::int32_t>(kept));
    // Something else takes the released room meanwhile.
    for (std::uint32_t i = sym_mark; i < symbols_used; ++i)
        AreaPut(rt.symbols, i, -7);
    for (std::uint32_t i = value_mark; i < values_used; ++i)
        AreaPut(rt.values, i, -7);
    EXPECT_EQ(rt.emit_index, code_mark);
    for (std::uint32_t i = code_mark; i < code_used + 12; ++i)
        AreaPut(rt.code, i, -7);

    Operands({Packed("layer"), 0});
    SegStoreOp(2);
    ASSERT_EQ(rt.error, 0);
    EXPECT_EQ(Snapshot(rt.symbols, sym_mark, rt.symbols.used), symbols);
    EXPECT_EQ(Snapshot(rt.values, value_mark, rt.values.used), values);
    EXPECT_EQ(Sym(kept, 0), static_cast<std::int32_t>(p2));
    EXPECT_EQ(CodeWord(kSetChain), static_cast<std::int32_t>(set));
    EXPECT_EQ(Snapshot(rt.code, code_mark, code_used), code);
    EXPECT_EQ(CodeWord(Sym(p3, symw::kProcEntry)), 32);
    // No entry procedure and none running: an end-of-block word closes the
    // code and execution stands before it.
    EXPECT_EQ(rt.emit_index, code_used + 1);
    EXPECT_EQ(CodeWord(code_used), 50);
    EXPECT_EQ(rt.statement_pointer, static_cast<std::int32_t>(code_used) - 1);
}

TEST_F(SegmentStoreTest, EntryProcedureRunsAfterLoading) {
    Runtime& rt = Rt();
    Statement(1, "app");
    const std::uint32_t p = Procedure("start", {33, 1});
    Statement(2, "app, start");
    ASSERT_EQ(rt.error, 0);
    Operands({Packed("app"), 0});
    rt.statement_pointer = 77;
    SegStoreOp(2);
    ASSERT_EQ(rt.error, 0);
    EXPECT_EQ(rt.current_procedure, p);
    EXPECT_EQ(CodeWord(0), Packed("start"));
    EXPECT_EQ(rt.statement_pointer, Sym(p, symw::kProcEntry) - 1);
    EXPECT_EQ(CodeWord(Sym(p, symw::kProcEntry)), 33);

    // An entry named at the load wins over the record's; the forms of the
    // statement's entry clause all parse.
    for (const char* clause : {"app2 start", "app2 (start)", "app2 entry start", "app2,start",
                               "app2, do(start)", "app2, do start", "app2,do,start"}) {
        rt.error = 0;
        rt.current_procedure = 0;
        Statement(1, "app2");
        Procedure("other", {34});
        Statement(2, clause);
        EXPECT_EQ(rt.error, 0) << clause;
    }
}

TEST_F(SegmentStoreTest, StatementErrors) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> before;  // statements that succeed first
        int kind;
        std::string text;
        int error;
        bool in_procedure = false;
        bool define_after_marks = true;
    };
    const std::vector<Case> cases = {
        {"mark in a procedure", {}, 1, "a", 155, true},
        {"twelfth mark",
         {{1, "a"},
          {1, "b"},
          {1, "c"},
          {1, "d"},
          {1, "e"},
          {1, "f"},
          {1, "g"},
          {1, "h"},
          {1, "i"},
          {1, "j"},
          {1, "k"}},
         1,
         "l",
         156},
        {"mark without a name", {}, 1, "  ", 157},
        {"mark punctuation", {}, 1, "(", 157},
        {"reserved name", {}, 1, "vxmain", 158},
        {"cut back without marks", {}, 2, "a", 159},
        {"not the last mark", {{1, "a"}}, 2, "b", 160},
        {"cut back without a name", {{1, "a"}}, 2, "", 160},
        {"nothing after the mark", {{1, "a"}}, 2, "a", 161, false, false},
        {"everything while marked", {{1, "a"}}, 3, "", 162},
        {"entry name missing", {{1, "a"}}, 2, "a ,", 163},
        {"entry not a procedure", {{1, "a"}}, 2, "a entry nosuch", 164},
        {"missing parenthesis", {{1, "a"}}, 2, "a (main", 165},
        {"extra text", {{1, "a"}}, 2, "a main ;", 166},
        {"extra text after a mark", {}, 1, "a b", 166},
    };
    for (const Case& c : cases) {
        SessShutdown();
        rtdbl::Reset();
        sessdbl::Reset();
        ASSERT_EQ(SessCreateMain(0, 4096, 64, 256), 0);
        Runtime& rt = Rt();
        Procedure("main", {35});
        for (const auto& [kind, text] : c.before) {
            Statement(kind, text);
            ASSERT_EQ(rt.error, 0) << c.what << ": " << text;
        }
        if (c.define_after_marks) Procedure("later", {36});
        if (c.in_procedure) rt.current_procedure = rtdbl::g.procedures[Packed("main")];
        const int marks = SegLive().marks.count;
        const std::uint32_t symbols = rt.symbols.used;
        const std::uint32_t emit = rt.emit_index;
        Statement(c.kind, c.text);
        EXPECT_EQ(rt.error, c.error) << c.what;
        EXPECT_EQ(rt.emit_index, emit) << c.what;
        EXPECT_EQ(SegLive().marks.count, marks) << c.what;
        EXPECT_EQ(rt.symbols.used, symbols) << c.what;
    }
}

TEST_F(SegmentStoreTest, ValueTransfersTouchOnlyValues) {
    Runtime& rt = Rt();
    Procedure("main", {37, 1});
    for (int i = 0; i < 5; ++i)
        AreaPut(rt.values, rt.values.used++, 100 + i);
    Statement(3, "");
    ASSERT_EQ(rt.error, 0);
    const auto code = Snapshot(rt.code, 0, rt.emit_index);

    // Values changed and saved under the main key (shut-down), changed
    // again, then read back (code 4): the saved values return, code and
    // symbols stay as they are now.
    AreaPut(rt.values, 12, 555);
    SegStoreOp(-2);
    ASSERT_EQ(rt.error, 0);
    AreaPut(rt.values, 12, 666);
    AreaPut(rt.values, 13, 777);
    AreaPut(rt.code, 21, 4242);
    AreaPut(rt.symbols, 30, 4343);
    Operands({static_cast<std::int32_t>(kSegMainKey)});
    SegStoreOp(4);
    ASSERT_EQ(rt.error, 0);
    EXPECT_EQ(ValueWord(12), 555);
    EXPECT_EQ(ValueWord(13), 102);
    EXPECT_EQ(CodeWord(21), 4242);
    EXPECT_EQ(Sym(30, 0), 4343);
    EXPECT_EQ(rt.operand_pointer, rt.code.capacity - kOperandRoom + 1);
    // Code 3 writes the values in place under the key at the operand pointer.
    AreaPut(rt.values, 14, 888);
    Operands({static_cast<std::int32_t>(kSegMainKey)});
    SegStoreOp(3);
    AreaPut(rt.values, 14, 0);
    Operands({static_cast<std::int32_t>(kSegMainKey)});
    SegStoreOp(4);
    EXPECT_EQ(ValueWord(14), 888);
    static_cast<void>(code);

    // A segment without values has nothing to transfer.
    Statement(1, "conly");
    Procedure("more", {38});
    const std::uint32_t values = rt.values.used;
    Statement(2, "conly");
    ASSERT_EQ(rt.error, 0);
    EXPECT_EQ(rt.values.used, values);
    Operands({Packed("conly")});
    SegStoreOp(4);
    EXPECT_EQ(rt.error, 739);
}

TEST_F(SegmentStoreTest, MainSegmentPersistsAcrossReopening) {
    Runtime& rt = Rt();
    const std::uint32_t p = Procedure("begin", {39, 1});
    AreaPut(rt.values, rt.values.used++, 31337);
    SegTables& t = SessCurrent()->tables;
    std::uint8_t* dir = rt.arena.At(t.directory, 100);
    std::memcpy(dir + 68, "definitions", 11);
    t.directory_used = 79;
    Statement(3, "begin");
    ASSERT_EQ(rt.error, 0);
    // The program written names its entry as a load of it would.
    EXPECT_EQ(SegStartSymbol(), p);
    const auto symbols = Snapshot(rt.symbols, 1, rt.symbols.used);
    ASSERT_EQ(UnitClose(kUnit), 0);

    // A new main session (as at the next start) loads it from the file.
    SessShutdown();
    ASSERT_EQ(SessCreateMain(0, 4096, 64, 256), 0);
    ASSERT_EQ(UnitOpenBlock(kUnit, path_.c_str()), 0);
    SegStoreOp(-1);
    ASSERT_EQ(Rt().error, 0);
    EXPECT_EQ(SegStartSymbol(), p);
    EXPECT_EQ(Snapshot(Rt().symbols, 1, Rt().symbols.used), symbols);
    EXPECT_EQ(ValueWord(Rt().values.used - 1), 31337);
    SegTables& t2 = SessCurrent()->tables;
    EXPECT_EQ(t2.directory_used, 79u);
    EXPECT_EQ(std::memcmp(Rt().arena.At(t2.directory + 68, 11), "definitions", 11), 0);

    // A value changed, saved at shut-down, is back at the next start.
    const std::uint32_t last = Rt().values.used - 1;
    SetValueWord(last, 4242);
    SegStoreOp(-2);
    ASSERT_EQ(Rt().error, 0);
    SessShutdown();
    ASSERT_EQ(SessCreateMain(0, 4096, 64, 256), 0);
    ASSERT_EQ(UnitOpenBlock(kUnit, path_.c_str()), 0);
    SegStoreOp(-1);
    ASSERT_EQ(Rt().error, 0);
    EXPECT_EQ(ValueWord(last), 4242);
}

// Writes a record by hand under `key` and returns its position.
std::uint32_t WriteRawRecord(std::int32_t key, const std::vector<std::int32_t>& words) {
    const std::int64_t length = UnitWordLength(kUnit);
    if (length < 2) {
        const std::int32_t zeros[2] = {};
        std::uint32_t p;
        UnitAppendWords(kUnit, zeros, static_cast<int>(2 - length), &p);
    }
    std::uint32_t pos = 0;
    UnitAppendWords(kUnit, words.data(), static_cast<int>(words.size()), &pos);
    BTreeInsertKey(kUnit, &key, -2, static_cast<std::int32_t>(pos), kSegRootWord);
    return pos;
}

TEST_F(SegmentStoreTest, DamagedRecordsAreRefusedBeforeReading) {
    using namespace seghdr;
    struct Case {
        const char* what;
        int field;
        std::int32_t value;
        int error;
    };
    const std::vector<Case> cases = {
        {"value count past the area", kValueCount, 1 << 20, 736},
        {"value first negative", kValueFirst, -5, 736},
        {"symbols past the table", kSymbolFirst, 4095, 737},
        {"code count wraps", kCodeCount, 0x7FFFFFFF, 738},
        {"more triples than code", kTriples, 3, 738},
        {"negative triples", kTriples, -1, 738},
        {"directory larger than its buffer", kDirectoryBytes, 5000, 729},
        {"action area larger than its buffer", kActionBytes, 257, 729},
        {"more value cells than the table", kCellCount, 65, 729},
        {"negative cell count", kCellCount, -1, 729},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A sound record: 2 values at 11, 3 symbols at 24, 4 code words at
        // 20, then the broken field.
        std::vector<std::int32_t> rec(kSegHeaderWords, 0);
        rec[kValueFirst] = 11;
        rec[kValueCount] = 2;
        rec[kSymbolFirst] = 24;
        rec[kSymbolCount] = 3;
        rec[kCodeFirst] = 20;
        rec[kCodeCount] = 4;
        rec[c.field] = c.value;
        for (int i = 0; i < 9; ++i)
            rec.push_back(-1);
        const std::int32_t key = Packed("bad") + n++;
        WriteRawRecord(key, rec);
        Runtime& rt = Rt();
        rt.error = 0;
        const std::uint32_t used[3] = {rt.values.used, rt.symbols.used, rt.emit_index};
        const auto values = Snapshot(rt.values, 0, 40);
        Operands({key, 0});
        SegStoreOp(2);
        EXPECT_EQ(rt.error, c.error) << c.what;
        EXPECT_EQ(rt.values.used, used[0]) << c.what;
        EXPECT_EQ(rt.symbols.used, used[1]) << c.what;
        EXPECT_EQ(rt.emit_index, used[2]) << c.what;
        EXPECT_EQ(Snapshot(rt.values, 0, 40), values) << c.what;
    }

    // A relink triple whose index lies outside its area.
    Runtime& rt = Rt();
    for (const auto& triple :
         {std::vector<std::int32_t>{0, 1 << 20, 5}, std::vector<std::int32_t>{1, -3, 5},
          std::vector<std::int32_t>{2, 12, 5}}) {
        std::vector<std::int32_t> rec(kSegHeaderWords, 0);
        rec[kCodeFirst] = 40;
        rec[kCodeCount] = 3;
        rec[kTriples] = 1;
        rec.insert(rec.end(), triple.begin(), triple.end());
        const std::int32_t key = Packed("bad") + n++;
        WriteRawRecord(key, rec);
        rt.error = 0;
        Operands({key, 0});
        SegStoreOp(2);
        EXPECT_EQ(rt.error, 738) << triple[0] << " " << triple[1];
    }

    // An absent key, a record past the unit's end, a unit with no root.
    rt.error = 0;
    Operands({Packed("nokey"), 0});
    SegStoreOp(2);
    EXPECT_EQ(rt.error, 734);
    rt.error = 0;
    const std::int32_t far_key = Packed("far");
    BTreeInsertKey(kUnit, &far_key, -2, 1 << 20, kSegRootWord);
    Operands({far_key, 0});
    SegStoreOp(2);
    EXPECT_EQ(rt.error, 735);
    ASSERT_EQ(UnitCreateBlock(kUnit, dir_.File("empty.vxc").c_str()), 0);
    rt.error = 0;
    SegStoreOp(-1);
    EXPECT_EQ(rt.error, 733);
}

// ---- Command files ----

// The command processor double: each line of the input is written to the
// current output destination.
class CommandFileTest : public SegmentStoreTest {};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Operand words of a literal text, its closing zero word last.
std::vector<std::int32_t> TextOperand(const std::string& s) {
    std::vector<std::int32_t> w{static_cast<std::int32_t>(s.size())};
    for (const std::int32_t x : rtasm::TextWords(s))
        w.push_back(x);
    w.push_back(0);
    return w;
}

TEST_F(CommandFileTest, OutputToEachDestination) {
    const std::string input = dir_.File("cmds.txt");
    { std::ofstream(input) << "first line\nsecond line\n"; }
    const std::string output = dir_.File("out.txt");
    struct Case {
        const char* what;
        bool to_file;
        std::int32_t out_word;
        OutTarget during;
    };
    const Case cases[] = {
        {"auxiliary stream", false, 0, OutTarget::kNone},
        {"standard output", false, -1, OutTarget::kStdout},
        {"standard output, same line", false, -2, OutTarget::kStdout},
        {"a file", true, 1, OutTarget::kStream},
    };
    for (const Case& c : cases) {
        Runtime& rt = Rt();
        rt.error = 0;
        rt.out.target = OutTarget::kNone;
        std::vector<std::int32_t> ops{0};
        for (const auto w : TextOperand(input))
            ops.push_back(w);
        if (c.to_file) {
            for (const auto w : TextOperand(output))
                ops.push_back(w);
        } else {
            ops.push_back(c.out_word);
        }
        ops.push_back(4711);  // the next statement's word
        Operands(ops);
        OutTarget during = OutTarget::kPrinter;
        std::vector<std::string> lines;
        int source = -1;
        sessdbl::g.command_input = [&](std::FILE* f) {
            during = Rt().out.target;
            source = SegLive().input_source;
            char buf[256];
            while (std::fgets(buf, sizeof buf, f)) {
                std::string line(buf);
                if (!line.empty() && line.back() == '\n') line.pop_back();
                lines.push_back(line);
                if (Rt().out.target == OutTarget::kStream) {
                    OutWriteText(true, line.data(), static_cast<int>(line.size()));
                    OutEndLine(true);
                }
            }
        };
        const int resets = sessdbl::g.resets;
        RunCommandFile();
        EXPECT_EQ(rt.error, 0) << c.what;
        EXPECT_EQ(during, c.during) << c.what;
        EXPECT_EQ(source, 1) << c.what;
        EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second line"})) << c.what;
        // Without the keep flag the program is reset first.
        EXPECT_EQ(sessdbl::g.resets, resets + 1) << c.what;
        EXPECT_EQ(sessdbl::g.loop_mode, 10) << c.what;
        // The statement went with the program: its run ends at a block's
        // end behind the program, not after its operands.
        EXPECT_EQ(rt.operand_pointer, rt.emit_index) << c.what;
        EXPECT_EQ(CodeWord(rt.operand_pointer), 50) << c.what;
        EXPECT_EQ(rt.statement_pointer, static_cast<std::int32_t>(rt.emit_index) - 1) << c.what;
        EXPECT_EQ(rt.out.target, OutTarget::kNone) << c.what;
        EXPECT_EQ(SegLive().input_source, 0) << c.what;
    }
    EXPECT_EQ(ReadFile(output), "first line\nsecond line\n");
    sessdbl::g.command_input = nullptr;

    // With the keep flag nothing is reset; missing files are 746 and an
    // output file that cannot be made 747.
    Runtime& rt = Rt();
    std::vector<std::int32_t> ops{1};
    for (const auto w : TextOperand(input))
        ops.push_back(w);
    ops.push_back(0);
    ops.push_back(4711);  // the next statement's word
    Operands(ops);
    const std::uint32_t start = rt.operand_pointer;
    const int resets = sessdbl::g.resets;
    RunCommandFile();
    EXPECT_EQ(sessdbl::g.resets, resets);
    EXPECT_EQ(CodeWord(rt.operand_pointer), 4711) << "the program goes on after the operands";
    EXPECT_GT(rt.operand_pointer, start);
    ops = {0};
    for (const auto w : TextOperand(dir_.File("missing.txt")))
        ops.push_back(w);
    ops.push_back(0);
    Operands(ops);
    RunCommandFile();
    EXPECT_EQ(rt.error, kErrCommandInput);
    rt.error = 0;
    ops = {0};
    for (const auto w : TextOperand(input))
        ops.push_back(w);
    for (const auto w : TextOperand(dir_.File("no/such/dir/out.txt")))
        ops.push_back(w);
    Operands(ops);
    RunCommandFile();
    EXPECT_EQ(rt.error, kErrCommandOutput);
}

// ---- Text pages ----

// Bytes laid into symbol-table words from `at`.
void PutBytes(std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t w = 0;
        for (std::size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
            w |= std::uint32_t{bytes[i + k]} << (8 * k);
        AreaPut(Rt().symbols, at + static_cast<std::uint32_t>(i / 4), static_cast<std::int32_t>(w));
    }
}

// A text literal operand.
std::vector<std::int32_t> Literal(const std::string& s) {
    std::vector<std::int32_t> w{5, static_cast<std::int32_t>(s.size())};
    for (const std::int32_t x : rtasm::TextWords(s))
        w.push_back(x);
    return w;
}

TEST_F(SegmentStoreTest, TextPageDrawsTheLayoutAndTheFields) {
    Runtime& rt = Rt();
    rt.out.page_width = 20;
    rt.out.echo = 1;  // lines go to the output file too
    // The layout: two coded lines (the first "ab" and a run of three '-'
    // from column 2, the second empty, the third past the width), two field
    // slots.
    const std::uint32_t layout = Symbol("form");
    const std::uint32_t page = rt.symbols.used;
    std::vector<std::uint8_t> lines = {3, 5, 2, 'a', 'b', 9, 3, '-', 0, 0, 3, 18, 'x', 'y', 'z', 0};
    const auto w = static_cast<std::uint32_t>((lines.size() - 1) / 4 + 1);
    AreaPut(rt.symbols, page, static_cast<std::int32_t>(w));
    PutBytes(page + 1, lines);
    PutBytes(page + w + 1, {2, 0, 0, 0, 0, 0, 0, 0, 0});
    rt.symbols.used = page + w + 4;
    AreaPut(rt.symbols, layout + 4, static_cast<std::int32_t>(page));

    // Three fields; the layout has slots for two.
    std::vector<std::int32_t> ops{3, 1, 0, 4, 0};
    for (const auto x : Literal("hello"))
        ops.push_back(x);
    for (const auto x : std::vector<std::int32_t>{3, 10, 6, 2})
        ops.push_back(x);
    for (const auto x : Literal("ab"))
        ops.push_back(x);
    for (const auto x : std::vector<std::int32_t>{4, 0, 5, 0})
        ops.push_back(x);
    for (const auto x : Literal("never"))
        ops.push_back(x);
    Operands(ops);
    const std::string out = dir_.File("page.txt");
    std::FILE* f = std::fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    OutSetTarget(OutTarget::kStream, f);
    RtFillTextPage(layout);
    OutSetTarget(OutTarget::kNone, nullptr);
    std::fclose(f);
    ASSERT_EQ(rt.error, 0);
    std::string expected = "  ab---\nhell\n\n              ab\n";
    for (int i = 4; i < kTextPageRows; ++i)
        expected += "\n";
    // The third line ran past the page width at column 20: "xy" fits.
    expected.replace(expected.find("hell\n\n"), 6, "hell\n                  xy\n");
    EXPECT_EQ(ReadFile(out), expected);

    // A page record that runs past the table is refused.
    AreaPut(rt.symbols, page, 100000);
    Operands({0});
    RtFillTextPage(layout);
    EXPECT_EQ(rt.error, kErrBeyondArea);
}

}  // namespace
