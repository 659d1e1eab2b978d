/*
 * Lays out and opens the session's text windows, and keeps the cells a window covers so that they
 * can be put back. The main and status windows live in the workspace state, where an all-zero main
 * or default record means not set. rt.out.window is a pointer, set here to the main window when it
 * is null, so writes through it then change that record. Window variables keep their record, save
 * area and saved flag by way of the symbol table, and their positions are checked before use.
 */
#include "compiler/session/windows.h"

#include <cstring>

#include "compiler/core/compile_state.h"
#include "compiler/session/workspace.h"
#include "platform/console/console.h"
#include "platform/text_windows/text_windows.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/session/session.h"

namespace {

constexpr int kWindowRecord = 2;
constexpr int kWindowSaveArea = 3;
constexpr int kWindowSaved = 4;
constexpr int kStatusBorder = 4;
constexpr std::uint32_t kRecordBytes = sizeof(TwnWindow);

bool IsZero(const TwnWindow& w) {
    static constexpr TwnWindow kNone{};
    return std::memcmp(&w, &kNone, sizeof w) == 0;
}

// The whole text screen in attribute 7.
TwnWindow TextScreen() {
    TwnWindow w{};
    w.right = static_cast<std::uint8_t>(SessLive().text_last_column);
    w.bottom = static_cast<std::uint8_t>(SessLive().text_last_row);
    w.attribute = 7;
    return w;
}

// The window record of a window variable, in the symbol table.
std::uint8_t* WindowRecord(std::uint32_t symbol) {
    Runtime& rt = Rt();
    const std::int32_t at = SymWord(symbol, kWindowRecord);
    // An error already pending on entry also gives nullptr, so the callers then do nothing.
    if (rt.error != 0) return nullptr;
    std::uint8_t* p =
        at > 0 ? rt.arena.At(rt.symbols.Offset(static_cast<std::uint32_t>(at), 3), kRecordBytes)
               : nullptr;
    if (p == nullptr) RtSetError(kErrBadAddress);
    return p;
}

// Its save area for `window`; nullptr when it has none (error 529 when it
// names words outside the symbol table).
std::uint8_t* SaveArea(std::uint32_t symbol, const TwnWindow& window) {
    Runtime& rt = Rt();
    const std::int32_t at = SymWord(symbol, kWindowSaveArea);
    if (at == 0 || rt.error != 0) return nullptr;
    // The size follows from the window's record, rounded up to words: 3 x 1 cells without a border
    // are 6 bytes, so 2 words.
    const auto words = static_cast<std::uint32_t>(CpSaveAreaBytes(&window) + 3) / 4;
    std::uint8_t* p =
        at > 0 ? rt.arena.At(rt.symbols.Offset(static_cast<std::uint32_t>(at), words), words * 4)
               : nullptr;
    if (p == nullptr) RtSetError(kErrBadAddress);
    return p;
}

}  // namespace

int CpSaveAreaBytes(const TwnWindow* window) {
    return window != nullptr ? static_cast<int>(TwnSaveAreaBytes(*window)) : 0;
}

void CpSaveMainScreen(int op) {
    Runtime& rt = Rt();
    WorkspaceState& ws = Cs().ws;
    // The block: the main window's record, then the cells under it.
    if (op == 0) {
        // A block already held keeps the earlier screen; saving again would lose track of it.
        if (ws.screen_block != 0) return;
        const auto cells = static_cast<std::uint32_t>(CpSaveAreaBytes(&ws.main_window));
        const std::uint32_t block = WsAlloc(cells + kRecordBytes);
        std::uint8_t* p = block != 0 ? rt.arena.At(block, cells + kRecordBytes) : nullptr;
        if (p == nullptr) return;
        std::memcpy(p, &ws.main_window, kRecordBytes);
        TwnSaveUnder(ws.main_window, p + kRecordBytes);
        // Set last, so a failed allocation leaves nothing recorded to restore.
        ws.screen_block = block;
        return;
    }
    if (ws.screen_block == 0) return;
    TwnWindow saved{};
    if (const std::uint8_t* r = rt.arena.At(ws.screen_block, kRecordBytes)) {
        std::memcpy(&saved, r, kRecordBytes);
        // Sized by the record in the block, as the main window may have changed since the save.
        const auto cells = static_cast<std::uint32_t>(CpSaveAreaBytes(&saved));
        if (const std::uint8_t* p = rt.arena.At(ws.screen_block, kRecordBytes + cells)) {
            TwnRestoreUnder(saved, p + kRecordBytes);
            ws.main_window = saved;
        }
    }
    // Freed even when the block could not be read, so that a later save can take a new one.
    WsRelease(ws.screen_block);
    ws.screen_block = 0;
}

