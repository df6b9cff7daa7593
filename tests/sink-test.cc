// One replay, any sink: an event list given a real game receives exactly the events whose lines
// the line writer writes, and the lines number every shared line as they are written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "paifu/convert/convert.hpp"
#include "paifu/mjai/encode.hpp"
#include "paifu/mjai/sink.hpp"
#include "paifu/replay/game_log.hpp"
#include "paifu/replay/kyoku.hpp"
#include "paifu/source/mjlog/game_reader.hpp"
#include "paifu/source/tenhou6/raw_log.hpp"
#include "test_files.hpp"

namespace paifu {
namespace {

namespace fs = std::filesystem;
using mjai::Lines;

// Each shared line's text and number, from the encoder's pieces.
const std::map<std::string, std::uint16_t>& shared_numbers() {
  static const std::map<std::string, std::uint16_t> numbers = [] {
    std::map<std::string, std::uint16_t> made;
    for (std::uint16_t n = 0; n < mjai::FixedLines::kCount; ++n) {
      const mjai::LinePieces line = mjai::kFixedLines.line(n);
      EXPECT_EQ(line.number, n);
      std::string text(line.head->data(), line.head->size());
      text.append(line.tail->data(), line.tail_size() - 1);
      EXPECT_TRUE(made.emplace(text, n).second) << text;
    }
    return made;
  }();
  return numbers;
}

// Every line that is a shared line carries its number, and no other line carries one.
void expect_numbered(const Lines& lines, const std::string& name) {
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto found = shared_numbers().find(std::string(lines[i]));
    const std::uint16_t expected = found == shared_numbers().end() ? mjai::kNotShared : found->second;
    mismatches += lines.shared_line(i) != expected;
  }
  EXPECT_EQ(mismatches, 0u) << name;
}

// The events an event list received, and the lines the line writer wrote, for one game.
void expect_same_game(const expected<std::vector<mjai::Event>, Error>& events, const expected<Lines, Error>& lines,
                      const std::string& name) {
  ASSERT_EQ(events.has_value(), lines.has_value()) << name;
  if (!lines) {
    EXPECT_EQ(events.error().detail, lines.error().detail) << name;
    return;
  }
  ASSERT_GT(lines->size(), 2u) << name;
  const auto encoded = mjai::encode_all(*events);
  ASSERT_TRUE(encoded.has_value()) << name;
  EXPECT_TRUE(*encoded == *lines) << name;
  expect_numbered(*lines, name);
  expect_numbered(*encoded, name);
}

expected<std::vector<mjai::Event>, Error> json_events(const std::string& text) {
  auto raw = tenhou::parse_raw_log(text);
  if (!raw) return unexpected(raw.error());
  auto game = replay::prepare_game_log(std::move(*raw));
  if (!game) return unexpected(game.error());
  mjai::EventList list;
  if (auto played = replay::play_game(std::move(*game), list); !played) return unexpected(played.error());
  return std::move(list).take();
}

expected<std::vector<mjai::Event>, Error> mjlog_events(std::string text) {
  mjai::EventList list;
  if (auto read = mjlog::read_game(text, list); !read) return unexpected(read.error());
  return std::move(list).take();
}

TEST(Sink, AnEventListReceivesTheEventsOfTheLinesOfRealJsonLogs) {
  const std::vector<fs::path> logs = testing::real_logs();
  ASSERT_GE(logs.size(), 17u);
  for (const fs::path& log : logs) {
    const std::string text = testing::read_file(log);
    expect_same_game(json_events(text), conv::convert_log_text(text), log.filename());
  }
}

TEST(Sink, AnEventListReceivesTheEventsOfTheLinesOfMjlogs) {
  std::size_t games = 0;
  for (const char* dir : {"pairs", "edge"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(PAIFU_MJLOG_DIR) / dir)) {
      if (entry.path().extension() != ".xml") continue;
      std::string text = testing::read_file(entry.path());
      const std::string events_text = text;  // each reading parses its text in place
      expect_same_game(mjlog_events(events_text), mjlog::read_game(text), entry.path().filename());
      ++games;
    }
  }
  EXPECT_EQ(games, 25u);
}

// An mjlog whose players are named after its first kyoku began gets start_game put first, by
// either sink.
TEST(Sink, StartGameNamedLateComesFirst) {
  const std::string late =
      R"(<mjloggm ver="2.3"><GO type="169"/><INIT seed="0,0,0,1,2,100" ten="250,250,250,250" oya="0" )"
      R"(hai0="0,1,2,3,4,5,6,7,8,9,10,11,12" hai1="16,17,18,19,20,21,22,23,24,25,26,27,28" )"
      R"(hai2="32,33,34,35,36,37,38,39,40,41,42,43,44" hai3="48,49,50,51,52,53,54,55,56,57,58,59,60"/>)"
      R"(<T64/><D64/><UN n0="a" n1="b" n2="c" n3="d"/>)"
      R"(<RYUUKYOKU ba="0,0" sc="250,0,250,0,250,0,250,0" owari="250,0,250,0,250,0,250,0"/></mjloggm>)";
  std::string text = late;
  const auto lines = mjlog::read_game(text);
  ASSERT_TRUE(lines.has_value()) << lines.error().detail;
  EXPECT_TRUE((*lines)[0].starts_with(R"({"type":"start_game")"));
  expect_same_game(mjlog_events(late), lines, "late names");
}

// The numbers stay with their lines when lines are copied, taken back or put in front of; lines
// made from text have none.
TEST(Lines, SharedNumbersFollowTheirLines) {
  Lines lines;
  mjai::LineWriter writer(lines);
  writer.tsumo(1, Tile{34});
  writer.emplace_back(mjai::Reach{1});
  writer.dahai(1, Tile{3}, true);
  writer.receive(mjai::Dahai{2, Tile{4}, false});
  writer.receive_first(mjai::EndGame{});
  writer.truncate(4);
  const Lines copy = lines;
  const std::uint16_t none = mjai::kNotShared;
  const std::uint16_t red_five_tsumo = mjai::kFixedLines.tsumo(1, Tile{34})->number;
  const std::uint16_t tsumogiri = mjai::kFixedLines.dahai(1, Tile{3}, true)->number;
  for (const Lines* numbered : {static_cast<const Lines*>(&lines), &copy}) {
    ASSERT_EQ(numbered->size(), 4u);
    EXPECT_EQ(numbered->shared_line(0), none);
    EXPECT_EQ(numbered->shared_line(1), red_five_tsumo);
    EXPECT_EQ(numbered->shared_line(2), none);
    EXPECT_EQ(numbered->shared_line(3), tsumogiri);
    EXPECT_EQ((*numbered)[3], R"({"type":"dahai","actor":1,"pai":"4m","tsumogiri":true})");
  }
  const Lines from_text(lines.strings());
  EXPECT_EQ(from_text, lines);
  EXPECT_EQ(from_text.shared_line(1), none);
}

}  // namespace
}  // namespace paifu
