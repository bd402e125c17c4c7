// The main window's side of the preferences (the menu command, the history length it sets, the
// preferences read once at start) and of the re-retouch brush's dialog.
#include "mainwindow/PropertiesDialog.h"
#include "mainwindow/ReprocessDialog.h"
#include "mainwindow/dlgMain.h"

#include "engine/core.h"
#include "image/Properties.h"
#include "image/kivSelect.h"
#include "platform/widgets/WindowKit.h"

#include <QAction>

void TForm1::ConnectPreferences()
{
    PropertiesSettings().LoadSettings();
    frmReprocess = new TfrmReprocess(this);
    connect(Action("mnuProperties"), &QAction::triggered, this,
            [this] { Command("Preferences", [&] { mnuPropertiesClick(); }); });
}

void TForm1::mnuPropertiesClick()
{
    if (!frmProperties)
        frmProperties = new TfrmProperties(this);
    if (frmProperties->ShowModalFor() == QDialog::Accepted)
        ApplyHistoryLimit();
}

void TForm1::ApplyHistoryLimit()
{
    const int32_t limit = PropertiesSettings().FHistoryLimit;
    // Documents opened later take the new length as well.
    HistoryLimitSetting.Limit = std::min(limit, HistoryLimitSetting.UnlimitedLength);
    if (!FDocument)
        return;
    FDocument->setHistoryLimit(limit < 0 ? HistoryLimitSetting.UnlimitedLength : limit);
}

void TForm1::FinishReretouchStroke(TUndoStep* Step)
{
    TMyFilter& doc = *FDocument;
    TRect painted;
    if (doc.Retouch.FRetouchMask)
        doc.Retouch.FRetouchMask->GetBounds(painted);
    // A stroke that painted nothing (outside the selection, or with no retouch layers) asks nothing.
    bool retouched = false;
    if (!painted.IsEmpty() && doc.Retouch.FRetouchActive) {
        // The retouch normally sets the range when it builds its layers; a first stroke without it
        // offers up to the side panel's grain.
        if (!frmReprocess->HasMaximum())
            frmReprocess->SetMaximum(FRetouch->SkinGrain());
        if (RunModalDialog(*frmReprocess) == QDialog::Accepted) {
            const TBusyCursor busy;
            try {
                doc.RetouchBrushArea(frmReprocess->FSkinValue);
            } catch (...) {
                // The stroke's failure is reported by the caller; the next stroke starts on a clean mask.
                doc.ClearBrushMask();
                throw;
            }
            Step->Commit(FTools->Row(tcReretouch)->UndoCaption, hbkColor);
            doc.FModified = true;
            retouched = true;
        }
    }
    if (!retouched && Step)
        Step->Cancel();
    doc.ClearBrushMask();
    RenderView(false);
    DrawSelectionBorder(true);
}
