// bzip2 decompression, for the games of archives that keep their logs that way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"
#include "paifu/base/file_io.hpp"

namespace paifu {

// Replaces `out` with the decompressed contents of every bzip2 stream of `in` (streams may be
// concatenated, as the bzip2 tool writes them). Fails at stage Decode with the numbers the gzip
// codec uses: ENODATA for empty input, EFBIG for text beyond `limit`, EBADMSG for corrupt or
// truncated data.
expected<void, Error> bzip2_decompress(std::string_view in, std::string& out, std::size_t limit = kMaxLogBytes);

// True when the bytes begin as a bzip2 stream does.
bool has_bzip2_magic(std::string_view bytes);

}  // namespace paifu
