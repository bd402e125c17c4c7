// Settings written by tests go to a private folder for the whole run, never the user's own.
#pragma once

#include <QSettings>
#include <QTemporaryDir>

namespace testsupport
{

class TPrivateSettings
{
  public:
    TPrivateSettings()
    {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FFolder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FFolder.path());
    }

  private:
    QTemporaryDir FFolder;
};

} // namespace testsupport
