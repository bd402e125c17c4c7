// Face finding over OpenCV's cascade classifiers, with fixed parameters so that results repeat exactly.
#include "platform/FaceDetect.h"

#include "image/common.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <filesystem>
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

// Cascades of another kind (local binary patterns) read beside the Haar cascade: the plain one checks the
// Haar cascade's weak boxes, the improved one checks them too and finds the turned faces the Haar cascade
// passes over. Without them the Haar cascade's answer stands alone.
constexpr const char* PlainCheckFile = "lbpcascade_frontalface.xml";
constexpr const char* TurnedCheckFile = "lbpcascade_frontalface_improved.xml";

// A Haar box made of this many overlapping hits is a face on its own; a weaker one (a striped shirt's
// fold, a grid of print, a coin) only when a cascade of the other kind sees a face there too, its hits in
// the picture and in the mirror image counted together. The improved cascade is the surer witness: it
// sees the weak turned, shaded and half-hidden faces and seldom those folds, so a little of it suffices;
// the plain one sees dim and drawn faces it misses, but also some folds, so it must see more.
constexpr int SureHaarHits = 11;
constexpr int TurnedCheckHits = 2;
constexpr int PlainCheckHits = 14;
// The improved cascade alone finds a face with this many hits on a copy at most this short, and keeps it
// when a second look at the picture itself, and its mirror image, gives it this many more (a chessboard
// held askew passed the first look and failed the second).
constexpr int TurnedFinderHits = 6;
constexpr int TurnedFinderShortSide = 500;
constexpr int TurnedSecondLookHits = 15;
// Its boxes are tighter than the Haar cascade's and sit lower: they are widened and raised to match.
constexpr double TurnedToHaarSize = 1.25;
constexpr double TurnedToHaarRaise = 0.1;

// A head tilted toward a shoulder is a weak Haar box, and the other cascades, trained on upright faces,
// barely see it or not at all: a woman's face tilted by about 13 degrees, under a blue-violet cast at about
// 216 pixels, had 10 Haar hits and 0 and 12 from the witnesses. Turned upright, the improved cascade gives
// it 60-260 hits, picture and mirror image together; the weak Haar boxes on a chessboard, a printed puzzle,
// a bookshelf and a drawn robot got at most 4 at any of these tilts, and over the installed pictures, in
// colour and under three casts, the turned look let in no box that was not a face.
constexpr double HeadTilts[] = {-20, -10, 10, 20};
constexpr int LevelledCheckHits = 15;

const cv::Size SmallestHaarFace(30, 30);
// The second look (see RedLedGrey) starts at boxes of 60 pixels, faces of about 50: its smallest windows
// cost the most, and from boxes of 30 it took as long as the first look.
const cv::Size SmallestSecondLookFace(60, 60);

struct TFound {
    std::vector<cv::Rect> Boxes;
    std::vector<int> Hits;
};

// Every search runs on the caller's thread, one after another, though the looks and most checks do not
// need each other's answers: OpenCV shares a loop out over its threads for one caller at a time, and a loop
// begun on another thread meanwhile runs whole on that thread. With the improved cascade's search (and,
// in colour, the second look) on threads of their own, each with its own copies of the cascades, the Haar
// cascade's first look lost OpenCV's threads as often as not: the automatic retouch of a 24-megapixel
// portrait took 15 % longer in colour and 30 % longer in grey, on a busy machine, for the same face found.
TFound Detect(cv::CascadeClassifier& Cascade, const cv::Mat& Grey, int MinNeighbours, cv::Size Smallest,
              cv::Size Largest = {})
{
    TFound found;
    Cascade.detectMultiScale(Grey, found.Boxes, found.Hits, 1.1, MinNeighbours, cv::CASCADE_SCALE_IMAGE,
                             Smallest, Largest);
    return found;
}

bool Overlap(const cv::Rect& A, const cv::Rect& B)
{
    const cv::Rect both = A & B;
    return both.area() * 4 > std::min(A.area(), B.area());
}

