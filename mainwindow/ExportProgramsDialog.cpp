// The dialog of the Export menu that sets the programs the exports start.
#include "mainwindow/ExportProgramsDialog.h"
#include "image/SettingsWriter.h"

#include "editors/frame/ParamDialog.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

namespace
{

constexpr TCaptionPair ChooseProgram = {"เลือกโปรแกรมสำหรับ %1", "Choose the program for %1"};

QString SettingKey(int Kind)
{
    return QString("%1/%2").arg(ExportProgramsGroup, TForm1::ExportPrograms[Kind].Key);
}

} // namespace

TfrmExportPrograms::TfrmExportPrograms(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("frmExportPrograms");
    setWindowTitle(Caption({"โปรแกรมสำหรับส่งออก", "Export Programs"}));
    auto* grid = new QGridLayout(this);
    auto* intro = new QLabel(
        Caption({"โปรแกรมที่รับภาพจากเมนูส่งออก:", "The programs that receive the picture from the Export menu:"}),
        this);
    grid->addWidget(intro, 0, 0, 1, 3);
    const QSettings settings("Talvor", "Vistrel");
    for (int kind = 0; kind < 3; ++kind) {
        const TExportProgram& program = TForm1::ExportPrograms[kind];
        const QByteArray key = program.Key;
        grid->addWidget(new QLabel(QString("%1:").arg(program.Name), this), kind + 1, 0);
        auto* edit = new QLineEdit(settings.value(SettingKey(kind)).toString(), this);
        edit->setObjectName("edt" + key);
        edit->setMinimumWidth(360);
        edit->setPlaceholderText(Caption({"ยังไม่ได้กำหนด", "not set"}));
        grid->addWidget(edit, kind + 1, 1);
        FEdits[kind] = edit;
        auto* browse = new QPushButton(Caption({"เรียกดู...", "Browse..."}), this);
        browse->setObjectName("btnBrowse" + key);
        browse->setToolTip(QString(Caption(ChooseProgram)).arg(program.Name));
        grid->addWidget(browse, kind + 1, 2);
        connect(browse, &QPushButton::clicked, this, [this, edit, name = QString(program.Name)] {
            const QString caption = QString(Caption(ChooseProgram)).arg(name);
            const QString start =
                edit->text().isEmpty() ? "/usr/bin" : QFileInfo(edit->text()).absolutePath();
            const QString chosen = FProgramDialog ? FProgramDialog(caption, start)
                                                  : QFileDialog::getOpenFileName(this, caption, start);
            if (!chosen.isEmpty())
                edit->setText(chosen);
        });
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Caption(Captions::Ok), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(Caption(Captions::Cancel), QDialogButtonBox::RejectRole);
    ok->setObjectName("btnOK");
    cancel->setObjectName("btnCancel");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TfrmExportPrograms::btnOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(buttons, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
}

bool TfrmExportPrograms::IsRunnable(const QString& Program)
{
    const QFileInfo info(Program);
    return !Program.isEmpty() && info.isFile() && info.isExecutable();
}

void TfrmExportPrograms::btnOKClick()
{
    for (QLineEdit* edit : FEdits) {
        const QString program = edit->text().trimmed();
        if (!program.isEmpty() && !IsRunnable(program)) {
            ShowMessage(this, TMessageKind::Warning,
                        QString(Caption({"\"%1\" ไม่ใช่โปรแกรมที่เรียกใช้งานได้",
                                         "\"%1\" is not a program that can be run."}))
                            .arg(program));
            edit->setFocus();
            return;
        }
    }
    TSettingsWriter settings;
    for (int kind = 0; kind < 3; ++kind) {
        const QString program = FEdits[kind]->text().trimmed();
        if (program.isEmpty())
            settings.Remove(SettingKey(kind));
        else
            settings.Set(SettingKey(kind), program);
    }
    accept();
}
