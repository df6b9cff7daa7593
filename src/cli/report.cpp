/*
 * Builds the text lines a run reports: plain failure lines, JSON failure records, the stop notice,
 * the fewer-threads notice, the progress line and the closing summary. Numbers go through a
 * bounded printf-style helper, and JSON strings go through an escaper that keeps ill-formed UTF-8
 * as lone-surrogate escapes. The summary draws on a Tally of counts and bytes, adding skip reasons
 * only when some skip was not merely an existing output.
 */
#include "cli/report.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "paifu/base/path_text.hpp"
#include "paifu/base/utf8.hpp"

namespace paifu::cli {
namespace {

template <typename... Values>
std::string format(const char* pattern, Values... values) {
  // One formatted piece fits in 159 characters plus the terminator; longer output is cut, not
  // grown.
  char buffer[160];
  // snprintf returns the length it would have written, which can exceed the buffer, so the copy
  // below takes the smaller of the two.
  const int size = std::snprintf(buffer, sizeof buffer, pattern, values...);
  if (size < 0) return {};
  return std::string(buffer, std::min(static_cast<std::size_t>(size), sizeof buffer - 1));
}

std::string duration_text(double seconds) {
  // Rounds to whole seconds: 65.6 becomes 66 and shows as "1:06", while 3725.4 becomes 3725 and
  // shows as "1:02:05".
  const auto total = static_cast<long long>(seconds + 0.5);
  if (total >= 3600) return format("%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return format("%lld:%02lld", total / 60, total % 60);
}

std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal " + std::to_string(signal_number);
  }
}

// A zero or negative duration gives a rate of 0 rather than dividing by zero.
double per_second(double count, double seconds) { return seconds > 0 ? count / seconds : 0.0; }

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    // Each step covers either one whole code point or the bytes of one ill-formed sequence, and
    // pos advances by its length either way.
    const utf8::Step step = utf8::decode(text, pos);
    for (std::size_t i = 0; !step.valid && i < step.length; ++i) {
      const auto byte = static_cast<unsigned char>(text[pos + i]);
      out += "\\udc";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
    if (!step.valid) {
      pos += step.length;
      continue;
    }
    const char32_t c = step.code_point;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out += '\\';
      out += c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      // Everything else, including multi-byte characters, is copied as its original bytes.
      out.append(text, pos, step.length);
    }
    pos += step.length;
  }
  out += '"';
}

// " (2 not downloaded, 1 duplicate)", when any row of an archive was skipped.
std::string skip_reasons_text(const Tally& tally) {
  // The order must follow SkipReason, since skipped_by is indexed by its value.
  static constexpr const char* kNames[kSkipReasons] = {"output exists", "not downloaded", "download failed",
                                                       "empty",         "three-player",   "duplicate"};
  std::string text;
  for (std::size_t reason = 0; reason < kSkipReasons; ++reason) {
    if (tally.skipped_by[reason] == 0) continue;
    text += text.empty() ? " (" : ", ";
    text += format("%zu %s", tally.skipped_by[reason], kNames[reason]);
  }
  // Outputs that exist alone need no telling: that is all --skip-existing skips.
  const std::size_t existing = tally.skipped_by[static_cast<std::size_t>(SkipReason::Existing)];
  // With skipped 3 and only Existing counted, this yields nothing. With 2 existing and 1
  // duplicate, it yields " (2 output exists, 1 duplicate)".
  if (text.empty() || existing == tally.skipped) return {};
  return text + ")";
}

}  // namespace

std::string failure_line(std::string_view path, const Failure& failure) {
  std::string line = shown_path(path);
  line += ": ";
  line += failure.class_name;
  line += ": ";
  line += failure.message;
  line += '\n';
  return line;
}

std::string failure_record(std::string_view path, const Failure& failure) {
  std::string line = "{\"path\":";
  append_json_string(line, path);
  line += ",\"class\":";
  append_json_string(line, failure.class_name);
  line += ",\"message\":";
  append_json_string(line, failure.message);
  line += "}\n";
  return line;
}

// With 1 in flight the text reads "1 log in flight finishes first", and with 14 it reads "14 logs
// in flight finish first". Only SIGINT omits the signal's name.
std::string stopping_line(int stop_signal, std::size_t in_flight) {
  std::string line = "paifu: stopping";
  if (stop_signal != SIGINT) line += " on " + signal_name(stop_signal);
  line +=
      format(": %zu log%s in flight finish%s first", in_flight, in_flight == 1 ? "" : "s", in_flight == 1 ? "es" : "");
  line += stop_signal == SIGINT ? " (interrupt again to stop at once)\n" : " (signal again to stop at once)\n";
  return line;
}

std::string fewer_threads_line(std::size_t refused, int error) {
  return format("paifu: %zu thread%s could not be started (", refused, refused == 1 ? "" : "s") + system_reason(error) +
         "): the run went on with fewer\n";
}

std::string progress_line(std::size_t done, std::size_t total, double seconds) {
  const double rate = per_second(static_cast<double>(done), seconds);
  std::string line = format("paifu: %zu/%zu files, %.0f logs/s, ", done, total, rate);
  // With 120 of 2000 done in 0.14 s, the rate is about 857, and the 1880 left take about 2.19 s,
  // which shows as "0:02". A rate of zero shows "-:--".
  line += rate > 0 ? duration_text(static_cast<double>(total - done) / rate) : std::string("-:--");
  line += " left";
  return line;
}

std::string summary_line(const Tally& tally, std::size_t total, double seconds, int stop_signal) {
  std::string line =
      format("paifu: %zu converted, %zu failed, %zu skipped", tally.converted, tally.failed, tally.skipped);
  line += skip_reasons_text(tally);
  // Logs neither converted, failed nor skipped count as not started, and they appear only when a
  // run stopped early.
  if (tally.done() < total) line += format(", %zu not started", total - tally.done());
  if (stop_signal != 0) line += " (stopped by " + signal_name(stop_signal) + ")";
  line += format("; %.2f s, %.0f logs/s", seconds,
                 per_second(static_cast<double>(tally.converted + tally.failed), seconds));
  line += format("; read %.1f MB, wrote %.1f MB\n", static_cast<double>(tally.bytes_in) / 1e6,
                 static_cast<double>(tally.bytes_out) / 1e6);
  return line;
}

}  // namespace paifu::cli
