// The mjlog reader that writes lines, the one the conversion uses.
#include "paifu/source/mjlog/game_reader_template.hpp"

namespace paifu::mjlog {

expected<mjai::Lines, Error> read_game(std::string& text) {
  // About one line per element, of some fifty bytes: one line for every fourteen bytes of a
  // real record, written in some three and a half times its size. (Only the first mebibyte
  // counts: an outsized document grows the lines as they come.)
  const std::size_t size = std::min(text.size(), kReservedTextLimit);
  mjai::Lines lines;
  lines.reserve(size / 12 + 16, size * 4 + 16 * kLineBytes);
  if (auto ok = read_into<mjai::LineWriter>(text, lines); !ok) return unexpected(std::move(ok.error()));
  return lines;
}

}  // namespace paifu::mjlog
