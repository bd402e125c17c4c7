// Change Clothing... through the main window, headless: a shipped jacket fitted on the portrait's
// bottom edge, strokes undone inside the editor, one "Add Clothing" step on OK that undoes exactly,
// the original bytes back on Cancel, and Change Background handing the jacket to the extraction.
#include "editors/FrmAddJacket.h"
#include "editors/frame/Levels.h"
#include "editors/frmXtract.h"
#include "files/LibraryDialogKit.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/ui_events.h"

#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

using testsupport::Find;

namespace
{

// Fixture that opens a portrait in a shown main window and records two baselines: its working
// bytes and its history length. The clothing editor's jacket chooser is pointed at a shipped suit,
// so every run of the editor gets that jacket.
class JacketLaunch : public testsupport::TMainWindowTest
{
  protected:
    // The order matters. The window is shown and the portrait opened before the baselines are
    // taken, so later checks compare against the freshly opened document.
    void SetUp() override
    {
        TMainWindowTest::SetUp();
        ShowAt(1200, 800);
        Open();
        FDoc = FForm->FDocument.get();
        FOriginal = testsupport::WorkingBytes(*FDoc);
        // Every test measures history growth against this count. OK or Change Background adds one
        // line, Cancel adds none.
        FLines = Find<QListWidget>(*FForm, "lstHistory")->count();
        TFrmAddJackets& editor = KeptClothingEditor(*FForm);
        // KeptClothingEditor hands back a reference to the editor the window keeps. The chooser
        // set here therefore still holds when a test opens the editor a second time.
        editor.FChooseJacketFile = [] {
            return QString::fromStdString(DefaultLibraryRoot() + "Jackets/Suits/Black suit.zvt");
        };
    }
    // Runs Act inside the editor once it shows its jacket, then the command itself.
    void RunEditor(const std::function<void(TFrmAddJackets&)>& Act)
    {
        // The editor is fetched before the command runs, so its visibility can be checked after
        // the modal run has ended.
        TFrmAddJackets& editor = KeptClothingEditor(*FForm);
        bool done = false;
        // The callback is registered before the trigger because the editor runs modally. Act can
        // only reach the editor from inside this callback, while the editor is shown.
        FModal.OnShown<TFrmAddJackets>([&](TFrmAddJackets& Editor) {
            // The editor asks for its jacket as soon as it shows.
            QApplication::processEvents();
            // A failing ASSERT returns only from this lambda. Act is then skipped, done stays
            // false, and the EXPECT_TRUE(done) after the trigger reports it.
            ASSERT_TRUE(Editor.HasJacket());
            done = true;
            Act(Editor);
        });
        // The trigger returns only once the editor's modal run has ended, which is why the checks
        // after it see the editor closed.
        FForm->Action("actAddJacket")->trigger();
        EXPECT_TRUE(done);
        EXPECT_FALSE(editor.isVisible());
    }
    QPoint At(TFrmAddJackets& Editor, TPoint P) { return Editor.View().CanvasPoint(P) + QPoint(1, 1); }
    // One press, move and release with a 40-wide eraser. The OK test shows that a single undo in
    // the editor takes the whole stroke back.
    void EraserStroke(TFrmAddJackets& Editor, TPoint From, TPoint To)
    {
        Editor.Tools().Button(jtEraser)->click();
        Editor.trbBrushSize->setValue(40);
        Editor.JacketMouseDown(Qt::LeftButton, At(Editor, From), Qt::NoModifier);
        Editor.JacketMouseMove(Qt::LeftButton, At(Editor, To));
        Editor.JacketMouseUp(Qt::LeftButton, At(Editor, To));
    }

    // These point into the window's document and its bytes as they were right after opening,
    // before any editor ran.
    TMyFilter* FDoc = nullptr;
    std::vector<Byte> FOriginal;
    int FLines = 0;
};

} // namespace

