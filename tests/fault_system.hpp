// The real system calls with faults injected into chosen ones and the writes recorded: the one
// fake of the tests of the file writers. Standard output and error are only recorded, never
// written, so the tests' own output stays clean.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "paifu/base/system_calls.hpp"

namespace paifu::testing {

struct WriteStep {
  std::size_t limit = SIZE_MAX;  // at most this many bytes
  int error = 0;                 // or fail with this errno
};
inline constexpr WriteStep kEintr{0, EINTR};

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
  int pretend_user = -1;  // the effective user id the process says it has, when not -1
};

struct Faults {
  Injected inject;
  std::deque<WriteStep> writes;      // each write takes the next step; a whole write once they run out
  std::function<void()> after_lock;  // runs once a temporary is locked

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

inline ssize_t faulty_writev(int fd, const iovec* parts, int count) {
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
    faults->opened.emplace_back(path);
    if ((flags & O_EXCL) != 0 && faults->inject.taken_names > 0)
      return --faults->inject.taken_names, errno = EEXIST, -1;
    if ((flags & O_EXCL) != 0 && faults->inject.create_error != 0) return errno = faults->inject.create_error, -1;
    if ((flags & O_ACCMODE) != O_RDONLY && (flags & O_EXCL) == 0 && faults->inject.open_error != 0)
      return errno = faults->inject.open_error, -1;
    return ::open(path, flags, mode);
  };
  sys.writev = faulty_writev;
  sys.close = [](int fd) {
    ++faults->closes;
    ::close(fd);
    if (faults->inject.close_error != 0) return errno = faults->inject.close_error, -1;
    return 0;
  };
  sys.rename = [](const char* from, const char* to) {
    faults->renamed.push_back(std::string(from) + ">" + to);
    if (faults->inject.rename_error != 0) return errno = faults->inject.rename_error, -1;
    return ::rename(from, to);
  };
  sys.unlink = [](const char* path) {
    faults->unlinked.emplace_back(path);
    return ::unlink(path);
  };
  sys.fsync = [](int fd) {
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
