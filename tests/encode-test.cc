/*
 * Checks the mjai encoder against exact JSON text. encode_event appends one line per event to a
 * string, encode_all turns a list of events into lines or fails as a whole, and LineWriter appends
 * to a Lines buffer through shortcut methods and keeps any failure in status(). The cases pin key
 * order, optional keys, name escaping, the room the longest lines need, and that a tile with no
 * text (indices 38, 200 and 255 here) fails without leaving partial output.
 */
#include "paifu/mjai/encode.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "paifu/deliver/deliver.hpp"

namespace paifu::mjai {
namespace {

// Tiles by index: 0 "1m", 4 "5m", 13 "5p", 26 "9s", 27 "E", 33 "C", 34 "5mr", 35 "5pr", 37 "?".
constexpr Tile t(std::uint8_t index) { return Tile{index}; }

// On failure this flags the test but still returns whatever was written, so a bad case shows both
// the failed expectation and the mismatched text.
std::string encode(const Event& event) {
  std::string out;
  const auto result = encode_event(event, out);
  EXPECT_TRUE(result.has_value());
  return out;
}

// Seat s gets tile indices s*9 + i%9 for i from 0 to 12. Seat 0 runs 1m to 9m and then 1m to 4m.
// Seat 3 covers 27 to 35, which is the honours and then 5mr and 5pr, before wrapping to E S W. Its
// thirteenth tile (30, "N") is replaced by kHiddenTile, which is written "?".
HandList sample_hands() {
  HandList hands{};
  for (std::size_t seat = 0; seat < 4; ++seat) {
    for (std::size_t i = 0; i < 13; ++i) hands[seat][i] = t(static_cast<std::uint8_t>(seat * 9 + i % 9));
  }
  hands[3][12] = kHiddenTile;
  return hands;
}

// Edge values ride along: kyoku 255, the extreme int32 scores, and a tile 37 dora marker. A
// nullopt deltas or ura list drops its key, an empty ura vector gives [], and a default ScoreList
// gives four zeros.
TEST(EncodeEvent, EveryKindWithItsKeysInOrder) {
  struct Case {
    Event event;
    const char* json;
  };
  const Case cases[] = {
      {None{}, R"({"type":"none"})"},
      {StartGame{{"a", "b", "c", "d"}, 0, true},
       R"({"type":"start_game","names":["a","b","c","d"],"kyoku_first":0,"aka_flag":true})"},
      {StartGame{{"", "", "", ""}, 4, false},
       R"({"type":"start_game","names":["","","",""],"kyoku_first":4,"aka_flag":false})"},
      {StartKyoku{t(27), t(37), 255, 0, 3, 2, {25000, -2147483648, 0, 2147483647}, sample_hands()},
       R"({"type":"start_kyoku","bakaze":"E","dora_marker":"?","kyoku":255,"honba":0,"kyotaku":3,"oya":2,)"
       R"("scores":[25000,-2147483648,0,2147483647],"tehais":[)"
       R"(["1m","2m","3m","4m","5m","6m","7m","8m","9m","1m","2m","3m","4m"],)"
       R"(["1p","2p","3p","4p","5p","6p","7p","8p","9p","1p","2p","3p","4p"],)"
       R"(["1s","2s","3s","4s","5s","6s","7s","8s","9s","1s","2s","3s","4s"],)"
       R"(["E","S","W","N","P","F","C","5mr","5pr","E","S","W","?"]]})"},
      {Tsumo{1, t(35)}, R"({"type":"tsumo","actor":1,"pai":"5pr"})"},
      {Dahai{1, t(26), false}, R"({"type":"dahai","actor":1,"pai":"9s","tsumogiri":false})"},
      {Dahai{3, t(37), true}, R"({"type":"dahai","actor":3,"pai":"?","tsumogiri":true})"},
      {Chi{1, 0, t(2), {t(1), t(3)}}, R"({"type":"chi","actor":1,"target":0,"pai":"3m","consumed":["2m","4m"]})"},
      {Pon{2, 0, t(27), {t(27), t(27)}}, R"({"type":"pon","actor":2,"target":0,"pai":"E","consumed":["E","E"]})"},
      {Daiminkan{0, 3, t(36), {t(22), t(22), t(22)}},
       R"({"type":"daiminkan","actor":0,"target":3,"pai":"5sr","consumed":["5s","5s","5s"]})"},
      {Kakan{2, t(34), {t(4), t(4), t(4)}}, R"({"type":"kakan","actor":2,"pai":"5mr","consumed":["5m","5m","5m"]})"},
      {Ankan{3, {t(33), t(33), t(33), t(33)}}, R"({"type":"ankan","actor":3,"consumed":["C","C","C","C"]})"},
      {Dora{t(30)}, R"({"type":"dora","dora_marker":"N"})"},
      {Reach{0}, R"({"type":"reach","actor":0})"},
      {ReachAccepted{255}, R"({"type":"reach_accepted","actor":255})"},
      {Hora{0, 2, ScoreList{8000, 0, -8000, 0}, std::vector<Tile>{t(19)}},
       R"({"type":"hora","actor":0,"target":2,"deltas":[8000,0,-8000,0],"ura_markers":["2s"]})"},
      {Hora{0, 2, std::nullopt, std::nullopt}, R"({"type":"hora","actor":0,"target":2})"},
      {Hora{1, 1, std::nullopt, std::vector<Tile>{}}, R"({"type":"hora","actor":1,"target":1,"ura_markers":[]})"},
      {Hora{1, 1, ScoreList{}, std::nullopt}, R"({"type":"hora","actor":1,"target":1,"deltas":[0,0,0,0]})"},
      {Ryukyoku{ScoreList{1500, -1500, 1500, -1500}}, R"({"type":"ryukyoku","deltas":[1500,-1500,1500,-1500]})"},
      {Ryukyoku{std::nullopt}, R"({"type":"ryukyoku"})"},
      {EndKyoku{}, R"({"type":"end_kyoku"})"},
      {EndGame{}, R"({"type":"end_game"})"},
  };
  // The kind's type text is streamed so that a failing case names its event.
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.event), c.json) << type_text(c.event.kind());
  }
}

