// The stored-item library on disk: names checked to one path component, moves that never overwrite
// unasked, deletion confined to the library's tree, and the box-averaging thumbnail maker.
#include "files/StoredItems.h"

#include "image/SafeFile.h"
#include "image/common.h"
#include "platform/Exif.h"
#include "platform/PictureFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

// Limit on a name's length in bytes of its UTF-8 text, not in characters.
constexpr size_t MaxNameBytes = 200;

// An empty path stays empty, so appending to it yields a relative path.
std::string WithSlash(std::string Path)
{
    if (!Path.empty() && Path.back() != '/')
        Path += '/';
    return Path;
}

std::string ReplaceExtension(const std::string& Path, const char* Extension)
{
    return fs::path(Path).replace_extension(Extension).string();
}

// The link itself is examined, so a link to a file is not a regular file. On error the status is
// not-found, and the result is false.
bool IsRegularFile(const std::string& Path)
{
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(Path, error));
}

// A dangling link counts as existing, because the link itself is checked; a name held by such a
// link is still taken.
bool Exists(const std::string& Path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(Path, error));
}

// On error the largest value is returned, so the callers' zero-size test never deletes a file
// whose size could not be read.
uintmax_t FileSize(const std::string& Path)
{
    std::error_code error;
    const uintmax_t size = fs::file_size(Path, error);
    return error ? uintmax_t(-1) : size;
}

// The system's words for a failed folder step; a step refused without an error code found the name
// taken.
std::string ReasonOf(const std::error_code& Error)
{
    return Error ? Error.message() : std::strerror(EEXIST);
}

void RemoveFile(const std::string& Path)
{
    std::error_code error;
    fs::remove(Path, error);
}

