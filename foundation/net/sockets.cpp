/*
 * Wraps the Winsock functions, which are bound by name at run time into g_table, in calls that
 * return SOCK_ codes. SockStartup loads the library and starts it; until then the wrappers that
 * need it return early, because the table holds null pointers. Sockets are created, connected or
 * accepted here with time-outs in seconds, and transfers can also be held to an overall deadline.
 * SockRecvLine reads ahead into a buffer of the calling thread, and a count of closes for each
 * socket number tells it when those bytes belong to an earlier connection.
 */
#include "foundation/net/sockets.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "host/files/modules.h"

namespace ws = winsock;

namespace {

constexpr std::size_t kCount = ws::kFunctionCount;
static_assert(kCount == 48);

// The library's functions, bound by name in the module's table order.
FARPROC g_table[kCount];
// Non-zero only once the functions are bound and WSAStartup has succeeded; SockStarted goes by it
// alone.
std::atomic<HMODULE> g_library{0};
std::mutex g_load_mutex;  // start-up and shut-down only
std::atomic<long> g_counter{0};

// A function name as a template argument.
template <std::size_t N>
struct FunctionName {
    // The characters are held by value in a public array, which is what lets a string literal
    // serve as a template argument, as in Bound<"recv">. N includes the terminator.
    char text[N];
    constexpr FunctionName(const char (&name)[N]) {  // NOLINT: implicit on purpose
        for (std::size_t i = 0; i < N; ++i)
            text[i] = name[i];
    }
};

// The bound library function of that name, as its own type.
template <FunctionName name>
auto Bound() {
    // The slot is worked out at compile time; at run time only the table entry is read. It is null
    // before start-up and after clean-up, so callers check SockStarted first.
    constexpr std::size_t slot = ws::FunctionSlot(name.text);
    return reinterpret_cast<ws::FunctionAt<slot>>(g_table[slot]);
}

int LastError() {
    return Bound<"WSAGetLastError">()();
}

}  // namespace

// The arguments are seconds and the options take milliseconds: 30 becomes 30000. A 0 stays 0,
// which Winsock takes as no time-out. Failures to set them are not reported.
void SockSetTimeouts(SOCKET s, int recv_timeout, int send_timeout) {
    if (!SockStarted()) return;
    auto setopt = Bound<"setsockopt">();
    DWORD snd = static_cast<DWORD>(send_timeout) * 1000u;
    DWORD rcv = static_cast<DWORD>(recv_timeout) * 1000u;
    setopt(s, ws::SOL_SOCKET, ws::SO_SNDTIMEO, reinterpret_cast<const char*>(&snd), sizeof snd);
    setopt(s, ws::SOL_SOCKET, ws::SO_RCVTIMEO, reinterpret_cast<const char*>(&rcv), sizeof rcv);
}

