// Tenhou archives (SQLite databases of games, see paifu/source/archive) in a dataset run: each
// row becomes a job; a game's output lands at OUTDIR/YYYY/MM/DD/GAMEID.mjson, and its content is
// read again, row by row, only when a worker converts it, so no more than the rows in flight are
// held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"
#include "paifu/base/system_calls.hpp"
#include "paifu/source/archive/archive.hpp"

namespace paifu::cli {

struct Job;

// The contents of an archive's games for the workers, in any order they ask: a second cursor
// over the same rows walks on to the game asked for, keeping the planned games it passes for
// the workers that asked later. Safe to call from any thread.
class ArchiveFeed {
 public:
  ArchiveFeed(archive::Archive db, const archive::Filters& filters);

  archive::Archive& archive() { return db_; }
  // A game the run will ask for.
  void want(const std::string& id) { wanted_.insert(id); }
  // A game the run will not ask for after all (its output exists): not to be kept when passed.
  void forget(const std::string& id);
  // The compressed content of game `id`, into `content`.
  expected<void, Error> content(const std::string& id, std::string& content);

 private:
  std::mutex mutex_;
  archive::Archive db_;
  archive::Filters filters_;
  std::optional<archive::Cursor> cursor_;
  std::unordered_set<std::string> wanted_;
  std::unordered_map<std::string, std::string> passed_;
};

// True when the file at `path` begins with the header of an SQLite database.
bool is_archive_file(const std::string& path, const SystemCalls& sys);

// The date of a Tenhou game id ("YYYYMMDDHHgm-TTTT-LLLL-HHHHHHHH", its first ten digits a real
// date and hour) as "YYYY/MM/DD"; nothing for anything else.
std::optional<std::string> game_id_folder(std::string_view id);

// What the planning of archives shares across a run's inputs: the games already planned (a
// game in two archives is converted once) and the rows --limit still allows.
struct ArchivePlan {
  archive::Filters filters;
  std::unordered_set<std::string> games;
};

// Adds the jobs of the archive at `path`: one per row the filters select.
void plan_archive(const std::string& path, std::string_view output_dir, bool gzip, ArchivePlan& plan,
                  std::vector<Job>& jobs);

}  // namespace paifu::cli
