// The converter functions of the module, one for each format of the table (tenhou_to_mjai,
// mjlog_to_mjai): (filename, mjai_out=None), the Python face of that format's file conversion.
// The interpreter lock is released while the log is read, converted and written (no Python
// object is touched there), so calls from several threads run at once.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "barrier.hpp"
#include "exceptions.hpp"
#include "line_list.hpp"
#include "module.hpp"
#include "paifu/base/internal_fault.hpp"
#include "paifu/convert/formats.hpp"
#include "paifu/deliver/deliver.hpp"
#include "py_ref.hpp"
#include "signals.hpp"

#ifdef PAIFU_FAULT_INJECTION
#include <new>
#include <stdexcept>
#endif

namespace paifu::py {
namespace {

#ifdef PAIFU_FAULT_INJECTION
std::string g_armed_fault;

void fire_armed_fault() {
  const std::string kind = std::exchange(g_armed_fault, std::string());
  if (kind.empty()) return;
  if (kind == "invariant") internal_fault("injected internal fault");
  if (kind == "out_of_range") (void)std::vector<int>().at(1);
  if (kind == "bad_alloc") throw std::bad_alloc();
  if (kind == "no_message") throw 42;
  if (kind == "nested") {
    fault_while_raising_next_panic();
    internal_fault("injected internal fault");
  }
}

PyObject* arm_fault(PyObject*, PyObject* kind) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(kind, &size);
  if (!text) return nullptr;
  g_armed_fault.assign(text, static_cast<std::size_t>(size));
  return new_ref(Py_None);
}
#endif

PyObject* convert(PyObject* const* args, Py_ssize_t positional, PyObject* keyword_names, const conv::Format& format) {
  const std::optional<PathArguments> given =
      bind_path_arguments(args, positional, keyword_names, format.module_function);
  if (!given) return nullptr;
#ifdef PAIFU_FAULT_INJECTION
  fire_armed_fault();
#endif
  const SystemCalls& sys = interruptible_system_calls();
  auto lines = [&] {
    const WithoutInterpreterLock released;
    return format.convert_file(given->input, std::nullopt, sys);
  }();
  const conv::FailurePaths paths{given->input, given->output ? std::string_view(*given->output) : std::string_view()};
  if (!lines) return raise_failure(lines.error(), paths, format);
  // The list is made first, while the lines are still in the nearest caches; the lines are
  // written only once it stands, so nothing is written for a call that fails.
  PyRef list(line_list(*lines));
  if (!list || !given->output) return list.release();
  const auto delivered = [&] {
    const WithoutInterpreterLock released;
    return deliver::deliver_lines(*lines, *given->output, sys);
  }();
  if (!delivered) return raise_failure(delivered.error(), paths, format);
  return list.release();
}

// The function of the format in row `row` of the table.
template <std::size_t row>
PyObject* convert_in(PyObject*, PyObject* const* args, Py_ssize_t positional, PyObject* keyword_names) {
  return run_in_barrier([&] { return convert(args, positional, keyword_names, conv::formats()[row]); });
}

template <std::size_t... rows>
std::array<PyMethodDef, sizeof...(rows)> methods_of(std::index_sequence<rows...>) {
  return {{PyMethodDef{
      conv::formats()[rows].module_function,
      reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&convert_in<rows>)),
      METH_FASTCALL | METH_KEYWORDS,
      conv::formats()[rows].module_doc,
  }...}};
}

std::array<PyMethodDef, conv::kFormatCount> g_converter_methods =
    methods_of(std::make_index_sequence<conv::kFormatCount>());

}  // namespace

std::span<PyMethodDef> converter_methods() { return g_converter_methods; }

#ifdef PAIFU_FAULT_INJECTION
PyMethodDef arm_fault_method = {
    "_arm_fault",
    &arm_fault,
    METH_O,
    "_arm_fault(kind)\n--\n\nTest builds only: the next call of a converter function faults as `kind` says.",
};
#endif

}  // namespace paifu::py
