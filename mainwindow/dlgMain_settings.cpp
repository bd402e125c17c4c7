// The main window's settings: read at creation, written at close, in the program's settings store.
#include "image/Product.h"
#include "image/SettingsWriter.h"
#include "mainwindow/Splash.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"

#include "files/myCMS.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

TFrmCMSFirstTime::TFrmCMSFirstTime(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("FrmCMSFirstTime");
    setWindowTitle(ProductName);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("Do you want to use Color Management System?", this);
    label->setObjectName("Label1");
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* yes = buttons->addButton("&Yes", QDialogButtonBox::YesRole);
    QPushButton* no = buttons->addButton("&No", QDialogButtonBox::NoRole);
    yes->setObjectName("btnYes");
    no->setObjectName("btnNo");
    no->setDefault(true);
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool TFrmCMSFirstTime::Ask(QWidget* Parent)
{
    TFrmCMSFirstTime dialog(Parent);
    // Asked before the main window shows: nothing else of the program is on the screen to find it by.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    return RunModalDialog(dialog) == QDialog::Accepted;
}

void TFrmCMSFirstTime::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    raise();
    activateWindow();
}

void TForm1::LoadMainSettings()
{
    FRetouch->LoadSettings();
    const std::pair<const char*, std::pair<TNumEdit*, void (TForm1::*)()>> edits[] = {
        {"Edge", {edtFeather, &TForm1::edtFeatherExit}},
        {"SelectBrush", {edtSelBrushSize, &TForm1::edtSelBrushSizeExit}},
        {"BrushSize", {edtBrushSize, &TForm1::edtBrushSizeExit}},
        {"BrushOpacity", {edtBrushOpacity, &TForm1::edtBrushOpacityExit}},
        {"StampOpacity", {edtStampBrushOpacity, &TForm1::edtStampBrushOpacityExit}},
    };
    for (const auto& [key, edit] : edits)
        LoadEditSetting(key, edit.first, [this, handler = edit.second] { (this->*handler)(); });
    for (int n = 0; n < 16; ++n) {
        TBrushSetting& slot = FBrushPresets[size_t(n)];
        const std::string index = std::to_string(n);
        slot.Size = ReadSettingInt("", "brushSize" + index, slot.Size);
        slot.Opacity = ReadSettingInt("", "brushOpacity" + index, slot.Opacity, 0, 255);
        slot.Hardness = ReadSettingInt("", "brushHardness" + index, slot.Hardness, 0, 255);
    }
    edtSelBrushSize->SetValue(FBrushPresets[0].Size);
    edtSelBrushSizeExit();

    if (CMSSettingsExist()) {
        LoadCMSSettings(*FCMS);
    } else {
        // First run: whether to manage colour at all is the operator's choice, asked once.
        // The answer is kept at once, so that a run that ends without a clean exit does not ask again.
        // The splash stays on top of everything; a window manager would keep the question behind it
        // and the program would look hung, so the splash goes first.
        if (FSplash)
            FSplash->hide();
        const bool wanted = TFrmCMSFirstTime::Ask(this);
        FCMS->SetEnabled(wanted);
        // Who wants colour management chooses the profiles right away.
        if (wanted)
            FCMS->ShowSettings(this);
        SaveCMSSettings(*FCMS);
    }
}

void TForm1::SaveMainSettings()
{
    TSettingsWriter settings;
    FRetouch->SaveSettings(settings);
    settings.Set("Edge", edtFeather->Value());
    settings.Set("SelectBrush", edtSelBrushSize->Value());
    settings.Set("BrushSize", edtBrushSize->Value());
    settings.Set("BrushOpacity", edtBrushOpacity->Value());
    settings.Set("StampOpacity", edtStampBrushOpacity->Value());
    for (int n = 0; n < 16; ++n) {
        const TBrushSetting& slot = FBrushPresets[size_t(n)];
        settings.Set(QString("brushSize%1").arg(n), slot.Size);
        settings.Set(QString("brushOpacity%1").arg(n), slot.Opacity);
        settings.Set(QString("brushHardness%1").arg(n), slot.Hardness);
    }
    settings.Commit();
    SaveCMSSettings(*FCMS);
}
