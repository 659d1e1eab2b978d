// COPY typed into the real command loop over block files that are real
// paged stores in a temporary directory: listings, definitions written as
// source and compiled back, copies into another block file, whole units,
// and identifiers loaded into the program.
#include "jobs/copy/copy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/storage/file_driver.h"
#include "host/tests/temp_dir.h"
#include "jobs/copy/index_walk.h"
#include "jobs/dispatch/executors.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/core/runtime_handles.h"
#include "runtime/core/symbol_record.h"
#include "runtime/files/block_objects.h"
#include "runtime/files/file_units.h"
#include "runtime/tests/assembler.h"
#include "runtime/vars/var_storage.h"

namespace {

// Tests open units by these numbers themselves and tie them to FILE names with Bind. Unit 6 is
// also taken, as a plain literal, by tests that need one more file.
constexpr int kLibUnit = 3;   // the source block file
constexpr int kOutUnit = 4;   // a block-file target
constexpr int kTextUnit = 5;  // a text target

// Each test starts with an empty block file on kLibUnit, bound to the FILE lib. The FILEs out and
// txt are defined but not bound, so a test that copies into them creates or opens a unit and calls
// Bind first.
class CopyStatement : public jobtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        JobExecutors()[static_cast<std::size_t>(Executor::kCopy)] = JobCopy;
        Rt().store_config = config_.get();
        Rt().out.page_width = 200;
        ASSERT_EQ(UnitCreateBlock(kLibUnit, dir_.File("lib.blk").c_str()), 0);
        // The FILEs are defined before Bind, which looks the symbol up by name.
        Type({"define file lib", "define file out", "define file txt"});
        Bind("lib", kLibUnit);
    }
    // The units are closed here, while config_ and dir_ still exist: members are destroyed after
    // TearDown. The executor entry set in SetUp is taken out again, so later tests do not find
    // COPY there.
    void TearDown() override {
        UnitCloseAll();
        JobExecutors()[static_cast<std::size_t>(Executor::kCopy)] = nullptr;
        RunFixture::TearDown();
    }
    // Writes the unit number straight into the FILE's symbol record, in place of an OPEN
    // statement. The FILE must be defined in the current program, so after CpResetProgram it has
    // to be defined and bound again.
    void Bind(const char* file, int unit) {
        SetSymWord(Find(file, kRefFile), symw::kFileUnit, unit);
    }
    // The library most tests copy: two sets (one linked to a variable),
    // variables of several types and dimensions.
    void Library() {
        rtasm::BlockFile f(kLibUnit);
        f.Set({.name = "region", .number = 1, .elements = 4, .text = "Sales regions"});
        // The link to mtime is what comes out as TIME(month,mtime) under DEFINE RELATION when the
        // library is written as source.
        f.Set({.name = "month", .number = 2, .elements = 3, .links = {rtasm::Name("mtime")}});
        f.Variable({.name = "price",
                    .number = 3,
                    .type = -1,
                    .extents = {4},
                    .data = {10, 20, 30, 40},
                    .text = "unit price",
                    .display = true,
                    .width = 6,
                    .sets = {rtasm::Name("region")}});
        // The first dimension runs fastest in the data: the four regions of month 1 are 1 to 4,
        // those of month 2 are 5 to 8. So sales(1,2) is 5.
        f.Variable({.name = "sales",
                    .number = 4,
                    .type = 0,
                    .extents = {4, 3},
                    .data = Reals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                    .display = true,
                    .width = 10,
                    .decimals = 2,
                    .sets = {rtasm::Name("region"), rtasm::Name("month")}});
        // The dimension is -3, a bare size, where the other variables name a set. In the source it
        // shows as mtime(3).
        f.Variable({.name = "mtime",
                    .number = 5,
                    .type = 0,
                    .extents = {3},
                    .data = Reals({0.5f, 1.5f, 2.5f}),
                    .display = true,
                    .width = 8,
                    .sets = {-3}});
        // Type 8 is written as String(8): eight characters, held in the two data words. It has no
        // display format and no dimension.
        f.Variable({.name = "label", .number = 6, .type = 8, .data = {0, 0}});
        f.Finish();
    }
    // The block file builder takes data as 32-bit words, so a float is passed by its bit pattern,
    // not converted: 1.0f becomes 0x3F800000, not 1. The copy through memcpy keeps the bits
    // without aliasing a float as an integer.
    static std::vector<std::int32_t> Reals(std::initializer_list<float> values) {
        std::vector<std::int32_t> w;
        for (float v : values) {
            std::int32_t bits;
            std::memcpy(&bits, &v, 4);
            w.push_back(bits);
        }
        return w;
    }
    // COPY's lines written into a text file: the file's text.
    std::string CopyToText(const std::string& statement, const std::string& name = "out.txt") {
        // With the default name, a second call in the same test creates out.txt anew and expects
        // just its own output there. The screen is cleared before the statement so that Errors()
        // afterwards speaks for this statement alone. The file is read without closing the unit
        // here, so the text must have reached the disk when the statement ends.
        const std::string path = dir_.File(name);
        EXPECT_EQ(UnitCreateText(kTextUnit, path.c_str()), 0);
        Bind("txt", kTextUnit);
        ClearScreen();
        Enter(statement);
        return ReadFile(path);
    }
    // Binary mode keeps line ends and zero bytes as they are on disk, which the byte-for-byte
    // comparison depends on.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Searching for "rror" finds both "Error" and "error". The whole screen is returned so that a
    // failing test shows the report; an empty string means no error was seen.
    std::string Errors() {
        const std::string s = Screen();
        return s.find("rror") == std::string::npos ? "" : s;
    }

    // Members are destroyed in reverse order, so the store configuration goes first and the
    // directory with its files last.
    testfs::TempDir dir_;
    ConfigOwner config_{IfsConfigNew(32, 4096, 0, FileDriver())};
};

