#include "foundation/net/conversation.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/registry/registry.h"
#include "foundation/tests/loopback_server.h"
#include "host/base/handle_table.h"

namespace {

namespace ws = winsock;
using testnet::LoopbackServer;

class ConversationTest : public ::testing::Test {
  protected:
    void SetUp() override { ConManInit(); }
    void TearDown() override { ConManShutdown(); }
};

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

TEST_F(ConversationTest, ConfigurationTable) {
    int a = -1, b = -1;
    ASSERT_EQ(CsvConfSocket("  Peer ", "Speaker", " host.example ", 81, &a), CONMAN_OK);
    ConManSetTimeOuts(a, 5, 6, 7, 3);
    ConManSetBufferSizes(a, 4096, 8192);
    ConvConfig c;
    ASSERT_EQ(ConManFindConfig("PEER", &c), a);
    EXPECT_EQ(c.name, "Peer");
    EXPECT_EQ(c.address, "host.example");
    EXPECT_EQ(c.party, 'S');
    EXPECT_EQ(c.port, 81);
    EXPECT_EQ(c.recv_timeout, 6);
    EXPECT_EQ(c.recv_buffer, 4096);
    EXPECT_EQ(c.retries, 3);

    // The same name again: same slot, time-outs and buffers back to their
    // defaults, retries kept.
    ASSERT_EQ(CsvConfSocket("peer", "  listener ", "10.1.2.3", 82, &b), CONMAN_OK);
    EXPECT_EQ(b, a);
    ASSERT_EQ(ConManFindConfig("peer", &c), a);
    EXPECT_EQ(c.party, 'L');
    EXPECT_EQ(c.listen_timeout + c.recv_timeout + c.send_timeout, 0);
    EXPECT_EQ(c.recv_buffer, 1024);
    EXPECT_EQ(c.send_buffer, 1024);
    EXPECT_EQ(c.retries, 3);

    EXPECT_EQ(CsvConfSocket("x", "Boss", "h", 1, &b), CONMAN_BAD_PARTY);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(CsvConfSocket("x", "", "h", 1, &b), CONMAN_BAD_PARTY);
    EXPECT_EQ(ConManFindConfig("nobody", nullptr), -1);

    EXPECT_EQ(ConManFreeConfig(a), 1);
    EXPECT_EQ(ConManFreeConfig(a), 0);
    EXPECT_EQ(ConManFreeConfig(-1), 0);
    EXPECT_EQ(ConManFreeConfig(kConManSlots), 0);
    ConManSetTimeOuts(a, 1, 1, 1, 1);  // an empty slot is ignored
    EXPECT_EQ(ConManFindConfig("peer", nullptr), -1);
}

TEST_F(ConversationTest, SlotsFillUpThenReuse) {
    // High water first: slots 0..1022 in order, then the first empty one.
    std::vector<int> slots;
    for (int i = 0; i < kConManSlots; ++i) {
        int s = -1;
        ASSERT_EQ(CsvConfSocket(("c" + std::to_string(i)).c_str(), "S", "h", 1, &s), CONMAN_OK);
        slots.push_back(s);
    }
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[1022], 1022);
    EXPECT_EQ(slots[1023], 1023);  // the 1024th takes the last slot
    int s = 5;
    EXPECT_EQ(CsvConfSocket("one too many", "S", "h", 1, &s), CONMAN_NO_CONFIG_SLOT);
    EXPECT_EQ(s, -1);
    ASSERT_EQ(ConManFreeConfig(7), 1);
    ASSERT_EQ(ConManFreeConfig(3), 1);
    EXPECT_EQ(CsvConfSocket("again", "S", "h", 1, &s), CONMAN_OK);
    EXPECT_EQ(s, 3);
}

