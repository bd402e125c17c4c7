// Eyebrow and eyelash placement from the main window, headless on the portrait with the shipped
// template sets: the curves' layout, dragging with the live preview, apply, cancel and the question
// that any other command asks first.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "support/widgets/main_window_fixture.h"

#include "engine/core.h"
#include "files/StoredItems.h"
#include "image/common.h"
#include "platform/widgets/myshape.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <array>
#include <vector>

using testsupport::Find;

namespace
{

using TPlacementCurve = TEyebrowPlacement::TPlacementCurve;

// Concatenates the red, green and blue planes, each width × height bytes, in that order. The
// stray-pixel scan below indexes with the same layout: plane·w·h + y·w + x.
std::vector<Byte> LayerBytes(const TKIVLayer& Layer)
{
    std::vector<Byte> bytes;
    for (const TChannel* plane : {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()})
        bytes.insert(bytes.end(), plane->FPixels.Data(),
                     plane->FPixels.Data() + size_t(plane->FWidth) * size_t(plane->FHeight));
    return bytes;
}

// Drives eyebrow placement through the main window's own mouse and key handlers at 100 % zoom,
// comparing layer bytes with the picture as it was opened.
class EyebrowTest : public testsupport::TMainWindowTest
{
  protected:
    void TearDown() override
    {
        // Undoes the data folder that the missing-template test points at a temporary folder, so
        // later tests read the shipped templates again.
        SetProgramDataFolderForTests("");
        TMainWindowTest::TearDown();
    }
    // The window at 100 %, so that document and canvas pixels differ only by the view's origin.
    void OpenAtFullSize()
    {
        ShowAt(1366, 768);
        Open();
        FForm->SetZoom(100, 256, 300);
        // Taken after zooming and before any placement; Cancel, Escape and undo must all return
        // the layer to these bytes.
        FOriginal = LayerBytes(*FForm->FDocument->FWorking);
    }
    // Adds the view origin to a document point; with an origin of (30, 40), document point (100,
    // 200) becomes canvas point (130, 240).
    QPoint Canvas(TPoint P) const { return {P.X + FForm->ViewOrigin().X, P.Y + FForm->ViewOrigin().Y}; }
    void Click(TPoint P)
    {
        FForm->Image1MouseDown(Qt::LeftButton, Canvas(P));
        FForm->Image1MouseUp(Qt::LeftButton, Canvas(P));
    }
    // actAddEB, then the base line's two clicks.
    void Place(TPoint From, TPoint To)
    {
        // The action arms the eyebrow tool; the placement is shown only after the second click
        // fixes the base line.
        FForm->Action("actAddEB")->trigger();
        ASSERT_TRUE(FForm->Eyebrows().Active());
        ASSERT_EQ(FForm->Tool(), tcEyebrow);
        Click(From);
        Click(To);
        ASSERT_TRUE(FForm->Eyebrows().Shown());
    }
    std::vector<Byte> Working() const { return LayerBytes(*FForm->FDocument->FWorking); }
    int HistoryLines() const { return Find<QListWidget>(*FForm, "lstHistory")->count(); }
    QPushButton* Button(const char* Name) const { return FForm->findChild<QPushButton*>(Name); }
    QGroupBox* Group() const { return Find<QGroupBox>(*FForm, "grpEBAdding"); }
    template <class TControl> TControl* Control(const char* Name) const
    {
        return Find<TControl>(*FForm, Name);
    }
    TZvShape* Overlay() const { return Find<TZvShape>(*FForm, "ZvShape1"); }

