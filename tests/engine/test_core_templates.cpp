// Eyebrow and eyelash templates in the engine: a loaded set drawn where the placement puts it as one
// undo step, the preview that belongs to no step, and sets that fail to load or hold no template.
#include "engine_fixture.h"
#include "platform/TiffContainer.h"

#include <QDir>
#include <QTemporaryDir>

using namespace enginetest;

namespace
{

constexpr Byte StrokeRed = 200, StrokeGreen = 50, StrokeBlue = 30;

// A left-hand template of 80 x 24: a stroke along row 10 from column 10 to 70, its end marker at
// (10, 10), its anchor at (70, 10) and its curve marker between them on the same row.
QImage StrokeTemplate(bool WithMarkers = true)
{
    QImage image(80, 24, QImage::Format_ARGB32);
    image.fill(qRgba(StrokeRed, StrokeGreen, StrokeBlue, 0));
    for (int y = 8; y <= 12; ++y)
        for (int x = 10; x <= 70; ++x)
            image.setPixel(x, y, qRgba(StrokeRed, StrokeGreen, StrokeBlue, y == 8 || y == 12 ? 128 : 255));
    if (WithMarkers) {
        image.setPixel(10, 10, qRgba(255, 0, 0, 255));
        image.setPixel(70, 10, qRgba(0, 255, 0, 255));
        image.setPixel(40, 10, qRgba(0, 0, 255, 255));
    }
    return image;
}

class EngineTemplates : public ::testing::Test
{
  protected:
    QTemporaryDir Dir;
    std::unique_ptr<TMyFilter> Engine = MakeDocument(200, 150, 7);

    std::string Write(const char* Name, const QImage& Image)
    {
        const std::string path = Dir.filePath(Name).toStdString();
        WriteTiffContainerFile(path, Image, Image.scaled(24, 7));
        return path;
    }
    std::string Left() { return Write("left.zvt", StrokeTemplate()); }
    std::string Right() { return Write("right.zvt", StrokeTemplate().mirrored(true, false)); }

    // Anchor (100, 100), end (40, 100): unscaled, unturned, the anchor marker on (100, 100), so the
    // template's pixel (x, y) lands on (30 + x, 90 + y).
    static TTemplatePoints Flat() { return {100, 100, 70, 100, 40, 100, 0, 0, 255}; }
    // Anchor and end at one pixel: nothing to draw.
    static TTemplatePoints Nothing() { return {150, 40, 160, 30, 150, 40, 0, 0, 255}; }

