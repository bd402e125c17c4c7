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
    // A tool with a brush of its own brings its slot into the controls before anything stores them
    // (the others leave the controls as they are).
    const bool ownBrush = FTools->Row(Code)->HasBrush;
    if (ownBrush)
        FTools->LoadBrushSettings();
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
    if (ownBrush)
        SyncBrush();
    ArrangeSidePanels();
    UpdateCirCursor();
}

void TForm1::SyncBrush()
{
    // Tools without a brush of their own (hand, zoom) keep the hardness the last brush gave.
    if (const TToolRow* row = FTools->CurrentRow(); row && row->HasBrush) {
        FTools->StoreBrushSettings();
        int32_t size = 0, opacity = 0;
        FTools->BrushSlot(row->Code, size, opacity, FLastHardness);
    }
    const int32_t slotHardness = FLastHardness;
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
