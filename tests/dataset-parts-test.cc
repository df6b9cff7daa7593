// The dataset command's parts: gzip, the plan of jobs, atomic outputs, the report lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/atomic_output.hpp"
#include "cli/command_line.hpp"
#include "cli/dataset_plan.hpp"
#include "cli/dataset_run.hpp"
#include "cli/dataset_window.hpp"
#include "cli/report.hpp"
#include "cli/stale_temporaries.hpp"
#include "fault_system.hpp"
#include "paifu/base/gzip.hpp"
#include "paifu/base/internal_fault.hpp"
#include "paifu/convert/sniff.hpp"
#include "test_files.hpp"

namespace paifu::cli {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Compresses with a fresh codec, to build inputs for the decompression and sniffing tests.
std::string gzip(std::string_view text) {
  GzipCodec codec;
  std::string out;
  codec.compress(text, out);
  return out;
}

// A linear congruential generator with a fixed seed gives the same letters on every run, so large
// inputs are reproducible without a sample file.
std::string pseudo_random_text(std::size_t size) {
  std::string text(size, ' ');
  std::uint32_t state = 12345;
  for (char& c : text) {
    state = state * 1664525 + 1013904223;
    // The shift keeps the high byte, whose bits vary more than the low ones in such a generator,
    // and % 26 maps it to a lowercase letter.
    c = static_cast<char>('a' + (state >> 24) % 26);
  }
  return text;
}

TEST(Gzip, RoundTripsAndJoinsMembers) {
  const std::string big = pseudo_random_text(300000);
  struct Case {
    const char* name;
    std::string compressed;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty text", gzip(""), ""},
      {"a line", gzip("{\"type\":\"end_game\"}\n"), "{\"type\":\"end_game\"}\n"},
      {"larger than the first guess", gzip(big), big},
      // The trailer read first is the last member's, far too small for the first.
      {"members", gzip(big) + gzip("tail"), big + "tail"},
  };
  GzipCodec codec;
  // The output buffer starts non-empty and is reused for every case, so each decompress must
  // replace what it holds rather than append to it.
  std::string out = "left over from an earlier file";
  for (const Case& c : cases) {
    auto result = codec.decompress(c.compressed, out);
    ASSERT_TRUE(result) << c.name << ": " << result.error().number;
    EXPECT_EQ(out, c.text) << c.name;
  }
}

TEST(Gzip, BrokenDataFailsCleanly) {
  const std::string valid = gzip(pseudo_random_text(5000));
  std::string bad_crc = valid;
  // Six bytes from the end lies inside the gzip trailer's CRC-32, ahead of its four-byte size
  // field. Only the checksum check can catch this flipped bit.
  bad_crc[bad_crc.size() - 6] ^= 1;
  const std::string corrupt = "OSError: failed to decompress gzip log (corrupt or truncated data)";
  struct Case {
    const char* name;
    std::string compressed;
    std::string failure;
    // Unless a case sets it, the limit is the library's own maximum log size.
    std::size_t limit = kMaxLogBytes;
  };
  const std::vector<Case> cases = {
      {"empty", "", "OSError: failed to decompress gzip log (empty file)"},
      {"not gzip", "plain text, not compressed", corrupt},
      {"header only", valid.substr(0, 10), corrupt},
      {"truncated", valid.substr(0, valid.size() / 2), corrupt},
      {"checksum", bad_crc, corrupt},
      {"trailing garbage", valid + "xyz", corrupt},
      {"bomb", gzip(std::string(1 << 20, '0')), "OSError: failed to decompress gzip log (larger than 64 MiB)",
       65536},  // the cap is always 64 MiB
  };
  GzipCodec codec;
  std::string out;
  for (const Case& c : cases) {
    auto result = codec.decompress(c.compressed, out, c.limit);
    ASSERT_FALSE(result) << c.name;
    // conversion_failure turns the codec's error into the class and message a user sees.
    const Failure failure = conversion_failure(result.error(), {});
    EXPECT_EQ(std::string(failure.class_name) + ": " + failure.message, c.failure) << c.name;
  }
}

// A leading byte order mark and whitespace are passed over before the bytes are judged. JSON that
// looks like mjai lines, empty or blank input and plain text all count as Other. Markup that is
// neither an mjlog nor an XML declaration is Markup, and gzip data is known by its header.
TEST(Sniff, WhatAFileHoldsByItsFirstBytes) {
  using conv::Content;
  const std::vector<std::pair<std::string, Content>> cases = {
      {"{\"title\":[\"\"],\"log\":[]}", Content::Tenhou6},
      {"\xEF\xBB\xBF \r\n\t[{\"log\":", Content::Tenhou6},           // a byte order mark and whitespace first
      {"{\"type\":\"start_game\",\"names\":[]}\n", Content::Other},  // mjai lines
      {"<mjloggm ver=\"2.3\">", Content::Mjlog},
      {"\n<?xml version=\"1.0\"?>", Content::Mjlog},
      {"<html>", Content::Markup},
      {gzip("{}"), Content::Gzip},
      {"", Content::Other},
      {"   ", Content::Other},
      {"plain text", Content::Other},
  };
  for (const auto& [bytes, content] : cases) EXPECT_EQ(conv::sniff_content(bytes), content) << bytes;
}

TEST(CommandLine, AMisspeltOptionGetsTheNearest) {
  const std::vector<std::string> options = {"--help", "--gzip", "--gzip-level", "--jobs", "--quiet", "--skip-existing"};
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"--gzp", "--gzip"},
      {"--jbos", "--jobs"},
      {"--quite", "--quiet"},
      {"--gzip-levle", "--gzip-level"},
      {"--skip", "--skip-existing"},
      {"--gz", std::nullopt},
      {"--no-such-option", std::nullopt},
      {"-x", std::nullopt},
  };
  // The cases show which misspellings find an option: swapped letters, a dropped letter and the
  // prefix "--skip" do, while "--gz", an unknown long name and a short option get nothing.
  for (const auto& [given, nearest] : cases) EXPECT_EQ(nearest_option(given, options), nearest) << given;
}