namespace {

// Closes counted per socket number. A socket may be closed by another thread
// than the one holding its buffered line bytes (the last holder of its
// conversation), and the number comes back at once for a new connection:
// the bytes are the old connection's when the count moved since they came.
constexpr std::size_t kCountedNumbers = 65536;
std::atomic<std::uint32_t> g_closes[kCountedNumbers];
std::mutex g_high_closes_lock;  // numbers beyond the table, seldom seen
std::unordered_map<SOCKET, std::uint32_t> g_high_closes;

// A number never closed here counts 0. SockRecvLine compares the result with the count stored
// beside its buffered bytes.
std::uint32_t Closes(SOCKET s) {
    if (s < kCountedNumbers) return g_closes[s].load(std::memory_order_acquire);
    std::lock_guard<std::mutex> lock(g_high_closes_lock);
    const auto it = g_high_closes.find(s);
    return it == g_high_closes.end() ? 0 : it->second;
}

// Counts the close before the number can be used again, then closes.
int CloseCounted(SOCKET s) {
    if (s < kCountedNumbers) {
        g_closes[s].fetch_add(1, std::memory_order_acq_rel);
    } else {
        std::lock_guard<std::mutex> lock(g_high_closes_lock);
        ++g_high_closes[s];
    }
    // The count has moved even when closesocket fails; the only effect is that buffered bytes of
    // that number are dropped.
    return Bound<"closesocket">()(s);
}

struct LineBuffer {
    char bytes[kSockLineBufferSize];
    int count = 0;                           // unread bytes
    int pos = 0;                             // next unread byte
    SOCKET owner = winsock::INVALID_SOCKET;  // the socket the bytes came from
    std::uint32_t owner_closes = 0;          // Closes(owner) when they came
};
// One buffer for each thread, so the lines of a connection should be read on one thread: bytes
// read ahead stay with the thread that received them. SockRecvExact does not look in here but
// reads straight from the socket.
thread_local LineBuffer t_line;

// Refills the thread's line buffer with one receive: 0, or 17, 28, 32, 18.
int RefillLine(SOCKET s) {
    LineBuffer& lb = t_line;
    int n = Bound<"recv">()(s, lb.bytes, kSockLineBufferSize, 0);
    if (n == ws::SOCKET_ERROR) {
        lb.count = 0;
        lb.pos = 0;
        // Read before any other socket call, which could replace the error.
        int e = LastError();
        return e == ws::WSAETIMEDOUT    ? SOCK_TIMED_OUT
               : e == ws::WSAECONNRESET ? SOCK_RESET
                                        : SOCK_RECV_FAILED;
    }
    lb.count = n;
    lb.pos = 0;
    return n == 0 ? SOCK_PEER_CLOSED : SOCK_OK;
}

}  // namespace

// Binds all the functions or none: they are gathered in a local array and copied to g_table only
// when the last one is found. It neither calls WSAStartup nor sets g_library; SockStartup does
// both, and until then the caller owns the handle.
HMODULE LoadWinsock() {
    RegisterWsock32();
    HMODULE lib = LoadLibraryA(kWsock32Name);
    if (lib == 0) return 0;
    FARPROC found[kCount];
    for (std::size_t i = 0; i < kCount; ++i) {
        found[i] = GetProcAddress(lib, ws::kFunctionNames[i]);
        if (found[i] == nullptr) {
            std::memset(g_table, 0, sizeof g_table);
            // Given up either way: no function of it is kept.
            (void)FreeLibrary(lib);
            return 0;
        }
    }
    std::memcpy(g_table, found, sizeof g_table);
    return lib;
}

void UnloadWinsock() {
    // The exchange takes the handle out in one step, so it is freed once even if this is called
    // again, and SockStarted turns 0 before the table is cleared.
    HMODULE lib = g_library.exchange(0);
    // Its functions are forgotten below whether or not it unloads.
    if (lib != 0) (void)FreeLibrary(lib);
    std::memset(g_table, 0, sizeof g_table);
}

int SockStartup() {
    std::lock_guard<std::mutex> lock(g_load_mutex);
    // Starts are not counted: a second call does nothing, and a single successful SockCleanup ends
    // the library for every user.
    if (g_library.load() != 0) return SOCK_OK;
    HMODULE lib = LoadWinsock();
    if (lib == 0) return SOCK_NO_LIBRARY;
    ws::WSADATA data;
    if (Bound<"WSAStartup">()(0x0101, &data) != 0) {
        // Given up either way: no function of it is kept.
        (void)FreeLibrary(lib);
        std::memset(g_table, 0, sizeof g_table);
        return SOCK_STARTUP_FAILED;
    }
    // Stored last, so that no thread sees SockStarted true while the table is still being filled
    // or WSAStartup has not finished.
    g_library.store(lib);
    return SOCK_OK;
}

int SockCleanup() {
    std::lock_guard<std::mutex> lock(g_load_mutex);
    if (g_library.load() == 0) return 0;
    int rc = Bound<"WSACleanup">()();
    // When WSACleanup fails the library stays loaded and started, and the call can be repeated.
    if (rc == 0) UnloadWinsock();
    return rc;
}

