// The stored-item library: the thumbnail maker against its plain definition, the naming rules,
// categories and items created, renamed, moved and deleted in a temporary tree, listing and thumbnail
// upkeep with damaged files, where the library lives, and the disk rules.
#include "files/StoredItems.h"
#include "image/common.h"
#include "platform/Exif.h"
#include "platform/PictureFile.h"
#include "support/file_faults.h"
#include "support/fixtures.h"
#include "support/peak_memory.h"
#include "support/picture_fixtures.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <cmath>
#include <random>

#include <sys/stat.h>

using namespace fixtures;

namespace
{

// The thumbnail maker exactly as defined, pixel by pixel, for comparison.
QImage ReferenceThumbnail(const QImage& Source, int Wt, int Ht)
{
    // A source that already fits inside the target is copied unscaled, centred on the white fill.
    QImage target(Wt, Ht, QImage::Format_ARGB32);
    target.fill(Qt::white);
    const int ws = Source.width(), hs = Source.height();
    QImage scaled = Source;
    int w = ws, h = hs;
    // The smaller of the two ratios decides. For 50 x 200, a = 1.92 and b = 0.48, so w = round(50
    // x 0.48) = 24 and h = 96. For 96 x 97, b ≈ 0.9897 gives w = round(95.01) = 95.
    if (ws > Wt || hs > Ht) {
        using Extended = long double;
        const float a = float(Extended(Wt) / ws), b = float(Extended(Ht) / hs);
        w = a > b ? std::max(1, int(std::nearbyint(Extended(ws) * b))) : Wt;
        h = a > b ? Ht : std::max(1, int(std::nearbyint(Extended(hs) * a)));
        // Each factor is the source span of one target pixel, rounded to float. For a 200-wide
        // source, 200 / 96 becomes 2.0833332538, which the next check pins.
        const float fx = float(1 / (Extended(w) / ws)), fy = float(1 / (Extended(h) / hs));
        if (ws == 200) {
            EXPECT_FLOAT_EQ(fx, 2.0833332538f);
        }
        scaled = QImage(w, h, QImage::Format_ARGB32);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                // With that float factor, target column 95 of a 200-wide source runs from
                // floor(197.92) = 197 to floor(199.99999) = 199, so source column 199 falls in no
                // block.
                const int x0 = int(std::floor(Extended(i) * fx)), x1 = int(std::floor(Extended(i + 1) * fx));
                const int y0 = int(std::floor(Extended(j) * fy)), y1 = int(std::floor(Extended(j + 1) * fy));
                for (int c = 0; c < 4; ++c) {
                    uint32_t sum = 0;
                    // Byte c of the 4 bytes per pixel is summed over the block, with the block
                    // clamped to the source edges.
                    for (int y = y0; y < std::min(y1, hs); ++y)
                        for (int x = x0; x < std::min(x1, ws); ++x)
                            sum += Source.constScanLine(y)[x * 4 + c];
                    const uint32_t area = uint32_t((std::min(x1, ws) - x0) * (std::min(y1, hs) - y0));
                    // The mean is taken as sum x (65535 / area) shifted down 16 bits. For one
                    // pixel of 255 this is 16711425 >> 16 = 254, so full white never comes out as
                    // 255.
                    scaled.scanLine(j)[i * 4 + c] = Byte((uint64_t(sum) * (65535 / area)) >> 16);
                }
            }
    }
    // The right shift rounds the margin down, so an odd slack puts the extra pixel on the right or
    // bottom: 96 - 95 = 1 gives x0 = 0.
    const int x0 = (Wt - w) >> 1, y0 = (Ht - h) >> 1;
    for (int y = 0; y < h; ++y)
        std::memcpy(target.scanLine(y0 + y) + x0 * 4, scaled.constScanLine(y), size_t(w) * 4);
    return target;
}

// Only width x 4 bytes of each row are compared, so any row padding is ignored and both images are
// taken to be 32 bits per pixel.
bool SameBytes(const QImage& A, const QImage& B)
{
    if (A.size() != B.size())
        return false;
    for (int y = 0; y < A.height(); ++y)
        if (std::memcmp(A.constScanLine(y), B.constScanLine(y), size_t(A.width()) * 4) != 0)
            return false;
    return true;
}

// Every path under Root with its size, to see that a refused operation changed nothing.
std::vector<std::string> TreeOf(const QString& Root)
{
    // Hidden entries count, and every entry is recorded as path:size, so a renamed, added or
    // resized entry changes the list.
    std::vector<std::string> tree;
    QDirIterator it(Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        tree.push_back(it.filePath().toStdString() + ":" + std::to_string(it.fileInfo().size()));
    }
    // Sorting makes the comparison independent of the order in which the iterator walks the tree.
    std::sort(tree.begin(), tree.end());
    return tree;
}

