// The compact copy of a log laid out over many lines. A block of 64 bytes is told apart into
// quotes, backslashes, whitespace and structural bytes, one bit each; the bytes kept are packed by
// one compress with AVX-512, else eight at a time by a byte shuffle. Blocks holding an escape, and
// the end of the text, are copied a byte at a time.
#include "paifu/source/tenhou6/compact_copy.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

#include "paifu/source/tenhou6/quick_reader.hpp"

namespace paifu::tenhou {
namespace {

#if defined(__SSE2__)
std::atomic<bool> g_wide_vectors_allowed{true};

// The processor's AVX-512, where it has it, reads 64 bytes at a time.
#define PAIFU_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt")))
PAIFU_AVX512 inline std::uint64_t equal(__m512i bytes, char c) {
  return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(c));
}
#endif

bool is_json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool is_structural(char c) { return c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':'; }

// Where a copy without whitespace stands between two bytes of the text: inside a string or not,
// and what the whitespace removed last stood after.
struct CompactState {
  bool in_string = false;
  bool escaped = false;           // the last byte was a backslash inside a string
  bool last_was_atom = false;     // the last byte belongs to a token: not whitespace, not structural
  bool space_after_atom = false;  // in a run of whitespace that follows a token
  bool joined = false;            // a run of whitespace stood between two tokens, which the copy would join
};

// One byte, as the copy takes it.
void compact_byte(char c, CompactState& state, char*& out) {
  if (state.in_string) {
    *out++ = c;
    if (state.escaped) {
      state.escaped = false;
    } else if (c == '\\') {
      state.escaped = true;
    } else if (c == '"') {
      state.in_string = false;
    }
    state.last_was_atom = true;
    return;
  }
  if (is_json_space(c)) {
    state.space_after_atom |= state.last_was_atom;
    state.last_was_atom = false;
    return;
  }
  const bool atom = !is_structural(c);
  state.joined |= state.space_after_atom && atom;
  state.space_after_atom = false;
  state.last_was_atom = atom;
  state.in_string = c == '"';
  *out++ = c;
}

// A run of bytes, one at a time (around escapes, and at the end of the text).
void compact_bytes(std::string_view bytes, CompactState& state, char*& out) {
  for (const char c : bytes) compact_byte(c, state, out);
}

#if defined(__SSE2__)
// The bytes of 64 that a copy tells apart, one bit each.
struct BlockMasks {
  std::uint64_t quotes = 0;
  std::uint64_t backslashes = 0;
  std::uint64_t spaces = 0;
  std::uint64_t structurals = 0;
};

BlockMasks block_masks(const char* data) {
  BlockMasks masks;
  const auto bits = [](__m128i hits, int part) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))} << (16 * part);
  };
  const auto equal = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * part));
    // "[" and "{", "]" and "}" differ only in the bit 0x20.
    const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    masks.quotes |= bits(equal(bytes, '"'), part);
    masks.backslashes |= bits(equal(bytes, '\\'), part);
    masks.spaces |= bits(_mm_or_si128(_mm_or_si128(equal(bytes, ' '), equal(bytes, '\n')),
                                      _mm_or_si128(equal(bytes, '\r'), equal(bytes, '\t'))),
                         part);
    masks.structurals |= bits(_mm_or_si128(_mm_or_si128(equal(folded, '{'), equal(folded, '}')),
                                           _mm_or_si128(equal(bytes, ','), equal(bytes, ':'))),
                              part);
  }
  return masks;
}

// Each bit the exclusive or of itself and all bits below it: set from an opening quote up to,
// not including, its closing one.
std::uint64_t prefix_xor(std::uint64_t bits) {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}

// For each set of kept bytes among 8, where each comes from: the shuffle that packs them.
struct PackShuffles {
  alignas(16) std::array<std::array<std::uint8_t, 8>, 256> indices{};
  std::array<std::uint8_t, 256> counts{};  // a table: not every processor with shuffles counts bits
  PackShuffles() {
    for (unsigned kept = 0; kept < 256; ++kept) {
      std::uint8_t next = 0;
      for (std::uint8_t i = 0; i < 8; ++i) {
        if (kept & (1u << i)) indices[kept][next++] = i;
      }
      counts[kept] = next;
    }
  }
};
const PackShuffles kPackShuffles;

// Copies the bytes of the 64 at `data` whose bit is set in `kept`, in order. Eight at a time
// with a byte shuffle where the processor has one (each store may write up to eight bytes past
// what it keeps: the copy's buffer has room), else one at a time.
__attribute__((target("ssse3"))) void copy_kept_shuffled(const char* data, std::uint64_t kept, char*& out) {
  for (int part = 0; part < 8; ++part) {
    const auto bits = static_cast<std::uint8_t>(kept >> (8 * part));
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + 8 * part));
    const __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackShuffles.indices[bits].data()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, shuffle));
    out += kPackShuffles.counts[bits];
  }
}

void copy_kept(const char* data, std::uint64_t kept, char*& out) {
  static const bool shuffles = __builtin_cpu_supports("ssse3");
  if (shuffles) {
    copy_kept_shuffled(data, kept, out);
    return;
  }
  for (; kept != 0; kept &= kept - 1) *out++ = data[__builtin_ctzll(kept)];
}

