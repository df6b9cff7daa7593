// What a run tells its user on standard error: failures, the progress line, the summary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/failure.hpp"

namespace paifu::cli {

// Why a log was skipped: its output exists (--skip-existing), or an archive's row holds no game
// to convert, or holds one an earlier row already held.
enum class SkipReason { Existing, NotDownloaded, DownloadFailed, Empty, ThreePlayer, Duplicate };
inline constexpr std::size_t kSkipReasons = 6;

struct Tally {
  std::size_t converted = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::array<std::size_t, kSkipReasons> skipped_by{};  // by SkipReason
  std::uint64_t bytes_in = 0;                          // as read, compressed or not
  std::uint64_t bytes_out = 0;                         // as written
  std::size_t done() const { return converted + failed + skipped; }
};

// "PATH: ClassName: message", with its line feed; a PATH that could forge a line is quoted.
std::string failure_line(std::string_view path, const Failure& failure);

// The failure as one JSON line: {"path":"...","class":"...","message":"..."} and a line feed.
// Control characters, quotes and backslashes are escaped; each byte of ill-formed UTF-8 becomes
// the escape of the lone surrogate U+DC00 + the byte (\udcff for 0xFF), as Python's
// "surrogateescape" decodes it, so os.fsencode gives the path's bytes back.
std::string failure_record(std::string_view path, const Failure& failure);

// "paifu: stopping: 14 logs in flight finish first (interrupt again to stop at once)".
std::string stopping_line(int stop_signal, std::size_t in_flight);

// The note that the run went on with fewer threads than asked, `error` telling why.
std::string fewer_threads_line(std::size_t refused, int error);

// "paifu: 120/2000 files, 850 logs/s, 0:02 left": done of total, the rate so far and the time
// the rest takes at that rate. No line feed: the caller rewrites it in place.
std::string progress_line(std::size_t done, std::size_t total, double seconds);

// Counts by outcome, the logs not started when the run stopped early, the time and rate (of
// logs converted or failed, skips being free), and the bytes read and written; with its line
// feed. Skips of archive rows are told by reason: "5 skipped (2 not downloaded, 3 three-player)".
// feed. `stop_signal` is the signal that stopped the run, or 0.
std::string summary_line(const Tally& tally, std::size_t total, double seconds, int stop_signal);

}  // namespace paifu::cli
