// A main window shown headless over private settings, with its message boxes answered by the test and
// a temporary folder for the pictures it opens and writes.
#pragma once

#include "mainwindow/Canvas.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testsupport
{

inline const char* const PortraitFile = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

class TMainWindowFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QSettings("Talvor", "Vistrel").clear();
        TFrmCMSFirstTime::SetAnswerFunction([](QWidget*) { return false; });
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
            FMessages.push_back(Text);
            return FAnswer;
        });
        FForm = std::make_unique<TForm1>();
        FForm->Image1->setFixedSize(900, 700);
        FForm->show();
    }
    void TearDown() override
    {
        FForm.reset();
        SetMessageBoxFunction({});
        TFrmCMSFirstTime::SetAnswerFunction({});
        QSettings("Talvor", "Vistrel").clear();
    }
    // A copy of the portrait under Name in the test's folder.
    QString Copy(const QString& Name)
    {
        const QString path = FFolder.filePath(Name);
        QFile::copy(PortraitFile, path);
        return path;
    }

    QTemporaryDir FFolder;
    std::unique_ptr<TForm1> FForm;
    std::vector<QString> FMessages;
    TMessageAnswer FAnswer = TMessageAnswer::Cancel;
};

} // namespace testsupport
