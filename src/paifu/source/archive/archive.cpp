/*
 * Opens an SQLite file read-only, picks one of two column layouts from the names of the `logs`
 * table, and builds each query from that layout's column names. Filters become WHERE and LIMIT
 * clauses with placeholders, and bind_filters fills those placeholders in the same order; prepare
 * joins the two steps. count wraps the same filtered query in count(*), so it counts what rows
 * yields. Archive owns the connection; a Cursor borrows it, steps one statement, and classifies
 * each row by fixed column positions 0 to 4.
 */
#include "paifu/source/archive/archive.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

namespace paifu::archive {
namespace {

// The explicit length keeps the trailing NUL byte; a view built from the literal alone would stop
// before it and hold 15 bytes.
constexpr std::string_view kHeader{"SQLite format 3\0", 16};
// How long a query waits for another process's write lock before it fails with EBUSY.
constexpr int kBusyMilliseconds = 10'000;

// SQL fragments for one layout, pasted verbatim into queries, which is why three_player can be a
// whole comparison rather than a name.
struct Columns {
  const char* id;
  const char* east_only;
  const char* three_player;  // an expression true for a three-player game
  const char* content;
};
constexpr Columns kBzip2Columns{"log_id", "is_tonpusen", "is_sanma = 1", "log_content"};
constexpr Columns kGzipColumns{"id", "is_tonpu", "num_players = 3", "log"};

const Columns& columns_of(Schema schema) { return schema == Schema::Bzip2Rows ? kBzip2Columns : kGzipColumns; }

// The ArchiveFault becomes the error's number, always at stage Parse.
Error fault(ArchiveFault why, std::string detail) {
  return Error{Stage::Parse, static_cast<int>(why), std::move(detail)};
}

// The failure of an SQLite call, as a stage and number the callers already know how to tell.
Error sqlite_failure(sqlite3* db, int code, Stage stage) {
  // Without a connection handle, only the result code can describe the failure.
  std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  const int system = db != nullptr ? sqlite3_system_errno(db) : 0;
  // Masking to the low byte reduces an extended result code to its primary code, so every BUSY or
  // CANTOPEN variant lands in the same case.
  switch (code & 0xFF) {
    case SQLITE_NOMEM: throw std::bad_alloc();
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return fault(ArchiveFault::NotDatabase, std::move(detail));
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Error{stage, EBUSY, std::move(detail)};
    // Reported at stage Open whatever stage the caller passed, with the OS errno when SQLite has
    // one.
    case SQLITE_CANTOPEN: return Error{Stage::Open, system != 0 ? system : ENOENT, std::move(detail)};
    default: return Error{stage, system != 0 ? system : EIO, std::move(detail)};
  }
}

// A file name as an SQLite URI: the characters a URI gives a meaning to are escaped.
// An absolute path is given an empty authority, so that one beginning "//" is not read as a host.
std::string file_uri(std::string_view path) {
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    } else {
      uri += c;
    }
  }
  return uri + "?mode=ro";
}

// Finalizes whatever it holds; prepare takes ownership out by exchanging the handle for null.
struct Statement {
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};

// The layout of `logs`, by its column names.
expected<Schema, Error> read_schema(sqlite3* db) {
  Statement info;
  // A missing table gives zero rows rather than an error, so an empty name list is how its absence
  // shows.
  if (const int code = sqlite3_prepare_v2(db, "PRAGMA table_info(logs)", -1, &info.handle, nullptr);
      code != SQLITE_OK) {
    return unexpected(sqlite_failure(db, code, Stage::Read));
  }
  std::vector<std::string> names;
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(info.handle)) == SQLITE_ROW) {
    const auto* name = sqlite3_column_text(info.handle, 1);
    if (name != nullptr) names.emplace_back(reinterpret_cast<const char*>(name));
  }
  if (code != SQLITE_DONE) return unexpected(sqlite_failure(db, code, Stage::Read));
  if (names.empty()) return unexpected(fault(ArchiveFault::NoLogsTable, "no table logs"));
  const auto has_all = [&](std::initializer_list<std::string_view> wanted) {
    for (const std::string_view column : wanted) {
      if (std::find(names.begin(), names.end(), column) == names.end()) return false;
    }
    return true;
  };
  // The bzip2 set is tried first, so a table carrying both sets is read as Bzip2Rows; extra
  // columns are ignored.
  if (has_all({"log_id", "is_tonpusen", "is_sanma", "is_processed", "was_error", "log_content"})) {
    return Schema::Bzip2Rows;
  }
  if (has_all({"id", "is_tonpu", "num_players", "is_processed", "was_error", "log"})) return Schema::GzipRows;
  return unexpected(fault(ArchiveFault::UnknownColumns, "logs has the columns of neither layout"));
}