    TKIVLayer& Working() { return *Engine->FWorking; }
};

TEST_F(EngineTemplates, DrawnSetLandsOnThePlacementAndUndoesInOneStep)
{
    Engine->LoadEyebrowTemplates(Left(), Right());
    const TLayerState before = LayerState(Working());
    const Byte under = Working().FRed->GetPixel(60, 100);

    TUndoStep edit(Engine->History, lkWorking);
    Engine->DrawEyebrowTemplates(Flat(), Nothing());
    // Full alpha and opacity blend by 254 of 256.
    EXPECT_EQ(Working().FRed->GetPixel(60, 100), Byte((2 * under + 254 * StrokeRed) >> 8));
    EXPECT_EQ(Working().FGreen->GetPixel(40, 101),
              Byte((2 * before.G[101 * 200 + 40] + 254 * StrokeGreen) >> 8));
    // Outside the stroke, and where the other side would have drawn, nothing changed.
    EXPECT_EQ(Working().FRed->GetPixel(60, 95), before.R[95 * 200 + 60]);
    EXPECT_EQ(Working().FRed->GetPixel(150, 40), before.R[40 * 200 + 150]);
    const TRect history = Engine->History.PendingRect();
    EXPECT_LE(history.Left, 40);
    EXPECT_GE(history.Right, 101);
    EXPECT_LE(history.Top, 98);
    EXPECT_GE(history.Bottom, 103);

    edit.Commit("Eyebrow", hbkColor);
    EXPECT_EQ(Engine->FillHistoryList().Captions.size(), 2u);
    Engine->FreeEyebrowTemplates();
    Engine->Undo(1);
    EXPECT_EQ(LayerState(Working()), before);
}

TEST_F(EngineTemplates, PreviewRepaintsButBelongsToNoStep)
{
    Engine->LoadEyebrowTemplates(Left(), Right());
    const Byte under = Working().FRed->GetPixel(60, 100);
    TRect a, b;
    for (int repeat = 0; repeat < 2; ++repeat) {
        Engine->PreviewEyebrowTemplates(Flat(), a, Nothing(), b);
        EXPECT_FALSE(a.IsEmpty());
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_TRUE(Engine->FDirtyRect.IsEmpty());
        EXPECT_TRUE(Engine->History.PendingRect().IsEmpty());
        EXPECT_LE(Engine->FUpdateRect.Left, a.Left);
        EXPECT_GE(Engine->FUpdateRect.Right, a.Right);
        EXPECT_TRUE(a.Left <= 60 && 60 < a.Right && a.Top <= 100 && 100 < a.Bottom);
    }
    // Placed twice over itself: the second blend starts from the first.
    const Byte once = Byte((2 * under + 254 * StrokeRed) >> 8);
    EXPECT_EQ(Working().FRed->GetPixel(60, 100), Byte((2 * once + 254 * StrokeRed) >> 8));

    // Eyelashes near two edges: A's rectangle is clipped to the document, B's is not.
    Engine->LoadEyelashTemplates(Left(), Right(), Left(), Right());
    const TTemplatePoints nearTopLeft{20, 5, 0, 5, -40, 5, 0, 5, 255};
    const TTemplatePoints nearRight{185, 140, 215, 140, 245, 140, 215, 140, 255};
    Engine->PreviewEyelashTemplates(nearTopLeft, a, nearRight, b);
    EXPECT_GE(a.Left, 0);
    EXPECT_GE(a.Top, 0);
    EXPECT_GT(b.Right, 200);
    EXPECT_TRUE(Engine->History.PendingRect().IsEmpty());
}

TEST_F(EngineTemplates, FailedOrForeignSetsLeaveTheLoadedOne)
{
    const std::string left = Left(), right = Right();
    Engine->LoadEyelashTemplates(left, right, left, right);
    Engine->LoadEyebrowTemplates(left, right);
    // An eyebrow set leaves the lower lash lines in their slots.
    EXPECT_NE(Engine->Templates.FTemplates[2], nullptr);
    EXPECT_NE(Engine->Templates.FTemplates[3], nullptr);
    const TKIVLayer* loaded = Engine->Templates.FTemplates[0].get();

    const std::string plain = Write("plain.zvt", StrokeTemplate(false));
    const std::string missing = Dir.filePath("missing.zvt").toStdString();
    const std::string empty = Dir.filePath("empty.zvt").toStdString();
    QFile(QString::fromStdString(empty)).open(QIODevice::WriteOnly);
    for (const auto& [first, second] : std::vector<std::pair<std::string, std::string>>{
             {left, missing}, {plain, right}, {empty, right}, {left, Dir.path().toStdString()}}) {
        EXPECT_THROW(Engine->LoadEyebrowTemplates(first, second), EVistrelError) << first << ", " << second;
        EXPECT_EQ(Engine->Templates.FTemplates[0].get(), loaded);
    }
    try {
        Engine->LoadEyebrowTemplates(plain, right);
    } catch (const EVistrelError& error) {
        EXPECT_NE(std::string(error.what()).find("plain.zvt"), std::string::npos) << error.what();
    }

    // Empty slots draw nothing rather than fail.
    Engine->FreeEyebrowTemplates();
    for (const auto& slot : Engine->Templates.FTemplates)
        EXPECT_EQ(slot, nullptr);
    const TLayerState before = LayerState(Working());
    TRect a, b;
    Engine->DrawEyelashTemplates(Flat(), Flat());
    Engine->PreviewEyelashTemplates(Flat(), a, Flat(), b);
    EXPECT_EQ(LayerState(Working()), before);
    EXPECT_TRUE(a.IsEmpty() && b.IsEmpty());
}

} // namespace

namespace
{

TEST(ShippedTemplates, EverySetTheProgramListsLoadsAndDraws)
{
    const std::string folder = AppFolder() + "StoredImages/eyebrows/";
    std::vector<std::vector<std::string>> sets = {{"EyeULeft", "EyeURight", "EyeLLeft", "EyeLRight"},
                                                  {"n006ULeft", "n006URight", "n006LLeft", "n006LRight"},
                                                  {"n007ULeft", "n007URight", "n007LLeft", "n007LRight"},
                                                  {"EyeHLeft", "EyeHRight", "EyeLLeft", "EyeLRight"}};
    for (int i = 1; i <= 13; ++i)
        sets.push_back({"m" + QString::asprintf("%03d", i).toStdString() + "l",
                        "m" + QString::asprintf("%03d", i).toStdString() + "r"});
    for (int i = 1; i <= 12; ++i)
        sets.push_back({"w" + QString::asprintf("%03d", i).toStdString() + "l",
                        "w" + QString::asprintf("%03d", i).toStdString() + "r"});
    auto engine = MakeDocument(400, 300, 3);
    for (const auto& set : sets) {
        std::vector<std::string> paths;
        for (const std::string& name : set)
            paths.push_back(folder + name + ".zvt");
        const TLayerState before = LayerState(*engine->FWorking);
        const TTemplatePoints a{180, 150, 120, 120, 60, 160, 120, 180, 255};
        const TTemplatePoints b{220, 150, 280, 120, 340, 160, 280, 180, 255};
        if (paths.size() == 4) {
            engine->LoadEyelashTemplates(paths[0], paths[1], paths[2], paths[3]);
            engine->DrawEyelashTemplates(a, b);
        } else {
            engine->LoadEyebrowTemplates(paths[0], paths[1]);
            engine->DrawEyebrowTemplates(a, b);
        }
        EXPECT_NE(LayerState(*engine->FWorking), before) << set[0];
        // Both sides drew: something changed left and right of the middle.
        EXPECT_LT(engine->History.PendingRect().Left, 150) << set[0];
        EXPECT_GT(engine->History.PendingRect().Right, 250) << set[0];
        engine->FreeEyebrowTemplates();
        engine->History.ClearPendingRect();
    }
}

} // namespace
