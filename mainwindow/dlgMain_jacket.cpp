// Change Clothing...: the jacket editor on the displayed layer, ending in one "Add Clothing" step, or
// none on Cancel; its "Change Background" goes on to the extraction editor with the jacket kept.
#include "mainwindow/EditorLaunch.h"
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

// The clothing editor, made at its first use and kept with the session that runs it.
struct TClothingUse {
    TFrmAddJackets* Editor;
    TJacketSession Session;
};

TClothingUse& ClothingUse(TForm1& Window, TKeptEditor& Kept)
{
    if (!Kept) {
        RequireRoomForWindow();
        auto* editor = new TFrmAddJackets(&Window);
        // The editor picks its jacket in the main window's own library browser.
        editor->FChooseJacketFile = [&Window]() -> QString {
            TFormImportJacket& browser = Window.Library().FormImportJacket();
            return RunModalDialog(browser) == QDialog::Accepted ? browser.FSelectedFile : QString();
        };
        // The main window owns the editor; the use only refers to it.
        Kept = std::make_shared<TClothingUse>(TClothingUse{editor, TJacketSession(*editor)});
    }
    return *std::static_pointer_cast<TClothingUse>(Kept);
}

// The jacket editor's "Change Background": the extraction editor is given copies of the portrait and
// the jacket and writes its result into the working layer; Cancel there keeps the jacket.
void ExtractWithJacket(TForm1& Window, const TKIVLayer& Portrait, const TKIVLayer& Jacket, TKIVLayer& Working,
                       TKIVSelect& Selection)
{
    RequireRoomForWindow();
    TFrmExtract editor(&Window);
    editor.FBackgroundBrowser = [&Window]() -> TFormImportBg& { return Window.Library().FormImportBg(); };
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
        ProgressSetTotal(Window.FDocument->FWidth);
    // Without a new background the portrait comes back as it was handed over, the jacket kept on it.
    if (outcome != TEditorOutcome::Ok || !editor.ApplyResult())
        editor.RevertResult();
}

std::shared_ptr<TPortraitEditor> MakeClothingEditor(TForm1& Window, TKeptEditor& Kept)
{
    if (!Window.FinishEyebrowPlacement(true, true))
        return nullptr;
    // The editor is built at its first use, which may run out of memory like any command.
    TClothingUse* use = nullptr;
    if (!RunCommand(&Window, "Add Clothing", [&] { use = &ClothingUse(Window, Kept); }))
        return nullptr;
    use->Session.RunExtraction = Window.Hooks().ExtractWithJacket;
    if (!use->Session.RunExtraction)
        use->Session.RunExtraction = [&Window](const TKIVLayer& Portrait, const TKIVLayer& Jacket,
                                               TKIVLayer& Working, TKIVSelect& Selection) {
            ExtractWithJacket(Window, Portrait, Jacket, Working, Selection);
        };
    return std::shared_ptr<TPortraitEditor>(Kept, &use->Session);
}

} // namespace

const TEditorRow ClothingEditor = {"actAddJacket",
                                   nullptr,
                                   {"เปลี่ยนชุด...", "Change Clothing..."},
                                   {},
                                   {"Add Clothing", "Add Clothing"},
                                   "DEDE",
                                   nullptr,
                                   MakeClothingEditor};

TFrmAddJackets& KeptClothingEditor(TForm1& Window)
{
    return *ClothingUse(Window, Window.KeptEditor(ClothingEditor)).Editor;
}
