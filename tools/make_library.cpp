// Writes the items the program ships into a library folder: eyebrow and eyelash template sets with
// their marker pixels, a few studio backgrounds and a few jackets, each with its thumbnail.
#include "platform/Exif.h"
#include "platform/PictureFile.h"
#include "platform/TiffContainer.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>

namespace
{

// Side in pixels of every thumbnail square; OnWhiteThumbnail fits the picture inside it keeping
// its aspect, so a 260×90 template becomes about 96×33.
constexpr int ThumbnailSide = 96;
constexpr char BackgroundSoftware[] = "Talvor Vistrel ";

// ---- Templates ------------------------------------------------------------------------------------------

// How one template set looks.
struct TBrowStyle {
    // Seeds the generator that places the hairs, so one style draws the same brow on every run
    // with the same standard library.
    uint32_t Seed;
    QColor Colour;
    double Arch;      // how far the control point lies above the baseline, in pixels
    double Thickness; // band of hairs at the inner end
    // Number of hair strokes drawn along the curve.
    int Hairs;
};

// One lash set's look; LeftLashes gives the lower lid half of Lashes and 0.4 of Length.
struct TLashStyle {
    uint32_t Seed;
    double Length; // of the longest upper lashes
    double Curl;   // how far lashes lean toward the outer corner
    int Lashes;
};

// Point at T on the quadratic curve from E0 to E1 pulled toward C: T=0 gives E0, T=1 gives E1, and
// T=0.5 gives (E0+2C+E1)/4, which is only halfway toward C.
QPointF Bezier(QPointF E0, QPointF C, QPointF E1, double T)
{
    return (1 - T) * (1 - T) * E0 + 2 * (1 - T) * T * C + T * T * E1;
}

// Unit direction of the curve at T from its derivative; if E0, C and E1 coincide the derivative is
// zero and the result falls back to pointing right, so no caller divides by zero.
QPointF Tangent(QPointF E0, QPointF C, QPointF E1, double T)
{
    const QPointF d = 2 * (1 - T) * (C - E0) + 2 * T * (E1 - C);
    const double length = std::hypot(d.x(), d.y());
    return length > 0 ? d / length : QPointF(1, 0);
}

// Premultiplied ARGB filled with alpha 0, so antialiased strokes blend onto nothing.
QImage NewTransparent(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Straight alpha, with the colour of transparent pixels set to Colour so that sampling between a hair
// and its surroundings does not darken its edge, and the three markers set as single opaque pixels.
QImage WithMarkers(const QImage& Drawn, QColor Colour, QPoint Anchor, QPoint End, QPoint Curve)
{
    // Converting to straight ARGB32 un-premultiplies, so half-transparent hair pixels carry their
    // true colour in their channels.
    QImage image = Drawn.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                row[x] = qRgba(Colour.red(), Colour.green(), Colour.blue(), 0);
            // No painted pixel may pass for a marker.
            const QRgb p = row[x];
            // An opaque pixel with two of its channels at zero would read like a marker colour;
            // or-ing 1 into each channel lifts zeros to 1, e.g. (28,0,0) becomes (29,1,1), and
            // moves any channel by at most one step.
            if (qAlpha(p) == 255 && ((qRed(p) == 0 && qBlue(p) == 0) || (qGreen(p) == 0 && qBlue(p) == 0) ||
                                     (qRed(p) == 0 && qGreen(p) == 0)))
                row[x] = qRgba(qRed(p) | 1, qGreen(p) | 1, qBlue(p) | 1, 255);
        }
    }
    // The markers are set after the scan, so they escape it and overwrite whatever hair lay there:
    // green at the anchor, red at the end, blue at the control point.
    image.setPixel(Anchor, qRgba(0, 255, 0, 255));
    image.setPixel(End, qRgba(255, 0, 0, 255));
    image.setPixel(Curve, qRgba(0, 0, 255, 255));
    return image;
}

