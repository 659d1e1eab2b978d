/*
 * Dials, watches and hangs up dial-up connections through a module loaded at run time. LoadRasApi
 * fills one shared table of function pointers under a mutex; the functions that call the module
 * copy that table through Bound and make their calls without the lock, so a long synchronous dial
 * does not hold up the others. While the table is empty they answer with their failure values. A
 * copy does not keep the module loaded, so calls and dials in progress must be over before
 * UnloadRasApi. During a mode 1 dial the module calls Progress, which posts the state to the
 * window kept in g_notify_window.
 */
#include "foundation/net/dial_up.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/display/windows.h"
#include "host/files/modules.h"
#include "host/kernel/sync.h"

namespace {

using namespace ras;

struct StateText {
    int state;
    const char* text;
};

// The numbers jump from 23 to 4096 and from 4099 to 8192, so RasStateText compares them instead of
// using the state as an index.
constexpr StateText kStateTexts[] = {
    {0, "The communication port is about to be opened."},
    {1, "The communication port has been opened successfully."},
    {2, "A device is about to be connected."},
    {3, "A device has connected successfully."},
    {4, "All devices in the chain are connected; physical link is established."},
    {5, "The authentication process is starting."},
    {6, "An authentication event has occurred."},
    {7, "The client has requested another validation attempt with new info."},
    {8, "The RAS server has requested a callback number."},
    {9, "The client has requested to change the account password."},
    {10, "The projection phase is starting."},
    {11, "The link-speed calculation phase is starting."},
    {12, "An authentication request is being acknowledged."},
    {13, "Reauthentication (after callback) is starting."},
    {14, "The client has successfully completed authentication."},
    {15, "The line is about to disconnect in preparation for callback."},
    {16, "The client is delaying in order to give the modem time to reset."},
    {17, "The client is waiting for an incoming call from the RAS server."},
    {18, "Projection result information is available."},
    {19, "User authentication is being initiated or retried."},
    {20, "The client has been called back and is resuming authentication."},
    {21, "The client is logging on to the network."},
    {22, "A subentry has been connected."},
    {23, "A subentry has been disconnected."},
    {4096, "This state corresponds to the terminal state in RASPHONE."},
    {4097, "This state corresponds to the retry authentication in RASPHONE."},
    {4098, "This state corresponds to the Callback state in RASPHONE."},
    {4099, "This state corresponds to the change password state in RASPHONE."},
    {8192, "Successful connection."},
    {8193, "Disconnection or failed connection."},
};

// Filled completely or left all null, so testing one pointer tells whether the module is bound.
struct Bindings {
    HMODULE module = 0;
    RasDialFn dial = nullptr;
    RasEnumEntriesFn enum_entries = nullptr;
    RasEnumConnectionsFn enum_connections = nullptr;
    RasGetConnectStatusFn status = nullptr;
    RasGetErrorStringFn error_string = nullptr;
    RasHangUpFn hang_up = nullptr;
};

std::mutex g_mutex;
Bindings g_bound;                      // g_mutex
// Atomic because the progress function reads it without taking g_mutex. There is one for the whole
// process: a second mode 1 dial also redirects the remaining states of the first.
std::atomic<HWND> g_notify_window{0};  // the window of the last mode 1 dial

Bindings Bound() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_bound;
}

// The cast is unchecked: F must match the real signature and calling convention of the function
// named.
template <class F>
bool Bind(HMODULE module, const char* name, F* out) {
    *out = reinterpret_cast<F>(GetProcAddress(module, name));
    return *out != nullptr;
}

// Copies text into a field; false when it does not fit.
bool PutField(char* field, std::size_t size, const char* text) {
    const std::size_t n = std::strlen(text);
    // A text of exactly size characters is refused too, since the NUL needs a place: a field of 16
    // takes at most 15.
    if (n >= size) return false;
    std::memcpy(field, text, n + 1);
    return true;
}

// Clears a record that held a credential before its memory goes back.
void Wipe(void* p, std::size_t n) {
    // Written through volatile, as the compiler could otherwise drop stores to memory that is not
    // read again.
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = 0;
}

