// SORT, DECODE, SORT FILE, UNIT and RUN EXTERNAL typed into the real command
// loop; the sorts checked against references written here from their rules
// and against the system's sort program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/operands/operand_list.h"
#include "compiler/statements/value_list_compiler.h"
#include "host/tests/temp_dir.h"
#include "jobs/core/jobs_state.h"
#include "jobs/data/data_statements.h"
#include "jobs/dispatch/executors.h"
#include "jobs/output/value_list.h"
#include "jobs/tests/run_fixture.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/executor_hooks.h"

namespace {

// The two arrays are paired by index: SetUp puts kFunctions[i] into the slot of kInstalled[i]. A
// new executor therefore needs an entry at the same position in both.
constexpr Executor kInstalled[] = {
    Executor::kSort,         Executor::kDecodeRecord,     Executor::kSortFile,
    Executor::kAddUnitEntry, Executor::kRegisterExternal, Executor::kWriteUnitsTemp};
constexpr ExecutorFunction kFunctions[] = {JobSort,         JobDecodeRecord,     JobSortFile,
                                           JobAddUnitEntry, JobRegisterExternal, JobWriteUnitsTemp};

// Fixture that puts the data statements' executors into the shared JobExecutors table and then
// types kProgram, so each test starts with the same sets and variables. The helpers below read and
// write set lists and text cells directly, which lets a test choose a starting order without going
// through a statement.
class DataStatements : public jobtest::RunFixture {
  protected:
    // The base fixture comes first, then the hooks, and the program is typed last so that its
    // lines meet the hooks already in place.
    void SetUp() override {
        RunFixture::SetUp();
        for (std::size_t i = 0; i < std::size(kInstalled); ++i)
            JobExecutors()[static_cast<std::size_t>(kInstalled[i])] = kFunctions[i];
        JobExecutors()[static_cast<std::size_t>(Executor::kValueList)] = JobReadValues;
        ExecutorCalls.FetchOperandAt = FetchOperandAt;
        CompilerCalls.CmpSetElementIndex = CmpSetElementIndex;
        CompilerCalls.CmpOperandList = CmpOperandLiteral;
        Type(kProgram);
    }
    // The executor table and ExecutorCalls outlive a test, so the entries made in SetUp are
    // emptied before the base fixture is torn down.
    void TearDown() override {
        for (const Executor e : kInstalled)
            JobExecutors()[static_cast<std::size_t>(e)] = nullptr;
        JobExecutors()[static_cast<std::size_t>(Executor::kValueList)] = nullptr;
        ExecutorCalls = ExecutorHooks();
        RunFixture::TearDown();
    }
    // A line that must be reported as an error.
    std::string Failing(const std::string& line) {
        // Clearing first means that the returned text can only come from this line, not from an
        // earlier error.
        ClearScreen();
        Enter(line);
        return Screen();
    }
    std::vector<std::int32_t> Members(const char* set) {
        const std::uint32_t s = Find(set, 1);
        const auto list = static_cast<std::uint32_t>(SetMemberList(s));
        std::vector<std::int32_t> m;
        // Word 0 of the list is the member count and the members follow from word 1, hence the
        // loop from 1 up to and including the count.
        for (std::int32_t i = 1; i <= SymWord(list, 0); ++i)
            m.push_back(SymWord(list, i));
        return m;
    }
    // Overwrites members in place and leaves the count in word 0 alone, so m must not be longer
    // than the set. The tests pass full permutations.
    void SetMembers(const char* set, const std::vector<std::int32_t>& m) {
        const auto list = static_cast<std::uint32_t>(SetMemberList(Find(set, 1)));
        for (std::size_t i = 0; i < m.size(); ++i)
            SetSymWord(list, static_cast<int>(i + 1), m[i]);
    }
    // Element i (from 0) of a text variable of `width` bytes.
    void SetTextAt(std::uint32_t var, int width, int i, const std::string& t) {
        // Elements take whole 4-byte words. A width of 6 gives (6 - 1) / 4 + 1 = 2 words, so
        // element 3 starts at cell 6.
        const int words = (width - 1) / 4 + 1;
        // The zero fill clears whatever the element held beyond a shorter text; the copy below is
        // cut at the padded size, 8 bytes for a width of 6.
        std::vector<char> b(static_cast<std::size_t>(words) * 4, 0);
        std::memcpy(b.data(), t.data(), std::min(t.size(), b.size()));
        std::memcpy(&Cell(var, i * words), b.data(), b.size());
    }

