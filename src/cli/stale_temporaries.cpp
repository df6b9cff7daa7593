#include "cli/stale_temporaries.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "paifu/base/file_io.hpp"

namespace paifu::cli {
namespace {

// The NAME parts the temporaries of each folder's outputs carry, by folder.
using TemporaryNames = std::unordered_map<std::string, std::unordered_set<std::string>>;

TemporaryNames temporary_names_of(const std::vector<Job>& jobs) {
  TemporaryNames names;
  for (const Job& job : jobs) {
    if (job.failure || job.skip) continue;  // never written
    const std::string_view output = job.output;
    const std::size_t slash = output.rfind('/');
    std::string folder(slash == std::string_view::npos ? "." : output.substr(0, slash == 0 ? 1 : slash));
    const std::string_view name = slash == std::string_view::npos ? output : output.substr(slash + 1);
    names[std::move(folder)].emplace(output_name_for_temporary(name));
  }
  return names;
}

// Removes the file if no one holds its lock, and while this process holds it: the name is
// checked to lead to the file locked, so a temporary made since under the same name survives.
bool remove_if_unlocked(const std::string& path, const SystemCalls& sys) {
  const int fd = sys.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  FileDescriptor file(sys, fd);
  struct stat held {
  }, named{};
  if (sys.fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return false;
  if (sys.flock(fd, LOCK_EX | LOCK_NB) != 0) return false;  // live, or no locks to tell
  if (sys.lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) return false;
  return sys.unlink(path.c_str()) == 0;
}

std::size_t remove_in_folder(const std::string& folder, const std::unordered_set<std::string>& names,
                             const SystemCalls& sys) {
  DIR* dir = sys.opendir(folder.c_str());
  if (dir == nullptr) return 0;  // not made yet: nothing was left there
  std::vector<std::string> stale;
  while (const dirent* entry = sys.readdir(dir)) {
    const auto name = output_name_in_temporary(entry->d_name);
    if (name && names.contains(std::string(*name))) stale.push_back(folder + "/" + entry->d_name);
  }
  sys.closedir(dir);
  std::size_t removed = 0;
  for (const std::string& path : stale) removed += remove_if_unlocked(path, sys) ? 1 : 0;
  return removed;
}

}  // namespace

std::size_t remove_stale_temporaries(const std::vector<Job>& jobs, const SystemCalls& sys) {
  std::size_t removed = 0;
  for (const auto& [folder, names] : temporary_names_of(jobs)) removed += remove_in_folder(folder, names, sys);
  return removed;
}

}  // namespace paifu::cli
