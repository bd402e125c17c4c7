// The main window's creation and closing.
#include "mainwindow/dlgMain.h"
#include "image/SettingsWriter.h"
#include "platform/widgets/ZoomView.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"
#include "files/myCMS.h"
#include "image/Product.h"
#include "mainwindow/Splash.h"
#include "platform/FaceDetect.h"
#include "platform/widgets/WindowKit.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

TForm1::TForm1(TFrmSplashScreen* Splash, QWidget* Parent) : QMainWindow(Parent), FSplash(Splash)
{
    setObjectName("Form1");
    setWindowTitle(ProductTitle.data());
    setMinimumSize(751, 568);
    Randomize();
    setAcceptDrops(true);
    if (Splash)
        Splash->SetStatusText("Initializing workspace.");

    CreateActions();
    CreateCanvasAndStatus();
    CreateSidePanel();
    CreateMenus();
    CreateTimers();
    CreateView();
    ConnectControls();
    auto* centre = new QWidget(this);
    auto* layout = new QHBoxLayout(centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel1, 1);
    // The side panel scrolls rather than squashing its groups when the screen is short.
    auto* side = new QScrollArea(centre);
    side->setObjectName("SidePanelScroll");
    side->setWidget(Panel2);
    side->setWidgetResizable(true);
    side->setFrameShape(QFrame::NoFrame);
    side->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The step, save and send buttons stay below the scrolling groups, never scrolled out of reach.
    auto* column = new QWidget(centre);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(side, 1);
    PnOfButton->setParent(column);
    columnLayout->addWidget(PnOfButton);
    layout->addWidget(column);
    setCentralWidget(centre);

    FShowSelection = true;
    FTimingText = std::make_unique<TEditText>(Edit1);
    TimingEdit = FTimingText.get();
    SetStep(wsNoDocument);

    edtFeather->SetValue(15);
    edtFeatherExit();
    FProgressTarget = std::make_unique<TProgressBarTarget>(ProgressBar1);
    FMemoLog = std::make_unique<TMemoLog>(Memo1);
    SetProgressTarget(FProgressTarget.get(), FMemoLog.get());
    // Without a window manager to honour the maximised state, the window still takes the screen; with
    // one, the window is kept on the screen with its frame once it is restored.
    KeepWindowsOnScreen();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(screen->availableGeometry().size().expandedTo(minimumSize()));
    setWindowState(windowState() | Qt::WindowMaximized);
    // The settings read below say whether and with which profiles to build it.
    FCMS = std::make_unique<TmyCMS>(TmyCMS::TDeferBuild{});
    FCMS->SetErrorReporter([this](const std::string& Message) {
        ShowMessage(this, TMessageKind::Error, QString::fromStdString(Message));
    });
    CMSEngine = FCMS.get();

    SetSettingsFailureReporter([this](const std::string& Message) {
        ShowMessage(this, TMessageKind::Warning, QString::fromStdString(Message));
    });
    TSettingsWriter().Set("Path", QString::fromStdString(AppFolder()));
    LoadMainSettings();
    FColorPresets->Load();
    FTimers.value("tmrOneShot")->start();
    // Reading the face detector's cascades made the first automatic retouch of a session slower than the
    // next ones; read while the operator opens a picture, they are ready for it. Without a thread for it
    // the first detection reads them itself.
    try {
        FDetectorPrepared = std::async(std::launch::async, [] { PrepareFaceDetector(); });
    } catch (const std::system_error&) {
    }

    // On small screens the step pictures give their room to the groups below them.
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen && screen->geometry().height() <= 600)
        for (QLabel* picture : FStepPictures)
            picture->setMaximumHeight(0);

    ApplyLanguage(1);
    ArrangeSidePanels();
}

TForm1::~TForm1()
{
    // A stroke's step closes while its document still stands.
    if (FTools)
        FTools->EndStroke();
    // The image model must not report into controls that are gone.
    if (ProgressTarget == FProgressTarget.get())
        SetProgressTarget(nullptr, nullptr);
    if (TimingEdit == FTimingText.get())
        TimingEdit = nullptr;
    if (CMSEngine == FCMS.get())
        CMSEngine = nullptr;
    SetSettingsFailureReporter({});
}

void TForm1::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (FShownOnce)
        return;
    FShownOnce = true;
    // Without a window manager a new window does not take the keyboard by itself.
    activateWindow();
    if (!FDocument)
        SetStep(wsNoDocument);
}

bool TForm1::Command(const char* Name, const std::function<void()>& Work, bool Quiet)
{
    return RunCommand(this, Name, Work, Quiet);
}

void TForm1::closeEvent(QCloseEvent* Event)
{
    bool close = false;
    Command("Close", [&] {
        SaveMainSettings();
        close = AskToSaveChanges();
    });
    // A cancelled or failed save keeps the window, and the work, open.
    if (close)
        Event->accept();
    else
        Event->ignore();
}
