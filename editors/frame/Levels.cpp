// The levels dialog: its controls, the ordering of its points, the histogram, the automatic level and the
// black and white points picked from the main window's view.
#include "editors/frame/Levels.h"

#include "editors/frame/Art.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace
{

// The gamma slider's centre position, where GammaOfPosition gives 1; the slider runs from 0 to
// twice this.
constexpr int GammaCentre = 255;
constexpr int HistogramHeight = 103;
// The points of a range stay this far apart, so that no curve is flat or reversed.
constexpr int MinimumGap = 2;

// Rounds to hundredths, as the gamma edit shows it: 3.034 becomes 3.03.
double TwoDecimals(double Value)
{
    return Round(Value * 100) / 100.0;
}

// Shows Color as the swatch button's background through a style sheet.
void ShowSwatch(QToolButton* Swatch, TColor Color)
{
    const QColor colour(GetRValue(Color), GetGValue(Color), GetBValue(Color));
    Swatch->setStyleSheet(QString("background-color: %1; border: 1px solid gray").arg(colour.name()));
}

const TNamedCaption LevelsCaptions[] = {
    {"", {"ระดับแสง", "Levels"}},
    {"Label1", {"ระดับแสงขาเข้า", "Input Levels"}},
    {"Label2", {"ระดับแสงขาออก", "Output Levels"}},
    {"Label7", {"จุดดำขาเข้า", "Low Input"}},
    {"Label3", {"แกมมา", "Gamma"}},
    {"Label8", {"จุดขาวขาเข้า", "High Input"}},
    {"Label6", {"จุดดำขาออก", "Low Output"}},
    {"Label9", {"จุดขาวขาออก", "High Output"}},
    {"Label4", {"เลือกจุดดำ", "Pick Black"}},
    {"btnPickBlack", {"เลือกจุดดำ", "Pick Black"}, TCaptionTarget::Hint},
    {"Label5", {"เลือกจุดขาว", "Pick White"}},
    {"btnPickWhite", {"เลือกจุดขาว", "Pick White"}, TCaptionTarget::Hint},
    {"btnAutolevel", {"ระดับแสงอัตโนมัติ", "Auto Levels"}},
    {"btnOK", Captions::Ok},
    {"btnCancel", Captions::Cancel},
    {"btnReset", Captions::Reset},
};
constexpr TCaptionPair ChooseColourHint = {"%1: คลิกเพื่อเลือกสี", "%1: click to choose a colour"};

} // namespace

