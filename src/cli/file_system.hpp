// The system calls of the dataset command, behind one seam so tests can make any of them fail.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "paifu/base/system_calls.hpp"

namespace paifu::cli {

struct FileSystem {
  const SystemCalls* io;  // the files' own calls: open, writev, rename, mkdir, fsync, ...
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
};
const FileSystem& real_file_system();

}  // namespace paifu::cli