int SockStarted() {
    return g_library.load() != 0 ? 1 : 0;
}

// Gives the address of the table entry itself, or null for an unknown name. A function written
// there is used by later Bound calls, until loading or unloading overwrites the table.
void (**SockFunctionSlot(const char* name))() {
    if (name == nullptr) return nullptr;
    for (std::size_t i = 0; i < kCount; ++i)
        if (std::strcmp(ws::kFunctionNames[i], name) == 0) return &g_table[i];
    return nullptr;
}

// ---------------------------------------------------------------- lookups

ws::u_long ResolveHost(const char* text) {
    if (text == nullptr || text[0] == '\0' || !SockStarted()) return 0;
    // inet_addr gives this address the same value as its error result, INADDR_NONE, so it has to
    // be answered before that call.
    if (std::strcmp(text, "255.255.255.255") == 0) return 0xFFFFFFFFu;
    ws::u_long a = Bound<"inet_addr">()(text);
    if (a != ws::INADDR_NONE) return a;
    ws::hostent* h = Bound<"gethostbyname">()(text);
    // Four bytes are copied below, so an entry of another address length is refused.
    if (h == nullptr || h->h_length != 4 || h->h_addr_list == nullptr ||
        h->h_addr_list[0] == nullptr)
        return 0;
    std::memcpy(&a, h->h_addr_list[0], 4);
    return a;
}

int SockHostToDotted(const char* host, char* target, std::size_t size) {
    if (host == nullptr || target == nullptr || size == 0) return SOCK_NULL_ARGUMENT;
    // Emptied early, so that the failures below leave an empty string and not old text.
    target[0] = '\0';
    if (!SockStarted()) return SOCK_NOT_STARTED;
    ws::hostent* h = Bound<"gethostbyname">()(host);
    if (h == nullptr || h->h_length != 4 || h->h_addr_list == nullptr ||
        h->h_addr_list[0] == nullptr)
        return SOCK_NO_SUCH_HOST;
    ws::in_addr a;
    std::memcpy(&a.s_addr, h->h_addr_list[0], 4);
    const char* text = Bound<"inet_ntoa">()(a);
    if (text == nullptr || std::strlen(text) >= size) return SOCK_NO_SUCH_HOST;
    std::strcpy(target, text);
    return SOCK_OK;
}

int SockDottedToHost(const char* dotted, char* target, std::size_t size) {
    if (dotted == nullptr || target == nullptr || size == 0) return SOCK_NULL_ARGUMENT;
    target[0] = '\0';
    if (!SockStarted()) return SOCK_NOT_STARTED;
    ws::u_long a = Bound<"inet_addr">()(dotted);
    // INADDR_NONE is an error except for the one address that really has this value.
    if (a == ws::INADDR_NONE && std::strcmp(dotted, "255.255.255.255") != 0)
        return SOCK_NOT_AN_ADDRESS;
    ws::hostent* h = Bound<"gethostbyaddr">()(reinterpret_cast<const char*>(&a), 4, ws::AF_INET);
    if (h == nullptr || h->h_name == nullptr || std::strlen(h->h_name) >= size)
        return SOCK_NO_SUCH_HOST;
    std::strcpy(target, h->h_name);
    return SOCK_OK;
}

// ---------------------------------------------------------------- connections

int SockCreateStream(SOCKET* out) {
    if (out == nullptr) return SOCK_NO_SOCKET;
    *out = ws::INVALID_SOCKET;
    if (!SockStarted()) return SOCK_NOT_STARTED;
    SOCKET s = Bound<"socket">()(ws::AF_INET, ws::SOCK_STREAM, 0);
    if (s == ws::INVALID_SOCKET) return SOCK_NO_SOCKET;
    *out = s;
    return SOCK_OK;
}

