// The command given Tenhou archives: every game of both layouts lands at YYYY/MM/DD/GAMEID.mjson
// as its XML's conversion, rows without a game and repeated games are counted apart from
// failures, a broken row or archive fails alone, and the filters choose the rows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "cli/dataset_archive.hpp"
#include "command_runner.hpp"

namespace paifu {
namespace {

namespace fs = std::filesystem;
using archive::Schema;
using testing::bzip2;
using testing::gzip;
using testing::read_file;
using testing::RowSpec;
using testing::run_paifu;
using testing::TempDir;
using testing::write_archive;
using testing::write_file;

// kFirst is the id of the first paired XML read in SetUp, so its output can be compared with that
// file's own conversion. kSecond and kEast both hold the second XML, under ids of their own.
constexpr const char* kFirst = "2019021004gm-00a9-0000-e2f6516d";
constexpr const char* kSecond = "2020010100gm-00a9-0000-aaaaaaaa";
constexpr const char* kEast = "2020010101gm-00e1-0000-bbbbbbbb";

class ArchiveCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path pairs = fs::path(PAIFU_MJLOG_DIR) / "pairs";
    first_xml_ = pairs / "2019021004gm-00a9-0000-e2f6516d.xml";
    second_xml_ = pairs / "2019080322gm-00a9-0000-81e85e04.xml";
    const std::string first = read_file(first_xml_), second = read_file(second_xml_);
    const std::string sanma = read_file(fs::path(PAIFU_MJLOG_DIR) / "edge" / "sanma2.xml");
    // RowSpec fields are id, east_only, three_player, processed, failed and content. Archive a
    // (bzip2 layout) has one row per outcome. kFirst converts, ...05 is not downloaded, ...06
    // failed to download and ...07 is empty. ...08 is flagged three-player, while ...09 has
    // three-player content without the flag. ...10 and ...11 fail to decompress and to parse.
    // ...2911 (29 February 2019) and ../../escape are not valid game ids.
    write_archive(a(), Schema::Bzip2Rows,
                  {{kFirst, false, false, true, false, bzip2(first)},
                   {"2019021005gm-00a9-0000-00000001", false, false, false, false, ""},
                   {"2019021006gm-00a9-0000-00000002", false, false, true, true, ""},
                   {"2019021007gm-00a9-0000-00000003", false, false, true, false, ""},
                   {"2019021008gm-00b9-0000-00000004", false, true, true, false, bzip2(sanma)},
                   {"2019021009gm-00a9-0000-00000005", false, false, true, false, bzip2(sanma)},
                   {"2019021010gm-00a9-0000-00000006", false, false, true, false, "BZh9 broken"},
                   {"2019021011gm-00a9-0000-00000007", false, false, true, false, bzip2("<mjloggm")},
                   {"2019022911gm-00a9-0000-00000008", false, false, true, false, bzip2(first)},
                   {"../../escape", false, false, true, false, bzip2(first)}});
    // Archive b (gzip layout) repeats kFirst, adds kSecond and the east game kEast, and ends with
    // a NULL-content row.
    write_archive(b(), Schema::GzipRows,
                  {{kFirst, false, false, true, false, gzip(first)},
                   {kSecond, false, false, true, false, gzip(second)},
                   {kEast, true, false, true, false, gzip(second)},
                   {"2020010102gm-00a9-0000-cccccccc", false, false, true, false, std::nullopt}});
  }

  fs::path a() const { return dir_ / "a.db"; }
  fs::path b() const { return dir_ / "b.sqlite"; }
  fs::path out() const { return dir_ / "out"; }
  // Builds the folder from the id's leading digits. For example, "2019021004gm-..." becomes
  // out/2019/02/10/2019021004gm-....mjson. Callers pass ".mjson.gz" for --gzip runs.
  fs::path output(const char* id, const char* suffix = ".mjson") const {
    const std::string name = id;
    return out() / name.substr(0, 4) / name.substr(4, 2) / name.substr(6, 2) / (name + suffix);
  }
  // Gives paths relative to out() of regular files only. The set is empty when the command wrote
  // nothing or never created out().
  std::set<std::string> outputs() const {
    std::set<std::string> files;
    if (!fs::exists(out())) return files;
    for (const auto& entry : fs::recursive_directory_iterator(out())) {
      if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), out()).string());
    }
    return files;
  }

  TempDir dir_;
  fs::path first_xml_, second_xml_;
};

