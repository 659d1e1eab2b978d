#include "foundation/net/conversation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/registry/registry.h"
#include "foundation/support/string_lib.h"
#include "host/base/ascii.h"
#include "host/base/handle_table.h"

namespace ws = winsock;

namespace {

// Draining at the end waits this long at most, whatever the time-outs: a
// peer that neither sends nor closes must not hold the ending thread.
constexpr int kDrainTimeoutSeconds = 3;

// One open conversation. Shared by the table and by each thread using it, so
// that ConManCloseAll and CsvEndConv never free it under a blocked thread;
// the sockets close with the last holder.
struct Conversation {
    std::mutex lock;    // guards state and the socket block
    int handle = 0;     // the number callers name it by
    ConvConfig config;  // as it was when the conversation began; never changed
    int state = CONV_MADE;
    // Socket block.
    SOCKET listen_sock = ws::INVALID_SOCKET;
    SOCKET data_sock = ws::INVALID_SOCKET;
    bool send_shut = false;
    SockDeadline deadline;  // of every transfer; at_ms 0: none

    ~Conversation() {
        SockClose(data_sock);
        SockClose(listen_sock);
    }
};
using ConvPtr = std::shared_ptr<Conversation>;

// The configuration table, by slot, with its high-water count, and the
// conversation table, by handle; each has its lock. Order: the conversation
// table lock before a conversation's lock; the configuration lock is never
// held with another.
std::mutex g_config_lock;
std::array<std::unique_ptr<ConvConfig>, kConManSlots> g_configs;
int g_config_count = 0;

std::mutex g_conv_lock;
host::HandleTable<ConvPtr> g_convs(host::HandleKind::kConversation, kConManSlots);

std::mutex g_init_lock;
int g_init_count = 0;

// A configuration slot: high water first, then the first empty slot; -1
// when full. REQUIRES: g_config_lock held.
int AllocateConfigSlot() {
    if (g_config_count < kConManSlots - 1) return g_config_count++;
    for (int i = 0; i < kConManSlots; ++i)
        if (!g_configs[i]) return i;
    return -1;
}

// REQUIRES: g_config_lock held.
void EmptyConfigs() {
    for (auto& c : g_configs)
        c.reset();
    g_config_count = 0;
}

// Every conversation leaves the table (each is closed now, or by the last
// thread using it); their handles stay dead.
void EmptyConversations() {
    std::lock_guard<std::mutex> lock(g_conv_lock);
    std::vector<std::uint32_t> handles;
    g_convs.ForEach([&](std::uint32_t h, ConvPtr&) { handles.push_back(h); });
    for (const std::uint32_t h : handles)
        g_convs.Remove(h);
}

std::string Trim(const char* text) {
    if (text == nullptr) return {};
    std::string s(text);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.back()))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i]))
        ++i;
    return s.substr(i);
}

bool SameName(const std::string& a, const std::string& b) {
    return ascii::EqualNoCase(a, b);
}

int FindConfigLocked(const std::string& name) {
    for (int i = 0; i < kConManSlots; ++i)
        if (g_configs[i] && SameName(g_configs[i]->name, name)) return i;
    return -1;
}

ConvPtr FindConv(int handle) {
    std::lock_guard<std::mutex> lock(g_conv_lock);
    const ConvPtr* c = g_convs.Find(static_cast<std::uint32_t>(handle));
    return c != nullptr ? *c : nullptr;
}

void RemoveConv(const ConvPtr& c) {
    std::lock_guard<std::mutex> lock(g_conv_lock);
    const auto handle = static_cast<std::uint32_t>(c->handle);
    const ConvPtr* found = g_convs.Find(handle);
    if (found != nullptr && *found == c) g_convs.Remove(handle);
}

// ---- registry values of a stored configuration

std::string ConfigSubkey(const std::string& name) {
    return "ConversationConfigurations\\" + name;
}

bool ReadValue(const std::string& name, const char* value, char* buf, DWORD size) {
    return RegGetAppString(ConfigSubkey(name).c_str(), value, buf, &size) == 1;
}

bool WriteValue(const std::string& name, const char* value, const std::string& text) {
    return RegSetAppString(ConfigSubkey(name).c_str(), value, text.c_str()) == 1;
}

// A time-out of seconds as the socket holds it.
int Milliseconds(int seconds) {
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{seconds} * 1000, 0, INT32_MAX));
}

// A number as the values hold it (written with "%d").
int ParseNumber(const char* text) {
    std::uint32_t v = 0;
    StrParseUnsigned(text, &v);
    return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(v);
}

}  // namespace