// The WHERE and LIMIT clauses of `filters`; their values are bound in this order by bind_filters.
std::string filter_clauses(const Columns& columns, const Filters& filters) {
  // The constant true condition lets every filter append " AND ..." whether or not one came
  // before.
  std::string sql = " WHERE 1";
  const std::string id = columns.id;
  if (filters.since) sql += " AND " + id + " >= ?";
  // Every id of the last day sorts below the day followed by '~', which is above any digit.
  if (filters.until) sql += " AND " + id + " < ?";
  if (filters.length == Length::East) sql += " AND " + std::string(columns.east_only) + " = 1";
  // South also takes rows whose east-only mark is NULL.
  if (filters.length == Length::South) sql += " AND IFNULL(" + std::string(columns.east_only) + ", 0) != 1";
  sql += " ORDER BY " + id;
  // LIMIT comes after ORDER BY, so the lowest ids are taken.
  if (filters.limit) sql += " LIMIT ?";
  return sql;
}

// Placeholders are numbered in the order filter_clauses added them. Binding stops at the first
// failure and returns its code. SQLITE_TRANSIENT makes SQLite copy the text, which `below` needs
// because it dies at the end of its block.
int bind_filters(sqlite3_stmt* statement, const Filters& filters) {
  int index = 0;
  int code = SQLITE_OK;
  if (filters.since && code == SQLITE_OK) {
    code = sqlite3_bind_text(statement, ++index, filters.since->data(), static_cast<int>(filters.since->size()),
                             SQLITE_TRANSIENT);
  }
  if (filters.until && code == SQLITE_OK) {
    // With until "12345678", this binds "12345678~", so ids starting with those digits and then
    // more digits fall below the bound.
    const std::string below = *filters.until + "~";
    code = sqlite3_bind_text(statement, ++index, below.data(), static_cast<int>(below.size()), SQLITE_TRANSIENT);
  }
  if (filters.limit && code == SQLITE_OK) {
    // Beyond SQLite's integer range is as good as no limit.
    const auto limit =
        *filters.limit > std::uint64_t{INT64_MAX} ? INT64_MAX : static_cast<sqlite3_int64>(*filters.limit);
    code = sqlite3_bind_int64(statement, ++index, limit);
  }
  return code;
}

// The view points into SQLite's buffer and is valid only until the next step or finalize, so next
// copies it at once.
std::string_view column_bytes(sqlite3_stmt* statement, int column) {
  const void* data = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

// Columns 1 to 3 are processed, error and three-player, in the order rows selects them. The order
// of the checks sets precedence, so a three-player row with no content counts as Empty.
RowKind kind_of(sqlite3_stmt* statement, bool has_content) {
  if (sqlite3_column_int(statement, 1) == 0) return RowKind::NotDownloaded;
  if (sqlite3_column_int(statement, 2) == 1) return RowKind::DownloadFailed;
  if (!has_content) return RowKind::Empty;
  if (sqlite3_column_int(statement, 3) == 1) return RowKind::ThreePlayer;
  return RowKind::Game;
}

}  // namespace

bool is_archive_header(std::string_view first_bytes) { return first_bytes.starts_with(kHeader); }

