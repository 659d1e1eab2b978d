// The built-in module "wsock32.dll": the socket functions of the sockets
// library, version 1.1, over the host's POSIX sockets. Names, structures,
// constants and error numbers are the ones the system's code expects; callers
// reach the functions by name (Wsock32Lookup, or the module loader) and so
// start even where a function is withheld.
//
// Differences the callers never see: name lookups are thread-safe (results
// live in per-thread storage, as the library promises), select waits with
// poll (no limit on descriptor numbers), a send to a closed peer gives
// WSAECONNRESET instead of a signal, and buffer sizes read back as set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "host/base/win_types.h"

// The C library turns the byte-order calls into macros in optimised builds;
// here they name this module's own functions.
#undef htonl
#undef htons
#undef ntohl
#undef ntohs

namespace winsock {

using SOCKET = UINT;  // a socket is the descriptor number
using u_char = unsigned char;
using u_short = unsigned short;
using u_int = unsigned int;
using u_long = std::uint32_t;  // 32 bits, as on the original platform

inline constexpr SOCKET INVALID_SOCKET = 0xFFFFFFFFu;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr u_long INADDR_ANY = 0;
inline constexpr u_long INADDR_NONE = 0xFFFFFFFFu;

inline constexpr int AF_INET = 2;
inline constexpr int PF_INET = 2;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int IPPROTO_IP = 0;
inline constexpr int IPPROTO_ICMP = 1;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int IPPROTO_UDP = 17;

inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_DEBUG = 0x0001;
inline constexpr int SO_REUSEADDR = 0x0004;
inline constexpr int SO_KEEPALIVE = 0x0008;
inline constexpr int SO_DONTROUTE = 0x0010;
inline constexpr int SO_BROADCAST = 0x0020;
inline constexpr int SO_LINGER = 0x0080;
inline constexpr int SO_OOBINLINE = 0x0100;
inline constexpr int SO_DONTLINGER = ~SO_LINGER;
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
inline constexpr int SO_SNDTIMEO = 0x1005;  // DWORD milliseconds
inline constexpr int SO_RCVTIMEO = 0x1006;  // DWORD milliseconds
inline constexpr int SO_ERROR = 0x1007;
inline constexpr int SO_TYPE = 0x1008;
inline constexpr int TCP_NODELAY = 0x0001;

inline constexpr int MSG_OOB = 0x1;
inline constexpr int MSG_PEEK = 0x2;
inline constexpr int MSG_PARTIAL = 0x8000;  // WSARecvEx: the message was cut short

inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

inline constexpr long FIONREAD = 0x4004667F;
inline constexpr long FIONBIO = static_cast<long>(0x8004667Eu);

// Sockets per fd_set (the host headers take the usual name for their own).
inline constexpr int kFdSetSize = 64;

// Error numbers (WSAGetLastError).
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

struct in_addr {
    u_long s_addr;  // network byte order
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    short sin_family;         // AF_INET
    u_short sin_port;         // network byte order
    struct in_addr sin_addr;  // network byte order
    char sin_zero[8];         // unused, zero
};

struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;  // null-terminated list of h_length-byte addresses
};

struct servent {
    char* s_name;
    char** s_aliases;
    short s_port;  // network byte order
    char* s_proto;
};

struct protoent {
    char* p_name;
    char** p_aliases;
    short p_proto;
};

struct fd_set {
    u_int fd_count;
    SOCKET fd_array[kFdSetSize];
};

struct timeval {
    long tv_sec;
    long tv_usec;
};

struct linger {
    u_short l_onoff;
    u_short l_linger;  // seconds
};

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    u_short iMaxSockets;
    u_short iMaxUdpDg;
    char* lpVendorInfo;
};

using HTASK = HANDLE;

// Start-up and errors. WSAStartup accepts versions 1.1 and above (answers
// 1.1) and counts; WSACleanup undoes one start-up (WSANOTINITIALISED when
// none is left). Every other call fails with WSANOTINITIALISED while no
// start-up is in force.
[[nodiscard]] int WSAStartup(WORD version_requested, WSADATA* data);
[[nodiscard]] int WSACleanup();
int WSAGetLastError();  // the calling thread's last error number
void WSASetLastError(int error);

