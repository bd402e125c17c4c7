// The main window's captions in Thai and English, applied by control name.
#include "mainwindow/dlgMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>

namespace
{

enum class TTarget { Caption, Hint, CaptionAndHint };

struct TCaptionEntry {
    const char* Name;
    TCaptionPair Text;
    TTarget Target = TTarget::Caption;
};

const TCaptionEntry MainCaptions[] = {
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
    {"actImageWarp", {"ปรับรูปหน้า...", "Portrait Warping..."}},
    {"actMedian", {"ลบฝุ่นและรอยขีด...", "Dust and Scratches..."}},
    {"ActColorPainting", {"ระบายสีภาพบุคคล...", "Portrait Colorize..."}},
    {"N7", {"หมุนภาพ", "Rotate Canvas"}},
    {"ActRotateCCW", {"หมุนทวนเข็ม", "Rotate CCW"}},
    {"ActRotateCW", {"หมุนตามเข็ม", "Rotate CW"}},
    {"ActRotate180", {"หมุน 180 องศา", "Rotate 180 Degrees"}},
    {"actSepia", {"โทนซีเปีย...", "Sepia Toning..."}},
    {"actShadowHighlight", {"เงาและส่วนสว่าง...", "Shadow/Highlight..."}},
    {"actAddJacket", {"เปลี่ยนชุด...", "Change Clothing..."}},
    {"ActExtract", {"เปลี่ยนพื้นหลัง...", "Change Background..."}},
    // Filter and help menus
    {"mnuFilter", {"ฟิลเตอร์", "Filters"}},
    {"ActRetouch", {"ตกแต่งผิว...", "Retouch..."}},
    {"actSoftBlur", {"ทำภาพนุ่ม...", "Soften Filter..."}},
    {"actUnsharp", {"เพิ่มความคม...", "Unsharp Mask..."}},
    {"Help1", {"ช่วยเหลือ", "Help"}},
    {"PPHelp1", {"วิธีใช้ Talvor Vistrel", "Talvor Vistrel Help"}},
    {"smHelpMovie", {"ภาพยนตร์สอนการใช้", "Tutorial Movies"}},
    {"menuSwitchLanguage", {"เมนูภาษาไทย", "Thai Menu"}},
    // Action hints
    {"actAutoRetouch", {"ตกแต่งใบหน้าอัตโนมัติ", "Automatic Face Retouch"}, TTarget::CaptionAndHint},
    // Tool hints
    {"actSelect", {"เครื่องมือเลือกพื้นที่", "Select Tool"}, TTarget::CaptionAndHint},
    {"actESelect", {"เครื่องมือลบพื้นที่เลือก", "Erase Selection Tool"}, TTarget::CaptionAndHint},
    {"actFill", {"เครื่องมือเติมพื้นที่เลือก", "Fill Selection Tool"}, TTarget::CaptionAndHint},
    {"actBrush", {"แปรง", "Brush Tool"}, TTarget::CaptionAndHint},
    {"actReprocess", {"ตกแต่งซ้ำ", "Retouch"}, TTarget::CaptionAndHint},
    {"actEyeDrop", {"หลอดดูดสี ", "Eyedropper Tool "}, TTarget::CaptionAndHint},
    {"actLine", {"เส้นสันจมูก", "Nose Line Tool"}, TTarget::CaptionAndHint},
    {"actStamp", {"ตราประทับ", "Stamp Tool"}, TTarget::CaptionAndHint},
    {"actHBrush", {"แปรงย้อนประวัติ", "History Brush Tool"}, TTarget::CaptionAndHint},
    {"actColorBrush", {"แปรงสี", "Color Brush Tool"}, TTarget::CaptionAndHint},
    {"ActSatDesat", {"ฟองน้ำ", "Sponge Tool"}, TTarget::CaptionAndHint},
    {"actBurn", {"เบิร์น", "Burn Tool"}, TTarget::CaptionAndHint},
    {"actDodge", {"ด็อดจ์", "Dodge Tool"}, TTarget::CaptionAndHint},
    {"ActMultiply", {"คูณสี", "Multiply Color"}, TTarget::CaptionAndHint},
    {"actHand", {"มือจับ", "Hand Tool"}, TTarget::CaptionAndHint},
    {"actZoom", {"ย่อขยาย", "Zoom Tool"}, TTarget::CaptionAndHint},
    {"ActBrush2", {"ดินสอ", "Pencil"}, TTarget::CaptionAndHint},
    {"actHealBrush", {"แปรงซ่อม", "Repair Brush"}, TTarget::CaptionAndHint},
    // Tool panel
    {"chkShowSelection", {"แสดงพื้นที่เลือก", "Show Selection"}},
    {"btnShowOrig", {"ภาพต้นฉบับ", "Original"}},
    {"btnBackToStep1", {"กลับไปขั้นที่ 1", "Back to step 1"}},
    {"btnRepeatFilter", {"ทำซ้ำ", "Repeat"}, TTarget::CaptionAndHint},
    // Selection and brush groups
    {"grpSelOption", {" ตัวเลือกการเลือก", " Select Option"}},
    {"Label1", {"ขนาดแปรง", "Brush Size"}},
    {"Label8", {"ขอบนุ่ม", "Feather"}},
    {"grpBrushOption", {" ตัวเลือกแปรง ", " Brush Options "}},
    {"Label9", {"ขนาดแปรง", "Brush Size"}},
    {"Label3", {"ความทึบ", "Opacity"}},
    {"chkStampAlign", {"ตามแนว", "Align"}},
    {"chkHealAlign", {"ตามแนว", "Align"}},
    {"chkHighContrast", {"เพิ่มความคมของผิว", "Enhance skin sharpness"}},
    {"chkHighlightClip", {"ลดความมันของผิว", "Reduce Reflecting grain"}},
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
};

// Hints that differ from the caption of the same control.
const TCaptionEntry MainHints[] = {
    {"Fileopen1", {"เปิด", "Open"}},
    {"FileSaveAs1", {"บันทึก", "Save"}},
    {"ActRotateCW", {"หมุนตามเข็ม", "Rotate CW"}},
    {"ActRotateCCW", {"หมุนทวนเข็ม", "Rotate CCW"}},
    {"actAdjustColor", {"สมดุลสี", "Color Balance"}},
    {"actDesaturate", {"ลดสี", "Desaturate"}},
    {"actImageWarp", {"ปรับรูปหน้า", "Portrait Warping"}},
    {"actAutoLevel", {"ระดับแสงอัตโนมัติ", "Auto Levels"}},
    {"actAutoColor", {"สีอัตโนมัติ", "Auto Color"}},
    {"actAutoBalance", {"สมดุลสีอัตโนมัติ", "Auto Balance"}},
    {"ActAutoSelect", {"เลือกใบหน้าอัตโนมัติ", "Automatic Face Selection"}},
    {"actAddEB", {"เติมคิ้วหรือขนตา", "Add Eyebrows or Eyelash"}},
    {"actLevel", {"ระดับแสง", "Levels"}},
    {"btnShowOrig", {"กดค้างไว้เพื่อดูภาพต้นฉบับ", "Press and hold this button to view original image."}},
    {"btnRepeatFilter",
     {"คลิกปุ่มนี้เพื่อตกแต่งภาพที่ปรับแล้วอีกครั้ง", "Click this button in order to retouch an enhanced image again."}},
};

const TCaptionPair ColorPresetItems[4] = {{"สีผิว", "Skin Color"},
                                          {"สีผม", "Hair Color"},
                                          {"ตา คิ้ว ฟัน", "Eyes, Eyebrows, Teeth"},
                                          {"สีริมฝีปาก", "Lip Color"}};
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

const TCaptionPair AboutItem = {"เกี่ยวกับ Talvor Vistrel ", "About Talvor Vistrel "};

void SetText(QObject* Target, const QString& Text, bool Hint)
{
    if (auto* action = qobject_cast<QAction*>(Target))
        Hint ? action->setToolTip(Text) : action->setText(Text);
    else if (auto* menu = qobject_cast<QMenu*>(Target))
        menu->setTitle(Text);
    else if (auto* group = qobject_cast<QGroupBox*>(Target))
        group->setTitle(Text);
    else if (auto* button = qobject_cast<QAbstractButton*>(Target))
        Hint ? button->setToolTip(Text) : button->setText(Text);
    else if (auto* label = qobject_cast<QLabel*>(Target))
        label->setText(Text);
}

void ReplaceItems(QComboBox* Box, const TCaptionPair* Items, int Count, int Language, int Selected)
{
    // Items past the fixed ones (stored presets) stay.
    for (int i = 0; i < Count; ++i) {
        const QString text = QString::fromUtf8(Items[i][Language]);
        if (i < Box->count())
            Box->setItemText(i, text);
        else
            Box->addItem(text);
    }
    Box->setCurrentIndex(Selected);
}

} // namespace

