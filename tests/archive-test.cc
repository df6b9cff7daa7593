// Tenhou archives kept in SQLite: small archives of both layouts are built here from the real
// mjlogs, and their rows must come back in id order, of the right kind, filtered as asked, each
// game converting to the lines of its XML; broken archives and contents fail cleanly.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "paifu/base/bzip2.hpp"
#include "paifu/base/gzip.hpp"
#include "paifu/convert/convert_archive.hpp"
#include "paifu/source/archive/archive.hpp"
#include "paifu/source/mjlog/game_reader.hpp"
#include "test_files.hpp"

namespace paifu {
namespace {

namespace fs = std::filesystem;
using archive::Archive;
using archive::Filters;
using archive::Length;
using archive::RowKind;
using archive::Schema;
using testing::bzip2;
using testing::compress_for;
using testing::exec;
using testing::gzip;
using testing::pair_xmls;
using testing::read_file;
using testing::RowSpec;
using testing::TempDir;
using testing::write_archive;
using testing::write_file;

// Throws with the open error's detail, so a test stops rather than reading a missing archive.
Archive open_archive(const fs::path& path) {
  auto opened = Archive::open(path.string());
  if (!opened) throw std::runtime_error("cannot open " + path.string() + ": " + opened.error().detail);
  return std::move(*opened);
}

// Drains the cursor into a vector, reusing one Row and copying it per step. A cursor error is
// recorded by EXPECT and ends the loop.
std::vector<archive::Row> all_rows(Archive& db, const Filters& filters = {},
                                   Archive::Contents contents = Archive::Contents::Read) {
  auto cursor = db.rows(filters, contents);
  EXPECT_TRUE(cursor.has_value());
  std::vector<archive::Row> rows;
  archive::Row row;
  while (true) {
    // next gives true with a row, false at the end, or an error.
    auto more = cursor->next(row);
    EXPECT_TRUE(more.has_value());
    if (!more || !*more) break;
    rows.push_back(row);
  }
  return rows;
}

TEST(Bzip2, DecompressesOrFailsAsGzipDoes) {
  const std::string text = pair_xmls().at(0);
  const std::string one = bzip2(text);
  // limit is the most output bytes allowed: text.size() passes, and one less fails with EFBIG.
  // failure is the errno expected at Stage::Decode.
  struct Case {
    const char* name;
    std::string in;
    std::size_t limit;
    std::optional<int> failure;
    std::string expected;
  } cases[] = {
      {"one stream", one, kMaxLogBytes, {}, text},
      {"concatenated streams", one + bzip2("tail"), kMaxLogBytes, {}, text + "tail"},
      {"empty", "", kMaxLogBytes, ENODATA, ""},
      {"truncated", one.substr(0, one.size() / 2), kMaxLogBytes, EBADMSG, ""},
      {"corrupt", one.substr(0, 10) + std::string(40, '\xA5') + one.substr(50), kMaxLogBytes, EBADMSG, ""},
      {"trailing junk", one + "junk", kMaxLogBytes, EBADMSG, ""},
      {"beyond the limit", one, text.size() - 1, EFBIG, ""},
      {"at the limit", one, text.size(), {}, text},
  };
  // Empty input gives ENODATA. Half a stream, bytes 10–49 overwritten, or junk after a complete
  // stream give EBADMSG. A second full stream appended is decoded and joined to the first.
  for (const Case& c : cases) {
    std::string out;
    const auto result = bzip2_decompress(c.in, out, c.limit);
    if (c.failure) {
      ASSERT_FALSE(result) << c.name;
      // The detail is compared as empty.
      EXPECT_EQ(result.error(), (Error{Stage::Decode, *c.failure, {}})) << c.name;
    } else {
      ASSERT_TRUE(result) << c.name;
      EXPECT_EQ(out, c.expected) << c.name;
    }
  }
}

// Every kind of row in each layout, in id order; each game converts to the lines of its XML, or
// fails at the stage its content calls for (Prepare: three players by the XML's GO type).
TEST(Archive, GivesEveryRowOfEitherLayoutInIdOrder) {
  const std::vector<std::string> xmls = pair_xmls();
  std::string three_player = xmls.at(0);  // its GO type with the three-player bit
  // +10 skips the ten characters of `<GO type="`, and digits is the number's length up to the
  // closing quote. The number gets bit 0x10 set, for example 9 becomes 25. The row's own
  // three-player flag stays false.
  const std::size_t type = three_player.find("<GO type=\"") + 10;
  const std::size_t digits = three_player.find('"', type) - type;
  three_player.replace(type, digits, std::to_string(std::stoi(three_player.substr(type, digits)) | 0x10));
  for (const Schema schema : {Schema::Bzip2Rows, Schema::GzipRows}) {
    SCOPED_TRACE(schema == Schema::Bzip2Rows ? "bzip2 rows" : "gzip rows");
    const auto packed = [&](std::string_view xml) { return compress_for(schema, xml); };
    struct Case {
      RowSpec row;
      RowKind kind;
      std::optional<Stage> failure;  // for a game: none when it gives the lines of `xml`
      std::string xml;
    };
    // The "2018-" ids sort before the "2019-" games. The three-player flag gives ThreePlayer even
    // with good content, and unprocessed gives NotDownloaded. was_error gives DownloadFailed, and
    // empty or NULL content gives Empty. Game rows fail at Decode when the content is not
    // compressed for the layout, at Parse when the XML is cut at 5000 bytes, and at Prepare when
    // its GO type says three players.
    std::vector<Case> cases = {
        {{"2018-0-sanma", false, true, true, false, packed(xmls[0])}, RowKind::ThreePlayer, {}, {}},
        {{"2018-1-not-downloaded", false, false, false, false, {}}, RowKind::NotDownloaded, {}, {}},
        {{"2018-2-failed", false, false, true, true, ""}, RowKind::DownloadFailed, {}, {}},
        {{"2018-3-empty", false, false, true, false, ""}, RowKind::Empty, {}, {}},
        {{"2018-4-null", false, false, true, false, {}}, RowKind::Empty, {}, {}},
        {{"2018-5-corrupt", false, false, true, false, "BZh9 not really"}, RowKind::Game, Stage::Decode, {}},
        {{"2018-6-plain", false, false, true, false, xmls[0]}, RowKind::Game, Stage::Decode, {}},
        {{"2018-7-truncated", false, false, true, false, packed(xmls[0].substr(0, 5000))},
         RowKind::Game,
         Stage::Parse,
         {}},
        {{"2018-8-sanma-by-xml", false, false, true, false, packed(three_player)}, RowKind::Game, Stage::Prepare, {}},
    };
    for (std::size_t i = 0; i < xmls.size(); ++i) {
      cases.push_back(
          {{"2019-" + std::to_string(i), false, false, true, false, packed(xmls[i])}, RowKind::Game, {}, xmls[i]});
    }
    std::vector<RowSpec> rows;
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) rows.push_back(it->row);  // stored out of order
    TempDir dir;
    write_archive(dir / "a.db", schema, rows);
    Archive db = open_archive(dir / "a.db");
    // Archive::open gets only the path, so the layout is found from the file itself.
    EXPECT_EQ(db.schema(), schema);
    const auto got = all_rows(db);
    ASSERT_EQ(got.size(), cases.size());
    // Without the contents read, the same ids and kinds, and no content.
    const auto ids_only = all_rows(db, {}, Archive::Contents::Skipped);
    ASSERT_EQ(ids_only.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(ids_only[i].id, got[i].id);
      EXPECT_EQ(ids_only[i].kind, got[i].kind) << got[i].id;
      EXPECT_EQ(ids_only[i].content, "");
    }
    // The codec and scratch are reused over all rows, so one row's result must not depend on what
    // the previous conversion left.
    GzipCodec codec;
    std::string scratch;
    for (std::size_t i = 0; i < got.size(); ++i) {
      Case& c = cases[i];
      SCOPED_TRACE(c.row.id);
      EXPECT_EQ(got[i].id, c.row.id);
      EXPECT_EQ(got[i].kind, c.kind);
      // Only Game rows carry content; the flagged three-player row's stored content comes back
      // empty.
      EXPECT_EQ(got[i].content, c.kind == RowKind::Game ? *c.row.content : "");
      if (c.kind != RowKind::Game) continue;
      // got is const, so a local copy is passed.
      std::string content = got[i].content;
      const auto lines = conv::convert_archive_content(content, codec, scratch);
      if (c.failure) {
        ASSERT_FALSE(lines);
        EXPECT_EQ(lines.error().stage, *c.failure);
        // Only the refusal at Prepare counts as a three-player refusal.
        EXPECT_EQ(conv::is_three_player_refusal(lines.error()), c.failure == Stage::Prepare);
      } else {
        ASSERT_TRUE(lines);
        EXPECT_EQ(*lines, *mjlog::read_game(c.xml));
      }
    }
  }
}

// write_archive stores an empty date column, so these date selections rest on the date at the
// start of each id. Only a and c are east games.
TEST(Archive, FiltersAndCountsAgree) {
  const std::vector<RowSpec> rows = {
      {"2019123123gm-00e1-0000-a", true, false, true, false, std::nullopt},
      {"2020010100gm-00a9-0000-b", false, false, true, false, std::nullopt},
      {"2020010123gm-00e1-0000-c", true, false, true, false, std::nullopt},
      {"2020010200gm-00a9-0000-d", false, false, true, false, std::nullopt},
      {"2020020100gm-00a9-0000-e", false, false, true, false, std::nullopt},
  };
  // Filters are given in order: first date, last date, Length, row limit. The last date includes
  // the whole day, so c at 2020010123 is kept. A first date after the last selects nothing. The
  // limit applies after date and length, so since 20200101 South 2 gives b and d.
  struct Case {
    Filters filters;
    std::vector<std::string> ids;  // the initials of the ids selected, in order
  } cases[] = {
      {{}, {"a", "b", "c", "d", "e"}},
      {{"20200101", {}, Length::Any, {}}, {"b", "c", "d", "e"}},
      {{{}, "20200101", Length::Any, {}}, {"a", "b", "c"}},
      {{"20200101", "20200101", Length::Any, {}}, {"b", "c"}},
      {{"20200102", "20200101", Length::Any, {}}, {}},
      {{{}, {}, Length::East, {}}, {"a", "c"}},
      {{{}, {}, Length::South, {}}, {"b", "d", "e"}},
      {{"20200101", {}, Length::South, 2}, {"b", "d"}},
      {{{}, {}, Length::Any, 0}, {}},
      {{{}, {}, Length::Any, UINT64_MAX}, {"a", "b", "c", "d", "e"}},
  };
  for (const Schema schema : {Schema::Bzip2Rows, Schema::GzipRows}) {
    TempDir dir;
    const fs::path path = dir / "a?#%20.db";  // characters a URI would read otherwise
    write_archive(path, schema, rows);
    Archive db = open_archive(path);
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      std::vector<std::string> ids;
      // Each id ends in its one-letter initial.
      for (const auto& row : all_rows(db, cases[c].filters)) ids.push_back(row.id.substr(row.id.size() - 1));
      EXPECT_EQ(ids, cases[c].ids) << "case " << c;
      // count() must agree with the rows the cursor gives for the same filters.
      EXPECT_EQ(db.count(cases[c].filters), ids.size()) << "case " << c;
    }
  }
}

