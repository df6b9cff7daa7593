// What the front ends report for a failed conversion: the exception class (as Python names it)
// and the message. The command prints both; the module raises the class of that name.
#pragma once

#include <string>
#include <string_view>

#include "paifu/base/error.hpp"
#include "paifu/convert/formats.hpp"

namespace paifu::conv {

// The paths a message may name.
struct FailurePaths {
  std::string_view input;
  std::string_view output;
};

struct Failure {
  std::string_view class_name;
  std::string message;
  friend bool operator==(const Failure&, const Failure&) = default;
};

// How much a message tells.
enum class Detail {
  Fixed,        // the module's fixed messages
  WithReasons,  // the command's: a file that cannot be opened, created or written also gets the
                // system's reason, and one that cannot be written is named
};

// The class and message of a failed conversion of a log in `format`.
Failure describe_failure(const Error& error, const FailurePaths& paths, const Format& format, Detail detail);

// The class of a system failure by the kind of its error number, as Python names them
// ("FileNotFoundError", "PermissionError", ..., else "OSError").
std::string_view os_error_class(int error);

// The system's description of an error number ("No such file or directory"), in English
// whatever the locale.
std::string system_reason(int error);

}  // namespace paifu::conv
