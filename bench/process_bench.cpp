// The programs as a user starts them: tarvo-cli resolving one link of the 2020 generation,
// and 96 of them eight at a time against a service that waits 50 ms before every answer,
// each beside curl making the window's designed three requests for the same links; and
// the window's start-up to its first frame on the offscreen platform, with the peak
// resident memory.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sample_service.h"

extern char** environ;

namespace tarvo::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    bool ok = false;
    double seconds = 0;  // from the start until the awaited line, or until the exit
    double peakRssMb = 0;
};

// Starts `args` with `extraEnv` added and waits for it. With `awaitLine`, the time is taken
// when that line appears on the program's standard output; otherwise at its exit.
Run Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
          const std::string& awaitLine = {}) {
    Run run;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }
    std::string seen;
    bool found = awaitLine.empty();
    auto at = Clock::now();
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(n));
        if (!found && seen.find(awaitLine + "\n") != std::string::npos) {
            at = Clock::now();
            found = true;
        }
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (awaitLine.empty()) at = Clock::now();
    run.ok = found && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = std::chrono::duration<double>(at - start).count();
    run.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

// The designed three requests of one link, one curl process each, as a script makes them:
// the share link without following it, then the shared comment's and the work's details.
std::vector<std::vector<std::string>> CurlDesignedRequests(const test::SampleService& service) {
    const std::vector<std::string> curl = {"/usr/bin/curl", "-s", "-k", "-o", "/dev/null"};
    std::vector<std::vector<std::string>> requests;
    for (const std::string& url :
         {service.ShareLink(test::codes::kSample),
          service.Url("/bds/webapi/cell/detail/?cell_id=" + std::string(test::sample::kCellId) +
                      "&cell_type=8&source=share"),
          service.Url("/bds/webapi/item/detail/?item_id=" + std::string(test::sample::kItemId) +
                      "&source=share")}) {
        requests.push_back(curl);
        requests.back().push_back(url);
    }
    return requests;
}

// Runs the designed three requests of one link in turn; false when one failed.
bool CurlOneLink(const std::vector<std::vector<std::string>>& requests) {
    for (const auto& request : requests) {
        if (!Spawn(request, {}).ok) return false;
    }
    return true;
}

void TarvoCliOneLink(benchmark::State& state) {
    static test::SampleService service;
    const std::vector<std::string> args = {TARVO_CLI_PATH, "resolve", "-k", "--host",
                                           service.Host(), service.ShareLink(test::codes::kSample)};
    for (auto _ : state) {
        const Run run = Spawn(args, {});
        if (!run.ok) state.SkipWithError("tarvo-cli failed");
        state.SetIterationTime(run.seconds);
    }
}
BENCHMARK(TarvoCliOneLink)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void CurlOneLinkBaseline(benchmark::State& state) {
    static test::SampleService service;
    const auto requests = CurlDesignedRequests(service);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!CurlOneLink(requests)) state.SkipWithError("curl failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(CurlOneLinkBaseline)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

constexpr int kLinks = 96;
constexpr int kJobs = 8;
constexpr auto kDelay = std::chrono::milliseconds(50);

void TarvoCliBatch(benchmark::State& state) {
    static test::SampleService service(test::SampleServiceOptions{.delay = kDelay});
    std::vector<std::string> args = {TARVO_CLI_PATH, "resolve", "-k", "--host", service.Host(),
                                     "--jobs",       std::to_string(kJobs)};
    for (int i = 0; i < kLinks; ++i) args.push_back(service.ShareLink(test::codes::kSample));
    // Three answers a link, each after the delay, eight links at a time.
    const double ideal =
        static_cast<double>(kLinks) / kJobs * 3 * std::chrono::duration<double>(kDelay).count();
    for (auto _ : state) {
        const Run run = Spawn(args, {});
        if (!run.ok) state.SkipWithError("tarvo-cli failed");
        state.SetIterationTime(run.seconds);
        state.counters["ideal_ratio"] = run.seconds / ideal;
    }
}
BENCHMARK(TarvoCliBatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The same batch as a pool of eight lanes, each making a link's three requests with curl.
void CurlPoolBatch(benchmark::State& state) {
    static test::SampleService service(test::SampleServiceOptions{.delay = kDelay});
    const auto requests = CurlDesignedRequests(service);
    for (auto _ : state) {
        std::atomic<int> next = 0;
        std::atomic<bool> failed = false;
        const auto start = Clock::now();
        {
            std::vector<std::jthread> lanes;
            for (int lane = 0; lane < kJobs; ++lane) {
                lanes.emplace_back([&] {
                    while (next++ < kLinks) {
                        if (!CurlOneLink(requests)) failed = true;
                    }
                });
            }
        }
        if (failed) state.SkipWithError("curl failed");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(CurlPoolBatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

#ifdef TARVO_APP_PATH
void TarvoFirstFrame(benchmark::State& state) {
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                          "TARVO_EXIT_AT_FIRST_FRAME=1"};
    for (auto _ : state) {
        const Run run = Spawn({TARVO_APP_PATH}, env, "first frame");
        if (!run.ok) state.SkipWithError("tarvo showed no frame");
        state.SetIterationTime(run.seconds);
        state.counters["peak_rss_mb"] = run.peakRssMb;
    }
}
BENCHMARK(TarvoFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
#endif

}  // namespace
}  // namespace tarvo::bench
