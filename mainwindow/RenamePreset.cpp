// The preset name prompt.
#include "mainwindow/RenamePreset.h"

#include "editors/frame/ParamDialog.h"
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
    setMinimumWidth(238);
    auto* layout = new QVBoxLayout(this);
    LabeledEdit1Label = Named(new QLabel(this), "LabeledEdit1Label");
    LabeledEdit1 = Named(new QLineEdit(this), "LabeledEdit1");
    LabeledEdit1->setMinimumWidth(225);
    LabeledEdit1Label->setBuddy(LabeledEdit1);
    layout->addWidget(LabeledEdit1Label);
    layout->addWidget(LabeledEdit1);
    auto* buttons = new QDialogButtonBox(this);
    RzBitBtn1 = Named(buttons->addButton(QString(), QDialogButtonBox::AcceptRole), "RzBitBtn1");
    RzBitBtn2 = Named(buttons->addButton(QString(), QDialogButtonBox::RejectRole), "RzBitBtn2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    ApplyLanguage();
}

void TfrmRenamePreset::ApplyLanguage()
{
    setWindowTitle(Caption({"เปลี่ยนชื่อค่าสำเร็จรูป", "Preset Rename"}));
    LabeledEdit1Label->setText(Caption({"ใส่ชื่อใหม่ของค่าสำเร็จรูป", "Enter new preset name."}));
    RzBitBtn1->setText(Caption(Captions::Ok));
    RzBitBtn2->setText(Caption(Captions::Cancel));
}

bool TfrmRenamePreset::Execute()
{
    // The buttons are never the caller's; they follow the language at every use.
    RzBitBtn1->setText(Caption(Captions::Ok));
    RzBitBtn2->setText(Caption(Captions::Cancel));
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
