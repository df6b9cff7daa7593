// paifu: converts Tenhou logs to mjai lines, one log to standard output or a file, or whole
// directories of logs to a directory of mjai files (see --help).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/dataset_archive.hpp"
#include "cli/dataset_plan.hpp"
#include "cli/dataset_run.hpp"
#include "cli/failure_file.hpp"
#include "cli/interrupt.hpp"
#include "cli/log_reader.hpp"
#include "cli/output_guard.hpp"
#include "paifu/base/output_file.hpp"
#include "paifu/base/path_text.hpp"
#include "paifu/base/system_calls.hpp"
#include "paifu/convert/convert.hpp"
#include "paifu/deliver/deliver.hpp"

namespace {

using namespace paifu;

void write_to_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int report_failure(const cli::Failure& failure) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(failure.class_name.size()), failure.class_name.data(),
               failure.message.c_str());
  return cli::kExitFailed;
}

// paifu LOG [OUTPUT]: the lines to standard output or to OUTPUT, a failure as "ClassName: message".
// LOG "-" is standard input.
int convert_one(const cli::Command& command) {
  const std::string& input = command.inputs[0];
  const SystemCalls& sys = real_system_calls();
  const bool from_standard_input = input == "-";
  struct stat status {};
  if (!from_standard_input && sys.stat(input.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "paifu: %s is a directory: converting a directory needs -o OUTDIR\n",
                 shown_path(input).c_str());
    return cli::kExitUsage;
  }
  if (!from_standard_input && cli::is_archive_file(input, sys)) {
    std::fprintf(stderr, "paifu: %s is a Tenhou archive: converting its games needs -o OUTDIR\n",
                 shown_path(input).c_str());
    return cli::kExitUsage;
  }
  const std::string output = command.inputs.size() == 2 ? command.inputs[1] : "-";
  if (const auto refusal = cli::refusal_to_write(input, output, sys)) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    return cli::kExitUsage;
  }
  const conv::FailurePaths paths{input, output};
  cli::LogReader reader;
  conv::LogFormat format = cli::LogReader::format_of(input);
  auto lines = from_standard_input ? reader.convert_standard_input(sys, format) : reader.convert(input, sys);
  if (!lines) return report_failure(cli::conversion_failure(lines.error(), paths, format));
  if (auto delivered = deliver::deliver_lines(*lines, output); !delivered) {
    return report_failure(cli::conversion_failure(delivered.error(), paths, format));
  }
  return cli::kExitConverted;
}

int report_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return cli::kExitFailed;
}

// Directories without a log in them: nothing to do is likely a mistake (a wrong folder).
int report_no_logs(const std::vector<std::string>& inputs) {
  std::string line = "paifu: no logs found in";
  for (const std::string& input : inputs) line += (&input == &inputs.front() ? " " : ", ") + shown_path(input);
  line += " (logs are " + cli::log_name_patterns() + ", each also as *.gz)";
  return report_line(line);
}

// paifu INPUT... -o OUTDIR
int convert_dataset(const cli::Command& command) {
  const SystemCalls& sys = real_system_calls();
  const std::string& output_dir = *command.output_dir;
  if (command.failures && cli::holds_log(*command.failures, sys)) {
    std::fprintf(stderr, "paifu: --failures %s holds a log: not written over\n", shown_path(*command.failures).c_str());
    return cli::kExitUsage;
  }
  if (!make_directories(output_dir, sys)) {
    const int error = errno;
    std::fprintf(stderr, "paifu: cannot create output directory %s: %s\n", shown_path(output_dir).c_str(),
                 cli::system_reason(error).c_str());
    return cli::kExitFailed;
  }
  cli::install_interrupt_handlers(command.jobs);  // before the walk, which can be long

  cli::RunSettings settings;
  settings.workers = command.jobs;
  settings.pipelined = command.jobs < std::thread::hardware_concurrency();
  settings.gzip = command.gzip;
  settings.gzip_level = command.gzip_level;
  settings.skip_existing = command.skip_existing;
  settings.fail_fast = command.fail_fast;
  settings.progress = !command.quiet && ::isatty(STDERR_FILENO) == 1;
  settings.summary = !command.quiet;
  settings.write = cli::WriteSettings{command.fsync};

  const auto jobs = cli::plan_jobs(command.inputs, output_dir, command.gzip, sys, command.filters);
  // An archive whose rows the filters all leave out is no mistake: the run converts nothing.
  const bool archive_given =
      std::ranges::any_of(command.inputs, [&](const std::string& input) { return cli::is_archive_file(input, sys); });
  if (jobs.empty() && cli::stop_signal() == 0 && !archive_given) return report_no_logs(command.inputs);
  std::optional<cli::FailureFile> failures;
  if (command.failures) {
    failures.emplace(*command.failures, real_system_calls());
    if (failures->failure()) return report_line(*failures->failure());
    settings.record_failure = [&](std::string_view line) { failures->write(line); };
  }
  const int status = cli::exit_status(cli::run_dataset(jobs, settings, write_to_stderr, sys));
  if (failures) {
    if (const auto failure = failures->finish()) return std::max(report_line(*failure), status);
  }
  return status;
}

int run_convert(int argc, const char* const* argv) {
  auto parsed = cli::parse_command_line(argc, argv, std::cout, std::cerr);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const cli::Command& command = std::get<cli::Command>(parsed);
  try {
    return command.output_dir ? convert_dataset(command) : convert_one(command);
  } catch (...) {
    // Outside any log's conversion (memory ran out while planning the run, say).
    const cli::Failure failure = cli::current_fault_failure();
    if (command.output_dir) std::fputs("paifu: ", stderr);
    return report_failure(failure);
  }
}

// `paifu NAME ARGS...` runs the subcommand NAME, given NAME ARGS... as its arguments; adding one
// is adding an entry.
struct Subcommand {
  cli::SubcommandSummary summary;
  int (*run)(int argc, const char* const* argv);
};
constexpr Subcommand kSubcommands[] = {
    {{"convert", "Tenhou logs to mjai lines: one log, or whole directories of them into a directory"}, run_convert},
};
// What `paifu ARGS...` runs when ARGS begins with no subcommand's name.
constexpr const Subcommand& kDefaultSubcommand = kSubcommands[0];

const Subcommand* subcommand_named(std::string_view name) {
  for (const Subcommand& subcommand : kSubcommands) {
    if (subcommand.summary.name == name) return &subcommand;
  }
  return nullptr;
}

// How messages name what is at `path`: "directory" (also through a link), "file" (anything
// else, a dangling link included), or nothing when there is nothing.
std::optional<std::string_view> file_kind(const char* path) {
  struct stat status {};
  if (real_system_calls().lstat(path, &status) != 0) return std::nullopt;
  const bool directory = real_system_calls().stat(path, &status) == 0 && S_ISDIR(status.st_mode);
  return directory ? "directory" : "file";
}

int overview() {
  std::vector<cli::SubcommandSummary> summaries;
  for (const Subcommand& subcommand : kSubcommands) summaries.push_back(subcommand.summary);
  return cli::write_overview(std::cout, summaries, kDefaultSubcommand.summary.name);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") return overview();
  const Subcommand* subcommand = subcommand_named(first);
  if (subcommand == nullptr) return kDefaultSubcommand.run(argc, argv);
  // `paifu convert` alone once converted a log named "convert": say how to reach it now.
  if (argc == 2) {
    if (const auto kind = file_kind(argv[1])) return cli::subcommand_shadows_file(std::cerr, first, *kind);
  }
  return subcommand->run(argc - 1, argv + 1);
}
