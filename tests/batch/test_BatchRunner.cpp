// The batch run end to end on small files: outputs equal a literal engine run of the same steps, a
// faceless file gets its corrections, failures leave their originals and are reported, names never
// collide within a run, cancel writes nothing half-done, and output names follow the save mode.
#include "batch/BatchRunner.h"

#include "batch_fixture.h"
#include "engine/RetouchOptions.h"
#include "engine/core.h"
#include "files/DocumentSave.h"
#include "files/myCMS.h"
#include "platform/FaceDetect.h"
#include "platform/PictureFile.h"
#include "support/test_settings.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace batchtest;

namespace
{

TGeneralParam Params(const QString& File, Byte Mode = smRename)
{
    TGeneralParam p;
    p.FileName = File;
    p.SaveMode = Mode;
    p.Prefix = "out_";
    p.LevelLow = 6;
    p.LevelHigh = 245;
    p.Gamma = 1.2;
    p.BalanceR[1] = 12;
    p.BalanceB[2] = -9;
    p.DeltaR = 5;
    p.AutoColor = true;
    return p;
}

// The steps the main window's automatic retouch takes on an engine without history, written out
// one by one, and the saved file's pixels.
QImage ReferenceOutput(const QString& Source, const TGeneralParam& P, const QString& Target, bool& Face)
{
    RandomSeed(7);
    double dpi = 0;
    QImage picture = LoadPictureUnmanaged(Source.toStdString(), &dpi);
    TPixelArray r, g, b;
    SplitBitmapPlanes(picture, r, g, b);
    auto doc = TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), r.Width(), r.Height());
    doc->FResolution = dpi > 0 ? Round(dpi) : 72;
    doc->SetCurrentLayer(lkWorking);
    const TAutoColorOptions colour;
    doc->AutoBalance(5.0, 5.0);
    doc->AutoColor(colour.QuantityClip, colour.Limited, colour.BlackClip, colour.WhiteClip);
    TLevelsParams levels;
    levels.Overall.InLow = P.LevelLow;
    levels.Overall.InHigh = P.LevelHigh;
    levels.Gamma = P.Gamma;
    doc->ApplyLevels(levels, lkWorking);
    TColorBalanceParams balance;
    balance.CyanRed = P.BalanceR;
    balance.MagentaGreen = P.BalanceG;
    balance.YellowBlue = P.BalanceB;
    balance.DeltaR = P.DeltaR;
    balance.TargetLevel = P.TargetMean;
    doc->ApplyColorBalance(balance, lkWorking);
    doc->DetectFaceSkinMask();
    Face = doc->Face.FFaceSize > 0;
    if (Face)
        doc->SetFilterOptions(RetouchOptionsForFace(doc->Face.FFaceSize, RetouchChoiceOf(P)));
    doc->ApplyRetouch();
    SaveDocumentImage(*doc, nullptr, Target.toStdString(), 0, Source.toStdString());
    return LoadPicture(Target.toStdString()).Image;
}

QImage Pixels(const QString& File)
{
    return LoadPicture(File.toStdString()).Image.convertToFormat(QImage::Format_RGB32);
}

class BatchRunnerTest : public ::testing::Test
{
  protected:
    testsupport::TPrivateSettings FSettings;
    TBatchFolder F;
};

} // namespace

