// A window's control found by its object name, as an operator's eye finds it by its place and caption
// rather than through the window's members.
#pragma once

#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace testsupport
{

// The control of type T named Name inside Window itself; controls of dialogs and editors parented to
// Window (some reuse the same names) are passed over. Fails the test when there is none.
template <class T> T* Find(const QWidget& Window, const char* Name)
{
    for (T* control : Window.findChildren<T*>(QString::fromLatin1(Name))) {
        const auto* widget = qobject_cast<const QWidget*>(control);
        if (!widget || widget->window() == &Window)
            return control;
    }
    const std::string what = std::string("no control \"") + Name + "\" of the expected type in " +
                             Window.metaObject()->className();
    ADD_FAILURE() << what;
    throw std::logic_error(what);
}

} // namespace testsupport