    // The sets differ in size on purpose: rows has enough members for several gaps, one has a
    // single member, and flat has no dimension at all, for the cases where there is nothing to
    // order.
    static inline const std::vector<std::string> kProgram = {
        "define set",
        "   rows(24)",
        "   cols(3)",
        "   one(1)",
        "end",
        "define variable",
        "   ki(rows), TYPE=Integer",
        "   kr(rows)",
        "   ks(rows), TYPE=String(6)",
        "   m(rows, cols), TYPE=Integer",
        "   cv(cols), TYPE=Integer",
        "   lone(one), TYPE=Integer",
        "   flat, TYPE=Integer",
        "   t, TYPE=String(24)",
        "   a, TYPE=Integer",
        "   b",
        "   c, TYPE=String(6)",
        "end",
    };
};

// The set sort's rule, written from its description: gaps n/2 .. 1, each
// pass exchanging members j and j + gap (from 1) while out of order.
std::vector<std::int32_t> ReferenceShellSort(std::vector<std::int32_t> m,
                                             const std::function<int(int, int)>& compare,
                                             bool descending) {
    const int n = static_cast<int>(m.size());
    // For 24 members the gaps are 12, 6, 3 and 1. Exchanges across a gap can reverse equal keys:
    // keys 2, 2', 1, 3 become 1, 2', 2, 3 at gap 2. The tests therefore need this exact algorithm
    // to predict the order of ties.
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = 1; i <= n - gap; ++i)
            for (int j = i; j > 0; j -= gap) {
                const int c = compare(m[j - 1], m[j + gap - 1]);
                // Equality stops the pass in both directions, so equal keys are never exchanged
                // with each other directly.
                if (descending ? c >= 0 : c <= 0) break;
                std::swap(m[j - 1], m[j + gap - 1]);
            }
    return m;
}

// Each case is checked twice: against the reference for the exact permutation, ties included, and
// against std::sort for the order of the keys alone.
TEST_F(DataStatements, SortOrdersTheMembersByIntegerRealAndTextKeys) {
    std::mt19937 random(46);
    const std::uint32_t ki = Find("ki", kRefVariable), kr = Find("kr", kRefVariable),
                        ks = Find("ks", kRefVariable);
    std::vector<std::int32_t> ints(24);
    std::vector<float> reals(24);
    std::vector<std::string> texts(24);
    for (int i = 0; i < 24; ++i) {
        ints[i] = static_cast<std::int32_t>(random() % 9) - 4;  // many equal keys
        // The remainder becomes an int before 1000 is taken off, since the generator's unsigned
        // result would wrap below zero. The values run from -125 to 125 in steps of 1/8, which a
        // float holds exactly.
        reals[i] = static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 8.0f;
        // Three first letters and two second bytes give only six different texts for 24 rows, so
        // ties are certain here too.
        texts[i] = std::string(1, static_cast<char>('a' + random() % 3)) +
                   std::string(1, static_cast<char>(random() % 2 ? 0xE9 : 'z'));
        Cell(ki, i) = ints[i];
        SetReal(kr, reals[i], i);
        SetTextAt(ks, 6, i, texts[i]);
    }
    struct Case {
        const char* line;
        std::function<int(int, int)> compare;
        bool descending;
    };
    // Members are numbered from 1 and the key vectors from 0, which is why the comparisons below
    // subtract 1 before calling this.
    const auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    const Case cases[] = {
        {"sort rows by ki", [&](int a, int b) { return cmp(ints[a - 1], ints[b - 1]); }, false},
        {"sort rows by ki descending", [&](int a, int b) { return cmp(ints[a - 1], ints[b - 1]); },
         true},
        {"sort rows by kr", [&](int a, int b) { return cmp(reals[a - 1], reals[b - 1]); }, false},
        {"sort rows by kr descending",
         [&](int a, int b) { return cmp(reals[a - 1], reals[b - 1]); }, true},
        // Texts compare as unsigned bytes: 0xE9 after 'z'.
        {"sort rows by ks",
         [&](int a, int b) { return std::memcmp(texts[a - 1].data(), texts[b - 1].data(), 2); },
         false},
    };
    std::vector<std::int32_t> identity(24);
    for (int i = 0; i < 24; ++i)
        identity[i] = i + 1;
    for (const Case& c : cases) {
        // From a shuffled start, so that each case has its own permutation.
        std::vector<std::int32_t> start = identity;
        std::shuffle(start.begin(), start.end(), random);
        SetMembers("rows", start);
        Type({c.line});
        const std::vector<std::int32_t> got = Members("rows");
        EXPECT_EQ(got, ReferenceShellSort(start, c.compare, c.descending)) << c.line;
        // A second opinion that does not rest on the reference's algorithm. std::sort may leave
        // ties in another order, so the loop below compares keys and not member numbers.
        std::vector<std::int32_t> sorted = start;
        std::sort(sorted.begin(), sorted.end(), [&](int a, int b) {
            return c.descending ? c.compare(a, b) > 0 : c.compare(a, b) < 0;
        });
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(c.compare(got[i], sorted[i]), 0) << c.line << " at " << i;
    }
}