// Leaves the socket open when it fails: whoever created it closes it, as SockConnect does below.
// The time-outs are in seconds.
int SockConnectStream(SOCKET s, int recv_timeout, int send_timeout, int port, const char* address) {
    if (!SockStarted()) return SOCK_NOT_STARTED;
    // A port out of range would be cut down to some other port.
    if (port < 0 || port > 0xFFFF) return SOCK_CONNECT_FAILED;
    // An address that does not resolve must not become 0.0.0.0, which the
    // host takes for itself: a fetch would reach a local server instead.
    const ws::u_long addr = ResolveHost(address);
    if (addr == 0) return SOCK_NO_SUCH_HOST;
    ws::sockaddr_in peer{};
    peer.sin_family = ws::AF_INET;
    peer.sin_port = Bound<"htons">()(static_cast<ws::u_short>(port));
    peer.sin_addr.s_addr = addr;
    // Set first, so that the send time-out bounds the connect too: a peer
    // that never answers would hold it for the system's minutes of retries.
    SockSetTimeouts(s, recv_timeout, send_timeout);
    if (Bound<"connect">()(s, reinterpret_cast<const ws::sockaddr*>(&peer), sizeof peer) != 0)
        return LastError() == ws::WSAECONNREFUSED ? SOCK_REFUSED : SOCK_CONNECT_FAILED;
    return SOCK_OK;
}

int SockConnect(SOCKET* out, int recv_timeout, int send_timeout, int port, const char* address) {
    if (out == nullptr) return SOCK_CONNECT_FAILED;
    *out = ws::INVALID_SOCKET;
    SOCKET s;
    int rc = SockCreateStream(&s);
    if (rc != SOCK_OK) return rc;
    rc = SockConnectStream(s, recv_timeout, send_timeout, port, address);
    if (rc != SOCK_OK) {
        // The failure code was chosen before this close, which may change the library's last
        // error.
        CloseCounted(s);
        return rc;
    }
    *out = s;
    return SOCK_OK;
}

int SockListenOpen(SOCKET* listen_sock, int recv_timeout, int send_timeout, int port,
                   const char* address) {
    if (listen_sock == nullptr) return SOCK_NO_SOCKET;
    *listen_sock = ws::INVALID_SOCKET;
    if (!SockStarted()) return SOCK_NOT_STARTED;
    SOCKET s = Bound<"socket">()(ws::AF_INET, ws::SOCK_STREAM, 0);
    if (s == ws::INVALID_SOCKET) return SOCK_NO_SOCKET;
    SockSetTimeouts(s, recv_timeout, send_timeout);
    ws::sockaddr_in me{};
    me.sin_family = ws::AF_INET;
    me.sin_port = Bound<"htons">()(static_cast<ws::u_short>(port));
    // No address, or an empty one, listens on every address of the machine. One that does not
    // resolve gives 0 as well and is told apart just below.
    me.sin_addr.s_addr = address != nullptr && address[0] ? ResolveHost(address) : ws::INADDR_ANY;
    int rc = SOCK_OK;
    // An address that does not resolve must not widen to every address of
    // the machine, nor a port out of range become some other port.
    if (address != nullptr && address[0] && me.sin_addr.s_addr == 0)
        rc = SOCK_NO_SUCH_HOST;
    else if (port < 0 || port > 0xFFFF)
        rc = SOCK_BIND_FAILED;
    else if (Bound<"bind">()(s, reinterpret_cast<const ws::sockaddr*>(&me), sizeof me) != 0)
        rc = SOCK_BIND_FAILED;
    else if (Bound<"listen">()(s, 1) != 0)
        rc = SOCK_LISTEN_FAILED;
    // Each failure above only sets rc, so the socket is closed in this one place and *listen_sock
    // stays invalid.
    if (rc != SOCK_OK) {
        CloseCounted(s);
        return rc;
    }
    *listen_sock = s;
    return SOCK_OK;
}

