// What the statements of jobs/ask/ share.
#pragma once

#include <cstdint>

// The variable record `v` stands for: a record without data (word 1 0)
// names it in its word 2; the chain followed a bounded number of steps.
std::int32_t AskHolderOf(std::int32_t v);
