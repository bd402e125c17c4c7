// Change Clothing...: the jacket editor on the displayed layer, ending in one "Add Clothing" step, or
// none on Cancel; its "Change Background" goes on to the extraction editor with the jacket kept.
#include "mainwindow/dlgMain.h"

#include "editors/FrmAddJacket.h"
#include "editors/frmXtract.h"
#include "engine/core.h"
#include "files/ImportBg.h"
#include "files/LibraryDialogKit.h"

#include <QApplication>

namespace
{

// The busy cursors set around an editor put aside while another editor takes over, and set again after.
class TCursorsAside
{
  public:
    TCursorsAside()
    {
        while (QApplication::overrideCursor()) {
            FCursors.push_back(*QApplication::overrideCursor());
            QApplication::restoreOverrideCursor();
        }
    }
    ~TCursorsAside()
    {
        for (auto it = FCursors.rbegin(); it != FCursors.rend(); ++it)
            QApplication::setOverrideCursor(*it);
    }
    TCursorsAside(const TCursorsAside&) = delete;
    TCursorsAside& operator=(const TCursorsAside&) = delete;

  private:
    std::vector<QCursor> FCursors;
};

} // namespace

void TForm1::ConnectJacketCommand()
{
    connect(Action("actAddJacket"), &QAction::triggered, this, [this] { actAddJacketExecute(); });
}

TFrmAddJackets& TForm1::FrmaddJackets()
{
    if (!FFrmaddJackets) {
        RequireRoomForWindow();
        FFrmaddJackets = new TFrmAddJackets(this);
        // The editor picks its jacket in the main window's own library browser.
        FFrmaddJackets->FChooseJacketFile = [this]() -> QString {
            TFormImportJacket& browser = FLibrary->FormImportJacket();
            return RunModalDialog(browser) == QDialog::Accepted ? browser.FSelectedFile : QString();
        };
    }
    return *FFrmaddJackets;
}

void TForm1::ExtractWithJacket(const TKIVLayer& Portrait, const TKIVLayer& Jacket, TKIVLayer& Working,
                               TKIVSelect& Selection)
{
    RequireRoomForWindow();
    TFrmExtract editor(this);
    editor.FBackgroundBrowser = [this]() -> TFormImportBg& { return FLibrary->FormImportBg(); };
    struct TFree {
        TFrmExtract& Editor;
        ~TFree() { Editor.FreeWorkObjects(); }
    } free{editor};
    editor.SetSourcesWithJacket(Portrait, Working, Jacket, Selection);
    TEditorOutcome outcome;
    {
        TCursorsAside aside;
        outcome = editor.ShowModal();
    }
    if (outcome == TEditorOutcome::Ok)
        ProgressSetTotal(FDocument->FWidth);
    // Without a new background the portrait comes back as it was handed over, the jacket kept on it.
    if (outcome != TEditorOutcome::Ok || !editor.ApplyResult())
        editor.RevertResult();
}

void TForm1::actAddJacketExecute()
{
    if (!FDocument || !FinishEyebrowPlacement(true, true))
        return;
    // The editor is built at its first use, which may run out of memory like any command.
    TFrmAddJackets* editor = nullptr;
    if (!Command("Add Clothing", [&] { editor = &FrmaddJackets(); }))
        return;
    TJacketSession session(*editor);
    session.RunExtraction = FHooks.ExtractWithJacket;
    if (!session.RunExtraction)
        session.RunExtraction = [this](const TKIVLayer& Portrait, const TKIVLayer& Jacket, TKIVLayer& Working,
                                       TKIVSelect& Selection) {
            ExtractWithJacket(Portrait, Jacket, Working, Selection);
        };
    OpenPortraitEditor(session, "Add Clothing");
}
