// The window kit: the command guard's messages, busy state and clean-up for every kind of failure,
// busy windows that nest, the slider row, the choosers and where the keyboard goes when a dialog closes.
#include "platform/widgets/WindowKit.h"
#include "support/widgets/ui_events.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace
{

struct TFakeBar : IProgressBar {
    int32_t Total = 0, Complete = 0;
    void SetTotalParts(int32_t Value) override { Total = Value; }
    int32_t TotalParts() const override { return Total; }
    void SetPartsComplete(int32_t Value) override { Complete = Value; }
    int32_t PartsComplete() const override { return Complete; }
};

class CommandGuard : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetMessageBoxFunction([this](QWidget* Parent, TMessageKind Kind, const QString& Text) {
            FMessages.push_back({Parent, Kind, Text});
            // The message appears with the normal cursor over a window that answers again.
            FCursorAtMessage = QApplication::overrideCursor() != nullptr;
            FEnabledAtMessage = FWindow.isEnabled();
            return TMessageAnswer::Ok;
        });
        SetProgressTarget(&FBar, nullptr);
    }
    void TearDown() override
    {
        SetProgressTarget(nullptr, nullptr);
        SetMessageBoxFunction({});
    }

    struct TMessage {
        QWidget* Parent;
        TMessageKind Kind;
        QString Text;
    };
    QWidget FWindow;
    TFakeBar FBar;
    std::vector<TMessage> FMessages;
    bool FCursorAtMessage = true, FEnabledAtMessage = false;
};

TEST_F(CommandGuard, EveryFailureIsCaughtShownAndCleanedUp)
{
    struct Case {
        const char* Name;
        std::function<void()> Throw;
        QString Message;
    };
    const Case cases[] = {
        {"program error", [] { throw EVistrelError("Cannot create file /x/y.jpg"); },
         "Cannot create file /x/y.jpg"},
        {"out of memory", [] { throw std::bad_alloc(); },
         "There is not enough memory to finish \"Sharpen\". Close other programs or work on a smaller "
         "picture, "
         "then try again."},
        {"array too long", [] { throw std::bad_array_new_length(); },
         "There is not enough memory to finish \"Sharpen\". Close other programs or work on a smaller "
         "picture, "
         "then try again."},
        {"library error", [] { throw std::runtime_error("disk gone"); },
         "\"Sharpen\" could not finish: disk gone"},
        {"not an exception class", [] { throw 7; },
         "\"Sharpen\" could not finish because of an unexpected error."},
    };
    for (const Case& c : cases) {
        FMessages.clear();
        FBar = TFakeBar{};
        int restored = 0;
        bool busyInside = false, disabledInside = false;
        TCommandOptions options;
        options.DisableWindow = true;
        options.Restore = [&] { ++restored; };
        const bool ran = RunCommand(
            &FWindow, "Sharpen",
            [&] {
                busyInside = QApplication::overrideCursor() &&
                             QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                disabledInside = !FWindow.isEnabled();
                ProgressSetTotal(10);
                ProgressStep();
                c.Throw();
            },
            options);
        EXPECT_FALSE(ran) << c.Name;
        EXPECT_TRUE(busyInside) << c.Name;
        EXPECT_TRUE(disabledInside) << c.Name;
        EXPECT_EQ(restored, 1) << c.Name;
        ASSERT_EQ(FMessages.size(), 1u) << c.Name;
        EXPECT_EQ(FMessages[0].Parent, &FWindow);
        EXPECT_EQ(FMessages[0].Kind, TMessageKind::Error);
        EXPECT_EQ(FMessages[0].Text, c.Message) << c.Name;
        EXPECT_FALSE(FCursorAtMessage) << c.Name;
        EXPECT_TRUE(FEnabledAtMessage) << c.Name;
        EXPECT_EQ(FBar.Complete, 10) << "the bar is left finished: " << c.Name;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.Name;
        EXPECT_TRUE(FWindow.isEnabled()) << c.Name;
    }
}

