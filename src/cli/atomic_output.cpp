/*
 * AtomicWriter only forwards to one OutputWriter, built with the settings' sync flag, a second
 * option set to true and the worker's slot; the string overload wraps its bytes as one iovec part.
 */
#include "cli/atomic_output.hpp"

namespace paifu::cli {

AtomicWriter::AtomicWriter(const WriteSettings& settings, const TemporarySlot& slot, const SystemCalls& sys,
                           std::uint64_t seed)
    : writer_(sys, OutputOptions{settings.sync, true, &slot}, seed) {}

expected<void, Error> AtomicWriter::write(const std::string& path, std::span<iovec> parts) {
  return writer_.write(path, parts);
}

expected<void, Error> AtomicWriter::write(const std::string& path, std::string_view bytes) {
  // iovec's base pointer is not const, hence the cast; the bytes are handed on as the single part
  // of the span overload.
  iovec part{const_cast<char*>(bytes.data()), bytes.size()};
  return write(path, std::span<iovec>(&part, 1));
}

}  // namespace paifu::cli