    std::vector<Byte> FOriginal;
};

TEST_F(EyebrowTest, TheBaseLineLaysTheCurvesOutInEitherDirection)
{
    OpenAtFullSize();
    struct TRow {
        TPoint From, To;
    };
    // The second row clicks the same base line from right to left and expects identical curves, so
    // the layout does not depend on click order.
    for (const TRow row : {TRow{{100, 200}, {300, 200}}, TRow{{300, 200}, {100, 200}}}) {
        Place(row.From, row.To);
        const TPlacementCurve& l = FForm->Eyebrows().LeftCurve();
        const TPlacementCurve& r = FForm->Eyebrows().RightCurve();
        EXPECT_EQ(l.Kind, 0);
        // With a 200-pixel base from x 100 to 300, the left curve runs from 180 to 100 and the
        // right curve mirrors it from 220 to 300. The control points sit 20 pixels above and below
        // the base.
        EXPECT_EQ(l.P[0], (TPoint{180, 200}));
        EXPECT_EQ(l.P[1], (TPoint{120, 180}));
        EXPECT_EQ(l.P[2], (TPoint{100, 200}));
        EXPECT_EQ(l.P[3], (TPoint{120, 220}));
        EXPECT_EQ(r.P[0], (TPoint{220, 200}));
        EXPECT_EQ(r.P[1], (TPoint{280, 180}));
        EXPECT_EQ(r.P[2], (TPoint{300, 200}));
        EXPECT_EQ(r.P[3], (TPoint{280, 220}));
        // The overlay shows them where the canvas shows those document points.
        EXPECT_TRUE(Overlay()->isVisible());
        EXPECT_EQ(Overlay()->Shape(), stEyebrowcurve);
        EXPECT_EQ(Overlay()->geometry(), Find<TCanvas>(*FForm, "Image1")->geometry());
        // Only the first three points of each curve are compared with the overlay, each one
        // shifted by the view origin.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(Overlay()->FCurveA[i], (TPoint{Canvas(l.P[i]).x(), Canvas(l.P[i]).y()}));
            EXPECT_EQ(Overlay()->FCurveB[i], (TPoint{Canvas(r.P[i]).x(), Canvas(r.P[i]).y()}));
        }
        EXPECT_EQ(Control<QSlider>("trbLeftEB")->value(), 153);
        EXPECT_EQ(Control<QSlider>("trbRightEB")->value(), 153);
        EXPECT_TRUE(Group()->isVisible());
        EXPECT_FALSE(Find<QGroupBox>(*FForm, "grpBrushOption")->isVisible());
        // History is disabled while a placement is open, so undo cannot run underneath it.
        EXPECT_FALSE(Find<QGroupBox>(*FForm, "grpHistory")->isEnabled());
        // The preview is on the layer already, and only near the brows.
        EXPECT_NE(Working(), FOriginal);
        EXPECT_FALSE(FForm->Eyebrows().LeftRect().IsEmpty());
        EXPECT_FALSE(FForm->Eyebrows().RightRect().IsEmpty());
        // When that environment variable names a folder, a screenshot of the window is saved
        // there; the test does not depend on it.
        if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
            FForm->grab().save(QString("%1/eyebrow_placement.png").arg(folder));
        // Cancel restores the original bytes, ready for the second direction.
        Button("btnCancelEBAdding")->click();
        EXPECT_EQ(Working(), FOriginal);
    }
}