TEST_F(BatchRunnerTest, FiveFilesRunToTheEndWithTheirFailuresReported)
{
    const QString portrait = F.WritePortraitJpeg("portrait.jpg");
    const QString faceless = F.WriteFaceless("faceless.jpg");
    const QString corrupt = F.WriteCorrupt("corrupt.jpg");
    const QString tiff = F.WritePortraitTiff("portrait2.tif");
    const QString blocked = F.WritePortraitJpeg("blocked.jpg", 1.0);
    // The output of blocked.jpg cannot be written: its name is taken by a folder (a read-only file
    // would not do, since the tests may run as root).
    ASSERT_TRUE(QDir().mkpath(F.Path("out/blocked.jpg")));
    const std::vector<Byte> corruptBytes = fixtures::ReadBytes(corrupt);
    const std::vector<Byte> blockedBytes = fixtures::ReadBytes(blocked);

    std::vector<TGeneralParam> items;
    for (const QString& file : {portrait, faceless, corrupt, tiff, blocked}) {
        items.push_back(Params(file, smFolder));
        items.back().SavePath = F.Path("out");
    }
    TBatchRunner runner;
    runner.FSeed = 7;
    const TBatchReport report = runner.Run(items);

    ASSERT_EQ(report.Files.size(), 5u);
    EXPECT_FALSE(report.Cancelled);
    EXPECT_TRUE(report.Aborted.isEmpty());
    EXPECT_EQ(report.Files[0].Outcome, TBatchOutcome::Saved);
    EXPECT_TRUE(report.Files[0].FaceFound);
    EXPECT_EQ(report.Files[1].Outcome, TBatchOutcome::Saved);
    EXPECT_FALSE(report.Files[1].FaceFound);
    EXPECT_EQ(report.Files[2].Outcome, TBatchOutcome::LoadFailed);
    EXPECT_EQ(report.Files[3].Outcome, TBatchOutcome::Saved);
    EXPECT_EQ(report.Files[4].Outcome, TBatchOutcome::SaveFailed);
    // The failures keep their originals and are named in the report.
    EXPECT_EQ(fixtures::ReadBytes(corrupt), corruptBytes);
    EXPECT_EQ(fixtures::ReadBytes(blocked), blockedBytes);
    const QString summary = report.Summary();
    EXPECT_TRUE(summary.startsWith("Finished. But there are some files cannot be process : " + corrupt +
                                   ", " + blocked + "."))
        << summary.toStdString();

    // Each good output equals the literal engine run of the same steps, byte for byte.
    for (int i : {0, 1, 3}) {
        const TBatchFileResult& file = report.Files[size_t(i)];
        EXPECT_EQ(file.Output, F.Path("out/") + QFileInfo(file.Source).completeBaseName() + ".jpg");
        bool face = false;
        const QImage reference =
            ReferenceOutput(file.Source, items[size_t(i)], F.Path("reference.jpg"), face);
        EXPECT_EQ(face, file.FaceFound);
        EXPECT_TRUE(Pixels(file.Output) == reference.convertToFormat(QImage::Format_RGB32)) << i;
    }
    // The faceless file's corrections show: it is not the source.
    EXPECT_FALSE(Pixels(report.Files[1].Output) == Pixels(faceless));
}

TEST_F(BatchRunnerTest, ReadAheadGivesTheSameBytesAsOneAtATime)
{
    std::vector<TGeneralParam> items;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        items.push_back(Params(F.WritePortraitJpeg(name, 0.8), smFolder));
    for (TGeneralParam& item : items)
        item.SavePath = F.Path("ahead");
    TBatchRunner ahead;
    ahead.FSeed = 3;
    ahead.Run(items);
    for (TGeneralParam& item : items)
        item.SavePath = F.Path("single");
    TBatchRunner single;
    single.FReadAhead = false;
    single.FSeed = 3;
    single.Run(items);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        EXPECT_TRUE(Pixels(F.Path("ahead/") + name) == Pixels(F.Path("single/") + name)) << name;
}

// Without a fixed seed, two runs over the same files still give the same bytes: the retouch does not
// depend on what the program-wide generator held before.
TEST_F(BatchRunnerTest, TwoRunsOfTheSameFilesGiveTheSameBytes)
{
    const TGeneralParam item = Params(F.WritePortraitJpeg("a.jpg", 0.8), smFolder);
    for (const char* run : {"first", "second"}) {
        TGeneralParam p = item;
        p.SavePath = F.Path(run);
        RandomSeed(run[0] == 'f' ? 11 : 4242);
        TBatchRunner runner;
        runner.Run({p});
    }
    const QImage first = Pixels(F.Path("first/a.jpg"));
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first == Pixels(F.Path("second/a.jpg")));
}

TEST_F(BatchRunnerTest, OutputsOfOneRunNeverReplaceEachOtherOrALaterSource)
{
    // a.tif first would write a.jpg over the source a.jpg that comes after it.
    const QString tiff = F.WritePortraitTiff("a.tif", 0.5);
    const QString jpeg = F.WriteFaceless("a.jpg");
    const std::vector<Byte> jpegBytes = fixtures::ReadBytes(jpeg);
    std::vector<TGeneralParam> items = {Params(tiff, smReplace), Params(jpeg, smReplace)};
    items[0].Retouch = items[1].Retouch = false;
    const TBatchReport report = TBatchRunner().Run(items);
    ASSERT_EQ(report.Files.size(), 2u);
    EXPECT_EQ(QFileInfo(report.Files[0].Output).fileName(), "a(1).jpg");
    EXPECT_TRUE(report.Files[0].Renamed);
    EXPECT_EQ(QFileInfo(report.Files[1].Output).fileName(), "a.jpg");
    // a.jpg was processed from its own pixels, not from a.tif's output.
    TBatchSource own = LoadBatchSource(F.Path("a.jpg"));
    EXPECT_NE(fixtures::ReadBytes(F.Path("a.jpg")), jpegBytes);
    EXPECT_EQ(own.Picture.size(), QSize(400, 300));
    EXPECT_TRUE(report.Summary().contains("a(1).jpg"));
}