TEST(StoredItems, ThumbnailsFitCentreAndAverageAsDefined)
{
    struct Case {
        int Width, Height;
        QRect Picture; // where the picture lands in the 96 x 96 target
    };
    // Expected rectangles follow from ReferenceThumbnail. For 6000 x 4000, w = 96 and h =
    // round(4000 x 0.016) = 64, so y0 = 16. For 131 x 77, h = round(56.43) = 56, so y0 = 20. 60 x
    // 40 fits and is centred at 18, 28.
    const std::vector<Case> cases = {
        {50, 200, QRect(36, 0, 24, 96)},    {60, 40, QRect(18, 28, 60, 40)}, {200, 200, QRect(0, 0, 96, 96)},
        {97, 97, QRect(0, 0, 96, 96)},      {1, 300, QRect(47, 0, 1, 96)},   {300, 1, QRect(0, 47, 96, 1)},
        {6000, 4000, QRect(0, 16, 96, 64)}, {131, 77, QRect(0, 20, 96, 56)}, {96, 97, QRect(0, 0, 95, 96)},
    };
    for (const Case& c : cases) {
        // The seed comes from the size, so each case gets its own picture and the same one on
        // every run.
        const QImage source = RandomArgb(c.Width, c.Height, uint32_t(c.Width * 1000 + c.Height));
        const QImage target = LibraryThumbnail(source);
        EXPECT_TRUE(SameBytes(target, ReferenceThumbnail(source, 96, 96))) << c.Width << " x " << c.Height;
        // Outside the picture the white target shows through.
        for (QPoint p :
             {QPoint(c.Picture.left() - 1, c.Picture.top()), QPoint(c.Picture.left(), c.Picture.top() - 1),
              QPoint(c.Picture.right() + 1, c.Picture.bottom()),
              QPoint(c.Picture.right(), c.Picture.bottom() + 1)})
            if (QRect(0, 0, 96, 96).contains(p)) {
                // Each probe sits just outside one edge of the picture and is checked only where
                // it lies inside the target.
                EXPECT_EQ(target.pixel(p), 0xFFFFFFFFu) << c.Width << " x " << c.Height;
            }
    }
    // A one-pixel block of 255 yields 254, and the last column and row of a 200 x 200 source do not count.
    QImage source(200, 200, QImage::Format_ARGB32);
    // Transparent black with white in its last column and row; the comma operator makes both
    // setPixel calls the single loop body.
    source.fill(qRgba(0, 0, 0, 0));
    for (int i = 0; i < 200; ++i)
        source.setPixel(199, i, qRgba(255, 255, 255, 255)),
            source.setPixel(i, 199, qRgba(255, 255, 255, 255));
    const QImage thumbnail = LibraryThumbnail(source);
    // The last target pixel averages source columns and rows 197 and 198 only, so it stays 0.
    EXPECT_EQ(thumbnail.pixel(95, 95), 0u);
    QImage one(97, 97, QImage::Format_ARGB32);
    one.fill(qRgba(255, 255, 255, 255));
    // At 97 x 97 the factor is 97 / 96, and target pixel 10 covers source pixel 10 alone, so the
    // 255 comes out as 254.
    EXPECT_EQ(LibraryThumbnail(one).pixel(10, 10), qRgba(254, 254, 254, 254));
    // The source is left as it was.
    EXPECT_EQ(source.format(), QImage::Format_ARGB32);
}

TEST(StoredItems, NamesAreOnePathComponent)
{
    // Three dots are a valid name while one and two dots are not; 201 characters are refused, and
    // a non-Latin name is accepted.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Studio", true},
        {"Studio grey 2", true},
        {"ฉากหลัง", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"..\\x", false},
        {" lead", false},
        {"trail ", false},
        {"tab\there", false},
        {"new\nline", false},
        {std::string(201, 'x'), false},
        {"\xFF\xFE", false},
        {"...", true},
    };
    for (const auto& [name, valid] : cases) {
        std::string reason;
        EXPECT_EQ(IsValidLibraryName(name, &reason), valid) << "\"" << name << "\"";
        // A reason must be filled in exactly when the name is refused.
        EXPECT_EQ(reason.empty(), valid) << "\"" << name << "\"";
    }
    EXPECT_EQ(TrimLibraryName("  Studio 1 \t"), "Studio 1");
    EXPECT_EQ(TrimLibraryName("   "), "");
}