TEST_F(DataStatements, SortLeavesSetsItCannotOrder) {
    const std::uint32_t ki = Find("ki", kRefVariable);
    for (int i = 0; i < 24; ++i)
        Cell(ki, i) = 7;
    // The members start reversed, 24 down to 1, so a fallback to numeric order or a stray exchange
    // would show.
    std::vector<std::int32_t> start(24);
    for (int i = 0; i < 24; ++i)
        start[i] = 24 - i;
    SetMembers("rows", start);
    Type({"sort rows by ki", "sort rows by ki descending"});
    EXPECT_EQ(Members("rows"), start) << "equal keys are never exchanged";
    Type({"sort cols by ki"});
    EXPECT_EQ(Members("cols"), (std::vector<std::int32_t>{1, 2, 3}))
        << "cols is no dimension of ki";
    Type({"sort one by lone"});
    EXPECT_EQ(Members("one"), (std::vector<std::int32_t>{1}));
    Type({"sort rows by flat"});  // flat has no dimension over rows
    EXPECT_EQ(Members("rows"), start);
}

// The key has two dimensions but the statement names only rows, so the column has to come from the
// state that the sort of cols leaves behind.
TEST_F(DataStatements, SortByATwoDimensionalKeyTakesTheOtherSetsCurrentMember) {
    const std::uint32_t m = Find("m", kRefVariable), cv = Find("cv", kRefVariable);
    // m(r, c) = column c's own order of the rows: column 1 ascending rows,
    // column 3 descending.
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 3; ++c)
            Cell(m, r + 24 * c) = c == 0 ? r : c == 1 ? (r * 7) % 24 : -r;
    // These keys are distinct and ascending, so sorting them in descending order must turn cols
    // from 1, 2, 3 into 3, 2, 1.
    Cell(cv, 0) = 1;
    Cell(cv, 1) = 2;
    Cell(cv, 2) = 3;
    Type({"sort cols by cv descending"});  // cols' current member is now 3
    ASSERT_EQ(Members("cols"), (std::vector<std::int32_t>{3, 2, 1}));
    Type({"sort rows by m"});
    // Column 3 holds -r, so row 24 has the smallest key, -23, and comes first. Column 1 would give
    // 1 to 24 and column 2 a scrambled order, so the result tells which column was used.
    std::vector<std::int32_t> want(24);
    for (int i = 0; i < 24; ++i)
        want[i] = 24 - i;
    EXPECT_EQ(Members("rows"), want);
}