TfrmLevels::TfrmLevels(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("frmLevels");
    // The base dialog's layout is taken to be a grid; static_cast does not check it.
    auto* grid = static_cast<QGridLayout*>(layout());
    // The dialog is as large as what it shows, so that the compact layout shrinks it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    FInputCaption = Named(new QLabel(this), "Label1");
    grid->addWidget(FInputCaption, 0, 0, 1, 3);
    FHistogramPicture = Named(new QLabel(this), "Image1");
    FHistogramPicture->setFrameShape(QFrame::Box);
    FHistogramPicture->setAlignment(Qt::AlignCenter);
    // The frame goes round the picture, not over its edge columns.
    const int frame = 2 * FHistogramPicture->frameWidth();
    // One picture column per level 0 to 255, plus the frame's width on both sides.
    FHistogramPicture->setFixedSize(256 + frame, HistogramHeight + frame);
    grid->addWidget(FHistogramPicture, 1, 0, 1, 3, Qt::AlignHCenter);
    FInLow = &AddSliderPair("Label7", "trbInputLow", "edtInputLow", 0, 255, 0, 1, 0, 255);
    FGammaPair = &AddSliderPair("Label3", "trbGamma", "edtGamma", 0, 2 * GammaCentre, GammaCentre, 1, 0.2, 5);
    FInHigh = &AddSliderPair("Label8", "trbInputHigh", "edtInputHigh", 0, 255, 255, 1, 0, 255);

    FOutputPanel = Named(new QWidget(this), "Panel2");
    auto* output = new QGridLayout(FOutputPanel);
    output->setContentsMargins(0, 0, 0, 0);
    FOutputCaption = Named(new QLabel(FOutputPanel), "Label2");
    output->addWidget(FOutputCaption, 0, 0, 1, 3);
    FOutLow = &AddSliderPairIn(output, 1, "Label6", "trbOutputLow", "edtOutputLow", 0, 255, 0, 1, 0, 255);
    FOutHigh =
        &AddSliderPairIn(output, 2, "Label9", "trbOutputHigh", "edtOutputHigh", 0, 255, 255, 1, 0, 255);
    grid->addWidget(FOutputPanel, grid->rowCount(), 0, 1, 3);
    for (TSliderPair* pair : {FInLow, FGammaPair, FInHigh, FOutLow, FOutHigh}) {
        pair->Slider->setMinimumWidth(273);
        // Working a slider ends picking, as the operator's attention is back in the dialog.
        connect(pair->Slider, &QSlider::sliderPressed, this, [this] { SetPickingEnabled(false); });
    }
    // The gamma edit shows the slider position's gamma to two decimals, and a typed gamma moves
    // the slider to the nearest position; position 45, for one, shows 3.03.
    FGammaPair->ToValue = [](int Position) { return TwoDecimals(GammaOfPosition(Position)); };
    FGammaPair->ToPosition = PositionOfGamma;
    FGammaPair->Edit->SetValue(1);

    auto* picking = new QHBoxLayout;
    // Builds one eyedropper toggle with its colour swatch and caption into the picking row; the
    // swatch and label come back through the references, the button as the result.
    const auto pickButton = [&](const char* Name, const char* LabelName, const char* SwatchName,
                                QToolButton*& Swatch, QLabel*& Label) {
        auto* button = Named(new QToolButton(FOutputPanel), Name);
        button->setCheckable(true);
        button->setIcon(ToolIcon("btnEyedrop"));
        Swatch = Named(new QToolButton(FOutputPanel), SwatchName);
        Swatch->setFixedSize(22, 22);
        Label = Named(new QLabel(FOutputPanel), LabelName);
        picking->addWidget(Swatch);
        picking->addWidget(button);
        picking->addWidget(Label);
        picking->addSpacing(8);
        return button;
    };
    FPickBlackButton = pickButton("btnPickBlack", "Label4", "Shape1", FBlackSwatch, FPickBlackLabel);
    FPickWhiteButton = pickButton("btnPickWhite", "Label5", "Shape2", FWhiteSwatch, FPickWhiteLabel);
    picking->addStretch(1);
    FAutoLevelButton = Named(new QPushButton(FOutputPanel), "btnAutolevel");
    FAutoLevelButton->setAutoDefault(false);
    picking->addWidget(FAutoLevelButton);
    output->addLayout(picking, 3, 0, 1, 3);
    QPushButton* reset = AddButtons(TOkRule::StoreFirst, "btnOK", "btnCancel", "btnReset").Reset;

    // Turning one picker on turns the other off with its signals blocked, so that the other's
    // handler does not stop the picking about to run; picking runs while either is checked and a
    // canvas was given, and stops once both are off.
    for (QToolButton* button : {FPickBlackButton, FPickWhiteButton})
        connect(button, &QToolButton::toggled, this, [this, button](bool On) {
            if (On) {
                // One picking button at a time.
                QToolButton* other = button == FPickBlackButton ? FPickWhiteButton : FPickBlackButton;
                const QSignalBlocker quiet(other);
                other->setChecked(false);
            }
            if (FPickBlackButton->isChecked() || FPickWhiteButton->isChecked()) {
                if (FPickCanvas && !IsPicking())
                    StartPicking(FPickCanvas, [this](QPoint Point) { Picked(Point); });
            } else {
                StopPicking();
            }
        });
    connect(FBlackSwatch, &QToolButton::clicked, this, [this] { ChooseSwatchColour(true); });
    connect(FWhiteSwatch, &QToolButton::clicked, this, [this] { ChooseSwatchColour(false); });
    // Ends picking, recomputes the channel points from the saved histograms, shows them and stores
    // the result.
    connect(FAutoLevelButton, &QPushButton::clicked, this, [this] {
        SetPickingEnabled(false);
        AutoLevel();
        DrawHistogram();
        StoreLevels();
    });
    // Ends picking and puts every slider, point and swatch back to its default before storing.
    connect(reset, &QPushButton::clicked, this, [this] {
        SetPickingEnabled(false);
        ResetLevels();
        StoreLevels();
    });
    ShowSwatches();
    DrawHistogram();
    ApplyLanguage(false);
}

