// The retouch workflow from the main window on a real portrait: automatic face selection and retouch,
// the live controls of the blend, the face-driven parameters, back and repeat, the preview box, a
// picture without a face and a missing face cascade, and one busy spell for the automatic retouch.
#include "mainwindow/dlgMain.h"

#include "engine/AutoRetouch.h"
#include "engine/core.h"
#include "platform/FaceDetect.h"
#include "platform/PictureFile.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "support/layer_bytes.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/ui_events.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <random>

using testsupport::Find;

namespace
{

using testsupport::LayerBytes;

// A smooth colour ramp in which no face can be found.
QImage FacelessGradient()
{
    QImage gradient(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(x * 255 / 400, y * 255 / 300, 128));
    return gradient;
}

using MainWindowFixture = testsupport::TMainWindowTest;

class RetouchTest : public MainWindowFixture
{
  protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        ShowAt(1366, 768);
        Open();
    }
    TMyFilter& Document() { return *FForm->FDocument; }
    QPushButton* Button(const char* Name) { return FForm->findChild<QPushButton*>(Name); }
};

// Mean absolute difference of two layers over the pixels where Where(coverage) holds.
template <class TWhere>
double MeanDifference(const TKIVLayer& A, const TKIVLayer& B, const TChannel& Coverage, TWhere Where)
{
    double sum = 0;
    int64_t count = 0;
    for (int32_t y = 0; y < A.FHeight; ++y)
        for (int32_t x = 0; x < A.FWidth; ++x) {
            if (!Where(Coverage.GetPixel(x, y)))
                continue;
            for (auto plane : {&TKIVLayer::FRed, &TKIVLayer::FGreen, &TKIVLayer::FBlue})
                sum += std::abs(int((A.*plane)->GetPixel(x, y)) - int((B.*plane)->GetPixel(x, y)));
            ++count;
        }
    return count ? sum / double(count * 3) : 0;
}

TEST_F(RetouchTest, AutomaticSelectionThenRetouchSmoothsOnlyTheSkinAndSavesIt)
{
    const std::vector<Byte> original = LayerBytes(*Document().FWorking);
    FForm->Action("ActAutoSelect")->trigger();
    ASSERT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 2);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(1)->text(), "Automatic Face Selection");
    const int32_t face = Document().Face.FFaceSize;
    ASSERT_GT(face, 0);
    EXPECT_EQ(FForm->Retouch().FaceSize(), face);
    // The controls hold what the face gives with the default fine-skin preset.
    const TFaceDrivenValues values = FaceDrivenRetouchValues(face, FaceBoxArea(face), TAutoRetouchPreset{});
    EXPECT_EQ(Find<TNumEdit>(*FForm, "edtFeather")->IntValue(), values.Feather);
    EXPECT_EQ(Find<QSlider>(*FForm, "trbMedPiw")->value(), std::clamp(Trunc(values.SkinGrain * 10), 5, 80));
    EXPECT_EQ(Find<QSlider>(*FForm, "trbBlur")->value(), 15);
    EXPECT_TRUE(Find<QCheckBox>(*FForm, "chkHighContrast")->isChecked());
    EXPECT_EQ(Find<QSlider>(*FForm, "trbContrastOpacity")->value(), 76) << "30 % is the truncated level 76";

    FForm->Action("actAutoRetouch")->trigger();
    ASSERT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
    ASSERT_EQ(FForm->FStep, wsRetouch);
    EXPECT_EQ(Document().GetEditMode(), emRetouch);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 1)
        << "entering the retouch stage starts a new history";
    const TKIVLayer& working = *Document().FWorking;
    const TKIVLayer& before = *Document().FOriginal;
    EXPECT_TRUE(LayerBytes(before) == original);
    const TChannel& coverage = *Document().GetSelection()->FCoverage;
    EXPECT_GT(MeanDifference(working, before, coverage, [](Byte C) { return C == 255; }), 0.5);
    EXPECT_EQ(MeanDifference(working, before, coverage, [](Byte C) { return C == 0; }), 0.0)
        << "nothing outside the selection changes";

    QTemporaryDir folder;
    const QString name = folder.filePath("retouched.jpg");
    FForm->Hooks().SaveAsDialog = [&](const QString&, QString&) { return name; };
    FForm->Action("FileSaveAs1")->trigger();
    ASSERT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
    const TPicture saved = LoadPicture(name.toStdString());
    ASSERT_FALSE(saved.Image.isNull());
    const QImage picture = saved.Image.convertToFormat(QImage::Format_RGB32);
    // Inside the skin the file is nearer the retouched picture than the original (JPEG rounds a little).
    double toWorking = 0, toOriginal = 0;
    int64_t count = 0;
    for (int32_t y = 0; y < working.FHeight; ++y)
        for (int32_t x = 0; x < working.FWidth; ++x)
            if (coverage.GetPixel(x, y) == 255) {
                const int red = qRed(picture.pixel(x, y));
                toWorking += std::abs(red - working.FRed->GetPixel(x, y));
                toOriginal += std::abs(red - before.FRed->GetPixel(x, y));
                ++count;
            }
    ASSERT_GT(count, 0);
    EXPECT_LT(toWorking, toOriginal * 0.7);
}

