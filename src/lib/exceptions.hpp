// The module's exception classes, and the raising of a failed conversion as the class its
// description names.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <string>

#include "paifu/base/error.hpp"
#include "paifu/convert/failure_text.hpp"

namespace paifu::py {

// The module's own exception classes, all derived from ValueError.
enum class ModuleException { TenhouLogParsingError, TenhouToMjaiError, JsonSerializationError, JsonParsingError };

// In the order the module lists them.
inline constexpr std::array kModuleExceptions{
    ModuleException::TenhouLogParsingError, ModuleException::TenhouToMjaiError, ModuleException::JsonSerializationError,
    ModuleException::JsonParsingError};

// The class's name in the module: "TenhouLogParsingError".
const char* exception_name(ModuleException kind);

// The cached class for `kind`, created on first use (borrowed reference). Throws InternalFault
// when the interpreter refuses to create it.
PyObject* exception_class(ModuleException kind);

// Raises the failure of a conversion of a log in `format` and returns null; an error already set
// (by a signal handler that raised while a file was read, say) stands instead.
PyObject* raise_failure(const Error& error, const conv::FailurePaths& paths, const conv::Format& format);

// "str(error)" of the pending error, which is cleared; used in fault messages.
std::string describe_pending_error();

}  // namespace paifu::py
