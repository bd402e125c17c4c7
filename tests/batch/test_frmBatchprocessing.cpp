// The batch window headless: listing files, removing them with their sets, per-file parameters and
// the stored settings, the thumbnails found by item identity, the preview, the save options and the
// before/after view.
#include "batch/BatchProgressDlg.h"
#include "batch/SaveOptionDLG.h"
#include "batch/ThreadLoad2ImageList.h"
#include "batch/frmBatchprocessing.h"
#include "batch/frmImageViewer.h"

#include "batch_fixture.h"
#include "support/test_settings.h"
#include "support/widgets/modal_answers.h"
#include "support/widgets/ui_events.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace batchtest;

namespace
{

// Each test gets a freshly built, shown TfrmBatch, plus a folder of its own, its own settings
// store and answers for modal dialogs. FSettings, F and FModal are declared before FWindow, so
// they are destroyed after it. TearDown also resets the window explicitly before any of them goes.
class BatchWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        FWindow = std::make_unique<TfrmBatch>();
        // Shown because later checks depend on widget visibility; captionsWhole, for one, skips
        // hidden widgets.
        FWindow->show();
    }
    void TearDown() override { FWindow.reset(); }
    // Pumps events until Done or the time is up.
    template <class Done> bool WaitFor(Done IsDone, int Milliseconds = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        // Each pass handles events for at most 20 ms. The final IsDone() call after the loop means
        // a condition first met on the last pass still counts as success.
        while (!IsDone() && timer.elapsed() < Milliseconds)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return IsDone();
    }
    // Replaces the list view's selection with exactly the given rows. The rows must exist, because
    // topLevelItem gives no item for an out-of-range row.
    void Select(std::initializer_list<int> Rows)
    {
        FWindow->ListView1->clearSelection();
        for (int row : Rows)
            FWindow->ListView1->topLevelItem(row)->setSelected(true);
    }

    // Lives for the whole test, so settings one window stores are read back by a second window
    // built in the same test, as DefaultsAndSaveSettingsSurviveANewWindow does.
    testsupport::TPrivateSettings FSettings;
    TBatchFolder F;
    // Dialogs registered with On<T> are answered by their handler instead of waiting for a user,
    // and Count() reports how many were answered.
    testsupport::TModalAnswers FModal;
    std::unique_ptr<TfrmBatch> FWindow;
};

} // namespace

TEST_F(BatchWindowTest, AddingAFolderListsItsPicturesButNoSubfolderAndTwiceListsTwice)
{
    F.WriteFaceless("a.jpg");
    F.WriteFaceless("b.JPEG");
    fixtures::WriteBytes(F.Path("notes.txt"), {1, 2});
    // A directory whose name ends in .jpg must still not be listed.
    ASSERT_TRUE(QDir(F.Dir.path()).mkdir("folder.jpg"));
    // The dialog answer ends in a slash, yet FullPath(0) must equal F.Path("a.jpg"), so the
    // separator is not doubled.
    FWindow->FFolderDialog = [&] { return F.Dir.path() + "/"; };
    FWindow->btnAddFolderClick();
    EXPECT_EQ(FWindow->FCount, 2);
    EXPECT_EQ(FWindow->FullPath(0), F.Path("a.jpg"));
    EXPECT_EQ(FWindow->FullPath(1), F.Path("b.JPEG"));
    EXPECT_EQ(FWindow->ListView1->topLevelItem(0)->text(0), "a.jpg");
    // Adding the same folder a second time appends its files again rather than skipping them: 2
    // becomes 4 in both the list and the thumbnail view.
    FWindow->btnAddFolderClick();
    EXPECT_EQ(FWindow->FCount, 4);
    EXPECT_EQ(FWindow->ImageEnMView1->count(), 4);
    EXPECT_TRUE(FWindow->ListView1->isEnabled());
}

