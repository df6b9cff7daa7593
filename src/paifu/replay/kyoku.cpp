#include "paifu/replay/kyoku.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "paifu/replay/calls.hpp"

namespace paifu::replay {
namespace {

using mjai::Event;
using mjai::EventKind;
using mjai::Seat;

using Form = tenhou::ActionItem::Form;

// Each element gives one action, written through a local position: stores through a member
// would make every next action reload it.
expected<void, Error> decode_draws(Seat seat, const tenhou::ActionLists& lists, ActionList& out) {
  const std::span<const tenhou::ActionItem> items = lists.draws(seat);
  Action* next = out.room(items.size());
  for (const tenhou::ActionItem& item : items) {
    switch (item.form()) {
      case Form::Tile: std::construct_at(next++, Action{EventKind::Tsumo, seat, 0, item.tile(), {}}); break;
      case Form::Call: {
        auto action = decode_draw_action(seat, lists.call_text(item));
        if (!action) return unexpected(std::move(action.error()));
        std::construct_at(next++, *action);
        break;
      }
      case Form::Marker: return unexpected(replay_error(ConversionErrorKind::MarkerInDrawList));
    }
  }
  out.finish(next);
  return {};
}

// Writes a seat's discard-list actions as they are decoded, paired with its draws: the n-th
// draw goes with the n-th entry of the discard list, reach declarations left out. A tsumogiri
// discard takes the tile of its tsumo (it stays hidden opposite a call), and a hidden
// non-tsumogiri discard is the log's filler opposite a daiminkan, which is dropped. Once the
// draws run out the rest of the discard list is kept as it is.
class PairedDiscards {
 public:
  PairedDiscards(const ActionList& draws, Action* out) : drawn_(draws.begin()), draws_end_(draws.end()), next_(out) {}

  // Tsumogiri or not is as good as random: it is combined by bitwise operations and selects,
  // never branched on (a mispredicted branch costs more than the rest of the element).
  void push_dahai(Seat seat, Tile pai, bool tsumogiri) {
    if (drawn_ == draws_end_) {
      std::construct_at(next_++, Action{EventKind::Dahai, seat, tsumogiri, pai, {}});
      return;
    }
    const Action& drawn = *drawn_++;
    const bool takes_drawn = tsumogiri & (drawn.kind == EventKind::Tsumo);
    // A mask, not `?:`, which the compiler turns back into a branch.
    const auto drawn_mask = static_cast<std::uint8_t>(-static_cast<int>(takes_drawn));
    const Tile kept{static_cast<std::uint8_t>((drawn.pai.index & drawn_mask) | (pai.index & ~drawn_mask))};
    std::construct_at(next_, Action{EventKind::Dahai, seat, tsumogiri, kept, {}});
    // The filler is written and then not counted. One comparison that only a hidden tile
    // without the tsumogiri bit passes.
    const unsigned hidden_unless_tsumogiri = pai.index | static_cast<unsigned>(tsumogiri) << 7;
    next_ += hidden_unless_tsumogiri != kHiddenTile.index;
  }
  // A reach, kakan or ankan; only the kans go with a draw.
  void push(const Action& action) {
    if (drawn_ != draws_end_ && action.kind != EventKind::Reach) ++drawn_;
    std::construct_at(next_++, action);
  }
  Action* end() const { return next_; }

