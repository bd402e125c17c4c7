// Every window of the program on the smallest screen it is made for: each one lies on the screen, and
// no control is outside its window or parent, or smaller than its contents need. The test runs on a
// 1366 x 768 screen of its own (see CMakeLists.txt); on a smaller screen it is skipped.
#include "mainwindow/AdjustColor.h"
#include "mainwindow/ExportProgramsDialog.h"
#include "mainwindow/PropertiesDialog.h"
#include "mainwindow/RenamePreset.h"
#include "mainwindow/ReprocessDialog.h"
#include "mainwindow/dlgMain.h"
#include "mainwindow/frmAbout.h"

#include "batch/BatchProgressDlg.h"
#include "batch/SaveOptionDLG.h"
#include "batch/frmAcquire.h"
#include "batch/frmBatchprocessing.h"
#include "batch/frmImageViewer.h"
#include "batch/selectScannerDLG.h"
#include "editors/frame/BrushOptions.h"
#include "editors/frmAdjustPaintColor.h"
#include "files/LibraryDialogKit.h"
#include "files/frmDefaultLayer.h"
#include "files/frmNamedBgType.h"
#include "files/frmRenType.h"
#include "files/myCMSsettingDlg.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/ui_events.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>

#include <functional>

namespace
{

constexpr QSize SmallScreen(1366, 768);

// A name for a control in a failure: its own, else its kind and text inside its parent's name.
QString Describe(const QWidget* W)
{
    if (!W->objectName().isEmpty())
        return W->objectName();
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(W))
        text = b->text();
    else if (const auto* l = qobject_cast<const QLabel*>(W))
        text = l->text();
    return QString("%1 \"%2\" in %3")
        .arg(W->metaObject()->className(), text, W->parentWidget() ? Describe(W->parentWidget()) : "");
}

bool InsideScrolledContent(const QWidget* W, const QWidget* Window)
{
    for (const QWidget* p = W->parentWidget(); p && p != Window; p = p->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()))
            if (area->viewport() == p)
                return true;
    return false;
}

// The least size at which W shows all it has to show.
QSize Need(const QWidget& W)
{
    QSize need = W.minimumSizeHint();
    const QFontMetrics metrics = W.fontMetrics();
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(&W)) {
        // A slider squashed to its handle can no longer be dragged: it needs its usual length.
        const QSize usual = W.sizeHint();
        if (slider->orientation() == Qt::Horizontal)
            need.setWidth(usual.width());
        else
            need.setHeight(usual.height());
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(&W)) {
        // Frame, margins and the text it holds.
        const QMargins margins = edit->textMargins();
        need.setWidth(std::max(need.width(), metrics.horizontalAdvance(edit->text()) + 8 + margins.left() +
                                                 margins.right()));
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(&W)) {
        QString text = button->text();
        text.remove('&');
        if (text.isEmpty())
            return {}; // a swatch or a glyph sized on purpose
        // The style's least push-button width is a habit, not a need: the caption must fit.
        if (qobject_cast<const QPushButton*>(&W))
            need.setWidth(
                std::min(need.width(), metrics.horizontalAdvance(text) + 12 +
                                           (button->icon().isNull() ? 0 : button->iconSize().width() + 4)));
    }
    return need;
}

// Whether W is a control of its own that an operator reads or uses: not a painting cursor, a part of
// a compound control, a scroll area's bar or a bare container.
bool IsControl(const QWidget& W)
{
    const auto* label = qobject_cast<const QLabel*>(&W);
    const bool control = qobject_cast<const QAbstractButton*>(&W) || qobject_cast<const QComboBox*>(&W) ||
                         qobject_cast<const QGroupBox*>(&W) || qobject_cast<const QLineEdit*>(&W) ||
                         qobject_cast<const QAbstractSpinBox*>(&W) ||
                         qobject_cast<const QAbstractSlider*>(&W) || (label && !label->text().isEmpty());
    // The painting cursors are drawn over the view wherever the pointer is.
    if (!control || W.objectName() == "CirCursor" || W.objectName() == "StampOrigCursor")
        return false;
    // The parts of a compound control are its own to lay out.
    if (qobject_cast<QComboBox*>(W.parentWidget()) || qobject_cast<QAbstractSpinBox*>(W.parentWidget()))
        return false;
    // A scroll area's own bars.
    return !(qobject_cast<const QAbstractSlider*>(&W) && W.parentWidget() &&
             qobject_cast<QAbstractScrollArea*>(W.parentWidget()->parentWidget()));
}