TEST_F(BatchRunnerTest, CancelStopsBetweenStagesAndLeavesNoHalfWrittenFile)
{
    std::vector<TGeneralParam> items;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        items.push_back(Params(F.WritePortraitJpeg(name, 0.6), smFolder));
        items.back().SavePath = F.Path("out");
    }
    TBatchRunner runner;
    int stages = 0;
    QString lastStage;
    runner.OnStage = [&](const QString& Stage) { lastStage = Stage; };
    // Cancel arrives while the second file is being adjusted.
    runner.CancelRequested = [&] { return lastStage == "Retouching..." && ++stages > 2; };
    const TBatchReport report = runner.Run(items);
    EXPECT_TRUE(report.Cancelled);
    ASSERT_EQ(report.Files.size(), 2u);
    EXPECT_EQ(report.Files[0].Outcome, TBatchOutcome::Saved);
    EXPECT_EQ(report.Files[1].Outcome, TBatchOutcome::Cancelled);
    const QStringList left = QDir(F.Path("out")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{"a.jpg"});
    EXPECT_EQ(report.Summary(), "Cancelled after 1 of 3 files.");
}

// A cancel still reports what came before it: the files done and the failures among them.
TEST_F(BatchRunnerTest, ACancelledRunReportsTheFailuresBeforeIt)
{
    const QString corrupt = F.WriteCorrupt("corrupt.jpg");
    std::vector<TGeneralParam> items;
    for (const QString& file : {corrupt, F.WriteFaceless("b.jpg"), F.WriteFaceless("c.jpg")}) {
        items.push_back(Params(file, smFolder));
        items.back().SavePath = F.Path("out");
    }
    TBatchRunner runner;
    int32_t current = 0;
    runner.OnFile = [&](int32_t Index, int32_t, const QString&) { current = Index; };
    runner.CancelRequested = [&] { return current == 2; };
    const TBatchReport report = runner.Run(items);
    EXPECT_TRUE(report.Cancelled);
    EXPECT_EQ(report.Summary(), "Cancelled after 2 of 3 files. These could not be processed: " + corrupt +
                                    ".\n\n" + corrupt + ": " + report.Files[0].Message);
}

// The file's bar moves at each stage of a file and ends full; the files bar is told of every file done,
// the last one too.
TEST_F(BatchRunnerTest, TheProgressBarsStepThroughEachFileAndEndFull)
{
    struct TRecordingBar : IProgressBar {
        int32_t Total = 0, Done = 0;
        std::vector<int32_t> Seen;
        void SetTotalParts(int32_t T) override { Total = T; }
        int32_t TotalParts() const override { return Total; }
        void SetPartsComplete(int32_t P) override
        {
            Done = P;
            Seen.push_back(P);
        }
        int32_t PartsComplete() const override { return Done; }
    } bar;
    IProgressBar* const previous = BatchStepBar;
    BatchStepBar = &bar;
    std::vector<TGeneralParam> items;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        items.push_back(Params(F.WriteFaceless(name), smFolder));
        items.back().SavePath = F.Path("out");
        items.back().Retouch = false;
    }
    TBatchRunner runner;
    runner.FReadAhead = false;
    std::vector<int32_t> filesDone;
    runner.OnFileDone = [&](int32_t Done, int32_t Count) {
        EXPECT_EQ(Count, 2);
        filesDone.push_back(Done);
    };
    runner.Run(items);
    BatchStepBar = previous;
    // Per file: cleared, the document made, the file in hand, levels, colour balance, saved, then full.
    const std::vector<int32_t> perFile = {0, 1, 2, 3, 4, 5, 5};
    std::vector<int32_t> expected = perFile;
    expected.insert(expected.end(), perFile.begin(), perFile.end());
    EXPECT_EQ(bar.Seen, expected);
    EXPECT_EQ(filesDone, (std::vector<int32_t>{1, 2}));
}

