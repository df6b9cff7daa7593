// The command's arguments.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "paifu/source/archive/archive.hpp"

namespace paifu::cli {

struct Command {
  std::vector<std::string> inputs;
  std::optional<std::string> output_dir;  // absent: one log, the old INPUT [OUTPUT] form
  std::size_t jobs = 1;
  bool gzip = false;
  int gzip_level = 6;
  bool skip_existing = false;
  bool fail_fast = false;
  bool fsync = false;
  bool quiet = false;                   // no progress line, no summary
  std::optional<std::string> failures;  // the file of failed logs as JSON lines ("-": standard output)
  archive::Filters filters;             // the rows of archives to take (dates as YYYYMMDD)
};

// Exit statuses of the command.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Parses the arguments. Returns the status to exit with at once instead of a command after
// --help (0, the help written to `out`) or on a usage error (2, the error written to `err`, its
// first line starting "paifu: ").
// The option nearest to a misspelt one (`--gzp`: "--gzip"), or nothing when none is near.
std::optional<std::string> nearest_option(std::string_view given, const std::vector<std::string>& options);

std::variant<Command, int> parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// A subcommand as `paifu --help` lists it.
struct SubcommandSummary {
  std::string_view name;
  std::string_view summary;
};

// `paifu --help`: the subcommands, `default_name` being the one run when the first argument
// names none. Returns 0, the status to exit with.
int write_overview(std::ostream& out, std::span<const SubcommandSummary> subcommands, std::string_view default_name);

// The usage error of `paifu NAME` alone beside a file named NAME (`kind`: "file", "directory"):
// the subcommand is meant; the file is reached as ./NAME. Returns 2, the status to exit with.
int subcommand_shadows_file(std::ostream& err, std::string_view name, std::string_view kind);

}  // namespace paifu::cli