class StoredLibrary : public ::testing::Test
{
  protected:
    QTemporaryDir Dir;
    // The library is built from Dir's path, so Dir must be declared before it.
    TStoredLibrary Library{Dir.filePath("StoredImages").toStdString()};

    void SetUp() override
    {
        // Both kind folders exist before each test, so categories can be made in either.
        Library.EnsureFolders(TStoredKind::Background);
        Library.EnsureFolders(TStoredKind::Jacket);
    }
    std::vector<std::string> Tree() const { return TreeOf(Dir.path()); }
    std::string Background(const std::string& Category, const std::string& Name, uint32_t Seed = 1)
    {
        // The empty third argument means the background has no source file.
        return Library.SaveBackground(Category, Name, "", RandomArgb(120, 80, Seed));
    }
    std::string Jacket(const std::string& Category, const std::string& Name, uint32_t Seed = 1)
    {
        const QImage image = RandomArgb(40, 60, Seed);
        // A jacket is saved with the thumbnail the caller makes for it.
        return Library.SaveJacket(Category, Name, image, LibraryThumbnail(image));
    }
    static std::vector<std::string> Captions(const std::vector<TStoredItem>& Items)
    {
        std::vector<std::string> captions;
        for (const TStoredItem& item : Items)
            captions.push_back(item.Caption);
        return captions;
    }
};

TEST_F(StoredLibrary, CategoriesAreCreatedRenamedAndDeletedOnlyByValidNames)
{
    const TStoredKind kind = TStoredKind::Background;
    Library.CreateCategory(kind, "Studio");
    Library.CreateCategory(kind, "Outdoor");
    // Creating an existing category neither throws nor changes anything.
    Library.CreateCategory(kind, "Studio"); // already there: nothing happens
    Background("Studio", "Grey");
    // Studio was made first but is listed second, so the listing is in name order here.
    EXPECT_EQ(Library.Categories(kind), (std::vector<std::string>{"Outdoor", "Studio"}));

    const std::vector<std::string> before = Tree();
    // Each refused call must throw and leave the whole tree exactly as in the snapshot.
    const std::vector<std::function<void()>> refused = {
        [&] { Library.CreateCategory(kind, "../Escape"); },
        [&] { Library.CreateCategory(kind, " Studio"); },
        [&] { Library.CreateCategory(kind, ""); },
        [&] { Library.RenameCategory(kind, "Studio", "Outdoor"); }, // taken
        [&] { Library.RenameCategory(kind, "Studio", "a/b"); },     // two components
        [&] { Library.RenameCategory(kind, "Missing", "Other"); },  // no such category
        [&] { Library.RenameCategory(kind, "..", "Other"); },       // the kind folder itself
        [&] { Library.DeleteCategory(kind, ".."); },                // the whole kind
        [&] { Library.DeleteCategory(kind, "../Jackets"); },
        [&] { Library.DeleteCategory(kind, "Missing"); },
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_THROW(refused[i](), EVistrelError) << "case " << i;
        EXPECT_EQ(Tree(), before) << "case " << i;
    }

    Library.RenameCategory(kind, "Studio", "Studio 2");
    EXPECT_EQ(Captions(Library.ListCategory(kind, "Studio 2")), std::vector<std::string>{"Grey"});
    Library.DeleteCategory(kind, "Studio 2");
    EXPECT_EQ(Library.Categories(kind), std::vector<std::string>{"Outdoor"});

    // A link among the categories is neither listed nor followed when deleted.
    QTemporaryDir outside;
    QFile(outside.filePath("keep.txt")).open(QIODevice::WriteOnly);
    // KindFolder ends in a separator, so the link is named Linked inside the kind folder.
    ASSERT_TRUE(QFile::link(outside.path(), QString::fromStdString(Library.KindFolder(kind) + "Linked")));
    EXPECT_EQ(Library.Categories(kind), std::vector<std::string>{"Outdoor"});
    // Deleting through the link throws, and the file in the linked folder stays.
    EXPECT_THROW(Library.DeleteCategory(kind, "Linked"), EVistrelError);
    EXPECT_TRUE(QFile::exists(outside.filePath("keep.txt")));
}

