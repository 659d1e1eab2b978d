// The error system on real message files in a folder of the test's own:
// loading with gapped numbering, composed messages, substitution, the stack
// and parameter limits, message boxes, and the Errata reports.
#include "runtime/errors/error_system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/tests/assembler.h"
#include "runtime/tests/service_doubles.h"

namespace {

// Developer rows hold a code, a user number and the text; code 5 leads to user 1, while 9001 names
// user 0, meaning none. The codes jump from 2 to 5 to 9001, so a code is not its position. In a
// user row the third number is the severity, and the second and fourth pick the solution and the
// heading. The extra blanks before "User three" do not become part of its text.
const char* const kDevMsg =
    "* Developer messages\n"
    "1 1 Developer one %1\n"
    "2 2 Dev two\n"
    "5 1 Dev five %2 and %1\n"
    "9001 0 The error stack is full\n"
    "* User messages\n"
    "1 1 2 1 User one\n"
    "2 2 7 2 User two needs %1\n"
    "3 0 1 0    User three, its text cut at eighty characters: "
    "abcdefghijklmnopqrstuvwxyz0123456789\n";
// Two comment lines in a row open only one section: the bare "*" before "* Headings" adds no empty
// section, and heading 2 is still found.
const char* const kTsfMsg =
    "* Solutions\n"
    "1 Try again\n"
    "2 Call %1\n"
    "*\n"
    "* Headings\n"
    "1 Heading one\n"
    "2 Heading two\n";

// The error system's stack, tables and log switch outlive a single test, so the fixture brings
// them to a known state both before and after. Each test works in a directory named after itself
// and must write its message files before the first call that needs them, because composing a
// message loads the files on demand.
class ErrorSystemTest : public ::testing::Test {
  protected:
    ErrorSystemTest() {
        rtdbl::Reset();
        dir_ = testing::TempDir() + "errsys_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        ::mkdir(dir_.c_str(), 0755);
        // A log left by an earlier run would add lines to the exact comparisons, since reports are
        // appended. On POSIX, remove also deletes an empty directory, which is what MissingFiles
        // makes under the name DevMsg.err.
        for (const char* f : {"DevMsg.err", "TSFMsg.err", "Errata.txt", "Errata.log"})
            std::remove((dir_ + "/" + f).c_str());
        ErrSetDirectory(dir_.c_str());
        // The loop asks ErrPending first because popping an empty stack pushes an entry of its
        // own.
        while (ErrPending())
            ErrPop();
        ErrClear();
        ErrLogOff();
        // Forgets loaded tables, so the next use reads this test's files.
        ErrReset();
    }
    ~ErrorSystemTest() override {
        while (ErrPending())
            ErrPop();
        ErrReset();
        // dir_ ends with the fixture, so the error system is taken off that path here.
        ErrSetDirectory(nullptr);
    }

    void Write(const char* name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // any load can read it. An existing file is replaced.
        std::ofstream(dir_ + "/" + name) << text;
    }
    void Standard() {
        Write("DevMsg.err", kDevMsg);
        Write("TSFMsg.err", kTsfMsg);
    }
    // The lines of a log with the time prefix (19 characters) taken off.
    std::vector<std::string> Log(const char* name) {
        // A log that was never written reads as an empty list, which is how a test can show that
        // nothing was reported.
        std::ifstream in(dir_ + "/" + name);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            EXPECT_GE(line.size(), 21u);
            EXPECT_EQ(line.substr(19, 2), ": ") << line;
            // A prefix of the shape "Mon Jan 02 15:04:05" has 19 characters, and its first blank
            // is at index 3, after the weekday.
            EXPECT_EQ(line[3], ' ') << "weekday, month, day, clock: " << line;
            out.push_back(line.substr(21));
        }
        return out;
    }

    rtasm::TestRuntime rt_;
    std::string dir_;
};

