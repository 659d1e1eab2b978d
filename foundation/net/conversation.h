// The conversation manager: named configurations (who speaks, to which
// address and port, with which time-outs, retries and buffer sizes), kept in
// a table by slot and optionally in the registry, and conversations begun
// from them. A Speaker connects to its peer; a Listener waits for one
// connection. Data moves by conversation: send a buffer, receive exactly n
// bytes or one line, shut the sending side, end.
//
// A configuration is named by its slot, 0..1023 (CsvConfSocket gives it),
// checked on every use. A conversation is named by a handle of the typed
// handle table (host/base/handle_table.h): a positive 32-bit number, never a
// slot, so that a conversation number kept after its end, or one of another
// table, is refused (CONMAN_BAD_CONV) instead of reaching a newer
// conversation. A C++ caller holds the conversation it begins in a
// ConvOwner, which ends it.
//
// Registry layout of a stored configuration, under the application's key,
// subkey "ConversationConfigurations\<name>", all values strings:
//
//   value            content
//   "Address"        host name or dotted address (up to 1023 characters)
//   "PartyType"      "S" (Speaker) or "L" (Listener)
//   "MediaType"      "Socket"
//   "Port"           decimal
//   "ListenTimeOut"  decimal, seconds
//   "RecvTimeOut"    decimal, seconds
//   "SendTimeOut"    decimal, seconds
//   "Retrys"         decimal, extra receive attempts after a time-out
//   "RecvBufferSize" decimal, bytes
//   "SendBufferSize" decimal, bytes
#pragma once

#include <string>

#include "foundation/net/sockets.h"

// Result codes of the layer; the transport's codes (sockets.h) pass through.
enum ConManResult : int {
    CONMAN_OK = 0,
    CONMAN_NO_CONFIG_SLOT = 1,   // no memory or no free configuration slot
    CONMAN_BAD_PARTY = 2,        // party type neither "S" nor "L"
    CONMAN_BAD_CONFIG = 3,       // configuration slot out of range or empty
    CONMAN_WRITE_FAILED = 4,     // a registry write failed
    CONMAN_VALUE_MISSING = 5,    // a registry value is missing, or the configuration was refused
    CONMAN_NOT_SOCKET = 6,       // conversation or stored configuration not of the socket media
    CONMAN_BAD_CONV = 9,         // not the handle of an open conversation
    CONMAN_NO_CONV_SLOT = 26,    // the conversation table is full (kConManSlots open)
    CONMAN_NO_SUCH_CONFIG = 27,  // no configuration of that name
};

// Conversation states.
enum ConvState : int {
    CONV_MADE = 0,        // made, not yet connected
    CONV_CONNECTING = 2,  // Speaker connecting
    CONV_READY = 3,       // connected, idle
    CONV_WAITING = 4,     // Listener waiting for a connection
    CONV_SENDING = 5,
    CONV_RECEIVING = 6,
    CONV_SEND_SHUT = 7,  // sending side shut
    CONV_CLOSED = 9,
    CONV_SHUTTING = 10,          // shutting the sending side
    CONV_LISTEN_TIMED_OUT = 11,  // may be begun again
    CONV_PEER_CLOSED = 12,
};

// Configurations in the table, and conversations open at once, at most.
inline constexpr int kConManSlots = 1024;
inline constexpr int kConvMediaSocket = 1;

// Receive modes of CsvRecvConvData.
inline constexpr int kRecvExact = 1;
inline constexpr int kRecvLine = 2;

// A copy of one named configuration.
struct ConvConfig {
    std::string name;        // up to 1023 characters, compared without case
    int media = 0;           // 1 = socket
    char party = 0;          // 'S' Speaker or 'L' Listener
    std::string address;     // host name or dotted address
    int port = 0;            // the transport refuses one outside 0-65535
    int listen_timeout = 0;  // seconds, 0 = no limit
    int recv_timeout = 0;
    int send_timeout = 0;
    int recv_buffer = 0;  // bytes
    int send_buffer = 0;
    int slot = -1;    // its place in the configuration table
    int retries = 0;  // extra receive attempts after a time-out
};

// Counted: the first call starts the transport (its result ignored) and
// empties both tables; later calls only count.
void ConManInit();
// Counted like ConManInit: the last call frees every configuration and
// conversation (sockets shut down and closed) and stops the transport.
void ConManShutdown();

// Makes or reuses (same trimmed name, any case) a configuration: address,
// socket media, port, party (first character of the trimmed party text,
// upper-cased: "S" or "L", else 2), time-outs 0, buffer sizes 1024; an
// existing one keeps its retries. 0 and *slot; 1 (slot -1) when no slot.
[[nodiscard]] int CsvConfSocket(const char* name, const char* party, const char* address, int port,
                                int* slot);
