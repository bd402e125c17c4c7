// The face detector's searches cut into parts for OpenCV's threads, open to its tests.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace FaceDetectDetail
{

// The boxes, and each one's hits, that the cascade file Cascade finds in Grey with windows from Smallest to
// Largest (none: as large as the picture), growing by a tenth, its hits grouped when more than MinNeighbours
// overlap: one detectMultiScale call's answer, found by parts of the window sizes run side by side.
void DetectInParts(const std::string& Cascade, const cv::Mat& Grey, int MinNeighbours, cv::Size Smallest,
                   cv::Size Largest, std::vector<cv::Rect>& Boxes, std::vector<int>& Hits);

} // namespace FaceDetectDetail
