// Decoding the call, kan and reach strings of a kyoku's draw and discard lists.
#pragma once

#include <string_view>
#include <variant>
#include "paifu/base/expected.hpp"

#include "paifu/mjai/event.hpp"
#include "paifu/replay/action.hpp"
#include "paifu/replay/conversion_error.hpp"

namespace paifu::replay {

// A draw-list string: a chi, pon or daiminkan by `actor`.
expected<mjai::Event, Error> decode_draw_string(mjai::Seat actor, std::string_view text);
// The same, as the action the replay reads.
expected<Action, Error> decode_draw_action(mjai::Seat actor, std::string_view text);

// What a discard-list string becomes: one kakan or ankan, or a reach followed by its dahai.
struct ReachDiscard {
  mjai::Reach reach;
  mjai::Dahai dahai;
};
using DiscardCall = std::variant<mjai::Kakan, mjai::Ankan, ReachDiscard>;

expected<DiscardCall, Error> decode_discard_string(mjai::Seat actor, std::string_view text);

}  // namespace paifu::replay
