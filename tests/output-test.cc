/*
 * Tests deliver_lines, which writes mjai lines either to standard output or to a named file,
 * through a system layer whose plan scripts the result of each write and records writes, opens,
 * closes and renames. Standard output is spelled "-" with optional trailing "/" or "." components,
 * or is reached through the process's own descriptor paths, and is written on fd 1 without being
 * opened or closed. A named file is normally written to a locked temporary beside it and renamed
 * into place, keeping its mode, owner, extended attributes and links. Where that cannot be done,
 * the file is rewritten in place after room is reserved. The first failed write ends delivery and
 * leaves no temporary behind.
 */
#include "fault_system.hpp"
#include "paifu/deliver/deliver.hpp"
#include "test_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace paifu::conv {
namespace {

namespace fs = std::filesystem;

using testing::kEintr;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using testing::WriteStep;

// With newlines the three lines are 22, 21 and 20 bytes, 63 in all. The write scripts below cut at
// these sizes: {22} is exactly kFirstLine, and {21} is that line without its feed.
const mjai::Lines kLines(std::vector<std::string>{R"({"type":"start_game"})", R"({"type":"end_kyoku"})",
                                                  R"({"type":"end_game"})"});
const std::string kFirstLine = "{\"type\":\"start_game\"}\n";
const std::string kExpected = kFirstLine + "{\"type\":\"end_kyoku\"}\n{\"type\":\"end_game\"}\n";

class OutputSink : public ::testing::Test {
 protected:
  // The lines go through faults_.sys, so every system call that delivery makes follows plan().
  expected<void, Error> deliver(const fs::path& path) {
    return deliver::deliver_lines(kLines, path.string(), faults_.sys);
  }
  // Tests assign {} to the plan between cases, which clears both the scripted steps and the
  // recorded calls.
  testing::Faults& plan() { return faults_.plan; }
  // The temporary directory's entries come back sorted, so a test can assert that exactly the
  // expected names remain, with no temporary left over.
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // status starts zeroed and stat's result is not checked, so a missing path gives inode 0. Tests
  // compare inodes to tell a rewrite in place from a rename.
  static ino_t inode(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_ino;
  }

