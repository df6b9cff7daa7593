// Telling what a file holds by its first bytes, whatever its name.
#pragma once

#include <string_view>

namespace paifu::conv {

enum class Content {
  Gzip,     // gzip-compressed: what it holds is told by the first bytes it decompresses to
  Tenhou6,  // a JSON object or array that is not an mjai line: a tenhou.net/6 document
  Mjlog,    // "<mjloggm" or "<?xml": an mjlog
  Markup,   // some other text that begins with '<'
  Other,    // anything else: mjai lines (they begin {"type":), an empty file, other text
};

// What a file that begins with `first_bytes` holds. A UTF-8 byte order mark and whitespace
// before the first character are skipped. A few dozen bytes suffice; fewer may tell less.
Content sniff_content(std::string_view first_bytes);

}  // namespace paifu::conv