// The controls of a scrolling area that cannot be brought whole into its view: scrolled as far as the
// area allows towards each, a control still cut by the view's edges (laid out past the content the
// area scrolls through, or wider than a view that does not scroll sideways).
std::vector<QString> OutOfReach(QScrollArea& Area)
{
    std::vector<QString> cut;
    QWidget* content = Area.widget();
    QWidget* view = Area.viewport();
    for (QWidget* w : content->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(content) || !IsControl(*w))
            continue;
        Area.ensureWidgetVisible(w, 0, 0);
        const QRect place(w->mapTo(view, QPoint(0, 0)), w->size());
        if (!view->rect().contains(place))
            cut.push_back(QString("%1 (%2 x %3 at %4, %5 in a view of %6 x %7)")
                              .arg(Describe(w))
                              .arg(w->width())
                              .arg(w->height())
                              .arg(place.x())
                              .arg(place.y())
                              .arg(view->width())
                              .arg(view->height()));
    }
    Area.ensureVisible(0, 0);
    return cut;
}

// What is wrong with Window on its screen: the window past the screen's free area, a control outside
// its window or parent, or one smaller than its contents need (a clipped caption, a squashed slider).
std::vector<QString> Misfits(QWidget& Window)
{
    std::vector<QString> misfits;
    const QRect screen = Window.screen()->availableGeometry();
    if (!screen.contains(Window.frameGeometry()))
        misfits.push_back(QString("the window (%1 x %2 at %3, %4)")
                              .arg(Window.frameGeometry().width())
                              .arg(Window.frameGeometry().height())
                              .arg(Window.frameGeometry().x())
                              .arg(Window.frameGeometry().y()));
    const QRect window = Window.rect();
    for (QWidget* w : Window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&Window) || w->isWindow() || !IsControl(*w))
            continue;
        const QRect place(w->mapTo(&Window, QPoint(0, 0)), w->size());
        const QSize need = Need(*w);
        const bool scrolled = InsideScrolledContent(w, &Window);
        if ((!scrolled && !window.contains(place)) || !w->parentWidget()->rect().contains(w->geometry()) ||
            w->width() < need.width() || w->height() < need.height())
            misfits.push_back(QString("%1 (%2 x %3, needs %4 x %5)")
                                  .arg(Describe(w))
                                  .arg(w->width())
                                  .arg(w->height())
                                  .arg(need.width())
                                  .arg(need.height()));
    }
    return misfits;
}

// The folders the dialogs offer start in the user's home, and an edit must hold the folder it shows:
// a home of a usual length, whatever the machine's, so that every machine judges the same text. The
// user's folders follow the home once XDG_CONFIG_HOME no longer points elsewhere.
class TUsualHome
{
  public:
    TUsualHome()
        : FHome(qgetenv("HOME")), FConfig(qgetenv("XDG_CONFIG_HOME")),
          FHadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", "/home/operator");
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~TUsualHome()
    {
        qputenv("HOME", FHome);
        if (FHadConfig)
            qputenv("XDG_CONFIG_HOME", FConfig);
    }
    TUsualHome(const TUsualHome&) = delete;
    TUsualHome& operator=(const TUsualHome&) = delete;

  private:
    QByteArray FHome, FConfig;
    bool FHadConfig;
};

