// Keeping the one-log form from destroying a log: `paifu a.json b.json` (two logs from a glob,
// say) would write a.json's lines over b.json, and `paifu a.json a.json` over a.json itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "paifu/base/system_calls.hpp"

namespace paifu::cli {

// Whether `path` is a regular file that holds a tenhou.net/6 log or an mjlog.
bool holds_log(const std::string& path, const SystemCalls& sys);

// The usage message (starting "paifu: ") when `output` must not be written: it is the same file
// as `input` (standard input for "-"), or an existing file that holds a tenhou.net/6 log or an
// mjlog. Nothing when it may be written: a new file, mjai lines, anything else, standard output.
std::optional<std::string> refusal_to_write(const std::string& input, const std::string& output,
                                            const SystemCalls& sys);

}  // namespace paifu::cli
