// Engine calls from language code, end to end: lines typed into the real
// command loop are decoded, compiled by the engines' syntax strings of the
// shipped description, run by the statement dispatcher and the interpreter,
// and reach the real engines: a user specification loaded, changed and saved
// and read back by the search library; a folder listed; the main window's
// handle; texts the engines write, each kept inside its String variable.
// And the forms the parser refuses, with the errors it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/syntax/syntax.h"
#include "foundation/storage/key_set.h"
#include "host/tests/temp_dir.h"
#include "jobs/tests/typed_program.h"
#include "platform/system/system_services.h"
#include "platform/tests/canvas_windows.h"
#include "runtime/engines/eng_csv.h"
#include "runtime/engines/eng_ifs.h"
#include "runtime/engines/eng_ipc.h"
#include "runtime/engines/eng_mth.h"
#include "runtime/engines/eng_scf.h"
#include "runtime/engines/eng_sys.h"
#include "runtime/engines/engine_table.h"
#include "runtime/startup/pak_engines.h"
#include "search/bridge/result_reader.h"
#include "search/micro/vtd_creator.h"
#include "search/spec/spec_sets.h"
#include "search/spec/user_spec.h"
#include "worker/tests/worker_test_util.h"

namespace {

class EngineCalls : public jobtest::TypedProgram {
  protected:
    void SetUp() override {
        TypedProgram::SetUp();
        InstallEngMth();
        InstallEngScf();
        InstallEngIpc();
    }
    void TearDown() override {
        EngMthFreeAll();
        for (int slot : {kEngMth, kEngScf, kEngIpc})
            InstallEngine(slot, nullptr);
        TypedProgram::TearDown();
    }

    void Type(const std::string& text) { Typed(text); }
    // Types the line and expects it to run without a report.
    void Runs(const std::string& text) {
        const std::string before = Screen();
        Type(text);
        EXPECT_EQ(Screen(), before) << text;
        EXPECT_EQ(Rt().error, 0) << text;
    }
    std::uint32_t Int(const char* name) { return Var(name, -1); }

    testfs::WorkDir work_{"engcalls"};
};

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A user specification and the engine file beside it, as a job's folder
// holds them.
void WriteSpecification() {
    wtest::JobOptions job;
    job.network_strings = {"ProxyServer|proxy.test"};
    wtest::WriteJob(".", "job", job);
}

TEST_F(EngineCalls, ASpecificationIsLoadedChangedSavedAndReadBackBySearch) {
    WriteSpecification();
    const std::uint32_t spec = Int("spec"), limits = Int("limits"), strs = Int("strs");
    const std::uint32_t v = Int("v"), rc = Int("rc");
    const std::uint32_t name = Var("name", 40);
    Runs("MTH LoadUserSpecifications \"job.spc\" GIVING spec");
    ASSERT_NE(Cell(spec), 0);
    Runs("MTH UserSpecGetLimitValues spec GIVING limits");
    Runs("mth usERSPECgetNETWORKstrings spec giving strs");  // case folded
    ASSERT_NE(Cell(limits), 0);
    ASSERT_NE(Cell(strs), 0);
    Runs("MTH GetSpecValue \"DownloadPageLimit\", limits GIVING v");
    EXPECT_EQ(Cell(v), 200);
    Runs("MTH SetSpecValue v + 150, \"Download\" + \"PageLimit\", limits GIVING rc");
    EXPECT_EQ(Cell(rc), 0);
    Cell(rc) = -7;
    Runs("MTH GetSpecString 40, \"ProxyServer\", strs GIVING name, rc");
    EXPECT_EQ(Text(name), "proxy.test");
    EXPECT_EQ(Cell(rc), 10);
    Runs("MTH SetSpecString \"other.test\", \"ProxyServer\", strs GIVING rc");
    Runs("MTH SaveUserSpecifications spec, \"saved.spc\" GIVING rc");
    EXPECT_EQ(Cell(rc), 0);
    Runs("MTH UserSpecFree spec GIVING rc");

    search::UserSpec* saved = search::LoadUserSpecifications("saved.spc");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(search::GetSpecValue(search::UserSpecGetLimitValues(saved), "DownloadPageLimit"),
              350);
    char proxy[40] = {};
    search::GetSpecString(search::UserSpecGetNetworkStrings(saved), "ProxyServer", proxy,
                          sizeof proxy);
    EXPECT_STREQ(proxy, "other.test");
    search::UserSpecFree(saved);
}

TEST_F(EngineCalls, AFolderIsListedThroughScf) {
    for (const char* f : {"b.txt", "a.txt", "c.dat"})
        WriteText(f, "x");
    const std::uint32_t rec = Int("rec"), name = Var("name", 40), cwd = Var("cwd", 200);
    Runs("SCF Getcwd GIVING cwd");
    EXPECT_EQ(Text(cwd), work_.path());
    Runs("SCF FindFirst \"*.txt\" GIVING rec");
    ASSERT_NE(Cell(rec), 0);
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        Runs("SCF FindNext rec, 0 GIVING name");
        names.push_back(Text(name));
    }
    std::sort(names.begin(), names.begin() + 2);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", " ", " "}));
    Runs("SCF FindClose rec");
    Runs("SCF Mkdir \"made\" GIVING rec");
    EXPECT_EQ(Cell(rec), 1);
    EXPECT_TRUE(std::filesystem::is_directory("made"));
}

