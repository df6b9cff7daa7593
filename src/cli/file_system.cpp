/*
 * Builds, once, a FileSystem whose calls go straight to the real system and directory functions.
 */
#include "cli/file_system.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace paifu::cli {

const FileSystem& real_file_system() {
  static const FileSystem calls{&real_system_calls(), ::opendir, ::readdir, ::closedir};
  return calls;
}

}  // namespace paifu::cli
