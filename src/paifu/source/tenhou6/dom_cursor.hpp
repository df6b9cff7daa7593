// The quick reader's cursor for the schema walk: the DOM of a SIMD parser, which has validated the
// text. It keeps no reasons: every refusal, and every value whose reading it cannot vouch for,
// declines, and the exact reader then decides the text. How a number was written ("-0") and lone
// surrogate escapes are not seen here: the quick reader declines texts that may hold them first.
#pragma once

#ifndef SIMDJSON_EXCEPTIONS
#define SIMDJSON_EXCEPTIONS 0
#endif
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "paifu/source/tenhou6/raw_log.hpp"
#include "paifu/source/tenhou6/schema_walk.hpp"

namespace paifu::tenhou {

class DomCursor {
 public:
  using Value = simdjson::dom::element;

  // Whether the quick reader still vouches for its reading; made vouching.
  class Status {
   public:
    Status() = default;
    static Status declined() {
      Status status;
      status.vouched_ = false;
      return status;
    }
    explicit operator bool() const { return vouched_; }

   private:
    bool vouched_ = true;
  };

  // Room made ahead for the elements of one array, at most: a text of many tiny elements (refused
  // later, say) then claims no more memory than growth would. A draw or discard list longer than
  // this, longer than any game's, is left to the exact reader.
  static constexpr std::size_t kMaxReservedElements = 4096;

  // ---- structure ----

  static ValueKind kind(Value e) {
    switch (e.type()) {
      case simdjson::dom::element_type::NULL_VALUE: return ValueKind::Null;
      case simdjson::dom::element_type::BOOL: return ValueKind::Boolean;
      case simdjson::dom::element_type::INT64:
      case simdjson::dom::element_type::UINT64:
      case simdjson::dom::element_type::DOUBLE: return ValueKind::Number;
      case simdjson::dom::element_type::STRING: return ValueKind::String;
      case simdjson::dom::element_type::ARRAY: return ValueKind::Array;
      case simdjson::dom::element_type::OBJECT: return ValueKind::Object;
    }
    return ValueKind::Null;
  }

  template <class F>
  static void for_each_element(Value array, F&& f) {
    const simdjson::dom::array elements = array.get_array().value_unsafe();
    for (const Value e : elements) {
      if (!f(e)) return;
    }
  }
  template <class F>
  static void for_each_member(Value object, F&& f) {
    const simdjson::dom::object members = object.get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair member : members) {
      if (!f(member.key, member.value)) return;
    }
  }

  static std::size_t reserve_hint(Value e) {
    std::size_t size = 0;
    if (e.type() == simdjson::dom::element_type::ARRAY) size = e.get_array().value_unsafe().size();
    if (e.type() == simdjson::dom::element_type::OBJECT) size = e.get_object().value_unsafe().size();
    return std::min(size, kMaxReservedElements);
  }
  static Status list_length(Value array, std::size_t& count) {
    count = array.get_array().value_unsafe().size();
    return count <= kMaxReservedElements ? Status() : Status::declined();
  }

  // ---- scalars ----

  static std::string_view string(Value e) { return e.get_string().value_unsafe(); }
  static bool boolean(Value e) { return e.get_bool().value_unsafe(); }

  // An integer within [min, max] of Int; a floating-point value is refused as it is exactly.
  template <class Int>
  static bool is_integer(Value e, Int& out) {
    std::int64_t value = 0;
    // UINT64 is beyond every Int.
    if (e.type() != simdjson::dom::element_type::INT64 || e.get_int64().get(value)) return false;
    if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        value > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
      return false;
    }
    out = static_cast<Int>(value);
    return true;
  }
  template <class Int>
  static Status read_integer(Value e, Int& out, std::string_view) {
    return is_integer(e, out) ? Status() : Status::declined();
  }

  // A double the exact reader reads to the same value: both round correctly, so only zero and
  // subnormal values (where the exact reader may flush an underflow) are left to it.
  static Status read_double(Value e, double& out) {
    switch (e.type()) {
      case simdjson::dom::element_type::INT64:
        out = static_cast<double>(e.get_int64().value_unsafe());  // an integer rounds to its nearest double either way
        return {};
      case simdjson::dom::element_type::UINT64: out = static_cast<double>(e.get_uint64().value_unsafe()); return {};
      case simdjson::dom::element_type::DOUBLE: {
        const double value = e.get_double().value_unsafe();
        if (!std::isnormal(value)) return Status::declined();
        out = value;
        return {};
      }
      default: return Status::declined();
    }
  }

  // A number as a generic value: non-negative integers unsigned, as the exact reader keeps them.
  static Status number_value(Value e, JsonValue& out) {
    switch (e.type()) {
      case simdjson::dom::element_type::INT64: {
        const std::int64_t value = e.get_int64().value_unsafe();
        if (value >= 0) {
          out.value = static_cast<std::uint64_t>(value);
        } else {
          out.value = value;
        }
        return {};
      }
      case simdjson::dom::element_type::UINT64: out.value = e.get_uint64().value_unsafe(); return {};
      default: {
        double value = 0;
        if (auto status = read_double(e, value); !status) return status;
        out.value = value;
        return {};
      }
    }
  }
  // A number the DOM accepted, the exact reader accepts too.
  static Status check_number(Value) { return {}; }

  // ---- refusals: all decline ----

  static Status wrong_type(Value, std::string_view) { return Status::declined(); }
  static Status invalid_length(std::size_t, std::string_view) { return Status::declined(); }
  static Status trailing_element() { return Status::declined(); }
  static Status nesting_limit() { return Status::declined(); }
  static Status duplicate_field(std::string_view) { return Status::declined(); }
  static Status missing_field(std::string_view) { return Status::declined(); }
  static Status invalid_tile(std::uint8_t) { return Status::declined(); }
  static Status no_matching_form(std::string_view) { return Status::declined(); }
};

}  // namespace paifu::tenhou
