/*
 * Keeps a running total beside each event: every entry of bytes_ counts the line bytes up to and
 * including its event, so bytes() reads the last entry and truncate needs no recount.
 */
#include "paifu/mjai/sink.hpp"

#include <cstddef>
#include <string>

#include "paifu/mjai/encode.hpp"

namespace paifu::mjai {
namespace {

// The bytes of the event's line; an event without a text takes none.
std::size_t line_bytes(const Event& event) {
  std::string text;
  // The text is encoded only to be measured; the added one is the line feed.
  return encode_event(event, text) ? text.size() + 1 : 0;
}

}  // namespace

void EventList::receive(const Event& event) {
  const std::size_t after = bytes() + line_bytes(event);
  events_.push_back(event);
  bytes_.push_back(after);
}

void EventList::receive_first(const Event& event) {
  const std::size_t first = line_bytes(event);
  // Every total already kept counts from the start, so each grows by the new first line's bytes.
  for (std::size_t& after : bytes_) after += first;
  bytes_.insert(bytes_.begin(), first);
  events_.insert(events_.begin(), event);
}

void EventList::truncate(std::size_t count) {
  if (count >= events_.size()) return;
  events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(count), events_.end());
  bytes_.resize(count);
}

}  // namespace paifu::mjai
