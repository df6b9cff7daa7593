/*
 * Writes failure lines to a file or to standard output, keeping only the first error's message;
 * once an error is kept, later writes are dropped, and finish closes an owned descriptor once.
 */
#include "cli/failure_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/failure.hpp"
#include "paifu/base/file_io.hpp"
#include "paifu/base/output_file.hpp"
#include "paifu/base/path_text.hpp"

namespace paifu::cli {

FailureFile::FailureFile(const std::string& path, const SystemCalls& sys) : sys_(sys), path_(path) {
  if (is_stdout_path(path)) {
    fd_ = STDOUT_FILENO;
    return;
  }
  // O_TRUNC empties an earlier run's file; on failure fd_ stays negative and owned_ false, so
  // finish closes nothing.
  fd_ = open_retrying(sys_, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    fail("create", errno);
  } else {
    owned_ = true;
  }
}

FailureFile::~FailureFile() { (void)finish(); }

void FailureFile::write(std::string_view line) {
  if (failure_) return;
  iovec part{const_cast<char*>(line.data()), line.size()};
  if (!write_fully(sys_, fd_, std::span<iovec>(&part, 1))) fail("write to", errno);
}

std::optional<std::string> FailureFile::finish() {
  if (owned_) {
    // Cleared first so that a second finish, or the destructor after one, does not close the
    // descriptor again.
    owned_ = false;
    FileDescriptor file(sys_, fd_);
    if (!file.close()) fail("write to", errno);  // a late write error shows up at close
  }
  return failure_;
}

void FailureFile::fail(std::string_view action, int error) {
  if (failure_) return;
  failure_ = "paifu: failed to " + std::string(action) + " failures file " + shown_path(path_) + " (" +
             system_reason(error) + ")";
}

}  // namespace paifu::cli
