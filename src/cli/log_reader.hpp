// Reading and converting one log file for the command, in the format its name tells (see
// formats.hpp), through gzip as that format says; the buffers and the codec are kept from log to
// log.
#pragma once

#include <cstdint>
#include <string>

#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"
#include "paifu/base/gzip.hpp"
#include "paifu/base/system_calls.hpp"
#include "paifu/convert/convert.hpp"
#include "paifu/convert/formats.hpp"

namespace paifu::cli {

class LogReader {
 public:
  explicit LogReader(int gzip_level = 6) : codec_(gzip_level) {}

  // Reads the file at `path` and converts it.
  expected<conv::Lines, Error> convert(const std::string& path, const SystemCalls& sys);
  // Reads standard input whole (at most the largest log) and converts it in the format its first
  // bytes tell: gzip is decompressed first; then text that begins with '<' is an mjlog, anything
  // else tenhou.net/6 JSON (the first format). `format` is set to the format it was read in.
  expected<conv::Lines, Error> convert_standard_input(const SystemCalls& sys, conv::LogFormat& format);
  // Reads the file at `path` into `bytes`, at most the largest log a file may hold.
  static expected<void, Error> read(const std::string& path, const SystemCalls& sys, std::string& bytes);
  // Converts the bytes read from the file at `path` (an mjlog's are changed: parsed in place).
  expected<conv::Lines, Error> convert_bytes(const std::string& path, std::string& bytes);
  // Converts the compressed content of an archive's game (bzip2 or gzip mjlog XML); `content` may be changed.
  expected<conv::Lines, Error> convert_archive_content(std::string& content);
  // The format a log is read in, by its name: an mjlog (*.mjlog, *.xml, with or without ".gz"),
  // else the tenhou.net/6 JSON (see conv::format_of_name).
  static conv::LogFormat format_of(std::string_view path);

 private:
  GzipCodec codec_;
  std::string input_, text_;
};

}  // namespace paifu::cli