TEST(EncodeEvent, EscapesNamesByteForByte) {
  struct Case {
    std::string name;
    const char* json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"A\"B", R"("A\"B")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"\xe5\x92\x8c\xe4\xba\x86 \xf0\x9f\x80\x84", "\"\xe5\x92\x8c\xe4\xba\x86 \xf0\x9f\x80\x84\""},
      {"\xff\xfe", "\"\xff\xfe\""},  // bytes are copied, not judged
      {"x\x1f"
       "y\"z",
       R"("x\u001fy\"z")"},
  };
  for (const Case& c : cases) {
    // Only the first name varies, so the whole expected line is built around the escaped text of
    // that case.
    const std::string expected = std::string(R"({"type":"start_game","names":[)") + c.json + R"(,"b","c","d"],)" +
                                 R"("kyoku_first":0,"aka_flag":false})";
    EXPECT_EQ(encode(StartGame{{c.name, "b", "c", "d"}, 0, false}), expected) << c.json;
  }
}

// The longest text of each kind still fits the room its line is given (sanitizer builds catch an
// overrun), and appends after what the buffer already holds.
TEST(EncodeEvent, LongestTextsOfEachKind) {
  // Index 34 is written "5mr", three characters, the longest tile text in the table.
  const Tile red{34};
  // INT32_MIN prints as 11 characters, the longest a score can take.
  const ScoreList lowest{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  HandList reds{};
  for (auto& hand : reds) hand.fill(red);
  const std::string controls(40, '\x01');
  const std::vector<Event> events = {
      StartGame{{controls, controls, controls, controls}, 255, false},
      StartKyoku{red, red, 255, 255, 255, 255, lowest, reds},
      Daiminkan{255, 255, red, {red, red, red}},
      Hora{255, 255, lowest, std::vector<Tile>(20, red)},
      Ryukyoku{lowest},
  };
  // These are the expected lengths of each event's line, in the order of events, excluding the
  // prefix.
  const std::size_t lengths[] = {1038, 495, 88, 235, 78};
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The buffer starts non-empty to show that encoding appends and leaves earlier bytes alone.
    // Subtracting its 6 bytes gives the line's own length.
    std::string out = "prefix";
    ASSERT_TRUE(encode_event(events[i], out).has_value()) << i;
    EXPECT_EQ(out.substr(0, 6), "prefix");
    EXPECT_EQ(out.size() - 6, lengths[i]) << out;
  }
}

