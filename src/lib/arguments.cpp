/*
 * Binds the vectorcall arguments of a converter function the way Python binds (filename,
 * mjai_out=None). Positional values fill the slots in order, and keyword values, which follow them
 * in args and are named by the keyword_names tuple, fill the slot their name picks. Each case
 * raises a TypeError worded like Python's own. The bound objects are then encoded as file-system
 * bytes, and a plain TypeError from that step is reworded to name the parameter while keeping its
 * cause.
 */
#include "arguments.hpp"

#include <array>
#include <cstddef>

#include "module.hpp"
#include "py_ref.hpp"

namespace paifu::py {
namespace {

// Slot order is parameter order: positional argument i fills slot i, so filename must stay first.
constexpr std::array<std::string_view, 2> kParameterNames{"filename", "mjai_out"};
constexpr std::size_t kFilename = 0;
constexpr std::size_t kMjaiOut = 1;

void raise_type_error(const std::string& message) { PyErr_SetString(PyExc_TypeError, message.c_str()); }

std::string quoted_name(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  return quoted.append(1, '\'').append(name).append(1, '\'');
}

// How messages name the function: "tenhou_to_mjai()".
std::string call_prefix(std::string_view function) { return std::string(function) + "()"; }

void raise_unexpected_keyword(PyObject* name, std::string_view function) {
  PyRef text(PyObject_Str(name));
  if (!text) return;
  const std::string prefix = call_prefix(function);
  PyRef message(PyUnicode_FromFormat("%s got an unexpected keyword argument '%U'", prefix.c_str(), text.get()));
  if (message) PyErr_SetObject(PyExc_TypeError, message.get());
}

// The parameter slot a keyword name fills, or none.
std::optional<std::size_t> parameter_slot(PyObject* name) {
  // A name that is not a str, or cannot be read as UTF-8, has its error cleared and counts as
  // unknown, so the caller reports an unexpected keyword instead.
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &size) : nullptr;
  if (!utf8) {
    PyErr_Clear();
    return std::nullopt;
  }
  const std::string_view text(utf8, static_cast<std::size_t>(size));
  for (std::size_t slot = 0; slot < kParameterNames.size(); ++slot) {
    if (text == kParameterNames[slot]) return slot;
  }
  return std::nullopt;
}

// Places the arguments into their slots (borrowed); false with a TypeError set.
bool bind_arguments(PyObject* const* args, Py_ssize_t positional, PyObject* keyword_names,
                    std::array<PyObject*, 2>& slots, std::string_view function) {
  if (positional > 2) {
    raise_type_error(call_prefix(function) + " takes from 1 to 2 positional arguments but " +
                     std::to_string(positional) + " were given");
    return false;
  }
  for (Py_ssize_t i = 0; i < positional; ++i) slots[static_cast<std::size_t>(i)] = args[i];
  // In this calling convention, the value of keyword i sits at args[positional + i], after all
  // positional values.
  const Py_ssize_t keywords = keyword_names ? PyTuple_Size(keyword_names) : 0;
  for (Py_ssize_t i = 0; i < keywords; ++i) {
    PyObject* name = PyTuple_GetItem(keyword_names, i);
    if (!name) return false;
    const auto slot = parameter_slot(name);
    if (!slot) {
      raise_unexpected_keyword(name, function);
      return false;
    }
    // A slot already filled means the argument came twice: f("a", filename="b") gives "got
    // multiple values for argument 'filename'".
    if (slots[*slot]) {
      raise_type_error(call_prefix(function) + " got multiple values for argument " +
                       quoted_name(kParameterNames[*slot]));
      return false;
    }
    slots[*slot] = args[positional + i];
  }
  // Slots start null, so a null filename slot means the argument was given neither by position nor
  // by keyword.
  if (!slots[kFilename]) {
    raise_type_error(call_prefix(function) +
                     " missing 1 required positional argument: " + quoted_name(kParameterNames[kFilename]));
    return false;
  }
  return true;
}

// A TypeError of exactly that class is replaced by one naming the parameter, keeping its cause.
void name_parameter_in_type_error(std::string_view parameter) {
  if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // PyErr_ExceptionMatches also accepts subclasses, so the exact class is checked here.
  if (type != PyExc_TypeError) {  // a subclass stays as it was
    PyErr_Restore(type, value, traceback);
    return;
  }
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef old_type(type), old_value(value), old_traceback(traceback);
  PyRef text(old_value ? PyObject_Str(old_value.get()) : nullptr);
  // If the old message or the new one cannot be made, the error from that failure is left set in
  // place of the original.
  if (!text) return;
  const std::string name(parameter);
  PyRef message(PyUnicode_FromFormat("argument '%s': %U", name.c_str(), text.get()));
  if (!message) return;
  PyErr_SetObject(PyExc_TypeError, message.get());
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value) {
    // PyException_GetCause gives a new reference, which SetCause takes over. When the old
    // exception has no cause, None is stored instead.
    PyObject* cause = PyException_GetCause(old_value.get());
    PyException_SetCause(value, cause ? cause : new_ref(Py_None));  // steals the reference
  }
  PyErr_Restore(type, value, traceback);
}

// The path as the file-system encoding's bytes; none with an error set.
std::optional<std::string> path_bytes(PyObject* argument, std::string_view parameter) {
  PyRef path(PyOS_FSPath(argument));
  if (path && !PyUnicode_Check(path.get())) {
    raise_cannot_convert(path.get(), "PyString");
    // Clearing path leaves encoded null, so the raised error goes through the renaming below.
    path = PyRef();
  }
  PyRef encoded(path ? PyUnicode_EncodeFSDefault(path.get()) : nullptr);
  if (!encoded) {
    // For example, a TypeError from PyOS_FSPath on an int argument becomes "argument 'filename':
    // ..." with the same cause.
    name_parameter_in_type_error(parameter);
    return std::nullopt;
  }
  const char* bytes = PyBytes_AsString(encoded.get());
  if (!bytes) return std::nullopt;
  return std::string(bytes, static_cast<std::size_t>(PyBytes_Size(encoded.get())));
}

}  // namespace

std::optional<PathArguments> bind_path_arguments(PyObject* const* args, Py_ssize_t positional, PyObject* keyword_names,
                                                 std::string_view function) {
  std::array<PyObject*, 2> slots{};
  if (!bind_arguments(args, positional, keyword_names, slots, function)) return std::nullopt;
  auto input = path_bytes(slots[kFilename], kParameterNames[kFilename]);
  if (!input) return std::nullopt;
  PathArguments paths{std::move(*input), std::nullopt};
  // mjai_out=None binds the same as leaving mjai_out out: no output path.
  if (slots[kMjaiOut] && slots[kMjaiOut] != Py_None) {
    paths.output = path_bytes(slots[kMjaiOut], kParameterNames[kMjaiOut]);
    if (!paths.output) return std::nullopt;
  }
  return paths;
}

}  // namespace paifu::py
