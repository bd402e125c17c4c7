// Program start: settings first, then the main window.
#include "image/common.h"
#include "mainwindow/dlgMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    LoadHistoryLimit();
    TForm1 form;
    form.show();
    return app.exec();
}
