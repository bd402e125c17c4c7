// The scanner window on SANE's test device: the start with its source choice and preview, the size and
// unit controls, the tool keys, the final scan with its failures and cancel, Save to File, and the
// window as the operator sees it.
#include "batch/frmAcquire.h"

#include "batch/selectScannerDLG.h"
#include "editors/frame/Art.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/myshape.h"
#include "support/sane_test_device.h"
#include "support/widgets/modal_answers.h"
#include "support/widgets/random_walk.h"
#include "support/widgets/ui_events.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <sys/resource.h>

namespace
{
using testsupport::TSaneSettings;
using testsupport::TSaneTestDevice;

class AcquireWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QSettings("Talvor", "Vistrel").remove("acquire");
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
            FMessages.push_back(Text);
            return TMessageAnswer::Ok;
        });
        FWindow = std::make_unique<TFrmAcquireImage>();
        FModal.On<TfrmSelectScanner>([this](TfrmSelectScanner& Dialog) {
            FListed = Dialog.ListBox1->count();
            Dialog.ListBox1->setCurrentRow(0);
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override
    {
        FWindow.reset();
        SetMessageBoxFunction(nullptr);
    }
    // Shows the window and waits for its start: true once the preview is in, false when it closed.
    bool Start()
    {
        FWindow->resize(1000, 700);
        const double cpu = ProcessCpuMs();
        FWindow->show();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000 && FWindow->isVisible() &&
               !(FWindow->FImageAcquired && FWindow->FFrameActive))
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        FStartCpuMs = ProcessCpuMs() - cpu;
        return FWindow->isVisible() && FWindow->FImageAcquired;
    }
    // The processor time of every thread of the process: the work done, whatever else the machine runs.
    static double ProcessCpuMs()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    }

    testsupport::TModalAnswers FModal;
    std::unique_ptr<TFrmAcquireImage> FWindow;
    std::vector<QString> FMessages;
    int FListed = -1;
    double FStartCpuMs = 0;
};

TEST_F(AcquireWindow, StartsWithTheDefaultsListsBothDevicesAndShowsThePreviewWithinASecond)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    EXPECT_EQ(FListed, 2);
    // The start, source choice and preview take well under a second of work.
    EXPECT_LT(FStartCpuMs, 1000);
    RecordProperty("StartCpuMs", int(FStartCpuMs));
    EXPECT_TRUE(FWindow->RbtnStandardsize->isChecked());
    EXPECT_EQ(FWindow->cmbStandardsize->currentText(), "4x6\"");
    EXPECT_TRUE(FWindow->rbtnAutoDpi->isChecked());
    EXPECT_TRUE(FWindow->rbtntmpfolder->isChecked());
    EXPECT_FALSE(FWindow->chkAutoLevel->isChecked());
    EXPECT_FALSE(FWindow->FUseScannerUI);
    EXPECT_EQ(FWindow->FPreviewDpi, 72);
    // The 200 mm bed at 72 dpi, and the largest upright 4x6 frame centred on it.
    EXPECT_NEAR(FWindow->FPreviewWidth, 567, 1);
    EXPECT_EQ(FWindow->FFrame, InitialFrame(FWindow->FPreviewWidth, FWindow->FPreviewHeight, 4, 6));
    EXPECT_TRUE(FWindow->ZvShape1->isVisible());
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(AcquireWindow, WithoutAScannerTheWindowClosesWithoutAWord)
{
    const TSaneTestDevice none({}, false);
    EXPECT_FALSE(Start());
    EXPECT_EQ(FWindow->result(), QDialog::Rejected);
    EXPECT_EQ(FListed, -1);
    EXPECT_TRUE(FMessages.empty());
    // A cancelled choice closes it the same way.
    const TSaneTestDevice device;
    FModal.On<TfrmSelectScanner>([](TfrmSelectScanner&) { return int(QDialog::Rejected); });
    EXPECT_FALSE(Start());
    EXPECT_EQ(FWindow->result(), QDialog::Rejected);
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(AcquireWindow, AFourBySixFrameScansToA1600By2400PictureAt400Dpi)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    const int before = int(QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    FWindow->BitBtn1->click();
    EXPECT_EQ(FWindow->result(), QDialog::Accepted);
    EXPECT_FALSE(FWindow->isVisible());
    EXPECT_EQ(FWindow->FScanImage.width(), 1600);
    EXPECT_EQ(FWindow->FScanImage.height(), 2400);
    EXPECT_EQ(FWindow->FOutputDpi, 400);
    // 1600 pixels across the frame needed 305 dpi: the device was asked for the step above.
    EXPECT_EQ(FWindow->FScanDpi, 360);
    // The frame's 378 preview pixels (5.25 inches of the bed) make the print's 4 inches, so the grid's
    // 10 mm squares come out 120 pixels wide.
    const QImage& picture = FWindow->FScanImage;
    const double square = 10 / 25.4 * 72 * 1600 / FrameWidth(FWindow->FFrame);
    std::vector<int32_t> edges;
    for (int32_t x = 1; x < picture.width(); ++x)
        if ((qGray(picture.pixel(x, 1200)) < 128) != (qGray(picture.pixel(x - 1, 1200)) < 128))
            edges.push_back(x);
    ASSERT_GE(edges.size(), 10u);
    EXPECT_NEAR(double(edges.back() - edges.front()) / double(edges.size() - 1), square, 1);
    EXPECT_EQ(int(QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()), before);
    EXPECT_TRUE(FMessages.empty());
    FWindow->ClearScan();
    EXPECT_TRUE(FWindow->FScanImage.isNull());
}

TEST_F(AcquireWindow, AJammedScannerGivesAMessageAndNoPicture)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(FWindow->FScanner->SetOption("read-return-value", "SANE_STATUS_JAMMED"));
    FWindow->BitBtn1->click();
    EXPECT_TRUE(FWindow->isVisible());
    EXPECT_NE(FWindow->result(), QDialog::Accepted);
    EXPECT_TRUE(FWindow->FScanImage.isNull());
    EXPECT_FALSE(FWindow->FScanReady);
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains("jammed")) << FMessages[0].toStdString();
}