// The slot of the first configuration of that name (any case), or -1; when
// copy is given, the configuration's fields are copied under the lock.
int ConManFindConfig(const char* name, ConvConfig* copy);
// Setters; an empty or out-of-range slot is ignored.
void ConManSetTimeOuts(int slot, int listen, int recv, int send, int retries);
void ConManSetBufferSizes(int slot, int recv, int send);
// Frees the configuration: 1 when one was freed, else 0. Conversations made
// from it keep their own copies.
int ConManFreeConfig(int slot);
// Makes a configuration from the registry values of the trimmed name: 0 and
// *slot; 5 (slot -1) when a value is missing or refused; 6 when "MediaType"
// is not "Socket" (any case).
[[nodiscard]] int ConManReadConfig(const char* name, int* slot);
// Writes the configuration of that name to the registry: 0; 27 when none;
// 4 when a write failed.
[[nodiscard]] int ConManWriteConfig(const char* name);

// Begins a conversation from configuration config_slot: 3 bad slot; 10 not
// started; 26 the conversation table is full. A *conv naming a conversation
// in state 11 is begun again; any other *conv is only written. A Listener
// waits and accepts; any other party connects. 0 leaves it in state 3 with
// *conv its handle; 12 (listen time-out) leaves it in state 11 with *conv
// valid; any other failure destroys it (*conv -1) and returns the
// transport's code.
[[nodiscard]] int CsvBeginConv(int config_slot, int* conv);
// Sends the buffer (state 5, then 3): 9 bad handle; 6 not a socket; else
// the transport's result (19, *size the bytes sent).
[[nodiscard]] int CsvSendConvData(int conv, const char* buffer, int* size);
// Receives (state 6): mode 1 exactly *size bytes with the retries (29 when
// all came), mode 2 one line, any other mode nothing (0). Then state 12 when
// the peer closed (17), else 3. 9 or 6 as above.
[[nodiscard]] int CsvRecvConvData(int conv, char* buffer, int* size, int mode);
// Sets the time (SockNowMs) by which every later send and exact receive of
// the conversation must be over, 0 for none: past it a receive answers 28
// and a send 19. 9 for a bad handle, else 0.
[[nodiscard]] int CsvSetConvDeadline(int conv, std::int64_t at_ms);
// Shuts the sending side (state 10, then 7); nothing in states 12, 9, 7 or
// when already shut. 0, or 9 or 6 as above.
[[nodiscard]] int CsvShutdownSend(int conv);
// Ends the conversation: unless the state is 12 or 9, shuts the sending side
// and, when *size is not 0, drains up to that many bytes into buffer (within
// a few seconds at most); then frees its handle, which is dead from then on.
// The sockets are closed once no thread uses them. Always 0 (a bad handle
// ends nothing).
int CsvEndConv(int conv, char* buffer, int* size);
// The conversation's configuration slot, or -1 for a bad handle.
int ConManConvConfigSlot(int conv);
// The conversation's state, or -1 for a bad handle.
int ConManConvState(int conv);
// Shuts down every conversation's sockets (waking threads blocked on them)
// and sets state 9; each is closed when its owner ends it.
void ConManCloseAll();

// Owns one open conversation, named by its handle: gives the handle to End
// (a function object taking it) when the owner goes or is reset, so that
// no path of a C++ caller leaves a conversation open. Move-only; -1 is
// "none". The handle stays the way calls name the conversation.
template <class End>
class BasicConvOwner {
  public:
    BasicConvOwner() = default;
    explicit BasicConvOwner(int conv) : conv_(conv) {}
    BasicConvOwner(BasicConvOwner&& other) noexcept : conv_(other.release()) {}
    BasicConvOwner& operator=(BasicConvOwner&& other) noexcept {
        reset(other.release());
        return *this;
    }
    BasicConvOwner(const BasicConvOwner&) = delete;
    BasicConvOwner& operator=(const BasicConvOwner&) = delete;
    ~BasicConvOwner() { reset(); }

    int get() const { return conv_; }
    explicit operator bool() const { return conv_ >= 0; }
    // Ends the conversation held (if any) and holds conv instead.
    void reset(int conv = -1) {
        const int old = conv_;
        conv_ = conv;
        if (old >= 0 && old != conv) End()(old);
    }
    // Gives the handle up without ending the conversation.
    int release() {
        const int conv = conv_;
        conv_ = -1;
        return conv;
    }

  private:
    int conv_ = -1;
};

// Ends a conversation without draining.
struct ConvEnder {
    void operator()(int conv) const { CsvEndConv(conv, nullptr, nullptr); }
};
using ConvOwner = BasicConvOwner<ConvEnder>;