// ---- Members line ---------------------------------------------------------

TEST(CopyMemberRuns, CompressesRunsOfThreeOrMore) {
    // A pair at the end of the list takes a comma, but a pair with a member after it takes a dash:
    // 1,2 against 1-2,5. Runs may also count down, as in 5-3. In 1,2,3,2,1 the run 1-3 ends at the
    // turn, and the 2 and 1 left over form a pair at the end.
    const struct {
        std::vector<std::int32_t> members;
        const char* text;
    } cases[] = {
        {{1, 2, 3, 4, 7}, "1-4,7"},
        {{1, 2}, "1,2"},
        {{1, 2, 5}, "1-2,5"},
        {{5, 4, 3, 9}, "5-3,9"},
        {{1, 2, 3, 2, 1}, "1-3,2,1"},
        {{7}, "7"},
        {{9, 8}, "9,8"},
        {{}, ""},
        {{3, 4, 5, 6}, "3-6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopyMemberRuns(c.members), c.text) << c.text;
}

// ---- Listing --------------------------------------------------------------

TEST_F(CopyStatement, ListsEveryIdentifierByNumberWithItsDescription) {
    Library();
    // Left-aligned in 11 columns, names as the runtime spells them.
    EXPECT_EQ(CopyToText("copy list lib, into txt"),
              "Identifier Description\n"
              "LIB1       Sales regions\n"
              "LIB2       \n"
              "LIB3       unit price\n"
              "LIB4       \n"
              "LIB5       \n"
              "LIB6       \n")
        << Errors();
    // Names, when they are chosen by name; a number by number.
    EXPECT_EQ(CopyToText("copy list lib, into txt, items(sales, 3, region)"),
              "Identifier Description\n"
              "SALES      \n"
              "LIB3       unit price\n"
              "REGION     Sales regions\n")
        << Errors();
}

// With nothing to list, the heading line is left out as well, and this is not an error.
TEST_F(CopyStatement, AFileWithoutIdentifiersListsNothing) {
    rtasm::BlockFile f(kLibUnit);
    f.Finish();
    EXPECT_EQ(CopyToText("copy list lib, into txt"), "");
    EXPECT_EQ(Errors(), "");
}

// ---- Definitions ----------------------------------------------------------

TEST_F(CopyStatement, WritesDefinitionsAsSource) {
    // Sets come before the variables that name them, and relations after both. The test that types
    // this source back in relies on that order.
    Library();
    EXPECT_EQ(CopyToText("copy lib, into txt"),
              "DEFINE FILE\n"
              "lib, TYPE=ARRAY\n"
              "END\n"
              ";* The sets and variables of FILE lib\"lib\"\n"
              "DEFINE SET lib\n"
              "region(4), \"Sales regions\"\n"
              "month(3)\n"
              "END\n"
              "DEFINE VARIABLE lib\n"
              "price(region), TYPE=Integer(6), \"unit price\"\n"
              "sales(region,month), TYPE=Real(10,2)\n"
              "mtime(3), TYPE=Real(8,0)\n"
              "label, TYPE=String(8)\n"
              "END\n"
              "DEFINE RELATION lib\n"
              "TIME(month,mtime)\n"
              "END\n")
        << Errors();
}

TEST_F(CopyStatement, WritesMembersAndValuesWithData) {
    Library();
    Type({"define set", "region(4)", "end"});
    const std::string text =
        CopyToText("copy data lib, into txt, data, items(region, price, sales)");
    // A row of sales is one region over the three months: 1, 5, 9, then 2, 6, 10, since the data
    // is stored with region running fastest. Each value fills 12 columns. price has a single
    // dimension, so its four values share one line.
    EXPECT_EQ(text,
              "DEFINE FILE\n"
              "lib, TYPE=ARRAY\n"
              "END\n"
              ";* The sets and variables of FILE lib\"lib\"\n"
              ";* Members of region(1-4)\n"
              ";* Values of price:Integer\n"
              "          10          20          30          40\n"
              ";* Values of sales:Real\n"
              " +1.000000E0 +5.000000E0 +9.000000E0\n"
              " +2.000000E0 +6.000000E0 +1.000000E1\n"
              " +3.000000E0 +7.000000E0 +1.100000E1\n"
              " +4.000000E0 +8.000000E0 +1.200000E1\n")
        << Errors();
}

// Lets two listings be compared when their identifiers come in a different order. Duplicate lines
// still count, so a definition written twice would show.
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The source COPY writes compiles back, into a new block file, to the same
// definitions: COPY of that file writes the same source again.
TEST_F(CopyStatement, DefinitionSourceCompilesBackToTheSameDefinitions) {
    Library();
    const std::string source = CopyToText("copy lib, into txt");
    ASSERT_EQ(Errors(), "");
    // The reset leaves the program without lib and txt. lib comes back from the source being
    // typed, while txt has to be defined by hand before the next CopyToText.
    CpResetProgram();
    Rt().emit_index = 20;
    ClearScreen();
    ASSERT_EQ(UnitCreateBlock(kOutUnit, dir_.File("back.blk").c_str()), 0);
    std::istringstream lines(source);
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        // The line input passes a comment line on empty.
        if (line.rfind(";*", 0) == 0) continue;
        Enter(line);
        ASSERT_EQ(Errors(), "") << line;
        // The FILE is defined by the first three lines; the program opens it.
        if (n == 2) Bind("lib", kOutUnit);
    }
    Type({"define file txt"});
    // The new file has no numbers: its identifiers come in name order.
    const std::string again = CopyToText("copy lib, into txt", "again.txt");
    // The library lists its identifiers by number and the new file by name, so the lines agree but
    // their order need not.
    EXPECT_EQ(SortedLines(again), SortedLines(source)) << again;
    // Into another block file and back out as source, the same again.
    ASSERT_EQ(UnitCreateBlock(6, dir_.File("third.blk").c_str()), 0);
    Type({"define file third"});
    Bind("third", 6);
    Type({"copy lib, into third"});
    std::string third = CopyToText("copy third, into txt", "third.txt");
    // The sources differ in the FILE's name, so it is put back to lib before comparing. The loop
    // ends because "lib" does not contain "third". Here the order must match too, as neither file
    // has numbers.
    for (std::size_t p; (p = third.find("third")) != std::string::npos;)
        third.replace(p, 5, "lib");
    EXPECT_EQ(third, again);
}

// ---- Selection ------------------------------------------------------------

// About a hundred identifiers fill several leaves of each index.
class CopyWalk : public CopyStatement {
  protected:
    // The last 25 names begin with a 9: as keys they lie above 2^31, and
    // compare below every other name, in leaves of their own.
    void Many() {
        rtasm::BlockFile f(kLibUnit);
        for (int i = 1; i <= kCount; ++i)
            f.Set({.name = NameOf(i), .number = i, .elements = i});
        f.Finish();
    }
    // With kCount at 97, 72 gives s72, 73 gives 9q1073 and 97 gives 9q1097. Adding 1000 keeps the
    // digits at four, so the 9q names are equally long.
    static std::string NameOf(int i) {
        if (i <= kCount - 25) return "s" + std::to_string(i);
        const std::string digits = std::to_string(1000 + i);
        return "9q" + digits;
    }
    // The expected results below depend on this value: 95 - 120 must stop at 97, 200 must be
    // absent, and s50 must still be one of the s names.
    static constexpr int kCount = 97;
};

TEST_F(CopyWalk, NextIndexKeyYieldsEveryKeyInOrder) {
    Many();
    std::int32_t header[8];
    ASSERT_EQ(UnitReadWords(kLibUnit, header, 8, 0), 0);
    for (const int kind : {-1, -2}) {
        // Kind -1 walks the index by number, whose root is header word 3; kind -2 walks the index
        // by name, rooted in word 5.
        const auto root = static_cast<std::uint32_t>(header[kind == -1 ? 3 : 5]);
        std::vector<std::int32_t> keys;
        // Zero starts the walk, and zero coming back marks its end, so the cursor is handed back
        // to NextIndexKey untouched between calls.
        int cursor = 0;
        // The guard keeps a walk that never ends from hanging the test: 1000 keys would then fail
        // the count of 97 below.
        for (int guard = 0; guard < 1000; ++guard) {
            std::int32_t key = 0, pointer = 0;
            ASSERT_EQ(NextIndexKey(kLibUnit, &key, kind, root, &cursor, &pointer), 0);
            if (cursor == 0) {
                EXPECT_EQ(pointer, 0);
                break;
            }
            EXPECT_GT(pointer, 0);
            keys.push_back(key);
        }
        ASSERT_EQ(keys.size(), static_cast<std::size_t>(kCount)) << kind;
        std::vector<std::int32_t> expected;
        for (int i = 1; i <= kCount; ++i)
            expected.push_back(kind == -1 ? i : rtasm::Name(NameOf(i)));
        // The numbers are already in order. Names are sorted as the index compares them, by the
        // widened word taken as signed; an unsigned comparison would put the 9q names last instead
        // of first.
        if (kind == -2)
            std::sort(expected.begin(), expected.end(), [](std::int32_t a, std::int32_t b) {
                return static_cast<std::int32_t>(WidenPackedName(static_cast<std::uint32_t>(a))) <
                       static_cast<std::int32_t>(WidenPackedName(static_cast<std::uint32_t>(b)));
            });
        EXPECT_EQ(keys, expected) << kind;
    }
}

// Pads the identifier to 11 columns: LIB5 is 4 characters and 7 spaces, LIB47 is 5 and 6. This
// holds up to 99, enough for kCount.
std::string Numbers(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i)
        s += "LIB" + std::to_string(i) + std::string(i < 10 ? 7 : 6, ' ') + "\n";
    return s;
}

