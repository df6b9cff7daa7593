// The shape of a tenhou.net/6 log, written once for both readers: its fields and positions, what
// each holds, and how deep a text may nest while it is read into records. The walk reads through
// a cursor over a parsed text. The exact reader's cursor (token_cursor.hpp) refuses with the
// reason; the quick reader's (dom_cursor.hpp) declines, which leaves the text to the exact reader.
//
// A cursor gives:
//   Value, Status      a value of the text (cheap to copy); success (made by `{}`), tested by `!`
//   kind(v)            its ValueKind
//   for_each_element(a, f), for_each_member(o, f)
//                      calls f(v) for the values of an array, f(key, v) for the members of an
//                      object, in order, until f returns false
//   reserve_hint(v)    room to make ahead for the values of a container (none for a scalar)
//   list_length(a, n)  the number of elements of a draw or discard list, for its room
//   string(v), boolean(v)
//   is_integer(v, out)                 whether v is an integer that fits `out`, and then its value
//   read_integer(v, out, expected), read_double(v, out), number_value(v, out), check_number(v)
//   wrong_type(v, expected), invalid_length(got, expected), trailing_element(), nesting_limit(),
//   duplicate_field(key), missing_field(name), invalid_tile(code), no_matching_form(type)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paifu/source/tenhou6/raw_log.hpp"
#include "paifu/source/tenhou6/tile_codes.hpp"

namespace paifu::tenhou {

enum class ValueKind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

// At most this many arrays and objects may be open at once while reading into records; opening
// one more refuses the text. The outer record's own bracket counts.
inline constexpr int kMaxOpenContainers = 127;

// The fields of a log object, in the order of the array form; the first three are required.
enum class LogField : int { Log, Name, Rule, Ratingc, Lobby, Dan, Rate, Sx, Unknown };
inline constexpr std::array<std::string_view, 8> kLogFieldNames = {"log",   "name", "rule", "ratingc",
                                                                   "lobby", "dan",  "rate", "sx"};
inline constexpr std::size_t kRequiredLogFields = 3;
enum class RuleField : int { Disp, Aka, Aka51, Aka52, Aka53, Unknown };
inline constexpr std::array<std::string_view, 5> kRuleFieldNames = {"disp", "aka", "aka51", "aka52", "aka53"};

template <class Field, std::size_t N>
Field field_of(std::string_view key, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (key == names[i]) return static_cast<Field>(i);
  }
  return Field::Unknown;
}

template <class Cursor>
class SchemaWalk {
 public:
  using Value = typename Cursor::Value;
  using Status = typename Cursor::Status;

  explicit SchemaWalk(Cursor& cursor) : c_(cursor) {}

  Status document(Value root, RawLog& log) {
    switch (c_.kind(root)) {
      case ValueKind::Object: return log_object(root, log);
      case ValueKind::Array: return log_array(root, log);
      default: return c_.wrong_type(root, "struct RawLog");
    }
  }

 private:
  Status open() {
    if (open_ >= kMaxOpenContainers) return c_.nesting_limit();
    ++open_;
    return {};
  }
  void close() { --open_; }

  // Calls step(v) for the elements of the array `a` until one fails, and gives that failure.
  // (The cursor moves to the next element after the step: the step has told the kind of the
  // element, which the move then needs not look at again.)
  template <class F>
  Status steps(Value a, F&& step) {
    Status failure;
    c_.for_each_element(a, [&](Value v) {
      if (auto s = step(v); !s) {
        failure = std::move(s);
        return false;
      }
      return true;
    });
    return failure;
  }

  // Calls elem(v) for each element of the array `a`, whatever their number.
  template <class F>
  Status each_element(Value a, std::string_view expected, F&& elem) {
    if (c_.kind(a) != ValueKind::Array) return c_.wrong_type(a, expected);
    if (auto s = open(); !s) return s;
    if (auto s = steps(a, elem); !s) return s;
    close();
    return {};
  }