// Only names ending in lowercase ".json" or ".json.gz" are logs, including the bare ".json". Their
// output drops that ending and takes ".mjson", plus ".gz" when compressing. Every other name keeps
// its whole name and gains the ending, so "x.gz" becomes "x.gz.mjson".
TEST(Plan, NamesOfLogsAndTheirOutputs) {
  struct Case {
    const char* log;
    bool is_log;
    const char* plain;
    const char* gzip;
  };
  const std::vector<Case> cases = {
      {"x.json", true, "x.mjson", "x.mjson.gz"},
      {"x.json.gz", true, "x.mjson", "x.mjson.gz"},
      {"2019.01.01.json", true, "2019.01.01.mjson", "2019.01.01.mjson.gz"},
      {".json", true, ".mjson", ".mjson.gz"},
      {"x.JSON", false, "x.JSON.mjson", "x.JSON.mjson.gz"},
      {"x.gz", false, "x.gz.mjson", "x.gz.mjson.gz"},
      {"x.mjson", false, "x.mjson.mjson", "x.mjson.mjson.gz"},
      {"x.jsonl", false, "x.jsonl.mjson", "x.jsonl.mjson.gz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_log_name(c.log), c.is_log) << c.log;
    EXPECT_EQ(output_name(c.log, false), c.plain) << c.log;
    EXPECT_EQ(output_name(c.log, true), c.gzip) << c.log;
  }
}

// Pairs each input with its output, or with "failed: " and the message when planning already
// failed the job, so a whole plan compares as one vector.
std::vector<std::pair<std::string, std::string>> paths_of(const std::vector<Job>& jobs) {
  std::vector<std::pair<std::string, std::string>> paths;
  for (const Job& job : jobs)
    paths.emplace_back(job.input, job.failure ? "failed: " + job.failure->message : job.output);
  return paths;
}

TEST(Plan, WalksDirectoriesInByteOrderAndMirrorsThem) {
  const TempDir dir;
  const std::string in = (dir / "in").string();
  for (const char* folder : {"in/b", "in/a/z", "elsewhere"}) fs::create_directories(dir / folder);
  for (const char* file : {"in/b/2.json", "in/b/10.json.gz", "in/a/z/x.json", "in/a/y.json", "in/B.json",
                           "in/a/notes.txt", "elsewhere/linked.json", "elsewhere/deep.json", "single.json"}) {
    write_file(dir / file, "");
  }
  fs::create_symlink(dir / "elsewhere" / "linked.json", dir / "in" / "link.json");  // followed
  fs::create_directory_symlink(dir / "elsewhere", dir / "in" / "linked-folder");    // not followed
  fs::create_directory_symlink(dir / "in", dir / "in" / "a" / "loop");              // nor this one
  fs::create_symlink(dir / "gone.json", dir / "in" / "dangling.json");              // its read fails
  ASSERT_EQ(mkfifo((dir / "in" / "fifo.json").c_str(), 0600), 0);                   // never read

  testing::FaultScope faults;
  // Byte order puts "B.json" before "a/" and "10.json.gz" before "2.json". Files under a directory
  // argument keep their relative path under out/, and the trailing slash on that argument does not
  // double. notes.txt, the fifo, the linked folder and the loop give no job, while the dangling
  // link still does.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {in + "/B.json", "out/B.mjson.gz"},         {in + "/a/y.json", "out/a/y.mjson.gz"},
      {in + "/a/z/x.json", "out/a/z/x.mjson.gz"}, {in + "/b/10.json.gz", "out/b/10.mjson.gz"},
      {in + "/b/2.json", "out/b/2.mjson.gz"},     {in + "/dangling.json", "out/dangling.mjson.gz"},
      {in + "/link.json", "out/link.mjson.gz"},   {(dir / "single.json").string(), "out/single.mjson.gz"},
      {in + "/b/2.json", "out/2.mjson.gz"},  // given directly: named after the file alone
  };
  // Some file systems do not give the entries' types: the walk asks for them.
  for (const bool untyped : {false, true}) {
    faults.plan.inject.untyped_entries = untyped;
    // The third argument is true, so every output gains ".gz".
    const auto jobs = plan_jobs({in + "/", (dir / "single.json").string(), in + "/b/2.json"}, "out", true, faults.sys);
    EXPECT_EQ(paths_of(jobs), expected) << (untyped ? "untyped entries" : "typed entries");
  }
}

