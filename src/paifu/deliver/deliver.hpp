// Delivering the lines to a file or standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "paifu/base/error.hpp"
#include "paifu/base/expected.hpp"
#include "paifu/base/output_file.hpp"
#include "paifu/base/system_calls.hpp"
#include "paifu/mjai/lines.hpp"

namespace paifu::deliver {

// Writes every line followed by "\n" to standard output (file descriptor 1, never closed), to
// another of the process's own descriptors, or to the file at `path`, as paifu::OutputWriter
// does: a failure leaves an existing file as it was wherever that can be done. The lines go out
// in as few writes as the system allows; on standard output and standard error all of them
// under the process's lock for those, so that no other writer of this process splits a line.
// Fails at stage Create or Write, with the errno.
expected<void, Error> deliver_lines(const mjai::Lines& lines, std::string_view path,
                                    const SystemCalls& sys = real_system_calls());

// The converted lines, delivered first to `output_path` when there is one: a conversion that
// failed, or a delivery that failed, is the result.
expected<mjai::Lines, Error> deliver_if_asked(expected<mjai::Lines, Error> lines,
                                              std::optional<std::string_view> output_path, const SystemCalls& sys);

}  // namespace paifu::deliver
