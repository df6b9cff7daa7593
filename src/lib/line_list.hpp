// The list of str that a converter function returns for the lines of a game.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "paifu/convert/convert.hpp"

namespace paifu::py {

// A new list of the lines as str, or null with an error set.
PyObject* line_list(const conv::Lines& lines);

}  // namespace paifu::py