  // Calls elem(k, v) for positions k = 0..n-1 of the array `a`, which must have exactly n
  // elements.
  template <class F>
  Status fixed_elements(Value a, std::size_t n, std::string_view type_expected, std::string_view length_expected,
                        F&& elem) {
    if (c_.kind(a) != ValueKind::Array) return c_.wrong_type(a, type_expected);
    if (auto s = open(); !s) return s;
    std::size_t k = 0;
    Status s = steps(a, [&](Value v) -> Status {
      if (k == n) return c_.trailing_element();
      return elem(k++, v);
    });
    if (!s) return s;
    if (k < n) return c_.invalid_length(k, length_expected);
    close();
    return {};
  }

  // Calls member(key, v) for each member of the object `o`.
  template <class F>
  Status each_member(Value o, F&& member) {
    if (auto s = open(); !s) return s;
    Status failure;
    c_.for_each_member(o, [&](std::string_view key, Value v) {
      if (auto s = member(key, v); !s) {
        failure = std::move(s);
        return false;
      }
      return true;
    });
    if (!failure) return failure;
    close();
    return {};
  }

  // ---- scalars ----

  Status read_string(Value v, std::string& out) {
    if (c_.kind(v) != ValueKind::String) return c_.wrong_type(v, "a string");
    out.assign(c_.string(v));
    return {};
  }

  Status read_tile(Value v, Tile& out) {
    std::uint8_t code = 0;
    if (auto s = c_.read_integer(v, code, "u8"); !s) return s;
    const std::optional<Tile> tile = kTileCodes.tiles[code];
    if (!tile) return c_.invalid_tile(code);
    out = *tile;
    return {};
  }

  // ---- generic values ----

  // Recursion is bounded by the nesting budget: every level opens one container.
  Status generic(Value v, JsonValue& out) {
    switch (c_.kind(v)) {
      case ValueKind::Null: out.value = nullptr; return {};
      case ValueKind::Boolean: out.value = c_.boolean(v); return {};
      case ValueKind::Number: return c_.number_value(v, out);
      case ValueKind::String: out.value = std::string(c_.string(v)); return {};
      case ValueKind::Array: {
        JsonArray& elements = out.value.template emplace<JsonArray>();
        elements.reserve(c_.reserve_hint(v));
        return each_element(v, "a sequence", [&](Value e) -> Status { return generic(e, elements.emplace_back()); });
      }
      case ValueKind::Object: {
        JsonObject& members = out.value.template emplace<JsonObject>();
        members.reserve(c_.reserve_hint(v));
        return each_member(v, [&](std::string_view key, Value e) -> Status {
          members.push_back(JsonMember{std::string(key), {}});
          return generic(e, members.back().value);
        });
      }
    }
    return {};
  }

  // What reading `v` as a generic value would refuse (its nesting, a number out of range), without
  // keeping it.
  Status check_value(Value v) {
    switch (c_.kind(v)) {
      case ValueKind::Number: return c_.check_number(v);
      case ValueKind::Array: return each_element(v, "a sequence", [&](Value e) { return check_value(e); });
      case ValueKind::Object: return each_member(v, [&](std::string_view, Value e) { return check_value(e); });
      default: return {};
    }
  }

  // A value of none of the forms of `type`: the refusals of reading it as a generic value come
  // first.
  Status no_form(Value v, std::string_view type) {
    if (auto s = check_value(v); !s) return s;
    return c_.no_matching_form(type);
  }

  // ---- draw, discard and result elements ----

  // Each element a tile code or marker (an integer 0..255), or a call string. Written through a
  // pointer into room made for the whole list: stores into a growing vector would reload its
  // ends after every element.
  Status action_list(Value a, ActionLists& lists, ActionLists::Kind kind, std::size_t seat) {
    if (c_.kind(a) != ValueKind::Array) return c_.wrong_type(a, "a sequence");
    if (auto s = open(); !s) return s;
    std::size_t count = 0;
    if (auto s = c_.list_length(a, count); !s) return s;
    ActionItem* const room = lists.open_room(kind, seat, count);
    ActionItem* next = room;
    ActionItem* const end = room + count;
    Status s = steps(a, [&](Value v) -> Status {
      if (next == end) return c_.trailing_element();  // a guard of the room: the count is exact
      std::uint8_t code = 0;
      if (c_.is_integer(v, code)) {
        *next++ = kTileCodes.items[code];
        return {};
      }
      if (c_.kind(v) == ValueKind::String) {
        *next++ = lists.keep_call(c_.string(v));
        return {};
      }
      return no_form(v, "ActionItem");
    });
    if (!s) return s;
    lists.close_room(static_cast<std::size_t>(next - room));
    close();
    return {};
  }

