// The main window's captions in Thai and English, applied by control name.
#include "mainwindow/dlgMain.h"

#include "image/Product.h"
#include "mainwindow/frmAbout.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QAction>
#include <QComboBox>
#include <QToolBar>

#include <vector>

namespace
{

// Both help captions are put together from the product name when the program is built; being
// namespace-scope constants they last as long as the program, so the pointers that MainCaptions
// takes from them with data() stay valid.
constexpr auto ThaiHelp = JoinTexts("วิธีใช้ ", ProductName);
constexpr auto EnglishHelp = JoinTexts(ProductName, " Help");

// Each row names a control as it stands in the window, then its Thai and English texts, and the
// language index picks one of the two. A row without a target sets the caption, Hint sets only the
// tool tip, and CaptionAndHint sets both. The rows are applied in table order, so the same name
// may appear again later, as btnPreviewPick does, to give its tool tip a text of its own.
const TNamedCaption MainCaptions[] = {
    // File menu
    {"File1", {"แฟ้ม", "File"}},
    {"Fileopen1", {"เปิด...", "Open..."}},
    {"FileSaveAs1", {"บันทึก...", "Save..."}},
    {"N5", {"ส่งออก", "Export"}},
    {"actExportPsd", {"Photoshop...", "Photoshop..."}},
    {"actExportPE", {"Photoshop Elements...", "Photoshop Elements..."}},
    {"actExportZv", {"Talvor Albrine...", "Talvor Albrine..."}},
    {"smExportPrograms", {"โปรแกรมสำหรับส่งออก...", "Export Programs..."}},
    {"smBatchProcessing", {"ปรับแต่งหลายภาพ...", "Batch Processing..."}},
    {"actClose", {"ปิด", "Close"}},
    {"mnuProperties", {"กำหนดค่า...", "Preferences..."}},
    {"Quit1", {"ออกจากโปรแกรม", "Exit"}},
    {"Acquirefromscanner1", {"นำภาพจากสแกนเนอร์...", "Acquire From Scanner..."}},
    {"ColorSettings1", {"ตั้งค่าสี...", "Color Settings..."}},
    {"smImportJacket", {"นำเข้าภาพชุด...", "Import Clothing Images..."}},
    {"smImportBg", {"นำเข้าภาพพื้นหลัง...", "Import Background Images..."}},
    {"smManageJacket", {"จัดการภาพชุด...", "Manage Clothing Images..."}},
    {"smManageBg", {"จัดการภาพพื้นหลัง...", "Manage Background Images..."}},
    // Edit menu
    {"mnuEdit", {"แก้ไข", "Edit"}},
    {"actUndo", {"ย้อนกลับ", "Undo"}},
    {"actRedo", {"ทำซ้ำ", "Redo"}},
    // Select menu
    {"N2", {" เลือกพื้นที่", " Select"}},
    {"actSelectAll", {"เลือกทั้งหมด", "Select All"}},
    {"actDeselect", {"ยกเลิกการเลือก", "Deselect"}},
    {"actApplySelect", {"ใช้พื้นที่ที่เลือก", "Apply Selection"}},
    {"ActAutoSelect", {"เลือกใบหน้าอัตโนมัติ", "Automatic Face Selection"}},
    // Adjust menu
    {"N6", {"ปรับภาพ", "Adjustments"}},
    {"actAutoLevel", {"ระดับแสงอัตโนมัติ", "Auto Levels"}},
    {"actAutoColor", {"สีอัตโนมัติ", "Auto Color"}},
    {"actAutoBalance", {"สมดุลสีอัตโนมัติ", "Auto Balance"}},
    {"actAddEB", {"เติมคิ้วหรือขนตา", "Add Eyebrows or Eyelash"}},
    {"N7", {"หมุนภาพ", "Rotate Canvas"}},
    {"ActRotateCCW", {"หมุนทวนเข็ม", "Rotate CCW"}},
    {"ActRotateCW", {"หมุนตามเข็ม", "Rotate CW"}},
    {"ActRotate180", {"หมุน 180 องศา", "Rotate 180 Degrees"}},
    // Filter and help menus
    {"mnuFilter", {"ฟิลเตอร์", "Filters"}},
    {"ActRetouch", {"ตกแต่งผิว...", "Retouch..."}},
    {"Help1", {"ช่วยเหลือ", "Help"}},
    {"PPHelp1", {ThaiHelp.data(), EnglishHelp.data()}},
    {"smHelpMovie", {"ภาพยนตร์สอนการใช้", "Tutorial Movies"}},
    {"menuSwitchLanguage", {"เมนูภาษาไทย", "Thai Menu"}},
    // Action hints
    {"actAutoRetouch", {"ตกแต่งใบหน้าอัตโนมัติ", "Automatic Face Retouch"}, TCaptionTarget::CaptionAndHint},
    {"ActMultiply", {"คูณสี", "Multiply Color"}, TCaptionTarget::CaptionAndHint},
    // Tool panel
    {"chkShowSelection", {"แสดงพื้นที่เลือก", "Show Selection"}},
    {"btnShowOrig", {"ภาพต้นฉบับ", "Original"}},
    {"btnBackToStep1", {"กลับไปขั้นที่ 1", "Back to step 1"}},
    {"btnRepeatFilter", {"ทำซ้ำ", "Repeat"}, TCaptionTarget::CaptionAndHint},
    // Selection and brush groups
    {"grpSelOption", {" ตัวเลือกการเลือก", " Select Option"}},
    {"Label1", {"ขนาดแปรง", "Brush Size"}},
    {"Label8", {"ขอบนุ่ม", "Feather"}},
    {"grpBrushOption", {" ตัวเลือกแปรง ", " Brush Options "}},
    {"Label9", {"ขนาดแปรง", "Brush Size"}},
    {"Label3", {"ความทึบ", "Opacity"}},
    {"lblStampOpacity", {"ความทึบ", "Opacity"}},
    {"chkStampAlign", {"ตามแนว", "Align"}},
    {"chkHealAlign", {"ตามแนว", "Align"}},
    {"chkHighContrast", {"เพิ่มความคมของผิว", "Enhance skin sharpness"}},
    {"chkHighlightClip", {"ลดความมันของผิว", "Reduce Reflecting grain"}},
    {"Shape1", {"สีของแปรง", "Brush Color"}, TCaptionTarget::Hint},
    {"chkAutoColorBrush", {"สีสำเร็จรูป", "Color Preset"}},
    {"btnColorPreset", {"เพิ่มสีสำเร็จรูป", "Add Preset"}},
    {"chkMultiplyColor", {"คูณสี", "Multiply Color"}},
    // Retouch group
    {"Label5", {"การกระจายแสง", "Diffuse"}},
    {"RbtnHardLight", {"มาก", "Hard"}},
    {"RbtnMediumLight", {"กลาง", "Medium"}},
    {"rbtnSoftLight", {"น้อย", "Soft"}},
    {"Label2", {"ขนาดผิว", "Skin Size"}},
    {"Label12", {"ความเนียน", "Smoothness"}},
    {"btnAutoParam", {"ผิวละเอียด", "Fine Skin"}},
    {"btnAutoSmall", {"ผิวปานกลาง", "Medium Skin"}},
    {"btnPreset", {"ค่าสำเร็จรูป", "Preset"}},
    {"Label7", {"ตัวอย่าง", "Preview"}},
    {"btnPreviewPick", {"เลือกจุด", "Pick"}},
    {"btnPreviewPick",
     {"คลิกที่ภาพเพื่อดูตัวอย่างการตกแต่งผิว", "Click the picture to preview the retouch there"},
     TCaptionTarget::Hint},
    {"Button2", {"สร้าง", "Generate"}},
    {"grpSType", {"ลักษณะผิวที่ตกแต่ง", "Retouched Skin Types"}},
    {"rbtnNatural", {"ธรรมชาติ", "Natural"}},
    {"rbtnSmooth", {"เรียบเนียน", "Smooth"}},
    {"rbtnTexture", {"มีผิวสัมผัส", "Texture"}},
    {"Button1", {"เริ่มใหม่", "Reset"}},
    // History group and buttons
    {"grpHistory", {" ประวัติการทำงาน ", " History "}},
    {"btnUndo", {"ย้อนกลับ", "Undo"}},
    {"btnRedo", {"ทำซ้ำ", "Redo"}},
    {"btnSaveAs", {"บันทึก...", "Save..."}},
    {"btnstep", {"ไปขั้นที่ 2", "Go to step 2"}},
    {"btnPhotoshop", {"ส่งออกไป PS", "Export to PS"}},
    {"btnKrevada", {"ส่งไป Talvor Albrine", "Send to Talvor Albrine"}},
    {"btnPhotoshopElement", {"ส่งออกไป PE", "Export to PE"}},
    // Eyebrow group
    {"grpEBAdding", {"เติมคิ้วหรือขนตา", "Add Eyebrows or Eyelash"}},
    {"chkSingleOpa", {"ความทึบเท่ากัน", "Equal Opacity"}},
    {"Label11", {"ความทึบด้านซ้าย", "Left  Opacity"}},
    {"Label13", {"ความทึบด้านขวา", "Right  Opacity"}},
    {"btnApplyEBAdding", {"ตกลง", "OK"}},
    {"btnCancelEBAdding", {"ยกเลิก", "Cancel"}},
    // Hints that differ from the caption of the same control, after it.
    {"Fileopen1", {"เปิด", "Open"}, TCaptionTarget::Hint},
    {"FileSaveAs1", {"บันทึก", "Save"}, TCaptionTarget::Hint},
    {"ActRotateCW", {"หมุนตามเข็ม", "Rotate CW"}, TCaptionTarget::Hint},
    {"ActRotateCCW", {"หมุนทวนเข็ม", "Rotate CCW"}, TCaptionTarget::Hint},
    {"actAutoLevel", {"ระดับแสงอัตโนมัติ", "Auto Levels"}, TCaptionTarget::Hint},
    {"actAutoColor", {"สีอัตโนมัติ", "Auto Color"}, TCaptionTarget::Hint},
    {"actAutoBalance", {"สมดุลสีอัตโนมัติ", "Auto Balance"}, TCaptionTarget::Hint},
    {"ActAutoSelect", {"เลือกใบหน้าอัตโนมัติ", "Automatic Face Selection"}, TCaptionTarget::Hint},
    {"actAddEB", {"เติมคิ้วหรือขนตา", "Add Eyebrows or Eyelash"}, TCaptionTarget::Hint},
    {"btnShowOrig",
     {"กดค้างไว้เพื่อดูภาพต้นฉบับ", "Press and hold this button to view original image."},
     TCaptionTarget::Hint},
    {"btnRepeatFilter",
     {"คลิกปุ่มนี้เพื่อตกแต่งภาพที่ปรับแล้วอีกครั้ง", "Click this button in order to retouch an enhanced image again."},
     TCaptionTarget::Hint},
};

// The items are listed in combo order, and ApplyLanguage selects items by position after replacing
// them. Index 1 here is the midtones item, and index 0 of the next table is the desaturate item.
const TCaptionPair LightZoneItems[3] = {{"สว่าง", "Highlights"}, {"กลาง", "Midtones"}, {"เงา", "Shadows"}};
const TCaptionPair SatDeSatItems[2] = {{"ลดความอิ่มสี", "Desaturate"}, {"เพิ่มความอิ่มสี", "Saturate"}};
// The undo steps' captions besides those of the tools, adjustments and editors. A step keeps the text it
// was recorded with; the list shows it in the interface's language.
const TCaptionPair UndoCaptions[] = {
    {"เปิด", "Open"},
    {"ระบายส่วนสว่างให้เข้ม", "Multiply Color"},
    {"เติมคิ้วหรือขนตา", "Add Eyebrows or Eyelash"},
};

} // namespace

