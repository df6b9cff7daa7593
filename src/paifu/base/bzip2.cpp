#include "paifu/base/bzip2.hpp"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

namespace paifu {
namespace {

Error decompress_failure(int number) { return Error{Stage::Decode, number, {}}; }

// One bzip2 stream's decompressor, ended however the stream turns out.
class Bz2Stream {
 public:
  Bz2Stream() {
    const int status = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (status == BZ_MEM_ERROR) throw std::bad_alloc();
    started_ = status == BZ_OK;
  }
  Bz2Stream(const Bz2Stream&) = delete;
  Bz2Stream& operator=(const Bz2Stream&) = delete;
  ~Bz2Stream() {
    if (started_) BZ2_bzDecompressEnd(&stream_);
  }
  bz_stream* operator->() { return &stream_; }
  bz_stream* get() { return &stream_; }

 private:
  bz_stream stream_{};
  bool started_ = false;
};

// libbz2 counts in unsigned int: windows of input and output are handed to it in pieces that fit.
unsigned window(std::size_t bytes) { return static_cast<unsigned>(std::min<std::size_t>(bytes, UINT_MAX)); }

// Decompresses the one stream at the start of `in` onto the end of `out`; `consumed` is the
// bytes of `in` it took.
expected<void, Error> decompress_stream(std::string_view in, std::string& out, std::size_t& used, std::size_t limit,
                                        std::size_t& consumed) {
  Bz2Stream stream;
  std::size_t read = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() >= limit) return unexpected(decompress_failure(EFBIG));
      out.resize(std::min(std::max<std::size_t>(out.size() * 2, 4096), limit));
    }
    stream->next_in = const_cast<char*>(in.data() + read);
    stream->avail_in = window(in.size() - read);
    stream->next_out = out.data() + used;
    stream->avail_out = window(out.size() - used);
    const unsigned in_before = stream->avail_in;
    const unsigned out_before = stream->avail_out;
    const int status = BZ2_bzDecompress(stream.get());
    read += in_before - stream->avail_in;
    used += out_before - stream->avail_out;
    if (status == BZ_MEM_ERROR) throw std::bad_alloc();
    if (status == BZ_STREAM_END) break;
    if (status != BZ_OK) return unexpected(decompress_failure(EBADMSG));
    // No progress with input left to give and room to write: the stream was cut short.
    if (read == in.size() && used < out.size()) return unexpected(decompress_failure(EBADMSG));
  }
  consumed = read;
  return {};
}

}  // namespace

expected<void, Error> bzip2_decompress(std::string_view in, std::string& out, std::size_t limit) {
  if (in.empty()) return unexpected(decompress_failure(ENODATA));
  // Logs compress about tenfold: start there and double on demand up to the limit.
  out.resize(std::min(std::max<std::size_t>(in.size() * 8, 4096), limit));
  std::size_t used = 0;
  std::size_t read = 0;
  while (read < in.size()) {
    std::size_t consumed = 0;
    if (auto done = decompress_stream(in.substr(read), out, used, limit, consumed); !done) return done;
    read += consumed;
  }
  out.resize(used);
  return {};
}

bool has_bzip2_magic(std::string_view bytes) { return bytes.starts_with("BZh"); }

}  // namespace paifu