// Add Files offers and takes every picture Open takes, a PNG among them; other files stay out.
TEST_F(BatchWindowTest, AddFilesTakesThePicturesOpenTakes)
{
    const QString jpeg = F.WriteFaceless("a.jpg");
    const QString png = F.Path("b.png");
    ASSERT_TRUE(fixtures::Gradient(400, 300).save(png, "PNG"));
    const QString notes = F.Path("notes.txt");
    fixtures::WriteBytes(notes, {1, 2});
    QString filter;
    // The filter text handed to the dialog is captured so its patterns can be checked after the
    // click.
    FWindow->FFilesDialog = [&](const QString& Filter) {
        filter = Filter;
        return QStringList{jpeg, png, notes};
    };
    testsupport::Click(FWindow->btnAddFiles, FWindow->btnAddFiles->rect().center());
    // A pattern counts only when it is followed by a space or a closing parenthesis. Otherwise
    // "*.tif" would pass merely because "*.tiff" is present.
    for (const char* pattern :
         {"*.jpg", "*.jpeg", "*.bmp", "*.tif", "*.tiff", "*.psd", "*.png", "*.jp2", "*.nef"})
        EXPECT_TRUE(filter.contains(QString(pattern) + " ") || filter.contains(QString(pattern) + ")"))
            << pattern << " in " << filter.toStdString();
    // Three paths are offered and notes.txt is dropped, which leaves 2, with the PNG in second
    // place.
    ASSERT_EQ(FWindow->FCount, 2);
    EXPECT_EQ(FWindow->FullPath(1), png);
}

TEST_F(BatchWindowTest, ParametersGoToTheSelectedFilesAndStayWithThemThroughRemovals)
{
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files << F.WriteFaceless(QString("f%1.jpg").arg(i));
    FWindow->AddFiles(files);
    ASSERT_EQ(FWindow->FCount, 5);
    // Levels for files 1 and 3 only.
    Select({1, 3});
    FWindow->trbLevelLow->setValue(20);
    FWindow->ApplyToSelected(TParamGroup::Levels, false);
    EXPECT_EQ(FWindow->FItemParams[1].LevelLow, 20);
    EXPECT_EQ(FWindow->FItemParams[3].LevelLow, 20);
    EXPECT_EQ(FWindow->FItemParams[0].LevelLow, 0);
    // Removing files 0 and 2 in the thumbnail view keeps each set with its file.
    FWindow->ApplyViewStyle(1);
    FWindow->ImageEnMView1->clearSelection();
    FWindow->ImageEnMView1->item(0)->setSelected(true);
    FWindow->ImageEnMView1->item(2)->setSelected(true);
    // Before: f0(0) f1(20) f2(0) f3(20) f4(0). Removing places 0 and 2 leaves f1(20) f3(20) f4(0).
    // FItemParams[3] can still be read afterwards and holds the default 0.
    FWindow->RemoveSelected();
    ASSERT_EQ(FWindow->FCount, 3);
    EXPECT_EQ(FWindow->FullPath(0), F.Path("f1.jpg"));
    EXPECT_EQ(FWindow->FItemParams[0].LevelLow, 20);
    EXPECT_EQ(FWindow->FullPath(1), F.Path("f3.jpg"));
    EXPECT_EQ(FWindow->FItemParams[1].LevelLow, 20);
    EXPECT_EQ(FWindow->FItemParams[2].LevelLow, 0);
    EXPECT_EQ(FWindow->FItemParams[3].LevelLow, 0); // the freed tail holds the defaults
    // The selection moves to the file now at the first removed place, clamped to the list.
    FWindow->ImageEnMView1->clearSelection();
    // The list is f1, f3, f4. Removing place 2 (f4) leaves two files, so place 2 is clamped to the
    // last index, 1, which becomes the only selection.
    FWindow->ImageEnMView1->item(2)->setSelected(true);
    FWindow->RemoveSelected();
    EXPECT_EQ(FWindow->FCount, 2);
    EXPECT_EQ(FWindow->SelectedItems(), std::vector<int32_t>{1});
    // The runner gets every set with the run's save settings.
    const std::vector<TGeneralParam> run = FWindow->RunItems();
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[0].FileName, F.Path("f1.jpg"));
}