// A detector that cannot run (its cascade missing or damaged) is told once, before the first file,
// when the run was to retouch faces; the corrections are still made and the report says no face was
// retouched.
TEST_F(BatchRunnerTest, ADetectorThatCannotRunIsToldOnceAtTheStart)
{
    struct TReset {
        ~TReset() { SetFaceDetector({}); }
    } reset;
    SetFaceDetector(
        [](int32_t, int32_t, int32_t, const Byte*, const char*, int32_t*, int32_t) { return -1; });
    for (const bool retouch : {true, false}) {
        SCOPED_TRACE(retouch ? "retouching" : "corrections only");
        std::vector<TGeneralParam> items;
        for (const char* name : {"a.jpg", "b.jpg"}) {
            items.push_back(Params(F.WriteFaceless(QString(retouch ? "r" : "c") + name), smFolder));
            items.back().SavePath = F.Path(retouch ? "out1" : "out2");
            items.back().Retouch = retouch;
        }
        TBatchRunner runner;
        std::vector<QString> told;
        bool started = false;
        runner.OnProblem = [&](const QString& Problem) {
            EXPECT_FALSE(started);
            told.push_back(Problem);
        };
        runner.OnFile = [&](int32_t, int32_t, const QString&) { started = true; };
        const TBatchReport report = runner.Run(items);
        EXPECT_EQ(told.size(), retouch ? 1u : 0u);
        EXPECT_EQ(report.Summary(), retouch ? "Finished without retouching faces" : "Finished");
        for (const TBatchFileResult& file : report.Files)
            EXPECT_EQ(file.Outcome, TBatchOutcome::Saved);
    }
}

TEST_F(BatchRunnerTest, OutputNamesFollowTheSaveMode)
{
    const QString source = F.Path("photo.tif");
    fixtures::WriteBytes(F.Path("new_photo.jpg"), {1});
    TGeneralParam p;
    p.Prefix = "new_";
    bool renamed = false;
    const auto none = [](const QString&) { return false; };
    struct TCase {
        Byte Mode;
        QString Expected;
    };
    const TCase cases[] = {
        {smReplace, F.Path("photo.jpg")},
        {smRename, F.Path("new_photo(1).jpg")},
        {smFolder, QDir::cleanPath(F.Path("elsewhere") + "/photo.jpg")},
        {smNoSave, QString()},
    };
    p.SavePath = F.Path("elsewhere") + "/"; // a trailing separator is not doubled
    for (const TCase& c : cases) {
        p.SaveMode = c.Mode;
        EXPECT_EQ(OutputNameFor(source, p, none, renamed), c.Expected) << int(c.Mode);
        EXPECT_FALSE(renamed);
    }
    fixtures::WriteBytes(F.Path("new_photo(1).jpg"), {1});
    p.SaveMode = smRename;
    EXPECT_EQ(OutputNameFor(source, p, none, renamed), F.Path("new_photo(2).jpg"));
}

TEST_F(BatchRunnerTest, AFolderThatCannotBeMadeEndsTheRunAndSaysSo)
{
    std::vector<TGeneralParam> items = {Params(F.WriteFaceless("a.jpg"), smFolder)};
    items[0].SavePath = F.Path("missing/deeper");
    const TBatchReport report = TBatchRunner().Run(items);
    EXPECT_EQ(report.Aborted, "Cannot Create " + F.Path("missing/deeper"));
}

TEST_F(BatchRunnerTest, TheSourceResolutionIsKept)
{
    QImage image = fixtures::Gradient(120, 80).convertToFormat(QImage::Format_RGB32);
    image.setDotsPerMeterX(11811); // 300 dpi
    image.setDotsPerMeterY(11811);
    ASSERT_TRUE(image.save(F.Path("dpi.jpg"), "JPEG", 95));
    std::vector<TGeneralParam> items = {Params(F.Path("dpi.jpg"))};
    const TBatchReport report = TBatchRunner().Run(items);
    ASSERT_EQ(report.Files[0].Outcome, TBatchOutcome::Saved);
    EXPECT_NEAR(LoadPicture(report.Files[0].Output.toStdString()).DpiX, 300, 0.5);
}

TEST(BatchRetouchOptions, FollowTheFaceSize)
{
    TFaceRetouchChoice choice;
    choice.MediumSkin = false;
    const TRetouchParams p = RetouchOptionsForFace(300, choice);
    EXPECT_NEAR(p.SkinGrain, 1.469, 0.001);
    EXPECT_EQ(p.FeatherRadius, 4);
    EXPECT_EQ(p.SizeClass, 200);
    EXPECT_EQ(p.BlurThreshold, 30);
    EXPECT_EQ(p.BlurRadius, 5);
    struct TCase {
        int32_t Face, SizeClass;
    };
    for (const TCase& c : {TCase{1201, 600}, {1200, 600}, {401, 200}, {400, 200}, {800, 400}})
        EXPECT_EQ(RetouchOptionsForFace(c.Face, choice).SizeClass, c.SizeClass) << c.Face;
    // Small faces get no negative feather but the 3 pixels of 250 scaled with the face; a huge face's
    // square does not overflow.
    EXPECT_EQ(RetouchOptionsForFace(40, choice).FeatherRadius, 0);
    EXPECT_EQ(RetouchOptionsForFace(77, choice).FeatherRadius, 1);
    EXPECT_GT(RetouchOptionsForFace(50000, choice).FeatherRadius, 10);
}
