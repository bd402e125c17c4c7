// Writes the skin-grain texture pattern: a tileable grey TIFF whose levels wander a little around 128,
// so that mixing four times its difference from 128 into skin adds a fine, even grain.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

// Every buffer here is a Side×Side grid stored row by row at index y*Side+x, and WrapBlur relies
// on its input having exactly that size.
constexpr int Side = 256;

// A circular blur keeps the pattern seamless when it is tiled.
std::vector<double> WrapBlur(const std::vector<double>& In, double Sigma)
{
    // Taps reach three sigmas each way: sigma 0.8 gives radius 3 (7 taps) and sigma 3.0 gives
    // radius 9 (19 taps); the wrap below needs the radius to stay at most Side.
    const int radius = int(std::ceil(Sigma * 3));
    std::vector<double> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[size_t(i + radius)] = std::exp(-0.5 * i * i / (Sigma * Sigma));
    // Normalising the kernel to sum 1 keeps the blur from shifting the field's overall level.
    for (double& k : kernel)
        k /= sum;
    std::vector<double> rows(In.size()), out(In.size());
    // The blur is separable: rows are blurred first into rows, then columns are blurred from rows,
    // and adding Side before the modulo makes negative offsets wrap to the far edge.
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
                v += kernel[size_t(i + radius)] * In[size_t(y * Side + (x + i + Side) % Side)];
            rows[size_t(y * Side + x)] = v;
        }
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
                v += kernel[size_t(i + radius)] * rows[size_t(((y + i + Side) % Side) * Side + x)];
            out[size_t(y * Side + x)] = v;
        }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_texture OUTPUT.ptx\n");
        return 2;
    }
    // A fixed seed makes every run write the same pattern.
    std::mt19937 rng(20261212);
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> fine(size_t(Side) * Side), coarse(size_t(Side) * Side);
    // Draws alternate between the two fields, so reordering them changes both patterns.
    for (size_t i = 0; i < fine.size(); ++i) {
        fine[i] = noise(rng);
        coarse[i] = noise(rng);
    }
    // Pores are a pixel or two across; a weaker, broader component keeps the grain from looking printed.
    fine = WrapBlur(fine, 0.8);
    coarse = WrapBlur(coarse, 3.0);
    std::vector<double> grain(fine.size());
    double mean = 0, var = 0;
    for (size_t i = 0; i < grain.size(); ++i)
        mean += grain[i] = fine[i] + 0.6 * coarse[i];
    mean /= double(grain.size());
    for (double g : grain)
        var += (g - mean) * (g - mean);
    // The scale brings the standard deviation to 5 levels, so about 95% of pixels land between 118
    // and 138 and the clamp rarely bites.
    const double scale = 5.0 / std::sqrt(var / double(grain.size()));

    TIFF* tif = TIFFOpen(argv[1], "w");
    if (!tif) {
        std::fprintf(stderr, "make_texture: cannot create %s\n", argv[1]);
        return 1;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, Side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, Side);
    // Grey is stored as three equal 8-bit RGB samples per pixel.
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
    // The whole image goes into a single strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, Side);
    std::vector<uint8_t> row(size_t(Side) * 3);
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            const long v = std::lround(128 + (grain[size_t(y * Side + x)] - mean) * scale);
            row[size_t(x) * 3] = row[size_t(x) * 3 + 1] = row[size_t(x) * 3 + 2] =
                uint8_t(std::clamp(v, 0L, 255L));
        }
        // A failed scanline leaves no partial file behind, because the handle is closed and the
        // output is removed.
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
            TIFFClose(tif);
            std::remove(argv[1]);
            return 1;
        }
    }
    TIFFClose(tif);
    return 0;
}