void CpLayoutWindows() {
    Runtime& rt = Rt();
    WorkspaceState& ws = Cs().ws;
    if (IsZero(ws.main_window))
        ws.main_window = IsZero(ws.default_window) ? TextScreen() : ws.default_window;
    // One line would leave no row inside the status area: with a last row of 24 the main window
    // would end at 23 and the area start at 25. With 2 the main window ends at 22 and the area is
    // row 24.
    if (ws.status_lines == 1) ws.status_lines = 2;
    const int bottom = SessLive().text_last_row;
    // Counted from the screen's last row and not from the window's present bottom, so repeated
    // calls do not shrink the window further.
    const int main_bottom = bottom - ws.status_lines;
    if (main_bottom < ws.main_window.top) return;
    ws.main_window.bottom = static_cast<std::uint8_t>(main_bottom);
    if (rt.out.window == nullptr) rt.out.window = &ws.main_window;
    TwnOpen(ws.main_window);
    if (ws.status_lines > 0) {
        ws.status_window = ws.main_window;
        ws.status_window.top = static_cast<std::uint8_t>(main_bottom + 2);
        ws.status_window.bottom = static_cast<std::uint8_t>(bottom);
        ws.status_window.border = kStatusBorder;
        TwnOpen(ws.status_window);
    }
}

void CpOpenCommandWindow() {
    Runtime& rt = Rt();
    if (rt.out.window != nullptr) return;
    WorkspaceState& ws = Cs().ws;
    if (IsZero(ws.main_window)) {
        ws.main_window = IsZero(ws.default_window) ? ConWindow : ws.default_window;
        ws.main_window.right = static_cast<std::uint8_t>(SessLive().text_last_column);
        ws.main_window.bottom = static_cast<std::uint8_t>(SessLive().text_last_row);
        // Leaves the last row to the prompt: a bottom of 24 becomes 23, and CpPromptLineWindow
        // then returns row 24.
        if (ws.main_window.bottom > ws.main_window.top) --ws.main_window.bottom;
    }
    rt.out.window = &ws.main_window;
    TwnOpen(ws.main_window);
}

TwnWindow CpPromptLineWindow() {
    const WorkspaceState& ws = Cs().ws;
    TwnWindow w = ws.main_window;
    if (w.bottom < SessLive().text_last_row) {
        w.top = w.bottom = static_cast<std::uint8_t>(w.bottom + 1);
        w.border = 0;
    }
    return w;
}

void CpRestoreDefaultWindow() {
    Runtime& rt = Rt();
    if (rt.out.window == nullptr) return;
    const WorkspaceState& ws = Cs().ws;
    TwnWindow w = ws.default_window;
    if (IsZero(w)) {
        w = TextScreen();
        // The fallback keeps the output window's attribute in place of TextScreen's 7.
        w.attribute = rt.out.window->attribute;
    }
    *rt.out.window = w;
}

void CpOpenWindowVar(std::uint32_t symbol, std::int32_t* rectangle) {
    std::uint8_t* record = WindowRecord(symbol);
    if (record == nullptr) return;
    TwnWindow w;
    std::memcpy(&w, record, kRecordBytes);
    std::uint8_t* save = SaveArea(symbol, w);
    if (Rt().error != 0) return;
    // Has to come before TwnOpen, while the screen still shows what lies under the window. The
    // flag keeps a second open from replacing those cells with the window's own.
    if (save != nullptr && SymWord(symbol, kWindowSaved) == 0) {
        TwnSaveUnder(w, save);
        SetSymWord(symbol, kWindowSaved, 1);
    }
    TwnOpen(w);
    // The record is stored back because opening sets the cursor in it.
    std::memcpy(record, &w, kRecordBytes);
    if (rectangle != nullptr) std::memcpy(rectangle, &w, kRecordBytes);
}

void CpCloseWindowVar(std::uint32_t symbol) {
    const std::uint8_t* record = WindowRecord(symbol);
    if (record == nullptr || SymWord(symbol, kWindowSaved) == 0) return;
    TwnWindow w;
    std::memcpy(&w, record, kRecordBytes);
    const std::uint8_t* save = SaveArea(symbol, w);
    if (save == nullptr) return;
    TwnRestoreUnder(w, save);
    // Cleared so that the next open saves the cells afresh.
    SetSymWord(symbol, kWindowSaved, 0);
}
