// One worker of a dataset run: reads a log, converts it and writes its output, with buffers and
// codecs reused from log to log, handing each log's outcome to the run's window.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "cli/atomic_output.hpp"
#include "cli/dataset_run.hpp"
#include "cli/dataset_window.hpp"
#include "cli/handoff.hpp"
#include "cli/log_reader.hpp"
#include "paifu/base/gzip.hpp"
#include "paifu/base/system_calls.hpp"

namespace paifu::cli {

// Starts threads as the system gives them, counting those it refuses: the run goes on with
// fewer and says so before its summary.
class ThreadSupply {
 public:
  explicit ThreadSupply(ThreadStarter start) : start_(start) {}

  // A thread running `body`, or nothing (counted) when the system gives none.
  std::optional<std::jthread> try_start(std::function<void()> body);
  void refuse(int error, std::size_t count = 1) {
    refused_.fetch_add(count);
    error_.store(error);
  }
  std::size_t refused() const { return refused_.load(); }
  int error() const { return error_.load(); }

 private:
  ThreadStarter start_;
  std::atomic<std::size_t> refused_ = 0;
  std::atomic<int> error_ = 0;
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

// What one step of a log gives: the log, to go on to the next step, or the outcome that ends it.
template <class Next>
using Step = std::variant<Next, Outcome>;

// When the machine has cores to spare the three steps run in threads of their own, handing logs
// on in batches: on a memory file system reading a log and writing its output take the kernel
// nearly as long as the conversion, so the steps overlap well. A fault in any step fails that
// log alone; the run goes on.
class Worker {
 public:
  Worker(const std::vector<Job>& jobs, const RunSettings& settings, const SystemCalls& sys, ReportWindow& window,
         ThreadSupply& threads, std::size_t slot, std::uint64_t seed);

  // Each log through all three steps in turn, in this thread, calling `after_each` after each.
  void run_in_turn(const std::function<void()>& after_each = {});

  // Reading, converting and writing in three threads, this one converting. The buffers go back
  // to the thread that made them: the input's to the reader, the lines to this thread.
  void run_pipelined();

 private:
  Step<ReadLog> read_log(std::size_t index, std::string buffer);
  Step<ConvertedLog> convert_log(ReadLog& read);
  Step<ConvertedLog> convert_archive_game(ReadLog& read);
  Outcome write_output(const ConvertedLog& converted);

  template <class Result, class Body>
  Result in_barrier(Body body);
  Step<ReadLog> read_step(std::size_t index, std::string buffer);
  Step<ConvertedLog> convert_step(ReadLog& read);
  void write_step(const ConvertedLog& converted);
  template <class Next>
  Next* going_on(std::size_t index, Step<Next>& step);
  template <class Log>
  void hand_on(Handoff<Log>& next, Log log, std::size_t bytes);

  std::string_view encode_output(const conv::Lines& lines);
  bool exists(const std::string& path) const;

  const std::vector<Job>& jobs_;
  const RunSettings& settings_;
  const SystemCalls& sys_;
  ReportWindow& window_;
  ThreadSupply& threads_;
  TemporarySlot slot_;
  AtomicWriter writer_;
  LogReader reader_;
  GzipCodec output_codec_;
  std::string compressed_;
};

}  // namespace paifu::cli