TEST_F(AcquireWindow, CancelStopsASlowScanAndKeepsTheWindowOpen)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    for (const auto& [name, value] :
         {std::pair{"read-limit", "yes"}, std::pair{"read-limit-size", "1000"},
          std::pair{"read-delay", "yes"}, std::pair{"read-delay-duration", "100000"}})
        ASSERT_TRUE(FWindow->FScanner->SetOption(name, value));
    QTimer::singleShot(150, FWindow.get(), [this] {
        EXPECT_TRUE(FWindow->FScanning);
        EXPECT_FALSE(FWindow->BitBtn1->isEnabled());
        FWindow->BitBtn2->click();
    });
    QElapsedTimer clock;
    clock.start();
    FWindow->BitBtn1->click();
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(FWindow->isVisible());
    EXPECT_TRUE(FWindow->FScanImage.isNull());
    EXPECT_TRUE(FWindow->BitBtn1->isEnabled());
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(AcquireWindow, ScanAfterSaveToFileHandsOverThePictureWithoutScanningAgain)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath("print.jpg");
    FWindow->FChooseSaveFile = [&] { return file; };
    FWindow->btnSavefile->click();
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(FWindow->FScanReady);
    EXPECT_EQ(QImage(file).size(), QSize(1600, 2400));
    const QImage saved = FWindow->FScanImage;
    // A second scan would fail now; Scan must not need one.
    ASSERT_TRUE(FWindow->FScanner->SetOption("read-return-value", "SANE_STATUS_JAMMED"));
    FWindow->BitBtn1->click();
    EXPECT_EQ(FWindow->result(), QDialog::Accepted);
    EXPECT_EQ(FWindow->FScanImage, saved);
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(AcquireWindow, EditsAfterSaveToFileMakeTheNextScanAfresh)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    QTemporaryDir folder;
    FWindow->FChooseSaveFile = [&] { return QDir(folder.path()).filePath("print.tif"); };
    FWindow->btnSavefile->click();
    ASSERT_TRUE(FWindow->FScanReady);
    // Turning the preview, moving the frame or changing the size each ask for a new scan.
    FWindow->Button4->click();
    EXPECT_FALSE(FWindow->FScanReady);
    FWindow->btnSavefile->click();
    ASSERT_TRUE(FWindow->FScanReady);
    const TFrame frame = FWindow->FFrame;
    const double z = FWindow->View().Zoom();
    const int x = PictureToView(frame.Centre.X, z, FWindow->View().Origin().X);
    const int y = PictureToView(frame.Centre.Y, z, FWindow->View().Origin().Y);
    FWindow->ImageEnView1MouseDown(Qt::LeftButton, x, y);
    FWindow->ImageEnView1MouseMove(Qt::LeftButton, x + 10, y);
    FWindow->ImageEnView1MouseUp(Qt::LeftButton, x + 10, y);
    EXPECT_NE(FWindow->FFrame, frame);
    EXPECT_FALSE(FWindow->FScanReady);
}