TEST_F(ErrorSystemTest, ComposesDeveloperUserAndSolutionTexts) {
    Standard();
    EXPECT_EQ(ErrLoadFiles(), 1);
    ErrPush(-5);
    ErrPushParams({"a", "b", nullptr});
    int user = 0;
    // Code 5 names user 1, and user 1 names solution 1; the three texts are joined with single
    // blanks. "%2 and %1" takes b and a.
    EXPECT_STREQ(ErrComposeDeveloper(5, &user), "Dev five b and a User one Try again");
    EXPECT_EQ(user, 1);
    // A text takes as many of the latest parameters as its highest reference. "User two needs %1"
    // needs one, so %1 is the newest, b, and not a.
    EXPECT_STREQ(ErrComposeDeveloper(2, &user), "Dev two User two needs b Call b");
    // The lead-in has 47 characters, so 33 more fit before the cut at 80 and the final "789" is
    // lost. "First:" does not count towards the 80. Solution 0 gives the standard request for
    // assistance.
    EXPECT_STREQ(ErrComposeUser(3, "First:"),
                 "First: User three, its text cut at eighty characters: "
                 "abcdefghijklmnopqrstuvwxyz0123456 Contact technical assistance.");
    // User 0 gets the general text and, unlike 99 or -4 in ErrataReports, leaves no line in
    // Errata.txt.
    EXPECT_STREQ(ErrComposeUser(0, nullptr),
                 "A user error in error system has occurred. Contact technical assistance.");
    EXPECT_EQ(ErrParamsNeeded(), 2);
    EXPECT_TRUE(Log("Errata.txt").empty()) << "nothing went wrong";
}

TEST_F(ErrorSystemTest, Substitution) {
    Standard();
    ErrPush(7);
    ErrPushParams({"a", "b"});
    // "only %1" needs one parameter and gets the newest, b; "only %2" needs two, so its second is
    // b as well. A percent sign without a digit from 1 up behind it stays as written, as in
    // "100%0" and "%% %x".
    const struct {
        const char* text;
        const char* result;
    } cases[] = {{"x %1 y %2", "x a y b"}, {"only %2", "only b"},
                 {"only %1", "only b"},    {"trailing %", "trailing %"},
                 {"100%0", "100%0"},       {"no refs", "no refs"},
                 {"%% %x", "%% %x"}};
    for (const auto& c : cases)
        EXPECT_STREQ(ErrSubstitute(c.text), c.result) << c.text;
    EXPECT_EQ(ErrSubstitute(nullptr), nullptr);
    // None of the texts above pushed an error; the entry on top is still the test's own.
    EXPECT_EQ(ErrCurrentCode(), 7);
    EXPECT_STREQ(ErrSubstitute("%1 %3"), "a 3") << "beyond the parameters: its digits";
    // The failed reference still gives a usable text, but it also pushes an entry, which is now on
    // top of code 7.
    EXPECT_EQ(ErrCurrentCode(), kErrParameterRange);
    const std::string long_text(300, 'z');
    // The result stops at 255 characters, so the "%1" behind the 300 letters never shows.
    EXPECT_EQ(std::strlen(ErrSubstitute((long_text + "%1").c_str())), 255u);
}

