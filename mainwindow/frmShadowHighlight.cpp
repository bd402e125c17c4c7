// The shadow/highlight dialog.
#include "mainwindow/frmShadowHighlight.h"

#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

#include <cmath>

namespace
{

const TNamedCaption ShadowHighlightCaptions[] = {
    {"", {"เงาและส่วนสว่าง", "Shadow/Highlight"}},
    {"GroupBox1", {"เงา", "Shadow"}},
    {"GroupBox2", {"ส่วนสว่าง", "Highlight"}},
    {"RadioAdjust", {"ประเภทภาพ", "Image Types"}},
    {"GroupBox3", {"ปรับความสดของสี", "Saturation Adjustment"}},
    {"Label4", {"ปริมาณ", "Amount"}},
    {"Label6", {"ปริมาณ", "Amount"}},
    {"Label2", {"รายละเอียด", "Detail"}},
    {"Label11", {"รายละเอียด", "Detail"}},
    {"Label13", {"ตัดส่วนดำ", "Black Clip"}},
    {"Label14", {"ตัดส่วนขาว", "White Clip"}},
    {"rbPortrait", {"ภาพบุคคล", "Portrait"}},
    {"rbGeneral", {"ภาพทั่วไป", "General"}},
    {"RzBitBtn1", Captions::Ok},
    {"RzBitBtn2", Captions::Cancel},
    {"CBPreview", Captions::Preview},
};

} // namespace

// Positions 0 .. 200 map linearly to details 0 .. 100; above that the mapping is quadratic.
// Position 350 gives t = 0.5 and detail 400 * 0.25 + 100 = 200; position 500 gives 500.
int TfrmShadowHighlights::DetailOfPosition(int Position)
{
    if (Position > 200) {
        const double t = (Position - 200) / 300.0;
        return Trunc(400 * t * t) + 100;
    }
    return Round(Position / 2.0);
}

// Fractions are cut off first. Detail 120 gives Trunc(300 * sqrt(0.05)) + 200 = 267, and
// DetailOfPosition(267) gives 119.
int TfrmShadowHighlights::PositionOfDetail(double Detail)
{
    const int a = Trunc(Detail);
    if (a > 100)
        return Trunc(300 * std::sqrt((a - 100) / 400.0)) + 200;
    return 2 * a;
}

TfrmShadowHighlights::TfrmShadowHighlights(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("frmShadowHighlights");
    setMinimumWidth(420);
    // The creation order fixes the Pairs() indices used by the accessors: shadow amount, shadow
    // detail, black clip, highlight amount, highlight detail, white clip, saturation.
    TSliderPair& shadowAmount = AddSliderPair("Label4", "trbAmount", "edtAmount", 0, 100, 50, 1, 0, 100);
    TSliderPair& shadowDetail = AddSliderPair("Label2", "trbRadius", "edtRadius", 0, 500, 120, 1, 0, 500);
    TSliderPair& blackClip = AddSliderPair("Label13", "trbGraphSd", "edtGraphSd", 0, 100, 0, 1, 0, 100);
    TSliderPair& highlightAmount =
        AddSliderPair("Label6", "trbAmountHL", "edtAmountHL", 0, 100, 0, 1, 0, 100);
    TSliderPair& highlightDetail =
        AddSliderPair("Label11", "trbRadiusHL", "edtRadiusHL", 0, 500, 120, 1, 0, 500);
    TSliderPair& whiteClip = AddSliderPair("Label14", "trbGraphHl", "edtGraphHl", 0, 100, 0, 1, 0, 100);
    TSliderPair& saturation =
        AddSliderPair("Label15", "trbColorCorrect", "edtColorCorrect", -100, 100, 0, 1, -100, 100);
    // The default position is set after the mappings are installed, so detail 120 becomes position
    // 267.
    for (TSliderPair* detail : {&shadowDetail, &highlightDetail}) {
        detail->ToValue = DetailOfPosition;
        detail->ToPosition = PositionOfDetail;
        SetPairPosition(*detail, 120);
    }

    FShadowGroup = AddGroup(*this, "GroupBox1");
    for (TSliderPair* pair : {&shadowAmount, &shadowDetail, &blackClip})
        MovePairInto(*this, *pair, FShadowGroup);
    FHighlightGroup = AddGroup(*this, "GroupBox2");
    for (TSliderPair* pair : {&highlightAmount, &highlightDetail, &whiteClip})
        MovePairInto(*this, *pair, FHighlightGroup);
    AddPercentLabel(shadowAmount, "Label5");
    AddPercentLabel(blackClip, "Label16");
    AddPercentLabel(highlightAmount, "Label7");
    AddPercentLabel(whiteClip, "Label17");

    FTypeGroup = AddGroup(*this, "RadioAdjust");
    rbPortrait = new QRadioButton(FTypeGroup);
    rbPortrait->setObjectName("rbPortrait");
    rbGeneral = new QRadioButton(FTypeGroup);
    rbGeneral->setObjectName("rbGeneral");
    rbPortrait->setChecked(true);
    auto* types = static_cast<QGridLayout*>(FTypeGroup->layout());
    types->addWidget(rbPortrait, 0, 0);
    types->addWidget(rbGeneral, 0, 1);
    auto* typeButtons = new QButtonGroup(FTypeGroup);
    typeButtons->addButton(rbPortrait, 0);
    typeButtons->addButton(rbGeneral, 1);
    // The image type changes the anchors and the clip stages, and Store is called at once because
    // no slider signal follows.
    connect(typeButtons, &QButtonGroup::idClicked, this, [this] {
        Flag({0, 2});
        StoreShadowHighlight();
    });

    FSaturationGroup = AddGroup(*this, "GroupBox3");
    MovePairInto(*this, saturation, FSaturationGroup);
    saturation.Label->hide();

    // What each control makes stale; a highlight amount alone only reblends.
    connect(shadowDetail.Slider, &QSlider::valueChanged, this, [this] { Flag({0, 1}); });
    connect(shadowAmount.Slider, &QSlider::valueChanged, this, [this] { Flag({0}); });
    connect(blackClip.Slider, &QSlider::valueChanged, this, [this] { Flag({0, 2}); });
    connect(highlightDetail.Slider, &QSlider::valueChanged, this, [this] { Flag({3}); });
    connect(whiteClip.Slider, &QSlider::valueChanged, this, [this] { Flag({4}); });
    connect(saturation.Slider, &QSlider::valueChanged, this, [this] { Flag({0, 1}); });
    // A committed edit that leaves its slider where it was still stands for a change of its value.
    connect(blackClip.Edit, &QLineEdit::editingFinished, this, [this] { Flag({0, 2}); });
    connect(whiteClip.Edit, &QLineEdit::editingFinished, this, [this] { Flag({4}); });
    connect(saturation.Edit, &QLineEdit::editingFinished, this, [this] { Flag({1}); });

    CBPreview = AddPreviewBox(*this);
    AddButtons(TOkRule::AcceptOnly, "RzBitBtn1", "RzBitBtn2");
    ApplyLanguage();
}

