// One run of tarvo-cli, from the parsed command line to the exit status: resolving a batch
// of inputs with printing in input order as results become ready, or downloading each.
//
// Exit status: 0 when every input succeeded; 1 when one failed (one line on standard error
// each) or standard output could not be written; 2 for a usage error. The stop signals'
// 128 + n come from stop_signals.h.
#pragma once

#include "cli/arguments.h"

namespace tarvo::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs what `parsed` asks for, help, version and usage errors included.
[[nodiscard]] int Run(const ParsedArguments& parsed);

}  // namespace tarvo::cli
