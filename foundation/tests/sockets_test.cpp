/*
 * Checks the socket wrappers against real loopback servers running in the test process. The
 * fixture starts the transport before a test and takes it down afterwards; a test then connects to
 * a server whose handler plays the peer, and compares result codes, sizes and bytes. Cases that
 * are hard to bring about on a real connection are made by writing a replacement into the
 * wrappers' function table, and the test puts the real function back itself. The loaded function
 * table, the module list and the calling thread's line buffer outlive a single call, so leftovers
 * in them would reach later tests. A client socket is closed before its server goes away, because
 * many handlers wait for that close.
 */
#include "foundation/net/sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/loopback_server.h"
#include "host/files/modules.h"

namespace {

namespace ws = winsock;
using testnet::LoopbackServer;

class SocketsTest : public ::testing::Test {
  protected:
    // A fatal assertion here keeps the test body from running without a transport.
    void SetUp() override { ASSERT_EQ(SockStartup(), SOCK_OK); }
    void TearDown() override {
        // A test may already have cleaned up itself, in which case the loop body does not run.
        while (SockStarted())
            // The loop repeats until the transport is down.
            (void)SockCleanup();
        // Undoes removals made by a test, also one that stopped half way, so that the next SetUp
        // can load the library.
        RestoreBuiltinModules();
        // The tests share one thread, and its line buffer would otherwise carry unread bytes from
        // one test into the next.
        SockResetLineBuffer();
    }

