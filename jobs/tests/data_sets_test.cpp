// Data sets typed into the real command loop over real files in a temporary
// directory: RANDOM records by number, INVERTED value lists by key, TEXT
// lines as value lists; each written, closed, opened again and read back.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/operands/operand_list.h"
#include "foundation/storage/file_driver.h"
#include "foundation/storage/ifs_store.h"
#include "host/tests/temp_dir.h"
#include "jobs/data/data_sets.h"
#include "jobs/dispatch/executors.h"
#include "jobs/output/value_list.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_btree.h"
#include "runtime/files/file_units.h"
#include "runtime/hooks/executor_hooks.h"

namespace {

// Page writes fail while this is set: a disk that fills up.
bool g_disk_full = false;

int FullDiskWrite(IfsHandle h, const std::uint8_t* buffer, std::uint32_t page, int size) {
    return g_disk_full ? 1 : FileDrvWritePage(h, buffer, page, size);
}
int FullDiskAppend(IfsHandle h, const std::uint8_t* buffer, int size) {
    return g_disk_full ? 1 : FileDrvAppend(h, buffer, size);
}

IfsFileDriver FullDiskDriver() {
    IfsFileDriver d = FileDriver();
    d.WritePage = FullDiskWrite;
    d.AppendPage = FullDiskAppend;
    return d;
}

class DataSets : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        g_disk_full = false;
        config_.reset(IfsConfigNew(16, 4096, 0, FullDiskDriver()));
        Rt().store_config = config_.get();
        JobExecutors()[static_cast<std::size_t>(Executor::kSetOperation)] = JobSetOperation;
        ExecutorCalls.JobOpenDefinedFile = JobOpenDefinedFile;
        ExecutorCalls.FetchOperandAt = FetchOperandAt;
        CompilerCalls.CmpOperandList = CmpOperandLiteral;
        Type({"define variable", "rec(3), TYPE=Integer", "pair(2), TYPE=Integer", "n, TYPE=Integer",
              "t, TYPE=String(20)", "end", "define file rnd, TYPE=RANDOM, RECORD=rec",
              "define file idx, TYPE=INVERTED, RECORD=pair", "define file txt, TYPE=TEXT"});
    }
    void TearDown() override {
        UnitCloseAll();
        Rt().store_config = nullptr;
        JobExecutors()[static_cast<std::size_t>(Executor::kSetOperation)] = nullptr;
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    std::string Path(const std::string& name) const { return "\"" + dir_.File(name) + "\""; }
    // The error a line reports (0: none); report_ keeps the report.
    int ErrorOf(const std::string& line) {
        ClearScreen();
        Enter(line);
        report_ = Screen();
        ClearScreen();
        for (int e : {511, 702, 707, 708, 711, 712, 714, 715, 719, 783, 784})
            if (report_.find("Error " + std::to_string(e)) != std::string::npos) return e;
        EXPECT_EQ(report_.find("rror"), std::string::npos) << line << "\n" << report_;
        return 0;
    }
    // Whether the last report names this I/O status's detail.
    bool Detail(const char* text) const { return report_.find(text) != std::string::npos; }
    void WriteRecord(int a, int b, int c) {
        Type({"rec(1) = " + std::to_string(a), "rec(2) = " + std::to_string(b),
              "rec(3) = " + std::to_string(c), "write rnd"});
    }
    void WritePair(int key, int value) {
        Type({"pair(1) = " + std::to_string(key), "pair(2) = " + std::to_string(value),
              "write idx"});
    }
    // The values READ gives for `key` until there is no more.
    std::vector<int> ValuesOf(int key) {
        Type({"select idx (" + std::to_string(key) + ")"});
        std::vector<int> values;
        for (int guard = 0; guard < 1000; ++guard) {
            const int e = ErrorOf("read idx");
            if (e != 0) {
                EXPECT_EQ(e, 712);
                EXPECT_TRUE(Detail("no record to read")) << report_;
                break;
            }
            values.push_back(Int("pair", 1));
        }
        return values;
    }

    testfs::TempDir dir_;
    ConfigOwner config_;
    std::string report_;
};