TEST_F(EyebrowTest, AnEyelashSetLaysTheCurvesOutAgainAndASetOfTheSameKindKeepsThem)
{
    OpenAtFullSize();
    Place({100, 250}, {300, 250});
    Control<QComboBox>("cmbEBselect")->setCurrentIndex(0);
    // The change handler is called directly after the index is set; index 0 is an eyelash set,
    // which switches the overlay to the eye shape.
    FForm->Eyebrows().cmbEBselectChange();
    EXPECT_EQ(FForm->Eyebrows().LeftCurve().Kind, 1);
    EXPECT_EQ(Overlay()->Shape(), stEyeShape);
    EXPECT_EQ(FForm->Eyebrows().LeftCurve().P[0], (TPoint{160, 250}));
    EXPECT_EQ(FForm->Eyebrows().LeftCurve().P[1], (TPoint{130, 230}));
    // The eyelash layout puts the lower points 24 pixels below the base at y 250, unlike the
    // eyebrow layout.
    EXPECT_EQ(FForm->Eyebrows().LeftCurve().P[3], (TPoint{130, 274}));
    EXPECT_EQ(FForm->Eyebrows().RightCurve().P[3], (TPoint{270, 274}));
    EXPECT_EQ(Control<QSlider>("trbLeftEB")->value(), 255);
    // Back to eyebrows, then another eyebrow set: the second change keeps curves and opacities.
    Control<QComboBox>("cmbEBselect")->setCurrentIndex(5);
    FForm->Eyebrows().cmbEBselectChange();
    Control<QSlider>("trbLeftEB")->setValue(90);
    const TPlacementCurve left = FForm->Eyebrows().LeftCurve();
    Control<QComboBox>("cmbEBselect")->setCurrentIndex(20);
    FForm->Eyebrows().cmbEBselectChange();
    EXPECT_EQ(FForm->Eyebrows().LeftCurve().P, left.P);
    EXPECT_EQ(Control<QSlider>("trbLeftEB")->value(), 90);
    // The right slider reads 90 too, because single opacity is on and the sliders follow each
    // other.
    EXPECT_EQ(Control<QSlider>("trbRightEB")->value(), 90);
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(EyebrowTest, DraggingAPointMovesItAndThePreviewFollowsLeavingNoTraceBehind)
{
    OpenAtFullSize();
    Place({100, 200}, {300, 200});
    const TPlacementCurve left = FForm->Eyebrows().LeftCurve();
    const TPoint start = FForm->Eyebrows().RightCurve().P[0];
    const std::vector<Byte> before = Working();
    FForm->Image1MouseDown(Qt::LeftButton, Canvas(start));
    // A press on the right curve's first point grabs just that point.
    EXPECT_EQ(FForm->Eyebrows().Drag(), TEyebrowPlacement::edRightP0);
    // Four moves of (5, 3) each add up to the expected (20, 12) offset.
    for (int step = 1; step <= 4; ++step)
        FForm->Image1MouseMove(Qt::LeftButton, Canvas({start.X + 5 * step, start.Y + 3 * step}));
    EXPECT_EQ(FForm->Eyebrows().RightCurve().P[0], (TPoint{start.X + 20, start.Y + 12}));
    EXPECT_EQ(FForm->Eyebrows().LeftCurve().P, left.P);
    // The preview followed the drag, and outside what the preview now covers the layer is the picture.
    const std::vector<Byte> dragged = Working();
    EXPECT_NE(dragged, before);
    TMyFilter& doc = *FForm->FDocument;
    const int32_t w = doc.GetWidth(), h = doc.GetHeight();
    const auto inside = [](const TRect& R, int32_t X, int32_t Y) {
        return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
    };
    size_t stray = 0;
    // Scans every document pixel outside both preview rectangles, which are half-open on the right
    // and bottom. Any byte there that differs from the original counts as stray.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (!inside(FForm->Eyebrows().LeftRect(), x, y) && !inside(FForm->Eyebrows().RightRect(), x, y))
                for (size_t plane = 0; plane < 3; ++plane) {
                    const size_t i = plane * size_t(w) * size_t(h) + size_t(y) * size_t(w) + size_t(x);
                    stray += dragged[i] != FOriginal[i];
                }
    EXPECT_EQ(stray, 0u);
    FForm->Image1MouseUp(Qt::LeftButton, Canvas({start.X + 20, start.Y + 12}));
    EXPECT_EQ(FForm->Eyebrows().Drag(), TEyebrowPlacement::edNone);
    EXPECT_FALSE(FForm->FTools->StrokeActive());
    // Releasing must not draw anything beyond what the last move's preview already put on the
    // layer.
    EXPECT_EQ(Working(), dragged) << "the release draws what the last move showed";
    // A drag of the whole left curve moves all its points.
    const QPoint inBox = Canvas({(left.P[0].X + left.P[2].X) / 2, (left.P[0].Y + left.P[1].Y) / 2});
    FForm->Image1MouseDown(Qt::LeftButton, inBox);
    ASSERT_EQ(FForm->Eyebrows().Drag(), TEyebrowPlacement::edLeftCurve);
    FForm->Image1MouseMove(Qt::LeftButton, inBox + QPoint(-7, 4));
    FForm->Image1MouseUp(Qt::LeftButton, inBox + QPoint(-7, 4));
    // All four points shift by the same (-7, 4).
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(FForm->Eyebrows().LeftCurve().P[i], (TPoint{left.P[i].X - 7, left.P[i].Y + 4}));
}

TEST_F(EyebrowTest, ApplyIsOneUndoStepThatUndoTakesBackByteForByte)
{
    OpenAtFullSize();
    const int lines = HistoryLines();
    Place({100, 200}, {300, 200});
    Button("btnApplyEBAdding")->click();
    EXPECT_FALSE(FForm->Eyebrows().Active());
    EXPECT_FALSE(Overlay()->isVisible());
    // Apply ends the tool as well: the tool returns to the hand and the brush options come back.
    EXPECT_EQ(FForm->Tool(), tcHand);
    EXPECT_TRUE(Find<QGroupBox>(*FForm, "grpBrushOption")->isVisible());
    EXPECT_EQ(HistoryLines(), lines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines)->text(), "Add Eyebrows or Eyelash");
    EXPECT_TRUE(FForm->FDocument->FModified) << "an applied placement is a change to be saved";
    EXPECT_NE(Working(), FOriginal);
    EXPECT_TRUE(FMessages.empty());
    // One step back in history must restore the original bytes exactly.
    FForm->MoveInHistory(-1);
    EXPECT_EQ(Working(), FOriginal);
}

