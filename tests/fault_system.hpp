// The real system calls with faults injected into chosen ones and the writes recorded: the one
// fake of the tests of the file writers, the dataset command's walk and its run. Standard output and error are only
// recorded, never written, so the tests' own output stays clean.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "paifu/base/system_calls.hpp"

namespace paifu::testing {

struct WriteStep {
  std::size_t limit = SIZE_MAX;  // at most this many bytes
  int error = 0;                 // or fail with this errno
};
inline constexpr WriteStep kEintr{0, EINTR};

// A scripted read: gives the chunk (as much of it as asked), or fails with the errno.
struct ReadStep {
  std::string chunk;
  int error = 0;
};

// The faults, for tables of cases.
struct Injected {
  bool trickle = false;  // writes take one byte at a time, after an EINTR each
  int taken_names = 0;   // this many exclusive creations find the name taken
  int create_error = 0;  // exclusive creations (temporaries) fail with this
  int open_error = 0;    // other opens for writing fail with this
  int write_error = 0;   // every write fails with this
  int close_error = 0;
  int rename_error = 0;
  int fsync_error = 0;
  int reserve_error = 0;
  int fchown_error = 0;
  int pretend_user = -1;                     // the effective user id the process says it has, when not -1
  bool untyped_entries = false;              // directory entries come without their type (DT_UNKNOWN)
  const char* unreadable_folders = nullptr;  // folders whose path holds this cannot be listed (EACCES)
};

struct Faults {
  Injected inject;
  std::deque<WriteStep> writes;  // each write takes the next step; a whole write once they run out
  // When scripted, reads follow `reads` (then end of file) whatever the file holds, and fstat
  // tells `reported_size` as the file's size.
  bool scripted_reads = false;
  std::deque<ReadStep> reads;
  off_t reported_size = 0;
  std::function<void()> after_lock;  // runs once a temporary is locked
  // Runs before every open: it may throw, to fault the step of a log that opens it.
  std::function<void(std::string_view path)> before_open;