// ---------------------------------------------------------------- start and stop

void ConManInit() {
    std::lock_guard<std::mutex> init(g_init_lock);
    if (g_init_count++ > 0) return;
    // A failed start shows at the first use: every socket call then answers 10 (not started).
    (void)SockStartup();
    {
        std::lock_guard<std::mutex> lock(g_config_lock);
        EmptyConfigs();
    }
    EmptyConversations();
}

void ConManShutdown() {
    std::lock_guard<std::mutex> init(g_init_lock);
    if (g_init_count == 0 || --g_init_count > 0) return;
    ConManCloseAll();
    EmptyConversations();
    {
        std::lock_guard<std::mutex> lock(g_config_lock);
        EmptyConfigs();
    }
    // At shutdown nobody is left to tell.
    (void)SockCleanup();
}

// ---------------------------------------------------------------- configurations

int CsvConfSocket(const char* name, const char* party, const char* address, int port, int* slot) {
    int dummy;
    if (slot == nullptr) slot = &dummy;
    *slot = -1;
    const std::string n = Trim(name), a = Trim(address), p = Trim(party);
    char kind = p.empty() ? 0 : p[0];
    if (kind >= 'a' && kind <= 'z') kind = static_cast<char>(kind - 'a' + 'A');
    if (kind != 'S' && kind != 'L') return CONMAN_BAD_PARTY;
    std::lock_guard<std::mutex> lock(g_config_lock);
    int s = FindConfigLocked(n);
    if (s < 0) {
        s = AllocateConfigSlot();
        if (s < 0) return CONMAN_NO_CONFIG_SLOT;
        g_configs[s] = std::make_unique<ConvConfig>();
        g_configs[s]->name = n;
        g_configs[s]->slot = s;
    }
    ConvConfig& c = *g_configs[s];
    c.address = a;
    c.media = kConvMediaSocket;
    c.port = port;
    c.party = kind;
    c.listen_timeout = c.recv_timeout = c.send_timeout = 0;
    c.recv_buffer = c.send_buffer = 1024;
    *slot = s;
    return CONMAN_OK;
}

int ConManFindConfig(const char* name, ConvConfig* copy) {
    const std::string n = Trim(name);
    std::lock_guard<std::mutex> lock(g_config_lock);
    int s = FindConfigLocked(n);
    if (s >= 0 && copy != nullptr) *copy = *g_configs[s];
    return s;
}

void ConManSetTimeOuts(int slot, int listen, int recv, int send, int retries) {
    if (slot < 0 || slot >= kConManSlots) return;
    std::lock_guard<std::mutex> lock(g_config_lock);
    if (!g_configs[slot]) return;
    ConvConfig& c = *g_configs[slot];
    c.listen_timeout = listen;
    c.recv_timeout = recv;
    c.send_timeout = send;
    c.retries = retries;
}

void ConManSetBufferSizes(int slot, int recv, int send) {
    if (slot < 0 || slot >= kConManSlots) return;
    std::lock_guard<std::mutex> lock(g_config_lock);
    if (!g_configs[slot]) return;
    g_configs[slot]->recv_buffer = recv;
    g_configs[slot]->send_buffer = send;
}

int ConManFreeConfig(int slot) {
    if (slot < 0 || slot >= kConManSlots) return 0;
    std::lock_guard<std::mutex> lock(g_config_lock);
    if (!g_configs[slot]) return 0;
    g_configs[slot].reset();
    return 1;
}

int ConManReadConfig(const char* name, int* slot) {
    int dummy;
    if (slot == nullptr) slot = &dummy;
    *slot = -1;
    const std::string n = Trim(name);
    if (n.empty()) return CONMAN_VALUE_MISSING;
    char address[1024], party[16], media[16];
    static const char* const kNumbers[] = {"Port",          "ListenTimeOut", "RecvTimeOut",
                                           "SendTimeOut",   "Retrys",        "RecvBufferSize",
                                           "SendBufferSize"};
    int numbers[7];
    if (!ReadValue(n, "Address", address, sizeof address) ||
        !ReadValue(n, "PartyType", party, sizeof party) ||
        !ReadValue(n, "MediaType", media, sizeof media))
        return CONMAN_VALUE_MISSING;
    for (int i = 0; i < 7; ++i) {
        char text[16];
        if (!ReadValue(n, kNumbers[i], text, sizeof text)) return CONMAN_VALUE_MISSING;
        numbers[i] = ParseNumber(text);
    }
    if (!SameName(media, "Socket")) return CONMAN_NOT_SOCKET;
    int s = -1;
    if (CsvConfSocket(n.c_str(), party, address, numbers[0], &s) != CONMAN_OK)
        return CONMAN_VALUE_MISSING;
    ConManSetTimeOuts(s, numbers[1], numbers[2], numbers[3], numbers[4]);
    ConManSetBufferSizes(s, numbers[5], numbers[6]);
    *slot = s;
    return CONMAN_OK;
}

