// Removing the temporaries a killed run (kill -9, a power loss) left beside its outputs.
#pragma once

#include <cstddef>
#include <vector>

#include "cli/dataset_plan.hpp"
#include "paifu/base/system_calls.hpp"

namespace paifu::cli {

// Removes, from the folders the jobs' outputs go to, every file named as a temporary of one of
// those outputs (".NAME.tmp.XXXXXX") that no writer holds: a live temporary is locked while it
// is written, so one that can be locked at once was left by a run that died. Nothing else is
// touched. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::vector<Job>& jobs, const SystemCalls& sys);

}  // namespace paifu::cli