// The parameter is the language: every window is checked in English and in Thai.
class WindowsFit : public testsupport::TMainWindowTest, public ::testing::WithParamInterface<int32_t>
{
  protected:
    void SetUp() override
    {
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        if (screen.width() < SmallScreen.width() || screen.height() < SmallScreen.height())
            GTEST_SKIP() << "needs a screen of at least 1366 x 768; WindowsFitTheSmallScreen gives one";
        LanguageIndex = 1;
        TMainWindowTest::SetUp();
        FForm->ApplyLanguage(GetParam());
        // The windows open for real here, for the watch to check and close.
        FModal.On<QDialog>([](QDialog& Dialog) { return Dialog.exec(); });
        FForm->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        if (FForm) {
            FForm->ApplyLanguage(1);
            TMainWindowTest::TearDown();
        }
        LanguageIndex = 1;
    }
    // Checks Window as it shows, and saves its picture where VISTREL_RENDER_DIR names a folder.
    void Check(QWidget& Window, const QString& Name)
    {
        QApplication::processEvents();
        for (const QString& misfit : Misfits(Window))
            ADD_FAILURE() << Name.toStdString() << " (" << LanguageName() << "): " << misfit.toStdString();
        if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
            Window.grab().save(QString("%1/fit_%2_%3_%4.png")
                                   .arg(folder, Name, LanguageName())
                                   .arg(Window.screen()->size().width()));
        ++FChecked;
    }
    // A window the program shows on its own: shown, checked, closed.
    void CheckShown(QWidget& Window, const QString& Name)
    {
        Window.show();
        Check(Window, Name);
        Window.close();
    }
    // Runs Open, which opens a modal window, and checks that window once it shows, then rejects it.
    void CheckOpened(const QString& Name, const std::function<void()>& Open)
    {
        bool seen = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (seen)
                return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                seen = true;
                Check(*dialog, Name);
                dialog->reject();
                return;
            }
        });
        watch.start();
        Open();
        watch.stop();
        EXPECT_TRUE(seen) << Name.toStdString() << " did not open";
    }
    static const char* LanguageName() { return GetParam() == 0 ? "th" : "en"; }
    const TUsualHome FHome;
    int FChecked = 0;
};

TEST_P(WindowsFit, TheMainWindowInEveryStep)
{
    EXPECT_EQ(FForm->frameGeometry().size(), FForm->screen()->availableGeometry().size())
        << "the window takes the screen";
    Check(*FForm, "main_step0");
    Open();
    for (TWorkflowStep step : {wsLoaded, wsRetouch, wsFinal}) {
        FForm->SetStep(step);
        Check(*FForm, QString("main_step%1").arg(int(step)));
    }
}

// The side panel of every tool in every step, as the tool's button leaves it (the colour brush's also
// with its preset box chosen): on the smallest screen the panel shows whole without scrolling, since a
// window manager's title bar and a task bar take more of the height and cut a panel that only just
// fits; and whatever the screen, every control it shows lies whole in the panel's view once scrolled to.
TEST_P(WindowsFit, EveryToolsSidePanelInEveryStep)
{
    Open();
    auto* side = FForm->findChild<QScrollArea*>("SidePanelScroll");
    ASSERT_TRUE(side);
    QWidget* tools = FForm->findChild<QWidget*>("pnTools");
    auto* presets = FForm->findChild<QAbstractButton*>("chkAutoColorBrush");
    ASSERT_TRUE(tools && presets);
    int32_t panels = 0;
    const auto checkPanel = [&](const QString& Name) {
        QApplication::processEvents();
        const std::string name = Name.toStdString() + " (" + LanguageName() + ")";
        EXPECT_LE(side->widget()->height(), side->viewport()->height())
            << name << ": the side panel scrolls on a " << SmallScreen.width() << " x "
            << SmallScreen.height() << " screen";
        for (const QString& cut : OutOfReach(*side))
            ADD_FAILURE() << name << ": " << cut.toStdString();
        Check(*FForm, Name);
        ++panels;
    };
    for (TWorkflowStep step : {wsLoaded, wsRetouch, wsFinal}) {
        FForm->SetStep(step);
        QApplication::processEvents();
        for (QToolButton* tool : tools->findChildren<QToolButton*>()) {
            if (!tool->isVisibleTo(FForm.get()) || !tool->isEnabledTo(FForm.get()))
                continue;
            testsupport::Click(tool, tool->rect().center());
            const QString name = QString("panel_step%1_%2").arg(int(step)).arg(tool->objectName());
            checkPanel(name);
            if (presets->isVisible()) {
                testsupport::Click(presets, presets->rect().center());
                ASSERT_TRUE(presets->isChecked());
                checkPanel(name + "_presets");
                testsupport::Click(presets, presets->rect().center());
            }
        }
    }
    EXPECT_GT(panels, 30);
}

