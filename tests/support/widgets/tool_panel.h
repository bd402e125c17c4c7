// An editor's side panel as each tool button leaves it, clicked as an operator clicks it.
#pragma once

#include "editors/frame/EditorWindow.h"
#include "editors/frame/ToolHost.h"
#include "support/widgets/find_control.h"
#include "support/widgets/ui_events.h"

#include <QSlider>
#include <QToolButton>

#include <map>
#include <string>
#include <vector>

namespace testsupport
{

// The panel as a line: the groups of Groups shown, the controls of Inputs taking input, then "|" and the
// brush rows taking input; a brush row hidden is written "-size", "-opacity" or "-hardness".
inline std::string EditorPanel(TEditorWindow& Editor, const std::vector<const char*>& Groups,
                               const std::vector<const char*>& Inputs = {})
{
    std::string line;
    for (const char* name : Groups)
        if (Find<QWidget>(Editor, name)->isVisibleTo(&Editor))
            line.append(name).append(" ");
    for (const char* name : Inputs)
        if (Find<QWidget>(Editor, name)->isEnabled())
            line.append("+").append(name).append(" ");
    line += "|";
    const std::pair<const char*, QSlider*> rows[] = {
        {"size", Editor.trbBrushSize}, {"opacity", Editor.trbOpacity}, {"hardness", Editor.trbHardness}};
    for (const auto& [name, slider] : rows) {
        const QWidget* row = slider->parentWidget();
        if (!row->isVisibleTo(&Editor))
            line.append(" -").append(name);
        else if (row->isEnabled())
            line.append(" ").append(name);
    }
    return line;
}

// Clicks the button of every tool that shows one taking clicks, in the order of the tool rows, and gives
// the panel each click left.
inline std::map<int32_t, std::string> PanelsOfToolButtons(TEditorWindow& Editor,
                                                          const std::vector<const char*>& Groups,
                                                          const std::vector<const char*>& Inputs = {})
{
    std::map<int32_t, std::string> panels;
    for (const TToolRow& row : Editor.Tools().Rows()) {
        const int32_t tool = row.Code;
        QToolButton* button = Editor.Tools().Button(tool);
        if (!button || !button->isVisibleTo(&Editor) || !button->isEnabled())
            continue;
        Click(button, button->rect().center());
        if (Editor.Tools().Tool() == tool)
            panels[tool] = EditorPanel(Editor, Groups, Inputs);
    }
    return panels;
}

// Panels as a table of expected values would spell them.
inline std::string PanelTable(const std::map<int32_t, std::string>& Panels)
{
    std::string table;
    for (const auto& [tool, panel] : Panels)
        table.append("{").append(std::to_string(tool)).append(", \"").append(panel).append("\"},\n");
    return table;
}

} // namespace testsupport
