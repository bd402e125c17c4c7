// The background levels and blur radius dialogs of the background-change editor.
#include "editors/frmExtractDialogs.h"

#include "image/common.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <QSlider>
#include <climits>

#include <cmath>

namespace
{

// The cast relies on the layout TParamDialog installs being a QGridLayout; both dialogs place
// their widgets by row and column in it.
QGridLayout* Grid(QDialog& Dialog)
{
    return static_cast<QGridLayout*>(Dialog.layout());
}

QString TwoDecimals(double Value)
{
    return QString::number(Value, 'f', 2);
}

// The gamma slider's reach: position 0 shows the largest gamma, 510 its inverse.
const double LargestGamma = Tfrmbglevels::GammaOfPosition(0);

// Entries are matched to child widgets by object name, so each name here must equal the one given
// with Named in the constructor; renaming only one side leaves that widget without its caption.
const TNamedCaption BackgroundLevelsCaptions[] = {
    {"", {"ระดับสี", "Levels"}},
    {"rbtnBackground", {"ฉากหลัง", "Background"}},
    {"rbtnportrait", {"ตัวคน", "Portrait"}},
    {"lblInputLevels", {"ระดับสีขาเข้า", "Input Levels"}},
    {"lblInputLow", {"ขาเข้าต่ำ", "Low Input"}},
    {"lblInputHigh", {"ขาเข้าสูง", "High Input"}},
    {"lblGamma", {"แกมมา", "Gamma"}},
    {"btnOK", Captions::Ok},
    {"btnCancel", Captions::Cancel},
    {"btnReset", Captions::Reset},
};

const TNamedCaption GaussianBlurCaptions[] = {
    {"", {"เบลอแบบเกาส์เซียน", "Gaussian Blur"}},
    {"Label2", {"รัศมี", "Radius"}},
    {"btnOK", Captions::Ok},
    {"btnCancel", Captions::Cancel},
};

} // namespace

// ---- Levels ------------------------------------------------------------------------------------------

Tfrmbglevels::Tfrmbglevels(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("frmbglevels");
    QGridLayout* grid = Grid(*this);
    rbtnBackground = Named(new QRadioButton(this), "rbtnBackground");
    rbtnportrait = Named(new QRadioButton(this), "rbtnportrait");
    rbtnBackground->setChecked(true);
    grid->addWidget(rbtnBackground, 0, 0);
    grid->addWidget(rbtnportrait, 0, 1);
    Image1 = Named(new QLabel(this), "Image1");
    // 256 pixels wide because DrawHistogram draws one column for each level from 0 to 255.
    Image1->setFixedSize(256, 103);
    grid->addWidget(Image1, 1, 0, 1, 3, Qt::AlignHCenter);
    FLabels[0] = Named(new QLabel(this), "lblInputLevels");
    grid->addWidget(FLabels[0], 2, 0, 1, 3);
    // Builds one row of label, slider and edit in grid columns 0, 1 and 2, and hands the new
    // slider and edit back through S and E so the members are set before the connections below use
    // them.
    const auto row = [&](int Row, int Label, const char* LabelName, const char* Slider, const char* Edit,
                         int Max, int Position, QSlider*& S, TNumEdit*& E) {
        FLabels[Label] = Named(new QLabel(this), LabelName);
        S = MakeSlider(this, Slider, 0, Max, Position);
        JumpOnClick(S);
        E = Named(new TNumEdit(this), Edit);
        E->setMaximumWidth(64);
        grid->addWidget(FLabels[Label], Row, 0);
        grid->addWidget(S, Row, 1);
        grid->addWidget(E, Row, 2);
    };
    row(3, 1, "lblInputLow", "trbInputLow", "edtInputLow", 255, 0, trbInputLow, edtInputLow);
    row(4, 2, "lblInputHigh", "trbInputHigh", "edtInputHigh", 255, 255, trbInputHigh, edtInputHigh);
    row(5, 3, "lblGamma", "trbGamma", "edtGamma", 510, 255, trbGamma, edtGamma);
    edtInputLow->SetValue(0);
    edtInputHigh->SetValue(255);
    edtGamma->setText(TwoDecimals(1));
    FReset = AddButtons(TOkRule::StoreFirst, "btnOK", "btnCancel", "btnReset").Reset;

    // Fewer than two levels between black and white are refused; the guard compares with the stored
    // points, which change only when the levels are stored.
    connect(trbInputLow, &QSlider::valueChanged, this, [this](int Position) {
        // Example: with the stored high at 200, positions up to 198 are taken and 199 snaps back
        // to FLowPosition; the blocker keeps that setValue from re-entering this handler.
        if (Position > StoredHigh() - 2) {
            const QSignalBlocker block(trbInputLow);
            trbInputLow->setValue(FLowPosition);
            return;
        }
        FLowPosition = Position;
        edtInputLow->SetValue(Position);
    });
    connect(trbInputHigh, &QSlider::valueChanged, this, [this](int Position) {
        // This mirrors the low guard: with the stored low at 50, the high position may not go
        // below 52.
        if (Position < StoredLow() + 2) {
            const QSignalBlocker block(trbInputHigh);
            trbInputHigh->setValue(FHighPosition);
            return;
        }
        FHighPosition = Position;
        edtInputHigh->SetValue(Position);
    });
    // Moving the slider only updates the shown gamma; nothing is stored until the slider is
    // released or an edit finishes.
    connect(trbGamma, &QSlider::valueChanged, this, [this](int Position) {
        FShownGamma = GammaOfPosition(Position);
        edtGamma->setText(TwoDecimals(FShownGamma));
    });
    // Levels are stored once per drag, on release, not at every valueChanged.
    for (QSlider* slider : {trbInputLow, trbInputHigh, trbGamma})
        connect(slider, &QSlider::sliderReleased, this, [this] { StoreLevels(); });
    connect(edtInputLow, &TNumEdit::editingFinished, this, [this] { edtInputLowExit(); });
    connect(edtInputHigh, &TNumEdit::editingFinished, this, [this] { edtInputHighExit(); });
    connect(edtGamma, &TNumEdit::editingFinished, this, [this] { edtGammaExit(); });
    connect(rbtnBackground, &QRadioButton::clicked, this, [this] { rbtnClick(); });
    connect(rbtnportrait, &QRadioButton::clicked, this, [this] { rbtnClick(); });
    // ResetLevels changes only the widgets and fields; StoreLevels then writes the current
    // target's levels and calls Store.
    connect(FReset, &QPushButton::clicked, this, [this] {
        ResetLevels();
        StoreLevels();
    });
    ApplyLanguage();
}

