// Pieces of the _paifu module shared between its initialisation and its converter functions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>
#include <string_view>

namespace paifu::py {

// The method definitions of the converter functions (tenhou_to_mjai, mjlog_to_mjai), one for
// each format, in the order of the formats' table.
std::span<PyMethodDef> converter_methods();

// Sets a TypeError "'<qualname>' object cannot be converted to '<expected>'" for `object`.
void raise_cannot_convert(PyObject* object, std::string_view expected);

// The private _archive_rows: the games of a Tenhou archive (not listed in __all__).
extern PyMethodDef archive_rows_method;

#ifdef PAIFU_FAULT_INJECTION
// Test builds only: `_paifu._arm_fault(kind)` makes the next call of a converter function fail
// inside its barrier in the given way.
extern PyMethodDef arm_fault_method;
#endif

}  // namespace paifu::py