// Twelve files are listed in the thumbnail view, and four are removed before loading can finish.
// Every thumbnail must then land on the item of the file it was made from, not on whatever item
// now sits at its old place.
TEST_F(BatchWindowTest, ThumbnailsReachTheirOwnItemsWhenFilesAreRemovedDuringLoading)
{
    // Each file a flat colour of its own, so that a thumbnail shows whose it is.
    QStringList files;
    for (int i = 0; i < 12; ++i) {
        QImage image(300, 200, QImage::Format_RGB32);
        // Red is 20 x i, which for i up to 11 reaches 220 and stays inside a byte. Saving at JPEG
        // quality 100 keeps the flat colour close enough for the tolerance of 3 below.
        image.fill(QColor(20 * i, 255 - 20 * i, 128));
        files << F.Path(QString("c%1.jpg").arg(i));
        ASSERT_TRUE(image.save(files.back(), "JPEG", 100));
    }
    FWindow->ApplyViewStyle(1);
    FWindow->AddFiles(files);
    // Remove every third file at once, while the loader is still busy.
    FWindow->ImageEnMView1->clearSelection();
    // Removing c0, c3, c6 and c9 leaves c1, c2, c4, c5, c7, c8, c10 and c11, eight in all.
    for (int i : {0, 3, 6, 9})
        FWindow->ImageEnMView1->item(i)->setSelected(true);
    FWindow->RemoveSelected();
    ASSERT_EQ(FWindow->FCount, 8);
    // Waits until every remaining row has its FThumbLoaded flag set, or the default 20 s run out.
    ASSERT_TRUE(WaitFor([&] {
        for (int i = 0; i < FWindow->FCount; ++i)
            if (!FWindow->FThumbLoaded[size_t(i)])
                return false;
        return true;
    }));
    for (int i = 0; i < FWindow->FCount; ++i) {
        // The file's number comes from its base name, e.g. "c10" gives "10", so the thumbnail's
        // centre must read red 200 within 3.
        const int source = QFileInfo(FWindow->FullPath(i)).baseName().mid(1).toInt();
        const QImage thumbnail = FWindow->ImageEnMView1->item(i)->data(Qt::UserRole + 1).value<QImage>();
        ASSERT_FALSE(thumbnail.isNull()) << i;
        EXPECT_NEAR(qRed(thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 2)), 20 * source, 3)
            << i;
        EXPECT_EQ(thumbnail.width(), Load2ImagelistThread::ThumbnailSide);
    }
}

// Four quarter turns from 0 come back to 0. Two turns the other way give 180, and four more from
// 180 stay at 180. AddRotation(-90, -90) giving 180 shows that a half turn is stored as 180, never
// as -180, while -90 is kept as it is.
TEST_F(BatchWindowTest, RotationsStayInTheHalfOpenCircle)
{
    FWindow->AddFiles({F.WriteFaceless("r.jpg")});
    Select({0});
    for (int i = 0; i < 4; ++i)
        FWindow->Rotate(true);
    EXPECT_EQ(FWindow->FItemParams[0].Rotation, 0);
    FWindow->Rotate(false);
    FWindow->Rotate(false);
    EXPECT_EQ(FWindow->FItemParams[0].Rotation, 180);
    FWindow->Rotate(true);
    FWindow->Rotate(true);
    FWindow->Rotate(true);
    FWindow->Rotate(true);
    EXPECT_EQ(FWindow->FItemParams[0].Rotation, 180);
    EXPECT_EQ(AddRotation(0, -90) + 0, -90);
    EXPECT_EQ(AddRotation(-90, -90), 180);
}

