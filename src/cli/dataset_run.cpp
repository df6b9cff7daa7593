#include "cli/dataset_run.hpp"
#include "paifu/base/path_text.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

#include "cli/handoff.hpp"
#include "cli/interrupt.hpp"
#include "cli/log_reader.hpp"
#include "cli/stale_temporaries.hpp"

namespace paifu::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The reporting thread wakes this often (to redraw the progress line and notice signals), or
// sooner when a worker has a failure to report, ends, or fills half of the window.
constexpr auto kWakeInterval = std::chrono::milliseconds(100);
// Jobs a worker may run ahead of the last one reported: room for a tenth of a second of fast
// logs, a few hundred kilobytes of outcomes at most.
constexpr std::size_t kWindowPerWorker = 1024;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Outcome {
  // Abandoned: taken, but a fail-fast run stopped before it was converted or written; it counts
  // as not started.
  enum class Kind { Converted, Failed, Skipped, Abandoned } kind = Kind::Converted;
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;
  std::optional<Failure> failure;
};

Outcome failed(Failure failure, std::uint64_t bytes_in = 0) {
  return Outcome{Outcome::Kind::Failed, bytes_in, 0, std::move(failure)};
}

class Run {
 public:
  Run(const std::vector<Job>& jobs, const RunSettings& settings, const ReportSink& report, const SystemCalls& sys)
      : jobs_(jobs), settings_(settings), report_(report), sys_(sys) {}

  RunResult execute() {
    // Room for every outcome the workers may hand in while memory is short (see deliver).
    lost_.reserve(window());
    ready_.reserve(window());
    std::vector<std::jthread> threads = start_workers();
    if (threads.empty()) {
      work_here();  // not even one thread: this one converts, reporting as it goes
    } else {
      report_in_order();
    }
    threads.clear();  // joins
    result_.total = jobs_.size();
    result_.seconds = seconds_since(start_);
    result_.stop_signal = stop_signal();
    if (threads_refused_ > 0) report_(fewer_threads_line(threads_refused_, refusal_error_));
    if (settings_.summary) {
      report_(summary_line(result_.tally, result_.total, result_.seconds, result_.stop_signal));
    }
    return result_;
  }

  // Starts a thread, or counts it refused.
  template <class Body>
  std::optional<std::jthread> try_start(Body body) {
    try {
      return settings_.start_thread(std::function<void()>(std::move(body)));
    } catch (const std::system_error& error) {
      refuse_thread(error.code().value());
    } catch (const std::bad_alloc&) {
      refuse_thread(ENOMEM);
    }
    return std::nullopt;
  }

  // A log read and waiting for its conversion; once the run stops, such a log is not converted.
  void read_waits(bool waits) { reads_waiting_.fetch_add(waits ? 1 : std::size_t(-1), std::memory_order_relaxed); }

