// The main window's side of the colour presets: its brush slot, the brush controls the presets enable,
// and its commands.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"

#include <QColor>
#include <QSlider>
#include <QToolButton>

// The presets reach the window only through these callbacks, and the window owns the presets
// object through FColorPresets.
void TForm1::CreateColorPresets(QWidget* Panel, QBoxLayout* Layout)
{
    TColorPresets::THost host;
    host.Window = this;
    host.Command = [this](const char* Caption, const std::function<void()>& Work, bool Quiet) {
        Command(Caption, Work, Quiet);
    };
    host.SyncBrush = [this] { SyncBrush(); };
    host.ArrangePanels = [this] { ArrangeSidePanels(); };
    // The slot returns nothing when no tool is current or the current tool has no brush. The
    // colour is read from Shape1's "color" property, and each channel becomes 255, which is white,
    // when that property does not hold a valid colour.
    host.Slot = [this]() -> std::optional<TBrushSetting> {
        const TToolRow* row = FTools->CurrentRow();
        if (!row || !row->HasBrush)
            return std::nullopt;
        TBrushSetting setting;
        FTools->BrushSlot(row->Code, setting.Size, setting.Opacity, setting.Hardness);
        const QColor swatch = Shape1->property("color").value<QColor>();
        setting.R = Byte(swatch.isValid() ? swatch.red() : 255);
        setting.G = Byte(swatch.isValid() ? swatch.green() : 255);
        setting.B = Byte(swatch.isValid() ? swatch.blue() : 255);
        return setting;
    };
    // The swatch, its style sheet and the tool's brush slot are all written first. Only then are
    // the brush controls reloaded and the brush synced, so both of them take up the preset. A tool
    // without a brush ignores the preset.
    host.ApplySlot = [this](const TBrushSetting& Setting) {
        const TToolRow* row = FTools->CurrentRow();
        if (!row || !row->HasBrush)
            return;
        const QColor colour(Setting.R, Setting.G, Setting.B);
        Shape1->setProperty("color", colour);
        Shape1->setStyleSheet(QString("background-color: %1").arg(colour.name()));
        FTools->SetBrushSlot(row->Code, Setting.Size, Setting.Opacity, Setting.Hardness);
        FTools->LoadBrushSettings();
        SyncBrush();
    };
    host.EnableOpacity = [this](bool On) {
        trbBrushOpacity->setEnabled(On);
        edtBrushOpacity->setEnabled(On);
    };
    host.EnableColour = [this](bool On) { Shape1->setEnabled(On); };
    host.SetBrushSize = [this](int32_t Size) { trbBrushSize->setValue(Size); };
    FColorPresets = std::make_unique<TColorPresets>(std::move(host), Panel, Layout);
}