// Records by number: written in turn, SELECT places the next READ or
// WRITE; a number rounds to the record below it, never below the first.
TEST_F(DataSets, RandomRecordsAreSelectedByNumber) {
    Type({"open rnd " + Path("r.dat") + ", status=new"});
    for (int i = 1; i <= 5; ++i)
        WriteRecord(i, i * 10, i * 100);
    const std::uint32_t rnd = Find("rnd", kRefFile);
    EXPECT_EQ(SymWord(rnd, symw::kFileRecordCount), 5);
    EXPECT_EQ(SymWord(rnd, symw::kFileRecordLength), 12);
    struct Case {
        const char* number;
        int record;  // from 0
    } const cases[] = {{"3", 2}, {"0.4", 0}, {"-1", 0}, {"1.5", 1}, {"5", 4}};
    for (const Case& c : cases) {
        Type({std::string("select rnd (") + c.number + ")", "read rnd"});
        EXPECT_EQ(Int("rec", 0), c.record + 1) << c.number;
        EXPECT_EQ(Int("rec", 2), (c.record + 1) * 100) << c.number;
    }
    // The next READ goes on; past the last record there is none.
    Type({"select rnd (4)", "read rnd"});
    EXPECT_EQ(Int("rec", 1), 40);
    Type({"read rnd"});
    EXPECT_EQ(Int("rec", 1), 50);
    EXPECT_EQ(ErrorOf("read rnd"), 712);
    EXPECT_TRUE(Detail("no record to read")) << report_;
    // Beyond the high-water mark; at it, a WRITE appends.
    EXPECT_EQ(ErrorOf("select rnd (7)"), 511);
    Type({"select rnd (6)"});
    WriteRecord(6, 60, 600);
    // An overwrite in the middle, then the file closed and opened again.
    Type({"select rnd (2)"});
    WriteRecord(-2, -20, -200);
    Type({"clear rnd", "open rnd " + Path("r.dat")});
    EXPECT_EQ(SymWord(rnd, symw::kFileRecordCount), 6);
    std::vector<int> seconds;
    for (int i = 0; i < 6; ++i) {
        Type({"read rnd"});
        seconds.push_back(Int("rec", 1));
    }
    EXPECT_EQ(seconds, (std::vector<int>{10, -20, 30, 40, 50, 60}));
}

// Many values under repeated keys fill several blocks of a key's list (a
// table of chain periods, 2 the shortest); each key's values come back in
// the order written, also after the file is closed and opened again.
TEST_F(DataSets, InvertedValuesComeBackInOrder) {
    const std::uint32_t idx = Find("idx", kRefFile);
    for (const int period : {2, 3, 16}) {
        SCOPED_TRACE(period);
        const std::string name = "i" + std::to_string(period) + ".dat";
        SetSymWord(idx, symw::kFileChainPeriod, period);
        Type({"open idx " + Path(name) + ", status=new"});
        EXPECT_EQ(ErrorOf("read idx"), 712) << "nothing selected";
        EXPECT_TRUE(Detail("no record to read")) << report_;
        std::vector<int> expected[4];
        for (int i = 1; i <= 40; ++i) {
            const int key = i % 7 == 0 ? 3 : 1 + i % 2;  // 3 a few times, 1 and 2 often
            WritePair(key, i);
            expected[key].push_back(i);
        }
        WritePair(-5, 99);  // a key of its own, one value: held in the index
        EXPECT_EQ(ValuesOf(1), expected[1]);
        EXPECT_EQ(ValuesOf(2), expected[2]);
        EXPECT_EQ(ValuesOf(3), expected[3]);
        EXPECT_EQ(ValuesOf(-5), std::vector<int>{99});
        EXPECT_EQ(SymWord(idx, symw::kFileKey), -5);
        // Absent keys: the index says so, and no READ follows.
        EXPECT_EQ(ErrorOf("select idx (4)"), 719);
        EXPECT_TRUE(Detail("key is absent")) << report_;
        EXPECT_EQ(ErrorOf("read idx"), 712);
        Type({"clear idx", "open idx " + Path(name)});
        EXPECT_EQ(ValuesOf(2), expected[2]);
        WritePair(3, 41);
        expected[3].push_back(41);
        EXPECT_EQ(ValuesOf(3), expected[3]);
        Type({"clear idx"});
    }
}