// Which bytes of a block without a backslash a copy keeps (escapes are left to the byte-wise
// copy). Runs of whitespace outside strings are dropped; a run that stands after a token is
// followed through by an addition, whose carry lands on the byte after the run: the copy would
// join the two tokens when that byte begins one.
[[gnu::always_inline]] inline std::uint64_t kept_bytes(const BlockMasks& masks, CompactState& state) {
  const std::uint64_t strings = prefix_xor(masks.quotes) ^ (state.in_string ? ~std::uint64_t{0} : 0);
  const std::uint64_t spaces = masks.spaces & ~strings;
  const std::uint64_t atoms = ~spaces & ~(masks.structurals & ~strings);
  const std::uint64_t run_starts =
      ((atoms & (spaces >> 1)) << 1) | std::uint64_t{state.space_after_atom || (state.last_was_atom && (spaces & 1))};
  std::uint64_t followed = 0;
  const bool carried = __builtin_add_overflow(spaces, run_starts, &followed);
  state.joined |= (followed & ~spaces & atoms) != 0;
  state.space_after_atom = carried;
  state.last_was_atom = (atoms >> 63) != 0;
  state.in_string = (strings >> 63) != 0;
  return ~spaces;
}

// The blocks of 64 bytes that fit in `text`, with AVX-512: one compare per kind of byte, and the
// kept bytes packed by one compress. Each store writes 64 bytes, past what it keeps: the copy's
// buffer has room. Returns where the blocks end.
PAIFU_AVX512 std::size_t compact_blocks_compressed(std::string_view text, CompactState& state, char*& out) {
  // Locals, which the stores through the copy's pointer cannot alias.
  CompactState here = state;
  char* to = out;
  std::size_t at = 0;
  for (; at + 64 <= text.size(); at += 64) {
    const char* block = text.data() + at;
    const __m512i bytes = _mm512_loadu_si512(block);
    if (here.escaped || equal(bytes, '\\') != 0) {
      // Through copies, so that `here` and `to` stay in registers.
      CompactState bytewise = here;
      char* bytewise_to = to;
      compact_bytes(std::string_view(block, 64), bytewise, bytewise_to);
      here = bytewise;
      to = bytewise_to;
      continue;
    }
    // "[" and "{", "]" and "}" differ only in the bit 0x20.
    const __m512i folded = _mm512_or_si512(bytes, _mm512_set1_epi8(0x20));
    BlockMasks masks;
    masks.quotes = equal(bytes, '"');
    masks.spaces = equal(bytes, ' ') | equal(bytes, '\n') | equal(bytes, '\r') | equal(bytes, '\t');
    masks.structurals = equal(folded, '{') | equal(folded, '}') | equal(bytes, ',') | equal(bytes, ':');
    const std::uint64_t kept = kept_bytes(masks, here);
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(kept, bytes));
    to += __builtin_popcountll(kept);
  }
  state = here;
  out = to;
  return at;
}
#undef PAIFU_AVX512
#endif

}  // namespace

// Whether the text is laid out over many lines (pretty-printed). The DOM needs about fifteen bytes
// for every byte of text, whitespace included, and such a text is mostly whitespace (three bytes in
// four in real logs): it is read from a compact copy instead. A sample of the start tells:
// compact logs hold no line feeds at all.
bool is_laid_out_in_lines(std::string_view text) {
  constexpr std::size_t kSampleBytes = 4096;
  constexpr int kMaxLineFeeds = 64;
  const std::string_view sample = text.substr(0, kSampleBytes);
  // From line feed to line feed: a compact log is one search that finds none.
  const char* at = sample.data();
  const char* const end = at + sample.size();
  for (int seen = 0; (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))); ++at) {
    if (++seen > kMaxLineFeeds) return true;
  }
  return false;
}

bool wide_vectors_usable() {
#if defined(__SSE2__)
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
  return supported && g_wide_vectors_allowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void allow_wide_vectors(bool allowed) {
#if defined(__SSE2__)
  g_wide_vectors_allowed.store(allowed, std::memory_order_relaxed);
#else
  static_cast<void>(allowed);
#endif
}

bool CompactCopy::copy(std::string_view text) {
  reserve(text.size());
  char* out = buffer_.get();
  CompactState state;
  std::size_t at = 0;
#if defined(__SSE2__)
  constexpr std::size_t kBlock = 64;
  if (wide_vectors_usable()) at = compact_blocks_compressed(text, state, out);
  for (; at + kBlock <= text.size(); at += kBlock) {
    const char* block = text.data() + at;
    const BlockMasks masks = block_masks(block);
    if (state.escaped || masks.backslashes != 0) {
      compact_bytes(std::string_view(block, kBlock), state, out);
    } else {
      copy_kept(block, kept_bytes(masks, state), out);
    }
  }
#endif
  compact_bytes(text.substr(at), state, out);
  size_ = static_cast<std::size_t>(out - buffer_.get());
  std::memset(out, 0, kPadding);
  return !state.joined;
}

}  // namespace paifu::tenhou
