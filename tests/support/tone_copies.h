// One-toned and cast copies of colour portraits, made as a print is toned or ages: a plain desaturate,
// for sepia a brown tint over it, and the casts of a faded print or a wrong white balance. The face tests
// judge the selection on them.
#pragma once

#include <QImage>

#include <algorithm>
#include <cmath>
#include <random>

namespace testsupport
{

// How a colour photograph is made one-toned or cast: left as it is, desaturated, or desaturated and
// tinted brown as a sepia print is; as an aged colour print, faded halfway to grey with each channel's
// gain and a veil off grey (blue-violet, green or orange); or with each channel's gain alone, as under
// the wrong white balance (blue).
enum class TTone { Colour, Grey, Sepia, BlueVioletCast, GreenCast, OrangeCast, BlueWhiteBalance };

inline const char* ToneName(TTone Tone)
{
    switch (Tone) {
    case TTone::Grey:
        return "Grey";
    case TTone::Sepia:
        return "Sepia";
    case TTone::BlueVioletCast:
        return "BlueVioletCast";
    case TTone::GreenCast:
        return "GreenCast";
    case TTone::OrangeCast:
        return "OrangeCast";
    case TTone::BlueWhiteBalance:
        return "BlueWhiteBalance";
    case TTone::Colour:
        break;
    }
    return "Colour";
}

// Tones an RGB32 picture in place.
inline void Retone(QImage& Image, TTone Tone)
{
    if (Tone == TTone::Colour)
        return;
    struct TCast {
        double R, G, B, BlueVeil, Kept;
    };
    const TCast cast = Tone == TTone::BlueVioletCast ? TCast{0.8, 0.75, 1.3, 10, 0.5}
                       : Tone == TTone::GreenCast    ? TCast{0.75, 1.15, 0.8, 0, 0.5}
                       : Tone == TTone::OrangeCast   ? TCast{1.2, 0.9, 0.55, 0, 0.5}
                                                     : TCast{0.75, 0.85, 1.3, 0, 1};
    for (int y = 0; y < Image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(Image.scanLine(y));
        for (int x = 0; x < Image.width(); ++x) {
            const double l = 0.299 * qRed(row[x]) + 0.587 * qGreen(row[x]) + 0.114 * qBlue(row[x]);
            const auto level = [](double V) { return std::min(255, int(std::lround(V))); };
            const auto tinted = [&](int V, double Gain) {
                return level((cast.Kept * V + (1 - cast.Kept) * l) * Gain);
            };
            if (Tone == TTone::Grey)
                row[x] = qRgb(level(l), level(l), level(l));
            else if (Tone == TTone::Sepia)
                row[x] = qRgb(level(l * 1.12), level(l * 0.98), level(l * 0.78));
            else
                row[x] = qRgb(tinted(qRed(row[x]), cast.R), tinted(qGreen(row[x]), cast.G),
                              std::min(255, tinted(qBlue(row[x]), cast.B) + int(cast.BlueVeil)));
        }
    }
}

// Adds an old print's grain to an RGB32 picture in place: Gaussian, of Sigma levels, the same value on the
// three channels of a pixel, seeded so that a test sees the same grain every time.
inline void AddPrintGrain(QImage& Image, double Sigma)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> grain(0, Sigma);
    for (int y = 0; y < Image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(Image.scanLine(y));
        for (int x = 0; x < Image.width(); ++x) {
            const double d = grain(rng);
            const auto level = [&](int V) { return std::clamp(int(std::lround(V + d)), 0, 255); };
            row[x] = qRgb(level(qRed(row[x])), level(qGreen(row[x])), level(qBlue(row[x])));
        }
    }
}

} // namespace testsupport