TEST_F(ErrorSystemTest, StackAndParameterLimits) {
    Standard();
    for (int i = 1; i <= kErrStackEntries; ++i)
        ASSERT_EQ(ErrPush(i), 1) << i;
    EXPECT_EQ(ErrPush(1000), 0) << "the 256th push";
    // The refused code 1000 is not kept; the stack reports its own overflow as the current error
    // instead.
    EXPECT_EQ(ErrCurrentCode(), kErrStackFull);
    while (ErrPending())
        ErrPop();

    ErrPush(1);
    // Two parameters of 1000 characters fit and 50 more do not, so the shared limit lies between
    // those sums.
    const std::string big(1000, 'p');
    EXPECT_EQ(ErrPushParam(big.c_str()), 1);
    EXPECT_EQ(ErrPushParam(big.c_str()), 1);
    EXPECT_EQ(ErrPushParam(std::string(50, 't').c_str()), 0);
    EXPECT_EQ(ErrCurrentCode(), kErrParametersFull);
    // Parameters are popped from the current entry, so the entry pushed by the refusal must go
    // before those of code 1 can be reached.
    ErrPop();  // the -9004 entry
    char buffer[1100];
    EXPECT_EQ(ErrPopParam(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), big) << "the area is as it was";
    EXPECT_EQ(ErrPopParam(buffer, sizeof buffer), 1);
    EXPECT_EQ(ErrPopParam(buffer, sizeof buffer), 0) << "none left";
    EXPECT_EQ(ErrCurrentCode(), kErrNoParameter);
}

TEST_F(ErrorSystemTest, PopOnAnEmptyStack) {
    Standard();
    // The failed pop reports itself by leaving one entry pending, although ErrCurrentCode still
    // gives 0. The second pop removes that entry and leaves the stack empty.
    ErrPop();
    EXPECT_EQ(ErrPending(), 1) << "-9002 is on the stack";
    EXPECT_EQ(ErrCurrentCode(), 0);
    ErrPop();
    EXPECT_EQ(ErrPending(), 0);
}

TEST_F(ErrorSystemTest, BoxesAndTheLog) {
    Standard();
    // The sign picks the table: 2 shows user message 2 alone, while -2 further down gives
    // developer message 2 followed by its user and solution texts.
    ErrPush(2);
    ErrPushParam("x");
    ErrShowCurrent();
    // The doubles record each box instead of showing it. The check on the size must stop the test,
    // because the next lines index the list.
    ASSERT_EQ(rtdbl::Boxes().size(), 1u);
    EXPECT_EQ(rtdbl::Boxes()[0].caption, "Heading two");
    EXPECT_EQ(rtdbl::Boxes()[0].text, "User two needs x Call x");
    EXPECT_EQ(rtdbl::Boxes()[0].severity, 2) << "severity 7 counts as 3: a stop sign";
    ErrPush(3);
    ErrShowCurrent();
    EXPECT_EQ(rtdbl::Boxes()[1].severity, 1) << "severity 1: an exclamation mark";
    EXPECT_EQ(rtdbl::Boxes()[1].caption, "Error") << "heading 0: none";
    ErrPush(-2);
    ErrPushParam("x");
    ErrLogCurrent();
    EXPECT_EQ(rtdbl::Boxes().size(), 2u) << "logging shows no box";
    EXPECT_EQ(Log("Errata.log"), std::vector<std::string>{"-2 Dev two User two needs x Call x"});
    // From here a shown box is written to the log as well. The line starts with the code of the
    // pending entry, -2, though the text passed in has nothing to do with it.
    ErrLogOn();
    ErrShow("plain", 0);
    EXPECT_EQ(rtdbl::Boxes().back().caption, "Error");
    EXPECT_EQ(rtdbl::Boxes().back().severity, 2);
    EXPECT_EQ(Log("Errata.log").back(), "-2 plain");
}

TEST_F(ErrorSystemTest, ErrataReports) {
    Standard();
    ErrPush(1);
    int user;
    // The table has four records, so position 3 exists and the report can name the record found
    // there.
    ErrComposeDeveloper(3, &user);  // 3 is in a gap: position 3 holds 5
    ErrComposeUser(99, nullptr);    // beyond the table
    ErrComposeUser(-4, nullptr);    // below 1
    EXPECT_EQ(Log("Errata.txt"),
              (std::vector<std::string>{"Input key:  3  doesn't match output record:  5",
                                        "User number out of range: 99 Returned value: 99",
                                        "User number out of range: -4 Returned value: -4"}));
}

