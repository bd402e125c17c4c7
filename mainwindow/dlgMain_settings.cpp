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
#include <QSettings>
#include <QSlider>
#include <QVBoxLayout>

namespace
{

// The group of the tools' brushes, one slot per tool as the editors keep theirs.
constexpr const char* BrushGroup = "Brushes";

// Brushes stored by the versions that numbered them, with the tools that used each number.
constexpr std::pair<int32_t, TToolCode> NumberedBrushes[] = {
    {0, tcSelect},       {1, tcEraseSelection}, {2, tcBrush},      {3, tcReretouch}, {4, tcNoseLine},
    {5, tcHistoryBrush}, {6, tcCloneStamp},     {7, tcColorBrush}, {8, tcSponge},    {9, tcDodge},
    {10, tcBurn},        {12, tcHeal},          {13, tcPencil},
};
// The sliders' values they stored beside the numbered brushes.
constexpr const char* NumberedBrushSliders[] = {"SelectBrush", "BrushSize", "BrushOpacity", "StampOpacity"};

QStringList NumberedKeys(int32_t Number)
{
    return {QString("brushSize%1").arg(Number), QString("brushOpacity%1").arg(Number),
            QString("brushHardness%1").arg(Number)};
}

// Reads the numbered brushes into their tools' slots and keeps them under the tools' keys; false when
// they could not be kept.
bool CarryOver(TToolHost& Tools)
{
    for (const auto& [number, tool] : NumberedBrushes) {
        const TToolRow* row = Tools.Row(tool);
        int32_t size = 0, opacity = 0, hardness = 0;
        Tools.BrushSlot(tool, size, opacity, hardness);
        const std::string index = std::to_string(number);
        size = ReadSettingInt("", "brushSize" + index, size, row->MinSize, row->MaxSize);
        opacity = ReadSettingInt("", "brushOpacity" + index, opacity, row->MinOpacity, 255);
        hardness = ReadSettingInt("", "brushHardness" + index, hardness, 0, 255);
        Tools.SetBrushSlot(tool, size, opacity, hardness);
    }
    TSettingsWriter brushes(BrushGroup);
    Tools.SaveBrushSlots(brushes);
    return brushes.Commit();
}

// An operator's brushes survive the update: numbered ones are carried over to their tools' slots once,
// before the tools have keys of their own, kept at once under the tools' keys, and gone from the store.
void CarryOverNumberedBrushes(TToolHost& Tools)
{
    const QSettings store(SettingsOrganization, SettingsApplication);
    const QStringList keys = store.childKeys();
    bool found = false;
    for (int32_t number = 0; number < 16; ++number)
        for (const QString& key : NumberedKeys(number))
            found = found || keys.contains(key);
    if (!found)
        return;
    if (!store.childGroups().contains(BrushGroup) && !CarryOver(Tools))
        return; // the old keys stay for the next start
    TSettingsWriter old;
    for (int32_t number = 0; number < 16; ++number)
        for (const QString& key : NumberedKeys(number))
            old.Remove(key);
    for (const char* key : NumberedBrushSliders)
        old.Remove(key);
    old.Commit();
}

} // namespace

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
    LoadEditSetting("Edge", edtFeather, [this] { edtFeatherExit(); });
    CarryOverNumberedBrushes(*FTools);
    FTools->LoadBrushSlots(BrushGroup);
    // The selection brush works beside other tools too: it starts at the select tool's size.
    int32_t size = 0, opacity = 0, hardness = 0;
    FTools->BrushSlot(tcSelect, size, opacity, hardness);
    edtSelBrushSize->SetValue(size);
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
    settings.Commit();
    TSettingsWriter brushes(BrushGroup);
    FTools->SaveBrushSlots(brushes);
    brushes.Commit();
    SaveCMSSettings(*FCMS);
}
