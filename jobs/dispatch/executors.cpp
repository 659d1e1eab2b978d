#include "jobs/dispatch/executors.h"

#include "runtime/core/runtime_state.h"
#include "runtime/hooks/hook.h"

namespace {

// Each executor, once built in jobs/, takes its row here.
ExecutorFunction g_executors[static_cast<std::size_t>(Executor::kCount)] = {};

}  // namespace

ExecutorFunction* JobExecutors() {
    return g_executors;
}

void JobRun(Executor e, int argument) {
    const ExecutorFunction f = g_executors[static_cast<std::size_t>(e)];
    if (f == nullptr) return RtSetError(kErrNotAvailable);
    f(argument);
}
