// One owner for a kernel handle the worker opens: closed when the owner goes.
#pragma once

#include <utility>

#include "host/base/win_types.h"
#include "host/kernel/kernel_object.h"

namespace worker {

class OwnedHandle {
  public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, 0);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }
    // Closes the handle held, if any, and holds `handle` instead.
    void Reset(HANDLE handle = 0) {
        if (handle_ != 0) CloseHandle(handle_);
        handle_ = handle;
    }

  private:
    HANDLE handle_ = 0;
};

}  // namespace worker
