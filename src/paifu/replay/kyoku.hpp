// Replaying a game into its mjai events: the game frame, each kyoku's per-seat lists, and the
// replay that interleaves them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"
#include "paifu/mjai/encode.hpp"
#include "paifu/mjai/event.hpp"
#include "paifu/replay/action.hpp"
#include "paifu/replay/conversion_error.hpp"
#include "paifu/replay/game_log.hpp"

namespace paifu::replay {

// The whole game, from start_game to end_game, into `sink`: on failure the sink may hold part of
// it, and the caller drops that.
expected<void, Error> play_game(GameLog&& game, mjai::EventSink& sink);

// The same game straight to its lines, each event encoded as it is made.
expected<mjai::Lines, Error> encode_game(GameLog&& game);

// The same game as one event list.
expected<std::vector<mjai::Event>, Error> run_game_frame(GameLog&& game);

// The events of one kyoku, from its start_kyoku to its end_kyoku.
expected<std::vector<mjai::Event>, Error> convert_kyoku(const PreparedKyoku& kyoku);

// A bound on the number of events of a kyoku, for reserving room.
std::size_t kyoku_event_bound(const PreparedKyoku& kyoku);

// A seat's decoded list. Built by writing actions straight into room made for the most the list
// can hold, then saying where they end: a vector would first fill the room with default actions,
// or check and store its end for every action, which costs as much as the decoding itself.
// A None action always stands just past the end, so the next action may be looked at without
// asking first whether there is one.
class ActionList {
 public:
  ActionList() = default;
  ActionList(std::initializer_list<Action> actions) {
    Action* next = room(actions.size());
    for (const Action& action : actions) std::construct_at(next++, action);
    finish(next);
  }
  ActionList(ActionList&& other) noexcept { swap(other); }
  ActionList& operator=(ActionList&& other) noexcept {
    ActionList(std::move(other)).swap(*this);
    return *this;
  }
  ~ActionList() {
    if (storage_) std::allocator<Action>().deallocate(storage_, capacity_);
  }

  const Action* begin() const { return storage_ ? storage_ : &kEnd; }
  const Action* end() const { return begin() + size_; }
  std::size_t size() const { return size_; }

  // Room for `count` actions, to be made there with std::construct_at; what the list held is
  // gone. The room is kept for the next list, at least as much as a kyoku's list usually takes.
  Action* room(std::size_t count) {
    constexpr std::size_t kTypicalRoom = 40;
    size_ = 0;
    if (capacity_ < count + 1) ActionList(std::max(count + 1, kTypicalRoom)).swap(*this);
    return storage_;
  }
  // The actions made in the room end at `end`, where the None action is placed.
  void finish(Action* end) {
    std::construct_at(end, Action{});
    size_ = static_cast<std::size_t>(end - storage_);
  }

 private:
  static_assert(std::is_trivially_destructible_v<Action>, "actions are dropped with their storage");
  explicit ActionList(std::size_t capacity)
      : storage_(std::allocator<Action>().allocate(capacity)), capacity_(capacity) {}
  void swap(ActionList& other) noexcept {
    std::swap(storage_, other.storage_);
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
  }

  static constexpr Action kEnd{};  // past the end of a list that never had room

  Action* storage_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Each seat's decoded lists. A draw list holds only tsumo, chi, pon and daiminkan actions; a
// discard list only dahai, reach, kakan and ankan actions, every reach directly followed by its
// dahai. All actions of a seat's lists have that seat as actor.
struct SeatActions {
  std::array<ActionList, 4> draws;
  std::array<ActionList, 4> discards;
};

// Decodes every seat's draw and discard lists into `seats` (their room is kept from one kyoku
// to the next), pairing each seat's tsumogiri discards with the tiles it drew and dropping the
// hidden-tile fillers that stand opposite its calls.
expected<void, Error> build_seat_actions(const PreparedKyoku& kyoku, SeatActions& seats);

// The choices a replay makes at the turns where a call could claim either this discard or a
// later one: true where the rule's choice was flipped. A replay follows `script` for its first
// choices and the rule after them, and records every choice it made in `taken`. Their room is
// kept from one kyoku to the next.
struct ReplayChoices {
  std::vector<bool> script;
  std::vector<bool> taken;
};

// Gives `sink` start_kyoku, the seats' lists interleaved into the play, and the result. A try
// that fails is taken back from the sink (truncate) before the next; on failure the sink may
// hold part of the kyoku, and the caller drops it. Throws InternalFault when `seats` breaks the
// layout described at SeatActions. The line writer is given as itself, for speed.
expected<void, Error> replay_kyoku(const PreparedKyoku& kyoku, const SeatActions& seats, mjai::EventSink& sink,
                                   ReplayChoices& choices);
expected<void, Error> replay_kyoku(const PreparedKyoku& kyoku, const SeatActions& seats, mjai::LineWriter& lines,
                                   ReplayChoices& choices);

// What converting a kyoku needs besides its record, kept from one kyoku of a game to the next
// so that its room is reused.
struct KyokuScratch {
  SeatActions seats;
  ReplayChoices choices;
};

// The events of one kyoku given to the game's sink, with room kept across the kyoku of a game
// in `scratch`. On failure the sink may hold part of the kyoku; the caller drops it.
expected<void, Error> append_kyoku_events(const PreparedKyoku& kyoku, KyokuScratch& scratch, mjai::EventSink& sink);
expected<void, Error> append_kyoku_events(const PreparedKyoku& kyoku, KyokuScratch& scratch, mjai::LineWriter& lines);

// Appends the hora or ryukyoku events of the kyoku's outcome, then end_kyoku.
void append_kyoku_result(mjai::EventSink& sink, const PreparedKyoku& kyoku);
void append_kyoku_result(mjai::LineWriter& lines, const PreparedKyoku& kyoku);

}  // namespace paifu::replay
