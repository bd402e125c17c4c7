// The batch run over the listed files; every write goes through a temporary file, so a failure
// leaves the source and any earlier file as they were.
#include "batch/BatchRunner.h"

#include "engine/core.h"
#include "files/DocumentSave.h"
#include "files/myCMS.h"
#include "image/Properties.h"
#include "image/common.h"
#include "platform/FaceDetect.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <future>

namespace
{

// Starts timing at construction. Seconds converts the elapsed nanoseconds, so 1.5e9 ns gives 1.5.
class TStopwatch
{
  public:
    TStopwatch() { FTimer.start(); }
    double Seconds() const { return FTimer.nsecsElapsed() / 1e9; }

  private:
    QElapsedTimer FTimer;
};

// Thrown at checkpoints inside ProcessDocument and ProcessBatchFile and caught only by
// ProcessBatchFile's outer handler, which records the file as Cancelled. The write handlers there
// catch EVistrelError and std::bad_alloc, not this type.
struct TCancelled {
};

} // namespace

// Adds the times stage by stage; TotalTimes uses it to total the run.
TBatchTimes& TBatchTimes::operator+=(const TBatchTimes& Other)
{
    Load += Other.Load;
    Detect += Other.Detect;
    Retouch += Other.Retouch;
    Corrections += Other.Corrections;
    Save += Other.Save;
    return *this;
}

QString CanonicalBatchPath(const QString& Path)
{
    // The path is made absolute and then cleaned lexically, so "dir/./a.jpg" and "dir/a.jpg"
    // compare equal in the Taken and Sources sets. Links are not resolved.
    return QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
}

TAutoColorOptions LoadAutoColorOptions()
{
    // The options are copied from the preferences at the moment of the call; later changes to the
    // preferences do not reach options already taken.
    const TPropertiesSettings& preferences = PropertiesSettings();
    TAutoColorOptions options;
    options.QuantityClip = preferences.FAutoColorQuantityClip;
    options.Limited = preferences.FAutoColorLimited;
    options.BlackClip = preferences.FAutoColorBlackClip;
    options.WhiteClip = preferences.FAutoColorWhiteClip;
    return options;
}

TBatchSource LoadBatchSource(const QString& FileName)
{
    TBatchSource source;
    try {
        // Folders and missing paths are caught here with a plain message rather than reaching the
        // decoder.
        if (!QFileInfo(FileName).isFile())
            throw EVistrelError("\"" + FileName.toStdString() + "\" is not a file");
        source.Picture =
            LoadPictureUnmanaged(FileName.toStdString(), &source.Dpi, 3 + TMyFilter::DocumentBytesPerPixel);
    } catch (const std::bad_alloc&) {
        source.Picture = QImage();
        source.Error = QString("Cannot open \"%1\": there is not enough memory for it").arg(FileName);
    } catch (const std::exception& error) {
        source.Picture = QImage();
        source.Error = QString::fromStdString(error.what());
    }
    return source;
}

QImage RotatePicture(const QImage& Picture, double Degrees)
{
    if (Degrees == 0)
        return Picture;
    const double quarter = Degrees / 90;
    // Whole multiples of 90 take the exact path. For -90, quarter is -1 and turns is ((-1 % 4) +
    // 4) % 4 = 3, giving rotate(-270). For 450, turns is 1.
    if (quarter == std::round(quarter)) {
        const int turns = ((int(quarter) % 4) + 4) % 4; // counter-clockwise quarter turns
        if (turns == 0)
            return Picture;
        // The screen's y axis points down, so a counter-clockwise turn is a negative angle.
        return Picture.transformed(QTransform().rotate(-90.0 * turns), Qt::FastTransformation);
    }
    // Other angles are turned as ARGB32, so the corners the turned picture does not cover come out
    // transparent. They are then flattened onto white into an opaque RGB32 image.
    QImage turned = Picture.convertToFormat(QImage::Format_ARGB32)
                        .transformed(QTransform().rotate(-Degrees), Qt::SmoothTransformation);
    QImage filled(turned.size(), QImage::Format_RGB32);
    filled.fill(Qt::white);
    for (int y = 0; y < turned.height(); ++y) {
        const QRgb* from = reinterpret_cast<const QRgb*>(turned.constScanLine(y));
        QRgb* to = reinterpret_cast<QRgb*>(filled.scanLine(y));
        for (int x = 0; x < turned.width(); ++x) {
            const int a = qAlpha(from[x]);
            // Each channel is blended with white by alpha, rounded: a=255 keeps c, a=0 gives 255,
            // and a=128 with c=0 gives (0 + 255*127 + 127)/255 = 127.
            const auto mix = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            to[x] = qRgb(mix(qRed(from[x])), mix(qGreen(from[x])), mix(qBlue(from[x])));
        }
    }
    return filled;
}