TEST_F(StoredLibrary, ItemsAreRenamedMovedAndDeletedWithoutSilentOverwrites)
{
    for (TStoredKind kind : {TStoredKind::Background, TStoredKind::Jacket}) {
        SCOPED_TRACE(kind == TStoredKind::Background ? "backgrounds" : "jackets");
        Library.CreateCategory(kind, "A");
        Library.CreateCategory(kind, "B");
        auto make = [&](const char* Category, const char* Name, uint32_t Seed) {
            return kind == TStoredKind::Background ? Background(Category, Name, Seed)
                                                   : Jacket(Category, Name, Seed);
        };
        const std::string one = make("A", "One", 1), two = make("A", "Two", 2);
        const std::string other = make("B", "One", 3);
        // A second item of the same name in the same category is refused.
        EXPECT_THROW(make("A", "One", 4), EVistrelError);

        const std::vector<std::string> before = Tree();
        EXPECT_THROW(Library.RenameItem(kind, one, "Two"), EVistrelError);
        EXPECT_THROW(Library.RenameItem(kind, one, "../B/Evil"), EVistrelError);
        // A path outside the library is refused, even one with the item extension.
        EXPECT_THROW(Library.DeleteItem(kind, Dir.filePath("elsewhere.zvj").toStdString()), EVistrelError);
        EXPECT_THROW(Library.MoveItem(kind, one, "Missing", [] { return true; }), EVistrelError);
        // Declining the replacement changes nothing.
        EXPECT_EQ(Library.MoveItem(kind, one, "B", [] { return false; }), "");
        EXPECT_EQ(Tree(), before);

        const std::string renamed = Library.RenameItem(kind, two, "Three");
        EXPECT_EQ(Captions(Library.ListCategory(kind, "A")), (std::vector<std::string>{"One", "Three"}));

        // Accepting it leaves one item of the name in B, the moved one, and none in A.
        const std::vector<Byte> moved = ReadBytes(QString::fromStdString(one));
        // On acceptance the returned path is the one that B's old One had, and it now holds the
        // moved bytes.
        EXPECT_EQ(Library.MoveItem(kind, one, "B", [] { return true; }), other);
        EXPECT_EQ(ReadBytes(QString::fromStdString(other)), moved);
        EXPECT_EQ(Captions(Library.ListCategory(kind, "A")), std::vector<std::string>{"Three"});
        EXPECT_EQ(Captions(Library.ListCategory(kind, "B")), std::vector<std::string>{"One"});
        // With no clash in B the callback is not needed, and a null one is passed.
        EXPECT_EQ(Library.MoveItem(kind, renamed, "B", nullptr), Library.ItemPath(kind, "B", "Three"));

        Library.DeleteItem(kind, other);
        EXPECT_EQ(Captions(Library.ListCategory(kind, "B")), std::vector<std::string>{"Three"});
        const QStringList left =
            QDir(QString::fromStdString(Library.CategoryFolder(kind, "B"))).entryList(QDir::Files);
        // After the deletion only Three is left in B, which takes two files for a background and
        // one for a jacket.
        EXPECT_EQ(left.size(), kind == TStoredKind::Background ? 2 : 1) << left.join(",").toStdString();
    }
}

