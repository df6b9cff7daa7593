/*
 * Builds a run's job list from its inputs, in input order. A directory is walked depth first with
 * names sorted, taking subdirectories and files with log suffixes and mirroring the relative paths
 * under the output directory. A file with an SQLite header is passed to plan_archive, and anything
 * else, including a missing path, becomes one log whose output takes its base name. Once
 * everything is planned, refuse_shared_outputs turns every later job whose output collides with an
 * earlier one into a failure.
 */
#include "cli/dataset_plan.hpp"

#include "paifu/base/path_text.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <unordered_set>

#include "cli/dataset_archive.hpp"
#include "cli/interrupt.hpp"
#include "paifu/convert/formats.hpp"

namespace paifu::cli {
namespace {

// An empty directory yields the bare name, and an existing trailing slash is not doubled.
std::string join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// A lone "/" is kept so the root is not turned into "".
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// Trailing slashes are dropped first: "logs/day/" gives "day".
std::string_view base_name(std::string_view path) {
  path = without_trailing_slashes(path);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only EACCES/EPERM and ENOENT get specific exception class names; every other errno is reported
// as OSError.
Failure directory_failure(std::string_view path, int error) {
  const std::string_view exception = error == EACCES || error == EPERM ? "PermissionError"
                                     : error == ENOENT                 ? "FileNotFoundError"
                                                                       : "OSError";
  std::string message = "failed to read directory " + quoted_path(path) + ": ";
  message += std::generic_category().message(error);
  return {exception, std::move(message)};
}

enum class EntryKind { Directory, File, Other };

// What an entry is, links to regular files counting as files. Links to directories are not
// followed: one pointing up the tree would make the walk endless.
EntryKind kind_of(const std::string& path, const dirent& entry, const SystemCalls& sys) {
  // DT_UNKNOWN is resolved with lstat rather than stat, so a link is still seen as a link and
  // handled by the DT_LNK case.
  unsigned char type = entry.d_type;
  struct stat status {};
  if (type == DT_UNKNOWN) {                                             // not every file system tells
    if (sys.lstat(path.c_str(), &status) != 0) return EntryKind::File;  // gone: its read reports it
    type = S_ISLNK(status.st_mode)   ? DT_LNK
           : S_ISDIR(status.st_mode) ? DT_DIR
           : S_ISREG(status.st_mode) ? DT_REG
                                     : DT_UNKNOWN;
  }
  switch (type) {
    case DT_DIR: return EntryKind::Directory;
    case DT_REG: return EntryKind::File;
    case DT_LNK:
      if (sys.stat(path.c_str(), &status) != 0) return EntryKind::File;  // dangling: its read reports it
      return S_ISREG(status.st_mode) ? EntryKind::File : EntryKind::Other;
    default: return EntryKind::Other;
  }
}

// Appends jobs for a directory tree to the shared vector, including failure jobs for directories
// that cannot be opened or read.
class Walker {
 public:
  Walker(bool gzip, const SystemCalls& sys, std::vector<Job>& jobs) : gzip_(gzip), sys_(sys), jobs_(jobs) {}

  // Adds the logs below `directory`, whose outputs go below `output_directory`. A stop signal
  // ends the walk early: the run that follows starts no log anyway.
  void walk(const std::string& directory, const std::string& output_directory) {
    if (stop_signal() != 0) return;
    std::vector<std::string> names;
    if (!list(directory, names)) return;
    // Directories carry a trailing "/" in the sort, so with '.' before '/' in byte order "a.json"
    // sorts ahead of the directory "a/".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) visit(directory, output_directory, name);
  }

 private:
  bool list(const std::string& directory, std::vector<std::string>& names) {
    // A directory that cannot be opened becomes one failure job with an empty output, and its
    // subtree is left out.
    DIR* dir = sys_.opendir(directory.c_str());
    if (dir == nullptr) {
      jobs_.push_back(Job{directory, {}, directory_failure(directory, errno)});
      return false;
    }
    // readdir returns null both at the end and on error, so errno is cleared before each call and
    // read afterwards to tell the two apart.
    errno = 0;
    while (const dirent* entry = sys_.readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") {
        const std::string path = join(directory, name);
        const EntryKind kind = kind_of(path, *entry, sys_);
        // Files without a log suffix are left out entirely, and so are outputs like "*.mjson".
        if (kind == EntryKind::Directory || (kind == EntryKind::File && is_log_name(name))) {
          names.push_back(std::string(name) + (kind == EntryKind::Directory ? "/" : ""));
        }
      }
      errno = 0;
    }
    // errno is saved before closedir, which could overwrite it.
    const int error = errno;
    sys_.closedir(dir);
    if (error != 0) {
      jobs_.push_back(Job{directory, {}, directory_failure(directory, error)});
      return false;
    }
    return true;
  }

  void visit(const std::string& directory, const std::string& output_directory, const std::string& name) {
    // The "/" marker added by list() is stripped before recursing.
    if (name.ends_with('/')) {
      const std::string_view bare = std::string_view(name).substr(0, name.size() - 1);
      walk(join(directory, bare), join(output_directory, bare));
    } else {
      jobs_.push_back(Job{join(directory, name), join(output_directory, output_name(name, gzip_)), {}});
    }
  }

  bool gzip_;
  const SystemCalls& sys_;
  std::vector<Job>& jobs_;
};

// A later log whose output an earlier one already claims fails instead of overwriting it.
void refuse_shared_outputs(std::vector<Job>& jobs) {
  // The views point into job.output strings that stay in place because the vector does not change
  // size during this loop.
  std::unordered_set<std::string_view> claimed;
  claimed.reserve(jobs.size());
  for (Job& job : jobs) {
    // Failed and skipped jobs claim no output. For example, "a.json" and "a.json.gz" in one
    // directory both map to "a.mjson", so the second one fails.
    if (job.failure || job.skip || claimed.insert(job.output).second) continue;
    job.failure = Failure{"FileExistsError", "mjai out file " + shown_path(job.output) +
                                                 " is also the output of an earlier log of this run"};
  }
}

}  // namespace

// A name is a log exactly when some known format's suffix matches it.
bool is_log_name(std::string_view name) { return conv::log_suffix_length(name) != 0; }

std::string log_name_patterns() {
  std::string patterns;
  // The first pattern gets "*" and every later one ", *", giving a comma-separated list.
  for (const conv::Format& format : conv::formats()) {
    for (const std::string_view suffix : format.suffixes)
      patterns.append(patterns.empty() ? "*" : ", *").append(suffix);
  }
  return patterns;
}

std::string output_name(std::string_view log_name, bool gzip) {
  // A name with no log suffix removes nothing and just gains ".mjson".
  log_name.remove_suffix(conv::log_suffix_length(log_name));
  std::string name(log_name);
  name += gzip ? ".mjson.gz" : ".mjson";
  return name;
}

std::vector<Job> plan_jobs(const std::vector<std::string>& inputs, std::string_view output_dir, bool gzip,
                           const SystemCalls& sys, const archive::Filters& filters) {
  std::vector<Job> jobs;
  Walker walker(gzip, sys, jobs);
  // Archive planning state is shared by all inputs, so --limit and duplicate detection span every
  // archive.
  ArchivePlan archives{filters, {}};
  for (const std::string& input : inputs) {
    struct stat status {};
    // A path that fails stat falls through to is_archive_file, which also fails it, so it becomes
    // a plain log job whose conversion reports the error.
    if (sys.stat(input.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      // Trailing slashes are stripped so that joined child paths contain a single "/".
      walker.walk(std::string(without_trailing_slashes(input)), std::string(output_dir));
    } else if (is_archive_file(input, sys)) {
      plan_archive(input, output_dir, gzip, archives, jobs);
    } else {
      jobs.push_back(Job{input, join(output_dir, output_name(base_name(input), gzip)), {}});
    }
  }
  // This runs after every input is planned, so collisions are caught across inputs as well as
  // within them.
  refuse_shared_outputs(jobs);
  return jobs;
}

}  // namespace paifu::cli
