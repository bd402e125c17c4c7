// Named captions for the dialogs.
#include "editors/frame/DialogLanguage.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

void ApplyNamedCaptions(QWidget& Root, std::initializer_list<TNamedCaption> Captions)
{
    for (const TNamedCaption& entry : Captions) {
        // The text is looked up once per entry, in the current language, and given to every match.
        const QString text = QString::fromUtf8(Caption(entry.Text));
        // findChildren searches at any depth, so controls inside group boxes and rows are found
        // too.
        for (QObject* target : Root.findChildren<QObject*>(entry.Name)) {
            // Order matters: a Hint entry sets the tool tip of any widget before the group, button
            // and label cases are tried, and a widget of another type without Hint is left
            // unchanged.
            if (auto* action = qobject_cast<QAction*>(target))
                entry.Hint ? action->setToolTip(text) : action->setText(text);
            else if (auto* widget = qobject_cast<QWidget*>(target); widget && entry.Hint)
                widget->setToolTip(text);
            else if (auto* group = qobject_cast<QGroupBox*>(target))
                group->setTitle(text);
            else if (auto* button = qobject_cast<QAbstractButton*>(target))
                button->setText(text);
            else if (auto* label = qobject_cast<QLabel*>(target))
                label->setText(text);
        }
    }
}
