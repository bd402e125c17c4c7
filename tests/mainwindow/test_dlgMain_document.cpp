// The main window with documents: opening from the command line and by drops, the view's zoom and fit,
// and saving JPEG and TIFF files with and without the document's profile.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"
#include "files/myCMS.h"
#include "image/kivSelect.h"
#include "platform/Exif.h"
#include "platform/PictureFile.h"
#include "support/main_window_fixture.h"
#include "support/memory_limit.h"
#include "support/picture_fixtures.h"
#include "support/widgets/ui_events.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <malloc.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using testsupport::Find;

namespace
{

const char* const Portrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

using DocumentTest = testsupport::TMainWindowFixture;

// The lengths of a JPEG file's APP2 segments, in file order.
std::vector<int> App2Lengths(const QString& FileName)
{
    QFile file(FileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<int> lengths;
    for (int i = 2; i + 4 < bytes.size();) {
        if (Byte(bytes[i]) != 0xFF)
            break;
        const Byte marker = Byte(bytes[i + 1]);
        const int length = (Byte(bytes[i + 2]) << 8) | Byte(bytes[i + 3]);
        if (marker == 0xE2)
            lengths.push_back(length);
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return lengths;
}

} // namespace

TEST_F(DocumentTest, CommandLineFileOpensAsStepOne)
{
    FForm->FCommandLineFile = Portrait;
    FForm->tmrOneShotTimer();
    ASSERT_TRUE(FForm->FDocument);
    EXPECT_EQ(FForm->FStep, wsLoaded);
    EXPECT_EQ(FForm->Retouch().FaceSize(), -1);
    EXPECT_EQ(FForm->findChild<QLabel*>("StatusImageSize")->text(), "512x600 px");
    EXPECT_TRUE(FForm->windowTitle().contains(QString("[%1]").arg(Portrait)));
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), 1);
    EXPECT_EQ(FForm->FDocument->FResolution, Round(LoadPicture(Portrait).DpiX));
    // The 512 x 600 portrait fits the 900 x 700 view at full size, centred.
    EXPECT_EQ(FForm->Zoom(), 100);
    EXPECT_EQ(FForm->ViewOrigin(), (TPoint{(900 - 512) / 2, (700 - 600) / 2}));

    FForm->FCommandLineFile = FFolder.filePath("missing.jpg");
    FForm->tmrOneShotTimer();
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages.back(), QString("File \"%1\" not found.").arg(FFolder.filePath("missing.jpg")));
}

TEST_F(DocumentTest, DropsAcceptTheListedExtensionsInAnyCase)
{
    FForm->OpenDroppedFile(Copy("A.JPG"));
    EXPECT_TRUE(FForm->FDocument);
    EXPECT_TRUE(FMessages.empty());
    const QString png = FFolder.filePath("b.png");
    FForm->OpenDroppedFile(png);
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages.back(), "Cannot support file extension  \".png\"");

    // A modified document: Cancel keeps it.
    FForm->FDocument->FModified = true;
    FAnswer = TMessageAnswer::Cancel;
    FForm->OpenDroppedFile(Copy("c.tif.jpg"));
    EXPECT_TRUE(FForm->FFileName.endsWith("A.JPG"));
    EXPECT_TRUE(FForm->FDocument->FModified);
    EXPECT_EQ(FMessages.back(), "Save changes before closing?");
    // No: the dropped file replaces it.
    FAnswer = TMessageAnswer::No;
    FForm->OpenDroppedFile(FFolder.filePath("c.tif.jpg"));
    EXPECT_TRUE(FForm->FFileName.endsWith("c.tif.jpg"));
    EXPECT_FALSE(FForm->FDocument->FModified);
}

