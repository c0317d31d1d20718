/*
 * Runs one save on a thread that the constructor starts. That thread builds an HTTP client whose
 * options point at the task's cancel flag, and hands save::DownloadWork a ProgressPoster as its
 * watcher. It posts the outcome to the window through the JobChannel. ProgressPoster posts at most
 * one progress text per kFrameInterval, formatted by SaveProgressText. The destructor raises the
 * flag and joins, so the thread's pointers to cancel_ never outlive it. SaveFailureText turns a
 * local errno, or else the service's failure, into a sentence.
 */
#include "app/save_task.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "app/job_channel.h"
#include "app/main_window.h"

namespace tarvo {
namespace {

// A transfer that has stopped sending fails after this long.
constexpr auto kStallTime = std::chrono::seconds(30);
// The box shows at most this many frames of progress a second.
constexpr auto kFrameInterval = std::chrono::milliseconds(100);

// Posts the transfer's progress to the window, a few frames a second.
class ProgressPoster final : public save::TransferWatcher {
  public:
    ProgressPoster(int box, std::shared_ptr<JobChannel> channel)
        : box_(box), channel_(std::move(channel)) {}

    void Begin() override {
        started_ = std::chrono::steady_clock::now();
        // Resetting to the clock's epoch makes the first Update after Begin post at once.
        posted_ = {};
    }
    void Update(std::uint64_t received, std::uint64_t total) override {
        const auto now = std::chrono::steady_clock::now();
        // With a post at 0 ms, updates at 40 and 90 ms are dropped and one at 130 ms posts.
        if (now - posted_ < kFrameInterval) return;
        posted_ = now;
        const QString text = SaveProgressText(
            received, total, std::chrono::duration<double>(now - started_).count());
        channel_->Post(
            [box = box_, text](MainWindow& window) { window.ShowSaveProgress(box, text); });
    }

  private:
    int box_;
    std::shared_ptr<JobChannel> channel_;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point posted_{};
};

}  // namespace

SaveTask::SaveTask(int box, resolve::Work work, std::string folder, std::string link,
                   const SaveSettings& settings, std::shared_ptr<JobChannel> channel)
    : box_(box) {
    net::ClientOptions net = settings.net;
    // The pointer stays valid because the destructor joins the thread before cancel_ is destroyed.
    net.cancel = &cancel_;
    // A save may take as long as bytes keep coming; only a stalled one fails.
    net.maxTime = {};
    net.stallTime = kStallTime;
    thread_ = std::thread([this, box, work = std::move(work), folder = std::move(folder),
                           link = std::move(link), net, resolve = settings.resolve,
                           channel = std::move(channel)] {
        const net::HttpClient client(net);
        ProgressPoster poster(box, channel);
        save::DownloadSettings download{.output = folder, .watcher = &poster, .cancel = &cancel_};
        if (resolve) {
            // The refresh ignores the address it is given and asks again for the link the task was
            // started with, using the thread's own copies.
            download.refresh = [&](std::string_view) { return resolve(link, cancel_); };
        }
        save::DownloadOutcome outcome = save::DownloadWork(client, work, download);
        channel->Post([box, outcome = std::move(outcome)](MainWindow& window) {
            window.FinishSave(box, outcome);
        });
    });
}

SaveTask::~SaveTask() {
    // The flag is raised before the join, so the download and any refresh can stop early while the
    // join waits.
    cancel_ = true;
    thread_.join();
}

QString SaveProgressText(std::uint64_t received, std::uint64_t total, double seconds) {
    // Decimal megabytes: 3,000,000 bytes in 2 s gives 1.5 MB/s, and 0 s gives 0.
    const double rate = seconds > 0 ? static_cast<double>(received) / seconds / 1e6 : 0;
    const QString speed = QStringLiteral("%1 MB/s").arg(rate, 0, 'f', 1);
    if (total == 0) return QStringLiteral("正在保存 · ") + speed;
    // Clamps at 100%: 42 of 100 bytes gives 42, and 120 of 100 gives 100.
    const auto percent = static_cast<int>(std::min(received, total) * 100 / total);
    return QStringLiteral("正在保存 %1% · ").arg(percent) + speed;
}

QString SaveFailureText(const save::DownloadOutcome& outcome) {
    // A local write failure is reported before the service's failure.
    if (const auto& local = outcome.localFailure) {
        switch (local->error) {
            case ENOSPC:
            case EDQUOT:
                return QStringLiteral("保存失败：磁盘空间不足。");
            case EACCES:
            case EPERM:
            case EROFS:
                return QStringLiteral("保存失败：没有写入视频文件夹的权限。");
            case ENAMETOOLONG:
            case EILSEQ:
            case EINVAL:
                return QStringLiteral("保存失败：文件系统不接受这个文件名。");
            default:
                return QStringLiteral("保存失败：无法写入文件（%1）。")
                    .arg(QString::fromStdString(local->Cause()));
        }
    }
    return QStringLiteral("保存失败：服务没有给出视频（%1）。")
        .arg(QString::fromStdString(outcome.failure));
}

}  // namespace tarvo
