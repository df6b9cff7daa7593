#include "signals.hpp"

#include <utility>

#include "py_ref.hpp"

namespace paifu::py {
namespace {

// The state of this thread while it runs without the interpreter lock, or null while it holds it.
thread_local PyThreadState* t_released_state = nullptr;

#ifdef PYPY_VERSION
// PyPy's PyErr_CheckSignals does nothing: its handlers run between bytecodes, so the binding
// runs a function of no work written in Python, which runs them (and fails when one raised).
bool run_signal_handlers() {
  static PyObject* const nothing = [] {
    PyRef globals(PyDict_New());
    if (globals) PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    return globals ? PyRun_String("lambda: None", Py_eval_input, globals.get(), globals.get()) : nullptr;
  }();
  if (nothing == nullptr) return false;
  PyRef result(PyObject_CallNoArgs(nothing));
  return static_cast<bool>(result);
}
#else
bool run_signal_handlers() { return PyErr_CheckSignals() == 0; }
#endif

bool resume_unless_a_handler_raised() {
  PyThreadState* released = std::exchange(t_released_state, nullptr);
  if (released) PyEval_RestoreThread(released);
  const bool resume = run_signal_handlers();
  if (released) t_released_state = PyEval_SaveThread();
  return resume;
}

}  // namespace

WithoutInterpreterLock::WithoutInterpreterLock() { t_released_state = PyEval_SaveThread(); }

WithoutInterpreterLock::~WithoutInterpreterLock() { PyEval_RestoreThread(std::exchange(t_released_state, nullptr)); }

const SystemCalls& interruptible_system_calls() {
  static const SystemCalls calls = [] {
    SystemCalls with_signals = real_system_calls();
    with_signals.resume_after_signal = resume_unless_a_handler_raised;
    return with_signals;
  }();
  return calls;
}

}  // namespace paifu::py