// The most hits Cascade gives a face of about Box's size centred in Box, in the picture or its mirror image,
// with the picture around Box turned by Tilt degrees (counterclockwise) about Box's centre.
int HitsAt(cv::CascadeClassifier& Cascade, const cv::Mat& Grey, const cv::Rect& Box, bool Mirrored,
           double Tilt = 0)
{
    const int pad = Box.width / 2;
    const cv::Rect area = cv::Rect(Box.x - pad, Box.y - pad, Box.width + 2 * pad, Box.height + 2 * pad) &
                          cv::Rect(0, 0, Grey.cols, Grey.rows);
    cv::Mat crop = Grey(area);
    cv::Rect box = Box - area.tl();
    if (Tilt != 0) {
        const cv::Mat turn = cv::getRotationMatrix2D(
            cv::Point2f(float(box.x) + float(box.width) / 2, float(box.y) + float(box.height) / 2), Tilt, 1);
        cv::Mat turned;
        cv::warpAffine(crop, turned, turn, crop.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        crop = turned;
    }
    if (Mirrored) {
        cv::Mat mirror;
        cv::flip(crop, mirror, 1);
        crop = mirror;
        box.x = area.width - box.x - box.width;
    }
    const TFound found = Detect(Cascade, crop, 1, cv::Size(Box.width / 2, Box.width / 2),
                                cv::Size(Box.width * 3 / 2, Box.width * 3 / 2));
    int most = 0;
    for (size_t i = 0; i < found.Boxes.size(); ++i) {
        const cv::Rect& r = found.Boxes[i];
        if (box.contains(cv::Point(r.x + r.width / 2, r.y + r.height / 2)))
            most = std::max(most, found.Hits[i]);
    }
    return most;
}

int HitsBothWays(cv::CascadeClassifier& Cascade, const cv::Mat& Grey, const cv::Rect& Box, double Tilt = 0)
{
    return HitsAt(Cascade, Grey, Box, false, Tilt) + HitsAt(Cascade, Grey, Box, true, Tilt);
}

// The most hits the improved cascade gives Box turned upright from each tilt a head may have (see
// HeadTilts).
int LevelledHits(cv::CascadeClassifier& Turned, const cv::Mat& Grey, const cv::Rect& Box)
{
    int most = 0;
    for (const double tilt : HeadTilts)
        most = std::max(most, HitsBothWays(Turned, Grey, Box, tilt));
    return most;
}

// A face found before that is narrower than this share of the improved cascade's face lies inside it as a
// part of it: under an orange or a green cast, Haar boxes of 66 and 71 pixels on the nose and mouth of the
// second and the third of four grey faces (see TurnedFaces) stood for the faces, about 200 pixels wide, and
// the skin around them stayed unselected.
constexpr double InnerBoxShare = 0.5;

// Faces the improved cascade finds where no face was found yet, on a reduced copy. A weak Haar box the
// witnesses did not confirm does not stand in its way: on a grey picture of four faces cut at the forehead by
// its top edge, the middle two had Haar boxes of 4 and 5 hits in which the improved cascade saw nothing,
// while its own boxes on them, of 17 and 41 hits, were dropped for overlapping those, and both faces were
// lost in grey, and one of them under a green or an orange cast.
std::vector<cv::Rect> TurnedFaces(cv::CascadeClassifier& Turned, const cv::Mat& Grey,
                                  const std::vector<cv::Rect>& Found)
{
    const double scale = std::min(1.0, double(TurnedFinderShortSide) / std::min(Grey.cols, Grey.rows));
    cv::Mat reduced = Grey;
    if (scale < 1)
        cv::resize(Grey, reduced, cv::Size(), scale, scale, cv::INTER_AREA);
    const TFound found = Detect(Turned, reduced, TurnedFinderHits - 1, cv::Size());
    std::vector<cv::Rect> faces;
    const cv::Rect picture(0, 0, Grey.cols, Grey.rows);
    for (const cv::Rect& r : found.Boxes) {
        const cv::Rect seen(int(std::lround(r.x / scale)), int(std::lround(r.y / scale)),
                            int(std::lround(r.width / scale)), int(std::lround(r.height / scale)));
        const double side = seen.width * TurnedToHaarSize;
        const double cx = seen.x + seen.width / 2.0,
                     cy = seen.y + seen.height / 2.0 - TurnedToHaarRaise * side;
        const cv::Rect face = cv::Rect(int(std::lround(cx - side / 2)), int(std::lround(cy - side / 2)),
                                       int(std::lround(side)), int(std::lround(side))) &
                              picture;
        if (std::none_of(Found.begin(), Found.end(),
                         [&](const cv::Rect& h) {
                             return Overlap(h, face) && h.width >= InnerBoxShare * face.width;
                         }) &&
            HitsBothWays(Turned, Grey, seen & picture) >= TurnedSecondLookHits)
            faces.push_back(face);
    }
    return faces;
}

// A cascade the detector can do without: a missing file is passed over quietly.
std::shared_ptr<cv::CascadeClassifier> OptionalCascade(const std::string& Path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(Path, error) ? CascadeFor(Path) : nullptr;
}

std::string FolderOf(const std::string& Path)
{
    const size_t slash = Path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

// The Haar cascade's boxes, its weak ones kept only where the other kind agrees, with the turned faces
// only the other kind finds; the Haar cascade's boxes as they are when the other cascades are missing. On
// a second look (see RedLedGrey) the plain cascade is no witness.
std::vector<cv::Rect> FindFaces(cv::CascadeClassifier& Haar, const cv::Mat& Grey, const std::string& Folder,
                                bool SecondLook = false)
{
    const TFound haar = Detect(Haar, Grey, 3, SecondLook ? SmallestSecondLookFace : SmallestHaarFace);
    const auto plain = OptionalCascade(Folder + PlainCheckFile),
               turned = OptionalCascade(Folder + TurnedCheckFile);
    if (!plain || !turned)
        return haar.Boxes;
    std::vector<cv::Rect> faces;
    for (size_t i = 0; i < haar.Boxes.size(); ++i) {
        const cv::Rect& box = haar.Boxes[i];
        if (haar.Hits[i] >= SureHaarHits || HitsBothWays(*turned, Grey, box) >= TurnedCheckHits ||
            (!SecondLook && HitsBothWays(*plain, Grey, box) >= PlainCheckHits) ||
            LevelledHits(*turned, Grey, box) >= LevelledCheckHits)
            faces.push_back(box);
    }
    for (const cv::Rect& face : TurnedFaces(*turned, Grey, faces))
        faces.push_back(face);
    return faces;
}

// Dark and brown skin is dark in the luma, its eyes, brows and mouth barely darker than it, and the
// cascades, trained on lighter faces, pass over it: of a collage of twelve faces, a dark-skinned man and
// a tanned one in a cap were found at none or a few of the sizes from 50 to 250 pixels. Skin is lighter
// in red than in the luma by its chroma, the features are not: in the red channel with its lead over the
// luma doubled (2R - L), which a faded cast halves, both men's faces stand out, and they are found at
// every one of those sizes in colour and at most of them under a cast. The picture the detector looks at
// a second time, equalised, or an empty one when that lead changes it by under RedLeadLeast levels on
// average (a grey or sepia picture, where the second look would see what the first saw; colour pictures
// and casts change it by 13-24). The Haar cascade's weak boxes there need the improved cascade's word:
// the plain cascade took a striped shirt's fold under a green cast for a face.
constexpr double RedLeadLeast = 4;

cv::Mat RedLedGrey(const cv::Mat& Bgr, const cv::Mat& Luma, const cv::Mat& Grey)
{
    cv::Mat red, led;
    cv::extractChannel(Bgr, red, 2);
    cv::addWeighted(red, 2, Luma, -1, 0, led);
    cv::equalizeHist(led, led);
    if (cv::norm(led, Grey, cv::NORM_L1) < RedLeadLeast * double(led.total()))
        return {};
    return led;
}

// The faces found on the equalised luma, Grey, and those found only on a second look in red.
std::vector<cv::Rect> FindFacesTwice(cv::CascadeClassifier& Haar, const cv::Mat& Bgr, const cv::Mat& Luma,
                                     const cv::Mat& Grey, const std::string& Folder)
{
    std::vector<cv::Rect> faces = FindFaces(Haar, Grey, Folder);
    if (!OptionalCascade(Folder + PlainCheckFile) || !OptionalCascade(Folder + TurnedCheckFile))
        return faces;
    const cv::Mat led = RedLedGrey(Bgr, Luma, Grey);
    if (led.empty())
        return faces;
    const size_t first = faces.size();
    for (const cv::Rect& face : FindFaces(Haar, led, Folder, true))
        if (std::none_of(faces.begin(), faces.begin() + ptrdiff_t(first),
                         [&](const cv::Rect& f) { return Overlap(f, face); }))
            faces.push_back(face);
    return faces;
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
    cv::Mat luma, grey;
    cv::cvtColor(bgr, luma, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(luma, grey);
    std::vector<cv::Rect> found;
    try {
        found = FindFacesTwice(*cascade, bgr, luma, grey, FolderOf(path));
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
