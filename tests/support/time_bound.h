#pragma once
// Time bounds for tests. A bound in a test proves that something ends — a script loop, a
// hostile server, a stalled transfer — not that it is fast: speed is the benchmarks' job.
// So every bound must hold where the tests really run: on a machine whose two cores are
// over-booked by other work, where a test gets about a third of a core, and under the
// sanitizers, which run our own code several times slower.
//
// A bound has two parts. The time the program waits by design (a time-out, a stall limit, a
// server's delay) passes at the same pace on a busy machine and is taken as it is; the work
// the program does besides is stretched by kSlowdown.
#include <time.h>

#include <chrono>

namespace tarvo::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A test's share of an over-booked machine, times what the sanitizers cost.
inline constexpr int kBusyMachine = 3;
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerCost = 5;
#else
inline constexpr int kSanitizerCost = kSanitized ? 3 : 1;
#endif
inline constexpr int kSlowdown = kBusyMachine * kSanitizerCost;

// The longest a step may take that waits `waited` by design and otherwise does about `work`
// on an idle machine without sanitizers.
[[nodiscard]] constexpr std::chrono::milliseconds Bound(std::chrono::milliseconds work,
                                                        std::chrono::milliseconds waited = {}) {
    return waited + work * kSlowdown;
}

// The processor time the calling thread has used. Work that runs on the calling thread, such
// as a script engine's call, is measured by it the same on a busy machine as on an idle one,
// so its bounds need room for the sanitizers only.
struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return time_point(std::chrono::seconds(spent.tv_sec) +
                          std::chrono::nanoseconds(spent.tv_nsec));
    }
};

// The most processor time a step on the calling thread may use that does about `work`
// without sanitizers, besides up to `waited` that a budget on the wall clock lets it run.
[[nodiscard]] constexpr std::chrono::milliseconds CpuBound(std::chrono::milliseconds work,
                                                           std::chrono::milliseconds waited = {}) {
    return waited + work * kSanitizerCost;
}

}  // namespace tarvo::test
