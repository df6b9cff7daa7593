// Tenhou archives kept in SQLite: one row per game, its mjlog XML compressed. Two layouts are
// known, told apart by the columns of their table `logs`: Bzip2Rows (log_id, is_tonpusen,
// is_sanma, log_content compressed with bzip2) and GzipRows (id, is_tonpu, num_players, log
// compressed with gzip). Both mark rows not downloaded (is_processed = 0) and failed downloads
// (was_error = 1). The archive is only read, never created or changed, and may be written by
// another process meanwhile (a database in WAL mode is read beside its writer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace paifu::archive {

// True when the bytes begin with the 16-byte header of an SQLite database.
bool is_archive_header(std::string_view first_bytes);

// Why an archive was refused at stage Parse (the error's number); for the other failures the
// stage is Open (the file cannot be opened: an errno) or Read (a query failed: an errno, EBUSY
// while another process holds the database locked beyond the wait).
enum class ArchiveFault {
  NotDatabase = 1,  // the file is not an SQLite database, or it is corrupt
  NoLogsTable,      // there is no table `logs`
  UnknownColumns,   // `logs` has the columns of neither layout
};

enum class Schema { Bzip2Rows, GzipRows };

enum class Length { Any, East, South };

// Which rows to take, in game-id order. Dates are the first eight digits of the id (YYYYMMDD,
// the day the game started, Japan time), both ends inclusive; the limit counts rows, of every kind.
struct Filters {
  std::optional<std::string> since;
  std::optional<std::string> until;
  Length length = Length::Any;
  std::optional<std::uint64_t> limit;
};

enum class RowKind {
  Game,            // `content` holds the compressed mjlog
  NotDownloaded,   // listed but never fetched
  DownloadFailed,  // the fetch failed
  Empty,           // fetched, but the content is empty or NULL
  ThreePlayer,     // a three-player game (by the row's mark), which is not converted
};

struct Row {
  std::string id;
  RowKind kind = RowKind::Game;
  std::string content;  // the compressed bytes, for a Game only
};

// The rows a filter selects, one at a time (the memory held is one row's). It reads through the
// archive's connection, so the archive must outlive it.
class Cursor {
 public:
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  Cursor(Cursor&& other) noexcept;
  Cursor& operator=(Cursor&& other) noexcept;
  ~Cursor();

  // Fills `row` with the next row: true when there was one, false at the end.
  expected<bool, Error> next(Row& row);

 private:
  friend class Archive;
  Cursor(sqlite3* db, sqlite3_stmt* statement, bool reads_contents)
      : db_(db), statement_(statement), reads_contents_(reads_contents) {}
  sqlite3* db_;
  sqlite3_stmt* statement_;
  bool reads_contents_;
};

class Archive {
 public:
  // Opens the database at `path` read-only and tells its layout.
  static expected<Archive, Error> open(std::string_view path);

  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  Archive(Archive&& other) noexcept;
  Archive& operator=(Archive&& other) noexcept;
  ~Archive();

  Schema schema() const { return schema_; }
  // The rows `filters` select, as the cursor will give them.
  expected<std::uint64_t, Error> count(const Filters& filters);
  // With `Contents::Skipped` each row's kind is told without its content being read (SQLite
  // finds a value's length without loading it), and Row::content stays empty: for a pass that
  // needs only the ids.
  enum class Contents { Read, Skipped };
  expected<Cursor, Error> rows(const Filters& filters, Contents contents = Contents::Read);

 private:
  Archive(sqlite3* db, Schema schema) : db_(db), schema_(schema) {}
  expected<sqlite3_stmt*, Error> prepare(const std::string& sql, const Filters& filters);
  sqlite3* db_;
  Schema schema_;
};

}  // namespace paifu::archive