TEST_F(StoredLibrary, ListingAndRefreshSurviveDamagedFiles)
{
    const TStoredKind kind = TStoredKind::Background;
    Library.CreateCategory(kind, "Studio");
    const std::string folder = Library.CategoryFolder(kind, "Studio");
    Background("Studio", "Listed");
    // A thumbnail with no item beside it.
    const std::string orphanThumbnail = folder + "Orphan.tmb";
    QFile::copy(QString::fromStdString(folder + "Listed.tmb"), QString::fromStdString(orphanThumbnail));
    WriteBytes(QString::fromStdString(folder + "Empty.tmb"), {});
    WriteBytes(QString::fromStdString(folder + "Empty.zvj"), {});
    // An item with no thumbnail, which only the refresh below makes listable.
    SaveJpeg(folder + "Unthumbed.zvj", RandomArgb(300, 200, 9).convertToFormat(QImage::Format_RGB32), 90);
    // The refresh reports this file as its one problem, as checked below.
    WriteBytes(QString::fromStdString(folder + "Broken.zvj"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J'});
    // A 50 x 50 thumbnail, paired next with a copy of a good item, so that the only fault is the
    // thumbnail's size.
    SaveJpeg(folder + "Small.tmb", RandomArgb(50, 50, 10).convertToFormat(QImage::Format_RGB32), 60);
    QFile::copy(QString::fromStdString(folder + "Listed.zvj"), QString::fromStdString(folder + "Small.zvj"));

    // Listing drops the empty thumbnail from disk, skips the orphan (kept) and the wrong size.
    const std::vector<TStoredItem> items = Library.ListCategory(kind, "Studio");
    EXPECT_EQ(Captions(items), std::vector<std::string>{"Listed"});
    // The listed thumbnail is the full 96 x 96.
    EXPECT_EQ(items[0].Thumbnail.size(), QSize(96, 96));
    EXPECT_EQ(items[0].ItemPath, folder + "Listed.zvj");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "Empty.tmb")));
    // Listing removes the empty thumbnail but leaves the orphan; only the refresh removes that.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(orphanThumbnail)));

    // The refresh thumbnails what it can, reports the broken item and goes on.
    const TRefreshResult result = Library.RefreshThumbnails("Studio");
    // The refresh changed files while still reporting a problem, so one bad item does not stop the
    // rest.
    EXPECT_TRUE(result.Changed);
    ASSERT_EQ(result.Problems.size(), 1u);
    EXPECT_NE(result.Problems[0].find("Broken.zvj"), std::string::npos) << result.Problems[0];
    EXPECT_FALSE(QFile::exists(QString::fromStdString(orphanThumbnail)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "Empty.zvj")));
    // Small is still unlisted after the refresh.
    EXPECT_EQ(Captions(Library.ListCategory(kind, "Studio")),
              (std::vector<std::string>{"Listed", "Unthumbed"}));
    // A second refresh finds only the broken item again.
    const TRefreshResult again = Library.RefreshThumbnails("Studio");
    // Nothing is left to change, but the broken item is reported on every refresh.
    EXPECT_FALSE(again.Changed);
    EXPECT_EQ(again.Problems.size(), 1u);

    // Jackets: an empty container goes, a foreign one stays unlisted.
    Library.CreateCategory(TStoredKind::Jacket, "Suits");
    const std::string jackets = Library.CategoryFolder(TStoredKind::Jacket, "Suits");
    Jacket("Suits", "Navy");
    WriteBytes(QString::fromStdString(jackets + "Empty.zvt"), {});
    // A non-empty container that the listing skips but, unlike the empty one, keeps on disk.
    WriteBytes(QString::fromStdString(jackets + "Foreign.zvt"),
               {'Z', 'v', 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0});
    EXPECT_EQ(Captions(Library.ListCategory(TStoredKind::Jacket, "Suits")), std::vector<std::string>{"Navy"});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(jackets + "Empty.zvt")));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(jackets + "Foreign.zvt")));
}

TEST_F(StoredLibrary, ABombThumbnailIsRefusedFromItsHeaderWithinASecondAndWithoutItsMemory)
{
    const TStoredKind kind = TStoredKind::Background;
    Library.CreateCategory(kind, "Studio");
    const std::string folder = Library.CategoryFolder(kind, "Studio");
    Background("Studio", "Listed");
    // A whole 6000 x 6000 thumbnail (144 MB decoded), and a 96 x 96 one whose frame header claims
    // 40000 x 40000 pixels.
    const QString whole = QString::fromStdString(folder + "Whole.tmb");
    {
        QImage big(6000, 6000, QImage::Format_RGB32);
        big.fill(qRgb(90, 120, 150));
        SaveJpeg(whole.toStdString(), big, 60);
    }
    const QString claimed = QString::fromStdString(folder + "Claimed.tmb");
    // The copy starts as a valid 96 x 96 thumbnail, and only its header is changed.
    QFile::copy(QString::fromStdString(folder + "Listed.tmb"), claimed);
    QFile file(claimed);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Index 0 would be no frame marker at all, since a JPEG opens with its start marker, hence the
    // check for greater than 0.
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(frame, 0);
    // In a baseline JPEG frame header the height sits five bytes after the marker and the width
    // seven, each as two big-endian bytes.
    for (const qsizetype at : {frame + 5, frame + 7}) {
        bytes[at] = char(40000 >> 8);
        bytes[at + 1] = char(40000 & 0xFF);
    }
    file.seek(0);
    // The rewrite has the same length as the read, so writing from offset 0 replaces the file's
    // bytes in place.
    file.write(bytes);
    file.close();
    // Each bad thumbnail gets an item copy beside it, so only the thumbnail can be why it is not
    // listed.
    for (const char* item : {"Whole.zvj", "Claimed.zvj"})
        QFile::copy(QString::fromStdString(folder + "Listed.zvj"), QString::fromStdString(folder + item));

    // Growth is measured from here, after the 6000 x 6000 source has been freed.
    const peakmemory::TResidentGrowth growth;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Captions(Library.ListCategory(kind, "Studio")), std::vector<std::string>{"Listed"});
    // Both thumbnails must be refused within a second, and where growth can be measured, with
    // under 32 MB (33554432 bytes) more in use, well below the 144 MB of the whole decode.
    EXPECT_LT(clock.elapsed(), 1000);
    if (growth.Available()) {
        EXPECT_LT(growth.Growth(), 32 << 20);
    }
}