int ConManWriteConfig(const char* name) {
    ConvConfig c;
    if (ConManFindConfig(name, &c) < 0) return CONMAN_NO_SUCH_CONFIG;
    const auto num = [](int v) { return std::to_string(v); };
    const std::string& n = c.name;
    bool ok = true;
    ok = WriteValue(n, "Address", c.address) && ok;
    ok = WriteValue(n, "PartyType", std::string(1, c.party)) && ok;
    ok = WriteValue(n, "MediaType", "Socket") && ok;
    ok = WriteValue(n, "Port", num(c.port)) && ok;
    ok = WriteValue(n, "ListenTimeOut", num(c.listen_timeout)) && ok;
    ok = WriteValue(n, "RecvTimeOut", num(c.recv_timeout)) && ok;
    ok = WriteValue(n, "SendTimeOut", num(c.send_timeout)) && ok;
    ok = WriteValue(n, "Retrys", num(c.retries)) && ok;
    ok = WriteValue(n, "RecvBufferSize", num(c.recv_buffer)) && ok;
    ok = WriteValue(n, "SendBufferSize", num(c.send_buffer)) && ok;
    return ok ? CONMAN_OK : CONMAN_WRITE_FAILED;
}

// ---------------------------------------------------------------- conversations

namespace {

// A copy of the configuration in config_slot; false when there is none.
bool CopyConfig(int config_slot, ConvConfig* out) {
    if (config_slot < 0 || config_slot >= kConManSlots) return false;
    std::lock_guard<std::mutex> lock(g_config_lock);
    if (!g_configs[config_slot]) return false;
    *out = *g_configs[config_slot];
    return true;
}

// A new conversation of the configuration, in the table; null when the
// table is full.
ConvPtr AddConversation(const ConvConfig& config) {
    auto c = std::make_shared<Conversation>();
    c->config = config;
    c->deadline.recv_timeout_ms = Milliseconds(config.recv_timeout);
    c->deadline.send_timeout_ms = Milliseconds(config.send_timeout);
    std::lock_guard<std::mutex> lock(g_conv_lock);
    const std::uint32_t handle = g_convs.Add(c);
    if (handle == 0) return nullptr;
    c->handle = static_cast<int>(handle);
    return c;
}

int StateOf(Conversation& c) {
    std::lock_guard<std::mutex> lock(c.lock);
    return c.state;
}

// Listens (unless begun again after a listen time-out, when the listening
// socket is still open) and waits for one connection. The listening socket
// is kept in the conversation before the wait, so that ConManCloseAll can
// cut the wait short; only the conversation's end closes it.
int BeginListener(Conversation& c, bool again) {
    const ConvConfig& cfg = c.config;
    if (!again) {
        SOCKET listen_sock;
        const int rc = SockListenOpen(&listen_sock, cfg.recv_timeout, cfg.send_timeout, cfg.port,
                                      cfg.address.c_str());
        if (rc != SOCK_OK) return rc;
        std::lock_guard<std::mutex> lock(c.lock);
        c.listen_sock = listen_sock;
    }
    SOCKET listen_sock;
    {
        std::lock_guard<std::mutex> lock(c.lock);
        // Closed before its socket was kept: nobody would end the wait.
        if (c.state == CONV_CLOSED) return SOCK_WAIT_FAILED;
        c.state = CONV_WAITING;
        listen_sock = c.listen_sock;
    }
    SOCKET data_sock = ws::INVALID_SOCKET;
    const int rc = SockAcceptWait(listen_sock, cfg.listen_timeout, &data_sock);
    std::lock_guard<std::mutex> lock(c.lock);
    if (rc == SOCK_OK) {
        c.data_sock = data_sock;
        if (c.state == CONV_CLOSED)
            // Only wakes the owner; the socket is closed later either way.
            (void)SockShutdown(data_sock, ws::SD_BOTH, 0);
        else
            c.state = CONV_READY;
    } else if (rc == SOCK_LISTEN_TIMED_OUT && c.state != CONV_CLOSED) {
        c.state = CONV_LISTEN_TIMED_OUT;
    }
    return rc;
}

// The peer's address as dotted text, looked up before the connect (a
// lookup may take long); false when the name does not resolve.
bool DottedPeer(const std::string& address, std::string* dotted) {
    const ws::u_long addr = ResolveHost(address.c_str());
    if (addr == 0) return false;  // never 0.0.0.0, which is this machine
    const auto* b = reinterpret_cast<const unsigned char*>(&addr);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    *dotted = text;
    return true;
}

// Connects. The socket is kept in the conversation before the connect
// waits, so that ConManCloseAll can cut the wait short; a conversation
// closed while its peer was looked up does not connect at all (an
// unreachable peer would hold it for minutes after the close).
int BeginSpeaker(Conversation& c) {
    const ConvConfig& cfg = c.config;
    SOCKET s = ws::INVALID_SOCKET;
    int rc = SockCreateStream(&s);
    if (rc != SOCK_OK) return rc;
    {
        std::lock_guard<std::mutex> lock(c.lock);
        c.data_sock = s;
        if (c.state != CONV_CLOSED) c.state = CONV_CONNECTING;
    }
    std::string peer;
    if (!DottedPeer(cfg.address, &peer)) return SOCK_NO_SUCH_HOST;
    {
        std::lock_guard<std::mutex> lock(c.lock);
        if (c.state == CONV_CLOSED) return SOCK_CONNECT_FAILED;
    }
    rc = SockConnectStream(s, cfg.recv_timeout, cfg.send_timeout, cfg.port, peer.c_str());
    if (rc != SOCK_OK) return rc;
    SockSetBuffers(s, ws::SO_RCVBUF, cfg.recv_buffer);
    SockSetBuffers(s, ws::SO_SNDBUF, cfg.send_buffer);
    std::lock_guard<std::mutex> lock(c.lock);
    // Closed by ConManCloseAll while connecting: shut down as the others
    // were, so that the owner sees the close.
    if (c.state == CONV_CLOSED)
        // Only wakes the owner; the socket is closed later either way.
        (void)SockShutdown(s, ws::SD_BOTH, 0);
    else
        c.state = CONV_READY;
    return SOCK_OK;
}

}  // namespace