TEST_F(AcquireWindow, AFrameOfNoSizeNeitherCrashesNorScans)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    FWindow->FFrame =
        TFrame{{TPoint{100, 100}, TPoint{100, 100}, TPoint{100, 100}, TPoint{100, 100}}, {100, 100}};
    // Drags on it change nothing, and neither the cropped preview nor Scan go on.
    const double z = FWindow->View().Zoom();
    const int x = PictureToView(100, z, FWindow->View().Origin().X);
    const int y = PictureToView(100, z, FWindow->View().Origin().Y);
    FWindow->UpdateFrameShape();
    FWindow->ImageEnView1MouseDown(Qt::LeftButton, x, y);
    FWindow->ImageEnView1MouseMove(Qt::LeftButton, x + 30, y + 20);
    FWindow->ImageEnView1MouseUp(Qt::LeftButton, x + 30, y + 20);
    FWindow->FFrame =
        TFrame{{TPoint{100, 100}, TPoint{100, 100}, TPoint{100, 100}, TPoint{100, 100}}, {100, 100}};
    FWindow->btnDocrop->click();
    EXPECT_FALSE(FWindow->FCropped);
    FWindow->BitBtn1->click();
    EXPECT_TRUE(FWindow->isVisible());
    EXPECT_TRUE(FWindow->FScanImage.isNull());
    EXPECT_EQ(FMessages.size(), 2u);
}

TEST_F(AcquireWindow, ChangingTheUnitConvertsTheSizeAtThePreviewResolution)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    FWindow->rbtnCustomSize->click();
    EXPECT_TRUE(FWindow->PCustomSize->isVisibleTo(FWindow.get()));
    EXPECT_FALSE(FWindow->cmbStandardsize->isVisibleTo(FWindow.get()));
    FWindow->cmbUnit->setCurrentIndex(2);
    EXPECT_EQ(FWindow->edtwidth->text(), "288");
    EXPECT_EQ(FWindow->edtHeight->text(), "432");
    EXPECT_EQ(FWindow->FPictureSize.SizeUnit, luPixels);
    EXPECT_EQ(FWindow->FLastUnit, 2);
    // Whole pixels only, at least one.
    int pos = 0;
    QString half = "2.5", zero = "0";
    EXPECT_NE(FWindow->edtwidth->validator()->validate(half, pos), QValidator::Acceptable);
    EXPECT_NE(FWindow->edtwidth->validator()->validate(zero, pos), QValidator::Acceptable);
    FWindow->cmbUnit->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(FWindow->edtwidth->Value(), 10.16);
}

TEST_F(AcquireWindow, StoredChoicesComeBackAndDoNotConvertTheStoredSize)
{
    {
        QSettings store("Talvor", "Vistrel");
        store.beginGroup("acquire");
        store.setValue("SizeOptions", 1);
        store.setValue("customwidth", 500);
        store.setValue("customheight", 700);
        store.setValue("LengthUnit", 2);
        store.setValue("doAutolevel", true);
        store.setValue("Dpisetting", 1);
        store.setValue("CustomDpiVal", 300);
    }
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    EXPECT_TRUE(FWindow->rbtnCustomSize->isChecked());
    EXPECT_EQ(FWindow->cmbUnit->currentIndex(), 2);
    EXPECT_EQ(FWindow->edtwidth->text(), "500");
    EXPECT_EQ(FWindow->FPictureSize.Width, 500);
    EXPECT_TRUE(FWindow->chkAutoLevel->isChecked());
    EXPECT_TRUE(FWindow->rbtnCustomdpi->isChecked());
    EXPECT_EQ(FWindow->edtDpi->IntValue(), 300);
    // A custom size in pixels: the print is 500 x 700 pixels.
    FWindow->BitBtn1->click();
    EXPECT_EQ(FWindow->FScanImage.size(), QSize(500, 700));
    EXPECT_EQ(FWindow->FOutputDpi, 300);
    FWindow->ClearScan();
    EXPECT_EQ(QSettings("Talvor", "Vistrel").value("acquire/CustomDpiVal").toInt(), 300);
}

