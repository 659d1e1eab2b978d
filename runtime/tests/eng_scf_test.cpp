// EngScf on real files and folders in a temporary working directory, from
// operand blocks laid out by the test assembler: the directory search and
// its attribute filter, making, removing and changing directories, calendar
// time on a replaced clock in two time zones, and the operand walker with
// its errors.
//
// Operand blocks are written in reading order, the last pushed first: the
// reverse of the order in which eng_scf.h lists them.
#include "runtime/engines/eng_scf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "host/kernel/clock.h"
#include "host/tests/temp_dir.h"
#include "runtime/session/session.h"
#include "runtime/tests/assembler.h"
#include "runtime/tests/engine_fixture.h"
#include "runtime/tests/session_doubles.h"

namespace {

using rtasm::Operands;
using rtasm::Text;
using rtasm::Word;

// Pins TZ for the life of the object.
class Zone {
  public:
    explicit Zone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~Zone() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

class EngScfTest : public ::testing::Test, public rtasm::EngineFixture {
  protected:
    EngScfTest() : EngineFixture(EngScf) {}
    void SetUp() override {
        SessLive().option_word = 0;
        host::SetHostClockForTest(&clock_);
    }
    void TearDown() override { host::SetHostClockForTest(nullptr); }

    std::int32_t FindFirst(const std::string& pattern) {
        const std::uint32_t out = Cell(0);
        Op(13, Operands({Text{pattern}, Word(static_cast<std::int32_t>(out))}));
        return Value(out);
    }
    std::string FindNext(std::int32_t record, std::int32_t mask) {
        const std::uint32_t buffer = Buffer(kScfNameBytes);
        Op(5, Operands({Word(static_cast<std::int32_t>(buffer)), Word(mask), Word(record)}));
        return TextAt(buffer);
    }
    // Every name of a search until " ".
    std::set<std::string> All(std::int32_t record, std::int32_t mask) {
        std::set<std::string> names;
        for (int i = 0; i < 100; ++i) {
            const std::string name = FindNext(record, mask);
            if (name == " ") return names;
            EXPECT_TRUE(names.insert(name).second) << name << " twice";
        }
        ADD_FAILURE() << "the search does not end";
        return names;
    }

