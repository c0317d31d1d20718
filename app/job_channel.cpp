/*
 * Carries a job's results from its thread to the main window. QueuedJobOutput turns each JobOutput
 * call into a closure and posts it through a shared JobChannel. The channel queues the closure
 * onto the window's thread with a queued invokeMethod. Once Cut has cleared the window pointer,
 * further posts are silently dropped.
 */
#include "app/job_channel.h"

#include <QMetaObject>
#include <utility>

#include "app/main_window.h"

namespace tarvo {

// The job's thread posts under the lock, so the window cannot be destroyed halfway through a
// post; the window cuts the channel before it goes.
void JobChannel::Post(std::function<void(MainWindow&)> call) {
    const std::lock_guard lock(mutex_);
    if (window_ == nullptr) return;
    // Events posted to the window are discarded if it is destroyed before they run. The closure
    // runs later on the window's thread, never on the job's thread.
    QMetaObject::invokeMethod(
        window_, [window = window_, call = std::move(call)] { call(*window); },
        Qt::QueuedConnection);
}

// Taking the same lock means Cut returns only after any post in progress has finished queueing.
void JobChannel::Cut() {
    const std::lock_guard lock(mutex_);
    window_ = nullptr;
}

namespace {

class QueuedJobOutput final : public JobOutput {
  public:
    explicit QueuedJobOutput(std::shared_ptr<JobChannel> channel) : channel_(std::move(channel)) {}

    void SetUser(const Text& user) override { Write(ResultBox::kUser, user); }
    void SetDownUrl1(const Text& url) override { Write(ResultBox::kDownUrl1, url); }
    void SetDownUrl2(const Text& url) override { Write(ResultBox::kDownUrl2, url); }
    void SetTitle(const Text& title) override { Write(ResultBox::kTitle, title); }
    void SetPage(Page page) override {
        channel_->Post([page](MainWindow& window) { window.SetPage(page); });
    }
    void SetWork(const resolve::Work& work) override {
        channel_->Post([work](MainWindow& window) { window.SetWork(work); });
    }

  private:
    // The box and text are captured by value, so the queued closure does not refer to the caller's
    // text after the call returns.
    void Write(ResultBox box, const Text& text) {
        channel_->Post([box, text](MainWindow& window) { window.SetResultText(box, text); });
    }

    std::shared_ptr<JobChannel> channel_;
};

}  // namespace

std::shared_ptr<JobOutput> MakeQueuedJobOutput(std::shared_ptr<JobChannel> channel) {
    return std::make_shared<QueuedJobOutput>(std::move(channel));
}

}  // namespace tarvo
