// Face finding over OpenCV's cascade classifier, with fixed parameters so that results repeat exactly.
#include "platform/FaceDetect.h"

#include "image/common.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

thread_local std::string LastError;

// Loading a cascade takes far longer than a detection, so each path is loaded once.
std::shared_ptr<cv::CascadeClassifier> CascadeFor(const std::string& Path)
{
    static std::mutex guard;
    static std::map<std::string, std::shared_ptr<cv::CascadeClassifier>> loaded;
    std::lock_guard lock(guard);
    auto found = loaded.find(Path);
    if (found != loaded.end())
        return found->second;
    auto cascade = std::make_shared<cv::CascadeClassifier>();
    try {
        if (!cascade->load(Path))
            return nullptr;
    } catch (const cv::Exception&) {
        return nullptr;
    }
    loaded.emplace(Path, cascade);
    return cascade;
}

TFaceDetectFunction& CurrentDetector()
{
    static TFaceDetectFunction detector;
    return detector;
}

} // namespace

std::string FaceDetectError()
{
    return LastError;
}

int32_t detectface(int32_t Width, int32_t Height, int32_t BitsPerPixel, const Byte* Buffer,
                   const char* CascadePath, int32_t* Faces, int32_t Capacity)
{
    LastError.clear();
    if (Width <= 0 || Height <= 0 || BitsPerPixel != 24 || !Buffer) {
        LastError = "Face detection needs a 24-bit picture of at least one pixel.";
        return -1;
    }
    const std::string path = CascadePath ? CascadePath : "";
    const auto cascade = CascadeFor(path);
    if (!cascade) {
        LastError = "The face-detection cascade file cannot be read: " + path;
        return -1;
    }
    const cv::Mat bgr(Height, Width, CV_8UC3, const_cast<Byte*>(Buffer), size_t(Width) * 3);
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> found;
    try {
        cascade->detectMultiScale(grey, found, 1.1, 3, cv::CASCADE_SCALE_IMAGE, cv::Size(30, 30));
    } catch (const cv::Exception& e) {
        LastError = std::string("Face detection failed: ") + e.what();
        return -1;
    }
    // Grouping may hand faces back in any order; a fixed order keeps repeated calls identical.
    std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) {
        return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
    });
    const int32_t count = int32_t(found.size());
    const int32_t room = Faces ? std::max(Capacity, 0) / 4 : 0;
    for (int32_t i = 0; i < std::min(count, room); ++i) {
        const cv::Rect& r = found[size_t(i)];
        Faces[i * 4 + 0] = r.x;
        Faces[i * 4 + 1] = r.x + r.width;
        Faces[i * 4 + 2] = r.y;
        Faces[i * 4 + 3] = r.y + r.height;
    }
    return count;
}

void SetFaceDetector(TFaceDetectFunction Detector)
{
    CurrentDetector() = std::move(Detector);
}

std::string ProgramCascadePath()
{
    return AppFolder() + "HaarCascade/haarcascade_frontalface_alt.xml";
}

std::string FaceDetectorProblem(const std::string& Cascade)
{
    constexpr int32_t Side = 32;
    const std::vector<Byte> blank(size_t(Side) * Side * 3, 128);
    int32_t faces[4];
    if (CallFaceDetector(Side, Side, 24, blank.data(), Cascade.c_str(), faces, 4) >= 0)
        return {};
    const std::string reason = FaceDetectError();
    return reason.empty() ? "The face detector could not run." : reason;
}

int32_t CallFaceDetector(int32_t Width, int32_t Height, int32_t BitsPerPixel, const Byte* Buffer,
                         const char* CascadePath, int32_t* Faces, int32_t Capacity)
{
    if (CurrentDetector())
        return CurrentDetector()(Width, Height, BitsPerPixel, Buffer, CascadePath, Faces, Capacity);
    return detectface(Width, Height, BitsPerPixel, Buffer, CascadePath, Faces, Capacity);
}