int CsvBeginConv(int config_slot, int* conv) {
    int none = -1;
    if (conv == nullptr) conv = &none;
    ConvConfig cfg;
    if (!CopyConfig(config_slot, &cfg)) return CONMAN_BAD_CONFIG;
    if (!SockStarted()) return SOCK_NOT_STARTED;

    ConvPtr c = FindConv(*conv);
    const bool again = c && StateOf(*c) == CONV_LISTEN_TIMED_OUT;
    if (!again) {
        if (cfg.media != kConvMediaSocket) return CONMAN_NO_CONV_SLOT;
        c = AddConversation(cfg);
        if (!c) {
            *conv = -1;
            return CONMAN_NO_CONV_SLOT;
        }
    }
    *conv = c->handle;
    const int rc = c->config.party == 'L' ? BeginListener(*c, again) : BeginSpeaker(*c);
    // A listen time-out leaves the conversation to be begun again.
    if (rc != SOCK_OK && rc != SOCK_LISTEN_TIMED_OUT) {
        RemoveConv(c);
        *conv = -1;
    }
    return rc;
}

int CsvSetConvDeadline(int conv, std::int64_t at_ms) {
    ConvPtr c = FindConv(conv);
    if (!c) return CONMAN_BAD_CONV;
    std::lock_guard<std::mutex> lock(c->lock);
    c->deadline.at_ms = at_ms;
    return CONMAN_OK;
}

namespace {

// Runs one transfer, move(socket, configuration, deadline), on the
// conversation's data socket outside its lock, in state `busy`. The
// time-outs it leaves in force are kept, and the state becomes
// after(state, result). 9 or 6 before anything moves.
template <class Move, class After>
int Transfer(int conv, int busy, Move move, After after) {
    ConvPtr c = FindConv(conv);
    if (!c) return CONMAN_BAD_CONV;
    if (c->config.media != kConvMediaSocket) return CONMAN_NOT_SOCKET;
    SOCKET s;
    SockDeadline deadline;
    {
        std::lock_guard<std::mutex> lock(c->lock);
        if (c->state != CONV_CLOSED) c->state = busy;
        s = c->data_sock;
        deadline = c->deadline;
    }
    const int rc = move(s, c->config, &deadline);
    std::lock_guard<std::mutex> lock(c->lock);
    c->deadline.recv_timeout_ms = deadline.recv_timeout_ms;
    c->deadline.send_timeout_ms = deadline.send_timeout_ms;
    c->state = after(c->state, rc);
    return rc;
}

}  // namespace

