// The platform's integer types, handle types and the constant values that
// cross a boundary or that the system's code tests. Handles are small
// integers into typed tables (never pointers), so that they fit the 32-bit
// words that messages, records and command lines carry.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using SHORT = std::int16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using WPARAM = std::uintptr_t;  // pointer-sized inside a process; 32 bits cross processes
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = WORD;

using HANDLE = std::uint32_t;  // kernel objects: events, semaphores, mutexes, threads, ...
using HWND =
    std::uint32_t;  // windows: (process id, slot) packed, positive, unique across processes
using HINSTANCE = std::uint32_t;
using HMODULE = std::uint32_t;
using HKEY = std::uint32_t;

// One of many true values: a BOOL is an int and any nonzero value counts, so test with IsTrue
// rather than == TRUE.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
// Handles made by HandleTable have bit 31 clear and cannot equal this value. It is not 0 either,
// so a null check does not catch it.
inline constexpr HANDLE INVALID_HANDLE_VALUE = 0xFFFFFFFFu;
// A marker for a wait without limit, not a count of milliseconds. Test for it before computing a
// deadline: added to a 32-bit tick of 1000 it wraps to 999.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Wait results.
inline constexpr DWORD WAIT_OBJECT_0 = 0;
// Both this and WAIT_OBJECT_0 are bases to which the index of the object is added: index 3 gives 3
// when signalled and 0x83 when a mutex was abandoned by its owner.
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// With indexes limited to 0..63 the signalled results end at 63 and the abandoned ones at 0xBF
// (191), so neither range reaches the other or WAIT_TIMEOUT.
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Process and thread exit codes.
inline constexpr DWORD STILL_ACTIVE = 259;

// Error codes (GetLastError).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
// May accompany success: on this platform, creating a named kernel object that exists gives a
// valid handle and sets this code, so a creator that must be the first has to test it as well.
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_MORE_DATA = 234;
// The normal end of an enumeration. It shares the number 259 with STILL_ACTIVE, so the source of
// the value tells them apart.
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;
inline constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;

// Window messages the system posts, sends or tests.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
// Ends a message loop by making GetMessage return 0; it belongs to the thread's queue and is not
// dispatched to a window procedure.
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ENDSESSION = 0x0016;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_NCCREATE = 0x0081;
// Comes after WM_DESTROY as the window's last message, so state kept per window can be released
// here but not earlier.
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
// wParam is a character here and a virtual key in WM_KEYDOWN, and the numbers overlap: 0x2E is '.'
// in this message but VK_DELETE in that one.
inline constexpr UINT WM_CHAR = 0x0102;
// Keys pressed while Alt is held arrive as this message, so a handler of WM_KEYDOWN alone does not
// see them.
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
// A second ascending run starts here; look in both runs before adding a message.
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
// This message asks and WM_ENDSESSION tells: the session may still go on after a yes, so final
// clean-up waits for WM_ENDSESSION with a nonzero wParam.
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
// Sent after the change, while WM_WINDOWPOSCHANGING comes before it and may still alter it.
// Default handling of this message produces WM_MOVE and WM_SIZE, so a window that swallows it gets
// neither.
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
// The data is lent for the length of the call: the receiver copies what it keeps, and the message
// must be sent, not posted.
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
inline constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_MENUCHAR = 0x0120;
// Takes the place of the second WM_LBUTTONDOWN, so a double click reads down, up, double click,
// up.
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
// Base for numbers private to a window class, up to 0x7FFF; WM_APP starts the application's own.
// WM_USER + 1 is 0x0401 and may mean different things to different classes.
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Virtual-key codes (wParam of the key messages). Letters and digits are
// their upper-case ASCII codes ('A'..'Z', '0'..'9').
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;  // Alt
inline constexpr UINT VK_CAPITAL = 0x14;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;  // Page Up
inline constexpr UINT VK_NEXT = 0x22;   // Page Down
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
// Function keys are consecutive, so key n is VK_F1 + n - 1: F5 is 0x74.
inline constexpr UINT VK_F1 = 0x70;
// The punctuation keys of a US keyboard.
inline constexpr UINT VK_OEM_1 = 0xBA;       // ; :
// Names the key, not the character: the code is 0xBB with or without Shift.
inline constexpr UINT VK_OEM_PLUS = 0xBB;    // = +
inline constexpr UINT VK_OEM_COMMA = 0xBC;   // , <
inline constexpr UINT VK_OEM_MINUS = 0xBD;   // - _
inline constexpr UINT VK_OEM_PERIOD = 0xBE;  // . >
inline constexpr UINT VK_OEM_2 = 0xBF;       // / ?
inline constexpr UINT VK_OEM_3 = 0xC0;       // ` ~
inline constexpr UINT VK_OEM_4 = 0xDB;       // [ {
inline constexpr UINT VK_OEM_5 = 0xDC;       // \ |
inline constexpr UINT VK_OEM_6 = 0xDD;       // ] }
inline constexpr UINT VK_OEM_7 = 0xDE;       // ' "

// WM_ACTIVATE states, WM_MOUSEACTIVATE answers, WM_SYSCOMMAND commands.
inline constexpr UINT WA_INACTIVE = 0;
inline constexpr UINT WA_ACTIVE = 1;
// Nonzero like WA_ACTIVE, so comparing with WA_INACTIVE covers both ways of being activated. The
// state is the low word of wParam.
inline constexpr UINT WA_CLICKACTIVE = 2;
inline constexpr LRESULT MA_ACTIVATE = 1;
inline constexpr LRESULT MA_ACTIVATEANDEAT = 2;
inline constexpr LRESULT MA_NOACTIVATE = 3;
inline constexpr LRESULT MA_NOACTIVATEANDEAT = 4;
// The system uses the low four bits of wParam itself, so mask with 0xFFF0 before comparing: 0xF063
// becomes 0xF060.
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_KEYMENU = 0xF100;
// Hit-test codes (the low word of WM_SETCURSOR's and WM_MOUSEACTIVATE's lParam).
inline constexpr int HTCLIENT = 1;
inline constexpr int HTCAPTION = 2;
// Mouse message key states (wParam).
inline constexpr WPARAM MK_LBUTTON = 0x0001;
// Bits that combine, so test with &: the left button with Shift held is 0x0005.
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
// WM_SIZE kinds.
inline constexpr WPARAM SIZE_RESTORED = 0;
// Alternatives, not bits: compare with ==.
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// TRUE/FALSE helpers for code that wants a bool.
inline constexpr bool IsTrue(BOOL b) {
    // Compares with FALSE so that 2 or -1 also counts as true.
    return b != FALSE;
}