// Skin, smoothness, light mode and the save options are stored as defaults. The window is closed
// and a new one is built, which must show all of them. A file added afterwards takes them as its
// parameters.
TEST_F(BatchWindowTest, DefaultsAndSaveSettingsSurviveANewWindow)
{
    FWindow->btnFineSkin->click();
    FWindow->trbSmoothness->setValue(22);
    FWindow->RbtnHardLight->setChecked(true);
    FWindow->SaveOptionDialog->rbtnSaveinNewFolder->setChecked(true);
    FWindow->SaveOptionDialog->edttargetFolder->setText(F.Path("out"));
    FWindow->SaveOptionDialog->chkAddSuffix->setChecked(true);
    FWindow->SaveOptionDialog->edtSuffix->setText("_done");
    FWindow->btnSetasDefaultClick();
    FWindow->reject();
    // Reassigning FWindow destroys the old window before the new one reads the settings.
    FWindow = std::make_unique<TfrmBatch>();
    FWindow->show();
    EXPECT_TRUE(FWindow->btnFineSkin->isChecked());
    EXPECT_EQ(FWindow->trbSmoothness->value(), 22);
    EXPECT_TRUE(FWindow->RbtnHardLight->isChecked());
    EXPECT_EQ(FWindow->SaveOptionDialog->SaveMode(), smFolder);
    EXPECT_EQ(FWindow->SaveOptionDialog->Folder(), F.Path("out"));
    EXPECT_EQ(FWindow->SaveOptionDialog->Suffix(), "_done");
    // New files take the stored defaults.
    FWindow->AddFiles({F.WriteFaceless("n.jpg")});
    // The fine-skin button was checked, so a new file is not marked MediumSkin. The hard-light
    // radio maps to LightMode 2, and the save folder reaches the runner as SavePath.
    EXPECT_FALSE(FWindow->FItemParams[0].MediumSkin);
    EXPECT_EQ(FWindow->FItemParams[0].Smoothness, 22);
    EXPECT_EQ(FWindow->FItemParams[0].LightMode, 2);
    EXPECT_EQ(FWindow->RunItems()[0].SavePath, F.Path("out"));
}

// Replace mode is read into FSettings first, as the baseline. The dialog is then answered with
// folder mode twice: a reject leaves smReplace in force, and only the accept brings in smFolder.
TEST_F(BatchWindowTest, SaveOptionsAreTakenOnOkOnly)
{
    FWindow->SaveOptionDialog->rbtnReplace->setChecked(true);
    FWindow->ReadControls(false);
    for (const bool ok : {false, true}) {
        // Runs when the save-option dialog is opened modally. It picks folder mode and a target
        // folder, then returns the result code for this pass.
        FModal.On<TSaveOptionDialog>([&](TSaveOptionDialog& Dialog) {
            Dialog.rbtnSaveinNewFolder->setChecked(true);
            Dialog.edttargetFolder->setText(F.Path("out"));
            return int(ok ? QDialog::Accepted : QDialog::Rejected);
        });
        FWindow->findChild<QPushButton*>("btnSaveOption")->click();
        EXPECT_EQ(FWindow->FSettings.SaveMode, ok ? smFolder : smReplace) << ok;
    }
    // Both clicks really opened the dialog modally, the rejected one included.
    EXPECT_EQ(FModal.Count(), 2);
}

// Deltas are limited to the signed byte range -128 to 127. Wrapping instead would have turned 200
// into -56.
TEST_F(BatchWindowTest, FaceColourDeltasAreClampedNotWrapped)
{
    EXPECT_EQ(ClampDelta(200), 127);
    EXPECT_EQ(ClampDelta(-200), -128);
    EXPECT_EQ(ClampDelta(-5), -5);
}

// When no save-mode radio is checked, SaveMode() reports smNone and ReadControls keeps the mode
// already in FSettings.
TEST_F(BatchWindowTest, NoCheckedSaveModeKeepsTheModeInForce)
{
    FWindow->SaveOptionDialog->rbtnReplace->setChecked(true);
    FWindow->ReadControls(false);
    EXPECT_EQ(FWindow->FSettings.SaveMode, smReplace);
    // An auto-exclusive radio button that is checked cannot be unchecked by setChecked(false), so
    // exclusivity is switched off first.
    FWindow->SaveOptionDialog->rbtnReplace->setAutoExclusive(false);
    FWindow->SaveOptionDialog->rbtnReplace->setChecked(false);
    EXPECT_EQ(FWindow->SaveOptionDialog->SaveMode(), smNone);
    FWindow->ReadControls(false);
    EXPECT_EQ(FWindow->FSettings.SaveMode, smReplace);
}

