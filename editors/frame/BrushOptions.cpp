// The brush options popup shared by the main window and the editors.
#include "editors/frame/BrushOptions.h"

#include "image/common.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>

namespace
{

// Percent edits over 0..255 sliders: the edit shows position * 100 div 255, and a typed percent goes back
// as percent * 255 div 100 + 1, so that the percent shown survives the round trip (100 % gives 256, which
// the slider holds at 255).
int PercentToPosition(double Percent)
{
    // The percent is truncated to a whole number first. 50 gives 12750 / 100 = 127, plus 1 is 128,
    // and 128 maps back to 50; without the extra 1, 127 would show as 49.
    return int(Percent) * 255 / 100 + 1;
}

double PositionToPercent(int Position)
{
    // The division is done in integers before the conversion to double, so the result is always a
    // whole percent.
    return Position * 100 / 255;
}

// Captions are matched by object name, Thai first and English second. The "%" labels carry no
// caption.
const TNamedCaption BrushOptionCaptions[] = {
    {"Label1", {"ขนาดแปรง", "Brush Size"}}, {"Label2", {"ความทึบ", "Opacity"}},
    {"Label3", {"ความแข็ง", "Hardness"}},    {"Label6", {"ขอบนุ่ม", "Feather"}},
    {"Label7", {"ไม้กายสิทธิ์", "Magic Wand"}},
};

} // namespace

TfrmBrushOptions::TfrmBrushOptions(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("frmBrushOptions");
    // As a Qt::Popup the window closes when the user clicks outside it. Mouse tracking lets
    // mouseMoveEvent see moves with no button pressed.
    setWindowFlags(Qt::Popup);
    setMouseTracking(true);
    setMinimumWidth(274);
    AddSliderPair("Label1", "trbBrushSize", "edtBrushSize", 1, 1000, 97, 1, 0, 1000);
    TSliderPair& opacity =
        AddSliderPair("Label2", "trbBrushOpacity", "edtBrushOpacity", 0, 255, 97, 2.55, 0, 100);
    TSliderPair& hardness =
        AddSliderPair("Label3", "trbBrushHardness", "edtBrushHardness", 0, 255, 96, 2.55, 0, 100);
    AddSliderPair("Label6", "trbFeather", "edtFeather", 0, 254, 96, 1, 0, 254);
    AddSliderPair("Label7", "trbMagicwandFuzzy", "edtMagicwandFuzzy", 1, 100, 96, 1, 1, 100);
    // Opacity and hardness keep slider positions in 0..255 but show percent. The edit is reset
    // from the current slider position so that it starts out in percent.
    for (TSliderPair* pair : {&opacity, &hardness}) {
        pair->ToPosition = PercentToPosition;
        pair->ToValue = PositionToPercent;
        pair->Edit->SetValue(PositionToPercent(pair->Slider->value()));
    }
    auto* grid = static_cast<QGridLayout*>(layout());
    for (int row = 0; row < rowCount; ++row) {
        // The sliders take no focus, so keyboard focus stays on the edits, where keyPressEvent
        // handles Enter.
        Pairs()[size_t(row)].Slider->setFocusPolicy(Qt::NoFocus);
        if (row == rowOpacity || row == rowHardness || row == rowFuzzy) {
            auto* percent = new QLabel("%", this);
            percent->setObjectName(row == rowOpacity ? "Label4" : row == rowHardness ? "Label5" : "Label8");
            grid->addWidget(percent, Pairs()[size_t(row)].Row, 3);
            // Rows without a "%" label keep a null entry, which ShowRow skips.
            FPercent[size_t(row)] = percent;
        }
    }
    ApplyLanguage();
}

void TfrmBrushOptions::SetBrushSize(int32_t Value)
{
    // The value is a slider position: opacity and hardness take 0..255 here, not a percent.
    Pairs()[rowSize].Slider->setValue(Value);
}

void TfrmBrushOptions::SetBrushOpacity(int32_t Value)
{
    Pairs()[rowOpacity].Slider->setValue(Value);
}

void TfrmBrushOptions::SetBrushHardness(int32_t Value)
{
    Pairs()[rowHardness].Slider->setValue(Value);
}