TEST_F(ErrorSystemTest, FilesThatFailTheLoad) {
    // The first file opens with data, the second has five sections, and the third has a user
    // record that starts with x where its number belongs.
    const struct {
        const char* dev;
        const char* tsf;
        const char* report;
    } cases[] = {
        {"1 1 data first\n", kTsfMsg, "Error file  must begin with a comment line."},
        {"*\n1 1 a\n*\n1 1 1 1 b\n*\n1 c\n*\n1 d\n*\n1 e\n", kTsfMsg,
         "Error file  has the wrong number of error sections."},
        {"*\n1 1 a\n*\n1 1 1 1 b\nx 2 3 4 c\n", kTsfMsg,
         "User error line number 1  not found. Instead found:"},
    };
    for (const auto& c : cases) {
        // Log and boxes start empty for each case, so exactly one report and one box must come
        // from this load. No ErrReset is needed between the cases: ErrLoadFiles reads the files
        // again after a failed load.
        std::remove((dir_ + "/Errata.txt").c_str());
        Write("DevMsg.err", c.dev);
        Write("TSFMsg.err", c.tsf);
        rtdbl::Reset();
        EXPECT_EQ(ErrLoadFiles(), 0) << c.report;
        EXPECT_EQ(Log("Errata.txt"), std::vector<std::string>{c.report});
        ASSERT_EQ(rtdbl::Boxes().size(), 1u);
        EXPECT_EQ(rtdbl::Boxes()[0].caption, "Error File Error");
        EXPECT_EQ(rtdbl::Boxes()[0].text, "Check file `Errata.txt` for more information.");
    }
}

TEST_F(ErrorSystemTest, MissingFiles) {
    Write("DevMsg.err", kDevMsg);
    EXPECT_EQ(ErrLoadFiles(), 1) << "a missing TSFMsg.err does not fail the load";
    EXPECT_EQ(Log("Errata.txt"),
              std::vector<std::string>{
                  "TSFMsg.err  file was not found. It must reside in the application directory."});
    std::remove((dir_ + "/DevMsg.err").c_str());
    // Without this the tables loaded above would still answer, and the missing DevMsg.err would go
    // unnoticed.
    ErrReset();
    int user;
    EXPECT_STREQ(ErrComposeDeveloper(1, &user),
                 "Error system program error. A user error in error system has occurred. Contact "
                 "technical assistance.")
        << "the fallback text";
    // Index 1 because the log still holds the line about TSFMsg.err from the first load.
    EXPECT_EQ(Log("Errata.txt")[1],
              "DevMsg.err  file was not found. It must reside in the application directory.");
    ::mkdir((dir_ + "/DevMsg.err").c_str(), 0755);  // opens, but cannot be read
    ErrReset();
    EXPECT_EQ(ErrLoadFiles(), 0);
    // rfind with position 0 tests for a prefix only, which leaves the error value at the end of
    // the line open.
    EXPECT_EQ(Log("Errata.txt").back().rfind("File read error occurred, ferror =  ", 0), 0u);
    ::rmdir((dir_ + "/DevMsg.err").c_str());
}

TEST_F(ErrorSystemTest, ResetReloads) {
    Standard();
    int user;
    // No parameters: the %1 stays as its digits.
    EXPECT_STREQ(ErrComposeDeveloper(2, &user), "Dev two User two needs 1 Call 1");
    // The new file has no user section at all. That does not fail the load, and code 2 now names
    // user 0, hence the general text after "Changed".
    Write("DevMsg.err", "*\n1 0 First\n2 0 Changed\n");
    EXPECT_STREQ(ErrComposeDeveloper(2, &user), "Dev two User two needs 1 Call 1") << "loaded once";
    ErrReset();
    EXPECT_STREQ(
        ErrComposeDeveloper(2, &user),
        "Changed A user error in error system has occurred. Contact technical assistance.");
}

