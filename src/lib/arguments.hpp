// The arguments of a converter function, (filename, mjai_out=None), bound as Python binds a
// function's: by position or keyword, each once, and paths as the file-system encoding's bytes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

namespace paifu::py {

struct PathArguments {
  std::string input;
  std::optional<std::string> output;  // none for mjai_out=None
};

// The paths given to `function` (its name in messages: "tenhou_to_mjai() takes ..."); none with
// a TypeError, or the error of a path that cannot be encoded, set.
std::optional<PathArguments> bind_path_arguments(PyObject* const* args, Py_ssize_t positional, PyObject* keyword_names,
                                                 std::string_view function);

}  // namespace paifu::py
