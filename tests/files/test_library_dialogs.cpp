// The library's windows in a temporary library: importing pictures and layered documents (written
// by ImageMagick at test time) as items with thumbnails, folder imports with the layer chooser, the
// naming dialogs' rules, and the browsers renaming, moving and deleting items and categories, where
// every refused name leaves the tree as it was.
#include "files/ImportBg.h"
#include "files/ImportLayer.h"
#include "files/LibraryDialogKit.h"
#include "files/frmDefaultLayer.h"
#include "files/frmNamedBg.h"
#include "files/frmNamedBgType.h"
#include "files/frmRenType.h"
#include "platform/PictureFile.h"
#include "platform/PsdLayers.h"
#include "platform/TiffContainer.h"
#include "platform/widgets/WindowKit.h"
#include "support/picture_fixtures.h"
#include "support/psd_fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>

using namespace fixtures;

namespace
{

// This is the layout used to write cut-out TIFFs with an alpha channel, the only kind of TIFF that
// the clothing import accepts.
TTiffLayout WithAlpha()
{
    TTiffLayout layout = TiffSpec(2);
    layout.Alpha = true;
    return layout;
}

// The tests that use this sample picture copy it with ASSERT_TRUE, so they stop at once when it is
// not installed.
const char* const Portrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// Writes a layered document with ImageMagick: the first picture is the flattened one, each further
// one a layer.
void Convert(const QStringList& Arguments)
{
    QProcess process;
    // Runs ImageMagick's convert and allows 60 seconds. A non-zero exit reports convert's stderr.
    // As these are gtest fatal assertions in a void helper, they return only from Convert, and the
    // calling test then fails on the missing file.
    process.start("convert", Arguments);
    ASSERT_TRUE(process.waitForFinished(60000)) << "convert did not finish";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

void WriteThreeLayerPsd(const QString& Path, const QString& ColourSpace = "sRGB")
{
    // The 60x40 red image is the flattened composite. The layers are a 30x20 blue "Blue one", a
    // transparent 50x10 "Green" with a lime rectangle from (5,2) to (40,8), and a 20x20 yellow
    // "Yellow". The tests depend on these sizes and positions, and ColourSpace lets the CMYK test
    // reuse the same document.
    Convert({"-size",
             "60x40",
             "xc:red",
             "(",
             "-size",
             "30x20",
             "xc:blue",
             "-set",
             "label",
             "Blue one",
             ")",
             "(",
             "-size",
             "50x10",
             "xc:none",
             "-fill",
             "lime",
             "-draw",
             "rectangle 5,2 40,8",
             "-set",
             "label",
             "Green",
             ")",
             "(",
             "-size",
             "20x20",
             "xc:yellow",
             "-set",
             "label",
             "Yellow",
             ")",
             "-depth",
             "8",
             "-colorspace",
             ColourSpace,
             Path});
}

QColor ColourAt(const QImage& Image, int X, int Y)
{
    // Converting to ARGB32 first makes pixel() return alpha and colour the same way whatever
    // format the image was in.
    return QColor::fromRgba(Image.convertToFormat(QImage::Format_ARGB32).pixel(X, Y));
}

std::vector<std::string> TreeOf(const QString& Root)
{
    std::vector<std::string> entries;
    // Hidden entries and subfolders are included, so any created, removed or renamed file changes
    // the list. Sorting makes two snapshots comparable whatever order the iterator used.
    QDirIterator it(Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.push_back(QDir(Root).relativeFilePath(it.next()).toStdString());
    std::sort(entries.begin(), entries.end());
    return entries;
}

QImage SmallPicture(QRgb Colour, int Width = 40, int Height = 30)
{
    // A solid RGB32 picture, 40 x 30 by default.
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Colour);
    return image;
}

class LibraryDialogs : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        LanguageIndex = 1;
        ASSERT_TRUE(FTemp.isValid());
        // The library lives inside the temporary directory, so every test starts from an empty
        // tree.
        FRoot = FTemp.filePath("StoredImages").toStdString();
        FLibrary = std::make_unique<TStoredLibrary>(FRoot);
        // Both kinds get their folders before any window is built, while no category exists yet.
        FLibrary->EnsureFolders(TStoredKind::Background);
        FLibrary->EnsureFolders(TStoredKind::Jacket);
        // Every message text is recorded in FMessages. Answers are taken from the front of
        // FAnswers in order, and Ok is returned once the queue is empty, so a test queues exactly
        // the answers its prompts need.
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
            FMessages.push_back(Text);
            if (FAnswers.empty())
                return TMessageAnswer::Ok;
            const TMessageAnswer answer = FAnswers.front();
            FAnswers.pop_front();
            return answer;
        });
        // Each modal dialog is counted by object name and handed to FDialogAnswer. A dialog that
        // no test expected fails the test and is rejected instead of blocking.
        SetModalDialogRunner([this](QDialog& Dialog) {
            ++FDialogsRun[Dialog.objectName().toStdString()];
            if (FDialogAnswer)
                return FDialogAnswer(Dialog);
            ADD_FAILURE() << "unexpected dialog " << Dialog.objectName().toStdString();
            return int(QDialog::Rejected);
        });
    }
    void TearDown() override
    {
        // Both hooks capture this, so they are cleared before the fixture is destroyed and a later
        // test cannot call into a dead fixture.
        SetMessageBoxFunction({});
        SetModalDialogRunner({});
    }
    QString Folder(const QString& Name)
    {
        // mkpath also succeeds when the folder already exists.
        QDir(FTemp.path()).mkpath(Name);
        return FTemp.filePath(Name);
    }
    // Answers the naming dialog with a category and, in its normal mode, a name.
    std::function<int(QDialog&)> NameAs(const QString& Category, const QString& Name = {})
    {
        // Category and Name are captured by value, so the answer stays valid after NameAs returns.
        // findData returns -1 for an unknown category, which leaves the combo with no selection.
        // The name is typed only in the normal mode, so the folder import's category-only dialog
        // needs just the category.
        return [Category, Name](QDialog& Dialog) {
            auto& naming = dynamic_cast<TfrmNamedBgs&>(Dialog);
            const int index = naming.CBFolder->findData(Category);
            naming.CBFolder->setCurrentIndex(index);
            naming.CBFolderClick();
            if (!naming.CategoryOnly())
                naming.EditName->setText(Name);
            naming.BtnOkClick();
            return naming.result();
        };
    }
    bool Exists(TStoredKind Kind, const std::string& Category, const std::string& Name) const
    {
        // An item exists when its file is at the path the library gives for kind, category and
        // name.
        return QFile::exists(QString::fromStdString(FLibrary->ItemPath(Kind, Category, Name)));
    }

    // Members are destroyed in reverse order, so FLibrary goes before FTemp removes the directory
    // it points into.
    QTemporaryDir FTemp;
    std::string FRoot;
    std::unique_ptr<TStoredLibrary> FLibrary;
    std::vector<QString> FMessages;
    std::deque<TMessageAnswer> FAnswers;
    std::function<int(QDialog&)> FDialogAnswer;
    // Counts of dialogs run, keyed by object name, for example "frmNamedBgs".
    std::map<std::string, int> FDialogsRun;
};