// Renames From to To only when To does not exist; atomic where the file system allows it.
bool RenameNoReplace(const std::string& From, const std::string& To, std::string& Reason)
{
    // With RENAME_NOREPLACE the kernel refuses an existing To with EEXIST, in the same step as the
    // rename.
    if (renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS mean the flag or the call is not supported. Only then is the existence
    // check done as its own step before a plain rename.
    if (errno != EINVAL && errno != ENOSYS) {
        Reason = errno == EEXIST ? "the name is already taken" : std::strerror(errno);
        return false;
    }
    if (Exists(To)) {
        Reason = "the name is already taken";
        return false;
    }
    if (std::rename(From.c_str(), To.c_str()) == 0)
        return true;
    Reason = std::strerror(errno);
    return false;
}

// std::rename replaces an existing To in one step on POSIX.
bool RenameReplacing(const std::string& From, const std::string& To, std::string& Reason)
{
    if (std::rename(From.c_str(), To.c_str()) == 0)
        return true;
    Reason = std::strerror(errno);
    return false;
}

// Files of Folder whose extension is Extension (with its dot, any case), by name.
std::vector<std::string> FilesWithExtension(const std::string& Folder, const char* Extension)
{
    // QDir's name filters match regardless of case unless asked otherwise; Hidden also lists names
    // beginning with a dot.
    QDir dir(QString::fromStdString(Folder));
    const QStringList names =
        dir.entryList({QString("*") + Extension}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    std::vector<std::string> files;
    for (const QString& name : names)
        files.push_back(WithSlash(Folder) + name.toStdString());
    return files;
}

// Only the last extension is dropped: "a.b.zvj" is captioned "a.b".
std::string CaptionOf(const std::string& Path)
{
    return QFileInfo(QString::fromStdString(Path)).completeBaseName().toStdString();
}

// Pictures already in a 32-bit format come back as they are; all others become ARGB32, so later
// code can read 4 bytes per pixel.
QImage As32Bit(const QImage& Image)
{
    if (Image.format() == QImage::Format_ARGB32 || Image.format() == QImage::Format_RGB32)
        return Image;
    QImage converted = Image.convertToFormat(QImage::Format_ARGB32);
    if (converted.isNull() && !Image.isNull())
        throw EVistrelError("MakeThumbnail: there is not enough memory to convert the picture");
    return converted;
}

// The caller must pass a Source no larger than Target in either direction, both 32-bit. The offset
// is half the difference: a 60-pixel source in a 96-pixel target starts at 18.
void CopyCentred(const QImage& Source, QImage& Target)
{
    const int32_t x0 = (Target.width() - Source.width()) >> 1, y0 = (Target.height() - Source.height()) >> 1;
    for (int32_t y = 0; y < Source.height(); ++y)
        std::memcpy(Target.scanLine(y0 + y) + size_t(x0) * 4, Source.constScanLine(y),
                    size_t(Source.width()) * 4);
}

// Block boundaries: block i covers [Starts[i], Starts[i + 1]).
std::vector<int32_t> BlockStarts(int32_t Scaled, int32_t Source)
{
    // The ratio and its inverse are worked in extended precision and only the factor is kept as a float.
    const float factor = float(1.0L / ((long double)Scaled / (long double)Source));
    // Scaled + 1 entries, so the last one closes the last block. For Scaled 2 and Source 8 the
    // factor is 4 and the starts are 0, 4, 8.
    std::vector<int32_t> starts(size_t(Scaled) + 1);
    for (int32_t i = 0; i <= Scaled; ++i)
        starts[size_t(i)] = std::min(Source, int32_t(std::floor((long double)i * factor)));
    return starts;
}

} // namespace

// ---- Thumbnails -----------------------------------------------------------------------------------------

void MakeThumbnail(const QImage& Source, QImage& Target)
{
    // Both pictures must be 32-bit for the byte arithmetic below; a Target of another format is
    // replaced by a converted copy.
    const QImage source = As32Bit(Source);
    if (Target.format() != QImage::Format_ARGB32 && Target.format() != QImage::Format_RGB32)
        Target = As32Bit(Target);
    // A null source or target leaves Target untouched.
    if (source.isNull() || Target.isNull())
        return;
    const int32_t ws = source.width(), hs = source.height(), wt = Target.width(), ht = Target.height();
    // A source that fits is copied centred at its own size; it is never enlarged.
    if (ws <= wt && hs <= ht) {
        CopyCentred(source, Target);
        return;
    }
    // The smaller of the two ratios governs and the other side keeps the target's full size. A 400
    // x 200 source in 96 x 96 gives a 0.24, b 0.48, so h = 48 and w = 96.
    const float a = float((long double)wt / ws), b = float((long double)ht / hs);
    int32_t w = wt, h = ht;
    if (a > b)
        w = int32_t(std::nearbyint((long double)ws * b));
    else
        h = int32_t(std::nearbyint((long double)hs * a));
    // A source thinner than the target can show keeps a line of one pixel.
    w = std::clamp(w, 1, wt);
    h = std::clamp(h, 1, ht);
    // blockOfColumn maps each source column to the output column whose block holds it, so each row
    // is summed in one pass.
    const std::vector<int32_t> columns = BlockStarts(w, ws), rows = BlockStarts(h, hs);
    std::vector<int32_t> blockOfColumn(static_cast<size_t>(columns[size_t(w)]));
    for (int32_t i = 0; i < w; ++i)
        for (int32_t x = columns[size_t(i)]; x < columns[size_t(i) + 1]; ++x)
            blockOfColumn[size_t(x)] = i;

    QImage scaled(w, h, QImage::Format_ARGB32);
    if (scaled.isNull())
        throw EVistrelError("MakeThumbnail: there is not enough memory for the thumbnail");
    // Four running channel sums per output column, restarted for every output row.
    std::vector<uint32_t> sums(size_t(w) * 4);
    for (int32_t j = 0; j < h; ++j) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int32_t y = rows[size_t(j)]; y < rows[size_t(j) + 1]; ++y) {
            const Byte* p = source.constScanLine(y);
            // Columns at or past the last boundary are not summed; the float factor can put that
            // boundary just short of the source width.
            const int32_t used = columns[size_t(w)];
            for (int32_t x = 0; x < used; ++x, p += 4) {
                uint32_t* s = sums.data() + size_t(blockOfColumn[size_t(x)]) * 4;
                s[0] += p[0], s[1] += p[1], s[2] += p[2], s[3] += p[3];
            }
        }
        const uint32_t rh = uint32_t(rows[size_t(j) + 1] - rows[size_t(j)]);
        Byte* out = scaled.scanLine(j);
        for (int32_t i = 0; i < w; ++i, out += 4) {
            const uint32_t cw = uint32_t(columns[size_t(i) + 1] - columns[size_t(i)]);
            // The area is kept at least 1, so an empty block cannot divide by zero.
            const uint32_t area = std::max(cw * rh, 1u);
            // Multiplying by 65535 / area and shifting by 16 gives the mean or just below it. A
            // fully white 2 x 2 block sums 1020; 1020 * 16383 >> 16 = 254.
            const uint32_t scale = 65535 / area;
            for (int c = 0; c < 4; ++c)
                out[c] = Byte((uint64_t(sums[size_t(i) * 4 + size_t(c)]) * scale) >> 16);
        }
    }
    // The scaled picture is at most Target's size, so it can be centred with the same copy as an
    // unscaled one.
    CopyCentred(scaled, Target);
}

