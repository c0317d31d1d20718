// One save of the window: a work downloaded into a folder by save::DownloadWork, on a thread
// of its own, so that the window never waits for the network or the disk.
//
// The task is made and destroyed on the window's thread; what it has to tell (progress,
// the end) reaches the window through its JobChannel, in order, and is dropped once the
// channel is cut. Destroying the task cancels it and waits for its thread: the partial file
// is gone when the destructor returns. Texts are UTF-8.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "net/http_client.h"
#include "resolve/work.h"
#include "save/download.h"

namespace tarvo {

class JobChannel;

// How the window saves.
struct SaveSettings {
    net::ClientOptions net{};  // the transfer's client: certificates, proxy (no overall time limit)
    // Asks the service again for the work of `link` (code page 936, as the link box holds
    // it) when its addresses have expired or answer as expired ones do; none when it gives
    // nothing, or without it. Ends early once `cancel` is raised.
    std::function<std::optional<resolve::Work>(const std::string& link,
                                               const std::atomic<bool>& cancel)>
        resolve{};
};

class SaveTask {
  public:
    // Starts saving `work` into `folder` for the address box `box` (0 or 1).
    SaveTask(int box, resolve::Work work, std::string folder, std::string link,
             const SaveSettings& settings, std::shared_ptr<JobChannel> channel);
    ~SaveTask();
    SaveTask(const SaveTask&) = delete;
    SaveTask& operator=(const SaveTask&) = delete;

    [[nodiscard]] int Box() const { return box_; }
    // Stops the transfer; the task still reports its end.
    void Cancel() { cancel_ = true; }

  private:
    int box_;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

// "正在保存 42% · 1.3 MB/s": a save's progress as the address box shows it; without the
// share while the size is unknown.
[[nodiscard]] QString SaveProgressText(std::uint64_t received, std::uint64_t total, double seconds);

// The cause of a failed save, in a sentence for the user.
[[nodiscard]] QString SaveFailureText(const save::DownloadOutcome& outcome);

}  // namespace tarvo
