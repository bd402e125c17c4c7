// The stored-item library: a folder tree of background and jacket categories holding items and
// their thumbnails, enumerated anew each time; its naming rules, thumbnail maker, upkeep and disk rules.
#pragma once

#include "image/Product.h"
#include "image/types.h"
#include "platform/TiffContainer.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TStoredKind { Background, Jacket };

// Sides of every library thumbnail.
inline constexpr int32_t LibraryThumbnailSize = 96;
// Saving one item warns below this many free bytes (512 MB) ...
inline constexpr int64_t LowDiskSpaceBytes = 536870912;
// ... and a whole-folder import stops below this many.
inline constexpr int64_t ImportStopDiskBytes = 50000000;
// The Software text in the EXIF block of stored backgrounds.
inline const std::string StoredBackgroundSoftware = std::string(ProductName) + " ";

// Fits Source into Target (which keeps its size and format class, 32 bits per pixel afterwards) by box
// averaging, the aspect kept and the picture centred; Target's pixels outside it stay as they were. A
// Source that fits is copied unscaled. Source is not changed. A scaled side is never less than 1.
void MakeThumbnail(const QImage& Source, QImage& Target);

// A new white Format_ARGB32 picture of Size x Size with Source fitted in by MakeThumbnail.
QImage LibraryThumbnail(const QImage& Source, int32_t Size = LibraryThumbnailSize);

// Writes Image as TargetFile (JPEG quality 100) and Thumbnail beside it with the extension ".tmb"
// (JPEG quality 60), both opaque, both with SourceFile's EXIF data (orientation and thumbnail
// dropped, since the pixels are already upright) and the Software text. The two files are replaced
// together once both are complete: on any failure both keep their old content. Throws EVistrelError.
void SaveBackgroundFiles(const std::string& SourceFile, const std::string& TargetFile, const QImage& Image,
                         const QImage& Thumbnail, double Dpi = 0);

// ---- Disk space --------------------------------------------------------------------------------------

// Bytes available to the program and total bytes of the volume that holds Path (or its nearest
// existing parent). False, with both set to -1, when they cannot be measured; the disk rules are then
// skipped.
bool GetDiskFree(const std::string& Path, int64_t& FreeBytes, int64_t& TotalBytes);
// The space one item of Width x Height needs: 8 bytes a pixel for a background, 4 for a jacket.
int64_t StoredItemSpaceNeeded(TStoredKind Kind, int32_t Width, int32_t Height);
// " Disk: free/total MB", one decimal each.
std::string DiskStatusText(int64_t FreeBytes, int64_t TotalBytes);

// ---- Names -------------------------------------------------------------------------------------------

// Whether Name can name a category or an item: one path component, not empty, not "." or "..", no
// "/" or "\", no control characters, no blanks at either end, at most 200 bytes. Reason says why not.
bool IsValidLibraryName(const std::string& Name, std::string* Reason = nullptr);
// Blanks removed from both ends, as the naming dialogs take a typed name.
std::string TrimLibraryName(const std::string& Name);

// ---- Where the library lives -------------------------------------------------------------------------

// "<ProgramFolder>StoredImages/" when that folder can be written, else "<UserFolder>/StoredImages/",
// filled on first use with what the program folder's library holds. Both with a trailing "/".
std::string ChooseLibraryRoot(const std::string& ProgramFolder, const std::string& UserFolder);
// The library of this program: the program folder's, or the user's application data folder's.
std::string StoredImagesFolder();
// The folder that holds the library and the files the program writes beside it (the colour-brush
// presets): the parent of StoredImagesFolder(), with a trailing "/".
std::string ProgramDataFolder();
// Tests point the program's data somewhere of their own; an empty Folder returns to the real one.
void SetProgramDataFolderForTests(const std::string& Folder);
// Copies every file of From's tree that To lacks; existing files are kept. False when something
// could not be copied.
bool SeedLibrary(const std::string& From, const std::string& To);

