// A window's captions as one table of control names and Thai/English pairs, and the one routine that
// puts a table on a window in the language chosen.
#pragma once

#include "image/common.h"

#include <QString>

#include <initializer_list>
#include <span>

class QComboBox;
class QWidget;

// The button captions every dialog shares.
namespace Captions
{
inline constexpr TCaptionPair Ok = {"ตกลง", "OK"};
inline constexpr TCaptionPair Cancel = {"ยกเลิก", "Cancel"};
inline constexpr TCaptionPair Reset = {"ค่าเริ่มต้น", "Reset"};
inline constexpr TCaptionPair Close = {"ปิด", "Close"};
inline constexpr TCaptionPair Preview = {"แสดงตัวอย่าง", "Preview"};
} // namespace Captions

// Where a row's text goes on its control.
enum class TCaptionTarget { Caption, Hint, CaptionAndHint };

struct TNamedCaption {
    // The control's object name; an empty name stands for the window itself, whose title takes the text
    // without the spaces around it.
    const char* Name;
    TCaptionPair Text;
    TCaptionTarget Target = TCaptionTarget::Caption;
};

// The member of Pair for Language (0 Thai, any other index English).
QString CaptionText(const TCaptionPair& Pair, int32_t Language = LanguageIndex);

// Puts each row's text on every control of Window with that name: the caption of a button, label or
// action, the title of a group box or a menu, the tab of a tab page or tool box page, or the tool tip of
// any widget or action. Controls of another window that Window owns (a dialog reusing a name) keep
// their own; menus count as Window's.
void ApplyNamedCaptions(QWidget& Window, std::span<const TNamedCaption> Table,
                        int32_t Language = LanguageIndex);
void ApplyNamedCaptions(QWidget& Window, std::initializer_list<TNamedCaption> Table,
                        int32_t Language = LanguageIndex);

// Gives the first items of Box the texts of Items in Language, adding any that are missing (items past
// them, such as stored presets, stay), and leaves the current item where it was.
void ApplyItemCaptions(QComboBox& Box, std::span<const TCaptionPair> Items, int32_t Language = LanguageIndex);