// ---- Importing one item ---------------------------------------------------------------------------

TEST_F(LibraryDialogs, APictureBecomesABackgroundWithItsThumbnail)
{
    FLibrary->CreateCategory(TStoredKind::Background, "Studio");
    const QString source = FTemp.filePath("Grace portrait.jpg");
    ASSERT_TRUE(QFile::copy(Portrait, source));
    TFormImportBgLayer window(FRoot);
    window.OpenSourceFile(source);
    // A flat picture gives exactly one layer, named after the file with its extension.
    ASSERT_EQ(window.FLayers.size(), 1u);
    EXPECT_EQ(window.ListViewThumb->count(), 1);
    EXPECT_EQ(window.FLayerNames.front(), "Grace portrait.jpg");
    EXPECT_TRUE(window.BtnSave->isEnabled());
    EXPECT_TRUE(window.windowTitle().endsWith(source));

    FDialogAnswer = [](QDialog& Dialog) {
        auto& naming = dynamic_cast<TfrmNamedBgs&>(Dialog);
        // The naming dialog offers the file's own name.
        EXPECT_EQ(naming.EditName->text(), "Grace portrait");
        // The surrounding spaces are typed on purpose; the item must be stored under the trimmed
        // name.
        naming.EditName->setText("  Grace  ");
        naming.BtnOkClick();
        return naming.result();
    };
    window.BtnSaveClick();
    // On failure the last message shown is printed.
    ASSERT_TRUE(Exists(TStoredKind::Background, "Studio", "Grace")) << FMessages.back().toStdString();
    EXPECT_EQ(FMessages.back(), "Save successfully");
    const std::vector<TStoredItem> items = FLibrary->ListCategory(TStoredKind::Background, "Studio");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Caption, "Grace");
    // Stored thumbnails are 96 x 96 whatever the picture's shape.
    EXPECT_EQ(items[0].Thumbnail.size(), QSize(96, 96));
    const TPicture stored = LoadPicture(items[0].ItemPath);
    // The stored item keeps the layer's full size.
    EXPECT_EQ(QSize(stored.Width, stored.Height), window.FLayers[0].size());

    // Saving again under the same name is refused by the naming dialog, which stays open.
    FDialogAnswer = NameAs("Studio", "Grace");
    window.BtnSaveClick();
    // The clash message is the last one shown.
    EXPECT_EQ(FMessages.back(), "File name exists, please try again");
}

TEST_F(LibraryDialogs, ALayeredDocumentShowsEveryLayerAndSavesTheChosenOne)
{
    FLibrary->CreateCategory(TStoredKind::Background, "Plain");
    FLibrary->CreateCategory(TStoredKind::Jacket, "Shirts");
    const QString psd = FTemp.filePath("layers.psd");
    WriteThreeLayerPsd(psd);

    TFormImportBgLayer backgrounds(FRoot);
    backgrounds.OpenSourceFile(psd);
    // The flattened composite is not counted, so the three named layers remain.
    ASSERT_EQ(backgrounds.FLayerCount, 3);
    EXPECT_EQ(backgrounds.FLayerNames, QStringList({"Blue one", "Green", "Yellow"}));
    EXPECT_EQ(backgrounds.ListViewThumb->count(), 3);

    // The partly transparent layer: the background and its thumbnail are both flattened over white.
    backgrounds.ListViewThumb->setCurrentRow(1);
    EXPECT_EQ(backgrounds.FCurrentLayer, 1);
    FDialogAnswer = NameAs("Plain", "Green bar");
    backgrounds.BtnSaveClick();
    ASSERT_TRUE(Exists(TStoredKind::Background, "Plain", "Green bar"));
    const TPicture item = LoadPicture(FLibrary->ItemPath(TStoredKind::Background, "Plain", "Green bar"));
    // The item has the layer's own 50 x 10 size, not the document's 60 x 40.
    EXPECT_EQ(QSize(item.Width, item.Height), QSize(50, 10));
    // (1,0) lies outside the lime rectangle (x 5 to 40, y 2 to 8), so it was transparent and is
    // now white; (20,5) lies inside it.
    EXPECT_GT(ColourAt(item.Image, 1, 0).lightness(), 245) << "transparent parts are white";
    EXPECT_GT(ColourAt(item.Image, 20, 5).green(), 200);
    EXPECT_LT(ColourAt(item.Image, 20, 5).red(), 60);
    const std::vector<TStoredItem> listed = FLibrary->ListCategory(TStoredKind::Background, "Plain");
    ASSERT_EQ(listed.size(), 1u);
    // The thumbnail's point (48,33) is expected white and (48,48) green, so the white flattening
    // covers the thumbnail as well as the item.
    EXPECT_GT(ColourAt(listed[0].Thumbnail, 48, 33).lightness(), 245);
    EXPECT_GT(ColourAt(listed[0].Thumbnail, 48, 48).green(), 200);

    // As clothing the same layer keeps its transparency; its thumbnail shows it on white.
    TFormImportLayer jackets(FRoot);
    jackets.OpenSourceFile(psd);
    ASSERT_EQ(jackets.FLayerCount, 3);
    jackets.ListViewThumb->setCurrentRow(1);
    FDialogAnswer = NameAs("Shirts", "Green");
    jackets.BtnSaveClick();
    const QString container =
        QString::fromStdString(FLibrary->ItemPath(TStoredKind::Jacket, "Shirts", "Green"));
    ASSERT_TRUE(QFile::exists(container));
    const TPicture jacket = LoadPicture(container.toStdString());
    // The clothing item keeps alpha: fully clear outside the rectangle and fully opaque inside it.
    EXPECT_EQ(ColourAt(jacket.Image, 1, 0).alpha(), 0);
    EXPECT_EQ(ColourAt(jacket.Image, 20, 5).alpha(), 255);
    QImage thumbnail;
    TZvTIFFGraphic graphic;
    // The thumbnail is read from inside the saved container file.
    ASSERT_TRUE(graphic.LoadThumbnail(container.toStdString(), thumbnail));
    EXPECT_EQ(thumbnail.size(), QSize(96, 96));
    // Its thumbnail shows the transparent area as pure white.
    EXPECT_EQ(ColourAt(thumbnail, 48, 33), QColor(255, 255, 255));
}

