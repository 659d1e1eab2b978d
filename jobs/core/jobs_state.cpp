/*
 * Makes a Runtime's job words on first use and closes a held child handle when they go.
 */
#include "jobs/core/jobs_state.h"

#include <memory>

#include "host/kernel/kernel_object.h"

JobsState::~JobsState() {
    if (child != 0) CloseHandle(child);
}

JobsState& Js() {
    Runtime& rt = Rt();
    if (!rt.jobs) rt.jobs = std::make_unique<JobsState>();
    return static_cast<JobsState&>(*rt.jobs);
}
