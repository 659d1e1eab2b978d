// The socket functions of "wsock32.dll" over POSIX sockets. Each call checks
// that a start-up is in force, converts the structures field by field (never
// by casting one platform's layout over the other's), and turns errno into the
// library's error number in the calling thread's last-error word.
#include "host/net/wsock32_host.h"

#include <mutex>

#include "host/files/modules.h"

namespace ws = winsock;

namespace wsock_host {

namespace {
// Outstanding start-ups for the whole process: WSAStartup adds one, WSACleanup takes one off, and
// Started lets calls through while the count is above zero. It must not drop below zero, or a
// later start-up would not bring it back above zero.
std::atomic<int> g_startups{0};
// Each thread has its own error number, so a failure on one thread does not disturb what another
// reads. Successful calls leave it alone, which means it is meaningful only straight after a call
// has reported failure.
thread_local int t_wsa_error = 0;  // WSAGetLastError
}  // namespace

void SetError(int e) {
    t_wsa_error = e;
}

// Looks the host's error up in a short table, first match wins. Several host errors can share one
// result: EBADF and ENOTSOCK both become WSAENOTSOCK, since a closed number and a plain file are
// equally no socket to the caller.
int ErrnoToWsa(int e) {
    static const struct {
        int host, library;
    } kMap[] = {
        {EINTR, ws::WSAEINTR},
        {EBADF, ws::WSAENOTSOCK},
        {EACCES, ws::WSAEACCES},
        {EPERM, ws::WSAEACCES},
        {EFAULT, ws::WSAEFAULT},
        {EINVAL, ws::WSAEINVAL},
        {EMFILE, ws::WSAEMFILE},
        {ENFILE, ws::WSAEMFILE},
        {EAGAIN, ws::WSAEWOULDBLOCK},
        {EINPROGRESS, ws::WSAEWOULDBLOCK},
        {EALREADY, ws::WSAEALREADY},
        {ENOTSOCK, ws::WSAENOTSOCK},
        {EDESTADDRREQ, ws::WSAEDESTADDRREQ},
        {EMSGSIZE, ws::WSAEMSGSIZE},
        {EPROTOTYPE, ws::WSAEPROTOTYPE},
        {ENOPROTOOPT, ws::WSAENOPROTOOPT},
        {EPROTONOSUPPORT, ws::WSAEPROTONOSUPPORT},
        {ESOCKTNOSUPPORT, ws::WSAESOCKTNOSUPPORT},
        {EOPNOTSUPP, ws::WSAEOPNOTSUPP},
        {EPFNOSUPPORT, ws::WSAEPFNOSUPPORT},
        {EAFNOSUPPORT, ws::WSAEAFNOSUPPORT},
        {EADDRINUSE, ws::WSAEADDRINUSE},
        {EADDRNOTAVAIL, ws::WSAEADDRNOTAVAIL},
        {ENETDOWN, ws::WSAENETDOWN},
        {ENETUNREACH, ws::WSAENETUNREACH},
        {ENETRESET, ws::WSAENETRESET},
        {ECONNABORTED, ws::WSAECONNABORTED},
        {ECONNRESET, ws::WSAECONNRESET},
        {EPIPE, ws::WSAECONNRESET},  // the peer is gone: what the library reports
        {ENOBUFS, ws::WSAENOBUFS},
        {ENOMEM, ws::WSAENOBUFS},
        {EISCONN, ws::WSAEISCONN},
        {ENOTCONN, ws::WSAENOTCONN},
        {ESHUTDOWN, ws::WSAESHUTDOWN},
        {ETOOMANYREFS, ws::WSAETOOMANYREFS},
        {ETIMEDOUT, ws::WSAETIMEDOUT},
        {ECONNREFUSED, ws::WSAECONNREFUSED},
        {ELOOP, ws::WSAELOOP},
        {ENAMETOOLONG, ws::WSAENAMETOOLONG},
        {EHOSTDOWN, ws::WSAEHOSTDOWN},
        {EHOSTUNREACH, ws::WSAEHOSTUNREACH},
    };
    for (const auto& m : kMap)
        if (m.host == e) return m.library;
    // An error with no row becomes WSAEINVAL. That includes 0, so a caller holding a value that
    // may mean "no error" has to test for 0 first, as getsockopt does for SO_ERROR.
    return ws::WSAEINVAL;
}

// Must run directly after the failed host call, before anything else can overwrite errno.
void SetErrno() {
    SetError(ErrnoToWsa(errno));
}

// The gate at the head of the socket calls. On false the error is already set, so the caller just
// returns its own failure value.
bool Started() {
    if (g_startups.load(std::memory_order_acquire) > 0) return true;
    SetError(ws::WSANOTINITIALISED);
    return false;
}

}  // namespace wsock_host