  testing::FaultScope faults_;
  TempDir dir_;
};

TEST(OutputStdoutPath, ComparesComponentByComponent) {
  // A path means standard output only when it is "-" followed by nothing but "/" and "."
  // components. "-/.." climbs out, and "./-", "a/-" or " -" name a file.
  const char* stdout_paths[] = {"-", "-/", "-//", "-/.", "-/./", "-/././/."};
  const char* file_paths[] = {"./-", "/-", "--", "", "-a", "-/..", "-/x", "-/.x", ".", "a/-", " -"};
  for (const char* path : stdout_paths) EXPECT_TRUE(is_stdout_path(path)) << '"' << path << '"';
  for (const char* path : file_paths) EXPECT_FALSE(is_stdout_path(path)) << '"' << path << '"';
}

TEST(OutputOwnDescriptor, KnowsTheProcesssOwnPaths) {
  const std::string pid = std::to_string(::getpid());
  // own_descriptor_of receives ::getpid as a function so that /proc/<pid> forms can be matched
  // against the caller's own pid, including under task/<n>.
  const std::pair<std::string, int> own[] = {
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/stdin", 0},
      {"//dev/./stdout", 1},
      {"/dev/fd/7", 7},
      {"/proc/self/fd/1", 1},
      {"/proc/thread-self/fd/12", 12},
      {"/proc/" + pid + "/fd/3", 3},
      {"/proc/" + pid + "/task/99/fd/4", 4},
      {"/proc/self/task/5/fd/0", 0},
      {"/dev/fd/0", 0},
  };
  // Rejected here are a relative path, extra components, an empty, leading-zero, negative,
  // suffixed or overflowing number, fdinfo, task under thread-self, another process's /proc entry,
  // and "..", even where it would resolve to /dev/stdout.
  const std::string others[] = {"dev/stdout",
                                "/dev/stdout/x",
                                "/dev/fd/",
                                "/dev/fd/01",
                                "/dev/fd/-1",
                                "/dev/fd/1x",
                                "/proc/1/fd/1",
                                "/proc/self/fd",
                                "/proc/self/fdinfo/1",
                                "/proc/thread-self/task/1/fd/1",
                                "/dev/fd/9999999999",
                                "/dev/../dev/stdout"};
  for (const auto& [path, fd] : own) EXPECT_EQ(own_descriptor_of(path, ::getpid), fd) << path;
  for (const std::string& path : others) EXPECT_EQ(own_descriptor_of(path, ::getpid), std::nullopt) << path;
}

TEST_F(OutputSink, CompletesEveryWrite) {
  // Each deque lists results for successive write calls. kEintr interrupts one call, and {n}
  // accepts n bytes. The 80 single-byte steps cover all 63 bytes one call at a time, and {21}
  // stops just short of the first newline.
  const std::deque<WriteStep> scripts[] = {
      {},
      {kEintr, kEintr, {}, kEintr},
      std::deque<WriteStep>(80, WriteStep{1}),
      {{21}, {21}},  // a line without its feed
      {{5}, kEintr, {17}},
  };
  // The file and two spellings of standard output each run every script.
  for (const char* path : {"out", "-", "-/."}) {
    for (const auto& script : scripts) {
      SCOPED_TRACE(std::string(path) + " " + std::to_string(script.size()));
      plan() = {};
      plan().writes = script;
      fs::remove(dir_ / "out");  // a new file: one descriptor opened
      const bool to_file = std::string_view(path) == "out";
      ASSERT_TRUE(to_file ? deliver(dir_ / path) : deliver::deliver_lines(kLines, path, faults_.sys));
      EXPECT_EQ(plan().written, kExpected);
      if (to_file) {  // a temporary beside it, renamed into place
        EXPECT_EQ(read_file(dir_ / path), kExpected);
        ASSERT_EQ(plan().renamed.size(), 1u);
        EXPECT_TRUE(plan().renamed[0].starts_with((dir_ / ".out.tmp.").string())) << plan().renamed[0];
        EXPECT_EQ(plan().closes, 1);
      } else {  // standard output: fd 1, never opened or closed
        EXPECT_TRUE(plan().opened.empty());
        EXPECT_EQ(plan().closes, 0);
        EXPECT_TRUE(std::ranges::all_of(plan().write_fds, [](int fd) { return fd == 1; }));
        // With no scripted step, the whole 63 bytes leave in a single write call.
        if (script.empty()) {
          EXPECT_EQ(plan().write_fds.size(), 1u) << "all lines in one write";
        }
      }
    }
  }
}

TEST_F(OutputSink, FirstFailedWriteEndsDelivery) {
  struct Case {
    const char* path;
    std::deque<WriteStep> script;
    std::string written;
  };
  // {0} with no errno is a write that accepts nothing. It ends delivery like an error instead of
  // being retried. Each expected written string is the prefix accepted before the failing step.
  const Case cases[] = {
      {"out", {{0, ENOSPC}}, ""},
      {"out", {{22}, {0, ENOSPC}}, kFirstLine},  // all lines are asked for in one write
      {"out", {{22}, {4}, {0, EPIPE}}, kFirstLine + "{\"ty"},
      {"out", {{0}}, ""},  // a write that makes no progress
      {"-", {{22}, {0, EBADF}}, kFirstLine},
  };
  for (const Case& c : cases) {
    plan() = {};
    plan().writes = c.script;
    const bool to_file = std::string_view(c.path) == "out";
    const auto result = to_file ? deliver(dir_ / c.path) : deliver::deliver_lines(kLines, c.path, faults_.sys);
    ASSERT_FALSE(result.has_value()) << c.written;
    EXPECT_EQ(result.error().stage, Stage::Write);
    EXPECT_EQ(plan().written, c.written);
    EXPECT_TRUE(plan().renamed.empty());
    EXPECT_TRUE(names().empty()) << "the temporary is removed";
    // One script step is used per write call, so matching counts show that no write followed the
    // failing one.
    EXPECT_EQ(plan().write_fds.size(), c.script.size()) << "wrote after the failure";
    // The temporary's descriptor is closed once even on failure, while standard output is never
    // closed.
    EXPECT_EQ(plan().closes, to_file ? 1 : 0);
  }
}

// The process's own descriptors are written as "-" writes standard output: never opened,
// truncated or replaced, whatever link leads there.
TEST_F(OutputSink, OwnDescriptorsAreWrittenInPlace) {
  fs::create_directory_symlink("/dev/fd", dir_ / "fds");
  fs::create_symlink("/dev/stdout", dir_ / "link");
  fs::create_symlink("link", dir_ / "chain");
  fs::create_symlink("/proc/self/fd/1", dir_ / "proc-link");
  const std::string pid = std::to_string(::getpid());
  // The first five paths are ones own_descriptor_of matches by name. The rest, including
  // "/dev/../dev/stdout" which it rejects, reach fd 1 only through ".." or links, and each must
  // still be written on fd 1 with nothing opened or renamed.
  const fs::path paths[] = {
      "/dev/stdout",        "/dev/fd/1",        "/proc/self/fd/1", "/proc/thread-self/fd/1", "/proc/" + pid + "/fd/1",
      "/dev/../dev/stdout", dir_ / "fds" / "1", dir_ / "chain",    dir_ / "proc-link"};
  for (const fs::path& path : paths) {
    plan() = {};
    ASSERT_TRUE(deliver(path)) << path;
    EXPECT_EQ(plan().written, kExpected) << path;
    EXPECT_EQ(plan().write_fds, std::vector<int>{1}) << path;
    EXPECT_TRUE(plan().opened.empty() && plan().renamed.empty()) << path;
  }

  // A descriptor open on a file, appending: the lines follow what it holds (`paifu LOG
  // /dev/stdout >> all`), and no file is replaced.
  write_file(dir_ / "all", "kept\n");
  // O_APPEND puts each write at the end, so the two deliveries below add kExpected twice after
  // "kept".
  const int fd = ::open((dir_ / "all").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const std::string fd_path = "/dev/fd/" + std::to_string(fd);
  // The descriptor is reached both by its /dev/fd name and through the fds directory link.
  for (const fs::path& path : {fs::path(fd_path), dir_ / "fds" / std::to_string(fd)}) ASSERT_TRUE(deliver(path));
  ::close(fd);
  EXPECT_EQ(read_file(dir_ / "all"), "kept\n" + kExpected + kExpected);
  // Once fd is closed, the same /dev/fd name no longer refers to an open descriptor, and delivery
  // fails at Create with EBADF.
  const auto closed = deliver(fd_path);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), (Error{Stage::Create, EBADF, {}}));
}

