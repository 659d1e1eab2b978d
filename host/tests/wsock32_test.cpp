// The sockets library module against peers made directly with the host's
// own sockets.
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// The host's socket headers, with the values the test's own peers need kept
// in px before the library's names take theirs.
#include "host/files/modules.h"
#include "host/net/wsock32.h"
#include "host/net/wsock32_host.h"

namespace {

namespace ws = winsock;

// A listener made with the host's sockets on 127.0.0.1 and a free port.
class PosixListener {
  public:
    // The zeroed address leaves the port at 0, so bind picks a free one and getsockname reads it
    // back, kept in host byte order. The backlog lets a peer's connect finish before Accept is
    // called, so one thread can do both in turn.
    PosixListener() {
        fd_ = ::socket(px::kAfInet, px::kSockStream, 0);
        ::sockaddr_in a{};
        a.sin_family = px::kAfInet;
        a.sin_addr.s_addr = htonl(0x7F000001);
        ::bind(fd_, reinterpret_cast<::sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<::sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    // Closes only the listening descriptor; whatever Accept returned is the caller's to close.
    ~PosixListener() { ::close(fd_); }
    int Accept() { return ::accept(fd_, nullptr, nullptr); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Takes the port in host byte order. Port 0 is useful for binding, as it leaves the choice to the
// system.
ws::sockaddr_in Loopback(int port) {
    ws::sockaddr_in a{};
    a.sin_family = ws::AF_INET;
    a.sin_port = ws::htons(static_cast<ws::u_short>(port));
    a.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
    return a;
}

// The caller owns the returned socket and must close it. A failed connect is recorded as a test
// failure, but the socket is still returned.
ws::SOCKET ConnectTo(int port) {
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ws::sockaddr_in a = Loopback(port);
    EXPECT_EQ(ws::connect(s, reinterpret_cast<ws::sockaddr*>(&a), sizeof a), 0);
    return s;
}

// Gives each test one start-up, matched by one clean-up, so the count is back at zero for tests
// that rely on that.
class Wsock32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ws::WSADATA d;
        // A fatal failure here skips the test body, but googletest still runs TearDown.
        ASSERT_EQ(ws::WSAStartup(0x0101, &d), 0);
    }
    void TearDown() override { EXPECT_EQ(ws::WSACleanup(), 0); }
};

TEST(Wsock32ModuleTest, LoadsByNameWithAll48Functions) {
    RegisterWsock32();
    HMODULE lib = LoadLibraryA("WSOCK32");
    ASSERT_NE(lib, 0u);
    const char* names[] = {"accept",
                           "bind",
                           "closesocket",
                           "connect",
                           "gethostbyaddr",
                           "gethostbyname",
                           "gethostname",
                           "getpeername",
                           "getprotobynumber",
                           "getprotobyname",
                           "getservbyport",
                           "getservbyname",
                           "getsockname",
                           "getsockopt",
                           "htonl",
                           "htons",
                           "inet_addr",
                           "inet_ntoa",
                           "ioctlsocket",
                           "listen",
                           "ntohl",
                           "ntohs",
                           "recv",
                           "recvfrom",
                           "select",
                           "send",
                           "sendto",
                           "setsockopt",
                           "shutdown",
                           "socket",
                           "WSAAsyncGetHostByName",
                           "WSAAsyncGetHostByAddr",
                           "WSAAsyncGetProtoByName",
                           "WSAAsyncGetProtoByNumber",
                           "WSAAsyncGetServByName",
                           "WSAAsyncGetServByPort",
                           "WSAAsyncSelect",
                           "WSACancelAsyncRequest",
                           "WSACancelBlockingCall",
                           "WSACleanup",
                           "WSAGetLastError",
                           "WSAIsBlocking",
                           "WSARecvEx",
                           "WSASetBlockingHook",
                           "WSASetLastError",
                           "WSAStartup",
                           "WSAUnhookBlockingHook",
                           "__WSAFDIsSet"};
    // Ties the list to the number in the test's name: a name added or dropped stops the build
    // until the count is changed too.
    static_assert(sizeof names / sizeof names[0] == 48);
    for (const char* n : names)
        EXPECT_NE(GetProcAddress(lib, n), nullptr) << n;
    EXPECT_EQ(GetProcAddress(lib, "WSAStartupEx"), nullptr);
    EXPECT_EQ(GetProcAddress(lib, "wsastartup"), nullptr);  // exact case
    // The address found by name is the very function the other tests call directly, so what they
    // show holds for a program that loads the module too.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, "recv")),
              reinterpret_cast<void*>(&ws::recv));
    EXPECT_TRUE(FreeLibrary(lib));
}

// Runs without the fixture because its first call needs a start-up count of zero. The count then
// goes 0, 1, 2, 1, 0, and one clean-up more must fail.
TEST(Wsock32StartupTest, VersionsAndCounting) {
    ws::WSADATA d;
    EXPECT_EQ(ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0), ws::INVALID_SOCKET);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
    // The low byte is the major version and the high byte the minor. A refused start-up must not
    // count, or the third clean-up below would succeed.
    EXPECT_EQ(ws::WSAStartup(0x0001, &d), ws::WSAVERNOTSUPPORTED);  // 1.0
    // Asking for 2.2 succeeds, but the version granted is 1.1.
    ASSERT_EQ(ws::WSAStartup(0x0202, &d), 0);
    EXPECT_EQ(d.wVersion, 0x0101);
    ASSERT_EQ(ws::WSAStartup(0x0101, &d), 0);
    EXPECT_EQ(ws::WSACleanup(), 0);
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    EXPECT_NE(s, ws::INVALID_SOCKET);  // one start-up still in force
    EXPECT_EQ(ws::closesocket(s), 0);
    EXPECT_EQ(ws::WSACleanup(), 0);
    EXPECT_EQ(ws::WSACleanup(), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
}

TEST_F(Wsock32Test, TransfersAndTheirErrors) {
    PosixListener peer;
    ws::SOCKET s = ConnectTo(peer.port());
    int p = peer.Accept();
    ASSERT_GE(p, 0);
    EXPECT_EQ(ws::send(s, "hello", 5, 0), 5);
    char buf[16] = {};
    EXPECT_EQ(::recv(p, buf, sizeof buf, 0), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(::send(p, "back", 4, 0), 4);
    // Clears what "hello" left: the four bytes of "back" carry no terminator, so the text would
    // otherwise read "backo".
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(ws::recv(s, buf, sizeof buf, 0), 4);
    EXPECT_STREQ(buf, "back");

    // A time-out on a blocking socket reports WSAETIMEDOUT.
    const DWORD ms = 200;
    // The time-out is passed as a count of milliseconds in a DWORD, not as the timeval the host's
    // own option takes.
    ASSERT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                             sizeof ms),
              0);
    EXPECT_EQ(ws::recv(s, buf, sizeof buf, 0), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAETIMEDOUT);

