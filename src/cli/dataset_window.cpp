#include "cli/dataset_window.hpp"

#include <algorithm>
#include <new>
#include <string>

namespace paifu::cli {
namespace {

// Jobs a worker may run ahead of the last one reported: room for a tenth of a second of fast
// logs, a few hundred kilobytes of outcomes at most.
constexpr std::size_t kWindowPerWorker = 1024;

double seconds_since(ReportWindow::Clock::time_point start) {
  return std::chrono::duration<double>(ReportWindow::Clock::now() - start).count();
}

}  // namespace

ReportWindow::ReportWindow(const std::vector<Job>& jobs, const RunSettings& settings, const ReportSink& report)
    : jobs_(jobs), settings_(settings), report_(report) {
  // Room for every outcome the workers may hand in while memory is short (see deliver).
  lost_.reserve(window());
  ready_.reserve(window());
}

std::size_t ReportWindow::window() const { return kWindowPerWorker * settings_.workers; }

void ReportWindow::deliver(std::size_t index, Outcome outcome) {
  const std::lock_guard lock(mutex_);
  const bool failure = outcome.kind == Outcome::Kind::Failed;
  if (failure && settings_.fail_fast) first_failure_ = std::min<std::size_t>(first_failure_, index);
  try {
    done_.emplace(index, std::move(outcome));
  } catch (const std::bad_alloc&) {
    lost_.push_back(index);  // its room was reserved: the reporter fails the log for want of memory
    wake_reporter();
    return;
  }
  // Waking the reporter for every log would cost more than some conversions.
  if (failure || done_.size() >= window() / 2) wake_reporter();
}

void ReportWindow::workers_starting(std::size_t count) {
  const std::lock_guard lock(mutex_);
  active_ += count;
}

void ReportWindow::workers_ended(std::size_t count) {
  const std::lock_guard lock(mutex_);
  active_ -= count;
  wake_reporter();
}

// Under the lock.
void ReportWindow::wake_reporter() {
  wake_ = true;
  finished_.notify_one();
}

// The outcomes that follow the last reported one without a gap; true once every worker ended.
bool ReportWindow::collect(std::vector<std::pair<std::size_t, Outcome>>& ready, bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) finished_.wait_for(lock, kWakeInterval, [&] { return wake_ || active_ == 0; });
  wake_ = false;
  if (active_ == 0) find_lost_outcomes();
  for (;; ++reported_) {
    if (const auto it = done_.begin(); it != done_.end() && it->first == reported_) {
      ready.emplace_back(it->first, std::move(it->second));
      done_.erase(it);
    } else if (const auto lost = std::find(lost_.begin(), lost_.end(), reported_); lost != lost_.end()) {
      lost_.erase(lost);
      ready.emplace_back(reported_, Outcome::failed(Failure{"MemoryError", "out of memory"}));
    } else {
      break;
    }
  }
  room_.notify_all();
  if (stop_signal() != 0 && !stop_announced_) {
    stop_announced_ = true;
    in_flight_at_stop_ = in_flight();
  }
  return active_ == 0 && done_.empty();
}

// Once every worker has ended, a log taken without an outcome (its worker ran out of memory)
// failed for want of memory. Under the lock.
void ReportWindow::find_lost_outcomes() {
  for (std::size_t index = reported_; index < next_ && done_.size() + lost_.size() < next_ - reported_; ++index) {
    if (!done_.contains(index) && std::find(lost_.begin(), lost_.end(), index) == lost_.end()) lost_.push_back(index);
  }
}

// Logs taken and not finished, less those read and not yet converted (they will not be).
// Under the lock.
std::size_t ReportWindow::in_flight() const {
  const std::size_t unfinished = next_ - reported_ - done_.size() - lost_.size();
  const std::size_t waiting = reads_waiting_.load(std::memory_order_relaxed);
  return unfinished > waiting ? unfinished - waiting : 0;
}

bool ReportWindow::report_ready(bool wait) {
  ready_.clear();
  const bool announce = !stop_announced_;
  const bool all_done = collect(ready_, wait);
  if (announce && stop_announced_) {
    if (settings_.progress) report_("\r\033[K");
    report_(stopping_line(stop_signal(), in_flight_at_stop_));
    last_draw_ = {};
  }
  for (auto& [index, outcome] : ready_) record(jobs_[index], outcome);
  draw_progress(all_done);
  return all_done;
}

void ReportWindow::report_in_order() {
  draw_progress(true);
  while (!report_ready(true)) {
  }
  if (settings_.progress) report_("\r\033[K");
}

void ReportWindow::record(const Job& job, const Outcome& outcome) {
  Tally& tally = result_.tally;
  tally.bytes_in += outcome.bytes_in;
  tally.bytes_out += outcome.bytes_out;
  switch (outcome.kind) {
    case Outcome::Kind::Converted: ++tally.converted; break;
    case Outcome::Kind::Skipped:
      ++tally.skipped;
      ++tally.skipped_by[static_cast<std::size_t>(outcome.skip)];
      break;
    case Outcome::Kind::Abandoned: break;
    case Outcome::Kind::Failed:
      ++tally.failed;
      report_failure(job, *outcome.failure);
      last_draw_ = {};  // the line was cleared: redraw it now
      break;
  }
}

void ReportWindow::report_failure(const Job& job, const Failure& failure) {
  try {
    if (settings_.progress) report_("\r\033[K");
    report_(failure_line(job.input, failure));
    if (settings_.record_failure) settings_.record_failure(failure_record(job.input, failure));
  } catch (const std::bad_alloc&) {
    // Counted all the same; the line is lost. The reporter must go on: workers wait for it.
  }
}

void ReportWindow::draw_progress(bool now) {
  if (!settings_.progress) return;
  const auto time = Clock::now();
  if (!now && time - last_draw_ < kWakeInterval) return;
  last_draw_ = time;
  std::string line = "\r";  // built in steps: "\r" + string trips a false -Wrestrict in g++ 12
  line += progress_line(result_.tally.done(), jobs_.size(), seconds_since(start_));
  line += "\033[K";
  report_(line);
}

RunResult ReportWindow::finish(std::size_t threads_refused, int refusal_error) {
  result_.total = jobs_.size();
  result_.seconds = seconds_since(start_);
  result_.stop_signal = stop_signal();
  if (threads_refused > 0) report_(fewer_threads_line(threads_refused, refusal_error));
  if (settings_.summary) report_(summary_line(result_.tally, result_.total, result_.seconds, result_.stop_signal));
  return result_;
}

}  // namespace paifu::cli
