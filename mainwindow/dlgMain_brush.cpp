// Brush slots per tool, the brush controls of the side panel, the retouch sliders, and tool switching.
#include "mainwindow/Art.h"
#include "mainwindow/Canvas.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"

#include "engine/core.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QSlider>
#include <QToolButton>

const TFixedColorPreset FixedColorPresets[4] = {
    {"Skin Color", RGBColor(246, 201, 178), 150, 255, 0},
    {"Hair Color", RGBColor(240, 249, 254), 150, 255, 0},
    {"Eyes, Eyebrows, Teeth", RGBColor(240, 249, 254), 70, 51, 0},
    {"Lip Color", RGBColor(237, 28, 36), 150, 14, 0},
};

namespace
{

// The order in which pressed tool buttons decide the tool, with the code each one gives.
const std::pair<const char*, int32_t> ButtonCodes[] = {
    {"btnPreviewPick", 12}, {"btnSelect", 0},     {"btnESelect", 1}, {"btnBrush", 2},  {"btnColorBrush", 20},
    {"btnHBrush", 3},       {"btnEyedrop", 4},    {"btnZoom", 5},    {"btnHand", 7},   {"btnFillSelect", 8},
    {"btnLine", 13},        {"btnStamp", 15},     {"btnBurn", 25},   {"btnDodge", 24}, {"btnSatDesat", 27},
    {"btnHealBrush", 35},   {"btnReprocess", 17}, {"btnBrush2", 40},
};

struct TToolRow {
    int32_t Code;
    const char* Enabler; // the button or action that must be enabled
    int32_t Slot;        // -2: unchanged
};

const TToolRow ToolRows[] = {
    {0, "btnSelect", 0},      {1, "btnESelect", 1},       {2, "btnBrush", 2},       {3, "btnHBrush", 5},
    {4, "btnEyedrop", -2},    {5, "btnZoom", -1},         {6, "btnZoom", -1},       {7, "btnHand", -1},
    {8, "btnFillSelect", -1}, {12, "btnPreviewPick", -1}, {13, "actLine", 4},       {15, "actStamp", 6},
    {16, "actStamp", -1},     {17, "actReprocess", 3},    {20, "btnColorBrush", 7}, {24, "actDodge", 9},
    {25, "actBurn", 10},      {27, "ActSatDesat", 8},     {35, "actHealBrush", 12}, {36, "actHealBrush", 12},
    {40, "btnBrush2", 13},    {41, "actAddEB", -2},
};

void SetBrushColor(TBrushSetting& Slot, TColor Color)
{
    Slot.R = GetRValue(Color);
    Slot.G = GetGValue(Color);
    Slot.B = GetBValue(Color);
}

// The registered cursor of each tool that has one; the brush tools show a cross.
QCursor CanvasCursorOf(int32_t Code)
{
    switch (Code) {
    case 4:
    case 12:
        return ProgramCursor(5);
    case 5:
        return ProgramCursor(1);
    case 6:
        return ProgramCursor(2);
    case 7:
        return ProgramCursor(3);
    case 8:
        return ProgramCursor(4);
    case 41:
        return ProgramCursor(8);
    default:
        return QCursor(Qt::CrossCursor);
    }
}

} // namespace

bool TForm1::ToolButtonDown(const char* Name) const
{
    const QToolButton* button = ToolButton(Name);
    return button && button->isChecked();
}

void TForm1::ReleaseToolButtons()
{
    for (QToolButton* button : FToolButtons)
        button->setChecked(false);
}

int32_t TForm1::ToolFromButtons()
{
    FToolChangePending = false;
    if (FStrokeActive) {
        FToolChangePending = true;
        return 0;
    }
    int32_t code = FTool;
    bool pressed = false;
    for (auto [name, buttonCode] : ButtonCodes)
        if (ToolButtonDown(name)) {
            code = buttonCode;
            pressed = true;
            break;
        }
    if (!pressed && FEyebrowMode)
        code = 41;
    if (FAltDown && code != 12) {
        if (code == 5)
            code = 6;
        else if (code == 15)
            code = 16;
        else if (code == 35)
            code = 36;
        else if (code != 0 && code != 1)
            code = 4;
    }
    if (FSpaceDown)
        code = FAltDown ? 6 : (FCtrlDown ? 5 : 7);
    if (code != FTool && !(FDocument && FDocument->IsHistoryPending()))
        SetTool(code);
    return code;
}