// The second listing of the same file becomes a FileExistsError job instead of a second
// conversion; both jobs are kept, in order.
TEST(Plan, TheSameLogTwiceFailsTheSecondTime) {
  const TempDir dir;
  write_file(dir / "x.json", "");
  const auto jobs = plan_jobs({(dir / "x.json").string(), (dir / "x.json").string()}, "out", false);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_FALSE(jobs[0].failure);
  ASSERT_TRUE(jobs[1].failure);
  EXPECT_EQ(jobs[1].failure->class_name, "FileExistsError");
}

// The unreadable folder takes its place in byte order as a job carrying the failure, and the walk
// goes on past it. The message quotes the folder's path.
TEST(Plan, AnUnreadableDirectoryBecomesAFailedJob) {
  const TempDir dir;
  fs::create_directories(dir / "in" / "locked");
  write_file(dir / "in" / "a.json", "");
  write_file(dir / "in" / "z.json", "");
  const std::string in = (dir / "in").string();
  testing::FaultScope faults;
  faults.plan.inject.unreadable_folders = "locked";
  const auto jobs = plan_jobs({in}, "out", false, faults.sys);
  EXPECT_EQ(paths_of(jobs),
            (std::vector<std::pair<std::string, std::string>>{
                {in + "/a.json", "out/a.mjson"},
                {in + "/locked", "failed: failed to read directory \"" + in + "/locked\": Permission denied"},
                {in + "/z.json", "out/z.mjson"},
            }));
  EXPECT_EQ(jobs[1].failure->class_name, "PermissionError");
}