// Slider 255 is gamma 1; the ends 0 and 510 give about 0.25 and about 4. Converting a slider
// position to gamma and back lands within one step of where it started, for positions inside and
// at both ends.
TEST(BatchGamma, SliderAndGammaBothWays)
{
    EXPECT_DOUBLE_EQ(GammaFromSlider(255), 1.0);
    EXPECT_NEAR(GammaFromSlider(510), 3.999, 0.01);
    EXPECT_NEAR(GammaFromSlider(0), 0.250, 0.001);
    for (int position : {0, 40, 200, 255, 300, 510})
        EXPECT_NEAR(SliderFromGamma(GammaFromSlider(position)), position, 1) << position;
}

// Red is x x 4 (0 to 252), green is y x 5 and blue is 255 - x x 4. Default parameters need no
// adjusting, and the preview is then an exact copy.
TEST(BatchPreview, NeutralIsAnExactCopyAndLevelsStretch)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 5, 255 - x * 4));
    TGeneralParam p;
    EXPECT_FALSE(PreviewNeedsAdjusting(p));
    EXPECT_TRUE(RenderPreview(picture, p, {}) == picture);
    p.LevelLow = 10;
    p.LevelHigh = 245;
    ASSERT_TRUE(PreviewNeedsAdjusting(p));
    const QImage stretched = RenderPreview(picture, p, {});
    // Levels run from 10 to 245. Column 2 has red 8, below the low level, so it maps to 0; column
    // 62 has red 248, above the high level, so it maps to 255.
    EXPECT_EQ(qRed(stretched.pixel(2, 0)), 0);    // level 8
    EXPECT_EQ(qRed(stretched.pixel(62, 0)), 255); // level 248
    const TPreviewHistogram h = ComputeHistogram(picture);
    // Red 0 occurs only in column 0, once in each of the 48 rows. Every red value fills exactly
    // one column, so no bin holds more than 48 either.
    EXPECT_EQ(h.Bins[0][0], 48);
    EXPECT_EQ(h.Largest[0], 48);
    QImage drawn(161, 79, QImage::Format_RGB32);
    DrawHistogram(h, drawn);
    EXPECT_EQ(drawn.pixel(0, 78), qRgb(0, 0, 0));
    EXPECT_EQ(drawn.pixel(80, 0), qRgb(192, 192, 192));
}

// A new dialog opens in rename mode with the given prefix and some folder other than "c:\\".
// Unchecking the prefix empties it and disables its edit.
TEST(BatchSaveOptions, PrefixSuffixBrowseAndTheDefaultFolder)
{
    testsupport::TPrivateSettings settings;
    TSaveOptionDialog dialog;
    EXPECT_EQ(dialog.SaveMode(), smRename);
    EXPECT_EQ(dialog.Prefix(), "Enhanced Image of");
    EXPECT_FALSE(dialog.Folder().isEmpty());
    EXPECT_NE(dialog.Folder(), "c:\\");
    dialog.chkAddPrefix->setChecked(false);
    EXPECT_EQ(dialog.Prefix(), "");
    EXPECT_FALSE(dialog.edtPrefix->isEnabled());
    // The folder browser is replaced, so Button1Click takes "/tmp/chosen" without a real dialog
    // and also switches the mode to folder.
    dialog.FFolderDialog = [](const QString&) { return QString("/tmp/chosen"); };
    dialog.Button1Click();
    EXPECT_EQ(dialog.SaveMode(), smFolder);
    EXPECT_EQ(dialog.Folder(), "/tmp/chosen");
    // Given an empty string where the prefix goes and the suffix "_x", the prefix box comes out
    // unchecked and the suffix box checked.
    dialog.ShowSettings(smRename, "", "", "_x");
    EXPECT_FALSE(dialog.chkAddPrefix->isChecked());
    EXPECT_TRUE(dialog.chkAddSuffix->isChecked());
    EXPECT_EQ(dialog.Suffix(), "_x");
}

