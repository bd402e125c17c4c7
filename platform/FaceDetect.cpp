// Face finding over OpenCV's cascade classifiers, with fixed parameters so that results repeat exactly.
#include "platform/FaceDetect.h"
#include "platform/CascadeSearch.h"
#include "platform/FaceDetect_internal.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

thread_local std::string LastError;

// Copies of one cascade file. A cascade must not search for two threads at once, and loading one takes far
// longer than a detection (the Haar cascade about 27 ms, the others about 2), so a copy is loaded only when
// every other one is busy and is kept for the later calls.
class TCascadeCopies
{
  public:
    explicit TCascadeCopies(std::string Path) : FPath(std::move(Path)) {}
    // A copy for the caller alone until it gives it back; null when the file cannot be loaded.
    std::unique_ptr<cv::CascadeClassifier> Take()
    {
        {
            std::lock_guard lock(FGuard);
            if (!FIdle.empty()) {
                std::unique_ptr<cv::CascadeClassifier> copy = std::move(FIdle.back());
                FIdle.pop_back();
                return copy;
            }
        }
        auto copy = std::make_unique<cv::CascadeClassifier>();
        try {
            if (!copy->load(FPath))
                return nullptr;
        } catch (const cv::Exception&) {
            return nullptr;
        }
        return copy;
    }
    void Give(std::unique_ptr<cv::CascadeClassifier> Copy)
    {
        std::lock_guard lock(FGuard);
        FIdle.push_back(std::move(Copy));
    }

  private:
    const std::string FPath;
    std::mutex FGuard;
    std::vector<std::unique_ptr<cv::CascadeClassifier>> FIdle;
};

TCascadeCopies& CopiesOf(const std::string& Path)
{
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<TCascadeCopies>> copies;
    std::lock_guard lock(guard);
    std::unique_ptr<TCascadeCopies>& entry = copies[Path];
    if (!entry)
        entry = std::make_unique<TCascadeCopies>(Path);
    return *entry;
}

// A copy of a cascade lent to one search and given back when it ends.
class TLentCascade
{
  public:
    explicit TLentCascade(const std::string& Path) : FCopies(CopiesOf(Path)), FCascade(FCopies.Take()) {}
    ~TLentCascade()
    {
        if (FCascade)
            FCopies.Give(std::move(FCascade));
    }
    TLentCascade(const TLentCascade&) = delete;
    TLentCascade& operator=(const TLentCascade&) = delete;
    bool Loaded() const { return FCascade != nullptr; }
    // The copy; a file that loaded once and no longer loads fails the detection.
    cv::CascadeClassifier& operator*()
    {
        if (!FCascade)
            CV_Error(cv::Error::StsError, "a face-detection cascade file can no longer be read");
        return *FCascade;
    }

  private:
    TCascadeCopies& FCopies;
    std::unique_ptr<cv::CascadeClassifier> FCascade;
};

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
constexpr size_t TiltCount = std::size(HeadTilts);
constexpr int LevelledCheckHits = 15;
// A head tilted by about 10 degrees, smiling under a full moustache, gave the Haar cascade 4 or 5 hits, the
// improved cascade 7 to 11 levelled, and the looks turned 20 degrees 9 to 11: the old man was found in a
// grey copy of his group's picture and lost in sepia and under a green or an orange cast. Levelled by
// LevelledHaarTilt, the Haar cascade sees such a box as surely as an upright face (SureHaarHits), picture
// or mirror image. So did it a striped shirt's fold, a chessboard's corner and a webcam's lens, where the
// improved cascade saw nothing at that tilt; the faces gave it 2 to 14, and as upright it confirms a weak box
// at the least of these (TurnedCheckHits). It asks boxes from a second look's smallest, faces of about 50
// pixels: from the tilted looks' 80 it missed a face of a grid of portraits at 69 and the dark-skinned man
// of a collage at 65 under a green cast. Looks at the whole picture turned 10 degrees each way found much
// the same faces and made the automatic retouch a fifth slower on two processors.
constexpr double LevelledHaarTilt = 10;

const cv::Size SmallestHaarFace(30, 30);
// A second look (see RedLedGrey and LocallyEqualised) starts at boxes of 60 pixels, faces of about 50: its
// smallest windows cost the most, and from boxes of 30 it took as long as the first look.
const cv::Size SmallestSecondLookFace(60, 60);