class AtomicOutput : public ::testing::Test {
 protected:
  // The names in the directory, temporaries included.
  std::vector<std::string> names_in(const fs::path& folder) const {
    std::vector<std::string> names;
    // Sorted because directory_iterator gives no order.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::FaultScope faults_;
  TempDir dir_;
  const TemporarySlot slot_{0};

  void write_numbered_lines(const std::string& name);

  // Every call builds a fresh writer over the fault system, so injected faults reach its file
  // operations; sync is the only setting passed.
  expected<void, Error> write(const fs::path& path, std::string_view bytes, bool sync = false) {
    AtomicWriter writer(WriteSettings{sync}, slot_, faults_.sys, 42);
    return writer.write(path.string(), bytes);
  }
};

TEST_F(AtomicOutput, WritesEverythingThroughPartialAndInterruptedWrites) {
  faults_.plan.inject.trickle = true;
  faults_.plan.inject.taken_names = 3;  // another name is drawn, never an existing file reused
  const std::string path = (dir_ / "a" / "b" / "x.mjson").string();  // folders made on demand
  // The mask is set only around the write and restored at once, so no other test sees it.
  const mode_t mask = ::umask(027);
  const auto written = write(path, "line one\nline two\n", true);
  ::umask(mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(read_file(path), "line one\nline two\n");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));  // as any file made under that umask
  // With sync on, exactly one fsync is counted.
  EXPECT_EQ(faults_.plan.fsyncs, 1);
  // Only the output remains in the folder; no temporary is left beside it.
  EXPECT_EQ(names_in(dir_ / "a" / "b"), std::vector<std::string>{"x.mjson"});
}

TEST_F(AtomicOutput, AFailureLeavesTheOldOutputAndNoTemporary) {
  struct Case {
    const char* name;
    testing::Injected faults;
    Stage stage;
  };
  // A failed rename and running out of names count as Create failures, while write, close and
  // fsync errors count as Write. In every case the earlier content survives and the folder holds
  // only the output.
  const std::vector<Case> cases = {
      {"disk full", {.write_error = ENOSPC}, Stage::Write},
      {"late error at close", {.close_error = EIO}, Stage::Write},
      {"rename failed", {.rename_error = EIO}, Stage::Create},
      {"sync failed", {.fsync_error = EIO}, Stage::Write},
      {"every name taken", {.taken_names = 1000}, Stage::Create},
  };
  const fs::path path = dir_ / "x.mjson";
  write_file(path, "complete earlier output\n");
  for (const Case& c : cases) {
    faults_.plan.inject = c.faults;
    auto written = write(path, "new lines\n", true);
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().stage, c.stage) << c.name;
    EXPECT_EQ(read_file(path), "complete earlier output\n") << c.name;
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"x.mjson"}) << c.name;
  }
}

