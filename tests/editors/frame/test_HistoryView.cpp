// The history list follows its recorder by itself: steps recorded, undone, cleared and closed show at
// once, and a list that let go of a recorder (or is gone) is no longer told.
#include "editors/frame/HistoryView.h"

#include "image/kivElement.h"

#include <QListWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int32_t LayerKind = 1;

std::vector<std::string> Lines(const QListWidget& List)
{
    std::vector<std::string> lines;
    for (int i = 0; i < List.count(); ++i)
        lines.push_back(List.item(i)->text().toStdString());
    return lines;
}

class THistoryViewTest : public ::testing::Test
{
  protected:
    THistoryViewTest() : FLayer(8, 6)
    {
        TUndoTargets targets;
        targets.Find = [this](int32_t Kind) {
            return TUndoTarget{Kind == LayerKind ? &FLayer : nullptr, nullptr};
        };
        FRecorder.SetTargets(std::move(targets));
        FRecorder.FMemoryBudgetKB = INT32_MAX;
        FRecorder.FHeapBytes = [] { return int64_t(0); };
        FRecorder.Open(8, 6);
    }

    void Paint(const std::string& Caption)
    {
        TUndoStep step(FRecorder, LayerKind);
        FLayer.FRed->SetPixel(1, 1, Byte(FLayer.FRed->GetPixel(1, 1) + 1));
        FRecorder.AddChangedRect({1, 1, 2, 2});
        step.Commit(Caption, hbkColor);
    }

    TKIVLayer FLayer;
    TUndoRecorder FRecorder;
    QListWidget FList;
};

} // namespace

TEST_F(THistoryViewTest, TheListFollowsEveryChangeOfItsRecorder)
{
    THistoryView view(FList);
    int32_t fills = 0;
    view.CaptionOf = [](const std::string& Caption) { return QString::fromStdString("· " + Caption); };
    view.OnFilled = [&] { ++fills; };
    FRecorder.Clear();
    view.Follow(&FRecorder);
    const std::string base = "· " + FRecorder.List().Captions.at(0);
    EXPECT_EQ(Lines(FList), (std::vector<std::string>{base}));
    Paint("A");
    Paint("B");
    EXPECT_EQ(Lines(FList), (std::vector<std::string>{base, "· A", "· B"}));
    EXPECT_EQ(FList.currentRow(), 2);
    FRecorder.Undo(1);
    EXPECT_EQ(FList.currentRow(), 1);
    FRecorder.GoToStep(-1);
    EXPECT_EQ(FList.currentRow(), 0);
    FRecorder.Redo(2);
    EXPECT_EQ(FList.currentRow(), 2);
    // An edit that changed nothing records nothing and leaves the list as it stands.
    const int32_t before = fills;
    {
        TUndoStep step(FRecorder, LayerKind);
        step.Commit("Nothing", hbkColor);
    }
    EXPECT_EQ(fills, before);
    FRecorder.Clear();
    EXPECT_EQ(FList.count(), 1);
    FRecorder.Close();
    EXPECT_EQ(FList.count(), 0);
}

TEST_F(THistoryViewTest, AListThatLetGoIsNoLongerTold)
{
    {
        THistoryView view(FList);
        view.Follow(&FRecorder);
        Paint("A");
        ASSERT_EQ(FList.count(), 2);
        view.Follow(nullptr);
        EXPECT_EQ(FList.count(), 0);
        Paint("B");
        EXPECT_EQ(FList.count(), 0);
        view.Follow(&FRecorder);
        EXPECT_EQ(FList.count(), 3);
    }
    // The view is gone: the recorder must not call into it.
    EXPECT_FALSE(FRecorder.OnChanged);
    Paint("C");
    EXPECT_EQ(FList.count(), 3);
}
