// Program start: one instance only, the splash while the windows are made, then the main window's loop.
#include "image/HugePages.h"
#include "image/Product.h"
#include "image/SettingsWriter.h"
#include "image/common.h"
#include "mainwindow/Splash.h"
#include "mainwindow/dlgMain.h"
#include "platform/SingleInstance.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QElapsedTimer>

#include <memory>

#include <csignal>

int main(int argc, char** argv)
{
    TuneHeapForPlanes();
    // Under a file-size limit a write past it would end the program; it should fail like a full disk
    // and be reported by the save.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(SettingsOrganization);
    QApplication::setApplicationName(SettingsApplication);
    // A second start must not disturb the first one; it ends before building any window.
    TSingleInstance instance("QuenbyArts-KIVFP");
    if (!instance.IsFirst())
        return 0;
    LoadHistoryLimit();

    std::unique_ptr<TForm1> form;
    {
        auto splash = std::make_unique<TFrmSplashScreen>();
        splash->show();
        QApplication::processEvents();
        splash->repaint();
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 500)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        SetProgramTitle(ProductName);
        form = std::make_unique<TForm1>(splash.get());
        const QStringList arguments = QApplication::arguments();
        if (arguments.size() > 1)
            form->FCommandLineFile = arguments.at(1);
        splash->hide();
    }
    form->show();
    return app.exec();
}
