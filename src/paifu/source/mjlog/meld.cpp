/*
 * Turns an mjlog meld code into a Meld. decode_meld picks a decoder from the flag bits. Each
 * decoder reads the calling seat from the low two bits and the tiles from the higher bits, and
 * returns nothing when a value is out of range.
 */
#include "paifu/source/mjlog/meld.hpp"

namespace paifu::mjlog {
namespace {

constexpr std::uint32_t kChiBit = 0x0004;
constexpr std::uint32_t kPonBit = 0x0008;
constexpr std::uint32_t kKakanBit = 0x0010;
constexpr std::uint32_t kNukidoraBit = 0x0020;
constexpr unsigned kKinds = 34;

std::optional<Meld> decode_chi(std::uint32_t code) {
  const std::uint8_t from = code & 3;
  std::uint32_t t = code >> 10;
  const std::uint32_t called_index = t % 3;
  t /= 3;
  if (from != 3 || t >= 21) return std::nullopt;  // 21 runs: 7 in each suit
  // Run t becomes its lowest kind by skipping two kinds at the end of each suit: t = 8 is suit 1,
  // offset 1, so kind 10.
  const std::uint32_t lowest = (t / 7) * 9 + t % 7;
  std::array<TileNumber, 3> tiles{};
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Each tile's copy, 0 to 3, takes two bits, starting at bit 3.
    const std::uint32_t copy = (code >> (3 + 2 * i)) & 3;
    tiles[i] = static_cast<TileNumber>(4 * (lowest + i) + copy);
  }
  Meld meld{MeldKind::Chi, from, tiles[called_index], {}, 2, 0};
  std::uint8_t n = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (i != called_index) meld.own[n++] = tiles[i];
  }
  return meld;
}

std::optional<Meld> decode_pon_or_kakan(std::uint32_t code, bool kakan) {
  const std::uint8_t from = code & 3;
  // The copy left out of the pon; a kakan later adds exactly this tile.
  const std::uint32_t unused = (code >> 5) & 3;
  std::uint32_t t = code >> 9;
  const std::uint32_t called_index = t % 3;
  // t / 3 is the kind and t % 3 picks which of the three remaining copies was called: kind 5
  // without copy 1 gives tiles 20, 22 and 23.
  const std::uint32_t kind = t / 3;
  if (from == 0 || kind >= kKinds) return std::nullopt;
  std::array<TileNumber, 3> tiles{};
  std::uint8_t n = 0;
  for (std::uint32_t copy = 0; copy < 4; ++copy) {
    if (copy != unused) tiles[n++] = static_cast<TileNumber>(4 * kind + copy);
  }
  Meld meld{kakan ? MeldKind::Kakan : MeldKind::Pon, from, tiles[called_index], {}, 2, tiles[called_index]};
  n = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (i != called_index) meld.own[n++] = tiles[i];
  }
  if (kakan) meld.called = static_cast<TileNumber>(4 * kind + unused);
  return meld;
}

std::optional<Meld> decode_kan(std::uint32_t code) {
  const std::uint8_t from = code & 3;
  const std::uint32_t tile = code >> 8;
  if (tile >= 4 * kKinds) return std::nullopt;
  const std::uint32_t kind = tile / 4;
  Meld meld{from == 0 ? MeldKind::Ankan : MeldKind::Daiminkan, from, static_cast<TileNumber>(tile), {}, 0, 0};
  for (std::uint32_t copy = 0; copy < 4; ++copy) {
    const auto number = static_cast<TileNumber>(4 * kind + copy);
    // An ankan keeps all four copies in own; a daiminkan keeps the three besides the called tile.
    if (from == 0 || number != tile) meld.own[meld.own_count++] = number;
  }
  return meld;
}

}  // namespace

std::optional<Meld> decode_meld(std::uint32_t code) {
  if (code > 0xFFFF) return std::nullopt;
  // The order of tests matters: chi's copy bits cover the pon bit, and a pon's left-out copy
  // covers the nukidora bit, so each flag counts only when the flags before it are clear.
  if (code & kChiBit) return decode_chi(code);
  if (code & kPonBit) return decode_pon_or_kakan(code, false);
  if (code & kKakanBit) return decode_pon_or_kakan(code, true);
  if (code & kNukidoraBit) return std::nullopt;
  return decode_kan(code);
}

}  // namespace paifu::mjlog