// A regular file stands where a folder is needed, so making the folder fails and the failure is
// reported as Create.
TEST_F(AtomicOutput, AnUncreatableFolderIsACreateFailure) {
  write_file(dir_ / "file", "");
  auto written = write(dir_ / "file" / "sub" / "x.mjson", "x\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().stage, Stage::Create);
}

// A temporary is the output's name with a leading dot, ".tmp." and six more characters, in the
// same folder, and two calls on one writer give different names. For a 250-character name, what
// follows "out/" stays within 255 bytes, the usual limit on one name.
TEST_F(AtomicOutput, TemporariesLieBesideTheOutputWithinANamesLength) {
  AtomicWriter writer(WriteSettings{}, slot_, faults_.sys, 7);
  const std::string first = writer.temporary_name("out/a/x.mjson");
  EXPECT_TRUE(first.starts_with("out/a/.x.mjson.tmp.")) << first;
  EXPECT_EQ(first.size(), std::string("out/a/.x.mjson.tmp.").size() + 6);
  EXPECT_NE(writer.temporary_name("out/a/x.mjson"), first);
  EXPECT_TRUE(writer.temporary_name("x.mjson").starts_with(".x.mjson.tmp."));
  const std::string long_name = writer.temporary_name("out/" + std::string(250, 'n'));
  EXPECT_LE(long_name.size() - 4, 255u);
}

// Only the unlocked temporaries of the run's own outputs are removed; a live one (locked) and
// every other file stay.
TEST_F(AtomicOutput, StaleTemporariesOfTheOutputsAreRemoved) {
  const std::string long_name(250, 'n');
  std::string shortened = ".";  // built in steps: "." + string trips a false -Wrestrict in g++ 12
  // "." plus 200 characters plus ".tmp." plus six characters makes 212, the shortened form a
  // temporary of the 250-character output takes.
  shortened += long_name.substr(0, 200);
  shortened += ".tmp.zZ0000";
  // The only names removed: a temporary of x.mjson, and the shortened temporary of the long
  // output.
  const std::string stale[] = {".x.mjson.tmp.Ab12Cd", shortened};
  // Kept: the locked one, a five-character suffix, a '-' in the suffix, no leading dot, text after
  // the suffix, one of a failed job's output, one of no job's output, and the output itself.
  const std::string kept[] = {
      ".x.mjson.tmp.Live00",      ".x.mjson.tmp.Ab12C",  ".x.mjson.tmp.Ab1-Cd", "x.mjson.tmp.Ab12Cd",
      ".x.mjson.tmp.Ab12Cd.more", ".y.mjson.tmp.Ab12Cd", ".z.mjson.tmp.Ab12Cd", "x.mjson"};
  for (const auto& name : stale) write_file(dir_ / name, "");
  for (const auto& name : kept) write_file(dir_ / name, "");
  // A folder matching the pattern is not removed.
  fs::create_directory(dir_ / ".x.mjson.tmp.Folder");
  const int live = ::open((dir_ / kept[0]).c_str(), O_RDONLY | O_CLOEXEC);
  // The exclusive lock marks that temporary as in use, so it is kept.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  const std::string folder = dir_.path().string();
  const std::vector<Job> jobs = {{"a.json", folder + "/x.mjson", {}},
                                 {"b.json", folder + "/" + long_name, {}},
                                 {"c.json", folder + "/y.mjson", Failure{"FileExistsError", "claimed"}},
                                 {"d.json", folder + "/missing/x.mjson", {}}};
  // The call returns the number removed. The failed job's output is not searched, and a job whose
  // folder is missing does not stop the others.
  EXPECT_EQ(remove_stale_temporaries(jobs, faults_.sys), 2u);
  ::close(live);
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.push_back(".x.mjson.tmp.Folder");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir_.path()), expected);
}

// Lines given as many parts, more than one call may take, arrive whole and in order.
TEST_F(AtomicOutput, WritesManyPartsInOrder) {
  for (const bool trickle : {false, true}) {
    faults_.plan.inject.trickle = trickle;
    write_numbered_lines(trickle ? "trickled.mjson" : "whole.mjson");
  }
}

