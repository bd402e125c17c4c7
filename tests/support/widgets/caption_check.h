// The captions of a window in both languages: after the switch to Thai no caption, tool tip, tab or window
// title that the operator sees is left in English (product and program names and units aside) or left
// empty, the switch back leaves no Thai behind, and both languages show the same controls.
#pragma once

#include "image/common.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBox>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport
{

// A tool button that shows its picture and keeps its text to itself.
inline bool ShowsIconOnly(const QAbstractButton& Button)
{
    const auto* tool = qobject_cast<const QToolButton*>(&Button);
    return tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull();
}

// The status bar shows measures (sizes, memory) in one fixed form.
inline bool InStatusBar(const QWidget& Widget)
{
    for (const QWidget* w = &Widget; w; w = w->parentWidget())
        if (qobject_cast<const QStatusBar*>(w))
            return true;
    return false;
}

// What the operator reads in Window: its title and the captions, tabs and tool tips of its visible
// controls (typed values and preset names are the operator's own and are left out); empty ones aside.
inline std::vector<QString> VisibleTexts(QWidget& Window)
{
    std::vector<QString> texts{Window.windowTitle()};
    for (QWidget* widget : Window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&Window) || (widget->isWindow() && !widget->inherits("QMenu")) ||
            InStatusBar(*widget))
            continue;
        texts.push_back(widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts.push_back(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !ShowsIconOnly(*button))
            texts.push_back(button->text());
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts.push_back(group->title());
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            texts.push_back(edit->placeholderText());
        else if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                texts.push_back(tabs->tabText(i));
        else if (auto* box = qobject_cast<QToolBox*>(widget))
            for (int i = 0; i < box->count(); ++i)
                texts.push_back(box->itemText(i));
        for (QAction* action : widget->actions())
            texts.push_back(action->text());
    }
    std::erase_if(texts, [](const QString& Text) { return Text.isEmpty(); });
    return texts;
}

// Visible buttons whose caption the language left empty: neither text nor tool tip nor picture tells the
// operator what they are. (A group box without a title is a frame.)
inline std::vector<QString> Unlabelled(QWidget& Window)
{
    std::vector<QString> names;
    for (QWidget* widget : Window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&Window) || !widget->toolTip().isEmpty())
            continue;
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button && button->text().isEmpty() && button->icon().isNull())
            names.push_back(widget->objectName());
    }
    return names;
}

// Latin words that stay as they are in Thai: names and abbreviations of programs, units, the names of
// keys and of key combinations ("Ctrl+Shift+S"), and a file name in brackets.
inline QString WithoutNames(QString Text)
{
    static const QRegularExpression names(
        "Talvor Albrine|Talvor Vistrel|Photoshop Elements|Photoshop|Krita|"
        "GIMP|\\[[^\\]]*\\]|\\bPS\\b|\\bPE\\b|\\bDPI\\b|\\b(?:(?:Ctrl|Alt|Shift)\\+)+\\w+|\\bAlt\\b|"
        "\\bCtrl\\b|\\bMB\\b");
    return Text.remove(names);
}

// Shows the window in Language through Show (which switches the language as the program does and
// returns the window), checks what it shows and hides it again.
inline void ExpectBothLanguages(const std::function<QWidget*(int32_t Language)>& Show)
{
    static const QRegularExpression latin("[A-Za-z]");
    static const QRegularExpression thai("[\\x{0E00}-\\x{0E7F}]");
    QWidget* window = Show(0);
    QApplication::processEvents();
    const std::vector<QString> thaiTexts = VisibleTexts(*window);
    bool anyThai = false;
    for (const QString& text : thaiTexts) {
        EXPECT_FALSE(WithoutNames(text).contains(latin)) << "left in English: " << text.toStdString();
        anyThai = anyThai || text.contains(thai);
    }
    EXPECT_TRUE(anyThai);
    for (const QString& name : Unlabelled(*window))
        ADD_FAILURE() << "no Thai caption on " << name.toStdString();
    window->hide();

    window = Show(1);
    QApplication::processEvents();
    const std::vector<QString> englishTexts = VisibleTexts(*window);
    for (const QString& text : englishTexts)
        EXPECT_FALSE(text.contains(thai)) << "left in Thai: " << text.toStdString();
    for (const QString& name : Unlabelled(*window))
        ADD_FAILURE() << "no English caption on " << name.toStdString();
    if (englishTexts.size() != thaiTexts.size()) {
        std::string shown;
        for (const auto* texts : {&thaiTexts, &englishTexts}) {
            shown += "\n--";
            for (const QString& text : *texts)
                shown += " [" + text.toStdString() + "]";
        }
        ADD_FAILURE() << "the languages show different controls:" << shown;
    }
    window->hide();
}

// A window kind whose captions a test switches: how it is made while the program speaks English, and
// how the program switches it to the language it speaks now.
struct TSwitchedWindow {
    const char* Name;
    std::function<std::unique_ptr<QWidget>()> Make;
    std::function<void(QWidget&, int32_t Language)> Apply;
};

inline void PrintTo(const TSwitchedWindow& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// T switched through its own ApplyLanguage, whether that takes the language or reads the program's;
// only a language parameter takes the language, so a layout flag is never handed a language by mistake.
template <class T> TSwitchedWindow SwitchedBy(const char* Name)
{
    return {Name, [] { return std::unique_ptr<QWidget>(std::make_unique<T>()); },
            [](QWidget& Window, int32_t Language) {
                if constexpr (requires { static_cast<void (T::*)(int32_t)>(&T::ApplyLanguage); })
                    static_cast<T&>(Window).ApplyLanguage(Language);
                else
                    static_cast<T&>(Window).ApplyLanguage();
            }};
}

// The case's window made in English, then switched to Thai and back as the program switches it.
inline void ExpectSwitchedWindow(const TSwitchedWindow& Case)
{
    LanguageIndex = 1;
    const std::unique_ptr<QWidget> window = Case.Make();
    ExpectBothLanguages([&](int32_t Language) {
        LanguageIndex = Language;
        Case.Apply(*window, Language);
        return window.get();
    });
}

} // namespace testsupport