void TfrmShadowHighlights::ApplyLanguage()
{
    ApplyNamedCaptions(*this, ShadowHighlightCaptions);
}

void TfrmShadowHighlights::Flag(std::initializer_list<int> Flags)
{
    // Entries are only ever set here; PreviewShown clears them once a preview has used them.
    for (int flag : Flags)
        FRecompute[size_t(flag)] = true;
}

bool TfrmShadowHighlights::PreviewOn() const
{
    return CBPreview->isChecked();
}

void TfrmShadowHighlights::StoreShadowHighlight()
{
    const bool portrait = rbPortrait->isChecked();
    // The tonal widths are fixed; only radii, amounts, clip points and anchors come from the
    // controls.
    FShadowTonalWidth = 0.2;
    FHighlightTonalWidth = 1.11;
    FShadowRadius = Trunc(ShadowDetail().Edit->Value());
    FHighlightRadius = Trunc(HighlightDetail().Edit->Value());
    FShadowAmount = ShadowAmount().Edit->IntValue() / 100.0;
    FHighlightAmount = HighlightAmount().Edit->IntValue() / 100.0;
    FColorCorrection = Saturation().Edit->IntValue();
    // Black clip 0 .. 100 % becomes a shadow point of 0 .. 60: 50 % gives 30.
    FShadowPoint = Round(BlackClip().Edit->IntValue() * 60 / 100.0);
    // The anchors depend on the type: portrait uses 200 and 55, general uses 150 and 105.
    FShadowAnchor = portrait ? 200 : 150;
    FHighlightAnchor = portrait ? 55 : 105;
    // White clip counts down from 255: 50 % gives 225.
    FHighlightPoint = 255 - Round(WhiteClip().Edit->IntValue() * 60 / 100.0);
    // Both middle values of each curve sit halfway between its ends. Point 30 and anchor 200 give
    // 115; anchor 55 and point 225 give 140.
    const int32_t shadowMid = Round((FShadowPoint + FShadowAnchor) / 2.0);
    const int32_t highlightMid = Round((FHighlightAnchor + FHighlightPoint) / 2.0);
    FShadowMid = {shadowMid, shadowMid};
    FHighlightMid = {highlightMid, highlightMid};
    TParamDialog::Store();
}

void TfrmShadowHighlights::PreviewShown()
{
    // A stage whose amount is 0 was not computed, so what made it stale still stands.
    FRecompute[0] = false;
    if (FShadowAmount != 0)
        FRecompute[1] = FRecompute[2] = false;
    if (FHighlightAmount != 0)
        FRecompute[3] = FRecompute[4] = false;
}

TShadowHighlightParams TfrmShadowHighlights::Params() const
{
    TShadowHighlightParams params;
    params.ColorCorrection = FColorCorrection;
    params.Shadow = {FShadowAmount,
                     FShadowTonalWidth,
                     double(FShadowRadius),
                     {FShadowPoint, FShadowMid[0], FShadowMid[1], FShadowAnchor}};
    // The highlight point is already counted down from 255; it is the range's top as it stands.
    params.Highlight = {FHighlightAmount,
                        FHighlightTonalWidth,
                        double(FHighlightRadius),
                        {FHighlightAnchor, FHighlightMid[0], FHighlightMid[1], FHighlightPoint}};
    return params;
}

void TfrmShadowHighlights::showEvent(QShowEvent* Event)
{
    // The language may have changed since the window was made.
    ApplyLanguage();
    // Every opening starts from the defaults; the image type stays as it was chosen.
    SetPairPosition(ShadowAmount(), 50);
    SetPairPosition(ShadowDetail(), 120);
    SetPairPosition(BlackClip(), 0);
    SetPairPosition(HighlightAmount(), 0);
    SetPairPosition(HighlightDetail(), 120);
    SetPairPosition(WhiteClip(), 0);
    SetPairPosition(Saturation(), 0);
    // Every stage is stale at opening, so the first preview computes all of them.
    FRecompute = {true, true, true, true, true};
    StoreShadowHighlight();
    TParamDialog::showEvent(Event);
}