void TfrmLevels::ApplyLanguage(bool Compact)
{
    // Compact hides the whole output panel, the picking row and Auto Levels inside it.
    FOutputPanel->setVisible(!Compact);
    ApplyNamedCaptions(*this, LevelsCaptions);
    const QString chooseColour = CaptionText(ChooseColourHint);
    FBlackSwatch->setToolTip(chooseColour.arg(FPickBlackLabel->text()));
    FWhiteSwatch->setToolTip(chooseColour.arg(FPickWhiteLabel->text()));
    // The input and output rows sit in two grids; one label width keeps their sliders lined up.
    int labelWidth = 0;
    for (TSliderPair* pair : {FInLow, FGammaPair, FInHigh, FOutLow, FOutHigh}) {
        // Each label's minimum width is cleared before its hint is read; then all five get the
        // widest hint.
        pair->Label->setMinimumWidth(0);
        labelWidth = std::max(labelWidth, pair->Label->sizeHint().width());
    }
    for (TSliderPair* pair : {FInLow, FGammaPair, FInHigh, FOutLow, FOutHigh})
        pair->Label->setMinimumWidth(labelWidth);
    // Lays out again at once, so that the fixed-size dialog takes its new size.
    layout()->activate();
}

// ---- Values ---------------------------------------------------------------------------------------

double TfrmLevels::GammaOfPosition(int Position)
{
    // Gamma grows with the square of the distance from the centre: position 45 is 210 away, so d
    // is 1 and v is 3.034; position 0 gives about 4.0, and positions right of the centre give the
    // reciprocal, so 465 gives about 0.33 and 510 about 0.25.
    const double d = std::abs(Position - GammaCentre) / 210.0;
    const double v = 2.034 * d * d + 1;
    return Position <= GammaCentre ? v : 1 / v;
}

int TfrmLevels::PositionOfGamma(double Gamma)
{
    // A gamma of 0 or below means nothing; the smallest one the edit offers stands for it.
    const double v = std::isfinite(Gamma) ? std::clamp(Gamma, 0.2, 5.0) : 1.0;
    // Inverts GammaOfPosition: gamma 5 gives about -40 and gamma 0.2 about 550, both outside the
    // slider, which the final clamp brings to 0 and 510.
    const double position = v >= 1 ? GammaCentre - 210 * std::sqrt((v - 1) / 2.034)
                                   : GammaCentre + 210 * std::sqrt((1 / v - 1) / 2.034);
    return std::clamp(Round(position), 0, 2 * GammaCentre);
}

TLevelsParams TfrmLevels::Params() const
{
    // Collects the stored overall levels, the four stored values of each of the three channels in
    // the same order, and the stored gamma; nothing is read from the controls.
    TLevelsParams params;
    params.Overall = {FInputLow, FInputHigh, FOutputLow, FOutputHigh};
    for (size_t c = 0; c < 3; ++c)
        params.Channels[c] = {FChannelLevels[4 * c], FChannelLevels[4 * c + 1], FChannelLevels[4 * c + 2],
                              FChannelLevels[4 * c + 3]};
    params.Gamma = FGamma;
    return params;
}

void TfrmLevels::KeepOrder(TSliderPair* Moved)
{
    // Gamma is never passed here: any pair but the input ones counts as the output range.
    TSliderPair* low = Moved == FInLow || Moved == FInHigh ? FInLow : FOutLow;
    TSliderPair* high = low == FInLow ? FInHigh : FOutHigh;
    const int lowValue = low->Slider->value(), highValue = high->Slider->value();
    if (highValue - lowValue >= MinimumGap)
        return;
    // The point that moved stops short of the other one.
    TSliderPair* stopped = Moved;
    // With the low input at 200, a high input moved to 201 leaves a gap of 1, so the high slider
    // goes back to 202; a low point moved up to 254 under a high of 255 goes back to 253.
    const int value = Moved == low ? highValue - MinimumGap : lowValue + MinimumGap;
    // Blocked so that the correction raises no change signal of its own; the edit then shows the
    // value the slider kept after its own range clamp.
    const QSignalBlocker quiet(stopped->Slider);
    stopped->Slider->setValue(value);
    stopped->Edit->SetValue(stopped->Slider->value());
}

void TfrmLevels::StoreLevels()
{
    // A slider whose value differs from the stored one is the one that moved; the low point is
    // checked first, and only one point per range is corrected.
    if (FInLow->Slider->value() != FInputLow)
        KeepOrder(FInLow);
    else if (FInHigh->Slider->value() != FInputHigh)
        KeepOrder(FInHigh);
    if (FOutLow->Slider->value() != FOutputLow)
        KeepOrder(FOutLow);
    else if (FOutHigh->Slider->value() != FOutputHigh)
        KeepOrder(FOutHigh);
    FInputLow = Byte(FInLow->Slider->value());
    FInputHigh = Byte(FInHigh->Slider->value());
    FOutputLow = Byte(FOutLow->Slider->value());
    FOutputHigh = Byte(FOutHigh->Slider->value());
    // From the slider, not from the edit's text: whatever was typed, the gamma is one the slider shows.
    FGamma = 1 / TwoDecimals(GammaOfPosition(FGammaPair->Slider->value()));
    TParamDialog::Store();
}