// READ serves as the reference: each line goes through READ and then through DECODE with the same
// list, and the three variables must end up equal.
TEST_F(DataStatements, DecodeReadsTheTextsFieldsAsReadDoes) {
    const std::uint32_t t = Find("t", kRefVariable), b = Find("b", kRefVariable),
                        c = Find("c", kRefVariable);
    struct Values {
        std::int32_t a;
        float b;
        std::string c;
        bool operator==(const Values&) const = default;
    };
    const auto values = [&] { return Values{Int("a"), Real(b), Text(c)}; };
    // Puts in values that no input line contains, so a field that was never stored cannot pass for
    // one that was.
    const auto reset = [&] {
        Cell(Find("a", kRefVariable)) = -1;
        SetReal(b, -1.0f);
        SetText(c, "-");
    };
    const char* lines[] = {"12 3.5 north", "4 0.25 ab", "  7   8   xyz"};
    const char* lists[] = {"(a, b, c)", "(a\\2, b\\4, c\\3)"};
    for (const char* list : lists)
        for (const char* line : lines) {
            reset();
            Type({std::string("read ") + list});
            // The READ statement takes its data from the input, so the line is supplied after the
            // statement and the command loop is entered again to consume it.
            Line(line);
            CpCommandLoop();
            const Values read = values();
            reset();
            SetText(t, line);
            Type({std::string("decode t ") + list});
            EXPECT_EQ(values(), read) << list << " " << line;
        }

    // A text filling its whole width loses no byte.
    SetText(t, std::string(22, ' ') + "42");
    // 22 blanks and two digits make exactly the 24 bytes of t, with no room for a terminator.
    Type({"decode t (a)"});
    EXPECT_EQ(Int("a"), 42);

    // The first bad field ends the statement; what came before stays.
    reset();
    SetText(t, "7 x 9");
    // The text searched for leaves out the first letter so that it matches whether or not the
    // message capitalizes it.
    EXPECT_NE(Failing("decode t (a, b, c)").find("rror"), std::string::npos);
    EXPECT_EQ(Int("a"), 7);
    EXPECT_FLOAT_EQ(Real(b), -1.0f);
    EXPECT_EQ(Text(c), "-");

    EXPECT_NE(Failing("decode a (b)").find("532"), std::string::npos) << "a is no text";
}

// ---- SORT FILE ----

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
void WriteAll(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before a sort opens it.
    std::ofstream(path, std::ios::binary) << text;
}
// The system's sort with the same keys, ties kept in file order.
std::string SystemSort(const std::string& in, const std::string& keys, const std::string& out) {
    // Byte 1 as the separator never occurs in the test lines, so a whole line is field 1 and key
    // positions count from its start. LC_ALL=C compares bytes and -s keeps ties in file order. The
    // shell empties the output before sort reads, so out must not name the input.
    const std::string command =
        "LC_ALL=C sort -s -t \"$(printf '\\001')\" " + keys + " '" + in + "' > '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadAll(out);
}

// Lines of printable bytes, some shorter than the keys, the last without a
// line feed.
std::string Lines(std::mt19937& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Lengths run from 0 to 11, so empty lines occur as well.
        const int n = static_cast<int>(random() % 12);
        for (int k = 0; k < n; ++k)
            text.push_back(static_cast<char>('a' + random() % 4));
        text.push_back('\n');
    }
    // The system's sort ends its output with a line feed even when the input lacks one, so the
    // sort under test has to add it too.
    text += "ca";
    return text;
}