// The automatic retouch ends where the automatic selection and the retouch step end one after the
// other: the same picture, selection, feather, history and canvas, though it neither feathers, paints
// nor records the selection on its way; also when it starts in the select mode, whose leaving feathers
// the selection on the way (a retouch of that feathered selection spreads onto the hair).
TEST_F(RetouchTest, AutomaticRetouchEndsAsSelectionThenRetouchStep)
{
    struct TEnd {
        std::vector<Byte> Working, Coverage;
        double Feather;
        int FeatherSlider, FeatherBox;
        QImage Canvas;
        QStringList History;
    };
    const auto end = [&] {
        QStringList history;
        for (int i = 0; i < Find<QListWidget>(*FForm, "lstHistory")->count(); ++i)
            history << Find<QListWidget>(*FForm, "lstHistory")->item(i)->text();
        const TKIVSelect& selection = *Document().GetSelection();
        const TChannel& coverage = *selection.FCoverage;
        return TEnd{
            LayerBytes(*Document().FWorking),
            std::vector<Byte>(coverage.FPixels.Data(), coverage.FPixels.Data() + coverage.FPixels.Count()),
            selection.FFeatherRadius,
            Find<QSlider>(*FForm, "trbFeather")->value(),
            Find<TNumEdit>(*FForm, "edtFeather")->IntValue(),
            Find<TCanvas>(*FForm, "Image1")->Picture().copy(),
            history};
    };
    FForm->Action("ActAutoSelect")->trigger();
    FForm->Action("ActRetouch")->trigger();
    ASSERT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
    ASSERT_EQ(FForm->FStep, wsRetouch);
    const TEnd stepByStep = end();
    ASSERT_GT(stepByStep.Feather, 0);

    for (const bool selecting : {false, true}) {
        SCOPED_TRACE(selecting ? "from the select mode" : "from the brush");
        Open();
        ASSERT_EQ(FForm->FStep, wsLoaded);
        if (selecting)
            FForm->Action("actSelect")->trigger();
        ASSERT_EQ(FForm->FSelectMode, selecting);
        FForm->Action("actAutoRetouch")->trigger();
        ASSERT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
        ASSERT_EQ(FForm->FStep, wsRetouch);
        const TEnd automatic = end();
        EXPECT_TRUE(automatic.Working == stepByStep.Working);
        EXPECT_TRUE(automatic.Coverage == stepByStep.Coverage);
        EXPECT_EQ(automatic.Feather, stepByStep.Feather);
        EXPECT_EQ(automatic.FeatherSlider, stepByStep.FeatherSlider);
        EXPECT_EQ(automatic.FeatherBox, stepByStep.FeatherBox);
        EXPECT_TRUE(automatic.Canvas == stepByStep.Canvas);
        EXPECT_EQ(automatic.History, stepByStep.History);
    }
}

// Whatever the program-wide generator holds before (a clock seed, other sampling filters), the same
// document retouched with the same settings gives the same bytes.
TEST_F(RetouchTest, TheSameRetouchOfTheSameDocumentGivesTheSameBytes)
{
    std::vector<std::vector<Byte>> runs;
    for (uint64_t seed : {1u, 987654321u}) {
        Open();
        RandomSeed(seed);
        FForm->Action("actAutoRetouch")->trigger();
        ASSERT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
        ASSERT_EQ(FForm->FStep, wsRetouch);
        runs.push_back(LayerBytes(*Document().FWorking));
        EXPECT_FALSE(runs.back() == LayerBytes(*Document().FOriginal)) << "the retouch changed the skin";
    }
    EXPECT_TRUE(runs[0] == runs[1]);
}

