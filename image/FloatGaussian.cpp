// A Gaussian over a plane of floats. The taps are walked outermost over a whole row, so neighbouring
// values are summed side by side; each value still adds its taps one by one in kernel order, and the
// result is the same float for float as a sum per value, whatever the vector width or thread count.
#include "image/FloatGaussian.h"

#include "image/Parallel.h"

#include <algorithm>
#include <cmath>

std::vector<float> FloatGaussianKernel(double Sigma)
{
    const int32_t radius = std::max(1, int32_t(std::ceil(3 * Sigma)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float total = 0;
    for (int32_t i = -radius; i <= radius; ++i)
        total += kernel[size_t(i + radius)] = float(std::exp(-0.5 * i * i / (Sigma * Sigma)));
    for (float& k : kernel)
        k /= total;
    return kernel;
}

std::vector<float> FloatGaussian(const std::vector<float>& In, int32_t W, int32_t H, double Sigma)
{
    const std::vector<float> kernel = FloatGaussianKernel(Sigma);
    const int32_t taps = int32_t(kernel.size());
    const int32_t radius = taps / 2;
    std::vector<float> rows(In.size()), out(In.size());
    if (W <= 0 || H <= 0)
        return out;
    // Along the rows, from a copy of the row with its end values repeated over the kernel's reach.
    ParallelRows(0, H, [&](int32_t First, int32_t Last) {
        std::vector<float> padded(size_t(W) + 2 * size_t(radius));
        for (int32_t y = First; y < Last; ++y) {
            const float* in = In.data() + size_t(y) * W;
            for (int32_t j = 0; j < W + 2 * radius; ++j)
                padded[size_t(j)] = in[std::clamp(j - radius, 0, W - 1)];
            float* sum = rows.data() + size_t(y) * W;
            for (int32_t t = 0; t < taps; ++t) {
                const float k = kernel[size_t(t)];
                const float* p = padded.data() + t;
                for (int32_t x = 0; x < W; ++x)
                    sum[x] += k * p[x];
            }
        }
    });
    // Along the columns, rows beyond the ends reading the end rows.
    ParallelRows(0, H, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            float* sum = out.data() + size_t(y) * W;
            for (int32_t t = 0; t < taps; ++t) {
                const float k = kernel[size_t(t)];
                const float* p = rows.data() + size_t(std::clamp(y + t - radius, 0, H - 1)) * W;
                for (int32_t x = 0; x < W; ++x)
                    sum[x] += k * p[x];
            }
        }
    });
    return out;
}
