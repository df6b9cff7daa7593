// The conversion of one game of an SQLite archive: its content decompressed, then read as mjlog.
#pragma once

#include <string>

#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"
#include "paifu/base/gzip.hpp"
#include "paifu/convert/convert.hpp"

namespace paifu::conv {

// Converts a row's content: bzip2 when it begins "BZh", gzip when it begins as gzip does (with
// `codec`), anything else fails at stage Decode (EBADMSG); the text, decompressed into `scratch`,
// is then read as an mjlog document. `content` may be changed.
expected<Lines, Error> convert_archive_content(std::string& content, GzipCodec& codec, std::string& scratch);

// True when a conversion failed only because the game has three players: the archive's caller
// counts it as skipped, as it does the rows marked three-player, not as a failure.
bool is_three_player_refusal(const Error& error);

}  // namespace paifu::conv
