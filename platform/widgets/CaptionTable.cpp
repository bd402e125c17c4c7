// Caption tables put on windows by control name.
#include "platform/widgets/CaptionTable.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolBox>

namespace
{

// A page of a tab widget or tool box sits one or two widgets below it (a stack, a scroll area's
// viewport): its tab takes the caption.
bool SetPageTitle(QWidget& Page, const QString& Text)
{
    int depth = 0;
    for (QWidget* p = Page.parentWidget(); p && depth < 4; p = p->parentWidget(), ++depth) {
        if (auto* tabs = qobject_cast<QTabWidget*>(p); tabs && tabs->indexOf(&Page) >= 0) {
            tabs->setTabText(tabs->indexOf(&Page), Text);
            return true;
        }
        if (auto* box = qobject_cast<QToolBox*>(p); box && box->indexOf(&Page) >= 0) {
            box->setItemText(box->indexOf(&Page), Text);
            return true;
        }
    }
    return false;
}

void SetCaption(QObject& Target, const QString& Text)
{
    if (auto* action = qobject_cast<QAction*>(&Target))
        action->setText(Text);
    else if (auto* menu = qobject_cast<QMenu*>(&Target))
        menu->setTitle(Text);
    else if (auto* group = qobject_cast<QGroupBox*>(&Target))
        group->setTitle(Text);
    else if (auto* button = qobject_cast<QAbstractButton*>(&Target))
        button->setText(Text);
    else if (auto* label = qobject_cast<QLabel*>(&Target))
        label->setText(Text);
    else if (auto* widget = qobject_cast<QWidget*>(&Target))
        SetPageTitle(*widget, Text);
}

void SetHint(QObject& Target, const QString& Text)
{
    if (auto* action = qobject_cast<QAction*>(&Target))
        action->setToolTip(Text);
    else if (auto* widget = qobject_cast<QWidget*>(&Target))
        widget->setToolTip(Text);
}

// Window's own controls of that name: a widget of another window that Window owns (other than a menu)
// belongs to that window.
QList<QObject*> OwnControls(QWidget& Window, const char* Name)
{
    QList<QObject*> own;
    for (QObject* found : Window.findChildren<QObject*>(Name)) {
        const auto* widget = qobject_cast<QWidget*>(found);
        if (!widget || widget->window() == Window.window() || qobject_cast<const QMenu*>(widget->window()))
            own.push_back(found);
    }
    return own;
}

} // namespace

QString CaptionText(const TCaptionPair& Pair, int32_t Language)
{
    return QString::fromUtf8(Caption(Pair, Language));
}

void ApplyNamedCaptions(QWidget& Window, std::span<const TNamedCaption> Table, int32_t Language)
{
    for (const TNamedCaption& row : Table) {
        const QString text = CaptionText(row.Text, Language);
        if (!*row.Name) {
            // Padding that frames a caption inside a control only shows as a gap in a title bar.
            Window.setWindowTitle(text.trimmed());
            continue;
        }
        for (QObject* target : OwnControls(Window, row.Name)) {
            if (row.Target != TCaptionTarget::Hint)
                SetCaption(*target, text);
            if (row.Target != TCaptionTarget::Caption)
                SetHint(*target, text);
        }
    }
}

void ApplyNamedCaptions(QWidget& Window, std::initializer_list<TNamedCaption> Table, int32_t Language)
{
    ApplyNamedCaptions(Window, std::span<const TNamedCaption>(Table.begin(), Table.size()), Language);
}

void ApplyItemCaptions(QComboBox& Box, std::span<const TCaptionPair> Items, int32_t Language)
{
    for (size_t i = 0; i < Items.size(); ++i) {
        const QString text = CaptionText(Items[i], Language);
        if (int(i) < Box.count())
            Box.setItemText(int(i), text);
        else
            Box.addItem(text);
    }
}
