// A Gaussian over a plane of floats, for the analyses that measure in fractions of a level.
#pragma once

#include <cstdint>
#include <vector>

// A Gaussian of Sigma along the rows and then the columns of a W x H plane (In holds W * H values, rows
// contiguous), edges repeated. Each value sums its taps in kernel order, in float.
std::vector<float> FloatGaussian(const std::vector<float>& In, int32_t W, int32_t H, double Sigma);
