// Small controls of the windows and the reporting adapters.
#include "mainwindow/Controls.h"

#include <QMenu>
#include <QToolButton>

TNumEdit::TNumEdit(QWidget* Parent) : QLineEdit(Parent)
{
    setMaximumWidth(64);
}

double TNumEdit::Value() const
{
    bool ok = false;
    // Surrounding spaces are ignored, and any text that does not parse reads as 0.
    const double value = text().trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

int TNumEdit::IntValue() const
{
    return Round(Value());
}

void TNumEdit::SetValue(double Value)
{
    // Up to ten significant digits, with no trailing zeros.
    setText(QString::number(Value, 'g', 10));
}

void TProgressBarTarget::SetTotalParts(int32_t Total)
{
    // The stored total is what TotalParts returns. The bar's maximum is kept at 1 or more, so a
    // total of 0 never gives it an empty 0..0 range.
    FTotal = Total;
    FBar->setMaximum(std::max(Total, 1));
}
int32_t TProgressBarTarget::TotalParts() const
{
    return FTotal;
}
void TProgressBarTarget::SetPartsComplete(int32_t Parts)
{
    // Out-of-range counts are clamped into the bar's current range.
    FBar->setValue(std::clamp(Parts, 0, FBar->maximum()));
}
int32_t TProgressBarTarget::PartsComplete() const
{
    return FBar->value();
}

void TMemoLog::AddLine(const std::string& Line)
{
    FMemo->appendPlainText(QString::fromStdString(Line));
}

void TEditText::SetText(const std::string& Text)
{
    FEdit->setText(QString::fromStdString(Text));
}

bool TAction::IsHandled() const
{
    // Counts the menus, and the tool buttons whose default action this is. Each of them listens to
    // the trigger, but none of them is a handler.
    int shown = 0;
    for (QObject* object : associatedObjects())
        if (qobject_cast<QMenu*>(object))
            ++shown;
        else if (auto* button = qobject_cast<QToolButton*>(object); button && button->defaultAction() == this)
            ++shown;
    // Handled only when the trigger has more receivers than those listeners.
    return receivers(SIGNAL(triggered(bool))) > shown;
}
