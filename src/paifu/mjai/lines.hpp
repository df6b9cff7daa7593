// The encoded lines of a game: one text holding every line followed by its line feed, and where
// each line ends. One allocation for the whole game instead of one per line; the text is what a
// file or standard output receives, in one write.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace paifu::mjai {

// The most a game's lines may take: a real game makes 50 to 200 KB of them, and without a bound
// a small log could ask for gigabytes (a win repeated thousands of times with as many ura
// indicators, say). The converters check it per kyoku, counting ahead the least its wins' lines
// take; beyond it they fail.
inline constexpr std::size_t kMaxLinesBytes = std::size_t{32} << 20;

// The fewest bytes the hora lines of `wins` wins take: each repeats the kyoku's `ura_markers`
// markers, four bytes each at least ("1m",).
constexpr std::size_t least_hora_bytes(std::size_t wins, std::size_t ura_markers) { return wins * ura_markers * 4; }

// Whether lines of `bytes`, with `more` bytes still to come, pass the bound.
constexpr bool beyond_line_bound(std::size_t bytes, std::size_t more = 0) { return bytes + more > kMaxLinesBytes; }

// What Lines::shared_line gives for a line that is none of the shared lines.
inline constexpr std::uint16_t kNotShared = 0xFFFF;

class Lines {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    iterator() = default;
    iterator(const Lines* lines, std::size_t index) : lines_(lines), index_(index) {}
    std::string_view operator*() const { return (*lines_)[index_]; }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    const Lines* lines_ = nullptr;
    std::size_t index_ = 0;
  };

  Lines() = default;
  // From separate strings, none holding a line feed.
  explicit Lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      char* out = room(line.size() + 1);
      std::memcpy(out, line.data(), line.size());
      out[line.size()] = '\n';
      line_written(line.size() + 1);
    }
  }
  Lines(Lines&&) noexcept = default;
  Lines& operator=(Lines&&) noexcept = default;
  Lines(const Lines& other) : ends_(other.ends_) {
    std::memcpy(room(other.size_), other.data_.get(), other.size_);
    size_ = other.size_;
  }
  Lines& operator=(const Lines& other) {
    if (this != &other) *this = Lines(other);
    return *this;
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Line `i`, without its line feed.
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : end_of(i - 1);
    return text().substr(start, end_of(i) - 1 - start);
  }
  // The number the writer gave line `i` when it wrote one of the lines that many games share
  // (FixedLines numbers them: the tsumo and dahai lines), or kNotShared. A line written another
  // way has no number, whatever its text.
  std::uint16_t shared_line(std::size_t i) const { return static_cast<std::uint16_t>((ends_[i] >> kNumberShift) - 1); }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }
  // Every line, each followed by "\n".
  std::string_view text() const { return {data_.get(), size_}; }
  std::size_t bytes() const { return size_; }
  std::vector<std::string> strings() const { return {begin(), end()}; }

  // Building: the caller writes one line's text and its line feed into `room`, then says how
  // many bytes it wrote. A plain buffer rather than a string: a string keeps a terminating null
  // and its own size, one more store and one more reload for every line.
  char* room(std::size_t bytes) {
    if (capacity_ - size_ < bytes) grow(bytes);
    return data_.get() + size_;
  }
  void line_written(std::size_t bytes) {
    size_ += bytes;
    ends_.push_back(size_);
  }
  // Appends a whole line made of `head` and the first `tail_size` bytes of `tail`, which end with
  // its line feed, and gives it the shared line's `number`. Both pieces are copied whole, in
  // fixed-size pieces, and the rest cut off again.
  // Always inlined: it is most of the work of nine lines in ten, and out of line it costs a call
  // and the reloads around it.
  template <std::size_t N, std::size_t M>
  [[gnu::always_inline]] void append_line(const std::array<char, N>& head, const std::array<char, M>& tail,
                                          std::size_t tail_size, std::uint16_t number) {
    char* out = room(N + M);
    std::memcpy(out, head.data(), N);
    std::memcpy(out + N, tail.data(), M);
    size_ += N + tail_size;
    ends_.push_back(size_ | (std::uint64_t{number} + 1) << kNumberShift);
  }
  // Keeps the first `count` lines only.
  void truncate(std::size_t count) {
    if (count >= ends_.size()) return;
    ends_.resize(count);
    size_ = ends_.empty() ? 0 : end_of(ends_.size() - 1);
  }
  // Puts a line before all the others (rare: it moves the whole buffer).
  void prepend_line(std::string_view line) {
    const std::size_t size = line.size() + 1;
    room(size);
    std::memmove(data_.get() + size, data_.get(), size_);
    std::memcpy(data_.get(), line.data(), line.size());
    data_[line.size()] = '\n';
    size_ += size;
    for (std::uint64_t& end : ends_) end += size;  // the numbers above stay as they are
    ends_.insert(ends_.begin(), size);
  }
  void reserve(std::size_t lines, std::size_t bytes) {
    ends_.reserve(lines);
    if (capacity_ < bytes) grow(bytes - size_);
  }

  friend bool operator==(const Lines& a, const Lines& b) { return a.text() == b.text(); }
  friend bool operator==(const Lines& lines, const std::vector<std::string>& strings) {
    return lines.size() == strings.size() && std::equal(lines.begin(), lines.end(), strings.begin());
  }

 private:
  // Room for `bytes` more, at least doubling, so that appending stays linear.
  void grow(std::size_t bytes) {
    const std::size_t capacity = std::max(size_ + bytes, 2 * capacity_);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  // A shared line's number, plus one, rides in the top bits of its end: no second list to fill
  // for every line. The text never comes near 2^48 bytes (kMaxLinesBytes bounds a game's).
  static constexpr int kNumberShift = 48;
  static constexpr std::uint64_t kEndMask = (std::uint64_t{1} << kNumberShift) - 1;
  std::size_t end_of(std::size_t i) const { return static_cast<std::size_t>(ends_[i] & kEndMask); }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::uint64_t> ends_;  // just past each line's line feed; a shared line's number above
};

}  // namespace paifu::mjai
