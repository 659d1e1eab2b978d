// The dial-up module "rasapi32.dll": dialling a phone-book entry, the
// entries and active connections, a connection's state, and hanging up,
// through the six functions the library exports, with its constants and
// records.
//
// This platform has no dial-up service of its own, so the module is absent
// (LoadLibrary fails) until a provider is registered behind it. A provider
// (a test's scripted one, or a platform's real one) only answers: the host
// hands out the connection handles, keeps which are live (a handle that was
// never given, or whose connection is gone, is refused), runs the enumeration
// protocol (a record buffer too small gives 603 and the size needed), and
// runs an asynchronous dial's progress on a thread of its own that calls the
// caller's progress function once per state, in order.
//
// Credentials pass through to the provider and nowhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/base/win_types.h"

namespace ras {

inline constexpr const char* kLibraryName = "rasapi32.dll";

using HRASCONN = std::uint32_t;  // a live connection's handle, never 0
using RASCONNSTATE = int;

// Connection states a dial passes through; the last one is one of these.
inline constexpr RASCONNSTATE RASCS_Connected = 8192;
inline constexpr RASCONNSTATE RASCS_Disconnected = 8193;

// The message a progress function of type 1 is called with.
inline constexpr UINT WM_RASDIALEVENT = 0xCCCD;

// Results of the functions (0 is success).
inline constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
inline constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
inline constexpr DWORD ERROR_INVALID_SIZE = 632;
inline constexpr DWORD ERROR_NO_CONNECTION = 668;
inline constexpr DWORD ERROR_DISCONNECTION = 628;  // a dial that ended in 8193

// Field sizes, each with room for a NUL.
inline constexpr int kMaxEntryName = 256;
inline constexpr int kMaxPhoneNumber = 128;
inline constexpr int kMaxUserName = 256;
inline constexpr int kMaxPassword = 256;
inline constexpr int kMaxDomain = 15;
inline constexpr int kMaxDeviceType = 16;
inline constexpr int kMaxDeviceName = 128;

struct RASDIALPARAMSA {
    DWORD dwSize;  // sizeof(RASDIALPARAMSA)
    char szEntryName[kMaxEntryName + 1];
    char szPhoneNumber[kMaxPhoneNumber + 1];
    char szCallbackNumber[kMaxPhoneNumber + 1];
    char szUserName[kMaxUserName + 1];
    char szPassword[kMaxPassword + 1];
    char szDomain[kMaxDomain + 1];
};

struct RASENTRYNAMEA {
    DWORD dwSize;  // sizeof(RASENTRYNAMEA) in the first record
    char szEntryName[kMaxEntryName + 1];
};

struct RASCONNA {
    DWORD dwSize;  // sizeof(RASCONNA) in the first record
    HRASCONN hrasconn;
    char szEntryName[kMaxEntryName + 1];    // at offset 8
    char szDeviceType[kMaxDeviceType + 1];  // as the connection's status gives it
    char szDeviceName[kMaxDeviceName + 1];
};

struct RASCONNSTATUSA {
    DWORD dwSize;  // sizeof(RASCONNSTATUSA)
    RASCONNSTATE rasconnstate;
    DWORD dwError;
    char szDeviceType[kMaxDeviceType + 1];
    char szDeviceName[kMaxDeviceName + 1];
};

// The records have the sizes of the module's version, which callers put in
// dwSize and the enumerations count in.
static_assert(sizeof(RASDIALPARAMSA) == 1052 && sizeof(RASENTRYNAMEA) == 264 &&
              sizeof(RASCONNA) == 412 && sizeof(RASCONNSTATUSA) == 160);

// The progress function of an asynchronous dial (notifier type 1).
using RASDIALFUNC1 = void (*)(HRASCONN conn, UINT message, RASCONNSTATE state, DWORD error,
                              DWORD extended_error);

// The module's six functions, by the names they are resolved under.
//
// RasDialA: dials params' entry. With notifier (type 1) it returns at once
// with *conn set, and the progress function is called from another thread
// for each state; without one it returns when the dial is over: 0 connected,
// else the error (*conn is then still live and is to be hung up). Other
// notifier types give 87.
using RasDialFn = DWORD (*)(const void* extensions, const char* phonebook,
                            const RASDIALPARAMSA* params, DWORD notifier_type, void* notifier,
                            HRASCONN* conn);
// RasEnumEntriesA / RasEnumConnectionsA: fill the records (the first one's
// dwSize must be the record size, else 632); 603 with *bytes the size
// needed when they do not all fit. *count is the number of records.
using RasEnumEntriesFn = DWORD (*)(const char* reserved, const char* phonebook,
                                   RASENTRYNAMEA* entries, DWORD* bytes, DWORD* count);
using RasEnumConnectionsFn = DWORD (*)(RASCONNA* connections, DWORD* bytes, DWORD* count);
// 6 (ERROR_INVALID_HANDLE) once the connection is gone.
using RasGetConnectStatusFn = DWORD (*)(HRASCONN conn, RASCONNSTATUSA* status);
using RasGetErrorStringFn = DWORD (*)(UINT error, char* buffer, DWORD size);
// Starts ending the connection; its status shows when it is gone.
using RasHangUpFn = DWORD (*)(HRASCONN conn);

}  // namespace ras

// What answers behind the module. Called from any thread, the dial's
// progress from the host's thread; the provider guards its own state.
class DialUpProvider {
  public:
    virtual ~DialUpProvider() = default;

    // Begins dialling `entry` as connection `conn`: 0, or an error
    // (ERROR_CANNOT_FIND_PHONEBOOK_ENTRY) when no dial begins.
    [[nodiscard]] virtual DWORD Dial(ras::HRASCONN conn, const std::string& entry,
                                     const std::string& user, const std::string& password) = 0;
    // Runs a begun dial on: the states it passes through, in order, ending
    // in RASCS_Connected or RASCS_Disconnected, each with its error (0).
    struct Step {
        ras::RASCONNSTATE state;
        DWORD error;
    };
    virtual std::vector<Step> Progress(ras::HRASCONN conn) = 0;
    // The phone book's entry names.
    virtual std::vector<std::string> Entries() = 0;
    // Whether the connection still exists, and its state.
    virtual bool Status(ras::HRASCONN conn, ras::RASCONNSTATE* state, DWORD* error) = 0;
    // Starts ending it: 0, or an error.
    [[nodiscard]] virtual DWORD HangUp(ras::HRASCONN conn) = 0;
};

// Puts `provider` behind "rasapi32.dll" (which then loads), or, with null,
// makes the module absent again. Either way first waits for the progress
// threads of dials in progress, and forgets the connections of the
// provider before.
void RegisterDialUpProvider(std::shared_ptr<DialUpProvider> provider);
