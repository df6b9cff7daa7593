// Converting a planned set of logs with a pool of workers, each taking whole files in order
// (see dataset_worker.hpp), while the calling thread reports their outcomes in the order of the
// jobs through a bounded window (see dataset_window.hpp).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/atomic_output.hpp"
#include "cli/dataset_plan.hpp"
#include "cli/report.hpp"
#include "paifu/base/system_calls.hpp"

namespace paifu::cli {

// Starts a thread running `body`; throws std::system_error, as std::jthread does, when the
// system gives none (too many processes, too little address space for its stack).
using ThreadStarter = std::jthread (*)(std::function<void()> body);
std::jthread start_thread(std::function<void()> body);

struct RunSettings {
  std::size_t workers = 1;
  bool gzip = false;  // compress the outputs
  int gzip_level = 6;
  bool skip_existing = false;  // an existing output is complete: leave it, count the log skipped
  bool fail_fast = false;      // start no log after the first failure
  bool progress = false;       // keep a progress line updated
  bool summary = true;         // end with the summary line
  // Each worker reads, converts and writes in three threads: worth it when cores are spare.
  bool pipelined = false;
  WriteSettings write;
  // Receives each failure as a JSON line (see failure_record), in the order of the logs.
  std::function<void(std::string_view)> record_failure;
  // The run goes on with the threads it gets: at worst the calling thread converts every log.
  ThreadStarter start_thread = &cli::start_thread;
};

struct RunResult {
  Tally tally;
  std::size_t total = 0;
  double seconds = 0;
  int stop_signal = 0;  // the signal that stopped the run, or 0
};

// Receives every message of the run (failure lines, progress redraws, the summary).
using ReportSink = std::function<void(std::string_view)>;

RunResult run_dataset(const std::vector<Job>& jobs, const RunSettings& settings, const ReportSink& report,
                      const SystemCalls& sys = real_system_calls());

// 128 + the signal when stopped by one, 1 when any log failed or was not started, else 0.
int exit_status(const RunResult& result);

}  // namespace paifu::cli
