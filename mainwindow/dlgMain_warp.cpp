// The warp editor opened from the main window: a scaled copy of the current layer goes to a new editor,
// and on OK the field painted on it is rendered onto the full-size layer as one history step.
#include "mainwindow/dlgMain.h"

#include "editors/frmImageWarp.h"
#include "engine/UndoRecorder.h"
#include "engine/core.h"
#include "platform/widgets/WindowKit.h"

#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTimer>

#include <optional>

void TForm1::ConnectWarp()
{
    connect(Action("actImageWarp"), &QAction::triggered, this, [this] {
        // The command shows the busy cursor itself, only while it copies and renders.
        Command(
            "Portrait Warping", [&] { actImageWarpExecute(); }, true);
    });
}

int32_t TForm1::WarpCopyPercent(int32_t Width, int32_t Height)
{
    const int32_t longest = std::max(Width, Height);
    return longest >= 1601 ? Round(160000.0 / longest) : 100;
}

void TForm1::actImageWarpExecute()
{
    if (RefuseWhileBusy())
        return;
    LeaveSelectModeForDialog();
    // A new editor for every use: it keeps nothing from one use to the next but its stored brushes.
    RequireRoomForWindow();
    auto editor = std::make_unique<TFrmImageWarp>(this);
    std::optional<TBusyCursor> busy(std::in_place);
    setEnabled(false);
    StepAsideForEditor();
    const auto finish = qScopeGuard([&] {
        // Also after a failure: the editor's work objects go, the window comes back. A guard may not
        // throw, and the view needs memory to be drawn: when there is none it keeps what it showed,
        // which the document still is after a cancel or a failure.
        editor->FormDestroy();
        setEnabled(true);
        ProgressFinish();
        try {
            RenderView(false);
        } catch (...) {
        }
    });
    if (Memo1)
        Memo1->clear();
    LogLine("start image warping");
    const int32_t percent = WarpCopyPercent(FDocument->FWidth, FDocument->FHeight);
    TRect region;
    FDocument->CopyLayerRegionScaled(editor->FWorking, editor->FRegion, percent, region);
    LogLine("import layer to filter - pass");
    if (!editor->FWorking)
        return; // nothing of the layer lies inside the document
    const TLayerKind kind = FDocument->FCurrentKind;
    busy.reset();
    setEnabled(true);
    const int result = RunModalDialog(*editor);
    // OK without a stroke since show or Reset leaves the document, and its modified flag, alone.
    if (result != QDialog::Accepted || !editor->FHasTouchedRect)
        return;
    busy.emplace();
    // Half a render is no step: the undo step puts the layer back when anything below throws.
    TUndoStep step(FDocument->History, kind);
    TKIVSelect* selection = FDocument->GetSelection();
    // The warp reaches the whole layer, whatever is selected.
    if (selection)
        selection->FActive = false;
    const auto reselect = qScopeGuard([&] {
        if (selection) {
            TRect bounds;
            selection->GetBounds(bounds);
        }
    });
    FDocument->ApplyWarp(*editor->FWarpField, editor->FTouchedRect, region.Left, region.Top, percent / 100.0,
                         editor->chkBicubic->isChecked());
    DoCommand(tcAfterWarp, 0, 0);
    step.Commit("Portrait Warping", hbkColor);
}