TEST_F(RetouchTest, LiveControlsOfTheBlendChangeTheResultAndSettingThemBackRestoresIt)
{
    FForm->Action("actAutoRetouch")->trigger();
    ASSERT_EQ(FForm->FStep, wsRetouch);
    ASSERT_TRUE(Find<QCheckBox>(*FForm, "chkHighContrast")->isChecked());
    const std::vector<Byte> start = LayerBytes(*Document().FWorking);

    Find<QCheckBox>(*FForm, "chkHighContrast")->click();
    const std::vector<Byte> flat = LayerBytes(*Document().FWorking);
    EXPECT_TRUE(flat != start);
    EXPECT_FALSE(Find<QSlider>(*FForm, "trbContrastOpacity")->isVisible());
    Find<QCheckBox>(*FForm, "chkHighContrast")->click();
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == start);

    Find<QSlider>(*FForm, "trbContrastOpacity")->setValue(200);
    EXPECT_TRUE(LayerBytes(*Document().FWorking) != start);
    EXPECT_EQ(Find<TNumEdit>(*FForm, "edtContrastOpacity")->IntValue(), 200 * 100 / 255);
    Find<QSlider>(*FForm, "trbContrastOpacity")->setValue(76);
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == start);

    Find<QCheckBox>(*FForm, "chkHighlightClip")->click();
    EXPECT_TRUE(LayerBytes(*Document().FWorking) != start);
    Find<QCheckBox>(*FForm, "chkHighlightClip")->click();
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == start);

    // An opacity beyond the slider's range is refused and the edit shows the slider again.
    Find<TNumEdit>(*FForm, "edtContrastOpacity")->SetValue(150);
    FForm->Retouch().edtContrastOpacityExit();
    EXPECT_EQ(Find<QSlider>(*FForm, "trbContrastOpacity")->value(), 76);
    EXPECT_EQ(Find<TNumEdit>(*FForm, "edtContrastOpacity")->IntValue(), 76 * 100 / 255);
    // A percent in range is its truncated level; typed retouch values beyond their sliders are held to
    // them, and the edit shows where the slider went.
    struct TRow {
        TNumEdit* Edit;
        std::function<void()> Exit;
        const char* Typed;
        QSlider* Slider;
        int Position;
        const char* Shown;
    };
    const TRow rows[] = {
        {Find<TNumEdit>(*FForm, "edtContrastOpacity"), [&] { FForm->Retouch().edtContrastOpacityExit(); },
         "40", Find<QSlider>(*FForm, "trbContrastOpacity"), 102, "40"},
        {Find<TNumEdit>(*FForm, "edtMedPiw"), [&] { FForm->Retouch().edtMedPiwExit(); }, "9",
         Find<QSlider>(*FForm, "trbMedPiw"), 80, "8.0"},
        {Find<TNumEdit>(*FForm, "edtMedPiw"), [&] { FForm->Retouch().edtMedPiwExit(); }, "0.3",
         Find<QSlider>(*FForm, "trbMedPiw"), 5, "0.5"},
        {Find<TNumEdit>(*FForm, "edtBlur"), [&] { FForm->Retouch().edtBlurExit(); }, "99",
         Find<QSlider>(*FForm, "trbBlur"), 30, "30"},
        {Find<TNumEdit>(*FForm, "edtBlur"), [&] { FForm->Retouch().edtBlurExit(); }, "1",
         Find<QSlider>(*FForm, "trbBlur"), 5, "5"},
        {Find<TNumEdit>(*FForm, "edtFeather"), [&] { FForm->edtFeatherExit(); }, "900",
         Find<QSlider>(*FForm, "trbFeather"), 254, "254"},
    };
    for (const TRow& row : rows) {
        row.Edit->setText(row.Typed);
        row.Exit();
        EXPECT_EQ(row.Slider->value(), row.Position)
            << row.Edit->objectName().toStdString() << " " << row.Typed;
        EXPECT_EQ(row.Edit->Value(), QString(row.Shown).toDouble()) << row.Typed;
    }
    // The retouch sliders go where they are pressed rather than a page at a time.
    for (QSlider* slider :
         {Find<QSlider>(*FForm, "trbMedPiw"), Find<QSlider>(*FForm, "trbBlur"),
          Find<QSlider>(*FForm, "trbFeather"), Find<QSlider>(*FForm, "trbContrastOpacity")}) {
        slider->setValue(slider->minimum());
        const QPoint at(slider->width() - 11, slider->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, slider->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, slider->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &release);
        EXPECT_EQ(slider->value(), slider->maximum()) << slider->objectName().toStdString();
    }
}

double MeanByteDifference(const std::vector<Byte>& A, const std::vector<Byte>& B)
{
    double sum = 0;
    for (size_t i = 0; i < A.size(); ++i)
        sum += std::abs(int(A[i]) - int(B[i]));
    return A.empty() ? 0 : sum / double(A.size());
}

TEST_F(RetouchTest, EachStepOneControlChangesTheRetouchAndBackToStepOneRestoresThePicture)
{
    FForm->Action("ActAutoSelect")->trigger();
    ASSERT_GT(FForm->Retouch().FaceSize(), 0);
    const std::vector<Byte> original = LayerBytes(*Document().FWorking);
    const auto retouched = [&] {
        FForm->Action("ActRetouch")->trigger();
        EXPECT_EQ(FForm->FStep, wsRetouch);
        const std::vector<Byte> result = LayerBytes(*Document().FWorking);
        FForm->Action("actBackToStep1")->trigger();
        EXPECT_EQ(FForm->FStep, wsLoaded);
        EXPECT_TRUE(LayerBytes(*Document().FWorking) == original);
        return result;
    };
    const std::vector<Byte> standard = retouched();
    EXPECT_GT(MeanByteDifference(standard, original), 0.05);
    // The edge-preserving blur samples its window at random: two runs differ by a little noise only.
    const double noise = MeanByteDifference(retouched(), standard);

    struct TRow {
        const char* Control;
        std::function<void()> Change, Restore;
    };
    const TRow rows[] = {
        {"trbMedPiw",
         [&] {
             Find<QSlider>(*FForm, "trbMedPiw")->setValue(Find<QSlider>(*FForm, "trbMedPiw")->value() + 10);
         },
         [&] {
             Find<QSlider>(*FForm, "trbMedPiw")->setValue(Find<QSlider>(*FForm, "trbMedPiw")->value() - 10);
         }},
        {"trbBlur", [&] { Find<QSlider>(*FForm, "trbBlur")->setValue(30); },
         [&] { Find<QSlider>(*FForm, "trbBlur")->setValue(15); }},
        {"RbtnHardLight", [&] { Find<QRadioButton>(*FForm, "RbtnHardLight")->setChecked(true); },
         [&] { Find<QRadioButton>(*FForm, "RbtnMediumLight")->setChecked(true); }},
        {"rbtnSmooth", [&] { Find<QRadioButton>(*FForm, "rbtnSmooth")->setChecked(true); },
         [&] { Find<QRadioButton>(*FForm, "rbtnNatural")->setChecked(true); }},
        {"rbtnTexture", [&] { Find<QRadioButton>(*FForm, "rbtnTexture")->setChecked(true); },
         [&] { Find<QRadioButton>(*FForm, "rbtnNatural")->setChecked(true); }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Control);
        row.Change();
        EXPECT_GT(MeanByteDifference(retouched(), standard), 1.5 * noise);
        row.Restore();
    }
}