TEST_F(CommandGuard, SuccessShowsNothingAndAFailingRestoreHidesNothing)
{
    int restored = 0;
    TCommandOptions options;
    options.Restore = [&] { ++restored; };
    EXPECT_TRUE(RunCommand(
        &FWindow, "Zoom", [] {}, options));
    EXPECT_EQ(restored, 0);
    EXPECT_TRUE(FMessages.empty());

    options.Restore = [] { throw std::bad_alloc(); };
    EXPECT_FALSE(RunCommand(
        &FWindow, "Zoom", [] { throw EVistrelError("first"); }, options));
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0].Text, "first");

    // A quiet command leaves the cursor alone.
    TCommandOptions quiet;
    quiet.BusyCursor = false;
    bool cursor = true;
    RunCommand(
        &FWindow, "Hand", [&] { cursor = QApplication::overrideCursor() != nullptr; }, quiet);
    EXPECT_FALSE(cursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A connected control's command runs under the guard: a failed allocation is shown and goes no
// further, and the work gets the signal's value when it asks for it.
TEST_F(CommandGuard, ConnectedCommandsRunUnderTheGuard)
{
    QSlider slider;
    int seen = -1;
    ConnectCommand(
        &slider, &QSlider::valueChanged, &FWindow, "Smoothness", [&](int Value) { seen = Value; },
        QuietCommand);
    ConnectCommand(&slider, &QSlider::sliderReleased, &FWindow, "Preview", [] { throw std::bad_alloc(); });
    slider.setValue(7);
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(FMessages.empty());
    EXPECT_NO_THROW(emit slider.sliderReleased());
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0].Kind, TMessageKind::Error);
    EXPECT_TRUE(FMessages[0].Text.contains("Preview")) << FMessages[0].Text.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CommandGuard, NestedCommandsAndBusyWindowsGiveBackWhatTheyFound)
{
    TCommandOptions busy;
    busy.DisableWindow = true;
    bool innerFailed = false, stillDisabled = false;
    const bool outer = RunCommand(
        &FWindow, "Open",
        [&] {
            innerFailed = !RunCommand(
                &FWindow, "Load", [] { throw std::runtime_error("bad"); }, busy);
            stillDisabled = !FWindow.isEnabled();
        },
        busy);
    EXPECT_TRUE(outer);
    EXPECT_TRUE(innerFailed);
    EXPECT_TRUE(stillDisabled) << "the inner command must not enable the window the outer one holds";
    EXPECT_TRUE(FWindow.isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    FWindow.setEnabled(false);
    {
        const TBusyWindow window(&FWindow);
    }
    EXPECT_FALSE(FWindow.isEnabled()) << "a window that was disabled stays so";
    FWindow.setEnabled(true);
}

TEST(WindowKit, ControlsCarryTheirNamesAndTheRowHoldsItsParts)
{
    QWidget parent;
    QSlider* slider = MakeSlider(&parent, "trbFeather", 0, 100, 15);
    EXPECT_EQ(slider->objectName(), "trbFeather");
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->value(), 15);
    auto* edit = Named(new TNumEdit(&parent), "edtFeather");
    edit->SetValue(2.5);
    EXPECT_EQ(edit->Value(), 2.5);
    EXPECT_EQ(edit->IntValue(), 2); // halves to even
    edit->setText("abc");
    EXPECT_EQ(edit->Value(), 0.0);
    auto* label = new QLabel("Feather");
    QWidget* row = SliderRow(&parent, label, slider, edit);
    EXPECT_EQ(slider->parentWidget(), row);
    EXPECT_EQ(edit->parentWidget(), row);
    EXPECT_EQ(label->parentWidget(), row);
}

