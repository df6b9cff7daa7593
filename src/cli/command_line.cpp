/*
 * Parses the paifu command line with CLI11 into a Command, or into an exit status after help,
 * version or a usage error. parse_command_line sets the default job count, lets describe register
 * every option with its wrapped help against the Command and a RowOptions, parses, and then checks
 * what CLI11 does not: dataset options without -o, empty names, the archive filters' dates and
 * length, --gzip-level without --gzip, and more than two inputs without -o. Unknown options are
 * reported with the nearest long name, by edit distance or else by unique prefix. write_overview
 * and subcommand_shadows_file serve the top-level dispatch.
 */
#include "cli/command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include "paifu/base/path_text.hpp"

namespace paifu::cli {
namespace {

// The help's description; HelpFormatter prints it after the usage lines.
constexpr const char* kDescription =
    "paifu converts Tenhou game logs into mjai event lines: version-6 JSON logs (*.json), and\n"
    "mjlog XML records (*.mjlog, *.xml; gzip-compressed or not, told by their first bytes).\n"
    "\n"
    "  paifu LOG [OUTPUT]        one log: its lines go to standard output, or to the file OUTPUT\n"
    "  paifu INPUT... -o OUTDIR  many: each INPUT is a log or a directory searched recursively\n"
    "                            for *.json, *.mjlog and *.xml logs, each also as *.gz (gzip).\n"
    "                            Each log becomes one mjai file under OUTDIR, at its path relative\n"
    "                            to the directory given (a log given directly lands in OUTDIR\n"
    "                            itself), named *.mjson, or *.mjson.gz with --gzip. Outputs appear\n"
    "                            only complete. A log that fails is reported as\n"
    "                            'PATH: ClassName: message' on standard error; the others go on.\n"
    "                            An INPUT file that is an SQLite archive of Tenhou games (either\n"
    "                            downloader's layout) gives each game's mjai file at\n"
    "                            OUTDIR/YYYY/MM/DD/GAMEID.mjson; rows holding no game, three-player\n"
    "                            games and ids seen before are skipped and counted by reason; a\n"
    "                            game that fails is reported as 'ARCHIVE:GAMEID: ClassName: message'.\n";

// Printed last in the help, after the option groups.
constexpr const char* kFooter =
    "Examples:\n"
    "  paifu game.json                            print one log's mjai lines\n"
    "  paifu game.json.gz game.mjson              write them to a file\n"
    "  paifu GAMEID.mjlog                         print an mjlog's lines (gzip or plain XML)\n"
    "  paifu mjlogs -o mjai                       every *.mjlog, *.xml(.gz) to mjai/**/*.mjson\n"
    "  paifu logs/2024 -o mjai/2024 --gzip -j 8   a folder to mjai/2024/**/*.mjson.gz, 8 workers\n"
    "  paifu logs -o out --gzip --gzip-level 1    faster compression, larger files\n"
    "  paifu logs -o out --skip-existing          resume an interrupted run\n"
    "  paifu a.json b/ -o out --fail-fast         stop at the first log that fails\n"
    "  paifu logs -o /mnt/nfs/out --fsync         outputs on the device before they appear\n"
    "  paifu logs -o out -q --failures -          failed logs as JSON lines on standard output\n"
    "  paifu 2019.db -o mjai --length south       an archive's half games to YYYY/MM/DD/\n"
    "  paifu - < game.json.gz                     a log from standard input (gzip, mjlog or JSON)\n"
    "\n"
    "Exit status: 0 when every log converted (or was skipped), 1 when any failed, 2 on a usage\n"
    "error, 128+N when stopped by signal N (SIGINT, SIGTERM, SIGHUP, SIGQUIT: the logs in flight finish first).";

// Option descriptions start at this column; they are wrapped to end by kHelpWidth.
constexpr std::size_t kDescriptionColumn = 30;
constexpr std::size_t kHelpWidth = 96;

// The text's words in lines that fit the help's width (the help formatter does not wrap).
std::string wrapped(std::string_view text) {
  // Greedy filling: words are split on single spaces, and a word opens a new line when the column,
  // the line so far, a space and the word would pass kHelpWidth. A word longer than the room left
  // still goes alone on its line.
  std::string out;
  std::size_t line_length = 0;
  while (!text.empty()) {
    // find gives npos for the last word, clamped to the text's size; removing end + 1 drops the
    // space too, clamped again for the last word.
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // Example: 60 characters on the line and a 6-letter word: 30 + 60 + 1 + 6 = 97 > 96, so the
    // word starts a new line.
    if (line_length > 0 && kDescriptionColumn + line_length + 1 + word.size() > kHelpWidth) {
      out += '\n';  // the formatter indents what follows to the column
      line_length = 0;
    } else if (line_length > 0) {
      out += ' ';
      ++line_length;
    }
    out += word;
    line_length += word.size();
  }
  return out;
}

// Options that only mean something when converting into a directory.
constexpr const char* kDatasetOptions[] = {"--jobs",      "--gzip",  "--gzip-level", "--skip-existing",
                                           "--fail-fast", "--fsync", "--quiet",      "--failures",
                                           "--since",     "--until", "--length",     "--limit"};

// The options that choose the rows of archives, as given.
struct RowOptions {
  // Each stays empty when its option is not given, so read_row_options leaves the matching filter
  // as it was.
  std::optional<std::string> since, until, length;
};

// "2019-02-10" as the archive's filters want it, "20190210"; nothing unless a real date.
std::optional<std::string> compact_date(std::string_view date) {
  // Only the exact shape YYYY-MM-DD passes this test; the digits are checked before stoi, so stoi
  // cannot throw.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  std::string digits;
  digits.append(date.substr(0, 4)).append(date.substr(5, 2)).append(date.substr(8, 2));
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int year = std::stoi(digits.substr(0, 4)), month = std::stoi(digits.substr(4, 2));
  const int day = std::stoi(digits.substr(6, 2));
  // February allows 29 here; the leap-year rule below refuses the 29th otherwise. Example:
  // "2019-02-29" gives nothing, "2020-02-29" gives "20200229", "2000-02-29" passes and
  // "1900-02-29" does not.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return std::nullopt;
  if (month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return std::nullopt;
  return digits;
}

// Fills the command's filters from the options; the usage error's text when one is bad.
std::optional<std::string> read_row_options(const RowOptions& given, archive::Filters& filters) {
  // Both date options are handled alike; the filter is assigned even when the date is bad, but the
  // usage error is returned at once, so the filters are not used then.
  for (const auto& [option, value, into] :
       {std::tuple{"--since", &given.since, &filters.since}, std::tuple{"--until", &given.until, &filters.until}}) {
    if (!*value) continue;
    *into = compact_date(**value);
    // The bad value is quoted through shown_path, as any text from the command line is here.
    if (!*into) return std::string(option) + " needs a date YYYY-MM-DD, not " + shown_path(**value);
  }
  if (given.length) {
    if (*given.length != "east" && *given.length != "south") {
      return "--length needs east or south, not " + shown_path(*given.length);
    }
    // Only the two accepted words reach this point, so anything but "east" is South.
    filters.length = *given.length == "east" ? archive::Length::East : archive::Length::South;
  }
  return std::nullopt;
}

// The help begins with how the command is used; the description follows.
class HelpFormatter : public CLI::Formatter {
 public:
  // Order of the help: usage, description, positionals, option groups, a blank line, the footer.
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    std::stringstream out;
    out << make_usage(app, name) << '\n'
        << make_description(app) << make_positionals(app) << make_groups(app, mode) << '\n'
        << make_footer(app);
    return out.str();
  }
  // The same two usage lines whatever the app or name.
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: paifu LOG [OUTPUT]\n       paifu INPUT... -o OUTDIR [OPTIONS]\n";
  }
};

// Edits (insertions, deletions, substitutions, swaps of neighbours) that turn one name into the other.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b; the first
  // row and column count pure insertions or deletions. The table takes (|a|+1)(|b|+1) entries.
  // Example: "--gzp" to "--gzip" is 1 (one insertion).
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap of neighbours costs one edit, so "--gizp" is also 1 from "--gzip" instead of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// Only long names, each with its "--", so suggestions are never short options.
std::vector<std::string> long_option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

// "unknown option --gzp (did you mean --gzip?)" for each argument CLI11 did not expect.
std::string unknown_options_text(const CLI::App& app) {
  std::string text;
  const std::vector<std::string> options = long_option_names(app);
  for (const std::string& argument : app.remaining()) {
    // A value attached with '=' is cut off, so "--gzp=3" is matched and shown as "--gzp".
    const std::string_view given = std::string_view(argument).substr(0, argument.find('='));
    text += text.empty() ? "unknown option " : ", unknown option ";
    text += shown_path(given);
    if (const auto nearest = nearest_option(given, options)) text += " (did you mean " + *nearest + "?)";
  }
  // Nothing left over yields the generic text.
  return text.empty() ? "unexpected arguments" : text;
}

// Returns kExitUsage so callers can return it as the process status.
int usage_error(std::ostream& err, std::string_view text) {
  err << "paifu: " << text << "\nRun with --help for more information.\n";
  return kExitUsage;
}

// hardware_concurrency may report 0 when unknown; at least one job then.
std::size_t default_jobs() { return std::max(1u, std::thread::hardware_concurrency()); }

// Each option is bound to a field of `command` or `rows`, which CLI11 fills while parsing; the
// checks' descriptions are emptied so the help shows only the wrapped text.
void describe(CLI::App& app, Command& command, RowOptions& rows) {
  app.description(kDescription);
  app.footer(kFooter);
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->column_width(kDescriptionColumn);
  app.formatter(formatter);
  app.set_version_flag("-V,--version", std::string("paifu ") + PAIFU_VERSION, "Print the version and exit");
  // Required, so a bare `paifu` ends in CLI::RequiredError; the empty type name keeps the help
  // free of a type.
  app.add_option("INPUT", command.inputs, "Log files and directories of logs")->required()->type_name("");
  app.add_option("-o,--output-dir", command.output_dir,
                 wrapped("Directory of the mjai files, created when missing. Without it: one LOG "
                         "[OUTPUT], as above"))
      ->type_name("OUTDIR");
  app.add_option("-j,--jobs", command.jobs,
                 wrapped("Workers, each converting whole files (with cores to spare, each reads, converts and "
                         "writes in three threads); default: one per core (1 to 1024)"))
      ->type_name("N")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1024}).description(""));
  app.add_flag("--gzip", command.gzip, wrapped("Write gzip-compressed mjai files (*.mjson.gz)"));
  app.add_option("--gzip-level", command.gzip_level,
                 wrapped("Compression level of --gzip, 1 (fastest: about 3 times as fast as 6, files 40% "
                         "larger) to 12 (smallest); default 6"))
      ->type_name("N")
      ->check(CLI::Range(1, 12).description(""));
  app.add_flag("--skip-existing", command.skip_existing,
               wrapped("Leave logs whose mjai file exists (it is complete: outputs are renamed into place "
                       "only when fully written); resumes an interrupted run"));
  app.add_flag("--fail-fast", command.fail_fast, wrapped("Start no further log after the first failure"));
  app.add_flag("--fsync", command.fsync,
               wrapped("Flush each mjai file to the device before renaming it into place (slower; "
                       "survives a power loss, not only an interrupted run)"));
  app.add_flag("-q,--quiet", command.quiet, wrapped("No progress line and no summary; failures are still reported"));
  app.add_option("--failures", command.failures,
                 wrapped("Also write each failed log to FILE as a JSON line {\"path\", \"class\", \"message\"} "
                         "(\"-\": standard output); bytes of a path that are not UTF-8 appear as \\udcXX"))
      ->type_name("FILE");
  app.add_option("--since", rows.since, wrapped("Of archives, only games of this day (Japan time) or later"))
      ->type_name("YYYY-MM-DD");
  app.add_option("--until", rows.until, wrapped("Of archives, only games of this day or earlier"))
      ->type_name("YYYY-MM-DD");
  app.add_option("--length", rows.length, wrapped("Of archives, only east-only (east) or half (south) games"))
      ->type_name("east|south");
  // The limit goes straight into the filters, unlike the dates and length, which read_row_options
  // validates and converts.
  app.add_option("--limit", command.filters.limit,
                 wrapped("Of archives, only the first N rows (of every kind, in game-id order, over all archives)"))
      ->type_name("N");
}

}  // namespace

