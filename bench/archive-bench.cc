// The floor and the whole of converting a Tenhou archive in one thread: (a) bzip2 decompression
// alone of every row's content (the contents read into memory beforehand), and (b) the rows read
// through Archive and converted with convert_archive_content, as the converter does. Passes of
// the two alternate. Prints one JSON object:
// {"rows": N, "games": G, "skipped": S, "failed": F, "decompress": [seconds...], "convert": [seconds...]}.
// Usage: paifu_bench_archive ARCHIVE [REPETITIONS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "paifu/base/bzip2.hpp"
#include "paifu/convert/convert_archive.hpp"
#include "paifu/source/archive/archive.hpp"

namespace {

using paifu::archive::Archive;
using paifu::archive::Filters;
using paifu::archive::Row;
using paifu::archive::RowKind;

struct Tally {
  std::size_t rows = 0, games = 0, skipped = 0, failed = 0;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "paifu_bench_archive: %s\n", what);
  std::exit(1);
}

template <class Body>
double seconds_of(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// Every row, as the archive gives it.
template <class Visit>
void each_row(Archive& archive, Visit&& visit) {
  auto cursor = archive.rows(Filters{});
  if (!cursor) fail("the archive's rows cannot be read");
  Row row;
  for (;;) {
    const auto more = cursor->next(row);
    if (!more) fail("a row cannot be read");
    if (!*more) return;
    visit(row);
  }
}

std::vector<std::string> game_contents(Archive& archive) {
  std::vector<std::string> contents;
  each_row(archive, [&](Row& row) {
    if (row.kind == RowKind::Game) contents.push_back(std::move(row.content));
  });
  return contents;
}

void decompress_all(const std::vector<std::string>& contents) {
  std::string text;
  for (const std::string& content : contents) {
    if (paifu::has_bzip2_magic(content) && !paifu::bzip2_decompress(content, text)) fail("a content is corrupt");
  }
}

Tally convert_all(Archive& archive) {
  Tally tally;
  paifu::GzipCodec codec;
  std::string scratch;
  each_row(archive, [&](Row& row) {
    ++tally.rows;
    if (row.kind != RowKind::Game) {
      ++tally.skipped;
      return;
    }
    const auto lines = paifu::conv::convert_archive_content(row.content, codec, scratch);
    if (lines) {
      ++tally.games;
    } else if (paifu::conv::is_three_player_refusal(lines.error())) {
      ++tally.skipped;
    } else {
      ++tally.failed;
    }
  });
  return tally;
}

void print_times(const char* name, const std::vector<double>& times) {
  std::printf(", \"%s\": [", name);
  for (std::size_t i = 0; i < times.size(); ++i) std::printf("%s%.6f", i == 0 ? "" : ", ", times[i]);
  std::printf("]");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: paifu_bench_archive ARCHIVE [REPETITIONS]\n", stderr);
    return 2;
  }
  const int repetitions = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  auto archive = Archive::open(argv[1]);
  if (!archive) fail("not an archive");
  const std::vector<std::string> contents = game_contents(*archive);
  Tally tally;
  std::vector<double> decompress, convert;
  for (int rep = 0; rep < repetitions; ++rep) {
    decompress.push_back(seconds_of([&] { decompress_all(contents); }));
    convert.push_back(seconds_of([&] { tally = convert_all(*archive); }));
  }
  std::printf("{\"rows\": %zu, \"games\": %zu, \"skipped\": %zu, \"failed\": %zu", tally.rows, tally.games,
              tally.skipped, tally.failed);
  print_times("decompress", decompress);
  print_times("convert", convert);
  std::printf("}\n");
  return 0;
}
