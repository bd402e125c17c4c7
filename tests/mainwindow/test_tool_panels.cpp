// What the side panel shows for each tool of the main window: the option groups standing and the brush
// controls taking input once the tool's button is clicked, in every step whose buttons take clicks (the
// fill has no button an operator sees).
#include "mainwindow/dlgMain.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/ui_events.h"

#include <QApplication>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using testsupport::Find;

namespace
{

// The groups a tool may show, and the brush controls it may enable.
const char* const Groups[] = {"StampOpacityRow", "chkStampAlign", "chkHealAlign",
                              "CmbLightZone",    "CmbSatDeSat",   "PnColorBrush"};
const char* const BrushControls[] = {"trbBrushSize", "edtBrushSize", "trbBrushOpacity", "edtBrushOpacity"};

// The panel as a line: the groups shown, the plain opacity row when it stands, then "|" and the
// brush controls that take input.
std::string Panel(TForm1& Window)
{
    std::string line;
    for (const char* name : Groups)
        if (Find<QWidget>(Window, name)->isVisibleTo(&Window))
            line += std::string(name) + " ";
    if (Find<QSlider>(Window, "trbBrushOpacity")->parentWidget()->isVisibleTo(&Window))
        line += "OpacityRow ";
    line += "|";
    for (const char* name : BrushControls)
        if (Find<QWidget>(Window, name)->isEnabled())
            line += std::string(" ") + name;
    return line;
}

class ToolPanels : public testsupport::TMainWindowTest
{
};

} // namespace

TEST_F(ToolPanels, EachToolButtonShowsItsOwnGroupsAndBrushControls)
{
    const std::string none = "OpacityRow |";
    const std::string brush = "OpacityRow | trbBrushSize edtBrushSize trbBrushOpacity edtBrushOpacity";
    const std::string sizeOnly = "OpacityRow | trbBrushSize edtBrushSize";
    const std::map<std::string, std::string> expected = {
        // The selection tools hide the whole brush group, the opacity row with it.
        {"btnSelect", "| trbBrushSize edtBrushSize trbBrushOpacity edtBrushOpacity"},
        {"btnESelect", "| trbBrushSize edtBrushSize trbBrushOpacity edtBrushOpacity"},
        {"btnBrush", brush},
        {"btnHBrush", brush},
        {"btnEyedrop", none},
        {"btnZoom", none},
        {"btnHand", none},
        {"btnLine", brush},
        {"btnStamp",
         "StampOpacityRow chkStampAlign | trbBrushSize edtBrushSize trbBrushOpacity edtBrushOpacity"},
        {"btnColorBrush", "PnColorBrush " + brush},
        {"btnDodge", "CmbLightZone " + brush},
        {"btnBurn", "CmbLightZone " + brush},
        {"btnSatDesat", "CmbSatDeSat " + brush},
        {"btnHealBrush", "chkHealAlign " + sizeOnly},
        {"btnReprocess", sizeOnly},
        {"btnBrush2", brush},
        {"btnPreviewPick", brush},
    };
    ShowAt(1366, 768);
    Open();
    std::map<std::string, std::string> seen;
    for (TWorkflowStep step : {wsLoaded, wsRetouch, wsFinal}) {
        FForm->SetStep(step);
        QApplication::processEvents();
        for (const auto& [button, panel] : expected) {
            QToolButton* tool = Find<QToolButton>(*FForm, button.c_str());
            if (!tool->isVisibleTo(FForm.get()) || !tool->isEnabledTo(FForm.get()))
                continue;
            // From another tool first, so that the click is a change.
            testsupport::Click(Find<QToolButton>(*FForm, "btnHand"), {5, 5});
            testsupport::Click(tool, tool->rect().center());
            ASSERT_TRUE(tool->isChecked()) << button;
            EXPECT_EQ(Panel(*FForm), panel) << button << " in step " << int(step);
            seen[button] = panel;
        }
    }
    for (const auto& [button, panel] : expected)
        EXPECT_TRUE(seen.count(button)) << button << " never took a click";

    // Pictures of the panel with the clone stamp's groups, to look at.
    if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            ShowAt(size.width(), size.height());
            QToolButton* stamp = Find<QToolButton>(*FForm, "btnStamp");
            testsupport::Click(stamp, stamp->rect().center());
            FForm->grab().save(QString("%1/tool_panel_stamp_%2.png").arg(folder).arg(size.width()));
        }
}
