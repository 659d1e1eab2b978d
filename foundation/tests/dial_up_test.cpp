// Dial-up against the host's module: absent (every operation answers that
// there is no dial-up), and with a scripted provider registered behind it:
// asynchronous dials whose states reach a window's queue, in order, from the
// module's thread; synchronous dials; hang-up with its time limit; the entry
// list in a bounded buffer; connection states and their texts; name checks.
// Also run under ThreadSanitizer.
#include "foundation/net/dial_up.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/base/byte_order.h"
#include "host/display/windows.h"
#include "host/files/modules.h"
#include "host/kernel/message_queue.h"
#include "host/tests/scripted_dial_up.h"

namespace {

using dialtest::ProviderScope;
using dialtest::ScriptedDialUp;

LRESULT TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A window of the test's thread, standing in for the main window.
class MainWindow {
  public:
    MainWindow() {
        WNDCLASS wc{};
        wc.lpfnWndProc = TestWindowProc;
        wc.lpszClassName = "DialUpTestWindow";
        RegisterClass(&wc);
        hwnd_ = CreateWindow("DialUpTestWindow", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
    }
    ~MainWindow() {
        // The window goes first: a class cannot be unregistered while a window of it exists, and
        // the next MainWindow registers the same name again.
        DestroyWindow(hwnd_);
        UnregisterClass("DialUpTestWindow", 0);
    }
    HWND hwnd() const { return hwnd_; }

    // The 0x8001 messages posted so far, waiting up to 10 s for `until`.
    std::vector<std::pair<WPARAM, LPARAM>> States(LPARAM until) {
        std::vector<std::pair<WPARAM, LPARAM>> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // If the awaited state never comes, the loop ends at the deadline with what was collected
        // so far, so the caller's comparison fails and shows a partial list instead of the test
        // hanging.
        while (std::chrono::steady_clock::now() < end) {
            MSG msg{};
            // The same message number as lower and upper bound takes just the state messages and
            // leaves others queued. Stopping at the awaited state leaves later ones for the next
            // call.
            if (PeekMessage(&msg, hwnd_, kRasStateMessage, kRasStateMessage, PM_REMOVE)) {
                got.emplace_back(msg.wParam, msg.lParam);
                if (msg.lParam == until) break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return got;
    }
    // Looks once without waiting, so a test that has to rule out a post from another thread must
    // allow time for it first. A message it finds is removed.
    bool NothingPosted() {
        MSG msg{};
        return !PeekMessage(&msg, hwnd_, kRasStateMessage, kRasStateMessage, PM_REMOVE);
    }

  private:
    HWND hwnd_ = 0;
};

class DialUpTest : public ::testing::Test {
  protected:
    // Runs after the locals of the test body are gone, also when an ASSERT ended the body early,
    // so no loaded module or removed function carries over into the next test.
    void TearDown() override {
        UnloadRasApi();
        RestoreBuiltinModules();
    }
};

TEST_F(DialUpTest, WithoutAProviderEveryOperationSaysThereIsNoDialUp) {
    EXPECT_EQ(LoadRasApi(), 0u);
    EXPECT_EQ(RasDialEntry("Office", "ann", "secret", 1, 0), 0u);
    EXPECT_EQ(RasDialEntry("Office", "ann", "secret", 2, 0), 0u);
    EXPECT_EQ(RasHangUpWait(1), -1);
    char buffer[64] = "untouched";
    EXPECT_EQ(RasEntryList(buffer, sizeof buffer), -1);
    EXPECT_EQ(RasConnState(1), -1);
    EXPECT_EQ(RasNameCheck("Office", 1), -1);
    EXPECT_EQ(RasNameCheck("Office", 2), -1);

    // A provider that was registered and taken away leaves the module absent.
    { ProviderScope provider; }
    EXPECT_EQ(LoadRasApi(), 0u);
}

// Loading needs the whole set of functions: with RasGetErrorStringA removed, LoadRasApi gives 0
// and RasConnState answers -1, just as without a provider. The provider stays registered
// throughout, so the changed answers come from the function table and the load state.
TEST_F(DialUpTest, TheModuleIsBoundAllOrNothing) {
    ProviderScope provider;
    RemoveBuiltinFunction(ras::kLibraryName, "RasGetErrorStringA");
    EXPECT_EQ(LoadRasApi(), 0u) << "one of the six missing";
    EXPECT_EQ(RasConnState(1), -1);
    RestoreBuiltinModules();
    const HMODULE module = LoadRasApi();
    EXPECT_NE(module, 0u);
    EXPECT_EQ(LoadRasApi(), module) << "loaded once";
    UnloadRasApi();
    // -1 tells an unloaded module from a name that was looked up and not found, which would be 1.
    EXPECT_EQ(RasNameCheck("x", 2), -1) << "unloaded";
}

// Needs neither a provider nor a loaded module. A state without a text, such as 24 or -1, gives a
// single blank rather than an empty string.
TEST_F(DialUpTest, StateTexts) {
    struct Case {
        int state;
        std::size_t size;
        const char* text;
    } cases[] = {
        {8192, 100, "Successful connection."},
        {8193, 100, "Disconnection or failed connection."},
        {0, 100, "The communication port is about to be opened."},
        {23, 100, "A subentry has been disconnected."},
        {4099, 100, "This state corresponds to the change password state in RASPHONE."},
        {5000, 100, " "},
        {24, 100, " "},
        {-1, 100, " "},
        {8192, 5, "Succ"},  // cut to size - 1
        {8192, 1, ""},
    };
    for (const Case& c : cases) {
        // One byte more than the largest size in the table, so that buffer[c.size] exists at size
        // 100 too. With size 5, "Succ" and its NUL fill bytes 0 to 4, and byte 5 must still be
        // '#'.
        char buffer[101];
        std::memset(buffer, '#', sizeof buffer);
        RasStateText(c.state, buffer, c.size);
        EXPECT_STREQ(buffer, c.text) << c.state << " in " << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "written past the size";
    }
    char untouched = '#';
    RasStateText(8192, &untouched, 0);
    EXPECT_EQ(untouched, '#');
}

TEST_F(DialUpTest, TheEntryListIsJoinedAndBoundedToWholeNames) {
    ProviderScope provider;
    ASSERT_NE(LoadRasApi(), 0u);
    char buffer[4096];
    EXPECT_EQ(RasEntryList(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    provider->SetEntries({"A", "B"});
    EXPECT_EQ(RasEntryList(buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "A|B");

    provider->SetEntries({"Alpha", "B", "Gamma"});
    struct Case {
        std::size_t size;
        int count;
        const char* text;
    } cases[] = {{14, 3, "Alpha|B|Gamma"}, {13, 2, "Alpha|B"}, {8, 2, "Alpha|B"},
                 {7, 1, "Alpha"},          {6, 1, "Alpha"},    {5, 0, ""}};
    // The count is of the names written, not of those that exist. All three take 13 characters and
    // a NUL, so 14 is the least that holds them; at 13 Gamma is left out whole along with its bar,
    // and "Alpha|B" needs 8. At 5 not even "Alpha" fits with its NUL, which gives 0 and an empty
    // text.
    for (const Case& c : cases) {
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(RasEntryList(buffer, c.size), c.count) << c.size;
        EXPECT_STREQ(buffer, c.text) << c.size;
        EXPECT_EQ(buffer[c.size], '#') << "written past the size";
    }
    EXPECT_EQ(RasEntryList(buffer, 0), -1);
    EXPECT_EQ(RasEntryList(nullptr, 10), -1);

    // More than one record: the listing grows its buffer once (603).
    std::vector<std::string> many;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        many.push_back("entry" + std::to_string(i));
        expected += (i > 0 ? "|" : "") + many.back();
    }
    provider->SetEntries(many);
    // Exactly the room needed: the names take 10 * 6 + 90 * 7 + 200 * 8 = 2290 characters, the 299
    // bars bring that to 2589, and the NUL makes 2590.
    std::vector<char> big(expected.size() + 1);
    EXPECT_EQ(RasEntryList(big.data(), big.size()), 300);
    EXPECT_EQ(std::string(big.data()), expected);
}

TEST_F(DialUpTest, AnAsynchronousDialPostsItsStatesInOrderFromAnotherThread) {
    ProviderScope provider;
    provider->SetEntries({"Office", "Home"});
    provider->SetStepDelayMs(2);
    ASSERT_NE(LoadRasApi(), 0u);
    MainWindow window;
    ASSERT_NE(window.hwnd(), 0u);

    const ras::HRASCONN conn = RasDialEntry("Office", "ann", "pa ss|word", 1, window.hwnd());
    ASSERT_NE(conn, 0u);
    const auto states = window.States(ras::RASCS_Connected);
    // Each message carries the connection in wParam and the state in lParam. Comparing whole lists
    // also catches a state that is missing, repeated or out of order.
    std::vector<std::pair<WPARAM, LPARAM>> expected;
    for (const auto& step : ScriptedDialUp::Connects())
        expected.emplace_back(conn, step.state);
    EXPECT_EQ(states, expected);
    ASSERT_EQ(provider->progress_threads().size(), 1u);
    EXPECT_NE(provider->progress_threads()[0], std::this_thread::get_id());
    EXPECT_EQ(RasConnState(conn), ras::RASCS_Connected);
    ASSERT_EQ(provider->dialled().size(), 1u);
    EXPECT_EQ(provider->dialled()[0].entry, "Office");
    EXPECT_EQ(provider->dialled()[0].user, "ann");
    EXPECT_EQ(provider->dialled()[0].password, "pa ss|word");

    // Name checks: mode 1 among active connections by part of the name,
    // mode 2 among the entries by the whole name.
    EXPECT_EQ(RasNameCheck("ffi", 1), 0);
    // 0 means found and 1 not found, so the "ffi" that matched part of the connected Office above
    // fails here, where the whole name is compared. -1 is left for a check that cannot be made, as
    // with the null name below.
    EXPECT_EQ(RasNameCheck("ffi", 2), 1);
    EXPECT_EQ(RasNameCheck("Office", 2), 0);
    EXPECT_EQ(RasNameCheck("Home", 2), 0);
    EXPECT_EQ(RasNameCheck("Home", 1), 1) << "not dialled";
    EXPECT_EQ(RasNameCheck("Office", 3), 0);
    EXPECT_EQ(RasNameCheck(nullptr, 1), -1);

    // A failing dial posts its states up to 8193, and its connection is there
    // until hung up.
    provider->SetScript("Home", {{0, 0}, {1, 0}, {ras::RASCS_Disconnected, 678}});
    // The asynchronous call gives a handle even though this dial is going to fail: the outcome
    // shows only in the posted states. The 678 from the script does not appear in the messages,
    // which carry the state alone.
    const ras::HRASCONN failed = RasDialEntry("Home", "bob", "pw", 1, window.hwnd());
    ASSERT_NE(failed, 0u);
    const auto failing = window.States(ras::RASCS_Disconnected);
    EXPECT_EQ(failing, (std::vector<std::pair<WPARAM, LPARAM>>{
                           {failed, 0}, {failed, 1}, {failed, ras::RASCS_Disconnected}}));
    EXPECT_EQ(RasHangUpWait(failed), 0);

    EXPECT_EQ(RasHangUpWait(conn), 0);
    EXPECT_EQ(RasConnState(conn), -1) << "gone";
    EXPECT_EQ(RasNameCheck("ffi", 1), 1);
    EXPECT_EQ(RasHangUpWait(conn), -1) << "a connection that is gone";
}

// An empty or null text, a mode other than 1 and 2, and a password that is too long are refused
// with 0 before a dial is made. The 300-character password is turned away rather than cut, since a
// shortened one would be dialled as a wrong password.
TEST_F(DialUpTest, ADialMissingATextOrWithAnotherModeDoesNothing) {
    ProviderScope provider;
    provider->SetEntries({"Office"});
    ASSERT_NE(LoadRasApi(), 0u);
    MainWindow window;
    const std::string too_long(300, 'p');
    struct Case {
        const char *entry, *user, *password;
        int mode;
    } cases[] = {
        {"Office", "ann", "", 1},
        {"Office", "", "pw", 1},
        {"", "ann", "pw", 2},
        {nullptr, "ann", "pw", 1},
        {"Office", "ann", "pw", 0},
        {"Office", "ann", "pw", 3},
        {"Office", "ann", too_long.c_str(), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RasDialEntry(c.entry, c.user, c.password, c.mode, window.hwnd()), 0u);
    EXPECT_TRUE(provider->dialled().empty()) << "nothing reached the provider";
    EXPECT_EQ(RasDialEntry("Nowhere", "ann", "pw", 1, window.hwnd()), 0u) << "no such entry";
    // NothingPosted does not wait, so a message wrongly posted from another thread is given time
    // to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(window.NothingPosted());
}

TEST_F(DialUpTest, ASynchronousDialReturnsWhenOverAndPostsNothing) {
    ProviderScope provider;
    provider->SetEntries({"Office", "Busy"});
    provider->SetScript("Busy", {{0, 0}, {ras::RASCS_Disconnected, 676}});
    ASSERT_NE(LoadRasApi(), 0u);
    MainWindow window;

    // Mode 2 returns only when the dial is over, so the state can be read at once without waiting.
    // The window handle is passed all the same and must get no messages.
    const ras::HRASCONN conn = RasDialEntry("Office", "ann", "pw", 2, window.hwnd());
    ASSERT_NE(conn, 0u);
    EXPECT_EQ(RasConnState(conn), ras::RASCS_Connected);
    EXPECT_EQ(provider->progress_threads().at(0), std::this_thread::get_id());

    // A failed dial gives 0 and its connection is hung up.
    provider->SetPollsToGo(0);
    // With 0 returned the caller has no handle to hang up with, so RasDialEntry must do it before
    // returning; otherwise the name check that follows would still find Busy among the active
    // connections.
    EXPECT_EQ(RasDialEntry("Busy", "ann", "pw", 2, window.hwnd()), 0u);
    EXPECT_EQ(RasNameCheck("Busy", 1), 1);
    EXPECT_TRUE(window.NothingPosted());
    EXPECT_EQ(RasHangUpWait(conn), 0);
}

// A connection record is 412 bytes, its name at offset 8: the listing of
// live connections asks for that room per connection, refuses a record of
// another size, and fills each with its name and device type.
TEST_F(DialUpTest, ConnectionRecordsHaveTheModulesSize) {
    ProviderScope provider;
    provider->SetEntries({"Office", "Home"});
    ASSERT_NE(LoadRasApi(), 0u);
    const ras::HRASCONN office = RasDialEntry("Office", "ann", "pw", 2, 0);
    const ras::HRASCONN home = RasDialEntry("Home", "bob", "pw", 2, 0);
    ASSERT_NE(office, 0u);
    ASSERT_NE(home, 0u);
    const HMODULE module = LoadLibrary(ras::kLibraryName);
    const auto enumerate =
        reinterpret_cast<ras::RasEnumConnectionsFn>(GetProcAddress(module, "RasEnumConnectionsA"));
    ASSERT_NE(enumerate, nullptr);

    // Filled with 0xee so that a byte the call leaves unwritten cannot pass for a zero or a
    // terminating NUL.
    std::vector<unsigned char> room(2 * 412, 0xee);
    ras::RASCONNA* records = reinterpret_cast<ras::RASCONNA*>(room.data());
    records[0].dwSize = 412;
    // Room for one record while two connections are live: the first call must fail and report 2 *
    // 412 = 824 bytes, which sets bytes for the second call, the one that succeeds.
    DWORD bytes = 412;
    DWORD count = 0;
    EXPECT_EQ(enumerate(records, &bytes, &count), ras::ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(bytes, 824u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(enumerate(records, &bytes, &count), 0u);
    EXPECT_EQ(count, 2u);
    for (int i = 0; i < 2; ++i) {
        // Read through raw offsets rather than the struct's fields, so the layout itself is
        // tested: size at 0, handle at 4, name at 8 and, after its 257 bytes, the device type at
        // 265.
        const unsigned char* record = room.data() + 412 * i;
        EXPECT_EQ(le::Get32(record), 412u);
        EXPECT_EQ(le::Get32(record + 4), i == 0 ? office : home);
        EXPECT_STREQ(reinterpret_cast<const char*>(record + 8), i == 0 ? "Office" : "Home");
        EXPECT_STREQ(reinterpret_cast<const char*>(record + 8 + 257), "modem");
    }
    records[0].dwSize = 268;
    EXPECT_EQ(enumerate(records, &bytes, &count), ras::ERROR_INVALID_SIZE);
    EXPECT_EQ(RasNameCheck("Hom", 1), 0);
    EXPECT_EQ(RasHangUpWait(office), 0);
    EXPECT_EQ(RasHangUpWait(home), 0);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(DialUpTest, HangUpPollsUntilGoneWithinItsTimeLimit) {
    ProviderScope provider;
    provider->SetEntries({"Office"});
    ASSERT_NE(LoadRasApi(), 0u);

    provider->SetPollsToGo(3);
    ras::HRASCONN conn = RasDialEntry("Office", "ann", "pw", 2, 0);
    ASSERT_NE(conn, 0u);
    // Counting from here leaves out any status calls made while dialling.
    const int before = provider->status_calls();
    EXPECT_EQ(RasHangUpWait(conn), 0);
    EXPECT_EQ(provider->status_calls() - before, 4) << "three polls while there, one gone";

    // One that never goes: the time limit ends the wait.
    provider->SetPollsToGo(-1);
    conn = RasDialEntry("Office", "ann", "pw", 2, 0);
    ASSERT_NE(conn, 0u);
    const auto start = std::chrono::steady_clock::now();
    // -2 is the time limit running out, distinct from -1 for a refused hang-up or an unknown
    // handle. The connection is left in place, so its state can still be read through the same
    // handle.
    EXPECT_EQ(RasHangUpWait(conn, 300), -2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(RasConnState(conn), ras::RASCS_Connected);

    // A hang-up the provider refuses, and a handle that was never given.
    provider->FailHangUps(ERROR_ACCESS_DENIED);
    EXPECT_EQ(RasHangUpWait(conn), -1);
    EXPECT_EQ(RasHangUpWait(0x1234567), -1);
    EXPECT_EQ(RasConnState(0x1234567), -1);
}

}  // namespace