QImage LibraryThumbnail(const QImage& Source, int32_t Size)
{
    // The square starts white, so any part the scaled picture does not cover stays white.
    QImage thumbnail(Size, Size, QImage::Format_ARGB32);
    if (thumbnail.isNull())
        throw EVistrelError("there is not enough memory for a thumbnail");
    thumbnail.fill(Qt::white);
    MakeThumbnail(Source, thumbnail);
    return thumbnail;
}

void SaveBackgroundFiles(const std::string& SourceFile, const std::string& TargetFile, const QImage& Image,
                         const QImage& Thumbnail, double Dpi)
{
    // The EXIF block carries the source's data and the resolution rounded to whole dots: 299.6 dpi
    // is written as 300.
    const std::vector<Byte> exif =
        SavedPictureExifBlock(SourceFile, StoredBackgroundSoftware, int32_t(Dpi + 0.5));
    // JPEG holds no alpha, so both pictures are written as RGB32.
    const QImage image = Image.convertToFormat(QImage::Format_RGB32);
    const QImage thumbnail = Thumbnail.convertToFormat(QImage::Format_RGB32);
    if (image.isNull() || thumbnail.isNull())
        throw EVistrelError("Cannot write \"" + TargetFile + "\": there is not enough memory");
    // An item is listed only with its thumbnail, and a thumbnail shows its own item: the pair is
    // replaced together or not at all.
    TSafeFile item(TargetFile), itemThumbnail(ReplaceExtension(TargetFile, ".tmb"));
    // The item is written at JPEG quality 100 and its thumbnail at 60.
    WriteJpeg(item, image, 100, {}, Dpi, exif);
    WriteJpeg(itemThumbnail, thumbnail, 60, {}, Dpi, exif);
    CommitTogether({&item, &itemThumbnail});
}

// ---- Disk space ---------------------------------------------------------------------------------------

bool GetDiskFree(const std::string& Path, int64_t& FreeBytes, int64_t& TotalBytes)
{
    // -1 in both outputs marks a failed query for callers that ignore the result.
    FreeBytes = TotalBytes = -1;
    std::error_code error;
    // An empty path means the current folder.
    fs::path at = Path.empty() ? fs::path(".") : fs::path(Path);
    // Walks up to the nearest existing ancestor, so a folder not yet created reports the disk it
    // will be made on. The root has no relative part and ends the walk with an empty path.
    while (!at.empty() && !fs::exists(at, error))
        at = at.has_relative_path() ? at.parent_path() : fs::path();
    if (at.empty())
        return false;
    // available is the space an unprivileged process may use; capacity is the whole file system.
    const fs::space_info space = fs::space(at, error);
    if (error)
        return false;
    FreeBytes = int64_t(space.available);
    TotalBytes = int64_t(space.capacity);
    return true;
}

int64_t StoredItemSpaceNeeded(TStoredKind Kind, int32_t Width, int32_t Height)
{
    // Estimated at 8 bytes per pixel for a background and 4 for a jacket: a 1000 x 800 background
    // needs 6,400,000 bytes.
    return int64_t(Width) * int64_t(Height) * (Kind == TStoredKind::Background ? 8 : 4);
}

