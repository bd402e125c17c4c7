// The main window of the retoucher.
#include "mainwindow/dlgMain.h"

#include "image/common.h"
#include "mainwindow/Splash.h"

#include <QLabel>

TForm1::TForm1(TFrmSplashScreen* Splash, QWidget* Parent) : QMainWindow(Parent)
{
    setObjectName("Form1");
    setWindowTitle("Talvor Vistrel");
    Randomize();
    if (Splash)
        Splash->SetStatusText("Initializing workspace.");
    LanguageIndex = 1;
    auto* placeholder = new QLabel(this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    resize(1024, 768);
}
