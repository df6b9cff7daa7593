/*
 * Converts mjlog files by handing their bytes, with the mjlog row, to the shared file converter.
 * That converter checks for gzip by magic bytes itself. The lines are then delivered when an
 * output path is given.
 */
#include "paifu/convert/convert_mjlog.hpp"

#include <utility>

#include "paifu/base/file_io.hpp"
#include "paifu/convert/formats.hpp"
#include "paifu/deliver/deliver.hpp"

namespace paifu::conv {

expected<Lines, Error> convert_mjlog_bytes(std::string& bytes, GzipCodec& codec, std::string& scratch) {
  // false for gzip_named: the mjlog row decides gzip by content, so convert_file_bytes never reads
  // this flag for it.
  return convert_file_bytes(format(LogFormat::Mjlog), bytes, false, codec, scratch);
}

expected<Lines, Error> convert_mjlog_file(std::string_view input_path, std::optional<std::string_view> output_path,
                                          const SystemCalls& sys) {
  // The lambda scopes the file bytes, codec and text buffer, so they are freed before delivery. A
  // read failure reaches deliver_if_asked as the result, just as a conversion failure does.
  auto lines = [&]() -> expected<Lines, Error> {
    std::string bytes;
    if (auto read = read_file(sys, input_path, bytes); !read) return unexpected(std::move(read.error()));
    GzipCodec codec;
    std::string text;
    return convert_mjlog_bytes(bytes, codec, text);
  }();
  return deliver::deliver_if_asked(std::move(lines), output_path, sys);
}

}  // namespace paifu::conv