    // A Speaker connection to the server, with the given receive time-out.
    SOCKET Connect(const LoopbackServer& server, int recv_timeout = 0) {
        SOCKET s = ws::INVALID_SOCKET;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        // After a failure the caller therefore still goes on with whatever is in s.
        EXPECT_EQ(SockConnect(&s, recv_timeout, 0, server.port(), "127.0.0.1"), SOCK_OK);
        return s;
    }
};

// Waits for the client to close, so that a handler outlives the test's reads.
void WaitForClose(ws::SOCKET c) {
    char b[256];
    // recv gives 0 at an orderly close and a negative value on an error; both end the loop, and
    // what is read is thrown away.
    while (ws::recv(c, b, sizeof b, 0) > 0) {
    }
}

TEST_F(SocketsTest, LoaderBindsAllOrNothing) {
    EXPECT_EQ(SockStarted(), 1);
    // A repeated startup succeeds but does not count up: the single cleanup below is enough to
    // bring SockStarted to 0.
    EXPECT_EQ(SockStartup(), SOCK_OK);  // already loaded
    ASSERT_EQ(SockCleanup(), 0);
    EXPECT_EQ(SockStarted(), 0);

    // One function of the 48 missing, even one never called: nothing loads.
    RemoveBuiltinFunction("wsock32.dll", "WSAAsyncGetServByPort");
    EXPECT_EQ(LoadWinsock(), 0u);
    EXPECT_EQ(SockStartup(), SOCK_NO_LIBRARY);
    EXPECT_EQ(SockStarted(), 0);
    // Starts as something other than INVALID_SOCKET, so that the check below proves the call
    // overwrites the output even when it fails before connecting.
    SOCKET s = 7;
    EXPECT_EQ(SockConnect(&s, 0, 0, 80, "127.0.0.1"), SOCK_NOT_STARTED);
    EXPECT_EQ(s, ws::INVALID_SOCKET);

    // Puts the removed function back first, so that the missing module is the only cause of the
    // next failure.
    RestoreBuiltinModules();
    RemoveBuiltinModule("wsock32.dll");
    EXPECT_EQ(SockStartup(), SOCK_NO_LIBRARY);

    // A failed load must leave nothing behind that stops a later one from succeeding.
    RestoreBuiltinModules();
    EXPECT_EQ(SockStartup(), SOCK_OK);
    EXPECT_EQ(SockStarted(), 1);
}

TEST_F(SocketsTest, ResolvesNamesAndDottedTexts) {
    // inet_addr yields network byte order, so ResolveHost is expected to answer in that order too.
    // An answer of 0 means that no address was found.
    const ws::u_long loopback = ws::inet_addr("127.0.0.1");
    EXPECT_EQ(ResolveHost("127.0.0.1"), loopback);
    EXPECT_EQ(ResolveHost("localhost"), loopback);
    EXPECT_EQ(ResolveHost(""), 0u);
    EXPECT_EQ(ResolveHost(nullptr), 0u);
    EXPECT_EQ(ResolveHost("no-such-host.invalid"), 0u);

    // All ones is an answer of its own, found without any lookup.
    static int lookups = 0;
    // Static, since only a lambda without captures converts to a plain function pointer, and such
    // a lambda can still reach static variables.
    static void (*real)() = nullptr;
    // The slot is the table entry the wrappers call through, so writing to it redirects their
    // calls until the real pointer is put back.
    void (**slot)() = SockFunctionSlot("gethostbyname");
    real = *slot;
    *slot = reinterpret_cast<void (*)()>(+[](const char* name) {
        ++lookups;
        return reinterpret_cast<decltype(&ws::gethostbyname)>(real)(name);
    });
    // inet_addr returns this same value for a text it cannot parse, so the result alone does not
    // tell a valid broadcast address from a host name. The lookup count shows that the text was
    // not treated as a name.
    EXPECT_EQ(ResolveHost("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(lookups, 0);
    *slot = real;

    char text[64];
    EXPECT_EQ(SockHostToDotted("localhost", text, sizeof text), SOCK_OK);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(SockHostToDotted("no-such-host.invalid", text, sizeof text), SOCK_NO_SUCH_HOST);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(SockHostToDotted(nullptr, text, sizeof text), SOCK_NULL_ARGUMENT);
    // The text needs 10 bytes with its terminator and only 4 are offered; the result is the same
    // code as for an unknown host.
    EXPECT_EQ(SockHostToDotted("localhost", text, 4), SOCK_NO_SUCH_HOST);  // does not fit

    EXPECT_EQ(SockDottedToHost("127.0.0.1", text, sizeof text), SOCK_OK);
    // The name given to the loopback address depends on the machine, so the test only asks that
    // there is one.
    EXPECT_STRNE(text, "");
    EXPECT_EQ(SockDottedToHost("not an address", text, sizeof text), SOCK_NOT_AN_ADDRESS);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(SockDottedToHost(nullptr, text, sizeof text), SOCK_NULL_ARGUMENT);
}

TEST_F(SocketsTest, ConnectFailures) {
    // A valid-looking start value, so that INVALID_SOCKET afterwards must come from the failed
    // call.
    SOCKET s = 5;
    EXPECT_EQ(SockConnect(&s, 0, 0, testnet::FreePort(), "127.0.0.1"), SOCK_REFUSED);
    EXPECT_EQ(s, ws::INVALID_SOCKET);

    // A name that does not resolve connects nowhere: not to 0.0.0.0, which
    // would reach this machine's own servers.
    LoopbackServer server([](ws::SOCKET c, int) { EXPECT_EQ(ws::closesocket(c), 0); });
    EXPECT_EQ(SockConnect(&s, 0, 0, server.port(), "no-such-host.invalid"), SOCK_NO_SUCH_HOST);
    EXPECT_EQ(SockConnect(&s, 0, 0, server.port(), "0.0.0.0"), SOCK_NO_SUCH_HOST);
    EXPECT_EQ(SockConnect(&s, 0, 0, server.port(), ""), SOCK_NO_SUCH_HOST);
    EXPECT_EQ(s, ws::INVALID_SOCKET);
    // Shows that none of the three calls reached the server, which the error codes alone would not
    // prove.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(SocketsTest, SendAllGoesOutInPiecesOf1460) {
    std::string received;
    // Held by pointer so that the test can end the server before its own end; `received` is filled
    // by the handler and is compared only after that.
    auto server = std::make_unique<LoopbackServer>([&](ws::SOCKET c, int) {
        char b[4096];
        for (int n; (n = ws::recv(c, b, sizeof b, 0)) > 0;)
            received.append(b, n);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    static std::vector<int> pieces;
    static void (*real)() = nullptr;
    static int fail_at = -1;  // the call (from 0) that fails, -1 none
    pieces.clear();
    void (**slot)() = SockFunctionSlot("send");
    real = *slot;
    *slot = reinterpret_cast<void (*)()>(+[](SOCKET s, const char* b, int n, int f) {
        // The number of recorded pieces is also the index of the current call. With fail_at 1 the
        // first piece goes out and the second call fails, unrecorded; -1 matches no call.
        if (static_cast<int>(pieces.size()) == fail_at) {
            // A failed send leaves its reason in the last-error value, so the replacement sets one
            // as well.
            ws::WSASetLastError(ws::WSAECONNRESET);
            return ws::SOCKET_ERROR;
        }
        pieces.push_back(n);
        return reinterpret_cast<decltype(&ws::send)>(real)(s, b, n, f);
    });

    std::string data(3000, '\0');
    // The pattern repeats every 256 bytes and 1460 is not a multiple of 256, so a piece lost,
    // doubled or out of order changes the comparison at the end.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    SOCKET s = Connect(*server);
    int size = 3000;
    // size is both input and output: the bytes to send going in, the bytes sent coming back.
    EXPECT_EQ(SockSendAll(s, data.data(), &size), SOCK_OK);
    EXPECT_EQ(size, 3000);
    EXPECT_EQ(pieces, (std::vector<int>{1460, 1460, 80}));

    // A failure part way reports what went out before it.
    pieces.clear();
    fail_at = 1;
    size = 3000;
    EXPECT_EQ(SockSendAll(s, data.data(), &size), SOCK_SEND_FAILED);
    EXPECT_EQ(size, 1460);
    fail_at = -1;
    *slot = real;
    // The handler's receive loop ends only when this side closes, so the close has to come before
    // the server is taken down.
    SockClose(s);
    server.reset();  // the peer has read everything
    // The full first run plus the one piece that went out before the injected failure: 3000 + 1460
    // = 4460 bytes.
    EXPECT_EQ(received.size(), 3000u + 1460u);
    EXPECT_TRUE(received == data + data.substr(0, 1460));
}

TEST_F(SocketsTest, RecvExactResults) {
    struct Case {
        const char* name;
        std::function<void(ws::SOCKET)> peer;
        int wanted, retries, timeout;
        // A size of -1 leaves count and bytes unchecked. The reset case needs this, because
        // whether "xy" is read before the reset arrives is a matter of timing.
        int result, size;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"all bytes",
         [](ws::SOCKET c) {
             testnet::SendAll(c, "0123456789");
             WaitForClose(c);
             EXPECT_EQ(ws::closesocket(c), 0);
         },
         10, 0, 0, SOCK_RECV_COMPLETE, 10, "0123456789"},
        {"peer closes after 4",
         [](ws::SOCKET c) {
             testnet::SendAll(c, "abcd");
             EXPECT_EQ(ws::closesocket(c), 0);
         },
         10, 0, 0, SOCK_PEER_CLOSED, 4, "abcd"},
        {"peer closes at once", [](ws::SOCKET c) { EXPECT_EQ(ws::closesocket(c), 0); }, 10, 0, 0,
         SOCK_PEER_CLOSED, 0, ""},
        {"reset",
         [](ws::SOCKET c) {
             testnet::SendAll(c, "xy");
             EXPECT_TRUE(testnet::Reset(c));
         },
         10, 0, 0, SOCK_RESET, -1, ""},
        {"silent peer, retries left",
         [](ws::SOCKET c) {
             WaitForClose(c);
             EXPECT_EQ(ws::closesocket(c), 0);
         },
         10, 3, 1, SOCK_TIMED_OUT, 0, ""},
        {"partial, then silent",
         [](ws::SOCKET c) {
             // Only 2 of the 10 wanted bytes ever come, so the single retry runs out; the result
             // says time-out while size still reports the 2 bytes received.
             testnet::SendAll(c, "ab");
             WaitForClose(c);
             EXPECT_EQ(ws::closesocket(c), 0);
         },
         10, 1, 1, SOCK_TIMED_OUT, 2, "ab"},
        // A time-out after some bytes uses a retry and the receive goes on:
        // the rest comes after the first 1-second time-out has passed.
        {"partial, silent past a time-out, then the rest",
         [](ws::SOCKET c) {
             testnet::SendAll(c, "ab");
             // One and a half seconds falls after the first time-out and before a second, well
             // within the 3 retries.
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
             testnet::SendAll(c, "cdefghij");
             WaitForClose(c);
             EXPECT_EQ(ws::closesocket(c), 0);
         },
         10, 3, 1, SOCK_RECV_COMPLETE, 10, "abcdefghij"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LoopbackServer server([&](ws::SOCKET c, int) { k.peer(c); });
        SOCKET s = Connect(server, k.timeout);
        std::string buf(k.wanted, '\0');
        int size = k.wanted;
        EXPECT_EQ(SockRecvExact(s, k.retries, buf.data(), &size), k.result);
        if (k.size >= 0) {
            EXPECT_EQ(size, k.size);
            EXPECT_EQ(buf.substr(0, size), k.bytes);
        }
        SockClose(s);
    }
}

TEST_F(SocketsTest, RecvLine) {
    // One call on the socket. The count leaves out the terminating zero, so a buffer of 5 takes at
    // most 4 bytes of a line: "abcdefgh\n" comes out as "abcd", "efgh" and "\n".
    struct Step {
        int size;  // buffer size
        int result;
        int count;
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // then the peer closes
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"split across writes",
         {"ab", "c\n", "de", "f\n"},
         {{100, 0, 4, "abc\n"}, {100, 0, 4, "def\n"}, {100, SOCK_PEER_CLOSED, 0, ""}}},
        {"many lines in one write",
         {"one\ntwo\r\nthree\n"},
         {{100, 0, 4, "one\n"},
          {100, 0, 5, "two\r\n"},
          {100, 0, 6, "three\n"},
          {100, SOCK_PEER_CLOSED, 0, ""}}},
        {"buffer fills before the line feed",
         {"abcdefgh\n"},
         {{5, 0, 4, "abcd"}, {5, 0, 4, "efgh"}, {5, 0, 1, "\n"}}},
        {"close in mid-line", {"partial"}, {{100, SOCK_PEER_CLOSED, 7, "partial"}}},
        {"line longer than the thread's buffer",
         {std::string(3000, 'x') + "\n"},
         {{4000, 0, 3001, std::string(3000, 'x') + "\n"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LoopbackServer server([&](ws::SOCKET c, int) {
            for (const auto& w : k.writes)
                testnet::SendAll(c, w);
            EXPECT_EQ(ws::closesocket(c), 0);
        });
        SOCKET s = Connect(server);
        // The steps share one connection, so bytes that a step leaves in the thread's buffer must
        // be handed out by the next one.
        for (const Step& st : k.steps) {
            // Filled with a non-zero character, so that a missing terminator shows up in the
            // string comparison.
            std::string buf(st.size, '?');
            int size = st.size;
            EXPECT_EQ(SockRecvLine(s, 0, buf.data(), &size), st.result);
            EXPECT_EQ(size, st.count);
            EXPECT_STREQ(buf.c_str(), st.text.c_str());
        }
        SockClose(s);
    }
}

TEST_F(SocketsTest, LineBytesStayWithTheirSocket) {
    LoopbackServer first([](ws::SOCKET c, int) {
        // All three lines go out in one send, so the first read from this socket can take in more
        // than the line it returns.
        testnet::SendAll(c, "a1\na2\na3\n");
        WaitForClose(c);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    LoopbackServer second([](ws::SOCKET c, int) {
        testnet::SendAll(c, "b1\n");
        WaitForClose(c);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    SOCKET a = Connect(first), b = Connect(second);
    char buf[16];
    int size = sizeof buf;
    ASSERT_EQ(SockRecvLine(a, 0, buf, &size), SOCK_OK);
    EXPECT_STREQ(buf, "a1\n");
    // The rest of a's lines wait in this thread's buffer; b's line is b's.
    size = sizeof buf;
    ASSERT_EQ(SockRecvLine(b, 0, buf, &size), SOCK_OK);
    EXPECT_STREQ(buf, "b1\n");
    SockClose(a);
    SockClose(b);
}

// A socket closed by another thread (the last holder of its conversation)
// leaves this thread's buffered bytes behind; the number comes back at once
// for the next connection, which must not read the old connection's lines.
TEST_F(SocketsTest, LineBytesOfASocketClosedElsewhereAreDropped) {
    // The index numbers the connections from 0, so the first client gets the old lines and the
    // next one the new line.
    LoopbackServer server([](ws::SOCKET c, int index) {
        testnet::SendAll(c, index == 0 ? "old1\nold2\n" : "new1\n");
        WaitForClose(c);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    SOCKET a = Connect(server);
    // Both old lines are in before the first read, so that one refill takes them.
    for (ws::u_long ready = 0; ready < 10;)
        ASSERT_EQ(ws::ioctlsocket(a, ws::FIONREAD, &ready), 0);
    char buf[16];
    int size = sizeof buf;
    ASSERT_EQ(SockRecvLine(a, 0, buf, &size), SOCK_OK);
    EXPECT_STREQ(buf, "old1\n");
    // The other thread has a line buffer of its own, so its close cannot clear "old2\n" from this
    // one. Joining at once makes sure the number is free before new sockets are created.
    std::thread([a] { SockClose(a); }).join();
    // New sockets until one gets the number back (a lower one may be free).
    SOCKET b = ws::INVALID_SOCKET;
    // Sockets with other numbers stay open during the search; closing them at once could hand out
    // the same wrong number again and again.
    std::vector<SOCKET> others;
    for (int i = 0; i < 64 && b == ws::INVALID_SOCKET; ++i) {
        SOCKET s = ws::INVALID_SOCKET;
        ASSERT_EQ(SockCreateStream(&s), SOCK_OK);
        if (s == a)
            b = s;
        else
            others.push_back(s);
    }
    // These were never connected, so the next connection the server sees is still index 1.
    for (SOCKET s : others)
        SockClose(s);
    // Without the reused number the situation under test does not exist, so the test is skipped
    // rather than passed.
    if (b == ws::INVALID_SOCKET) GTEST_SKIP() << "the socket number was not used again";
    // Connects the socket that already exists; SockConnect would make one of its own, with a
    // number that need not match.
    ASSERT_EQ(SockConnectStream(b, 0, 0, server.port(), "127.0.0.1"), SOCK_OK);
    size = sizeof buf;
    ASSERT_EQ(SockRecvLine(b, 0, buf, &size), SOCK_OK);
    EXPECT_STREQ(buf, "new1\n");
    SockClose(b);
}

TEST_F(SocketsTest, RecvLineReportsRefillFailures) {
    // The server closes with a zero linger time: a reset, never an orderly
    // close, so the refill fails and the line has no size, also after part
    // of a line came.
    for (const char* sent : {"", "xy"}) {
        LoopbackServer server([sent](ws::SOCKET c, int) {
            testnet::SendAll(c, sent);
            EXPECT_TRUE(testnet::Reset(c));
        });
        SOCKET s = Connect(server);
        char buf[64];
        int size = sizeof buf;
        EXPECT_EQ(SockRecvLine(s, 0, buf, &size), SOCK_RESET) << '"' << sent << '"';
        // Unlike an orderly close in mid-line, which returns the partial text and its length, a
        // reset gives -1. Callers must look at the result before using size as a length.
        EXPECT_EQ(size, -1) << '"' << sent << '"';
        SockClose(s);
    }

    char buf[64];
    int size;
    LoopbackServer silent([](ws::SOCKET c, int) {
        WaitForClose(c);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    SOCKET s = Connect(silent, 1);
    size = sizeof buf;
    EXPECT_EQ(SockRecvLine(s, 0, buf, &size), SOCK_TIMED_OUT);
    // A time-out of the refill gives -1 as well, so it cannot be taken for an empty line.
    EXPECT_EQ(size, -1);
    SockClose(s);
}

TEST_F(SocketsTest, SetBuffersHalvesWhenRefused) {
    LoopbackServer server([](ws::SOCKET c, int) {
        WaitForClose(c);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    SOCKET s = Connect(server);
    // The host's own socket option accepts nearly any size (and doubles
    // it), so the refusal above 65536 comes from a wrapper.
    static std::vector<int> tried;
    // The error given for sizes above 65536; the cases vary it to show which errors lead to
    // another try.
    static int refuse_with = ws::WSAENOBUFS;
    // Stands in for the socket's option value: the replaced setter stores it and the replaced
    // getter returns it.
    static int current = 8192;
    static void (*real_set)() = nullptr;
    void (**set_slot)() = SockFunctionSlot("setsockopt");
    void (**get_slot)() = SockFunctionSlot("getsockopt");
    real_set = *set_slot;
    void (*real_get)() = *get_slot;
    *set_slot = reinterpret_cast<void (*)()>(+[](SOCKET, int, int, const char* v, int) {
        int size;
        // Copied bytewise, since the option value arrives as a char pointer with no promise about
        // alignment.
        std::memcpy(&size, v, sizeof size);
        tried.push_back(size);
        if (size > 65536) {
            ws::WSASetLastError(refuse_with);
            return ws::SOCKET_ERROR;
        }
        current = size;
        return 0;
    });
    *get_slot = reinterpret_cast<void (*)()>(+[](SOCKET, int, int, char* v, int* len) {
        std::memcpy(v, &current, sizeof current);
        *len = sizeof current;
        return 0;
    });
    struct Case {
        int start, wanted, refuse;
        std::vector<int> tried;
        int result;
    };
    // Only WSAENOBUFS leads to halving: 300000, 150000 and 75000 are refused, and 37500 is the
    // first size not above 65536. Any other error listed here stops after one try and leaves the
    // old 8192.
    const std::vector<Case> cases = {
        {8192, 100000, ws::WSAENOBUFS, {100000, 50000}, 50000},
        {8192, 300000, ws::WSAENOBUFS, {300000, 150000, 75000, 37500}, 37500},
        {8192, 100000, ws::WSAENOPROTOOPT, {100000}, 8192},
        {8192, 100000, ws::WSAEINVAL, {100000}, 8192},
        {8192, 4096, ws::WSAENOBUFS, {}, 8192},  // already large enough
        {512, 1000, ws::WSAENOBUFS, {}, 512},    // never below 1025
        {512, 2000, ws::WSAENOBUFS, {2000}, 2000},
    };
    for (const Case& k : cases) {
        // The record and both settings are shared by all cases, so each case sets them afresh.
        tried.clear();
        current = k.start;
        refuse_with = k.refuse;
        EXPECT_EQ(SockSetBuffers(s, ws::SO_RCVBUF, k.wanted), k.result) << k.wanted;
        EXPECT_EQ(tried, k.tried) << k.wanted;
    }
    *set_slot = real_set;
    *get_slot = real_get;

    // On the real socket the size read back is the size set.
    const int small = 4096;
    // Set directly to a small size first, because SockSetBuffers does nothing when the buffer is
    // already as large as asked.
    EXPECT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_RCVBUF,
                             reinterpret_cast<const char*>(&small), sizeof small),
              0);
    EXPECT_EQ(SockSetBuffers(s, ws::SO_RCVBUF, 100000), 100000);
    SockClose(s);
}

TEST_F(SocketsTest, ListenerTimesOutThenAccepts) {
    const int port = testnet::FreePort();
    SOCKET listener = ws::INVALID_SOCKET, data = ws::INVALID_SOCKET;
    // state goes in and comes back changed: 0 becomes 4 when the wait times out, and 11, passed
    // with the listener still open, becomes 3 once a connection is accepted.
    int state = 0;
    EXPECT_EQ(SockListenAccept(&listener, 0, 0, 1, port, "127.0.0.1", &state, &data),
              SOCK_LISTEN_TIMED_OUT);
    EXPECT_EQ(state, 4);
    ASSERT_NE(listener, ws::INVALID_SOCKET);  // stays open for the next wait

    // A Speaker arrives; the wait on the same listening socket takes it.
    std::thread speaker([&] {
        // Runs on a second thread because SockListenAccept blocks this one. The listener is
        // already open, so the connect may come before the accept.
        SOCKET s = ws::INVALID_SOCKET;
        EXPECT_EQ(SockConnect(&s, 5, 5, port, "127.0.0.1"), SOCK_OK);
        int size = 5;
        EXPECT_EQ(SockSendAll(s, "hello", &size), SOCK_OK);
        SockClose(s);
    });
    state = 11;
    EXPECT_EQ(SockListenAccept(&listener, 5, 5, 10, port, "127.0.0.1", &state, &data), SOCK_OK);
    EXPECT_EQ(state, 3);
    char buf[8];
    int size = 5;
    EXPECT_EQ(SockRecvExact(data, 0, buf, &size), SOCK_RECV_COMPLETE);
    // Built from a length, as exactly 5 bytes were asked for and none of them is a terminator.
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Must come before the thread object is destroyed, since destroying a joinable std::thread
    // ends the program.
    speaker.join();
    SockClose(data);
    SockClose(listener);

    // A port in use by another listener: bind fails and nothing stays open.
    LoopbackServer taken([](ws::SOCKET c, int) { EXPECT_EQ(ws::closesocket(c), 0); });
    // The variable still holds the number of the closed listener; clearing it makes the call open
    // a new one, whose bind then fails.
    listener = ws::INVALID_SOCKET;
    state = 0;
    EXPECT_EQ(SockListenAccept(&listener, 0, 0, 1, taken.port(), "127.0.0.1", &state, &data),
              SOCK_BIND_FAILED);
    EXPECT_EQ(listener, ws::INVALID_SOCKET);
}

TEST_F(SocketsTest, ShutdownCloseAndCounter) {
    LoopbackServer server([](ws::SOCKET c, int) {
        // Returns only once the client has shut its sending side, so the reply depends on the
        // second SockShutdown below.
        std::string got = testnet::ReadRequest(c);  // up to the client's shutdown
        testnet::SendAll(c, "got " + std::to_string(got.size()));
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    SOCKET s = Connect(server);
    int size = 3;
    EXPECT_EQ(SockSendAll(s, "abc", &size), SOCK_OK);
    EXPECT_EQ(SockShutdown(s, ws::SD_SEND, 7), 0);  // state 7: already shut, nothing done
    // Closes the sending direction only; the reply can still be received on the same socket.
    EXPECT_EQ(SockShutdown(s, ws::SD_SEND, 3), 0);
    // Zeroed so that the 5 bytes received are followed by a terminator for the string comparison.
    char buf[16] = {};
    // Asks for more than the 5 bytes of "got 3", so the receive runs on to the server's close and
    // reports that instead of completion.
    size = 10;
    EXPECT_EQ(SockRecvExact(s, 0, buf, &size), SOCK_PEER_CLOSED);
    EXPECT_STREQ(buf, "got 3");
    SockClose(s);

    // Only the step of 1 is checked, because the starting value depends on earlier use of the
    // counter in this process.
    const long a = SockCounterNext();
    EXPECT_EQ(SockCounterNext(), a + 1);
}

}  // namespace
