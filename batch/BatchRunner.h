// The batch run: each listed file opened, turned, corrected, retouched on its face and saved as JPEG
// under the chosen naming, one engine without history at a time, with the next file decoded ahead
// on a worker thread; cancellable between stages, and a report of what failed or was renamed.
#pragma once

#include "batch/BatchParams.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class TMyFilter;

// The automatic colour's options; LoadAutoColorOptions takes the preferences in force.
struct TAutoColorOptions {
    bool QuantityClip = false;
    bool Limited = true;
    double BlackClip = 1.0;
    double WhiteClip = 1.0;
};
TAutoColorOptions LoadAutoColorOptions();

// A path as the run compares them.
QString CanonicalBatchPath(const QString& Path);

// A decoded source: pixels as opaque RGB32 and the resolution the file states (0 when none), or the
// reason it could not be read.
struct TBatchSource {
    QImage Picture;
    double Dpi = 0;
    QString Error;
};
// Safe on any thread.
TBatchSource LoadBatchSource(const QString& FileName);

// Seconds spent on each stage.
struct TBatchTimes {
    double Load = 0, Detect = 0, Retouch = 0, Corrections = 0, Save = 0;
    double Sum() const { return Load + Detect + Retouch + Corrections + Save; }
    TBatchTimes& operator+=(const TBatchTimes& Other);
};

enum class TBatchOutcome { Saved, NotSaved, LoadFailed, SaveFailed, Cancelled };

struct TBatchFileResult {
    QString Source;
    TBatchOutcome Outcome = TBatchOutcome::NotSaved;
    QString Output;       // the file written (or that would have been)
    QString Message;      // why it failed
    bool Renamed = false; // another output of the run had the name first
    bool FaceFound = false;
    TBatchTimes Times;
};

struct TBatchReport {
    std::vector<TBatchFileResult> Files;
    bool Cancelled = false;
    int32_t Count = 0; // the files the run was given
    QString Aborted;   // the reason a failure ended the whole run
    // Why no face could be retouched (the detector's cascade missing or damaged); told once, at the
    // start, through OnProblem.
    QString FaceProblem;
    double Seconds = 0;
    // "Finished" (or how far a cancelled run came), what could not be processed, what was saved under
    // another name, and why.
    QString Summary() const;
    TBatchTimes TotalTimes() const;
};

class TBatchRunner
{
  public:
    explicit TBatchRunner(const TAutoColorOptions& AutoColor = {}) : FAutoColor(AutoColor) {}

    // Asked at every checkpoint; true stops the run there, before anything of the file is written.
    std::function<bool()> CancelRequested;
    // Told when a file starts (Index counts from 0) and when its stage changes.
    std::function<void(int32_t Index, int32_t Count, const QString& Path)> OnFile;
    std::function<void(const QString& Stage)> OnStage;
    // Told when a file is done with, whatever came of it: Done files of Count.
    std::function<void(int32_t Done, int32_t Count)> OnFileDone;
    // Told before the first file of a problem that spoils the whole run without stopping it.
    std::function<void(const QString& Problem)> OnProblem;
    // Decoding the next file and writing the last one while the current one is processed; off gives a
    // one-at-a-time run. The bytes written are the same either way.
    bool FReadAhead = true;
    // When set, the random source is seeded with it before each file, so a file's output does not
    // depend on the files before it.
    std::optional<uint64_t> FSeed;

    // Every set in list order, each with its FileName and the run's save settings.
    TBatchReport Run(const std::vector<TGeneralParam>& Items);

    // One file from its decoded source. Taken: the outputs this run has written so far, to which a
    // written output is added; Sources: every source of the run, none of which an output may replace
    // but the file's own.
    // With Deferred, the finished picture is handed over there instead of being written.
    struct TDeferredSave {
        QImage Picture;
        int32_t Dpi = 0;
    };
    TBatchFileResult ProcessBatchFile(const QString& FileName, const TGeneralParam& Params,
                                      TBatchSource Source, std::set<QString>& Taken,
                                      const std::set<QString>& Sources = {},
                                      TDeferredSave* Deferred = nullptr);

    // The engine work of one file on Document: automatic corrections, levels, colour balance and,
    // when asked, the face retouch. Times gets the corrections, detection and retouch seconds.
    void ProcessDocument(TMyFilter& Document, const TGeneralParam& Params, TBatchTimes& Times,
                         bool& FaceFound);

  private:
    bool Checkpoint();
    void Stage(const QString& Text);
    // One step of the current file's bar in the progress window.
    static void StepFileBar();
    TAutoColorOptions FAutoColor;
};

// The picture turned by Degrees (counter-clockwise positive): quarter turns exactly, other angles
// bilinear with white corners.
QImage RotatePicture(const QImage& Picture, double Degrees);
