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

constexpr auto ThaiHelp = JoinTexts("วิธีใช้ ", ProductName);
constexpr auto EnglishHelp = JoinTexts(ProductName, " Help");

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
    {"actOrigLevel", {"ระดับแสง...", "Levels..."}},
    {"actLevel", {"ระดับแสง...", "Levels..."}},
    {"actAutoLevel", {"ระดับแสงอัตโนมัติ", "Auto Levels"}},
    {"actAutoColor", {"สีอัตโนมัติ", "Auto Color"}},
    {"actAutoBalance", {"สมดุลสีอัตโนมัติ", "Auto Balance"}},
    {"actAddEB", {"เติมคิ้วหรือขนตา", "Add Eyebrows or Eyelash"}},
    {"actFloatPic", {"ขอบภาพจาง...", "Vignette Filter..."}},
    {"actAdjustColor", {"สมดุลสี...", "Color Balance..."}},
    {"actHueSat", {"สีสันและความสด...", "Hue/Saturation..."}},
    {"actDesaturate", {"ลดสี", "Desaturate"}},
    {"actMedian", {"ลบฝุ่นและรอยขีด...", "Dust and Scratches..."}},
    {"N7", {"หมุนภาพ", "Rotate Canvas"}},
    {"ActRotateCCW", {"หมุนทวนเข็ม", "Rotate CCW"}},
    {"ActRotateCW", {"หมุนตามเข็ม", "Rotate CW"}},
    {"ActRotate180", {"หมุน 180 องศา", "Rotate 180 Degrees"}},
    {"actSepia", {"โทนซีเปีย...", "Sepia Toning..."}},
    {"actShadowHighlight", {"เงาและส่วนสว่าง...", "Shadow/Highlight..."}},
    // Filter and help menus
    {"mnuFilter", {"ฟิลเตอร์", "Filters"}},
    {"ActRetouch", {"ตกแต่งผิว...", "Retouch..."}},
    {"actSoftBlur", {"ทำภาพนุ่ม...", "Soften Filter..."}},
    {"actUnsharp", {"เพิ่มความคม...", "Unsharp Mask..."}},
    {"Help1", {"ช่วยเหลือ", "Help"}},
    {"PPHelp1", {ThaiHelp.data(), EnglishHelp.data()}},
    {"smHelpMovie", {"ภาพยนตร์สอนการใช้", "Tutorial Movies"}},
    {"menuSwitchLanguage", {"เมนูภาษาไทย", "Thai Menu"}},
    // Action hints
    {"actAutoRetouch", {"ตกแต่งใบหน้าอัตโนมัติ", "Automatic Face Retouch"}, TCaptionTarget::CaptionAndHint},
    // Tool hints
    {"actSelect", {"เครื่องมือเลือกพื้นที่", "Select Tool"}, TCaptionTarget::CaptionAndHint},
    {"actESelect", {"เครื่องมือลบพื้นที่เลือก", "Erase Selection Tool"}, TCaptionTarget::CaptionAndHint},
    {"actFill", {"เครื่องมือเติมพื้นที่เลือก", "Fill Selection Tool"}, TCaptionTarget::CaptionAndHint},
    {"actBrush", {"แปรง", "Brush Tool"}, TCaptionTarget::CaptionAndHint},
    {"actReprocess", {"ตกแต่งซ้ำ", "Retouch"}, TCaptionTarget::CaptionAndHint},
    {"actEyeDrop", {"หลอดดูดสี ", "Eyedropper Tool "}, TCaptionTarget::CaptionAndHint},
    {"actLine", {"เส้นสันจมูก", "Nose Line Tool"}, TCaptionTarget::CaptionAndHint},
    {"actStamp", {"ตราประทับ", "Stamp Tool"}, TCaptionTarget::CaptionAndHint},
    {"actHBrush", {"แปรงย้อนประวัติ", "History Brush Tool"}, TCaptionTarget::CaptionAndHint},
    {"actColorBrush", {"แปรงสี", "Color Brush Tool"}, TCaptionTarget::CaptionAndHint},
    {"ActSatDesat", {"ฟองน้ำ", "Sponge Tool"}, TCaptionTarget::CaptionAndHint},
    {"actBurn", {"เบิร์น", "Burn Tool"}, TCaptionTarget::CaptionAndHint},
    {"actDodge", {"ด็อดจ์", "Dodge Tool"}, TCaptionTarget::CaptionAndHint},
    {"ActMultiply", {"คูณสี", "Multiply Color"}, TCaptionTarget::CaptionAndHint},
    {"actHand", {"มือจับ", "Hand Tool"}, TCaptionTarget::CaptionAndHint},
    {"actZoom", {"ย่อขยาย", "Zoom Tool"}, TCaptionTarget::CaptionAndHint},
    {"ActBrush2", {"ดินสอ", "Pencil"}, TCaptionTarget::CaptionAndHint},
    {"actHealBrush", {"แปรงซ่อม", "Repair Brush"}, TCaptionTarget::CaptionAndHint},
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
    {"actAdjustColor", {"สมดุลสี", "Color Balance"}, TCaptionTarget::Hint},
    {"actDesaturate", {"ลดสี", "Desaturate"}, TCaptionTarget::Hint},
    {"actAutoLevel", {"ระดับแสงอัตโนมัติ", "Auto Levels"}, TCaptionTarget::Hint},
    {"actAutoColor", {"สีอัตโนมัติ", "Auto Color"}, TCaptionTarget::Hint},
    {"actAutoBalance", {"สมดุลสีอัตโนมัติ", "Auto Balance"}, TCaptionTarget::Hint},
    {"ActAutoSelect", {"เลือกใบหน้าอัตโนมัติ", "Automatic Face Selection"}, TCaptionTarget::Hint},
    {"actAddEB", {"เติมคิ้วหรือขนตา", "Add Eyebrows or Eyelash"}, TCaptionTarget::Hint},
    {"actLevel", {"ระดับแสง", "Levels"}, TCaptionTarget::Hint},
    {"btnShowOrig",
     {"กดค้างไว้เพื่อดูภาพต้นฉบับ", "Press and hold this button to view original image."},
     TCaptionTarget::Hint},
    {"btnRepeatFilter",
     {"คลิกปุ่มนี้เพื่อตกแต่งภาพที่ปรับแล้วอีกครั้ง", "Click this button in order to retouch an enhanced image again."},
     TCaptionTarget::Hint},
};

