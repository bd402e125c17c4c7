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

#include <functional>
#include <memory>

namespace
{

struct TEditorLanguageCase {
    const char* Name;
    // Made while the program speaks English.
    std::function<std::unique_ptr<QWidget>()> Make;
    // Switches the window to the current language as the program does.
    std::function<void(QWidget&)> Apply;
};

void PrintTo(const TEditorLanguageCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

template <class T> TEditorLanguageCase Case(const char* Name)
{
    return {Name, [] { return std::unique_ptr<QWidget>(std::make_unique<T>()); },
            [](QWidget& Window) { static_cast<T&>(Window).ApplyLanguage(); }};
}

class EditorLanguage : public ::testing::TestWithParam<TEditorLanguageCase>
{
  protected:
    void TearDown() override { LanguageIndex = 1; }
    testsupport::TPrivateSettings FSettings;
};

TEST_P(EditorLanguage, ThaiLeavesNoEnglishCaptionAndEnglishComesBack)
{
    LanguageIndex = 1;
    const std::unique_ptr<QWidget> window = GetParam().Make();
    testsupport::ExpectBothLanguages([&](int32_t Language) {
        LanguageIndex = Language;
        GetParam().Apply(*window);
        return window.get();
    });
}

INSTANTIATE_TEST_SUITE_P(
    Editors, EditorLanguage,
    ::testing::Values(Case<TFrmExtract>("ChangeBackground"), Case<TFrmAddJackets>("ChangeClothing"),
                      Case<TFrmImageWarp>("PortraitWarping"), Case<TfrmColorPainting>("PortraitColorize"),
                      Case<TfrmAdjustPaintColors>("AdjustColor"), Case<Tfrmbglevels>("BackgroundLevels"),
                      Case<TFrmGaussianBlur>("GaussianBlur")),
    [](const ::testing::TestParamInfo<TEditorLanguageCase>& Info) { return std::string(Info.param.Name); });

} // namespace
