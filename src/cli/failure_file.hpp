// The file of --failures: the failed logs as JSON lines, written as they are reported.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "paifu/base/system_calls.hpp"

namespace paifu::cli {

class FailureFile {
 public:
  // Creates (or truncates) the file at `path`, standard output for "-". Check ok().
  FailureFile(const std::string& path, const SystemCalls& sys);
  FailureFile(const FailureFile&) = delete;
  FailureFile& operator=(const FailureFile&) = delete;
  ~FailureFile();

  // Appends a line; after a failure, nothing more is written.
  void write(std::string_view line);
  // Closes the file: the message (starting "paifu: ") of the first failure to create, write or
  // close it, or nothing when every line arrived.
  std::optional<std::string> finish();
  // The message of a failure so far, for the run to stop before it starts.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  void fail(std::string_view action, int error);

  const SystemCalls& sys_;
  std::string path_;
  int fd_ = -1;
  bool owned_ = false;  // standard output is left open
  std::optional<std::string> failure_;
};

}  // namespace paifu::cli