TEST_F(StoredLibrary, StoredBackgroundCarriesItsSourceExifButNotItsOrientation)
{
    Library.CreateCategory(TStoredKind::Background, "Studio");
    const std::string source = Dir.filePath("source.jpg").toStdString();
    SaveJpeg(source, RandomArgb(64, 48, 11).convertToFormat(QImage::Format_RGB32), 90);
    {
        // A fresh ExifData replaces whatever EXIF the saved JPEG had with just these two tags.
        auto image = Exiv2::ImageFactory::open(source);
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Orientation"] = uint16_t(6);
        exif["Exif.Image.Make"] = "Camera maker";
        image->setExifData(exif);
        image->writeMetadata();
    }
    const std::string item = Library.SaveBackground("Studio", "From camera", source, RandomArgb(64, 48, 11));
    // The thumbnail path swaps the four-character item extension for .tmb, and both files get the
    // same checks.
    for (const std::string& file : {item, item.substr(0, item.size() - 4) + ".tmb"}) {
        EXPECT_EQ(ReadExifSoftware(file), StoredBackgroundSoftware) << file;
        auto image = Exiv2::ImageFactory::open(file);
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        // Orientation is dropped while Make is carried over, so the stored pixels must not need
        // turning by a viewer.
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")), exif.end()) << file;
        ASSERT_NE(exif.findKey(Exiv2::ExifKey("Exif.Image.Make")), exif.end()) << file;
    }
    const TPicture stored = LoadPicture(item);
    EXPECT_EQ(stored.Format, TPictureFormat::Jpeg);
    // The stored picture keeps the 64 x 48 of the given image.
    EXPECT_EQ(QSize(stored.Width, stored.Height), QSize(64, 48));
}

TEST(StoredItems, LibraryLivesInTheProgramFolderWhenWritableElseIsSeededForTheUser)
{
    QTemporaryDir program, user;
    TStoredLibrary shipped(program.filePath("StoredImages").toStdString());
    shipped.EnsureFolders(TStoredKind::Jacket);
    shipped.CreateCategory(TStoredKind::Jacket, "Suits");
    const QImage image = RandomArgb(10, 12, 1);
    shipped.SaveJacket("Suits", "Navy", image, LibraryThumbnail(image));

    // A writable program folder is used as it is, with a trailing slash added.
    EXPECT_EQ(ChooseLibraryRoot(program.path().toStdString(), user.path().toStdString()),
              program.filePath("StoredImages").toStdString() + "/");
    // A program folder that cannot be written sends the library to the user's folder, seeded once.
    const std::string userRoot = ChooseLibraryRoot("/dev/null/program", user.path().toStdString());
    EXPECT_EQ(userRoot, user.filePath("StoredImages").toStdString() + "/");
    ASSERT_TRUE(SeedLibrary(program.filePath("StoredImages").toStdString(), userRoot));
    const TStoredLibrary seeded(userRoot);
    EXPECT_EQ(seeded.Categories(TStoredKind::Jacket), std::vector<std::string>{"Suits"});
    ASSERT_EQ(seeded.ListCategory(TStoredKind::Jacket, "Suits").size(), 1u);
    // Seeding again keeps what the user changed.
    seeded.DeleteItem(TStoredKind::Jacket, seeded.ItemPath(TStoredKind::Jacket, "Suits", "Navy"));
    WriteBytes(QString::fromStdString(seeded.CategoryFolder(TStoredKind::Jacket, "Suits") + "Mine.zvt"),
               {1, 2, 3});
    // The return value is not checked here; only the user's file matters.
    SeedLibrary(program.filePath("StoredImages").toStdString(), userRoot);
    EXPECT_EQ(
        ReadBytes(QString::fromStdString(seeded.CategoryFolder(TStoredKind::Jacket, "Suits") + "Mine.zvt")),
        (std::vector<Byte>{1, 2, 3}));
}