double Tfrmbglevels::GammaOfPosition(int Position)
{
    // t is the distance from the centre in units of 210 positions. Gamma is 1 + 2.034·t² on the
    // left and its inverse on the right. Example: position 0 gives t ≈ 1.214, t² ≈ 1.474 and gamma
    // ≈ 4.00; position 510 gives ≈ 0.25; position 255 gives exactly 1.
    const double t = std::abs(Position - 255) / 210.0;
    const double g = 2.034 * t * t + 1;
    return Position <= 255 ? g : 1 / g;
}

int Tfrmbglevels::PositionOfGamma(double Gamma)
{
    // Zero or less has no position; beyond the slider's ends the ends are taken.
    const double v =
        std::isfinite(Gamma) && Gamma > 0 ? std::clamp(Gamma, 1 / LargestGamma, LargestGamma) : 1.0;
    // This inverts GammaOfPosition on the matching side of 1. Example: gamma 2 gives sqrt(1/2.034)
    // ≈ 0.701, and 210 × 0.701 ≈ 147, so position 108; gamma 0.5 gives 255 + 147 = 402.
    const int position = v >= 1 ? Round(255 - 210 * std::sqrt((v - 1) / 2.034))
                                : Round(255 + 210 * std::sqrt((1 / v - 1) / 2.034));
    return std::clamp(position, 0, 510);
}

bool Tfrmbglevels::Background() const
{
    return rbtnBackground->isChecked();
}

// These return references, so the slider guards read, and StoreLevels writes, the values of
// whichever target's radio button is checked at that moment.
Byte& Tfrmbglevels::StoredLow()
{
    return Background() ? FBgInputLow : FPersonInputLow;
}

Byte& Tfrmbglevels::StoredHigh()
{
    return Background() ? FBgInputHigh : FPersonInputHigh;
}

double& Tfrmbglevels::StoredGamma()
{
    return Background() ? FBgGamma : FPersonGamma;
}

void Tfrmbglevels::ApplyLanguage()
{
    ApplyNamedCaptions(*this, BackgroundLevelsCaptions);
}

void Tfrmbglevels::StoreLevels()
{
    StoredLow() = Byte(trbInputLow->value());
    StoredHigh() = Byte(trbInputHigh->value());
    // The gamma as the slider or the edit gave it, not as the edit rounds it for showing.
    StoredGamma() = 1 / FShownGamma;
    // Output levels have no controls; each store sets the current target's output levels to the
    // full 0..255 range.
    if (Background()) {
        FBgOutputLow = 0;
        FBgOutputHigh = 255;
    } else {
        FPersonOutputLow = 0;
        FPersonOutputHigh = 255;
    }
    // This calls the base Store by name, because this class's Store override leads back here.
    TParamDialog::Store();
}

