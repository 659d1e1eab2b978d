// A program file compiled by the real program and run at its next starts:
// `pelinar RUN "prog.tsf"` in a folder holding the built "Pelinar.pak"
// compiles a file of sets, variables with initial values and procedures
// that opens "Pelinar.vxc" as a new segment file and ends in END PROGRAM
// naming its entry procedure; the main segment is written there. Started
// again with no tail, the program loads that segment and runs the entry
// procedure, whose results reach the file's value words at shut-down; each
// later start sees the values the last one left. The test reads the file
// back through the segment store as start-up loads it. A program whose END
// PROGRAM names no procedure or an unknown one reports its error and leaves
// any "Pelinar.vxc" made before as it was, and a damaged "Pelinar.vxc" ends
// the start with "Startup Problems", the file left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "apps/pelinar/tests/program_child.h"
#include "foundation/storage/ifs_store.h"
#include "foundation/storage/ifs_stream.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"
#include "runtime/segments/segment_store.h"
#include "runtime/session/session.h"
#include "runtime/startup/startup.h"

namespace {

using namespace progtest;

const auto* const g_namespace = ::testing::AddGlobalTestEnvironment(new Namespace);

// The program's form: OPEN SEGMENT "Pelinar.vxc", STATUS=NEW first, its
// definitions, END PROGRAM, DO(entry) last.
const char* const kProgram = R"(OPEN SEGMENT "Pelinar.vxc", STATUS=NEW
DEFINE SET
   rows(5), "the rows"
   cols(3)
END
DEFINE VARIABLE
   check, TYPE=Integer
   runs, TYPE=Integer
   n, TYPE=Integer
   v, TYPE=Integer
   base, TYPE=Integer, INITIAL=(7)
   ramp(rows), TYPE=Integer, INITIAL=(10, 50)
   grid(rows, cols), TYPE=Integer, INITIAL=(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)
   ratio, INITIAL=(2.5)
END
DEFINE PROCEDURE addto
   DEFINE PARAMETER
      k, TYPE=Integer
      out, TYPE=Integer
   END
   out = out + k
END addto
DEFINE PROCEDURE sumramp
   n = 0
   DO rows
      n = n + 1
      v = ramp(n)
      addto(v, check)
   END DO
END sumramp
DEFINE PROCEDURE start
   runs = runs + 1
   check = base * 1000 + ratio * 2
   sumramp
   check = check + grid(5, 3) * 100000 + runs * 10000000
END start
END PROGRAM, DO(start)
)";