TEST(StoredItems, DiskRulesUseSixtyFourBitSizes)
{
    QTemporaryDir dir;
    int64_t free = 0, total = 0;
    // The folder does not exist yet and the query must still succeed.
    ASSERT_TRUE(GetDiskFree(dir.filePath("not/yet/there").toStdString(), free, total));
    EXPECT_GT(free, 0);
    EXPECT_GE(total, free);
    // A background needs 8 bytes per pixel: 4000 x 3000 x 8 = 96000000. A jacket needs 4, so 30000
    // x 30000 gives 3600000000, and the background at that size needs 7200000000, both beyond 32
    // bits.
    EXPECT_EQ(StoredItemSpaceNeeded(TStoredKind::Background, 4000, 3000), 96000000);
    EXPECT_EQ(StoredItemSpaceNeeded(TStoredKind::Jacket, 30000, 30000), int64_t(3600000000));
    EXPECT_EQ(StoredItemSpaceNeeded(TStoredKind::Background, 30000, 30000), int64_t(7200000000));
    // 1024 x 1048576 + 524288 bytes is 1024.5 MB, shown with two decimals after the 600.00 free.
    EXPECT_EQ(DiskStatusText(int64_t(600) * 1048576, int64_t(1024) * 1048576 + 524288),
              " Disk: 600.00/1024.50 MB");
    // LowDiskSpaceBytes lies between 400 MB and 600 MB.
    EXPECT_LT(int64_t(400) * 1048576, LowDiskSpaceBytes);
    EXPECT_GT(int64_t(600) * 1048576, LowDiskSpaceBytes);
}

} // namespace

namespace
{

TEST(StoredItems, ShippedLibraryListsItsItems)
{
    // AppFolder ends in a separator, since the folder name is appended directly.
    const TStoredLibrary library(AppFolder() + "StoredImages");
    EXPECT_EQ(library.ListCategory(TStoredKind::Jacket, "Suits").size(), 4u);
    EXPECT_EQ(library.ListCategory(TStoredKind::Background, "Studio").size(), 4u);
    EXPECT_EQ(library.ListCategory(TStoredKind::Background, "Soft focus").size(), 2u);
    for (const TStoredItem& item : library.ListCategory(TStoredKind::Background, "Studio"))
        EXPECT_EQ(ReadExifSoftware(item.ItemPath), StoredBackgroundSoftware) << item.ItemPath;
    const TPicture jacket = LoadPicture(library.ItemPath(TStoredKind::Jacket, "Suits", "Navy blazer"));
    EXPECT_TRUE(jacket.HasAlpha);
    // Alpha is read from the top byte of each pixel: 0 in the neck opening and 255 in the body.
    EXPECT_EQ(jacket.Image.pixel(600, 5) >> 24, 0u); // the neck opening is transparent
    EXPECT_EQ(jacket.Image.pixel(100, 700) >> 24, 255u);
    EXPECT_DOUBLE_EQ(jacket.DpiX, 150.0);
}

} // namespace

// Replacing a background writes the item and its thumbnail together: whatever stops the thumbnail,
// both files keep their old bytes (a thumbnail that is a folder stays a folder).
TEST_F(StoredLibrary, AFailedReplacementKeepsTheOldItemAndThumbnail)
{
    Library.CreateCategory(TStoredKind::Background, "Studio");
    struct TCase {
        const char* Name;
        // Break turns the thumbnail into something that the replacement cannot write.
        std::function<void(const QString& Thumbnail)> Break;
        // The read-only case has to run as a plain user, since the superuser ignores file mode
        // bits.
        bool AsPlainUser;
    };
    const std::vector<TCase> cases = {
        {"thumbnail is a folder",
         [](const QString& Thumbnail) {
             QFile::remove(Thumbnail);
             QDir().mkdir(Thumbnail);
         },
         false},
        {"thumbnail is a link into a missing folder",
         [&](const QString& Thumbnail) {
             QFile::remove(Thumbnail);
             // The link points into a folder that does not exist, so writing through it fails.
             QFile::link(Dir.filePath("gone/x.tmb"), Thumbnail);
         },
         false},
        {"thumbnail is read-only",
         [](const QString& Thumbnail) { chmod(Thumbnail.toUtf8().constData(), 0444); }, true},
    };
    uint32_t seed = 10;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case saves a new background of its own, from a new seed.
        const std::string item = Background("Studio", c.Name, ++seed);
        const QString itemPath = QString::fromStdString(item);
        const QString thumbnail = QString::fromStdString(item.substr(0, item.size() - 4) + ".tmb");
        c.Break(thumbnail);
        // The plain user may write the folder and the item, only not the thumbnail.
        for (const QString& folder : {QFileInfo(Dir.path()).path(), Dir.path()})
            chmod(QFile::encodeName(folder).constData(), 0755);
        chmod(QFile::encodeName(QFileInfo(itemPath).path()).constData(), 0777);
        chmod(QFile::encodeName(itemPath).constData(), 0666);
        // Tree and byte snapshots are taken after the permission changes, so those do not count as
        // a difference.
        const std::vector<std::string> before = Tree();
        const std::vector<Byte> oldItem = ReadBytes(itemPath), oldThumbnail = ReadBytes(thumbnail);
        const QImage replacement = RandomArgb(90, 70, ++seed);
        const auto replace = [&] {
            // The replacement writes the existing item path with an empty source path.
            return filefaults::SaveMessage(
                [&] { SaveBackgroundFiles("", item, replacement, LibraryThumbnail(replacement)); });
        };
        const std::string message = c.AsPlainUser ? filefaults::RunAsPlainUser(replace) : replace();
        // The failure message must name the thumbnail, not the item.
        EXPECT_NE(message.find(thumbnail.toStdString()), std::string::npos) << message;
        EXPECT_EQ(ReadBytes(itemPath), oldItem);
        EXPECT_EQ(ReadBytes(thumbnail), oldThumbnail);
        // The tree must match too, so a folder thumbnail stays a folder and no temporary is left.
        EXPECT_EQ(Tree(), before);
    }
}