// The selection shown at step 1 is feathered already; the retouch is built under that same selection,
// not under it feathered a second time, which spread the smoothing a feather's width onto the hair and
// the collar beside the skin. Going back and retouching again feathers from the same hard mask.
TEST_F(RetouchTest, TheRetouchActsUnderTheSelectionAsShownFeatheredOnce)
{
    FForm->Action("ActAutoSelect")->trigger();
    ASSERT_GT(FForm->Retouch().FaceSize(), 0);
    for (int feather : {6, 15}) {
        SCOPED_TRACE(feather);
        Find<TNumEdit>(*FForm, "edtFeather")->SetValue(feather);
        FForm->edtFeatherExit();
        const TKIVSelect& selection = *Document().GetSelection();
        TKIVSelect shown(selection.FWidth, selection.FHeight, true);
        shown.CopyFrom(selection);
        shown.Feather(feather);
        for (int pass = 0; pass < 2; ++pass) {
            FForm->Action("ActRetouch")->trigger();
            ASSERT_EQ(FForm->FStep, wsRetouch);
            const TChannel &got = *Document().GetSelection()->FCoverage, &want = *shown.FCoverage;
            int worst = 0;
            int64_t soft = 0;
            for (int32_t y = 0; y < got.FHeight; ++y)
                for (int32_t x = 0; x < got.FWidth; ++x) {
                    worst = std::max(worst, std::abs(int(got.GetPixel(x, y)) - int(want.GetPixel(x, y))));
                    soft += want.GetPixel(x, y) > 0 && want.GetPixel(x, y) < 255;
                }
            EXPECT_GT(soft, 1000) << "the feather softens the border";
            // Above a radius of 9 both feathers blur a reduced copy, each resampling in its own way.
            EXPECT_LE(worst, feather > 9 ? 8 : 0);
            FForm->Action("actBackToStep1")->trigger();
            ASSERT_EQ(FForm->FStep, wsLoaded);
        }
    }
}

// Counts the main window's changes between taking input and not, and notes whether each one came with
// the busy cursor up.
class TEnabledChanges : public QObject
{
  public:
    explicit TEnabledChanges(QWidget* Window) : FWindow(Window) { Window->installEventFilter(this); }
    int Changes = 0;
    bool BusyWhileDisabled = true;
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched == FWindow && Event->type() == QEvent::EnabledChange) {
            ++Changes;
            const QCursor* cursor = QApplication::overrideCursor();
            if (!FWindow->isEnabled() && !(cursor && cursor->shape() == Qt::WaitCursor))
                BusyWhileDisabled = false;
            if (!FWindow->isEnabled() && OnDisabled)
                OnDisabled();
        }
        return false;
    }
    std::function<void()> OnDisabled;

  private:
    QWidget* FWindow;
};

// One Automatic Face Retouch is one busy spell: the window stops taking input once, under the busy
// cursor, from the face detection to the built layers, and takes it again at the end, at both window
// sizes; without a face the message comes once the window takes input again.
TEST_F(RetouchTest, AnAutomaticRetouchTakesTheWindowOnceUnderTheBusyCursor)
{
    const QByteArray folder = qgetenv("VISTREL_RENDER_DIR");
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        FForm = std::make_unique<TForm1>();
        ShowAt(size.width(), size.height());
        Open();
        TEnabledChanges changes(FForm.get());
        changes.OnDisabled = [&] {
            if (!folder.isEmpty())
                FForm->grab().save(QString("%1/auto_retouch_busy_%2.png").arg(folder).arg(size.width()));
        };
        FForm->Action("actAutoRetouch")->trigger();
        ASSERT_EQ(FForm->FStep, wsRetouch);
        EXPECT_EQ(changes.Changes, 2) << "the window was taken and given back more than once";
        EXPECT_TRUE(changes.BusyWhileDisabled);
        EXPECT_TRUE(FForm->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(FMessages.empty());
        if (!folder.isEmpty()) {
            QApplication::processEvents();
            FForm->grab().save(QString("%1/auto_retouch_done_%2.png").arg(folder).arg(size.width()));
        }
    }

    FForm = std::make_unique<TForm1>();
    ShowAt(1366, 768);
    const QImage gradient = FacelessGradient();
    ASSERT_TRUE(FForm->LoadImageFile("gradient.png", &gradient, 72));
    TEnabledChanges changes(FForm.get());
    bool tookInputAtTheMessage = false;
    SetMessageBoxFunction([&](QWidget*, TMessageKind, const QString& Text) {
        FMessages.push_back(Text);
        tookInputAtTheMessage = FForm->isEnabled();
        return FAnswer;
    });
    FForm->Action("actAutoRetouch")->trigger();
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(tookInputAtTheMessage);
    EXPECT_EQ(changes.Changes, 2);
    EXPECT_EQ(FForm->FStep, wsLoaded);
}

