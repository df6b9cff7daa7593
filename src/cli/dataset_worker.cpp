#include "cli/dataset_worker.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/dataset_archive.hpp"
#include "paifu/base/bzip2.hpp"
#include "paifu/convert/convert_archive.hpp"

namespace paifu::cli {
namespace {

// An input buffer is kept for the next log unless it grew beyond real logs (tens of kilobytes).
bool worth_reusing(const std::string& buffer) { return buffer.capacity() <= std::size_t{1} << 20; }

// Batches of 64 logs (or a few megabytes), two batches at most in each queue.
constexpr HandoffLimits kInputLimits{64, std::size_t{1} << 20, 128, std::size_t{2} << 20};
constexpr HandoffLimits kOutputLimits{64, std::size_t{4} << 20, 128, std::size_t{8} << 20};

Failure failure_of(const Error& error, const Job& job) {
  const conv::LogFormat format = job.archive ? conv::LogFormat::Mjlog : LogReader::format_of(job.input);
  return conversion_failure(error, conv::FailurePaths{job.input, job.output}, format);
}

// An archive's game that failed: the texts of decompression are gzip's, and its content may
// be bzip2, or neither.
Failure archive_game_failure(const Error& error, const Job& job, std::string_view content) {
  Failure failure = failure_of(error, job);
  if (error.stage != Stage::Decode || has_gzip_magic(content)) return failure;
  if (!has_bzip2_magic(content)) return {failure.class_name, "failed to decompress log (neither bzip2 nor gzip)"};
  if (const std::size_t at = failure.message.find("gzip"); at != std::string::npos)
    failure.message.replace(at, 4, "bzip2");
  return failure;
}

// The game's id in an archive job's input, "ARCHIVE:GAMEID" (an id holds no colon).
std::string game_id_of(const Job& job) { return job.input.substr(job.input.rfind(':') + 1); }

}  // namespace

std::optional<std::jthread> ThreadSupply::try_start(std::function<void()> body) {
  try {
    return start_(std::move(body));
  } catch (const std::system_error& error) {
    refuse(error.code().value());
  } catch (const std::bad_alloc&) {
    refuse(ENOMEM);
  }
  return std::nullopt;
}

Worker::Worker(const std::vector<Job>& jobs, const RunSettings& settings, const SystemCalls& sys, ReportWindow& window,
               ThreadSupply& threads, std::size_t slot, std::uint64_t seed)
    : jobs_(jobs),
      settings_(settings),
      sys_(sys),
      window_(window),
      threads_(threads),
      slot_(slot),
      writer_(settings_.write, slot_, sys_, seed),
      output_codec_(settings_.gzip_level) {}

void Worker::run_in_turn(const std::function<void()>& after_each) {
  const auto between_logs = [&] {
    if (after_each) after_each();
  };
  std::string bytes;
  while (const auto index = window_.take_job(between_logs)) {
    Step<ReadLog> read = read_step(*index, std::move(bytes));
    if (ReadLog* log = going_on(*index, read)) {
      Step<ConvertedLog> converted = convert_step(*log);
      if (worth_reusing(log->bytes)) bytes = std::move(log->bytes);
      if (const ConvertedLog* lines = going_on(*index, converted)) write_step(*lines);
    }
    between_logs();
  }
}

void Worker::run_pipelined() {
  Handoff<ReadLog> inputs(kInputLimits);
  Handoff<ConvertedLog> outputs(kOutputLimits);
  ReturnBin<std::string> spent_inputs;
  ReturnBin<conv::Lines> spent_lines;
  std::optional<std::jthread> writer = threads_.try_start([&] {
    while (auto converted = outputs.take([] {})) {
      write_step(*converted);
      spent_lines.put(std::move(converted->lines));
    }
  });
  if (!writer) return run_in_turn();  // the system gives no more threads: the steps in turn
  std::optional<std::jthread> reader = threads_.try_start([&] {
    std::vector<std::string> spare;
    // Waiting for the window, the reader flushes: the log awaited may be one it has queued.
    while (const auto index = window_.take_job([&] { inputs.flush(); })) {
      if (spare.empty()) spent_inputs.take_all(spare);
      std::string bytes;
      if (!spare.empty()) {
        bytes = std::move(spare.back());
        spare.pop_back();
      }
      Step<ReadLog> read = read_step(*index, std::move(bytes));
      if (ReadLog* log = going_on(*index, read)) {
        const std::size_t size = log->bytes.size();
        hand_on(inputs, std::move(*log), size);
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
    Step<ConvertedLog> converted = convert_step(*read);
    if (worth_reusing(read->bytes)) spent_inputs.put(std::move(read->bytes));
    if (ConvertedLog* lines = going_on(read->index, converted)) {
      const std::size_t bytes = lines->lines.text().size();
      hand_on(outputs, std::move(*lines), bytes);
    }
    spent_lines.take_all(lines_to_free);
  }
  outputs.close();
}

// Runs one step of a log; a fault fails the log alone.
template <class Result, class Body>
Result Worker::in_barrier(Body body) {
  try {
    return body();
  } catch (...) {
    return Outcome::failed(current_fault_failure());
  }
}

Step<ReadLog> Worker::read_step(std::size_t index, std::string buffer) {
  return in_barrier<Step<ReadLog>>([&] { return read_log(index, std::move(buffer)); });
}

Step<ConvertedLog> Worker::convert_step(ReadLog& read) {
  return in_barrier<Step<ConvertedLog>>([&] { return convert_log(read); });
}

void Worker::write_step(const ConvertedLog& converted) {
  window_.deliver(converted.index, in_barrier<Outcome>([&] { return write_output(converted); }));
}

// What goes on to the next step; nothing once the step ended the log, its outcome handed in.
template <class Next>
Next* Worker::going_on(std::size_t index, Step<Next>& step) {
  if (Outcome* outcome = std::get_if<Outcome>(&step)) {
    window_.deliver(index, std::move(*outcome));
    return nullptr;
  }
  return &std::get<Next>(step);
}

// Handing a log on to the next step can fail too (out of memory, say).
template <class Log>
void Worker::hand_on(Handoff<Log>& next, Log log, std::size_t bytes) {
  const std::size_t index = log.index;
  try {
    next.give(std::move(log), bytes);
  } catch (...) {
    if (std::is_same_v<Log, ReadLog>) window_.read_waits(false);
    window_.deliver(index, Outcome::failed(current_fault_failure()));
  }
}

// The log's bytes (in `buffer`, for its room), or its outcome when known without converting it.
Step<ReadLog> Worker::read_log(std::size_t index, std::string buffer) {
  const Job& job = jobs_[index];
  if (job.failure) return Outcome::failed(*job.failure);
  if (job.skip) return Outcome::skipped(*job.skip);
  if (settings_.skip_existing && exists(job.output)) {
    if (job.archive) job.archive->forget(game_id_of(job));
    return Outcome::skipped();
  }
  ReadLog read{index, std::move(buffer)};
  if (auto bytes = job.archive ? job.archive->content(game_id_of(job), read.bytes)
                               : LogReader::read(job.input, sys_, read.bytes);
      !bytes) {
    return Outcome::failed(failure_of(bytes.error(), job));
  }
  window_.read_waits(true);
  return read;
}

Step<ConvertedLog> Worker::convert_log(ReadLog& read) {
  window_.read_waits(false);
  if (window_.abandoned_before_conversion(read.index)) return Outcome::abandoned();
  const Job& job = jobs_[read.index];
  const std::uint64_t bytes_in = read.bytes.size();
  if (job.archive) return convert_archive_game(read);
  auto lines = reader_.convert_bytes(job.input, read.bytes);
  if (!lines) return Outcome::failed(failure_of(lines.error(), job), bytes_in);
  return ConvertedLog{read.index, std::move(*lines), bytes_in};
}

Step<ConvertedLog> Worker::convert_archive_game(ReadLog& read) {
  const Job& job = jobs_[read.index];
  const std::uint64_t bytes_in = read.bytes.size();
  const std::string magic = read.bytes.substr(0, 4);  // the content is decompressed in place
  auto lines = reader_.convert_archive_content(read.bytes);
  if (lines) return ConvertedLog{read.index, std::move(*lines), bytes_in};
  if (conv::is_three_player_refusal(lines.error())) return Outcome::skipped(SkipReason::ThreePlayer);
  return Outcome::failed(archive_game_failure(lines.error(), job, magic), bytes_in);
}

Outcome Worker::write_output(const ConvertedLog& converted) {
  if (window_.abandoned(converted.index)) return Outcome::abandoned();
  const Job& job = jobs_[converted.index];
  const std::string_view bytes = encode_output(converted.lines);
  if (auto written = writer_.write(job.output, bytes); !written) {
    return Outcome::failed(conversion_failure(written.error(), conv::FailurePaths{job.input, job.output}),
                           converted.bytes_in);
  }
  return Outcome::converted(converted.bytes_in, bytes.size());
}

// The output, compressed when asked: written with one call.
std::string_view Worker::encode_output(const conv::Lines& lines) {
  if (!settings_.gzip) return lines.text();
  output_codec_.compress(lines.text(), compressed_);
  return compressed_;
}

bool Worker::exists(const std::string& path) const {
  struct stat status {};
  return sys_.stat(path.c_str(), &status) == 0;
}

}  // namespace paifu::cli
