// Runs one piece of work per input, several at a time, and hands the results over in input
// order as soon as each is ready: the first result does not wait for the last input, and
// inputs may still be arriving (lines of standard input) while early ones are handed over.
// The command line's batches and the server's batch requests share it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::resolve {

// Gives the inputs one at a time, blocking while the next is not there yet; none at the
// end. Called on one thread of its own.
using InputSource = std::function<std::optional<std::string>()>;

struct BatchOptions {
    int jobs = 4;  // pieces of work at a time
    // How far work may run ahead of the result being handed over (in inputs, at least
    // `jobs`): bounds what waits in memory, and how early a download address is fetched.
    std::size_t ahead = 64;
};

// Calls work(input) on worker threads and deliver(index, input, result) on the calling
// thread, in input order. When deliver returns false, no further work starts and RunBatch
// returns once the workers are done with what they had.
template <typename Result>
void RunBatch(InputSource source, BatchOptions options,
              const std::function<Result(const std::string&)>& work,
              const std::function<bool(std::size_t, const std::string&, Result&&)>& deliver);

// ---------------------------------------------------------------------------------------

namespace batch_detail {

// The state the reader, the workers and the deliverer share.
template <typename Result>
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> inputs;  // read so far
    bool inputEnded = false;
    std::size_t nextToStart = 0;
    std::size_t nextToDeliver = 0;
    std::map<std::size_t, Result> ready;
    bool stopping = false;
};

}  // namespace batch_detail

template <typename Result>
void RunBatch(InputSource source, BatchOptions options,
              const std::function<Result(const std::string&)>& work,
              const std::function<bool(std::size_t, const std::string&, Result&&)>& deliver) {
    using State = batch_detail::Shared<Result>;
    auto state = std::make_shared<State>();
    const std::size_t jobs = static_cast<std::size_t>(options.jobs < 1 ? 1 : options.jobs);
    const std::size_t ahead = options.ahead < jobs ? jobs : options.ahead;

    // The reader may block on standard input for ever; it holds the state, not this frame,
    // and is left behind when the batch ends first.
    std::thread([state, source = std::move(source)] {
        for (;;) {
            std::optional<std::string> input = source();
            const std::lock_guard lock(state->mutex);
            if (!input || state->stopping) {
                state->inputEnded = true;
                state->changed.notify_all();
                return;
            }
            state->inputs.push_back(std::move(*input));
            state->changed.notify_all();
        }
    }).detach();

    // A worker lives until the batch ends, even when no input is left to start: a stop signal
    // that ends the process meanwhile then finds no finished thread left unjoined.
    auto worker = [&state, &work, ahead] {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->changed.wait(lock, [&] {
                return state->stopping || (state->nextToStart < state->inputs.size() &&
                                           state->nextToStart < state->nextToDeliver + ahead);
            });
            if (state->stopping) return;
            const std::size_t index = state->nextToStart++;
            const std::string input = state->inputs[index];
            lock.unlock();
            Result result = work(input);
            lock.lock();
            state->ready.emplace(index, std::move(result));
            state->changed.notify_all();
        }
    };
    std::vector<std::jthread> workers;
    workers.reserve(jobs);
    for (std::size_t i = 0; i < jobs; ++i) workers.emplace_back(worker);

    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] {
            return state->ready.count(state->nextToDeliver) != 0 ||
                   (state->inputEnded && state->nextToDeliver >= state->inputs.size());
        });
        const auto found = state->ready.find(state->nextToDeliver);
        if (found == state->ready.end()) break;
        Result result = std::move(found->second);
        state->ready.erase(found);
        const std::size_t index = state->nextToDeliver;
        const std::string input = state->inputs[index];
        lock.unlock();
        const bool goOn = deliver(index, input, std::move(result));
        lock.lock();
        ++state->nextToDeliver;
        state->changed.notify_all();
        if (!goOn) {
            state->stopping = true;
            break;
        }
    }
    state->stopping = true;
    state->changed.notify_all();
    lock.unlock();
    workers.clear();
}

}  // namespace tarvo::resolve