void Tfrmbglevels::ResetLevels()
{
    {
        // The guards compare against the stored points that this block changes, so they stay
        // blocked while the sliders move to their reset positions.
        const QSignalBlocker a(trbInputLow), b(trbInputHigh);
        FBgInputLow = FPersonInputLow = 0;
        FBgInputHigh = FPersonInputHigh = 255;
        trbInputLow->setValue(0);
        trbInputHigh->setValue(255);
        FLowPosition = 0;
        FHighPosition = 255;
        edtInputLow->SetValue(0);
        edtInputHigh->SetValue(255);
    }
    FBgOutputLow = FPersonOutputLow = 0;
    FBgOutputHigh = FPersonOutputHigh = 255;
    // The gamma slider is not blocked, so its handler also sets FShownGamma. The two lines after
    // it cover a slider that was already at 255 and emitted nothing.
    trbGamma->setValue(255);
    FShownGamma = GammaOfPosition(trbGamma->value());
    edtGamma->setText(TwoDecimals(FShownGamma));
    DrawHistogram();
}

void Tfrmbglevels::edtInputLowExit()
{
    // Text that is not a number becomes INT_MAX, which always fails the guard and restores the
    // stored low.
    const int v = edtInputLow->Number() ? edtInputLow->IntValue() : INT_MAX;
    if (v > StoredHigh() - 2) {
        edtInputLow->SetValue(StoredLow());
        return;
    }
    // The clamp catches negative input; setValue runs the valueChanged handler, which checks the
    // guard again and updates FLowPosition.
    trbInputLow->setValue(std::clamp(v, 0, 255));
    edtInputLow->SetValue(trbInputLow->value());
    StoreLevels();
}

void Tfrmbglevels::edtInputHighExit()
{
    // Non-numeric text becomes INT_MIN, which always fails the guard; values above 255 are clamped
    // to 255 below.
    const int v = edtInputHigh->Number() ? edtInputHigh->IntValue() : INT_MIN;
    if (v < StoredLow() + 2) {
        edtInputHigh->SetValue(StoredHigh());
        return;
    }
    trbInputHigh->setValue(std::clamp(v, 0, 255));
    edtInputHigh->SetValue(trbInputHigh->value());
    StoreLevels();
}

void Tfrmbglevels::edtGammaExit()
{
    // Non-numeric text is replaced by the last shown gamma, and nothing is stored.
    if (!edtGamma->Number()) {
        edtGamma->setText(TwoDecimals(FShownGamma));
        return;
    }
    const double typed = edtGamma->Value();
    // Example with the slider at the centre: typing 1.5 gives position 151. The move there makes
    // the slider handler show GammaOfPosition(151) ≈ 1.499, printed as 1.50.
    const int position = PositionOfGamma(typed);
    // A typed gamma stays as typed while the slider does not move; a move shows the slider's gamma.
    FShownGamma = std::isfinite(typed) && typed > 0 ? std::clamp(typed, 1 / LargestGamma, LargestGamma) : 1.0;
    edtGamma->setText(TwoDecimals(FShownGamma));
    trbGamma->setValue(position);
    StoreLevels();
}

void Tfrmbglevels::rbtnClick()
{
    {
        const QSignalBlocker a(trbInputLow), b(trbInputHigh);
        // This loads the newly checked target's stored levels into the controls; the guards stay
        // blocked because they compare with these same stored values.
        trbInputLow->setValue(StoredLow());
        trbInputHigh->setValue(StoredHigh());
        FLowPosition = StoredLow();
        FHighPosition = StoredHigh();
        edtInputLow->SetValue(StoredLow());
        edtInputHigh->SetValue(StoredHigh());
    }
    // StoredGamma holds the inverse, so it is turned back into the shown gamma. It then goes
    // through edtGammaExit, which moves the slider and runs StoreLevels, resetting this target's
    // output levels and calling Store.
    edtGamma->setText(TwoDecimals(1 / StoredGamma()));
    edtGammaExit();
    DrawHistogram();
}

void Tfrmbglevels::DrawHistogram()
{
    const int h = Image1->height();
    QImage picture(Image1->width(), h, QImage::Format_RGB32);
    picture.fill(QColor(192, 192, 192));
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    // Histograms 0..2 belong to the background and 3..5 to the person; all three channels are
    // drawn over each other in black.
    const size_t first = Background() ? 0 : 3;
    for (size_t c = first; c < first + 3; ++c) {
        const THistogram257Array& histogram = FHistograms[c];
        // Dividing by the largest count plus one keeps an all-zero histogram from dividing by
        // zero. A count of half the largest gives a bar about half of the label's height.
        const double largest = histogram[256] + 1.0;
        for (int i = 0; i < 256; ++i)
            painter.drawLine(i, h - 1, i, h - Round(histogram[size_t(i)] * h / largest) - 1);
    }
    painter.end();
    Image1->setPixmap(QPixmap::fromImage(picture));
}

