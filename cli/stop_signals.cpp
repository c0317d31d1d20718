#include "cli/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/file_descriptor.h"
#include "save/output_target.h"

namespace tarvo::cli {
namespace {

// How long a stop waits for a record being written to standard output to be finished.
constexpr auto kOutputGrace = std::chrono::milliseconds(300);

std::atomic<bool> progressLineOpen{false};

std::mutex divertLock;
std::function<void()> diverted;  // guarded by divertLock

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void WriteError(std::string_view text) {
    platform::WriteAll(STDERR_FILENO, text);
}

[[noreturn]] void Stop(int signal) {
    // Taking the lock waits out a rename in progress; after it no new partial file appears.
    save::PartialFileRegistry::Lock().lock();
    if (!save::PartialFileRegistry::Path().empty()) {
        ::unlink(save::PartialFileRegistry::Path().c_str());
    }
    const bool wholeRecords = OutputLock().try_lock_for(kOutputGrace);
    (void)wholeRecords;  // without it the process exits all the same
    if (progressLineOpen) WriteError("\n");
    const char* name = signal == SIGINT    ? "interrupted"
                       : signal == SIGTERM ? "terminated"
                                           : "hung up";
    WriteError("tarvo-cli: ");
    WriteError(name);
    WriteError("\n");
    ::_exit(128 + signal);
}

}  // namespace

void StartStopSignals() {
    const sigset_t set = StopSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);  // a closed output is reported as a write error
    std::thread([set] {
        for (;;) {
            int signal = 0;
            while (::sigwait(&set, &signal) != 0) {
            }
            std::function<void()> stop;
            if (signal != SIGHUP) {
                const std::lock_guard lock(divertLock);
                stop = std::exchange(diverted, nullptr);
            }
            if (!stop) Stop(signal);
            stop();
        }
    }).detach();
}

void DivertStopSignals(std::function<void()> stop) {
    const std::lock_guard lock(divertLock);
    diverted = std::move(stop);
}

std::timed_mutex& OutputLock() {
    static std::timed_mutex lock;
    return lock;
}

void SetProgressLineOpen(bool open) {
    progressLineOpen = open;
}

}  // namespace tarvo::cli