void TfrmBrushOptions::SetFeather(int32_t Value)
{
    Pairs()[rowFeather].Slider->setValue(Value);
}

void TfrmBrushOptions::SetMagicwandFuzzy(int32_t Value)
{
    Pairs()[rowFuzzy].Slider->setValue(Value);
}

void TfrmBrushOptions::ShowRow(TRow Row, bool Show)
{
    const TSliderPair& pair = Pairs()[size_t(Row)];
    for (QWidget* w : {static_cast<QWidget*>(pair.Label), static_cast<QWidget*>(pair.Slider),
                       static_cast<QWidget*>(pair.Edit), FPercent[size_t(Row)]})
        if (w)
            w->setVisible(Show);
}

void TfrmBrushOptions::ShowForTool(TBrushPopupLayout Layout)
{
    PrepareLayout(Layout);
    show();
}

void TfrmBrushOptions::PrepareLayout(TBrushPopupLayout Layout)
{
    // Each entry is indexed by TRow. For example, layout 2 shows the size and feather rows, and
    // layout 5 shows only the last row.
    static const std::array<std::array<bool, rowCount>, 6> rows = {{
        {true, true, false, false, false},
        {true, true, true, false, false},
        {true, false, false, true, false},
        {true, false, false, false, false},
        {true, false, true, false, false},
        {false, false, false, false, true},
    }};
    // Captions first, so that the popup is sized for the language it shows.
    ApplyLanguage();
    // An out-of-range layout falls back to the nearest entry, 0 or 5.
    const auto& shown = rows[size_t(std::clamp(Layout, 0, 5))];
    for (int row = 0; row < rowCount; ++row)
        ShowRow(TRow(row), shown[size_t(row)]);
    // The layout is activated first so that sizeHint reflects the rows just hidden. The width
    // never drops below the constructor's minimum of 274.
    layout()->activate();
    resize(std::max(sizeHint().width(), 274), sizeHint().height());
}

// The stored values are raw slider positions, marked as changed, and they are taken before the
// base Store runs.
void TfrmBrushOptions::StoreBrushValues()
{
    FChanged = true;
    FBrushSize = Pairs()[rowSize].Slider->value();
    FBrushOpacity = Pairs()[rowOpacity].Slider->value();
    FBrushHardness = Pairs()[rowHardness].Slider->value();
    FFeather = Pairs()[rowFeather].Slider->value();
    FMagicwandFuzzy = Pairs()[rowFuzzy].Slider->value();
    TParamDialog::Store();
}

void TfrmBrushOptions::HandleKey(int Key)
{
    if (Key == Qt::Key_Escape)
        FClosed = true;
}

void TfrmBrushOptions::ApplyLanguage()
{
    ApplyNamedCaptions(*this, BrushOptionCaptions);
}

void TfrmBrushOptions::showEvent(QShowEvent* Event)
{
    // The language may have changed since the popup was made.
    ApplyLanguage();
    TParamDialog::showEvent(Event);
    // The popup counts as under the mouse and open from the moment it shows. The values it opens
    // with are stored at once.
    FMouseOver = true;
    FClosed = false;
    StoreBrushValues();
}

void TfrmBrushOptions::hideEvent(QHideEvent* Event)
{
    TParamDialog::hideEvent(Event);
    // A popup hidden by an outside click is marked closed just as one closed with Escape.
    FClosed = true;
}

void TfrmBrushOptions::keyPressEvent(QKeyEvent* Event)
{
    // Escape passes through HandleKey and then hides the popup, so hideEvent marks it closed as
    // well.
    HandleKey(Event->key());
    if (Event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
        // Enter commits the edit with the focus, and the popup stays.
        if (auto* edit = qobject_cast<TNumEdit*>(focusWidget()))
            emit edit->editingFinished();
        // Enter is consumed here, so the base class never sees it.
        return;
    }
    TParamDialog::keyPressEvent(Event);
}

void TfrmBrushOptions::mouseMoveEvent(QMouseEvent* Event)
{
    FMouseOver = true;
    TParamDialog::mouseMoveEvent(Event);
}