TEST_F(JacketLaunch, OkAddsOneClothingStepThatUndoesExactly)
{
    RunEditor([&](TFrmAddJackets& editor) {
        // The reference is kept across undo and redo, so each byte copy below reads the same layer
        // as it is at that moment.
        const TKIVLayer& jacket = *editor.FJacket;
        const int32_t width = FDoc->GetWidth(), height = FDoc->GetHeight();
        // The jacket is fitted to the portrait: flush with its left edge, and its bottom row on
        // the document's bottom row.
        EXPECT_EQ(jacket.FLeft, 0);
        EXPECT_EQ(jacket.FTop + jacket.FHeight, height);
        // The widths must agree to within a tenth of the jacket's own width. For a jacket 800
        // wide, the document may be from 720 to 880 wide.
        EXPECT_LE(10 * std::abs(jacket.FWidth - width), jacket.FWidth);
        // A point 40 rows above the bottom at mid-width, which lies inside the bottom-aligned
        // jacket.
        const TPoint p{width / 2, height - 40};
        // The alpha plane is read as FWidth times FHeight bytes from the start of row 0.
        const std::vector<Byte> alpha(jacket.FAlpha->Row(0),
                                      jacket.FAlpha->Row(0) + size_t(jacket.FWidth) * jacket.FHeight);
        EraserStroke(editor, p, {p.X + 30, p.Y});
        const std::vector<Byte> erased(jacket.FAlpha->Row(0),
                                       jacket.FAlpha->Row(0) + size_t(jacket.FWidth) * jacket.FHeight);
        EXPECT_NE(erased, alpha);
        editor.btnUndo->click();
        EXPECT_EQ(std::vector<Byte>(jacket.FAlpha->Row(0),
                                    jacket.FAlpha->Row(0) + size_t(jacket.FWidth) * jacket.FHeight),
                  alpha);
        editor.btnRedo->click();
        EXPECT_EQ(std::vector<Byte>(jacket.FAlpha->Row(0),
                                    jacket.FAlpha->Row(0) + size_t(jacket.FWidth) * jacket.FHeight),
                  erased);
        // This button closes the editor with OK; the history checks after RunEditor depend on
        // that.
        editor.RzBitBtn1->click();
    });
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), FLines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(FLines)->text(), "Add Clothing");
    const std::vector<Byte> dressed = testsupport::WorkingBytes(*FDoc);
    EXPECT_NE(dressed, FOriginal);
    // The committed result has no alpha plane, so the jacket has been merged into the working
    // layer.
    EXPECT_FALSE(FDoc->FWorking->FHasAlpha);
    // One step back must give back the exact bytes from before the editor ran, and one step
    // forward the dressed bytes.
    FForm->MoveInHistory(-1);
    EXPECT_EQ(testsupport::WorkingBytes(*FDoc), FOriginal);
    FForm->MoveInHistory(1);
    EXPECT_EQ(testsupport::WorkingBytes(*FDoc), dressed);
}

TEST_F(JacketLaunch, CancelGivesBackTheOriginalBytes)
{
    RunEditor([&](TFrmAddJackets& editor) {
        // The eraser stroke changes only the jacket. The stamp below is what changes the
        // document's own bytes before Cancel.
        EraserStroke(editor, {100, 500}, {140, 500});
        // The portrait stamp works on the document's own layer.
        editor.Tools().Button(jtStampImage)->click();
        // The stamp copies from image point (50, 50) and is pressed at (200, 200), so the working
        // layer differs from the original when Cancel is clicked.
        editor.SetStampSource(jtStampImage, {50, 50});
        editor.JacketMouseDown(Qt::LeftButton, At(editor, {200, 200}), Qt::NoModifier);
        editor.JacketMouseUp(Qt::LeftButton, At(editor, {200, 200}));
        EXPECT_NE(testsupport::WorkingBytes(*FDoc), FOriginal);
        // Cancel must restore the bytes the stamp changed, add no history line and leave no
        // history step pending.
        editor.RzBitBtn2->click();
    });
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), FLines);
    EXPECT_EQ(testsupport::WorkingBytes(*FDoc), FOriginal);
    EXPECT_FALSE(FDoc->IsHistoryPending());
}

