#include "paifu/base/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "paifu/base/file_io.hpp"

namespace paifu {
namespace {

constexpr int kStdoutFd = 1;
constexpr int kStderrFd = 2;
// Links followed before giving up, as the kernel does (then opening fails with ELOOP).
constexpr int kMaxLinks = 40;
// Temporaries made before giving up, should each be removed before it could be locked.
constexpr int kLockAttempts = 10;
// The text of the failure of a write refused because the process is ending.
constexpr const char* kEnding = "the run is ending";

Error failure(Stage stage, int number) { return Error{stage, number, {}}; }
Error failure(Stage stage) { return failure(stage, errno); }

std::string_view directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A descriptor number as /proc shows it: decimal digits, no leading zero.
std::optional<int> descriptor_number(std::string_view text) {
  if (text.empty() || text.size() > 9 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  int number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  return number;
}

// No temporary can be made beside an existing file the process may write: its directory is
// not writable or lies on a read-only mount of which the file is not part.
bool temporary_impossible(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The temporary cannot take the file's place: a sticky directory, a bind-mounted file.
bool rename_impossible(int error) {
  return error == EACCES || error == EPERM || error == EBUSY || error == EROFS || error == EXDEV;
}

// File systems that cannot reserve room say so with these.
bool reserving_unsupported(int error) { return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }

std::uint64_t size_of(std::span<const iovec> parts) {
  std::uint64_t size = 0;
  for (const iovec& part : parts) size += part.iov_len;
  return size;
}

}  // namespace

bool is_stdout_path(std::string_view path) {
  if (!path.starts_with('-')) return false;
  std::string_view rest = path.substr(1);
  if (!rest.empty() && rest.front() != '/') return false;  // "--", "-x": another name
  // After the first component, only separators and "." components may follow.
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of('/');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find('/');
    if (rest.substr(0, end) != ".") return false;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  return true;
}

std::optional<int> own_descriptor_of(std::string_view path, pid_t (*pid)()) {
  if (!path.starts_with('/')) return std::nullopt;
  // The components, without empty and "." ones: "/dev//./stdout" is "/dev/stdout".
  std::string_view names[6];
  std::size_t count = 0;
  while (!path.empty()) {
    const std::size_t end = std::min(path.find('/'), path.size());
    const std::string_view name = path.substr(0, end);
    path.remove_prefix(end == path.size() ? end : end + 1);
    if (name.empty() || name == ".") continue;
    if (count == std::size(names)) return std::nullopt;
    names[count++] = name;
  }
  if (count == 2 && names[0] == "dev") {
    if (names[1] == "stdin") return 0;
    if (names[1] == "stdout") return kStdoutFd;
    if (names[1] == "stderr") return kStderrFd;
    return std::nullopt;
  }
  if (count == 3 && names[0] == "dev" && names[1] == "fd") return descriptor_number(names[2]);
  if (count < 4 || names[0] != "proc") return std::nullopt;
  // /proc/self, /proc/thread-self or /proc/<this process>, perhaps then task/<thread>: every
  // thread of the process shares its descriptors.
  const std::string_view process = names[1];
  std::size_t next = 2;
  if (count == 6 && process != "thread-self" && names[2] == "task" && descriptor_number(names[3])) next = 4;
  if (count != next + 2 || names[next] != "fd") return std::nullopt;
  if (process != "self" && process != "thread-self") {
    const auto number = descriptor_number(process);
    if (!number || *number != pid()) return std::nullopt;
  }
  return descriptor_number(names[next + 1]);
}

std::mutex& standard_streams_mutex() {
  static std::mutex mutex;
  return mutex;
}

struct OutputWriter::Destination {
  enum class Kind { OwnDescriptor, NewFile, ExistingFile, Direct } kind;
  std::string path;       // the file written: the end of a chain of links, or the path as given
  int fd = -1;            // the own descriptor
  bool as_given = true;   // `path` is the caller's, not a link's target
  struct stat status {};  // an existing file's
};

OutputWriter::OutputWriter(const SystemCalls& sys, const OutputOptions& options, std::uint64_t seed)
    : sys_(sys), options_(options), random_state_(seed | 1) {}

std::string OutputWriter::temporary_name(std::string_view path) { return paifu::temporary_name(path, random_state_); }

expected<void, Error> OutputWriter::write(std::string_view path, std::span<iovec> parts) {
  if (is_stdout_path(path)) return write_own_descriptor(kStdoutFd, parts);
  // A path with a NUL byte cannot name a file, nor can the empty path.
  if (path.empty() || path.find('\0') != std::string_view::npos) return unexpected(failure(Stage::Create, ENOENT));
  const std::string c_path(path);
  const Destination destination = destination_of(c_path);
  switch (destination.kind) {
    case Destination::Kind::OwnDescriptor: {
      struct stat status {};
      if (sys_.fstat(destination.fd, &status) != 0) return unexpected(failure(Stage::Create));
      return write_own_descriptor(destination.fd, parts);
    }
    case Destination::Kind::Direct: return write_directly(c_path, parts);
    case Destination::Kind::NewFile:
    case Destination::Kind::ExistingFile: break;
  }
  return replace(destination, parts);
}

// One lstat for a new file or a plain existing one; links are followed step by step.
OutputWriter::Destination OutputWriter::destination_of(const std::string& path) {
  using Kind = Destination::Kind;
  if (const auto fd = own_descriptor_of(path, sys_.getpid)) return {Kind::OwnDescriptor, {}, *fd};
  struct stat status {};
  if (sys_.lstat(path.c_str(), &status) != 0) return {errno == ENOENT ? Kind::NewFile : Kind::Direct, path};
  if (S_ISREG(status.st_mode)) return {Kind::ExistingFile, path, -1, true, status};
  if (S_ISLNK(status.st_mode)) return follow_links(path);
  return {Kind::Direct, path};
}

OutputWriter::Destination OutputWriter::follow_links(const std::string& path) {
  using Kind = Destination::Kind;
  std::string link = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    int fd = -1;
    if (is_own_link(link, fd)) return {Kind::OwnDescriptor, {}, fd};
    char target[PATH_MAX];
    const ssize_t size = sys_.readlink(link.c_str(), target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) == sizeof target) break;
    std::string next(target, static_cast<std::size_t>(size));
    if (!next.starts_with('/')) next.insert(0, link.substr(0, link.rfind('/') + 1));  // npos + 1: none
    if (const auto own = own_descriptor_of(next, sys_.getpid)) return {Kind::OwnDescriptor, {}, *own};
    struct stat status {};
    if (sys_.lstat(next.c_str(), &status) != 0) {
      if (errno != ENOENT) break;
      return {Kind::NewFile, std::move(next), -1, false};  // the shell's `>` creates it too
    }
    if (S_ISREG(status.st_mode)) return {Kind::ExistingFile, std::move(next), -1, false, status};
    if (!S_ISLNK(status.st_mode)) break;
    link = std::move(next);
  }
  return {Kind::Direct, path};  // opened as named: the system follows or refuses the rest
}

// A link in a directory reached through links (say "fds/1", "fds" leading to /dev/fd) is an
// own descriptor when the directory's real path makes it one.
bool OutputWriter::is_own_link(const std::string& link, int& fd) {
  const std::string_view directory = directory_of(link);
  const std::string parent(directory.empty() ? "." : directory);
  const std::unique_ptr<char, decltype(&::free)> resolved(sys_.realpath(parent.c_str(), nullptr), ::free);
  if (!resolved) return false;
  const std::size_t slash = link.rfind('/');
  std::string real(resolved.get());
  real += '/';
  real += slash == std::string::npos ? std::string_view(link) : std::string_view(link).substr(slash + 1);
  const auto own = own_descriptor_of(real, sys_.getpid);
  if (own) fd = *own;
  return own.has_value();
}

expected<void, Error> OutputWriter::write_own_descriptor(int fd, std::span<iovec> parts) {
  std::unique_lock lock(standard_streams_mutex(), std::defer_lock);
  if (fd == kStdoutFd || fd == kStderrFd) lock.lock();
  if (!write_fully(sys_, fd, parts)) return unexpected(failure(Stage::Write));
  return {};
}

expected<void, Error> OutputWriter::write_directly(const std::string& path, std::span<iovec> parts) {
  const int fd = open_retrying(sys_, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return unexpected(failure(Stage::Create));
  FileDescriptor file(sys_, fd);
  if (!write_fully(sys_, fd, parts) || !file.close()) return unexpected(failure(Stage::Write));
  return {};
}

expected<void, Error> OutputWriter::replace(const Destination& destination, std::span<iovec> parts) {
  const std::uint64_t size = size_of(parts);
  const bool exists = destination.kind == Destination::Kind::ExistingFile;
  const struct stat& status = destination.status;
  // An existing file the process may not surely write is opened for writing (not truncated):
  // one it may not write is refused as the shell's `>` would refuse it, never replaced behind
  // its owner's back. One it may write is rewritten in place, as is a file with several links:
  // every name sees the lines, and another's file keeps its owner and group, which a
  // replacement made by this process could not be given; so does a file with extended
  // attributes (an access control list, a user's tags), which a replacement would lose.
  FileDescriptor existing(sys_, -1);
  if (exists && (status.st_nlink > 1 || !surely_writable(status) || carries_attributes(destination.path))) {
    if (!open_existing(destination.path, existing)) return unexpected(failure(Stage::Create));
    return rewrite_in_place(existing, parts, size);
  }
  // The parts as given, for a rewrite in place should the temporary not take the file's place.
  std::vector<iovec> unwritten;
  if (exists) unwritten.assign(parts.begin(), parts.end());
  const auto in_place = [&]() -> expected<void, Error> {
    if (existing.get() < 0 && !open_existing(destination.path, existing)) return unexpected(failure(Stage::Create));
    return rewrite_in_place(existing, unwritten, size);
  };

  const TemporaryRegistry* registry = options_.registry;
  if (registry != nullptr && !registry->begin()) return unexpected(Error{Stage::Create, EINTR, kEnding});
  const bool make_parents = options_.make_parents && destination.as_given;
  std::string temporary;
  struct stat made {};
  // No wider than the file it replaces while the new lines go in: a 0600 file's are never
  // readable by others through its temporary.
  const mode_t mode = exists ? (status.st_mode & 0666) : 0666;
  const int fd = create_locked_temporary(destination.path, make_parents, mode, temporary, made);
  const int create_error = errno;
  if (registry != nullptr) registry->hold(fd < 0 ? std::string_view() : std::string_view(temporary));
  if (fd < 0) {
    if (exists && temporary_impossible(create_error)) return in_place();
    return unexpected(failure(Stage::Create, create_error));
  }
  const auto discard = [&] {
    const int error = errno;
    sys_.unlink(temporary.c_str());
    if (registry != nullptr) registry->release();
    return error;
  };
  FileDescriptor file(sys_, fd);
  bool written = write_fully(sys_, fd, parts);
  if (written && exists) written = take_owner_and_mode(fd, made, status);
  if (!(written && finish(file))) return unexpected(failure(Stage::Write, discard()));
  if (sys_.rename(temporary.c_str(), destination.path.c_str()) != 0) {
    const int error = discard();
    if (exists && rename_impossible(error)) return in_place();
    return unexpected(failure(Stage::Create, error));
  }
  if (registry != nullptr) registry->release();
  return {};
}

// The owner of a file with the owner's write permission may write it, and so may root (the
// kernel may still refuse: then the rename or the rewrite fails). Anyone else's permission,
// which access control lists may change, is left to the kernel to judge.
bool OutputWriter::surely_writable(const struct stat& status) {
  if (!effective_user_) effective_user_ = sys_.geteuid();
  return *effective_user_ == 0 || (status.st_uid == *effective_user_ && (status.st_mode & S_IWUSR) != 0);
}

// True when the file has extended attributes of its user's, which a replacement would not have.
// The label a security module gives every file is not one: the system gives the replacement its own.
bool OutputWriter::carries_attributes(const std::string& path) {
  char names[4096];
  const ssize_t size = sys_.listxattr(path.c_str(), names, sizeof names);
  if (size < 0) return errno == ERANGE;  // too many to list here: surely some of the user's
  for (std::string_view rest(names, static_cast<std::size_t>(size)); !rest.empty();) {
    const std::string_view name = rest.substr(0, rest.find('\0'));
    if (name != "security.selinux" && name != "security.apparmor" && name != "security.SMACK64") return true;
    rest.remove_prefix(std::min(name.size() + 1, rest.size()));
  }
  return false;
}

bool OutputWriter::open_existing(const std::string& path, FileDescriptor& file) {
  const int fd = open_retrying(sys_, path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  file.reset(fd);
  return fd >= 0;
}

// Gives the temporary the replaced file's owner, where the process may, and mode. The owner
// first: a change of owner clears the set-user-ID bit, which the mode then restores.
bool OutputWriter::take_owner_and_mode(int fd, const struct stat& made, const struct stat& replaced) {
  bool owner_changed = false;
  if (made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid) {
    if (sys_.fchown(fd, replaced.st_uid, replaced.st_gid) != 0 && errno != EPERM) return false;
    owner_changed = true;
  }
  const mode_t mode = replaced.st_mode & 07777;
  if (!owner_changed && (made.st_mode & 07777) == mode) return true;
  return sys_.fchmod(fd, mode) == 0;
}

// The room is reserved before a byte changes, so that a full disk leaves the old content
// whole. A file system that cannot reserve room is written all the same: a failure there
// leaves the file with part of the new content.
expected<void, Error> OutputWriter::rewrite_in_place(FileDescriptor& file, std::span<iovec> parts, std::uint64_t size) {
  const int fd = file.get();
  const auto length = static_cast<off_t>(size);
  if (size > 0) {
    while (sys_.reserve(fd, length) != 0) {
      if (retry_after(sys_, errno)) continue;
      if (reserving_unsupported(errno)) break;
      return unexpected(failure(Stage::Write));
    }
  }
  if (!write_fully(sys_, fd, parts)) return unexpected(failure(Stage::Write));
  while (sys_.ftruncate(fd, length) != 0) {
    if (!retry_after(sys_, errno)) return unexpected(failure(Stage::Write));
  }
  if (!finish(file)) return unexpected(failure(Stage::Write));
  return {};
}

int OutputWriter::create_locked_temporary(const std::string& path, bool make_parents, mode_t mode,
                                          std::string& temporary, struct stat& made) {
  const TemporaryRegistry* registry = options_.registry;
  const auto expect = [registry](const std::string& name) {
    if (registry != nullptr) registry->expect(name);
  };
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    int fd = create_temporary(sys_, path, temporary, random_state_, mode, expect);
    if (fd < 0 && errno == ENOENT && make_parents) {
      if (!make_directories(directory_of(path), sys_)) return -1;  // the folders are made on demand
      fd = create_temporary(sys_, path, temporary, random_state_, mode, expect);
    }
    if (fd < 0) return -1;
    if (holds_name(fd, temporary, made)) return fd;
    const int error = errno;
    sys_.close(fd);
    if (error == EINTR) {  // given up while waiting for the lock: the name is still this writer's
      sys_.unlink(temporary.c_str());
      return errno = EINTR, -1;
    }
    expect({});  // the name is no longer this writer's
  }
  errno = EAGAIN;
  return -1;
}

// Locks the new temporary, so that a cleaner of stale temporaries leaves it alone, and makes
// sure that its name still leads to it: a cleaner may have removed it just before the lock.
bool OutputWriter::holds_name(int fd, const std::string& name, struct stat& held) {
  while (sys_.flock(fd, LOCK_EX) != 0) {
    if (retry_after(sys_, errno)) continue;
    if (errno == EINTR) return false;
    break;  // a file system without locks: no cleaner can lock it either
  }
  struct stat named {};
  if (sys_.fstat(fd, &held) != 0) return false;
  if (sys_.lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) return true;
  errno = ESTALE;
  return false;
}

// Syncs when asked, and closes: a late write error (network file systems) shows at the close.
bool OutputWriter::finish(FileDescriptor& file) {
  if (options_.sync && sys_.fsync(file.get()) != 0) {
    const int error = errno;
    (void)file.close();
    errno = error;
    return false;
  }
  return file.close();
}

bool make_directories(std::string_view path, const SystemCalls& sys) {
  if (path.empty()) return true;
  std::string prefix;
  prefix.reserve(path.size());
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    prefix.assign(path.substr(0, end));
    start = end + 1;
    if (prefix.empty() || prefix.ends_with('/')) continue;  // the root, or doubled slashes
    if (sys.mkdir(prefix.c_str(), 0777) == 0 || errno == EEXIST) continue;
    return false;
  }
  // EEXIST also stands for a file of that name; only a directory will do.
  struct stat status {};
  if (sys.stat(std::string(path).c_str(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

}  // namespace paifu
