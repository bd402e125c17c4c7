// The Preview box and group boxes of the adjustment dialogs.
#include "editors/frame/DialogButtons.h"

#include "platform/widgets/WindowKit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace
{

QGridLayout* DialogGrid(const TParamDialog& Dialog)
{
    return static_cast<QGridLayout*>(Dialog.layout());
}

} // namespace

int NextGridRow(const TParamDialog& Dialog)
{
    // QGridLayout::rowCount counts up to the last used row, so items on rows 0 to 2 give 3, the
    // first free row; the empty check makes a fresh dialog start at row 0 and not 1.
    QGridLayout* grid = DialogGrid(Dialog);
    // An empty grid still reports one row.
    return grid->count() == 0 ? 0 : grid->rowCount();
}

QCheckBox* AddPreviewBox(TParamDialog& Dialog)
{
    auto* box = new QCheckBox(&Dialog);
    box->setObjectName("CBPreview");
    box->setChecked(true);
    // Column span -1 stretches the box across every column, so it sits on a row of its own below
    // everything added before.
    DialogGrid(Dialog)->addWidget(box, NextGridRow(Dialog), 0, 1, -1);
    return box;
}

QGroupBox* AddGroup(TParamDialog& Dialog, const char* Name)
{
    auto* group = new QGroupBox(&Dialog);
    group->setObjectName(Name);
    // Made with the group as parent, the grid becomes the group's layout, which MovePairInto reads
    // back through Group->layout().
    new QGridLayout(group);
    DialogGrid(Dialog)->addWidget(group, NextGridRow(Dialog), 0, 1, -1);
    return group;
}

void MovePairInto(TParamDialog& Dialog, TSliderPair& Pair, QGroupBox* Group)
{
    QGridLayout* from = DialogGrid(Dialog);
    auto* to = static_cast<QGridLayout*>(Group->layout());
    // Each moved pair lands on the row after the last one already in the group.
    const int row = to->count() == 0 ? 0 : to->rowCount();
    // Taken out of the dialog's grid first so that no widget is held by two layouts at once.
    for (QWidget* widget : {static_cast<QWidget*>(Pair.Label), static_cast<QWidget*>(Pair.Slider),
                            static_cast<QWidget*>(Pair.Edit)})
        from->removeWidget(widget);
    to->addWidget(Pair.Label, row, 0);
    to->addWidget(Pair.Slider, row, 1);
    to->addWidget(Pair.Edit, row, 2);
}

QLabel* AddPercentLabel(TSliderPair& Pair, const char* Name)
{
    auto* label = new QLabel("%", Pair.Edit->parentWidget());
    label->setObjectName(Name);
    QWidget* holder = Pair.Edit->parentWidget();
    auto* grid = static_cast<QGridLayout*>(holder->layout());
    int row = 0, column = 0, rows = 0, columns = 0;
    // The label goes one column right of the edit's cell, whether that grid is the dialog's or a
    // group's.
    grid->getItemPosition(grid->indexOf(Pair.Edit), &row, &column, &rows, &columns);
    grid->addWidget(label, row, column + 1);
    return label;
}