// The editor's Levels waits inside the editor's run: made the active window again while Levels is up,
// the editor takes neither Esc nor the window's close, and once Levels is cancelled the editor closes
// as ever, leaves the document as it was and opens again.
TEST_F(JacketLaunch, TheEditorStaysUnderItsLevelsAndOpensAgainAfterIt)
{
    bool levelsShown = false;
    RunEditor([&](TFrmAddJackets& editor) {
        // This is registered inside Act, so it answers only the Levels window that the btnLevel
        // click opens.
        FModal.OnShown<TfrmLevels>([&](TfrmLevels& Levels) {
            levelsShown = true;
            // The editor is made the active window while Levels is still running on top of it.
            ASSERT_TRUE(testsupport::Activate(&editor));
            // Any question asked here would be answered Yes. The empty FMessages checked later
            // shows that Esc and close asked nothing.
            FAnswer = TMessageAnswer::Yes;
            testsupport::Key(editor.Image1, Qt::Key_Escape);
            editor.close();
            QApplication::processEvents();
            EXPECT_TRUE(editor.isVisible());
            EXPECT_TRUE(Levels.isVisible());
            // Rejecting ends the Levels run, so the Click on btnLevel returns and the rest of Act
            // carries on.
            Levels.reject();
        });
        testsupport::Click(editor.btnLevel, editor.btnLevel->rect().center());
        EXPECT_TRUE(editor.isVisible());
        // A real click on Cancel, after Levels, must close the editor as it would have without
        // Levels.
        testsupport::Click(editor.RzBitBtn2, editor.RzBitBtn2->rect().center());
    });
    EXPECT_TRUE(levelsShown);
    EXPECT_TRUE(FMessages.empty());
    EXPECT_EQ(testsupport::WorkingBytes(*FDoc), FOriginal);
    // A second run of the same kept editor proves it opens again after the Levels episode.
    bool again = false;
    RunEditor([&](TFrmAddJackets& editor) {
        again = true;
        editor.RzBitBtn2->click();
    });
    EXPECT_TRUE(again);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), FLines);
    EXPECT_EQ(testsupport::WorkingBytes(*FDoc), FOriginal);
}

TEST_F(JacketLaunch, ChangeBackgroundHandsTheJacketToTheExtraction)
{
    TRect handedJacket;
    bool extracted = false;
    // The hook stands in for the extraction and records the jacket it was handed. The jacket still
    // carries alpha at this point.
    FForm->Hooks().ExtractWithJacket = [&](const TKIVLayer& Portrait, const TKIVLayer& Jacket,
                                           TKIVLayer& Working, TKIVSelect&) {
        extracted = true;
        handedJacket = Jacket.Bounds();
        EXPECT_TRUE(Jacket.FHasAlpha);
        // The jacket is composited over the portrait across the whole working layer, so the step
        // that follows has a changed picture to record.
        Working.CompositeOver(Portrait, Jacket, {0, 0, Working.FWidth, Working.FHeight});
    };
    TRect placed;
    RunEditor([&](TFrmAddJackets& editor) {
        // Change Background must be offered in the editor; the button's click closes the editor
        // and starts the extraction.
        ASSERT_TRUE(editor.RzBitBtn3->isVisible());
        placed = editor.FJacket->Bounds();
        editor.RzBitBtn3->click();
    });
    EXPECT_TRUE(extracted);
    // The extraction must get the jacket in the same place the editor showed it.
    EXPECT_EQ(handedJacket, placed);
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), FLines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(FLines)->text(), "Add Clothing");
    FForm->MoveInHistory(-1);
    EXPECT_EQ(testsupport::WorkingBytes(*FDoc), FOriginal);
}