// Waits in seconds; a listen_timeout of 0 or less waits without limit. The listening socket is not
// closed here on any path, which leaves that decision to the caller.
int SockAcceptWait(SOCKET listen_sock, int listen_timeout, SOCKET* data_sock) {
    if (data_sock == nullptr) return SOCK_ACCEPT_FAILED;
    *data_sock = ws::INVALID_SOCKET;
    if (!SockStarted()) return SOCK_NOT_STARTED;
    ws::fd_set readable{}, broken{};
    readable.fd_count = 1;
    readable.fd_array[0] = listen_sock;
    // select overwrites the sets it is given, so readable and broken must be separate copies. In
    // Winsock a set is a count and an array of sockets, and the first argument of select is
    // ignored.
    broken = readable;
    ws::timeval limit{.tv_sec = listen_timeout, .tv_usec = 0};
    int n =
        Bound<"select">()(0, &readable, nullptr, &broken, listen_timeout > 0 ? &limit : nullptr);
    if (n == ws::SOCKET_ERROR) return SOCK_WAIT_FAILED;
    if (n == 0) return SOCK_LISTEN_TIMED_OUT;
    auto is_set = Bound<"__WSAFDIsSet">();
    if (is_set(listen_sock, &broken)) return SOCK_WAIT_FAILED;
    if (!is_set(listen_sock, &readable)) return SOCK_CONNECT_FAILED;
    SOCKET d = Bound<"accept">()(listen_sock, nullptr, nullptr);
    if (d == ws::INVALID_SOCKET) return SOCK_ACCEPT_FAILED;
    // Enlarging the buffers is an attempt only: the connection is used whatever size results.
    SockSetBuffers(d, ws::SO_RCVBUF, 32768);
    SockSetBuffers(d, ws::SO_SNDBUF, 32768);
    *data_sock = d;
    return SOCK_OK;
}

int SockListenAccept(SOCKET* listen_sock, int recv_timeout, int send_timeout, int listen_timeout,
                     int port, const char* address, int* state, SOCKET* data_sock) {
    if (listen_sock == nullptr || state == nullptr || data_sock == nullptr)
        return SOCK_ACCEPT_FAILED;
    *data_sock = ws::INVALID_SOCKET;
    if (!SockStarted()) return SOCK_NOT_STARTED;
    // Only a *state of 11 on entry waits on the socket already in *listen_sock; with another value
    // a new one is opened and stored over it. The call leaves 4 while it waits or fails to accept,
    // and 3 once a connection is accepted.
    if (*state != 11 || *listen_sock == ws::INVALID_SOCKET) {
        const int rc = SockListenOpen(listen_sock, recv_timeout, send_timeout, port, address);
        if (rc != SOCK_OK) return rc;
    }
    *state = 4;
    const int rc = SockAcceptWait(*listen_sock, listen_timeout, data_sock);
    if (rc == SOCK_LISTEN_TIMED_OUT) return rc;  // the listening socket stays open
    // A failure other than the time-out gives up the listening socket. After a success it stays
    // open beside the new connection, and the caller closes both.
    if (rc != SOCK_OK) {
        CloseCounted(*listen_sock);
        *listen_sock = ws::INVALID_SOCKET;
        return rc;
    }
    *state = 3;
    return SOCK_OK;
}

// ---------------------------------------------------------------- transfers

