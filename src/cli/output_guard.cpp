#include "cli/output_guard.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "paifu/base/file_io.hpp"
#include "paifu/base/path_text.hpp"
#include "paifu/conv/output.hpp"

namespace paifu::cli {
namespace {

// Enough to see past a byte order mark and the whitespace a pretty-printed document begins with.
constexpr std::size_t kSniffBytes = 4096;

// Up to `size` bytes from the start of the file.
std::string first_bytes(const std::string& path, const SystemCalls& sys, std::size_t size) {
  const int fd = open_retrying(sys, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return {};
  FileDescriptor file(sys, fd);
  std::string bytes(size, '\0');
  std::size_t used = 0;
  while (used < size) {
    const ssize_t got = sys.read(fd, bytes.data() + used, size - used);
    if (got < 0 && errno == EINTR && sys.resume_after_signal()) continue;
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  return bytes;
}

// The first bytes (at most `size`) that a gzip file's first bytes decompress to: as many as
// the compressed prefix gives, nothing when it is not gzip. Members follow one another, as the
// log reader reads them: an empty first member hides no log.
std::string decompressed_prefix(std::string_view compressed, std::size_t size) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return {};  // 15 + 16: a window of 32 KiB, gzip framing
  std::string out(size, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // Each call stops where the prefix ends, the output is full, or a member ends.
  while (inflate(&stream, Z_SYNC_FLUSH) == Z_STREAM_END && stream.avail_in > 0 && stream.avail_out > 0) {
    if (inflateReset(&stream) != Z_OK) break;
  }
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string_view content_name(conv::Content content) {
  return content == conv::Content::Mjlog ? "an mjlog" : "a tenhou.net/6 log";
}

}  // namespace

conv::Content sniff_file(const std::string& path, const SystemCalls& sys) {
  const std::string bytes = first_bytes(path, sys, kSniffBytes);
  const conv::Content content = conv::sniff_content(bytes);
  if (content != conv::Content::Gzip) return content;
  const conv::Content inner = conv::sniff_content(decompressed_prefix(bytes, kSniffBytes));
  return inner == conv::Content::Gzip ? conv::Content::Other : inner;
}

bool holds_log(const std::string& path, const SystemCalls& sys) {
  struct stat status {};
  // Only a regular file is read: opening a FIFO to look into it would wait for a writer.
  if (sys.stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const conv::Content content = sniff_file(path, sys);
  return content == conv::Content::Tenhou6 || content == conv::Content::Mjlog;
}

std::optional<std::string> refusal_to_write(const std::string& input, const std::string& output,
                                            const SystemCalls& sys) {
  if (conv::is_stdout_path(output)) return std::nullopt;
  struct stat output_status {};
  // Only a regular file is read: opening a FIFO to look into it would wait for a writer.
  if (sys.stat(output.c_str(), &output_status) != 0 || !S_ISREG(output_status.st_mode)) return std::nullopt;
  struct stat input_status {};
  const int input_found = input == "-" ? sys.fstat(STDIN_FILENO, &input_status) : sys.stat(input.c_str(), &input_status);
  if (input_found == 0 && same_file(input_status, output_status)) {
    return "paifu: OUTPUT " + shown_path(output) + " is the log being converted: its lines would replace it";
  }
  const conv::Content content = sniff_file(output, sys);
  if (content != conv::Content::Tenhou6 && content != conv::Content::Mjlog) return std::nullopt;
  return "paifu: OUTPUT " + shown_path(output) + " holds " + std::string(content_name(content)) +
         ": not written over (to convert several logs: paifu LOG... -o OUTDIR)";
}

}  // namespace paifu::cli