// A head tilted toward a shoulder by about 20 degrees or more gives the upright cascades no box at all,
// so the witnesses' own tilts (HeadTilts) have nothing to level: of a group of three women the one
// in the middle, and two of a group of four, were found in no tone and at no size. More looks see the
// equalised luma turned by TiltedLookAngles about its centre, where such a head stands nearly upright; a
// face they find is carried back, its box's centre turned back with it. Turned 20 degrees they left a
// portrait tilted by 35 one way unfound, the middle woman of the three where her face is 100 pixels wide,
// and under a blue-violet cast the second woman of the four; turned 35 they find them, for about 30 ms
// more on a 24-megapixel portrait over 8 processors. They are second looks whose Haar boxes start at
// SmallestTiltedLookFace: from the second looks' 60 pixels the first two of them added about three times
// as much to a detection as they do now. Smaller tilted faces are left to the improved cascade's search of
// its reduced copy. Over the installed pictures, in colour and in grey, they let in no box that was not a
// face.
constexpr double TiltedLookAngles[] = {-20, 20, -35, 35};
constexpr size_t TiltedLookCount = std::size(TiltedLookAngles);
const cv::Size SmallestTiltedLookFace(80, 80);
// A tilted look's weak Haar box is confirmed only by the improved cascade's levelled hits (HeadTilts), not
// by its hits as the box stands: a shirt's fold beside an enlarged chessboard, turned, got 3 to 6 of those,
// as many as the weak boxes of tilted faces.
constexpr int TiltedCheckHits = std::numeric_limits<int>::max();

// Each search grows its window by this step, and groups its hits as OpenCV groups them by default.
constexpr double ScaleStep = 1.1;
constexpr double GroupingEps = 0.2;

struct TFound {
    std::vector<cv::Rect> Boxes;
    std::vector<int> Hits;
};

TFound Detect(cv::CascadeClassifier& Cascade, const cv::Mat& Grey, int MinNeighbours, cv::Size Smallest,
              cv::Size Largest = {})
{
    TFound found;
    Cascade.detectMultiScale(Grey, found.Boxes, found.Hits, ScaleStep, MinNeighbours, cv::CASCADE_SCALE_IMAGE,
                             Smallest, Largest);
    return found;
}

// A search's hits grouped as OpenCV groups them, then cut to the picture: a hit cut first would change the
// box of the group it falls in.
TFound Grouped(std::vector<cv::Rect> Hits, int MinNeighbours, cv::Size Picture)
{
    std::vector<int> counts;
    cv::groupRectangles(Hits, counts, MinNeighbours, GroupingEps);
    TFound found;
    const cv::Rect picture(cv::Point(0, 0), Picture);
    for (size_t i = 0; i < Hits.size(); ++i)
        if (const cv::Rect box = Hits[i] & picture; box.area() > 0) {
            found.Boxes.push_back(box);
            found.Hits.push_back(counts[i]);
        }
    return found;
}

// The hits of the cascade file Cascade in Grey before they are grouped, found by our own loop where it can
// run the file and the sizes, else by OpenCV's. The classifier behind OpenCV's cascade gives them as they
// are, before the cascade cuts them to the picture.
std::vector<cv::Rect> RawHits(const std::string& Cascade, const cv::Mat& Grey, cv::Size Smallest,
                              cv::Size Largest)
{
    std::vector<cv::Rect> hits;
    if (const std::shared_ptr<const TStumpCascade> stumps = LoadStumpCascade(Cascade);
        stumps && CascadeHits(*stumps, Grey, ScaleStep, Smallest, Largest, hits))
        return hits;
    TLentCascade lent(Cascade);
    std::vector<int> ones;
    (*lent).cc->detectMultiScale(Grey, hits, ones, ScaleStep, 0, cv::CASCADE_SCALE_IMAGE, Smallest, Largest);
    return hits;
}

TFound Search(const std::string& Cascade, const cv::Mat& Grey, int MinNeighbours, cv::Size Smallest,
              cv::Size Largest)
{
    return Grouped(RawHits(Cascade, Grey, Smallest, Largest), MinNeighbours, Grey.size());
}

bool Overlap(const cv::Rect& A, const cv::Rect& B)
{
    const cv::Rect both = A & B;
    return both.area() * 4 > std::min(A.area(), B.area());
}

