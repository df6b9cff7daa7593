// What the command reports for a log that failed: the exception class its name would have in
// Python, and the message.
#pragma once

#include <string>
#include <string_view>

#include "paifu/base/error.hpp"
#include "paifu/convert/failure_text.hpp"

namespace paifu::cli {

using conv::Failure;
using conv::system_reason;

// What an exception caught while converting one log is reported as: MemoryError when memory
// ran out, otherwise PanicException with the fault's diagnostic. Call only inside a catch block.
Failure current_fault_failure();

// The class and message of a failed conversion. Beyond the module's fixed messages, a file
// that cannot be opened, created or written gets the system's reason, and a write failure
// names its output.
Failure conversion_failure(const Error& error, const conv::FailurePaths& paths,
                           conv::LogFormat format = conv::LogFormat::Tenhou6);

}  // namespace paifu::cli