std::string DiskStatusText(int64_t FreeBytes, int64_t TotalBytes)
{
    char text[64];
    // Megabytes of 1,048,576 bytes, to two decimals.
    std::snprintf(text, sizeof text, " Disk: %.2f/%.2f MB", double(FreeBytes) / 1048576.0,
                  double(TotalBytes) / 1048576.0);
    return text;
}

// ---- Names ----------------------------------------------------------------------------------------------

bool IsValidLibraryName(const std::string& Name, std::string* Reason)
{
    // Stores the reason only when the caller asked for one, and always answers false.
    auto refuse = [&](const std::string& Why) {
        if (Reason)
            *Reason = Why;
        return false;
    };
    if (Name.empty())
        return refuse("The name is empty.");
    // "." and ".." would name the folder itself or its parent.
    if (Name == "." || Name == "..")
        return refuse("\"" + Name + "\" cannot be a name.");
    if (Name.size() > MaxNameBytes)
        return refuse("The name is too long.");
    // Only the blank is tested here; a tab at either end is refused below as a control character.
    if (Name.front() == ' ' || Name.back() == ' ')
        return refuse("The name cannot begin or end with a blank.");
    // Read as unsigned so UTF-8 bytes at 0x80 and above are not negative and pass the
    // control-character test.
    for (unsigned char c : Name) {
        if (c == '/' || c == '\\')
            return refuse("The name cannot contain \"/\" or \"\\\".");
        if (c < 0x20 || c == 0x7F)
            return refuse("The name cannot contain control characters.");
    }
    // A UTF-8 round trip through QString changes any invalid byte sequence, so the text no longer
    // matches and is refused.
    if (QString::fromUtf8(Name.data(), qsizetype(Name.size())).toStdString() != Name)
        return refuse("The name is not valid text.");
    return true;
}

std::string TrimLibraryName(const std::string& Name)
{
    // Spaces and tabs are stripped from both ends; a name of only blanks becomes empty, which
    // IsValidLibraryName refuses.
    const size_t first = Name.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return Name.substr(first, Name.find_last_not_of(" \t") - first + 1);
}

namespace
{

void RequireValidName(const std::string& Name)
{
    std::string reason;
    if (!IsValidLibraryName(Name, &reason))
        throw EVistrelError(reason);
}

} // namespace

// ---- Where the library lives ------------------------------------------------------------------------------