bool TBatchRunner::Checkpoint()
{
    // With no callback set, a checkpoint never cancels.
    return CancelRequested && CancelRequested();
}

void TBatchRunner::Stage(const QString& Text)
{
    if (OnStage)
        OnStage(Text);
}

// This does nothing when no step bar is set, so the runner also works without a progress window.
void TBatchRunner::StepFileBar()
{
    if (BatchStepBar)
        BatchStepBar->IncPartsComplete();
}

void TBatchRunner::ProcessDocument(TMyFilter& Document, const TGeneralParam& Params, TBatchTimes& Times,
                                   bool& FaceFound)
{
    // Seeding before every file makes its random draws the same whether it runs alone or after
    // other files.
    if (FSeed)
        RandomSeed(*FSeed);
    TStopwatch corrections;
    Stage("Adjusting level and color...");
    Document.SetCurrentLayer(lkWorking);
    // AutoColor wins over AutoLevel when both are set; either one is preceded by the same
    // AutoBalance(5.0, 5.0).
    if (Params.AutoColor) {
        Document.AutoBalance(5.0, 5.0);
        Document.AutoColor(FAutoColor.QuantityClip, FAutoColor.Limited, FAutoColor.BlackClip,
                           FAutoColor.WhiteClip);
    } else if (Params.AutoLevel) {
        Document.AutoBalance(5.0, 5.0);
        Document.AutoLevel();
    }
    // Levels and colour balance run on every file, whatever the automatic choice was.
    Document.ApplyLevels(LevelsOf(Params), Document.FCurrentKind);
    StepFileBar();
    if (Checkpoint())
        throw TCancelled();
    Document.ApplyColorBalance(ColorBalanceOf(Params), Document.FCurrentKind);
    StepFileBar();
    Times.Corrections += corrections.Seconds();
    // Reset first, so a file with no retouch reports no face.
    FaceFound = false;
    if (!Params.Retouch)
        return;
    Stage("Detecting face region...");
    if (Checkpoint())
        throw TCancelled();
    TStopwatch detect;
    Document.DetectFaceSkinMask();
    Times.Detect += detect.Seconds();
    Stage("Retouching...");
    if (Checkpoint())
        throw TCancelled();
    TStopwatch retouch;
    const int32_t face = Document.Face.FFaceSize;
    // A face size of 0 or below counts as no face; the filter options are then left as they were,
    // but ApplyRetouch still runs.
    FaceFound = face > 0;
    if (FaceFound)
        Document.SetFilterOptions(RetouchOptionsForFace(face, RetouchChoiceOf(Params)));
    Document.ApplyRetouch();
    Times.Retouch += retouch.Seconds();
}