// The fixed table goes first, then the captions held by the tool, adjustment and editor tables,
// then the extras that build on those captions. LanguageIndex is stored only near the end, so
// every call before that receives the language through Index.
void TForm1::ApplyLanguage(int32_t Index)
{
    ApplyNamedCaptions(*this, MainCaptions, Index);
    // These rows are built again on every call, so the captions always match what the tables hold
    // now.
    std::vector<TNamedCaption> rows;
    for (const TToolFace& tool : ToolFaces())
        rows.push_back({tool.Action, tool.Caption, TCaptionTarget::CaptionAndHint});
    // A tool tip that differs from the caption goes after it.
    for (const TAdjustRow* adjustment : AdjustRows()) {
        // An adjustment's caption sets only the caption. Its tool tip row is added only when the
        // first text of Hint is set, so a row whose Hint is empty, written {}, keeps the tool tip
        // it already has.
        rows.push_back({adjustment->Action, adjustment->Caption});
        if (adjustment->Hint[0])
            rows.push_back({adjustment->Action, adjustment->Hint, TCaptionTarget::Hint});
    }
    // Editors follow the same rule as the adjustments. For example, the clothing editor's row has
    // an empty Hint, so only its caption "เปลี่ยนชุด..." or "Change Clothing..." is applied.
    for (const TEditorRow* editor : EditorRows()) {
        rows.push_back({editor->Action, editor->Caption});
        if (editor->Hint[0])
            rows.push_back({editor->Action, editor->Hint, TCaptionTarget::Hint});
    }
    ApplyNamedCaptions(*this, rows, Index);
    ShowEveryShortcut(*Action("actRedo"));
    // The shortcut is added to each toolbar tool tip only after the tables have set that tip in
    // the new language. Actions without a shortcut keep their tip unchanged, and the loop is
    // skipped when the window has no such toolbar.
    if (RzToolbar1)
        for (QAction* button : RzToolbar1->actions())
            if (!button->shortcut().isEmpty())
                button->setToolTip(WithShortcut(button->toolTip(), button->shortcut()));
    UpdateWindowTitle();
    // The About command's text comes from AboutTitle(Index) rather than from a table row, and it
    // is set only if the window has that action.
    if (QAction* about = Action("About1"))
        about->setText(AboutTitle(Index));
    FColorPresets->ApplyLanguage(Index);
    // Replacing the combo items resets the selection, so a change of language always puts the
    // light zone back on Midtones and the saturation combo back on Desaturate.
    ApplyItemCaptions(*CmbLightZone, LightZoneItems, Index);
    CmbLightZone->setCurrentIndex(1);
    ApplyItemCaptions(*CmbSatDeSat, SatDeSatItems, Index);
    CmbSatDeSat->setCurrentIndex(0);
    LanguageIndex = Index;
    // What reads the language itself follows once it is stored.
    ShowStepCaptions(FStep);
    ShowToolHints();
    // The side panel's width is fitted last, after every caption in it has its new length.
    FitSidePanelWidth();
}

// An undo step keeps the text it was recorded in, in whichever language was active then. This maps
// that text to the current language by looking for it in either text of a known pair. The search
// order is the extra undo captions, then tools, adjustments and editors, and the first match wins.
QString TForm1::HistoryCaption(const std::string& Recorded)
{
    // A pair matches only when both of its texts are set. For example, "Open" or "เปิด" both match
    // {"เปิด", "Open"}, and CaptionText then returns the text for the current language.
    const auto recorded = [&](const TCaptionPair& Pair) {
        return Pair[0] && Pair[1] && (Recorded == Pair[0] || Recorded == Pair[1]);
    };
    for (const TCaptionPair& pair : UndoCaptions)
        if (recorded(pair))
            return CaptionText(pair);
    for (const TToolFace& tool : ToolFaces())
        if (recorded(tool.Undo))
            return CaptionText(tool.Undo);
    for (const TAdjustRow* adjustment : AdjustRows())
        if (recorded(adjustment->Step))
            return CaptionText(adjustment->Step);
    for (const TEditorRow* editor : EditorRows())
        if (recorded(editor->Step))
            return CaptionText(editor->Step);
    // Text that is in none of the tables is shown just as it was recorded.
    return QString::fromStdString(Recorded);
}