bool SeedLibrary(const std::string& From, const std::string& To)
{
    // A missing source folder leaves nothing to copy and counts as success.
    std::error_code error;
    if (!fs::is_directory(From, error))
        return true;
    fs::create_directories(To, error);
    if (error)
        return false;
    // A failed copy marks the seeding incomplete but the remaining entries are still tried.
    bool complete = true;
    for (auto it = fs::recursive_directory_iterator(From, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Each entry keeps its path relative to From under To.
        const fs::path target = fs::path(To) / fs::relative(it->path(), From, error);
        if (it->is_directory(error)) {
            fs::create_directories(target, error);
        } else if (it->is_regular_file(error) && !fs::exists(target, error)) {
            std::error_code copyError;
            fs::copy_file(it->path(), target, copyError);
            complete = complete && !copyError;
        }
        // An error from the per-entry checks is cleared; one from moving to the next entry ends
        // the loop and makes the result false.
        error.clear();
    }
    return complete && !error;
}

std::string ChooseLibraryRoot(const std::string& ProgramFolder, const std::string& UserFolder)
{
    const std::string programLibrary = WithSlash(ProgramFolder) + "StoredImages/";
    const QFileInfo folder(QString::fromStdString(programLibrary));
    const QFileInfo parent(QString::fromStdString(WithSlash(ProgramFolder)));
    // An existing library must be a writable folder; a missing one needs a writable program folder
    // to be created in.
    const bool writable =
        folder.exists() ? folder.isDir() && folder.isWritable() : parent.isDir() && parent.isWritable();
    // Without a user folder the program's library is used even when it cannot be written.
    if (writable || UserFolder.empty())
        return programLibrary;
    const std::string userLibrary = WithSlash(UserFolder) + "StoredImages/";
    std::error_code error;
    // Seeding happens only while the user library does not exist; an incomplete seeding is not
    // retried later.
    if (!fs::exists(userLibrary, error))
        SeedLibrary(programLibrary, userLibrary);
    return userLibrary;
}

namespace
{

std::string& DataFolderOverride()
{
    // An empty string means no override is set.
    static std::string folder;
    return folder;
}

} // namespace

void SetProgramDataFolderForTests(const std::string& Folder)
{
    // An empty Folder clears the override and returns to the normal choice.
    DataFolderOverride() = Folder.empty() ? std::string() : WithSlash(Folder);
}

std::string StoredImagesFolder()
{
    if (!DataFolderOverride().empty())
        return DataFolderOverride() + "StoredImages/";
    return ChooseLibraryRoot(AppFolder(),
                             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString());
}

// The library path always ends in "StoredImages/". Dropping the slash and cutting after the
// previous one gives its parent: "/opt/app/StoredImages/" yields "/opt/app/", and a bare
// "StoredImages/" yields an empty string.
std::string ProgramDataFolder()
{
    std::string library = StoredImagesFolder();
    library.pop_back();
    return library.substr(0, library.rfind('/') + 1);
}

// ---- The library ------------------------------------------------------------------------------------------

TStoredLibrary::TStoredLibrary(std::string Root) : FRoot(WithSlash(std::move(Root))) {}

std::string TStoredLibrary::KindFolder(TStoredKind Kind) const
{
    return FRoot + (Kind == TStoredKind::Background ? "Backgrounds/" : "Jackets/");
}

std::string TStoredLibrary::CategoryFolder(TStoredKind Kind, const std::string& Category) const
{
    return KindFolder(Kind) + Category + "/";
}

std::string TStoredLibrary::ItemPath(TStoredKind Kind, const std::string& Category,
                                     const std::string& Name) const
{
    // No name is checked here; the callers check Category and Name before using the path.
    return CategoryFolder(Kind, Category) + Name + ItemExtension(Kind);
}

// Each of the root and the kind folder is created one level at a time, so the root's parent must
// already exist.
void TStoredLibrary::EnsureFolders(TStoredKind Kind) const
{
    for (const std::string& folder : {FRoot, KindFolder(Kind)}) {
        std::error_code error;
        if (fs::is_directory(folder, error))
            continue;
        // create_directory answers false without an error code when a non-folder holds the name;
        // ReasonOf then reports the name as taken.
        if (!fs::create_directory(folder, error) || error)
            throw EVistrelError("Cannot create " + folder + ": " + ReasonOf(error));
    }
}

std::vector<std::string> TStoredLibrary::Categories(TStoredKind Kind) const
{
    std::vector<std::string> categories;
    const QDir dir(QString::fromStdString(KindFolder(Kind)));
    // A category folder that is a link is left out, so listings stay inside the library.
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase))
        if (!entry.isSymLink())
            categories.push_back(entry.fileName().toStdString());
    return categories;
}

void TStoredLibrary::CreateCategory(TStoredKind Kind, const std::string& Name) const
{
    RequireValidName(Name);
    const std::string folder = KindFolder(Kind) + Name;
    std::error_code error;
    // An existing real category is kept as is; a link or a file of that name makes the creation
    // fail.
    if (fs::is_directory(fs::symlink_status(folder, error)))
        return;
    if (!fs::create_directory(folder, error) || error)
        throw EVistrelError("Cannot create " + Name + ": " + ReasonOf(error));
}

void TStoredLibrary::RenameCategory(TStoredKind Kind, const std::string& OldName,
                                    const std::string& NewName) const
{
    RequireValidName(OldName);
    RequireValidName(NewName);
    const std::string from = KindFolder(Kind) + OldName, to = KindFolder(Kind) + NewName;
    std::error_code error;
    // Only a real folder can be renamed; a link under that name is refused.
    if (!fs::is_directory(fs::symlink_status(from, error)))
        throw EVistrelError("Cannot rename " + OldName + ": there is no such category.");
    std::string reason;
    if (!RenameNoReplace(from, to, reason))
        throw EVistrelError("Cannot rename " + OldName + " to " + NewName + ": " + reason + ".");
}

