// Dial-up connections through the host's dial-up module "rasapi32.dll",
// loaded by name when asked and bound all or nothing (six functions), so
// that everything here answers "no dial-up" on a machine without it: dial a
// phone-book entry (asynchronously, with each state posted to a window as
// message 0x8001 {wParam the connection, lParam the state}, or
// synchronously), hang up, list the entries, a connection's state and its
// text, and look a name up. Credentials are passed on and never logged.
//
// Connection states and their texts (RasStateText; any other state " "):
//
//   0-23       the dialling steps, from "The communication port is about to
//              be opened." to "A subentry has been disconnected."
//   4096-4099  the states of a dialling dialog
//   8192       "Successful connection."
//   8193       "Disconnection or failed connection."
#pragma once

#include <cstddef>

#include "host/base/win_types.h"
#include "host/net/dial_up.h"

// The message of a dial in progress: wParam the connection, lParam the state.
inline constexpr UINT kRasStateMessage = 0x8001;
// How long RasHangUpWait waits for a connection to go, and how often it asks.
inline constexpr int kRasHangUpLimitMs = 5000;
inline constexpr int kRasHangUpPollMs = 100;

// Loads the module and binds its six functions: the module's handle (the
// same one while loaded), or 0 with nothing bound when it or a function is
// missing.
[[nodiscard]] HMODULE LoadRasApi();
// Frees the module and clears the bindings.
void UnloadRasApi();

// Dials the phone-book entry with the user name and password. Mode 1
// returns at once, and the dial's states are posted to `window` from the
// module's thread as they come; mode 2 returns when the dial is over. The
// connection's handle; 0 when a text is empty or too long for its field,
// the mode is neither, the module is not bound, or the dial failed (a
// connection a failed dial left is hung up).
[[nodiscard]] ras::HRASCONN RasDialEntry(const char* entry, const char* user, const char* password,
                                         int mode, HWND window);
// The progress function of a mode 1 dial: posts 0x8001 (conn, state) to the
// window of the last mode 1 dial; the post's result.
BOOL RasDialNotify(ras::HRASCONN conn, UINT message, ras::RASCONNSTATE state, DWORD error,
                   DWORD extended_error);
// Hangs up, then asks for the connection's state every 100 ms until it is
// gone or 8193: 0. -1 when the module is not bound or the hang-up fails; -2
// when the connection is still there after `limit_ms`.
[[nodiscard]] int RasHangUpWait(ras::HRASCONN conn, int limit_ms = kRasHangUpLimitMs);
// The phone book's entry names joined by "|" into buffer (size bytes with
// the NUL), whole names only, as many as fit: the number written, or -1 when
// the module is not bound, the buffer has no room or the listing failed.
[[nodiscard]] int RasEntryList(char* buffer, std::size_t size);
// The connection's state, or -1.
int RasConnState(ras::HRASCONN conn);
// The state's text cut to size - 1 characters and a NUL (" " for a state
// not in the table); nothing when size is 0.
void RasStateText(int state, char* buffer, std::size_t size);
// Mode 1: an active connection whose entry name contains `name`; mode 2: a
// phone-book entry named exactly `name`. 0 found, 1 not found; -1 when the
// module is not bound or name is null; any other mode 0. A listing that
// fails gives 1 in mode 1, -1 in mode 2.
[[nodiscard]] int RasNameCheck(const char* name, int mode);
