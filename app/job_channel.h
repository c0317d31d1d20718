// The bridge between a share-link job, on a thread of its own, and the window, on its thread.
//
// A job writes to the JobOutput that MakeQueuedJobOutput gives it; each write is carried over
// to the window's thread as a queued call and made there, in the job's order. Once the window
// has cut the channel, writes are dropped: the job may outlive the window. Texts pass as
// the job writes them: UTF-8 from the window's job.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "job/job_output.h"

namespace tarvo {

class MainWindow;

// Carries calls onto the thread of one window. Post may be called from any thread; Cut from
// the window's thread only.
class JobChannel {
  public:
    // `window` must stay alive until Cut has returned.
    explicit JobChannel(MainWindow* window) : window_(window) {}

    JobChannel(const JobChannel&) = delete;
    JobChannel& operator=(const JobChannel&) = delete;

    // Queues `call` for the window's thread; does nothing once the channel has been cut.
    void Post(std::function<void(MainWindow&)> call);

    // Stops every later Post; calls posted before and not yet delivered are dropped by Qt
    // when the window goes.
    void Cut();

  private:
    std::mutex mutex_;
    MainWindow* window_;
};

// An output whose writes reach the window's result boxes and pages through `channel`.
[[nodiscard]] std::shared_ptr<JobOutput> MakeQueuedJobOutput(std::shared_ptr<JobChannel> channel);

}  // namespace tarvo