  // Whether the array `a` is exactly four integers within the signed 32-bit range.
  bool is_deltas(Value a, Deltas& out) {
    std::size_t k = 0;
    bool integers = true;
    c_.for_each_element(a, [&](Value v) {
      integers = k < 4 && c_.is_integer(v, out.values[k]);
      ++k;
      return integers;
    });
    return integers && k == 4;
  }

  // Every element checked as a generic value; the first ones kept.
  Status details(Value a, Details& out) {
    return each_element(a, "a sequence", [&](Value v) -> Status {
      const std::size_t at = out.size++;
      return at < Details::kKept ? generic(v, out.leading[at]) : check_value(v);
    });
  }

  // The forms in order: Label, Deltas, Details.
  Status result_item(Value v, ResultList& out) {
    const ValueKind kind = c_.kind(v);
    if (kind == ValueKind::String) {
      out.emplace_back(Label{std::string(c_.string(v))});
      return {};
    }
    if (kind != ValueKind::Array) return no_form(v, "ResultItem");
    Deltas deltas;
    if (is_deltas(v, deltas)) {
      if (auto s = open(); !s) return s;
      close();
      out.emplace_back(deltas);
      return {};
    }
    Details found;
    if (auto s = details(v, found); !s) return s;
    out.emplace_back(std::move(found));
    return {};
  }

  // ---- the kyoku record: a 17-element array whose meaning is given by position ----

  Status tile_list(Value a, TileList& out) {
    out.reserve(c_.reserve_hint(a));
    return each_element(a, "a sequence", [&](Value v) -> Status {
      Tile tile;
      if (auto s = read_tile(v, tile); !s) return s;
      out.push_back(tile);
      return {};
    });
  }

  Status kyoku_field(std::size_t k, Value v, Inner& out) {
    switch (k) {
      case 0:
        return fixed_elements(
            v, 3, "tuple struct Inner", "tuple struct Inner with 3 elements", [&](std::size_t h, Value e) {
              std::uint8_t& field = h == 0 ? out.header.kyoku : h == 1 ? out.header.honba : out.header.kyotaku;
              return c_.read_integer(e, field, "u8");
            });
      case 1:
        return fixed_elements(v, 4, "an array of length 4", "an array of length 4",
                              [&](std::size_t s, Value e) { return c_.read_integer(e, out.scores[s], "i32"); });
      case 2: return tile_list(v, out.dora_indicators);
      case 3: return tile_list(v, out.ura_indicators);
      case 16:
        out.results.reserve(c_.reserve_hint(v));
        return each_element(v, "a sequence", [&](Value e) { return result_item(e, out.results); });
      default: {
        const std::size_t seat = (k - 4) / 3;
        switch ((k - 4) % 3) {
          case 0:
            return fixed_elements(v, 13, "an array of length 13", "an array of length 13",
                                  [&](std::size_t t, Value e) { return read_tile(e, out.start_hands[seat][t]); });
          case 1: return action_list(v, out.lists, ActionLists::Kind::Draws, seat);
          default: return action_list(v, out.lists, ActionLists::Kind::Discards, seat);
        }
      }
    }
  }

  Status kyoku(Value a, Inner& out) {
    return fixed_elements(a, 17, "tuple struct Inner", "tuple struct Inner with 17 elements",
                          [&](std::size_t k, Value v) { return kyoku_field(k, v, out); });
  }

  // ---- the log and its rule ----

  Status string_list(Value a, std::vector<std::string>& out) {
    out.reserve(c_.reserve_hint(a));
    return each_element(a, "a sequence", [&](Value v) { return read_string(v, out.emplace_back()); });
  }

  Status rule_field(RuleField field, Value v, Rule& rule) {
    switch (field) {
      case RuleField::Disp: return read_string(v, rule.disp);
      case RuleField::Aka: return c_.read_integer(v, rule.aka, "u8");
      case RuleField::Aka51: return c_.read_integer(v, rule.aka51, "u8");
      case RuleField::Aka52: return c_.read_integer(v, rule.aka52, "u8");
      case RuleField::Aka53: return c_.read_integer(v, rule.aka53, "u8");
      case RuleField::Unknown: break;
    }
    return {};
  }