    // An orderly close reads as 0 bytes.
    ::close(p);
    EXPECT_EQ(ws::recv(s, buf, sizeof buf, 0), 0);
    // Sending to the closed peer fails instead of raising a signal.
    int rc = 0;
    // The first sends may succeed, since the system accepts the bytes before the peer's reset
    // comes back. The loop repeats until one fails, at most 100 times.
    for (int i = 0; i < 100 && rc != ws::SOCKET_ERROR; ++i)
        rc = ws::send(s, buf, sizeof buf, 0);
    EXPECT_EQ(rc, ws::SOCKET_ERROR);
    // The host may report a broken pipe at this point; the caller must see the Winsock code for a
    // reset connection.
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET);
    EXPECT_EQ(ws::closesocket(s), 0);

    // A reset.
    s = ConnectTo(peer.port());
    p = peer.Accept();
    ::linger hard{1, 0};
    ::setsockopt(p, px::kSolSocket, px::kSoLinger, &hard, sizeof hard);
    ::close(p);
    // With linger on and zero seconds, closing the peer sends a reset instead of an orderly end,
    // so recv must fail here rather than return 0.
    EXPECT_EQ(ws::recv(s, buf, sizeof buf, 0), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET);
    EXPECT_EQ(ws::closesocket(s), 0);

    // Nobody listening.
    s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    int free_port;
    {
        // The inner scope closes the listener before the connect below, leaving a port number that
        // was free a moment ago and has no listener.
        PosixListener gone;
        free_port = gone.port();
    }
    ws::sockaddr_in a = Loopback(free_port);
    EXPECT_EQ(ws::connect(s, reinterpret_cast<ws::sockaddr*>(&a), sizeof a), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNREFUSED);
    EXPECT_EQ(ws::closesocket(s), 0);
}