// An existing file keeps its mode, owner, links and the names that lead to it.
TEST_F(OutputSink, ReplacingKeepsWhatTheFileIs) {
  const fs::path file = dir_ / "file";
  write_file(file, "old\n");
  ::chmod(file.c_str(), 0604);
  // Giving a file to another user needs root, so ownership is only set and checked when running as
  // root.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), 1, 2), 0);
  }
  ASSERT_TRUE(deliver(file));
  struct stat status {};
  ::stat(file.c_str(), &status);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(std::pair(status.st_uid, status.st_gid), std::pair(uid_t{1}, gid_t{2}));
  }
  plan().inject.fchown_error = EPERM;  // not the process's to give away: ignored
  EXPECT_TRUE(deliver(file));
  // Nor are a private file's new lines readable by others through its temporary.
  ::chmod(file.c_str(), 0600);
  std::optional<mode_t> while_written;
  // The hook runs after the temporary is locked. opened.back() is then the temporary's path, and
  // its permission bits are sampled while it is being written.
  plan().after_lock = [&] {
    struct stat made {};
    if (::stat(plan().opened.back().c_str(), &made) == 0) while_written = made.st_mode & 07777;
  };
  ASSERT_TRUE(deliver(file));
  plan().after_lock = nullptr;
  ASSERT_TRUE(while_written.has_value());
  EXPECT_EQ(*while_written & 077, 0u);

  // Extended attributes (where the file system has them for users) stay with the file.
  if (::setxattr(file.c_str(), "user.tag", "kept", 4, 0) == 0) {
    ASSERT_TRUE(deliver(file));
    char tag[8] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.tag", tag, sizeof tag), 4);
    EXPECT_STREQ(tag, "kept");
    ::removexattr(file.c_str(), "user.tag");
  }

  // With a second hard link, a rename would split the two names. The inode check and reading the
  // content through file show that the lines went into the one inode both names share.
  fs::create_hard_link(file, dir_ / "second-name");
  // 5000 bytes is longer than the 63 to be written, so reading back exactly kExpected also shows
  // that the file was cut to the new length.
  write_file(file, std::string(5000, 'x'));
  const ino_t before = inode(file);
  ASSERT_TRUE(deliver(dir_ / "second-name"));
  EXPECT_EQ(read_file(file), kExpected) << "both names see the lines";
  EXPECT_EQ(inode(dir_ / "second-name"), before);

  // Delivery through the dangling link creates its target, and delivery through to-file writes to
  // file. Both links must remain links, and the listing shows that no temporary or other name
  // appeared.
  fs::create_symlink("made-by-link", dir_ / "dangling");
  fs::create_symlink(file, dir_ / "to-file");
  ASSERT_TRUE(deliver(dir_ / "dangling"));
  ASSERT_TRUE(deliver(dir_ / "to-file"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling") && fs::is_symlink(dir_ / "to-file"));
  EXPECT_EQ(read_file(dir_ / "made-by-link"), kExpected);
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "file", "made-by-link", "second-name", "to-file"}));
}