// A left-hand eyebrow: the outer end on the left, the inner (anchor) end on the right.
QImage LeftEyebrow(const TBrowStyle& Style)
{
    // The baseline sits 24 px above the bottom edge, and both ends sit 22 px inside the sides.
    const int width = 260, height = 90, baseline = 66;
    const QPoint end(22, baseline), anchor(width - 22, baseline);
    // The control point is set 2×Arch above the baseline because the curve rises only half of
    // that: with Arch 6 the control y is 54 and the curve's middle lies at (66+108+66)/4 = 60.
    const QPoint curve{int(width * 0.42), int(baseline - 2 * Style.Arch)};
    QImage image = NewTransparent(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each hair draws its random values in a fixed order, so adding a draw per hair changes every
    // hair after it.
    std::mt19937 random(Style.Seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const QPointF e0 = end, c = curve, e1 = anchor;
    for (int i = 0; i < Style.Hairs; ++i) {
        // pow(u, 0.8) pushes t toward 1, the anchor end, so hairs crowd there: u=0.5 gives
        // t≈0.574.
        const double t = std::pow(unit(random), 0.8);
        const QPointF along = Tangent(e0, c, e1, t);
        // The tangent turned a quarter turn in screen coordinates (y down): along (1,0) gives up
        // (0,−1), pointing above the curve.
        const QPointF up(along.y(), -along.x());
        // The band is thick at the inner end and tapers to a point at the outer one.
        const double band =
            Style.Thickness * (0.25 + 0.75 * std::sin(std::numbers::pi * (0.15 + 0.8 * t) / 1.9));
        // band ranges from about 0.43×Thickness at t=0 to the full Thickness at t=1, where the
        // sine's argument reaches π/2; (u−0.35) spans −0.35 to 0.65, putting most of the band
        // above the curve.
        const QPointF root = Bezier(e0, c, e1, t) + up * (unit(random) - 0.35) * band;
        // Hairs grow toward the outer end and a little upward, flatter toward the tail.
        const double lean = 0.35 + 0.4 * (1 - t);
        // along points from the end toward the anchor, so −along heads for the end; cos and sin
        // weights keep direction a unit vector.
        const QPointF direction = -along * std::cos(lean) + up * std::sin(lean);
        // Lengths run 9 to 19 px; alpha runs 0.45 to 0.9 and pen width 1.1 to 2.1.
        const double length = 9 + 10 * unit(random);
        QColor colour = Style.Colour;
        colour.setAlphaF(float(0.45 + 0.45 * unit(random)));
        painter.setPen(QPen(colour, 1.1 + 1.0 * unit(random), Qt::SolidLine, Qt::RoundCap));
        QPainterPath hair(root);
        const QPointF tip = root + direction * length;
        // The stroke bows 1.5 px toward up at its middle.
        hair.quadTo(root + direction * length * 0.5 + up * 1.5, tip);
        painter.drawPath(hair);
    }
    painter.end();
    // Transparent pixels take the brow colour, and the markers are added.
    return WithMarkers(image, Style.Colour, anchor, end, curve);
}

// A left-hand lash line: the outer corner on the left, the inner (anchor) corner on the right. Upper
// lashes rise above a curve that bends up; lower ones hang below a curve that bends down.
QImage LeftLashes(const TLashStyle& Style, bool Upper)
{
    // Upper lines get 82 px of room above the baseline for lashes that rise; lower lines get 52 px
    // below it for lashes that hang.
    const int width = 260, height = Upper ? 110 : 70, baseline = Upper ? 82 : 18;
    const QPoint end(18, baseline), anchor(width - 18, baseline);
    // By the half-offset rule of Bezier, the upper lid's middle rises 28 px above the baseline and
    // the lower lid's dips 20 px below.
    const QPoint curve{int(width * 0.45), baseline + (Upper ? -56 : 40)};
    // Every lash set shares this colour; TLashStyle carries none.
    const QColor colour(28, 22, 20);
    QImage image = NewTransparent(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF e0 = end, c = curve, e1 = anchor;
    // The lid line itself.
    QPainterPath lid(e0);
    lid.quadTo(c, e1);
    QColor line = colour;
    line.setAlphaF(Upper ? 0.85f : 0.45f);
    painter.setPen(QPen(line, Upper ? 3.0 : 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(lid);
    // The lower lid's generator is offset by 1000 so its sequence differs from the upper lid's of
    // the same set.
    std::mt19937 random(Style.Seed + (Upper ? 0 : 1000));
    std::uniform_real_distribution<double> unit(0, 1);
    // Integer halving: 34 gives 17, an odd count rounds down, and a count of 0 or 1 skips the
    // loop, so the division in t never sees zero.
    const int count = Upper ? Style.Lashes : Style.Lashes / 2;
    for (int i = 0; i < count; ++i) {
        // Lash i falls in its own slot of width 0.92/count starting at 0.04+0.92·i/count, jittered
        // up to 0.8 of a slot, so t stays within 0.04 to 0.96 and lashes never cross slots.
        const double t = 0.04 + 0.92 * (i + unit(random) * 0.8) / count;
        const QPointF along = Tangent(e0, c, e1, t);
        // The normal points above the curve for upper lashes and below it for lower ones.
        const QPointF out = Upper ? QPointF(along.y(), -along.x()) : QPointF(-along.y(), along.x());
        const QPointF root = Bezier(e0, c, e1, t);
        // Longest toward the outer third, leaning outward there.
        const double profile = std::sin(std::numbers::pi * std::clamp(1.15 - t, 0.0, 1.0));
        // profile is sin(π·clamp(1.15−t)): zero for t≤0.15 and 1 at t=0.65, so the length factor
        // runs from 0.45 to 1.0, times a random 0.85 to 1.15.
        const double length = (Upper ? Style.Length : Style.Length * 0.4) * (0.45 + 0.55 * profile) *
                              (0.85 + 0.3 * unit(random));
        // Lean in radians shrinks linearly from Curl at t=0 to nothing at the anchor.
        const double lean = Style.Curl * (1 - t);
        // Tilts the lash from its normal toward −along, the end-marker side.
        const QPointF direction = out * std::cos(lean) - along * std::sin(lean);
        QColor lash = colour;
        lash.setAlphaF(float(Upper ? 0.8 + 0.2 * unit(random) : 0.5 + 0.3 * unit(random)));
        painter.setPen(QPen(lash, Upper ? 1.6 : 1.1, Qt::SolidLine, Qt::RoundCap));
        QPainterPath hair(root);
        // The tip is drawn back by a quarter of the length toward the end, so each lash curls.
        hair.quadTo(root + direction * length * 0.6, root + direction * length - along * length * 0.25);
        painter.drawPath(hair);
    }
    painter.end();
    return WithMarkers(image, colour, anchor, end, curve);
}

// Transparent pixels of templates and jackets show as white in the thumbnail.
QImage OnWhiteThumbnail(const QImage& Image)
{
    QImage thumbnail(ThumbnailSide, ThumbnailSide, QImage::Format_ARGB32);
    thumbnail.fill(Qt::white);
    const QImage scaled =
        Image.scaled(ThumbnailSide, ThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&thumbnail);
    // Centres the scaled picture: a 96×33 thumbnail of a template sits 31 px down.
    painter.drawImage((ThumbnailSide - scaled.width()) / 2, (ThumbnailSide - scaled.height()) / 2, scaled);
    return thumbnail;
}

// The right-hand template is the left one mirrored: its markers move with its pixels, so its end
// marker lies right of its anchor.
void WritePair(const std::string& Folder, const std::string& LeftName, const std::string& RightName,
               const QImage& Left)
{
    // Each file carries its own picture and a thumbnail made from it.
    WriteTiffContainerFile(Folder + LeftName, Left, OnWhiteThumbnail(Left));
    // Mirrors left to right: a pixel at x moves to width−1−x, so the brow anchor at 238 of 260
    // moves to 21.
    const QImage right = Left.mirrored(true, false);
    WriteTiffContainerFile(Folder + RightName, right, OnWhiteThumbnail(right));
}

void WriteTemplates(const std::string& Folder)
{
    // mkpath also creates the missing parent folders.
    QDir().mkpath(QString::fromStdString(Folder));
    struct TLashSet {
        const char* Upper;
        const char* Lower; // nullptr: the set shares another's lower lashes
        TLashStyle Style;
    };
    // Style fields in order: Seed, Length, Curl, Lashes.
    const TLashSet lashes[] = {
        {"EyeU", "EyeL", {11, 26, 0.55, 34}},
        {"n006U", "n006L", {12, 34, 0.75, 46}},
        {"n007U", "n007L", {13, 20, 0.35, 28}},
        {"EyeH", nullptr, {14, 40, 0.9, 54}},
    };
    // Names are built as prefix plus side, e.g. "EyeU" gives EyeULeft.zvt and EyeURight.zvt.
    for (const TLashSet& set : lashes) {
        WritePair(Folder, std::string(set.Upper) + "Left.zvt", std::string(set.Upper) + "Right.zvt",
                  LeftLashes(set.Style, true));
        if (set.Lower) {
            WritePair(Folder, std::string(set.Lower) + "Left.zvt", std::string(set.Lower) + "Right.zvt",
                      LeftLashes(set.Style, false));
        }
    }
    const QColor browColours[] = {QColor(48, 34, 26), QColor(70, 50, 36), QColor(32, 28, 26),
                                  QColor(96, 70, 48), QColor(58, 44, 38)};
    // Colour and hairs cycle with i%5, arch with i%4 and thickness with i%3, so combinations
    // repeat only after 60 and all 13 differ; i=1 gives seed 101, colour 1, arch 8.5, thickness 20
    // and 960 hairs.
    for (int i = 1; i <= 13; ++i) {
        const TBrowStyle style{uint32_t(100 + i), browColours[i % 5], 6.0 + (i % 4) * 2.5,
                               16.0 + (i % 3) * 4.0, 900 + 60 * (i % 5)};
        char left[16], right[16];
        // "%03d" zero-pads, giving m001l.zvt; nine characters plus the terminator fit the 16-byte
        // buffer.
        std::snprintf(left, sizeof left, "m%03dl.zvt", i);
        std::snprintf(right, sizeof right, "m%03dr.zvt", i);
        WritePair(Folder, left, right, LeftEyebrow(style));
    }
    for (int i = 1; i <= 12; ++i) {
        // This set's seeds start at 201 and its colours are shifted by two; i=1 gives colour 3,
        // arch 15, thickness 11.5 and 570 hairs.
        const TBrowStyle style{uint32_t(200 + i), browColours[(i + 2) % 5], 12.0 + (i % 4) * 3.0,
                               9.0 + (i % 3) * 2.5, 520 + 50 * (i % 4)};
        char left[16], right[16];
        std::snprintf(left, sizeof left, "w%03dl.zvt", i);
        std::snprintf(right, sizeof right, "w%03dr.zvt", i);
        WritePair(Folder, left, right, LeftEyebrow(style));
    }
}

// ---- Backgrounds ---------------------------------------------------------------------------------------

void WriteBackground(const std::string& Folder, const std::string& Name, const QImage& Image)
{
    // One block is built and shared by the picture and its thumbnail.
    const std::vector<uint8_t> exif = SavedPictureExifBlock("", BackgroundSoftware, 150);
    // Converting to RGB32 drops alpha before the JPEG is written.
    SaveJpeg(Folder + Name + ".zvj", Image.convertToFormat(QImage::Format_RGB32), 100, {}, 150, exif);
    SaveJpeg(Folder + Name + ".tmb", OnWhiteThumbnail(Image).convertToFormat(QImage::Format_RGB32), 60, {},
             150, exif);
}

QImage Gradient(QColor Top, QColor Bottom, QColor Glow)
{
    // Backgrounds are 1200×1600 portrait.
    QImage image(1200, 1600, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient linear(0, 0, 0, image.height());
    linear.setColorAt(0, Top);
    linear.setColorAt(1, Bottom);
    painter.fillRect(image.rect(), linear);
    // A soft light behind where the sitter's head will be.
    QRadialGradient glow(QPointF(600, 560), 700);
    // Glow is a by-value copy, so this alpha stays local; the outer stop keeps Glow's colour at
    // alpha 0, so the fade does not pass through black.
    Glow.setAlphaF(0.55f);
    glow.setColorAt(0, Glow);
    glow.setColorAt(1, QColor(Glow.red(), Glow.green(), Glow.blue(), 0));
    // Beyond radius 700 the gradient's last stop, fully transparent, applies, leaving the linear
    // fill unchanged.
    painter.fillRect(image.rect(), glow);
    return image;
}

QImage SoftFocus(uint32_t Seed, QColor Base, QColor Light)
{
    // The base darkened at the top, plain at the bottom, with a lighter glow.
    QImage image = Gradient(Base.darker(130), Base, Base.lighter(115));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::mt19937 random(Seed);
    std::uniform_real_distribution<double> unit(0, 1);
    // Seventy blobs of radius 40 to 200 px, placed from a fixed seed so each background is the
    // same on every run.
    for (int i = 0; i < 70; ++i) {
        const QPointF centre(unit(random) * 1200, unit(random) * 1600);
        const double radius = 40 + 160 * unit(random);
        QRadialGradient blob(centre, radius);
        QColor colour = Light;
        colour.setAlphaF(float(0.08 + 0.18 * unit(random)));
        blob.setColorAt(0, colour);
        // The middle stop's alpha is 0.6 of the centre's alpha as a 0–255 integer.
        blob.setColorAt(0.7, QColor(Light.red(), Light.green(), Light.blue(), int(colour.alpha() * 0.6)));
        blob.setColorAt(1, QColor(Light.red(), Light.green(), Light.blue(), 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(blob);
        painter.drawEllipse(centre, radius, radius);
    }
    return image;
}

void WriteBackgrounds(const std::string& Root)
{
    const std::string studio = Root + "Backgrounds/Studio/", soft = Root + "Backgrounds/Soft focus/";
    QDir().mkpath(QString::fromStdString(studio));
    QDir().mkpath(QString::fromStdString(soft));
    // Same size as the gradient backgrounds, in one flat grey.
    QImage plain(1200, 1600, QImage::Format_RGB32);
    plain.fill(QColor(128, 130, 134));
    WriteBackground(studio, "Plain grey", plain);
    WriteBackground(studio, "Blue gradient",
                    Gradient(QColor(120, 150, 190), QColor(30, 50, 90), QColor(190, 210, 235)));
    WriteBackground(studio, "Warm brown",
                    Gradient(QColor(150, 110, 80), QColor(60, 40, 30), QColor(220, 180, 140)));
    WriteBackground(studio, "Light grey",
                    Gradient(QColor(225, 226, 228), QColor(170, 172, 176), QColor(250, 250, 250)));
    WriteBackground(soft, "Garden", SoftFocus(31, QColor(60, 100, 60), QColor(230, 240, 190)));
    WriteBackground(soft, "Evening lights", SoftFocus(32, QColor(40, 36, 70), QColor(255, 210, 150)));
}

// ---- Jackets
// -----------------------------------------------------------------------------------------------

struct TJacketStyle {
    QColor Cloth;
    bool Tie;
    bool OpenCollar;
};

// A jacket seen from the front, shoulders at the top, the neck opening transparent.
QImage Jacket(const TJacketStyle& Style)
{
    // Jackets are 1200×800, drawn about the vertical centre line cx.
    const int width = 1200, height = 800;
    QImage image = NewTransparent(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double cx = width / 2.0;

    // Shirt in the opening.
    QPainterPath shirt;
    shirt.moveTo(cx - 150, 40);
    shirt.lineTo(cx + 150, 40);
    shirt.lineTo(cx + 140, height);
    shirt.lineTo(cx - 140, height);
    shirt.closeSubpath();
    QLinearGradient shirtShade(cx - 150, 0, cx + 150, 0);
    shirtShade.setColorAt(0, QColor(215, 218, 224));
    shirtShade.setColorAt(0.5, QColor(248, 249, 251));
    shirtShade.setColorAt(1, QColor(210, 213, 220));
    painter.fillPath(shirt, shirtShade);
    // The neck hole: nothing of the jacket or shirt above the collar line.
    QPainterPath collar;
    collar.moveTo(cx - 150, 40);
    collar.quadTo(cx, 150, cx + 150, 40);
    collar.lineTo(cx + 150, 0);
    collar.lineTo(cx - 150, 0);
    collar.closeSubpath();
    // Clear mode erases the shape down to alpha 0, cutting away the shirt above the collar line;
    // only what is painted after this stays.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(collar, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Collar points.
    painter.setPen(QPen(QColor(170, 175, 185), 2));
    painter.setBrush(QColor(242, 243, 246));
    // side −1 draws the left half and +1 mirrors it onto the right.
    for (int side : {-1, 1}) {
        QPainterPath point;
        point.moveTo(cx + side * 150, 40);
        point.quadTo(cx + side * 75, 125, cx + side * 8, 160);
        point.lineTo(cx + side * 60, 240);
        point.lineTo(cx + side * 165, 90);
        point.closeSubpath();
        painter.drawPath(point);
    }
    if (Style.Tie) {
        QPainterPath tie;
        tie.moveTo(cx - 22, 160);
        tie.lineTo(cx + 22, 160);
        tie.lineTo(cx + 14, 205);
        tie.lineTo(cx + 42, 640);
        tie.lineTo(cx, 700);
        tie.lineTo(cx - 42, 640);
        tie.lineTo(cx - 14, 205);
        tie.closeSubpath();
        painter.setPen(Qt::NoPen);
        QLinearGradient tieShade(cx - 40, 0, cx + 40, 0);
        tieShade.setColorAt(0, QColor(90, 20, 30));
        tieShade.setColorAt(0.5, QColor(150, 40, 55));
        tieShade.setColorAt(1, QColor(90, 20, 30));
        painter.fillPath(tie, tieShade);
    }
    // The jacket body: shoulders sloping to the sleeves, the front opening in a V.
    const double v = Style.OpenCollar ? 180 : 120;
    // v sets how far the V opening reaches: the body's inner edge passes cx±(v−60) at y 260, i.e.
    // 60 px out, or 120 with an open collar.
    for (int side : {-1, 1}) {
        QPainterPath body;
        body.moveTo(cx + side * 140, 30);
        body.cubicTo(cx + side * 300, 40, cx + side * 470, 70, cx + side * 560, 190);
        body.cubicTo(cx + side * 600, 260, cx + side * 600, 500, cx + side * 600, height);
        body.lineTo(cx + side * 4, height);
        body.lineTo(cx + side * 4, 560);
        body.lineTo(cx + side * (v - 60), 260);
        body.quadTo(cx + side * 175, 120, cx + side * 140, 30);
        body.closeSubpath();
        // Shaded from the outer edge toward the centre line: darkest at the sleeve, lightest
        // toward the front.
        QLinearGradient shade(cx + side * 600, 0, cx, 0);
        shade.setColorAt(0, Style.Cloth.darker(170));
        shade.setColorAt(0.35, Style.Cloth);
        shade.setColorAt(0.8, Style.Cloth.lighter(112));
        shade.setColorAt(1, Style.Cloth.darker(115));
        painter.setPen(QPen(Style.Cloth.darker(200), 2));
        painter.setBrush(shade);
        painter.drawPath(body);
        // The lapel, a shade darker, folded along the opening.
        QPainterPath lapel;
        lapel.moveTo(cx + side * 140, 30);
        lapel.quadTo(cx + side * 175, 120, cx + side * (v - 60), 260);
        lapel.lineTo(cx + side * 4, 560);
        lapel.lineTo(cx + side * (v + 40), 330);
        lapel.lineTo(cx + side * (v + 10), 290);
        lapel.lineTo(cx + side * 230, 170);
        lapel.quadTo(cx + side * 200, 80, cx + side * 175, 34);
        lapel.closeSubpath();
        painter.setPen(QPen(Style.Cloth.darker(220), 2));
        painter.setBrush(Style.Cloth.darker(125));
        painter.drawPath(lapel);
        // A sleeve seam and a pocket line.
        painter.setPen(QPen(Style.Cloth.darker(160), 3));
        QPainterPath seam;
        seam.moveTo(cx + side * 470, 110);
        seam.cubicTo(cx + side * 440, 260, cx + side * 450, 500, cx + side * 470, height);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(seam);
        painter.drawLine(QPointF(cx + side * 250, 430), QPointF(cx + side * 390, 415));
    }
    // Buttons.
    painter.setPen(QPen(QColor(20, 20, 20), 2));
    // Both buttons sit right of the centre line, over the front overlap.
    painter.setBrush(Style.Cloth.darker(250));
    painter.drawEllipse(QPointF(cx + 30, 640), 13, 13);
    painter.drawEllipse(QPointF(cx + 30, 740), 13, 13);
    painter.end();
    // Converted to straight alpha before it is written.
    return image.convertToFormat(QImage::Format_ARGB32);
}

void WriteJackets(const std::string& Root)
{
    const std::string suits = Root + "Jackets/Suits/";
    QDir().mkpath(QString::fromStdString(suits));
    // Each name becomes a file in Jackets/Suits with its style.
    const std::pair<const char*, TJacketStyle> jackets[] = {
        {"Charcoal suit", {QColor(58, 60, 66), true, false}},
        {"Navy blazer", {QColor(34, 44, 82), false, true}},
        {"Grey blazer", {QColor(120, 122, 126), true, true}},
        {"Black suit", {QColor(26, 26, 30), true, false}},
    };
    for (const auto& [name, style] : jackets) {
        const QImage jacket = Jacket(style);
        WriteTiffContainerFile(suits + name + ".zvt", jacket, OnWhiteThumbnail(jacket),
                               SetTiffContainerResolution(150u << 16, 2, 150u << 16, 2));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the library folder, is required; anything else exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <library folder>\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    // Appends a separator so the folder names below can be concatenated.
    if (root.back() != '/')
        root += '/';
    // Any std::exception stops the remaining steps, is printed, and exits with 1; files already
    // written stay.
    try {
        WriteTemplates(root + "eyebrows/");
        WriteBackgrounds(root);
        WriteJackets(root);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
