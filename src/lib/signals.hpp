// Running without the interpreter lock, and signals meanwhile: a call blocked on a file still
// sees them (Ctrl-C raises KeyboardInterrupt), taking the lock back to run the handlers.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "paifu/base/system_calls.hpp"

namespace paifu::py {

// Releases the interpreter lock for its lifetime, and takes it back on every way out (an
// exception included, before the barrier needs it).
class WithoutInterpreterLock {
 public:
  WithoutInterpreterLock();
  WithoutInterpreterLock(const WithoutInterpreterLock&) = delete;
  WithoutInterpreterLock& operator=(const WithoutInterpreterLock&) = delete;
  ~WithoutInterpreterLock();
};

// The system calls of a call: those of the system, but an interrupted read or write (a FIFO
// that never answers, say) runs the interpreter's signal handlers and gives up when one raised,
// as Python's own I/O does. The lock is taken back for the handlers and released again. No
// deadlock with the lock of standard output, which a writer may hold here: no thread waits for
// that lock while it holds the interpreter's.
const SystemCalls& interruptible_system_calls();

}  // namespace paifu::py
