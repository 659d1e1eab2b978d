/*
 * Serves the RAS dial-up calls from a registered DialUpProvider, keeping its own list of live
 * connections. RegisterDialUpProvider publishes the functions as a built-in module, or withdraws
 * it when given null. A dial receives a handle, has the provider start, and then either waits for
 * the outcome on the caller's thread or reports each step to a callback from a new thread. The
 * shared state sits behind one mutex, which is not held during calls into the provider.
 */
#include "host/net/dial_up.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "host/files/modules.h"

namespace {

using namespace ras;

// Providers name no device; every connection is a modem's.
constexpr const char* kDeviceType = "modem";

// The mutex guards the other members.
struct DialUp {
    std::mutex mutex;
    std::shared_ptr<DialUpProvider> provider;
    std::map<HRASCONN, std::string> live;  // handle -> entry name
    HRASCONN last = 0;
    // Threads of asynchronous dials, each with its flag set when it is done.
    struct Progress {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // A std::thread must be joined before it is destroyed or the program terminates. Finished ones
    // are joined by a later asynchronous dial, the rest by RegisterDialUpProvider.
    std::vector<Progress> progress;
};

DialUp& State() {
    static auto* state = new DialUp;  // never destroyed: threads may outlive main's statics
    return *state;
}

std::shared_ptr<DialUpProvider> Provider() {
    // The returned copy keeps the provider alive for the caller even if another is registered
    // meanwhile.
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().provider;
}

// The provider, when `conn` is one of its live connections.
std::shared_ptr<DialUpProvider> ProviderOf(HRASCONN conn) {
    // Null stands both for an unknown handle and for no provider.
    std::lock_guard<std::mutex> lock(State().mutex);
    if (!State().live.contains(conn)) return nullptr;
    return State().provider;
}

void Forget(HRASCONN conn) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().live.erase(conn);
}

void CopyField(char* field, std::size_t size, const std::string& text) {
    // Cuts the text to leave room for the terminator: "abcdef" in a 5-byte field becomes "abcd".
    // The size must be at least 1, or size - 1 wraps.
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Clears a copy of a credential before its memory goes back.
void Wipe(std::string& secret) {
    // Volatile keeps the compiler from dropping writes to memory that is about to be freed.
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = '\0';
}

std::string Field(const char* field, std::size_t size) {
    // strnlen stops at the field's end, so a field filled to the last byte without a terminator is
    // still read within bounds.
    return std::string(field, strnlen(field, size));
}

DWORD DialA(const void*, const char*, const RASDIALPARAMSA* params, DWORD notifier_type,
            void* notifier, HRASCONN* conn) {
    // Cleared before the other checks, so a dial that is refused or does not start leaves no stale
    // handle with the caller.
    if (conn != nullptr) *conn = 0;
    if (params == nullptr || conn == nullptr || params->dwSize != sizeof(RASDIALPARAMSA))
        return ERROR_INVALID_PARAMETER;
    // Type 1, the RASDIALFUNC1 form, is the one callback type accepted. Without a callback the
    // type is ignored.
    if (notifier != nullptr && notifier_type != 1) return ERROR_INVALID_PARAMETER;
    const std::shared_ptr<DialUpProvider> provider = Provider();
    if (!provider) return ERROR_NO_CONNECTION;
    const std::string entry = Field(params->szEntryName, sizeof params->szEntryName);
    HRASCONN handle = 0;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // Handles run from 1 to 0x7FFFFFFE and then start again at 1, so 0 is not handed out.
        if (State().last >= 0x7FFFFFFEu) State().last = 0;
        handle = ++State().last;
        // Listed before the provider starts, so the handle is already known if it is used during
        // Dial. A failed start takes it out again.
        State().live[handle] = entry;
    }
    std::string user = Field(params->szUserName, sizeof params->szUserName);
    std::string password = Field(params->szPassword, sizeof params->szPassword);
    const DWORD began = provider->Dial(handle, entry, user, password);
    Wipe(password);
    if (began != 0) {
        Forget(handle);
        return began;
    }
    *conn = handle;
    if (notifier == nullptr) {
        // The last step decides. Connected gives 0; otherwise its error is returned, or
        // ERROR_DISCONNECTION when there are no steps or the error is 0. The handle stays listed
        // and set in *conn even on failure, so the caller can still hang it up.
        const std::vector<DialUpProvider::Step> steps = provider->Progress(handle);
        if (steps.empty() || steps.back().state != RASCS_Connected)
            return steps.empty() || steps.back().error == 0 ? ERROR_DISCONNECTION
                                                            : steps.back().error;
        return 0;
    }
    const auto notify = reinterpret_cast<RASDIALFUNC1>(notifier);
    // Shared by the thread and the progress list, so the flag outlives whichever lets go first.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::vector<DialUp::Progress> finished;
    std::lock_guard<std::mutex> lock(State().mutex);
    std::vector<DialUp::Progress>& running = State().progress;
    for (auto p = running.begin(); p != running.end();) {
        if (p->done->load()) {
            finished.push_back(std::move(*p));
            p = running.erase(p);
        } else {
            ++p;
        }
    }
    // The thread holds its own reference to the provider. *conn is already set, so the callback
    // can rely on it, but calls it makes that need the state's mutex wait until this function
    // returns.
    running.push_back({std::thread([provider, handle, notify, done] {
                           for (const DialUpProvider::Step& step : provider->Progress(handle))
                               notify(handle, WM_RASDIALEVENT, step.state, step.error, 0);
                           // Set after the last callback, so a joiner holding the mutex never
                           // waits for a callback that wants the same mutex.
                           done->store(true);
                       }),
                       done});
    for (DialUp::Progress& p : finished)
        p.thread.join();  // done: returns at once
    return 0;
}

// The enumeration protocol over `names` (with their handles, for
// connections): records of `Record` filled while they fit.
template <class Record, class Fill>
DWORD Enumerate(Record* records, DWORD* bytes, DWORD* count, std::size_t n, Fill fill) {
    if (bytes == nullptr || count == nullptr) return ERROR_INVALID_PARAMETER;
    // The first record's dwSize tells which layout the caller uses, so room for one record is
    // required even when n is 0.
    if (records == nullptr || *bytes < sizeof(Record) || records->dwSize != sizeof(Record))
        return ERROR_INVALID_SIZE;
    const DWORD needed = static_cast<DWORD>(n * sizeof(Record));
    *count = static_cast<DWORD>(n);
    // With three records and room for two, count becomes 3, bytes becomes the size of three, and
    // nothing is filled. The caller can then retry with a larger buffer.
    if (needed > *bytes) {
        *bytes = needed;
        return ERROR_BUFFER_TOO_SMALL;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Zeroing also clears dwSize and any field that fill leaves alone.
        std::memset(&records[i], 0, sizeof(Record));
        records[i].dwSize = sizeof(Record);
        fill(records[i], i);
    }
    *bytes = needed;
    return 0;
}

DWORD EnumEntriesA(const char*, const char*, RASENTRYNAMEA* entries, DWORD* bytes, DWORD* count) {
    const std::shared_ptr<DialUpProvider> provider = Provider();
    if (!provider) return ERROR_NO_CONNECTION;
    const std::vector<std::string> names = provider->Entries();
    return Enumerate(entries, bytes, count, names.size(), [&](RASENTRYNAMEA& r, std::size_t i) {
        CopyField(r.szEntryName, sizeof r.szEntryName, names[i]);
    });
}

DWORD EnumConnectionsA(RASCONNA* connections, DWORD* bytes, DWORD* count) {
    const std::shared_ptr<DialUpProvider> provider = Provider();
    if (!provider) return ERROR_NO_CONNECTION;
    // A copy is walked because Forget takes the mutex itself and erases from the original map.
    std::map<HRASCONN, std::string> live;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        live = State().live;
    }
    std::vector<std::pair<HRASCONN, std::string>> found;
    for (const auto& [conn, entry] : live) {
        RASCONNSTATE state = 0;
        DWORD error = 0;
        // Connections the provider no longer knows are dropped here and do not count towards the
        // result.
        if (provider->Status(conn, &state, &error))
            found.emplace_back(conn, entry);
        else
            Forget(conn);
    }
    return Enumerate(connections, bytes, count, found.size(), [&](RASCONNA& r, std::size_t i) {
        r.hrasconn = found[i].first;
        CopyField(r.szEntryName, sizeof r.szEntryName, found[i].second);
        CopyField(r.szDeviceType, sizeof r.szDeviceType, kDeviceType);
    });
}