// The most hits Cascade gives a face of about Box's size centred in Box, in the picture or its mirror image,
// with the picture around Box turned by Tilt degrees (counterclockwise) about Box's centre.
int HitsAt(const std::string& Cascade, const cv::Mat& Grey, const cv::Rect& Box, bool Mirrored,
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
    const TFound found = Search(Cascade, crop, 1, cv::Size(Box.width / 2, Box.width / 2),
                                cv::Size(Box.width * 3 / 2, Box.width * 3 / 2));
    int most = 0;
    for (size_t i = 0; i < found.Boxes.size(); ++i) {
        const cv::Rect& r = found.Boxes[i];
        if (box.contains(cv::Point(r.x + r.width / 2, r.y + r.height / 2)))
            most = std::max(most, found.Hits[i]);
    }
    return most;
}

int HitsBothWays(const std::string& Cascade, const cv::Mat& Grey, const cv::Rect& Box, double Tilt = 0)
{
    return HitsAt(Cascade, Grey, Box, false, Tilt) + HitsAt(Cascade, Grey, Box, true, Tilt);
}

// The searches and checks of one detection, handed out to the program's own threads. OpenCV shares one
// caller's loop out over its threads at a time, and a loop begun inside it runs whole on the thread that
// begins it: so the work is run inside a loop of OpenCV's of one item, which holds its threads back, and
// each search (OpenCV's scaling and integrals among it) runs serially and beside the others, where one
// search after another kept about 5 of 8 processors busy, and one between the searches. The tasks are
// handed over on the program's threads rather than OpenCV's, through waits the thread checker sees: its
// view of the hand-over inside OpenCV's threading library is blind. A task is taken by the first free
// thread, the most urgent first (those given alike in the order given), and may add others; a thread with
// nothing to take waits while a task that may add some still runs.
class TWorkList
{
  public:
    using TTask = std::function<void()>;
    void Add(double Urgency, TTask Task)
    {
        std::lock_guard lock(FGuard);
        if (FFailure)
            return;
        FWaiting.emplace(Urgency, std::move(Task));
        FChanged.notify_all();
    }
    // Runs every task, and those they add, before it returns; rethrows the first failure.
    void Run()
    {
        const int32_t workers = std::max(1, cv::getNumThreads());
        cv::parallel_for_(cv::Range(0, 1), [this, workers](const cv::Range&) {
            ParallelItems(0, workers, [this](int32_t First, int32_t Last) {
                for (int32_t i = First; i < Last; ++i)
                    Work();
            });
        });
        if (FFailure)
            std::rethrow_exception(FFailure);
    }

  private:
    void Work()
    {
        std::unique_lock lock(FGuard);
        for (;;) {
            FChanged.wait(lock, [this] { return !FWaiting.empty() || FRunning == 0; });
            if (FWaiting.empty())
                return;
            TTask task = std::move(FWaiting.begin()->second);
            FWaiting.erase(FWaiting.begin());
            ++FRunning;
            lock.unlock();
            std::exception_ptr failure;
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            --FRunning;
            if (failure && !FFailure) {
                FFailure = failure;
                FWaiting.clear();
            }
            FChanged.notify_all();
        }
    }

    std::mutex FGuard;
    std::condition_variable FChanged;
    std::multimap<double, TTask, std::greater<>> FWaiting;
    int FRunning = 0;
    std::exception_ptr FFailure;
};

// Checks come before searches: they are short, and the answer waits for them alone once the searches end.
constexpr double CheckUrgency = 1e300;

// A cascade's windows cost about this much each, the Haar cascade's counting 1: in a detection on the
// 24-megapixel portrait's copy of 1500 x 1000, the Haar cascade took 1,060 ms of the processors for about
// 2,730,000 windows, the improved cascade 143 ms for 1,210,000 on its reduced copies.
constexpr double HaarWindowCost = 1;
constexpr double PatternWindowCost = 0.3;
// A search is cut into about this many parts by window size, the costliest alone in its part: enough for
// eight threads to share two looks, few enough that no part is too small to be worth its own task.
constexpr double PartsPerSearch = 16;