TEST_F(DocumentTest, AFailedLoadKeepsTheOpenDocumentAndSaysWhy)
{
    const QString junk = FFolder.filePath("junk.jpg");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
    file.close();
    FForm->OpenDroppedFile(Copy("good.jpg"));
    ASSERT_TRUE(FForm->FDocument);
    FForm->FDocument->FModified = true;
    const TMyFilter* document = FForm->FDocument.get();
    const QString title = FForm->windowTitle();
    EXPECT_FALSE(FForm->LoadImageFile(junk, nullptr, -1));
    EXPECT_EQ(FForm->FDocument.get(), document);
    EXPECT_TRUE(FForm->FDocument->FModified);
    EXPECT_EQ(FForm->FStep, wsLoaded);
    EXPECT_TRUE(FForm->FFileName.endsWith("good.jpg"));
    EXPECT_EQ(FForm->windowTitle(), title);
    ASSERT_FALSE(FMessages.empty());
    EXPECT_TRUE(FMessages.back().contains("junk.jpg"));

    // A reset whose file has gone keeps the work too.
    QFile::remove(FForm->FFileName);
    EXPECT_FALSE(FForm->LoadImageFile(FForm->FFileName, nullptr, -1));
    EXPECT_EQ(FForm->FDocument.get(), document);

    // Without an open document a failed load leaves the empty window.
    FForm->CloseDocument();
    EXPECT_FALSE(FForm->LoadImageFile(junk, nullptr, -1));
    EXPECT_FALSE(FForm->FDocument);
    EXPECT_EQ(FForm->FStep, wsNoDocument);
}

// A picture that fits only once the open document is gone replaces it.
TEST_F(DocumentTest, APictureThatFitsOnlyWithoutTheOpenDocumentReplacesIt)
{
    if (memorylimit::SanitizerOwnsTheHeap())
        GTEST_SKIP() << "the sanitizer ends the process when memory runs out";
    // glibc raises its mmap threshold each time it frees a large block, so that, depending on the
    // order in which the threads freed theirs, the first document's planes may sit in a heap that
    // cannot shrink below later allocations: the memory is free but the address space stays taken.
    // A fixed threshold gives every plane its own mapping, which closing the document unmaps.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const auto save = [&](const char* Name, int Side) {
        QImage picture(Side, Side, QImage::Format_RGB32);
        picture.fill(qRgb(90, 120, 150));
        const QString path = FFolder.filePath(Name);
        EXPECT_TRUE(picture.save(path, "PNG", 10));
        return path;
    };
    const QString first = save("first.png", 3000);
    const QString second = save("second.png", 2000);
    ASSERT_TRUE(FForm->LoadImageFile(first, nullptr, -1));
    bool loaded = false;
    {
        // The second picture needs about 76 MB and the check keeps 64 MB in reserve: 100 MB more
        // is too little beside the first document, and enough once it is freed.
        memorylimit::TAddressSpaceLimit limit(int64_t(100) << 20);
        loaded = FForm->LoadImageFile(second, nullptr, -1);
    }
    EXPECT_TRUE(loaded) << (FMessages.empty() ? "" : FMessages.back().toStdString());
    ASSERT_TRUE(FForm->FDocument);
    EXPECT_EQ(FForm->FDocument->GetWidth(), 2000);
    EXPECT_TRUE(FForm->FFileName.endsWith("second.png"));
}

TEST(MainWindowView, ZoomSteps)
{
    const std::tuple<int, bool, int> steps[] = {{100, true, 150}, {150, true, 200}, {1600, true, 1600},
                                                {1, false, 1},    {22, true, 25},   {22, false, 17}};
    for (auto [zoom, up, expected] : steps)
        EXPECT_EQ(NextZoomStep(zoom, up), expected) << zoom << (up ? " up" : " down");
    const std::pair<int, int> classes[] = {{400, 200},  {402, 201},  {800, 400},
                                           {1200, 600}, {1201, 600}, {-1, 200}};
    for (auto [face, sizeClass] : classes)
        EXPECT_EQ(TRetouchWorkflow::SizeClassOf(face), sizeClass) << face;
}