void TStoredLibrary::DeleteCategory(TStoredKind Kind, const std::string& Name) const
{
    std::string reason;
    // The refusal's reason is not added to the message.
    if (!IsValidLibraryName(Name, &reason))
        throw EVistrelError("Cannot delete " + Name);
    const std::string folder = KindFolder(Kind) + Name;
    std::error_code error;
    // A link is not a category: removing it could reach outside the library.
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        throw EVistrelError("Cannot delete " + Name);
    fs::remove_all(folder, error);
    if (error)
        throw EVistrelError("Cannot delete " + Name + ": " + ReasonOf(error));
}

std::vector<TStoredItem> TStoredLibrary::ListCategory(TStoredKind Kind, const std::string& Category) const
{
    std::vector<TStoredItem> items;
    // An invalid category lists nothing rather than throwing.
    if (!IsValidLibraryName(Category))
        return items;
    const std::string folder = CategoryFolder(Kind, Category);
    // A thumbnail of any other size is left out; one claiming a huge size is refused from its header
    // rather than decoded first.
    const int64_t thumbnailPixels = int64_t(LibraryThumbnailSize) * LibraryThumbnailSize;
    // Backgrounds are found by their .tmb thumbnails, each listed only with a .zvj item of the
    // same name.
    if (Kind == TStoredKind::Background) {
        TPictureLoadOptions options;
        options.MaxPixels = thumbnailPixels;
        for (const std::string& thumbnail : FilesWithExtension(folder, ".tmb")) {
            if (!IsRegularFile(thumbnail))
                continue;
            // An empty thumbnail is deleted and its item stays unlisted until RefreshThumbnails
            // makes a new one.
            if (FileSize(thumbnail) == 0) {
                RemoveFile(thumbnail);
                continue;
            }
            const std::string item = ReplaceExtension(thumbnail, ".zvj");
            if (!IsRegularFile(item))
                continue;
            try {
                TPicture picture = LoadPicture(thumbnail, options);
                // Only a thumbnail of exactly the library size and not CMYK is shown.
                if (picture.Width == LibraryThumbnailSize && picture.Height == LibraryThumbnailSize &&
                    !picture.IsCmyk())
                    items.push_back({CaptionOf(thumbnail), item, thumbnail, picture.Image});
            } catch (const EVistrelError&) {
                // An unreadable thumbnail leaves its item out of the list; the refresh does not
                // rebuild it, the user can delete the pair.
            }
        }
        return items;
    }
    // A jacket carries its own thumbnail, so the item path also serves as its thumbnail path.
    for (const std::string& item : FilesWithExtension(folder, ".zvt")) {
        if (!IsRegularFile(item))
            continue;
        // An empty jacket file is deleted rather than listed.
        if (FileSize(item) == 0) {
            RemoveFile(item);
            continue;
        }
        TZvTIFFGraphic graphic;
        graphic.FMaxPixels = thumbnailPixels;
        QImage thumbnail;
        if (graphic.LoadThumbnail(item, thumbnail) && thumbnail.width() == LibraryThumbnailSize &&
            thumbnail.height() == LibraryThumbnailSize)
            items.push_back({CaptionOf(item), item, item, thumbnail});
    }
    return items;
}