TEST_F(LibraryDialogs, CmykLayersArriveInColour)
{
    const QString psd = FTemp.filePath("cmyk.psd");
    WriteThreeLayerPsd(psd, "CMYK");
    TFormImportBgLayer window(FRoot);
    window.OpenSourceFile(psd);
    // On failure the last message shown, for example a load error, is printed.
    ASSERT_EQ(window.FLayerCount, 3) << (FMessages.empty() ? "" : FMessages.back().toStdString());
    const QColor blue = ColourAt(window.FLayers[0], 10, 10);
    // The thresholds are loose because converting from CMYK and back need not give the exact
    // source colours.
    EXPECT_GT(blue.blue(), 180);
    EXPECT_LT(blue.red(), 80);
    const QColor yellow = ColourAt(window.FLayers[2], 10, 10);
    EXPECT_GT(yellow.red(), 180);
    EXPECT_LT(yellow.blue(), 80);
}

TEST_F(LibraryDialogs, ClothingNeedsALayeredDocumentOrATransparentTiff)
{
    const QString jpeg = FTemp.filePath("shirt.jpg");
    ASSERT_TRUE(QFile::copy(Portrait, jpeg));
    const QString opaque = FTemp.filePath("opaque.tif");
    const QString cutOut = FTemp.filePath("cut.tif");
    WriteTiffWithLibtiff(opaque, Gradient(40, 30), TiffSpec(2));
    // The true flag and WithAlpha give a gradient with transparent parts, written with an alpha
    // channel.
    WriteTiffWithLibtiff(cutOut, Gradient(40, 30, true), WithAlpha());

    TFormImportLayer window(FRoot);
    window.OpenSourceFile(jpeg);
    EXPECT_FALSE(window.BtnSave->isEnabled());
    // A JPEG is refused with exactly one message.
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages.back().contains("PSD document or a TIFF picture"));
    window.OpenSourceFile(opaque);
    EXPECT_FALSE(window.BtnSave->isEnabled());
    EXPECT_TRUE(FMessages.back().contains("no transparent parts"));
    // The transparent TIFF is accepted with one layer and shows no further message, so the count
    // stays at 2.
    window.OpenSourceFile(cutOut);
    EXPECT_TRUE(window.BtnSave->isEnabled());
    EXPECT_EQ(window.FLayers.size(), 1u);
    EXPECT_EQ(FMessages.size(), 2u);
    // Opening a damaged file says so and leaves the window empty.
    const QString broken = FTemp.filePath("broken.psd");
    // Only the signature and a few header bytes are written, so the PSD reader must fail on it.
    WriteBytes(broken, {'8', 'B', 'P', 'S', 0, 1, 0, 0});
    window.OpenSourceFile(broken);
    EXPECT_FALSE(window.BtnSave->isEnabled());
    EXPECT_TRUE(window.FLayers.empty());
    EXPECT_EQ(FMessages.size(), 3u);
}

// ---- Folder imports -------------------------------------------------------------------------------

std::vector<Byte> ManyLayerPsd(int Layers)
{
    // Every layer covers the whole 30 x 20 canvas, and each channel holds 600 = 30 x 20 samples. A
    // sample equals 20 * i + 10 * id; for example the eleventh layer (i 10) has red 200, green 210
    // and blue 220. The largest value, 240, still fits in a byte.
    fixtures::PsdLayout layout;
    layout.Width = 30, layout.Height = 20;
    for (int i = 0; i < Layers; ++i) {
        fixtures::PsdLayerLayout layer;
        layer.Right = 30, layer.Bottom = 20;
        layer.Name = "Layer " + std::to_string(i + 1);
        for (int16_t id = 0; id < 3; ++id)
            layer.Channels.push_back({id, std::vector<Byte>(600, Byte(20 * i + 10 * id))});
        layout.Layers.push_back(layer);
    }
    return fixtures::MakePsd(layout);
}

