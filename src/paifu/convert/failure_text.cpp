/*
 * Turns a conversion's Error into the Python class name and message that the front ends report.
 * describe_failure chooses the class by stage (and by errno for read failures). The message is
 * either the fixed text of the stage or, when reasons are asked for and a file failed, a text
 * naming the path with the system's English description appended. Paths are quoted for open
 * failures, made lossy UTF-8 for create failures, and shown as they are in reasoned messages
 * unless that could forge a line.
 */
#include "paifu/convert/failure_text.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include "paifu/base/file_io.hpp"
#include "paifu/base/path_text.hpp"

namespace paifu::conv {
namespace {

// strerror_r comes in two shapes; accept either.
[[maybe_unused]] const char* error_text(int result, const char* buffer) {
  // The XSI form returns 0 once it has written the text into the buffer; any other result gets a
  // generic text instead.
  return result == 0 ? buffer : "Unknown error";
}
// The GNU form returns the text itself, which need not be in the buffer.
[[maybe_unused]] const char* error_text(const char* text, const char*) { return text; }

// The system's text for an error number, then " (os error N)".
std::string os_error_description(int error) {
  std::array<char, 256> buffer{};
  // Overload resolution on strerror_r's return type picks the matching error_text, so this builds
  // against either shape. On Linux, EACCES gives "Permission denied (os error 13)" in the C
  // locale; strerror_r follows the locale.
  std::string text = error_text(strerror_r(error, buffer.data(), buffer.size()), buffer.data());
  text += " (os error ";
  text += std::to_string(error);
  text += ')';
  return text;
}

// Whole mebibytes, rounded down: (3 << 20) + 1 bytes still reads "3 MiB".
std::string mebibytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string decode_message(int number) {
  // Only EILSEQ and ENODATA have their own texts, and EFBIG names the limit. Every other number
  // falls to the corrupt-or-truncated text.
  switch (number) {
    case EILSEQ: return "stream did not contain valid UTF-8";
    case ENODATA: return "failed to decompress gzip log (empty file)";
    case EFBIG: return "failed to decompress gzip log (larger than " + mebibytes(kMaxLogBytes) + ")";
    default: return "failed to decompress gzip log (corrupt or truncated data)";
  }
}

// One text per stage. Only Read uses the system's own wording plus the number, except for EFBIG,
// which is the size limit. Open quotes the input path and Create shows the output path lossily.
std::string fixed_message(const Error& error, const FailurePaths& paths, const Format& format) {
  const std::string label(format.label);
  switch (error.stage) {
    case Stage::Open: return "failed to open " + label + " file " + quoted_path(paths.input);
    case Stage::Read:
      if (error.number == EFBIG) return "log file larger than " + mebibytes(kMaxLogBytes);
      return os_error_description(error.number);
    case Stage::Decode: return decode_message(error.number);
    case Stage::Parse: return "failed to parse " + label;
    case Stage::Prepare: return "invalid log";
    case Stage::Replay: return "failed to convert " + label + " to mjai";
    case Stage::Encode: return "failed to serialize";
    case Stage::Create: return "failed to create mjai out file " + plain_path(paths.output);
    case Stage::Write: return "failed to write to mjai out file";
  }
  // Every case above returns, so this is reached only for a stage value that none of them names.
  return "failed to convert " + label + " to mjai";
}

// The command's message of a failure to open, create or write a file: with the system's reason.
std::string message_with_reason(const Error& error, const FailurePaths& paths, const Format& format) {
  std::string message;
  switch (error.stage) {
    // Create and Write use shown_path: the path stays as given unless it holds a control character
    // or ill-formed UTF-8, in which case it is quoted. Write also names the path here, which its
    // fixed text does not.
    case Stage::Create: message = "failed to create mjai out file " + shown_path(paths.output); break;
    case Stage::Write: message = "failed to write to mjai out file " + shown_path(paths.output); break;
    default: message = fixed_message(error, paths, format);
  }
  // Number 0 adds no reason. A failed open with ENOENT reads: failed to open tenhou.net/6 log file
  // "x" (No such file or directory).
  if (error.number != 0) message += " (" + system_reason(error.number) + ")";
  return message;
}

// Only these stages get the system's reason; a Read failure's fixed text is already the system's
// own.
bool is_file_failure(Stage stage) { return stage == Stage::Open || stage == Stage::Create || stage == Stage::Write; }

std::string_view failure_class(const Error& error, const Format& format) {
  // Open is always FileNotFoundError whatever its errno, Read follows its errno, the four format
  // stages take the row's classes, and Decode, Create and Write fall to OSError.
  switch (error.stage) {
    case Stage::Open: return "FileNotFoundError";
    case Stage::Read: return os_error_class(error.number);
    case Stage::Parse: return format.classes.parse;
    case Stage::Prepare: return format.classes.prepare;
    case Stage::Replay: return format.classes.replay;
    case Stage::Encode: return format.classes.encode;
    case Stage::Decode:
    case Stage::Create:
    case Stage::Write: break;
  }
  return "OSError";
}

}  // namespace

Failure describe_failure(const Error& error, const FailurePaths& paths, const Format& format, Detail detail) {
  // Detail::Fixed always takes the fixed message, even for file failures.
  const bool with_reason = detail == Detail::WithReasons && is_file_failure(error.stage);
  return {failure_class(error, format),
          with_reason ? message_with_reason(error, paths, format) : fixed_message(error, paths, format)};
}

std::string_view os_error_class(int error) {
  switch (error) {
    case ENOENT: return "FileNotFoundError";
    case EACCES:
    case EPERM: return "PermissionError";
    case ECONNREFUSED: return "ConnectionRefusedError";
    case ECONNRESET: return "ConnectionResetError";
    case ECONNABORTED: return "ConnectionAbortedError";
    case EPIPE: return "BrokenPipeError";
    case EEXIST: return "FileExistsError";
    case EAGAIN: return "BlockingIOError";
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return "BlockingIOError";
#endif
    case ETIMEDOUT: return "TimeoutError";
    case EINTR: return "InterruptedError";
    default: return "OSError";
  }
}

std::string system_reason(int error) {
  // strerrordesc_np never translates: the command's messages do not change with the locale.
  const char* text = ::strerrordesc_np(error);
  // strerrordesc_np returns null for a number it does not know; the text is then "error N", for
  // example "error 9999".
  return text != nullptr ? text : "error " + std::to_string(error);
}

}  // namespace paifu::conv