void TfrmLevels::ResetLevels()
{
    const std::pair<TSliderPair*, int> defaults[] = {
        {FInLow, 0}, {FInHigh, 255}, {FOutLow, 0}, {FOutHigh, 255}, {FGammaPair, GammaCentre}};
    // Signals are blocked so that setting the sliders stores nothing; the gamma edit goes through
    // ToValue and so shows 1 at the centre.
    for (auto [pair, position] : defaults) {
        const QSignalBlocker quiet(pair->Slider);
        pair->Slider->setValue(position);
        pair->Edit->SetValue(pair->ToValue ? pair->ToValue(position) : position);
    }
    FInputLow = 0;
    FInputHigh = 255;
    FOutputLow = 0;
    FOutputHigh = 255;
    FGamma = 1;
    // The shown histograms go back to the unbinned copy taken at show, and each channel's four
    // values back to 0, 255, 0, 255.
    FHistograms = FSavedHistograms;
    for (size_t c = 0; c < 3; ++c) {
        FChannelLevels[4 * c] = 0;
        FChannelLevels[4 * c + 1] = 255;
        FChannelLevels[4 * c + 2] = 0;
        FChannelLevels[4 * c + 3] = 255;
    }
    FBlackColor = RGBColor(0, 0, 0);
    FWhiteColor = RGBColor(255, 255, 255);
    ShowSwatches();
    DrawHistogram();
}

void TfrmLevels::showEvent(QShowEvent* Event)
{
    // The compact layout lasts one showing; the language may have changed since the last one.
    ApplyLanguage(FCompact);
    FCompact = false;
    // Saved before ResetLevels, which copies the saved histograms back into the shown ones.
    FSavedHistograms = FHistograms;
    SetPickingEnabled(false);
    ResetLevels();
    // Cleared after the reset, so that a showing starts with no change recorded.
    FChanged = false;
    TParamDialog::showEvent(Event);
}

// ---- Histogram ------------------------------------------------------------------------------------

THistogram257 TfrmLevels::Rebin(const THistogram257& Histogram, int Low, int High)
{
    // Stretches levels Low to High over 0 to 255: with Low 50 and High 200, level 100 lands in bin
    // 85; all at or below Low goes into bin 0, all at or above High into bin 255, and bin 256
    // keeps the tallest bin for scaling.
    THistogram257 bins{};
    for (int j = 0; j <= Low; ++j)
        bins[0] += Histogram[size_t(j)];
    for (int j = Low + 1; j < High; ++j)
        bins[size_t(Round((j - Low) * 255.0 / (High - Low)))] += Histogram[size_t(j)];
    // Starting above Low keeps a level from being counted in both end bins when High is not above
    // Low.
    for (int j = std::max(High, Low + 1); j <= 255; ++j)
        bins[255] += Histogram[size_t(j)];
    bins[256] = *std::max_element(bins.begin(), bins.begin() + 256);
    return bins;
}

void TfrmLevels::RebinFromSaved()
{
    for (size_t c = 0; c < 3; ++c)
        FHistograms[c] = Rebin(FSavedHistograms[c], FChannelLevels[4 * c], FChannelLevels[4 * c + 1]);
}

void TfrmLevels::DrawHistogram()
{
    // The three channels' histograms are drawn over each other in black, one column per level.
    QImage picture(256, HistogramHeight, QImage::Format_RGB32);
    picture.fill(QColor(192, 192, 192));
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    const int h = picture.height();
    for (const THistogram257& histogram : FHistograms)
        for (int i = 0; i < 256; ++i) {
            // Dividing by the tallest bin plus one keeps every bar below the full height and an
            // empty histogram from dividing by zero.
            const int bar = Round(h * double(histogram[size_t(i)]) / (double(histogram[256]) + 1));
            // An empty bin leaves its column silver.
            if (bar > 0)
                painter.drawLine(i, h - 1, i, h - bar);
        }
    painter.end();
    FHistogramPicture->setPixmap(QPixmap::fromImage(picture));
}