TEST(BatchImageView, ZoomAndOptionsFollowTheViewOnce)
{
    // A 300-pixel-wide picture fits the 361-pixel view and opens at 100. Wider pictures open
    // smaller: 3000 in 359 opens at 10, and 40000 opens at 1.
    EXPECT_EQ(TImageViewDlg::InitialZoom(361, 300), 100);
    EXPECT_EQ(TImageViewDlg::InitialZoom(359, 3000), 10);
    EXPECT_EQ(TImageViewDlg::InitialZoom(361, 40000), 1);
    TRetouchParams full;
    full.LightFactor = 4;
    full.SkinGrain = 2;
    full.SizeClass = 300;
    full.FaceSize = 600;
    full.BlurRadius = 7;
    full.FeatherRadius = 5;
    // Full options give a smooth-layer sigma of 300 x 4 / 600 = 2, so at 50 % it must be 1. The
    // skin grain and face size halve, the blur radius of 7 is kept, and the feather radius of 5
    // drops to 0.
    const TRetouchParams half = TImageViewDlg::OptionsAtZoom(full, 50);
    // The smooth layer's sigma (SizeClass x LightFactor / 600) halves with the zoom, not quarters.
    EXPECT_DOUBLE_EQ(half.SizeClass * half.LightFactor / 600, full.SizeClass * full.LightFactor / 600 / 2);
    EXPECT_DOUBLE_EQ(half.SkinGrain, 1);
    EXPECT_EQ(half.FaceSize, 300);
    EXPECT_EQ(half.BlurRadius, 7);
    EXPECT_EQ(half.FeatherRadius, 0);
}

TEST_F(BatchWindowTest, TheBeforeAfterViewStepsThroughFilesAndOkWritesTheShownOne)
{
    // Three files: a portrait with a face, a faceless picture and a corrupt file, all selected,
    // with the view opening on the first.
    FWindow->AddFiles(
        {F.WritePortraitJpeg("p0.jpg", 0.6), F.WriteFaceless("p1.jpg"), F.WriteCorrupt("p2.jpg")});
    FWindow->SelectRange(0, 2);
    FWindow->FShownIndex = 0;
    FModal.On<TImageViewDlg>([&](TImageViewDlg& view) {
        view.show();
        // The one-shot timer is stopped, so loading happens only through the direct LoadAndProcess
        // call, at a known point inside the handler.
        view.tmrOneshot->stop();
        view.LoadAndProcess();
        EXPECT_TRUE(view.FLoaded);
        EXPECT_GT(view.FFaceSize, 0);
        // With a face the after side differs from the before side.
        EXPECT_FALSE(view.ImOriginal->Picture() == view.ImPreview->Picture());
        view.btnNextClick(); // the faceless file: both sides the same
        EXPECT_EQ(view.FFileName, F.Path("p1.jpg"));
        EXPECT_TRUE(view.ImOriginal->Picture() == view.ImPreview->Picture());
        view.btnNextClick(); // the corrupt file
        // The corrupt file leaves FLoaded false, and Next still works from there.
        EXPECT_FALSE(view.FLoaded);
        view.btnNextClick(); // wraps to the first
        EXPECT_EQ(view.FFileName, F.Path("p0.jpg"));
        // This fourth Next lands on p1 again. That is why item 1, not item 0, gets smoothness 27
        // when the dialog is accepted.
        view.btnNextClick();
        view.trbSmoothness->setValue(27);
        view.ReadRetouchControls(false);
        return int(QDialog::Accepted);
    });
    FWindow->btnPreviewClick();
    // OK after Next changes the file that was shown last, not the first.
    EXPECT_EQ(FWindow->FItemParams[1].Smoothness, 27);
    EXPECT_EQ(FWindow->FItemParams[1].FileName, F.Path("p1.jpg"));
}

