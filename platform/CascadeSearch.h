// A cascade classifier's search of a picture, many windows at a time in the vector units: the hits OpenCV's
// own search gives, bit for bit, in a fraction of its time.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

class TStumpCascade;

// The cascade in File when this search can run it: a boosted cascade whose trees each split once, of upright
// Haar features or of local binary patterns, as the frontal face cascades are. Null for any other file,
// which OpenCV then searches. Each file is read once.
std::shared_ptr<const TStumpCascade> LoadStumpCascade(const std::string& File);

// The windows Cascade accepts in the 8-bit picture Grey, from Smallest to Largest (none: as large as the
// picture), each size ScaleStep times the last: what cv::CascadeClassifier's detectMultiScale with
// CASCADE_SCALE_IMAGE finds before it groups them, in the order it finds them on one thread (by size, then
// row, then column). False, with no hits, when no window size lies between Smallest and Largest: OpenCV
// then searches a size beside them by a rule of its own, and the caller leaves such a search to it.
bool CascadeHits(const TStumpCascade& Cascade, const cv::Mat& Grey, double ScaleStep, cv::Size Smallest,
                 cv::Size Largest, std::vector<cv::Rect>& Hits);