TEST_F(LibraryDialogs, AFolderImportAsksForALayerOncePerLayerCountAndGoesOnPastBadFiles)
{
    FLibrary->CreateCategory(TStoredKind::Background, "Imported");
    const QString source = Folder("source folder");
    ASSERT_TRUE(QFile::copy(Portrait, source + "/a.jpg"));
    WriteJpegWithLibjpeg(source + "/b.jpeg", Gradient(64, 48), {});
    WriteThreeLayerPsd(source + "/c.psd");
    WriteThreeLayerPsd(source + "/d.psd");
    WriteBytes(source + "/e.psd", ManyLayerPsd(12));
    WriteBytes(source + "/f.psd", ManyLayerPsd(12));
    WriteBytes(source + "/g.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1});
    // The source folder holds a JPEG of each extension, two three-layer and two twelve-layer PSDs,
    // a cut-off JPEG and a text file.
    WriteBytes(source + "/notes.txt", {'h', 'i'});

    TFormImportBgLayer window(FRoot);
    // Seven files count as importable: notes.txt is skipped by type, while the damaged g.jpg still
    // counts.
    EXPECT_EQ(window.CountImportableFiles(source), 7);
    // Replacing the folder picker keeps the import from opening a real folder dialog.
    window.FChooseFolder = [&] { return source; };
    std::vector<int> layerCounts;
    FDialogAnswer = [&](QDialog& Dialog) {
        if (auto* chooser = dynamic_cast<TfrmDefaultLayers*>(&Dialog)) {
            // Nothing else of the window starts while the import runs.
            EXPECT_TRUE(window.FBusy);
            window.btnImportFolderClick();
            window.OpenSourceFile(source + "/a.jpg");
            EXPECT_TRUE(window.FLayers.empty());
            window.BtnExitClick();
            EXPECT_EQ(window.result(), 7) << "Close waits for the import";
            layerCounts.push_back(chooser->FLayerCount);
            EXPECT_EQ(chooser->ListViewThumb->count(), chooser->FLayerCount);
            // The spin box counts from 1: the second layer of a three-layer file and the eleventh
            // of a twelve-layer file.
            chooser->edtSelectLayer->setValue(chooser->FLayerCount == 3 ? 2 : 11);
            // With the default set, the choice is remembered for that layer count, so each count
            // asks only once.
            chooser->CheckDefault->setChecked(true);
            chooser->btnOkClick();
            return chooser->result();
        }
        // Any other dialog is the naming dialog in category-only mode, answered with the category
        // alone.
        return NameAs("Imported")(Dialog);
    };
    // 7 serves as a marker result, so a close during the import would show up as a changed result.
    window.setResult(7);
    window.btnImportFolderClick();
    // One question for three layers and one for twelve, though each count appears in two files.
    EXPECT_EQ(layerCounts, std::vector<int>({3, 12})) << "more than ten layers are remembered as well";
    // The category is asked for once for the whole folder.
    EXPECT_EQ(FDialogsRun["frmNamedBgs"], 1);
    EXPECT_FALSE(window.FBusy);
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        EXPECT_TRUE(Exists(TStoredKind::Background, "Imported", name)) << name;
    // The damaged g.jpg is skipped, and the closing report names it while the rest of the folder
    // is imported.
    EXPECT_FALSE(Exists(TStoredKind::Background, "Imported", "g"));
    ASSERT_FALSE(FMessages.empty());
    EXPECT_TRUE(FMessages.back().startsWith("These files were not imported:"));
    EXPECT_TRUE(FMessages.back().contains("g.jpg"));
    EXPECT_EQ(FLibrary->ListCategory(TStoredKind::Background, "Imported").size(), 6u);
    // The chosen layers: the second of three (yellow-free blue), the eleventh of twelve.
    const TPicture c = LoadPicture(FLibrary->ItemPath(TStoredKind::Background, "Imported", "c"));
    // Layer 2 of three is the 50 x 10 "Green" layer.
    EXPECT_EQ(QSize(c.Width, c.Height), QSize(50, 10));
    const TPicture e = LoadPicture(FLibrary->ItemPath(TStoredKind::Background, "Imported", "e"));
    // A red near 200 matches layer 11 of ManyLayerPsd.
    EXPECT_NEAR(ColourAt(e.Image, 5, 5).red(), 200, 3);

    // The same folder again: asked before anything is replaced; No keeps every item as it was.
    const std::string itemA = FLibrary->ItemPath(TStoredKind::Background, "Imported", "a");
    ASSERT_TRUE(QFile::remove(source + "/a.jpg"));
    // a.jpg is replaced by a 20 x 10 picture, so a replaced item can be told apart by its size.
    WriteJpegWithLibjpeg(source + "/a.jpg", Gradient(20, 10), {});
    FAnswers = {TMessageAnswer::No};
    layerCounts.clear();
    window.btnImportFolderClick();
    // The overwrite question is not the last message, because another message follows it.
    EXPECT_TRUE(FMessages[FMessages.size() - 2].contains("already in the category Imported"));
    TPicture kept = LoadPicture(itemA);
    // Answering No keeps the old item at its original size.
    EXPECT_NE(QSize(kept.Width, kept.Height), QSize(20, 10));
    // Yes replaces them.
    FAnswers = {TMessageAnswer::Yes};
    window.btnImportFolderClick();
    kept = LoadPicture(itemA);
    EXPECT_EQ(QSize(kept.Width, kept.Height), QSize(20, 10));
}

TEST_F(LibraryDialogs, ClothingFolderImportsTakeOnlyLayeredAndTiffFiles)
{
    FLibrary->CreateCategory(TStoredKind::Jacket, "Coats");
    const QString pictures = Folder("pictures");
    ASSERT_TRUE(QFile::copy(Portrait, pictures + "/one.jpg"));
    WriteJpegWithLibjpeg(pictures + "/two.jpeg", Gradient(64, 48), {});
    TFormImportLayer window(FRoot);
    window.FChooseFolder = [&] { return pictures; };
    window.btnImportFolderClick();
    // With only JPEGs the clothing import stops with one message, before any dialog opens.
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages.back(), "There is not any clothing file in this folder");
    EXPECT_TRUE(FDialogsRun.empty());

    WriteTiffWithLibtiff(pictures + "/cut.tif", Gradient(40, 30, true), WithAlpha());
    WriteTiffWithLibtiff(pictures + "/flat.tiff", Gradient(40, 30), TiffSpec(2));
    FDialogAnswer = NameAs("Coats");
    window.btnImportFolderClick();
    EXPECT_TRUE(Exists(TStoredKind::Jacket, "Coats", "cut"));
    // The TIFF with alpha is imported, while the flat TIFF is left out and named in the report.
    EXPECT_FALSE(Exists(TStoredKind::Jacket, "Coats", "flat"));
    EXPECT_TRUE(FMessages.back().contains("flat.tiff"));
}

