// The dialog of the Export menu that sets the programs the exports start.
#include "mainwindow/ExportProgramsDialog.h"
#include "image/SettingsWriter.h"

#include "editors/frame/ParamDialog.h"
#include "mainwindow/ProgramExport.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

namespace
{

// The %1 in these captions is filled with the program's display name.
constexpr TCaptionPair ChooseProgram = {"เลือกโปรแกรมสำหรับ %1", "Choose the program for %1"};
constexpr TCaptionPair BrowseCaption = {"เรียกดู...", "Browse..."};
constexpr TCaptionPair NotSetCaption = {"ยังไม่ได้กำหนด", "not set"};
const TNamedCaption ProgramsCaptions[] = {
    {"", {"โปรแกรมสำหรับส่งออก", "Export Programs"}},
    {"lblPrograms",
     {"โปรแกรมที่รับภาพจากเมนูส่งออก:", "The programs that receive the picture from the Export menu:"}},
    {"btnOK", Captions::Ok},
    {"btnCancel", Captions::Cancel},
};

QString SettingKey(int Kind)
{
    // The setting's key is the export group followed by the program's own key, for Kind 0..2.
    return QString("%1/%2").arg(ExportProgramsGroup, TProgramExport::Programs[Kind].Key);
}

} // namespace

TfrmExportPrograms::TfrmExportPrograms(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("frmExportPrograms");
    // The grid puts the intro on row 0, one row per program on rows 1 to 3 (label, path, browse),
    // and the buttons on row 4.
    auto* grid = new QGridLayout(this);
    auto* intro = Named(new QLabel(this), "lblPrograms");
    grid->addWidget(intro, 0, 0, 1, 3);
    const QSettings settings(SettingsOrganization, SettingsApplication);
    for (int kind = 0; kind < 3; ++kind) {
        const TExportProgram& program = TProgramExport::Programs[kind];
        const QByteArray key = program.Key;
        grid->addWidget(new QLabel(QString("%1:").arg(program.Name), this), kind + 1, 0);
        // The edit starts with the stored path, or empty when none is stored.
        auto* edit = new QLineEdit(settings.value(SettingKey(kind)).toString(), this);
        edit->setObjectName("edt" + key);
        edit->setMinimumWidth(360);
        grid->addWidget(edit, kind + 1, 1);
        FEdits[kind] = edit;
        auto* browse = new QPushButton(this);
        browse->setObjectName("btnBrowse" + key);
        grid->addWidget(browse, kind + 1, 2);
        connect(browse, &QPushButton::clicked, this, [this, edit, name = QString(program.Name)] {
            const QString caption = QString(Caption(ChooseProgram)).arg(name);
            const QString start =
                edit->text().isEmpty() ? "/usr/bin" : QFileInfo(edit->text()).absolutePath();
            const QString chosen =
                FProgramDialog ? FProgramDialog(caption, start) : AskOpenFileName(this, caption, start, {});
            if (!chosen.isEmpty())
                edit->setText(chosen);
        });
    }
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    ok->setObjectName("btnOK");
    cancel->setObjectName("btnCancel");
    ok->setDefault(true);
    // OK does not accept directly, so that btnOKClick can refuse a bad path and keep the dialog
    // open.
    connect(ok, &QPushButton::clicked, this, &TfrmExportPrograms::btnOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    grid->addWidget(buttons, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    ApplyLanguage();
}

void TfrmExportPrograms::ApplyLanguage()
{
    std::vector<TNamedCaption> table(std::begin(ProgramsCaptions), std::end(ProgramsCaptions));
    // The table below holds raw pointers into these byte arrays, so the vector must outlive
    // ApplyNamedCaptions.
    std::vector<QByteArray> browseNames;
    for (const TExportProgram& program : TProgramExport::Programs)
        browseNames.push_back(QByteArray("btnBrowse") + program.Key);
    for (const QByteArray& name : browseNames)
        table.push_back({name.constData(), BrowseCaption});
    ApplyNamedCaptions(*this, table);
    // The hints and the empty paths name their program.
    for (int kind = 0; kind < 3; ++kind) {
        const QString name = TProgramExport::Programs[kind].Name;
        // An empty edit shows the not-set text as its placeholder, and each browse button's tool
        // tip names its program.
        FEdits[kind]->setPlaceholderText(CaptionText(NotSetCaption));
        findChild<QPushButton*>(QString::fromLatin1(browseNames[size_t(kind)]))
            ->setToolTip(CaptionText(ChooseProgram).arg(name));
    }
}

bool TfrmExportPrograms::IsRunnable(const QString& Program)
{
    const QFileInfo info(Program);
    // Requires an existing regular file with execute permission; a folder or a missing path fails.
    return !Program.isEmpty() && info.isFile() && info.isExecutable();
}

void TfrmExportPrograms::btnOKClick()
{
    // Checks every path before writing any of them, so a refusal never leaves half the settings
    // changed.
    for (QLineEdit* edit : FEdits) {
        const QString program = edit->text().trimmed();
        if (!program.isEmpty() && !IsRunnable(program)) {
            ShowMessage(this, TMessageKind::Warning,
                        QString(Caption({"\"%1\" ไม่ใช่โปรแกรมที่เรียกใช้งานได้",
                                         "\"%1\" is not a program that can be run."}))
                            .arg(program));
            // Focuses the first bad path and returns without closing the dialog.
            edit->setFocus();
            return;
        }
    }
    TSettingsWriter settings;
    for (int kind = 0; kind < 3; ++kind) {
        const QString program = FEdits[kind]->text().trimmed();
        // A cleared edit removes the stored key instead of storing an empty path.
        if (program.isEmpty())
            settings.Remove(SettingKey(kind));
        else
            settings.Set(SettingKey(kind), program);
    }
    accept();
}