TBatchFileResult TBatchRunner::ProcessBatchFile(const QString& FileName, const TGeneralParam& Params,
                                                TBatchSource Source, std::set<QString>& Taken,
                                                const std::set<QString>& Sources, TDeferredSave* Deferred)
{
    TBatchFileResult result;
    result.Source = FileName;
    if (BatchStepBar) {
        // The bar's length depends on whether the file is retouched. Whatever steps are actually
        // reported, the bar is set to full at the end.
        BatchStepBar->SetTotalParts(Params.Retouch ? 16 : 5);
        BatchStepBar->SetPartsComplete(0);
    }
    LogLine("open - " + FileName.toStdString());
    // A source that failed to load, or loaded empty, is reported without building a document; the
    // empty case gets its own message.
    if (!Source.Error.isEmpty() || Source.Picture.isNull()) {
        result.Outcome = TBatchOutcome::LoadFailed;
        result.Message = Source.Error.isEmpty() ? "the picture is empty" : Source.Error;
        return result;
    }
    try {
        TStopwatch load;
        QImage picture = RotatePicture(Source.Picture, Params.Rotation);
        // Source is held by value, so clearing it drops its reference and leaves picture as the
        // only holder of the pixels.
        Source.Picture = QImage();
        if (Checkpoint())
            throw TCancelled();
        std::unique_ptr<TMyFilter> document;
        {
            TPixelArray r, g, b;
            SplitBitmapPlanes(picture, r, g, b);
            picture = QImage();
            document = TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), r.Width(), r.Height());
        }
        // A file that states no resolution is written with the one a document opened from it gets.
        document->FResolution = Source.Dpi > 0 ? Round(Source.Dpi) : 72;
        // One step for the document made, one for the file taken in hand.
        StepFileBar();
        StepFileBar();
        result.Times.Load += load.Seconds();
        if (Checkpoint())
            throw TCancelled();
        ProcessDocument(*document, Params, result.Times, result.FaceFound);
        if (Checkpoint())
            throw TCancelled();
        Stage("Saving...");
        // self lets an output replace its own source, as in replace mode, but never another file
        // listed in the run.
        const QString self = CanonicalBatchPath(FileName);
        // OutputNameFor is told that a name is taken when an earlier output of this run holds it
        // or when it is another file's source. Renamed reports whether it had to choose a
        // different name.
        result.Output = OutputNameFor(
            FileName, Params,
            [&](const QString& Name) {
                const QString name = CanonicalBatchPath(Name);
                return Taken.count(name) > 0 || (name != self && Sources.count(name) > 0);
            },
            result.Renamed);
        // With no saving asked for, or no usable name, the file is recorded as NotSaved.
        if (Params.SaveMode == smNoSave || result.Output.isEmpty()) {
            result.Outcome = TBatchOutcome::NotSaved;
        } else {
            TStopwatch save;
            // Only the last folder level is created (mkdir, not mkpath). Its failure is thrown
            // outside the inner try, so it leaves this method instead of becoming a SaveFailed
            // result.
            if (Params.SaveMode == smFolder && !QFileInfo(Params.SavePath).isDir() &&
                !QDir().mkdir(Params.SavePath))
                throw EVistrelError("Cannot Create " + Params.SavePath.toStdString());
            try {
                QImage picture = DocumentPicture(*document);
                // When deferred, the picture is handed to the caller and the file is already
                // marked Saved and its name taken. Run later settles the actual write and may
                // change the outcome to SaveFailed.
                if (Deferred) {
                    Deferred->Picture = std::move(picture);
                    Deferred->Dpi = document->FResolution;
                } else {
                    SavePicture(picture, document->FResolution, {}, result.Output.toStdString(), 0,
                                FileName.toStdString());
                }
                result.Outcome = TBatchOutcome::Saved;
                // On the direct path, the name is only reserved once the write has succeeded, so a
                // failed write leaves the name free for later files.
                Taken.insert(CanonicalBatchPath(result.Output));
                StepFileBar();
            } catch (const EVistrelError& error) {
                result.Outcome = TBatchOutcome::SaveFailed;
                result.Message = QString::fromStdString(error.what());
            } catch (const std::bad_alloc&) {
                result.Outcome = TBatchOutcome::SaveFailed;
                result.Message = QString("There is not enough memory to save \"%1\".").arg(result.Output);
            }
            result.Times.Save += save.Seconds();
        }
        document->FreeBackup();
        document->FreeEyebrowTemplates();
    } catch (const TCancelled&) {
        result.Outcome = TBatchOutcome::Cancelled;
    }
    if (BatchStepBar)
        BatchStepBar->SetPartsComplete(BatchStepBar->TotalParts());
    return result;
}

