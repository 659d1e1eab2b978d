// Socket transport: TCP over IPv4 through the sockets library "wsock32.dll",
// loaded by name at run time and bound all or nothing. Name lookups, a
// Speaker connect, a Listener bind-listen-wait-accept, whole-buffer send,
// exact-length and line receive, and buffer tuning. Every operation answers
// with a result code from the table below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/win_types.h"
#include "host/net/wsock32.h"

using SOCKET = winsock::SOCKET;

// Result codes of the transport (the conversation layer adds its own).
enum SockResult : int {
    SOCK_OK = 0,
    SOCK_NULL_ARGUMENT = 1,      // a lookup was given a null argument
    SOCK_NOT_AN_ADDRESS = 2,     // a dotted address text is not an address
    SOCK_NO_SUCH_HOST = 3,       // no such host
    SOCK_NOT_STARTED = 10,       // transport not started
    SOCK_NO_SOCKET = 11,         // a socket cannot be created
    SOCK_LISTEN_TIMED_OUT = 12,  // no connection came within the listen time-out
    SOCK_BIND_FAILED = 13,
    SOCK_LISTEN_FAILED = 14,
    SOCK_ACCEPT_FAILED = 15,
    SOCK_CONNECT_FAILED = 16,  // or the listening socket was not readable
    SOCK_PEER_CLOSED = 17,
    SOCK_RECV_FAILED = 18,
    SOCK_SEND_FAILED = 19,
    SOCK_REFUSED = 20,     // system error 10061
    SOCK_NO_LIBRARY = 22,  // the library cannot be loaded or lacks a function
    SOCK_STARTUP_FAILED = 23,
    SOCK_WAIT_FAILED = 24,    // the wait for a connection failed or saw an exception
    SOCK_TIMED_OUT = 28,      // system error 10060
    SOCK_RECV_COMPLETE = 29,  // an exact-length receive got all its bytes
    SOCK_RESET = 32,          // system error 10054
};

// Size of a send piece, and of the per-thread line buffer.
inline constexpr int kSockSendPiece = 1460;
inline constexpr int kSockLineBufferSize = 1501;

// Loads the library (when not yet loaded) and starts it asking for version
// 1.1: 0, 22 when the library or one of its 48 functions is missing, 23 when
// the start-up fails.
[[nodiscard]] int SockStartup();
// Loads "wsock32.dll" and binds all 48 functions: the module handle, or 0
// (nothing bound, library freed) when any function is missing.
[[nodiscard]] HMODULE LoadWinsock();
// Frees the library and clears the function table.
void UnloadWinsock();
// When started, the library's clean-up and, only when that succeeds,
// UnloadWinsock. Returns the clean-up's result (0 when not started).
[[nodiscard]] int SockCleanup();
// 1 while the library is loaded, else 0.
int SockStarted();

// Looks the host up and writes its first address as dotted text into target
// (size bytes): 0; 3 with an empty target when not found (or when the text
// does not fit); 1 when an argument is null. 10 when not started.
[[nodiscard]] int SockHostToDotted(const char* host, char* target, std::size_t size);
// Converts dotted text to an address and writes the host's name: 0; 2 when
// the text is not an address, 3 when no name is found (target empty either
// way); 1 for a null argument. 10 when not started.
[[nodiscard]] int SockDottedToHost(const char* dotted, char* target, std::size_t size);
// The IPv4 address of a dotted text or host name, in network order; 0 for a
// null or empty text or a name no lookup finds. "255.255.255.255" gives all
// ones without a lookup.
winsock::u_long ResolveHost(const char* text);

// Speaker: sets the send and receive time-outs (seconds; 0 none) and
// connects to address:port; the send time-out bounds the connect as well.
// *out is the socket, or INVALID_SOCKET on failure.
// 0; 10 not started; 11 no socket; 3 the address does not resolve (nothing
// is connected); 20 refused; 16 other connect failures (a port outside
// 0-65535 among them).
[[nodiscard]] int SockConnect(SOCKET* out, int recv_timeout, int send_timeout, int port,
                              const char* address);

// SockConnect in two steps, so that the caller can keep the socket where
// another thread may shut it down while the connect waits. SockCreateStream:
// 0 (*out the socket), 10 or 11. SockConnectStream: 0 (time-outs set), 10,
// 3, 20 or 16; the socket is never closed here.
[[nodiscard]] int SockCreateStream(SOCKET* out);
[[nodiscard]] int SockConnectStream(SOCKET s, int recv_timeout, int send_timeout, int port,
                                    const char* address);

