// The main window's side of the preferences: the menu command, the history length it sets, and the
// preferences read once at start.
#include "mainwindow/PropertiesDialog.h"
#include "mainwindow/dlgMain.h"

#include "engine/core.h"
#include "image/Properties.h"

#include <QAction>

void TForm1::ConnectPreferences()
{
    PropertiesSettings().LoadSettings();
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
    FillHistoryList();
}