DWORD GetConnectStatusA(HRASCONN conn, RASCONNSTATUSA* status) {
    if (status == nullptr || status->dwSize != sizeof(RASCONNSTATUSA)) return ERROR_INVALID_SIZE;
    const std::shared_ptr<DialUpProvider> provider = ProviderOf(conn);
    if (!provider) return ERROR_INVALID_HANDLE;
    RASCONNSTATE state = 0;
    DWORD error = 0;
    if (!provider->Status(conn, &state, &error)) {
        // Once forgotten, the handle fails at ProviderOf on later calls.
        Forget(conn);
        return ERROR_INVALID_HANDLE;
    }
    status->rasconnstate = state;
    status->dwError = error;
    CopyField(status->szDeviceType, sizeof status->szDeviceType, kDeviceType);
    CopyField(status->szDeviceName, sizeof status->szDeviceName, "");
    return 0;
}

DWORD GetErrorStringA(UINT error, char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return ERROR_INVALID_PARAMETER;
    const std::string text = "Dial-up error " + std::to_string(error) + ".";
    // Equality fails too, because the terminator needs a byte: error 680 makes 18 characters and
    // needs a buffer of 19.
    if (text.size() >= size) return ERROR_INSUFFICIENT_BUFFER;
    CopyField(buffer, size, text);
    return 0;
}

