// The small commands of the File and Help menus: close, exit, colour settings, help, About, the double
// clicks that open a file, and the commands that hand the picture to outside programs.
#include "mainwindow/ExportProgramsDialog.h"
#include "mainwindow/dlgMain.h"
#include "mainwindow/frmAbout.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"

#include "engine/core.h"
#include "files/myCMS.h"

#include <QAction>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QUrl>

// ---- File menu -----------------------------------------------------------------------------------

void TForm1::actCloseExecute()
{
    // A cancelled or failed save keeps the document open.
    if (AskToSaveChanges())
        CloseDocument();
}

void TForm1::Quit1Click()
{
    // The window's close asks about unsaved work and stores the settings; a No keeps the program running.
    close();
}

void TForm1::ColorSettings1Click()
{
    if (!FCMS->ShowSettings(this))
        return;
    SaveCMSSettings(*FCMS);
    if (FDocument)
        RenderView(false);
}

void TForm1::smExportProgramsClick()
{
    TfrmExportPrograms dialog(this);
    dialog.FProgramDialog =
        FHooks.ProgramDialog
            ? [this](const QString& Caption, const QString&) { return FHooks.ProgramDialog(Caption); }
            : std::function<QString(const QString&, const QString&)>();
    RunModalDialog(dialog);
}

void TForm1::About1Click()
{
    TfrmAbout about(this);
    RunModalDialog(about);
}

void TForm1::PPHelp1Click()
{
    const QString page = QString::fromStdString(AppFolder()) + "help/help.html";
    if (!QFileInfo(page).isFile()) {
        ShowMessage(this, TMessageKind::Warning, QString("The help file \"%1\" is missing.").arg(page));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(page);
    const bool opened = FHooks.OpenUrl ? FHooks.OpenUrl(url) : QDesktopServices::openUrl(url);
    if (!opened)
        ShowMessage(
            this, TMessageKind::Warning,
            QString("Cannot open the help page \"%1\": no web browser is set up on this desktop.").arg(page));
}

// ---- Double clicks -------------------------------------------------------------------------------

void TForm1::FormDblClick()
{
    if (FStep == wsNoDocument)
        Fileopen1Execute();
}

void TForm1::Panel2DblClick()
{
    // The open command asks about unsaved work itself and opens only when it was saved or let go.
    Fileopen1Execute();
}

void TForm1::ConnectFileCommands()
{
    TProgramExport::THost host;
    host.Window = this;
    host.Document = [this] { return FDocument.get(); };
    host.DocumentFile = [this] { return FFileName; };
    // An open eyebrow placement is settled first.
    host.Settle = [this] { return FinishEyebrowPlacement(true, true); };
    host.Save = [this](const QString& FileName, int32_t Format) { return SaveImageFile(FileName, Format); };
    host.ChooseProgram = [this](const QString& Caption) {
        return FHooks.ProgramDialog ? FHooks.ProgramDialog(Caption)
                                    : AskOpenFileName(this, Caption, "/usr/bin", {});
    };
    FExport = std::make_unique<TProgramExport>(std::move(host));
    const auto bind = [this](const char* Name, const char* Caption, std::function<void()> Handler) {
        connect(Action(Name), &QAction::triggered, this,
                [this, Caption, Handler] { Command(Caption, Handler); });
    };
    // The programs are set up whether a picture is open or not.
    QMenu* exportMenu = FMenus.value("N5");
    exportMenu->addSeparator();
    auto* programs = new TAction(exportMenu);
    programs->setObjectName("smExportPrograms");
    exportMenu->addAction(programs);
    FActions.insert("smExportPrograms", programs);
    bind("smExportPrograms", "Export Programs", [this] { smExportProgramsClick(); });
    bind("actClose", "Close", [this] { actCloseExecute(); });
    bind("Quit1", "Exit", [this] { Quit1Click(); });
    bind("ColorSettings1", "Color Settings", [this] { ColorSettings1Click(); });
    bind("About1", "About", [this] { About1Click(); });
    bind("PPHelp1", "Help", [this] { PPHelp1Click(); });
    bind("actExportPsd", "Export to Photoshop", [this] { FExport->actExportPsdExecute(); });
    bind("actExportPE", "Export to Photoshop Elements", [this] { FExport->actExportPEExecute(); });
    bind("actExportZv", "Send to Talvor Albrine", [this] { FExport->actExportZvExecute(); });
    for (QWidget* panel : {static_cast<QWidget*>(Panel1), Panel2, Panel3, static_cast<QWidget*>(Image1)})
        panel->installEventFilter(&FDoubleClicks);
    FDoubleClicks.OnEvent = [this](QObject* Watched, QEvent* Event) {
        if (Event->type() != QEvent::MouseButtonDblClick)
            return false;
        if (Watched == Panel2 || Watched == Panel3) {
            Command("Open", [&] { Panel2DblClick(); });
            return true;
        }
        // On the picture itself a double click belongs to the tools.
        if (Watched == Image1 && FDocument)
            return false;
        Command("Open", [&] { FormDblClick(); });
        return true;
    };
}