// ---- The library -------------------------------------------------------------------------------------

struct TStoredItem {
    std::string Caption;       // the item's name: its file name without extension
    std::string ItemPath;      // the ".zvj" or ".zvt" file
    std::string ThumbnailPath; // the ".tmb" file, or the container itself
    QImage Thumbnail;          // 96 x 96
};

// What a thumbnail refresh did.
struct TRefreshResult {
    bool Changed = false;
    // Items that could not be thumbnailed, each with the reason; the others were still done.
    std::vector<std::string> Problems;
};

class TStoredLibrary
{
  public:
    // Root: the library folder ("…/StoredImages/"), with or without its trailing "/".
    explicit TStoredLibrary(std::string Root);

    const std::string& Root() const { return FRoot; }
    // Root + "Backgrounds/" or "Jackets/".
    std::string KindFolder(TStoredKind Kind) const;
    std::string CategoryFolder(TStoredKind Kind, const std::string& Category) const;
    static const char* ItemExtension(TStoredKind Kind)
    {
        return Kind == TStoredKind::Background ? ".zvj" : ".zvt";
    }
    std::string ItemPath(TStoredKind Kind, const std::string& Category, const std::string& Name) const;

    // Creates the root and the kind's folder when missing; throws "Cannot create" + path.
    void EnsureFolders(TStoredKind Kind) const;

    // Category folders by name; links and files are not categories.
    std::vector<std::string> Categories(TStoredKind Kind) const;
    // Nothing happens when the category exists. Throws for a refused name or "Cannot create " + Name.
    void CreateCategory(TStoredKind Kind, const std::string& Name) const;
    // Throws for a refused name, a missing category, or a name already taken; the tree is then unchanged.
    void RenameCategory(TStoredKind Kind, const std::string& OldName, const std::string& NewName) const;
    // Removes the category and everything in it; only a real folder directly inside the kind's
    // folder is removed. Throws "Cannot delete " + Name.
    void DeleteCategory(TStoredKind Kind, const std::string& Name) const;

    // The listed items of one category, in name order. Zero-length thumbnails (backgrounds) and
    // zero-length containers (jackets) are removed; items without a readable 96 x 96 thumbnail are
    // left out but stay on disk.
    std::vector<TStoredItem> ListCategory(TStoredKind Kind, const std::string& Category) const;
    // Backgrounds: makes missing thumbnails, removes thumbnails without an item and empty items.
    TRefreshResult RefreshThumbnails(const std::string& Category) const;

    // Throws when the category is missing, the name refused, or the item exists.
    void CheckNewItemName(TStoredKind Kind, const std::string& Category, const std::string& Name) const;
    // Writes a new item (and for a background its thumbnail, made here) after CheckNewItemName.
    std::string SaveBackground(const std::string& Category, const std::string& Name,
                               const std::string& SourceFile, const QImage& Image, double Dpi = 0) const;
    std::string SaveJacket(const std::string& Category, const std::string& Name, const QImage& Image,
                           const QImage& Thumbnail, const TContainerResolution& Resolution = {}) const;

    // ItemPath must be an item of this library's kind. Removes the item and its thumbnail.
    void DeleteItem(TStoredKind Kind, const std::string& ItemPath) const;
    // Gives the item (and its thumbnail) a new name in its category; never over another item.
    std::string RenameItem(TStoredKind Kind, const std::string& ItemPath, const std::string& NewName) const;
    // Moves the item to another category. When that category holds an item of the name, Confirm
    // decides: True replaces it (thumbnail included), False changes nothing. Returns the new path, or
    // an empty string when nothing was moved.
    std::string MoveItem(TStoredKind Kind, const std::string& ItemPath, const std::string& TargetCategory,
                         const std::function<bool()>& ConfirmReplace) const;

  private:
    std::string FRoot;

    // The category folder that ItemPath lies directly in, checked to be one of this kind's.
    std::string CheckedItemFolder(TStoredKind Kind, const std::string& ItemPath) const;
};