void TForm1::SetTool(int32_t Code)
{
    const TToolRow* row = nullptr;
    for (const TToolRow& r : ToolRows)
        if (r.Code == Code)
            row = &r;
    if (!row || Code == FTool)
        return;
    const QString enabler = QString::fromLatin1(row->Enabler);
    const bool enabled =
        enabler.startsWith("btn") ? ToolButton(enabler)->isEnabled() : Action(enabler)->isEnabled();
    if (!enabled)
        return;
    FLastCommandPoint = {UnsetCoordinate, UnsetCoordinate};
    FTool = Code;
    findChild<QWidget*>("StampOpacityRow")->setVisible(Code == 15 || Code == 16);
    trbBrushOpacity->parentWidget()->setVisible(!(Code == 15 || Code == 16));
    chkStampAlign->setVisible(Code == 15 || Code == 16);
    chkHealAlign->setVisible(Code == 35 || Code == 36);
    CmbLightZone->setVisible(Code == 24 || Code == 25);
    CmbSatDeSat->setVisible(Code == 27);
    PnColorBrush->setVisible(Code == 20);
    const bool navigation = Code == 5 || Code == 6 || Code == 7;
    const bool opacityOff = navigation || Code == 4 || Code == 17 || Code == 35 || Code == 36;
    trbBrushOpacity->setEnabled(!opacityOff);
    edtBrushOpacity->setEnabled(!opacityOff);
    trbBrushSize->setEnabled(!(navigation || Code == 4));
    edtBrushSize->setEnabled(!(navigation || Code == 4));
    if (navigation)
        grpSelOption->setEnabled(false);
    switch (Code) {
    case 0:
    case 1:
    case 8:
    case 17:
        SetSelectMode(true);
        break;
    case 5:
    case 6:
    case 7:
    case 12:
    case 16:
    case 36:
        break;
    default:
        SetSelectMode(false);
        break;
    }
    if (row->Slot != -2) {
        FPresetIndex = row->Slot;
        ApplyBrushPreset(row->Slot);
    }
    Image1->setCursor(CanvasCursorOf(Code));
    ArrangeSidePanels();
    UpdateCirCursor();
}

void TForm1::InitBrushPresets()
{
    for (int i = 0; i < 15; ++i) {
        FBrushPresets[size_t(i)] = TBrushSetting{};
        SetBrushColor(FBrushPresets[size_t(i)], RGBColor(255, 255, 255));
        FBrushPresets[size_t(i)].Size = 200;
        FBrushPresets[size_t(i)].Opacity = 255;
        FBrushPresets[size_t(i)].Hardness = 0;
    }
    FBrushPresets[15] = TBrushSetting{};
    FBrushPresets[2].Opacity = 64;
    FBrushPresets[4].Size = 60;
    FBrushPresets[4].Opacity = 64;
    FBrushPresets[5].Opacity = 64;
    FBrushPresets[12].Opacity = 200;
}

void TForm1::ApplyBrushPreset(int32_t Index)
{
    if (Index < 0 || Index > 15)
        return;
    const TBrushSetting& slot = FBrushPresets[size_t(Index)];
    Shape1->setProperty("color", QColor(slot.R, slot.G, slot.B));
    Shape1->setStyleSheet(QString("background-color: rgb(%1,%2,%3)").arg(slot.R).arg(slot.G).arg(slot.B));
    if (Index == 0 || Index == 1) {
        trbSelBrushSize->setValue(slot.Size);
    } else {
        edtBrushSize->SetValue(slot.Size);
        if (Index == 6) {
            edtStampBrushOpacity->SetValue(slot.Opacity * 100 / 255);
            edtBrushSizeExit();
            edtStampBrushOpacityExit();
        } else {
            edtBrushOpacity->SetValue(slot.Opacity * 100 / 255);
            edtBrushSizeExit();
            edtBrushOpacityExit();
        }
    }
    SyncBrush();
}

