/*
 * Writes converted lines through OutputWriter as one buffer, and passes a conversion result
 * through unchanged unless a delivery was asked for and failed.
 */
#include "paifu/deliver/deliver.hpp"

#include <chrono>
#include <cstdint>
#include <utility>

namespace paifu::deliver {

expected<void, Error> deliver_lines(const mjai::Lines& lines, std::string_view path, const SystemCalls& sys) {
  const auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  OutputWriter writer(sys, OutputOptions{}, seed);
  const std::string_view text = lines.text();
  // iovec's base pointer is non-const, hence the cast; the whole text goes out as a single part.
  iovec part{const_cast<char*>(text.data()), text.size()};
  return writer.write(path, std::span<iovec>(&part, 1));
}

expected<mjai::Lines, Error> deliver_if_asked(expected<mjai::Lines, Error> lines,
                                              std::optional<std::string_view> output_path, const SystemCalls& sys) {
  // A failed conversion, or no output path, returns the input untouched; after a successful
  // delivery the same lines are returned, so the caller can still use them.
  if (!lines || !output_path) return lines;
  if (auto delivered = deliver_lines(*lines, *output_path, sys); !delivered) {
    return unexpected(std::move(delivered.error()));
  }
  return lines;
}

}  // namespace paifu::deliver
