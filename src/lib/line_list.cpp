#include "line_list.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "paifu/base/internal_fault.hpp"
#include "paifu/mjai/encode.hpp"
#include "py_ref.hpp"

namespace paifu::py {

#ifdef PYPY_VERSION
namespace {

// On PyPy every str that crosses the C API is copied into a C-side form, which costs more than
// the conversion itself. So no line crosses one by one:
// - Tsumo and dahai lines, nine in ten, are copied by the encoder from a fixed set. Each of
//   those is made a str once per process, and every list shares them (a str is immutable, so
//   only `is` can tell).
// - The other lines go over as one text, which Python code reads through a memoryview and
//   splits at line feeds. Lines never hold a line feed (the encoder escapes control
//   characters), so the split gives them back exactly.
// Python code then lays out the list from one number per line: the number the encoder gave a
// fixed line as it wrote it (Lines::shared_line), or kOtherLine.
constexpr std::uint16_t kOtherLine = mjai::kNotShared;
static_assert(kOtherLine == 0xFFFF, "the list builder below spells kOtherLine as 0xFFFF");

// The text of a fixed line, without its line feed.
std::string_view fixed_line_text(const mjai::LinePieces& pieces, std::string& text) {
  text.assign(pieces.head->data(), mjai::LinePieces::kHeadSize);
  return text.append(pieces.tail->data(), pieces.tail_size() - 1);
}

// The fixed lines as strs, in the order of their numbers.
PyRef fixed_line_strs() {
  constexpr std::size_t count = mjai::FixedLines::kCount;
  PyRef list(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) return list;
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view line_text = fixed_line_text(mjai::kFixedLines.line(static_cast<std::uint16_t>(i)), text);
    PyObject* line = PyUnicode_FromStringAndSize(line_text.data(), static_cast<Py_ssize_t>(line_text.size()));
    if (!line) return PyRef();
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), line);
  }
  return list;
}

PyObject* list_function() {
  static PyObject* cached = nullptr;
  if (cached) return cached;
  PyRef globals(PyDict_New());
  if (!globals || PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) < 0) return nullptr;
  PyRef fixed = fixed_line_strs();
  if (!fixed || PyDict_SetItemString(globals.get(), "FIXED", fixed.get()) < 0) return nullptr;
  // The other lines: only the first, start_game, holds text that may not be ASCII (the names).
  // It is decoded alone, and the rest at once into an ASCII str, whose lines are sliced out at
  // each line feed in a loop the JIT compiles; slicing a str that is not all ASCII is slow on
  // PyPy (any text still splits correctly). The numbers are read into an array of 16-bit
  // integers, whose loop the JIT compiles too; a memoryview cast is slower to iterate.
  constexpr const char* kList =
      "from array import array\n"
      "def split(text):\n"
      "    first = text.find(b'\\n')\n"
      "    if first < 0:\n"
      "        return [text.decode()]\n"
      "    lines = [text[:first].decode()]\n"
      "    rest = text[first + 1:].decode()\n"
      "    start = 0\n"
      "    while True:\n"
      "        end = rest.find('\\n', start)\n"
      "        if end < 0:\n"
      "            lines.append(rest[start:])\n"
      "            return lines\n"
      "        lines.append(rest[start:end])\n"
      "        start = end + 1\n"
      "def line_list(numbers_view, others_view, fixed=FIXED):\n"
      "    numbers = array('H')\n"
      "    numbers.frombytes(numbers_view)\n"
      "    others = split(others_view.tobytes()) if others_view.nbytes else []\n"
      "    lines = [None] * len(numbers)\n"
      "    taken = 0\n"
      "    for k in range(len(numbers)):\n"
      "        number = numbers[k]\n"
      "        if number == 0xFFFF:\n"
      "            lines[k] = others[taken]\n"
      "            taken += 1\n"
      "        else:\n"
      "            lines[k] = fixed[number]\n"
      "    return lines if taken == len(others) else None\n";
  PyRef defined(PyRun_String(kList, Py_file_input, globals.get(), globals.get()));
  if (!defined) return nullptr;
  PyObject* created = PyDict_GetItemString(globals.get(), "line_list");
  if (!created) {
    PyErr_SetString(PyExc_RuntimeError, "the line list builder was not defined");
    return nullptr;
  }
  Py_INCREF(created);
  return keep_first(cached, created);
}

// A view over a buffer described here: PyPy 7.3.11 leaks about 1 KB per view made by
// PyMemoryView_FromMemory, but not per view made from a caller's buffer.
PyRef view_of(std::string_view bytes) {
  Py_buffer buffer;
  if (PyBuffer_FillInfo(&buffer, nullptr, const_cast<char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()), 1,
                        PyBUF_CONTIG_RO) < 0) {
    return PyRef();
  }
  return PyRef(PyMemoryView_FromBuffer(&buffer));
}

// A view must not outlive the bytes it shows; an error of the call waits meanwhile.
void release_view(PyObject* view) {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyRef released(PyObject_CallMethod(view, "release", nullptr));
  if (!released) internal_fault("the view of the lines could not be released");
  PyErr_Restore(type, value, traceback);
}

}  // namespace

// Two buffers cross: the lines' numbers (16 bits each), and the other lines' text.
PyObject* line_list(const conv::Lines& lines) {
  if (lines.empty()) return PyList_New(0);
  PyObject* build = list_function();
  if (!build) return nullptr;
  std::vector<std::uint16_t> numbers(lines.size());
  std::string others;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    numbers[i] = lines.shared_line(i);
    if (numbers[i] != kOtherLine) continue;
    if (!others.empty()) others.push_back('\n');
    others.append(line);
  }
  PyRef number_view = view_of({reinterpret_cast<const char*>(numbers.data()), numbers.size() * sizeof numbers[0]});
  if (!number_view) return nullptr;
  PyRef other_view = view_of(others);
  PyRef list(other_view ? PyObject_CallFunctionObjArgs(build, number_view.get(), other_view.get(), nullptr) : nullptr);
  release_view(number_view.get());
  if (other_view) release_view(other_view.get());
  if (list && list.get() == Py_None) internal_fault("an encoded line holds a line feed");
  return list.release();
}
#else
// On CPython creating each str directly is the cheapest way.
PyObject* line_list(const conv::Lines& lines) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(lines.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = lines[i];
    PyObject* line = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!line) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), line);
  }
  return list.release();
}
#endif

}  // namespace paifu::py