using namespace wsock_host;

namespace {

// A descriptor whose flags cannot be read counts as not blocking, so SetTransferError then falls
// through to the plain errno translation.
bool IsBlocking(int fd) {
    int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && (fl & O_NONBLOCK) == 0;
}

// A blocked transfer that ran out of its SO_RCVTIMEO/SO_SNDTIMEO reports a
// time-out, as the library does; a non-blocking one would block.
void SetTransferError(int fd) {
    // errno is saved first because the fcntl call inside IsBlocking may change it.
    int e = errno;
    if ((e == EAGAIN || e == EWOULDBLOCK) && IsBlocking(fd))
        SetError(ws::WSAETIMEDOUT);
    else
        SetError(ErrnoToWsa(e));
}

// Turns a socket number into a descriptor. Values above INT_MAX become -1 instead of being cut
// down to some other, possibly open, descriptor; the host then refuses -1 with EBADF, which is
// reported as WSAENOTSOCK.
int Fd(ws::SOCKET s) {
    return s > static_cast<ws::SOCKET>(INT_MAX) ? -1 : static_cast<int>(s);
}

// sockaddr conversion; only IPv4 crosses.
bool ToPosix(const ws::sockaddr* name, int namelen, sockaddr_in* out) {
    // A null or short address is refused before any of it is read. A longer one is accepted and
    // only its leading sockaddr_in is used.
    if (name == nullptr || namelen < static_cast<int>(sizeof(ws::sockaddr_in))) {
        SetError(ws::WSAEFAULT);
        return false;
    }
    // Copied out rather than read through a cast pointer, so the caller's buffer needs no
    // particular alignment.
    ws::sockaddr_in in;
    std::memcpy(&in, name, sizeof in);
    if (in.sin_family != ws::AF_INET) {
        SetError(ws::WSAEAFNOSUPPORT);
        return false;
    }
    // Clears the padding and any host-only fields, so no stray stack bytes reach the kernel.
    std::memset(out, 0, sizeof *out);
    out->sin_family = px::kAfInet;
    // Port and address are in network byte order on both sides, so they are copied unchanged;
    // swapping them here would reverse the port.
    out->sin_port = in.sin_port;
    out->sin_addr.s_addr = in.sin_addr.s_addr;
    return true;
}

// Writes an IPv4 address back; namelen in/out as the library has it.
bool FromPosix(const sockaddr_storage& ss, ws::sockaddr* name, int* namelen) {
    // A null name means the caller does not want the address, which counts as success; namelen is
    // then neither read nor written. AddressOf, which needs a name, checks for null itself.
    if (name == nullptr) return true;
    if (namelen == nullptr || *namelen < static_cast<int>(sizeof(ws::sockaddr_in))) {
        SetError(ws::WSAEFAULT);
        return false;
    }
    // Starts as all zeros and stays so when the host gave no IPv4 address, for example when
    // recvfrom is used on a connected stream. The caller then gets a zeroed record, not leftover
    // bytes.
    ws::sockaddr_in out{};
    if (ss.ss_family == px::kAfInet) {
        sockaddr_in in;
        std::memcpy(&in, &ss, sizeof in);
        out.sin_family = ws::AF_INET;
        out.sin_port = in.sin_port;
        out.sin_addr.s_addr = in.sin_addr.s_addr;
    }
    std::memcpy(name, &out, sizeof out);
    *namelen = sizeof out;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- start-up

int ws::WSAStartup(WORD version_requested, WSADATA* data) {
    // The major version is in the low byte and the minor in the high byte. 0x0101 is 1.1 and
    // passes, 0x0202 is 2.2 and passes, 0x0001 is 1.0 and is refused. Whatever was asked for, the
    // record filled in below answers 1.1.
    const int major = version_requested & 0xFF, minor = (version_requested >> 8) & 0xFF;
    // Failures here are the return value itself and do not touch the thread's error number, unlike
    // the other calls, which return SOCKET_ERROR and set it.
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    if (data == nullptr) return WSAEFAULT;
    std::memset(data, 0, sizeof *data);
    data->wVersion = 0x0101;
    data->wHighVersion = 0x0101;
    std::strcpy(data->szDescription, "Sockets over the host's TCP/IP");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 32767;
    data->iMaxUdpDg = 65467;
    // Counted only after every check has passed, so a refused start-up needs no matching
    // WSACleanup.
    g_startups.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

int ws::WSACleanup() {
    int n = g_startups.load(std::memory_order_acquire);
    // Takes one off only while the count is positive. A failed exchange reloads n, so the test is
    // repeated on the current value: with two threads cleaning up a count of 1, one gets 0 and
    // succeeds, the other sees 0 and fails. A plain decrement could pass below zero.
    while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
    }
    if (n <= 0) {
        SetError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    return 0;
}

int ws::WSAGetLastError() {
    return t_wsa_error;
}

void ws::WSASetLastError(int error) {
    t_wsa_error = error;
}

// ---------------------------------------------------------------- sockets

ws::SOCKET ws::socket(int af, int type, int protocol) {
    if (!Started()) return INVALID_SOCKET;
    if (af != AF_INET) {
        SetError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    // Only stream and datagram sockets are offered; any other type becomes -1 and is refused
    // before the host is asked.
    int ptype = type == SOCK_STREAM ? px::kSockStream : type == SOCK_DGRAM ? px::kSockDgram : -1;
    if (ptype < 0) {
        SetError(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    // SOCK_CLOEXEC keeps the socket from being inherited by a program the process executes. The
    // descriptor number itself is handed out as the SOCKET, which is why Fd can simply cast it
    // back.
    int fd = ::socket(px::kAfInet, ptype | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        SetErrno();
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(fd);
}

int ws::bind(SOCKET s, const sockaddr* name, int namelen) {
    if (!Started()) return SOCKET_ERROR;
    ::sockaddr_in a;
    if (!ToPosix(name, namelen, &a)) return SOCKET_ERROR;
    // The library lets a listener bind a port whose earlier connections are
    // still winding down; the host needs SO_REUSEADDR for that (an active
    // listener on the port still refuses the bind, as there).
    int type = 0, one = 1;
    // The type is asked for because SO_REUSEADDR is wanted on streams only; on datagram sockets
    // the host would let two sockets share one port. If either option call fails, nothing is
    // reported here and the bind below gives the result.
    socklen_t tl = sizeof type;
    if (::getsockopt(Fd(s), px::kSolSocket, px::kSoType, &type, &tl) == 0 &&
        type == px::kSockStream)
        ::setsockopt(Fd(s), px::kSolSocket, px::kSoReuseAddr, &one, sizeof one);
    if (::bind(Fd(s), reinterpret_cast<const ::sockaddr*>(&a), sizeof a) != 0) {
        SetErrno();
        return SOCKET_ERROR;
    }
    return 0;
}

int ws::listen(SOCKET s, int backlog) {
    if (!Started()) return SOCKET_ERROR;
    if (::listen(Fd(s), backlog) != 0) {
        SetErrno();
        return SOCKET_ERROR;
    }
    return 0;
}

ws::SOCKET ws::accept(SOCKET s, sockaddr* addr, int* addrlen) {
    if (!Started()) return INVALID_SOCKET;
    // Received into storage large enough for any family, so the host never cuts the address short;
    // FromPosix then picks out the IPv4 part.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd;
    // A signal arriving during the wait is hidden from the caller by calling again.
    do {
        fd = ::accept4(Fd(s), reinterpret_cast<::sockaddr*>(&ss), &len, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetTransferError(Fd(s));
        return INVALID_SOCKET;
    }
    // If the address cannot be delivered the new connection is closed, because the caller gets
    // INVALID_SOCKET and would have no handle to close it with.
    if (!FromPosix(ss, addr, addrlen)) {
        ::close(fd);
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(fd);
}

int ws::connect(SOCKET s, const sockaddr* name, int namelen) {
    if (!Started()) return SOCKET_ERROR;
    ::sockaddr_in a;
    if (!ToPosix(name, namelen, &a)) return SOCKET_ERROR;
    // On a non-blocking socket the host answers EINPROGRESS, which the table turns into
    // WSAEWOULDBLOCK. The caller then waits with select for the socket to become writable and
    // reads SO_ERROR for the outcome.
    if (::connect(Fd(s), reinterpret_cast<const ::sockaddr*>(&a), sizeof a) != 0) {
        SetErrno();
        return SOCKET_ERROR;
    }
    return 0;
}

int ws::send(SOCKET s, const char* buf, int len, int flags) {
    if (!Started()) return SOCKET_ERROR;
    // A null buffer is allowed with length 0. A negative length has to be stopped here, since the
    // cast to size_t below would make it enormous.
    if (len < 0 || (buf == nullptr && len > 0)) {
        SetError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    ssize_t n;
    do {
        // Of the caller's flags only MSG_OOB is passed on. MSG_NOSIGNAL makes a send to a vanished
        // peer fail with EPIPE, reported as WSAECONNRESET, instead of raising SIGPIPE, whose
        // default action ends the process.
        n = ::send(Fd(s), buf, static_cast<size_t>(len), (flags & MSG_OOB) | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetTransferError(Fd(s));
        return SOCKET_ERROR;
    }
    // May be less than len, above all on a non-blocking stream, so the caller has to send the rest
    // itself.
    return static_cast<int>(n);
}

int ws::sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    if (!Started()) return SOCKET_ERROR;
    // Without a destination this is a plain send on a connected socket, and tolen is ignored.
    if (to == nullptr) return send(s, buf, len, flags);
    ::sockaddr_in a;
    if (!ToPosix(to, tolen, &a)) return SOCKET_ERROR;
    if (len < 0 || (buf == nullptr && len > 0)) {
        SetError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    ssize_t n;
    do {
        n = ::sendto(Fd(s), buf, static_cast<size_t>(len), (flags & MSG_OOB) | MSG_NOSIGNAL,
                     reinterpret_cast<const ::sockaddr*>(&a), sizeof a);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetTransferError(Fd(s));
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

int ws::recv(SOCKET s, char* buf, int len, int flags) {
    if (!Started()) return SOCKET_ERROR;
    if (len < 0 || (buf == nullptr && len > 0)) {
        SetError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    ssize_t n;
    do {
        // Flags other than MSG_OOB and MSG_PEEK are dropped, so a caller's bit cannot switch on
        // some unrelated host behaviour. A result of 0 on a stream, for a non-zero len, means the
        // peer has finished sending.
        n = ::recv(Fd(s), buf, static_cast<size_t>(len), flags & (MSG_OOB | MSG_PEEK));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetTransferError(Fd(s));
        return SOCKET_ERROR;
    }
    return static_cast<int>(n);
}

int ws::recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    if (!Started()) return SOCKET_ERROR;
    if (len < 0 || (buf == nullptr && len > 0)) {
        SetError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    sockaddr_storage ss{};
    socklen_t sl = sizeof ss;
    ssize_t n;
    do {
        n = ::recvfrom(Fd(s), buf, static_cast<size_t>(len), flags & (MSG_OOB | MSG_PEEK),
                       reinterpret_cast<::sockaddr*>(&ss), &sl);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetTransferError(Fd(s));
        return SOCKET_ERROR;
    }
    // The address is converted only after data has arrived, so an unusable fromlen is reported at
    // this point and not before the wait.
    if (!FromPosix(ss, from, fromlen)) return SOCKET_ERROR;
    return static_cast<int>(n);
}

int ws::WSARecvEx(SOCKET s, char* buf, int len, int* flags) {
    // flags is both input and output: its value goes to recv, and it is reset only on success, so
    // after an error the caller still finds what it passed. The start-up check is left to recv.
    if (flags == nullptr) {
        SetError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    int n = recv(s, buf, len, *flags);
    if (n != SOCKET_ERROR) *flags = 0;  // a stream never holds partial messages
    return n;
}

int ws::shutdown(SOCKET s, int how) {
    if (!Started()) return SOCKET_ERROR;
    // Translated by name rather than passed through; an unknown value becomes -1 and is refused
    // with WSAEINVAL.
    int phow = how == SD_RECEIVE ? SHUT_RD
               : how == SD_SEND  ? SHUT_WR
               : how == SD_BOTH  ? SHUT_RDWR
                                 : -1;
    if (phow < 0) {
        SetError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    if (::shutdown(Fd(s), phow) != 0) {
        SetErrno();
        return SOCKET_ERROR;
    }
    return 0;
}

int ws::closesocket(SOCKET s) {
    if (!Started()) return SOCKET_ERROR;
    int fd = Fd(s);
    int type = 0;
    socklen_t tl = sizeof type;
    // Only sockets: a stray number must not close one of the process's files.
    if (fd < 0 || ::getsockopt(fd, px::kSolSocket, px::kSoType, &type, &tl) != 0) {
        SetError(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    // EINTR counts as success because on Linux the descriptor is already released by then. Closing
    // again could hit a descriptor another thread has just been given the same number for.
    if (::close(fd) != 0 && errno != EINTR) {
        SetErrno();
        return SOCKET_ERROR;
    }
    return 0;
}

namespace {

// A socket option of the library and its POSIX counterpart.
struct OptMap {
    int level, name;    // the library's
    int plevel, pname;  // the host's
};

// Both SO_LINGER and SO_DONTLINGER lead to the host's single linger option; setsockopt and
// getsockopt tell them apart by the library's name. An option needs a row here to be accepted at
// all, and one whose value is not a plain int also needs its own branch in both functions.
const OptMap kOptions[] = {
    {ws::SOL_SOCKET, ws::SO_DEBUG, px::kSolSocket, px::kSoDebug},
    {ws::SOL_SOCKET, ws::SO_REUSEADDR, px::kSolSocket, px::kSoReuseAddr},
    {ws::SOL_SOCKET, ws::SO_KEEPALIVE, px::kSolSocket, px::kSoKeepAlive},
    {ws::SOL_SOCKET, ws::SO_DONTROUTE, px::kSolSocket, px::kSoDontRoute},
    {ws::SOL_SOCKET, ws::SO_BROADCAST, px::kSolSocket, px::kSoBroadcast},
    {ws::SOL_SOCKET, ws::SO_OOBINLINE, px::kSolSocket, px::kSoOobInline},
    {ws::SOL_SOCKET, ws::SO_SNDBUF, px::kSolSocket, px::kSoSndBuf},
    {ws::SOL_SOCKET, ws::SO_RCVBUF, px::kSolSocket, px::kSoRcvBuf},
    {ws::SOL_SOCKET, ws::SO_SNDTIMEO, px::kSolSocket, px::kSoSndTimeo},
    {ws::SOL_SOCKET, ws::SO_RCVTIMEO, px::kSolSocket, px::kSoRcvTimeo},
    {ws::SOL_SOCKET, ws::SO_ERROR, px::kSolSocket, px::kSoError},
    {ws::SOL_SOCKET, ws::SO_TYPE, px::kSolSocket, px::kSoType},
    {ws::SOL_SOCKET, ws::SO_LINGER, px::kSolSocket, px::kSoLinger},
    {ws::SOL_SOCKET, ws::SO_DONTLINGER, px::kSolSocket, px::kSoLinger},
    {ws::IPPROTO_TCP, ws::TCP_NODELAY, px::kIpProtoTcp, px::kTcpNoDelay},
};

// Level and name must both match, since the same number can mean different options at different
// levels. The result points into the static table and is null for an unknown option.
const OptMap* FindOpt(int level, int name) {
    for (const auto& o : kOptions)
        if (o.level == level && o.name == name) return &o;
    return nullptr;
}

}  // namespace

int ws::setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    if (!Started()) return SOCKET_ERROR;
    const OptMap* o = FindOpt(level, optname);
    // SO_ERROR and SO_TYPE have rows only so that getsockopt can read them; setting them is
    // refused like an unknown option.
    if (o == nullptr || optname == SO_ERROR || optname == SO_TYPE) {
        SetError(WSAENOPROTOOPT);
        return SOCKET_ERROR;
    }
    int rc;
    if (optname == SO_LINGER) {
        if (optval == nullptr || optlen < static_cast<int>(sizeof(linger))) {
            SetError(WSAEFAULT);
            return SOCKET_ERROR;
        }
        linger l;
        // The two linger records differ in field width, so the fields are converted one by one and
        // any non-zero on/off value becomes 1.
        std::memcpy(&l, optval, sizeof l);
        ::linger pl{.l_onoff = l.l_onoff != 0 ? 1 : 0, .l_linger = static_cast<int>(l.l_linger)};
        rc = ::setsockopt(Fd(s), o->plevel, o->pname, &pl, sizeof pl);
    } else {
        int v = 0;
        if (optval == nullptr || optlen < 1) {
            SetError(WSAEFAULT);
            return SOCKET_ERROR;
        }
        if (optlen >= static_cast<int>(sizeof(int)))
            std::memcpy(&v, optval, sizeof v);
        else
            v = static_cast<unsigned char>(optval[0]);  // a one-byte BOOL
        // The same host option with the sense turned round: a value of 1 here switches lingering
        // off.
        if (optname == SO_DONTLINGER) {
            ::linger pl{.l_onoff = v != 0 ? 0 : 1, .l_linger = 0};
            rc = ::setsockopt(Fd(s), o->plevel, o->pname, &pl, sizeof pl);
        } else if (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO) {
            // The library takes a time-out as a count of milliseconds, the host as seconds and
            // microseconds. 1500 becomes 1 s and 500000 us. Going through DWORD keeps a value with
            // the top bit set from turning into a negative time; 0 stays 0, which means no
            // time-out.
            const DWORD ms = static_cast<DWORD>(v);
            ::timeval tv{.tv_sec = static_cast<time_t>(ms / 1000),
                         .tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000)};
            rc = ::setsockopt(Fd(s), o->plevel, o->pname, &tv, sizeof tv);
        } else {
            if ((optname == SO_RCVBUF || optname == SO_SNDBUF) && v < 0) {
                SetError(WSAEINVAL);
                return SOCKET_ERROR;
            }
            rc = ::setsockopt(Fd(s), o->plevel, o->pname, &v, sizeof v);
        }
    }
    if (rc != 0) {
        SetErrno();
        return SOCKET_ERROR;
    }
    return 0;
}

int ws::getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    if (!Started()) return SOCKET_ERROR;
    const OptMap* o = FindOpt(level, optname);
    if (o == nullptr) {
        SetError(WSAENOPROTOOPT);
        return SOCKET_ERROR;
    }
    if (optval == nullptr || optlen == nullptr) {
        SetError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    // Handled apart because the host's answer is a record, from which SO_LINGER returns both
    // fields and SO_DONTLINGER a single inverted flag.
    if (optname == SO_LINGER || optname == SO_DONTLINGER) {
        ::linger pl{};
        socklen_t l = sizeof pl;
        if (::getsockopt(Fd(s), o->plevel, o->pname, &pl, &l) != 0) {
            SetErrno();
            return SOCKET_ERROR;
        }
        if (optname == SO_LINGER) {
            if (*optlen < static_cast<int>(sizeof(linger))) {
                SetError(WSAEFAULT);
                return SOCKET_ERROR;
            }
            linger wl{static_cast<u_short>(pl.l_onoff), static_cast<u_short>(pl.l_linger)};
            std::memcpy(optval, &wl, sizeof wl);
            *optlen = sizeof wl;
            return 0;
        }
        if (*optlen < static_cast<int>(sizeof(int))) {
            SetError(WSAEFAULT);
            return SOCKET_ERROR;
        }
        int v = pl.l_onoff == 0 ? 1 : 0;
        std::memcpy(optval, &v, sizeof v);
        *optlen = sizeof v;
        return 0;
    }
    // The remaining options all come back as a four-byte int, so a smaller buffer is refused, even
    // though setsockopt accepts a single byte.
    if (*optlen < static_cast<int>(sizeof(int))) {
        SetError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    int v = 0;
    if (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO) {
        ::timeval tv{};
        socklen_t l = sizeof tv;
        if (::getsockopt(Fd(s), o->plevel, o->pname, &tv, &l) != 0) {
            SetErrno();
            return SOCKET_ERROR;
        }
        // The reverse of the conversion in setsockopt: 1 s and 500000 us give 1500.
        v = static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    } else {
        socklen_t l = sizeof v;
        if (::getsockopt(Fd(s), o->plevel, o->pname, &v, &l) != 0) {
            SetErrno();
            return SOCKET_ERROR;
        }
        // The host reports twice the size asked for (its own bookkeeping
        // included); the library reports the size in force as set.
        if (optname == SO_RCVBUF || optname == SO_SNDBUF) v /= 2;
        // The pending error is a host number and has to be translated like any other. 0 means none
        // and must be kept, as the table would turn it into WSAEINVAL.
        if (optname == SO_ERROR && v != 0) v = ErrnoToWsa(v);
    }
    std::memcpy(optval, &v, sizeof v);
    *optlen = sizeof v;
    return 0;
}

int ws::ioctlsocket(SOCKET s, long cmd, u_long* argp) {
    if (!Started()) return SOCKET_ERROR;
    if (argp == nullptr) {
        SetError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    const int fd = Fd(s);
    if (cmd == FIONBIO) {
        // The current flags are read first so that only O_NONBLOCK changes. IsBlocking reads the
        // same flag later to tell a time-out from a call that would block.
        int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0 ||
            ::fcntl(fd, F_SETFL, *argp != 0 ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK)) < 0) {
            SetErrno();
            return SOCKET_ERROR;
        }
        return 0;
    }
    if (cmd == FIONREAD) {
        int n = 0;
        if (::ioctl(fd, px::kFionRead, &n) != 0) {
            SetErrno();
            return SOCKET_ERROR;
        }
        *argp = static_cast<u_long>(n);
        return 0;
    }
    SetError(WSAEINVAL);
    return SOCKET_ERROR;
}

namespace {
// getpeername and getsockname: the POSIX call's address in the caller's form.
int AddressOf(int (*call)(int, ::sockaddr*, socklen_t*), ws::SOCKET s, ws::sockaddr* name,
              int* namelen) {
    if (!Started()) return ws::SOCKET_ERROR;
    sockaddr_storage ss{};
    socklen_t l = sizeof ss;
    // The host is asked before name is checked, so a bad or unconnected socket is reported ahead
    // of a null pointer.
    if (call(Fd(s), reinterpret_cast<::sockaddr*>(&ss), &l) != 0) {
        SetErrno();
        return ws::SOCKET_ERROR;
    }
    if (name == nullptr) {
        SetError(ws::WSAEFAULT);
        return ws::SOCKET_ERROR;
    }
    return FromPosix(ss, name, namelen) ? 0 : ws::SOCKET_ERROR;
}
}  // namespace

int ws::getpeername(SOCKET s, sockaddr* name, int* namelen) {
    return AddressOf(::getpeername, s, name, namelen);
}

int ws::getsockname(SOCKET s, sockaddr* name, int* namelen) {
    return AddressOf(::getsockname, s, name, namelen);
}

// ---------------------------------------------------------------- select

int ws::select(int /*nfds*/, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
               const timeval* timeout) {
    if (!Started()) return SOCKET_ERROR;
    // The three sets are flattened into one poll list, with `which` remembering each entry's set.
    // A socket in two sets gets two entries. The caller's sets are not written until the poll has
    // succeeded, so they are unchanged on every error path.
    fd_set* sets[3] = {readfds, writefds, exceptfds};
    const short events[3] = {POLLIN, POLLOUT, POLLPRI};
    std::vector<pollfd> fds;
    std::vector<int> which;  // index of the set each entry came from
    for (int k = 0; k < 3; ++k) {
        if (sets[k] == nullptr) continue;
        // Guards the reads from fd_array below, and also bounds the results, since each output set
        // can hold no more entries than its input set.
        if (sets[k]->fd_count > static_cast<u_int>(kFdSetSize)) {
            SetError(WSAEINVAL);
            return SOCKET_ERROR;
        }
        for (u_int i = 0; i < sets[k]->fd_count; ++i) {
            // poll passes over a negative number without a word; the library
            // refuses what is no socket.
            if (Fd(sets[k]->fd_array[i]) < 0) {
                SetError(WSAENOTSOCK);
                return SOCKET_ERROR;
            }
            fds.push_back(
                pollfd{.fd = Fd(sets[k]->fd_array[i]), .events = events[k], .revents = 0});
            which.push_back(k);
        }
    }
    if (fds.empty()) {
        SetError(WSAEINVAL);  // the library refuses a select on nothing
        return SOCKET_ERROR;
    }
    // -1 makes poll wait without limit, which is what a null timeout asks for.
    int ms = -1;
    if (timeout != nullptr) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0) {
            SetError(WSAEINVAL);
            return SOCKET_ERROR;
        }
        // Microseconds are rounded up so that a short wait does not become a mere check: 1 s and
        // 500 us give 1001 ms, 1 us gives 1 ms, and 0 stays 0. The sum is done in long long and
        // capped at INT_MAX, the most poll can take.
        long long t =
            static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
        ms = t > INT_MAX ? INT_MAX : static_cast<int>(t);
    }
    int rc;
    do {
        // After a signal the wait starts again with the full time, so an interrupted select can
        // last longer than asked.
        rc = ::poll(fds.data(), fds.size(), ms);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        SetErrno();
        return SOCKET_ERROR;
    }
    // poll marks a closed number in its entry and still succeeds, so this has to be looked for.
    // One such entry fails the whole call.
    for (const auto& p : fds)
        if (p.revents & POLLNVAL) {
            SetError(WSAENOTSOCK);
            return SOCKET_ERROR;
        }
    int ready = 0;
    fd_set out[3];
    for (auto& o : out)
        o.fd_count = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        const int k = which[i];
        const short re = fds[i].revents;
        bool hit = false;
        // A hang-up or error counts as ready to read, and below as ready to write, because the
        // next transfer would return at once with the end or the error. Without this a caller
        // could wait on a dead connection for ever.
        if (k == 0) hit = (re & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (k == 1) hit = (re & (POLLOUT | POLLERR | POLLHUP)) != 0;
        if (k == 2) hit = (re & POLLPRI) != 0;
        if (hit) {
            out[k].fd_array[out[k].fd_count++] = static_cast<SOCKET>(fds[i].fd);
            // Counts entries, not sockets: one that is both readable and writable adds two.
            ++ready;
        }
    }
    // Each set given is replaced by its ready members. After a time-out they are all empty and the
    // result is 0, so the caller has to fill them again before the next call.
    for (int k = 0; k < 3; ++k)
        if (sets[k] != nullptr) *sets[k] = out[k];
    return ready;
}

int ws::__WSAFDIsSet(SOCKET s, fd_set* set) {
    if (set == nullptr) return 0;
    // The count comes from the caller's memory, so it is capped at the array's size before the
    // search.
    const u_int n = set->fd_count > static_cast<u_int>(kFdSetSize) ? kFdSetSize : set->fd_count;
    for (u_int i = 0; i < n; ++i)
        if (set->fd_array[i] == s) return 1;
    return 0;
}

// ---------------------------------------------------------------- exports

void RegisterWsock32() {
    static std::once_flag once;
    // Registration happens once, however often and from however many threads this is called; later
    // callers return after the first has finished.
    std::call_once(once, [] {
        // std::apply unpacks the export table into one argument per row, which lets rows hold
        // functions of different types. Each is cast to the common FARPROC, so whoever looks a
        // function up must cast it back to its true type before calling.
        std::apply(
            [](const auto&... row) {
                RegisterBuiltinModule(kWsock32Name, {BuiltinFunction{
                                                        row.name,
                                                        reinterpret_cast<FARPROC>(row.function),
                                                    }...});
            },
            ws::kExports);
    });
}