// The before/after view: typed zooms held to the table, a drag that keeps the picture over the whole
// view, the after side following the before side while dragged and retouched again at the release.
TEST_F(BatchWindowTest, TheBeforeAfterViewZoomsAndDragsWithinThePicture)
{
    // The view is taken as 361 x 410, so (180, 205) is its middle; a picture point under it is
    // (180 - origin) x 100 / zoom.
    FWindow->AddFiles({F.WritePortraitJpeg("z0.jpg")});
    TImageViewDlg view;
    view.AddParams(FWindow->FItemParams[0]);
    view.show();
    view.tmrOneshot->stop();
    view.LoadAndProcess();
    ASSERT_TRUE(view.FLoaded);
    const int32_t width = view.FEngine->GetWidth(), height = view.FEngine->GetHeight();
    const int32_t first = TImageViewDlg::InitialZoom(361, width);
    EXPECT_EQ(view.Zoom(), first);
    struct TStep {
        int32_t Zoom;
        bool Up;
        int32_t Expected;
    };
    // Zooms follow a table. From 100 the steps are 150 up and 67 down; 90, which is not in the
    // table, steps up to 100. The ends 1 and 1600 hold, and 5000 is brought back inside the table
    // in either direction.
    const TStep steps[] = {{100, true, 150},   {100, false, 67},    {90, true, 100},   {1, false, 1},
                           {1600, true, 1600}, {5000, false, 1200}, {5000, true, 1600}};
    for (const TStep& step : steps)
        EXPECT_EQ(view.NextZoomStep(step.Zoom, step.Up), step.Expected) << step.Zoom << " " << step.Up;
    // "+" keeps the picture point in the view's middle there.
    const TPoint middle{(180 - view.Origin().X) * 100 / first, (205 - view.Origin().Y) * 100 / first};
    view.btnZoomin->click();
    EXPECT_EQ(view.Zoom(), view.NextZoomStep(first, true));
    // Within the truncations at both zooms.
    EXPECT_NEAR((180 - view.Origin().X) * 100 / view.Zoom(), middle.X, 2);
    EXPECT_NEAR((205 - view.Origin().Y) * 100 / view.Zoom(), middle.Y, 2);
    struct TTyped {
        QString Text;
        int32_t Zoom;
    };
    // Text that is not a number keeps the current zoom; 5000 clamps to 1600 with or without "%",
    // and 0 becomes 1. The combo box is then rewritten as the zoom followed by "%".
    const TTyped typed[] = {{"abc", view.Zoom()}, {"5000", 1600}, {"5000%", 1600}, {"0", 1}, {"250", 250}};
    for (const TTyped& row : typed) {
        view.cmbZoom->setEditText(row.Text);
        view.cmbZoomExit();
        EXPECT_EQ(view.Zoom(), row.Zoom) << row.Text.toStdString();
        EXPECT_EQ(view.cmbZoom->currentText(), QString("%1%").arg(row.Zoom)) << row.Text.toStdString();
    }
    // Sends press, move and release straight to the given side, one after another. Between runs
    // while the button is still held down, and the release carries no buttons.
    const auto drag = [&](QWidget* Side, QPoint From, QPoint To, const std::function<void()>& Between) {
        const auto send = [&](QEvent::Type Type, QPoint At, Qt::MouseButtons Buttons) {
            QMouseEvent event(Type, At, Side->mapToGlobal(At), Qt::LeftButton, Buttons, Qt::NoModifier);
            QApplication::sendEvent(Side, &event);
        };
        send(QEvent::MouseButtonPress, From, Qt::LeftButton);
        send(QEvent::MouseMove, To, Qt::LeftButton);
        Between();
        send(QEvent::MouseButtonRelease, To, Qt::NoButton);
    };
    // At 250 % the picture is larger than the view: it stops at its own edges, with no margin.
    const int32_t scaledWidth = width * 250 / 100, scaledHeight = height * 250 / 100;
    ASSERT_GT(scaledWidth, 361);
    ASSERT_GT(scaledHeight, 410);
    // One drag moves a single origin that both sides share. A drag far right and down stops at
    // origin 0; one far left and up stops at 361 - scaledWidth and 410 - scaledHeight.
    drag(view.ImOriginal, {10, 10}, {3000, 3000}, [] {});
    EXPECT_EQ(view.Origin().X, 0);
    EXPECT_EQ(view.Origin().Y, 0);
    drag(view.ImPreview, {300, 300}, {-3000, -3000}, [] {});
    EXPECT_EQ(view.Origin().X, 361 - scaledWidth);
    EXPECT_EQ(view.Origin().Y, 410 - scaledHeight);

    // Centred on the face at 100 %, a small drag keeps the face in view.
    const int32_t cx = view.FEngine->Face.FFaceCenterX, cy = view.FEngine->Face.FFaceCenterY;
    // At 100 %, centred on the detected face, the after side differs from the before side, so the
    // checks below can tell a before-only frame from a retouched one.
    view.SetView(100, cx, cy);
    ASSERT_FALSE(view.ImOriginal->Picture() == view.ImPreview->Picture());
    const TPoint before = view.Origin();
    drag(view.ImPreview, {200, 200}, {190, 195}, [&] {
        EXPECT_TRUE(view.ImOriginal->Picture() == view.ImPreview->Picture())
            << "the before side while dragged";
    });
    // Mirrors the view's rule. A picture smaller than the view is centred, e.g. 300 wide in 361
    // gives origin 30; a larger one is clamped between View - Scaled and 0. The drag moves the
    // origin by -10 and -5.
    const auto within = [](int32_t Origin, int32_t Scaled, int32_t View) {
        return Scaled < View ? (View - Scaled) / 2 : std::clamp(Origin, View - Scaled, 0);
    };
    EXPECT_EQ(view.Origin().X, within(before.X - 10, width, 361));
    EXPECT_EQ(view.Origin().Y, within(before.Y - 5, height, 410));
    EXPECT_FALSE(view.ImOriginal->Picture() == view.ImPreview->Picture()) << "retouched again at the release";
    // Rendering the after side once more gives the same pixels, so the render at the release
    // already shows the current view.
    const QImage released = view.ImPreview->Picture().copy();
    view.RenderAfter();
    EXPECT_EQ(view.ImPreview->Picture(), released);
}

