// The exact reader's cursor for the schema walk: the tokens of a validating scan (json_scan), read
// with every rule of the log's types, each refusal with its reason. Numbers keep their text, so
// how one was written ("1.0", "-0", beyond 64 bits) is told exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"
#include "paifu/source/tenhou6/json_scan.hpp"
#include "paifu/source/tenhou6/raw_log.hpp"
#include "paifu/source/tenhou6/schema_walk.hpp"

namespace paifu::tenhou {

// A container's count of elements is exact below the scan's saturation.
static_assert(json::kMaxTokens < (std::size_t{1} << 24) - 1);

class TokenCursor {
 public:
  using Value = std::uint32_t;  // the index of the token
  using Status = expected<void, Error>;

  explicit TokenCursor(const json::Token* tokens) : tokens_(tokens) {}

  // ---- structure ----

  ValueKind kind(Value i) const {
    switch (tokens_[i].kind()) {
      case json::TokenKind::Null: return ValueKind::Null;
      case json::TokenKind::False:
      case json::TokenKind::True: return ValueKind::Boolean;
      case json::TokenKind::Number: return ValueKind::Number;
      case json::TokenKind::String: return ValueKind::String;
      case json::TokenKind::Array: return ValueKind::Array;
      case json::TokenKind::Object: return ValueKind::Object;
    }
    return ValueKind::Null;
  }

  // The values of an array: each token after the whole value before it.
  template <class F>
  void for_each_element(Value array, F&& f) const {
    const Value end = tokens_[array].size;
    for (Value i = array + 1; i < end; i = after(i)) {
      if (!f(i)) return;
    }
  }
  // The members of an object: a key token, then its value.
  template <class F>
  void for_each_member(Value object, F&& f) const {
    const Value end = tokens_[object].size;
    for (Value k = object + 1; k < end; k = after(k + 1)) {
      if (!f(tokens_[k].view(), k + 1)) return;
    }
  }

  std::size_t reserve_hint(Value i) const { return tokens_[i].count_hint(); }
  Status list_length(Value array, std::size_t& count) const {
    count = tokens_[array].count_hint();
    return {};
  }

  // ---- scalars ----

  std::string_view string(Value i) const { return tokens_[i].view(); }
  bool boolean(Value i) const { return tokens_[i].kind() == json::TokenKind::True; }

  // Whether the token is an integer (no fraction, no exponent, not "-0") within Int's range.
  template <class Int>
  bool is_integer(Value i, Int& out) const {
    const json::Token& token = tokens_[i];
    if (const int value = short_unsigned(token); value >= 0 && value <= max_of<Int>()) {
      out = static_cast<Int>(value);
      return true;
    }
    if (token.kind() != json::TokenKind::Number) return false;
    const IntegerText number = classify(token.view());
    return number.form != NumberForm::Float && !number.beyond_64_bits && fits(number, out);
  }

  // An integer field, refused with the reason when it is none or out of Int's range.
  template <class Int>
  Status read_integer(Value i, Int& out, std::string_view expected) const {
    if (is_integer(i, out)) return {};
    const json::Token& token = tokens_[i];
    if (token.kind() != json::TokenKind::Number || classify(token.view()).form == NumberForm::Float) {
      return wrong_type(i, expected);
    }
    return out_of_range(token.view(), expected);
  }

  Status read_double(Value i, double& out) const;
  Status number_value(Value i, JsonValue& out) const;
  Status check_number(Value i) const {
    JsonValue ignored;
    return number_value(i, ignored);
  }

  // ---- refusals, each with its reason ----

  unexpected<Error> wrong_type(Value i, std::string_view expected) const;
  static unexpected<Error> invalid_length(std::size_t got, std::string_view expected);
  static unexpected<Error> trailing_element();
  static unexpected<Error> nesting_limit();
  static unexpected<Error> duplicate_field(std::string_view key);
  static unexpected<Error> missing_field(std::string_view name);
  static unexpected<Error> invalid_tile(std::uint8_t code);
  static unexpected<Error> no_matching_form(std::string_view type);
  static unexpected<Error> out_of_range(std::string_view number, std::string_view expected);

 private:
  // How a number was written. "-0", a fraction or an exponent make it floating point.
  enum class NumberForm : std::uint8_t { NonNegative, Negative, Float };
  struct IntegerText {
    NumberForm form = NumberForm::Float;
    bool beyond_64_bits = false;  // an integer whose value does not fit its 64-bit kind
    std::uint64_t magnitude = 0;  // the absolute value, when it fits
  };

  // The token after the whole value that starts at `i`.
  Value after(Value i) const {
    const json::Token& token = tokens_[i];
    return token.is_container() ? token.size : i + 1;
  }

  template <class Int>
  static constexpr int max_of() {
    return static_cast<int>(std::min<std::int64_t>(std::numeric_limits<Int>::max(), 999));
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // The value of a number token written as one to three plain digits ("0", "60", "255"), or -1.
  // Most numbers of a log are such tile codes and markers.
  static int short_unsigned(const json::Token& token) {
    if (token.kind() != json::TokenKind::Number || token.size > 3) return -1;
    int value = 0;
    for (std::uint32_t k = 0; k < token.size; ++k) {
      const char c = token.text[k];
      if (!is_digit(c)) return -1;
      value = value * 10 + (c - '0');
    }
    return value;
  }

  static std::int64_t negate(std::uint64_t magnitude) {
    // magnitude <= 2^63 here; two's complement gives the exact value also for 2^63.
    return static_cast<std::int64_t>(~magnitude + 1);
  }

  // `text` is a well-formed JSON number (the scan checked it).
  static IntegerText classify(std::string_view text);

  template <class Int>
  static bool fits(const IntegerText& number, Int& out) {
    if (number.form == NumberForm::NonNegative) {
      if (number.magnitude > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
      out = static_cast<Int>(number.magnitude);
      return true;
    }
    const std::int64_t value = negate(number.magnitude);
    if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min())) return false;
    out = static_cast<Int>(value);
    return true;
  }

  const json::Token* tokens_;
};

}  // namespace paifu::tenhou