TEST_F(Wsock32Test, SelectBeyondTheHostsSetLimit) {
    // A descriptor above 1023 works, as the library has no such limit.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // Raises only the soft limit, and only where the hard limit allows it. The new limit stays in
    // force for the rest of the process. It is read again below, so a failed raise leads to a
    // skip.
    if (lim.rlim_cur < 2048 && lim.rlim_max >= 2048) {
        lim.rlim_cur = 2048;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 2048) GTEST_SKIP() << "no descriptors above 1023 here";

    ws::SOCKET low = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    // Duplicates onto the lowest free number from 1500 up, which gives a high descriptor without
    // opening hundreds of others. Closing the low one afterwards leaves the socket open through
    // the duplicate.
    const int high_fd = ::fcntl(static_cast<int>(low), F_DUPFD_CLOEXEC, 1500);
    ASSERT_GE(high_fd, 1500);
    EXPECT_EQ(ws::closesocket(low), 0);
    const ws::SOCKET high = static_cast<ws::SOCKET>(high_fd);
    ws::sockaddr_in a = Loopback(0);
    ASSERT_EQ(ws::bind(high, reinterpret_cast<ws::sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(ws::listen(high, 1), 0);
    int len = sizeof a;
    // Replaces port 0 in the address with the port bind chose, which the connect below needs.
    ASSERT_EQ(ws::getsockname(high, reinterpret_cast<ws::sockaddr*>(&a), &len), 0);

    // This set is a count and an array of socket numbers, not a bitmap indexed by descriptor, so a
    // number such as 1500 takes one entry like any other.
    ws::fd_set readable{};
    readable.fd_count = 1;
    readable.fd_array[0] = high;
    ws::timeval none{0, 0};
    // A zero time-out polls once. With no connection pending, select returns 0 and empties the
    // set, which is why it is filled again before the next call.
    EXPECT_EQ(ws::select(0, &readable, nullptr, nullptr, &none), 0);
    EXPECT_EQ(readable.fd_count, 0u);

    ws::SOCKET c = ConnectTo(ws::ntohs(a.sin_port));
    readable.fd_count = 1;
    readable.fd_array[0] = high;
    // Ten seconds is only an upper bound; select returns as soon as the connection is pending.
    ws::timeval some{10, 0};
    EXPECT_EQ(ws::select(0, &readable, nullptr, nullptr, &some), 1);
    EXPECT_TRUE(ws::__WSAFDIsSet(high, &readable));
    ws::SOCKET d = ws::accept(high, nullptr, nullptr);
    EXPECT_NE(d, ws::INVALID_SOCKET);

    // Nothing to wait on is refused.
    EXPECT_EQ(ws::select(0, nullptr, nullptr, nullptr, &none), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);

    EXPECT_EQ(ws::closesocket(d), 0);
    EXPECT_EQ(ws::closesocket(c), 0);
    EXPECT_EQ(ws::closesocket(high), 0);
}

TEST_F(Wsock32Test, SelectRefusesNumbersThatAreNoDescriptor) {
    ws::fd_set readable{};
    // A number that is no descriptor at all is no socket either: refused at
    // once, not waited on (without a time-out that wait would never end).
    for (const ws::SOCKET bad : {ws::INVALID_SOCKET, ws::SOCKET{0x80000000u}}) {
        // Filled afresh each round, as select may rewrite the set it is given.
        readable.fd_count = 1;
        readable.fd_array[0] = bad;
        // Both numbers are negative as a 32-bit int, and the host's poll skips negative
        // descriptors. The bounded time-out makes a wait show up as a return of 0 after one second
        // instead of a hang.
        ws::timeval second{1, 0};
        EXPECT_EQ(ws::select(0, &readable, nullptr, nullptr, &second), ws::SOCKET_ERROR) << bad;
        EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
    }
}

TEST_F(Wsock32Test, OptionsReadBackAsSet) {
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    const int size = 50000;
    ASSERT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_RCVBUF, reinterpret_cast<const char*>(&size),
                             sizeof size),
              0);
    int got = 0, len = sizeof got;
    ASSERT_EQ(ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_RCVBUF, reinterpret_cast<char*>(&got), &len),
              0);
    // Linux doubles the receive buffer size it is given and reports the doubled figure, 100000
    // here; the caller must still read back 50000.
    EXPECT_EQ(got, size);
    const DWORD ms = 1500;
    ASSERT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_SNDTIMEO, reinterpret_cast<const char*>(&ms),
                             sizeof ms),
              0);
    // getsockopt takes the room available in len and writes the size used back to it, so it is set
    // again before each call.
    len = sizeof got;
    ASSERT_EQ(
        ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_SNDTIMEO, reinterpret_cast<char*>(&got), &len), 0);
    // 1500 ms is 1 second and 500000 microseconds in a host timeval; both parts must count for the
    // value to come back whole.
    EXPECT_EQ(got, 1500);
    ws::linger l{1, 7};
    ASSERT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_LINGER, reinterpret_cast<const char*>(&l),
                             sizeof l),
              0);
    ws::linger back{};
    len = sizeof back;
    ASSERT_EQ(
        ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_LINGER, reinterpret_cast<char*>(&back), &len), 0);
    EXPECT_EQ(back.l_onoff, 1);
    EXPECT_EQ(back.l_linger, 7);
    EXPECT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, 0x7777, reinterpret_cast<const char*>(&size),
                             sizeof size),
              ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOPROTOOPT);

    // Non-blocking: nothing to read would block; FIONREAD counts what waits.
    ws::u_long on = 1;
    PosixListener peer;
    ws::SOCKET c = ConnectTo(peer.port());
    int p = peer.Accept();
    // Must come before the recv below: nothing has been sent yet, so a blocking socket would wait
    // there for good.
    ASSERT_EQ(ws::ioctlsocket(c, ws::FIONBIO, &on), 0);
    char buf[8];
    EXPECT_EQ(ws::recv(c, buf, sizeof buf, 0), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    ::send(p, "abc", 3, 0);
    ws::fd_set r{};
    r.fd_count = 1;
    r.fd_array[0] = c;
    // The null time-out waits without limit until the three bytes arrive, so the FIONREAD count
    // below does not race with their delivery.
    ASSERT_EQ(ws::select(0, &r, nullptr, nullptr, nullptr), 1);
    ws::u_long waiting = 0;
    EXPECT_EQ(ws::ioctlsocket(c, ws::FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 3u);
    ::close(p);
    EXPECT_EQ(ws::closesocket(c), 0);
    EXPECT_EQ(ws::closesocket(s), 0);

    // A number that is not a socket is left alone.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The pipe's read end is a valid open descriptor but no socket. Closing it must fail and leave
    // it open, which the fcntl call confirms.
    EXPECT_EQ(ws::closesocket(static_cast<ws::SOCKET>(fds[0])), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
    EXPECT_NE(::fcntl(fds[0], F_GETFD), -1);  // still open
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(Wsock32Test, AddressesAndNames) {
    EXPECT_EQ(ws::inet_addr("1.2.3.4"), ws::htonl(0x01020304));
    EXPECT_EQ(ws::inet_addr("not.an.address"), ws::INADDR_NONE);
    EXPECT_EQ(ws::inet_addr(nullptr), ws::INADDR_NONE);
    ws::in_addr a{ws::htonl(0x0A000001)};
    EXPECT_STREQ(ws::inet_ntoa(a), "10.0.0.1");

    ws::hostent* h = ws::gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    ws::u_long first;
    // The list holds char pointers to raw address bytes in network order, so they are copied out
    // and compared with inet_addr's result, which has the same order.
    std::memcpy(&first, h->h_addr_list[0], 4);
    EXPECT_EQ(first, ws::inet_addr("127.0.0.1"));
    // The top-level name "invalid" is reserved and never resolves.
    EXPECT_EQ(ws::gethostbyname("no-such-host.invalid"), nullptr);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAHOST_NOT_FOUND);

    const ws::u_long lo = ws::inet_addr("127.0.0.1");
    h = ws::gethostbyaddr(reinterpret_cast<const char*>(&lo), 4, ws::AF_INET);
    ASSERT_NE(h, nullptr);
    EXPECT_STRNE(h->h_name, "");
    // An IPv4 address is four bytes, so a length of 3 is refused.
    EXPECT_EQ(ws::gethostbyaddr(reinterpret_cast<const char*>(&lo), 3, ws::AF_INET), nullptr);

    char name[256];
    EXPECT_EQ(ws::gethostname(name, sizeof name), 0);
    // One byte has room for the terminator alone, so the name cannot fit.
    EXPECT_EQ(ws::gethostname(name, 1), ws::SOCKET_ERROR);
    ws::protoent* tcp = ws::getprotobyname("tcp");
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->p_proto, 6);
    // The asynchronous lookups can be found by name but are not supported: the call returns 0
    // instead of a task handle and sets the error.
    EXPECT_EQ(ws::WSAAsyncGetHostByName(1, 0x8000, "localhost", name, sizeof name), 0u);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEOPNOTSUPP);
}

TEST_F(Wsock32Test, LookupResultsBelongToTheirThread) {
    // The library keeps lookup results per thread: threads resolving at
    // once never see one another's.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing it; the counter
        // is shared and outlives the threads, which are joined below.
        threads.emplace_back([t, &wrong] {
            const std::string mine = "10.0.0." + std::to_string(t + 1);
            const ws::u_long addr = ws::inet_addr(mine.c_str());
            for (int i = 0; i < 200; ++i) {
                ws::hostent* h = ws::gethostbyname(mine.c_str());
                char* text = ws::inet_ntoa(ws::in_addr{addr});
                // Both results are checked only after both calls, giving other threads time to
                // overwrite a shared buffer. The null test comes first to guard the memcmp.
                if (h == nullptr || std::memcmp(h->h_addr_list[0], &addr, 4) != 0 || mine != text)
                    ++wrong;
            }
        });
    }
    // Joining comes before the counter is read, and destroying a thread that is still joinable
    // would end the program.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