// Each event gives one string with no newline. An empty list succeeds with no lines, and one bad
// tile anywhere fails the whole call.
TEST(EncodeAll, OneLinePerEventOrAllOrNothing) {
  const std::vector<Event> events = {StartGame{{"a", "b", "c", "d"}, 0, false}, EndGame{}};
  const auto lines = mjai::encode_all(events);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, (std::vector<std::string>{
                        R"({"type":"start_game","names":["a","b","c","d"],"kyoku_first":0,"aka_flag":false})",
                        R"({"type":"end_game"})"}));
  // value() throws if the call failed, so this also checks that the empty list succeeds.
  EXPECT_TRUE(mjai::encode_all({}).value().empty());
  // A tile outside the table has no text, wherever it stands.
  EXPECT_FALSE(mjai::encode_all({EndKyoku{}, Tsumo{0, Tile{38}}, EndGame{}}).has_value());
  // A bad tile inside the optional ura list fails just like one in a required field.
  EXPECT_FALSE(mjai::encode_all({Hora{0, 0, std::nullopt, std::vector<Tile>{t(0), Tile{255}}}}).has_value());
  EXPECT_FALSE(mjai::encode_all({Ankan{0, {t(0), t(0), t(0), Tile{200}}}}).has_value());
}

// The writer's shortcuts (composed tsumo and dahai lines, kinds written without the variant,
// a hora read from a view of its markers) give the lines of the events themselves; an event
// without a text leaves the lines as they were and is the writer's failure.
TEST(LineWriter, ShortcutsMatchTheEventsAndFailuresLeaveNoTrace) {
  // Index 34 in the ura markers checks that a red tile comes through the hora shortcut's view of
  // its markers.
  const std::vector<Tile> ura = {t(0), t(34)};
  const ScoreList deltas{-8000, 8000, 0, 0};
  // Actors 200 and 4 still encode, because only tiles are checked, so these lines must appear like
  // any others.
  const std::vector<Event> events = {Tsumo{3, t(35)},        Dahai{0, t(37), true}, Dahai{2, t(9), false},
                                     Tsumo{200, t(1)},       Dahai{4, t(1), true},  Reach{1},
                                     Hora{1, 0, deltas, ura}};
  Lines lines;
  LineWriter writer(lines);
  writer.tsumo(3, t(35));
  writer.dahai(0, t(37), true);
  writer.emplace_back(Dahai{2, t(9), false});
  writer.tsumo(200, t(1));
  writer.dahai(4, t(1), true);
  writer.emplace_back(Reach{1});
  writer.hora(1, 0, deltas, ura);
  // The writer's lines must equal encode_all's output for the same events, line for line.
  EXPECT_EQ(lines, encode_all(events).value());
  EXPECT_TRUE(writer.status().has_value());

  // The text is snapshotted so that the failing calls below can be shown to add nothing, not even
  // a partial line.
  const std::string before(lines.text());
  // Each of the three writes fails through a different path: the tsumo shortcut, the hora
  // shortcut's ura view, and receive with a whole event.
  writer.tsumo(0, Tile{38});
  writer.hora(1, 0, deltas, std::vector<Tile>{Tile{255}});
  writer.receive(Event{Ankan{0, {t(0), t(0), t(0), Tile{200}}}});
  EXPECT_EQ(lines.text(), before);
  // The count is still the seven good events from before.
  EXPECT_EQ(lines.size(), events.size());
  ASSERT_FALSE(writer.status().has_value());
  // The failure is kept after the calls and is reported as an encoding-stage error.
  EXPECT_EQ(writer.status().error().stage, Stage::Encode);
}

}  // namespace
}  // namespace paifu::mjai