TRefreshResult TStoredLibrary::RefreshThumbnails(const std::string& Category) const
{
    TRefreshResult result;
    if (!IsValidLibraryName(Category))
        return result;
    const std::string folder = CategoryFolder(TStoredKind::Background, Category);
    for (const std::string& item : FilesWithExtension(folder, ".zvj")) {
        if (!IsRegularFile(item))
            continue;
        const std::string thumbnail = ReplaceExtension(item, ".tmb");
        // An empty item is removed together with its thumbnail.
        if (FileSize(item) == 0) {
            RemoveFile(item);
            RemoveFile(thumbnail);
            continue;
        }
        // An existing thumbnail is kept even if it cannot be read; only missing ones are made.
        if (Exists(thumbnail))
            continue;
        try {
            TPicture picture = LoadPicture(item);
            // CMYK is converted first so the thumbnail is RGB and passes ListCategory's test.
            ConvertCmykToRgb(picture);
            SaveJpeg(thumbnail, LibraryThumbnail(picture.Image).convertToFormat(QImage::Format_RGB32), 60);
            result.Changed = true;
        } catch (const EVistrelError& error) {
            // A failing item is reported and the remaining ones are still processed.
            result.Problems.push_back(error.what());
        }
    }
    // A thumbnail without its item is removed, since it would otherwise be listed for nothing.
    for (const std::string& thumbnail : FilesWithExtension(folder, ".tmb")) {
        if (IsRegularFile(thumbnail) && !Exists(ReplaceExtension(thumbnail, ".zvj"))) {
            RemoveFile(thumbnail);
            result.Changed = true;
        }
    }
    return result;
}

void TStoredLibrary::CheckNewItemName(TStoredKind Kind, const std::string& Category,
                                      const std::string& Name) const
{
    RequireValidName(Category);
    RequireValidName(Name);
    std::error_code error;
    // The category must be a real folder, not a link, for the new item to land inside the library.
    if (!fs::is_directory(fs::symlink_status(KindFolder(Kind) + Category, error)))
        throw EVistrelError("There is no category " + Category + ".");
    const std::string path = ItemPath(Kind, Category, Name);
    // For a background, a leftover thumbnail also blocks the name, since it would be shown as the
    // new item's.
    if (Exists(path) || (Kind == TStoredKind::Background && Exists(ReplaceExtension(path, ".tmb"))))
        throw EVistrelError("An item named " + Name + " is already in " + Category + ".");
}

std::string TStoredLibrary::SaveBackground(const std::string& Category, const std::string& Name,
                                           const std::string& SourceFile, const QImage& Image,
                                           double Dpi) const
{
    CheckNewItemName(TStoredKind::Background, Category, Name);
    const std::string path = ItemPath(TStoredKind::Background, Category, Name);
    SaveBackgroundFiles(SourceFile, path, Image, LibraryThumbnail(Image), Dpi);
    return path;
}

std::string TStoredLibrary::SaveJacket(const std::string& Category, const std::string& Name,
                                       const QImage& Image, const QImage& Thumbnail,
                                       const TContainerResolution& Resolution) const
{
    CheckNewItemName(TStoredKind::Jacket, Category, Name);
    const std::string path = ItemPath(TStoredKind::Jacket, Category, Name);
    WriteTiffContainerFile(path, Image, Thumbnail, Resolution);
    return path;
}

std::string TStoredLibrary::CheckedItemFolder(TStoredKind Kind, const std::string& ItemPath) const
{
    const fs::path item(ItemPath);
    const std::string category = item.parent_path().filename().string();
    std::string extension = item.extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    std::error_code error;
    // weakly_canonical resolves links and ".." components, so the two folders are compared by
    // where they really are.
    const fs::path kind = fs::weakly_canonical(KindFolder(Kind), error);
    const fs::path parent = fs::weakly_canonical(item.parent_path().parent_path(), error);
    // A category that is a link leads out of the library: nothing through it is an item.
    const bool realCategory = fs::is_directory(fs::symlink_status(item.parent_path(), error));
    // ItemPath must have the kind's extension (in any case), valid category and item names, a
    // category folder directly in the kind folder, and be a regular file. The folder returned is
    // built from the library root, not from ItemPath.
    if (extension != ItemExtension(Kind) || !IsValidLibraryName(category) ||
        !IsValidLibraryName(item.stem().string()) || error || parent != kind || !realCategory ||
        !IsRegularFile(ItemPath))
        throw EVistrelError("\"" + ItemPath + "\" is not an item of the library.");
    return CategoryFolder(Kind, category);
}