TEST_F(DocumentTest, FitAndZoomBox)
{
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(QColor(10, 200, 30));
    ASSERT_TRUE(FForm->LoadImageFile("big.png", &big, 0));
    EXPECT_EQ(FForm->FDocument->FResolution, 72);
    EXPECT_EQ(FForm->Zoom(), 22);
    EXPECT_EQ(FForm->ViewOrigin(), (TPoint{(900 - 880) / 2, (700 - 660) / 2}));
    // The canvas shows the picture where the origin says, and grey outside it.
    const QImage& canvas = Find<TCanvas>(*FForm, "Image1")->Picture();
    EXPECT_EQ(canvas.pixel(450, 350) & 0xFFFFFF, 0x0AC81Eu);
    EXPECT_EQ(canvas.pixel(2, 2) & 0xFFFFFF, 0x7F7F7Fu);

    const std::pair<const char*, int> texts[] = {{"abc", 22}, {"0%", 1}, {"5000", 1600}, {"50%", 50}};
    for (auto [text, zoom] : texts) {
        Find<QComboBox>(*FForm, "cmbZoom")->setEditText(text);
        FForm->cmbZoomExit();
        EXPECT_EQ(FForm->Zoom(), zoom) << text;
    }
    EXPECT_EQ(Find<QComboBox>(*FForm, "cmbZoom")->currentText(), "50%");
}

// A typed extension of either format decides the format and stays; any other gives way to the filter's.
TEST_F(DocumentTest, SaveNamesAndFormatsFollowATypedExtensionElseTheFilter)
{
    const std::tuple<const char*, int, const char*, int> cases[] = {
        {"/p/portrait.JPG", 0, "/p/portrait.JPG", 0},
        {"/p/portrait.jpeg", 0, "/p/portrait.jpeg", 0},
        {"/p/portrait", 0, "/p/portrait.jpg", 0},
        {"/p/a.tiff", 1, "/p/a.tiff", 1},
        {"/p/portrait.tif", 0, "/p/portrait.tif", 1},
        {"/p/a.jpg", 1, "/p/a.jpg", 0},
        {"/p/a.png", 0, "/p/a.jpg", 0},
        {"/p/a.b", 1, "/p/a.tif", 1},
        {"/p/v1.2/portrait", 1, "/p/v1.2/portrait.tif", 1},
    };
    for (auto [chosen, filter, expected, written] : cases) {
        int32_t format = filter;
        EXPECT_EQ(TForm1::SaveNameFor(chosen, format), expected) << chosen;
        EXPECT_EQ(format, written) << chosen;
    }
}

// Save As from its shortcut with "portrait.tif" typed: a TIFF of that name under either filter, no
// "portrait.tif.jpg".
TEST_F(DocumentTest, SaveAsWithATypedTifWritesATiffUnderEitherFilter)
{
    ASSERT_TRUE(FForm->LoadImageFile(Copy("first.jpg"), nullptr, -1));
    ASSERT_TRUE(testsupport::Activate(FForm.get()));
    for (const char* filter : {"JPEG Image (*.jpg)", "TIFF Image (*.tif)"}) {
        SCOPED_TRACE(filter);
        const QString typed = FFolder.filePath("portrait.tif");
        QFile::remove(typed);
        FForm->Hooks().SaveAsDialog = [&](const QString&, QString& Filter) {
            Filter = filter;
            return typed;
        };
        testsupport::Shortcut(FForm.get(), QKeySequence("Ctrl+Shift+S"));
        ASSERT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
        QFile saved(typed);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray head = saved.read(4);
        EXPECT_TRUE(head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4))
            << head.toHex().toStdString();
        EXPECT_FALSE(QFileInfo::exists(typed + ".jpg"));
        EXPECT_FALSE(QFileInfo::exists(typed + ".tif"));
    }
}

