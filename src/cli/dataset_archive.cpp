/*
 * Turns Tenhou archives into jobs and later serves each game's content to the workers.
 * plan_archive walks an archive's rows once without contents, making one job per row: a skip for
 * rows holding no game, a failure for a malformed id, and otherwise an output path dated from the
 * id plus a shared ArchiveFeed that is told the id is wanted. Workers then call
 * ArchiveFeed::content, which opens a second cursor over the same rows and stashes wanted games it
 * passes until their own request arrives.
 */
#include "cli/dataset_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "cli/dataset_plan.hpp"
#include "cli/interrupt.hpp"
#include "paifu/base/file_io.hpp"
#include "paifu/convert/failure_text.hpp"

namespace paifu::cli {
namespace {

using archive::RowKind;

constexpr std::size_t kHeaderSize = 16;

// True for an empty string too; callers check the length first.
bool digits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Only lowercase a–f count, so "ABCD" is refused.
bool lower_hex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Expects only digits, as checked by digits(); there is no sign or overflow handling.
int number(std::string_view text) {
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

// Gregorian leap rule: 2000 is leap, 1900 is not. Only the upper bound of hour is tested because
// the fields are all digits and so cannot be negative.
bool real_date(int year, int month, int day, int hour) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || hour > 23) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Parse faults get fixed texts, with NotDatabase falling through to the generic "not an SQLite
// database" message. Every other stage is treated as an OS error named from errno.
Failure archive_failure(const Error& error) {
  if (error.stage == Stage::Parse) {
    switch (static_cast<archive::ArchiveFault>(error.number)) {
      case archive::ArchiveFault::NoLogsTable:
        return {"ValueError", "not a Tenhou archive: the database has no table logs"};
      case archive::ArchiveFault::UnknownColumns:
        return {"ValueError", "not a Tenhou archive: its table logs has the columns of neither layout"};
      case archive::ArchiveFault::NotDatabase: break;
    }
    return {"ValueError", "not a Tenhou archive: not an SQLite database, or a corrupt one (" + error.detail + ")"};
  }
  return {conv::os_error_class(error.number),
          "failed to read archive: " + system_reason(error.number) + " (" + error.detail + ")"};
}

// For example "games.db" and id X give "games.db:X", the input form Job documents for archived
// games.
std::string job_name(const std::string& path, std::string_view id) {
  std::string name = path;
  name += ':';
  name += id;
  return name;
}

// The trailing return covers values outside the enumerators.
std::optional<SkipReason> skip_reason(RowKind kind) {
  switch (kind) {
    case RowKind::Game: return std::nullopt;
    case RowKind::NotDownloaded: return SkipReason::NotDownloaded;
    case RowKind::DownloadFailed: return SkipReason::DownloadFailed;
    case RowKind::Empty: return SkipReason::Empty;
    case RowKind::ThreePlayer: return SkipReason::ThreePlayer;
  }
  return std::nullopt;
}

}  // namespace

ArchiveFeed::ArchiveFeed(archive::Archive db, const archive::Filters& filters) : db_(std::move(db)), filters_(filters) {
  // Rows added meanwhile by a writer are passed over by id, so the second walk needs no limit.
  filters_.limit.reset();
}

// Erasing from passed_ as well frees a content already stashed for a game nobody will request.
void ArchiveFeed::forget(const std::string& id) {
  const std::lock_guard lock(mutex_);
  wanted_.erase(id);
  passed_.erase(id);
}

// A game passed earlier is handed out from the stash. Otherwise the lazily opened cursor moves
// forward, stashing each wanted game it passes, until it reaches `id`. Since wanted_ is erased on
// sight, each id is delivered at most once.
expected<void, Error> ArchiveFeed::content(const std::string& id, std::string& content) {
  const std::lock_guard lock(mutex_);
  if (const auto it = passed_.find(id); it != passed_.end()) {
    content = std::move(it->second);
    passed_.erase(it);
    return {};
  }
  if (!cursor_) {
    auto rows = db_.rows(filters_);
    if (!rows) return unexpected(std::move(rows.error()));
    cursor_.emplace(std::move(*rows));
  }
  archive::Row row;
  while (true) {
    auto more = cursor_->next(row);
    if (!more) return unexpected(std::move(more.error()));
    if (!*more) break;
    // Rows that are not games, not wanted, already delivered or forgotten are passed over without
    // being kept.
    if (row.kind != RowKind::Game || wanted_.erase(row.id) == 0) continue;
    if (row.id == id) {
      content = std::move(row.content);
      return {};
    }
    passed_.emplace(std::move(row.id), std::move(row.content));
  }
  // The cursor reached its end without finding `id`, for example because the row was deleted after
  // planning.
  return unexpected(Error{Stage::Read, ENOENT, "the game is no longer in the archive"});
}

bool is_archive_file(const std::string& path, const SystemCalls& sys) {
  // Only a regular file is looked into: the bytes read from a pipe (/dev/stdin, a process
  // substitution) would be gone for the log's own reading, and opening a FIFO would wait for a writer.
  struct stat status {};
  if (sys.stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // FileDescriptor closes fd when it goes out of scope.
  const int fd = open_retrying(sys, path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  FileDescriptor file(sys, fd);
  char header[kHeaderSize];
  std::size_t got = 0;
  // Short reads are looped over until 16 bytes arrive or end of file or an error stops the loop. A
  // file shorter than the header is judged on the bytes it has.
  while (got < kHeaderSize) {
    const ssize_t count = sys.read(fd, header + got, kHeaderSize - got);
    if (count < 0 && retry_after(sys, errno)) continue;
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  return archive::is_archive_header(std::string_view(header, got));
}

// Layout by offset: 0–9 digits, 10–12 "gm-", 13–16 hex, 17 '-', 18–21 hex, 22 '-', 23–30 hex. For
// example "2019010112gm-00a9-0000-abcdef01" gives "2019/01/01".
std::optional<std::string> game_id_folder(std::string_view id) {
  if (id.size() != 31 || !digits(id.substr(0, 10)) || id.substr(10, 3) != "gm-" || id[17] != '-' || id[22] != '-' ||
      !lower_hex(id.substr(13, 4)) || !lower_hex(id.substr(18, 4)) || !lower_hex(id.substr(23, 8))) {
    return std::nullopt;
  }
  if (!real_date(number(id.substr(0, 4)), number(id.substr(4, 2)), number(id.substr(6, 2)), number(id.substr(8, 2)))) {
    return std::nullopt;
  }
  std::string folder(id.substr(0, 4));
  folder.append("/").append(id.substr(4, 2)).append("/").append(id.substr(6, 2));
  return folder;
}

void plan_archive(const std::string& path, std::string_view output_dir, bool gzip, ArchivePlan& plan,
                  std::vector<Job>& jobs) {
  // An archive that cannot be opened becomes one failure job whose input is the path and whose
  // output is empty.
  auto opened = archive::Archive::open(path);
  if (!opened) {
    jobs.push_back(Job{path, {}, archive_failure(opened.error())});
    return;
  }
  // One feed is shared by every job of this archive, and its filters are copied before this walk
  // lowers the remaining limit.
  const auto feed = std::make_shared<ArchiveFeed>(std::move(*opened), plan.filters);
  // The plan needs only the ids and kinds: the contents are read when each game is converted.
  auto rows = feed->archive().rows(plan.filters, archive::Archive::Contents::Skipped);
  if (!rows) {
    jobs.push_back(Job{path, {}, archive_failure(rows.error())});
    return;
  }
  archive::Row row;
  // A stop signal cuts planning short and keeps the jobs made so far.
  while (stop_signal() == 0) {
    auto more = rows->next(row);
    if (!more) {
      jobs.push_back(Job{path, {}, archive_failure(more.error())});
      break;
    }
    if (!*more) break;
    // plan.filters is shared across inputs, so the limit counts down over all archives: with
    // --limit 5 and 3 rows in the first archive, the second is asked for 2.
    if (plan.filters.limit) --*plan.filters.limit;
    Job job{job_name(path, row.id), {}, {}};
    job.skip = skip_reason(row.kind);
    const auto folder = game_id_folder(row.id);
    // Skips are decided first and the id check second, so only valid game ids enter plan.games for
    // duplicate detection.
    if (job.skip) {
      // not a game: counted by its reason
    } else if (!folder) {
      job.failure = Failure{"ValueError", "not a Tenhou game id (YYYYMMDDHHgm-TTTT-LLLL-HHHHHHHH)"};
    } else if (!plan.games.insert(row.id).second) {
      job.skip = SkipReason::Duplicate;
    } else {
      job.output = std::string(output_dir);
      // An empty output_dir gives a relative path such as "2019/01/01/ID.mjson".
      if (!job.output.empty() && !job.output.ends_with('/')) job.output += '/';
      job.output.append(*folder).append("/").append(row.id).append(gzip ? ".mjson.gz" : ".mjson");
      job.archive = feed;
      feed->want(row.id);
    }
    jobs.push_back(std::move(job));
  }
}

}  // namespace paifu::cli