TEST(WindowKit, ProgressBarFollowsEveryStepButMovesOnlyWhenItShows)
{
    QProgressBar bar;
    TProgressBarTarget target(&bar);
    int moves = 0;
    QObject::connect(&bar, &QProgressBar::valueChanged, [&] { ++moves; });
    target.SetTotalParts(100000);
    target.SetPartsComplete(0);
    for (int i = 0; i < 50000; ++i)
        target.IncPartsComplete();
    EXPECT_EQ(target.PartsComplete(), 50000);
    EXPECT_NEAR(bar.value(), 50000, 200) << "the bar is never more than one grain behind";
    for (int i = 0; i < 50000; ++i)
        target.IncPartsComplete();
    EXPECT_EQ(bar.value(), 100000) << "the last step always shows";
    EXPECT_LE(moves, 502);

    // A bar moved from outside counts on from where it was put.
    bar.setValue(7);
    target.IncPartsComplete();
    EXPECT_EQ(target.PartsComplete(), 8);
    target.SetPartsComplete(0);
    EXPECT_EQ(bar.value(), 0);
}

// Notes whether a window it watches was ever minimised.
struct TMinimiseSpy : QObject {
    bool Minimised = false;
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::WindowStateChange)
            Minimised |= static_cast<QWidget*>(Watched)->isMinimized();
        return false;
    }
};

} // namespace

// Message boxes carry the program's name in a title bar wide enough for it, also over a short message.
TEST(WindowKit, MessageBoxesCarryTheProgramTitleInFull)
{
    SetMessageBoxFunction({});
    SetProgramTitle("Talvor Vistrel");
    QString seen;
    int width = 0, title = 0;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = box->windowTitle();
            width = box->width();
            QFont bold = box->font();
            bold.setBold(true);
            title = QFontMetrics(bold).horizontalAdvance(seen);
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            testsupport::Click(ok, ok->rect().center());
        }
    });
    EXPECT_EQ(ShowMessage(nullptr, TMessageKind::Information, "Finished"), TMessageAnswer::Ok);
    EXPECT_EQ(seen, "Talvor Vistrel");
    // Beside the title, a title bar holds the window's icon and two or three buttons.
    EXPECT_GE(width, title + 100);
    SetProgramTitle({});
}

// A modal window offers no minimise button, and when a window manager minimises it all the same it
// comes back at once: minimised, it would take the window under it along, out of reach.
TEST(WindowKit, ModalWindowsOfferNoMinimiseAndComeBackWhenMinimised)
{
    SetMessageBoxFunction({});
    QWidget opener;
    opener.resize(400, 300);
    opener.show();
    struct TRow {
        const char* Name;
        std::function<void()> Open;
    };
    const TRow rows[] = {
        {"message box", [&] { ShowMessage(&opener, TMessageKind::Confirmation, "Go on?"); }},
        {"dialog",
         [&] {
             QDialog dialog(&opener);
             dialog.setWindowFlag(Qt::WindowMinimizeButtonHint);
             dialog.resize(200, 100);
             RunModalDialog(dialog);
         }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        bool found = false, offered = true, back = false, closed = false;
        TMinimiseSpy spy;
        QTimer::singleShot(0, [&] {
            QWidget* window = QApplication::activeModalWidget();
            if (!window)
                return;
            found = true;
            offered = window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint);
            window->installEventFilter(&spy);
            window->windowHandle()->showMinimized();
            back = QTest::qWaitFor([&] { return spy.Minimised && !window->isMinimized(); }, 2000);
            testsupport::Key(window, Qt::Key_Escape);
            closed = !window->isVisible();
        });
        row.Open();
        ASSERT_TRUE(found);
        EXPECT_FALSE(offered);
        EXPECT_TRUE(spy.Minimised);
        EXPECT_TRUE(back);
        EXPECT_TRUE(closed);
    }
}

