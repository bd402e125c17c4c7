// Brush slots per tool, the brush controls of the side panel, the retouch sliders, and tool switching.
#include "editors/frame/Art.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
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

void SetBrushColor(TBrushSetting& Slot, TColor Color)
{
    Slot.R = GetRValue(Color);
    Slot.G = GetGValue(Color);
    Slot.B = GetBValue(Color);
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

TToolCode TForm1::ToolFromButtons()
{
    return TToolCode(FTools->ToolFromButtons());
}

void TForm1::SetTool(TToolCode Code)
{
    FTools->SetTool(Code);
}

void TForm1::ToolChanged(TToolCode Code)
{
    // The groups and brush controls are the rows' (the host has shown them); the selection's options
    // stay as the last selection tool left them, unless a view tool takes over.
    if (Code == tcZoomIn || Code == tcZoomOut || Code == tcHand)
        grpSelOption->setEnabled(false);
    switch (Code) {
    case tcSelect:
    case tcEraseSelection:
    case tcFillSelection:
    case tcReretouch:
        SetSelectMode(true);
        break;
    case tcZoomIn:
    case tcZoomOut:
    case tcHand:
    case tcPreviewPick:
    case tcStampSource:
    case tcHealSource:
        break;
    default:
        SetSelectMode(false);
        break;
    }
    if (Code == tcEyebrow)
        FEyebrows->SetEyebrowMode(true);
    if (const int32_t slot = FTools->Row(Code)->BrushSlot; slot != -2) {
        FPresetIndex = slot;
        ApplyBrushPreset(slot);
    }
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
    const bool autoColor = FColorPresets->Automatic() && Tool() == tcColorBrush;
    const int32_t preset = FColorPresets->Chosen();
    const bool fixedPreset = autoColor && preset >= 0 && preset < 4;
    const QColor swatch = Shape1->property("color").value<QColor>();
    TColor color = swatch.isValid() ? RGBColor(Byte(swatch.red()), Byte(swatch.green()), Byte(swatch.blue()))
                                    : RGBColor(255, 255, 255);
    if (fixedPreset)
        color = FixedColorPresets[preset].Color;
    int32_t opacity = trbBrushOpacity->value();
    if (ToolButtonDown("btnStamp"))
        opacity = trbStampBrushOpacity->value();
    else if (fixedPreset && !FColorPresets->Multiply())
        opacity = FixedColorPresets[preset].Opacity;
    const int32_t radius = edtBrushSize->IntValue() / 2;
    FDocument->SetBrushParams({radius, hardness, opacity, color}, TBrushTarget::CurrentLayer);
    FDocument->SetBrushParams({radius, 255, 255, 0}, TBrushTarget::BrushMaskInRetouch);
    if (ToolButtonDown("btnHealBrush"))
        FDocument->SetBrushParams({radius, hardness, 255, 0}, TBrushTarget::BrushMask);
}

void TForm1::trbSelBrushSizeChange(int Position)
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

void TForm1::trbFeatherChange(int Position)
{
    edtFeather->SetValue(Position);
    FFeatherPending = true;
}

void TForm1::edtFeatherExit()
{
    ClampedEditExit(edtFeather, trbFeather);
}