// 3000 lines, each given as two parts, make 6000 parts, more than the 1024 that Linux's IOV_MAX
// lets one writev take.
void AtomicOutput::write_numbered_lines(const std::string& name) {
  std::vector<std::string> lines;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    lines.push_back(std::to_string(i));
    expected += lines.back() + "\n";
  }
  // Static, so every part can point at this one byte for as long as the write runs; the cast is
  // needed only because iovec's base pointer is not const.
  static const char kLineFeed = '\n';
  std::vector<iovec> parts;
  for (const auto& line : lines) {
    // The parts point into lines, which is complete before this loop and never grows afterwards,
    // so the pointers stay valid.
    parts.push_back({const_cast<char*>(line.data()), line.size()});
    parts.push_back({const_cast<char*>(&kLineFeed), 1});
  }
  AtomicWriter writer(WriteSettings{}, slot_, faults_.sys, 1);
  ASSERT_TRUE(writer.write((dir_ / name).string(), parts)) << name;
  EXPECT_EQ(read_file(dir_ / name), expected) << name;
}

// A fault inside one log's conversion fails that log alone; the others convert. A fail-fast run
// converts the logs before its first failure and starts none after it, however many were read
// ahead. Each in turn and pipelined.
TEST(DatasetRun, FaultsAndFailFast) {
  testing::FaultScope faults;
  // A bad_alloc and an internal fault are thrown where those files would be opened, inside the
  // conversion of that job alone.
  faults.plan.before_open = [](std::string_view name) {
    if (name.ends_with("oom.json")) throw std::bad_alloc();
    if (name.ends_with("bug.json")) internal_fault("a broken invariant");
  };
  const std::string log = (fs::path(PAIFU_SAMPLES_DIR) / "real_001.json").string();
  for (const bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined);
    const TempDir dir;
    const std::vector<Job> jobs = {{"in/oom.json", (dir / "oom.mjson").string(), {}},
                                   {"in/bug.json", (dir / "bug.mjson").string(), {}},
                                   {log, (dir / "good.mjson").string(), {}}};
    std::string report;
    const auto sink = [&](std::string_view text) { report += text; };
    RunSettings settings;
    settings.pipelined = pipelined;
    const RunResult result = run_dataset(jobs, settings, sink, faults.sys);
    EXPECT_EQ(result.tally.failed, 2u);
    EXPECT_EQ(result.tally.converted, 1u);
    // Reports follow the order of the jobs. The text after "at " names a source location that
    // varies, so the fault's message is looked for separately.
    EXPECT_TRUE(
        report.starts_with("in/oom.json: MemoryError: out of memory\n"
                           "in/bug.json: PanicException: internal fault at "))
        << report;
    EXPECT_NE(report.find(": a broken invariant\n"), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(dir / "good.mjson"));

    const std::string broken = (dir / "broken.json").string();
    // A lone "[" is truncated JSON, so the second job fails.
    std::ofstream(broken) << "[";
    std::vector<Job> fail_fast_jobs = {{log, (dir / "first.mjson").string(), {}}, {broken, broken + ".mjson", {}}};
    for (int i = 0; i < 40; ++i) fail_fast_jobs.push_back({log, (dir / ("later" + std::to_string(i))).string(), {}});
    settings.fail_fast = true;
    const RunResult stopped = run_dataset(fail_fast_jobs, settings, sink, faults.sys);
    EXPECT_EQ(stopped.tally.converted, 1u);
    EXPECT_EQ(stopped.tally.failed, 1u);
    EXPECT_TRUE(fs::exists(dir / "first.mjson"));
    // The first job after the failure was never converted, whether read ahead or not.
    EXPECT_FALSE(fs::exists(dir / "later0"));

    // Failures known at once fill the window of jobs ahead of the first log, which waits in a
    // batch not yet full: the run must still end.
    std::vector<Job> mostly_failed = {{log, (dir / "only.mjson").string(), {}}};
    // 4999 jobs already failed when planned, queued after the one real log.
    mostly_failed.resize(5000, Job{"in/x.json", "out/x.mjson", Failure{"OSError", "unreadable"}});
    settings.fail_fast = false;
    EXPECT_EQ(run_dataset(
                  mostly_failed, settings, [](std::string_view) {}, faults.sys)
                  .tally.converted,
              1u);
  }
}

