// Settings and temporary files written by tests go to private folders, never the user's own nor those
// of test processes running beside this one.
#pragma once

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>

namespace testsupport
{

class TPrivateSettings
{
  public:
    TPrivateSettings() : FOldTemp(qgetenv("TMPDIR")), FHadTemp(qEnvironmentVariableIsSet("TMPDIR"))
    {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FFolder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FFolder.path());
        // Folders the program keeps per user under the temporary folder are then per test process.
        qputenv("TMPDIR", FTemp.path().toLocal8Bit());
    }
    ~TPrivateSettings()
    {
        if (FHadTemp)
            qputenv("TMPDIR", FOldTemp);
        else
            qunsetenv("TMPDIR");
    }
    TPrivateSettings(const TPrivateSettings&) = delete;
    TPrivateSettings& operator=(const TPrivateSettings&) = delete;

  private:
    QByteArray FOldTemp;
    bool FHadTemp;
    QTemporaryDir FFolder;
    QTemporaryDir FTemp;
};

} // namespace testsupport