std::optional<std::string> nearest_option(std::string_view given, const std::vector<std::string>& options) {
  // Only long options of at least four characters, "--" included, get a suggestion.
  if (!given.starts_with("--") || given.size() < 4) return std::nullopt;
  std::optional<std::string> nearest;
  // At most a third of the name mistyped; of equally near ones, the first.
  std::size_t best = std::max<std::size_t>(1, (given.size() - 2) / 3) + 1;
  for (const std::string& option : options) {
    const std::size_t distance = edit_distance(given, option);
    if (distance < best) {
      best = distance;
      nearest = option;
    }
  }
  if (nearest) return nearest;
  // Cut short: the one option it begins.
  for (const std::string& option : options) {
    if (!option.starts_with(given)) continue;
    // A second option with the prefix makes it ambiguous: no suggestion at all.
    if (nearest) return std::nullopt;
    nearest = option;
  }
  return nearest;
}

std::variant<Command, int> parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  Command command;
  // Set before parsing, so it stays unless -j is given.
  command.jobs = default_jobs();
  CLI::App app("", "paifu");
  RowOptions rows;
  describe(app, command, rows);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ExtrasError&) {
    // Arguments CLI11 could not place.
    return usage_error(err, unknown_options_text(app));
  } catch (const CLI::RequiredError& error) {
    // `paifu --hepl` alone: the misspelt option is what to tell, not the missing INPUT.
    return usage_error(err, app.remaining().empty() ? std::string(error.what()) : unknown_options_text(app));
  } catch (const CLI::ParseError& error) {
    // Help and version come as parse errors with exit code 0; app.exit prints them and returns
    // that status.
    if (error.get_exit_code() == 0) return app.exit(error, out, err);  // --help, --version
    return usage_error(err, error.what());
  }
  // Only options counted as given are refused without -o; their defaults are harmless.
  for (const char* option : kDatasetOptions) {
    if (!command.output_dir && app.count(option) > 0) return usage_error(err, std::string(option) + " needs -o OUTDIR");
  }
  // "-o ''" would name no directory.
  if (command.output_dir && command.output_dir->empty()) {
    return usage_error(err, "-o needs a directory name, not an empty one");
  }
  if (command.failures && command.failures->empty()) return usage_error(err, "--failures needs a file name");
  // Bad dates or length: the text from read_row_options.
  if (const auto bad = read_row_options(rows, command.filters)) return usage_error(err, *bad);
  if (app.count("--gzip-level") > 0 && !command.gzip) return usage_error(err, "--gzip-level needs --gzip");
  // Without -o the inputs are LOG and an optional OUTPUT, so at most two.
  if (!command.output_dir && command.inputs.size() > 2) {
    return usage_error(err, "several inputs need -o OUTDIR (without it: paifu LOG [OUTPUT])");
  }
  return command;
}