// ---- The layer chooser ----------------------------------------------------------------------------

TEST_F(LibraryDialogs, TheLayerChooserListsTheLayersAndReturnsOnlyRealLayerNumbers)
{
    const QString psd = FTemp.filePath("three.psd");
    WriteThreeLayerPsd(psd);
    TPSDGraphic graphic;
    graphic.LoadFromFile(psd.toStdString());
    TfrmDefaultLayers chooser;
    // The chooser's list is filled from the loaded document, then shown.
    chooser.SetLayeredFile(graphic, psd);
    chooser.FormShow();
    ASSERT_EQ(chooser.ListViewThumb->count(), 3);
    EXPECT_EQ(chooser.ListViewThumb->item(0)->text(), "Blue one");
    EXPECT_EQ(chooser.ListViewThumb->item(2)->text(), "Yellow");
    EXPECT_TRUE(chooser.Label1->text().contains("There are 3 image layers in " + psd));
    EXPECT_EQ(chooser.CheckDefault->text(), "Set as default layer for 3 layer-file.");
    chooser.ListViewThumb->setCurrentRow(2);
    // Selecting row 2 sets the 1-based spin box to 3.
    EXPECT_EQ(chooser.edtSelectLayer->value(), 3);
    // QSpinBox clamps 99 to its maximum. FChosenLayer 2 below shows that the maximum is the layer
    // count and that the stored number is zero-based.
    chooser.edtSelectLayer->setValue(99);
    chooser.CheckDefault->setChecked(false);
    chooser.btnOkClick();
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.FChosenLayer, 2);
    EXPECT_FALSE(chooser.FSetAsDefault);
}

TEST_F(LibraryDialogs, ThinAndEmptyLayersGetThumbnails)
{
    fixtures::PsdLayout layout;
    layout.Width = 400, layout.Height = 400;
    fixtures::PsdLayerLayout thin;
    // A layer one pixel wide and 300 high with 300 samples per channel; the next layer is 400 wide
    // and one high.
    thin.Right = 1, thin.Bottom = 300;
    thin.Name = "Thin";
    for (int16_t id = 0; id < 3; ++id)
        thin.Channels.push_back({id, std::vector<Byte>(300, 90)});
    fixtures::PsdLayerLayout wide = thin;
    wide.Right = 400, wide.Bottom = 1;
    wide.Name = "Wide";
    for (auto& channel : wide.Channels)
        channel.Samples.assign(400, 90);
    fixtures::PsdLayerLayout empty;
    // The third layer has no bounds, no samples and no name; its list entry is expected to read
    // "Unnamed".
    empty.Name = "";
    for (int16_t id = 0; id < 3; ++id)
        empty.Channels.push_back({id, {}});
    layout.Layers = {thin, wide, empty};
    const QString psd = FTemp.filePath("thin.psd");
    WriteBytes(psd, fixtures::MakePsd(layout));
    TPSDGraphic graphic;
    graphic.LoadFromFile(psd.toStdString());
    ASSERT_EQ(graphic.LayerCount(), 3);
    TfrmDefaultLayers chooser;
    chooser.SetLayeredFile(graphic, psd);
    chooser.FormShow();
    ASSERT_EQ(chooser.ListViewThumb->count(), 3);
    EXPECT_EQ(chooser.ListViewThumb->item(2)->text(), "Unnamed");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(chooser.ListViewThumb->item(i)->icon().isNull());
    TFormImportBgLayer window(FRoot);
    window.OpenSourceFile(psd);
    EXPECT_EQ(window.ListViewThumb->count(), 3);
}

// ---- Naming dialogs -------------------------------------------------------------------------------

TEST_F(LibraryDialogs, CategoryNamesFollowTheLibraryRulesAndClashesAreReported)
{
    FLibrary->CreateCategory(TStoredKind::Background, "Beach");
    // The snapshot is taken once; each refused name must leave the tree exactly like this.
    const std::vector<std::string> tree = TreeOf(QString::fromStdString(FRoot));
    TfrmNamedBgTypes create(FRoot);
    struct TCase {
        const char* Typed;
        const char* Message;
    };
    // The cases are an empty name, a blank name, names with a slash or a backslash, "..", and an
    // existing name that matches only after trimming.
    for (const TCase& refused : std::vector<TCase>{{"", "Please enter category name."},
                                                   {"   ", "Please enter category name."},
                                                   {"a/b", "cannot contain"},
                                                   {"..", "cannot be a name"},
                                                   {"x\\y", "cannot contain"},
                                                   {" Beach ", "already a category"}}) {
        // FormShow runs again before each attempt, so each case starts from a freshly shown
        // dialog.
        create.FormShow();
        create.EditName->setText(refused.Typed);
        create.BtnOkClick();
        EXPECT_NE(create.result(), QDialog::Accepted) << refused.Typed;
        ASSERT_FALSE(FMessages.empty());
        EXPECT_TRUE(FMessages.back().contains(refused.Message))
            << refused.Typed << ": " << FMessages.back().toStdString();
        EXPECT_EQ(TreeOf(QString::fromStdString(FRoot)), tree) << refused.Typed;
    }
    create.FormShow();
    create.EditName->setText("  Studio  ");
    create.BtnOkClick();
    EXPECT_EQ(create.result(), QDialog::Accepted);
    EXPECT_EQ(create.FNewCategory, "Studio");
    // The trimmed "Studio" is created, and the categories are listed in sorted order.
    EXPECT_EQ(FLibrary->Categories(TStoredKind::Background), std::vector<std::string>({"Beach", "Studio"}));
}