// An item path through a category that is a link out of the library is no item of it, whichever
// command is given it; the file outside stays.
TEST_F(StoredLibrary, ItemsThroughALinkedCategoryAreRefused)
{
    for (TStoredKind kind : {TStoredKind::Background, TStoredKind::Jacket}) {
        SCOPED_TRACE(kind == TStoredKind::Background ? "backgrounds" : "jackets");
        Library.CreateCategory(kind, "Real");
        QTemporaryDir outside;
        // The outside file has the item extension, so it looks like an item to every command.
        const QString victim = outside.filePath(QString("victim") + TStoredLibrary::ItemExtension(kind));
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not ours");
        file.close();
        ASSERT_TRUE(QFile::link(outside.path(), QString::fromStdString(Library.KindFolder(kind) + "Linked")));
        // The path runs through the link, so it points at the outside file.
        const std::string through =
            Library.KindFolder(kind) + "Linked/" + QFileInfo(victim).fileName().toStdString();
        const std::vector<std::function<void()>> commands = {
            [&] { Library.DeleteItem(kind, through); },
            [&] { Library.RenameItem(kind, through, "Renamed"); },
            [&] { Library.MoveItem(kind, through, "Real", [] { return true; }); },
        };
        for (size_t i = 0; i < commands.size(); ++i) {
            EXPECT_THROW(commands[i](), EVistrelError) << "command " << i;
            // After each command the outside file still holds its original eight bytes.
            EXPECT_EQ(ReadBytes(victim), std::vector<Byte>({'n', 'o', 't', ' ', 'o', 'u', 'r', 's'})) << i;
        }
        // The refused move left nothing in Real.
        EXPECT_TRUE(QDir(QString::fromStdString(Library.CategoryFolder(kind, "Real"))).isEmpty());
    }
}

// A category that cannot be made says why, in the system's words.
TEST_F(StoredLibrary, RefusedFolderStepsGiveTheirReason)
{
    const TStoredKind kind = TStoredKind::Background;
    // A plain file named NewCat stands where the category folder would go.
    QFile blocker(QString::fromStdString(Library.KindFolder(kind) + "NewCat"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::string inTheWay = filefaults::SaveMessage([&] { Library.CreateCategory(kind, "NewCat"); });
    // The reason is the system's own text for an existing entry, and the whole message is
    // compared.
    EXPECT_EQ(inTheWay, "Cannot create NewCat: File exists");

    const std::string folder = Library.KindFolder(kind);
    // The folders above stay traversable while the kind folder itself becomes read-only.
    for (const QString& above : {QFileInfo(Dir.path()).path(), Dir.path()})
        chmod(QFile::encodeName(above).constData(), 0755);
    chmod(Library.Root().c_str(), 0755);
    chmod(folder.c_str(), 0555);
    // Run as a plain user, since the superuser could create the folder despite the mode.
    const std::string readOnly = filefaults::RunAsPlainUser(
        [&] { return filefaults::SaveMessage([&] { Library.CreateCategory(kind, "Other"); }); });
    // Write permission is restored so that the temporary folder can still be removed.
    chmod(folder.c_str(), 0755);
    // Only this part of the message is checked, since it is compared with find, not for equality.
    EXPECT_NE(readOnly.find("Cannot create Other: Permission denied"), std::string::npos) << readOnly;
}
