// The worker's log lines: every module writes through here, with the
// worker's header (category, date, time, thread).
#pragma once

namespace worker {

// Posts text to the log under category (null or "": the default category)
// with the worker's header (category, date, time, thread).
void WorkerLog(const char* category, const char* text);

}  // namespace worker