// Asks with one record, then once more with the room the first answer named.
template <class Record, class Call>
DWORD Enumerate(std::vector<Record>* records, Call call) {
    records->assign(1, Record{});
    (*records)[0].dwSize = sizeof(Record);
    DWORD bytes = sizeof(Record);
    DWORD count = 0;
    DWORD result = call(records->data(), &bytes, &count);
    if (result == ERROR_BUFFER_TOO_SMALL) {
        // One record more than asked for, in case the list grows between the two calls: an answer
        // of three records' bytes gives room for four. If even that is too small, the second
        // result is returned as a failure.
        const std::size_t n = bytes / sizeof(Record) + 1;
        try {
            records->assign(n, Record{});
        } catch (const std::bad_alloc&) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        (*records)[0].dwSize = sizeof(Record);
        bytes = static_cast<DWORD>(n * sizeof(Record));
        result = call(records->data(), &bytes, &count);
    }
    if (result != 0) return result;
    // Drops the unused records; the count is capped so that resize never adds blank ones.
    records->resize(count < records->size() ? count : records->size());
    return 0;
}

DWORD Entries(const Bindings& b, std::vector<RASENTRYNAMEA>* entries) {
    return Enumerate(entries, [&](RASENTRYNAMEA* r, DWORD* bytes, DWORD* count) {
        return b.enum_entries(nullptr, nullptr, r, bytes, count);
    });
}

DWORD Connections(const Bindings& b, std::vector<RASCONNA>* connections) {
    return Enumerate(connections, [&](RASCONNA* r, DWORD* bytes, DWORD* count) {
        return b.enum_connections(r, bytes, count);
    });
}

// The module's progress function of type 1, which returns nothing.
void Progress(HRASCONN conn, UINT message, RASCONNSTATE state, DWORD error, DWORD extended_error) {
    RasDialNotify(conn, message, state, error, extended_error);
}

std::string Name(const char* field, std::size_t size) {
    // Stops at the field's size, so a field filled to the end without a NUL is not read past.
    return std::string(field, strnlen(field, size));
}

}  // namespace

HMODULE LoadRasApi() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Loads are not counted: however many calls came before, a single UnloadRasApi clears the
    // table.
    if (g_bound.module != 0) return g_bound.module;
    const HMODULE module = LoadLibrary(kLibraryName);
    if (module == 0) return 0;
    Bindings b;
    b.module = module;
    if (!Bind(module, "RasDialA", &b.dial) || !Bind(module, "RasEnumEntriesA", &b.enum_entries) ||
        !Bind(module, "RasEnumConnectionsA", &b.enum_connections) ||
        !Bind(module, "RasGetConnectStatusA", &b.status) ||
        !Bind(module, "RasGetErrorStringA", &b.error_string) ||
        !Bind(module, "RasHangUpA", &b.hang_up)) {
        // Given up either way: no function of it is kept.
        (void)FreeLibrary(module);
        return 0;
    }
    // Published only once all six are found, so a failed load leaves the shared table untouched.
    g_bound = b;
    return module;
}

void UnloadRasApi() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Its functions are forgotten below whether or not it unloads.
    if (g_bound.module != 0) (void)FreeLibrary(g_bound.module);
    g_bound = Bindings{};
}

HRASCONN RasDialEntry(const char* entry, const char* user, const char* password, int mode,
                      HWND window) {
    if (entry == nullptr || user == nullptr || password == nullptr || *entry == '\0' ||
        *user == '\0' || *password == '\0' || (mode != 1 && mode != 2))
        return 0;
    const Bindings b = Bound();
    if (b.dial == nullptr) return 0;
    RASDIALPARAMSA params{};
    params.dwSize = sizeof params;
    HRASCONN conn = 0;
    // Stands when a text does not fit its field: no dial is made, yet control still passes through
    // the wipe below.
    DWORD result = ERROR_INVALID_PARAMETER;
    if (PutField(params.szEntryName, sizeof params.szEntryName, entry) &&
        PutField(params.szUserName, sizeof params.szUserName, user) &&
        PutField(params.szPassword, sizeof params.szPassword, password)) {
        PutField(params.szDomain, sizeof params.szDomain, "*");
        // Stored before the dial, because the first state can arrive before the call returns.
        if (mode == 1) g_notify_window = window;
        // Notifier type 1 goes with the five arguments of Progress. Without a notifier the call
        // blocks until the dial is over; with one, a result of 0 means only that the dial has
        // begun, and a later failure shows up as a posted state.
        result = b.dial(nullptr, nullptr, &params, mode == 1 ? 1 : 0,
                        mode == 1 ? reinterpret_cast<void*>(&Progress) : nullptr, &conn);
    }
    Wipe(&params, sizeof params);
    if (result == 0) return conn;
    // A failed dial can still leave a connection handle, which holds the port until it is hung up.
    // This relies on conn starting at 0.
    if (conn != 0) b.hang_up(conn);
    return 0;
}