TEST_F(CopyWalk, RangesCrossLeavesAndExclusionsSkipNames) {
    Many();
    // A range can be spelled two ways: "5 - 47", or a number followed by a negative one, so that
    // "18, -22" means 18 to 22.
    const struct {
        const char* statement;
        std::string lines;
    } cases[] = {
        // 20 keys a leaf: the range runs over two borders.
        {"copy list lib, into txt, items(5 - 47)", Numbers(5, 47)},
        {"copy list lib, into txt, items(18, -22, 90)", Numbers(18, 22) + Numbers(90, 90)},
        // A range past the end of the index still lets later items count.
        {"copy list lib, into txt, items(95 - 120, 2)", Numbers(95, 97) + Numbers(2, 2)},
        // A number the file lacks is passed over.
        {"copy list lib, into txt, items(200, 7)", Numbers(7, 7)},
        {"copy list lib, into txt, items(s3, s2), except(s3)", "S2         \n"},
        // Numbers are never excluded.
        {"copy list lib, into txt, items(3), except(s3)", Numbers(3, 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CopyToText(c.statement), "Identifier Description\n" + c.lines)
            << c.statement << Errors();
    }
    // Without a list, an exclusion walks the names.
    const std::string all = CopyToText("copy list lib, into txt, except(s1, s50)");
    // The space after the name matters: without it, S1 would also match S10 to S19, which must
    // stay in the list.
    EXPECT_EQ(all.find("S1 "), std::string::npos);
    EXPECT_EQ(all.find("S50 "), std::string::npos);
    EXPECT_NE(all.find("S10 "), std::string::npos);
    // 97 names less the 2 excluded, plus the heading, make 96 lines.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), kCount - 2 + 1);
}

TEST_F(CopyWalk, AnAbsentNameIsAnErrorAndTheTextFileStaysAsItWas) {
    Many();
    const std::string path = dir_.File("keep.txt");
    { std::ofstream(path) << "kept\n"; }
    // The stream above is a temporary that is closed by the end of its statement, so "kept" is on
    // disk before the unit opens the file.
    ASSERT_EQ(UnitOpenExistingText(kTextUnit, path.c_str()), 0);
    Bind("txt", kTextUnit);
    ClearScreen();
    Enter("copy list lib, into txt, items(s1, nosuch)");
    EXPECT_NE(Screen().find("Error 757"), std::string::npos) << Screen();
    // s1 exists and comes before nosuch, yet neither the heading nor its line may be in the file.
    EXPECT_EQ(ReadFile(path), "kept\n");
    EXPECT_EQ(UnitKind(kTextUnit), kUnitClosed);
}

TEST_F(CopyStatement, ARecordLongerThanSixtyFourWordsIsRefused) {
    rtasm::BlockFile f(kLibUnit);
    // Word 0 gives the record's length, 70, which is over the limit of 64. The 240 in word 7
    // stands for 60 words of four characters; with the eight words before them they reach up to
    // word 68, where the name is put.
    std::vector<std::int32_t> record(70, 0);
    record[0] = 70;
    record[2] = 3;
    record[7] = 4 * 60;  // a description that fills the record
    record[68] = rtasm::Name("wide");
    // Raw stores the words as given and Index enters them under a name and number, since Set and
    // Variable build their records themselves.
    f.Index("wide", 1, f.Raw(record));
    f.Finish();
    ClearScreen();
    Enter("copy list lib");
    EXPECT_NE(Screen().find("Error 759"), std::string::npos) << Screen();
}

// ---- Into a block file ----------------------------------------------------

TEST_F(CopyStatement, CopiesIdentifiersIntoAnotherBlockFile) {
    Library();
    ASSERT_EQ(UnitCreateBlock(kOutUnit, dir_.File("out.blk").c_str()), 0);
    Bind("out", kOutUnit);
    {
        // The target holds a price of its own already.
        rtasm::BlockFile f(kOutUnit);
        f.Variable({.name = "price", .number = 9, .type = -1, .data = {77}});
        f.Finish();
    }
    // The first copy carries data and leaves out label; the second brings label without DATA. That
    // way the one target file shows both cases.
    Type({"copy lib into out, data, except(label)", "copy lib, into out, items(label)"});
    const std::string source =
        CopyToText("copy list lib, into txt, items(region, month, sales, mtime, label)");
    const std::string target =
        CopyToText("copy list out, into txt, items(region, month, sales, mtime, label)");
    // These listings are chosen by name, so they compare names and descriptions, not numbers.
    EXPECT_EQ(target, source);
    // The existing identifier stays as it was.
    std::vector<std::int32_t> r(kObjectWords);
    ObjectRecord o;
    ASSERT_GT(UnitFindObject(kOutUnit, rtasm::Name("price"), r.data()), 0);
    ASSERT_TRUE(ParseObjectRecord(r.data(), &o));
    // The target's own price has one value and the library's has four, so a size of 1 shows that
    // it was not replaced.
    EXPECT_EQ(o.size, 1);
    // Data copied with DATA; zeros of the full size without.
    ASSERT_GT(UnitFindObject(kOutUnit, rtasm::Name("sales"), r.data()), 0);
    ASSERT_TRUE(ParseObjectRecord(r.data(), &o));
    std::vector<std::int32_t> data(12);
    ASSERT_EQ(UnitReadWords(kOutUnit, data.data(), 12, static_cast<std::uint32_t>(o.data_position)),
              0);
    EXPECT_EQ(data, Reals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_GT(UnitFindObject(kOutUnit, rtasm::Name("label"), r.data()), 0);
    ASSERT_TRUE(ParseObjectRecord(r.data(), &o));
    EXPECT_EQ(o.size, 2);
    // The numbers the target did not have are kept; header word 4 the highest.
    std::int32_t header[8];
    ASSERT_EQ(UnitReadWords(kOutUnit, header, 8, 0), 0);
    // The target's price holds number 9, above the copied 1, 2, 4, 5 and 6.
    EXPECT_EQ(header[4], 9);
    // Inserting names can give the index a new root. The FILE's symbol keeps a copy of that root,
    // which must agree with header word 5 after the statement, or later lookups through the symbol
    // would start from an old node.
    EXPECT_EQ(SymWord(Find("out", kRefFile), symw::kFileNameIndexRoot), header[5]);
}

// A copy into a block file that fails half way (an identifier it names is
// not in the library, found after others were copied) leaves the file as
// it was before the statement, and closes its unit.
TEST_F(CopyStatement, AFailedCopyIntoABlockFileLeavesItAsItWas) {
    Library();
    const std::string path = dir_.File("out.blk");
    ASSERT_EQ(UnitCreateBlock(kOutUnit, path.c_str()), 0);
    Bind("out", kOutUnit);
    {
        rtasm::BlockFile f(kOutUnit);
        f.Variable({.name = "price", .number = 9, .type = -1, .data = {77}});
        f.Finish();
    }
    ClearScreen();
    Enter("copy lib, into out, data, items(region, month, sales, zzzz)");
    EXPECT_NE(Screen().find("Error 757"), std::string::npos) << Screen();
    EXPECT_EQ(UnitKind(kOutUnit), kUnitClosed);
    // The file is opened again so that the checks read what is stored in it, not what the failed
    // statement left in the unit.
    ASSERT_EQ(UnitOpenBlock(kOutUnit, path.c_str()), 0);
    std::vector<std::int32_t> r(kObjectWords);
    EXPECT_GT(UnitFindObject(kOutUnit, rtasm::Name("price"), r.data()), 0);
    for (const char* copied : {"region", "month", "sales"})
        EXPECT_EQ(UnitFindObject(kOutUnit, rtasm::Name(copied), r.data()), 0) << copied;
}

// ---- Unit to unit ---------------------------------------------------------

TEST_F(CopyStatement, CopiesATextFileByteForByte) {
    // The cases are a line of 3000 characters, a line of exactly 1024 bytes with its newline, a
    // zero byte inside a line, and a last line that must not gain a newline. The explicit length
    // of 10 is needed because a string built from the literal alone would stop at the zero.
    std::string text = std::string(3000, 'a') + "\n" + "short\n" + std::string(1023, 'b') + "\n" +
                       std::string("with\0zero\n", 10) + "last line without end";
    const std::string in = dir_.File("in.txt");
    { std::ofstream(in, std::ios::binary) << text; }
    ASSERT_EQ(UnitOpenExistingText(6, in.c_str()), 0);
    Type({"define file src"});
    Bind("src", 6);
    const std::string out = dir_.File("copy.txt");
    ASSERT_EQ(UnitCreateText(kTextUnit, out.c_str()), 0);
    Bind("txt", kTextUnit);
    Type({"copy unit src, into txt"});
    EXPECT_EQ(ReadFile(out), text);
}

TEST_F(CopyStatement, CopiesABlockUnitWhole) {
    std::vector<std::int32_t> words(25600);
    // The multiplier is odd, so the low 32 bits differ for every index. A block that is lost,
    // repeated or put in the wrong place therefore shows up in the comparison.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::int32_t>(i * 2654435761u);
    std::uint32_t at = 0;
    // These words have no block file header or indexes behind them, so COPY UNIT has to move them
    // without looking for identifiers.
    ASSERT_EQ(UnitAppendWords(kLibUnit, words.data(), static_cast<int>(words.size()), &at), 0);
    ASSERT_EQ(UnitCreateBlock(kOutUnit, dir_.File("whole.blk").c_str()), 0);
    Bind("out", kOutUnit);
    Type({"copy unit lib, into out"});
    ASSERT_EQ(UnitWordLength(kOutUnit), static_cast<std::int64_t>(words.size()));
    std::vector<std::int32_t> back(words.size());
    ASSERT_EQ(UnitReadWords(kOutUnit, back.data(), static_cast<int>(back.size()), 0), 0);
    EXPECT_EQ(back, words);
}

// ---- Load -----------------------------------------------------------------

TEST_F(CopyStatement, LoadRefusesWhatDoesNotAgree) {
    Library();
    // The file's region has 4 elements and its price is a variable. The program in turn declares
    // region with 2, price as a variable tied to no FILE, price as a set, and price as a variable
    // of the FILE out.
    const struct {
        std::vector<std::string> program;
        const char* statement;
        int error;
    } cases[] = {
        {{"define set", "region(2)", "end"}, "copy load lib, items(region)", kErrLoadSetSmaller},
        {{"define variable", "price(4), TYPE=Integer", "end"},
         "copy load lib, items(price)",
         kErrLoadNoFileLink},
        {{"define set", "price(4)", "end"}, "copy load lib, items(price)", kErrWrongObjectKind},
        // A variable of the program stored in another file.
        {{"define variable out", "price(4), TYPE=Integer", "end"},
         "copy load lib, items(price)",
         kErrLoadOtherFile},
    };
    ASSERT_EQ(UnitCreateBlock(kOutUnit, dir_.File("other.blk").c_str()), 0);
    for (const auto& c : cases) {
        // Each case needs a program without the previous case's definitions. The units stay open
        // across the reset, so defining the FILEs again and binding them is enough.
        CpResetProgram();
        Rt().emit_index = 20;
        ClearScreen();
        Type({"define file lib", "define file out"});
        Bind("lib", kLibUnit);
        Bind("out", kOutUnit);
        Type(c.program);
        // Clears what the definitions printed, so that the error number found below comes from
        // COPY LOAD.
        ClearScreen();
        Enter(c.statement);
        EXPECT_NE(Screen().find("Error " + std::to_string(c.error)), std::string::npos)
            << c.statement << "\n"
            << Screen();
    }
}

TEST_F(CopyStatement, LoadsSetsAndVariablesIntoTheProgram) {
    Library();
    Type({"define set", "region(6)", "end", "copy load lib, items(region, price, month)",
          "define variable", "total, TYPE=Integer", "end", "total = price(2) + size(region)"});
    // price(2) is 20 and size(region) is 4, the file's size. Had region kept the 6 elements
    // declared in the program, the sum would be 26.
    EXPECT_EQ(Int("total"), 24);
    // The program never declared month, so the load itself must have created it.
    EXPECT_NE(Find("month", kRefSet), 0u);
    EXPECT_EQ(SetElements(Find("region", kRefSet)), 4);
}

}  // namespace