  // What happened.
  std::vector<std::string> opened;  // every path opened
  std::vector<int> write_fds;
  std::string written;               // every byte written, to any descriptor
  std::vector<std::string> renamed;  // "from>to"
  std::vector<std::string> unlinked;
  int closes = 0;
  int fsyncs = 0;
  int reserves = 0;
  bool interrupted = false;  // state of the trickle
};
inline Faults* faults = nullptr;
inline std::mutex recording;  // a dataset run calls from several threads

inline ssize_t faulty_writev(int fd, const iovec* parts, int count) {
  const std::lock_guard lock(recording);
  faults->write_fds.push_back(fd);
  WriteStep step;
  if (!faults->writes.empty()) {
    step = faults->writes.front();
    faults->writes.pop_front();
  } else if (faults->inject.write_error != 0) {
    step.error = faults->inject.write_error;
  } else if (faults->inject.trickle) {
    if ((faults->interrupted = !faults->interrupted)) return errno = EINTR, -1;
    step.limit = 1;
  }
  if (step.error != 0) return errno = step.error, -1;
  std::vector<iovec> taken;
  std::size_t done = 0;
  for (int i = 0; i < count && done < step.limit; ++i) {
    const std::size_t n = std::min(parts[i].iov_len, step.limit - done);
    taken.push_back({parts[i].iov_base, n});
    faults->written.append(static_cast<const char*>(parts[i].iov_base), n);
    done += n;
  }
  if (fd == 1 || fd == 2) return static_cast<ssize_t>(done);
  return ::writev(fd, taken.data(), static_cast<int>(taken.size()));
}

// The real calls, each fault applied while `faults` points to a plan.
inline SystemCalls faulty_system_calls() {
  SystemCalls sys = real_system_calls();
  sys.open = [](const char* path, int flags, mode_t mode) {
    if (faults->before_open) faults->before_open(path);
    const std::lock_guard lock(recording);
    faults->opened.emplace_back(path);
    if ((flags & O_EXCL) != 0 && faults->inject.taken_names > 0)
      return --faults->inject.taken_names, errno = EEXIST, -1;
    if ((flags & O_EXCL) != 0 && faults->inject.create_error != 0) return errno = faults->inject.create_error, -1;
    if ((flags & O_ACCMODE) != O_RDONLY && (flags & O_EXCL) == 0 && faults->inject.open_error != 0)
      return errno = faults->inject.open_error, -1;
    return ::open(path, flags, mode);
  };
  sys.writev = faulty_writev;
  sys.read = [](int fd, void* data, size_t size) -> ssize_t {
    if (!faults->scripted_reads) return ::read(fd, data, size);
    if (faults->reads.empty()) return 0;
    ReadStep& step = faults->reads.front();
    if (step.error != 0) {
      faults->reads.pop_front();
      return errno = step.error, -1;
    }
    const std::size_t n = std::min(size, step.chunk.size());
    std::copy_n(step.chunk.data(), n, static_cast<char*>(data));
    step.chunk.erase(0, n);
    if (step.chunk.empty()) faults->reads.pop_front();
    return static_cast<ssize_t>(n);
  };
  sys.fstat = [](int fd, struct stat* status) {
    const int result = ::fstat(fd, status);
    if (result == 0 && faults->scripted_reads) status->st_size = faults->reported_size;
    return result;
  };
  sys.close = [](int fd) {
    const std::lock_guard lock(recording);
    ++faults->closes;
    ::close(fd);
    if (faults->inject.close_error != 0) return errno = faults->inject.close_error, -1;
    return 0;
  };
  sys.rename = [](const char* from, const char* to) {
    const std::lock_guard lock(recording);
    faults->renamed.push_back(std::string(from) + ">" + to);
    if (faults->inject.rename_error != 0) return errno = faults->inject.rename_error, -1;
    return ::rename(from, to);
  };
  sys.unlink = [](const char* path) {
    const std::lock_guard lock(recording);
    faults->unlinked.emplace_back(path);
    return ::unlink(path);
  };
  sys.fsync = [](int fd) {
    const std::lock_guard lock(recording);
    ++faults->fsyncs;
    if (faults->inject.fsync_error != 0) return errno = faults->inject.fsync_error, -1;
    return ::fsync(fd);
  };
  sys.reserve = [](int fd, off_t length) {
    ++faults->reserves;
    if (faults->inject.reserve_error != 0) return errno = faults->inject.reserve_error, -1;
    return real_system_calls().reserve(fd, length);
  };
  sys.fchown = [](int fd, uid_t owner, gid_t group) {
    if (faults->inject.fchown_error != 0) return errno = faults->inject.fchown_error, -1;
    return ::fchown(fd, owner, group);
  };
  sys.geteuid = [] {
    return faults->inject.pretend_user >= 0 ? static_cast<uid_t>(faults->inject.pretend_user) : ::geteuid();
  };
  sys.flock = [](int fd, int operation) {
    const int result = ::flock(fd, operation);
    if (result == 0 && faults->after_lock) faults->after_lock();
    return result;
  };
  sys.opendir = [](const char* path) -> DIR* {
    const char* unreadable = faults->inject.unreadable_folders;
    if (unreadable != nullptr && std::string_view(path).find(unreadable) != std::string_view::npos) {
      return errno = EACCES, nullptr;
    }
    return ::opendir(path);
  };
  sys.readdir = [](DIR* folder) {
    dirent* entry = ::readdir(folder);
    if (entry != nullptr && faults->inject.untyped_entries) entry->d_type = DT_UNKNOWN;
    return entry;
  };
  return sys;
}

// Points `faults` to a plan of its own while alive.
class FaultScope {
 public:
  FaultScope() { faults = &plan; }
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
  ~FaultScope() { faults = nullptr; }
  Faults plan;
  const SystemCalls sys = faulty_system_calls();
};

}  // namespace paifu::testing