// A run goes on with the threads the system gives, down to none: the calling thread converts.
TEST(DatasetRun, GoesOnWithTheThreadsItGets) {
  // Static, so the capture-less thread starter can count down the threads it still grants.
  static int threads_left = 0;
  const std::string log = (fs::path(PAIFU_SAMPLES_DIR) / "real_001.json").string();
  for (const bool pipelined : {false, true}) {
    for (const int threads : {0, 1, 2, 4}) {
      SCOPED_TRACE(std::to_string(threads) + (pipelined ? " threads, pipelined" : " threads"));
      const TempDir dir;
      std::vector<Job> jobs;
      for (int i = 0; i < 3000; ++i) jobs.push_back({log, (dir / (std::to_string(i) + ".mjson")).string(), {}});
      RunSettings settings;
      settings.workers = 2;
      settings.pipelined = pipelined;
      threads_left = threads;
      settings.start_thread = [](std::function<void()> body) {
        // A refused thread is signalled the way a failed std::thread start is, with a system_error
        // carrying EAGAIN.
        if (threads_left-- <= 0) throw std::system_error(EAGAIN, std::generic_category());
        return std::jthread(std::move(body));
      };
      std::string report;
      const RunResult result = run_dataset(jobs, settings, [&](std::string_view text) { report += text; });
      EXPECT_EQ(result.tally.converted, jobs.size());
      EXPECT_TRUE(fs::exists(dir / "2999.mjson"));
      // By this expression, a plain run with two workers wants 2 threads and a pipelined run wants
      // 6. With fewer granted, the warning line must appear; with enough, it must not.
      const bool short_of_threads = threads < (pipelined ? 6 : 2);
      EXPECT_EQ(report.find(" could not be started (Resource temporarily unavailable): the run went on with "
                            "fewer\n") != std::string::npos,
                short_of_threads)
          << report;
    }
  }
}

// Outcomes handed in out of order are reported in the order of the jobs, each counted once; a
// fail-fast run hands out no job after its first failure.
TEST(ReportWindow, ReportsInTheOrderOfTheJobs) {
  std::vector<Job> jobs;
  for (int i = 0; i < 4; ++i) jobs.push_back({"in/" + std::to_string(i) + ".json", "out", {}});
  for (const bool fail_fast : {false, true}) {
    SCOPED_TRACE(fail_fast ? "fail-fast" : "going on");
    RunSettings settings;
    settings.fail_fast = fail_fast;
    settings.summary = false;
    std::string report;
    const ReportSink sink = [&](std::string_view text) { report += text; };
    ReportWindow window(jobs, settings, sink);
    window.workers_starting(1);
    // Jobs are handed out by index, in order.
    for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(window.take_job([] {}), i);
    window.deliver(2, Outcome::failed({"OSError", "two"}));
    window.deliver(1, Outcome::failed({"OSError", "one"}, 5));
    // abandoned(2) is true in the fail-fast run only, after the failure delivered for job 1.
    EXPECT_EQ(window.abandoned(2), fail_fast);
    // After a failure, a fail-fast run hands out no fourth job.
    EXPECT_EQ(window.take_job([] {}).has_value(), !fail_fast);
    // Nothing can be reported while job 0 is still out, even though later jobs are in.
    EXPECT_FALSE(window.report_ready(false));
    EXPECT_EQ(report, "");  // the first job is not in yet
    window.deliver(0, Outcome::converted(10, 20));
    if (!fail_fast) window.deliver(3, Outcome::skipped());
    window.workers_ended();
    window.report_in_order();
    // Job 0 converted and prints nothing. The two failures print in job order, although job 2 was
    // delivered first.
    EXPECT_EQ(report, "in/1.json: OSError: one\nin/2.json: OSError: two\n");
    const RunResult result = window.finish(0, 0);
    EXPECT_EQ(result.tally.converted, 1u);
    EXPECT_EQ(result.tally.failed, 2u);
    EXPECT_EQ(result.tally.skipped, fail_fast ? 0u : 1u);
    // 15 is the 10 bytes of the converted job plus the 5 of job 1's failure.
    EXPECT_EQ(result.tally.bytes_in, 15u);
    // Any failure gives exit status 1.
    EXPECT_EQ(exit_status(result), 1);
  }
}

