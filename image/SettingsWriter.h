// The one way the program writes its settings: a writer per change that syncs the store and tells
// of a write the store did not take (a read-only or full disk, a folder in the file's place).
#pragma once

#include <QVariant>

#include <functional>
#include <memory>
#include <string>

class QSettings;

// The store every setting of the program lives in, kept under its maker's name and its own.
inline constexpr const char* SettingsOrganization = "Talvor";
inline constexpr const char* SettingsApplication = "Vistrel";

class TSettingsWriter
{
  public:
    // Group: the subkey the keys live in; empty for the top level.
    explicit TSettingsWriter(const std::string& Group = {});
    // Commits what Commit has not.
    ~TSettingsWriter();

    TSettingsWriter(const TSettingsWriter&) = delete;
    TSettingsWriter& operator=(const TSettingsWriter&) = delete;

    void Set(const QString& Key, const QVariant& Value);
    void Remove(const QString& Key);
    // Writes the changes to the store. False when the store could not be written; the failure is
    // then told through the reporter (SetSettingsFailureReporter), once a run, unless the caller
    // tells it in its own words (Report false).
    bool Commit(bool Report = true);

  private:
    std::unique_ptr<QSettings> FSettings;
    bool FPending = false;
};

// The message of a failed write of the settings, naming the file and the reason: Damaged when the
// store found the file unreadable (and so would not write over it).
std::string SettingsWriteFailureMessage(bool Damaged);
// Where failed writes are told (the main window's message box); none before it is set. The first
// failure of a run is told, later ones are not repeated.
void SetSettingsFailureReporter(std::function<void(const std::string& Message)> Reporter);
