// The exact reader's cursor: how a number's text is read, and the reasons of refusals.
#include "paifu/source/tenhou6/token_cursor.hpp"

#include <charconv>
#include <string>
#include <system_error>
#include <utility>

#include "paifu/base/tile.hpp"

namespace paifu::tenhou {
namespace {

using Status = TokenCursor::Status;

// Wraps a refusal as an Error of the parse stage, carrying the kind as its integer code, so every
// refusal below shares one shape.
unexpected<Error> fail(ParseErrorKind kind, std::string description) {
  return unexpected(Error{Stage::Parse, static_cast<int>(kind), std::move(description)});
}

// The kind names used in type refusals. False and True both read as "boolean". "value" is given
// only for a kind outside the enumerators.
std::string_view kind_name(json::TokenKind kind) {
  switch (kind) {
    case json::TokenKind::Null: return "null";
    case json::TokenKind::False:
    case json::TokenKind::True: return "boolean";
    case json::TokenKind::Number: return "number";
    case json::TokenKind::String: return "string";
    case json::TokenKind::Array: return "sequence";
    case json::TokenKind::Object: return "map";
  }
  return "value";
}

// Whether the decimal value of a number that from_chars found out of range is large (true) or
// tiny (false). Only the position of the first significant digit and the exponent matter.
bool magnitude_overflows(std::string_view text) {
  // Position counts digits before the point once a significant digit is seen. For example, "123.4"
  // gives 3, and "0.001" gives -2, since each zero after the point and before the first
  // significant digit lowers it by one.
  std::size_t i = text.front() == '-' ? 1 : 0;
  long long position = 0;  // decimal exponent of the first significant digit, plus one
  bool seen_point = false;
  bool found = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    const char c = text[i];
    if (c == '.') {
      seen_point = true;
    } else if (!found) {
      if (c != '0') {
        found = true;
        if (!seen_point) ++position;
      } else if (seen_point) {
        --position;
      }
    } else if (!seen_point) {
      ++position;
    }
  }
  long long exponent = 0;
  if (i < text.size()) {
    ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // Once the exponent reaches 10^12 it stops growing, so a very long exponent cannot overflow.
      // Only its sign against the position matters here.
      if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // A positive sum puts the first significant digit at 10^0 or above, so the value is at least 1
  // and cannot have underflowed. For example, "1e400" gives 1 + 400 > 0, so it is large.
  // "0.5e-400" gives 0 - 400 ≤ 0, so it is tiny.
  return position + exponent > 0;
}

// The nearest double to a JSON number. A number too large for any finite double is refused;
// one too small for the smallest subnormal becomes zero of its sign.
expected<double, Error> to_double(std::string_view text) {
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  // The scan already checked the text, so a failure here is taken as out of range, and
  // magnitude_overflows tells which side it fell on.
  if (ec == std::errc{}) return value;
  if (magnitude_overflows(text)) return TokenCursor::out_of_range(text, "a number within the range of a double");
  return text.front() == '-' ? -0.0 : 0.0;
}

}  // namespace

// The form starts as Float, so every early return below reports a fraction, an exponent or "-0" as
// floating point.
TokenCursor::IntegerText TokenCursor::classify(std::string_view text) {
  IntegerText result;
  // Most numbers of a log are tile codes and markers: one to three digits.
  if (text.size() <= 3 && is_digit(text.front())) {
    std::uint64_t value = 0;
    for (const char c : text) {
      if (!is_digit(c)) return result;  // "1.5", "1e2"
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    result.form = NumberForm::NonNegative;
    result.magnitude = value;
    return result;
  }
  const bool negative = text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  for (const char c : digits) {
    if (!is_digit(c)) return result;  // '.', 'e' or 'E'
  }
  // "-0" stays Float, so it reads as the double -0.0 and never as the integer 0.
  if (negative && digits == "0") return result;
  result.form = negative ? NumberForm::Negative : NumberForm::NonNegative;
  // Nineteen digits are below 2^64, so they accumulate without overflow. JSON allows no leading
  // zeros, so longer texts are at least 10^19, and from_chars reports those beyond 2^64 - 1.
  if (digits.size() <= 19) {
    std::uint64_t value = 0;
    for (const char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    result.magnitude = value;
  } else {
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), result.magnitude);
    (void)ptr;
    if (ec != std::errc{}) result.beyond_64_bits = true;
  }
  // A negative magnitude may be at most 2^63, which is the int64 minimum. For example,
  // "-9223372036854775809" is marked beyond 64 bits.
  if (negative && !result.beyond_64_bits &&
      result.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
    result.beyond_64_bits = true;
  }
  return result;
}

Status TokenCursor::read_double(Value i, double& out) const {
  const json::Token& token = tokens_[i];
  // A non-number is refused as the wrong type with "f64". A range refusal from to_double is passed
  // on unchanged.
  if (token.kind() != json::TokenKind::Number) return wrong_type(i, "f64");
  expected<double, Error> value = to_double(token.view());
  if (!value) return unexpected(std::move(value.error()));
  out = *value;
  return {};
}

// Integers that fit are kept as uint64 or int64. Everything else becomes the nearest double: "1e2"
// gives 100.0, "-0" gives -0.0, and "18446744073709551616" becomes a double rather than being
// refused.
Status TokenCursor::number_value(Value i, JsonValue& out) const {
  const std::string_view text = tokens_[i].view();
  const IntegerText number = classify(text);
  if (number.form == NumberForm::NonNegative && !number.beyond_64_bits) {
    out.value = number.magnitude;
    return {};
  }
  if (number.form == NumberForm::Negative && !number.beyond_64_bits) {
    out.value = negate(number.magnitude);
    return {};
  }
  expected<double, Error> value = to_double(text);
  if (!value) return unexpected(std::move(value.error()));
  out.value = *value;
  return {};
}

unexpected<Error> TokenCursor::wrong_type(Value i, std::string_view expected) const {
  // Produces, for example, "invalid type: string, expected u8".
  std::string message = "invalid type: ";
  message += kind_name(tokens_[i].kind());
  message += ", expected ";
  message += expected;
  return fail(ParseErrorKind::WrongType, std::move(message));
}

unexpected<Error> TokenCursor::invalid_length(std::size_t got, std::string_view expected) {
  std::string message = "invalid length " + std::to_string(got) + ", expected ";
  message += expected;
  return fail(ParseErrorKind::InvalidLength, std::move(message));
}

unexpected<Error> TokenCursor::trailing_element() {
  return fail(ParseErrorKind::TrailingCharacters, "trailing characters");
}

unexpected<Error> TokenCursor::nesting_limit() {
  return fail(ParseErrorKind::NestingLimit, "recursion limit exceeded");
}

unexpected<Error> TokenCursor::duplicate_field(std::string_view key) {
  return fail(ParseErrorKind::DuplicateField, "duplicate field `" + std::string(key) + "`");
}

unexpected<Error> TokenCursor::missing_field(std::string_view name) {
  return fail(ParseErrorKind::MissingField, "missing field `" + std::string(name) + "`");
}

unexpected<Error> TokenCursor::invalid_tile(std::uint8_t code) {
  return fail(ParseErrorKind::InvalidTile, invalid_tile_code_message(code));
}

unexpected<Error> TokenCursor::no_matching_form(std::string_view type) {
  std::string message = "data did not match any variant of untagged enum ";
  message += type;
  return fail(ParseErrorKind::NoMatchingForm, std::move(message));
}

// Quotes the number exactly as it was written in the text, not its converted value.
unexpected<Error> TokenCursor::out_of_range(std::string_view number, std::string_view expected) {
  std::string message = "invalid value: ";
  message += number;
  message += ", expected ";
  message += expected;
  return fail(ParseErrorKind::OutOfRange, std::move(message));
}

}  // namespace paifu::tenhou