TEST_F(RetouchTest, StepsMoveAsTheWorkflowSays)
{
    const std::vector<Byte> original = LayerBytes(*Document().FWorking);
    // Nothing selected: straight to the finishing step, and back.
    FForm->Action("ActRetouch")->trigger();
    EXPECT_EQ(FForm->FStep, wsFinal);
    EXPECT_EQ(Find<QPushButton>(*FForm, "btnBackToStep1")->text(), "Back to step 1");
    FForm->Action("actBackToStep1")->trigger();
    EXPECT_EQ(FForm->FStep, wsLoaded);
    EXPECT_EQ(Document().GetEditMode(), emNormal);
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == original);

    FForm->Action("actAutoRetouch")->trigger();
    ASSERT_EQ(FForm->FStep, wsRetouch);
    Find<QPushButton>(*FForm, "btnstep")->click();
    EXPECT_EQ(FForm->FStep, wsFinal);
    EXPECT_EQ(Find<QPushButton>(*FForm, "btnBackToStep1")->text(), "Back to step 2");
    Find<QPushButton>(*FForm, "btnBackToStep1")->click();
    EXPECT_EQ(FForm->FStep, wsRetouch);
    EXPECT_EQ(Document().GetEditMode(), emRetouch);
    EXPECT_TRUE(LayerBytes(*Document().FWorking) != original);

    // Repeat: the retouched picture becomes the one to retouch again.
    const std::vector<Byte> again = LayerBytes(*Document().FWorking);
    Find<QPushButton>(*FForm, "btnRepeatFilter")->click();
    EXPECT_EQ(FForm->FStep, wsLoaded);
    EXPECT_TRUE(LayerBytes(*Document().FOriginal) == again);
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == again);
}

TEST_F(RetouchTest, TheHistoryListShowsTheDocumentsStepsThroughEveryMoveOfTheWorkflow)
{
    const auto expectListFollows = [&](const char* After) {
        SCOPED_TRACE(After);
        const QListWidget& shown = *Find<QListWidget>(*FForm, "lstHistory");
        if (!FForm->FDocument) {
            EXPECT_EQ(shown.count(), 0);
            return;
        }
        const THistoryList list = Document().History.List();
        ASSERT_EQ(shown.count(), int(list.Captions.size()));
        for (size_t i = 0; i < list.Captions.size(); ++i)
            EXPECT_EQ(shown.item(int(i))->text(), TForm1::HistoryCaption(list.Captions[i]));
        EXPECT_EQ(shown.currentRow(), list.Selected);
    };
    const std::pair<const char*, std::function<void()>> moves[] = {
        {"select all", [&] { FForm->Action("actSelectAll")->trigger(); }},
        {"auto level", [&] { FForm->Action("actAutoLevel")->trigger(); }},
        {"undo", [&] { Find<QPushButton>(*FForm, "btnUndo")->click(); }},
        {"automatic selection", [&] { FForm->Action("ActAutoSelect")->trigger(); }},
        {"retouch", [&] { FForm->Action("ActRetouch")->trigger(); }},
        {"on to the finish", [&] { Find<QPushButton>(*FForm, "btnstep")->click(); }},
        {"back", [&] { Find<QPushButton>(*FForm, "btnBackToStep1")->click(); }},
        {"repeat", [&] { Find<QPushButton>(*FForm, "btnRepeatFilter")->click(); }},
        {"automatic retouch", [&] { FForm->Action("actAutoRetouch")->trigger(); }},
        {"back again", [&] { FForm->Action("actBackToStep1")->trigger(); }},
        {"close",
         [&] {
             FAnswer = TMessageAnswer::No;
             FForm->Action("actClose")->trigger();
         }},
    };
    for (const auto& [name, move] : moves) {
        move();
        expectListFollows(name);
    }
    for (const QString& message : FMessages)
        EXPECT_EQ(message, "Save changes before closing?");
}

// Going back a step rebuilds the working picture and clears the history. With steps of the stage to lose
// it asks first: No leaves the step, the picture and the history as they were, Yes goes back as before.
// With none, it goes back unasked.
TEST_F(RetouchTest, BackAStepAsksFirstWhenTheStageHasStepsToLose)
{
    QWidget* canvas = Find<TCanvas>(*FForm, "Image1");
    QPushButton* back = Button("btnBackToStep1");
    // The picture of step 2 as the finishing step found it; the retouch samples at random, so each run
    // gives its own.
    std::vector<Byte> retouched;
    const auto retouch = [&] {
        FForm->Action("actAutoRetouch")->trigger();
        ASSERT_EQ(FForm->FStep, wsRetouch);
        retouched = LayerBytes(*Document().FWorking);
    };
    const auto brush = [&] {
        FForm->Action("actBrush")->trigger();
        testsupport::Drag(canvas, {CanvasAt(230, 250), CanvasAt(260, 250), CanvasAt(290, 255)});
    };
    const auto autoLevels = [&] { FForm->Action("actAutoLevel")->trigger(); };
    struct TRow {
        const char* Name;
        std::function<void()> Reach, Work;
        TWorkflowStep To;
    };
    // In this order, each from step 1: the first while nothing is selected, so that the retouch goes
    // straight to the finishing step.
    const TRow rows[] = {
        {"step 3 from step 1, auto levels", [&] { FForm->Action("ActRetouch")->trigger(); }, autoLevels,
         wsLoaded},
        {"step 2, a brush stroke", retouch, brush, wsLoaded},
        {"step 3 from step 2, auto levels",
         [&] {
             retouch();
             Find<QPushButton>(*FForm, "btnstep")->click();
         },
         autoLevels, wsRetouch},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        while (FForm->FStep > wsLoaded)
            testsupport::Click(back, back->rect().center());
        row.Reach();
        const TWorkflowStep from = FForm->FStep;
        FMessages.clear();
        testsupport::Click(back, back->rect().center());
        EXPECT_TRUE(FMessages.empty()) << "nothing to lose, nothing asked";
        ASSERT_EQ(FForm->FStep, row.To);

        row.Reach();
        ASSERT_EQ(FForm->FStep, from);
        row.Work();
        const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
        ASSERT_GT(lines, 1) << "the work made no step";
        const std::vector<Byte> worked = LayerBytes(*Document().FWorking);
        const QString question =
            QString("Discard all changes of this step and go back to step %1?").arg(int(row.To));
        FAnswer = TMessageAnswer::No;
        FMessages.clear();
        testsupport::Click(back, back->rect().center());
        ASSERT_EQ(FMessages.size(), 1u);
        EXPECT_EQ(FMessages[0], question);
        EXPECT_EQ(FForm->FStep, from) << "No goes nowhere";
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines) << "No keeps the history";
        EXPECT_TRUE(LayerBytes(*Document().FWorking) == worked) << "No keeps the picture";

        FAnswer = TMessageAnswer::Yes;
        FMessages.clear();
        testsupport::Click(back, back->rect().center());
        ASSERT_EQ(FMessages.size(), 1u);
        EXPECT_EQ(FForm->FStep, row.To);
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 1);
        EXPECT_TRUE(LayerBytes(*Document().FWorking) ==
                    (row.To == wsRetouch ? retouched : LayerBytes(*Document().FOriginal)))
            << "Yes rebuilds the picture of the step it goes back to";
    }
}

