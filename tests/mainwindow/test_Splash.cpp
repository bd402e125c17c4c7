// The splash window's status line and spinner, and its stepping aside for the first-start question.
#include "mainwindow/Splash.h"
#include "mainwindow/dlgMain.h"
#include "support/widgets/modal_answers.h"

#include <QLabel>
#include <QSettings>
#include <gtest/gtest.h>

TEST(Splash, StatusAndSpinner)
{
    TFrmSplashScreen splash;
    splash.show();
    EXPECT_EQ(splash.findChild<QLabel*>("Label1")->text(), "Loading...");
    splash.SetStatusText("Initializing workspace.");
    EXPECT_EQ(splash.findChild<QLabel*>("Label1")->text(), "Initializing workspace.");
    const char* expected[] = {"\\", "|", "/", "- -", "\\"};
    for (const char* text : expected) {
        splash.StepSpinner();
        EXPECT_EQ(splash.SpinnerText(), text);
    }
    EXPECT_EQ(splash.size(), QSize(500, 262));
}

// On a first start the colour-management question is asked while the main window is being made; the
// splash, which stays on top, must be gone by then or a window manager keeps the question behind it.
TEST(Splash, FirstStartQuestionIsNotHiddenBehindTheSplash)
{
    QSettings("Talvor", "Vistrel").clear();
    TFrmSplashScreen splash;
    splash.show();
    bool asked = false, splashShown = true;
    testsupport::TModalAnswers modal;
    modal.On<TFrmCMSFirstTime>([&](TFrmCMSFirstTime&) {
        asked = true;
        splashShown = splash.isVisible();
        return int(QDialog::Rejected);
    });
    {
        TForm1 form(&splash);
    }
    QSettings("Talvor", "Vistrel").clear();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(splashShown);
}
