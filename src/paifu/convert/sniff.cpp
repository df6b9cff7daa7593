/*
 * Classifies a file by its leading bytes. The gzip magic is checked on the raw bytes first. Then a
 * UTF-8 BOM and leading whitespace are stripped, and the text is matched by its first characters,
 * with the more specific prefixes tested before the general ones.
 */
#include "paifu/convert/sniff.hpp"

namespace paifu::conv {
namespace {

std::string_view without_leading_space(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

Content sniff_content(std::string_view first_bytes) {
  if (first_bytes.starts_with("\x1f\x8b")) return Content::Gzip;
  const std::string_view text = without_leading_space(first_bytes);
  if (text.starts_with("<mjloggm") || text.starts_with("<?xml")) return Content::Mjlog;
  if (text.starts_with('<')) return Content::Markup;
  // This is tested before the next line because an mjai line is also a JSON object.
  if (text.starts_with("{\"type\":")) return Content::Other;  // an mjai line
  if (text.starts_with('{') || text.starts_with('[')) return Content::Tenhou6;
  return Content::Other;
}

}  // namespace paifu::conv