// Names are padded to the longest name plus two spaces, so the summaries line up. Example: names
// of 7 and 4 letters: the shorter gets 5 spaces. Returns 0, as the status of a help request.
int write_overview(std::ostream& out, std::span<const SubcommandSummary> subcommands, std::string_view default_name) {
  out << "Usage: paifu [" << default_name << "] LOG [OUTPUT]\n"
      << "       paifu [" << default_name << "] INPUT... -o OUTDIR [OPTIONS]\n"
      << "       paifu COMMAND [ARGS...]\n\n"
      << "paifu converts Tenhou game logs into mjai event lines.\n\nCommands:\n";
  std::size_t width = 0;
  for (const SubcommandSummary& subcommand : subcommands) width = std::max(width, subcommand.name.size());
  for (const SubcommandSummary& subcommand : subcommands) {
    out << "  " << subcommand.name << std::string(width - subcommand.name.size() + 2, ' ') << subcommand.summary
        << '\n';
  }
  out << "\nWithout a command's name first, paifu runs " << default_name << " (paifu INPUT... is paifu " << default_name
      << " INPUT...).\nA first argument that names a command is always that command: give a log file named\n"
      << "like one with its directory (paifu ./" << default_name << ").\n\n"
      << "Options:\n"
      << "  -h,--help      Print this help and exit (paifu COMMAND --help: the command's own)\n"
      << "  -V,--version   Print the version and exit\n";
  return 0;
}

// The usage error for a command name given without its INPUT, pointing to ./NAME as the way to
// reach the file of that name; returns kExitUsage.
int subcommand_shadows_file(std::ostream& err, std::string_view name, std::string_view kind) {
  return usage_error(err, std::string(name) + " is a command and needs its INPUT (the " + std::string(kind) +
                              " named " + std::string(name) + " here is ./" + std::string(name) + ")");
}

}  // namespace paifu::cli