TEST_F(ArchiveCommand, ConvertsEveryGameOnceAndCountsTheRest) {
  const auto result = run_paifu({a().string(), b().string(), "-o", out().string(), "-j", "2"});
  EXPECT_EQ(result.status, 1);
  // Each archived game must equal, byte for byte, what the single-log form prints for the same
  // XML.
  EXPECT_EQ(read_file(output(kFirst)), run_paifu({first_xml_.string()}).out);
  EXPECT_EQ(read_file(output(kSecond)), run_paifu({second_xml_.string()}).out);
  EXPECT_EQ(outputs().size(), 3u);  // and the east game's
  const std::string prefix = a().string() + ":";
  // Failures are reported as ARCHIVE:ID: followed by the error. The last two are matched without a
  // newline, so text after the message on that line does not matter.
  for (const std::string& line : {
           prefix + "2019021010gm-00a9-0000-00000006: OSError: failed to decompress bzip2 log (corrupt or truncated "
                    "data)\n",
           prefix + "2019021011gm-00a9-0000-00000007: TenhouLogParsingError: failed to parse mjlog\n",
           prefix + "2019022911gm-00a9-0000-00000008: ValueError: not a Tenhou game id",
           prefix + "../../escape: ValueError: not a Tenhou game id",
       }) {
    EXPECT_NE(result.err.find(line), std::string::npos) << line << "\nin\n" << result.err;
  }
  // The counts trace from SetUp. Converted are kFirst, kSecond and kEast. Failed are ...10, ...11,
  // ...2911 and ../../escape. Skipped are ...05, ...06, ...07 with b's NULL row, ...08 with ...09,
  // and kFirst's second copy, 7 in all.
  EXPECT_NE(result.err.find("paifu: 3 converted, 4 failed, 7 skipped (1 not downloaded, 1 download failed, 2 empty, "
                            "2 three-player, 1 duplicate)"),
            std::string::npos)
      << result.err;
}