void TForm1::ApplyLanguage(int32_t Index)
{
    const int language = Index == 0 ? 0 : 1;
    const auto find = [this](const char* name) -> QObject* {
        if (QAction* action = Action(name))
            return action;
        // Dialogs the window owns reuse control names (the brush popup has its own Label2 and Label8):
        // the window's captions go to the window's own controls.
        for (QObject* found : findChildren<QObject*>(name)) {
            const auto* widget = qobject_cast<QWidget*>(found);
            // Menus are windows of their own while they belong to this one.
            if (!widget || widget->window() == this || qobject_cast<const QMenu*>(widget))
                return found;
        }
        return static_cast<QObject*>(nullptr);
    };
    for (const TCaptionEntry& entry : MainCaptions)
        if (QObject* target = find(entry.Name)) {
            const QString text = QString::fromUtf8(entry.Text[language]);
            SetText(target, text, entry.Target == TTarget::Hint);
            if (entry.Target == TTarget::CaptionAndHint)
                SetText(target, text, true);
        }
    for (const TCaptionEntry& entry : MainHints)
        if (QObject* target = find(entry.Name))
            SetText(target, QString::fromUtf8(entry.Text[language]), true);
    UpdateWindowTitle();
    if (QAction* about = Action("About1"))
        about->setText(QString::fromUtf8(AboutItem[language]) + "3.0");
    ReplaceItems(cmbColorPreset, ColorPresetItems, 4, language, 0);
    ReplaceItems(CmbLightZone, LightZoneItems, 3, language, 1);
    ReplaceItems(CmbSatDeSat, SatDeSatItems, 2, language, 0);
    LanguageIndex = Index;
}

QString TForm1::HistoryCaption(const std::string& Recorded)
{
    for (const TCaptionPair& pair : UndoCaptions)
        if (Recorded == pair[0] || Recorded == pair[1])
            return QString::fromUtf8(Caption(pair));
    return QString::fromStdString(Recorded);
}