TEST_F(LibraryDialogs, TheNamingDialogCreatesRenamesAndDeletesCategories)
{
    TfrmNamedBgs naming(FRoot);
    naming.FormShow();
    // The fixture creates no category, so the combo starts empty.
    EXPECT_EQ(naming.CBFolder->count(), 0);
    naming.PopupTypePopup();
    // Renaming is disabled while no category exists.
    EXPECT_FALSE(naming.PopRenType->isEnabled());
    naming.BtnOkClick();
    EXPECT_EQ(FMessages.back(), "Please select category");

    FDialogAnswer = [](QDialog& Dialog) {
        auto& create = dynamic_cast<TfrmNamedBgTypes&>(Dialog);
        // FNewCategory is checked so that only the first dialog gets "Clouds" typed; any later one
        // gets an empty name.
        create.EditName->setText(create.FNewCategory.isEmpty() ? "Clouds" : "");
        create.BtnOkClick();
        return create.result();
    };
    naming.BtnNewFolderClick();
    EXPECT_TRUE(naming.FTypesChanged);
    EXPECT_EQ(naming.FCategory, "Clouds");
    // "Forest" is created behind the dialog's back, so the combo shows it only after
    // FillCategoryCombo below.
    FLibrary->CreateCategory(TStoredKind::Background, "Forest");

    naming.EditName->clear();
    naming.BtnOkClick();
    EXPECT_EQ(FMessages.back(), "Please set file name");
    naming.EditName->setText("a/b");
    naming.BtnOkClick();
    EXPECT_NE(naming.result(), QDialog::Accepted);

    // A rename onto an existing category is reported and changes nothing.
    naming.FillCategoryCombo();
    naming.CBFolder->setCurrentIndex(naming.CBFolder->findData("Clouds"));
    naming.CBFolderClick();
    const std::vector<std::string> tree = TreeOf(QString::fromStdString(FRoot));
    QString typed = "Forest";
    FDialogAnswer = [&](QDialog& Dialog) {
        auto& rename = dynamic_cast<TfrmRenTypes&>(Dialog);
        // The rename dialog is prefilled with the current category name.
        EXPECT_EQ(rename.EditName->text(), "Clouds");
        rename.EditName->setText(typed);
        rename.BtnOkClick();
        return rename.result();
    };
    naming.PopRenTypeClick();
    // Renaming onto "Forest" is refused with a message, and the tree is unchanged.
    EXPECT_TRUE(FMessages.back().contains("already taken")) << FMessages.back().toStdString();
    EXPECT_EQ(TreeOf(QString::fromStdString(FRoot)), tree);
    typed = "Sky";
    naming.PopRenTypeClick();
    EXPECT_EQ(naming.FCategory, "Sky");
    EXPECT_EQ(FLibrary->Categories(TStoredKind::Background), std::vector<std::string>({"Forest", "Sky"}));

    // Answering No to the delete question keeps both categories.
    FAnswers = {TMessageAnswer::No};
    naming.PopDelTypeClick();
    EXPECT_EQ(FLibrary->Categories(TStoredKind::Background).size(), 2u);
    FAnswers = {TMessageAnswer::Yes};
    naming.PopDelTypeClick();
    EXPECT_EQ(FLibrary->Categories(TStoredKind::Background), std::vector<std::string>({"Forest"}));
    // After deleting "Sky" the selection moves to the remaining "Forest".
    EXPECT_EQ(naming.FCategory, "Forest");
}

TEST_F(LibraryDialogs, TheClothingNamingDialogReopensOnTheCategoryUsedLast)
{
    for (const char* category : {"A", "B", "C"})
        FLibrary->CreateCategory(TStoredKind::Jacket, category);
    TfrmNamedJackets naming(FRoot);
    naming.FormShow();
    // On the first showing the first category is selected.
    EXPECT_EQ(naming.FCategory, "A");
    naming.CBFolder->setCurrentIndex(naming.CBFolder->findData("B"));
    naming.CBFolderClick();
    naming.EditName->setText("Coat");
    naming.BtnOkClick();
    EXPECT_EQ(naming.result(), QDialog::Accepted);
    naming.FormShow();
    // Showing the dialog again after a save selects the last category used.
    EXPECT_EQ(naming.FCategory, "B");
}

// ---- Browsers -------------------------------------------------------------------------------------

class LibraryBrowser : public LibraryDialogs
{
  protected:
    void SetUp() override
    {
        LibraryDialogs::SetUp();
        // "Rock & Roll" checks that a name containing "&" survives menus and paths.
        for (const char* category : {"Beach", "Rock & Roll", "Studio"})
            FLibrary->CreateCategory(TStoredKind::Background, category);
        // Two items share the name "Sea" in different categories, and each item has its own
        // colour, so a thumbnail shows which item it came from.
        FLibrary->SaveBackground("Beach", "Sand", Portrait, SmallPicture(qRgb(230, 200, 120)));
        FLibrary->SaveBackground("Beach", "Sea", Portrait, SmallPicture(qRgb(20, 60, 220)));
        FLibrary->SaveBackground("Rock & Roll", "Sea", Portrait, SmallPicture(qRgb(200, 0, 0)));
    }
    // Returns the first list item whose text matches, or nullptr when none does.
    QListWidgetItem* ItemNamed(TFormImportBg& Browser, const QString& Name)
    {
        for (int i = 0; i < Browser.ListViewThumb->count(); ++i)
            if (Browser.ListViewThumb->item(i)->text() == Name)
                return Browser.ListViewThumb->item(i);
        return nullptr;
    }
    QAction* MoveAction(TFormImportBg& Browser, const QString& Category)
    {
        // Actions are matched by their data, not their text, because "&" in a QAction text is read
        // as a mnemonic marker.
        for (QAction* action : Browser.PopMove->actions())
            if (action->data().toString() == Category)
                return action;
        return nullptr;
    }
};

