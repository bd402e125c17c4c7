// The main window's side of the colour presets: its brush slot, the brush controls the presets enable,
// and its commands.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"

#include <QSlider>
#include <QToolButton>

void TForm1::CreateColorPresets(QWidget* Panel, QBoxLayout* Layout)
{
    TColorPresets::THost host;
    host.Window = this;
    host.Command = [this](const char* Caption, const std::function<void()>& Work, bool Quiet) {
        Command(Caption, Work, Quiet);
    };
    host.SyncBrush = [this] { SyncBrush(); };
    host.ArrangePanels = [this] { ArrangeSidePanels(); };
    host.Slot = [this]() -> TBrushSetting* {
        return FPresetIndex < 0 || FPresetIndex > 15 ? nullptr : &FBrushPresets[size_t(FPresetIndex)];
    };
    host.ApplySlot = [this] { ApplyBrushPreset(FPresetIndex); };
    host.EnableOpacity = [this](bool On) {
        trbBrushOpacity->setEnabled(On);
        edtBrushOpacity->setEnabled(On);
    };
    host.EnableColour = [this](bool On) { Shape1->setEnabled(On); };
    host.SetBrushSize = [this](int32_t Size) { trbBrushSize->setValue(Size); };
    FColorPresets = std::make_unique<TColorPresets>(std::move(host), Panel, Layout);
}
