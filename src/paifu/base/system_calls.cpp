/*
 * Builds the table of the process's real system calls. open, stat, lstat, mkdir, fchmod and the
 * reservation are wrapped in plain functions so that each slot gets a function of exactly its own
 * type. The other slots take the C library's functions directly, and an interrupted call is always
 * retried.
 */
#include "paifu/base/system_calls.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace paifu {
namespace {

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_stat(const char* path, struct stat* status) { return ::stat(path, status); }
int real_lstat(const char* path, struct stat* status) { return ::lstat(path, status); }
int real_mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int real_fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
// Offset 0 with FALLOC_FL_KEEP_SIZE allocates bytes 0 to length while the file's reported size
// stays as it was.
int real_reserve(int fd, off_t length) { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length); }
bool always_resume() { return true; }

}  // namespace

const SystemCalls& real_system_calls() {
  // Built once, on the first call, and the same table is returned to every caller. The
  // initializers must follow the order of the struct's fields.
  static const SystemCalls calls{
      real_open,  ::close,       ::read,     ::writev,    ::fstat,   real_stat,   real_lstat, ::rename,     ::unlink,
      ::realpath, always_resume, ::readlink, real_mkdir,  ::flock,   real_fchmod, ::fchown,   real_reserve, ::ftruncate,
      ::fsync,    ::getpid,      ::geteuid,  ::listxattr, ::opendir, ::readdir,   ::closedir};
  return calls;
}

}  // namespace paifu