TEST(Archive, RefusesWhatIsNoArchiveCleanly) {
  TempDir dir;
  // Built with an explicit length so the header's closing NUL is part of the 16 bytes.
  const std::string header{"SQLite format 3\0", 16};
  write_file(dir / "corrupt.db", header + std::string(4096, '\x7F'));
  write_archive(dir / "other.db", Schema::GzipRows, {});
  {
    sqlite3* db = nullptr;
    // Creates empty.db holding a games table but no logs table.
    sqlite3_open((dir / "empty.db").c_str(), &db);
    exec(db, "CREATE TABLE games(id TEXT)");
    sqlite3_close(db);
    sqlite3_open((dir / "other.db").c_str(), &db);
    // other.db has the gzip layout minus num_players, which must be refused as unknown columns.
    exec(db, "ALTER TABLE logs DROP COLUMN num_players");
    sqlite3_close(db);
  }
  struct Case {
    const char* name;
    Stage stage;
    int number;
  } cases[] = {
      {"missing.db", Stage::Open, ENOENT},
      {"corrupt.db", Stage::Parse, static_cast<int>(archive::ArchiveFault::NotDatabase)},
      {"empty.db", Stage::Parse, static_cast<int>(archive::ArchiveFault::NoLogsTable)},
      {"other.db", Stage::Parse, static_cast<int>(archive::ArchiveFault::UnknownColumns)},
      {"", Stage::Open, EISDIR},  // the directory itself
  };
  for (const Case& c : cases) {
    const auto opened = Archive::open((dir / c.name).string());
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().stage, c.stage) << c.name << ": " << opened.error().detail;
    EXPECT_EQ(opened.error().number, c.number) << c.name << ": " << opened.error().detail;
  }
  EXPECT_FALSE(fs::exists(dir / "missing.db"));  // opening never creates
  // All 16 header bytes are needed; 15 are not enough.
  EXPECT_TRUE(archive::is_archive_header(header + "more"));
  EXPECT_FALSE(archive::is_archive_header(header.substr(0, 15)));
}

