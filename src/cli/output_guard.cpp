#include "cli/output_guard.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "paifu/base/file_io.hpp"
#include "paifu/base/output_file.hpp"
#include "paifu/base/path_text.hpp"
#include "paifu/convert/formats.hpp"

namespace paifu::cli {
namespace {

// Bytes read from the file at a time, and bytes of its content kept once the blanks are past:
// enough for sniff_content to tell a log.
constexpr std::size_t kChunkBytes = 4096;
constexpr std::size_t kKeptBytes = 64;

// The first bytes of a file's content after a byte order mark and blanks, however many blanks
// there are (a pretty-printed log may begin with any number): the file is read, and inflated when
// it is gzip (member after member, as the log reader reads them), only until content shows, and
// never beyond what a log may hold.
class ContentStart {
 public:
  ~ContentStart() {
    if (inflating_) inflateEnd(&stream_);
  }

  std::string read(int fd, const SystemCalls& sys) {
    std::string chunk(kChunkBytes, '\0');
    for (std::size_t total = 0; !done() && total <= kMaxLogBytes;) {
      const ssize_t got = sys.read(fd, chunk.data(), chunk.size());
      if (got < 0 && retry_after(sys, errno)) continue;
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
      const std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
      if (total == bytes.size() && bytes.starts_with("\x1f\x8b")) gzip_ = start_inflating();
      if (!(gzip_ ? inflate_into_kept(bytes) : keep(bytes))) break;
    }
    return kept_;
  }

  // True when the file is gzip-compressed (what read() gave is what it decompresses to).
  bool gzip() const { return gzip_; }

 private:
  bool done() const { return kept_.size() >= kKeptBytes; }

  // Keeps the content past the blanks; false once enough is kept.
  bool keep(std::string_view text) {
    if (at_start_ && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    at_start_ = false;
    if (kept_.empty()) {
      const std::size_t content = text.find_first_not_of(" \t\r\n");
      text.remove_prefix(content == std::string_view::npos ? text.size() : content);
    }
    kept_.append(text.substr(0, kKeptBytes - kept_.size()));
    return !done();
  }

  bool start_inflating() {
    inflating_ = inflateInit2(&stream_, 15 + 16) == Z_OK;  // 15 + 16: a window of 32 KiB, gzip framing
    return inflating_;
  }

  // Inflates the compressed bytes, keeping what they give; false on corrupt data or once enough is kept.
  bool inflate_into_kept(std::string_view compressed) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream_.avail_in = static_cast<uInt>(compressed.size());
    char out[kChunkBytes];
    while (stream_.avail_in > 0) {
      stream_.next_out = reinterpret_cast<Bytef*>(out);
      stream_.avail_out = sizeof out;
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (!keep(std::string_view(out, sizeof out - stream_.avail_out))) return false;
      inflated_ += sizeof out - stream_.avail_out;
      if (inflated_ > kMaxLogBytes) return false;
      if (status == Z_STREAM_END) {
        if (inflateReset(&stream_) != Z_OK) return false;  // the next member follows
      } else if (status == Z_BUF_ERROR) {
        break;  // the input is used up
      } else if (status != Z_OK) {
        return false;
      }
    }
    return true;
  }

  z_stream stream_{};
  bool inflating_ = false;
  bool gzip_ = false;
  bool at_start_ = true;
  std::size_t inflated_ = 0;
  std::string kept_;
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string_view content_name(conv::Content content) { return conv::format_of_content(content).described; }

// What the regular file at `path` holds, by its first bytes; for a gzip file, by the first bytes
// it decompresses to. Other when it cannot be read.
conv::Content sniff_file(const std::string& path, const SystemCalls& sys) {
  const int fd = open_retrying(sys, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return conv::Content::Other;
  FileDescriptor file(sys, fd);
  ContentStart start;
  const conv::Content content = conv::sniff_content(start.read(fd, sys));
  return start.gzip() && content == conv::Content::Gzip ? conv::Content::Other : content;
}

// The log a regular file surely holds (the content that tells a format), or Other. Only a regular
// file is read: opening a FIFO to look into it would wait for a writer.
conv::Content log_held(const std::string& path, const struct stat& status, const SystemCalls& sys) {
  if (!S_ISREG(status.st_mode)) return conv::Content::Other;
  const conv::Content content = sniff_file(path, sys);
  return conv::is_log_content(content) ? content : conv::Content::Other;
}

}  // namespace

bool holds_log(const std::string& path, const SystemCalls& sys) {
  struct stat status {};
  return sys.stat(path.c_str(), &status) == 0 && log_held(path, status, sys) != conv::Content::Other;
}

std::optional<std::string> refusal_to_write(const std::string& input, const std::string& output,
                                            const SystemCalls& sys) {
  struct stat output_status {};
  if (is_stdout_path(output) || sys.stat(output.c_str(), &output_status) != 0 || !S_ISREG(output_status.st_mode)) {
    return std::nullopt;  // nothing there, or a device, a FIFO: no log to lose
  }
  struct stat input_status {};
  const int input_found =
      input == "-" ? sys.fstat(STDIN_FILENO, &input_status) : sys.stat(input.c_str(), &input_status);
  if (input_found == 0 && same_file(input_status, output_status)) {
    return "paifu: OUTPUT " + shown_path(output) + " is the log being converted: its lines would replace it";
  }
  const conv::Content content = log_held(output, output_status, sys);
  if (content == conv::Content::Other) return std::nullopt;
  return "paifu: OUTPUT " + shown_path(output) + " holds " + std::string(content_name(content)) +
         ": not written over (to convert several logs: paifu LOG... -o OUTDIR)";
}

}  // namespace paifu::cli