// Sockets: return INVALID_SOCKET / SOCKET_ERROR on failure, the reason in
// WSAGetLastError. Time-outs (SO_RCVTIMEO/SO_SNDTIMEO) make a blocked recv or
// send fail with WSAETIMEDOUT.
[[nodiscard]] SOCKET socket(int af, int type, int protocol);
[[nodiscard]] int bind(SOCKET s, const sockaddr* name, int namelen);
[[nodiscard]] int listen(SOCKET s, int backlog);
[[nodiscard]] SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
[[nodiscard]] int connect(SOCKET s, const sockaddr* name, int namelen);
[[nodiscard]] int send(SOCKET s, const char* buf, int len, int flags);
[[nodiscard]] int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to,
                         int tolen);
[[nodiscard]] int recv(SOCKET s, char* buf, int len, int flags);
[[nodiscard]] int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
[[nodiscard]] int WSARecvEx(SOCKET s, char* buf, int len, int* flags);
[[nodiscard]] int shutdown(SOCKET s, int how);
[[nodiscard]] int closesocket(SOCKET s);
[[nodiscard]] int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
[[nodiscard]] int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
[[nodiscard]] int ioctlsocket(SOCKET s, long cmd, u_long* argp);
[[nodiscard]] int getpeername(SOCKET s, sockaddr* name, int* namelen);
[[nodiscard]] int getsockname(SOCKET s, sockaddr* name, int* namelen);

// select: the number of sockets ready, 0 at the time-out (null: no limit),
// SOCKET_ERROR on failure; the sets are rewritten to hold the ready ones.
[[nodiscard]] int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                         const timeval* timeout);
int __WSAFDIsSet(SOCKET s, fd_set* set);

// Byte order.
u_long htonl(u_long v);
u_short htons(u_short v);
u_long ntohl(u_long v);
u_short ntohs(u_short v);

// Addresses and names. The hostent/servent/protoent and inet_ntoa results
// live in the calling thread's storage until its next call of the same kind.
[[nodiscard]] u_long inet_addr(const char* cp);  // INADDR_NONE when not an address
char* inet_ntoa(in_addr in);
[[nodiscard]] hostent* gethostbyname(const char* name);  // IPv4 only; null, WSAHOST_NOT_FOUND
[[nodiscard]] hostent* gethostbyaddr(const char* addr, int len, int type);
[[nodiscard]] int gethostname(char* name, int namelen);
[[nodiscard]] servent* getservbyname(const char* name, const char* proto);
[[nodiscard]] servent* getservbyport(int port, const char* proto);
[[nodiscard]] protoent* getprotobyname(const char* name);
[[nodiscard]] protoent* getprotobynumber(int number);

// Blocking hooks: sockets here block in the system, so there is never a
// blocking call to cancel or hook.
BOOL WSAIsBlocking();
[[nodiscard]] int WSACancelBlockingCall();     // SOCKET_ERROR, WSAEINVAL
void (*WSASetBlockingHook(void (*hook)()))();  // null, WSAEOPNOTSUPP
int WSAUnhookBlockingHook();                   // 0

// Message-based asynchronous calls: not offered on this host; each fails
// with WSAEOPNOTSUPP (0 or SOCKET_ERROR) and posts nothing.
[[nodiscard]] HANDLE WSAAsyncGetHostByName(HWND wnd, UINT msg, const char* name, char* buf,
                                           int buflen);
[[nodiscard]] HANDLE WSAAsyncGetHostByAddr(HWND wnd, UINT msg, const char* addr, int len, int type,
                                           char* buf, int buflen);
[[nodiscard]] HANDLE WSAAsyncGetProtoByName(HWND wnd, UINT msg, const char* name, char* buf,
                                            int buflen);
[[nodiscard]] HANDLE WSAAsyncGetProtoByNumber(HWND wnd, UINT msg, int number, char* buf,
                                              int buflen);
[[nodiscard]] HANDLE WSAAsyncGetServByName(HWND wnd, UINT msg, const char* name, const char* proto,
                                           char* buf, int buflen);
[[nodiscard]] HANDLE WSAAsyncGetServByPort(HWND wnd, UINT msg, int port, const char* proto,
                                           char* buf, int buflen);
