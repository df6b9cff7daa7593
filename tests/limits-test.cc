// The inputs that claim the most memory for their size stop at the bounds, with their format's
// failure: the tokens of a JSON text, the nodes of an mjlog document, the bytes of a game's lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "paifu/convert/convert.hpp"
#include "paifu/mjai/lines.hpp"
#include "paifu/replay/conversion_error.hpp"
#include "paifu/source/mjlog/game_reader.hpp"
#include "paifu/source/mjlog/xml_check.hpp"
#include "paifu/source/tenhou6/json_scan.hpp"
#include "paifu/source/tenhou6/raw_log.hpp"
#include "test_files.hpp"

namespace paifu {
namespace {

std::string repeat(std::string_view piece, std::size_t count, std::string_view separator = "") {
  std::string out;
  out.reserve(count * (piece.size() + separator.size()));
  for (std::size_t i = 0; i < count; ++i) out.append(i ? separator : "").append(piece);
  return out;
}

// One kyoku: every seat draws and lets go of `turns` tiles, then `wins` wins, each repeating the
// `ura` indicators. `extra` goes into the log object; `details` replaces the first win's details.
std::string tenhou_game(std::size_t turns, std::size_t wins, std::size_t ura, const std::string& extra = "",
                        const std::string& details = "[1,0,1]") {
  const std::string hand = "[11,12,13,14,15,16,17,18,19,21,22,23,24]";
  const std::string seat = hand + ",[" + repeat("11", turns, ",") + "],[" + repeat("60", turns, ",") + "],";
  const std::string results = R"(["和了",[0,0,0,0],)" + details + repeat(",[0,0,0,0],[2,0,2]", wins - 1) + "]";
  const std::string seats = repeat(seat, 4);
  return R"({"log":[[[0,0,0],[25000,25000,25000,25000],[33],[)" + repeat("11", ura, ",") + "]," + seats + results +
         R"(]],"name":["a","b","c","d"],"rule":{"disp":"x"})" + extra + "}";
}

// An unknown member holding `count` numbers, making the game `count` + 2 tokens longer.
std::string numbers_member(std::size_t count, std::string_view number = "0") {
  return R"(,"zz":[)" + repeat(number, count, ",") + "]";
}

std::size_t token_count(const std::string& text) { return tenhou::json::scan(text)->token_count; }

// A real mjlog with `wins` more wins before its first AGARI, the first giving `ura` indicators.
std::string mjlog_game(std::size_t wins, std::size_t ura) {
  std::string text =
      testing::read_file(std::filesystem::path(PAIFU_MJLOG_DIR) / "pairs/2019021004gm-00a9-0000-e2f6516d.xml");
  const std::string win = R"(<AGARI who="1" fromWho="0" sc="250,0,250,0,250,0,250,0")";
  const std::string first = win + R"( doraHaiUra=")" + repeat("0", ura, ",") + R"("/>)";
  return text.insert(text.find("<AGARI "), first + repeat(win + "/>", wins - 1));
}

// `count` attributes of distinct names.
std::string attributes(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=''";
  return out;
}

constexpr std::size_t kNodes = mjlog::kMaxXmlNodes;

struct Refusal {
  Stage stage;
  int number;
};
Refusal refused(Stage stage, auto reason) { return {stage, static_cast<int>(reason)}; }

struct Case {
  const char* name;
  bool mjlog;
  std::string text;
  std::optional<Refusal> refusal;  // none: the game converts
};

TEST(Limits, InputsThatClaimTheMostMemoryStopAtTheBounds) {
  const std::size_t game_tokens = token_count(tenhou_game(1, 1, 1));
  const std::size_t room = tenhou::json::kMaxTokens - game_tokens - 2;
  // Enough wins and ura indicators that their lines take more than the bound at four bytes a marker.
  const std::size_t many = 3000;
  static_assert(many * many * 4 > mjai::kMaxLinesBytes);
  using tenhou::ParseErrorKind;
  const Case cases[] = {
      {"tokens at the bound", false, tenhou_game(1, 1, 1, numbers_member(room)), std::nullopt},
      {"tokens past the bound", false, tenhou_game(1, 1, 1, numbers_member(room + 1)),
       refused(Stage::Parse, ParseErrorKind::TooManyTokens)},
      {"numbers beyond a double past the bound", false, tenhou_game(1, 1, 1, numbers_member(room + 1, "0e400")),
       refused(Stage::Parse, ParseErrorKind::TooManyTokens)},
      {"details of empty arrays", false, tenhou_game(1, 1, 1, "", "[1,0,[" + repeat("[]", room + 3, ",") + "]]"),
       refused(Stage::Parse, ParseErrorKind::TooManyTokens)},
      {"wins repeating ura indicators", false, tenhou_game(1, many, many),
       refused(Stage::Replay, replay::ConversionErrorKind::TooManyLines)},
      {"a kyoku of long lists", false, tenhou_game(100'000, 1, 1),
       refused(Stage::Replay, replay::ConversionErrorKind::TooManyLines)},
      {"mjlog wins repeating ura indicators", true, mjlog_game(many, many),
       refused(Stage::Replay, mjlog::PlayFault::TooManyLines)},
      {"elements at the bound", true, "<mjloggm>" + repeat("<a/>", kNodes - 1) + "</mjloggm>",
       refused(Stage::Replay, mjlog::PlayFault::Incomplete)},
      {"elements past the bound", true, "<mjloggm>" + repeat("<a/>", kNodes) + "</mjloggm>",
       refused(Stage::Parse, mjlog::ParseFault::TooManyNodes)},
      {"attributes", true, "<mjloggm><a" + attributes(kNodes) + "/></mjloggm>",
       refused(Stage::Parse, mjlog::ParseFault::TooManyNodes)},
      {"texts between comments", true, "<mjloggm>" + repeat("x<!---->", kNodes) + "</mjloggm>",
       refused(Stage::Parse, mjlog::ParseFault::TooManyNodes)},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    const auto lines = c.mjlog ? mjlog::read_game(text) : conv::convert_log_text(text);
    if (!c.refusal) {
      EXPECT_TRUE(lines.has_value()) << c.name << ": " << lines.error().detail;
      continue;
    }
    if (lines) {
      ADD_FAILURE() << c.name << " converted";
      continue;
    }
    EXPECT_EQ(lines.error().stage, c.refusal->stage) << c.name;
    EXPECT_EQ(lines.error().number, c.refusal->number) << c.name << ": " << lines.error().detail;
  }
}

}  // namespace
}  // namespace paifu