// One cascade's search of a picture, cut by window size into parts run side by side. Every window of the
// whole search is in exactly one part, on the same scaled copy of the picture, so the parts' hits together,
// grouped once, are the whole search's boxes and hits.
class TSearch
{
  public:
    TSearch(std::string Cascade, cv::Mat Grey, int MinNeighbours, cv::Size Smallest, cv::Size Largest,
            cv::Size Window, double WindowCost)
        : FCascade(std::move(Cascade)), FGrey(std::move(Grey)), FMinNeighbours(MinNeighbours)
    {
        // The window sizes OpenCV's search takes, found as it finds them, with each one's rows of windows.
        const cv::Size largest = Largest.width == 0 || Largest.height == 0 ? FGrey.size() : Largest;
        struct TSize {
            cv::Size Window, Searched;
            int Step;
            double Cost;
        };
        std::vector<TSize> sizes;
        double total = 0;
        for (double factor = 1;; factor *= ScaleStep) {
            if (cvRound(Window.width * factor) > FGrey.cols || cvRound(Window.height * factor) > FGrey.rows)
                break;
            const float scale = float(factor);
            const cv::Size window(cvRound(Window.width * scale), cvRound(Window.height * scale));
            if (window.width > largest.width || window.height > largest.height)
                break;
            if (window.width < Smallest.width || window.height < Smallest.height)
                continue;
            const cv::Size searched(std::max(cvRound(FGrey.cols / scale) + 1 - Window.width, 0),
                                    std::max(cvRound(FGrey.rows / scale) + 1 - Window.height, 0));
            const int step = scale >= 2 ? 1 : 2;
            const double cost = WindowCost * double(searched.area()) / (step * step);
            sizes.push_back({window, searched, step, cost});
            total += cost;
        }
        // None: OpenCV searches the size nearest to Smallest, or nothing, as one search does.
        if (sizes.empty()) {
            FParts.push_back({Smallest, Largest, 0, {}});
            return;
        }
        // OpenCV cuts each size's rows into as many stripes as its first size has columns of 32 windows,
        // each a whole number of steps: where a size stepping by 2 has an odd count of rows, whether its
        // last row is searched depends on that number. A part may start at a size only where each of its
        // sizes is searched as in the whole search; sizes stepping by 1 always are.
        const auto stripes = [](const TSize& First) { return cvCeil(First.Searched.width / 32.); };
        const auto rows = [](const TSize& Size, int Stripes) {
            const int stripe =
                std::max((Size.Searched.height / Size.Step + Stripes - 1) / Stripes, 1) * Size.Step;
            return std::min(Stripes * stripe, Size.Searched.height);
        };
        const int whole = stripes(sizes.front());
        size_t first = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const bool fits = i > 0 && rows(sizes[i], stripes(sizes[first])) == rows(sizes[i], whole);
            const bool starts = rows(sizes[i], stripes(sizes[i])) == rows(sizes[i], whole);
            if (i == 0 ||
                (starts && (!fits || FParts.back().Cost + sizes[i].Cost > total / PartsPerSearch))) {
                first = i;
                FParts.push_back({sizes[i].Window, sizes[i].Window, sizes[i].Cost, {}});
            } else if (fits) {
                FParts.back().Largest = sizes[i].Window;
                FParts.back().Cost += sizes[i].Cost;
            } else {
                // Searched as a whole from the first size up to this one.
                first = 0;
                FParts.erase(FParts.begin() + 1, FParts.end());
                FParts.back().Largest = sizes[i].Window;
                FParts.back().Cost = 0;
                for (size_t j = 0; j <= i; ++j)
                    FParts.back().Cost += sizes[j].Cost;
            }
        }
    }
    size_t Parts() const { return FParts.size(); }
    // The search's part Part as a task, and how much it costs.
    double Cost(size_t Part) const { return FParts[Part].Cost; }
    void Run(size_t Part)
    {
        TPart& part = FParts[Part];
        part.Hits = RawHits(FCascade, FGrey, part.Smallest, part.Largest);
    }
    // Once every part has run: the boxes and hits of the whole search, grouped, then cut to the picture.
    TFound Found() const
    {
        std::vector<cv::Rect> hits;
        for (const TPart& part : FParts)
            hits.insert(hits.end(), part.Hits.begin(), part.Hits.end());
        return Grouped(std::move(hits), FMinNeighbours, FGrey.size());
    }

  private:
    struct TPart {
        cv::Size Smallest, Largest;
        double Cost;
        std::vector<cv::Rect> Hits;
    };
    const std::string FCascade;
    const cv::Mat FGrey;
    const int FMinNeighbours;
    std::vector<TPart> FParts;
};

