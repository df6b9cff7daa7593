/*
 * Turns one archive row's content into mjai lines. The leading magic bytes choose bzip2 or gzip,
 * the text is decompressed into the caller's scratch buffer, and the mjlog reader converts it from
 * there.
 */
#include "paifu/convert/convert_archive.hpp"

#include <cerrno>

#include "paifu/base/bzip2.hpp"
#include "paifu/source/mjlog/game_reader.hpp"

namespace paifu::conv {

expected<Lines, Error> convert_archive_content(std::string& content, GzipCodec& codec, std::string& scratch) {
  expected<void, Error> decoded;
  if (has_bzip2_magic(content)) {
    decoded = bzip2_decompress(content, scratch);
  } else if (has_gzip_magic(content)) {
    decoded = codec.decompress(content, scratch);
  } else {
    // Empty content gets ENODATA, so it can be told apart from non-empty bytes of an unknown kind,
    // which get EBADMSG.
    return unexpected(Error{Stage::Decode, content.empty() ? ENODATA : EBADMSG, "neither bzip2 nor gzip"});
  }
  if (!decoded) return unexpected(std::move(decoded.error()));
  return mjlog::read_game(scratch);
}

// Decided by the stage alone; the error's number and text are not looked at.
bool is_three_player_refusal(const Error& error) { return error.stage == Stage::Prepare; }

}  // namespace paifu::conv