 private:
  const Action* drawn_;
  const Action* draws_end_;
  Action* next_;
};

expected<void, Error> decode_discards(Seat seat, const tenhou::ActionLists& lists, const ActionList& draws,
                                      ActionList& out) {
  const std::span<const tenhou::ActionItem> items = lists.discards(seat);
  // Each element gives at most one action, but a reach two, and any call string may be one.
  PairedDiscards paired(draws, out.room(items.size() + lists.call_count()));
  for (const tenhou::ActionItem& item : items) {
    if (item.form() != Form::Call) {
      // A tile, or a marker: any marker number means "the tile just drawn", which the pairing
      // fills in.
      paired.push_dahai(seat, item.tile_or_hidden(), item.is_marker());
    } else {
      auto decoded = decode_discard_string(seat, lists.call_text(item));
      if (!decoded) return unexpected(std::move(decoded.error()));
      if (const auto* reach = std::get_if<ReachDiscard>(&*decoded)) {
        paired.push(action_of(reach->reach));
        paired.push_dahai(seat, reach->dahai.pai, reach->dahai.tsumogiri);
      } else if (const auto* kakan = std::get_if<mjai::Kakan>(&*decoded)) {
        paired.push(action_of(*kakan));
      } else {
        paired.push(action_of(std::get<mjai::Ankan>(*decoded)));
      }
    }
  }
  out.finish(paired.end());
  return {};
}

template <std::size_t N>
std::array<Tile, 4> consumed_of(const std::array<Tile, N>& tiles) {
  std::array<Tile, 4> consumed{};
  for (std::size_t i = 0; i < N; ++i) consumed[i] = tiles[i];
  return consumed;
}

}  // namespace

Action action_of(const Event& event) {
  const EventKind kind = event.kind();
  if (const auto* e = event.get_if<mjai::Tsumo>()) return {kind, e->actor, 0, e->pai, {}};
  if (const auto* e = event.get_if<mjai::Dahai>()) return {kind, e->actor, e->tsumogiri, e->pai, {}};
  if (const auto* e = event.get_if<mjai::Chi>()) return {kind, e->actor, e->target, e->pai, consumed_of(e->consumed)};
  if (const auto* e = event.get_if<mjai::Pon>()) return {kind, e->actor, e->target, e->pai, consumed_of(e->consumed)};
  if (const auto* e = event.get_if<mjai::Daiminkan>()) {
    return {kind, e->actor, e->target, e->pai, consumed_of(e->consumed)};
  }
  if (const auto* e = event.get_if<mjai::Kakan>()) return {kind, e->actor, 0, e->pai, consumed_of(e->consumed)};
  if (const auto* e = event.get_if<mjai::Ankan>()) return {kind, e->actor, 0, kHiddenTile, e->consumed};
  if (const auto* e = event.get_if<mjai::Reach>()) return {kind, e->actor, 0, kHiddenTile, {}};
  return {kind, 0, 0, kHiddenTile, {}};
}

expected<void, Error> build_seat_actions(const PreparedKyoku& kyoku, SeatActions& seats) {
  for (Seat seat = 0; seat < 4; ++seat) {
    if (auto ok = decode_draws(seat, kyoku.lists, seats.draws[seat]); !ok) return ok;
    if (auto ok = decode_discards(seat, kyoku.lists, seats.draws[seat], seats.discards[seat]); !ok) {
      return ok;
    }
  }
  return {};
}

namespace {

template <class Out>
expected<void, Error> append_events(const PreparedKyoku& kyoku, KyokuScratch& scratch, Out& events) {
  if (auto built = build_seat_actions(kyoku, scratch.seats); !built) return built;
  return replay_kyoku(kyoku, scratch.seats, events, scratch.choices);
}

// The line writer writes a hora from a view of the markers, without copying them into an event.
template <class Sink>
void append_result(Sink& events, const PreparedKyoku& kyoku) {
  if (const Win* win = std::get_if<Win>(&kyoku.outcome)) {
    for (const HoraEntry& entry : win->entries) {
      events.hora(entry.actor, entry.target, entry.deltas, kyoku.ura_indicators);
    }
  } else {
    events.emplace_back(mjai::Ryukyoku{std::get<NoWin>(kyoku.outcome).deltas});
  }
  events.emplace_back(mjai::EndKyoku{});
}

}  // namespace

expected<void, Error> append_kyoku_events(const PreparedKyoku& kyoku, KyokuScratch& scratch, mjai::EventSink& sink) {
  return append_events(kyoku, scratch, sink);
}

expected<void, Error> append_kyoku_events(const PreparedKyoku& kyoku, KyokuScratch& scratch, mjai::LineWriter& lines) {
  return append_events(kyoku, scratch, lines);
}

expected<std::vector<Event>, Error> convert_kyoku(const PreparedKyoku& kyoku) {
  mjai::EventList events;
  KyokuScratch scratch;
  if (auto ok = append_kyoku_events(kyoku, scratch, events); !ok) return unexpected(std::move(ok.error()));
  return std::move(events).take();
}

void append_kyoku_result(mjai::EventSink& sink, const PreparedKyoku& kyoku) { append_result(sink, kyoku); }

void append_kyoku_result(mjai::LineWriter& lines, const PreparedKyoku& kyoku) { append_result(lines, kyoku); }

}  // namespace paifu::replay
