// Handing the picture to outside programs: a copy saved where the preferences say (beside the original,
// in a chosen folder, or in this user's own temporary folder) and the program started on it.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QByteArray;
class QWidget;
class TMyFilter;

// An outside program the picture can be handed to: its settings key and the name the operator reads.
struct TExportProgram {
    const char* Key;
    const char* Name;
};
// The settings group holding the outside programs' paths, one value per TExportProgram key.
inline constexpr const char* ExportProgramsGroup = "ExportPrograms";

class TProgramExport
{
  public:
    // What the export reaches of its window.
    struct THost {
        QWidget* Window = nullptr;
        // The open document and its file; none without one.
        std::function<TMyFilter*()> Document;
        std::function<QString()> DocumentFile;
        // Settles what is still pending on the picture; false leaves the export.
        std::function<bool()> Settle;
        // Saves the document as FileName in Format (0 JPEG, 1 TIFF); false when it failed.
        std::function<bool(const QString& FileName, int32_t Format)> Save;
        // Asks for a program under Caption; empty when none was chosen.
        std::function<QString(const QString& Caption)> ChooseProgram;
    };

    explicit TProgramExport(THost Host) : FHost(std::move(Host)) {}

    static const TExportProgram Programs[3]; // Photoshop, Photoshop Elements, Talvor Albrine
    // False for files on network shares, optical discs and paths whose file system is unknown.
    static bool IsLocalDrive(const QString& Path);
    static bool IsLocalFileSystemType(const QByteArray& Type);
    // This user's own folder for temporary exports, made when missing; throws when it is not safe.
    static QString TempFolder();

    // To Photoshop (0) or Photoshop Elements (1): JPEG stays JPEG, anything else goes as TIFF.
    void ToEditor(int32_t Kind);
    // To the album program: always JPEG, in a folder per month when a folder was chosen.
    void ToAlbum();
    // The Export menu's handlers.
    void actExportPsdExecute() { ToEditor(0); }
    void actExportPEExecute() { ToEditor(1); }
    void actExportZvExecute() { ToAlbum(); }

  private:
    void DeleteLastTempExport();
    // The configured program of Programs[Kind], asking for one when none runs; empty when none.
    QString ProgramPath(int32_t Kind);
    QString FolderFor(int32_t Method, const QString& ChosenFolder, bool& Temporary);
    // Saves the copy; a file there that is not the document's own is replaced only when the user
    // says so (Ours: the program's private temporary folder, whose files are its own).
    bool SaveCopy(const QString& FileName, int32_t Format, bool Ours);
    void Start(const QString& Program, const QString& FileName);

    THost FHost;
};
