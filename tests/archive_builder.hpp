// Building small Tenhou archives (SQLite, either layout) for tests, from the real mjlogs.
#pragma once

#include <bzlib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paifu/base/gzip.hpp"
#include "paifu/source/archive/archive.hpp"
#include "test_files.hpp"

namespace paifu::testing {

using archive::Schema;

// The buffer is the input plus 1% plus 700 bytes, for example 10000 → 10800. size goes in as the
// capacity and comes back as the bytes written, and out is cut to it. The call uses block size 9,
// no verbosity and the default work factor.
inline std::string bzip2(std::string_view text) {
  std::string out(text.size() + text.size() / 100 + 700, '\0');
  auto size = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                     static_cast<unsigned>(text.size()), 9, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

inline std::string gzip(std::string_view text) {
  std::string out;
  GzipCodec().compress(text, out);
  return out;
}

// Sorted by content, not file name, so index 0 is the smallest XML text.
inline std::vector<std::string> pair_xmls() {
  std::vector<std::string> xmls;
  for (const auto& entry : fs::directory_iterator(fs::path(PAIFU_MJLOG_DIR) / "pairs")) {
    if (entry.path().extension() == ".xml") xmls.push_back(read_file(entry.path()));
  }
  std::sort(xmls.begin(), xmls.end());
  return xmls;
}

// One row to store; no content stores NULL.
struct RowSpec {
  std::string id;
  // Stored as is_tonpusen in the bzip2 layout and is_tonpu in the gzip layout.
  bool east_only = false;
  // Stored as is_sanma, or as num_players 3 instead of 4.
  bool three_player = false;
  bool processed = true;
  // Stored as was_error.
  bool failed = false;
  std::optional<std::string> content;
};

// An ASSERT failure returns from exec only; the calling test goes on.
inline void exec(sqlite3* db, const char* sql) {
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

// Writes an archive of `schema`'s layout holding `rows`, on a connection left open when asked.
inline sqlite3* write_archive(const fs::path& path, Schema schema, const std::vector<RowSpec>& rows,
                              bool keep_open = false) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const bool bz = schema == Schema::Bzip2Rows;
  // The bzip2 layout keys on log_id with text content. The gzip layout keys on id, with
  // num_players and a BLOB, and has no rowid.
  exec(db, bz ? "CREATE TABLE logs(log_id text primary key, date text, is_tonpusen int, is_sanma int, "
                "is_processed int, was_error int, log_content text, log_hash text, is_hirosima int)"
              : "CREATE TABLE logs (id TEXT PRIMARY KEY, date TEXT NOT NULL, num_players INTEGER NOT NULL, "
                "is_tonpu INTEGER NOT NULL, is_processed INTEGER NOT NULL, was_error INTEGER NOT NULL, log BLOB) "
                "WITHOUT ROWID");
  exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  // Parameters ?2 to ?6 are east_only, three_player, processed, failed and content. The date is
  // always written as ''.
  sqlite3_prepare_v2(db,
                     bz ? "INSERT INTO logs VALUES(?1, '', ?2, ?3, ?4, ?5, ?6, '', 0)"
                        : "INSERT INTO logs VALUES(?1, '', CASE WHEN ?3 THEN 3 ELSE 4 END, ?2, ?4, ?5, ?6)",
                     -1, &insert, nullptr);
  for (const RowSpec& row : rows) {
    sqlite3_bind_text(insert, 1, row.id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, row.east_only);
    sqlite3_bind_int(insert, 3, row.three_player);
    sqlite3_bind_int(insert, 4, row.processed);
    sqlite3_bind_int(insert, 5, row.failed);
    if (row.content) {
      // Bound as a blob even into the bzip2 layout's text column, and copied by SQLite because of
      // SQLITE_TRANSIENT.
      sqlite3_bind_blob(insert, 6, row.content->data(), static_cast<int>(row.content->size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(insert, 6);
    }
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db, "COMMIT");
  // The caller then owns the connection and must close it.
  if (keep_open) return db;
  sqlite3_close(db);
  return nullptr;
}

inline std::string compress_for(Schema schema, std::string_view xml) {
  return schema == Schema::Bzip2Rows ? bzip2(xml) : gzip(xml);
}

}  // namespace paifu::testing
