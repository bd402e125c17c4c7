// Windows shown for a test at a size of its choosing.
#pragma once

#include <QApplication>
#include <QSize>
#include <QWidget>

namespace testsupport
{

// Shows Window unmaximised at Size and lays it out. A dialog is fitted to the (small) offscreen screen
// as it shows, so the size asked for is set again once it is up.
inline void ShowAtSize(QWidget& Window, QSize Size)
{
    Window.setWindowState(Qt::WindowNoState);
    Window.resize(Size);
    Window.show();
    QApplication::processEvents();
    Window.resize(Size);
    QApplication::processEvents();
}

} // namespace testsupport