TEST_F(ErrorSystemTest, ManyRunsAreSearched) {
    // Only even codes are written, so every record starts a new run and a code cannot be found by
    // its offset from the first. Code 998 is record 499, and 2000 is record 501.
    std::string dev = "*\n";
    for (int code = 2; code <= 1000; code += 2)  // 500 runs of one record
        dev += std::to_string(code) + " 0 dev " + std::to_string(code) + "\n";
    dev += "2000 0 last\n";
    Write("DevMsg.err", dev);
    Write("TSFMsg.err", "");
    int user;
    EXPECT_STREQ(
        ErrComposeDeveloper(998, &user),
        "dev 998 A user error in error system has occurred. Contact technical assistance.");
    EXPECT_STREQ(ErrComposeDeveloper(2000, &user),
                 "last A user error in error system has occurred. Contact technical assistance.");
    // 999 falls between two runs and is also larger than the 501 records, so it is reported as out
    // of range and not as a mismatch with some record.
    ErrComposeDeveloper(999, &user);
    EXPECT_EQ(Log("Errata.txt").back(), "Developer number out of range: 999 Returned value:");
}

TEST_F(ErrorSystemTest, SectionsNotStartingAtOne) {
    // Two runs, 10 to 11 and 20 alone: 11 must give the second record and 20 the third. Code 5
    // lies below the first run.
    Write("DevMsg.err", "*\n10 0 ten\n11 0 eleven\n20 0 twenty\n");
    Write("TSFMsg.err", "");
    int user;
    EXPECT_STREQ(ErrComposeDeveloper(11, &user),
                 "eleven A user error in error system has occurred. Contact technical assistance.");
    EXPECT_STREQ(ErrComposeDeveloper(20, &user),
                 "twenty A user error in error system has occurred. Contact technical assistance.");
    ErrComposeDeveloper(5, &user);
    EXPECT_EQ(Log("Errata.txt").back(), "Developer number out of range: 5 Returned value:");
}

TEST_F(ErrorSystemTest, LongLinesAndWindowsLineEnds) {
    Write("DevMsg.err", "*\r\n1 0 " + std::string(400, 'w') + "\r\n2 0 two\r\n");
    Write("TSFMsg.err", "");
    int user;
    // The 400 letters are cut to 80, and character 81 is the blank before the user text. The rest
    // of the line must not be taken for another record.
    EXPECT_EQ(std::string(ErrComposeDeveloper(1, &user)).substr(0, 81), std::string(80, 'w') + " ");
    // A carriage return kept from the line end would stand where this blank is expected.
    EXPECT_EQ(std::string(ErrComposeDeveloper(2, &user)).substr(0, 4), "two ");
}

}  // namespace

namespace {

// Each thread has its own stack and tables: one thread's pushes and loads
// never show in another's.
TEST_F(ErrorSystemTest, ThreadsKeepTheirOwnState) {
    Standard();
    ErrPush(5);
    ErrPushParam("main");
    // Sized before the threads start, so each thread writes only its own element and the vector
    // never moves; no lock is needed.
    std::vector<std::string> seen(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&seen, i] {
            // The main thread has code 5 pending at this moment, yet this thread starts empty. The
            // message files are still found, so the directory set by the fixture holds here too.
            EXPECT_EQ(ErrPending(), 0);
            EXPECT_EQ(ErrCurrentCode(), 0);
            ErrPush(-1);
            ErrPushParam(std::to_string(i).c_str());
            int user;
            // The text is copied into a string before the pop and the reset that follow.
            seen[static_cast<std::size_t>(i)] = ErrComposeDeveloper(1, &user);
            ErrPop();
            ErrReset();
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)],
                  "Developer one " + std::to_string(i) + " User one Try again");
    // Four threads have pushed, popped and reset by now; the main thread's entry and its parameter
    // must be untouched.
    EXPECT_EQ(ErrCurrentCode(), 5);
    char buffer[16];
    EXPECT_EQ(ErrPopParam(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "main");
}

}  // namespace