// A TEXT file's records are lines written and read as value lists.
TEST_F(DataSets, TextLinesAreValueLists) {
    Type({"open txt " + Path("t.txt") + ", status=new", "n = 12", "t = 'first'",
          "write txt (n, ' ', t)", "n = 34", "t = 'second'", "write txt (n, ' ', t)", "clear txt"});
    std::ifstream in(dir_.File("t.txt"));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "12 first\n34 second\n");
    Type({"open txt " + Path("t.txt"), "n = 0", "read txt (n, t)"});
    EXPECT_EQ(SymWord(Find("txt", kRefFile), symw::kFileRecordCount), 2);
    EXPECT_EQ(Int("n"), 12);
    Type({"read txt (n)"});
    EXPECT_EQ(Int("n"), 34);
    EXPECT_EQ(ErrorOf("read txt (n)"), 712);
    EXPECT_TRUE(Detail("no record to read")) << report_;
}

// Errors of the statements: each reported, nothing done.
TEST_F(DataSets, StatementErrors) {
    EXPECT_EQ(ErrorOf("write rnd"), 783) << "not open";
    EXPECT_EQ(ErrorOf("read idx"), 784) << "not open";
    EXPECT_EQ(ErrorOf("open rnd " + Path("none.dat")), 702) << "no such file";
    EXPECT_EQ(ErrorOf("open idx " + Path("none.dat")), 702);
    // A text file's list on a RANDOM file, a key on a TEXT file.
    Type({"open rnd " + Path("r.dat") + ", status=new",
          "open txt " + Path("t.txt") + ", status=new"});
    EXPECT_EQ(ErrorOf("write rnd (n)"), 714);
    EXPECT_EQ(ErrorOf("select txt (1)"), 714);
    EXPECT_EQ(SymWord(Find("rnd", kRefFile), symw::kFileRecordCount), 0);
    // Inverted: no value below 1, no chain period below 2.
    Type({"open idx " + Path("i.dat") + ", status=new"});
    Type({"pair(1) = 1", "pair(2) = 0"});
    EXPECT_EQ(ErrorOf("write idx"), 715);
    EXPECT_EQ(ErrorOf("select idx (1)"), 719) << "nothing was written";
    const std::uint32_t idx = Find("idx", kRefFile);
    SetSymWord(idx, symw::kFileChainPeriod, 1);
    Type({"pair(2) = 5"});
    EXPECT_EQ(ErrorOf("write idx"), 708);
    // CLEAR of a file that is not open does nothing.
    Type({"clear idx", "clear idx"});
    EXPECT_EQ(FileUnitNumber(idx), 0);
}

// A file that is not one of ours is refused, never read as one.
TEST_F(DataSets, DamagedFilesAreRefused) {
    std::ofstream(dir_.File("junk.dat")) << std::string(5000, 'x');
    EXPECT_EQ(ErrorOf("open idx " + Path("junk.dat")), 702);
    EXPECT_EQ(ErrorOf("open rnd " + Path("junk.dat")), 702);
    // A store too short for a header.
    ASSERT_EQ(UnitCreateBlock(9, dir_.File("short.dat").c_str()), 0);
    const std::int32_t words[3] = {2, 0, 0};
    std::uint32_t at = 0;
    ASSERT_EQ(UnitAppendWords(9, words, 3, &at), 0);
    ASSERT_EQ(UnitClose(9), 0);
    EXPECT_EQ(ErrorOf("open idx " + Path("short.dat")), 707);
    EXPECT_EQ(FileUnitNumber(Find("idx", kRefFile)), 4) << "2 + its place on the FILE chain";
    EXPECT_EQ(UnitKind(4), kUnitClosed);
    // A data set whose index is damaged: its one key's pointer (of a leaf of
    // 20 one-word keys) past the unit's end, or a single value that has no
    // negation. The refused WRITE leaves the file as it was.
    Type({"open idx " + Path("bad.dat") + ", status=new"});
    WritePair(1, 5);
    WritePair(1, 6);
    const std::uint32_t idx = Find("idx", kRefFile);
    for (const std::int32_t pointer : {1 << 30, std::numeric_limits<std::int32_t>::min()}) {
        const int unit = FileUnitNumber(idx);
        std::int32_t root = 0;
        ASSERT_EQ(UnitReadWords(unit, &root, 1, kKeyRootWord), 0);
        std::int32_t node[kNodeWords];
        ASSERT_EQ(UnitReadWords(unit, node, kNodeWords, static_cast<std::uint32_t>(root)), 0);
        node[2 + 20] = pointer;
        ASSERT_EQ(UnitWriteWords(unit, node, kNodeWords, static_cast<std::uint32_t>(root)), 0);
        EXPECT_EQ(ErrorOf("select idx (1)"), 719) << pointer;
        EXPECT_TRUE(Detail("damaged")) << report_;
        EXPECT_EQ(ErrorOf("write idx"), 719) << pointer;
        EXPECT_EQ(FileUnitNumber(idx), 0) << "closed";
        Type({"open idx " + Path("bad.dat")});
        EXPECT_EQ(ValuesOf(1), (std::vector<int>{5, 6}));
    }
}