void Tfrmbglevels::FormShow()
{
    // Each showing resets the sliders and the background's input levels and gamma; this method
    // does not assign the person's input levels or gamma.
    ApplyLanguage();
    DrawHistogram();
    {
        const QSignalBlocker a(trbInputLow), b(trbInputHigh);
        trbInputLow->setValue(0);
        trbInputHigh->setValue(255);
        FLowPosition = 0;
        FHighPosition = 255;
    }
    trbGamma->setValue(255);
    FShownGamma = 1;
    FBgInputLow = 0;
    FBgInputHigh = 255;
    FBgOutputLow = FPersonOutputLow = 0;
    FBgOutputHigh = FPersonOutputHigh = 255;
    FBgGamma = 1.0;
    // setChecked emits no clicked signal, so if the person had been chosen, rbtnClick is called
    // directly to load the background's values into the controls.
    const bool wasBackground = rbtnBackground->isChecked();
    rbtnBackground->setChecked(true);
    if (!wasBackground)
        rbtnClick();
    edtInputLow->SetValue(trbInputLow->value());
    edtInputHigh->SetValue(trbInputHigh->value());
    edtGamma->setText(TwoDecimals(FShownGamma));
    // The store at the end makes the stored values match the controls from the first moment.
    StoreLevels();
}

void Tfrmbglevels::showEvent(QShowEvent* Event)
{
    FormShow();
    TParamDialog::showEvent(Event);
}

// ---- Gaussian radius ---------------------------------------------------------------------------------

TFrmGaussianBlur::TFrmGaussianBlur(QWidget* Parent) : TParamDialog(Parent)
{
    setObjectName("FrmGaussianBlur");
    setMinimumWidth(360);
    QGridLayout* grid = Grid(*this);
    Label2 = Named(new QLabel(this), "Label2");
    // Positions 16..255 span radii from 0.5 to about 127 through RadiusOfPosition.
    trbradius = MakeSlider(this, "trbradius", 16, 255, 16);
    JumpOnClick(trbradius);
    edtradius = Named(new TNumEdit(this), "edtradius");
    edtradius->setMaximumWidth(64);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(trbradius, 0, 1);
    grid->addWidget(edtradius, 0, 2);
    AddButtons(TOkRule::StoreFirst);
    connect(trbradius, &QSlider::valueChanged, this, [this](int Position) {
        FShownRadius = RadiusOfPosition(Position);
        edtradius->setText(QString::number(FShownRadius, 'f', 1));
    });
    connect(trbradius, &QSlider::sliderReleased, this, [this] { StoreRadius(); });
    connect(edtradius, &TNumEdit::editingFinished, this, [this] { edtradiusExit(); });
    ApplyLanguage();
}

double TFrmGaussianBlur::RadiusOfPosition(int Position)
{
    // The mapping is quadratic, so small radii get most of the slider: position 16 gives 50 × 0.1²
    // = 0.5, position 160 gives 50, and position 255 gives about 127.
    const double p = Position / 160.0;
    return 50 * p * p;
}

int TFrmGaussianBlur::PositionOfRadius(double Radius)
{
    // A negative radius has no position: the slider's ends bound what may be typed.
    const double v = std::isfinite(Radius) ? std::clamp(Radius, 0.5, 127.0) : 0.5;
    // This inverts RadiusOfPosition: radius 10 gives 160 × sqrt(0.2) ≈ 71.6, so position 72.
    // Non-finite input falls back to 0.5.
    return std::clamp(Round(160 * std::sqrt(v / 50)), 16, 255);
}

void TFrmGaussianBlur::edtradiusExit()
{
    // Non-numeric text maps to the current position and only restores the shown radius. A typed
    // radius that rounds to the current position does the same, so the typed digits are replaced.
    const int position = edtradius->Number() ? PositionOfRadius(edtradius->Value()) : trbradius->value();
    if (position == trbradius->value()) {
        edtradius->setText(QString::number(FShownRadius, 'f', 1));
        return;
    }
    // The slider's valueChanged handler sets FShownRadius and rewrites the edit.
    trbradius->setValue(position);
}

void TFrmGaussianBlur::StoreRadius()
{
    FRadius = FShownRadius;
    TParamDialog::Store();
}

void TFrmGaussianBlur::ApplyLanguage()
{
    ApplyNamedCaptions(*this, GaussianBlurCaptions);
}

void TFrmGaussianBlur::showEvent(QShowEvent* Event)
{
    ApplyLanguage();
    edtradius->setText("0.5");
    // If the slider already sits at 16, setValue emits nothing, so the shown radius and its text
    // are set explicitly on the next lines.
    trbradius->setValue(16);
    FShownRadius = RadiusOfPosition(16);
    edtradius->setText(QString::number(FShownRadius, 'f', 1));
    StoreRadius();
    TParamDialog::showEvent(Event);
}
