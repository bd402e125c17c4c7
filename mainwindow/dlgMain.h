// The main window of the retoucher.
#pragma once

#include <QMainWindow>

class TFrmSplashScreen;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Splash, when given, shows the creation's progress.
    explicit TForm1(TFrmSplashScreen* Splash = nullptr, QWidget* Parent = nullptr);
};
