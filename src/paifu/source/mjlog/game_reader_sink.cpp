// The mjlog reader for any other sink.
#include "paifu/source/mjlog/game_reader_template.hpp"

namespace paifu::mjlog {

expected<void, Error> read_game(std::string& text, mjai::EventSink& sink) {
  return read_into<mjai::EventSink&>(text, sink);
}

}  // namespace paifu::mjlog