void TStoredLibrary::DeleteItem(TStoredKind Kind, const std::string& ItemPath) const
{
    // The path is checked before anything is removed.
    CheckedItemFolder(Kind, ItemPath);
    std::error_code error;
    if (!fs::remove(ItemPath, error) || error)
        throw EVistrelError("Cannot delete \"" + ItemPath + "\": " + error.message());
    // The background's thumbnail goes with it; a failure to remove it is not reported.
    if (Kind == TStoredKind::Background)
        RemoveFile(ReplaceExtension(ItemPath, ".tmb"));
}

std::string TStoredLibrary::RenameItem(TStoredKind Kind, const std::string& ItemPath,
                                       const std::string& NewName) const
{
    const std::string folder = CheckedItemFolder(Kind, ItemPath);
    RequireValidName(NewName);
    const std::string target = folder + NewName + ItemExtension(Kind);
    const std::string thumbnail = ReplaceExtension(ItemPath, ".tmb"),
                      targetThumbnail = ReplaceExtension(target, ".tmb");
    const bool withThumbnail = Kind == TStoredKind::Background && Exists(thumbnail);
    // The thumbnail's target is checked first, so the item is not renamed only to be renamed back.
    if (withThumbnail && Exists(targetThumbnail))
        throw EVistrelError("Cannot rename to " + NewName + ": the name is already taken.");
    std::string reason;
    if (!RenameNoReplace(ItemPath, target, reason))
        throw EVistrelError("Cannot rename to " + NewName + ": " + reason + ".");
    // When the thumbnail cannot follow, the item is renamed back so the pair keeps one name.
    if (withThumbnail && !RenameNoReplace(thumbnail, targetThumbnail, reason)) {
        std::string ignored;
        RenameNoReplace(target, ItemPath, ignored);
        throw EVistrelError("Cannot rename to " + NewName + ": " + reason + ".");
    }
    return target;
}

std::string TStoredLibrary::MoveItem(TStoredKind Kind, const std::string& ItemPath,
                                     const std::string& TargetCategory,
                                     const std::function<bool()>& ConfirmReplace) const
{
    const std::string folder = CheckedItemFolder(Kind, ItemPath);
    RequireValidName(TargetCategory);
    const std::string targetFolder = CategoryFolder(Kind, TargetCategory);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(KindFolder(Kind) + TargetCategory, error)))
        throw EVistrelError("There is no category " + TargetCategory + ".");
    // Moving within the same category does nothing and returns an empty path, as a declined
    // replacement also does.
    if (fs::equivalent(folder, targetFolder, error))
        return {};
    const std::string target = targetFolder + fs::path(ItemPath).filename().string();
    const std::string thumbnail = ReplaceExtension(ItemPath, ".tmb"),
                      targetThumbnail = ReplaceExtension(target, ".tmb");
    const bool background = Kind == TStoredKind::Background;
    const bool withThumbnail = background && Exists(thumbnail);
    std::string reason;
    // When neither target name is taken, the files are moved with no-replace renames.
    if (!Exists(target) && !(withThumbnail && Exists(targetThumbnail))) {
        if (!RenameNoReplace(ItemPath, target, reason))
            throw EVistrelError("Cannot move \"" + ItemPath + "\": " + reason + ".");
        if (withThumbnail && !RenameNoReplace(thumbnail, targetThumbnail, reason)) {
            std::string ignored;
            RenameNoReplace(target, ItemPath, ignored);
            throw EVistrelError("Cannot move \"" + ItemPath + "\": " + reason + ".");
        }
        // A thumbnail left there without its item would now be taken for the moved one's.
        if (background && !withThumbnail)
            RemoveFile(targetThumbnail);
        return target;
    }
    // Without a confirmation callback, or when it answers false, nothing is moved.
    if (!ConfirmReplace || !ConfirmReplace())
        return {};
    // Each rename replaces its target in one step, so the item of that name is never missing.
    if (!RenameReplacing(ItemPath, target, reason))
        throw EVistrelError("Cannot move \"" + ItemPath + "\": " + reason + ".");
    // The thumbnail follows its item; a move without a thumbnail removes the target's old one so
    // it is not shown for the new item.
    if (withThumbnail)
        RenameReplacing(thumbnail, targetThumbnail, reason);
    else if (background)
        RemoveFile(targetThumbnail);
    return target;
}
