// Every editor and editor dialog switched from English to Thai and back: each caption the operator
// reads, tool hints included, follows the language.
#include "editors/FrmAddJacket.h"
#include "editors/frmAdjustPaintColor.h"
#include "editors/frmColorPainting.h"
#include "editors/frmExtractDialogs.h"
#include "editors/frmImageWarp.h"
#include "editors/frmXtract.h"

#include "support/test_settings.h"
#include "support/widgets/caption_check.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Each parameter is one window to switch, and the check it needs comes with it, so the fixture
// only holds the settings and resets the language afterwards.
class EditorLanguage : public ::testing::TestWithParam<testsupport::TSwitchedWindow>
{
  protected:
    // The switch may leave any language set, so every test ends with LanguageIndex at 1, the value
    // the other editor tests start from.
    void TearDown() override { LanguageIndex = 1; }
    testsupport::TPrivateSettings FSettings;
};

TEST_P(EditorLanguage, ThaiLeavesNoEnglishCaptionAndEnglishComesBack)
{
    testsupport::ExpectSwitchedWindow(GetParam());
}

// Seven cases, one per editor window or dialog, each run through the same switch check.
INSTANTIATE_TEST_SUITE_P(Editors, EditorLanguage,
                         ::testing::Values(testsupport::SwitchedBy<TFrmExtract>("ChangeBackground"),
                                           testsupport::SwitchedBy<TFrmAddJackets>("ChangeClothing"),
                                           testsupport::SwitchedBy<TFrmImageWarp>("PortraitWarping"),
                                           testsupport::SwitchedBy<TfrmColorPainting>("PortraitColorize"),
                                           testsupport::SwitchedBy<TfrmAdjustPaintColors>("AdjustColor"),
                                           testsupport::SwitchedBy<Tfrmbglevels>("BackgroundLevels"),
                                           testsupport::SwitchedBy<TFrmGaussianBlur>("GaussianBlur")),
                         [](const ::testing::TestParamInfo<testsupport::TSwitchedWindow>& Info) {
                             // The parameter's Name becomes the test's name, so each must be
                             // unique and made only of letters, digits and underscores, as
                             // googletest requires.
                             return std::string(Info.param.Name);
                         });

} // namespace