// The same listing as a loop: the engine calls inside the block are kept
// until its END, then the dispatcher runs them, once per name.
TEST_F(EngineCalls, AFolderIsListedByALoopOfEngineCalls) {
    for (const char* f : {"one.txt", "two.txt", "three.txt", "other.dat"})
        WriteText(f, "x");
    Int("rec");
    const std::uint32_t n = Int("n"), total = Int("total"), name = Var("name", 40);
    Runs("n = 0");
    Runs("total = 0");
    Runs("SCF FindFirst \"*.txt\" GIVING rec");
    Runs("SCF FindNext rec, 0 GIVING name");
    Runs("DO WHILE LEN(TRIM(name)) > 0");
    Runs("n = n + 1");
    Runs("total = total + LEN(name)");
    Runs("SCF FindNext rec, 0 GIVING name");
    EXPECT_EQ(Cell(n), 0) << "kept until the block ends";
    Runs("END DO");
    Runs("SCF FindClose rec");
    EXPECT_EQ(Cell(n), 3);
    EXPECT_EQ(Cell(total), 7 + 7 + 9) << "one.txt, two.txt, three.txt";
    EXPECT_EQ(Text(name), " ");
}

TEST_F(EngineCalls, TheMainWindowsHandleThroughIpc) {
    cnvtest::CanvasWindows windows;
    const std::uint32_t h = Int("h");
    Runs("IPC MainWindow GIVING h");
    EXPECT_NE(Cell(h), 0);
    EXPECT_EQ(static_cast<HWND>(Cell(h)), windows.main());
}

// Every operation of the shipped lists compiles from its statement form:
// its word among its engine's alternatives, its operands in order, and the
// engine's opcode with the operation number closing the record.
TEST_F(EngineCalls, EveryListedOperationCompiles) {
    PakEngines engines;
    std::string why;
    ASSERT_TRUE(PakReadEngines(cmptest::ReadText(PEL_PAK_TEXT), &engines, &why)) << why;
    ASSERT_FALSE(engines.engines.empty());
    Int("i");
    Var("t", 40);
    Set("s", 3);
    for (const PakEngine& e : engines.engines) {
        for (const PakEngineOperation& o : e.operations) {
            std::string inputs, outputs;
            for (const PakEngineOperand& operand : o.operands) {
                const bool result = operand.kind == 'a' || operand.kind == 'b';
                std::string& list = result ? outputs : inputs;
                list += list.empty() ? "" : ", ";
                list += operand.kind == 'w'   ? "i + 1"
                        : operand.kind == 's' ? "\"x\""
                        : operand.kind == 'e' ? "s"
                        : operand.kind == 'b' ? "t"
                                              : "i";
            }
            const std::string line = e.word + " " + o.name + (inputs.empty() ? "" : " " + inputs) +
                                     (outputs.empty() ? "" : " GIVING " + outputs);
            Line(line);
            LexNextToken();  // the engine's word, which the decision table read
            Rt().emit_index = 20;
            CmpStatement(e.syntax);
            ASSERT_EQ(Rt().error, 0) << line;
            exprtest::Bytes code = RecordBytes();
            if (!code.empty() && code.back() == 120) code.pop_back();
            ASSERT_GE(code.size(), 2u) << line;
            EXPECT_EQ(code[code.size() - 2], e.opcode) << line;
            EXPECT_EQ(code.back(), o.op) << line;
        }
    }
}