TEST_F(RetouchTest, AutomaticParametersFromTheSelectionFollowTheFaceFormulasAndNeedASelection)
{
    // No selection: nothing to measure, and the controls stay.
    const int grain = Find<QSlider>(*FForm, "trbMedPiw")->value();
    Button("btnAutoParam")->click();
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(Find<QSlider>(*FForm, "trbMedPiw")->value(), grain);
    EXPECT_EQ(FForm->Retouch().FaceSize(), -1);

    // A 300 x 510 selection has the area of a 300-pixel face's box, 153000.
    TKIVSelect& selection = *Document().GetSelection();
    selection.Clear();
    for (int32_t y = 40; y < 550; ++y)
        for (int32_t x = 100; x < 400; ++x)
            selection.FCoverage->SetPixel(x, y, 255);
    selection.FActive = true;
    selection.MaskFromChannel(*selection.FCoverage, 127);
    struct TRow {
        const char* Button;
        int Feather, Slider;
    };
    for (const TRow& row : {TRow{"btnAutoParam", 4, 14}, TRow{"btnAutoSmall", 4, 22}}) {
        Button(row.Button)->click();
        EXPECT_EQ(FForm->Retouch().FaceSize(), 300) << row.Button;
        EXPECT_EQ(Find<TNumEdit>(*FForm, "edtFeather")->IntValue(), row.Feather) << row.Button;
        EXPECT_EQ(Find<QSlider>(*FForm, "trbMedPiw")->value(), row.Slider) << row.Button;
        EXPECT_DOUBLE_EQ(Find<TNumEdit>(*FForm, "edtMedPiw")->Value(), row.Slider / 10.0) << row.Button;
    }
    EXPECT_FALSE(Find<QCheckBox>(*FForm, "chkHighContrast")->isChecked())
        << "the medium-skin set leaves sharpness off";
}

TEST_F(RetouchTest, ThePreviewBoxShowsTheRetouchOfThePickedPlaceAndTouchesNothing)
{
    FForm->Action("ActAutoSelect")->trigger();
    const int32_t face = Document().Face.FFaceSize;
    ASSERT_GT(face, 0);
    const std::vector<Byte> working = LayerBytes(*Document().FWorking);
    const int history = Find<QListWidget>(*FForm, "lstHistory")->count();
    QToolButton* pick = FForm->ToolButton("btnPreviewPick");
    ASSERT_TRUE(pick->isVisible());
    pick->click();
    EXPECT_EQ(FForm->Tool(), tcPreviewPick);
    // A click on the cheek: the box first shows the document there, then the retouch of it.
    const int32_t x = Document().Face.FFaceCenterX, y = Document().Face.FFaceCenterY + face / 5;
    const QPoint at(FForm->ViewOrigin().X + x * FForm->Zoom() / 100,
                    FForm->ViewOrigin().Y + y * FForm->Zoom() / 100);
    FForm->Image1MouseDown(Qt::LeftButton, at);
    const QImage plain = FForm->findChild<QLabel*>("imgPreview")->pixmap().toImage();
    FForm->Image1MouseUp(Qt::LeftButton, at);
    ASSERT_TRUE(FForm->findChild<QLabel*>("imgPreview")->isVisible());
    const QImage retouched = FForm->findChild<QLabel*>("imgPreview")->pixmap().toImage();
    EXPECT_NE(plain, retouched);
    // A control the retouch reads changes the box at once.
    Find<QSlider>(*FForm, "trbBlur")->setValue(30);
    EXPECT_NE(FForm->findChild<QLabel*>("imgPreview")->pixmap().toImage(), retouched);
    EXPECT_TRUE(LayerBytes(*Document().FWorking) == working);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), history);

    // Without a selection the box shows the picture as it is, and nothing fails.
    FForm->Action("actDeselect")->trigger();
    Button("Button2")->click();
    EXPECT_TRUE(FMessages.empty());
    EXPECT_EQ(FForm->findChild<QLabel*>("imgPreview")->pixmap().toImage(), plain);
}

