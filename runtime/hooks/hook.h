// A call of the runtime into a layer above it: the compiler and its command
// processor, the statement executors, the interface system. The runtime
// never declares a function of those layers; it calls through a Hook, into
// which the program installs the higher layer's function at start
// (apps/pelinar/main.cpp), one line per function.
//
// A hook nothing installed runs its stand-in when it has one (a plain
// answer that lets the runtime go on without that layer, such as "no such
// name"); without one it sets error 533 ("This statement is not available.")
// in the current runtime and gives a zero result: language code that needs
// a layer not there meets a clear error, never a crash.
#pragma once

#include "runtime/core/runtime_state.h"

inline constexpr int kErrNotAvailable = 533;

// Error 533 in the current runtime, if there is one: what a call of a layer
// not installed gives (a stand-in that answers with a failure of its own
// sets it too).
inline void HookNotAvailable() {
    if (RtCurrent() != nullptr) RtSetError(kErrNotAvailable);
}

template <class Signature>
class Hook;

template <class R, class... A>
class Hook<R(A...)> {
  public:
    using Function = R (*)(A...);

    // Not installed: error 533 and a zero result.
    constexpr Hook() = default;
    // Not installed: the stand-in answers.
    constexpr explicit Hook(Function stand_in) : stand_in_(stand_in) {}

    // Installs the layer's function (nullptr: back to the stand-in).
    Hook& operator=(Function installed) {
        installed_ = installed;
        return *this;
    }
    bool installed() const { return installed_ != nullptr; }

    R operator()(A... args) const {
        if (installed_ != nullptr) return installed_(args...);
        if (stand_in_ != nullptr) return stand_in_(args...);
        HookNotAvailable();
        return R();
    }

  private:
    Function installed_ = nullptr;
    Function stand_in_ = nullptr;
};
