/*
 * Keeps the clipboard's blocks by format, together with the id of the thread that has it open,
 * under one mutex. Calls that empty, fill or read it go through OpenByMe, which checks the opener
 * and leaves the mutex held for the caller's work. A block belongs to the map once stored and is
 * freed when replaced or emptied.
 */
#include "host/display/clipboard.h"

#include "host/kernel/last_error.h"
#include "host/kernel/threads.h"

#include <map>
#include <mutex>

namespace host {
namespace {

struct Clipboard {
    std::mutex mutex;
    DWORD opener = 0;  // thread id, 0 when closed
    std::map<UINT, HGLOBAL> blocks;
};

Clipboard& Board() {
    static auto* board = new Clipboard;
    return *board;
}

// The lock, when the calling thread has the clipboard open.
bool OpenByMe(std::unique_lock<std::mutex>& lock) {
    // Filled in before the check, so the opener cannot change between the check and the caller's
    // work. The mutex is not recursive: callers must not hold it already.
    lock = std::unique_lock<std::mutex>(Board().mutex);
    if (Board().opener != GetCurrentThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return false;
    }
    return true;
}

}  // namespace
}  // namespace host

BOOL OpenClipboard(HWND) {
    std::lock_guard<std::mutex> lock(host::Board().mutex);
    const DWORD me = GetCurrentThreadId();
    // The same thread may open it again; nothing is counted, so one CloseClipboard ends it.
    if (host::Board().opener != 0 && host::Board().opener != me) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    host::Board().opener = me;
    return TRUE;
}

BOOL CloseClipboard() {
    std::unique_lock<std::mutex> lock;
    if (!host::OpenByMe(lock)) return FALSE;
    host::Board().opener = 0;
    return TRUE;
}

BOOL EmptyClipboard() {
    std::unique_lock<std::mutex> lock;
    if (!host::OpenByMe(lock)) return FALSE;
    for (auto& [format, block] : host::Board().blocks)
        GlobalFree(block);
    host::Board().blocks.clear();
    return TRUE;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL block) {
    // A size of 0 alone does not condemn the handle; it is refused only if locking fails too.
    if (GlobalSize(block) == 0 && GlobalLock(block) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::unique_lock<std::mutex> lock;
    if (!host::OpenByMe(lock)) return 0;
    auto& blocks = host::Board().blocks;
    auto it = blocks.find(format);
    // Putting the same block again must not free it, or the map would keep a dead handle.
    if (it != blocks.end() && it->second != block) GlobalFree(it->second);
    blocks[format] = block;
    return block;
}

HGLOBAL GetClipboardData(UINT format) {
    std::unique_lock<std::mutex> lock;
    if (!host::OpenByMe(lock)) return 0;
    auto it = host::Board().blocks.find(format);
    return it == host::Board().blocks.end() ? 0 : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    std::lock_guard<std::mutex> lock(host::Board().mutex);
    return host::Board().blocks.count(format) != 0 ? TRUE : FALSE;
}
