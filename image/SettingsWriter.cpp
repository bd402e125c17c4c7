// Settings are written through QSettings, whose failures only show in its status after a sync.
#include "image/SettingsWriter.h"

#include <QSettings>

namespace
{

// The reporter lives in a function-local static, so it exists on first use whatever the order of
// static initialisation; it stays empty until SetSettingsFailureReporter sets it, and Commit then
// tells nothing.
std::function<void(const std::string&)>& Reporter()
{
    static std::function<void(const std::string&)> reporter;
    return reporter;
}

// Set by the first reported failure, so later failures of the run stay silent;
// SetSettingsFailureReporter clears it again.
bool& Reported()
{
    static bool reported = false;
    return reported;
}

} // namespace

TSettingsWriter::TSettingsWriter(const std::string& Group)
    : FSettings(std::make_unique<QSettings>(SettingsOrganization, SettingsApplication))
{
    if (!Group.empty())
        FSettings->beginGroup(QString::fromStdString(Group));
}

TSettingsWriter::~TSettingsWriter()
{
    // Commits only when Set or Remove came after the last Commit; the result is dropped here, but
    // a failure still reaches the reporter.
    if (FPending)
        Commit();
}

void TSettingsWriter::Set(const QString& Key, const QVariant& Value)
{
    FSettings->setValue(Key, Value);
    FPending = true;
}

void TSettingsWriter::Remove(const QString& Key)
{
    FSettings->remove(Key);
    FPending = true;
}

bool TSettingsWriter::Commit(bool Report)
{
    // Cleared before the sync, so a failed commit is not tried again by the destructor.
    FPending = false;
    FSettings->sync();
    if (FSettings->status() == QSettings::NoError)
        return true;
    // With Report false the flag stays unset, so a later failure can still be told.
    if (Report && !Reported() && Reporter()) {
        Reported() = true;
        Reporter()(SettingsWriteFailureMessage(FSettings->status() == QSettings::FormatError));
    }
    return false;
}

std::string SettingsWriteFailureMessage(bool Damaged)
{
    // The reason is the writer's own: a fresh store would read the damaged file afresh or not at all.
    const QSettings settings(SettingsOrganization, SettingsApplication);
    const char* reason = Damaged
                             ? "the file is damaged, and is left as it is"
                             : "the file or its folder cannot be written (read-only, full, or not a file)";
    return "The settings could not be saved to \"" + settings.fileName().toStdString() + "\": " + reason +
           ". Changes to them will be lost when the program ends.";
}

void SetSettingsFailureReporter(std::function<void(const std::string& Message)> Reporter_)
{
    Reporter() = std::move(Reporter_);
    Reported() = false;
}