TEST_F(EyebrowTest, CancelAndEscapeLeaveTheDocumentAsItWas)
{
    OpenAtFullSize();
    const int lines = HistoryLines();
    Place({100, 200}, {300, 200});
    Button("btnCancelEBAdding")->click();
    EXPECT_EQ(Working(), FOriginal);
    EXPECT_EQ(HistoryLines(), lines);
    EXPECT_FALSE(FForm->FDocument->FModified);
    EXPECT_FALSE(FForm->Eyebrows().Active());
    Place({120, 210}, {320, 190});
    // Escape is consumed and drops the placement without asking.
    EXPECT_TRUE(FForm->keyDownProcess(Qt::Key_Escape));
    EXPECT_FALSE(FForm->Eyebrows().Active());
    EXPECT_EQ(Working(), FOriginal);
    EXPECT_TRUE(FMessages.empty());
    // Enter applies without a question.
    Place({120, 210}, {320, 190});
    EXPECT_TRUE(FForm->keyDownProcess(Qt::Key_Return));
    EXPECT_EQ(HistoryLines(), lines + 1);
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(EyebrowTest, AnotherCommandAsksFirstAndCancelKeepsThePlacement)
{
    OpenAtFullSize();
    const int lines = HistoryLines();
    Place({100, 200}, {300, 200});
    const std::vector<Byte> preview = Working();
    // Cancel to the question leaves the placement, the tool and the preview on the layer
    // untouched.
    FAnswer = TMessageAnswer::Cancel;
    FForm->Action("actColorBrush")->trigger();
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages.back(), "Apply this change?");
    EXPECT_TRUE(FForm->Eyebrows().Shown());
    EXPECT_EQ(FForm->Tool(), tcEyebrow);
    EXPECT_EQ(Working(), preview);
    // Undo asks the same question, so the message count reaches 2 and the placement stays.
    FForm->MoveInHistory(-1);
    EXPECT_EQ(FMessages.size(), 2u);
    EXPECT_TRUE(FForm->Eyebrows().Shown()) << "undo waits for the placement";
    // No drops the placement and the tool changes.
    FAnswer = TMessageAnswer::No;
    FForm->Action("actColorBrush")->trigger();
    EXPECT_FALSE(FForm->Eyebrows().Active());
    EXPECT_EQ(FForm->Tool(), tcColorBrush);
    EXPECT_EQ(Working(), FOriginal);
    EXPECT_EQ(HistoryLines(), lines);
    // Yes applies it before the other command runs.
    Place({100, 200}, {300, 200});
    FAnswer = TMessageAnswer::Yes;
    // Yes applies the placement first, adding one history line, and then the brush command runs.
    FForm->Action("actHBrush")->trigger();
    EXPECT_FALSE(FForm->Eyebrows().Active());
    EXPECT_EQ(HistoryLines(), lines + 1);
    // Opening another picture asks too; Cancel keeps the document and its placement.
    Place({100, 200}, {300, 200});
    FAnswer = TMessageAnswer::Cancel;
    // Cancel makes AskToSaveChanges return false, so no other picture opens.
    EXPECT_FALSE(FForm->AskToSaveChanges());
    EXPECT_TRUE(FForm->Eyebrows().Shown());
}

TEST_F(EyebrowTest, ExportsSettleAnOpenPlacementFirst)
{
    OpenAtFullSize();
    Place({100, 200}, {300, 200});
    FAnswer = TMessageAnswer::Cancel;
    // Each export asks first; with Cancel, the placement is still shown afterwards.
    for (const char* name : {"actExportPsd", "actExportPE", "actExportZv"}) {
        FMessages.clear();
        FForm->Action(name)->trigger();
        ASSERT_EQ(FMessages.size(), 1u) << name;
        EXPECT_EQ(FMessages.back(), "Apply this change?") << name;
        EXPECT_TRUE(FForm->Eyebrows().Shown()) << name;
    }
}

TEST_F(EyebrowTest, AMissingTemplateFileIsNamedAndEndsThePlacement)
{
    QTemporaryDir data;
    const QString from = QString::fromStdString(AppFolder()) + "StoredImages/eyebrows/";
    const QString to = data.path() + "/StoredImages/eyebrows/";
    ASSERT_TRUE(QDir().mkpath(to));
    // Copies the shipped eyebrow templates into a temporary data folder, leaving out one file.
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (name != "n006LLeft.zvt") {
            ASSERT_TRUE(QFile::copy(from + name, to + name));
        }
    SetProgramDataFolderForTests(data.path().toStdString());
    OpenAtFullSize();
    // Index 1 is chosen before the tool is armed; the template set is read only when the base line
    // is complete.
    Control<QComboBox>("cmbEBselect")->setCurrentIndex(1);
    FForm->Action("actAddEB")->trigger();
    Click({100, 200});
    EXPECT_TRUE(FMessages.empty()) << "the set is read at the second click";
    Click({300, 200});
    EXPECT_FALSE(FForm->Eyebrows().Active());
    EXPECT_FALSE(Overlay()->isVisible());
    ASSERT_EQ(FMessages.size(), 1u);
    // The message names the files with the temporary folder's path, and the layer stays as it was
    // opened.
    EXPECT_EQ(FMessages[0],
              QString("Error: file- '%1n006ULeft.zvt' and '%1n006URight.zvt' are missing.").arg(to));
    EXPECT_EQ(Working(), FOriginal);
}