TEST_F(LibraryBrowser, SelectReturnsTheChosenItemAndOffersItAgain)
{
    TFormImportBg browser(FRoot);
    // The browser opens on the first category, "Beach", with its two items.
    EXPECT_EQ(browser.CurrentCategory(), "Beach");
    ASSERT_EQ(browser.ListViewThumb->count(), 2);
    browser.BtnSelectClick();
    // Select with nothing chosen is refused with a message.
    EXPECT_EQ(FMessages.back(), "Please select background");
    browser.ListViewThumb->setCurrentItem(ItemNamed(browser, "Sea"));
    EXPECT_EQ(browser.EditFileName->text(), "Sea");
    // Choosing an item shows its name in a field that cannot be edited.
    EXPECT_TRUE(browser.EditFileName->isReadOnly());
    browser.BtnSelectClick();
    EXPECT_EQ(browser.result(), QDialog::Accepted);
    EXPECT_EQ(browser.FSelectedFile.toStdString(),
              FLibrary->ItemPath(TStoredKind::Background, "Beach", "Sea"));
    browser.FormShow();
    // Showing the browser again reselects the item chosen last.
    EXPECT_EQ(browser.SelectedItemPath(), browser.FSelectedFile);
    // A cut-out shows over the chosen background.
    QImage cutout(120, 120, QImage::Format_ARGB32);
    // A fully transparent cut-out lets the chosen blue "Sea" show through the preview.
    cutout.fill(Qt::transparent);
    browser.SetCutoutPreview(cutout);
    browser.ShowCutoutPreview();
    ASSERT_FALSE(browser.ImageEnPrev->isHidden());
    const QImage preview = browser.ImageEnPrev->pixmap().toImage();
    EXPECT_GT(ColourAt(preview, 60, 60).blue(), 180);
}

TEST_F(LibraryBrowser, ItemsAreRenamedMovedAndDeletedByTheirIdentity)
{
    TFormImportBg browser(FRoot);
    const std::vector<std::string> tree = TreeOf(QString::fromStdString(FRoot));
    // Renames onto a taken name or a refused one are reported; the files stay.
    for (const char* refused : {"Sea", "a/b", ".."}) {
        // Setting an item's text asks for a rename. A taken or refused name is reported, the files
        // stay, and the item's text goes back to "Sand".
        ItemNamed(browser, "Sand")->setText(refused);
        EXPECT_FALSE(FMessages.empty()) << refused;
        EXPECT_EQ(TreeOf(QString::fromStdString(FRoot)), tree) << refused;
        ASSERT_NE(ItemNamed(browser, "Sand"), nullptr) << refused;
    }
    // The trimmed name "Dunes" renames both the file and the field.
    ItemNamed(browser, "Sand")->setText(" Dunes ");
    EXPECT_TRUE(Exists(TStoredKind::Background, "Beach", "Dunes"));
    EXPECT_FALSE(Exists(TStoredKind::Background, "Beach", "Sand"));
    EXPECT_EQ(browser.EditFileName->text(), "Dunes");

    // The move menu holds the other categories by their exact names, "&" included.
    ASSERT_EQ(browser.PopMove->actions().size(), 2);
    browser.ListViewThumb->setCurrentItem(ItemNamed(browser, "Sea"));
    QAction* toRock = MoveAction(browser, "Rock & Roll");
    ASSERT_NE(toRock, nullptr);
    // "Rock & Roll" already has a "Sea", so the move asks first; answering No moves nothing and
    // leaves the red thumbnail.
    FAnswers = {TMessageAnswer::No};
    toRock->trigger();
    EXPECT_TRUE(FMessages.back().contains("already contains this file name"));
    EXPECT_TRUE(Exists(TStoredKind::Background, "Beach", "Sea"));
    EXPECT_NEAR(
        ColourAt(FLibrary->ListCategory(TStoredKind::Background, "Rock & Roll")[0].Thumbnail, 48, 48).red(),
        200, 8);
    FAnswers = {TMessageAnswer::Yes};
    // Answering Yes replaces the red item with the blue one and removes it from "Beach".
    toRock->trigger();
    EXPECT_FALSE(Exists(TStoredKind::Background, "Beach", "Sea"));
    const std::vector<TStoredItem> rock = FLibrary->ListCategory(TStoredKind::Background, "Rock & Roll");
    ASSERT_EQ(rock.size(), 1u);
    EXPECT_GT(ColourAt(rock[0].Thumbnail, 48, 48).blue(), 180) << "the moved item replaced the other";

    browser.ListViewThumb->setCurrentItem(ItemNamed(browser, "Dunes"));
    MoveAction(browser, "Studio")->trigger();
    EXPECT_TRUE(Exists(TStoredKind::Background, "Studio", "Dunes"));
    // With both items moved away, "Beach" lists nothing.
    EXPECT_EQ(browser.ListViewThumb->count(), 0);

    browser.CBFolder->setCurrentIndex(browser.CBFolder->findData("Studio"));
    browser.CBFolderClick();
    ASSERT_EQ(browser.ListViewThumb->count(), 1);
    browser.ListViewThumb->setCurrentRow(0);
    FAnswers = {TMessageAnswer::No};
    browser.PopDeleteClick();
    EXPECT_TRUE(Exists(TStoredKind::Background, "Studio", "Dunes"));
    FAnswers = {TMessageAnswer::Yes};
    browser.PopDeleteClick();
    EXPECT_FALSE(Exists(TStoredKind::Background, "Studio", "Dunes"));
    // CategoryFolder ends in a separator, so the name is appended directly; deleting the item also
    // removes its .tmb thumbnail.
    EXPECT_FALSE(QFile::exists(
        QString::fromStdString(FLibrary->CategoryFolder(TStoredKind::Background, "Studio") + "Dunes.tmb")));
}