// Listener: unless *state is 11 (the listening socket in *listen_sock is
// already open), makes the listening socket on address:port (any address
// when the address is empty) with the time-outs, binds and listens (backlog
// 1). Sets *state to 4 and waits up to listen_timeout seconds (0: no limit).
// 0 (state 3, *data_sock the connection, its buffers 32768); 12 no connection
// in time (the listening socket stays open); 3, 10, 11, 13, 14, 15, 16, 24 as in
// the table (the listening socket then closed, *listen_sock INVALID_SOCKET).
[[nodiscard]] int SockListenAccept(SOCKET* listen_sock, int recv_timeout, int send_timeout,
                                   int listen_timeout, int port, const char* address, int* state,
                                   SOCKET* data_sock);

// SockListenAccept in two steps, which never close the listening socket (the
// caller does). SockListenOpen: makes, binds and listens as above; 0 (*listen_sock
// the socket), 10, 11, 13 (a port outside 0-65535 among them), 14, or 3
// when a non-empty address does not resolve. SockAcceptWait: waits and accepts as above;
// 0 (*data_sock the connection), 12, 15, 16 or 24.
[[nodiscard]] int SockListenOpen(SOCKET* listen_sock, int recv_timeout, int send_timeout, int port,
                                 const char* address);
[[nodiscard]] int SockAcceptWait(SOCKET listen_sock, int listen_timeout, SOCKET* data_sock);

// Sets the receive and send time-outs in seconds (0: none); failures are
// ignored.
void SockSetTimeouts(SOCKET s, int recv_timeout, int send_timeout);

// Milliseconds of a steady clock, for deadlines.
std::int64_t SockNowMs();

// A time by which a transfer must be over, and the socket's time-outs in
// force, which the transfer lowers as the time nears so that no call waits
// past it (however often a server sends one byte just in time).
struct SockDeadline {
    std::int64_t at_ms = 0;   // SockNowMs time; 0: none
    int recv_timeout_ms = 0;  // the socket's receive time-out in force, 0 none
    int send_timeout_ms = 0;  // its send time-out in force, 0 none
};

// Sends *size bytes in pieces of at most 1460: 0 (size unchanged), or 19
// with *size the bytes sent before the failure (the deadline, when given,
// passed among the failures).
[[nodiscard]] int SockSendAll(SOCKET s, const char* buffer, int* size,
                              SockDeadline* deadline = nullptr);

// Receives exactly *size bytes: 29 all came; 17 the peer closed first; 32
// reset; 18 other failure; 28 time-out. A time-out after some bytes uses one
// of the retries and goes on; one before any byte answers 28 at once, and so
// does the deadline, when given, once passed. *size is the bytes received.
[[nodiscard]] int SockRecvExact(SOCKET s, int retries, char* buffer, int* size,
                                SockDeadline* deadline = nullptr);

// Reads one line through the thread's 1501-byte line buffer: characters up
// to and with a line feed, or *size - 1 characters, then a NUL. *size is the
// number of characters stored. 0 for a line or a full buffer; 17 when the peer
// closed (size 0 when nothing came); 28, 32 or 18 (size -1) when a refill
// failed. The buffered bytes belong to the socket they came from: a line
// read from another socket, or from a new socket of the same number once any
// thread closed theirs with SockClose, drops them.
[[nodiscard]] int SockRecvLine(SOCKET s, int unused, char* buffer, int* size);
// Drops the calling thread's buffered line bytes (a new socket follows).
void SockResetLineBuffer();

// Raises the socket's receive or send buffer (option winsock::SO_RCVBUF or
// SO_SNDBUF) to wanted: when refused, halves and tries again while above
// 1024, stopping at errors 10042 and 10022. Returns the size in force.
int SockSetBuffers(SOCKET s, int option, int wanted);

// Shuts direction (winsock::SD_*) down unless state is 7 (already shut,
// then 0); returns the library's result.
[[nodiscard]] int SockShutdown(SOCKET s, int direction, int state);
// Closes the socket; an error is dropped.
void SockClose(SOCKET s);
// Interlocked increment of a process-wide counter; returns the new value.
long SockCounterNext();

// The bound entry of the library function of that name (one of the 48), or
// null: lets a test wrap the transport's calls to the library, e.g. to
// observe each send. Valid while the library is loaded.
void (**SockFunctionSlot(const char* name))();