DWORD HangUpA(HRASCONN conn) {
    const std::shared_ptr<DialUpProvider> provider = ProviderOf(conn);
    if (!provider) return ERROR_INVALID_HANDLE;
    // The handle stays listed after a hang-up until the provider's Status disowns it.
    return provider->HangUp(conn);
}

}  // namespace

void RegisterDialUpProvider(std::shared_ptr<DialUpProvider> provider) {
    std::vector<DialUp::Progress> threads;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // Moved out under the mutex but joined without it, since a running callback may need the
        // mutex to finish. This must not be called from such a callback, whose thread would then
        // be joining itself.
        threads.swap(State().progress);
    }
    for (DialUp::Progress& p : threads)
        p.thread.join();
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().provider = provider;
        // Old handles belong to the previous provider and stop resolving. The counter is not
        // reset, so new handles do not begin by repeating old ones.
        State().live.clear();
    }
    if (!provider) {
        UnregisterBuiltinModule(kLibraryName);
        return;
    }
    RegisterBuiltinModule(kLibraryName,
                          {{"RasDialA", reinterpret_cast<FARPROC>(&DialA)},
                           {"RasEnumEntriesA", reinterpret_cast<FARPROC>(&EnumEntriesA)},
                           {"RasEnumConnectionsA", reinterpret_cast<FARPROC>(&EnumConnectionsA)},
                           {"RasGetConnectStatusA", reinterpret_cast<FARPROC>(&GetConnectStatusA)},
                           {"RasGetErrorStringA", reinterpret_cast<FARPROC>(&GetErrorStringA)},
                           {"RasHangUpA", reinterpret_cast<FARPROC>(&HangUpA)}});
}