  Status rule(Value r, Rule& out) {
    const ValueKind kind = c_.kind(r);
    if (kind == ValueKind::Object) {
      std::array<bool, kRuleFieldNames.size()> seen{};
      return each_member(r, [&](std::string_view key, Value v) -> Status {
        const auto field = field_of<RuleField>(key, kRuleFieldNames);
        if (field == RuleField::Unknown) return {};
        bool& was_seen = seen[static_cast<std::size_t>(field)];
        if (was_seen) return c_.duplicate_field(key);
        was_seen = true;
        return rule_field(field, v, out);
      });
    }
    if (kind != ValueKind::Array) return c_.wrong_type(r, "struct Rule");
    // The array form may stop early; missing positions keep their defaults.
    if (auto s = open(); !s) return s;
    std::size_t k = 0;
    if (auto s = steps(r,
                       [&](Value v) -> Status {
                         if (k == kRuleFieldNames.size()) return c_.trailing_element();
                         return rule_field(static_cast<RuleField>(k++), v, out);
                       });
        !s) {
      return s;
    }
    close();
    return {};
  }

  // Optional fields: null holds no value.
  template <class T, class F>
  Status optional_field(Value v, std::optional<T>& out, F&& read) {
    if (c_.kind(v) == ValueKind::Null) {
      out.reset();
      return {};
    }
    return read(v, out.emplace());
  }

  Status log_field(LogField field, Value v, RawLog& log) {
    switch (field) {
      case LogField::Log:
        log.log.reserve(c_.reserve_hint(v));
        return each_element(v, "a sequence", [&](Value k) { return kyoku(k, log.log.emplace_back(log.memory)); });
      case LogField::Name:
        return fixed_elements(v, 4, "an array of length 4", "an array of length 4",
                              [&](std::size_t k, Value e) { return read_string(e, log.name[k]); });
      case LogField::Rule: return rule(v, log.rule);
      case LogField::Ratingc:
        return optional_field(v, log.ratingc, [&](Value e, std::string& s) { return read_string(e, s); });
      case LogField::Lobby:
        return optional_field(v, log.lobby, [&](Value e, std::int32_t& n) { return c_.read_integer(e, n, "i32"); });
      case LogField::Dan:
        return optional_field(v, log.dan, [&](Value e, std::vector<std::string>& l) { return string_list(e, l); });
      case LogField::Rate:
        return optional_field(v, log.rate, [&](Value e, std::vector<double>& l) {
          l.reserve(c_.reserve_hint(e));
          return each_element(e, "a sequence", [&](Value x) { return c_.read_double(x, l.emplace_back()); });
        });
      case LogField::Sx:
        return optional_field(v, log.sx, [&](Value e, std::vector<std::string>& l) { return string_list(e, l); });
      case LogField::Unknown: break;
    }
    return {};
  }

  Status log_object(Value o, RawLog& log) {
    std::array<bool, kLogFieldNames.size()> seen{};
    Status s = each_member(o, [&](std::string_view key, Value v) -> Status {
      const auto field = field_of<LogField>(key, kLogFieldNames);
      if (field == LogField::Unknown) return {};  // skipped whole, whatever it holds
      bool& was_seen = seen[static_cast<std::size_t>(field)];
      if (was_seen) return c_.duplicate_field(key);
      was_seen = true;
      return log_field(field, v, log);
    });
    if (!s) return s;
    for (std::size_t k = 0; k < kRequiredLogFields; ++k) {
      if (!seen[k]) return c_.missing_field(kLogFieldNames[k]);
    }
    return {};
  }

  Status log_array(Value a, RawLog& log) {
    return fixed_elements(a, kLogFieldNames.size(), "struct RawLog", "struct RawLog with 8 elements",
                          [&](std::size_t k, Value v) { return log_field(static_cast<LogField>(k), v, log); });
  }

  Cursor& c_;
  int open_ = 0;
};

// Reads the log whose root value is `root` into `log`, through `cursor`.
template <class Cursor>
typename Cursor::Status walk_log(Cursor& cursor, typename Cursor::Value root, RawLog& log) {
  return SchemaWalk<Cursor>(cursor).document(root, log);
}

}  // namespace paifu::tenhou
