#include "worker/worker_log.h"

#include <cstdint>
#include <cstring>

#include "foundation/log/logging.h"

namespace worker {

namespace {

// Header: category, date, time and thread; body as it is.
constexpr std::uint32_t kLogHeader = 15;
constexpr std::uint32_t kLogBody = 2;

}  // namespace

void WorkerLog(const char* category, const char* text) {
    if (text == nullptr) return;
    LogPost(nullptr, text, std::strlen(text), kLogHeader, kLogBody, category);
}

}  // namespace worker