std::int64_t SockNowMs() {
    // The steady clock is not moved by changes of the system time. Its starting point is
    // arbitrary, so the values only serve for comparison with others from here, such as a
    // deadline's at_ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Before a call that may block: false once the deadline has passed; else
// lowers the socket's time-out of the option (SO_RCVTIMEO or SO_SNDTIMEO)
// to the time left when that is shorter.
bool BeforeDeadline(SOCKET s, SockDeadline* d, int option) {
    if (d == nullptr || d->at_ms == 0) return true;
    // Capped so that it fits the int that records the time-out.
    const std::int64_t left = std::min<std::int64_t>(d->at_ms - SockNowMs(), INT32_MAX);
    if (left <= 0) return false;
    int& in_force = option == ws::SO_RCVTIMEO ? d->recv_timeout_ms : d->send_timeout_ms;
    // The time-out is only ever lowered. With 30000 in force and 4200 left it becomes 4200; with
    // 60000 left nothing is set. A recorded 0 means no time-out yet, so the time left is then set.
    // Since the deadline records what one socket has, it should not be shared between sockets.
    if (in_force == 0 || left < in_force) {
        const DWORD ms = static_cast<DWORD>(left);
        Bound<"setsockopt">()(s, ws::SOL_SOCKET, option, reinterpret_cast<const char*>(&ms),
                              sizeof ms);
        in_force = static_cast<int>(left);
    }
    return true;
}

}  // namespace

// On failure *size becomes the number of bytes that were sent; on success it keeps the full count.
// A size of 0 succeeds without a send. A deadline that has passed returns the same code as a
// failed send.
int SockSendAll(SOCKET s, const char* buffer, int* size, SockDeadline* deadline) {
    if (size == nullptr || *size < 0 || (buffer == nullptr && *size > 0)) return SOCK_SEND_FAILED;
    if (!SockStarted()) return SOCK_NOT_STARTED;
    auto send = Bound<"send">();
    int sent = 0;
    while (sent < *size) {
        if (!BeforeDeadline(s, deadline, ws::SO_SNDTIMEO)) {
            *size = sent;
            return SOCK_SEND_FAILED;
        }
        int piece = *size - sent < kSockSendPiece ? *size - sent : kSockSendPiece;
        int n = send(s, buffer + sent, piece, 0);
        if (n == ws::SOCKET_ERROR || n <= 0) {
            *size = sent;
            return SOCK_SEND_FAILED;
        }
        sent += n;
    }
    return SOCK_OK;
}

// Success is SOCK_RECV_COMPLETE, not SOCK_OK. Once the arguments and the start are checked, *size
// ends as the bytes received on every path, so a caller can still use a partial body.
int SockRecvExact(SOCKET s, int retries, char* buffer, int* size, SockDeadline* deadline) {
    if (size == nullptr || *size < 0 || (buffer == nullptr && *size > 0)) return SOCK_RECV_FAILED;
    if (!SockStarted()) return SOCK_NOT_STARTED;
    auto recv = Bound<"recv">();
    const int wanted = *size;
    int got = 0;
    while (got < wanted) {
        if (!BeforeDeadline(s, deadline, ws::SO_RCVTIMEO)) {
            *size = got;
            return SOCK_TIMED_OUT;
        }
        int n = recv(s, buffer + got, wanted - got, 0);
        if (n == 0) {
            *size = got;
            return SOCK_PEER_CLOSED;
        }
        if (n > 0) {
            got += n;
            continue;
        }
        int e = LastError();
        // A time-out is retried only when some bytes have already come; silence from the start
        // ends the call at once. The retries are for the whole call and are not renewed by
        // progress: with 2 retries, the third time-out after the first byte ends it.
        if (e == ws::WSAETIMEDOUT && got > 0 && retries > 0) {
            --retries;
            continue;
        }
        *size = got;
        return e == ws::WSAETIMEDOUT    ? SOCK_TIMED_OUT
               : e == ws::WSAECONNRESET ? SOCK_RESET
                                        : SOCK_RECV_FAILED;
    }
    *size = got;
    return SOCK_RECV_COMPLETE;
}

// Affects the calling thread's buffer only. Without an owner, the next SockRecvLine takes the
// buffer over for its own socket.
void SockResetLineBuffer() {
    t_line.count = 0;
    t_line.pos = 0;
    t_line.owner = ws::INVALID_SOCKET;
}