TEST_F(DocumentTest, SavedJpegCarriesTheProfileOnlyWhenAskedAndOurSoftware)
{
    // A portrait with a 3,144-byte profile, opened with colour management and embedding on.
    const std::vector<Byte> profile = fixtures::SRGBProfileBytes();
    TPicture picture = LoadPicture(Portrait);
    const QString source = FFolder.filePath("with-profile.jpg");
    SaveJpeg(source.toStdString(), picture.Image, 95, profile, 300);
    FForm->CMS()->SetEnabled(true);
    FForm->CMS()->FEmbedProfile = true;
    ASSERT_TRUE(FForm->LoadImageFile(source, nullptr, -1));
    EXPECT_EQ(FForm->FDocument->FResolution, 300);
    ASSERT_EQ(FForm->CMS()->ProfileStream().size(), profile.size());

    const QString saved = FFolder.filePath("saved.jpg");
    FForm->FDocument->FModified = true;
    ASSERT_TRUE(FForm->SaveImageFile(saved, 0));
    EXPECT_FALSE(FForm->FDocument->FModified);
    EXPECT_EQ(App2Lengths(saved), (std::vector<int>{int(profile.size()) + 16}));
    EXPECT_EQ(ReadExifSoftware(saved.toStdString()), "Talvor Vistrel 3.0");
    const TPicture back = LoadPicture(saved.toStdString());
    EXPECT_EQ(back.Width, 512);
    EXPECT_EQ(back.DpiX, 300);

    FForm->CMS()->FEmbedProfile = false;
    ASSERT_TRUE(FForm->SaveImageFile(saved, 0));
    EXPECT_TRUE(App2Lengths(saved).empty());

    FForm->CMS()->FEmbedProfile = true;
    const QString tiff = FFolder.filePath("saved.tif");
    ASSERT_TRUE(FForm->SaveImageFile(tiff, 1));
    const TPicture tiffBack = LoadPicture(tiff.toStdString());
    EXPECT_EQ(tiffBack.IccProfile, profile);
    EXPECT_EQ(tiffBack.Width, 512);
}

