#include "paifu/replay/kyoku.hpp"

#include <algorithm>

namespace paifu::replay {
namespace {

std::size_t game_event_bound(const GameLog& game) {
  std::size_t bound = 2;
  for (const PreparedKyoku& kyoku : game.kyokus) bound += kyoku_event_bound(kyoku);
  return bound;
}

// The fewest bytes the hora lines of a kyoku take: a few wins with many ura indicators make the
// most lines per byte of log.
std::size_t least_hora_bytes(const PreparedKyoku& kyoku) {
  const Win* win = std::get_if<Win>(&kyoku.outcome);
  return win == nullptr ? 0 : mjai::least_hora_bytes(win->entries.size(), kyoku.ura_indicators.size());
}

// Whether the lines, with `more` bytes still to come, would pass the bound.
template <class Sink>
bool beyond_bound(const Sink& sink, std::size_t more) {
  return mjai::beyond_line_bound(sink.bytes(), more);
}

unexpected<Error> too_many_lines() { return unexpected(replay_error(ConversionErrorKind::TooManyLines)); }

// start_game, each kyoku's events, end_game, given to `events` (any sink, or the LineWriter).
template <class Sink>
expected<void, Error> play_frame(GameLog&& game, Sink& events) {
  events.emplace_back(mjai::StartGame{
      mjai::NameList(std::make_move_iterator(game.names.begin()), std::make_move_iterator(game.names.end())),
      game.kyoku_first, game.aka_flag});
  // Each kyoku appends straight to the game's list; a failing kyoku fails the game, and the
  // list with whatever it holds is dropped. The lines are bounded between kyokus: besides its
  // horas, a kyoku makes lines in proportion to its lists, which the reader bounds.
  KyokuScratch scratch;
  for (const PreparedKyoku& kyoku : game.kyokus) {
    if (beyond_bound(events, least_hora_bytes(kyoku))) return too_many_lines();
    if (auto ok = append_kyoku_events(kyoku, scratch, events); !ok) return unexpected(std::move(ok.error()));
  }
  events.emplace_back(mjai::EndGame{});
  if (beyond_bound(events, 0)) return too_many_lines();
  return events.status();
}

}  // namespace

expected<void, Error> play_game(GameLog&& game, mjai::EventSink& sink) { return play_frame(std::move(game), sink); }

expected<std::vector<mjai::Event>, Error> run_game_frame(GameLog&& game) {
  mjai::EventList events;
  if (auto played = play_game(std::move(game), events); !played) return unexpected(std::move(played.error()));
  return std::move(events).take();
}

expected<mjai::Lines, Error> encode_game(GameLog&& game) {
  // Most lines are tsumo and dahai events of 36 to 56 bytes: one growth at most for most games.
  // No more than the bound on a game's lines is asked for ahead.
  constexpr std::size_t kTypicalLineBytes = 64;
  const std::size_t bound = game_event_bound(game);
  mjai::Lines lines;
  lines.reserve(bound, std::min(bound * kTypicalLineBytes, mjai::kMaxLinesBytes));
  mjai::LineWriter writer(lines);
  if (auto played = play_frame(std::move(game), writer); !played) return unexpected(std::move(played.error()));
  return lines;
}

}  // namespace paifu::replay
