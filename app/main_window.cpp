/*
 * Builds and runs the frameless card window: BuildControls makes the controls and pages,
 * ConnectHandlers routes their clicks to the On handlers, and results come back from job, copy and
 * save threads only as calls carried by channel_ onto the window's thread. A Go click stores the
 * link in jobLinkText_, clears work_ and starts the runner on a detached thread. SetResultText and
 * SetWork then fill addresses_ and work_, which the copy and save arrows read. A save lives in
 * saveTask_, and while it runs its box shows progress instead of its address. Closing cuts the
 * channel, raises copyCancel_ and ends the save before the close question.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QPalette>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "app/card_shadow.h"
#include "app/job_channel.h"
#include "app/qt_text.h"
#include "app/x11_desktop.h"

// Qt's resource initialiser must be called outside any namespace.
static void InitialiseAssets() {
    // Registers the compiled assets resource; the constructor calls this before BuildControls
    // loads any ":/assets/" picture.
    Q_INIT_RESOURCE(assets);
}

namespace tarvo {
namespace {

// The fixed card size in pixels; ShowCentred centres by these constants rather than by the
// widget's current size.
constexpr int kWidth = 1138;
constexpr int kHeight = 500;

const QString kPlaceholder = QStringLiteral("请输出皮皮虾作品分享连接");
const QString kInvalidLinkCaption = QStringLiteral("Error");
const QString kInvalidLinkText = QStringLiteral("请输出皮皮虾作品分享连接！");
const QString kCloseQuestionCaption = QStringLiteral("信息：");
const QString kCloseQuestionText = QStringLiteral("是否加群？点是的话复制群号点否，则不复制！");
const QString kCreditCaption = QStringLiteral("Tarvo Tools By  Vantoris");
const QString kNull = QStringLiteral("Null");
const QString kFontFamily = QStringLiteral("WenQuanYi Micro Hei");
const QString kSaveTip = QStringLiteral("保存到视频文件夹");
const QString kSavedPrefix = QStringLiteral("已保存：");
const QString kSaveFailedCaption = QStringLiteral("保存失败");

// Counts the job and copy threads of every window in the process that have not finished yet; main
// reads it after the event loop to choose between a normal return and quick_exit.
std::atomic<int> runningJobs{0};

// Constructs a Control from `args` followed by `parent`, so each control type used here must take
// its parent last; the object name set here is what findChild looks up.
template <typename Control, typename... Args>
Control* Place(const char* name, QWidget* parent, QRect geometry, Args&&... args) {
    auto* control = new Control(std::forward<Args>(args)..., parent);
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(geometry);
    return control;
}

}  // namespace

// The three TARVO_ macros are set by the build and copied as they are into the returned
// configuration.
WindowConfiguration BuiltInConfiguration() {
    return {.creditUrl = TARVO_CREDIT_URL,
            .groupUrl = TARVO_GROUP_URL,
            .groupNumber = TARVO_GROUP_NUMBER};
}

// channel_ is made here holding `this`; the destructor and closeEvent cut it before the window can
// go.
MainWindow::MainWindow(JobRunner runner, Shell& shell, WindowConfiguration configuration,
                       SaveSettings saving)
    : WindowDragArea(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::Tool),
      runner_(std::move(runner)),
      shell_(shell),
      configuration_(std::move(configuration)),
      saving_(std::move(saving)),
      channel_(std::make_shared<JobChannel>(this)) {
    // Must run before BuildControls, whose pictures are read from the resource.
    InitialiseAssets();
    setWindowTitle({});
    setFixedSize(kWidth, kHeight);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kBackgroundColour);
    setPalette(colours);
    setAutoFillBackground(true);
    QFont font(kFontFamily);
    font.setPixelSize(14);
    setFont(font);

    // The controls come first: ConnectHandlers and AddTooltips use their pointers, which stay null
    // until BuildControls sets them.
    BuildControls();
    ConnectHandlers();
    AddTooltips();
    new CardShadow(*this);
    setAcceptDrops(true);
}

// Cutting first stops any later write from a job, copy or save from being posted to this object;
// saveTask_ is then destroyed while the rest of the window still exists.
MainWindow::~MainWindow() {
    channel_->Cut();
    saveTask_.reset();
    // The boxes go after this object: the focus they lose on the way must not reach it.
    disconnect(编辑框_分享链接, nullptr, this, nullptr);
}

void MainWindow::BuildControls() {
    图片框_Background = Place<PictureBox>("图片框_Background", this, {0, 0, kWidth, kHeight});
    图片框_Background->SetPicture(":/assets/background.jpg");
    图片框_LOGO = Place<PictureBox>("图片框_LOGO", this, {168, 40, 160, 152});
    图片框_LOGO->SetPicture(":/assets/logo.jpg");
    图形按钮_Exit = Place<PictureButton>("图形按钮_Exit", 图片框_Background, {8, 8, 16, 16});
    图形按钮_Exit->SetPictures(":/assets/exit.jpg");
    图形按钮_About = Place<PictureButton>("图形按钮_About", 图片框_Background, {30, 8, 16, 16});
    图形按钮_About->SetPictures(":/assets/about.jpg");
    超级链接框1 =
        Place<Hyperlink>("超级链接框1", 图片框_Background, {170, 464, 170, 24}, kCreditCaption);

    选择夹1 = Place<QStackedWidget>("选择夹1", 图片框_Background, {34, 232, 442, 264});
    选择夹1->setFrameShape(QFrame::NoFrame);
    // The container, made after the credit line, spans it: the line goes on top so that the
    // pointer reaches it.
    超级链接框1->raise();
    // Home, Load and End go in at indexes 0, 1 and 2; SetPage and CurrentPage cast Page straight
    // to and from the index, so this order has to follow Page's values.
    QWidget* pages[3];
    const char* const pageNames[3] = {"Home", "Load", "End"};
    for (int index = 0; index < 3; ++index) {
        pages[index] = new QWidget(选择夹1);
        pages[index]->setObjectName(QString::fromLatin1(pageNames[index]));
        选择夹1->addWidget(pages[index]);
    }
    QWidget* home = pages[0];
    QWidget* load = pages[1];
    QWidget* end = pages[2];

    外形框2 = Place<ShapeBox>("外形框2", home, {0, 70, 442, 32});
    图片框_分享链接 = Place<PictureBox>("图片框_分享链接", 外形框2, {1, 1, 30, 30});
    图片框_分享链接->SetPicture(":/assets/link.jpg");
    图片框_分享链接_bg = Place<PictureBox>("图片框_分享链接_bg", 外形框2, {32, 1, 378, 30});
    图片框_分享链接_bg->SetPlainWhite();
    编辑框_分享链接 = Place<EditBox>("编辑框_分享链接", 图片框_分享链接_bg, {10, 1, 366, 30});
    编辑框_分享链接->setText(kPlaceholder);
    // With click focus only, tabbing does not give the box focus, so focusGained, which clears the
    // placeholder, follows a click on it or a direct call from TakeLink.
    编辑框_分享链接->setFocusPolicy(Qt::ClickFocus);
    图形按钮_Go = Place<PictureButton>("图形按钮_Go", 外形框2, {411, 1, 30, 30});
    图形按钮_Go->SetPictures(":/assets/go.jpg", ":/assets/go_hover.jpg");

    图片框_Loading = Place<PictureBox>("图片框_Loading", load, {150, 16, 143, 150});
    图片框_Loading->SetAnimation(":/assets/loading.gif");

    外形框4 = Place<ShapeBox>("外形框4", end, {0, 0, 442, 32});
    图片框_Title = Place<PictureBox>("图片框_Title", 外形框4, {1, 1, 30, 30});
    图片框_Title->SetPicture(":/assets/title.jpg");
    图片框_Title_bg = Place<PictureBox>("图片框_Title_bg", 外形框4, {32, 1, 233, 30});
    图片框_Title_bg->SetPlainWhite();
    编辑框_Title = Place<EditBox>("编辑框_Title", 图片框_Title_bg, {10, 1, 220, 30});
    图片框_User = Place<PictureBox>("图片框_User", 外形框4, {266, 1, 30, 30});
    图片框_User->SetPicture(":/assets/user.jpg");
    图片框_User_bg = Place<PictureBox>("图片框_User_bg", 外形框4, {297, 1, 144, 30});
    图片框_User_bg->SetPlainWhite();
    编辑框_User = Place<EditBox>("编辑框_User", 图片框_User_bg, {10, 1, 134, 30});

    外形框1 = Place<ShapeBox>("外形框1", end, {0, 47, 442, 32});
    图片框_DownUrl1 = Place<PictureButton>("图片框_DownUrl1", 外形框1, {1, 1, 30, 30});
    图片框_DownUrl1->SetPictures(":/assets/download.jpg");
    图片框_DownUrl1_bg = Place<PictureBox>("图片框_DownUrl1_bg", 外形框1, {32, 1, 378, 30});
    图片框_DownUrl1_bg->SetPlainWhite();
    编辑框_DownUrl1 = Place<EditBox>("编辑框_DownUrl1", 图片框_DownUrl1_bg, {10, 1, 366, 30});
    图形按钮_CopyUrl1 = Place<PictureButton>("图形按钮_CopyUrl1", 外形框1, {411, 1, 30, 30});
    图形按钮_CopyUrl1->SetPictures(":/assets/copy.jpg", ":/assets/copy_hover.jpg");

    外形框3 = Place<ShapeBox>("外形框3", end, {0, 99, 442, 32});
    图片框_DownUrl2 = Place<PictureButton>("图片框_DownUrl2", 外形框3, {1, 1, 30, 30});
    图片框_DownUrl2->SetPictures(":/assets/download.jpg");
    图片框_DownUrl2_bg = Place<PictureBox>("图片框_DownUrl2_bg", 外形框3, {32, 1, 378, 30});
    图片框_DownUrl2_bg->SetPlainWhite();
    编辑框_DownUrl2 = Place<EditBox>("编辑框_DownUrl2", 图片框_DownUrl2_bg, {10, 1, 366, 30});
    图形按钮_CopyUrl2 = Place<PictureButton>("图形按钮_CopyUrl2", 外形框3, {411, 1, 30, 30});
    图形按钮_CopyUrl2->SetPictures(":/assets/copy.jpg", ":/assets/copy_hover.jpg");

    图形按钮_Rest = Place<PictureButton>("图形按钮_Rest", end, {171, 174, 96, 30});
    图形按钮_Rest->SetPictures(":/assets/rest.jpg", ":/assets/rest_hover.jpg");

    for (EditBox* box : {编辑框_Title, 编辑框_User, 编辑框_DownUrl1, 编辑框_DownUrl2}) {
        box->setText(kNull);
    }
    // Until a job writes results, both addresses hold the same text the boxes show, so a copy
    // before any result puts that text on the clipboard.
    addresses_[0] = addresses_[1] = kNull.toStdString();
    for (PictureButton* arrow : {图片框_DownUrl1, 图片框_DownUrl2}) {
        arrow->setCursor(Qt::PointingHandCursor);
    }
    // A link dropped anywhere on the card reaches the window, whichever box it lands on.
    for (EditBox* box :
         {编辑框_分享链接, 编辑框_Title, 编辑框_User, 编辑框_DownUrl1, 编辑框_DownUrl2}) {
        box->setAcceptDrops(false);
    }
    // A saved box opens its folder when clicked.
    编辑框_DownUrl1->installEventFilter(this);
    编辑框_DownUrl2->installEventFilter(this);
    选择夹1->setCurrentIndex(static_cast<int>(Page::kHome));
}

void MainWindow::ConnectHandlers() {
    connect(编辑框_分享链接, &EditBox::focusGained, this, &MainWindow::OnLinkFocusGained);
    connect(编辑框_分享链接, &EditBox::focusLost, this, &MainWindow::OnLinkFocusLost);
    connect(图形按钮_Go, &QAbstractButton::clicked, this, &MainWindow::OnGoClicked);
    // Each copy and save button passes its box index, 0 or 1, which picks the entry of addresses_
    // and savedFolders_ and the box from AddressBox.
    connect(图形按钮_CopyUrl1, &QAbstractButton::clicked, this, [this] { OnCopyClicked(0); });
    connect(图形按钮_CopyUrl2, &QAbstractButton::clicked, this, [this] { OnCopyClicked(1); });
    connect(图片框_DownUrl1, &QAbstractButton::clicked, this, [this] { OnSaveClicked(0); });
    connect(图片框_DownUrl2, &QAbstractButton::clicked, this, [this] { OnSaveClicked(1); });
    connect(图形按钮_Rest, &QAbstractButton::clicked, this, &MainWindow::OnRestClicked);
    connect(图形按钮_About, &QAbstractButton::clicked, this, &MainWindow::OnAboutClicked);
    connect(图形按钮_Exit, &QAbstractButton::clicked, this, &MainWindow::OnExitClicked);
    connect(超级链接框1, &Hyperlink::openRequested, this, &MainWindow::OnCreditClicked);
}

void MainWindow::AddTooltips() {
    tooltips_ = new Tooltips(this);
    // Every tip uses the same plain style: no balloon and not centred.
    const TooltipOptions standard{.balloon = false, .centred = false};
    tooltips_->Add(编辑框_分享链接, kPlaceholder, standard);
    tooltips_->Add(编辑框_Title, QStringLiteral("作品标题"), standard);
    tooltips_->Add(编辑框_User, QStringLiteral("用户ID"), standard);
    tooltips_->Add(编辑框_DownUrl1, QStringLiteral("下载链接"), standard);
    tooltips_->Add(编辑框_DownUrl2, QStringLiteral("下载链接"), standard);
    tooltips_->Add(图形按钮_Exit, QStringLiteral("关闭"), standard);
    tooltips_->Add(图形按钮_About, QStringLiteral("关于/或加群"), standard);
    tooltips_->Add(图形按钮_Go, QStringLiteral("解析该链接"), standard);
    tooltips_->Add(图形按钮_CopyUrl1, QStringLiteral("复制链接"), standard);
    tooltips_->Add(图形按钮_CopyUrl2, QStringLiteral("复制链接"), standard);
    tooltips_->Add(图形按钮_Rest, QStringLiteral("重置数据"), standard);
    tooltips_->Add(图片框_DownUrl1, kSaveTip, standard);
    tooltips_->Add(图片框_DownUrl2, kSaveTip, standard);
}

// Example: on a 1920 by 1080 screen at the origin the card goes to x = (1920 - 1138) / 2 = 391 and
// y = (1080 - 500) / 2 = 290; with no primary screen it is shown wherever Qt places it.
void MainWindow::ShowCentred() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2);
    }
    ClearX11Caption(*this);
    show();
}

Page MainWindow::CurrentPage() const {
    return static_cast<Page>(选择夹1->currentIndex());
}

void MainWindow::SetPage(Page page) {
    选择夹1->setCurrentIndex(static_cast<int>(page));
}

void MainWindow::SetResultText(ResultBox box, const Text& text) {
    // This starting value matters only if `box` is none of the four enumerators.
    EditBox* target = 编辑框_User;
    switch (box) {
        case ResultBox::kUser:
            target = 编辑框_User;
            break;
        case ResultBox::kDownUrl1:
            target = 编辑框_DownUrl1;
            break;
        case ResultBox::kDownUrl2:
            target = 编辑框_DownUrl2;
            break;
        case ResultBox::kTitle:
            target = 编辑框_Title;
            break;
    }
    // The address is kept in addresses_ whether or not it is shown, so ShowAddress can put it back
    // when a save of that box ends; clearing the saved folder stops a click on the box from
    // opening the folder of an older result.
    if (box == ResultBox::kDownUrl1 || box == ResultBox::kDownUrl2) {
        const int index = box == ResultBox::kDownUrl1 ? 0 : 1;
        addresses_[index] = text;
        savedFolders_[index].clear();
        // A save in progress keeps its box until it ends.
        if (saveTask_ && saveTask_->Box() == index) return;
    }
    target->setText(QString::fromStdString(text));
    // A long address shows from its beginning, as a freshly filled box does on the desktop.
    target->setCursorPosition(0);
}

void MainWindow::SetWork(const resolve::Work& work) {
    work_ = work;
}

EditBox* MainWindow::AddressBox(int box) const {
    return box == 0 ? 编辑框_DownUrl1 : 编辑框_DownUrl2;
}

void MainWindow::ShowAddress(int box) {
    AddressBox(box)->setText(QString::fromStdString(addresses_[box]));
    AddressBox(box)->setCursorPosition(0);
}

int MainWindow::RunningJobs() {
    return runningJobs.load();
}

// Clears the box only while it shows the placeholder, so a link already typed is kept; the accent
// colour set here is not undone when focus goes.
void MainWindow::OnLinkFocusGained() {
    if (编辑框_分享链接->text() != kPlaceholder) return;
    编辑框_分享链接->setText({});
    编辑框_分享链接->SetTextColour(kAccentColour);
}

// The colour stays as it is: after the first focus the placeholder shows in the accent.
void MainWindow::OnLinkFocusLost() {
    if (编辑框_分享链接->text().isEmpty()) 编辑框_分享链接->setText(kPlaceholder);
}

void MainWindow::OnGoClicked() {
    const Text link = FromQString(编辑框_分享链接->text());
    // An empty box, or one still showing the placeholder, gets an error box and no job.
    if (link.empty() || link == FromQString(kPlaceholder)) {
        shell_.ShowMessageBox({.owner = this,
                               .caption = FromQString(kInvalidLinkCaption),
                               .text = FromQString(kInvalidLinkText),
                               .buttons = MessageBoxButtons::kOk,
                               .icon = MessageBoxIcon::kError});
        return;
    }
    // The Load page shows before the runner check, so a window made without a runner stays on
    // Load.
    SetPage(Page::kLoad);
    jobLinkText_ = FromQString(编辑框_分享链接->text());
    // Dropping the old work makes the save arrows do nothing and HasExpired answer false until the
    // new job sends its work.
    work_.reset();
    if (!runner_) return;
    // The job gets its own copy of the link and its own output, so neither depends on the
    // window still being there when the job gets to them.
    auto output = MakeQueuedJobOutput(channel_);
    // The count goes up before the thread starts and down only after the runner returns, so main
    // never sees fewer running jobs than there are.
    ++runningJobs;
    std::thread([runner = runner_, link = jobLinkText_, output] {
        runner(link, *output);
        --runningJobs;
    }).detach();
}

// Example: with expires = 500 and the clock at second 500, 500 <= 500 and the address counts as
// expired; a work of pictures, a box with no matching video, or a video without an expiry never
// counts.
bool MainWindow::HasExpired(int box) const {
    if (!work_ || work_->type != resolve::WorkType::kVideo) return false;
    const auto index = static_cast<size_t>(box);
    if (index >= work_->videos.size() || !work_->videos[index].expires) return false;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return *work_->videos[index].expires <= now;
}

void MainWindow::OnCopyClicked(int box) {
    // While the address is still valid, or with no resolver set, the shown address is copied at
    // once.
    if (!HasExpired(box) || !saving_.resolve) {
        PutTextOnClipboard(FromQString(QString::fromStdString(addresses_[box])));
        return;
    }
    // An expired address would give the user a 403: the link is asked again first, off the
    // window's thread, as a job is.
    ++runningJobs;
    // The thread holds its own copies of the channel and the cancel flag, so it can finish after
    // the window is gone; its result reaches the window only through Post, which does nothing once
    // the channel is cut.
    std::thread([resolve = saving_.resolve, link = jobLinkText_, channel = channel_,
                 cancel = copyCancel_, box] {
        std::optional<resolve::Work> fresh = resolve(link, *cancel);
        channel->Post([box, fresh = std::move(fresh)](MainWindow& window) {
            window.CopyFreshAddress(box, fresh);
        });
        --runningJobs;
    }).detach();
}

void MainWindow::CopyFreshAddress(int box, const std::optional<resolve::Work>& fresh) {
    // Only a result with media replaces the work and both addresses; otherwise the address already
    // held is copied as it was.
    if (fresh && fresh->HasMedia()) {
        SetWork(*fresh);
        SetResultText(ResultBox::kDownUrl1, fresh->Address(0));
        SetResultText(ResultBox::kDownUrl2, fresh->Address(1));
    }
    PutTextOnClipboard(FromQString(QString::fromStdString(addresses_[box])));
}

// work_ must hold a value; OnSaveClicked checks that before calling.
resolve::Work MainWindow::WorkOfBox(int box) const {
    resolve::Work work = *work_;
    if (work.type == resolve::WorkType::kImages) {
        // The first arrow saves the whole post; the second the picture its box shows.
        if (box == 1) work.images = {work.images.at(1)};
    } else if (box == 1) {
        // Rotating the first two videos swaps them, so {A, B, C} becomes {B, A, C} and the second
        // box's video comes first.
        std::rotate(work.videos.begin(), work.videos.begin() + 1, work.videos.begin() + 2);
    }
    return work;
}

void MainWindow::OnSaveClicked(int box) {
    // A second click on the saving box cancels that save; a click on the other box while a save
    // runs is ignored, which keeps one save at a time.
    if (saveTask_) {
        if (saveTask_->Box() == box) saveTask_->Cancel();
        return;
    }
    // Nothing is saved before any work has arrived, or when the box's entry in the work has no
    // address.
    if (!work_ || work_->Address(static_cast<size_t>(box)).empty()) return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // An empty location means the platform names no videos folder; mkpath fails when the folder
    // cannot be made.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        shell_.ShowMessageBox(
            {.owner = this,
             .caption = FromQString(kSaveFailedCaption),
             .text = FromQString(QStringLiteral("保存失败：无法创建视频文件夹 ") + folder),
             .buttons = MessageBoxButtons::kOk,
             .icon = MessageBoxIcon::kError});
        return;
    }
    savedFolders_[box].clear();
    // The box shows zero progress until the task's first report arrives.
    AddressBox(box)->setText(SaveProgressText(0, 0, 0));
    // The folder goes in the local file-name encoding, and the task gets the link and the channel
    // so it can report back through Post.
    saveTask_ =
        std::make_unique<SaveTask>(box, WorkOfBox(box), QFile::encodeName(folder).toStdString(),
                                   jobLinkText_, saving_, channel_);
}

// A progress report that arrives after its save has ended, or for the other box, is dropped here.
void MainWindow::ShowSaveProgress(int box, const QString& text) {
    if (saveTask_ && saveTask_->Box() == box) AddressBox(box)->setText(text);
}

void MainWindow::FinishSave(int box, const save::DownloadOutcome& outcome) {
    // The task is released first, so SetResultText stops holding this box back and OnSaveClicked
    // accepts a new save.
    saveTask_.reset();
    if (outcome.Ok() && !outcome.saved.empty()) {
        const QFileInfo first(QFile::decodeName(QByteArray::fromStdString(outcome.saved.front())));
        // Remembering the folder lets a later click on the box open it through eventFilter.
        savedFolders_[box] = first.absolutePath();
        AddressBox(box)->setText(kSavedPrefix + first.fileName());
        AddressBox(box)->setCursorPosition(0);
        return;
    }
    // Otherwise the box gets back its address, including one that changed while the save ran; a
    // cancelled save ends without a message.
    ShowAddress(box);
    if (outcome.cancelled) return;
    shell_.ShowMessageBox({.owner = this,
                           .caption = FromQString(kSaveFailedCaption),
                           .text = FromQString(SaveFailureText(outcome)),
                           .buttons = MessageBoxButtons::kOk,
                           .icon = MessageBoxIcon::kError});
}

// A mouse release on an address box that has a saved folder opens that folder as a file URL; the
// event is still passed on, so the box behaves as usual.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        for (int box : {0, 1}) {
            if (watched == AddressBox(box) && !savedFolders_[box].isEmpty()) {
                shell_.OpenAddress(FromQString(
                    QUrl::fromLocalFile(savedFolders_[box]).toString(QUrl::FullyEncoded)));
            }
        }
    }
    return WindowDragArea::eventFilter(watched, event);
}

// Calling the focus handler first clears the placeholder and sets the accent colour, so the link
// shows as if typed; then Home is shown and OnGoClicked either raises the error box or moves on to
// Load.
void MainWindow::TakeLink(const QString& text) {
    OnLinkFocusGained();
    编辑框_分享链接->setText(text.trimmed());
    SetPage(Page::kHome);
    OnGoClicked();
}

// Both text and URLs are accepted here; dropEvent decides what to take.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText() || event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QMimeData& dropped = *event->mimeData();
    // The first URL wins over plain text; a blank drop is not accepted and changes nothing.
    const QString text = dropped.hasUrls() && !dropped.urls().isEmpty()
                             ? dropped.urls().front().toString()
                             : dropped.text();
    if (text.trimmed().isEmpty()) return;
    event->acceptProposedAction();
    TakeLink(text);
}

// Only the page changes; the result boxes, addresses_ and work_ keep their values.
void MainWindow::OnRestClicked() {
    SetPage(Page::kHome);
}

void MainWindow::OnAboutClicked() {
    shell_.OpenAddress(configuration_.groupUrl);
}

void MainWindow::OnExitClicked() {
    // The close is queued, so it runs after the click handler has returned rather than inside it.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::OnCreditClicked() {
    shell_.OpenAddress(configuration_.creditUrl);
    // MarkOpened runs after the address has been handed to the shell.
    超级链接框1->MarkOpened();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing cannot be refused; a second request while the question is open only closes.
    event->accept();
    // closing_ makes a second close event skip the shutdown steps and the question.
    if (closing_) return;
    closing_ = true;
    // After the cut, writes from a job still running are dropped, and raising the shared flag asks
    // a copy's resolver to stop.
    channel_->Cut();
    *copyCancel_ = true;
    // Cancelled and waited for: its partial file is gone before the question.
    saveTask_.reset();
    AskCloseQuestion();
}

void MainWindow::AskCloseQuestion() {
    // The question has no owner window; Yes puts the group number on the clipboard, and No leaves
    // the clipboard unchanged.
    const MessageBoxAnswer answer =
        shell_.ShowMessageBox({.owner = nullptr,
                               .caption = FromQString(kCloseQuestionCaption),
                               .text = FromQString(kCloseQuestionText),
                               .buttons = MessageBoxButtons::kYesNo,
                               .icon = MessageBoxIcon::kNone});
    if (answer == MessageBoxAnswer::kYes) PutTextOnClipboard(configuration_.groupNumber);
}

}  // namespace tarvo