// Where no temporary can be made or renamed over the file, it is rewritten in place; the room is
// reserved first, so a full disk leaves the old content as it was.
TEST_F(OutputSink, RewritesInPlaceWhenNoTemporaryCanTakeItsPlace) {
  const std::string old_content(5000, 'o');
  struct Case {
    const char* name;
    testing::Injected faults;
    std::optional<Error> error;
  };
  // Each case injects failures into create, rename, opening or room reservation, or pretends
  // another user owns the file. Where an error is expected, all 5000 old bytes must survive. An
  // unsupported reservation still lets the rewrite proceed, but ENOSPC from it fails at Write
  // before anything changes.
  const Case cases[] = {
      {"directory not writable", {.create_error = EACCES}, {}},
      {"read-only directory mount", {.create_error = EROFS}, {}},
      {"bind-mounted file", {.rename_error = EBUSY}, {}},
      {"cannot reserve room", {.create_error = EACCES, .reserve_error = EOPNOTSUPP}, {}},
      {"disk full", {.create_error = EACCES, .reserve_error = ENOSPC}, Error{Stage::Write, ENOSPC, {}}},
      {"disk full, rename refused", {.rename_error = EPERM, .reserve_error = ENOSPC}, Error{Stage::Write, ENOSPC, {}}},
      {"another owner's file", {.pretend_user = 4242}, {}},
      {"not writable", {.open_error = EACCES, .pretend_user = 4242}, Error{Stage::Create, EACCES, {}}},
      {"other create failure", {.create_error = EIO}, Error{Stage::Create, EIO, {}}},
  };
  const fs::path file = dir_ / "out";
  for (const Case& c : cases) {
    write_file(file, old_content);
    const ino_t before = inode(file);
    plan() = {};
    plan().inject = c.faults;
    const auto result = deliver(file);
    EXPECT_EQ(result ? std::optional<Error>() : result.error(), c.error) << c.name;
    EXPECT_EQ(read_file(file), c.error ? old_content : kExpected) << c.name;
    // Whether or not delivery succeeds, the file keeps its inode and no temporary is left, because
    // every case ends in a rewrite in place or no change at all.
    EXPECT_EQ(inode(file), before) << c.name;
    EXPECT_EQ(names(), std::vector<std::string>{"out"}) << c.name;
  }
  // Root passes permission checks on a 0444 file, so the kernel's own EACCES can only be seen as
  // another user.
  if (::geteuid() != 0) {  // the kernel's own refusal
    plan() = {};
    write_file(file, old_content);
    ::chmod(file.c_str(), 0444);
    const auto refused = deliver(file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (Error{Stage::Create, EACCES, {}}));
    EXPECT_EQ(read_file(file), old_content);
  }
}

// A temporary is locked while it is written; one removed before its lock (by a cleaner of stale
// temporaries) is given up for another.
TEST_F(OutputSink, TemporariesAreLockedAndStillTheirs) {
  std::vector<std::string> locked_names;
  // While the temporary is held, a second descriptor's nonblocking exclusive flock must fail. On
  // the first temporary the hook also unlinks it, as a cleaner would, and delivery must notice
  // this and write a second one.
  plan().after_lock = [&] {
    const std::string name = plan().opened.back();
    const int other = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "a cleaner could lock " << name;
    ::close(other);
    if (locked_names.empty()) ::unlink(name.c_str());  // the cleaner came first
    locked_names.push_back(name);
  };
  ASSERT_TRUE(deliver(dir_ / "out"));
  EXPECT_EQ(read_file(dir_ / "out"), kExpected);
  ASSERT_EQ(locked_names.size(), 2u);
  // renamed records "from>to": only the second temporary is moved onto out, and nothing else
  // remains.
  EXPECT_EQ(plan().renamed, std::vector<std::string>{locked_names[1] + ">" + (dir_ / "out").string()});
  EXPECT_EQ(names(), std::vector<std::string>{"out"});
}

TEST(OutputFile, CreatesOrTruncates) {
  TempDir dir;
  const fs::path path = dir.path() / "-";
  { std::ofstream(path) << std::string(1000, 'x') << "\n"; }
  const fs::path previous = fs::current_path();
  // Changing into dir lets the relative "./-" be used, which names a file and not standard output.
  fs::current_path(dir.path());
  const bool delivered = deliver::deliver_lines(kLines, "./-").has_value();
  // The old working directory is restored before asserting, so a failed assertion cannot leave
  // later tests in dir.
  fs::current_path(previous);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(read_file(path), kExpected);
  // Delivering no lines leaves the file empty rather than keeping the previous 63 bytes.
  ASSERT_TRUE(deliver::deliver_lines({}, path.string()).has_value());
  EXPECT_EQ(read_file(path), "");
}

TEST(OutputFile, CreateFailures) {
  TempDir dir;
  // The cases are a missing parent directory, the directory itself, an empty path, and a name with
  // an embedded NUL. All must fail at Create.
  const std::string cases[] = {(dir.path() / "missing" / "out").string(), dir.path().string(), "",
                               (dir.path() / "out").string() + std::string("\0x", 2)};
  for (const std::string& path : cases) {
    const auto result = deliver::deliver_lines(kLines, path);
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_EQ(result.error().stage, Stage::Create) << path;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));  // in particular no "out" cut at the NUL byte
}

}  // namespace
}  // namespace paifu::conv