TBatchReport TBatchRunner::Run(const std::vector<TGeneralParam>& Items)
{
    TBatchReport report;
    TStopwatch whole;
    std::set<QString> taken, sources;
    // Every source is collected before any file runs, so no output can overwrite a source that is
    // still waiting to be read.
    for (const TGeneralParam& item : Items)
        sources.insert(CanonicalBatchPath(item.FileName));
    const int32_t count = int32_t(Items.size());
    report.Count = count;
    // The corrections still run without faces, but a run that was to retouch them is told at once.
    if (std::any_of(Items.begin(), Items.end(), [](const TGeneralParam& P) { return P.Retouch; })) {
        report.FaceProblem = QString::fromStdString(FaceDetectorProblem());
        if (!report.FaceProblem.isEmpty() && OnProblem)
            OnProblem(report.FaceProblem);
    }
    std::future<TBatchSource> ahead;
    // One file is written on a worker thread while the next is processed; its result is settled
    // before the following write starts and at the end.
    std::future<void> writing;
    // An index into report.Files is kept, not a reference, because the vector may reallocate as
    // results are pushed.
    size_t writingIndex = 0;
    // Waits for the pending write, adds the waiting time to that file's Save time, and turns any
    // exception from it into SaveFailed. Because every new write is preceded by this, at most one
    // write is running at a time.
    const auto settleWrite = [&] {
        if (!writing.valid())
            return;
        TBatchFileResult& file = report.Files[writingIndex];
        TStopwatch waited;
        try {
            writing.get();
        } catch (const std::exception& error) {
            file.Outcome = TBatchOutcome::SaveFailed;
            file.Message = QString::fromStdString(error.what());
        }
        file.Times.Save += waited.Seconds();
    };
    const auto startLoad = [&](int32_t Index) {
        const QString name = Items[size_t(Index)].FileName;
        // With FReadAhead off, the launch is deferred, so the decode runs on this thread when get
        // is called.
        return std::async(FReadAhead ? std::launch::async : std::launch::deferred,
                          [name] { return LoadBatchSource(name); });
    };
    try {
        for (int32_t i = 0; i < count; ++i) {
            const TGeneralParam& params = Items[size_t(i)];
            if (OnFile)
                OnFile(i, count, params.FileName);
            Stage("Opening file...");
            TStopwatch load;
            // The first file is loaded on the spot; every later one comes from the future started
            // during the previous iteration.
            TBatchSource source = i == 0 || !ahead.valid() ? startLoad(i).get() : ahead.get();
            const double loadSeconds = load.Seconds();
            // The decoder is deterministic, so reading the next file now changes no byte of any output.
            if (i + 1 < count)
                ahead = startLoad(i + 1);
            TDeferredSave deferred;
            TBatchFileResult result = ProcessBatchFile(params.FileName, params, std::move(source), taken,
                                                       sources, FReadAhead ? &deferred : nullptr);
            // The measured time is spent waiting on the future, so with read-ahead it can be close
            // to zero.
            result.Times.Load += loadSeconds;
            // The previous write is settled before this result is pushed, so writingIndex still
            // points at the previous file when settleWrite runs.
            settleWrite();
            const bool cancelled = result.Outcome == TBatchOutcome::Cancelled;
            report.Files.push_back(std::move(result));
            if (OnFileDone)
                OnFileDone(i + 1, count);
            if (!deferred.Picture.isNull()) {
                // The encoder is deterministic too: writing on another thread changes no byte.
                writingIndex = report.Files.size() - 1;
                // The lambda captures its own copies of the output and source paths, so it never
                // reads report.Files while the loop goes on appending to it.
                writing =
                    std::async(std::launch::async, [picture = std::move(deferred.Picture), dpi = deferred.Dpi,
                                                    output = report.Files.back().Output.toStdString(),
                                                    source = params.FileName.toStdString()] {
                        SavePicture(picture, dpi, {}, output, 0, source);
                    });
            }
            // The write started for this file keeps going; it is settled after the loop.
            if (cancelled || Checkpoint()) {
                report.Cancelled = true;
                break;
            }
        }
    } catch (const std::exception& error) {
        // An exception escaping ProcessBatchFile, such as a failed folder creation, ends the loop;
        // the pending write is still settled below.
        report.Aborted = QString::fromStdString(error.what());
    }
    try {
        settleWrite();
    } catch (const std::exception& error) {
        report.Aborted = QString::fromStdString(error.what());
    }
    // A decode already started for a file that will not be processed is waited for before the
    // report is returned.
    if (ahead.valid())
        ahead.wait();
    report.Seconds = whole.Seconds();
    return report;
}

TBatchTimes TBatchReport::TotalTimes() const
{
    TBatchTimes total;
    for (const TBatchFileResult& file : Files)
        total += file.Times;
    return total;
}

QString TBatchReport::Summary() const
{
    QStringList failed, reasons, renamed;
    for (const TBatchFileResult& file : Files) {
        // Only load and save failures are listed as failures; NotSaved and Cancelled files are
        // not.
        if (file.Outcome == TBatchOutcome::LoadFailed || file.Outcome == TBatchOutcome::SaveFailed) {
            failed << file.Source;
            reasons << QString("%1: %2").arg(file.Source, file.Message);
        }
        // A rename is mentioned only for a file that was actually saved under its new name.
        if (file.Renamed && file.Outcome == TBatchOutcome::Saved)
            renamed << QString("%1 -> %2").arg(file.Source, file.Output);
    }
    const QString finished =
        FaceProblem.isEmpty() ? QString("Finished") : QString("Finished without retouching faces");
    QString text =
        failed.isEmpty()
            ? finished
            : finished + ". But there are some files cannot be process : " + failed.join(", ") + ".";
    if (Cancelled) {
        // The file that was being worked on when the cancel came is not counted as done.
        const qsizetype done = std::count_if(Files.begin(), Files.end(), [](const TBatchFileResult& File) {
            return File.Outcome != TBatchOutcome::Cancelled;
        });
        text = QString("Cancelled after %1 of %2 files.").arg(done).arg(Count);
        if (!failed.isEmpty())
            text += " These could not be processed: " + failed.join(", ") + ".";
    }
    // An abort replaces the headline, but the failure reasons and renames are still added below
    // it.
    if (!Aborted.isEmpty())
        text = "The batch stopped: " + Aborted;
    if (!reasons.isEmpty())
        text += "\n\n" + reasons.join("\n");
    if (!renamed.isEmpty())
        text += "\n\nSaved under another name, since another file of this batch had the name first:\n" +
                renamed.join("\n");
    return text;
}
