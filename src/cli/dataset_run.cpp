#include "cli/dataset_run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

#include "cli/dataset_window.hpp"
#include "cli/dataset_worker.hpp"
#include "cli/interrupt.hpp"
#include "cli/stale_temporaries.hpp"

namespace paifu::cli {
namespace {

// A run: its workers convert the logs while this thread reports them through the window.
class Run {
 public:
  Run(const std::vector<Job>& jobs, const RunSettings& settings, const ReportSink& report, const SystemCalls& sys)
      : jobs_(jobs), settings_(settings), sys_(sys), window_(jobs, settings, report), threads_(settings.start_thread) {}

  RunResult execute() {
    std::vector<std::jthread> threads = start_workers();
    if (threads.empty()) {
      work_here();  // not even one thread: this one converts, reporting as it goes
    } else {
      window_.report_in_order();
    }
    threads.clear();  // joins
    return window_.finish(threads_.refused(), threads_.error());
  }

 private:
  Worker worker(std::size_t index) {
    return Worker(jobs_, settings_, sys_, window_, threads_, index, seed_ + index * 0x9E3779B97F4A7C15u);
  }

  // Worker `index`, in a thread of its own.
  void work(std::size_t index) {
    try {
      Worker one = worker(index);
      if (settings_.pipelined) {
        one.run_pipelined();
      } else {
        one.run_in_turn();
      }
    } catch (const std::bad_alloc&) {
      // No memory to set the worker up (each log's own steps have their barriers): the others
      // go on, or the run ends with the logs not started counted.
      threads_.refuse(ENOMEM);
    }
    window_.workers_ended();
  }

  // One worker in this thread, recording outcomes between logs.
  void work_here() {
    window_.workers_starting(1);
    window_.draw_progress(true);
    {
      Worker one = worker(0);
      one.run_in_turn([this] { window_.report_ready(false); });
    }
    window_.workers_ended();
    window_.report_in_order();
  }

  std::vector<std::jthread> start_workers() {
    const std::size_t workers = std::max<std::size_t>(1, std::min(settings_.workers, jobs_.size()));
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    window_.workers_starting(workers);
    {
      const StopSignalsBlocked only_this_thread_handles_them;
      for (std::size_t i = 0; i < workers; ++i) {
        auto thread = threads_.try_start([this, i] { work(i); });
        if (!thread) {
          threads_.refuse(threads_.error(), workers - i - 1);  // not tried
          break;
        }
        threads.push_back(std::move(*thread));
      }
    }
    window_.workers_ended(workers - threads.size());
    return threads;
  }

  const std::vector<Job>& jobs_;
  const RunSettings& settings_;
  const SystemCalls& sys_;
  ReportWindow window_;
  ThreadSupply threads_;
  // Seeds the temporaries' names: different for every run and worker.
  const std::uint64_t seed_ = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                              static_cast<std::uint64_t>(::getpid()) << 32;
};

}  // namespace

RunResult run_dataset(const std::vector<Job>& jobs, const RunSettings& settings, const ReportSink& report,
                      const SystemCalls& sys) {
  remove_stale_temporaries(jobs, sys);  // left by a run that was killed
  return Run(jobs, settings, report, sys).execute();
}

std::jthread start_thread(std::function<void()> body) { return std::jthread(std::move(body)); }

int exit_status(const RunResult& result) {
  if (result.stop_signal != 0) return 128 + result.stop_signal;
  return result.tally.failed > 0 || result.tally.done() < result.total ? 1 : 0;
}

}  // namespace paifu::cli
