// A compact copy of a log laid out over many lines: the text without the whitespace between its
// tokens, made 64 bytes at a time (with AVX-512 where the processor has it, else SSE), for the
// quick reader, whose parser needs room for every byte of its input, whitespace included.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace paifu::tenhou {

// Whether the text is laid out over many lines (pretty-printed), and so worth reading from a
// compact copy.
bool is_laid_out_in_lines(std::string_view text);

// Whether the processor's AVX-512 may be used: it has it, and allow_wide_vectors has not turned
// it off.
bool wide_vectors_usable();

// A copy of a text without the whitespace between its tokens, followed by kPadding zero bytes
// that a parser may read past its end.
class CompactCopy {
 public:
  static constexpr std::size_t kPadding = 64;

  // Copies `text` without its whitespace outside strings. False when a removed run stood between
  // two tokens ("1 2", "tr ue"): the copy would read them as one, so the text is left to the exact
  // reader. Strings are copied as they stand (a control character in one is refused by the
  // parser as it would be in place).
  bool copy(std::string_view text);

  std::string_view text() const { return {buffer_.get(), size_}; }

  // Frees the copy's room when it is larger than `bytes`.
  void release_if_larger_than(std::size_t bytes) {
    if (capacity_ > bytes) *this = CompactCopy();
  }

 private:
  void reserve(std::size_t size) {
    if (capacity_ >= size) return;
    buffer_ = std::make_unique_for_overwrite<char[]>(size + kPadding);
    capacity_ = size;
  }

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace paifu::tenhou