TEST_F(EyebrowTest, NoPlacementWhileAnotherStepIsPending)
{
    OpenAtFullSize();
    // Constructing the step leaves an undo step pending on the working layer, and the placement
    // refuses to start while it is open. Cancel then ends the step.
    TUndoStep edit(FForm->FDocument->History, lkWorking);
    FForm->Action("actAddEB")->trigger();
    EXPECT_FALSE(FForm->Eyebrows().Active());
    edit.Cancel();
}

TEST_F(EyebrowTest, OpacityControlsFollowEachOther)
{
    OpenAtFullSize();
    Place({100, 200}, {300, 200});
    // Single opacity is on when a placement starts, so moving one slider moves the other.
    ASSERT_TRUE(Control<QCheckBox>("chkSingleOpa")->isChecked());
    Control<QSlider>("trbLeftEB")->setValue(200);
    EXPECT_EQ(Control<QSlider>("trbRightEB")->value(), 200);
    Control<QCheckBox>("chkSingleOpa")->setChecked(false);
    // With single opacity off, the two sliders move independently.
    Control<QSlider>("trbLeftEB")->setValue(101);
    Control<QSlider>("trbRightEB")->setValue(102);
    EXPECT_EQ(Control<QSlider>("trbLeftEB")->value(), 101);
    Control<QCheckBox>("chkSingleOpa")->setChecked(true);
    // Turning it back on and calling the click handler copies the left value, 101, to the right
    // slider.
    FForm->Eyebrows().chkSingleOpaClick();
    EXPECT_EQ(Control<QSlider>("trbLeftEB")->value(), 101);
    EXPECT_EQ(Control<QSlider>("trbRightEB")->value(), 101);
    struct TRow {
        int Percent, Position;
    };
    // The edit's percentage maps onto the 0 to 255 slider: 100 gives 255 and 40 gives 40·255/100 =
    // 102.
    for (const TRow row : {TRow{100, 255}, TRow{40, 102}}) {
        Control<TNumEdit>("EdtLeftEB")->SetValue(row.Percent);
        FForm->Eyebrows().EdtLeftEBExit();
        EXPECT_EQ(Control<QSlider>("trbLeftEB")->value(), row.Position) << row.Percent;
    }
    // A lower opacity draws a fainter preview: the layer moves back toward the picture.
    const std::vector<Byte> strong = Working();
    // With single opacity on, 0 on the left sets both sides to 0, so the preview draws nothing and
    // the layer equals the original.
    Control<TNumEdit>("EdtLeftEB")->SetValue(0);
    FForm->Eyebrows().EdtLeftEBExit();
    EXPECT_EQ(Working(), FOriginal) << "both sides at opacity 0 draw nothing";
    EXPECT_NE(strong, FOriginal);
}

} // namespace

// Escape on the open template list only closes the list: the placement shown stays, as it does when
// another template is picked from it.
TEST_F(EyebrowTest, EscapeThatClosesTheTemplateListKeepsThePlacement)
{
    OpenAtFullSize();
    Place({120, 210}, {320, 190});
    FForm->activateWindow();
    QApplication::processEvents();
    QComboBox* list = Control<QComboBox>("cmbEBselect");
    list->setFocus();
    // Opening the popup makes it the active popup widget, which then receives the key events
    // directly.
    list->showPopup();
    QApplication::processEvents();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(FForm->Eyebrows().Shown());
    // The key goes to the popup's focused child when it has one, since that widget handles Escape.
    QWidget* target = popup->focusWidget() ? popup->focusWidget() : popup;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
    // Escape closed only the list; the placement is still active and no question was asked.
    EXPECT_TRUE(FForm->Eyebrows().Active());
    EXPECT_TRUE(FForm->Eyebrows().Shown());
    EXPECT_TRUE(FMessages.empty());
    // Escape on the window itself still drops the placement.
    EXPECT_TRUE(FForm->keyDownProcess(Qt::Key_Escape));
    EXPECT_FALSE(FForm->Eyebrows().Active());
    EXPECT_EQ(Working(), FOriginal);
}