TEST_F(AcquireWindow, SpaceWithCtrlOrAltPicksTheZoomAndAloneTheHand)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    struct TCase {
        QToolButton* Button;
        bool Space, Ctrl, Alt;
        uint8_t Mode;
    };
    const TCase cases[] = {
        {FWindow->btnCrop, false, false, false, 0}, {FWindow->btnHand, false, false, false, 1},
        {FWindow->btnZoom, false, false, false, 2}, {FWindow->btnZoom, false, false, true, 3},
        {FWindow->btnCrop, true, false, false, 1},  {FWindow->btnCrop, true, true, false, 2},
        {FWindow->btnHand, true, false, true, 3},   {FWindow->btnZoom, true, false, false, 1},
    };
    for (const TCase& c : cases) {
        c.Button->click();
        FWindow->FSpaceDown = c.Space;
        FWindow->FCtrlDown = c.Ctrl;
        FWindow->FAltDown = c.Alt;
        FWindow->UpdateToolMode();
        EXPECT_EQ(FWindow->FToolMode, c.Mode)
            << c.Button->objectName().toStdString() << c.Space << c.Ctrl << c.Alt;
        EXPECT_EQ(FWindow->ZvShape1->isVisible(), c.Mode == 0);
        // The program's own cursors: zoom in, zoom out and the hand.
        if (c.Mode > 0) {
            const QCursor expected = ProgramCursor(c.Mode == 1 ? 3 : c.Mode - 1);
            EXPECT_EQ(FWindow->ScanPreview->cursor().pixmap().toImage(), expected.pixmap().toImage());
        }
    }
    FWindow->FSpaceDown = FWindow->FCtrlDown = FWindow->FAltDown = false;
    FWindow->btnZoom->click();
    // A press in the zoom mode takes the next step.
    const double before = FWindow->View().Zoom();
    FWindow->ImageEnView1MouseDown(Qt::LeftButton, 100, 100);
    EXPECT_EQ(FWindow->View().Zoom(), NextZoomStep(Round(before), true));
}

// The preview fits the view whole (past 100 % too) and follows the view's size until the operator zooms;
// a zoom click keeps the point under the mouse, and the hand stops at the picture's edges.
TEST_F(AcquireWindow, ThePreviewFitsZoomsAboutTheMouseAndDragsWithinItsEdges)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    TZoomView& view = FWindow->View();
    const QSize picture = view.ShownPicture().size();
    const auto fits = [&](int32_t Zoom) {
        const QSize canvas = FWindow->ScanPreview->size();
        return picture.width() * Zoom <= canvas.width() * 100 &&
               picture.height() * Zoom <= canvas.height() * 100;
    };
    for (const QSize size : {QSize(1366, 768), QSize(700, 500), QSize(1920, 1080)}) {
        FWindow->resize(size);
        QApplication::processEvents();
        if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
            FWindow->grab().save(QString("%1/acquire_preview_%2.png").arg(folder).arg(size.width()));
        EXPECT_TRUE(fits(view.Zoom())) << view.Zoom();
        EXPECT_FALSE(fits(view.Zoom() + 1)) << view.Zoom();
        const TRect area = view.PictureArea();
        const QSize canvas = FWindow->ScanPreview->size();
        EXPECT_EQ(area.Left, (canvas.width() - (area.Right - area.Left)) / 2) << "centred";
    }
    EXPECT_GT(view.Zoom(), 100) << "a large view enlarges the preview";

    FWindow->btnZoom->click();
    const QPoint middle(FWindow->ScanPreview->width() / 2, FWindow->ScanPreview->height() / 2);
    const TPoint under = view.ImagePoint(middle);
    for (int i = 0; i < 3; ++i)
        FWindow->ImageEnView1MouseDown(Qt::LeftButton, middle.x(), middle.y());
    EXPECT_NEAR(view.ImagePoint(middle).X, under.X, 1);
    EXPECT_NEAR(view.ImagePoint(middle).Y, under.Y, 1);
    // Frame corners go to the nearest view pixel, view points truncate back to the same picture pixel.
    for (const TPoint p : {TPoint{0, 0}, TPoint{33, 71}, TPoint{picture.width() - 1, picture.height() - 1}}) {
        const QPoint at = view.CanvasPoint(p);
        EXPECT_EQ(at.x(), PictureToView(p.X, view.Zoom(), view.Origin().X));
        EXPECT_EQ(view.ImagePoint(at).X, p.X);
        EXPECT_EQ(view.ImagePoint(at).Y, p.Y);
        EXPECT_EQ(view.ImagePoint(at - QPoint(1, 1)).X, p.X == 0 ? 0 : p.X - 1) << "truncated toward zero";
    }
    const int32_t zoomed = view.Zoom();
    FWindow->resize(QSize(1000, 700));
    QApplication::processEvents();
    EXPECT_EQ(view.Zoom(), zoomed) << "a zoom of the operator's stays";

    FWindow->btnHand->click();
    const QSize canvas = FWindow->ScanPreview->size();
    const int32_t scaledWidth = picture.width() * zoomed / 100,
                  scaledHeight = picture.height() * zoomed / 100;
    ASSERT_GT(scaledWidth, canvas.width());
    ASSERT_GT(scaledHeight, canvas.height());
    FWindow->ImageEnView1MouseDown(Qt::LeftButton, 10, 10);
    FWindow->ImageEnView1MouseMove(Qt::LeftButton, 9000, 9000);
    FWindow->ImageEnView1MouseUp(Qt::LeftButton, 9000, 9000);
    EXPECT_EQ(view.Origin().X, 0);
    EXPECT_EQ(view.Origin().Y, 0);
    FWindow->ImageEnView1MouseDown(Qt::LeftButton, 500, 500);
    FWindow->ImageEnView1MouseMove(Qt::LeftButton, -9000, -9000);
    FWindow->ImageEnView1MouseUp(Qt::LeftButton, -9000, -9000);
    EXPECT_EQ(view.Origin().X, canvas.width() - scaledWidth);
    EXPECT_EQ(view.Origin().Y, canvas.height() - scaledHeight);
}

