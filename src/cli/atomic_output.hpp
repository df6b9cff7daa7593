// The dataset command's writer of outputs: paifu::OutputWriter, with the folders made on demand
// and each temporary recorded in the worker's slot, so a second signal or a crash removes it.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/interrupt.hpp"
#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"
#include "paifu/base/output_file.hpp"
#include "paifu/base/system_calls.hpp"

namespace paifu::cli {

struct WriteSettings {
  bool sync = false;  // flush to the device before the rename (survives a power loss too)
};

// One worker's writer of outputs.
class AtomicWriter {
 public:
  AtomicWriter(const WriteSettings& settings, const TemporarySlot& slot, const SystemCalls& sys, std::uint64_t seed);

  // Writes the parts in order to `path` (see paifu::OutputWriter), creating missing parent
  // directories; a new file gets the usual mode (0666 less the umask). A failure leaves an
  // existing file as it was (unless it is rewritten in place) and removes the temporary: stage
  // Create when the temporary cannot be made or the rename fails, Write when writing, syncing or
  // closing fails. `parts` is consumed.
  expected<void, Error> write(const std::string& path, std::span<iovec> parts);
  expected<void, Error> write(const std::string& path, std::string_view bytes);

  // A temporary's name for `path`: ".NAME.tmp.XXXXXX" in the same directory, six random letters
  // or digits at the end, NAME shortened so the whole stays within the limit on one component.
  std::string temporary_name(std::string_view path) { return writer_.temporary_name(path); }

 private:
  OutputWriter writer_;
};

}  // namespace paifu::cli
