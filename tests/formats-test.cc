// The formats' table: how a log is told by its name and first bytes and read through gzip, and
// the one classification of a failure that the command and the module both report.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "paifu/base/gzip.hpp"
#include "paifu/convert/failure_text.hpp"
#include "paifu/convert/formats.hpp"
#include "test_files.hpp"

namespace paifu::conv {
namespace {

// Every suffix of every row must select that row both bare and with ".gz". The folder named
// "d.json" checks that only the file's own ending decides. log_suffix_length counts the suffix,
// plus 3 when ".gz" follows, so an n-byte suffix gives n or n+3.
TEST(Formats, EachRowIsToldByItsNamesAndFirstBytes) {
  for (const Format& row : formats()) {
    for (const std::string_view suffix : row.suffixes) {
      const std::string plain = std::string("a").append(suffix);
      const std::string gzipped = std::string("d.json/b").append(suffix).append(".gz");
      for (const std::string& name : {plain, gzipped}) {
        EXPECT_EQ(format_of_name(name).id, row.id) << name;
        EXPECT_EQ(log_suffix_length(name), suffix.size() + (name.ends_with(".gz") ? 3 : 0)) << name;
      }
    }
    for (const Content content : row.contents) EXPECT_EQ(format_of_content(content).id, row.id) << row.name;
  }
  // Nothing else tells a format: such a log is read in the first.
  for (const char* name : {"x.txt", "x.gz", "x.JSON", "x.xml.gz.gz", "x.mjson"}) {
    // An unrecognised name falls back to Tenhou6 with a suffix length of 0. The cases include
    // upper case, a doubled ".gz", a bare ".gz" and a near-miss ending.
    EXPECT_EQ(format_of_name(name).id, LogFormat::Tenhou6) << name;
    EXPECT_EQ(log_suffix_length(name), 0u) << name;
  }
  // Content that only shows gzip, or nothing known, also falls back to Tenhou6.
  for (const Content content : {Content::Gzip, Content::Other}) {
    EXPECT_EQ(format_of_content(content).id, LogFormat::Tenhou6);
  }
  // Markup that is not an mjlog is read as one, whose reader tells what is wrong with it, but is
  // no sure sign of a log (the command writes over it).
  EXPECT_EQ(format_of_content(Content::Markup).id, LogFormat::Mjlog);
  // Only the two log contents count as a sure sign of a log.
  for (const Content content : {Content::Tenhou6, Content::Mjlog}) EXPECT_TRUE(is_log_content(content));
  for (const Content content : {Content::Markup, Content::Gzip, Content::Other}) EXPECT_FALSE(is_log_content(content));
}

// Per the cases below, Tenhou6 undoes gzip only when the name ends in ".gz", while Mjlog detects
// gzip from the bytes whatever the name says.
TEST(Formats, GzipIsUndoneByNameOrByContent) {
  GzipCodec codec;
  // A minimal tenhou.net/6 log whose rule text is non-ASCII, so it passes only as valid UTF-8.
  const std::string json = R"({"log":[],"name":["a","b","c","d"],"rule":{"disp":"般南喰赤","aka":1}})";
  const std::string xml = testing::read_file(std::filesystem::path(PAIFU_MJLOG_DIR) / "edge" / "example.xml");
  // A missing fixture would read as empty bytes, so the test stops here instead of testing
  // nothing.
  ASSERT_FALSE(xml.empty());
  std::string gzipped_json, gzipped_xml;
  codec.compress(json, gzipped_json);
  codec.compress(xml, gzipped_xml);
  struct Case {
    LogFormat format;
    const std::string& bytes;
    bool gzip_named;
    std::optional<Error> failure;  // none: it converts
  };
  // Gzipped JSON with no ".gz" name is read as text and fails as invalid UTF-8 (EILSEQ). Plain
  // JSON named ".gz" fails to inflate (EBADMSG). Both fail at the Decode stage.
  const std::vector<Case> cases = {
      {LogFormat::Tenhou6, json, false, {}},
      {LogFormat::Tenhou6, gzipped_json, true, {}},
      {LogFormat::Tenhou6, gzipped_json, false, Error{Stage::Decode, EILSEQ, {}}},  // gzip only by name
      {LogFormat::Tenhou6, json, true, Error{Stage::Decode, EBADMSG, {}}},
      {LogFormat::Mjlog, xml, false, {}},
      {LogFormat::Mjlog, xml, true, {}},  // gzip only by content
      {LogFormat::Mjlog, gzipped_xml, false, {}},
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, so every case starts from the original bytes whatever the
    // call does to its argument.
    std::string bytes = c.bytes, scratch;
    const auto lines = convert_file_bytes(format(c.format), bytes, c.gzip_named, codec, scratch);
    const std::string context = std::string(format(c.format).name) + (c.gzip_named ? " named .gz" : "");
    // Only the stage and the errno are compared, not the detail text.
    EXPECT_EQ(lines.has_value(), !c.failure) << context;
    if (c.failure && !lines) {
      EXPECT_EQ(lines.error().stage, c.failure->stage) << context;
      EXPECT_EQ(lines.error().number, c.failure->number) << context;
    }
  }
}

// describe_failure maps a stage, an errno and a format to a class name and a message. Per the
// cases, only Open, Create and Write add the strerror text in the command's form. Write names the
// out path only in that form, and Read keeps its "(os error N)" text in both forms.
TEST(Failures, OneClassAndMessageForTheCommandAndTheModule) {
  struct Case {
    Stage stage;
    int number;
    LogFormat format;
    const char* class_name;
    const char* fixed;         // the module's message
    const char* with_reasons;  // the command's, when it differs
  };
  // The input path appears in Open messages and the output path in Create and Write messages.
  const FailurePaths paths{"in.json", "out"};
  const std::vector<Case> cases = {
      {Stage::Open, ENOENT, LogFormat::Tenhou6, "FileNotFoundError", "failed to open tenhou.net/6 log file \"in.json\"",
       "failed to open tenhou.net/6 log file \"in.json\" (No such file or directory)"},
      {Stage::Open, EACCES, LogFormat::Mjlog, "FileNotFoundError", "failed to open mjlog file \"in.json\"",
       "failed to open mjlog file \"in.json\" (Permission denied)"},
      {Stage::Read, EACCES, LogFormat::Mjlog, "PermissionError", "Permission denied (os error 13)", nullptr},
      {Stage::Read, EINTR, LogFormat::Tenhou6, "InterruptedError", "Interrupted system call (os error 4)", nullptr},
      {Stage::Read, EFBIG, LogFormat::Tenhou6, "OSError", "log file larger than 64 MiB", nullptr},
      {Stage::Decode, EILSEQ, LogFormat::Tenhou6, "OSError", "stream did not contain valid UTF-8", nullptr},
      {Stage::Decode, ENODATA, LogFormat::Mjlog, "OSError", "failed to decompress gzip log (empty file)", nullptr},
      {Stage::Parse, 0, LogFormat::Tenhou6, "JsonParsingError", "failed to parse tenhou.net/6 log", nullptr},
      {Stage::Parse, 0, LogFormat::Mjlog, "TenhouLogParsingError", "failed to parse mjlog", nullptr},
      {Stage::Prepare, 0, LogFormat::Tenhou6, "TenhouLogParsingError", "invalid log", nullptr},
      {Stage::Prepare, 0, LogFormat::Mjlog, "TenhouLogParsingError", "invalid log", nullptr},
      {Stage::Replay, 0, LogFormat::Tenhou6, "TenhouToMjaiError", "failed to convert tenhou.net/6 log to mjai",
       nullptr},
      {Stage::Replay, 0, LogFormat::Mjlog, "TenhouToMjaiError", "failed to convert mjlog to mjai", nullptr},
      {Stage::Encode, 0, LogFormat::Mjlog, "JsonSerializationError", "failed to serialize", nullptr},
      {Stage::Create, ENOENT, LogFormat::Mjlog, "OSError", "failed to create mjai out file out",
       "failed to create mjai out file out (No such file or directory)"},
      {Stage::Write, ENOSPC, LogFormat::Tenhou6, "OSError", "failed to write to mjai out file",
       "failed to write to mjai out file out (No space left on device)"},
  };
  for (const Case& c : cases) {
    // The detail "detail" appears in no expected message, so messages are built from the stage,
    // errno, paths and format alone.
    const Error error{c.stage, c.number, "detail"};
    // The stage's number and the format's name label each case in failure output.
    const std::string context = std::to_string(static_cast<int>(c.stage)) + " " + std::string(format(c.format).name);
    EXPECT_EQ(describe_failure(error, paths, format(c.format), Detail::Fixed), (Failure{c.class_name, c.fixed}))
        << context;
    EXPECT_EQ(describe_failure(error, paths, format(c.format), Detail::WithReasons),
              (Failure{c.class_name, c.with_reasons ? c.with_reasons : c.fixed}))
        << context;
  }
}

}  // namespace
}  // namespace paifu::conv
