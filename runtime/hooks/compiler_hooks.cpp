#include "runtime/hooks/compiler_hooks.h"

#include "platform/text_windows/text_windows.h"

// Constant-initialized, so ready before any dynamic initializer runs.
constinit CompilerHooks CompilerCalls;

int CompilerHooks::StandInSaveAreaBytes(const TwnWindow* window) {
    return window != nullptr ? static_cast<int>(TwnSaveAreaBytes(*window)) : 0;
}
