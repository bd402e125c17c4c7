// A main window for the benchmarks: one QApplication on the offscreen platform, private settings, the
// colour-management question answered No.
#pragma once

#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

inline QApplication& BenchApplication()
{
    static int argc = 1;
    static char name[] = "benchmarks";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit the platform's devices would go after parts of Qt they still use.
    static QApplication* const application = new QApplication(argc, argv);
    return *application;
}

// A shown main window at Width x Height; its settings live in a folder of its own for as long as it lives.
class TBenchWindow
{
  public:
    TBenchWindow(int Width, int Height)
    {
        BenchApplication();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FSettings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FSettings.path());
        // The colour-management question of a first start is answered No.
        SetModalDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
        FForm = std::make_unique<TForm1>();
        FForm->setWindowState(Qt::WindowNoState);
        FForm->resize(Width, Height);
        FForm->show();
        QApplication::processEvents();
    }
    ~TBenchWindow()
    {
        FForm.reset();
        SetModalDialogRunner({});
    }
    TForm1& Form() { return *FForm; }
    // The window's control of type T named Name, found once outside the timed loop.
    template <class T> T& Control(const char* Name) const
    {
        T* control = FForm->findChild<T*>(QString::fromLatin1(Name));
        if (!control)
            qFatal("the main window has no control %s", Name);
        return *control;
    }

  private:
    QTemporaryDir FSettings;
    std::unique_ptr<TForm1> FForm;
};