int CsvSendConvData(int conv, const char* buffer, int* size) {
    return Transfer(
        conv, CONV_SENDING,
        [&](SOCKET s, const ConvConfig&, SockDeadline* deadline) {
            return SockSendAll(s, buffer, size, deadline);
        },
        [](int state, int) -> int { return state == CONV_SENDING ? CONV_READY : state; });
}

int CsvRecvConvData(int conv, char* buffer, int* size, int mode) {
    return Transfer(
        conv, CONV_RECEIVING,
        [&](SOCKET s, const ConvConfig& config, SockDeadline* deadline) {
            if (mode == kRecvExact) return SockRecvExact(s, config.retries, buffer, size, deadline);
            if (mode == kRecvLine) return SockRecvLine(s, 0, buffer, size);
            return 0;
        },
        [](int state, int rc) -> int {
            if (state == CONV_CLOSED) return state;
            return rc == SOCK_PEER_CLOSED ? CONV_PEER_CLOSED : CONV_READY;
        });
}

namespace {

// Shuts the sending side unless there is nothing to shut.
void ShutSend(Conversation& c) {
    SOCKET s;
    {
        std::lock_guard<std::mutex> lock(c.lock);
        if (c.state == CONV_PEER_CLOSED || c.state == CONV_CLOSED || c.state == CONV_SEND_SHUT ||
            c.send_shut)
            return;
        c.state = CONV_SHUTTING;
        s = c.data_sock;
    }
    // A failed shutdown shows in the next send or receive.
    (void)SockShutdown(s, ws::SD_SEND, 0);
    std::lock_guard<std::mutex> lock(c.lock);
    c.send_shut = true;
    if (c.state == CONV_SHUTTING) c.state = CONV_SEND_SHUT;
}

}  // namespace

int CsvShutdownSend(int conv) {
    ConvPtr c = FindConv(conv);
    if (!c) return CONMAN_BAD_CONV;
    if (c->config.media != kConvMediaSocket) return CONMAN_NOT_SOCKET;
    ShutSend(*c);
    return CONMAN_OK;
}

int CsvEndConv(int conv, char* buffer, int* size) {
    ConvPtr c = FindConv(conv);
    if (!c) return CONMAN_OK;
    if (c->config.media == kConvMediaSocket) {
        int state;
        SOCKET s;
        {
            std::lock_guard<std::mutex> lock(c->lock);
            state = c->state;
            s = c->data_sock;
        }
        if (state != CONV_PEER_CLOSED && state != CONV_CLOSED) {
            ShutSend(*c);
            if (size != nullptr && *size > 0 && buffer != nullptr && s != ws::INVALID_SOCKET) {
                const int recv_timeout = c->config.recv_timeout;
                const int limit = recv_timeout > 0 && recv_timeout < kDrainTimeoutSeconds
                                      ? recv_timeout
                                      : kDrainTimeoutSeconds;
                SockSetTimeouts(s, limit, c->config.send_timeout);
                // The drain only empties what the peer still sends; the conversation ends either
                // way.
                (void)SockRecvExact(s, 0, buffer, size);
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(c->lock);
        c->state = CONV_CLOSED;
    }
    RemoveConv(c);
    return CONMAN_OK;  // the sockets close when the last holder lets go
}

int ConManConvConfigSlot(int conv) {
    ConvPtr c = FindConv(conv);
    return c ? c->config.slot : -1;
}

int ConManConvState(int conv) {
    ConvPtr c = FindConv(conv);
    return c ? StateOf(*c) : -1;
}

void ConManCloseAll() {
    std::lock_guard<std::mutex> table(g_conv_lock);
    g_convs.ForEach([](std::uint32_t, ConvPtr& c) {
        if (c->config.media != kConvMediaSocket) return;
        std::lock_guard<std::mutex> lock(c->lock);
        // Shut down, not closed: a thread blocked on the socket wakes with
        // the peer's close, and the number stays its own until it lets go.
        // A shutdown that fails leaves nothing else to do here.
        if (c->data_sock != ws::INVALID_SOCKET) (void)SockShutdown(c->data_sock, ws::SD_BOTH, 0);
        if (c->listen_sock != ws::INVALID_SOCKET)
            (void)SockShutdown(c->listen_sock, ws::SD_BOTH, 0);
        c->state = CONV_CLOSED;
    });
}