// The file and colour choosers run as every modal dialog does, so that tests answer them and the window
// they came from gets the keys back; each asks in its own mode and hands back what the operator chose.
TEST(WindowKit, FileAndColourChoosersRunAsModalDialogsAndReturnTheChoice)
{
    const QString folder = QDir::tempPath();
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
    bool asksToReplace = true;
    int runs = 0;
    QString filterShown;
    SetModalDialogRunner([&](QDialog& Dialog) {
        ++runs;
        if (auto* colour = qobject_cast<QColorDialog*>(&Dialog)) {
            colour->setCurrentColor(QColor(10, 20, 30));
            // OK, as its button gives it.
            static_cast<QDialog*>(colour)->done(QDialog::Accepted);
            return colour->result();
        }
        auto* files = qobject_cast<QFileDialog*>(&Dialog);
        if (!files)
            return int(QDialog::Rejected);
        mode = files->fileMode();
        accept = files->acceptMode();
        asksToReplace = !files->testOption(QFileDialog::DontConfirmOverwrite);
        filterShown = files->selectedNameFilter();
        files->selectFile(folder + "/chosen.jpg");
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(AskOpenFileName(nullptr, "Open", folder, "JPEG (*.jpg)"), folder + "/chosen.jpg");
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(accept, QFileDialog::AcceptOpen);
    AskOpenFileNames(nullptr, "Add", folder, "JPEG (*.jpg)");
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    QString filter = "TIFF (*.tif)";
    EXPECT_EQ(AskSaveFileName(nullptr, "Save", folder + "/a", "JPEG (*.jpg);;TIFF (*.tif)", &filter),
              folder + "/chosen.jpg");
    EXPECT_EQ(mode, QFileDialog::AnyFile);
    EXPECT_EQ(accept, QFileDialog::AcceptSave);
    EXPECT_FALSE(asksToReplace) << "the caller asks about an existing file";
    EXPECT_EQ(filterShown, "TIFF (*.tif)") << "the caller's filter first";
    EXPECT_EQ(filter, "TIFF (*.tif)");
    AskFolder(nullptr, "Browse", folder);
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_EQ(AskColor(nullptr, Qt::white), QColor(10, 20, 30));
    EXPECT_EQ(runs, 5);
    // Cancelled, each gives nothing.
    SetModalDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_TRUE(AskOpenFileName(nullptr, "Open", folder, {}).isEmpty());
    EXPECT_TRUE(AskFolder(nullptr, "Browse", folder).isEmpty());
    EXPECT_FALSE(AskColor(nullptr, Qt::white).isValid());
    SetModalDialogRunner({});
}

// A closed dialog or message box leaves the keyboard with the window it came from, and a box shown over
// a modal dialog leaves it with that dialog.
TEST(WindowKit, TheWindowADialogCameFromIsActiveWhenItCloses)
{
    QWidget window;
    window.resize(300, 200);
    ASSERT_TRUE(testsupport::Activate(&window));
    QDialog dialog(&window);
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 2000));
        // The box over the dialog closes by its own button; the dialog by Esc.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(box, 2000));
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            testsupport::Click(ok, ok->rect().center());
        });
        SetMessageBoxFunction({});
        ShowMessage(&window, TMessageKind::Information, "Over the dialog");
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }, 2000))
            << "the box's parent is behind the dialog: the dialog keeps the keys";
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(RunModalDialog(dialog), QDialog::Rejected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 2000));
}

// A window's own size before it first shows leaves room on the screen for a window manager's frame,
// and never goes below the window's least size.
TEST(WindowKit, ASizeOnTheScreenLeavesRoomForTheFrame)
{
    QWidget window;
    const QSize area = window.screen()->availableGeometry().size();
    const QSize small(area.width() / 2, area.height() / 2);
    EXPECT_EQ(SizeOnScreen(window, small), small);
    const QSize held = SizeOnScreen(window, area + QSize(500, 500));
    EXPECT_LT(held.width(), area.width());
    EXPECT_LT(held.height(), area.height());
    EXPECT_GE(held.height(), area.height() - 64) << "no more than a frame's room is taken";
    window.setMinimumSize(area + QSize(10, 10));
    EXPECT_EQ(SizeOnScreen(window, area + QSize(500, 500)), area + QSize(10, 10));
}
