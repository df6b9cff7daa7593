/*
 * Holds the constant table of log formats and the lookups over it. A row is found by id through
 * direct indexing, which is checked at compile time against each row's position. It can also be
 * found by a file name's suffix (after an optional ".gz") or by the Content its first bytes show.
 * convert_file_bytes ties a row to its reader, gunzipping first when the row's gzip rule says so,
 * into the caller's scratch buffer.
 */
#include "paifu/convert/formats.hpp"

#include <array>

#include "paifu/convert/convert_mjlog.hpp"
#include "paifu/source/mjlog/game_reader.hpp"

namespace paifu::conv {
namespace {

// Takes a mutable string to fit the read slot, though convert_log_bytes only reads it as a view.
expected<Lines, Error> read_tenhou6(std::string& text) { return convert_log_bytes(text); }
// Reads the text in place, so the string passed in is changed.
expected<Lines, Error> read_mjlog(std::string& text) { return mjlog::read_game(text); }

// Namespace-scope constexpr arrays, so the spans that the rows keep to them stay valid for the
// whole program.
constexpr std::array<std::string_view, 1> kTenhou6Suffixes{".json"};
constexpr std::array<std::string_view, 2> kMjlogSuffixes{".mjlog", ".xml"};
constexpr std::array<Content, 1> kTenhou6Contents{Content::Tenhou6};
// Any markup is read as an mjlog, whose reader says what is wrong with it.
constexpr std::array<Content, 2> kMjlogContents{Content::Mjlog, Content::Markup};

// Rows must stay in LogFormat's order, because format(id) indexes by the id.
constexpr std::array<Format, kFormatCount> kFormats{{
    {
        .id = LogFormat::Tenhou6,
        .name = "tenhou6",
        .label = "tenhou.net/6 log",
        .described = "a tenhou.net/6 log",
        .suffixes = kTenhou6Suffixes,
        .gzip_by = GzipBy::Name,
        .contents = kTenhou6Contents,
        .read = read_tenhou6,
        .convert_file = convert_log_file,
        .module_function = "tenhou_to_mjai",
        // The first lines are the text signature (inspect.signature); help() shows the rest.
        .module_doc = "tenhou_to_mjai(filename, mjai_out=None)\n--\n\n"
                      "Convert one Tenhou version-6 JSON log to mjai event lines.\n\n"
                      "filename: the log's path, str or os.PathLike[str] (not bytes).\n"
                      "mjai_out: if given, the lines are also written to this file (created or truncated),\n"
                      "    each followed by a line feed, or to standard output for \"-\"; nothing is\n"
                      "    written unless the whole game converted.\n"
                      "Returns the events as a list of str, one compact JSON object each, from start_game\n"
                      "to end_game.\n"
                      "Raises OSError (FileNotFoundError, ...) when a file cannot be read or written;\n"
                      "JsonParsingError, TenhouLogParsingError, TenhouToMjaiError or\n"
                      "JsonSerializationError (all ValueError) for a log that cannot be converted.",
        .classes = {.parse = "JsonParsingError",
                    .prepare = "TenhouLogParsingError",
                    .replay = "TenhouToMjaiError",
                    .encode = "JsonSerializationError"},
    },
    {
        .id = LogFormat::Mjlog,
        .name = "mjlog",
        .label = "mjlog",
        .described = "an mjlog",
        .suffixes = kMjlogSuffixes,
        .gzip_by = GzipBy::Content,
        .contents = kMjlogContents,
        .read = read_mjlog,
        .convert_file = convert_mjlog_file,
        .module_function = "mjlog_to_mjai",
        .module_doc = "mjlog_to_mjai(filename, mjai_out=None)\n--\n\n"
                      "Convert one Tenhou mjlog (XML) game record to mjai event lines.\n\n"
                      "filename: the mjlog's path, str or os.PathLike[str] (not bytes); plain XML, or gzip\n"
                      "    (recognised by its first two bytes, whatever the name).\n"
                      "mjai_out: as for tenhou_to_mjai: the lines are also written to this file, or to\n"
                      "    standard output for \"-\"; nothing is written unless the whole game converted.\n"
                      "Returns the events as a list of str, one compact JSON object each, from start_game\n"
                      "to end_game.\n"
                      "Raises OSError (FileNotFoundError, ...) when a file cannot be read or written;\n"
                      "TenhouLogParsingError for a document that is not a four-player mjlog, and\n"
                      "TenhouToMjaiError for a game that is incomplete or whose play cannot be.",
        // A document that is not an mjlog is not a log this system takes, as a malformed one is.
        .classes = {.parse = "TenhouLogParsingError",
                    .prepare = "TenhouLogParsingError",
                    .replay = "TenhouToMjaiError",
                    .encode = "JsonSerializationError"},
    },
}};

// Checks each row's id against its index. If the two rows were swapped, Tenhou6 (0) would sit at
// index 1 and the static_assert would stop the build.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    if (static_cast<std::size_t>(kFormats[i].id) != i) return false;
  }
  return true;
}
static_assert(rows_in_order(), "a format's row is found by its id");

