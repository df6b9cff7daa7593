// The system calls the core makes, with the system's own signatures and errno convention,
// behind one seam: tests replace them to provoke EINTR, partial writes, full disks and failed
// creates, and the Python binding adds its check for pending signals.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace paifu {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* data, size_t size);
  ssize_t (*writev)(int fd, const iovec* parts, int count);
  int (*fstat)(int fd, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  char* (*realpath)(const char* path, char* resolved);
  // Asked after a call was interrupted by a signal: true to retry it, false to give up with
  // EINTR (the Python binding has then raised the signal's exception, KeyboardInterrupt say).
  bool (*resume_after_signal)();
  ssize_t (*readlink)(const char* path, char* target, size_t size);
  int (*mkdir)(const char* path, mode_t mode);
  int (*flock)(int fd, int operation);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  // Reserves the first `length` bytes of the file without changing its size or content
  // (fallocate with FALLOC_FL_KEEP_SIZE; not posix_fallocate, whose fallback writes to the file).
  int (*reserve)(int fd, off_t length);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  pid_t (*getpid)();
  uid_t (*geteuid)();
  ssize_t (*listxattr)(const char* path, char* names, size_t size);
  // Listing a directory (the dataset command's walk and its sweep of stale temporaries).
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
};

const SystemCalls& real_system_calls();

}  // namespace paifu
