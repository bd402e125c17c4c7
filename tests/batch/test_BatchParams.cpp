// The groups of a file's set that the batch window's controls hand to the selected files.
#include "batch/BatchParams.h"

#include <gtest/gtest.h>

namespace
{

// A set whose every field differs from a new set's.
TGeneralParam EveryFieldChanged()
{
    TGeneralParam p;
    p.FileName = "a.jpg";
    p.LevelLow = 10;
    p.LevelHigh = 200;
    p.AutoLevel = true;
    p.AutoColor = true;
    p.LimitAutoColor = false;
    p.Gamma = 1.5;
    p.BalanceR = {1, 2, 3, 4};
    p.BalanceG = {5, 6, 7, 8};
    p.BalanceB = {-1, -2, -3, -4};
    p.DeltaR = 3;
    p.DeltaG = -3;
    p.DeltaB = 9;
    p.TargetMean = 90;
    p.PreserveLuminosity = true;
    p.SaveMode = smFolder;
    p.SavePath = "/out";
    p.Prefix = "p";
    p.Suffix = "s";
    p.Retouch = false;
    p.MediumSkin = false;
    p.LightMode = 2;
    p.SkinType = 2;
    p.SkinMultiplier = 1.75;
    p.Smoothness = 25;
    p.UseHighContrast = true;
    p.HighContrastOpacity = 200;
    p.Rotation = 90;
    return p;
}

} // namespace

// The union of the four groups, plus the fields copied by hand, must equal the changed set; since
// every field differs from a new set's, any field no group copies would keep its fresh value and
// break that equality.
TEST(BatchParamGroups, TheGroupsTogetherCarryEveryFieldTheControlsSetAndEachOnlyItsOwn)
{
    const TGeneralParam from = EveryFieldChanged();
    const TGeneralParam fresh;
    TGeneralParam all;
    for (TParamGroup group :
         {TParamGroup::Retouch, TParamGroup::Levels, TParamGroup::Color, TParamGroup::AutoMode})
        CopyParamGroup(group, from, all);
    // What no control group sets: the file, where it is saved, the turn and the colour limit.
    all.FileName = from.FileName;
    all.SaveMode = from.SaveMode;
    all.SavePath = from.SavePath;
    all.Prefix = from.Prefix;
    all.Suffix = from.Suffix;
    all.Rotation = from.Rotation;
    all.LimitAutoColor = from.LimitAutoColor;
    EXPECT_EQ(all, from);

    struct TCase {
        TParamGroup Group;
        bool Skin, Retouch, Levels, Color, Auto; // which parts it carries
    };
    // SkinChoice is left out of the union above because the table shows Retouch carries the skin
    // fields as well.
    for (const TCase& c : {TCase{TParamGroup::SkinChoice, true, false, false, false, false},
                           TCase{TParamGroup::Retouch, true, true, false, false, false},
                           TCase{TParamGroup::Levels, false, false, true, false, false},
                           TCase{TParamGroup::Color, false, false, false, true, false},
                           TCase{TParamGroup::AutoMode, false, false, false, false, true}}) {
        // A fresh target for each group, so any field the group does not carry must still hold its
        // new-set value.
        TGeneralParam to;
        CopyParamGroup(c.Group, from, to);
        SCOPED_TRACE(int(c.Group));
        // Each part is checked both ways, on two sample fields: equal to the source when carried,
        // equal to a new set's when not; because every field differs, only one of the pair can
        // hold.
        EXPECT_EQ(to.Smoothness == from.Smoothness && to.LightMode == from.LightMode, c.Skin);
        EXPECT_EQ(to.Smoothness == fresh.Smoothness && to.LightMode == fresh.LightMode, !c.Skin);
        EXPECT_EQ(to.Retouch == from.Retouch, c.Retouch);
        EXPECT_EQ(to.LevelHigh == from.LevelHigh && to.Gamma == from.Gamma, c.Levels);
        EXPECT_EQ(to.LevelHigh == fresh.LevelHigh && to.Gamma == fresh.Gamma, !c.Levels);
        EXPECT_EQ(to.BalanceB == from.BalanceB && to.TargetMean == from.TargetMean, c.Color);
        EXPECT_EQ(to.BalanceB == fresh.BalanceB && to.TargetMean == fresh.TargetMean, !c.Color);
        // The automatic part is only checked against the source, with no matching check against a
        // new set.
        EXPECT_EQ(to.AutoColor == from.AutoColor && to.AutoLevel == from.AutoLevel, c.Auto);
    }
}
