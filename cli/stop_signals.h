// How tarvo-cli stops on SIGINT, SIGTERM and SIGHUP: the partial file of the download in
// progress is removed, a line being printed is finished, and the process exits with 128 +
// the signal's number (130, 143, 129).
//
// The signals are blocked in every thread and taken by one thread of their own, so that
// what it does is ordinary code: it takes the locks below, and so never removes a file
// half-way through being renamed nor cuts an output line in two.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace tarvo::cli {

// Blocks the three signals and starts the thread that waits for them. Call it in main
// before any other thread starts: threads inherit the blocked set.
void StartStopSignals();

// From now on SIGINT and SIGTERM call `stop` on the signals' thread instead of ending the
// process: a server finishes what it serves first. A second one ends the process as before.
void DivertStopSignals(std::function<void()> stop);

// Held while whole records are written to standard output, and by the stopping thread
// (for a short while at most) before it exits.
[[nodiscard]] std::timed_mutex& OutputLock();

// Tells the stopping thread that a progress line stands unfinished on standard error.
void SetProgressLineOpen(bool open);

}  // namespace tarvo::cli