// When is_gzip_name accepts the name, its last three bytes are dropped so suffixes are matched on
// the name beneath: "game.mjlog.gz" becomes "game.mjlog".
std::string_view without_gz(std::string_view name) {
  if (is_gzip_name(name)) name.remove_suffix(3);
  return name;
}

// The size of the first of the row's suffixes that the stem ends in, or 0 for none. Every listed
// suffix is non-empty, so 0 only means no match.
std::size_t suffix_length(const Format& row, std::string_view stem) {
  for (const std::string_view suffix : row.suffixes) {
    if (stem.ends_with(suffix)) return suffix.size();
  }
  return 0;
}

}  // namespace

std::span<const Format> formats() { return kFormats; }

const Format& format(LogFormat id) { return kFormats[static_cast<std::size_t>(id)]; }

// Rows are tried in table order, so the earlier row wins. A name no row matches, such as
// "log.txt", falls to tenhou6.
const Format& format_of_name(std::string_view path) {
  const std::string_view stem = without_gz(path);
  for (const Format& row : kFormats) {
    if (suffix_length(row, stem) != 0) return row;
  }
  return kFormats.front();
}

std::size_t log_suffix_length(std::string_view name) {
  const std::string_view stem = without_gz(name);
  for (const Format& row : kFormats) {
    // Adds back the bytes that without_gz removed: "a.mjlog.gz" gives 6 for ".mjlog" plus 3, which
    // is 9, while "a.json" gives 5.
    if (const std::size_t length = suffix_length(row, stem); length != 0) return length + (name.size() - stem.size());
  }
  return 0;
}

// The first row, in table order, that lists the content wins, so Markup maps to mjlog. A Content
// that no row lists falls to tenhou6.
const Format& format_of_content(Content content) {
  for (const Format& row : kFormats) {
    for (const Content told : row.contents) {
      if (told == content) return row;
    }
  }
  return kFormats.front();
}

bool is_log_content(Content content) {
  for (const Format& row : kFormats) {
    // Only a row's first content counts as a sure sign, so Markup gives false here. The empty()
    // check keeps front() off an empty span.
    if (!row.contents.empty() && row.contents.front() == content) return true;
  }
  return false;
}

expected<Lines, Error> convert_file_bytes(const Format& format, std::string& bytes, bool gzip_named, GzipCodec& codec,
                                          std::string& scratch) {
  // gzip_named is read only by rows that go by name; a row going by content checks the magic bytes
  // whatever the caller passed.
  const bool gzip = format.gzip_by == GzipBy::Name ? gzip_named : has_gzip_magic(bytes);
  if (!gzip) return format.read(bytes);
  // The decompressed text goes into scratch, and the reader then works on scratch rather than on
  // bytes.
  if (auto inflated = codec.decompress(bytes, scratch); !inflated) return unexpected(std::move(inflated.error()));
  return format.read(scratch);
}

}  // namespace paifu::conv
