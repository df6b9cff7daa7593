/*
 * Maps the failures of a conversion to Python exceptions. The module's four exception classes are
 * made on first use as ValueError subclasses and cached in a slot table indexed by
 * ModuleException. raise_failure turns an Error into a message and a class name, then looks that
 * name up among the module's classes and a fixed set of built-in ones. describe_pending_error
 * takes the pending Python error and turns it into text, for messages about internal faults.
 */
#include "exceptions.hpp"

#include <cstddef>
#include <string_view>
#include <utility>

#include "paifu/base/internal_fault.hpp"
#include "py_ref.hpp"

namespace paifu::py {
namespace {

struct ExceptionSlot {
  const char* qualified_name;
  const char* attribute;
  PyObject* cached;
};

// The table is indexed by the value of ModuleException, so its order must follow that enum. at()
// throws on an index past the four entries.
std::array<ExceptionSlot, 4> g_exception_slots{{
    {"_paifu.TenhouLogParsingError", "TenhouLogParsingError", nullptr},
    {"_paifu.TenhouToMjaiError", "TenhouToMjaiError", nullptr},
    {"_paifu.JsonSerializationError", "JsonSerializationError", nullptr},
    {"_paifu.JsonParsingError", "JsonParsingError", nullptr},
}};

// The class a failure's description names (borrowed): one of the module's, or a built-in one.
PyObject* exception_class_named(std::string_view name) {
  // The module's own names are checked before the built-in ones.
  for (const ModuleException kind : kModuleExceptions) {
    if (name == exception_name(kind)) return exception_class(kind);
  }
  const std::array<std::pair<std::string_view, PyObject*>, 12> built_in{{
      {"OSError", PyExc_OSError},
      {"FileNotFoundError", PyExc_FileNotFoundError},
      {"PermissionError", PyExc_PermissionError},
      {"ConnectionRefusedError", PyExc_ConnectionRefusedError},
      {"ConnectionResetError", PyExc_ConnectionResetError},
      {"ConnectionAbortedError", PyExc_ConnectionAbortedError},
      {"BrokenPipeError", PyExc_BrokenPipeError},
      {"FileExistsError", PyExc_FileExistsError},
      {"BlockingIOError", PyExc_BlockingIOError},
      {"TimeoutError", PyExc_TimeoutError},
      {"InterruptedError", PyExc_InterruptedError},
      {"MemoryError", PyExc_MemoryError},
  }};
  for (const auto& [built_in_name, type] : built_in) {
    if (name == built_in_name) return type;
  }
  // A name found in neither list is treated as an internal fault, so this function never returns
  // an unknown class.
  internal_fault("a failure of a class the module does not know: " + std::string(name));
}

}  // namespace

const char* exception_name(ModuleException kind) {
  return g_exception_slots.at(static_cast<std::size_t>(kind)).attribute;
}

PyObject* exception_class(ModuleException kind) {
  ExceptionSlot& slot = g_exception_slots.at(static_cast<std::size_t>(kind));
  if (slot.cached) return slot.cached;
  // The new class takes its name from the qualified name's text, has ValueError as its base, and
  // has no docstring.
  PyObject* created = PyErr_NewExceptionWithDoc(slot.qualified_name, nullptr, PyExc_ValueError, nullptr);
  if (!created) internal_fault("Failed to initialize new exception type.: " + describe_pending_error());
  return keep_first(slot.cached, created);
}

PyObject* raise_failure(const Error& error, const conv::FailurePaths& paths, const conv::Format& format) {
  // Interrupted by a signal whose handler raised (KeyboardInterrupt, say): that exception stands.
  if (PyErr_Occurred()) return nullptr;
  const conv::Failure failure = conv::describe_failure(error, paths, format, conv::Detail::Fixed);
  const std::string& text = failure.message;
  // Decoding with "replace" turns ill-formed UTF-8 in a message into U+FFFD instead of failing. If
  // decoding fails anyway, its error stays set.
  PyRef message(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  if (message) PyErr_SetObject(exception_class_named(failure.class_name), message.get());
  return nullptr;
}

std::string describe_pending_error() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  // Fetching clears the pending error, so after this call no error is left set, whichever branch
  // it takes.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef owned_type(type), owned_value(value), owned_traceback(traceback);
  if (!value) return "no error was set";
  PyRef text(PyObject_Str(value));
  Py_ssize_t size = 0;
  const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
  // If the error's str() fails, or its text cannot be read as UTF-8, that new error is cleared as
  // well.
  if (!utf8) {
    PyErr_Clear();
    return "an error that cannot be described";
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

}  // namespace paifu::py
