// The quick reader: the SIMD DOM parser validates the text and builds its tape in one fast pass,
// then the schema walk reads it into records through the DOM cursor, which declines where the
// exact reader would refuse. What the DOM cannot see (how a number was written, a lone
// surrogate escape) makes this reader decline before it parses.
#define SIMDJSON_EXCEPTIONS 0
#include <simdjson.h>

#include "paifu/source/tenhou6/compact_copy.hpp"
#include "paifu/source/tenhou6/dom_cursor.hpp"
#include "paifu/source/tenhou6/json_scan.hpp"
#include "paifu/source/tenhou6/quick_reader.hpp"
#include "paifu/source/tenhou6/schema_walk.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace paifu::tenhou {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Real logs are tens of kilobytes. Larger texts go to the exact reader, which keeps the memory of
// a huge text within what it has always needed.
constexpr std::size_t kMaxQuickBytes = std::size_t{1} << 20;
// So no text read here holds more tokens than the exact reader admits: every token but the last
// takes two bytes at least.
static_assert(kMaxQuickBytes / 2 + 1 <= json::kMaxTokens);
// The parser of each thread is kept for the next log up to this size; a larger one is made for
// the text and freed with it, so no thread holds on to more than a small parser.
constexpr std::size_t kMaxRetainedBytes = std::size_t{64} << 10;
// The parser reads a compact copy in place, past its end.
static_assert(CompactCopy::kPadding >= simdjson::SIMDJSON_PADDING);
// The DOM's own nesting limit (its parser keeps a slot per level): deeper texts are left to the
// exact reader.
constexpr std::size_t kMaxDomDepth = 256;

// ---- what the DOM cannot tell ----------------------------------------------------------------

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_separator(char c) { return c == '[' || c == ',' || c == ':' || is_json_space(c); }

// Whether the "-" at `i` begins the number "-0", which the DOM reads as the integer 0 but the
// exact reader as a floating-point number. Any "-0" after a separator counts (also inside a
// string: declining costs only time); "-0.5" and "-0e1" are floating point either way.
bool is_negative_zero_at(const char* data, std::size_t size, std::size_t i) {
  if (i + 1 >= size || data[i + 1] != '0' || (i > 0 && !is_separator(data[i - 1]))) return false;
  const char next = i + 2 < size ? data[i + 2] : ' ';
  return next != '.' && next != 'e' && next != 'E';
}

bool is_surrogate_lead(char first, char second) {
  const bool d = first == 'd' || first == 'D';
  return d &&
         ((second >= '8' && second <= '9') || (second >= 'a' && second <= 'f') || (second >= 'A' && second <= 'F'));
}

// Whether the "\" at `i` begins a "\uD800".."\uDFFF" escape: the two readers need not agree on
// lone surrogates, so such texts are left to the exact reader.
bool is_surrogate_escape_at(const char* data, std::size_t size, std::size_t i) {
  return i + 3 < size && data[i + 1] == 'u' && is_surrogate_lead(data[i + 2], data[i + 3]);
}

bool is_doubt_at(const char* data, std::size_t size, std::size_t i) {
  if (data[i] == '-') return is_negative_zero_at(data, size, i);
  return data[i] == '\\' && is_surrogate_escape_at(data, size, i);
}

#if defined(__SSE2__)
// The processor's AVX-512, where it has it, reads 64 bytes at a time.
#define PAIFU_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))
PAIFU_AVX512 inline std::uint64_t equal(__m512i bytes, char c) {
  return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(c));
}

// The search below, 64 positions at a time; returns where it stopped, `found` set when it found a
// doubt.
PAIFU_AVX512 std::size_t search_doubt_wide(const char* data, std::size_t size, bool& found) {
  std::size_t i = 0;
  for (; i + 65 <= size; i += 64) {
    const __m512i here = _mm512_loadu_si512(data + i);
    const __m512i next = _mm512_loadu_si512(data + i + 1);
    std::uint64_t pairs = (equal(here, '-') & equal(next, '0')) | (equal(here, '\\') & equal(next, 'u'));
    for (; pairs != 0; pairs &= pairs - 1) {
      if (is_doubt_at(data, size, i + static_cast<std::size_t>(__builtin_ctzll(pairs)))) {
        found = true;
        return i;
      }
    }
  }
  return i;
}
#undef PAIFU_AVX512
#endif

// Whether the text may hold "-0" or a surrogate escape. One pass looks for the pairs "-0" and
// "\u", sixteen positions at a time, and tests each one it finds (they are rare in logs, where
// "-" alone is common).
bool may_hold_doubt(std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  if (wide_vectors_usable()) {
    bool found = false;
    i = search_doubt_wide(data, size, found);
    if (found) return true;
  }
  for (; i + 17 <= size; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
    const __m128i minus_zero =
        _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('-')), _mm_cmpeq_epi8(next, _mm_set1_epi8('0')));
    const __m128i escape_u =
        _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(next, _mm_set1_epi8('u')));
    for (auto pairs = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(minus_zero, escape_u))); pairs != 0;
         pairs &= pairs - 1) {
      if (is_doubt_at(data, size, i + static_cast<std::size_t>(__builtin_ctz(pairs)))) return true;
    }
  }
#endif
  for (; i < size; ++i) {
    if (is_doubt_at(data, size, i)) return true;
  }
  return false;
}

// The parser of this thread, kept between logs (its buffers are reused, which is most of its speed).
simdjson::dom::parser& thread_parser() {
  thread_local simdjson::dom::parser parser(kMaxRetainedBytes);
  return parser;
}

// `padded` says whether the parser may read past the end of `text` (a compact copy's padding).
std::optional<RawLog> walk(simdjson::dom::parser& parser, std::string_view text, bool padded) {
  // A new parser is sized here, with the small depth limit it then keeps as it grows.
  if (parser.capacity() == 0 && parser.allocate(text.size(), kMaxDomDepth)) return std::nullopt;
  element root;
  if (parser.parse(text.data(), text.size(), !padded).get(root)) return std::nullopt;
  RawLog log;
  DomCursor cursor;
  if (!walk_log(cursor, root, log)) return std::nullopt;
  return log;
}

std::optional<RawLog> read_compact(std::string_view text, bool padded) {
  if (may_hold_doubt(text)) return std::nullopt;
  if (text.size() <= kMaxRetainedBytes) return walk(thread_parser(), text, padded);
  simdjson::dom::parser parser(kMaxQuickBytes);
  return walk(parser, text, padded);
}

std::optional<RawLog> read_laid_out(std::string_view text) {
  thread_local CompactCopy compact;
  std::optional<RawLog> log;
  if (compact.copy(text)) log = read_compact(compact.text(), true);
  compact.release_if_larger_than(kMaxRetainedBytes);
  return log;
}

}  // namespace

std::optional<RawLog> read_log_quickly(std::string_view text) {
  if (text.empty() || text.size() > kMaxQuickBytes) return std::nullopt;
  // A byte order mark is refused by the exact reader; the parser is not asked about it.
  if (text.front() == '\xEF') return std::nullopt;
  if (is_laid_out_in_lines(text)) return read_laid_out(text);
  return read_compact(text, false);
}

}  // namespace paifu::tenhou