TEST_F(JacketLaunch, CancelInTheExtractionAfterChangeBackgroundKeepsTheJacket)
{
    bool extractionShown = false;
    FModal.OnShown<TFrmExtract>([&](TFrmExtract& Extraction) {
        extractionShown = true;
        // The extraction is cancelled at once. The check below shows the Add Clothing step from
        // the editor is still recorded.
        Extraction.RzBitBtn2->click();
    });
    TRect placed;
    RunEditor([&](TFrmAddJackets& editor) {
        placed = editor.FJacket->Bounds();
        editor.RzBitBtn3->click();
    });
    EXPECT_TRUE(extractionShown);
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), FLines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(FLines)->text(), "Add Clothing");
    const std::vector<Byte> dressed = testsupport::WorkingBytes(*FDoc);
    EXPECT_NE(dressed, FOriginal);
    // The jacket lies over the portrait's bottom rows, the top is the portrait's own.
    EXPECT_EQ(std::vector<Byte>(dressed.begin(), dressed.begin() + FDoc->GetWidth()),
              std::vector<Byte>(FOriginal.begin(), FOriginal.begin() + FDoc->GetWidth()));
    FForm->MoveInHistory(-1);
    EXPECT_EQ(testsupport::WorkingBytes(*FDoc), FOriginal);
}

// Whichever way the editor closes, the document's layer is limited by the document's selection again:
// a brush stroke outside an active selection changes nothing, one inside it paints.
TEST_F(JacketLaunch, TheLayerKeepsTheDocumentSelectionAfterEveryWayOut)
{
    // The hook lets the Change Background way out finish without the real extraction.
    FForm->Hooks().ExtractWithJacket = [](const TKIVLayer& Portrait, const TKIVLayer& Jacket,
                                          TKIVLayer& Working, TKIVSelect&) {
        Working.CompositeOver(Portrait, Jacket, {0, 0, Working.FWidth, Working.FHeight});
    };
    TKIVSelect& selection = *FDoc->GetSelection();
    selection.Clear();
    // Rows 100 to 199, across the full width, are fully covered. MaskFromChannel turns coverage
    // above 127 into the mask.
    for (int32_t y = 100; y < 200; ++y)
        for (int32_t x = 0; x < selection.FWidth; ++x)
            selection.FCoverage->SetPixel(x, y, 255);
    selection.MaskFromChannel(*selection.FCoverage, 127);
    selection.FActive = true;
    // Each stroke runs along one image row, from x 100 to x 300.
    const auto stroke = [&](int32_t Y) {
        testsupport::Drag(Find<TCanvas>(*FForm, "Image1"),
                          {CanvasAt(100, Y), CanvasAt(200, Y), CanvasAt(300, Y)});
    };
    // Each way out is tried in turn on the same selection: OK, Cancel and Change Background.
    for (const char* button : {"RzBitBtn1", "RzBitBtn2", "RzBitBtn3"}) {
        SCOPED_TRACE(button);
        RunEditor([&](TFrmAddJackets& editor) { editor.findChild<QPushButton*>(button)->click(); });
        EXPECT_EQ(FDoc->FWorking->FSelection, &selection);
        ASSERT_TRUE(selection.FActive);
        FForm->Action("actColorBrush")->trigger();
        Find<QSlider>(*FForm, "trbBrushSize")->setValue(40);
        const std::vector<Byte> before = testsupport::WorkingBytes(*FDoc);
        // Row 400 is 200 rows below the band, far more than the 40-wide brush can reach, so
        // nothing may change. Row 150 lies inside the band.
        stroke(400);
        EXPECT_EQ(testsupport::WorkingBytes(*FDoc), before) << "painted outside the selection";
        stroke(150);
        EXPECT_NE(testsupport::WorkingBytes(*FDoc), before) << "the brush did not paint inside it";
    }
}