// A database in WAL mode, its writer mid-transaction, is read without waiting for it and
// without changing it.
TEST(Archive, ReadsBesideAWriterInWalMode) {
  TempDir dir;
  // keep_open returns the writer's connection, which the test closes itself.
  sqlite3* writer = write_archive(dir / "a.db", Schema::Bzip2Rows,
                                  {{"20200101-committed", false, false, true, false, std::nullopt}}, true);
  exec(writer, "PRAGMA journal_mode=WAL");
  // BEGIN IMMEDIATE takes the write lock and leaves the pending row uncommitted. The reader must
  // see only the committed row, whose NULL content makes it Empty.
  exec(writer, "BEGIN IMMEDIATE; INSERT INTO logs(log_id, is_processed) VALUES('20200102-pending', 0)");
  {
    // The reader is closed at the end of this block, before the writer commits.
    Archive db = open_archive(dir / "a.db");
    const auto rows = all_rows(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "20200101-committed");
    EXPECT_EQ(rows[0].kind, RowKind::Empty);
  }
  exec(writer, "COMMIT");
  sqlite3_close(writer);
}

// A page torn in the middle of the table: the cursor stops with an error, never a crash.
TEST(Archive, ACorruptPageMidStreamIsAnError) {
  TempDir dir;
  std::vector<RowSpec> rows;
  // 400 rows make the file span more than four pages.
  for (int i = 0; i < 400; ++i) rows.push_back({"2020" + std::to_string(100000 + i), false, false, true, false, "x"});
  write_archive(dir / "a.db", Schema::GzipRows, rows);
  std::string bytes = read_file(dir / "a.db");
  ASSERT_GT(bytes.size(), 4 * 4096u);
  // 4096 is SQLite's default page size, so the second-to-last page is replaced by 0xFF bytes. The
  // header stays intact, so open and rows() still succeed and the fault surfaces during iteration.
  bytes.replace(bytes.size() - 2 * 4096, 4096, 4096, '\xFF');
  write_file(dir / "a.db", bytes);
  Archive db = open_archive(dir / "a.db");
  auto cursor = db.rows({});
  ASSERT_TRUE(cursor);
  archive::Row row;
  // Starts true so the loop runs; it stops at the end or at an error, and it must be an error.
  expected<bool, Error> more = true;
  while (more && *more) more = cursor->next(row);
  ASSERT_FALSE(more);
  // The detail is copied from the error itself, so only stage and number are compared.
  EXPECT_EQ(more.error(),
            (Error{Stage::Parse, static_cast<int>(archive::ArchiveFault::NotDatabase), more.error().detail}));
}

}  // namespace
}  // namespace paifu