// Only archive b is read. kFirst is 2019-02-10 south, kSecond 2020-01-01 south and kEast
// 2020-01-01 east. The NULL row is skipped as empty, and status stays 0.
TEST_F(ArchiveCommand, FiltersChooseTheRows) {
  struct Case {
    std::vector<std::string> options;
    std::set<std::string> outputs;
  };
  const std::string first = "2019/02/10/" + std::string(kFirst), second = "2020/01/01/" + std::string(kSecond);
  const std::string east = "2020/01/01/" + std::string(kEast);
  // --until is inclusive, so 2019-02-10 keeps kFirst, and --gzip adds .gz to the name. --limit 2
  // keeps the first two rows in id order.
  const std::vector<Case> cases = {
      {{"--since", "2020-01-01"}, {second + ".mjson", east + ".mjson"}},
      {{"--until", "2019-02-10", "--gzip"}, {first + ".mjson.gz"}},
      {{"--length", "east"}, {east + ".mjson"}},
      {{"--length", "south", "--since", "2020-01-01"}, {second + ".mjson"}},
      {{"--limit", "2"}, {first + ".mjson", second + ".mjson"}},
      {{"--since", "2030-01-01"}, {}},  // nothing chosen is no failure
  };
  for (const Case& c : cases) {
    // Cleared on each pass so files from the previous case are not counted.
    fs::remove_all(out());
    std::vector<std::string> args = {b().string(), "-o", out().string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(run_paifu(args).status, 0) << c.options[0];
    EXPECT_EQ(outputs(), c.outputs) << c.options[0];
  }
}

TEST_F(ArchiveCommand, ABrokenArchiveFailsAloneAndBadFiltersAreUsageErrors) {
  const fs::path junk = dir_ / "junk.mjlog", other = dir_ / "other.db";
  // Named .mjlog but starting with the 16-byte SQLite header including its NUL. The expected
  // message shows it is taken as an archive by its header.
  write_file(junk, std::string("SQLite format 3\0", 16) + std::string(600, 'x'));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  testing::exec(db, "CREATE TABLE games(id TEXT)");
  sqlite3_close(db);
  const auto result = run_paifu({junk.string(), other.string(), b().string(), "-o", out().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(junk.string() + ": ValueError: not a Tenhou archive: not an SQLite database"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(other.string() + ": ValueError: not a Tenhou archive: the database has no table logs\n"),
            std::string::npos)
      << result.err;
  // Both bad inputs fail alone: b's three games are still written, and the status is 1.
  EXPECT_EQ(outputs().size(), 3u);
  // 2019-02-29 is no date, 2019-1-01 has an unpadded month, west is no length and x is no number.
  // Each is a usage error, status 2.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--since", "2019-02-29"}, {"--until", "2019-1-01"}, {"--length", "west"}, {"--limit", "x"}}) {
    EXPECT_EQ(run_paifu({b().string(), "-o", out().string(), bad[0], bad[1]}).status, 2) << bad[0] << bad[1];
  }
  // The form for one log tells that an archive needs an output directory.
  const auto one_log = run_paifu({b().string()});
  EXPECT_EQ(one_log.status, 2);
  EXPECT_EQ(one_log.err, "paifu: " + b().string() + " is a Tenhou archive: converting its games needs -o OUTDIR\n");
}

// The rows hold plain text in the gzip layout, and content() returns exactly the stored bytes.
// They are asked for out of id order, 2, 0 then 3.
TEST(ArchiveFeed, GivesEachGameInAnyOrderItIsAsked) {
  const TempDir dir;
  const std::vector<std::string> ids = {"2019010100gm-00a9-0000-00000001", "2019010100gm-00a9-0000-00000002",
                                        "2019010100gm-00a9-0000-00000003", "2019010100gm-00a9-0000-00000004"};
  std::vector<RowSpec> rows;
  for (const std::string& id : ids) rows.push_back({id, false, false, true, false, "content of " + id});
  write_archive(dir / "a.db", Schema::GzipRows, rows);
  auto opened = archive::Archive::open((dir / "a.db").string());
  ASSERT_TRUE(opened.has_value());
  // The feed takes the opened archive by move.
  cli::ArchiveFeed feed(std::move(*opened), {});
  for (const std::string& id : ids) feed.want(id);
  feed.forget(ids[1]);
  std::string content;
  for (const std::size_t asked : {2, 0, 3}) {
    ASSERT_TRUE(feed.content(ids[asked], content).has_value()) << asked;
    EXPECT_EQ(content, "content of " + ids[asked]);
  }
  EXPECT_FALSE(feed.content(ids[1], content).has_value());  // forgotten: passed, not kept
}

// Valid ids fold to YYYY/MM/DD, and 2020-02-29 is accepted as a leap day. No folder is given for
// 2019-02-29, hour 24, month 13, an uppercase "A", a trailing ".", a "/" among the digits, "_" for
// "-", or the empty id.
TEST(GameId, FolderOnlyForRealIdsAndDates) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2019021004gm-00a9-0000-e2f6516d", "2019/02/10"}, {"2020022923gm-00a9-0000-e2f6516d", "2020/02/29"},
      {"2019022904gm-00a9-0000-e2f6516d", ""},           {"2019021024gm-00a9-0000-e2f6516d", ""},
      {"2019130104gm-00a9-0000-e2f6516d", ""},           {"2019021004gm-00A9-0000-e2f6516d", ""},
      {"2019021004gm-00a9-0000-e2f6516d.", ""},          {"201902100/gm-00a9-0000-e2f6516d", ""},
      {"2019021004gm-00a9_0000-e2f6516d", ""},           {"", ""},
  };
  // value_or("") turns a refused id into "", so it compares with the empty folder.
  for (const auto& [id, folder] : cases) EXPECT_EQ(cli::game_id_folder(id).value_or(""), folder) << id;
}

}  // namespace
}  // namespace paifu