// Refused lines: the parser's error is reported, nothing runs.
TEST_F(EngineCalls, FormsThatAreRefused) {
    WriteSpecification();
    Int("spec");
    Int("rc");
    Var("name", 40);
    const struct {
        const char* line;
        int error;
    } kCases[] = {
        {"MTH NoSuchOperation spec GIVING rc", 219},                        // unknown operation
        {"MTH SaveUserSpecifications spec GIVING rc", 219},                 // a missing operand
        {"MTH SaveUserSpecifications spec, \"x.spc\"", 218},                // no GIVING
        {"MTH SaveUserSpecifications spec, \"x.spc\" GIVING 5", 213},       // not a variable
        {"MTH SaveUserSpecifications spec, \"x.spc\" GIVING name", 216},    // not an integer
        {"MTH SaveUserSpecifications spec, \"x.spc\" GIVING rc, rc", 221},  // words left
        {"MTH", 218},                                                       // no operation
        {"CMD NoSuchOperation \"main\"", 219},                              // unknown operation
    };
    for (const auto& c : kCases) {
        Type(c.line);
        // The last report on the console, and its number.
        const std::string screen = Screen();
        const std::size_t at = screen.rfind("rror ");
        ASSERT_NE(at, std::string::npos) << c.line << "\n" << screen;
        EXPECT_EQ(std::atoi(screen.c_str() + at + 5), c.error) << c.line << "\n" << screen;
        const std::size_t source = screen.find("Source: ", at);
        ASSERT_NE(source, std::string::npos) << screen;
        EXPECT_EQ(screen.substr(source + 8, std::strlen(c.line)), c.line);
    }
    EXPECT_FALSE(std::filesystem::exists("x.spc"));
}

// Settings a specification's file left out are added, and kept when it is
// saved; a key the file could not hold is refused and nothing is added.
TEST_F(EngineCalls, ASettingTheFileLeftOutIsAdded) {
    WriteSpecification();
    const std::uint32_t spec = Int("spec"), v = Int("v"), rc = Int("rc");
    Int("vals");
    Runs("MTH LoadUserSpecifications \"job.spc\" GIVING spec");
    Runs("MTH UserSpecGetApplicationValues spec GIVING vals");
    ASSERT_NE(Cell(spec), 0);
    Runs("MTH SetSpecValue 4, \"MethodSelection\", vals GIVING rc");
    EXPECT_EQ(Cell(rc), -1) << "absent, so not set";
    Runs("MTH AddSpecKey \"4\", \"MethodSelection\", vals GIVING rc");
    EXPECT_EQ(Cell(rc), 0);
    Runs("MTH GetSpecValue \"MethodSelection\", vals GIVING v");
    EXPECT_EQ(Cell(v), 4);
    Runs("MTH AddSpecKey \"2\", \"MethodSelection\", vals GIVING rc");  // present: set
    EXPECT_EQ(Cell(rc), 0);
    Runs("MTH AddSpecKey \"1\", \"Multiple\" + CHR(10), vals GIVING rc");
    EXPECT_EQ(Cell(rc), -1);
    Runs("MTH SaveUserSpecifications spec, \"saved.spc\" GIVING rc");
    EXPECT_EQ(Cell(rc), 0);
    Runs("MTH UserSpecFree spec GIVING rc");

    search::UserSpec* saved = search::LoadUserSpecifications("saved.spc");
    ASSERT_NE(saved, nullptr);
    search::SpecValueSet* values = search::UserSpecGetApplicationValues(saved);
    EXPECT_EQ(search::GetSpecValue(values, "MethodSelection"), 2);
    EXPECT_EQ(KeySetCount(values), 1u);
    search::UserSpecFree(saved);
}

// The documents a user marks reach the database's "reldocnums" in order,
// ended by 0; a text that is not numbers, or a database that is not there,
// writes nothing.
TEST_F(EngineCalls, MarkedDocumentsReachTheDatabase) {
    search::VtdSizes sizes;
    sizes.urls = 10;
    ASSERT_EQ(search::VtdCreate("marks.vtd", sizes), 0);
    const std::uint32_t rc = Int("rc");
    const struct {
        const char* numbers;
        int rc;
        std::vector<std::int32_t> marks;  // rows 1.. of "reldocnums"
    } kCases[] = {
        {"3 7, 2", 0, {3, 7, 2, 0}},
        {"5", 0, {5, 0, 0, 0}},
        {"", 0, {0, 0}},
        {"4 x", -3, {0, 0}},  // as it was
        {"0", -3, {0}},       // no document 0
        {"4 99999999999", -3, {0}},
        {"1 2 3 4 5 6 7 8 9 10", -2, {0}},  // no room for the end
    };
    for (const auto& c : kCases) {
        Runs(std::string("MTH MarkRelevantDocuments \"") + c.numbers +
             "\", \"marks.vtd\" GIVING rc");
        EXPECT_EQ(Cell(rc), c.rc) << c.numbers;
        results::ResultReader db;
        std::string error;
        ASSERT_TRUE(db.Open("marks.vtd", &error)) << error;
        std::vector<std::int32_t> row;
        for (std::size_t n = 0; n < c.marks.size(); ++n) {
            ASSERT_TRUE(db.Row("reldocnums", static_cast<std::uint32_t>(n + 1), &row));
            EXPECT_EQ(row.at(0), c.marks[n]) << c.numbers << " row " << n + 1;
        }
    }
    Runs("MTH MarkRelevantDocuments \"1\", \"absent.vtd\" GIVING rc");
    EXPECT_EQ(Cell(rc), -1);
    EXPECT_FALSE(std::filesystem::exists("absent.vtd"));
}