TEST_F(DataStatements, SortFileOrdersLinesAsTheSystemSortDoes) {
    testfs::TempDir dir;
    std::mt19937 random(7);
    WriteAll(dir / "in.txt", Lines(random, 400));
    struct Case {
        const char* keys;         // the statement's
        const char* system_keys;  // the system sort's
    };
    // The statement's keys come in threes: start column from 1, length, and 1 for descending.
    // Start 2 with length 2 ends at column 2 + 2 - 1 = 3, hence -k1.2,1.3r. A lone 4 stands for
    // one ascending column.
    const Case cases[] = {
        {"keys(1, 3, 0)", "-k1.1,1.3"},
        {"keys(2, 2, 1)", "-k1.2,1.3r"},
        {"keys(3, 1, 0, 1, 2, 1)", "-k1.3,1.3 -k1.1,1.2r"},
        {"keys(4)", "-k1.4,1.4"},
    };
    for (const Case& c : cases) {
        const std::string line =
            "sort file \"" + dir / "in.txt" + "\" " + c.keys + " to \"" + dir / "out.txt" + "\"";
        Type({line});
        EXPECT_EQ(ReadAll(dir / "out.txt"),
                  SystemSort(dir / "in.txt", c.system_keys, dir / "want.txt"))
            << c.keys;
    }
    // Without TO the input is sorted in place.
    Type({"sort file \"" + dir / "in.txt" + "\" keys(1, 11, 0)"});
    // The input has just been overwritten, so out.txt, which holds the same lines in another
    // order, feeds the reference. That works because a key of 11 columns covers the longest line:
    // ties are identical lines, and their order cannot be seen.
    EXPECT_EQ(ReadAll(dir / "in.txt"), SystemSort(dir / "out.txt", "-k1.1,1.11", dir / "w.txt"));
    // A read-only input is read all the same.
    std::filesystem::permissions(dir / "in.txt", std::filesystem::perms::owner_read);
    Type({"sort file \"" + dir / "in.txt" + "\" keys(2, 1, 1) to \"" + dir / "ro.txt" + "\""});
    EXPECT_EQ(ReadAll(dir / "ro.txt"), SystemSort(dir / "in.txt", "-k1.2,1.2r", dir / "w.txt"));
    const std::string missing = Failing("sort file \"" + dir / "none.txt" + "\" keys(1, 2, 0)");
    EXPECT_NE(missing.find("702"), std::string::npos) << missing;
}

TEST(SortTextFile, RunsMergedMatchTheWholeSortAndKeepTies) {
    testfs::TempDir dir;
    std::mt19937 random(11);
    WriteAll(dir / "in.txt", Lines(random, 20000));  // about 110 KB
    SortFileOptions o;
    // Here a key's start counts from 0, unlike in the statement: {1, 2, false} is columns 2 to 3
    // ascending and {0, 1, true} is column 1 descending.
    o.keys = {{1, 2, false}, {0, 1, true}};
    o.chunk_bytes = 4096;  // some thirty runs
    ASSERT_EQ(SortTextFile(dir / "in.txt", dir / "merged.txt", o), 0);
    EXPECT_EQ(ReadAll(dir / "merged.txt"),
              SystemSort(dir / "in.txt", "-k1.2,1.3 -k1.1,1.1r", dir / "want.txt"));
    // 16 MiB is far more than the file, so one chunk takes it all, and the result must equal the
    // merged one byte for byte.
    o.chunk_bytes = std::size_t{1} << 24;
    ASSERT_EQ(SortTextFile(dir / "in.txt", dir / "whole.txt", o), 0);
    EXPECT_EQ(ReadAll(dir / "whole.txt"), ReadAll(dir / "merged.txt"));
    // A line longer than a chunk.
    WriteAll(dir / "long.txt", "b\n" + std::string(10000, 'c') + "\na\n");
    o.keys = {{0, 1, false}};
    o.chunk_bytes = 64;
    ASSERT_EQ(SortTextFile(dir / "long.txt", dir / "long.out", o), 0);
    EXPECT_EQ(ReadAll(dir / "long.out"), "a\nb\n" + std::string(10000, 'c') + "\n");
}