    testfs::WorkDir dir_;
    rtasm::FixedClock clock_;
};

TEST_F(EngScfTest, FindWalksTheDirectoryThroughItsAttributeFilter) {
    std::ofstream("a.txt") << "x";
    std::ofstream(".hidden") << "x";
    std::filesystem::create_directory("sub");

    // Mask 0: the plain files only; then " " for ever.
    const std::int32_t plain = FindFirst("*.*");
    ASSERT_NE(plain, 0);
    EXPECT_EQ(All(plain, 0), (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(FindNext(plain, 0), " ");
    Op(2, Operands({Word(plain)}));

    // Mask 16: directories, "." and ".." among them; mask 2: hidden ones; a
    // pattern with '\' and the directory's own path.
    const std::int32_t dirs = FindFirst(dir_.path() + "\\*");
    EXPECT_EQ(All(dirs, kScfDirectory), (std::set<std::string>{".", "..", "sub"}));
    Op(2, Operands({Word(dirs)}));
    const std::int32_t hidden = FindFirst("*");
    EXPECT_EQ(All(hidden, kScfHidden), (std::set<std::string>{".hidden"}));
    Op(2, Operands({Word(hidden)}));
    const std::int32_t upper = FindFirst("A.TXT");
    EXPECT_EQ(FindNext(upper, kScfArchive), "a.txt");
    Op(2, Operands({Word(upper)}));

    // Nothing matches: record 0; record 0 gives " "; buffer 0 gets nothing;
    // op 2 of record 0 does nothing.
    EXPECT_EQ(FindFirst("*.none"), 0);
    EXPECT_EQ(FindFirst("missing\\*"), 0);
    EXPECT_EQ(FindFirst(""), 0);
    EXPECT_EQ(FindNext(0, 0), " ");
    Op(5, Operands({Word(0), Word(0), Word(plain)}));
    Op(2, Operands({Word(0)}));
}

TEST_F(EngScfTest, AClosedOrForeignRecordNamesNothing) {
    std::ofstream("a.txt") << "x";
    const std::int32_t record = FindFirst("*");
    Op(2, Operands({Word(record)}));
    const std::uint32_t buffer = Buffer(16);
    const std::uint32_t sp =
        Operands({Word(static_cast<std::int32_t>(buffer)), Word(0), Word(record)});
    EXPECT_EQ(EngScf(5, sp), rt_->stack_end);
    EXPECT_EQ(rt_->error, kErrBadHandle);
    EXPECT_EQ(TextAt(buffer), " ");
    rt_->error = 0;
    EXPECT_EQ(EngScf(2, Operands({Word(record)})), rt_->stack_end);
    EXPECT_EQ(rt_->error, kErrBadHandle);
    rt_->error = 0;
    EXPECT_EQ(EngScf(2, Operands({Word(12345)})), rt_->stack_end);
    EXPECT_EQ(rt_->error, kErrBadHandle);
}

TEST_F(EngScfTest, NamesAreCutToTheBuffersRoom) {
    const std::string name(200, 'n');
    std::ofstream(name) << "x";
    const std::int32_t record = FindFirst("n*");
    const std::uint32_t small = Buffer(8);
    const std::uint32_t after = Buffer(8);
    Op(5, Operands({Word(static_cast<std::int32_t>(small)), Word(0), Word(record)}));
    EXPECT_EQ(BytesAt(small, 8), std::string(7, 'n') + '\0');
    EXPECT_EQ(BytesAt(after, 8), "########") << "the next block is untouched";
    Op(2, Operands({Word(record)}));

    // The current directory: cut never, empty when it does not fit.
    Op(7, Operands({Word(static_cast<std::int32_t>(small))}));
    EXPECT_EQ(TextAt(small), "");
    const std::uint32_t big = Buffer(300);
    Op(7, Operands({Word(static_cast<std::int32_t>(big))}));
    EXPECT_EQ(TextAt(big), dir_.path());
    EXPECT_EQ(BytesAt(big + 260, 8), "########") << "at most 260 bytes";

    // A buffer outside runtime memory: error 529, nothing written.
    EXPECT_EQ(EngScf(7, Operands({Word(-8)})), rt_->stack_end);
    EXPECT_EQ(rt_->error, kErrBadAddress);
}

TEST_F(EngScfTest, DirectoriesAndFilesAreMadeChangedAndRemoved) {
    const std::uint32_t out = Cell(0);
    const auto o = static_cast<std::int32_t>(out);
    Op(4, Operands({Text{"one"}, Word(o)}));
    EXPECT_EQ(Value(out), 1);
    EXPECT_TRUE(std::filesystem::is_directory("one"));
    Op(4, Operands({Text{"one"}, Word(o)}));
    EXPECT_EQ(Value(out), 0) << "already there";
    Op(4, Operands({Text{"one\\two"}, Word(o)}));
    EXPECT_EQ(Value(out), 1);
    Op(4, Operands({Text{""}, Word(o)}));
    EXPECT_EQ(Value(out), 0);

    Op(0, Operands({Text{"one\\two"}}));
    const std::uint32_t cwd = Buffer(kScfNameBytes);
    Op(7, Operands({Word(static_cast<std::int32_t>(cwd))}));
    EXPECT_EQ(TextAt(cwd), dir_.path() + "/one/two");
    Op(0, Operands({Text{"nowhere"}}));  // fails; the result is dropped
    Op(0, Operands({Text{"..\\.."}}));
    Op(7, Operands({Word(static_cast<std::int32_t>(cwd))}));
    EXPECT_EQ(TextAt(cwd), dir_.path());

    // No drives: "c" whatever the drive set.
    Op(1, Operands({Text{"d:\\data"}}));
    Op(1, Operands({Text{"data"}}));
    const std::uint32_t drive = Buffer(8);
    Op(6, Operands({Word(static_cast<std::int32_t>(drive))}));
    EXPECT_EQ(BytesAt(drive, 3), std::string("c\0#", 3));
    Op(6, Operands({Word(0)}));
    Op(7, Operands({Word(static_cast<std::int32_t>(cwd))}));
    EXPECT_EQ(TextAt(cwd), dir_.path());

    // Remove: a file, not a directory; rmdir: an empty directory only.
    std::ofstream("one/f.txt") << "x";
    Op(15, Operands({Text{"one\\f.txt"}, Word(o)}));
    EXPECT_EQ(Value(out), 1);
    EXPECT_FALSE(std::filesystem::exists("one/f.txt"));
    Op(15, Operands({Text{"one\\f.txt"}, Word(o)}));
    EXPECT_EQ(Value(out), 0);
    Op(15, Operands({Text{"one\\two"}, Word(o)}));
    EXPECT_EQ(Value(out), 0);
    Op(14, Operands({Text{"one"}, Word(o)}));
    EXPECT_EQ(Value(out), 0) << "not empty";
    Op(14, Operands({Text{"one/two"}, Word(0)}));  // result not wanted
    EXPECT_FALSE(std::filesystem::exists("one/two"));
    Op(14, Operands({Text{"one"}, Word(o)}));
    EXPECT_EQ(Value(out), 1);
    Op(14, Operands({Text{""}, Word(o)}));
    EXPECT_EQ(Value(out), 0);
}

TEST_F(EngScfTest, CalendarTimeOnAReplacedClockInTwoZones) {
    // 2026-03-05 13:30:45 UTC, a Thursday, day 63 of the year.
    clock_.unix_ms = 1772717445000LL + 999;
    const std::uint32_t c[6] = {Cell(0), Cell(1), Cell(2), Cell(3), Cell(4), Cell(5)};
    const auto w = [&](int i) { return Word(static_cast<std::int32_t>(c[i])); };
    Op(8, Operands({w(0)}));
    EXPECT_EQ(Value(c[0]), 1772717445);

    struct Case {
        const char* zone;
        std::int32_t midnight_2000;  // ScfMakeTime(0, 0, 100, 0, 0, 0)
        std::int32_t local_hour;     // of the clock's time
    };
    for (const Case& z : {Case{"UTC", 946684800, 13}, Case{"Europe/Berlin", 946681200, 14}}) {
        Zone zone(z.zone);
        Op(3, Operands({Word(0), Word(0), Word(0), Word(100), Word(0), Word(0), w(0)}));
        EXPECT_EQ(Value(c[0]), z.midnight_2000) << z.zone;
        Op(3, Operands({Word(0), Word(0), Word(0), Word(100), Word(1), Word(0), w(0)}));
        EXPECT_EQ(Value(c[0]), z.midnight_2000) << "day 0 is day 1";
        // Summer: 1 July 2000 12:00 local (daylight saving left to the library).
        Op(3, Operands({Word(0), Word(0), Word(12), Word(100), Word(1), Word(6), w(0)}));
        EXPECT_EQ(Value(c[0]), z.zone[0] == 'U' ? 962452800 : 962445600) << z.zone;

        // Op 10 (and 12) mode 1: local clock fields.
        Op(12, Operands({Word(1), w(2), w(1), w(0), Word(1772717445)}));
        EXPECT_EQ(Value(c[0]), z.local_hour) << z.zone;
        EXPECT_EQ(Value(c[1]), 30);
        EXPECT_EQ(Value(c[2]), 45);
    }
    // Op 9 (and 11) mode 0: month 0..11, year - 1900, weekday, day, yearday.
    Op(11, Operands({Word(0), w(4), w(3), w(2), w(1), w(0), Word(1772717445)}));
    EXPECT_EQ(Value(c[0]), 2);
    EXPECT_EQ(Value(c[1]), 126);
    EXPECT_EQ(Value(c[2]), 4);
    EXPECT_EQ(Value(c[3]), 5);
    EXPECT_EQ(Value(c[4]), 63);

    // Mode 2: nothing written; null pointers skipped; a time that cannot be
    // split: zeros.
    for (int i = 0; i < 5; ++i)
        Cell(i);
    Op(9, Operands({Word(2), w(4), w(3), w(2), w(1), w(0), Word(1772717445)}));
    Op(10, Operands({Word(2), w(2), w(1), w(0), Word(1772717445)}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Value(c[i]), -99) << i;
    Op(9, Operands({Word(0), Word(0), w(3), Word(0), w(1), Word(0), Word(1772717445)}));
    EXPECT_EQ(Value(c[1]), 126);
    EXPECT_EQ(Value(c[3]), 5);
    EXPECT_EQ(Value(c[0]), -99);
    Op(10, Operands({Word(1), w(2), w(1), w(0), Word(-1)}));
    EXPECT_EQ(Value(c[0]), 0);
    EXPECT_EQ(Value(c[1]), 0);
    EXPECT_EQ(Value(c[2]), 0);

    // The direct services: 1 done, 0 for a bad mode (nothing written).
    int hour = -1;
    EXPECT_EQ(ScfSplitClock(0, &hour, nullptr, nullptr, 0), 1);
    EXPECT_EQ(hour, 0);
    hour = -1;
    EXPECT_EQ(ScfSplitClock(0, &hour, nullptr, nullptr, 7), 0);
    EXPECT_EQ(hour, -1);
    EXPECT_EQ(ScfSplitDate(-5, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(EngScfTest, DateStampOfTheClockInAFieldOfTheBuffer) {
    clock_.unix_ms = 1772717445000LL;  // 5 March 2026
    const std::uint32_t buffer = Buffer(16);
    const auto b = static_cast<std::int32_t>(buffer);
    Op(17, Operands({Word(b), Word(9)}));
    EXPECT_EQ(BytesAt(buffer, 10), "03/05/26 #");
    SessLive().option_word = 0x10;  // the current session's day-month-year style
    Op(17, Operands({Word(b), Word(9)}));
    EXPECT_EQ(BytesAt(buffer, 10), " 5-MAR-26#");
    Op(17, Operands({Word(b), Word(0)}));
    EXPECT_EQ(BytesAt(buffer, 10), " 5-MAR-26#");
    // A field longer than the buffer is cut to it.
    Op(17, Operands({Word(b), Word(1000)}));
    EXPECT_EQ(BytesAt(buffer, 16), " 5-MAR-26       ");
}

TEST_F(EngScfTest, TheOperandWalkerAndItsErrors) {
    const auto c = static_cast<std::int32_t>(Cell(0));
    const auto buf = static_cast<std::int32_t>(Buffer(kScfNameBytes));
    // Each operation's operands, laid out afresh for each run.
    struct Case {
        int op;
        std::function<std::uint32_t()> stack;
    };
    const Case cases[] = {
        {0, [] { return Operands({Text{"."}}); }},
        {1, [] { return Operands({Text{"c:"}}); }},
        {2, [] { return Operands({Word(0)}); }},
        {3,
         [&] {
             return Operands({Word(0), Word(0), Word(0), Word(100), Word(1), Word(0), Word(c)});
         }},
        {4,
         [&] {
             return Operands({Text{"made"}, Word(c)});
         }},
        {5,
         [&] {
             return Operands({Word(buf), Word(0), Word(0)});
         }},
        {6, [&] { return Operands({Word(buf)}); }},
        {7, [&] { return Operands({Word(buf)}); }},
        {8, [&] { return Operands({Word(c)}); }},
        {9,
         [&] {
             return Operands({Word(0), Word(c), Word(c), Word(c), Word(c), Word(c), Word(0)});
         }},
        {10,
         [&] {
             return Operands({Word(0), Word(c), Word(c), Word(c), Word(0)});
         }},
        {11,
         [] {
             return Operands({Word(1), Word(0), Word(0), Word(0), Word(0), Word(0), Word(0)});
         }},
        {12,
         [] {
             return Operands({Word(1), Word(0), Word(0), Word(0), Word(0)});
         }},
        {13,
         [&] {
             return Operands({Text{"*"}, Word(c)});
         }},
        {14,
         [] {
             return Operands({Text{"made"}, Word(0)});
         }},
        {15,
         [&] {
             return Operands({Text{"none"}, Word(c)});
         }},
        {16, [] { return Operands({}); }},
        {17,
         [&] {
             return Operands({Word(buf), Word(8)});
         }},
    };
    for (const Case& k : cases) {
        // Whole: every operand consumed. One byte short: error 530.
        std::uint32_t sp = k.stack();
        EXPECT_EQ(EngScf(static_cast<std::uint32_t>(k.op), sp), rt_->stack_end) << "op " << k.op;
        EXPECT_EQ(rt_->error, 0) << "op " << k.op;
        if (sp == rt_->stack_end) continue;
        sp = k.stack();
        rt_->stack_end -= 1;
        EngScf(static_cast<std::uint32_t>(k.op), sp);
        EXPECT_EQ(rt_->error, kErrStackOverrun) << "op " << k.op;
        rt_->error = 0;
    }
    std::uint32_t sp = Operands({Word(1), Word(2)});
    EXPECT_EQ(EngScf(18, sp), sp);
    EXPECT_EQ(EngScf(255, sp), sp);

    // A bad result address: error 529 and nothing done.
    Op(14, Operands({Text{"made"}, Word(0)}));
    EXPECT_EQ(EngScf(4, Operands({Text{"made"}, Word(-4)})), rt_->stack_end);
    EXPECT_EQ(rt_->error, kErrBadAddress);
    EXPECT_FALSE(std::filesystem::exists("made"));
    rt_->error = 0;
    Cell(0);
    EXPECT_EQ(EngScf(9, Operands({Word(0), Word(c), Word(-4), Word(0), Word(0), Word(0), Word(0)})),
              rt_->stack_end);
    EXPECT_EQ(rt_->error, kErrBadAddress);
    EXPECT_EQ(Value(static_cast<std::uint32_t>(c)), -99) << "nothing written";
}

}  // namespace
