// Where a game's events go as they are made. The replay and the mjlog reader make each event
// once and hand it to a sink: the line writer (encode.hpp) encodes it, an event list keeps it,
// and other receivers (Python objects, a checker of the stream) take it their own way.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"
#include "paifu/mjai/event.hpp"

namespace paifu::mjai {

// A receiver of a game's events, in their order. A producer may take back what it gave since a
// point (a replay that tries another reading of a kyoku), and may put one event before all
// others at the end (an mjlog whose players are named only after its first kyoku began).
//
// The producers are templates over the sink: given the line writer they call its own members,
// which the compiler sees through; given an EventSink they go through these virtual functions.
class EventSink {
 public:
  virtual ~EventSink() = default;

  virtual void receive(const Event& event) = 0;
  virtual void receive_first(const Event& event) = 0;
  // The events kept so far; truncate keeps the first `count` only.
  virtual std::size_t size() const = 0;
  virtual void truncate(std::size_t count) = 0;
  // The bytes the events' mjai lines take, line feeds included: the producers refuse a game
  // whose lines would pass kMaxLinesBytes, whatever the sink, so that a small log cannot make
  // any sink hold gigabytes.
  virtual std::size_t bytes() const = 0;
  // Success, or the first event the sink could not take: the producers check it when the game
  // is through, and fail the game with it.
  virtual expected<void, Error> status() const { return {}; }

  // What the producers call. The line writer has faster forms of its own; here each becomes an event.
  template <class Kind>
  void emplace_back(Kind&& kind) {
    receive(Event(std::forward<Kind>(kind)));
  }
  void tsumo(Seat actor, Tile pai) { receive(Tsumo{actor, pai}); }
  void dahai(Seat actor, Tile pai, bool tsumogiri) { receive(Dahai{actor, pai, tsumogiri}); }
  void hora(Seat actor, Seat target, const ScoreList& deltas, std::span<const Tile> ura_markers) {
    receive(Hora{actor, target, deltas, std::vector<Tile>(ura_markers.begin(), ura_markers.end())});
  }

 protected:
  EventSink() = default;
  EventSink(const EventSink&) = default;
  EventSink& operator=(const EventSink&) = default;
};

// Keeps the events in a list. It counts their lines' bytes by encoding each (for tests and
// tools, not the conversion's path).
class EventList final : public EventSink {
 public:
  void receive(const Event& event) override;
  void receive_first(const Event& event) override;
  std::size_t size() const override { return events_.size(); }
  void truncate(std::size_t count) override;
  std::size_t bytes() const override { return bytes_.empty() ? 0 : bytes_.back(); }

  const std::vector<Event>& events() const { return events_; }
  std::vector<Event> take() && { return std::move(events_); }

 private:
  std::vector<Event> events_;
  std::vector<std::size_t> bytes_;  // after each event
};

}  // namespace paifu::mjai
