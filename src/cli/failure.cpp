/*
 * Turns a caught exception or a conversion error into the class name and message reported for one
 * failed log.
 */
#include "cli/failure.hpp"

#include <new>

#include "paifu/base/internal_fault.hpp"

namespace paifu::cli {

Failure current_fault_failure() {
  try {
    // Rethrows the exception being handled, so that its type picks the reported class.
    throw;
  } catch (const std::bad_alloc&) {
    return {"MemoryError", "out of memory"};
  } catch (...) {
    return {"PanicException", describe_current_fault().diagnostic()};
  }
}

Failure conversion_failure(const Error& error, const conv::FailurePaths& paths, conv::LogFormat format) {
  return conv::describe_failure(error, paths, conv::format(format), conv::Detail::WithReasons);
}

}  // namespace paifu::cli
