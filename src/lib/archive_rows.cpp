// _archive_rows(path, since=None, until=None, length=None, limit=None): the four-player games of
// a Tenhou archive kept in SQLite, as a list of (game_id, lines or the exception of its failure).
// Rows that hold no game (not downloaded, failed, empty) and three-player games are skipped. The
// interpreter lock is released while a row is read and converted, one row at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "barrier.hpp"
#include "exceptions.hpp"
#include "line_list.hpp"
#include "module.hpp"
#include "paifu/convert/convert_archive.hpp"
#include "paifu/convert/failure_text.hpp"
#include "paifu/convert/formats.hpp"
#include "paifu/source/archive/archive.hpp"
#include "py_ref.hpp"
#include "signals.hpp"

namespace paifu::py {
namespace {

// The archive's own failures: OSError (its subclass by errno) when it cannot be opened or read,
// ValueError when it is not a Tenhou archive.
PyObject* raise_archive_failure(const Error& error, const std::string& path) {
  if (PyErr_Occurred()) return nullptr;
  if (error.stage == Stage::Parse) {
    const std::string message = "not a Tenhou archive: " + path + " (" + error.detail + ")";
    PyErr_SetString(PyExc_ValueError, message.c_str());
    return nullptr;
  }
  const std::string reason = conv::system_reason(error.number);
  PyRef arguments(Py_BuildValue("(isy)", error.number, reason.c_str(), path.c_str()));
  if (arguments) PyErr_SetObject(PyExc_OSError, arguments.get());
  return nullptr;
}

// The exception a module function raises for a game's failure, as an object (new reference).
PyObject* failure_object(const Error& error, std::string_view id) {
  const conv::Format& mjlog = conv::format(conv::LogFormat::Mjlog);
  raise_failure(error, conv::FailurePaths{id, {}}, mjlog);
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  PyRef owned_type(type), owned_traceback(traceback);
  return value;
}

std::optional<std::string> path_text(PyObject* argument) {
  PyRef path(PyOS_FSPath(argument));
  if (path && !PyUnicode_Check(path.get())) {
    raise_cannot_convert(path.get(), "PyString");
    return std::nullopt;
  }
  PyRef encoded(path ? PyUnicode_EncodeFSDefault(path.get()) : nullptr);
  if (!encoded) return std::nullopt;
  return std::string(PyBytes_AS_STRING(encoded.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.get())));
}

std::optional<archive::Length> length_named(const char* name) {
  if (!name) return archive::Length::Any;
  const std::string_view text(name);
  if (text == "east") return archive::Length::East;
  if (text == "south") return archive::Length::South;
  PyErr_SetString(PyExc_ValueError, "length must be None, 'east' or 'south'");
  return std::nullopt;
}

// The filters the arguments name; none with an error set.
std::optional<archive::Filters> filters_of(const char* since, const char* until, const char* length, PyObject* limit) {
  archive::Filters filters;
  if (since) filters.since = since;
  if (until) filters.until = until;
  const auto kind = length_named(length);
  if (!kind) return std::nullopt;
  filters.length = *kind;
  if (limit && limit != Py_None) {
    const unsigned long long rows = PyLong_AsUnsignedLongLong(limit);
    if (PyErr_Occurred()) return std::nullopt;
    filters.limit = static_cast<std::uint64_t>(rows);
  }
  return filters;
}

// Appends (id, lines or exception) to `list`; false with an error set.
bool append_game(PyObject* list, const std::string& id, const expected<conv::Lines, Error>& lines) {
  PyRef outcome(lines ? line_list(*lines) : failure_object(lines.error(), id));
  if (!outcome) return false;
  PyRef pair(Py_BuildValue("(s#O)", id.data(), static_cast<Py_ssize_t>(id.size()), outcome.get()));
  return pair && PyList_Append(list, pair.get()) == 0;
}

PyObject* archive_rows(PyObject*, PyObject* args, PyObject* keywords) {
  static const char* names[] = {"path", "since", "until", "length", "limit", nullptr};
  PyObject* path_argument = nullptr;
  PyObject* limit = nullptr;
  const char *since = nullptr, *until = nullptr, *length = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, keywords, "O|zzzO:_archive_rows", const_cast<char**>(names), &path_argument,
                                   &since, &until, &length, &limit)) {
    return nullptr;
  }
  const auto path = path_text(path_argument);
  if (!path) return nullptr;
  const auto filters = filters_of(since, until, length, limit);
  if (!filters) return nullptr;

  auto opened = [&] {
    const WithoutInterpreterLock released;
    return archive::Archive::open(*path);
  }();
  if (!opened) return raise_archive_failure(opened.error(), *path);
  auto cursor = opened->rows(*filters);
  if (!cursor) return raise_archive_failure(cursor.error(), *path);

  PyRef list(PyList_New(0));
  if (!list) return nullptr;
  GzipCodec codec;
  std::string scratch;
  archive::Row row;
  for (;;) {
    std::optional<expected<conv::Lines, Error>> converted;
    const auto more = [&] {
      const WithoutInterpreterLock released;
      auto next = cursor->next(row);
      if (next && *next && row.kind == archive::RowKind::Game) {
        converted = conv::convert_archive_content(row.content, codec, scratch);
      }
      return next;
    }();
    if (!more) return raise_archive_failure(more.error(), *path);
    if (!*more) break;
    const bool skipped = !converted || (!*converted && conv::is_three_player_refusal(converted->error()));
    if (!skipped && !append_game(list.get(), row.id, *converted)) return nullptr;
    // A long archive still answers Ctrl-C between its rows.
    if (PyErr_CheckSignals() < 0) return nullptr;
  }
  return list.release();
}

PyObject* archive_rows_in_barrier(PyObject* self, PyObject* args, PyObject* keywords) {
  return run_in_barrier([&] { return archive_rows(self, args, keywords); });
}

}  // namespace

PyMethodDef archive_rows_method = {
    "_archive_rows",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&archive_rows_in_barrier)),
    METH_VARARGS | METH_KEYWORDS,
    "_archive_rows(path, since=None, until=None, length=None, limit=None)\n--\n\n"
    "Private: the four-player games of a Tenhou archive as (game_id, lines or exception) pairs.",
};

}  // namespace paifu::py