class RetouchWithoutFaceTest : public MainWindowFixture
{
  protected:
    void TearDown() override
    {
        SetFaceDetector({});
        MainWindowFixture::TearDown();
    }
    // A detector that reports one face, in Box.
    static void ReportFace(const QRect& Box)
    {
        SetFaceDetector(
            [Box](int32_t, int32_t, int32_t, const Byte*, const char*, int32_t* Faces, int32_t Capacity) {
                const int32_t box[] = {Box.left(), Box.right() + 1, Box.top(), Box.bottom() + 1};
                std::copy(box, box + std::min(Capacity, 4), Faces);
                return 1;
            });
    }
    // Loads Picture into the shown window, clicks the toolbar's Automatic Face Retouch and returns what the
    // window said, which must be one message; the picture and the step must stay as they were.
    QString SaidByAutoRetouch(const QImage& Picture)
    {
        auto* toolbar = FForm->findChild<QToolBar*>("RzToolbar1");
        EXPECT_NE(toolbar, nullptr);
        QWidget* button = toolbar ? toolbar->widgetForAction(FForm->Action("actAutoRetouch")) : nullptr;
        EXPECT_NE(button, nullptr);
        EXPECT_TRUE(FForm->LoadImageFile("face.png", &Picture, 72));
        if (!button)
            return {};
        const std::vector<Byte> original = LayerBytes(*FForm->FDocument->FWorking);
        testsupport::Activate(FForm.get());
        FMessages.clear();
        testsupport::Click(button, button->rect().center());
        EXPECT_EQ(FMessages.size(), 1u);
        EXPECT_EQ(FForm->FStep, wsLoaded);
        EXPECT_TRUE(LayerBytes(*FForm->FDocument->FWorking) == original);
        return FMessages.empty() ? QString() : FMessages[0];
    }
};

TEST_F(RetouchWithoutFaceTest, APictureWithoutAFaceSaysSoAndStaysInStepOne)
{
    ShowAt(1366, 768);
    const QImage gradient = FacelessGradient();
    ASSERT_TRUE(FForm->LoadImageFile("gradient.png", &gradient, 72));
    const std::vector<Byte> original = LayerBytes(*FForm->FDocument->FWorking);
    for (const char* action : {"actAutoRetouch", "ActAutoSelect"}) {
        SCOPED_TRACE(action);
        FMessages.clear();
        FForm->Action(action)->trigger();
        ASSERT_EQ(FMessages.size(), 1u);
        EXPECT_TRUE(FMessages[0].startsWith("No face was found")) << FMessages[0].toStdString();
        EXPECT_EQ(FForm->FStep, wsLoaded);
        EXPECT_EQ(FForm->Retouch().FaceSize(), -1);
        EXPECT_TRUE(LayerBytes(*FForm->FDocument->FWorking) == original);
        EXPECT_FALSE(FForm->FDocument->IsHistoryPending());
        EXPECT_TRUE(FForm->Action("actAutoRetouch")->isEnabled());
        EXPECT_TRUE(FForm->Action("ActRetouch")->isEnabled());
    }
    // The detection is one step, which undo takes back.
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 3);
    Find<QPushButton>(*FForm, "btnUndo")->click();
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->currentRow(), 1);

    // A cascade that cannot be read is named.
    SetFaceDetector([](int32_t W, int32_t H, int32_t Bits, const Byte* Buffer, const char*, int32_t* Faces,
                       int32_t Capacity) {
        return detectface(W, H, Bits, Buffer, "/nonexistent/haarcascade_frontalface_alt.xml", Faces,
                          Capacity);
    });
    FMessages.clear();
    FForm->Action("actAutoRetouch")->trigger();
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains("/nonexistent/haarcascade_frontalface_alt.xml"))
        << FMessages[0].toStdString();
    EXPECT_EQ(FForm->FStep, wsLoaded);
}

// A grey photograph of a face ringed by rough dark hair, with two dark eyes where the box below has them.
// Its skin is smooth only across its eyes' row and mottled below and above it, so light finds the face but
// cannot tell its skin apart; or, RoughAllOver, so coarsely mottled all over that even averaged over a
// few pixels it stays far rougher than a grainy print's skin.
QImage GreyFaceWithoutEvenSkin(bool RoughAllOver)
{
    const QRect face(75, 70, 70, 80), smooth(80, 95, 60, 24);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> grain(-3, 3), mottle(-15, 15), coarse(-90, 90), hair(20, 120);
    QImage picture(240, 260, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int v = !face.contains(x, y)    ? hair(rng)
                          : RoughAllOver          ? 150 + coarse(rng)
                          : smooth.contains(x, y) ? 150 + grain(rng)
                                                  : 150 + mottle(rng);
            picture.setPixel(x, y, qRgb(v, v, v));
        }
    for (const int left : {85, 123})
        for (int y = 95; y < 101; ++y)
            for (int x = left; x < left + 12; ++x)
                picture.setPixel(x, y, qRgb(0, 0, 0));
    return picture;
}