TEST_F(LibraryBrowser, CategoriesAreRenamedAndDeletedFromTheBrowser)
{
    TFormImportBg browser(FRoot);
    const std::vector<std::string> tree = TreeOf(QString::fromStdString(FRoot));
    QString typed;
    FDialogAnswer = [&](QDialog& Dialog) {
        auto& rename = dynamic_cast<TfrmRenTypes&>(Dialog);
        rename.EditName->setText(typed);
        rename.BtnOkClick();
        return rename.result();
    };
    // A taken name, an empty name and a slash are each refused with no change to the tree.
    for (const char* refused : {"Studio", "", "a/b"}) {
        typed = refused;
        browser.PopRenameTypeClick();
        EXPECT_EQ(TreeOf(QString::fromStdString(FRoot)), tree) << refused;
    }
    typed = "Coast";
    // "Beach" becomes "Coast", keeps its two items, and selections now point into the renamed
    // folder.
    browser.PopRenameTypeClick();
    EXPECT_EQ(browser.CurrentCategory(), "Coast");
    EXPECT_EQ(browser.ListViewThumb->count(), 2);
    browser.ListViewThumb->setCurrentRow(0);
    browser.BtnSelectClick();
    EXPECT_TRUE(browser.FSelectedFile.contains("/Coast/"));

    FAnswers = {TMessageAnswer::Yes};
    // Deleting a category that still holds items asks once; after Yes the browser moves to the
    // next category and rebuilds the move menu.
    browser.PopDelTypeClick();
    EXPECT_EQ(FLibrary->Categories(TStoredKind::Background),
              std::vector<std::string>({"Rock & Roll", "Studio"}));
    EXPECT_EQ(browser.CurrentCategory(), "Rock & Roll");
    ASSERT_EQ(browser.PopMove->actions().size(), 1);
    EXPECT_EQ(browser.PopMove->actions()[0]->data().toString(), "Studio");
}

TEST_F(LibraryBrowser, RefreshMakesMissingThumbnailsAndTheClothingBrowserListsContainers)
{
    TFormImportBg browser(FRoot);
    const QString thumbnail =
        QString::fromStdString(FLibrary->CategoryFolder(TStoredKind::Background, "Beach") + "Sand.tmb");
    // An item without its thumbnail is left out of the list until the thumbnails are refreshed.
    ASSERT_TRUE(QFile::remove(thumbnail));
    browser.ListCategory();
    EXPECT_EQ(browser.ListViewThumb->count(), 1);
    browser.BtnRefreshThumbClick();
    EXPECT_EQ(browser.ListViewThumb->count(), 2);
    browser.BtnRefreshThumbClick();
    // A second refresh finds nothing to make and says so.
    EXPECT_EQ(FMessages.back(), "There is no file to update.");

    FLibrary->CreateCategory(TStoredKind::Jacket, "Coats");
    QImage coat = Gradient(50, 80, true);
    // Clothing items are saved with a thumbnail composited over white.
    FLibrary->SaveJacket("Coats", "Long", coat, CompositeOverWhite(LibraryThumbnail(coat)));
    TFormImportJacket jackets(FRoot);
    // The clothing browser has no refresh button, so that pointer stays null.
    EXPECT_EQ(jackets.BtnRefreshThumb, nullptr);
    ASSERT_EQ(jackets.ListViewThumb->count(), 1);
    jackets.ListViewThumb->setCurrentRow(0);
    jackets.BtnSelectClick();
    EXPECT_EQ(jackets.FSelectedFile.toStdString(), FLibrary->ItemPath(TStoredKind::Jacket, "Coats", "Long"));
}

// A command that runs out of memory is reported by its name, changes nothing, and the window goes on
// answering: the browser selects, the import window saves.
TEST_F(LibraryBrowser, ACommandThatRunsOutOfMemoryIsReportedAndTheWindowGoesOn)
{
    const std::vector<std::string> tree = TreeOf(QString::fromStdString(FRoot));
    // Throwing bad_alloc from the dialog runner simulates a command running out of memory in the
    // middle of its work.
    const auto outOfMemory = [](QDialog&) -> int { throw std::bad_alloc(); };
    TFormImportBg browser(FRoot);
    FDialogAnswer = outOfMemory;
    EXPECT_NO_THROW(browser.PopRenameType->trigger());
    ASSERT_EQ(FMessages.size(), 1u);
    // The message names the failed command in quotes.
    EXPECT_TRUE(FMessages[0].contains("\"Rename Category\"")) << FMessages[0].toStdString();
    EXPECT_EQ(TreeOf(QString::fromStdString(FRoot)), tree);
    // No busy cursor is left in place after the failure.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    browser.ListViewThumb->setCurrentItem(ItemNamed(browser, "Sea"));
    // The browser still selects after the failure.
    browser.btnSelect->click();
    EXPECT_EQ(browser.result(), QDialog::Accepted);

    FMessages.clear();
    const QString source = FTemp.filePath("Red.png");
    ASSERT_TRUE(SmallPicture(qRgb(200, 0, 0)).save(source));
    TFormImportBgLayer window(FRoot);
    window.OpenSourceFile(source);
    // FDialogAnswer still throws, so this save fails in the same way as the rename above.
    EXPECT_NO_THROW(window.BtnSave->click());
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains("\"Save\"")) << FMessages[0].toStdString();
    EXPECT_EQ(TreeOf(QString::fromStdString(FRoot)), tree);
    // The window leaves its busy state: the file list is enabled again and the progress bar is
    // hidden.
    EXPECT_FALSE(window.FBusy);
    EXPECT_TRUE(window.RzFileListBox->isEnabled());
    EXPECT_TRUE(window.FProgressBar->isHidden());
    // With a normal answer the same window now saves.
    FDialogAnswer = NameAs("Studio", "Red");
    window.BtnSave->click();
    EXPECT_TRUE(Exists(TStoredKind::Background, "Studio", "Red"));
}

} // namespace
