// The ways a click picks the source point of a clone or heal tool.
#include "platform/widgets/SourcePoint.h"

const TCaptionPair SourcePointMissingMessage = {"กรุณาเลือกจุดต้นแบบก่อน  (Alt-click)\n"
                                                "Ctrl-click ก็เลือกได้เช่นกัน",
                                                "Please define the source point. (Alt-click)\n"
                                                "Ctrl-click sets it as well."};

bool IsSourcePointClick(Qt::KeyboardModifiers Modifiers)
{
    // Ctrl together with Shift or Alt means something else to the desktop or to the tool; each alone is
    // the source.
    const Qt::KeyboardModifiers held =
        Modifiers & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier);
    return held == Qt::AltModifier || held == Qt::ControlModifier;
}

QString SourcePointToolTip(const QString& ToolName)
{
    static const TCaptionPair Hint = {"Alt-คลิก หรือ Ctrl-คลิก เพื่อกำหนดจุดต้นแบบ",
                                      "Alt-click or Ctrl-click sets the source point"};
    return QString("%1 (%2)").arg(ToolName, QString::fromUtf8(Caption(Hint)));
}