const TCaptionPair LightZoneItems[3] = {{"สว่าง", "Highlights"}, {"กลาง", "Midtones"}, {"เงา", "Shadows"}};
const TCaptionPair SatDeSatItems[2] = {{"ลดความอิ่มสี", "Desaturate"}, {"เพิ่มความอิ่มสี", "Saturate"}};
// The undo steps' captions. A step keeps the text it was recorded with; the list shows it in the
// interface's language.
const TCaptionPair UndoCaptions[] = {
    {"เปิด", "Open"},
    {"เลือกพื้นที่", "Select Tool"},
    {"ลบพื้นที่เลือก", "Erase Selection Tool"},
    {"เติมพื้นที่เลือก", "Fill Selection Tool"},
    {"บรัชแต่งแสง", "Brush Tool"},
    {"ดินสอ", "Pencil"},
    {"บรัชย้อนกลับ", "History Brush Tool"},
    {"สแตมป์", "Stamp Tool"},
    {"บรัชระบายสี", "Color Brush Tool"},
    {"ระบายส่วนสว่างให้เข้ม", "Multiply Color"},
    {"บรัชเพิ่มความสว่าง", "Dodge Tool"},
    {"บรัชลดความสว่าง", "Burn Tool"},
    {"บรัชแต่งเพิ่ม/ลดความอิ่มสี", "Sponge Tool"},
    {"บรัชซ่อมภาพ", "Repair Brush"},
    {"ลากเส้นจมูก", "Nose Line Tool"},
    {"บรัชแต่งซ้ำ", "Retouch"},
    {"ลดสี", "Desaturate"},
    {"เติมคิ้วหรือขนตา", "Add Eyebrows or Eyelash"},
};

} // namespace

void TForm1::ApplyLanguage(int32_t Index)
{
    ApplyNamedCaptions(*this, MainCaptions, Index);
    std::vector<TNamedCaption> editors;
    for (const TEditorRow* editor : EditorRows()) {
        editors.push_back({editor->Action, editor->Caption});
        // A tool tip that differs from the caption goes after it.
        if (editor->Hint[0])
            editors.push_back({editor->Action, editor->Hint, TCaptionTarget::Hint});
    }
    ApplyNamedCaptions(*this, editors, Index);
    ShowEveryShortcut(*Action("actRedo"));
    if (RzToolbar1)
        for (QAction* button : RzToolbar1->actions())
            if (!button->shortcut().isEmpty())
                button->setToolTip(WithShortcut(button->toolTip(), button->shortcut()));
    UpdateWindowTitle();
    if (QAction* about = Action("About1"))
        about->setText(AboutTitle(Index));
    FColorPresets->ApplyLanguage(Index);
    ApplyItemCaptions(*CmbLightZone, LightZoneItems, Index);
    CmbLightZone->setCurrentIndex(1);
    ApplyItemCaptions(*CmbSatDeSat, SatDeSatItems, Index);
    CmbSatDeSat->setCurrentIndex(0);
    LanguageIndex = Index;
    // What reads the language itself follows once it is stored.
    ShowStepCaptions(FStep);
    ShowToolHints();
}

QString TForm1::HistoryCaption(const std::string& Recorded)
{
    for (const TCaptionPair& pair : UndoCaptions)
        if (Recorded == pair[0] || Recorded == pair[1])
            return CaptionText(pair);
    for (const TEditorRow* editor : EditorRows())
        if (Recorded == editor->Step[0] || Recorded == editor->Step[1])
            return CaptionText(editor->Step);
    return QString::fromStdString(Recorded);
}