void TForm1::SyncBrush()
{
    // Tools without a slot (hand, zoom) keep the hardness the last slot gave.
    int32_t slotHardness = FLastHardness;
    if (FPresetIndex >= 0 && FPresetIndex <= 15) {
        TBrushSetting& slot = FBrushPresets[size_t(FPresetIndex)];
        const QColor swatch = Shape1->property("color").value<QColor>();
        if (swatch.isValid())
            SetBrushColor(slot, RGBColor(Byte(swatch.red()), Byte(swatch.green()), Byte(swatch.blue())));
        if (FPresetIndex == 0 || FPresetIndex == 1) {
            slot.Size = edtSelBrushSize->IntValue();
        } else {
            slot.Size = edtBrushSize->IntValue();
            slot.Opacity = FPresetIndex == 6 ? trbStampBrushOpacity->value() : trbBrushOpacity->value();
        }
        slotHardness = FLastHardness = slot.Hardness;
    }
    if (!FDocument)
        return;
    FDocument->SetBrushParams({edtSelBrushSize->IntValue() / 2, 255, 255, 0}, TBrushTarget::Selection);
    const int32_t hardness = std::min(slotHardness, 254);
    const bool autoColor = chkAutoColorBrush->isChecked() && FTool == 20;
    const int32_t preset = cmbColorPreset->currentIndex();
    const bool fixedPreset = autoColor && preset >= 0 && preset < 4;
    const QColor swatch = Shape1->property("color").value<QColor>();
    TColor color = swatch.isValid() ? RGBColor(Byte(swatch.red()), Byte(swatch.green()), Byte(swatch.blue()))
                                    : RGBColor(255, 255, 255);
    if (fixedPreset)
        color = FixedColorPresets[preset].Color;
    int32_t opacity = trbBrushOpacity->value();
    if (ToolButtonDown("btnStamp"))
        opacity = trbStampBrushOpacity->value();
    else if (fixedPreset && !chkMultiplyColor->isChecked())
        opacity = FixedColorPresets[preset].Opacity;
    const int32_t radius = edtBrushSize->IntValue() / 2;
    FDocument->SetBrushParams({radius, hardness, opacity, color}, TBrushTarget::CurrentLayer);
    FDocument->SetBrushParams({radius, 255, 255, 0}, TBrushTarget::BrushMaskInRetouch);
    if (ToolButtonDown("btnHealBrush"))
        FDocument->SetBrushParams({radius, hardness, 255, 0}, TBrushTarget::BrushMask);
}

void TForm1::z(int Position)
{
    edtSelBrushSize->SetValue(Position);
    SyncBrush();
}

void TForm1::trbBrushSizeChange(int Position)
{
    edtBrushSize->SetValue(Position);
    SyncBrush();
}

void TForm1::trbBrushOpacityChange(int Position)
{
    edtBrushOpacity->SetValue(Position * 100 / 255);
    SyncBrush();
}

void TForm1::trbStampBrushOpacityChange(int Position)
{
    edtStampBrushOpacity->SetValue(Position * 100 / 255);
    SyncBrush();
}

namespace
{

// A size edit: a value outside the bar's range shows the bar's position again.
void SizeEditExit(TNumEdit* Edit, QSlider* Bar)
{
    const int value = Edit->IntValue();
    if (value < Bar->minimum() || value > Bar->maximum())
        Edit->SetValue(Bar->value());
    else
        Bar->setValue(value);
}

// A percent edit over a 0..255 bar: the bar gets one more than the truncated level, so that the percent
// shown survives the round trip.
void PercentEditExit(TNumEdit* Edit, QSlider* Bar)
{
    const int level = Edit->IntValue() * 255 / 100;
    if (level < Bar->minimum() || level > Bar->maximum()) {
        Edit->SetValue(Bar->value() * 100 / 255);
        return;
    }
    Bar->setValue(std::min(level + 1, Bar->maximum()));
}

} // namespace

void TForm1::edtSelBrushSizeExit()
{
    SizeEditExit(edtSelBrushSize, trbSelBrushSize);
    SyncBrush();
}

void TForm1::edtBrushSizeExit()
{
    SizeEditExit(edtBrushSize, trbBrushSize);
    SyncBrush();
}

void TForm1::edtBrushOpacityExit()
{
    PercentEditExit(edtBrushOpacity, trbBrushOpacity);
    SyncBrush();
}

void TForm1::edtStampBrushOpacityExit()
{
    PercentEditExit(edtStampBrushOpacity, trbStampBrushOpacity);
    SyncBrush();
}

void TForm1::trbMedPiwChange(int Position)
{
    edtMedPiw->SetValue(Position / 10.0);
}

void TForm1::edtMedPiwExit()
{
    const int position = Trunc(edtMedPiw->Value() * 10);
    if (position < trbMedPiw->minimum() || position > trbMedPiw->maximum())
        edtMedPiw->SetValue(trbMedPiw->value() / 10.0);
    else
        trbMedPiw->setValue(position);
}

void TForm1::trbBlurChange(int Position)
{
    edtBlur->SetValue(Position);
}

void TForm1::edtBlurExit()
{
    SizeEditExit(edtBlur, trbBlur);
}

void TForm1::trbFeatherChange(int Position)
{
    edtFeather->SetValue(Position);
    FFeatherPending = true;
}

void TForm1::edtFeatherExit()
{
    SizeEditExit(edtFeather, trbFeather);
}

void TForm1::trbContrastOpacityChange(int Position)
{
    edtContrastOpacity->SetValue(Position * 100 / 255);
}

void TForm1::edtContrastOpacityExit()
{
    PercentEditExit(edtContrastOpacity, trbContrastOpacity);
}

void TForm1::chkHighContrastClick()
{
    trbContrastOpacity->setVisible(chkHighContrast->isChecked());
    edtContrastOpacity->setVisible(chkHighContrast->isChecked());
}
