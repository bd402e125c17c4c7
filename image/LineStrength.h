// How strongly each pixel lies on a line of the picture (a lid, a nostril, a lip line, a crease): the
// part of the grey gradient around it that runs one way.
#pragma once

#include "image/kivElement.h"

#include <vector>

// The strength of the lines over a rectangle, worked on cells of Cell x Cell pixels: the cell at (i, j)
// covers the rectangle's pixels from (i * Cell, j * Cell) on, the last ones what is left.
struct TLineStrength {
    int32_t Cell = 1;
    int32_t Width = 0, Height = 0; // in cells
    std::vector<float> Values;     // per cell, rows contiguous

    // Values given per cell (Width x Height of them) over row Y of the rectangle's pixels: bilinear
    // between the cells' centres, the outermost cells' values held beyond them.
    void SpreadRow(const std::vector<float>& PerCell, int32_t Y, float* Out) const;
    float At(int32_t X, int32_t Y) const;

    // Per pixel column and row of the rectangle: the cell whose centre lies at or before it, and how far
    // it lies toward the next cell's centre.
    std::vector<int32_t> FromColumn, FromRow;
    std::vector<float> TowardColumn, TowardRow;
};

// Over R (inside Source's rectangle): the root of the difference between the larger and the smaller
// eigenvalue of the grey level's structure tensor, integrated by a Gaussian of Sigma pixels, in levels
// per pixel. A straight edge or line of slope g reads about g; an isolated speck, whose gradients point
// every way, and flat grey read little. Grey is 0.299 R + 0.587 G + 0.114 B; the gradient is the central
// difference, with the end pixels repeated. The gradient's products are averaged over each cell before
// the integration, which then works on the cells. The same floats whatever the thread count.
TLineStrength LineStrength(const TKIVLayer& Source, const TRect& R, double Sigma, int32_t Cell);
