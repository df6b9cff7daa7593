/*
 * Tests the tenhou.net/6 conversion entry points: how a path is quoted or made plain for messages,
 * UTF-8 validation, and how convert_log_file reports open, read, parse, replay and output
 * failures. Each failure is compared as a single "Class: message" string built by describe_failure
 * with the fixed detail. That keeps the expected values free of the reason text the command
 * appends. Tests that need controlled reads, writes or closes pass a FaultScope's sys to the
 * conversion; the others use real files in a TempDir.
 */
#include "paifu/convert/convert.hpp"
#include "fault_system.hpp"
#include "paifu/base/path_text.hpp"
#include "paifu/convert/failure_text.hpp"
#include "test_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "paifu/base/utf8.hpp"

namespace paifu::conv {
namespace {

namespace fs = std::filesystem;

const std::string kLabel = "tenhou.net/6";
// The one message that every JSON-level failure below expects, whatever is wrong with the text.
const std::string kParseFailure = "failed to parse " + kLabel + " log";

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The failure as the module reports it: the class, and the fixed message (the command adds the
// system's reason to a file's failures).
std::string reported(const Error& error, const FailurePaths& paths = {}) {
  // The paths are passed on so that a failure naming the input or the output can quote it. The
  // default, with both empty, is enough for failures that name no path.
  const Failure failure = describe_failure(error, paths, format(LogFormat::Tenhou6), Detail::Fixed);
  return std::string(failure.class_name) + ": " + failure.message;
}

// An ASSERT fails by returning from this helper only, not from the calling test. A success that
// should have failed therefore skips the comparison but lets the caller's loop go on, and context
// labels the case.
void expect_failure(const expected<Lines, Error>& result, std::string_view exception, const std::string& message,
                    const FailurePaths& paths = {}, const std::string& context = "") {
  ASSERT_FALSE(result.has_value()) << context;
  EXPECT_EQ(reported(result.error(), paths), std::string(exception) + ": " + message) << context;
}

// A game without kyokus: the reader alone decides it, no replay is involved.
constexpr std::string_view kEmptyGame = R"({"log":[],"name":["a","b","c","d"],"rule":{"disp":"般南喰赤","aka":1}})";
// What kEmptyGame converts to: a start_game line and an end_game line with nothing between them.
const std::vector<std::string> kEmptyGameLines = {
    R"({"type":"start_game","names":["a","b","c","d"],"kyoku_first":0,"aka_flag":true})", R"({"type":"end_game"})"};
// The file form of those lines, in which every line, the last included, ends with a newline.
const std::string kEmptyGameOutput = kEmptyGameLines[0] + "\n" + kEmptyGameLines[1] + "\n";

// One kyoku whose dealer "draws" a tsumogiri marker: the replay refuses it.
constexpr std::string_view kUnconvertibleGame =
    R"({"log":[[[0,0,0],[25000,25000,25000,25000],[11],[],)"
    R"([11,12,13,14,15,16,17,18,19,21,22,23,24],[60],[],)"
    R"([11,12,13,14,15,16,17,18,19,21,22,23,24],[],[],)"
    R"([31,32,33,34,35,36,37,38,39,21,22,23,24],[],[],)"
    R"([31,32,33,34,35,36,37,38,39,21,22,23,24],[],[],)"
    R"(["流局",[0,0,0,0]]]],"name":["a","b","c","d"],"rule":{"disp":"般南"}})";

TEST(ConvertPathForms, QuotedForm) {
  struct Case {
    std::string path;
    const char* quoted;
  };
  const Case cases[] = {
      {"logs/2019/a-b_c.json", R"("logs/2019/a-b_c.json")"},
      {"", R"("")"},
      {"a\"b\\c'd", R"("a\"b\\c\'d")"},
      {std::string("\t\r\n\0!", 5), R"("\t\r\n\0!")"},
      {"\x1b[0m\x7f \x01", R"("\u{1b}[0m\u{7f} \u{1}")"},
      {"e\xcc\x81", R"("e\u{301}")"},                                                     // combining acute accent
      {"\xef\xb8\x8f", R"("\u{fe0f}")"},                                                  // variation selector
      {"\xc2\xa0\xc2\xad\xe2\x80\xa8\xe2\x80\xa9", R"("\u{a0}\u{ad}\u{2028}\u{2029}")"},  // Zs Cf Zl Zp
      {"\xee\x80\x80\xcd\xb8\xf4\x8f\xbf\xbf", R"("\u{e000}\u{378}\u{10ffff}")"},         // Co Cn Cn
      {"\xc3\xa9\xe5\x92\x8c\xe4\xba\x86\xf0\x9f\x80\x84", "\"\xc3\xa9\xe5\x92\x8c\xe4\xba\x86\xf0\x9f\x80\x84\""},
      {"\xff", R"("\xFF")"},
      {"\xe3\x81"
       "A",
       R"("\xE3\x81A")"},
      {"\xed\xa0\x80", R"("\xED\xA0\x80")"},  // a surrogate
      {"\xc0\xaf\xf4\x90\x80\x80", R"("\xC0\xAF\xF4\x90\x80\x80")"},
      {"\xf0\x9f\x80"
       "\xc3\xa9",
       R"("\xF0\x9F\x80é")"},
  };
  // Each case is labelled by its expected quoted form, which stays printable where the raw path
  // may not.
  for (const Case& c : cases) EXPECT_EQ(quoted_path(c.path), c.quoted) << c.quoted;
}

// The plain form escapes nothing and keeps every well-formed sequence. Judging by the cases, a
// truncated multibyte prefix becomes one U+FFFD, whether ASCII or the end follows it. The three-,
// two- and four-byte sequences that can never be valid yield one replacement per byte, and so do
// repeated stray bytes.
TEST(ConvertPathForms, PlainFormReplacesEachIllFormedRunOnce) {
  struct Case {
    std::string path;
    std::string plain;
  };
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  const Case cases[] = {
      {"out/a\"b\\c'd\t.jsonl", "out/a\"b\\c'd\t.jsonl"},
      {"e\xcc\x81\xe5\x92\x8c", "e\xcc\x81\xe5\x92\x8c"},
      {"\xe3\x81"
       "A",
       r + "A"},
      {"\xff\xff", r + r},
      {"\xf0\x9f\x80"
       "x",
       r + "x"},
      {"\xed\xa0\x80", r + r + r},
      {"\xc0\xaf", r + r},
      {"\xf4\x90\x80\x80", r + r + r + r},
      {"a\xe3\x81", "a" + r},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_path(c.path), c.plain) << c.plain;
}

// Every insert is tried at every offset, so a sequence falls before, inside, after and across any
// block the validator takes in one step. Only the inserted bytes can decide validity, because the
// rest of the text is ASCII.
TEST(ConvertUtf8, ValidatesAtEveryAlignment) {
  // Long enough that the 64-byte ASCII skip runs before and after the insert.
  const std::string ascii = std::string(70, ' ') + "{\"log\":[],\"name\":[\"abcdefgh\"]}" + std::string(70, ' ');
  struct Case {
    std::string insert;
    bool valid;
  };
  const Case cases[] = {{"\xc3\xa9", true},
                        {"\xf4\x8f\xbf\xbf", true},
                        {"\x7f", true},
                        {"\xff", false},
                        {"\x80", false},
                        {"\xc0\x80", false},
                        {"\xed\xa0\x80", false},
                        {"\xf4\x90\x80\x80", false},
                        {"\xe5\x92"
                         "a",
                         false}};
  for (const Case& c : cases) {
    // The bound is inclusive, so appending at the very end is tried too.
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
      std::string text = ascii;
      text.insert(at, c.insert);
      // The insert is printed through quoted_path because its raw bytes may be unprintable.
      EXPECT_EQ(utf8::is_valid(text), c.valid) << "at " << at << ": " << quoted_path(c.insert);
    }
  }
  // The empty text counts as valid.
  EXPECT_TRUE(utf8::is_valid(""));
}

// A missing file, a name holding quotes and backslashes, a name with an embedded NUL, the empty
// path and a file under a missing folder all fail at open. Each reports FileNotFoundError with the
// quoted path.
TEST(ConvertFile, OpenFailuresShowTheQuotedPath) {
  TempDir dir;
  const std::string missing = (dir / "missing.json").string();
  const std::string odd = (dir / "no \"such\" \\ file").string();
  // The explicit length 3 keeps the NUL inside the path.
  const std::string cases[] = {missing, odd, std::string("a\0b", 3), "", (dir / "missing" / "x.json").string()};
  for (const std::string& path : cases) {
    expect_failure(convert_log_file(path, std::nullopt), "FileNotFoundError",
                   "failed to open " + kLabel + " log file " + quoted_path(path), {path, {}}, path);
  }
  // Built by append: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string here.
  std::string odd_quoted = "\"";
  odd_quoted.append(dir.path().string()).append(R"(/no \"such\" \\ file")");
  // This pins the escaping independently, because the loop above compares against quoted_path
  // itself and would pass even if quoted_path only echoed its input.
  EXPECT_EQ(quoted_path(odd), odd_quoted);
  // A directory opens, and then fails to read.
  expect_failure(convert_log_file(dir.path().string(), std::nullopt), "OSError", "Is a directory (os error 21)");
}

// With no permission bits, the failed open reads as FileNotFoundError with the open message, the
// same as a missing file.
TEST(ConvertFile, UnreadableFileIsReportedAsNotFound) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const fs::path path = dir / "locked.json";
  write_file(path, kEmptyGame);
  // perms::none clears every bit, so an unprivileged open for reading fails with EACCES.
  fs::permissions(path, fs::perms::none);
  expect_failure(convert_log_file(path.string(), std::nullopt), "FileNotFoundError",
                 "failed to open " + kLabel + " log file " + quoted_path(path.string()), {path.string(), {}});
}

// A file whose reads are scripted.
class ConvertRead : public ::testing::Test {
 protected:
  // The file exists so that open succeeds; its content never matters, because every byte comes
  // from the scripted reads.
  void SetUp() override { write_file(path_, ""); }
  // Converts the file, its reads following `reads`, fstat telling `size`.
  expected<conv::Lines, Error> convert(std::deque<testing::ReadStep> reads, off_t size = 0) {
    // Resetting the plan clears closes and opened from any earlier call in the same test, so each
    // check sees only this conversion.
    faults_.plan = testing::Faults{};
    faults_.plan.scripted_reads = true;
    faults_.plan.reads = std::move(reads);
    faults_.plan.reported_size = size;
    return convert_log_file(path_.string(), std::nullopt, faults_.sys);
  }
  const TempDir dir_;
  const fs::path path_ = dir_ / "in.json";
  testing::FaultScope faults_;
};

// The first read returns part of a document, so every failure comes mid-read, not at the first
// call. The class follows the errno as Python's OSError subclasses do, and EIO, which has no
// subclass, stays OSError. The message is the system's text with the error number.
TEST_F(ConvertRead, ErrorKindChoosesTheClass) {
  struct Case {
    int error;
    const char* exception;
    const char* message;
  };
  const Case cases[] = {
      {ENOENT, "FileNotFoundError", "No such file or directory (os error 2)"},
      {EACCES, "PermissionError", "Permission denied (os error 13)"},
      {EPERM, "PermissionError", "Operation not permitted (os error 1)"},
      {ECONNREFUSED, "ConnectionRefusedError", "Connection refused (os error 111)"},
      {ECONNRESET, "ConnectionResetError", "Connection reset by peer (os error 104)"},
      {ECONNABORTED, "ConnectionAbortedError", "Software caused connection abort (os error 103)"},
      {EPIPE, "BrokenPipeError", "Broken pipe (os error 32)"},
      {EEXIST, "FileExistsError", "File exists (os error 17)"},
      {EAGAIN, "BlockingIOError", "Resource temporarily unavailable (os error 11)"},
      {ETIMEDOUT, "TimeoutError", "Connection timed out (os error 110)"},
      {EIO, "OSError", "Input/output error (os error 5)"},
  };
  for (const Case& c : cases) {
    const auto result = convert({{"{\"log\":"}, {"", c.error}});
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(reported(result.error()), std::string(c.exception) + ": " + c.message);
    // The file is closed exactly once even when a read fails.
    EXPECT_EQ(faults_.plan.closes, 1) << c.message;
  }
}

// Whatever fstat reports must give the same lines, from zero up to far more than the text. Those
// hints are 0, 1, the exact size and 1 MiB, so the reader does not take the hint as the length.
// Each EINTR between the pieces is retried.
TEST_F(ConvertRead, ReadsInPiecesWhateverTheSizeHintAndRetriesInterruptions) {
  const std::string text(kEmptyGame);
  const off_t hints[] = {0, 1, static_cast<off_t>(text.size()), 1 << 20};
  for (const off_t hint : hints) {
    EXPECT_EQ(convert({{"", EINTR}, {text.substr(0, 5)}, {"", EINTR}, {text.substr(5, 20)}, {text.substr(25)}}, hint),
              kEmptyGameLines)
        << "hint " << hint;
    // One open and one close per conversion, so an interruption is retried on the same descriptor
    // rather than by reopening the file.
    EXPECT_EQ(faults_.plan.opened.size(), 1u);
    EXPECT_EQ(faults_.plan.closes, 1);
  }
}

// Every bad input is converted twice: onto an existing output, which must keep its old content,
// and onto a fresh name, which must not come into being. The cases cover invalid UTF-8, empty or
// blank text, a leading byte order mark, trailing text, a missing rule, rule strings the reader
// refuses, and a replay refusal.
TEST(ConvertFile, FailedConversionsLeaveTheOutputAlone) {
  TempDir dir;
  const fs::path out = dir / "out.jsonl";
  const fs::path fresh = dir / "fresh.jsonl";
  struct Case {
    std::string content;
    const char* exception;
    std::string message;
  };
  const std::string game(kEmptyGame);
  const Case cases[] = {
      {game.substr(0, 30) + "\xff" + game.substr(30), "OSError", "stream did not contain valid UTF-8"},
      {"", "JsonParsingError", kParseFailure},
      {" \r\n", "JsonParsingError", kParseFailure},
      {"\xef\xbb\xbf" + game, "JsonParsingError", kParseFailure},
      {game + "\n}", "JsonParsingError", kParseFailure},
      {R"({"log":[],"name":["a","b","c","d"]})", "JsonParsingError", kParseFailure},
      {R"({"log":[],"name":["a","b","c","d"],"rule":{"disp":"三般東喰赤"}})", "TenhouLogParsingError", "invalid log"},
      {R"({"log":[],"name":["a","b","c","d"],"rule":{"disp":"3-Player East"}})", "TenhouLogParsingError",
       "invalid log"},
      {std::string(kUnconvertibleGame), "TenhouToMjaiError", "failed to convert " + kLabel + " log to mjai"},
  };
  for (const Case& c : cases) {
    const fs::path input = dir / "in.json";
    write_file(input, c.content);
    write_file(out, "old content\n");
    expect_failure(convert_log_file(input.string(), out.string()), c.exception, c.message, {}, c.content);
    EXPECT_EQ(read_file(out), "old content\n") << c.content;
    expect_failure(convert_log_file(input.string(), fresh.string()), c.exception, c.message, {}, c.content);
    EXPECT_FALSE(fs::exists(fresh)) << c.content;
  }
}

TEST(ConvertFile, WritesTheLinesItReturns) {
  TempDir dir;
  const fs::path input = dir / "in.json";
  write_file(input, kEmptyGame);
  const fs::path out = dir / "out.jsonl";
  // The old output is longer than the new one, so the check also shows the file is replaced, not
  // overwritten in place from its start.
  write_file(out, std::string(4096, 'x'));

  const auto returned = convert_log_file(input.string(), out.string());
  ASSERT_TRUE(returned.has_value()) << reported(returned.error());
  EXPECT_EQ(*returned, kEmptyGameLines);
  EXPECT_EQ(read_file(out), kEmptyGameOutput);

  // The input is read whole before the output is created, so it may be its own output.
  ASSERT_TRUE(convert_log_file(input.string(), input.string()).has_value());
  EXPECT_EQ(read_file(input), kEmptyGameOutput);
}

// Output paths appear in the message in plain form, with no quotes and with ill-formed bytes
// replaced. The cases are the empty path, an existing directory, a folder that does not exist, and
// a name with an embedded NUL.
TEST(ConvertFile, OutputFailures) {
  TempDir dir;
  const fs::path input = dir / "in.json";
  write_file(input, kEmptyGame);
  struct Case {
    std::string output;
    std::string message;
  };
  const std::string base = dir.path().string();
  const Case cases[] = {
      {"", "failed to create mjai out file "},
      {base, "failed to create mjai out file " + base},
      {base + "/none/a\"b\\c\xff\xfe.jsonl",
       "failed to create mjai out file " + base + "/none/a\"b\\c\xef\xbf\xbd\xef\xbf\xbd.jsonl"},
      {std::string("x\0y", 3), std::string("failed to create mjai out file x\0y", 34)},
  };
  for (const Case& c : cases) {
    expect_failure(convert_log_file(input.string(), c.output), "OSError", c.message, {{}, c.output}, c.output);
  }

  // A full disk, or a late error at close: the old file stays as it was, through a symbolic link
  // too, and no temporary is left beside it.
  testing::FaultScope faults;
  TempDir out_dir;
  const fs::path out = out_dir / "full.jsonl";
  const fs::path link = out_dir / "link.jsonl";
  // The link is made while its target does not exist yet; write_file then creates the target
  // through the loop below.
  fs::create_symlink(out, link);
  for (const testing::Injected fault :
       {testing::Injected{.write_error = ENOSPC}, testing::Injected{.close_error = EIO}}) {
    faults.plan.inject = fault;
    for (const fs::path& target : {out, link}) {
      write_file(out, "old content\n");
      expect_failure(convert_log_file(input.string(), target.string(), faults.sys), "OSError",
                     "failed to write to mjai out file");
      EXPECT_EQ(read_file(out), "old content\n");
      // The directory holds exactly two entries, the file and the link; a temporary left behind
      // would make it three.
      EXPECT_EQ(std::distance(fs::directory_iterator(out_dir.path()), fs::directory_iterator()), 2);
    }
  }
  // A complete write replaces the file a link names, not the link.
  ASSERT_TRUE(convert_log_file(input.string(), link.string()).has_value());
  // The link is still a symbolic link after the write, and the file it names holds the new lines.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(out), kEmptyGameOutput);
}

}  // namespace
}  // namespace paifu::conv