void TfrmLevels::AutoLevel()
{
    // Starts again from the saved histograms, so that repeated presses give the same points.
    FHistograms = FSavedHistograms;
    // The threshold comes from the first histogram's levels 1 to 254 and serves all three
    // channels: 1,000,000 such counts give t = 500.
    int64_t sum = 0;
    for (int i = 1; i <= 254; ++i)
        sum += FHistograms[0][size_t(i)];
    const int64_t t = Trunc(0.0005 * double(sum));
    for (size_t c = 0; c < 3; ++c) {
        const THistogram257& h = FHistograms[c];
        int j = 1;
        int64_t s = 0;
        // Steps up from level 1 while the next level is sparser than t and the counts passed total
        // under 4t; low is one below where it stopped, high likewise one above the downward scan's
        // stop. With no counts t is 0, both scans stop at once and the points are 0 and 255.
        while (j < 254 && h[size_t(j)] < t && s < 4 * t) {
            ++j;
            s += h[size_t(j)];
        }
        int k = 254;
        s = 0;
        while (k > 1 && h[size_t(k)] < t && s < 4 * t) {
            --k;
            s += h[size_t(k)];
        }
        const int low = j - 1, high = k + 1;
        // Bounds that would cross leave the channel as it is.
        if (high - low < MinimumGap)
            continue;
        FChannelLevels[4 * c] = Byte(low);
        FChannelLevels[4 * c + 1] = Byte(high);
    }
    // Rebins from the saved histograms with the new points; a skipped channel keeps its earlier
    // points.
    RebinFromSaved();
}

// ---- Black and white points -----------------------------------------------------------------------

void TfrmLevels::SetBlackPointFromColor()
{
    // Each channel's black point is that colour component, capped two below the channel's white
    // point: with a white point of 255, a red of 254 gives 253.
    const Byte bytes[3] = {GetRValue(FBlackColor), GetGValue(FBlackColor), GetBValue(FBlackColor)};
    for (size_t c = 0; c < 3; ++c)
        // A black point at or above the white point would turn the channel over: it stops below it.
        FChannelLevels[4 * c] = Byte(std::min<int>(bytes[c], FChannelLevels[4 * c + 1] - MinimumGap));
    RebinFromSaved();
    DrawHistogram();
    StoreLevels();
}

void TfrmLevels::SetWhitePointFromColor()
{
    const Byte bytes[3] = {GetRValue(FWhiteColor), GetGValue(FWhiteColor), GetBValue(FWhiteColor)};
    for (size_t c = 0; c < 3; ++c)
        FChannelLevels[4 * c + 1] = Byte(std::max<int>(bytes[c], FChannelLevels[4 * c] + MinimumGap));
    RebinFromSaved();
    DrawHistogram();
    StoreLevels();
}

void TfrmLevels::ShowSwatches()
{
    ShowSwatch(FBlackSwatch, FBlackColor);
    ShowSwatch(FWhiteSwatch, FWhiteColor);
}

void TfrmLevels::SetPickingEnabled(bool On)
{
    // Only turning picking off does anything; picking starts through the toggle handler.
    if (On)
        return;
    for (QToolButton* button : {FPickBlackButton, FPickWhiteButton}) {
        // Blocked so that unchecking does not run the toggle handler; picking is stopped once,
        // below.
        const QSignalBlocker quiet(button);
        button->setChecked(false);
    }
    StopPicking();
}

void TfrmLevels::Picked(QPoint CanvasPoint)
{
    TColor colour = 0;
    // No colour reader, or a point it could not read, leaves the points as they were.
    if (!FPickColor || !FPickColor(CanvasPoint, colour))
        return;
    // The checked button decides which point takes the colour; with neither checked nothing
    // changes.
    if (FPickBlackButton->isChecked()) {
        FBlackColor = colour;
        ShowSwatches();
        SetBlackPointFromColor();
    } else if (FPickWhiteButton->isChecked()) {
        FWhiteColor = colour;
        ShowSwatches();
        SetWhitePointFromColor();
    }
}

void TfrmLevels::ChooseSwatchColour(bool Black)
{
    TColor& field = Black ? FBlackColor : FWhiteColor;
    const QColor chosen = AskColor(this, QColor(GetRValue(field), GetGValue(field), GetBValue(field)));
    // An invalid colour from the chooser leaves the swatch and the point as they were.
    if (!chosen.isValid())
        return;
    field = RGBColor(Byte(chosen.red()), Byte(chosen.green()), Byte(chosen.blue()));
    ShowSwatches();
    if (Black)
        SetBlackPointFromColor();
    else
        SetWhitePointFromColor();
}