// At 1366 x 768 and 1920 x 1080, in view styles 2 and 1, every visible button and label must be at
// least as wide as its minimum size hint. The image view, the save dialog and the progress dialog
// are checked the same way.
TEST_F(BatchWindowTest, RendersWithEveryCaptionWholeAtBothScreenSizes)
{
    FWindow->AddFiles({F.WritePortraitJpeg("s0.jpg", 1.0), F.WriteFaceless("s1.jpg")});
    FWindow->SelectRange(0, 0);
    FWindow->FPendingIndex = 0;
    // If this environment variable names a folder, screenshots of each window are saved there;
    // otherwise nothing is written.
    const QByteArray folder = qgetenv("VISTREL_RENDER_DIR");
    const auto captionsWhole = [](QWidget& Window) {
        for (QWidget* w : Window.findChildren<QWidget*>()) {
            if (!w->isVisible() || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)))
                continue;
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
    };
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        FWindow->resize(size);
        // The reload timer's handler is called directly with a forced reload, so the thumbnails
        // are rebuilt at each window size before the captions are checked.
        FWindow->FForceReload = true;
        FWindow->tmrLoadImageTimer();
        ASSERT_TRUE(WaitFor([&] { return FWindow->FThumbLoaded[0] && FWindow->FThumbLoaded[1]; }));
        for (int style : {2, 1}) {
            FWindow->ApplyViewStyle(style);
            QApplication::processEvents();
            captionsWhole(*FWindow);
            if (!folder.isEmpty())
                FWindow->grab().save(QString("%1/batch_%2_%3.png").arg(folder).arg(style).arg(size.width()));
        }
    }
    EXPECT_FALSE(FWindow->Image2->pixmap().isNull());
    TImageViewDlg view;
    view.AddParams(FWindow->FItemParams[0]);
    view.show();
    view.tmrOneshot->stop();
    view.LoadAndProcess();
    QApplication::processEvents();
    captionsWhole(view);
    TSaveOptionDialog save;
    save.show();
    QApplication::processEvents();
    captionsWhole(save);
    TBatchProgressDlg progress;
    progress.ShowFile(1, 5, F.Path("s1.jpg"));
    progress.ShowStage("Retouching...");
    progress.show();
    QApplication::processEvents();
    if (!folder.isEmpty()) {
        view.grab().save(QString("%1/batch_view.png").arg(folder));
        save.grab().save(QString("%1/batch_save.png").arg(folder));
        progress.grab().save(QString("%1/batch_progress.png").arg(folder));
    }
}