TEST_F(ConversationTest, SpeakerAndListener) {
    const int port = testnet::FreePort();
    int listen_cfg = -1, speak_cfg = -1;
    ASSERT_EQ(CsvConfSocket("listener", "L", "127.0.0.1", port, &listen_cfg), CONMAN_OK);
    ConManSetTimeOuts(listen_cfg, 30, 30, 30, 0);
    ASSERT_EQ(CsvConfSocket("speaker", "S", "127.0.0.1", port, &speak_cfg), CONMAN_OK);
    ConManSetTimeOuts(speak_cfg, 0, 30, 30, 0);

    std::atomic<int> listener_state{-2};
    std::thread listener([&] {
        int conv = -1;
        ASSERT_EQ(CsvBeginConv(listen_cfg, &conv), SOCK_OK);
        EXPECT_EQ(ConManConvState(conv), CONV_READY);
        EXPECT_EQ(ConManConvConfigSlot(conv), listen_cfg);
        char buf[64] = {};
        int size = sizeof buf;
        EXPECT_EQ(CsvRecvConvData(conv, buf, &size, kRecvLine), SOCK_OK);
        EXPECT_STREQ(buf, "hello\n");
        EXPECT_EQ(size, 6);
        EXPECT_EQ(ConManConvState(conv), CONV_READY);
        size = 2;
        EXPECT_EQ(CsvSendConvData(conv, "ok", &size), SOCK_OK);
        // Nothing more comes: the Speaker shuts its sending side.
        size = 10;
        EXPECT_EQ(CsvRecvConvData(conv, buf, &size, kRecvExact), SOCK_PEER_CLOSED);
        EXPECT_EQ(size, 0);
        listener_state = ConManConvState(conv);
        size = 0;
        EXPECT_EQ(CsvEndConv(conv, buf, &size), 0);
        EXPECT_EQ(ConManConvState(conv), -1);
    });

    // The Listener may not be listening yet: a refused connect is retried.
    int conv = -1, rc = SOCK_REFUSED;
    for (int i = 0; i < 500 && rc == SOCK_REFUSED; ++i) {
        rc = CsvBeginConv(speak_cfg, &conv);
        if (rc == SOCK_REFUSED) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(rc, SOCK_OK);
    EXPECT_EQ(ConManConvState(conv), CONV_READY);
    int size = 6;
    EXPECT_EQ(CsvSendConvData(conv, "hello\n", &size), SOCK_OK);
    EXPECT_EQ(ConManConvState(conv), CONV_READY);
    char buf[8] = {};
    size = 2;
    EXPECT_EQ(CsvRecvConvData(conv, buf, &size, kRecvExact), SOCK_RECV_COMPLETE);
    EXPECT_STREQ(buf, "ok");
    EXPECT_EQ(CsvShutdownSend(conv), 0);
    EXPECT_EQ(ConManConvState(conv), CONV_SEND_SHUT);
    EXPECT_EQ(CsvShutdownSend(conv), 0);  // already shut: nothing
    listener.join();
    EXPECT_EQ(listener_state, CONV_PEER_CLOSED);
    size = 4;
    EXPECT_EQ(CsvRecvConvData(conv, buf, &size, kRecvExact), SOCK_PEER_CLOSED);
    EXPECT_EQ(ConManConvState(conv), CONV_PEER_CLOSED);
    size = 4;
    EXPECT_EQ(CsvRecvConvData(conv, buf, &size, 7), 0);  // an unknown mode does nothing
    EXPECT_EQ(CsvEndConv(conv, nullptr, nullptr), 0);

    EXPECT_EQ(CsvSendConvData(conv, "x", &size), CONMAN_BAD_CONV);
    EXPECT_EQ(CsvRecvConvData(-1, buf, &size, kRecvExact), CONMAN_BAD_CONV);
    EXPECT_EQ(CsvShutdownSend(kConManSlots), CONMAN_BAD_CONV);
    EXPECT_EQ(ConManConvConfigSlot(conv), -1);
    EXPECT_EQ(CsvBeginConv(kConManSlots + 5, &conv), CONMAN_BAD_CONFIG);
}

TEST_F(ConversationTest, ListenerTimesOutAndWaitsAgain) {
    const int port = testnet::FreePort();
    int cfg = -1;
    ASSERT_EQ(CsvConfSocket("late", "Listener", "127.0.0.1", port, &cfg), CONMAN_OK);
    ConManSetTimeOuts(cfg, 1, 10, 10, 0);
    int conv = -1;
    EXPECT_EQ(CsvBeginConv(cfg, &conv), SOCK_LISTEN_TIMED_OUT);
    ASSERT_GE(conv, 0);
    EXPECT_EQ(ConManConvState(conv), CONV_LISTEN_TIMED_OUT);

    // The late Speaker connects to the socket that is still listening.
    std::thread speaker([&] {
        SOCKET s = ws::INVALID_SOCKET;
        EXPECT_EQ(SockConnect(&s, 10, 10, port, "127.0.0.1"), SOCK_OK);
        int size = 4;
        EXPECT_EQ(SockSendAll(s, "late", &size), SOCK_OK);
        SockClose(s);
    });
    ConManSetTimeOuts(cfg, 30, 10, 10, 0);
    const int same = conv;
    EXPECT_EQ(CsvBeginConv(cfg, &conv), SOCK_OK);
    EXPECT_EQ(conv, same);
    EXPECT_EQ(ConManConvState(conv), CONV_READY);
    char buf[8] = {};
    int size = 4;
    EXPECT_EQ(CsvRecvConvData(conv, buf, &size, kRecvExact), SOCK_RECV_COMPLETE);
    EXPECT_STREQ(buf, "late");
    speaker.join();
    EXPECT_EQ(CsvEndConv(conv, nullptr, nullptr), 0);
}

TEST_F(ConversationTest, FailuresDestroyTheConversation) {
    int cfg = -1;
    ASSERT_EQ(CsvConfSocket("nowhere", "S", "127.0.0.1", testnet::FreePort(), &cfg), CONMAN_OK);
    int conv = 77;
    EXPECT_EQ(CsvBeginConv(cfg, &conv), SOCK_REFUSED);
    EXPECT_EQ(conv, -1);
    ASSERT_EQ(CsvConfSocket("unknown", "S", "no-such-host.invalid", 80, &cfg), CONMAN_OK);
    EXPECT_EQ(CsvBeginConv(cfg, &conv), SOCK_NO_SUCH_HOST);
    EXPECT_EQ(conv, -1);

    // Transport stopped under the layer: 10.
    ASSERT_EQ(SockCleanup(), 0);
    EXPECT_EQ(CsvBeginConv(cfg, &conv), SOCK_NOT_STARTED);
    ASSERT_EQ(SockStartup(), SOCK_OK);
}

// A conversation's number is a handle: one kept after its end, a slot
// number, or a handle of another table names nothing, even once a new
// conversation has taken the freed place in the table.
TEST_F(ConversationTest, StaleAndForeignHandlesAreRefused) {
    LoopbackServer server([](ws::SOCKET c, int) {
        testnet::ReadRequest(c);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    int cfg = -1, first = -1, second = -1;
    ASSERT_EQ(CsvConfSocket("handles", "S", "127.0.0.1", server.port(), &cfg), CONMAN_OK);
    ASSERT_EQ(CsvBeginConv(cfg, &first), SOCK_OK);
    ASSERT_EQ(CsvEndConv(first, nullptr, nullptr), 0);
    // New conversations, held open, until one takes the place of the first.
    std::vector<ConvOwner> held;
    for (int i = 0; i < kConManSlots && (second & 0xFFFF) != (first & 0xFFFF); ++i) {
        if (second > 0) held.emplace_back(second);
        ASSERT_EQ(CsvBeginConv(cfg, &second), SOCK_OK);
    }
    ASSERT_GT(second, 0);
    ASSERT_EQ(second & 0xFFFF, first & 0xFFFF);  // the same place, a new generation
    EXPECT_NE(second, first);

    const int foreign =
        (second & 0x00FFFFFF) | (static_cast<int>(host::HandleKind::kTreeStore) << 24);
    const int refused[] = {first, foreign, 0, 1, second & 0xFFFF, -1, second | INT32_MIN};
    for (const int conv : refused) {
        char buf[4] = {};
        int size = 1;
        EXPECT_EQ(ConManConvState(conv), -1) << conv;
        EXPECT_EQ(ConManConvConfigSlot(conv), -1) << conv;
        EXPECT_EQ(CsvSendConvData(conv, "x", &size), CONMAN_BAD_CONV) << conv;
        EXPECT_EQ(CsvRecvConvData(conv, buf, &size, kRecvExact), CONMAN_BAD_CONV) << conv;
        EXPECT_EQ(CsvShutdownSend(conv), CONMAN_BAD_CONV) << conv;
        EXPECT_EQ(CsvSetConvDeadline(conv, 0), CONMAN_BAD_CONV) << conv;
        EXPECT_EQ(CsvEndConv(conv, nullptr, nullptr), 0) << conv;
        // A stale handle begun "again" makes a new conversation, never reaches the old one.
        int again = conv;
        EXPECT_EQ(CsvBeginConv(cfg, &again), SOCK_OK) << conv;
        EXPECT_NE(again, second);
        EXPECT_EQ(CsvEndConv(again, nullptr, nullptr), 0);
    }
    // None of that touched the live conversation.
    EXPECT_EQ(ConManConvState(second), CONV_READY);
    EXPECT_EQ(ConManConvConfigSlot(second), cfg);
    EXPECT_EQ(CsvEndConv(second, nullptr, nullptr), 0);
}

// The owner ends the conversation it holds when it goes, hands it on when
// moved, and leaves it open when it gives it up.
TEST_F(ConversationTest, OwnerEndsWhatItHolds) {
    LoopbackServer server([](ws::SOCKET c, int) {
        testnet::ReadRequest(c);
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    int cfg = -1;
    ASSERT_EQ(CsvConfSocket("owned", "S", "127.0.0.1", server.port(), &cfg), CONMAN_OK);
    const auto begin = [&] {
        int conv = -1;
        EXPECT_EQ(CsvBeginConv(cfg, &conv), SOCK_OK);
        return conv;
    };
    const int a = begin(), b = begin(), c = begin();
    {
        ConvOwner owner(a);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.get(), a);
        ConvOwner moved(std::move(owner));
        EXPECT_FALSE(owner);  // NOLINT: checked after the move on purpose
        EXPECT_EQ(ConManConvState(a), CONV_READY);
        moved.reset(b);  // ends a, holds b
        EXPECT_EQ(ConManConvState(a), -1);
        EXPECT_EQ(ConManConvState(b), CONV_READY);
        ConvOwner other(c);
        moved = std::move(other);  // ends b, holds c
        EXPECT_EQ(ConManConvState(b), -1);
        EXPECT_EQ(moved.get(), c);
    }
    EXPECT_EQ(ConManConvState(c), -1);

    const int d = begin();
    {
        ConvOwner owner(d);
        EXPECT_EQ(owner.release(), d);
        EXPECT_FALSE(owner);
    }
    EXPECT_EQ(ConManConvState(d), CONV_READY);  // given up, not ended
    EXPECT_EQ(CsvEndConv(d, nullptr, nullptr), 0);
}

TEST_F(ConversationTest, EndDrainsWhatThePeerStillSends) {
    LoopbackServer server([](ws::SOCKET c, int) {
        testnet::ReadRequest(c);  // until our sending side is shut
        testnet::SendAll(c, "bye");
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    int cfg = -1, conv = -1;
    ASSERT_EQ(CsvConfSocket("drain", "S", "127.0.0.1", server.port(), &cfg), CONMAN_OK);
    ASSERT_EQ(CsvBeginConv(cfg, &conv), SOCK_OK);
    char buf[100] = {};
    int size = sizeof buf;
    EXPECT_EQ(CsvEndConv(conv, buf, &size), 0);
    EXPECT_STREQ(buf, "bye");
    EXPECT_EQ(size, 3);
    EXPECT_EQ(ConManConvState(conv), -1);
}

TEST_F(ConversationTest, EndDrainIsBoundedWhenThePeerStaysSilent) {
    // No time-outs configured and a peer that never answers: the drain still
    // ends (the test would hang otherwise).
    LoopbackServer server([](ws::SOCKET c, int) {
        char b[64];
        while (ws::recv(c, b, sizeof b, 0) > 0) {
        }
        // Holds its side open until our close reaches it.
        while (ws::recv(c, b, sizeof b, 0) > 0) {
        }
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    int cfg = -1, conv = -1;
    ASSERT_EQ(CsvConfSocket("silent", "S", "127.0.0.1", server.port(), &cfg), CONMAN_OK);
    ASSERT_EQ(CsvBeginConv(cfg, &conv), SOCK_OK);
    char buf[100];
    int size = sizeof buf;
    EXPECT_EQ(CsvEndConv(conv, buf, &size), 0);
    EXPECT_EQ(size, 0);
}

TEST_F(ConversationTest, CloseAllWakesBlockedReceivers) {
    constexpr int kThreads = 32;
    const int fds_before = OpenDescriptors();
    auto server = std::make_unique<LoopbackServer>([](ws::SOCKET c, int) {
        char b[64];
        while (ws::recv(c, b, sizeof b, 0) > 0) {
        }
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    int cfg = -1;
    ASSERT_EQ(CsvConfSocket("many", "S", "127.0.0.1", server->port(), &cfg), CONMAN_OK);
    std::atomic<int> begun{0};
    std::vector<int> results(kThreads, -1), states(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            int conv = -1;
            if (CsvBeginConv(cfg, &conv) != SOCK_OK) return;
            ++begun;
            char buf[16];
            int size = sizeof buf;
            results[i] = CsvRecvConvData(conv, buf, &size, kRecvExact);
            states[i] = ConManConvState(conv);
            CsvEndConv(conv, buf, &size);
        });
    }
    while (begun < kThreads)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ConManCloseAll();
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], SOCK_PEER_CLOSED) << i;
        EXPECT_EQ(states[i], CONV_CLOSED) << i;
    }
    // Every socket was closed by its owner once it let go.
    server.reset();
    EXPECT_EQ(OpenDescriptors(), fds_before);
}

// Notes when a thread begins to wait for a connection.
std::atomic<bool> g_select_entered{false};
int (*g_real_select)(int, ws::fd_set*, ws::fd_set*, ws::fd_set*, const ws::timeval*) = nullptr;
int SelectNoted(int n, ws::fd_set* r, ws::fd_set* w, ws::fd_set* e, const ws::timeval* t) {
    g_select_entered = true;
    return g_real_select(n, r, w, e, t);
}

TEST_F(ConversationTest, CloseAllWakesAListenerWaitingWithoutLimit) {
    int cfg = -1;
    ASSERT_EQ(CsvConfSocket("forever", "L", "127.0.0.1", testnet::FreePort(), &cfg), CONMAN_OK);
    void (**select_slot)() = SockFunctionSlot("select");
    ASSERT_NE(select_slot, nullptr);
    g_real_select = reinterpret_cast<decltype(g_real_select)>(*select_slot);
    g_select_entered = false;
    *select_slot = reinterpret_cast<void (*)()>(&SelectNoted);
    std::atomic<int> slot{-1};
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        int conv = -1;
        result = CsvBeginConv(cfg, &conv);  // listen time-out 0: no limit
        slot = conv;
    });
    // Wait until the conversation is waiting for its connection.
    while (!g_select_entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ConManCloseAll();
    waiter.join();
    *select_slot = reinterpret_cast<void (*)()>(g_real_select);
    EXPECT_NE(result, SOCK_OK);
    EXPECT_NE(result, SOCK_LISTEN_TIMED_OUT);
    EXPECT_EQ(slot, -1);
}

// Closing all conversations while a Listener is still setting up (its
// listening socket made but not yet kept) must still end its wait: the
// close runs from inside the listen call, the narrowest point of the gap.
int (*g_real_listen)(ws::SOCKET, int) = nullptr;
int ListenThenCloseAll(ws::SOCKET s, int backlog) {
    const int rc = g_real_listen(s, backlog);
    ConManCloseAll();
    return rc;
}

TEST_F(ConversationTest, CloseAllDuringListenerSetUpEndsItsWait) {
    void (**slot)() = SockFunctionSlot("listen");
    ASSERT_NE(slot, nullptr);
    g_real_listen = reinterpret_cast<decltype(g_real_listen)>(*slot);
    *slot = reinterpret_cast<void (*)()>(&ListenThenCloseAll);
    int cfg = -1;
    ASSERT_EQ(CsvConfSocket("setting up", "L", "127.0.0.1", testnet::FreePort(), &cfg), CONMAN_OK);
    // A bounded wait, so that a wait nobody ends shows as a time-out (12).
    ConManSetTimeOuts(cfg, 2, 0, 0, 0);
    int conv = -1;
    const int rc = CsvBeginConv(cfg, &conv);
    *slot = reinterpret_cast<void (*)()>(g_real_listen);
    EXPECT_NE(rc, SOCK_OK);
    EXPECT_NE(rc, SOCK_LISTEN_TIMED_OUT);
    EXPECT_EQ(conv, -1);
}

// The same for a Speaker closed while its peer's name is looked up (which
// may take long): it does not go on to connect, where an unreachable peer
// would hold it for minutes after the close.
ws::hostent* (*g_real_gethostbyname)(const char*) = nullptr;
ws::hostent* LookUpThenCloseAll(const char* name) {
    ws::hostent* h = g_real_gethostbyname(name);
    ConManCloseAll();
    return h;
}

TEST_F(ConversationTest, CloseAllWhileASpeakerLooksUpItsPeerStopsTheConnect) {
    std::atomic<int> connections{0};
    auto server = std::make_unique<LoopbackServer>([&](ws::SOCKET c, int) {
        ++connections;
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    void (**slot)() = SockFunctionSlot("gethostbyname");
    ASSERT_NE(slot, nullptr);
    g_real_gethostbyname = reinterpret_cast<decltype(g_real_gethostbyname)>(*slot);
    *slot = reinterpret_cast<void (*)()>(&LookUpThenCloseAll);
    int cfg = -1;
    ASSERT_EQ(CsvConfSocket("looking up", "S", "localhost", server->port(), &cfg), CONMAN_OK);
    int conv = -1;
    const int rc = CsvBeginConv(cfg, &conv);
    *slot = reinterpret_cast<void (*)()>(g_real_gethostbyname);
    EXPECT_EQ(rc, SOCK_CONNECT_FAILED);
    EXPECT_EQ(conv, -1);
    server.reset();  // every connection that came is handled by now
    EXPECT_EQ(connections, 0);
}

// A port beyond 65535 is refused, never cut down to another port: one read
// from a stored configuration would otherwise reach some other service.
TEST_F(ConversationTest, PortsBeyondTheRangeAreRefused) {
    std::atomic<int> connections{0};
    auto server = std::make_unique<LoopbackServer>([&](ws::SOCKET c, int) {
        ++connections;
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    const int ports[] = {server->port() + 65536, -server->port(), 65536 * 2 + server->port()};
    for (const int port : ports) {
        int cfg = -1, conv = 5;
        ASSERT_EQ(CsvConfSocket("wide", "S", "127.0.0.1", port, &cfg), CONMAN_OK);
        EXPECT_EQ(CsvBeginConv(cfg, &conv), SOCK_CONNECT_FAILED) << port;
        EXPECT_EQ(conv, -1);
        ASSERT_EQ(CsvConfSocket("wide", "L", "127.0.0.1", port, &cfg), CONMAN_OK);
        ConManSetTimeOuts(cfg, 1, 0, 0, 0);
        EXPECT_EQ(CsvBeginConv(cfg, &conv), SOCK_BIND_FAILED) << port;
        EXPECT_EQ(conv, -1);
    }
    server.reset();  // every connection that came is handled by now
    EXPECT_EQ(connections, 0);
}

// A Listener whose address does not resolve does not listen at all (not on
// every address of the machine instead).
TEST_F(ConversationTest, ListenerOnAnUnresolvableAddressDoesNotListen) {
    const int port = testnet::FreePort();
    int cfg = -1, conv = 5;
    ASSERT_EQ(CsvConfSocket("lost", "L", "no-such-host.invalid", port, &cfg), CONMAN_OK);
    ConManSetTimeOuts(cfg, 1, 0, 0, 0);
    EXPECT_EQ(CsvBeginConv(cfg, &conv), SOCK_NO_SUCH_HOST);
    EXPECT_EQ(conv, -1);
    EXPECT_FALSE(testnet::CanConnect(port));
}

// Each user of the layer starts it; only the last one to stop closes it.
TEST(ConManLifetimeTest, OnlyTheLastShutdownClosesTransportAndTables) {
    std::atomic<bool> first_closed{false};  // the peer saw the first connection end
    LoopbackServer echo([&](ws::SOCKET c, int index) {
        char b[64];
        for (int n; (n = ws::recv(c, b, sizeof b, 0)) > 0;)
            testnet::SendAll(c, std::string(b, static_cast<std::size_t>(n)));
        if (index == 0) first_closed = true;
        EXPECT_EQ(ws::closesocket(c), 0);
    });
    const auto exchange = [](int conv) {
        int size = 5;
        EXPECT_EQ(CsvSendConvData(conv, "ping\n", &size), SOCK_OK);
        char buf[8] = {};
        size = 5;
        EXPECT_EQ(CsvRecvConvData(conv, buf, &size, kRecvExact), SOCK_RECV_COMPLETE);
        EXPECT_STREQ(buf, "ping\n");
    };

    ConManInit();
    ConManInit();
    int cfg = -1;
    ASSERT_EQ(CsvConfSocket("shared", "S", "127.0.0.1", echo.port(), &cfg), CONMAN_OK);
    ConManSetTimeOuts(cfg, 0, 10, 10, 0);
    int conv = -1;
    ASSERT_EQ(CsvBeginConv(cfg, &conv), SOCK_OK);

    ConManShutdown();
    // The other user goes on: transport, configuration and open conversation
    // are all still there, and a new conversation still works.
    EXPECT_EQ(SockStarted(), 1);
    EXPECT_EQ(ConManFindConfig("shared", nullptr), cfg);
    EXPECT_EQ(ConManConvState(conv), CONV_READY);
    exchange(conv);
    int second = -1;
    ASSERT_EQ(CsvBeginConv(cfg, &second), SOCK_OK);
    exchange(second);
    EXPECT_EQ(CsvEndConv(second, nullptr, nullptr), 0);
    EXPECT_FALSE(first_closed);

    ConManShutdown();
    EXPECT_EQ(SockStarted(), 0);
    EXPECT_EQ(ConManFindConfig("shared", nullptr), -1);
    EXPECT_EQ(ConManConvState(conv), -1);
    EXPECT_EQ(CsvBeginConv(cfg, &second), CONMAN_BAD_CONFIG);
    // The conversation left open was closed: its peer sees the end.
    for (int i = 0; i < 1000 && !first_closed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(first_closed);
    ConManShutdown();  // one too many: nothing to stop
    EXPECT_EQ(SockStarted(), 0);
}

// ---- stored configurations

TEST(ConversationRegistryTest, StoredConfigurationReadInANewProcess) {
    testnet::TempDir dir;
    setenv("PELINAR_REGISTRY_DIR", dir.path().c_str(), 1);
    ConManInit();
    int cfg = -1;
    ASSERT_EQ(CsvConfSocket("Stored", "L", "127.0.0.1", 4242, &cfg), CONMAN_OK);
    ConManSetTimeOuts(cfg, 11, 12, 13, 4);
    ConManSetBufferSizes(cfg, 20000, 30000);
    EXPECT_EQ(ConManWriteConfig(" stored "), CONMAN_OK);
    EXPECT_EQ(ConManWriteConfig("absent"), CONMAN_NO_SUCH_CONFIG);

    char value[32];
    DWORD size = sizeof value;
    ASSERT_EQ(RegGetAppString("ConversationConfigurations\\Stored", "Retrys", value, &size), 1);
    EXPECT_STREQ(value, "4");
    size = sizeof value;
    ASSERT_EQ(RegGetAppString("ConversationConfigurations\\Stored", "MediaType", value, &size), 1);
    EXPECT_STREQ(value, "Socket");

    // Another process reads it back.
    const std::string out = dir / "child.txt";
    setenv("PEL_CONV_CHILD_OUT", out.c_str(), 1);
    pid_t child =
        testnet::Spawn({"/proc/self/exe", "--gtest_filter=ConversationRegistryChild.ReadsStored"});
    unsetenv("PEL_CONV_CHILD_OUT");
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testnet::ReadFile(out), "L 127.0.0.1 4242 11 12 13 4 20000 30000");

    // A stored configuration of another media, or with a value missing.
    const char* kNames[] = {"Address",        "PartyType",     "MediaType",   "Port",
                            "ListenTimeOut",  "RecvTimeOut",   "SendTimeOut", "Retrys",
                            "RecvBufferSize", "SendBufferSize"};
    for (const char* name : kNames)
        RegSetAppString("ConversationConfigurations\\Piped", name, "1");
    RegSetAppString("ConversationConfigurations\\Piped", "PartyType", "S");
    RegSetAppString("ConversationConfigurations\\Piped", "MediaType", "Pipe");
    int slot = 9;
    EXPECT_EQ(ConManReadConfig("Piped", &slot), CONMAN_NOT_SOCKET);
    EXPECT_EQ(slot, -1);
    for (const char* name : kNames)
        if (std::string(name) != "Retrys")
            RegSetAppString("ConversationConfigurations\\Partial", name, "1");
    RegSetAppString("ConversationConfigurations\\Partial", "PartyType", "S");
    RegSetAppString("ConversationConfigurations\\Partial", "MediaType", "socket");
    EXPECT_EQ(ConManReadConfig("Partial", &slot), CONMAN_VALUE_MISSING);
    RegSetAppString("ConversationConfigurations\\Partial", "Retrys", "2");
    EXPECT_EQ(ConManReadConfig("Partial", &slot), CONMAN_OK);
    RegSetAppString("ConversationConfigurations\\Partial", "PartyType", "Q");
    EXPECT_EQ(ConManReadConfig("Partial", &slot), CONMAN_VALUE_MISSING);
    ConManShutdown();
    unsetenv("PELINAR_REGISTRY_DIR");
}

// Runs only as the child of the test above.
TEST(ConversationRegistryChild, ReadsStored) {
    const char* out = std::getenv("PEL_CONV_CHILD_OUT");
    if (out == nullptr) GTEST_SKIP() << "runs as a child process only";
    ConManInit();
    int slot = -1;
    ASSERT_EQ(ConManReadConfig("  STORED", &slot), CONMAN_OK);
    ConvConfig c;
    ASSERT_EQ(ConManFindConfig("stored", &c), slot);
    testnet::WriteFile(
        out, std::string(1, c.party) + " " + c.address + " " + std::to_string(c.port) + " " +
                 std::to_string(c.listen_timeout) + " " + std::to_string(c.recv_timeout) + " " +
                 std::to_string(c.send_timeout) + " " + std::to_string(c.retries) + " " +
                 std::to_string(c.recv_buffer) + " " + std::to_string(c.send_buffer));
    ConManShutdown();
}

}  // namespace