expected<Archive, Error> Archive::open(std::string_view path) {
  sqlite3* db = nullptr;
  // SQLITE_OPEN_URI is needed for the "file:" name to be parsed as a URI rather than as a path.
  const int code = sqlite3_open_v2(file_uri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (code != SQLITE_OK) {
    Error error = sqlite_failure(db, code, Stage::Open);
    // The open can hand back a handle even on failure, and that handle must be closed.
    sqlite3_close(db);
    return unexpected(std::move(error));
  }
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  auto schema = read_schema(db);
  if (!schema) {
    sqlite3_close(db);
    return unexpected(std::move(schema.error()));
  }
  return Archive(db, *schema);
}

// The moved-from archive holds null, so its destructor's close does nothing.
Archive::Archive(Archive&& other) noexcept : db_(std::exchange(other.db_, nullptr)), schema_(other.schema_) {}

Archive& Archive::operator=(Archive&& other) noexcept {
  if (this != &other) {
    // This archive's own connection is closed before the other one is taken over.
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
    schema_ = other.schema_;
  }
  return *this;
}

Archive::~Archive() { sqlite3_close(db_); }

// On success the caller owns the returned statement; on any failure the local Statement finalizes
// it.
expected<sqlite3_stmt*, Error> Archive::prepare(const std::string& sql, const Filters& filters) {
  Statement statement;
  int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement.handle, nullptr);
  if (code == SQLITE_OK) code = bind_filters(statement.handle, filters);
  if (code != SQLITE_OK) return unexpected(sqlite_failure(db_, code, Stage::Read));
  return std::exchange(statement.handle, nullptr);
}

expected<std::uint64_t, Error> Archive::count(const Filters& filters) {
  const Columns& columns = columns_of(schema_);
  // The inner SELECT applies LIMIT before counting, so the count respects the limit exactly as
  // rows does.
  auto prepared = prepare("SELECT count(*) FROM (SELECT 1 FROM logs" + filter_clauses(columns, filters) + ")", filters);
  if (!prepared) return unexpected(std::move(prepared.error()));
  Statement statement{*prepared};
  const int code = sqlite3_step(statement.handle);
  // count(*) always yields one row; any other step result is a failure.
  if (code != SQLITE_ROW) return unexpected(sqlite_failure(db_, code, Stage::Read));
  return static_cast<std::uint64_t>(sqlite3_column_int64(statement.handle, 0));
}

expected<Cursor, Error> Archive::rows(const Filters& filters, Contents contents) {
  const Columns& columns = columns_of(schema_);
  const bool read = contents == Contents::Read;
  // When contents are skipped, the stored length (0 for NULL) stands in for the content, so column
  // 4 still tells empty from present.
  const std::string content =
      read ? std::string(columns.content) : "IFNULL(length(" + std::string(columns.content) + "), 0)";
  // Columns 0 to 4 must stay in this order for next and kind_of.
  const std::string sql = std::string("SELECT ") + columns.id + ", IFNULL(is_processed, 0), IFNULL(was_error, 0), " +
                          columns.three_player + ", " + content + " FROM logs" + filter_clauses(columns, filters);
  auto prepared = prepare(sql, filters);
  if (!prepared) return unexpected(std::move(prepared.error()));
  return Cursor(db_, *prepared, read);
}

// The connection is shared rather than owned; only the statement is taken over.
Cursor::Cursor(Cursor&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)), reads_contents_(other.reads_contents_) {}

Cursor& Cursor::operator=(Cursor&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    db_ = other.db_;
    statement_ = std::exchange(other.statement_, nullptr);
    reads_contents_ = other.reads_contents_;
  }
  return *this;
}

Cursor::~Cursor() { sqlite3_finalize(statement_); }

expected<bool, Error> Cursor::next(Row& row) {
  // A finished or moved-from cursor keeps returning false.
  if (statement_ == nullptr) return false;
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_DONE) {
    // The statement is finalized at the end, not left until the cursor is destroyed.
    sqlite3_finalize(std::exchange(statement_, nullptr));
    return false;
  }
  // On error the statement is kept, so a later call steps it again.
  if (code != SQLITE_ROW) return unexpected(sqlite_failure(db_, code, Stage::Read));
  row.id.assign(column_bytes(statement_, 0));
  if (!reads_contents_) {
    row.kind = kind_of(statement_, sqlite3_column_int64(statement_, 4) > 0);
    row.content.clear();
    return true;
  }
  const std::string_view content = column_bytes(statement_, 4);
  row.kind = kind_of(statement_, !content.empty());
  // Content is cleared for every other kind, so a reused Row never keeps an earlier row's bytes.
  if (row.kind == RowKind::Game) {
    row.content.assign(content);
  } else {
    row.content.clear();
  }
  return true;
}

}  // namespace paifu::archive