// Where a face is found but its skin cannot be told apart, the window says so, and why (how much of the
// face passed as skin, or that its middle is too rough for skin), instead of saying that there was no
// face; the picture stays as it was, in step one.
TEST_F(RetouchWithoutFaceTest, AFaceWhoseSkinCannotBeToldIsSaidToBeFound)
{
    ReportFace({60, 60, 100, 100});
    ShowAt(1366, 768);
    for (const bool rough : {false, true}) {
        SCOPED_TRACE(rough ? "rough all over" : "mottled around its eyes");
        const QString said = SaidByAutoRetouch(GreyFaceWithoutEvenSkin(rough));
        EXPECT_TRUE(said.startsWith("A face was found in this picture, but its skin could not be told apart"))
            << said.toStdString();
        const int32_t share = FForm->FDocument->Face.FUnselectableSkinShare;
        if (rough) {
            EXPECT_EQ(share, -1);
            EXPECT_TRUE(said.contains("the middle of the face is rougher than skin")) << said.toStdString();
        } else {
            EXPECT_GT(share, 0);
            EXPECT_TRUE(said.contains(QString("only %1 % of the face").arg(share))) << said.toStdString();
        }
    }
}

// A face in a grey picture too small for light to tell its skin, as a group's faces of 40-50 pixels are, is
// not said to be missing either: the window says that no face there is large enough for its skin to be told
// without colour, and the picture stays as it was.
TEST_F(RetouchWithoutFaceTest, AGreyFaceTooSmallForItsSkinToBeToldIsSaidToBe)
{
    ReportFace({60, 60, 40, 40});
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> grain(-3, 3);
    QImage picture(240, 260, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int v = 150 + grain(rng);
            picture.setPixel(x, y, qRgb(v, v, v));
        }
    // Its eyes, where a face in the box has them.
    for (const int left : {70, 85})
        for (int y = 74; y < 77; ++y)
            for (int x = left; x < left + 5; ++x)
                picture.setPixel(x, y, qRgb(0, 0, 0));
    ShowAt(1366, 768);
    const QString said = SaidByAutoRetouch(picture);
    EXPECT_TRUE(said.startsWith(
        "No face in this picture is large enough for its skin to be told apart without colour"))
        << said.toStdString();
}

// The selection's step holds the selection from before the search, which leaves it alone until it knows
// whether a face was found: undo after a search that found nothing brings back what was selected by hand.
TEST_F(RetouchWithoutFaceTest, UndoAfterAFacelessSearchBringsBackTheSelectionMadeByHand)
{
    ShowAt(1366, 768);
    const QImage gradient = FacelessGradient();
    ASSERT_TRUE(FForm->LoadImageFile("gradient.png", &gradient, 72));
    TMyFilter& doc = *FForm->FDocument;
    const auto selectionBytes = [&] {
        const TKIVSelect& selection = *doc.GetSelection();
        const TChannel& coverage = *selection.FCoverage;
        std::vector<Byte> bytes(coverage.FPixels.Data(), coverage.FPixels.Data() + coverage.FPixels.Count());
        for (int32_t y = 0; y < coverage.FHeight; ++y)
            for (int32_t x = 0; x < coverage.FWidth; ++x)
                bytes.push_back(selection.MaskAt(x, y));
        bytes.push_back(selection.FActive);
        return bytes;
    };
    for (const char* action : {"actAutoRetouch", "ActAutoSelect"}) {
        SCOPED_TRACE(action);
        FForm->Action("actSelect")->trigger();
        Stroke({{100, 150}, {200, 120}, {300, 150}});
        const std::vector<Byte> byHand = selectionBytes();
        ASSERT_FALSE(doc.GetSelectionMaskBounds().IsEmpty());

        FForm->Action(action)->trigger();
        EXPECT_TRUE(doc.GetSelectionMaskBounds().IsEmpty()) << "nothing was found, so nothing is selected";
        EXPECT_FALSE(doc.IsHistoryPending());
        Find<QPushButton>(*FForm, "btnUndo")->click();
        EXPECT_TRUE(selectionBytes() == byHand);
    }
}

} // namespace

// Whichever way the retouch stage is reached, the tool is the brush its pressed button shows, with the
// brush's size and opacity at hand; the finishing step likewise gives the history brush.
TEST_F(RetouchTest, TheToolFollowsThePressedButtonAfterEachWayIntoTheRetouchStage)
{
    const auto expectTool = [&](TToolCode Code, const char* Button, const char* Way) {
        SCOPED_TRACE(Way);
        EXPECT_EQ(FForm->Tool(), Code);
        EXPECT_TRUE(FForm->ToolButton(Button)->isChecked());
        EXPECT_TRUE(Find<QSlider>(*FForm, "trbBrushSize")->isEnabled());
        EXPECT_TRUE(Find<QSlider>(*FForm, "trbBrushOpacity")->isEnabled());
    };
    for (const char* way : {"actAutoRetouch", "ActRetouch"}) {
        // The hand or zoom may be the tool in use when the retouch starts.
        FForm->Action(way == std::string("ActRetouch") ? "actHand" : "actZoom")->trigger();
        if (way == std::string("ActRetouch"))
            FForm->Action("ActAutoSelect")->trigger();
        FForm->Action(way)->trigger();
        ASSERT_EQ(FForm->FStep, wsRetouch) << way;
        expectTool(tcBrush, "btnBrush", way);
        FForm->Action("actZoom")->trigger();
        Find<QPushButton>(*FForm, "btnstep")->click();
        ASSERT_EQ(FForm->FStep, wsFinal);
        expectTool(tcHistoryBrush, "btnHBrush", "to the finishing step");
        Find<QPushButton>(*FForm, "btnRepeatFilter")->click();
        ASSERT_EQ(FForm->FStep, wsLoaded);
    }
}
