// A main window shown headless at a fixed canvas size, with unanswered questions cancelled and a
// temporary folder for the pictures it opens and writes.
#pragma once

#include "platform/widgets/Canvas.h"
#include "support/widgets/main_window_fixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace testsupport
{

class TMainWindowFixture : public TMainWindowTest
{
  protected:
    void SetUp() override
    {
        FAnswer = TMessageAnswer::Cancel;
        TMainWindowTest::SetUp();
        Find<TCanvas>(*FForm, "Image1")->setFixedSize(900, 700);
        FForm->show();
    }
    // A copy of the portrait under Name in the test's folder.
    QString Copy(const QString& Name)
    {
        const QString path = FFolder.filePath(Name);
        QFile::copy(PortraitFile, path);
        return path;
    }

    QTemporaryDir FFolder;
};

} // namespace testsupport