TEST(Report, LinesForTheUser) {
  EXPECT_EQ(failure_line("in/x.json", {"JsonParsingError", "failed to parse tenhou.net/6 log"}),
            "in/x.json: JsonParsingError: failed to parse tenhou.net/6 log\n");
  // A path that could forge a line or disguise itself is quoted; ordinary ones are not.
  const Failure failure{"JsonParsingError", "m"};
  // Ordinary paths, paths with quotes and non-ASCII paths are printed bare.
  for (const std::string path : {"in/x.json", "in/don't \"q\".json", "in/\xE6\x97\xA5\xE6\x9C\xAC.json"}) {
    EXPECT_EQ(failure_line(path, failure), path + ": JsonParsingError: m\n");
  }
  // A newline, an escape sequence or an ill-formed byte forces the quoted form, so the path cannot
  // forge a second line.
  EXPECT_EQ(failure_line("in/a\nb: X: forged\n\x1b[2K\xFF.json", failure),
            "\"in/a\\nb: X: forged\\n\\u{1b}[2K\\xFF.json\": JsonParsingError: m\n");
  EXPECT_EQ(failure_line("in/\xE2\x80\xAEnosj.exe", failure), "\"in/\\u{202e}nosj.exe\": JsonParsingError: m\n");
  // The same as JSON, ill-formed UTF-8 as Python's surrogateescape reads it.
  EXPECT_EQ(failure_record("in/a\nb\t\"\\\x01\xFF\xE6\x97\xA5.json", {"OSError", "x \"y\""}),
            "{\"path\":\"in/a\\nb\\t\\\"\\\\\\u0001\\udcff\xE6\x97\xA5.json\",\"class\":\"OSError\",\"message\":"
            "\"x \\\"y\\\"\"}\n");
  // At a rate of zero the time left is shown as -:--.
  EXPECT_EQ(progress_line(0, 10, 0.0), "paifu: 0/10 files, 0 logs/s, -:-- left");
  // 250 files in 2 s is 125 per second, and the 750 left at that rate take 6 s, shown as 0:06.
  EXPECT_EQ(progress_line(250, 1000, 2.0), "paifu: 250/1000 files, 125 logs/s, 0:06 left");
  // 99999 files left at 1 per second is 99999 s, which is 27 h 46 min 39 s.
  EXPECT_EQ(progress_line(1, 100000, 1.0), "paifu: 1/100000 files, 1 logs/s, 27:46:39 left");
  const Tally tally{.converted = 90, .failed = 6, .skipped = 4, .bytes_in = 2500000, .bytes_out = 7250000};
  // The rate counts converted and failed logs only: 96 in 2 s is 48 per second. Byte counts are
  // shown in decimal megabytes with one decimal, so 7250000 shows as 7.2.
  EXPECT_EQ(summary_line(tally, 100, 2.0, 0),
            "paifu: 90 converted, 6 failed, 4 skipped; 2.00 s, 48 logs/s; read 2.5 MB, wrote 7.2 MB\n");
  // 130 jobs less the 100 counted leaves 30 not started; signal 15 is named SIGTERM.
  EXPECT_EQ(summary_line(tally, 130, 2.0, 15),
            "paifu: 90 converted, 6 failed, 4 skipped, 30 not started (stopped by SIGTERM); 2.00 s, 48 logs/s; "
            "read 2.5 MB, wrote 7.2 MB\n");
}

}  // namespace
}  // namespace paifu::cli
