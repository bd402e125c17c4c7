// A Gaussian over a plane of floats, for the analyses that measure in fractions of a level.
#pragma once

#include <cstdint>
#include <vector>

// The weights of a Gaussian of Sigma over 2 * radius + 1 taps, radius = max(1, ceil(3 * Sigma)), summing
// to 1.
std::vector<float> FloatGaussianKernel(double Sigma);

// A Gaussian of Sigma along the rows and then the columns of a W x H plane (In holds W * H values, rows
// contiguous), edges repeated. Each value sums its taps in kernel order, in float. OnThisThread keeps
// the work on the calling thread, for a plane so small that handing its rows out costs more than the sums.
std::vector<float> FloatGaussian(const std::vector<float>& In, int32_t W, int32_t H, double Sigma,
                                 bool OnThisThread = false);

// FloatGaussian of each of Planes (each W x H) in place, the planes' rows shared out together.
void FloatGaussianPlanes(const std::vector<std::vector<float>*>& Planes, int32_t W, int32_t H, double Sigma);

// A rectangle of a plane, [Left, Right) x [Top, Bottom).
struct TFloatPart {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The values of FloatGaussian over Part alone, row by row over Part, each the same float as there; what
// of Part lies off the plane reads 0. Only the rows within the kernel's reach of Part are summed.
std::vector<float> FloatGaussianPart(const std::vector<float>& In, int32_t W, int32_t H, double Sigma,
                                     const TFloatPart& Part, bool OnThisThread = false);
