// The formats of the logs read, one row each: how a log in it is told (by its name, by its first
// bytes), read, named in messages, and offered by the module. The command, the module and the
// messages all read this table: a new format is its reader, one row here, and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"
#include "paifu/base/gzip.hpp"
#include "paifu/base/system_calls.hpp"
#include "paifu/convert/convert.hpp"
#include "paifu/convert/sniff.hpp"

namespace paifu::conv {

// The formats, in the order of their rows: the tenhou.net/6 JSON, and Tenhou's mjlog XML.
enum class LogFormat : std::uint8_t { Tenhou6, Mjlog };
inline constexpr std::size_t kFormatCount = 2;

// When a log is read through gzip.
enum class GzipBy : std::uint8_t {
  Name,     // when its file's name ends in ".gz"
  Content,  // when it begins as gzip does, whatever its name
};

// The classes (as Python names them) of the failures a format tells apart; a file that cannot be
// opened, read, decompressed or written fails alike in every format.
struct FailureClasses {
  std::string_view parse, prepare, replay, encode;
};

struct Format {
  LogFormat id;
  std::string_view name;                       // "tenhou6"
  std::string_view label;                      // one log in messages: "failed to parse tenhou.net/6 log"
  std::string_view described;                  // a log of it in a sentence: "a tenhou.net/6 log"
  std::span<const std::string_view> suffixes;  // its logs' names, each also with ".gz"
  GzipBy gzip_by;
  // What the first bytes of its text may say: the first is the sure sign of a log in it, any others
  // are read in it too (but may be something else).
  std::span<const Content> contents;
  // Converts a log's text (gzip already undone). The text may be changed: read in place.
  expected<Lines, Error> (*read)(std::string& text);
  // Reads and converts the log file, and writes the lines to `output_path` when given.
  expected<Lines, Error> (*convert_file)(std::string_view input_path, std::optional<std::string_view> output_path,
                                         const SystemCalls& sys);
  const char* module_function;  // the module's function that reads it: "tenhou_to_mjai"
  const char* module_doc;       // and its docstring: the text signature, "--", the help
  FailureClasses classes;
};

// Every format; the first is the one a log is read in when nothing else tells.
std::span<const Format> formats();

const Format& format(LogFormat id);

// The format a file is read in by its name: the first whose suffix it ends in (with or
// without ".gz"), else the first format.
const Format& format_of_name(std::string_view path);

// The length of the log suffix `name` ends in (".json", ".mjlog.gz", ...), or 0 for none.
std::size_t log_suffix_length(std::string_view name);

// The format of a text by what its first bytes say, else the first format.
const Format& format_of_content(Content content);

// True when first bytes that say `content` are the sure sign of a log of some format.
bool is_log_content(Content content);

// Converts the bytes of a file in `format`, through gzip when the format says so
// (`gzip_named`: the file's name ends in ".gz"); decompressed into `scratch` with `codec`.
// `bytes` may be changed.
expected<Lines, Error> convert_file_bytes(const Format& format, std::string& bytes, bool gzip_named, GzipCodec& codec,
                                          std::string& scratch);

}  // namespace paifu::conv