TEST_F(AcquireWindow, TurnsAndTheCroppedPreviewFollowTheBookkeeping)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    const QSize upright = FWindow->View().ShownPicture().size();
    FWindow->Button5->click();
    FWindow->Button5->click();
    FWindow->Button4->click();
    EXPECT_EQ(FWindow->FBeforeCrop.Turns, 3);
    EXPECT_EQ(FWindow->View().ShownPicture().size(), upright.transposed());
    FWindow->btnflip->click();
    EXPECT_EQ(FWindow->FBeforeCrop, (TTurnState{1, true}));
    FWindow->Button3->click();
    EXPECT_TRUE(FWindow->FBeforeCrop.IsIdentity());
    FWindow->btnDocrop->click();
    ASSERT_TRUE(FWindow->FCropped);
    EXPECT_FALSE(FWindow->btnCrop->isEnabled());
    EXPECT_FALSE(FWindow->btnDocrop->isVisibleTo(FWindow.get()));
    EXPECT_FALSE(FWindow->GroupBox2->isEnabled());
    EXPECT_EQ(FWindow->FToolMode, 1);
    const QSize cropped = FWindow->View().ShownPicture().size();
    EXPECT_NEAR(cropped.width(), FrameWidth(FWindow->FFrame), 1);
    FWindow->Button4->click();
    EXPECT_EQ(FWindow->FAfterCrop.Turns, 1);
    EXPECT_EQ(FWindow->View().ShownPicture().size(), cropped.transposed());
    // The scan of a cropped, turned preview is the landscape print.
    FWindow->BitBtn1->click();
    EXPECT_EQ(FWindow->FScanImage.size(), QSize(2400, 1600));
}