// A WRITE that fails on the way (the disk is full) leaves the file as it
// was: closed, it opens with the records written before.
TEST_F(DataSets, AFailedWriteLeavesTheFileAsItWas) {
    Type({"open rnd " + Path("r.dat") + ", status=new"});
    for (int i = 1; i <= 3; ++i)
        WriteRecord(i, i, i);
    g_disk_full = true;
    for (int i = 4; i <= 400; ++i) {  // until the pages leave the cache
        Type({"rec(1) = " + std::to_string(i)});
        const int e = ErrorOf("write rnd");
        if (e != 0) {
            EXPECT_EQ(e, 711);
            break;
        }
    }
    EXPECT_EQ(FileUnitNumber(Find("rnd", kRefFile)), 0) << "closed";
    g_disk_full = false;
    Type({"open rnd " + Path("r.dat")});
    EXPECT_EQ(SymWord(Find("rnd", kRefFile), symw::kFileRecordCount), 3);
    Type({"select rnd (3)", "read rnd"});
    EXPECT_EQ(Int("rec", 0), 3);
    // Inverted likewise.
    Type({"open idx " + Path("i.dat") + ", status=new"});
    WritePair(1, 1);
    g_disk_full = true;
    EXPECT_EQ(ErrorOf("write idx"), 711);
    g_disk_full = false;
    Type({"open idx " + Path("i.dat")});
    EXPECT_EQ(ValuesOf(1), std::vector<int>{1});
}

}  // namespace

namespace {

// Each kind opens its own store: an ARRAY file is a block file with its
// header (words 3 to 5 copied into the FILE), an array database a unit of
// its own kind; no engine host serves tables.
TEST_F(DataSets, EachKindOpensItsStore) {
    Type({"define file arr, TYPE=ARRAY"});
    const std::uint32_t arr = Find("arr", kRefFile);
    Type({"open arr " + Path("a.blk") + ", status=new"});
    const int unit = FileUnitNumber(arr);
    ASSERT_EQ(UnitKind(unit), kUnitBlock);
    std::int32_t header[kBlockHeaderWords] = {};
    ASSERT_EQ(UnitReadWords(unit, header, kBlockHeaderWords, 0), 0);
    EXPECT_EQ(header[0], kBlockHeaderFormat);
    header[3] = 31;
    header[5] = 35;
    ASSERT_EQ(UnitWriteWords(unit, header, kBlockHeaderWords, 0), 0);
    Type({"clear arr", "open arr " + Path("a.blk")});
    EXPECT_EQ(SymWord(arr, symw::kFileKey), 31);
    EXPECT_EQ(SymWord(arr, symw::kFileNameIndexRoot), 35);
    EXPECT_EQ(SymWord(arr, symw::kFileOpen), 1);
    EXPECT_EQ(ErrorOf("write arr"), 714) << "an ARRAY file holds named objects, no records";
    Type({"clear arr"});
    EXPECT_EQ(SymWord(arr, symw::kFileOpen), 0);
    EXPECT_EQ(UnitKind(unit), kUnitClosed);

    SetSymWord(arr, symw::kFileKind, filekind::kArrayDb);
    Type({"open arr " + Path("db") + ", status=new"});
    EXPECT_EQ(UnitKind(FileUnitNumber(arr)), kUnitArrayDb);
    Type({"clear arr"});
    SetSymWord(arr, symw::kFileKind, filekind::kEngineTable);
    EXPECT_EQ(ErrorOf("open arr " + Path("t")), 702);
}

}  // namespace