// What start 1 + runs computes: 7 * 1000 + 5 + (10 + 20 + 30 + 40 + 50) +
// 15 * 100000 + runs * 10000000.
std::int32_t Checksum(int runs) {
    return 7000 + 5 + 150 + 1500000 + runs * 10000000;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string NameOf(std::uint32_t symbol) {
    char text[kPackedNameTextMax + 1] = {};
    DecodePackedName(text, static_cast<std::uint32_t>(SymName(symbol)));
    return Lower(text);
}

// The main segment of a written "Pelinar.vxc" as start-up loads it.
struct Saved {
    int error = -1;     // of the load; -1 the file does not open
    std::string entry;  // the entry procedure's name
    std::map<std::string, std::vector<std::int32_t>> variables;  // data words
    std::map<std::string, std::int32_t> sets;                    // elements
};

// Walks the chain whose head is code word `head` (a loop ends the walk).
template <class Visit>
void WalkChain(std::uint32_t head, Visit visit) {
    std::int32_t s = CodeWord(head);
    for (std::uint32_t steps = 0; s > 0 && steps <= Rt().symbols.used; ++steps) {
        visit(static_cast<std::uint32_t>(s));
        s = SymChainNext(static_cast<std::uint32_t>(s));
    }
}

Saved ReadSaved(const std::string& path) {
    constexpr std::uint32_t kSetChain = 10, kVariableChain = 11;
    Saved saved;
    IfsConfig* config = IfsConfigCreate(0, 0);
    IfsStore* store = IfsOpen(path.c_str(), config, kIfsReadOnly);
    if (store != nullptr) {
        // The areas of the program's main session (the build's description).
        SessSetAreaSizes(
            {config, 300 * kSizeUnitBytes, 5000 * kSizeUnitBytes, 300 * kSizeUnitBytes});
        if (SessCreateMain(0, kMainDirectoryBytes, kMainValueCells, kMainActionBytes) == 0) {
            IfsStream* st = IfsStreamOpen(store, kInterfaceStream);
            if (st != nullptr && UnitAttachStream(kInterfaceUnit, st) == 0) {
                SegStoreOp(-1);
                saved.error = Rt().error;
                if (saved.error == 0) {
                    if (SegStartSymbol() != 0) saved.entry = NameOf(SegStartSymbol());
                    WalkChain(kSetChain,
                              [&](std::uint32_t s) { saved.sets[NameOf(s)] = SetElements(s); });
                    WalkChain(kVariableChain, [&](std::uint32_t s) {
                        std::vector<std::int32_t>& words = saved.variables[NameOf(s)];
                        const auto at = static_cast<std::uint32_t>(VarDataAddress(s));
                        for (std::int32_t i = 0; i < VarSize(s) && i < 1000; ++i)
                            words.push_back(ValueWord(at + static_cast<std::uint32_t>(i)));
                    });
                }
            }
        }
        SessShutdown();
        EXPECT_EQ(IfsClose(store, nullptr), 0);
    }
    IfsConfigFree(config);
    return saved;
}

std::int32_t Word(const Saved& saved, const std::string& name, std::size_t i = 0) {
    const auto found = saved.variables.find(name);
    if (found == saved.variables.end() || i >= found->second.size()) {
        ADD_FAILURE() << "no word " << i << " of " << name;
        return 0;
    }
    return found->second[i];
}

// A single real's bits as the value area holds them.
std::int32_t RealWord(float value) {
    std::int32_t w = 0;
    std::memcpy(&w, &value, sizeof w);
    return w;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Starts the program with `args` (and the exact `command_line` a parent
// gives, when not empty) and waits until the console shows `block`; then
// closes it.
void RunTail(const testfs::TempDir& dir, const std::vector<std::string>& args,
             const std::string& command_line, const std::vector<std::string>& block) {
    Program program(dir.path(), "", args, command_line);
    const HWND main = program.MainWindow();
    EXPECT_NE(main, 0u) << program.Errors();
    if (main == 0) return;
    std::vector<std::string> seen;
    EXPECT_TRUE(ConsoleShows(program, main, block, &seen)) << Joined(seen) << program.Errors();
    ExpectCleanEnd(program, main);
}

// Starts the program with no tail, lets it run its start and closes it.
void RunPlain(const testfs::TempDir& dir) {
    Program program(dir.path(), "");
    const HWND main = program.MainWindow();
    ASSERT_NE(main, 0u) << program.Errors();
    host::Picture shown;
    ASSERT_TRUE(program.PictureOf(main, &shown)) << program.Errors();
    EXPECT_EQ(program.Errors().find("MessageBox"), std::string::npos) << program.Errors();
    ExpectCleanEnd(program, main);
}

// The main segment's value count in a written file set past any value area:
// a damage that only the load finds.
void DamageValueCount(const std::string& path) {
    IfsConfig* config = IfsConfigCreate(0, 0);
    IfsStore* store = IfsOpen(path.c_str(), config, 0);
    ASSERT_NE(store, nullptr);
    SessSetAreaSizes({config, 16384, 16384, 16384});
    ASSERT_EQ(SessCreateMain(0, 4096, 64, 256), 0);
    IfsStream* st = IfsStreamOpen(store, kInterfaceStream);
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(UnitAttachStream(kInterfaceUnit, st), 0);
    std::int32_t root = 0, at = 0;
    const auto key = static_cast<std::int32_t>(kSegMainKey);
    ASSERT_EQ(UnitReadWords(kInterfaceUnit, &root, 1, kSegRootWord), 0);
    ASSERT_EQ(BTreeLookup(kInterfaceUnit, &key, -2, static_cast<std::uint32_t>(root), &at), 0);
    const std::int32_t beyond = 0x7FFFFFF0;
    ASSERT_EQ(UnitWriteWords(kInterfaceUnit, &beyond, 1,
                             static_cast<std::uint32_t>(at) + seghdr::kValueCount),
              0);
    ASSERT_EQ(UnitClose(kInterfaceUnit), 0);
    SessShutdown();
    ASSERT_EQ(IfsClose(store, nullptr), 0);
    IfsConfigFree(config);
}

// Compiles kProgram (ended by `end`) in `dir` as a parent that hands over
// the exact command line starts it; the console must show `block`.
void Compile(const testfs::TempDir& dir, const std::string& end,
             const std::vector<std::string>& block) {
    std::string program = kProgram;
    program.replace(program.rfind("END PROGRAM"), std::string::npos, end + "\n");
    WriteFile(dir / "prog.tsf", program);
    RunTail(dir, {"RUN", "prog.tsf"}, "pelinar RUN \"prog.tsf\"", block);
}

TEST(ProgramFile, CompiledByTheTailThenRunAtEachStartWithItsValuesKept) {
    testfs::TempDir dir;
    ShipLanguage(dir);
    WriteFile(dir / "prog.tsf", kProgram);
    // As a shell starts it: `pelinar RUN prog.tsf`.
    RunTail(dir, {"RUN", "prog.tsf"}, "", {"RUN prog.tsf", ""});
    ASSERT_TRUE(dir.Exists("Pelinar.vxc"));

    // The main segment: the entry procedure, the sets with their sizes,
    // every variable's initial value; nothing has run yet.
    const Saved compiled = ReadSaved(dir / "Pelinar.vxc");
    ASSERT_EQ(compiled.error, 0);
    EXPECT_EQ(compiled.entry, "start");
    EXPECT_EQ(compiled.sets, (std::map<std::string, std::int32_t>{{"rows", 5}, {"cols", 3}}));
    EXPECT_EQ(Word(compiled, "check"), 0);
    EXPECT_EQ(Word(compiled, "runs"), 0);
    EXPECT_EQ(Word(compiled, "base"), 7);
    EXPECT_EQ(compiled.variables.at("ramp"), (std::vector<std::int32_t>{10, 20, 30, 40, 50}));
    std::vector<std::int32_t> grid(15);
    for (int i = 0; i < 15; ++i)
        grid[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(compiled.variables.at("grid"), grid);
    EXPECT_EQ(Word(compiled, "ratio"), RealWord(2.5f));

    // Each start runs the entry procedure over the values the last one left.
    for (int run = 1; run <= 2; ++run) {
        RunPlain(dir);
        const Saved after = ReadSaved(dir / "Pelinar.vxc");
        ASSERT_EQ(after.error, 0) << "start " << run;
        EXPECT_EQ(Word(after, "runs"), run);
        EXPECT_EQ(Word(after, "check"), Checksum(run)) << "start " << run;
        EXPECT_EQ(Word(after, "n"), 5);
        EXPECT_EQ(after.variables.at("ramp"), compiled.variables.at("ramp"));
    }
}

TEST(ProgramFile, AnEntryProcedureMissingOrUnknownIsReportedAndNoMainSegmentWritten) {
    const struct {
        const char* end;
        const char* report;
    } cases[] = {
        {"END PROGRAM,", "Compile error 163"},
        {"END PROGRAM, DO", "Compile error 164"},
        {"END PROGRAM, DO(nosuch)", "Compile error 164"},
        {"END PROGRAM, DO(start) more", "Compile error 166"},
    };
    for (const auto& c : cases) {
        testfs::TempDir dir;
        ShipLanguage(dir);
        Compile(dir, c.end, {c.report});
        // The statement is refused before a word is written: the new file
        // never takes the name, and the next start is a plain one.
        EXPECT_FALSE(dir.Exists("Pelinar.vxc")) << c.end;
        EXPECT_TRUE(dir.Exists("Pelinar.vxc.new")) << c.end;
        EXPECT_EQ(ReadSaved(dir / "Pelinar.vxc.new").error, 733) << c.end;
        if (&c == &cases[0]) RunPlain(dir);
    }
    // Without an entry procedure the program is written all the same: the
    // next start has nothing to run and waits for commands.
    testfs::TempDir dir;
    ShipLanguage(dir);
    Compile(dir, "END PROGRAM", {kPromptLine});
    const Saved saved = ReadSaved(dir / "Pelinar.vxc");
    ASSERT_EQ(saved.error, 0);
    EXPECT_EQ(saved.entry, "");
    EXPECT_EQ(Word(saved, "base"), 7);
    RunPlain(dir);
    EXPECT_EQ(Word(ReadSaved(dir / "Pelinar.vxc"), "runs"), 0);
}

// A program made again whose END PROGRAM is refused leaves the program
// made before as it was, and the next start runs that one.
TEST(ProgramFile, ARefusedRecompileKeepsTheProgramBefore) {
    testfs::TempDir dir;
    ShipLanguage(dir);
    Compile(dir, "END PROGRAM, DO(start)", {kPromptLine});
    const std::string before = Slurp(dir / "Pelinar.vxc");
    ASSERT_EQ(ReadSaved(dir / "Pelinar.vxc").error, 0);
    Compile(dir, "END PROGRAM, DO(nosuch)", {"Compile error 164"});
    EXPECT_EQ(Slurp(dir / "Pelinar.vxc"), before);
    RunPlain(dir);
    const Saved after = ReadSaved(dir / "Pelinar.vxc");
    ASSERT_EQ(after.error, 0);
    EXPECT_EQ(after.entry, "start");
    EXPECT_EQ(Word(after, "runs"), 1);
    // Made again whole, it replaces the one before.
    Compile(dir, "END PROGRAM, DO(start)", {kPromptLine});
    EXPECT_EQ(Word(ReadSaved(dir / "Pelinar.vxc"), "runs"), 0);
}

TEST(ProgramFile, ADamagedInterfaceDescriptionStopsTheStartAndIsLeftAsItWas) {
    testfs::TempDir made;
    ShipLanguage(made);
    Compile(made, "END PROGRAM, DO(start)", {kPromptLine});
    ASSERT_EQ(ReadSaved(made / "Pelinar.vxc").error, 0);
    const std::string sound = Slurp(made / "Pelinar.vxc");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not a store", std::string(4096, 'x')},
        {"cut short", sound.substr(0, sound.size() / 2)},
        {"value count past the area", ""},
    };
    for (const auto& c : cases) {
        testfs::TempDir dir;
        ShipLanguage(dir);
        WriteFile(dir / "Pelinar.vxc", c.bytes);
        if (std::string(c.what) == "value count past the area") {
            WriteFile(dir / "Pelinar.vxc", sound);
            DamageValueCount(dir / "Pelinar.vxc");
        }
        const std::string before = Slurp(dir / "Pelinar.vxc");
        Program program(dir.path(), "");
        EXPECT_EQ(program.Wait(), 1) << c.what;
        EXPECT_NE(program.Errors().find("MessageBox [Startup Problems] The interface description "
                                        "file is not well-formed."),
                  std::string::npos)
            << c.what << "\n"
            << program.Errors();
        EXPECT_EQ(Slurp(dir / "Pelinar.vxc"), before) << c.what << ": nothing written";
    }
}

}  // namespace