[[nodiscard]] int WSAAsyncSelect(SOCKET s, HWND wnd, UINT msg, long event);
[[nodiscard]] int WSACancelAsyncRequest(HANDLE task);

// One function of the module: its exported name and the function itself.
template <typename F>
struct Export {
    const char* name;
    F* function;
};
template <typename F>
Export(const char*, F*) -> Export<F>;

// The module's 48 functions, in the one order that the module exports them
// and the transport binds them.
inline constexpr std::tuple kExports{
    Export{"accept", &accept},
    Export{"bind", &bind},
    Export{"closesocket", &closesocket},
    Export{"connect", &connect},
    Export{"gethostbyaddr", &gethostbyaddr},
    Export{"gethostbyname", &gethostbyname},
    Export{"gethostname", &gethostname},
    Export{"getpeername", &getpeername},
    Export{"getprotobynumber", &getprotobynumber},
    Export{"getprotobyname", &getprotobyname},
    Export{"getservbyport", &getservbyport},
    Export{"getservbyname", &getservbyname},
    Export{"getsockname", &getsockname},
    Export{"getsockopt", &getsockopt},
    Export{"htonl", &htonl},
    Export{"htons", &htons},
    Export{"inet_addr", &inet_addr},
    Export{"inet_ntoa", &inet_ntoa},
    Export{"ioctlsocket", &ioctlsocket},
    Export{"listen", &listen},
    Export{"ntohl", &ntohl},
    Export{"ntohs", &ntohs},
    Export{"recv", &recv},
    Export{"recvfrom", &recvfrom},
    Export{"select", &select},
    Export{"send", &send},
    Export{"sendto", &sendto},
    Export{"setsockopt", &setsockopt},
    Export{"shutdown", &shutdown},
    Export{"socket", &socket},
    Export{"WSAAsyncGetHostByName", &WSAAsyncGetHostByName},
    Export{"WSAAsyncGetHostByAddr", &WSAAsyncGetHostByAddr},
    Export{"WSAAsyncGetProtoByName", &WSAAsyncGetProtoByName},
    Export{"WSAAsyncGetProtoByNumber", &WSAAsyncGetProtoByNumber},
    Export{"WSAAsyncGetServByName", &WSAAsyncGetServByName},
    Export{"WSAAsyncGetServByPort", &WSAAsyncGetServByPort},
    Export{"WSAAsyncSelect", &WSAAsyncSelect},
    Export{"WSACancelAsyncRequest", &WSACancelAsyncRequest},
    Export{"WSACancelBlockingCall", &WSACancelBlockingCall},
    Export{"WSACleanup", &WSACleanup},
    Export{"WSAGetLastError", &WSAGetLastError},
    Export{"WSAIsBlocking", &WSAIsBlocking},
    Export{"WSARecvEx", &WSARecvEx},
    Export{"WSASetBlockingHook", &WSASetBlockingHook},
    Export{"WSASetLastError", &WSASetLastError},
    Export{"WSAStartup", &WSAStartup},
    Export{"WSAUnhookBlockingHook", &WSAUnhookBlockingHook},
    Export{"__WSAFDIsSet", &__WSAFDIsSet},
};

inline constexpr std::size_t kFunctionCount = std::tuple_size_v<decltype(kExports)>;

// The exported names alone, in the table's order.
inline constexpr std::array<const char*, kFunctionCount> kFunctionNames = std::apply(
    [](const auto&... row) { return std::array<const char*, kFunctionCount>{row.name...}; },
    kExports);

// The position of the function called `name` in the table. Evaluated for a
// constant, a name that is not there does not compile.
constexpr std::size_t FunctionSlot(std::string_view name) {
    for (std::size_t i = 0; i < kFunctionCount; ++i)
        if (name == kFunctionNames[i]) return i;
    throw "not a function of wsock32.dll";
}

// The type of the function at position `slot`.
template <std::size_t slot>
using FunctionAt = decltype(std::get<slot>(kExports).function);

}  // namespace winsock

// The module's name.
inline constexpr const char kWsock32Name[] = "wsock32.dll";

// Adds the module, with the functions of winsock::kExports, to the
// table of built-in modules (host/files/modules.h). Only the first call registers;
// later calls do nothing, so a test's hiding of a function stays in force.
void RegisterWsock32();
