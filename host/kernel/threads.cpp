/*
 * Runs start routines on detached POSIX threads and represents each thread as a kernel object that
 * handles can wait on. Start makes the object, adds its handle and passes a StartBlock to
 * Trampoline, which runs the routine and then publishes the exit code under the kernel lock.
 * ExitThread on such a thread throws a ThreadExitRequest that Trampoline catches, so a normal
 * return and an early exit share one ending.
 */
#include "host/kernel/threads.h"

#include "host/kernel/kernel_object.h"
#include "host/kernel/last_error.h"
#include "host/kernel/thread_state.h"

#include <pthread.h>

#include <memory>
#include <new>

namespace host {
namespace {

class ThreadObject : public KernelObject {
  public:
    ThreadObject() : KernelObject(ObjectKind::kThread) {}
    // The waiting thread's id is ignored: an ended thread is signalled for everyone, and `ended`
    // is never set back.
    bool IsSignalledFor(DWORD) const override { return ended; }
    bool ended = false;              // kernel lock
    DWORD exit_code = STILL_ACTIVE;  // kernel lock
};

struct ThreadExitRequest {
    DWORD code;
};

struct StartBlock {
    std::shared_ptr<ThreadObject> object;
    DWORD id;
    LPTHREAD_START_ROUTINE start;
    unsigned (*start_crt)(void*);
    void* param;
};

thread_local bool t_started_here = false;

void* Trampoline(void* raw) {
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(raw));
    // The id must be adopted before the first CurrentThreadState call, so that the thread goes by
    // the id its creator was given.
    AdoptThreadId(block->id);
    t_started_here = true;
    CurrentThreadState();
    DWORD code;
    try {
        code =
            block->start != nullptr ? block->start(block->param) : block->start_crt(block->param);
    } catch (const ThreadExitRequest& exit) {
        code = exit.code;
    }
    // Windows and timers go before the object is marked ended, so a waiter woken by the end finds
    // them already gone.
    EndCurrentThreadState();
    // Declared after `block`, so the lock is released before the block drops its reference to the
    // object.
    auto lock = LockKernel();
    block->object->exit_code = code;
    block->object->ended = true;
    WakeWaiters(*block->object);
    return nullptr;
}

HANDLE Start(std::size_t stack_size, LPTHREAD_START_ROUTINE start, unsigned (*start_crt)(void*),
             void* param, DWORD flags, DWORD* thread_id) {
    if ((start == nullptr && start_crt == nullptr) || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::unique_ptr<StartBlock> block;
    try {
        block = std::make_unique<StartBlock>(StartBlock{
            std::make_shared<ThreadObject>(), AllocateThreadId(), start, start_crt, param});
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    HANDLE handle = AddHandle(block->object);
    if (handle == 0) return 0;
    // Copied now, because once pthread_create succeeds the new thread may run to its end and free
    // the block before this function goes on.
    DWORD id = block->id;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0) pthread_attr_setstacksize(&attr, stack_size);  // ignored when too small
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, Trampoline, block.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        CloseHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    block.release();  // the thread owns it now
    if (thread_id != nullptr) *thread_id = id;
    return handle;
}

}  // namespace
}  // namespace host

HANDLE CreateThread(void*, std::size_t stack_size, LPTHREAD_START_ROUTINE start, void* param,
                    DWORD flags, DWORD* thread_id) {
    return host::Start(stack_size, start, nullptr, param, flags, thread_id);
}

std::uintptr_t _beginthreadex(void*, unsigned stack_size, unsigned (*start)(void*), void* arg,
                              unsigned flags, unsigned* thread_id) {
    DWORD id = 0;
    HANDLE h = host::Start(stack_size, nullptr, start, arg, flags, &id);
    if (h != 0 && thread_id != nullptr) *thread_id = id;
    return h;
}

void _endthreadex(unsigned exit_code) {
    ExitThread(exit_code);
}

DWORD GetCurrentThreadId() {
    return host::CurrentThreadState().id;
}

void ExitThread(DWORD exit_code) {
    // Code between here and Trampoline must let this exception pass; a catch-all that swallows it
    // would keep the thread running.
    if (host::t_started_here) throw host::ThreadExitRequest{exit_code};
    host::EndCurrentThreadState();
    pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code) {
    auto lock = host::LockKernel();
    auto t = host::ResolveHandleAsLocked<host::ThreadObject>(thread, host::ObjectKind::kThread);
    if (!t) return FALSE;
    if (exit_code != nullptr) *exit_code = t->exit_code;
    return TRUE;
}
