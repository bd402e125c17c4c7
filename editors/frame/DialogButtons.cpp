// Buttons, the Preview box and group boxes of the adjustment dialogs.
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

constexpr TCaptionPair PreviewCaption = {"แสดงตัวอย่าง", "Preview"};

QGridLayout* DialogGrid(const TParamDialog& Dialog)
{
    return static_cast<QGridLayout*>(Dialog.layout());
}

} // namespace

int NextGridRow(const TParamDialog& Dialog)
{
    QGridLayout* grid = DialogGrid(Dialog);
    // An empty grid still reports one row.
    return grid->count() == 0 ? 0 : grid->rowCount();
}

TDialogButtons AddDialogButtons(TParamDialog& Dialog, const char* OkName, const char* CancelName,
                                const char* ResetName)
{
    TDialogButtons buttons;
    auto* row = new QHBoxLayout;
    if (ResetName) {
        buttons.Reset = new QPushButton(&Dialog);
        buttons.Reset->setObjectName(ResetName);
        buttons.Reset->setAutoDefault(false);
        row->addWidget(buttons.Reset);
    }
    row->addStretch(1);
    buttons.Ok = new QPushButton(&Dialog);
    buttons.Ok->setObjectName(OkName);
    buttons.Ok->setDefault(true);
    buttons.Cancel = new QPushButton(&Dialog);
    buttons.Cancel->setObjectName(CancelName);
    buttons.Cancel->setAutoDefault(false);
    row->addWidget(buttons.Ok);
    row->addWidget(buttons.Cancel);
    QObject::connect(buttons.Ok, &QPushButton::clicked, &Dialog, &QDialog::accept);
    QObject::connect(buttons.Cancel, &QPushButton::clicked, &Dialog, &QDialog::reject);
    DialogGrid(Dialog)->addLayout(row, NextGridRow(Dialog), 0, 1, -1);
    ApplyButtonCaptions(buttons);
    return buttons;
}

void ApplyButtonCaptions(const TDialogButtons& Buttons)
{
    Buttons.Ok->setText(Caption(Captions::Ok));
    Buttons.Cancel->setText(Caption(Captions::Cancel));
    if (Buttons.Reset)
        Buttons.Reset->setText(Caption(Captions::Reset));
    // The Preview box sits beside the buttons in every dialog that has one and changes language with them.
    if (auto* preview = Buttons.Ok->parentWidget()->findChild<QCheckBox*>("CBPreview"))
        preview->setText(Caption(PreviewCaption));
}

QCheckBox* AddPreviewBox(TParamDialog& Dialog)
{
    auto* box = new QCheckBox(Caption(PreviewCaption), &Dialog);
    box->setObjectName("CBPreview");
    box->setChecked(true);
    DialogGrid(Dialog)->addWidget(box, NextGridRow(Dialog), 0, 1, -1);
    return box;
}

QGroupBox* AddGroup(TParamDialog& Dialog, const char* Name)
{
    auto* group = new QGroupBox(&Dialog);
    group->setObjectName(Name);
    new QGridLayout(group);
    DialogGrid(Dialog)->addWidget(group, NextGridRow(Dialog), 0, 1, -1);
    return group;
}

void MovePairInto(TParamDialog& Dialog, TSliderPair& Pair, QGroupBox* Group)
{
    QGridLayout* from = DialogGrid(Dialog);
    auto* to = static_cast<QGridLayout*>(Group->layout());
    const int row = to->count() == 0 ? 0 : to->rowCount();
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
    grid->getItemPosition(grid->indexOf(Pair.Edit), &row, &column, &rows, &columns);
    grid->addWidget(label, row, column + 1);
    return label;
}
