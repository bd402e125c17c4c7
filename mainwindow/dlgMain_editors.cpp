// Opening an editor on the displayed layer from the main window: the window steps aside while the
// editor is open, and the session ends as one step of the history list or none.
#include "mainwindow/dlgMain.h"

#include "engine/EditorHandOver.h"
#include "engine/core.h"

#include <QAction>
#include <QTimer>

#include <algorithm>

#include <optional>

bool TForm1::OpenPortraitEditor(TPortraitEditor& Editor, const std::string& Caption)
{
    if (RefuseWhileBusy() || FAdjustments->Adjust().Active())
        return false;
    LeaveSelectModeForDialog();
    const auto afterEditor = [this] {
        setEnabled(true);
        // The editor had the key releases, and its session's step kept the tool the modifiers gave.
        FTools->ForgetModifiers();
        RenderView(false);
        ProgressFinish();
    };
    StepAsideForEditor();
    bool recorded = false;
    TCommandOptions options;
    options.BusyCursor = false;
    options.Restore = afterEditor;
    RunCommand(
        this, QString::fromStdString(Caption),
        [&] {
            // Nothing of the main window may run while the editor works on its layer; the editor,
            // a window of its own, gets the normal cursor and an enabled parent.
            std::optional<TBusyCursor> busy(std::in_place);
            setEnabled(false);
            TEditorLaunchHooks hooks;
            hooks.Showing = [&] {
                busy.reset();
                setEnabled(true);
            };
            hooks.Closed = [&] {
                busy.emplace();
                // The result is taken over a row of the document at a time.
                ProgressSetTotal(FDocument->FWidth);
            };
            recorded = RunPortraitEditor(*FDocument, Editor, Caption, hooks);
            afterEditor();
        },
        options);
    return recorded;
}

void TForm1::StepAsideForEditor()
{
    // Nothing of the main window runs on while an editor is open: no level preview, no brush popup.
    if (QTimer* preview = FTimers.value("tmrOrigLevelPreview"))
        preview->stop();
    if (frmBrushOptions)
        frmBrushOptions->hide();
}

void TForm1::ConnectEditors()
{
    const std::span<const TEditorRow* const> editors = EditorRows();
    FKeptEditors.resize(editors.size());
    for (size_t i = 0; i < editors.size(); ++i)
        connect(Action(editors[i]->Action), &QAction::triggered, this, [this, i, editors] {
            if (!FDocument)
                return;
            const TEditorRow& row = *editors[i];
            if (const std::shared_ptr<TPortraitEditor> editor = row.Make(*this, FKeptEditors[i]))
                OpenPortraitEditor(*editor, row.Step[1]);
        });
}

TKeptEditor& TForm1::KeptEditor(const TEditorRow& Row)
{
    const std::span<const TEditorRow* const> editors = EditorRows();
    FKeptEditors.resize(editors.size());
    return FKeptEditors[std::find(editors.begin(), editors.end(), &Row) - editors.begin()];
}
