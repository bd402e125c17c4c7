// The preset name prompt.
#include "mainwindow/RenamePreset.h"

#include "platform/widgets/WindowKit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

std::function<bool(TfrmRenamePreset&)>& AnswerFunction()
{
    static std::function<bool(TfrmRenamePreset&)> function;
    return function;
}

} // namespace

TfrmRenamePreset::TfrmRenamePreset(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("frmRenamePreset");
    setWindowTitle("Preset Rename");
    setMinimumWidth(238);
    auto* layout = new QVBoxLayout(this);
    LabeledEdit1Label = Named(new QLabel("Enter new preset name.", this), "LabeledEdit1Label");
    LabeledEdit1 = Named(new QLineEdit(this), "LabeledEdit1");
    LabeledEdit1->setMinimumWidth(225);
    LabeledEdit1Label->setBuddy(LabeledEdit1);
    layout->addWidget(LabeledEdit1Label);
    layout->addWidget(LabeledEdit1);
    auto* buttons = new QDialogButtonBox(this);
    RzBitBtn1 = Named(buttons->addButton("OK", QDialogButtonBox::AcceptRole), "RzBitBtn1");
    RzBitBtn2 = Named(buttons->addButton("Cancel", QDialogButtonBox::RejectRole), "RzBitBtn2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool TfrmRenamePreset::Execute()
{
    if (AnswerFunction())
        return AnswerFunction()(*this);
    LabeledEdit1->selectAll();
    LabeledEdit1->setFocus();
    return exec() == QDialog::Accepted;
}

void TfrmRenamePreset::SetAnswerFunction(std::function<bool(TfrmRenamePreset&)> Function)
{
    AnswerFunction() = std::move(Function);
}
