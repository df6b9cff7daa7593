// Writing an output file without destroying what the user did not ask to replace.
//
// - "-" (see is_stdout_path) and the paths of the process's own descriptors (/dev/stdout,
//   /dev/stderr, /dev/fd/N, /proc/self/fd/N, /proc/thread-self/fd/N, /proc/<own pid>/fd/N, or a
//   chain of symbolic links leading to one) are written to that descriptor, never opened,
//   truncated or replaced: `> file` truncated it and `>> file` appends, as the shell arranged.
// - A new file, or an existing regular file with one link, is written to a locked temporary
//   ".NAME.tmp.XXXXXX" beside it and renamed into place once complete: a failure leaves the old
//   file as it was. An existing file keeps its mode and, where the process may, its owner.
// - A file with more than one link, another user's file (unless the process is root), one with
//   extended attributes (an access control list, say), or one beside which no temporary can be
//   made or renamed (a directory the process may not write, a bind-mounted file), is rewritten
//   in place: the room for the new content is reserved first, so a full disk changes nothing.
// - A symbolic link leads to the file it names: a dangling one gets that file created.
// - Devices and FIFOs are written directly.
// A file the process may not write is refused as opening it for writing would be.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"
#include "paifu/base/system_calls.hpp"

namespace paifu {

class FileDescriptor;

// True when the path names standard output: "-" compared component by component, so "-/",
// "-//" and "-/." do as well, while "./-", "/-", "--" and "" name files.
bool is_stdout_path(std::string_view path);

// The descriptor a path names by itself (/dev/stdout, /dev/fd/N, /proc/self/fd/N, ...; `pid`
// is asked only for a /proc/<pid>/ path), or nothing.
std::optional<int> own_descriptor_of(std::string_view path, pid_t (*pid)());

// Serialises the process's writers of standard output and standard error, so that no line
// is split.
std::mutex& standard_streams_mutex();

// Told about each temporary, so that a process that removes its temporaries when it is killed
// knows their names. begin() comes before a temporary is made (false: none may be, the process
// is ending), expect() with each name before it is tried, hold() with the one made (empty when
// none was), release() once it is renamed or removed.
class TemporaryRegistry {
 public:
  virtual bool begin() const = 0;
  virtual void expect(std::string_view path) const = 0;
  virtual void hold(std::string_view path) const = 0;
  virtual void release() const = 0;

 protected:
  ~TemporaryRegistry() = default;
};

struct OutputOptions {
  bool sync = false;          // flush a file to the device before it takes its place
  bool make_parents = false;  // create the missing parent directories of a new output
  const TemporaryRegistry* registry = nullptr;
};

class OutputWriter {
 public:
  OutputWriter(const SystemCalls& sys, const OutputOptions& options, std::uint64_t seed);

  // Writes the parts in order to `path` as the comment at the top says. Fails at stage Create
  // (with the errno) when the output cannot be created, opened, or its temporary renamed; at
  // Write when writing, reserving, syncing or closing fails. `parts` is consumed.
  expected<void, Error> write(std::string_view path, std::span<iovec> parts);

  // A temporary's name for `path` (see paifu::temporary_name), drawn as write() draws them.
  std::string temporary_name(std::string_view path);

 private:
  struct Destination;
  Destination destination_of(const std::string& path);
  Destination follow_links(const std::string& path);
  bool is_own_link(const std::string& link, int& fd);
  expected<void, Error> write_own_descriptor(int fd, std::span<iovec> parts);
  expected<void, Error> write_directly(const std::string& path, std::span<iovec> parts);
  expected<void, Error> replace(const Destination& destination, std::span<iovec> parts);
  expected<void, Error> rewrite_in_place(FileDescriptor& file, std::span<iovec> parts, std::uint64_t size);
  bool surely_writable(const struct stat& status);
  bool carries_attributes(const std::string& path);
  bool open_existing(const std::string& path, FileDescriptor& file);
  bool take_owner_and_mode(int fd, const struct stat& made, const struct stat& replaced);
  int create_locked_temporary(const std::string& path, bool make_parents, mode_t mode, std::string& temporary,
                              struct stat& made);
  bool holds_name(int fd, const std::string& name, struct stat& held);
  bool finish(FileDescriptor& file);

  const SystemCalls& sys_;
  OutputOptions options_;
  std::uint64_t random_state_;
  std::optional<uid_t> effective_user_;  // asked once, when an existing file is replaced
};

// Creates the directory and its missing parents, like "mkdir -p". False (errno telling why)
// when one cannot be made.
bool make_directories(std::string_view path, const SystemCalls& sys);

}  // namespace paifu