  const RunSettings& settings() const { return settings_; }
  const SystemCalls& system_calls() const { return sys_; }
  const Job& job(std::size_t index) const { return jobs_[index]; }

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
  void deliver(std::size_t index, Outcome outcome) {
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

  // A fail-fast run starts no log after its first failure: a job taken but not yet converted or
  // written when an earlier one fails is abandoned, as if it had not been started.
  bool abandoned(std::size_t index) const { return index > first_failure_.load(std::memory_order_relaxed); }
  // A stopped run lets the logs being converted or written finish, and converts no more: those
  // already read count as not started.
  bool abandoned_before_conversion(std::size_t index) const { return abandoned(index) || stop_signal() != 0; }

 private:
  bool stopped_for_failure() const { return first_failure_ != kNoFailure; }
  bool stopping() const { return stopped_for_failure() || stop_signal() != 0; }
  bool window_full() const { return !stopping() && next_ < jobs_.size() && next_ >= reported_ + window(); }

  void work(std::size_t index);

  std::size_t window() const { return kWindowPerWorker * settings_.workers; }

  // Under the lock.
  void wake_reporter() {
    wake_ = true;
    finished_.notify_one();
  }

  // The outcomes that follow the last reported one without a gap; true once every worker ended.
  bool collect(std::vector<std::pair<std::size_t, Outcome>>& ready, bool wait = true) {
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
        ready.emplace_back(reported_, failed(Failure{"MemoryError", "out of memory"}));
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
  void find_lost_outcomes() {
    for (std::size_t index = reported_; index < next_ && done_.size() + lost_.size() < next_ - reported_; ++index) {
      if (!done_.contains(index) && std::find(lost_.begin(), lost_.end(), index) == lost_.end()) lost_.push_back(index);
    }
  }

  // Logs taken and not finished, less those read and not yet converted (they will not be).
  // Under the lock.
  std::size_t in_flight() const {
    const std::size_t unfinished = next_ - reported_ - done_.size() - lost_.size();
    const std::size_t waiting = reads_waiting_.load(std::memory_order_relaxed);
    return unfinished > waiting ? unfinished - waiting : 0;
  }

  // Records the outcomes ready, waiting for some first when `wait`; true once all are recorded.
  bool report_ready(bool wait) {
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

  void report_in_order() {
    draw_progress(true);
    while (!report_ready(true)) {
    }
    if (settings_.progress) report_("\r\033[K");
  }

  // Runs one worker in this thread, recording outcomes between logs.
  void work_here();

  std::vector<std::jthread> start_workers();

  void refuse_thread(int error) {
    threads_refused_.fetch_add(1);
    refusal_error_.store(error);
  }

  void record(const Job& job, const Outcome& outcome) {
    Tally& tally = result_.tally;
    tally.bytes_in += outcome.bytes_in;
    tally.bytes_out += outcome.bytes_out;
    switch (outcome.kind) {
      case Outcome::Kind::Converted: ++tally.converted; break;
      case Outcome::Kind::Skipped: ++tally.skipped; break;
      case Outcome::Kind::Abandoned: break;
      case Outcome::Kind::Failed:
        ++tally.failed;
        report_failure(job, *outcome.failure);
        last_draw_ = {};  // the line was cleared: redraw it now
        break;
    }
  }

  void report_failure(const Job& job, const Failure& failure) {
    try {
      if (settings_.progress) report_("\r\033[K");
      report_(failure_line(job.input, failure));
      if (settings_.record_failure) settings_.record_failure(failure_record(job.input, failure));
    } catch (const std::bad_alloc&) {
      // Counted all the same; the line is lost. The reporter must go on: workers wait for it.
    }
  }

  void draw_progress(bool now) {
    if (!settings_.progress) return;
    const auto time = Clock::now();
    if (!now && time - last_draw_ < kWakeInterval) return;
    last_draw_ = time;
    std::string line = "\r";  // built in steps: "\r" + string trips a false -Wrestrict in g++ 12
    line += progress_line(result_.tally.done(), jobs_.size(), seconds_since(start_));
    line += "\033[K";
    report_(line);
  }

  const std::vector<Job>& jobs_;
  const RunSettings& settings_;
  const ReportSink& report_;
  const SystemCalls& sys_;
  const Clock::time_point start_ = Clock::now();
  // Seeds the temporaries' names: different for every run and worker.
  const std::uint64_t seed_ =
      static_cast<std::uint64_t>(start_.time_since_epoch().count()) ^ static_cast<std::uint64_t>(::getpid()) << 32;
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
  std::atomic<std::size_t> threads_refused_ = 0;
  std::atomic<int> refusal_error_ = 0;
};

// A log read and waiting to be converted.
struct ReadLog {
  std::size_t index;  // the job's
  std::string bytes;
};

// A log converted and waiting for its output to be written.
struct ConvertedLog {
  std::size_t index;
  conv::Lines lines;
  std::uint64_t bytes_in;
};

// An input buffer is kept for the next log unless it grew beyond real logs (tens of kilobytes).
bool worth_reusing(const std::string& buffer) { return buffer.capacity() <= std::size_t{1} << 20; }

// Batches of 64 logs (or a few megabytes), two batches at most in each queue.
constexpr HandoffLimits kInputLimits{64, std::size_t{1} << 20, 128, std::size_t{2} << 20};
constexpr HandoffLimits kOutputLimits{64, std::size_t{4} << 20, 128, std::size_t{8} << 20};

// One worker: reads a log, converts it and writes its output, with buffers and codecs reused
// from log to log. When the machine has cores to spare the three steps run in threads of their
// own, handing logs on in batches: on a memory file system reading a log and writing its output
// take the kernel nearly as long as the conversion, so the steps overlap well. A fault in any
// step fails that log alone; the run goes on.
class Worker {
 public:
  Worker(Run& run, std::size_t index, std::uint64_t seed)
      : run_(run),
        settings_(run.settings()),
        sys_(run.system_calls()),
        slot_(index),
        writer_(settings_.write, slot_, sys_, seed),
        output_codec_(settings_.gzip_level) {}

  // Each log through all three steps in turn, in this thread, calling `after_each` after each.
  template <class AfterEach = void (*)()>
  void run_in_turn(AfterEach after_each = [] {}) {
    std::string bytes;
    while (const auto index = run_.take_job(after_each)) {
      auto read = read_in_barrier(*index, std::move(bytes));
      if (read) {
        auto converted = convert_in_barrier(*read);
        if (worth_reusing(read->bytes)) bytes = std::move(read->bytes);
        if (converted) write_in_barrier(*converted);
      }
      after_each();
    }
  }

  // Reading, converting and writing in three threads, this one converting. The buffers go back
  // to the thread that made them: the input's to the reader, the lines to this thread.
  void run_pipelined() {
    Handoff<ReadLog> inputs(kInputLimits);
    Handoff<ConvertedLog> outputs(kOutputLimits);
    ReturnBin<std::string> spent_inputs;
    ReturnBin<conv::Lines> spent_lines;
    std::optional<std::jthread> writer = run_.try_start([&] {
      while (auto converted = outputs.take([] {})) {
        write_in_barrier(*converted);
        spent_lines.put(std::move(converted->lines));
      }
    });
    if (!writer) return run_in_turn();  // the system gives no more threads: the steps in turn
    std::optional<std::jthread> reader = run_.try_start([&] {
      std::vector<std::string> spare;
      // Waiting for the window, the reader flushes: the log awaited may be one it has queued.
      while (const auto index = run_.take_job([&] { inputs.flush(); })) {
        if (spare.empty()) spent_inputs.take_all(spare);
        std::string bytes;
        if (!spare.empty()) {
          bytes = std::move(spare.back());
          spare.pop_back();
        }
        if (auto read = read_in_barrier(*index, std::move(bytes))) {
          const std::size_t size = read->bytes.size();
          hand_on(inputs, std::move(*read), size);
        }
      }
      inputs.close();
    });
    if (!reader) {
      outputs.close();
      writer.reset();  // joins
      return run_in_turn();
    }
    std::vector<conv::Lines> lines_to_free;
    // Out of inputs for now, the converter flushes its outputs, so that none waits for long.
    while (auto read = inputs.take([&] { outputs.flush(); })) {
      auto converted = convert_in_barrier(*read);
      if (worth_reusing(read->bytes)) spent_inputs.put(std::move(read->bytes));
      if (converted) {
        const std::size_t bytes = converted->lines.text().size();
        hand_on(outputs, std::move(*converted), bytes);
      }
      spent_lines.take_all(lines_to_free);
    }
    outputs.close();
  }

 private:
  // Runs one step of log `index`, which gives what goes on to the next step or nothing; a fault
  // fails the log alone (and nothing goes on).
  template <class Step>
  auto in_barrier(std::size_t index, Step step) -> decltype(step()) {
    try {
      return step();
    } catch (...) {
      run_.deliver(index, failed(current_fault_failure()));
      return std::nullopt;
    }
  }

  // Handing a log on to the next step can fail too (out of memory, say).
  template <class Log>
  void hand_on(Handoff<Log>& next, Log log, std::size_t bytes) {
    const std::size_t index = log.index;
    const bool read = std::is_same_v<Log, ReadLog>;
    const auto given = in_barrier(index, [&] {
      next.give(std::move(log), bytes);
      return std::optional<bool>(true);
    });
    if (read && !given) run_.read_waits(false);
  }

  std::optional<ReadLog> read_in_barrier(std::size_t index, std::string buffer) {
    return in_barrier(index, [&] { return read_log(index, std::move(buffer)); });
  }

  std::optional<ConvertedLog> convert_in_barrier(ReadLog& read) {
    return in_barrier(read.index, [&] { return convert_log(read); });
  }

  void write_in_barrier(const ConvertedLog& converted) {
    in_barrier(converted.index, [&] { return done(converted.index, write_output(converted)); });
  }

  // The log's bytes (in `buffer`, for its room), or nothing when its outcome is known without
  // converting it.
  std::optional<ReadLog> read_log(std::size_t index, std::string buffer) {
    const Job& job = run_.job(index);
    if (job.failure) return done(index, failed(*job.failure));
    if (settings_.skip_existing && exists(job.output)) return done(index, Outcome{Outcome::Kind::Skipped, 0, 0, {}});
    ReadLog read{index, std::move(buffer)};
    if (auto bytes = LogReader::read(job.input, sys_, read.bytes); !bytes) {
      return done(index, failed(failure_of(bytes.error(), job)));
    }
    run_.read_waits(true);
    return read;
  }

  std::optional<ConvertedLog> convert_log(ReadLog& read) {
    run_.read_waits(false);
    if (run_.abandoned_before_conversion(read.index)) {
      return done(read.index, Outcome{Outcome::Kind::Abandoned, 0, 0, {}});
    }
    const Job& job = run_.job(read.index);
    const std::uint64_t bytes_in = read.bytes.size();
    auto lines = reader_.convert_bytes(job.input, read.bytes);
    if (!lines) return done(read.index, failed(failure_of(lines.error(), job), bytes_in));
    return ConvertedLog{read.index, std::move(*lines), bytes_in};
  }

  Outcome write_output(const ConvertedLog& converted) {
    if (run_.abandoned(converted.index)) return Outcome{Outcome::Kind::Abandoned, 0, 0, {}};
    const Job& job = run_.job(converted.index);
    const std::string_view bytes = encode_output(converted.lines);
    if (auto written = writer_.write(job.output, bytes); !written) {
      return failed(conversion_failure(written.error(), conv::FailurePaths{job.input, job.output}), converted.bytes_in);
    }
    return Outcome{Outcome::Kind::Converted, converted.bytes_in, bytes.size(), {}};
  }

  // The output, compressed when asked: written with one call.
  std::string_view encode_output(const conv::Lines& lines) {
    if (!settings_.gzip) return lines.text();
    output_codec_.compress(lines.text(), compressed_);
    return compressed_;
  }

  bool exists(const std::string& path) const {
    struct stat status {};
    return sys_.stat(path.c_str(), &status) == 0;
  }

  static Failure failure_of(const Error& error, const Job& job) {
    return conversion_failure(error, conv::FailurePaths{job.input, job.output}, LogReader::format_of(job.input));
  }

  // Delivers the outcome of a log that goes no further.
  std::nullopt_t done(std::size_t index, Outcome outcome) {
    run_.deliver(index, std::move(outcome));
    return std::nullopt;
  }

  Run& run_;
  const RunSettings& settings_;
  const SystemCalls& sys_;
  TemporarySlot slot_;
  AtomicWriter writer_;
  LogReader reader_;
  GzipCodec output_codec_;
  std::string compressed_;
};

void Run::work(std::size_t index) {
  try {
    Worker worker(*this, index, seed_ + index * 0x9E3779B97F4A7C15u);
    if (settings_.pipelined) {
      worker.run_pipelined();
    } else {
      worker.run_in_turn();
    }
  } catch (const std::bad_alloc&) {
    // No memory to set the worker up (each log's own steps have their barriers): the others
    // go on, or the run ends with the logs not started counted.
    refuse_thread(ENOMEM);
  }
  const std::lock_guard lock(mutex_);
  --active_;
  wake_reporter();
}

void Run::work_here() {
  {
    const std::lock_guard lock(mutex_);
    active_ = 1;
  }
  draw_progress(true);
  {
    Worker worker(*this, 0, seed_);
    worker.run_in_turn([this] { report_ready(false); });
  }
  {
    const std::lock_guard lock(mutex_);
    active_ = 0;
  }
  report_in_order();
}

std::vector<std::jthread> Run::start_workers() {
  const std::size_t workers = std::max<std::size_t>(1, std::min(settings_.workers, jobs_.size()));
  std::vector<std::jthread> threads;
  threads.reserve(workers);
  {
    const std::lock_guard lock(mutex_);
    active_ = workers;
  }
  {
    const StopSignalsBlocked only_this_thread_handles_them;
    for (std::size_t i = 0; i < workers; ++i) {
      auto thread = try_start([this, i] { work(i); });
      if (!thread) {
        threads_refused_ += workers - i - 1;  // not tried
        break;
      }
      threads.push_back(std::move(*thread));
    }
  }
  const std::lock_guard lock(mutex_);
  active_ -= workers - threads.size();
  return threads;
}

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
