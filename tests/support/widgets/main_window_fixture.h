// A main window for headless tests: empty settings, the colour-management question answered No, every
// message box recorded and answered with FAnswer.
#pragma once

#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QSettings>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testsupport
{

inline const char* const PortraitFile = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

class TMainWindowTest : public ::testing::Test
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
    }
    void TearDown() override
    {
        FForm.reset();
        SetMessageBoxFunction({});
        TFrmCMSFirstTime::SetAnswerFunction({});
        QSettings("Talvor", "Vistrel").clear();
    }
    void ShowAt(int Width, int Height)
    {
        FForm->setWindowState(Qt::WindowNoState);
        FForm->resize(Width, Height);
        FForm->show();
        QApplication::processEvents();
    }
    void Open()
    {
        ASSERT_TRUE(FForm->LoadImageFile(PortraitFile, nullptr, -1));
        QApplication::processEvents();
    }
    std::unique_ptr<TForm1> FForm;
    std::vector<QString> FMessages;
    TMessageAnswer FAnswer = TMessageAnswer::Yes;
};

} // namespace testsupport