TEST_F(DocumentTest, AFailedSaveKeepsTheDocumentModifiedAndTheOldFile)
{
    ASSERT_TRUE(FForm->LoadImageFile(Portrait, nullptr, -1));
    const QString target = Copy("old.jpg");
    const auto contents = [&] {
        QFile f(target);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray before = contents();
    FForm->FDocument->FModified = true;
    // A disk that fills up: writes past 16 KB fail, whoever runs the test.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = FForm->SaveImageFile(target, 0);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(FForm->FDocument->FModified);
    ASSERT_FALSE(FMessages.empty());
    EXPECT_TRUE(FMessages.back().contains("Cannot create file " + target));
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(QDir(FFolder.path()).entryList(QDir::Files).size(), 1) << "a temporary file was left behind";
}

// A source with 40 KB of EXIF data: the saved file carries it over, and a disk that fills up anywhere
// in the file, the EXIF block included, fails the save with the target's name and the system's reason.
TEST_F(DocumentTest, ASaveThatRunsOutOfRoomInItsExifFailsAndKeepsTheOldFile)
{
    const QString source = FFolder.filePath("source.jpg");
    SaveJpeg(source.toStdString(), LoadPicture(Portrait).Image, 90, {}, 0, fixtures::LargeExifBlock(40000));
    ASSERT_TRUE(FForm->LoadImageFile(source, nullptr, -1));
    const QString complete = FFolder.filePath("complete.jpg");
    ASSERT_TRUE(FForm->SaveImageFile(complete, 0));
    const int64_t size = QFileInfo(complete).size();
    QFile::remove(complete);
    ASSERT_GT(size, 40000 + 20000) << "the source's EXIF block was not carried over";
    const QString target = FFolder.filePath("old.jpg");
    QFile::copy(Portrait, target);
    const auto contents = [&] {
        QFile f(target);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray before = contents();
    for (const int64_t cut : {int64_t(100), int64_t(20000), size - 40000, size - 1}) {
        FForm->FDocument->FModified = true;
        FMessages.clear();
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = rlim_t(cut);
        setrlimit(RLIMIT_FSIZE, &small);
        const bool ok = FForm->SaveImageFile(target, 0);
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(ok) << cut;
        EXPECT_TRUE(FForm->FDocument->FModified) << cut;
        ASSERT_EQ(FMessages.size(), 1u) << cut;
        EXPECT_TRUE(FMessages[0].contains("Cannot write \"" + target + "\": File too large"))
            << FMessages[0].toStdString();
        EXPECT_TRUE(FMessages[0].contains("Cannot create file " + target)) << FMessages[0].toStdString();
        EXPECT_EQ(contents(), before) << cut;
        EXPECT_EQ(QDir(FFolder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << cut;
    }
    ASSERT_TRUE(FForm->SaveImageFile(target, 0));
    EXPECT_EQ(QFileInfo(target).size(), size);
    EXPECT_EQ(ReadExifSoftware(target.toStdString()), "Talvor Vistrel 3.0");
}

// A picture whose document would not fit in memory is refused before it is decoded, with the file,
// its size and its need in the message, never the allocator's own words.
TEST_F(DocumentTest, APictureTooLargeForMemoryIsRefusedWithItsSizeAndName)
{
    const QString path = FFolder.filePath("large.png");
    QImage large(4000, 4000, QImage::Format_RGB32);
    large.fill(qRgb(90, 120, 150));
    ASSERT_TRUE(large.save(path, "PNG", 10));
    large = QImage();
    bool loaded = true;
    {
        memorylimit::TAddressSpaceLimit limit(int64_t(200) << 20);
        loaded = FForm->LoadImageFile(path, nullptr, -1);
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(FForm->FDocument, nullptr);
    ASSERT_EQ(FMessages.size(), 1u);
    const QString message = FMessages[0];
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_TRUE(message.contains("4000 x 4000 needs about")) << message.toStdString();
    EXPECT_FALSE(message.contains("bad_alloc")) << message.toStdString();
    // With the memory back, the same file opens.
    EXPECT_TRUE(FForm->LoadImageFile(path, nullptr, -1));
}

// Memory running out while the picture to save is made is a message naming the file; the document
// stays modified and the old file whole, in both formats.
TEST_F(DocumentTest, ASaveWithoutMemoryForThePictureIsToldInWords)
{
    if (memorylimit::SanitizerOwnsTheHeap())
        GTEST_SKIP() << "the sanitizer ends the process when memory runs out";
    // The picture to save is over 32 MB even at 3 bytes a pixel: the allocator maps a block that large
    // afresh every time, so the limit stops it however much freed memory earlier tests left in the heap.
    QImage large(4000, 3000, QImage::Format_RGB32);
    large.fill(qRgb(90, 120, 150));
    ASSERT_TRUE(FForm->LoadImageFile("large", &large, 300));
    large = QImage();
    for (const int format : {0, 1}) {
        const QString target = Copy(format == 0 ? "old.jpg" : "old.tif");
        FForm->FDocument->FModified = true;
        FMessages.clear();
        bool saved = true;
        {
            memorylimit::TAddressSpaceLimit limit(int64_t(8) << 20);
            saved = FForm->SaveImageFile(target, format);
        }
        EXPECT_FALSE(saved) << format;
        EXPECT_TRUE(FForm->FDocument->FModified) << format;
        ASSERT_EQ(FMessages.size(), 1u) << format;
        EXPECT_TRUE(FMessages[0].contains("not enough memory")) << FMessages[0].toStdString();
        EXPECT_TRUE(FMessages[0].contains("Cannot create file " + target)) << FMessages[0].toStdString();
        EXPECT_EQ(fixtures::ReadBytes(target), fixtures::ReadBytes(Portrait)) << format;
    }
}

TEST_F(DocumentTest, AFailingCommandSaysWhichAndLeavesTheDocumentIntact)
{
    ASSERT_TRUE(FForm->LoadImageFile(Portrait, nullptr, -1));
    TMyFilter* document = FForm->FDocument.get();
    document->FModified = true;
    const auto picture = [&] {
        QImage image(document->GetWidth(), document->GetHeight(), QImage::Format_RGB888);
        document->PaintLayer(image, vmWorking, false);
        return image;
    };
    const QImage before = picture();
    const QString noMemory = "There is not enough memory to finish \"%1\". Close other programs or work on a "
                             "smaller picture, then try again.";
    struct Case {
        const char* Name;
        std::function<void()> Throw;
        QString SaveMessage, OpenMessage;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, noMemory.arg("Save As"), noMemory.arg("Open")},
        {"library error", [] { throw std::runtime_error("dialog gone"); },
         "\"Save As\" could not finish: dialog gone", "\"Open\" could not finish: dialog gone"},
        {"program error", [] { throw EVistrelError("No room"); }, "No room", "No room"},
    };
    for (const Case& c : cases) {
        // Through the window's own actions, as a click runs them: nothing may escape into the event loop.
        FForm->Hooks().SaveAsDialog = [&](const QString&, QString&) -> QString {
            c.Throw();
            return {};
        };
        FForm->Hooks().OpenDialog = [&](const QString&, const QString&) -> QString {
            c.Throw();
            return {};
        };
        FMessages.clear();
        FForm->Action("FileSaveAs1")->trigger();
        document->FModified = false; // Open asks nothing about a saved document
        FForm->Action("Fileopen1")->trigger();
        ASSERT_EQ(FMessages.size(), 2u) << c.Name;
        EXPECT_EQ(FMessages[0], c.SaveMessage) << c.Name;
        EXPECT_EQ(FMessages[1], c.OpenMessage) << c.Name;
        EXPECT_EQ(FForm->FDocument.get(), document) << c.Name;
        EXPECT_EQ(picture(), before) << c.Name;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.Name;
        EXPECT_TRUE(FForm->isEnabled()) << c.Name;
        document->FModified = true;
    }
    // Closing with a save that fails keeps the window and the work.
    FAnswer = TMessageAnswer::Yes;
    FMessages.clear();
    EXPECT_FALSE(FForm->close());
    EXPECT_EQ(FForm->FDocument.get(), document);
    EXPECT_TRUE(document->FModified);
    ASSERT_FALSE(FMessages.empty());
    EXPECT_EQ(FMessages.back(), "No room");
}

TEST_F(DocumentTest, ClosingAModifiedDocumentAsksAndCancelKeepsTheWindow)
{
    ASSERT_TRUE(FForm->LoadImageFile(Portrait, nullptr, -1));
    FForm->FDocument->FModified = true;
    FAnswer = TMessageAnswer::Cancel;
    EXPECT_FALSE(FForm->close());
    EXPECT_TRUE(FForm->FDocument);
    // Yes with a cancelled Save As keeps the window and the work too.
    FAnswer = TMessageAnswer::Yes;
    FForm->Hooks().SaveAsDialog = [](const QString&, QString&) { return QString(); };
    EXPECT_FALSE(FForm->close());
    EXPECT_TRUE(FForm->FDocument);
    FAnswer = TMessageAnswer::No;
    EXPECT_TRUE(FForm->close());
}

TEST_F(DocumentTest, HandDragScrollsAndStaysWithinTheDocument)
{
    QImage big(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < 2000; ++y)
        for (int x = 0; x < 3000; ++x)
            big.setPixel(x, y, qRgb(x % 256, y % 256, 50));
    ASSERT_TRUE(FForm->LoadImageFile("gradient.png", &big, 72));
    FForm->SetZoom(100, 0, 0);
    FForm->SetTool(tcHand);
    ASSERT_EQ(FForm->Tool(), tcHand);
    const TPoint start = FForm->ViewOrigin();
    TCanvas* canvas = Find<TCanvas>(*FForm, "Image1");
    testsupport::Drag(canvas, {{400, 300}, {300, 250}});
    EXPECT_EQ(FForm->ViewOrigin(), (TPoint{start.X - 100, start.Y - 50}));
    // After scrolling, the canvas shows exactly what a full repaint would show.
    const QImage scrolled = Find<TCanvas>(*FForm, "Image1")->Picture().copy();
    FForm->RenderView(false);
    EXPECT_EQ(scrolled, Find<TCanvas>(*FForm, "Image1")->Picture());
    // Dragging far right stops with the document's left edge at the canvas's left edge.
    testsupport::Drag(canvas, {{0, 0}, {5000, 0}});
    EXPECT_EQ(FForm->ViewOrigin().X, 0);

    ASSERT_TRUE(testsupport::Activate(FForm.get()));
    testsupport::Shortcut(canvas, QKeySequence(QKeySequence::ZoomOut));
    EXPECT_EQ(FForm->Zoom(), 67);
    testsupport::Shortcut(canvas, QKeySequence(QKeySequence::ZoomIn));
    EXPECT_EQ(FForm->Zoom(), 100);
}

TEST_F(DocumentTest, RetouchOptionsFollowTheControls)
{
    ASSERT_TRUE(FForm->LoadImageFile(Portrait, nullptr, -1));
    struct Case {
        const char* Light;
        int Blur, FaceSize;
        int Threshold, Radius;
        double LightFactor;
    };
    const Case cases[] = {
        {"rbtnSoftLight", 10, 800, 10, 8, 4.0},   // max(round(9.6), 10); round(10·1.2·400/600)
        {"RbtnMediumLight", 10, 800, 20, 7, 4.0}, // 2·10; round(6.67)
        {"RbtnHardLight", 10, 1300, 24, 8, 6.0},  // round(24); round(10·0.8·600/600)
        {"RbtnMediumLight", 5, -1, 10, 2, 4.0},   // the threshold never falls below 10
    };
    for (const Case& c : cases) {
        FForm->findChild<QRadioButton*>(c.Light)->setChecked(true);
        Find<TNumEdit>(*FForm, "edtBlur")->SetValue(c.Blur);
        FForm->Retouch().SetFaceSize(c.FaceSize);
        TRetouchParams params;
        FForm->Retouch().ReadRetouchParams(params);
        EXPECT_EQ(params.BlurThreshold, c.Threshold) << c.Light << " " << c.Blur;
        EXPECT_EQ(params.BlurRadius, c.Radius) << c.Light << " " << c.Blur;
        EXPECT_EQ(params.LightFactor, c.LightFactor);
        EXPECT_EQ(params.SizeClass, TRetouchWorkflow::SizeClassOf(c.FaceSize));
        EXPECT_EQ(FForm->FDocument->Retouch.FParams.BlurRadius, c.Radius);
    }
    Find<QRadioButton>(*FForm, "rbtnTexture")->setChecked(true);
    Find<TNumEdit>(*FForm, "edtFeather")->SetValue(12.5);
    TRetouchParams params;
    FForm->Retouch().ReadRetouchParams(params);
    EXPECT_EQ(params.SkinType, 2);
    EXPECT_EQ(params.FeatherRadius, 12);
}

TEST_F(DocumentTest, MarchingAntsMoveWithTheImageTimerAndTheMemoryLineShows)
{
    ASSERT_TRUE(FForm->LoadImageFile(Portrait, nullptr, -1));
    TKIVSelect* selection = FForm->FDocument->GetSelection();
    for (int y = 100; y < 300; ++y)
        for (int x = 100; x < 300; ++x)
            selection->FCoverage->SetPixel(x, y, 255);
    selection->FActive = true;
    FForm->FSelectionBorder->CollectEdge(*selection);
    FForm->DrawSelectionBorder(true);
    const QImage before = Find<TCanvas>(*FForm, "Image1")->Picture().copy();
    for (int i = 0; i < 4; ++i)
        FForm->tmrUpdateImageTimer();
    const QImage after = Find<TCanvas>(*FForm, "Image1")->Picture();
    // The dashes sit on the outline: four ticks swap black and white there, and nothing else changes.
    const TPoint o = FForm->ViewOrigin();
    int swapped = 0, changedElsewhere = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y))
                continue;
            const int dx = x - o.X, dy = y - o.Y;
            const bool onOutline = (dx == 99 || dx == 300 || dy == 99 || dy == 300);
            (onOutline ? swapped : changedElsewhere)++;
        }
    EXPECT_GT(swapped, 400);
    EXPECT_EQ(changedElsewhere, 0);
    EXPECT_TRUE(FForm->findChild<QLabel*>("StatusMemory")->text().startsWith("Memory: "));
}

// A typed zoom, like the zoom steps, keeps the document point in the middle of the view there.
TEST_F(DocumentTest, ATypedZoomKeepsTheMiddleOfTheView)
{
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(QColor(10, 200, 30));
    ASSERT_TRUE(FForm->LoadImageFile("big.png", &big, 0));
    Find<QComboBox>(*FForm, "cmbZoom")->setEditText("50%");
    FForm->cmbZoomExit();
    // Off the picture's own middle, so that a wrong anchor shows, and far enough from its edges that
    // no zoom of the table has to stop at one.
    FForm->SetZoom(50, 1100, 700);
    const QPoint middle(Find<TCanvas>(*FForm, "Image1")->Picture().width() / 2,
                        Find<TCanvas>(*FForm, "Image1")->Picture().height() / 2);
    const TPoint before = FForm->DocumentPoint(middle);
    for (const char* text : {"100%", "33%", "150%"}) {
        const TPoint seen = FForm->DocumentPoint(middle);
        Find<QComboBox>(*FForm, "cmbZoom")->setEditText(text);
        FForm->cmbZoomExit();
        const TPoint after = FForm->DocumentPoint(middle);
        EXPECT_LE(std::abs(after.X - seen.X), 3) << text;
        EXPECT_LE(std::abs(after.Y - seen.Y), 3) << text;
    }
    EXPECT_LE(std::abs(FForm->DocumentPoint(middle).X - before.X), 6);
}

// Close leaves nothing of the picture on show; the title names the file opened, then the one saved to.
TEST_F(DocumentTest, TheTitleAndStatusFollowTheDocumentThroughSaveAsAndClose)
{
    const QString opened = Copy("first.jpg");
    ASSERT_TRUE(FForm->LoadImageFile(opened, nullptr, -1));
    EXPECT_EQ(FForm->windowTitle(), QString("Talvor Vistrel 3.0 - [%1]").arg(opened));
    const QString saved = FFolder.filePath("second.jpg");
    FForm->Hooks().SaveAsDialog = [&](const QString&, QString&) { return saved; };
    FForm->Action("FileSaveAs1")->trigger();
    ASSERT_TRUE(FMessages.empty()) << FMessages.front().toStdString();
    EXPECT_EQ(FForm->windowTitle(), QString("Talvor Vistrel 3.0 - [%1]").arg(saved));
    FForm->ApplyLanguage(0);
    EXPECT_TRUE(FForm->windowTitle().endsWith(QString("[%1]").arg(saved))) << "a language change keeps it";
    FForm->ApplyLanguage(1);

    FForm->Retouch().Button2Click();
    ASSERT_TRUE(FForm->findChild<QLabel*>("imgPreview")->isVisibleTo(FForm.get()));
    FForm->Retouch().SetStepBeforeFinal(wsRetouch);
    FForm->SetStep(wsFinal);
    FForm->Action("actClose")->trigger();
    ASSERT_FALSE(FForm->FDocument);
    EXPECT_EQ(FForm->windowTitle(), "Talvor Vistrel 3.0");
    EXPECT_TRUE(FForm->findChild<QLabel*>("StatusImageSize")->text().isEmpty());
    EXPECT_FALSE(FForm->findChild<QLabel*>("imgPreview")->isVisibleTo(FForm.get()));
    EXPECT_EQ(Find<QPushButton>(*FForm, "btnBackToStep1")->text(), "Back to step 1");
}

// The status bar's progress shows work going on; once the work is done, whether it filled the bar or left
// it part of the way, the bar empties again.
TEST_F(DocumentTest, TheProgressBarEmptiesWhenTheWorkIsDone)
{
    ASSERT_TRUE(FForm->LoadImageFile(Copy("bar.jpg"), nullptr, -1));
    QProgressBar* bar = Find<QProgressBar>(*FForm, "ProgressBar1");
    const auto emptied = [&] {
        return QTest::qWaitFor([&] { return bar->value() == bar->minimum(); }, 3000);
    };
    QPushButton* back = Find<QPushButton>(*FForm, "btnBackToStep1");
    struct TRow {
        const char* Name;
        std::function<void()> Before, Work;
    };
    const TRow rows[] = {
        {"Auto Levels", [] {}, [&] { FForm->Action("actAutoLevel")->trigger(); }},
        {"Back to step 1",
         [&] {
             FForm->Action("actAutoRetouch")->trigger();
             ASSERT_EQ(FForm->FStep, wsRetouch);
         },
         [&] { testsupport::Click(back, back->rect().center()); }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        row.Before();
        ASSERT_TRUE(emptied());
        int moves = 0;
        const QMetaObject::Connection counting =
            QObject::connect(bar, &QProgressBar::valueChanged, [&] { ++moves; });
        row.Work();
        QObject::disconnect(counting);
        EXPECT_GT(moves, 0) << "the work showed no progress";
        EXPECT_TRUE(emptied()) << "the bar stayed at " << bar->value() << " of " << bar->maximum();
    }
}