// A text an engine writes into a String variable stops at the variable's
// end: the one after it keeps its text, whatever size the code asked for.
TEST_F(EngineCalls, ATextWrittenByAnEngineStaysInsideItsVariable) {
    InstallEngSys();
    InstallEngCsv();
    InstallEngIfs();
    wtest::JobOptions job;
    job.network_strings = {"ProxyServer|proxy.long-name.test"};
    wtest::WriteJob(".", "job", job);
    WriteText("a-rather-long-name.txt", "x");
    Int("spec");
    Int("strs");
    Int("rc");
    Int("rec");
    Int("buf");
    Int("cur");
    const std::uint32_t scrambled = Var("big", 128);
    const std::uint32_t shorter = Var("short", 8), after = Var("after", 8);
    Runs("MTH LoadUserSpecifications \"job.spc\" GIVING spec");
    Runs("MTH UserSpecGetNetworkStrings spec GIVING strs");
    Runs("SCF FindFirst \"*.txt\" GIVING rec");
    Runs("IFS NewTextBuffer 64 GIVING buf");
    Runs("cur = buf");
    Runs("IFS PackedPutText 0, \"a packed text of some length\" GIVING cur");
    Runs("cur = buf");
    // The scrambled form fills its 128 bytes, no room for the NUL.
    SetText(after, "UNTOUCHD");
    Runs("CSV ScrambleString \"a long secret text\" GIVING big");
    EXPECT_EQ(Text(scrambled).size(), 128u);
    EXPECT_EQ(Text(after), "UNTOUCHD");
    char command_line[256] = {};
    SysCommandLine(command_line, sizeof command_line);
    ASSERT_GT(std::strlen(command_line), 8u);
    const struct {
        const char* line;
        std::string text;  // what the short variable holds then
    } kCases[] = {
        {"MTH GetSpecString 40, \"ProxyServer\", strs GIVING short, rc", "proxy.l"},
        {"SCF FindNext rec, 0 GIVING short", "a-rather"},
        {"SCF Getcwd GIVING short", ""},  // a cut folder would name another
        {"SYS CommandLine GIVING short", std::string(command_line, 7)},
        {"CSV UnscrambleString big GIVING short", "a long s"},
        {"IFS PackedGetText 40 GIVING cur, short", "a packe"},
    };
    for (const auto& c : kCases) {
        SetText(shorter, "########");
        SetText(after, "UNTOUCHD");
        Runs(c.line);
        EXPECT_EQ(Text(shorter), c.text) << c.line;
        EXPECT_EQ(Text(after), "UNTOUCHD") << c.line;
    }
    // What a cut would spoil is refused, nothing written: a scrambled form,
    // a record of a record table longer than the variable.
    Int("cfg");
    Int("store");
    Int("tbl");
    Runs("IFS ConfigCreate 1024, 16 GIVING cfg");
    Runs("IFS Create 2, \"\", cfg GIVING store");
    Runs("IFS RecTableCreate 16, store GIVING tbl");
    Runs("IFS RecTablePut 1, tbl GIVING big");
    for (const char* line : {"CSV ScrambleString \"a long secret text\" GIVING short",
                             "IFS RecTableGet 1, tbl GIVING short"}) {
        SetText(shorter, "########");
        ClearScreen();
        Type(line);
        EXPECT_NE(Screen().find("rror 529"), std::string::npos) << line << "\n" << Screen();
        EXPECT_EQ(Text(shorter), "########") << line;
        EXPECT_EQ(Text(after), "UNTOUCHD") << line;
    }
    Runs("IFS RecTableGet 1, tbl GIVING big");  // one that holds it
    Runs("SCF FindClose rec");
    IfsEngineCloseAll();
    for (int slot : {kEngSys, kEngCsv, kEngIfs})
        InstallEngine(slot, nullptr);
}

}  // namespace
