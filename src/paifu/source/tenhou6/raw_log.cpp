// The strict log reader: a validating scan lists the tokens of the text (json_scan), then the
// schema walk reads them into records through the token cursor. The walk recurses only into
// values it reads, so its depth is bounded by the nesting budget; skipped values are jumped over.
#include "paifu/source/tenhou6/raw_log.hpp"

#include <optional>
#include <utility>

#include "paifu/source/tenhou6/json_scan.hpp"
#include "paifu/source/tenhou6/quick_reader.hpp"
#include "paifu/source/tenhou6/schema_walk.hpp"
#include "paifu/source/tenhou6/token_cursor.hpp"

namespace paifu::tenhou {
namespace {

// A refusal of the scan, as the reader's refusal of the text.
Error scan_refusal(Error scan_error) {
  ParseErrorKind kind = ParseErrorKind::Syntax;
  switch (static_cast<json::ScanErrorKind>(scan_error.number)) {
    case json::ScanErrorKind::TrailingCharacters: kind = ParseErrorKind::TrailingCharacters; break;
    case json::ScanErrorKind::TooManyTokens: kind = ParseErrorKind::TooManyTokens; break;
    case json::ScanErrorKind::Syntax: break;
  }
  return Error{Stage::Parse, static_cast<int>(kind), std::move(scan_error.detail)};
}

}  // namespace

expected<RawLog, Error> read_log_exactly(std::string_view text) {
  auto scanned = json::scan(text);
  if (!scanned) return unexpected(scan_refusal(std::move(scanned.error())));
  TokenCursor cursor(scanned->tokens.get());
  RawLog log;
  if (auto status = walk_log(cursor, TokenCursor::Value{0}, log); !status) return unexpected(std::move(status.error()));
  return log;
}

expected<RawLog, Error> parse_raw_log(std::string_view text) {
  if (std::optional<RawLog> quick = read_log_quickly(text)) return std::move(*quick);
  return read_log_exactly(text);
}

}  // namespace paifu::tenhou
