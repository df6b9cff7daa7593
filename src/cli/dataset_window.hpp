// The dataset run's window: the jobs handed to workers, at most a window of them beyond the last
// one reported, so memory stays bounded by the logs in flight whatever the dataset's size; and
// their outcomes reported in the order of the jobs (failure lines, the progress line, the
// summary), so the messages are the same whatever the number of workers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "cli/dataset_plan.hpp"
#include "cli/dataset_run.hpp"
#include "cli/failure.hpp"
#include "cli/interrupt.hpp"

namespace paifu::cli {

// How one log ended.
struct Outcome {
  // Abandoned: taken, but the run stopped (fail-fast, or a signal) before it was converted or
  // written; it counts as not started.
  enum class Kind { Converted, Failed, Skipped, Abandoned } kind = Kind::Converted;
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;
  std::optional<Failure> failure;
  SkipReason skip = SkipReason::Existing;

  static Outcome converted(std::uint64_t bytes_in, std::uint64_t bytes_out) {
    return {Kind::Converted, bytes_in, bytes_out, {}};
  }
  static Outcome failed(Failure failure, std::uint64_t bytes_in = 0) {
    return {Kind::Failed, bytes_in, 0, std::move(failure)};
  }
  static Outcome skipped(SkipReason reason = SkipReason::Existing) { return {Kind::Skipped, 0, 0, {}, reason}; }
  static Outcome abandoned() { return {Kind::Abandoned, 0, 0, {}}; }
};

class ReportWindow {
 public:
  using Clock = std::chrono::steady_clock;
  // The reporting thread wakes this often (to redraw the progress line and notice signals), or
  // sooner when a worker has a failure to report, ends, or fills half of the window.
  static constexpr auto kWakeInterval = std::chrono::milliseconds(100);

  ReportWindow(const std::vector<Job>& jobs, const RunSettings& settings, const ReportSink& report);

  // The workers' side.

  // Takes the next job, unless the run stops or all are taken. While the window is full, waits,
  // calling `before_waiting` first (without the lock): the outcome awaited may be queued.
  template <class BeforeWaiting>
  std::optional<std::size_t> take_job(BeforeWaiting before_waiting) {
    std::unique_lock lock(mutex_);
    if (window_full()) {
      lock.unlock();
      before_waiting();
      lock.lock();
    }
    while (window_full()) room_.wait_for(lock, kWakeInterval);
    if (stopping() || next_ >= jobs_.size()) return std::nullopt;
    return next_++;
  }

  // Hands in the outcome of job `index`: every job taken gets exactly one.
  void deliver(std::size_t index, Outcome outcome);

  // A log read and waiting for its conversion; once the run stops, such a log is not converted.
  void read_waits(bool waits) { reads_waiting_.fetch_add(waits ? 1 : std::size_t(-1), std::memory_order_relaxed); }

  // A fail-fast run starts no log after its first failure: a job taken but not yet converted or
  // written when an earlier one fails is abandoned, as if it had not been started.
  bool abandoned(std::size_t index) const { return index > first_failure_.load(std::memory_order_relaxed); }
  // A stopped run lets the logs being converted or written finish, and converts no more: those
  // already read count as not started.
  bool abandoned_before_conversion(std::size_t index) const { return abandoned(index) || stop_signal() != 0; }

  // Workers about to run, and each one that ended (or was never started).
  void workers_starting(std::size_t count);
  void workers_ended(std::size_t count = 1);

  // The reporter's side (one thread).

  // Records the outcomes ready, waiting for some first when `wait`; true once all are recorded.
  bool report_ready(bool wait);
  // Reports every outcome, in order, until the workers have all ended.
  void report_in_order();
  void draw_progress(bool now);
  // The result, after the note of threads the system refused and the summary.
  RunResult finish(std::size_t threads_refused, int refusal_error);

 private:
  bool stopped_for_failure() const { return first_failure_ != kNoFailure; }
  bool stopping() const { return stopped_for_failure() || stop_signal() != 0; }
  bool window_full() const { return !stopping() && next_ < jobs_.size() && next_ >= reported_ + window(); }
  std::size_t window() const;
  void wake_reporter();
  bool collect(std::vector<std::pair<std::size_t, Outcome>>& ready, bool wait);
  void find_lost_outcomes();
  std::size_t in_flight() const;
  void record(const Job& job, const Outcome& outcome);
  void report_failure(const Job& job, const Failure& failure);

  const std::vector<Job>& jobs_;
  const RunSettings& settings_;
  const ReportSink& report_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point last_draw_{};
  RunResult result_;

  std::mutex mutex_;
  std::condition_variable room_;      // a job may be taken
  std::condition_variable finished_;  // the reporter has something to do: see wake_reporter
  bool wake_ = false;
  std::size_t next_ = 0;      // the next job to take
  std::size_t reported_ = 0;  // jobs before this one are reported
  std::size_t active_ = 0;    // workers still running
  static constexpr std::size_t kNoFailure = SIZE_MAX;
  // The first job that failed in a fail-fast run, which then stops; set under the lock.
  std::atomic<std::size_t> first_failure_ = kNoFailure;
  std::map<std::size_t, Outcome> done_;
  std::vector<std::size_t> lost_;               // logs whose outcome could not be kept, memory having run out
  std::atomic<std::size_t> reads_waiting_ = 0;  // logs read, their conversion not begun
  bool stop_announced_ = false;                 // under the lock
  std::size_t in_flight_at_stop_ = 0;
  std::vector<std::pair<std::size_t, Outcome>> ready_;  // the reporter's
};

}  // namespace paifu::cli
