// The program's one window: a frameless picture card with a link box, a loading page and
// four result boxes on the pages of one page container.
//
// The window and everything in it belong to the thread that created it. A share-link job
// runs on a thread of its own and reaches the window only through the JobOutput the window
// hands it, whose calls are carried over to the window's thread in the job's order; once
// the window has closed, they are dropped. Result texts and the work arrive in UTF-8, as
// the window's job writes them; the link handed to a job, and texts for the desktop
// (message boxes, addresses to open), are code page 936.
//
// The arrow at the left of each address box saves what the box shows into the user's
// videos folder, on a thread of its own (SaveTask); a second click cancels. One save runs
// at a time. Closing the window cancels a save, its partial file removed, before the close
// question.
#pragma once

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "app/controls.h"
#include "app/save_task.h"
#include "app/shell.h"
#include "app/tooltips.h"
#include "base/text.h"
#include "job/job_output.h"

class QStackedWidget;

namespace tarvo {

// Runs one share-link job for `link`, writing its results to `output`. Called on a new
// thread that nothing waits for; `output` stays valid for the whole call.
using JobRunner = std::function<void(Text link, JobOutput& output)>;

// The values set where the program is built.
struct WindowConfiguration {
    Text creditUrl;    // opened by the credit line
    Text groupUrl;     // opened by the About button
    Text groupNumber;  // decimal digits, offered on the clipboard at close
};

// The values this build was configured with.
[[nodiscard]] WindowConfiguration BuiltInConfiguration();

enum class ResultBox { kUser, kDownUrl1, kDownUrl2, kTitle };

class JobChannel;

class MainWindow : public WindowDragArea<QWidget> {
  public:
    // `shell` must outlive the window.
    MainWindow(JobRunner runner, Shell& shell,
               WindowConfiguration configuration = BuiltInConfiguration(),
               SaveSettings saving = {});
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Shows the window centred on the primary screen.
    void ShowCentred();

    [[nodiscard]] Page CurrentPage() const;
    void SetPage(Page page);
    // `text` is UTF-8.
    void SetResultText(ResultBox box, const Text& text);
    // The work the boxes show, which the arrows save.
    void SetWork(const resolve::Work& work);

    // Called through the channel by a save of the address box `box` (0 or 1).
    void ShowSaveProgress(int box, const QString& text);
    void FinishSave(int box, const save::DownloadOutcome& outcome);
    // Called through the channel when the link has been resolved again for a copy of the
    // address box `box`: the fresh work (none when the service gave none) replaces the old
    // one, and the box's address goes on the clipboard.
    void CopyFreshAddress(int box, const std::optional<resolve::Work>& fresh);

    // Puts `text` into the link box and starts as the Go button does: a link dropped on the
    // window or given on its command line.
    void TakeLink(const QString& text);

    // The link handed to the running or last job; empty before the first one.
    [[nodiscard]] const Text& JobLinkText() const { return jobLinkText_; }

    [[nodiscard]] const Tooltips& Tips() const { return *tooltips_; }

    // Jobs of any window of this process whose runner has not returned yet.
    [[nodiscard]] static int RunningJobs();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildControls();
    void AddTooltips();
    void ConnectHandlers();

    void OnLinkFocusGained();
    void OnLinkFocusLost();
    void OnGoClicked();
    void OnCopyClicked(int box);
    void OnSaveClicked(int box);
    // The work the arrow of `box` saves: the box's address first, or every picture.
    [[nodiscard]] resolve::Work WorkOfBox(int box) const;
    void ShowAddress(int box);
    [[nodiscard]] EditBox* AddressBox(int box) const;
    // Whether the video address that box `box` shows has passed its expiry.
    [[nodiscard]] bool HasExpired(int box) const;
    void OnRestClicked();
    void OnAboutClicked();
    void OnExitClicked();
    void OnCreditClicked();
    void AskCloseQuestion();

    JobRunner runner_;
    Shell& shell_;
    WindowConfiguration configuration_;
    SaveSettings saving_;
    Text jobLinkText_;
    std::shared_ptr<JobChannel> channel_;
    std::optional<resolve::Work> work_;
    std::string addresses_[2];  // UTF-8, what the address boxes show when not saving
    QString savedFolders_[2];   // where a box's last save went; empty when none
    std::unique_ptr<SaveTask> saveTask_;
    // Raised at close: a copy's resolving still under way ends.
    std::shared_ptr<std::atomic<bool>> copyCancel_ = std::make_shared<std::atomic<bool>>(false);
    Tooltips* tooltips_ = nullptr;
    bool closing_ = false;

    // The controls, named as in the window's description, in the order of its tree.
    PictureBox* 图片框_Background = nullptr;
    PictureBox* 图片框_LOGO = nullptr;
    PictureButton* 图形按钮_Exit = nullptr;
    PictureButton* 图形按钮_About = nullptr;
    Hyperlink* 超级链接框1 = nullptr;
    QStackedWidget* 选择夹1 = nullptr;
    ShapeBox* 外形框2 = nullptr;
    PictureBox* 图片框_分享链接 = nullptr;
    PictureBox* 图片框_分享链接_bg = nullptr;
    EditBox* 编辑框_分享链接 = nullptr;
    PictureButton* 图形按钮_Go = nullptr;
    PictureBox* 图片框_Loading = nullptr;
    ShapeBox* 外形框4 = nullptr;
    PictureBox* 图片框_Title = nullptr;
    PictureBox* 图片框_Title_bg = nullptr;
    EditBox* 编辑框_Title = nullptr;
    PictureBox* 图片框_User = nullptr;
    PictureBox* 图片框_User_bg = nullptr;
    EditBox* 编辑框_User = nullptr;
    ShapeBox* 外形框1 = nullptr;
    PictureButton* 图片框_DownUrl1 = nullptr;
    PictureBox* 图片框_DownUrl1_bg = nullptr;
    EditBox* 编辑框_DownUrl1 = nullptr;
    PictureButton* 图形按钮_CopyUrl1 = nullptr;
    ShapeBox* 外形框3 = nullptr;
    PictureButton* 图片框_DownUrl2 = nullptr;
    PictureBox* 图片框_DownUrl2_bg = nullptr;
    EditBox* 编辑框_DownUrl2 = nullptr;
    PictureButton* 图形按钮_CopyUrl2 = nullptr;
    PictureButton* 图形按钮_Rest = nullptr;
};

}  // namespace tarvo