TEST_P(WindowsFit, EveryDialogOfTheMainWindow)
{
    Open();
    struct TRow {
        const char* Action;
        TWorkflowStep Step;
    };
    for (const TRow& row : std::initializer_list<TRow>{{"actAdjustColor", wsLoaded},
                                                       {"actHueSat", wsLoaded},
                                                       {"actMedian", wsLoaded},
                                                       {"actSoftBlur", wsLoaded},
                                                       {"actUnsharp", wsLoaded},
                                                       {"actShadowHighlight", wsLoaded},
                                                       {"actSepia", wsLoaded},
                                                       {"actFloatPic", wsFinal},
                                                       {"actLevel", wsRetouch},
                                                       {"mnuProperties", wsLoaded},
                                                       {"ColorSettings1", wsLoaded},
                                                       {"About1", wsLoaded},
                                                       {"smImportBg", wsLoaded},
                                                       {"smImportJacket", wsLoaded},
                                                       {"smManageBg", wsLoaded},
                                                       {"smManageJacket", wsLoaded}}) {
        FForm->SetStep(row.Step);
        QApplication::processEvents();
        CheckOpened(row.Action, [&] { FForm->Action(row.Action)->trigger(); });
    }
    CheckShown(*FForm->frmReprocess, "reretouch");
    CheckShown(*FForm->frmBrushOptions, "brush_options");
    CheckShown(*FForm->findChild<TfrmRenamePreset*>("frmRenamePreset"), "preset_name");
}

TEST_P(WindowsFit, TheBatchWindowAndItsDialogs)
{
    // Each of the side bar's pages in turn.
    CheckOpened("batch", [&] { FForm->Action("smBatchProcessing")->trigger(); });
    auto* pages = FForm->frmBatch->findChild<QToolBox*>("RzGroupBar1");
    ASSERT_TRUE(pages);
    FForm->frmBatch->show();
    for (int page = 1; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        Check(*FForm->frmBatch, QString("batch_page%1").arg(page));
    }
    FForm->frmBatch->reject();
    TImageViewDlg viewer(FForm.get());
    viewer.AddParams(TGeneralParam{});
    viewer.ShowParams();
    viewer.show();
    viewer.tmrOneshot->stop();
    Check(viewer, "batch_viewer");
    viewer.close();
    TSaveOptionDialog save(FForm.get());
    CheckShown(save, "batch_save");
    TBatchProgressDlg progress(FForm.get());
    progress.ShowFile(1, 5, "/a/rather/long/folder/name/with/a/portrait/file/name.jpg");
    progress.ShowStage("Retouching...");
    CheckShown(progress, "batch_progress");
}

TEST_P(WindowsFit, TheSmallerWindowsOfEveryFolder)
{
    TFrmCMSFirstTime question(FForm.get());
    CheckShown(question, "cms_first_time");
    TfrmExportPrograms programs(FForm.get());
    CheckShown(programs, "export_programs");
    TfrmSelectScanner scanners(FForm.get());
    CheckShown(scanners, "select_scanner");
    TFrmAcquireImage acquire(FForm.get());
    CheckShown(acquire, "acquire");
    TfrmDefaultLayers layers(FForm.get());
    CheckShown(layers, "default_layer");
    TfrmRenTypes rename(FForm.get());
    CheckShown(rename, "rename_category");
    TfrmNamedBgTypes category(DefaultLibraryRoot(), FForm.get());
    CheckShown(category, "new_category");
    TfrmAdjustPaintColors paint(FForm.get());
    CheckShown(paint, "paint_colours");
    EXPECT_EQ(FChecked, 8);
}

TEST_P(WindowsFit, EveryEditorOpensOnTheScreenWithOkAndCancel)
{
    Open();
    FForm->SetStep(wsLoaded);
    QApplication::processEvents();
    for (const TEditorRow* row : EditorRows()) {
        // (The clothing editor opens on a jacket chosen from the library first.)
        if (row == &ClothingEditor)
            continue;
        const char* action = row->Action;
        CheckOpened(action, [&] {
            // The editor asks for the screen's free area itself: no window manager maximises it here.
            QTimer onScreen;
            onScreen.setInterval(5);
            QObject::connect(&onScreen, &QTimer::timeout, [&] {
                auto* editor = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!editor)
                    return;
                onScreen.stop();
                const QRect area = editor->screen()->availableGeometry();
                EXPECT_EQ(editor->size(), area.size()) << action;
                for (const char* name : {"RzBitBtn1", "RzBitBtn2"}) {
                    const auto* button = editor->findChild<QPushButton*>(name);
                    ASSERT_NE(button, nullptr) << action << " " << name;
                    EXPECT_TRUE(button->isVisible()) << action << " " << name;
                    EXPECT_TRUE(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                        << action << " " << name;
                }
            });
            onScreen.start();
            FForm->Action(action)->trigger();
        });
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, WindowsFit, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int32_t>& Info) {
                             return std::string(Info.param == 0 ? "Thai" : "English");
                         });

} // namespace