BOOL RasDialNotify(HRASCONN conn, UINT, RASCONNSTATE state, DWORD, DWORD) {
    // Posted, not sent, so the module's thread does not wait for the window. The error codes are
    // not passed on; the receiver gets the state alone.
    return PostMessage(g_notify_window.load(), kRasStateMessage, static_cast<WPARAM>(conn),
                       static_cast<LPARAM>(state));
}

int RasHangUpWait(HRASCONN conn, int limit_ms) {
    const Bindings b = Bound();
    if (b.hang_up == nullptr || b.status == nullptr || b.hang_up(conn) != 0) return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        RASCONNSTATUSA status{};
        status.dwSize = sizeof status;
        // A failed query counts as gone, since the handle stops being valid once the connection
        // has ended.
        if (b.status(conn, &status) != 0 || status.rasconnstate == RASCS_Disconnected) return 0;
        // Tested after the query, so even a limit of 0 asks once. The wait can overrun by about
        // one poll: with 250 ms, queries come near 0, 100, 200 and 300, and the last gives up.
        if (std::chrono::steady_clock::now() >= until) return -2;
        Sleep(kRasHangUpPollMs);
    }
}

int RasEntryList(char* buffer, std::size_t size) {
    const Bindings b = Bound();
    if (b.enum_entries == nullptr || buffer == nullptr || size == 0) return -1;
    buffer[0] = '\0';
    std::vector<RASENTRYNAMEA> entries;
    if (Entries(b, &entries) != 0) return -1;
    std::size_t used = 0;
    int written = 0;
    for (const RASENTRYNAMEA& e : entries) {
        const std::string name = Name(e.szEntryName, sizeof e.szEntryName);
        const std::size_t need = name.size() + (written > 0 ? 1 : 0);
        // Equality also stops, keeping a byte for the NUL: with size 8, "abc" and "def" fill
        // "abc|def" and its NUL exactly, while size 7 holds only "abc". The first name that does
        // not fit ends the list, even if a later one is shorter.
        if (used + need >= size) break;
        if (written > 0) buffer[used++] = '|';
        std::memcpy(buffer + used, name.data(), name.size());
        used += name.size();
        buffer[used] = '\0';
        ++written;
    }
    return written;
}

int RasConnState(HRASCONN conn) {
    const Bindings b = Bound();
    if (b.status == nullptr) return -1;
    RASCONNSTATUSA status{};
    status.dwSize = sizeof status;
    // A query the module refuses looks the same to the caller as an unbound module.
    if (b.status(conn, &status) != 0) return -1;
    return status.rasconnstate;
}

void RasStateText(int state, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return;
    const char* text = " ";
    for (const StateText& s : kStateTexts) {
        if (s.state == state) text = s.text;
    }
    const std::size_t n = std::strlen(text);
    // With size 5 four characters are kept; with size 1 the result is an empty string.
    const std::size_t keep = n < size - 1 ? n : size - 1;
    std::memcpy(buffer, text, keep);
    buffer[keep] = '\0';
}

int RasNameCheck(const char* name, int mode) {
    const Bindings b = Bound();
    if (b.module == 0 || name == nullptr) return -1;
    if (mode == 1) {
        std::vector<RASCONNA> connections;
        if (Connections(b, &connections) != 0) return 1;
        for (const RASCONNA& c : connections) {
            // A case-sensitive substring match: "Off" finds an active "Office" here, but not in
            // mode 2, which compares whole names.
            if (Name(c.szEntryName, sizeof c.szEntryName).find(name) != std::string::npos) return 0;
        }
        return 1;
    }
    if (mode == 2) {
        std::vector<RASENTRYNAMEA> entries;
        if (Entries(b, &entries) != 0) return -1;
        for (const RASENTRYNAMEA& e : entries) {
            if (Name(e.szEntryName, sizeof e.szEntryName) == name) return 0;
        }
        return 1;
    }
    return 0;
}
