/*
 * Builds the worker's window and its class menu, and routes each message that reaches the window.
 * Executive messages are handed on first; the rest drive the search start, visibility, painting,
 * menu commands and shutdown. Creation posts a start message to the window itself, so the search
 * begins only when the message loop runs. Closing destroys the window, and destruction ends that
 * loop. Menu fetches run synchronously here, so the window handles no messages while the network
 * is waited for. The input dialog passes its texts between caller and dialog procedure through one
 * per-thread record.
 */
#include "worker/worker_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "foundation/net/http_date.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/message_box.h"
#include "host/display/caret.h"
#include "host/display/device_context.h"
#include "host/display/focus.h"
#include "host/display/menus.h"
#include "host/display/paint.h"
#include "host/display/text.h"
#include "host/display/window_layout.h"
#include "host/display/windows.h"
#include "host/draw/gdi_objects.h"
#include "host/files/environment.h"
#include "search/spec/settings.h"
#include "worker/executive.h"
#include "worker/messages.h"
#include "worker/search_engines_manager.h"
#include "worker/worker_state.h"

namespace worker {

namespace {

constexpr int kWindowX = 50;
constexpr int kWindowY = 50;
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 150;

// The input dialog's controls.
constexpr int kInputEditId = 101;
constexpr int kInputPromptId = 110;
// The title, prompt and default sizes count characters kept, with no place taken for a NUL,
// because Cut returns a std::string. kInputTextSize differs: it is the size of a char buffer and
// includes the NUL.
constexpr std::size_t kInputTitleSize = 128;
constexpr std::size_t kInputPromptSize = 1024;
constexpr std::size_t kInputDefaultSize = 256;
constexpr std::size_t kInputTextSize = 1024;  // 1023 characters and the NUL

constexpr const char* kUrlPrompt =
    "Please enter the URL for the Web page you want retrieved.\n"
    "You need not type the \"http://\" part, for example: 127.0.0.1:8080/index.html\n";

// The whole response goes to the log as it came: header, category, date,
// time and thread; the body untouched.
constexpr std::uint32_t kResponseHeader =
    kLogHeaderDate | kLogHeaderTime | kLogHeaderThread | kLogHeaderCategory;

// TrawlixWndProc asks this before its own switch, so a message listed here never reaches a case
// there. VT_START_SEARCH is absent because the window procedure handles it itself.
bool IsExecutiveMessage(UINT msg) {
    switch (msg) {
        case VT_INT_STARTING_SEARCH:
        case VT_MICROSEARCH_COMPLETE:
        case VT_QUERY_JOB_COMPLETE:
        case VT_WATCH_FOR_IDLENESS:
        case VT_PROGRESS_REQ:
        case VT_CANCEL_SEARCH:
        case VT_TERMINATE:
        case VT_ENOUGH_QUERIES:
            return true;
        default:
            return false;
    }
}

// Registers the class menu "TRAWLIX". False when a menu cannot be made.
bool RegisterTrawlixMenu() {
    struct Item {
        int id;  // 0: a separator
        const char* text;
    };
    const Item file_items[] = {{kCmdAbout, "&About Trawlix..."},
                               {0, nullptr},
                               {kCmdLogOff, "Log File &Off"},
                               {kCmdLogOn, "&Log File On"},
                               {kCmdLogPages, "Log Pages On"},
                               {0, nullptr},
                               {kCmdExit, "E&xit"}};
    const Item test_items[] = {{kCmdStartSearch, "&Start Search"},
                               {kCmdCancelSearch, "&Cancel Search"},
                               {kCmdEnoughQueries, "&Enough Query Results"},
                               {0, nullptr},
                               {kCmdTest1, "Test&1"},
                               {kCmdTest2, "Test&2"},
                               {0, nullptr},
                               {kCmdGetPage, "&Get A Page With Get"},
                               {kCmdPostPage, "Get A Page &With Post"},
                               {kCmdHeadPage, "Get A Page With &Head"}};
    const HMENU bar = CreateMenu();
    if (bar == 0) return false;
    // Builds one popup and hangs it on the bar. An item with id 0 becomes a separator, so 0 cannot
    // serve as a command id.
    auto add_popup = [bar](const char* title, const Item* items, std::size_t count) {
        const HMENU popup = CreatePopupMenu();
        if (popup == 0) return false;
        for (std::size_t i = 0; i < count; ++i)
            AppendMenu(popup, items[i].id == 0 ? MF_SEPARATOR : MF_STRING,
                       static_cast<UINT_PTR>(items[i].id), items[i].text);
        // Once attached, the popup belongs to the bar and is destroyed with it. One that could not
        // be attached has no owner and must be destroyed here.
        if (!AppendMenu(bar, MF_POPUP, popup, title)) {
            DestroyMenu(popup);
            return false;
        }
        return true;
    };
    // The && chain stops at the first failure, so the bar is registered only when both popups are
    // on it.
    const bool made = add_popup("&File", file_items, std::size(file_items)) &&
                      add_popup("&Test", test_items, std::size(test_items)) &&
                      host::RegisterMenuResource(kTrawlixClassName, bar);
    // Reached on success and failure alike, so the bar and the popups attached to it are released
    // either way.
    DestroyMenu(bar);
    return made;
}

// BeginPaint and EndPaint must stay paired: they mark the area as painted, and without them the
// window would keep receiving WM_PAINT. DT_VCENTER takes effect only together with DT_SINGLELINE.
void PaintStatus(HWND hwnd) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    if (dc == 0) return;
    RECT client;
    GetClientRect(hwnd, &client);
    const std::string status = GetStatusText();
    DrawText(dc, status.c_str(), static_cast<int>(status.size()), &client,
             DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    EndPaint(hwnd, &ps);
}

void IgnoreProgress(int, const char*, void*) {}

// Fetches url on this thread and logs the whole response; a failed fetch
// logs nothing.
void FetchAndLog(const std::string& url, const std::string& proxy, int method,
                 std::time_t if_modified_since) {
    HttpRequest request;
    // The request holds plain pointers into url and proxy, so both strings must outlive the
    // ReqWebPageEx call. The callers' strings do, as the fetch finishes before this function
    // returns.
    request.url = url.c_str();
    request.proxy = proxy.empty() ? nullptr : proxy.c_str();
    if (!proxy.empty()) request.extra_headers = GetProxyAuthorization();
    request.method = method;
    request.if_modified_since = if_modified_since;
    request.accept = "text/*";
    request.accept_language = "en";
    request.user_agent = "Pelinar/1.00";
    HttpSettings settings;
    const int timeout = search::GetNetworkTimeoutSetting();
    // A negative setting becomes 0 here, so a negative timeout is never passed on.
    settings.recv_timeout = std::max(timeout, 0);
    settings.send_timeout = std::max(timeout, 0);
    settings.recv_buffer = 32768;
    settings.send_buffer = 2048;
    // Persistence counts attempts in total, retries only those after the first: 3 gives 2 retries,
    // while 1, 0 or a negative value gives none.
    settings.retries = std::max(GetPersistence() - 1, 0);
    HttpPage page;
    if (ReqWebPageEx(request, settings, &page.data, &page.length, &IgnoreProgress, nullptr) !=
            HTTP_PAGE_READ ||
        page.data == nullptr || page.length <= 0)
        return;
    // The last counted byte is left out of the log. The check above guarantees a length of at
    // least 1, so the subtraction cannot go below zero before the cast to an unsigned size.
    LogPost(nullptr, page.data, static_cast<std::size_t>(page.length - 1), kResponseHeader, 0,
            nullptr);
}

// An empty address means the port variable was rejected, which TestPageUrl has already logged, so
// this returns silently.
void FetchTestPage(const char* date) {
    const std::string url = TestPageUrl();
    if (url.empty()) return;
    std::time_t since = -1;
    // A date that cannot be read leaves since at -1: no date.
    (void)ParseSlashDate(date, &since);
    FetchAndLog(url, "", 0, since);
}

// Method numbers as the menu uses them: 0 is GET, 1 is HEAD, 2 is POST. Cancelling and pressing OK
// on an empty field both end here without a fetch. The final -1 means no If-Modified-Since date.
void FetchAskedFor(const char* title, int method, const std::string& proxy) {
    std::string url;
    if (InputBox(title, kUrlPrompt, "", &url) != 1 || url.empty()) return;
    FetchAndLog(url, proxy, method, -1);
}

// Commands that leave with return skip the repaint at the end; those that break, the fetches and
// unknown ids, have the whole client area drawn again.
void MenuCommand(HWND hwnd, int id) {
    switch (id) {
        case kCmdAbout:
            MessageBox(hwnd, "Trawlix - Internet Search Engine Processor", kTrawlixClassName,
                       MB_OK | MB_ICONINFORMATION);
            return;
        case kCmdLogOff:
            LogAllOff();
            WorkerLog(nullptr, "Logging turned off via menu.");
            return;
        case kCmdLogOn:
            // Logging is switched on before the line is written, so that the line reporting it
            // finds logging already on.
            LogAllOn();
            WorkerLog(nullptr, "Logging turned on via menu.");
            return;
        case kCmdLogPages:
            LogEnableCategory("WEB_PAGES");
            WorkerLog(nullptr, "Page logging turned on via menu.");
            return;
        case kCmdExit:
            // SendMessage runs the close at once, within this call, so the window is already
            // destroyed when it returns. Returning here keeps InvalidateRect from being given a
            // dead handle.
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            return;
        case kCmdStartSearch:
            StartSearch();
            return;
        case kCmdCancelSearch:
            TellExec(VT_CANCEL_SEARCH, 0, 0);
            return;
        case kCmdEnoughQueries:
            TellExec(VT_ENOUGH_QUERIES, 0, 0);
            return;
        case kCmdTest1:
            FetchTestPage("12/09/1996");
            break;
        case kCmdTest2:
            FetchTestPage("12/11/1996");
            break;
        case kCmdGetPage:
            FetchAskedFor("Get A Web Page With GET", 0, GetProxyAddress());
            break;
        case kCmdPostPage:
            FetchAskedFor("Get A Web Page With Post", 2, "");
            break;
        case kCmdHeadPage:
            FetchAskedFor("Get A Web Page With Head", 1, "");
            break;
        default:
            break;
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// What InputBox shows and what its operator typed, for the dialog procedure
// on the same thread.
struct InputBoxTexts {
    std::string title;
    std::string prompt;
    std::string default_text;
    std::string answer;
};
// One record per thread, overwritten by each InputBox call. A second InputBox opened on the same
// thread while one is showing would replace the first one's texts.
thread_local InputBoxTexts t_input;

// strnlen stops at size, so a longer text is cut rather than refused: a 200-character title with
// size 128 keeps its first 128. Null gives an empty string.
std::string Cut(const char* text, std::size_t size) {
    return text == nullptr ? std::string() : std::string(text, strnlen(text, size));
}

INT_PTR InputBoxProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SetWindowText(dialog, t_input.title.c_str());
        SetDlgItemText(dialog, kInputEditId, t_input.default_text.c_str());
        SetDlgItemText(dialog, kInputPromptId, t_input.prompt.c_str());
        // TRUE lets the dialog manager give the focus to the first control that can take it, here
        // the edit field.
        return TRUE;
    }
    if (msg != WM_COMMAND) return FALSE;
    // The edit field's own notifications also arrive as WM_COMMAND, with its id in the low word;
    // they fall to the default case.
    switch (LOWORD(wParam)) {
        case IDOK: {
            char text[kInputTextSize] = "";
            GetDlgItemText(dialog, kInputEditId, text, sizeof text);
            // Copied out before EndDialog, while the edit field still exists. Cancel does not
            // touch the answer, which InputBox cleared beforehand.
            t_input.answer = text;
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 2);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

HWND CreateMainWindow(HINSTANCE instance) {
    // The menu is registered before the class, which refers to it by name in lpszMenuName.
    if (!RegisterTrawlixMenu()) return 0;
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &TrawlixWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIcon(0, IDI_APPLICATION);
    wc.hIconSm = LoadIcon(0, IDI_APPLICATION);
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = kTrawlixClassName;
    wc.lpszClassName = kTrawlixClassName;
    if (RegisterClassEx(&wc) == 0) return 0;
    // WM_CREATE is handled inside this call, before the handle is returned and recorded. The start
    // message it posts waits in the queue, so StartSearch runs after SetOwnWindow and
    // TellClientWorkerWindow below.
    const HWND window =
        CreateWindow(kTrawlixClassName, kTrawlixClassName, WS_OVERLAPPEDWINDOW, kWindowX, kWindowY,
                     kWindowWidth, kWindowHeight, 0, 0, instance, nullptr);
    if (window == 0) {
        // Undoes the registration, so that a later attempt can register the same class name again.
        UnregisterClass(kTrawlixClassName, instance);
        return 0;
    }
    SetOwnWindow(window);
    TellClientWorkerWindow(window);
    ShowWindow(window, GetWorkerOption("RunVisible") ? SW_SHOWNORMAL : SW_HIDE);
    UpdateWindow(window);
    return window;
}

void DestroyMainWindowClass(HINSTANCE instance) {
    UnregisterClass(kTrawlixClassName, instance);
}

LRESULT TrawlixWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (IsExecutiveMessage(msg)) {
        ExecutiveHandleMessage(msg, wParam, lParam);
        // The Executive's handling does not decide the result: the sender gets whatever
        // DefWindowProc returns.
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
        case WM_CREATE:
            WorkerLog("WIN_MSGS", "WM_CREATE received");
            // Posted, not sent: a direct start would run while CreateWindow is still in progress
            // and no own window is recorded.
            PostMessage(hwnd, VT_START_SEARCH, 0, 0);
            break;
        case VT_START_SEARCH:
            // The option holds back only this automatic start; the menu's Start Search calls
            // StartSearch without asking it.
            if (!GetWorkerOption("PauseSearch")) StartSearch();
            break;
        case VT_SHOW_YOURSELF:
            WorkerLog("WIN_MSGS", "VT_SHOW_YOURSELF received");
            ShowWindow(hwnd, SW_SHOWNORMAL);
            break;
        case VT_HIDE_YOURSELF:
            WorkerLog("WIN_MSGS", "VT_HIDE_YOURSELF received");
            ShowWindow(hwnd, SW_HIDE);
            break;
        case WM_COMMAND:
            MenuCommand(hwnd, LOWORD(wParam));
            return 0;
        case WM_PAINT:
            PaintStatus(hwnd);
            return 0;
        case WM_QUERYENDSESSION:
            WorkerLog("WIN_MSGS", "WM_QUERYENDSESSION received.");
            // A nonzero answer lets the session end.
            return 1;
        case WM_CLOSE:
            WorkerLog("WIN_MSGS", "WM_CLOSE received.");
            // DestroyWindow delivers WM_DESTROY to this procedure before it returns, and that
            // posts the quit message. Returning directly keeps DefWindowProc from destroying the
            // window a second time.
            DestroyWindow(hwnd);
            return 1;
        case WM_DESTROY:
            WorkerLog("WIN_MSGS", "WM_DESTROY received.");
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

int InputBox(const char* title, const char* prompt, const char* default_text, std::string* text) {
    t_input.title = Cut(title, kInputTitleSize);
    t_input.prompt = Cut(prompt, kInputPromptSize);
    t_input.default_text = Cut(default_text, kInputDefaultSize);
    t_input.answer.clear();
    using Kind = host::DialogControl::Kind;
    host::DialogTemplate dialog;
    dialog.caption = "InputBox";
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    dialog.cx = 173;
    dialog.cy = 201;
    // The ids must match those InputBoxProc uses. "Prompt goes here:" is replaced by the real
    // prompt when the dialog is initialised.
    dialog.controls = {
        {Kind::kEdit, kInputEditId, 11, 153, 150, 12, "", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL},
        {Kind::kStatic, kInputPromptId, 11, 10, 150, 132, "Prompt goes here:", 0},
        {Kind::kButton, IDOK, 12, 177, 59, 14, "&OK", BS_DEFPUSHBUTTON | WS_TABSTOP},
        {Kind::kButton, IDCANCEL, 102, 177, 59, 14, "&Cancel", WS_TABSTOP}};
    const INT_PTR result =
        DialogBoxIndirectParam(0, &dialog, GetForegroundWindow(), &InputBoxProc, 0);
    // Only result 1, set by OK, counts. Cancel's 2 and a dialog that could not be shown both give
    // 0 and an empty text, so the caller's old string never survives.
    if (text != nullptr) *text = result == 1 ? t_input.answer : std::string();
    return result == 1 ? 1 : 0;
}

std::string TestPageUrl() {
    int port = 80;
    if (const std::optional<std::string> value = host::EnvironmentValue(kTestPagePortVariable)) {
        char* end = nullptr;
        const long parsed = std::strtol(value->c_str(), &end, 10);
        // The whole value must be a number: "8080" passes, "80a" stops at the 'a' and is refused,
        // and "70000" is out of range. A number too large for long is clamped by strtol and fails
        // the range check too. A variable set to nothing is refused, unlike an absent one, which
        // keeps port 80.
        if (value->empty() || *end != '\0' || parsed < 1 || parsed > 65535) {
            WorkerLog("ERROR",
                      MkLogSz("%s is not a port: %.64s", kTestPagePortVariable, value->c_str()));
            return "";
        }
        port = static_cast<int>(parsed);
    }
    return "http://127.0.0.1:" + std::to_string(port) + kTestPagePath;
}

}  // namespace worker