// A face found before that is narrower than this share of the improved cascade's face lies inside it as a
// part of it: under an orange or a green cast, Haar boxes of 66 and 71 pixels on the nose and mouth of the
// second and the third of four grey faces (see TLook) stood for the faces, about 200 pixels wide, and the
// skin around them stayed unselected.
constexpr double InnerBoxShare = 0.5;

bool PartOf(const cv::Rect& Box, const cv::Rect& Face)
{
    return Overlap(Box, Face) && Box.width < InnerBoxShare * Face.width;
}

// Whether one of Found stands for the improved cascade's face Turned already: it overlaps it and is no
// part of it.
bool FoundAlready(std::vector<cv::Rect>::const_iterator First, std::vector<cv::Rect>::const_iterator Last,
                  const cv::Rect& Turned)
{
    return std::any_of(First, Last,
                       [&](const cv::Rect& h) { return Overlap(h, Turned) && !PartOf(h, Turned); });
}

// A cascade the detector can do without: a missing file is passed over quietly.
bool OptionalCascade(const std::string& Path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(Path, error) && TLentCascade(Path).Loaded();
}

std::string FolderOf(const std::string& Path)
{
    const size_t slash = Path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

cv::Size WindowOf(const std::string& Cascade)
{
    TLentCascade cascade(Cascade);
    return (*cascade).getOriginalWindowSize();
}

// The cascades' files of a detection, and the size of each one's window.
struct TCascades {
    std::string Haar, Plain, Turned;
    cv::Size HaarWindow, TurnedWindow;
};

// One look at a picture: the Haar cascade's boxes, its weak ones kept only where the other kind agrees, with
// the turned faces only the improved cascade finds, on a reduced copy, where no face was found yet. A weak
// Haar box the witnesses did not confirm does not stand in a turned face's way: on a grey picture of four
// faces cut at the forehead by its top edge, the middle two had Haar boxes of 4 and 5 hits in which the
// improved cascade saw nothing, while its own boxes on them, of 17 and 41 hits, were dropped for overlapping
// those, and both faces were lost in grey, and one of them under a green or an orange cast. On a second look
// (see RedLedGrey and LocallyEqualised) the plain cascade is no witness.
//
// The searches run as tasks; the last to end adds the checks of the Haar cascade's weak boxes and of the
// turned faces, and Faces() decides once all have run. A check's answer is only computed where the decision
// may read it, so every face is decided as it would be one check after another.
class TLook
{
  public:
    // Smallest: the Haar cascade's smallest box, by default the first look's or a second look's.
    TLook(const TCascades& Cascades, cv::Mat Grey, bool Second, int WitnessHits = TurnedCheckHits,
          cv::Size Smallest = {})
        : FCascades(Cascades), FGrey(std::move(Grey)), FSecond(Second), FWitnessHits(WitnessHits),
          FScale(std::min(1.0, double(TurnedFinderShortSide) / std::min(FGrey.cols, FGrey.rows))),
          FHaar(Cascades.Haar, FGrey, 3,
                !Smallest.empty() ? Smallest
                : Second          ? SmallestSecondLookFace
                                  : SmallestHaarFace,
                {}, Cascades.HaarWindow, HaarWindowCost),
          FTurned(Cascades.Turned, Reduced(FGrey, FScale), TurnedFinderHits - 1, {}, {},
                  Cascades.TurnedWindow, PatternWindowCost),
          FPartsLeft(int(FHaar.Parts() + FTurned.Parts()))
    {
    }
    void Start(TWorkList& Work)
    {
        if (FPartsLeft == 0)
            Searched(Work);
        for (TSearch* search : {&FHaar, &FTurned})
            for (size_t i = 0; i < search->Parts(); ++i)
                Work.Add(search->Cost(i), [this, search, i, &Work] {
                    search->Run(i);
                    if (--FPartsLeft == 0)
                        Searched(Work);
                });
    }
    std::vector<cv::Rect> Faces() const
    {
        std::vector<cv::Rect> faces;
        for (size_t i = 0; i < FHaarFound.Boxes.size(); ++i) {
            const TWeakBox& weak = FWeak[i];
            if (FHaarFound.Hits[i] >= SureHaarHits || weak.Turned >= FWitnessHits ||
                (!FSecond && weak.Plain >= PlainCheckHits) ||
                *std::max_element(weak.Levelled, weak.Levelled + TiltCount) >= LevelledCheckHits ||
                LevelledByBoth(weak))
                faces.push_back(FHaarFound.Boxes[i]);
        }
        const size_t haar = faces.size();
        for (const TTurnedFace& turned : FTurnedFaces)
            if (!FoundAlready(faces.cbegin(), faces.cbegin() + ptrdiff_t(haar), turned.Face) &&
                turned.Hits >= TurnedSecondLookHits)
                faces.push_back(turned.Face);
        // The Haar box a turned face was let in beside, as a part of it, is no face of its own: analysed as
        // one, it put a second mouth and nose into the face around it.
        const auto inner =
            std::remove_if(faces.begin(), faces.begin() + ptrdiff_t(haar), [&](const cv::Rect& h) {
                return std::any_of(faces.cbegin() + ptrdiff_t(haar), faces.cend(),
                                   [&](const cv::Rect& t) { return PartOf(h, t); });
            });
        faces.erase(inner, faces.begin() + ptrdiff_t(haar));
        return faces;
    }

  private:
    static cv::Mat Reduced(const cv::Mat& Grey, double Scale)
    {
        cv::Mat reduced = Grey;
        if (Scale < 1)
            cv::resize(Grey, reduced, cv::Size(), Scale, Scale, cv::INTER_AREA);
        return reduced;
    }
    // A weak Haar box's witnesses' hits.
    struct TWeakBox {
        int Turned = 0, Plain = 0;
        int Levelled[TiltCount] = {};
        int HaarLevelled[TiltCount] = {};
        std::atomic<bool> Confirmed{false};
    };
    static bool LevelledByBoth(const TWeakBox& Weak)
    {
        for (size_t t = 0; t < TiltCount; ++t)
            if (Weak.HaarLevelled[t] >= SureHaarHits && Weak.Levelled[t] >= TurnedCheckHits)
                return true;
        return false;
    }
    // A face the improved cascade found on the reduced copy, as seen in the picture and as a Haar box, and
    // its hits on a second look.
    struct TTurnedFace {
        cv::Rect Seen, Face;
        int Hits = 0;
    };

    void Searched(TWorkList& Work)
    {
        FHaarFound = FHaar.Found();
        const TFound turned = FTurned.Found();
        FWeak = std::vector<TWeakBox>(FHaarFound.Boxes.size());
        const cv::Rect picture(0, 0, FGrey.cols, FGrey.rows);
        std::vector<cv::Rect> sure;
        for (size_t i = 0; i < FHaarFound.Boxes.size(); ++i) {
            const cv::Rect box = FHaarFound.Boxes[i];
            if (FHaarFound.Hits[i] >= SureHaarHits) {
                sure.push_back(box);
                continue;
            }
            TWeakBox& weak = FWeak[i];
            // Each witness that may confirm the box alone first, then the tilts, which the confirmed box
            // needs no more. A tilted look asks the improved cascade only for its levelled hits, and the
            // Haar cascade for none (see LevelledHaarTilt).
            const bool upright = FWitnessHits < TiltedCheckHits;
            const bool haarLevelled = upright && box.width >= SmallestSecondLookFace.width;
            if (upright)
                Work.Add(CheckUrgency, [this, box, &weak] {
                    weak.Turned = HitsBothWays(FCascades.Turned, FGrey, box);
                    if (weak.Turned >= FWitnessHits)
                        weak.Confirmed = true;
                });
            if (!FSecond)
                Work.Add(CheckUrgency, [this, box, &weak] {
                    weak.Plain = HitsBothWays(FCascades.Plain, FGrey, box);
                    if (weak.Plain >= PlainCheckHits)
                        weak.Confirmed = true;
                });
            for (size_t t = 0; t < TiltCount; ++t) {
                Work.Add(CheckUrgency / 2, [this, box, &weak, t] {
                    if (weak.Confirmed)
                        return;
                    weak.Levelled[t] = HitsBothWays(FCascades.Turned, FGrey, box, HeadTilts[t]);
                });
                if (haarLevelled && std::abs(HeadTilts[t]) == LevelledHaarTilt)
                    Work.Add(CheckUrgency / 2, [this, box, &weak, t] {
                        if (weak.Confirmed)
                            return;
                        weak.HaarLevelled[t] =
                            std::max(HitsAt(FCascades.Haar, FGrey, box, false, HeadTilts[t]),
                                     HitsAt(FCascades.Haar, FGrey, box, true, HeadTilts[t]));
                    });
            }
        }
        for (const cv::Rect& r : turned.Boxes) {
            const cv::Rect seen(int(std::lround(r.x / FScale)), int(std::lround(r.y / FScale)),
                                int(std::lround(r.width / FScale)), int(std::lround(r.height / FScale)));
            const double side = seen.width * TurnedToHaarSize;
            const double cx = seen.x + seen.width / 2.0,
                         cy = seen.y + seen.height / 2.0 - TurnedToHaarRaise * side;
            const cv::Rect face = cv::Rect(int(std::lround(cx - side / 2)), int(std::lround(cy - side / 2)),
                                           int(std::lround(side)), int(std::lround(side))) &
                                  picture;
            FTurnedFaces.push_back({seen & picture, face});
        }
        // A sure Haar box in its way drops a turned face whatever its second look says.
        for (TTurnedFace& t : FTurnedFaces)
            if (!FoundAlready(sure.cbegin(), sure.cend(), t.Face))
                Work.Add(CheckUrgency,
                         [this, &t] { t.Hits = HitsBothWays(FCascades.Turned, FGrey, t.Seen); });
    }

    const TCascades& FCascades;
    const cv::Mat FGrey;
    const bool FSecond;
    // The improved cascade's hits that confirm a weak Haar box.
    const int FWitnessHits;
    const double FScale;
    TSearch FHaar, FTurned;
    std::atomic<int> FPartsLeft;
    TFound FHaarFound;
    std::vector<TWeakBox> FWeak;
    std::vector<TTurnedFace> FTurnedFaces;
};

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

// A face lit from one side, shaded by its hair or turned down out of the light is dim beside the bright
// room around it, and equalising the whole picture at once leaves it dim: of a sofa of three women, the one
// looking down into her lap was found in no tone, and a group's older man in the shade of a tree and a man
// in a striped shirt under a window only at some sizes. Equalised tile by tile, each tile's levels spread
// only so far (contrast-limited), such a face stands out as a lit one does, and all three were found; so
// were, in grey and sepia, a woman holding her hair up in a group and the capped man of the collage, where
// the red look sees nothing the first did not. It is a second look, whose weak Haar boxes need the improved
// cascade's word, and a little more of it than the other looks ask (LocalCheckHits): a stair wall's
// railings, sharpened by the tiles, made a weak box the improved cascade gave the least it accepts.
constexpr double LocalClipLimit = 2;
const cv::Size LocalTiles(8, 8);
constexpr int LocalCheckHits = TurnedCheckHits + 1;

cv::Mat LocallyEqualised(const cv::Mat& Luma)
{
    cv::Mat local;
    cv::createCLAHE(LocalClipLimit, LocalTiles)->apply(Luma, local);
    return local;
}

// Face, found on a picture turned by Turn, as a box of the same size in the picture itself.
cv::Rect TurnedBack(const cv::Rect& Face, const cv::Mat& Turn, cv::Size Picture)
{
    cv::Mat back;
    cv::invertAffineTransform(Turn, back);
    const double cx = Face.x + Face.width / 2.0, cy = Face.y + Face.height / 2.0;
    const double x = back.at<double>(0, 0) * cx + back.at<double>(0, 1) * cy + back.at<double>(0, 2);
    const double y = back.at<double>(1, 0) * cx + back.at<double>(1, 1) * cy + back.at<double>(1, 2);
    return cv::Rect(int(std::lround(x - Face.width / 2.0)), int(std::lround(y - Face.height / 2.0)),
                    Face.width, Face.height) &
           cv::Rect(cv::Point(0, 0), Picture);
}

// The faces found on the equalised luma, Grey, then those found only on a second look in red, then those
// found only on a look at the luma equalised tile by tile, then those found only on the tilted looks; the
// Haar cascade's boxes alone, found on the caller's thread, when the other cascades are missing. The later
// looks' pictures are made while the first look's searches run, and their searches join them.
std::vector<cv::Rect> FindFacesInLooks(const std::string& HaarPath, const cv::Mat& Bgr, const cv::Mat& Luma,
                                       const cv::Mat& Grey)
{
    const std::string folder = FolderOf(HaarPath);
    TCascades cascades{HaarPath, folder + PlainCheckFile, folder + TurnedCheckFile, {}, {}};
    if (!OptionalCascade(cascades.Plain) || !OptionalCascade(cascades.Turned)) {
        TLentCascade haar(HaarPath);
        return Detect(*haar, Grey, 3, SmallestHaarFace).Boxes;
    }
    cascades.HaarWindow = WindowOf(cascades.Haar);
    cascades.TurnedWindow = WindowOf(cascades.Turned);
    TWorkList work;
    TLook first(cascades, Grey, false);
    std::unique_ptr<TLook> red, local;
    work.Add(CheckUrgency, [&] {
        const cv::Mat led = RedLedGrey(Bgr, Luma, Grey);
        if (led.empty())
            return;
        red = std::make_unique<TLook>(cascades, led, true);
        red->Start(work);
    });
    work.Add(CheckUrgency, [&] {
        local = std::make_unique<TLook>(cascades, LocallyEqualised(Luma), true, LocalCheckHits);
        local->Start(work);
    });
    std::array<std::unique_ptr<TLook>, TiltedLookCount> tilted;
    std::array<cv::Mat, TiltedLookCount> turns;
    for (size_t t = 0; t < TiltedLookCount; ++t)
        work.Add(CheckUrgency, [&, t] {
            turns[t] = cv::getRotationMatrix2D(cv::Point2f(float(Grey.cols) / 2, float(Grey.rows) / 2),
                                               TiltedLookAngles[t], 1);
            cv::Mat turned;
            cv::warpAffine(Grey, turned, turns[t], Grey.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            tilted[t] =
                std::make_unique<TLook>(cascades, turned, true, TiltedCheckHits, SmallestTiltedLookFace);
            tilted[t]->Start(work);
        });
    first.Start(work);
    work.Run();
    std::vector<cv::Rect> faces = first.Faces();
    // A later look's faces join where they overlap none found before it.
    const auto join = [&faces](const std::vector<cv::Rect>& Found) {
        const size_t before = faces.size();
        for (const cv::Rect& face : Found)
            if (std::none_of(faces.begin(), faces.begin() + ptrdiff_t(before),
                             [&](const cv::Rect& f) { return Overlap(f, face); }))
                faces.push_back(face);
    };
    for (const TLook* look : {red.get(), local.get()})
        if (look)
            join(look->Faces());
    for (size_t t = 0; t < TiltedLookCount; ++t) {
        // A face found in a corner the turn brought in from beyond the picture lies outside it.
        std::vector<cv::Rect> found;
        for (const cv::Rect& face : tilted[t]->Faces())
            if (const cv::Rect back = TurnedBack(face, turns[t], Grey.size()); back.area() > 0)
                found.push_back(back);
        join(found);
    }
    return faces;
}

TFaceDetectFunction& CurrentDetector()
{
    static TFaceDetectFunction detector;
    return detector;
}

} // namespace

void FaceDetectDetail::DetectInParts(const std::string& Cascade, const cv::Mat& Grey, int MinNeighbours,
                                     cv::Size Smallest, cv::Size Largest, std::vector<cv::Rect>& Boxes,
                                     std::vector<int>& Hits)
{
    TSearch search(Cascade, Grey, MinNeighbours, Smallest, Largest, WindowOf(Cascade), HaarWindowCost);
    TWorkList work;
    for (size_t i = 0; i < search.Parts(); ++i)
        work.Add(search.Cost(i), [&search, i] { search.Run(i); });
    work.Run();
    TFound found = search.Found();
    Boxes = std::move(found.Boxes);
    Hits = std::move(found.Hits);
}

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
    if (!TLentCascade(path).Loaded()) {
        LastError = "The face-detection cascade file cannot be read: " + path;
        return -1;
    }
    const cv::Mat bgr(Height, Width, CV_8UC3, const_cast<Byte*>(Buffer), size_t(Width) * 3);
    cv::Mat luma, grey;
    cv::cvtColor(bgr, luma, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(luma, grey);
    std::vector<cv::Rect> found;
    try {
        found = FindFacesInLooks(path, bgr, luma, grey);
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

void PrepareFaceDetector(const std::string& Cascade)
{
    const std::string folder = FolderOf(Cascade);
    // The copy OptionalCascade lends and takes back stays loaded for the next detection to take.
    for (const std::string& file : {Cascade, folder + PlainCheckFile, folder + TurnedCheckFile})
        if (OptionalCascade(file))
            LoadStumpCascade(file);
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
