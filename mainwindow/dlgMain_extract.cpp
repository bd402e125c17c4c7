// The main window's background change: the editor works on the displayed layer and its result
// becomes one step "Extract" of the history list; Cancel leaves the document as it was.
#include "mainwindow/EditorLaunch.h"
#include "mainwindow/dlgMain.h"

#include "editors/frmXtract.h"
#include "files/ImportBg.h"

namespace
{

std::shared_ptr<TPortraitEditor> MakeExtractEditor(TForm1& Window, TKeptEditor&)
{
    // Building the editor's panels may run out of memory too: that is a failed command, not the end. The
    // editor is an allocation of its own, as a failure to make it is the editor's.
    std::shared_ptr<TFrmExtract> editor;
    RunCommand(&Window, "Extract", [&] {
        RequireRoomForWindow();
        editor.reset(new TFrmExtract(&Window));
        editor->FBackgroundBrowser = [&Window]() -> TFormImportBg& {
            return Window.Library().FormImportBg();
        };
    });
    return editor;
}

} // namespace

const TEditorRow ExtractEditor = {
    "ActExtract", "Ctrl+Alt+X",           {"เปลี่ยนพื้นหลัง...", "Change Background..."},
    {},           {"Extract", "Extract"}, "DEDE",
    nullptr,      MakeExtractEditor};