TEST_F(AcquireWindow, TheWindowShowsEveryCaptionWholeAtBothScreenSizesInBothLanguages)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    const QString folder = qEnvironmentVariable("VISTREL_SCREENSHOTS");
    for (const int32_t language : {0, 1})
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            SCOPED_TRACE(std::to_string(language) + " at " + std::to_string(size.width()));
            LanguageIndex = language;
            FWindow->ApplyLanguage(language);
            FWindow->resize(size);
            QApplication::processEvents();
            if (!folder.isEmpty())
                FWindow->grab().save(QDir(folder).filePath(
                    QString("acquire_%1_%2.png").arg(language == 0 ? "th" : "en").arg(size.width())));
            for (QAbstractButton* button : FWindow->findChildren<QAbstractButton*>()) {
                if (!button->isVisibleTo(FWindow.get()))
                    continue;
                EXPECT_GE(button->width(), button->sizeHint().width() - 2)
                    << button->objectName().toStdString();
                const QRect inside = QRect(button->mapTo(FWindow.get(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(FWindow->rect().contains(inside)) << button->objectName().toStdString();
            }
        }
    LanguageIndex = 1;
}

// The window is made once and shown for every scan: closed by Esc, it opens again on the same device.
TEST_F(AcquireWindow, OpensAgainOnTheSameDeviceAfterItWasClosed)
{
    const TSaneTestDevice device;
    for (int32_t opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(Start());
        testsupport::Key(FWindow.get(), Qt::Key_Escape);
        EXPECT_FALSE(FWindow->isVisible());
    }
    EXPECT_TRUE(FMessages.empty()) << FMessages[0].toStdString();
}

// The window on SANE's test device survives a seeded random walk of real events over all its tools,
// every dialog answered at random; Cancel still closes it. A key (Esc) that closes the window ends one
// walk; the window is opened again until the walk's time is used up.
// The crop frame keeps on the bed: dragged past its edge by its middle or by a corner, it stops there, so
// the scan gets no band of nothing beside the picture.
TEST_F(AcquireWindow, TheCropFrameKeepsOnTheBed)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    TZoomView& view = FWindow->View();
    const int32_t width = view.ImageWidth(), height = view.ImageHeight();
    const auto onBed = [&] {
        for (const TPoint& p : FWindow->FFrame.P)
            if (p.X < 0 || p.Y < 0 || p.X > width || p.Y > height)
                return false;
        return true;
    };
    // A drag from a canvas point by a distance in picture pixels.
    const auto drag = [&](QPoint From, int32_t Dx, int32_t Dy) {
        const QPoint by(Dx * view.Zoom() / 100, Dy * view.Zoom() / 100);
        testsupport::Drag(FWindow->ScanPreview, {From, From + by / 2, From + by});
    };
    // A handle's point, a pixel inside the frame so that it lies on the canvas at the bed's edge too.
    const auto corner = [&](int I) {
        const QPoint at = view.CanvasPoint(FWindow->FFrame.P[I]);
        const QPoint middle = view.CanvasPoint(FWindow->FFrame.Centre);
        return at + QPoint(at.x() < middle.x() ? 1 : -1, at.y() < middle.y() ? 1 : -1);
    };
    // A frame of the print size, made smaller so that it can move: by its middle up and left, past the bed.
    const TFrame start = FWindow->FFrame;
    drag(corner(3), -start.P[3].X / 2, -start.P[3].Y / 2);
    const TFrame small = FWindow->FFrame;
    ASSERT_LT(FrameWidth(small), FrameWidth(start));
    drag(view.CanvasPoint(small.Centre), -width, -height / 2);
    EXPECT_TRUE(onBed());
    EXPECT_EQ(FWindow->FFrame.P[0], (TPoint{0, 0})) << "the move stopped at the bed's corner";
    EXPECT_EQ(FrameWidth(FWindow->FFrame), FrameWidth(small));
    // Its far corner dragged down past the bed: the frame grows only as far as the bed.
    drag(corner(3), width, height);
    EXPECT_TRUE(onBed());
    EXPECT_GT(FrameWidth(FWindow->FFrame), FrameWidth(small));
    EXPECT_GE(FWindow->FFrame.P[3].Y, height - 1) << "it grew to the bed's edge";
    // Free of the print size, a corner dragged above the bed stops at its top.
    testsupport::Click(FWindow->rbtnFreeSize, FWindow->rbtnFreeSize->rect().center());
    drag(corner(0), 40, 40);
    ASSERT_GT(FWindow->FFrame.P[0].Y, 30);
    drag(corner(0), 10, -height);
    EXPECT_TRUE(onBed());
    EXPECT_EQ(FWindow->FFrame.P[0].Y, 0);
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(AcquireWindow, SurvivesARandomWalkOfRealEvents)
{
    const TSaneTestDevice device;
    const int32_t milliseconds = testsupport::WalkMilliseconds(2500);
    for (const uint32_t seed : testsupport::WalkSeeds({1})) {
        SCOPED_TRACE(seed);
        testsupport::TRandomWalk walk(seed);
        FModal.On<QDialog>([&](QDialog&) { return walk.AnswerUnseen(); });
        // The source chosen at random may be none; the device is chosen on every opening.
        FModal.On<TfrmSelectScanner>([](TfrmSelectScanner& Dialog) {
            Dialog.ListBox1->setCurrentRow(0);
            return int(QDialog::Accepted);
        });
        QElapsedTimer clock;
        clock.start();
        int32_t events = 0, openings = 0;
        while (clock.elapsed() < milliseconds) {
            if (!FWindow->isVisible()) {
                ASSERT_TRUE(Start()) << "opening " << openings + 1;
                ++openings;
            }
            try {
                events += walk.Walk(*FWindow, int32_t(milliseconds - clock.elapsed()),
                                    {FWindow->BitBtn1, FWindow->BitBtn2});
            } catch (const std::exception& error) {
                ADD_FAILURE() << "an exception left the window: " << error.what();
            }
        }
        EXPECT_GT(events, 0);
        std::fprintf(stderr, "walk of the scanner window, seed %u: %d events, %d openings\n", seed, events,
                     openings);
        RecordProperty("WalkEvents", events);
    }
    if (FWindow->isVisible() && !FWindow->FScanning)
        testsupport::Click(FWindow->BitBtn2, FWindow->BitBtn2->rect().center());
    EXPECT_FALSE(FWindow->isVisible());
}

// A walk whose last press opened a list's drop-down leaves it closed: open, it took the Cancel pressed after
// the walk to close itself, and the window stayed.
TEST_F(AcquireWindow, CancelAfterAWalkThatOpenedADropDownClosesTheWindow)
{
    const TSaneTestDevice device;
    ASSERT_TRUE(Start());
    testsupport::Click(FWindow->cmbStandardsize, FWindow->cmbStandardsize->rect().center());
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    testsupport::TRandomWalk walk(1);
    walk.Walk(*FWindow, 0);
    testsupport::Click(FWindow->BitBtn2, FWindow->BitBtn2->rect().center());
    EXPECT_FALSE(FWindow->isVisible());
}

// The window on the tests' lying backend: a device that stops sending and one whose least resolution
// makes a preview of the bed too large.
class AcquireWindowLies : public AcquireWindow
{
  protected:
    static void Use(const TSaneSettings& Settings)
    {
        TSaneTestDevice::UseLiar(Settings, VISTREL_SANE_LIAR_DIR);
    }
    void TearDown() override
    {
        AcquireWindow::TearDown();
        TSaneTestDevice::UseNoScanners();
    }
};

TEST_F(AcquireWindowLies, CancelEndsAScanOfADeviceThatStopsSendingWithinSeconds)
{
    Use({{"ppl", "300"}, {"bpl", "900"}, {"lines", "300"}});
    ASSERT_TRUE(Start());
    Use({{"ppl", "300"}, {"bpl", "900"}, {"lines", "300"}, {"stall", "forever"}, {"stall_after", "9000"}});
    QTimer::singleShot(200, FWindow.get(), [this] {
        EXPECT_TRUE(FWindow->FScanning);
        testsupport::Click(FWindow->BitBtn2, FWindow->BitBtn2->rect().center());
    });
    QElapsedTimer clock;
    clock.start();
    testsupport::Click(FWindow->BitBtn1, FWindow->BitBtn1->rect().center());
    EXPECT_LT(clock.elapsed(), TScanJob::StopWaitMilliseconds + 2000);
    EXPECT_TRUE(FWindow->isVisible());
    EXPECT_TRUE(FWindow->FScanImage.isNull());
    EXPECT_TRUE(FWindow->BitBtn1->isEnabled());
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains("did not stop its last scan")) << FMessages[0].toStdString();
    // The window can still be closed, and the scanner goes with it while its scan waits in the device.
    testsupport::Click(FWindow->BitBtn2, FWindow->BitBtn2->rect().center());
    EXPECT_FALSE(FWindow->isVisible());
}

TEST_F(AcquireWindowLies, APreviewTooLargeForTheLeastResolutionIsRefusedWithAMessage)
{
    Use(TSaneTestDevice::HugeLeastResolution());
    EXPECT_FALSE(Start());
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains("18898 x 18898 pixels at 2400 dpi")) << FMessages[0].toStdString();
}

} // namespace
