// A Gaussian over a plane of floats. The taps are walked outermost over a whole row, so neighbouring
// values are summed side by side; each value still adds its taps one by one in kernel order, and the
// result is the same float for float as a sum per value, whatever the vector width or thread count.
#include "image/FloatGaussian.h"

#include "image/Parallel.h"
#include "image/VectorDispatch.h"

#include <algorithm>
#include <cmath>
#include <functional>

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

std::vector<float> FloatGaussian(const std::vector<float>& In, int32_t W, int32_t H, double Sigma,
                                 bool OnThisThread)
{
    return FloatGaussianPart(In, W, H, Sigma, {0, 0, W, H}, OnThisThread);
}

namespace
{

VISTREL_INLINE void AddScaled(float* __restrict Sum, const float* __restrict P, float K, int32_t Count)
{
    for (int32_t x = 0; x < Count; ++x)
        Sum[x] += K * P[x];
}

// FloatGaussianPart of each of In into the matching Out, each pass's rows of all the planes shared out at
// once.
void GaussianParts(const std::vector<const std::vector<float>*>& In,
                   const std::vector<std::vector<float>*>& Out, int32_t W, int32_t H, double Sigma,
                   const TFloatPart& Part, bool OnThisThread)
{
    const auto eachRows = [OnThisThread](int32_t First, int32_t Last,
                                         const std::function<void(int32_t, int32_t)>& Body) {
        if (OnThisThread)
            Body(First, Last);
        else
            ParallelRows(First, Last, Body);
    };
    const std::vector<float> kernel = FloatGaussianKernel(Sigma);
    const int32_t taps = int32_t(kernel.size());
    const int32_t radius = taps / 2;
    const int32_t left = std::max(Part.Left, 0), right = std::min(Part.Right, W);
    const int32_t top = std::max(Part.Top, 0), bottom = std::min(Part.Bottom, H);
    const int32_t pw = std::max(Part.Right - Part.Left, 0), ph = std::max(Part.Bottom - Part.Top, 0);
    for (std::vector<float>* out : Out)
        out->assign(size_t(pw) * size_t(ph), 0.0f);
    if (W <= 0 || H <= 0 || left >= right || top >= bottom)
        return;
    // The rows the part's columns read: the part's rows and the kernel's reach above and below them.
    const int32_t first = std::max(0, top - radius), last = std::min(H, bottom + radius);
    const int32_t cw = right - left, read = last - first, planes = int32_t(In.size());
    std::vector<std::vector<float>> rows(In.size());
    for (std::vector<float>& plane : rows)
        plane.resize(size_t(cw) * size_t(read));
    // Along the rows, from a copy of the row with its end values repeated over the kernel's reach.
    eachRows(0, planes * read, [&](int32_t First, int32_t Last) {
        std::vector<float> padded(size_t(cw) + 2 * size_t(radius));
        for (int32_t i = First; i < Last; ++i) {
            const int32_t p = i / read, y = first + i % read;
            const float* in = In[size_t(p)]->data() + size_t(y) * W;
            for (int32_t j = 0; j < cw + 2 * radius; ++j)
                padded[size_t(j)] = in[std::clamp(left + j - radius, 0, W - 1)];
            float* sum = rows[size_t(p)].data() + size_t(y - first) * cw;
            for (int32_t t = 0; t < taps; ++t)
                CallBuiltForLevel<&AddScaled>(sum, padded.data() + t, kernel[size_t(t)], cw);
        }
    });
    // Along the columns, rows beyond the ends reading the end rows.
    const int32_t height = bottom - top;
    eachRows(0, planes * height, [&](int32_t First, int32_t Last) {
        for (int32_t i = First; i < Last; ++i) {
            const int32_t p = i / height, y = top + i % height;
            float* sum = Out[size_t(p)]->data() + size_t(y - Part.Top) * pw + size_t(left - Part.Left);
            for (int32_t t = 0; t < taps; ++t) {
                const float* from =
                    rows[size_t(p)].data() + size_t(std::clamp(y + t - radius, 0, H - 1) - first) * cw;
                CallBuiltForLevel<&AddScaled>(sum, from, kernel[size_t(t)], cw);
            }
        }
    });
}

} // namespace

std::vector<float> FloatGaussianPart(const std::vector<float>& In, int32_t W, int32_t H, double Sigma,
                                     const TFloatPart& Part, bool OnThisThread)
{
    std::vector<float> out;
    GaussianParts({&In}, {&out}, W, H, Sigma, Part, OnThisThread);
    return out;
}

void FloatGaussianPlanes(const std::vector<std::vector<float>*>& Planes, int32_t W, int32_t H, double Sigma)
{
    std::vector<std::vector<float>> results(Planes.size());
    std::vector<const std::vector<float>*> in;
    std::vector<std::vector<float>*> out;
    for (size_t p = 0; p < Planes.size(); ++p)
        in.push_back(Planes[p]), out.push_back(&results[p]);
    GaussianParts(in, out, W, H, Sigma, {0, 0, W, H}, false);
    for (size_t p = 0; p < Planes.size(); ++p)
        *Planes[p] = std::move(results[p]);
}
