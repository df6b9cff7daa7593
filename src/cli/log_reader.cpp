/*
 * Implements LogReader by reading a file or standard input whole into input_ and converting it,
 * with text_ as the second buffer; both buffers and the gzip codec are kept between logs. A file's
 * name picks its format and whether it is gzip. Standard input is sniffed instead: gzip is
 * inflated first, and then the text's first bytes pick the format.
 */
#include "cli/log_reader.hpp"

#include <unistd.h>

#include "paifu/base/file_io.hpp"
#include "paifu/convert/convert_archive.hpp"
#include "paifu/convert/formats.hpp"
#include "paifu/convert/sniff.hpp"

namespace paifu::cli {

expected<conv::Lines, Error> LogReader::convert_standard_input(const SystemCalls& sys, conv::LogFormat& format) {
  // Set before reading, so that a failed read or inflate still reports a format: the first one.
  format = conv::formats().front().id;
  if (auto read_bytes = read_descriptor(sys, STDIN_FILENO, input_); !read_bytes) {
    return unexpected(std::move(read_bytes.error()));
  }
  // text points at the bytes to convert and scratch at the free buffer; after inflating into
  // text_, the two swap, so input_ becomes the scratch buffer.
  std::string* text = &input_;
  std::string* scratch = &text_;
  if (conv::sniff_content(input_) == conv::Content::Gzip) {
    if (auto inflated = codec_.decompress(input_, text_); !inflated) return unexpected(std::move(inflated.error()));
    std::swap(text, scratch);
  }
  const conv::Format& read_as = conv::format_of_content(conv::sniff_content(*text));
  format = read_as.id;
  // False for the gzip flag: any gzip layer was already removed above, so it is not inflated
  // twice.
  return conv::convert_file_bytes(read_as, *text, false, codec_, *scratch);
}

expected<conv::Lines, Error> LogReader::convert(const std::string& path, const SystemCalls& sys) {
  if (auto read_bytes = read(path, sys, input_); !read_bytes) {
    input_.clear();  // nothing counts as read
    return unexpected(std::move(read_bytes.error()));
  }
  return convert_bytes(path, input_);
}

expected<void, Error> LogReader::read(const std::string& path, const SystemCalls& sys, std::string& bytes) {
  bytes.clear();
  return read_file(sys, path, bytes);
}

expected<conv::Lines, Error> LogReader::convert_bytes(const std::string& path, std::string& bytes) {
  return conv::convert_file_bytes(conv::format_of_name(path), bytes, is_gzip_name(path), codec_, text_);
}

expected<conv::Lines, Error> LogReader::convert_archive_content(std::string& content) {
  return conv::convert_archive_content(content, codec_, text_);
}

conv::LogFormat LogReader::format_of(std::string_view path) { return conv::format_of_name(path).id; }

}  // namespace paifu::cli
