// libFuzzer target: any bytes as the content of an archive's row (bzip2 or gzip by the first
// bytes, then the mjlog conversion). A crash, a sanitizer report, a leak, a hang or an escaping
// exception is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "paifu/base/gzip.hpp"
#include "paifu/convert/convert_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  static paifu::GzipCodec codec;
  std::string scratch;
  auto lines = paifu::conv::convert_archive_content(bytes, codec, scratch);
  static_cast<void>(lines);
  return 0;
}