TEST(SortTextFile, CharacterMapOrderAndFailures) {
    testfs::TempDir dir;
    WriteAll(dir / "in.txt", "b1\nA2\na3\nB4\n");
    SortFileOptions o;
    o.keys = {{0, 1, false}};
    o.map.resize(256);
    // The map has one entry for each byte value. Capitals move up by 32, so 'A' (65) compares as
    // 'a' (97); the lines written keep their own letters.
    for (int c = 0; c < 256; ++c)
        o.map[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    ASSERT_EQ(SortTextFile(dir / "in.txt", dir / "out.txt", o), 0);
    EXPECT_EQ(ReadAll(dir / "out.txt"), "A2\na3\nb1\nB4\n") << "equal mapped keys keep file order";
    o.map.clear();
    ASSERT_EQ(SortTextFile(dir / "in.txt", dir / "out.txt", o), 0);
    // Without a map plain byte values decide: 'A' and 'B' come before 'a' and 'b'.
    EXPECT_EQ(ReadAll(dir / "out.txt"), "A2\nB4\na3\nb1\n");
    EXPECT_EQ(SortTextFile(dir / "none.txt", dir / "out.txt", o), kErrSortFileOpen);
    EXPECT_EQ(SortTextFile(dir / "in.txt", dir / "no/such/out.txt", o), kErrSortFileWrite);
    // Neither the sorts to another file nor the failed ones may touch the input.
    EXPECT_EQ(ReadAll(dir / "in.txt"), "b1\nA2\na3\nB4\n");
}

// ---- Unit list and external names ----

TEST_F(DataStatements, UnitsTempHoldsTheListAndEmptiesIt) {
    testfs::WorkDir dir;
    JobWriteUnitsTemp(0);
    // The length is given because a string built from the literal alone would stop at the first
    // zero byte.
    EXPECT_EQ(ReadAll(dir / "units.tmp"), std::string("\0\0", 2)) << "the empty list";
    // 259 is 0x103, so only its low byte, 3, should reach the file.
    Type({"unit 1, 2, 259, \"ab\", \"xyz\"", "unit 4, 5, 6, \"q\""});
    JobWriteUnitsTemp(0);
    // Each entry: its length + 1, the three numbers' low bytes, 0, the
    // count of names, each name after its length.
    const std::string want(
        "\0\x02"
        "\x0D\x01\x02\x03\0\x02\x02"
        "ab\x03xyz"
        "\x08\x04\x05\x06\0\x01\x01q",
        2 + 13 + 8);
    // The first two bytes hold the entry count. The first entry has 5 bytes of numbers, zero and
    // name count, then 3 for "ab" and 4 for "xyz": 12, stored as 13 (0x0D). The second has 5 + 2 =
    // 7, stored as 8.
    EXPECT_EQ(ReadAll(dir / "units.tmp"), want);
    JobWriteUnitsTemp(0);
    EXPECT_EQ(ReadAll(dir / "units.tmp"), std::string("\0\0", 2)) << "emptied by the write";
    // A file that cannot be written is an error, not a silent loss.
    std::filesystem::remove(dir / "units.tmp");
    // A directory under the file's name makes opening it for writing fail.
    std::filesystem::create_directory(dir / "units.tmp");
    // Cleared before the call so that the code checked comes from this write, and again afterwards
    // so that it does not reach the teardown.
    Rt().error = 0;
    JobWriteUnitsTemp(0);
    EXPECT_EQ(Rt().error, kErrUnitList);
    Rt().error = 0;
}

TEST_F(DataStatements, UnitEntriesAndExternalNamesAreBounded) {
    Type({"run external \"calc\", \"a b\""});
    ASSERT_EQ(Js().data.externals.size(), 1u);
    // Each name follows its length, and the first is stored in capitals. The literal is split
    // because C, A and a are hex digits and would be read as part of the escape before them.
    EXPECT_EQ(Js().data.externals[0],
              "\x04"
              "CALC\x03"
              "a b");
    // Two names of 200 bytes, each with a length byte, make 402 bytes, more than an entry's single
    // length byte can express.
    const std::string big(200, 'n');
    EXPECT_NE(Failing("unit 1, 2, 3, \"" + big + "\", \"" + big + "\"").find("574"),
              std::string::npos);
    // The list is filled directly up to 255 entries, so the short and otherwise valid statement
    // below can only fail on the count.
    for (int i = 0; i < 255; ++i)
        Js().data.units.push_back("x");
    EXPECT_NE(Failing("unit 1, 2, 3, \"a\"").find("574"), std::string::npos);
    EXPECT_EQ(Js().data.units.size(), 255u);
}

}  // namespace
