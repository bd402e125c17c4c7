// The splash window's status line and spinner.
#include "mainwindow/Splash.h"

#include <QLabel>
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