int SockRecvLine(SOCKET s, int /*unused*/, char* buffer, int* size) {
    if (buffer == nullptr || size == nullptr || *size < 1) {
        if (size != nullptr) *size = -1;
        return SOCK_RECV_FAILED;
    }
    if (!SockStarted()) {
        *size = -1;
        return SOCK_NOT_STARTED;
    }
    LineBuffer& lb = t_line;
    // Bytes left over from another socket, or from an earlier socket of the
    // same number, are not this connection's.
    const std::uint32_t closes = Closes(s);
    if (lb.owner != s || lb.owner_closes != closes) {
        lb.count = 0;
        lb.pos = 0;
        lb.owner = s;
        lb.owner_closes = closes;
    }
    // One byte is kept for the terminator. A longer line comes in pieces: with a size of 8, "Host:
    // a\r\n" gives "Host: a" first and "\r\n" on the next call, so a line is complete only when it
    // ends in '\n'.
    const int room = *size - 1;
    int n = 0;
    while (n < room) {
        if (lb.count < 1) {
            int rc = RefillLine(s);
            // The last bytes before the close are handed over with their count, although the code
            // is not SOCK_OK.
            if (rc == SOCK_PEER_CLOSED) {
                buffer[n] = '\0';
                *size = n;
                return rc;
            }
            // Unlike a close, an error sets *size to -1, even if part of a line is already in
            // buffer.
            if (rc != SOCK_OK) {
                buffer[n] = '\0';
                *size = -1;
                return rc;
            }
        }
        const char c = lb.bytes[lb.pos++];
        --lb.count;
        buffer[n++] = c;
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    *size = n;
    return SOCK_OK;
}

int SockSetBuffers(SOCKET s, int option, int wanted) {
    if (!SockStarted()) return 0;
    auto getopt = Bound<"getsockopt">();
    auto setopt = Bound<"setsockopt">();
    int first = 0, len = sizeof first;
    // A size that cannot be read counts as 0, so that setting is still tried.
    if (getopt(s, ws::SOL_SOCKET, option, reinterpret_cast<char*>(&first), &len) != 0) first = 0;
    // A buffer that is already large enough is left alone, never reduced.
    if (first >= wanted) return first;
    // Halves the request until the system accepts one: from 32768 it goes down through 16384, 8192
    // and 4096 to 2048, the last one tried.
    for (int size = wanted; size > 1024; size /= 2) {
        if (setopt(s, ws::SOL_SOCKET, option, reinterpret_cast<const char*>(&size), sizeof size) ==
            0) {
            int now = 0;
            len = sizeof now;
            // The system may grant another size than the one asked for, so the real one is read
            // back; the request is returned only when that fails.
            if (getopt(s, ws::SOL_SOCKET, option, reinterpret_cast<char*>(&now), &len) != 0)
                return size;
            return now;
        }
        const int e = LastError();
        // These errors refuse the option itself, so a smaller size would not help.
        if (e == ws::WSAENOPROTOOPT || e == ws::WSAEINVAL) break;
    }
    return first;
}

int SockShutdown(SOCKET s, int direction, int state) {
    // In this state the call reports success without touching the socket. Otherwise it returns
    // what the library's shutdown returned, not a SOCK_ code.
    if (state == 7) return 0;
    if (!SockStarted()) return ws::SOCKET_ERROR;
    return Bound<"shutdown">()(s, direction);
}

void SockClose(SOCKET s) {
    if (!SockStarted() || s == ws::INVALID_SOCKET) return;
    // The number may come back for a new socket: its bytes go with it.
    if (t_line.owner == s) SockResetLineBuffer();
    // The reset above reaches this thread's buffer only. Bytes of this socket held by another
    // thread are found stale by the count that CloseCounted moves.
    if (CloseCounted(s) != 0) (void)LastError();
}

long SockCounterNext() {
    // fetch_add returns the value before the addition, so the first caller gets 1 and threads
    // calling at the same time get different numbers.
    return g_counter.fetch_add(1, std::memory_order_acq_rel) + 1;
}
