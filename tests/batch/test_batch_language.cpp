// Every batch window switched from English to Thai and back: each caption the operator reads follows the
// language.
#include "batch/BatchProgressDlg.h"
#include "batch/SaveOptionDLG.h"
#include "batch/frmAcquire.h"
#include "batch/frmBatchprocessing.h"
#include "batch/frmImageViewer.h"
#include "batch/selectScannerDLG.h"

#include "support/test_settings.h"
#include "support/widgets/caption_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

struct TBatchLanguageCase {
    const char* Name;
    // Made while the program speaks English, as the main window makes them.
    std::function<std::unique_ptr<QWidget>()> Make;
    // Switches the window made by Make to Language as the program does.
    std::function<void(QWidget&, int32_t Language)> Apply;
};

void PrintTo(const TBatchLanguageCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

template <class T> TBatchLanguageCase Case(const char* Name)
{
    return {Name, [] { return std::unique_ptr<QWidget>(std::make_unique<T>()); },
            [](QWidget& Window, int32_t Language) { static_cast<T&>(Window).ApplyLanguage(Language); }};
}

class BatchLanguage : public ::testing::TestWithParam<TBatchLanguageCase>
{
  protected:
    void TearDown() override { LanguageIndex = 1; }
    testsupport::TPrivateSettings FSettings;
};

TEST_P(BatchLanguage, ThaiLeavesNoEnglishCaptionAndEnglishComesBack)
{
    LanguageIndex = 1;
    const std::unique_ptr<QWidget> window = GetParam().Make();
    testsupport::ExpectBothLanguages([&](int32_t Language) {
        LanguageIndex = Language;
        GetParam().Apply(*window, Language);
        return window.get();
    });
}

INSTANTIATE_TEST_SUITE_P(
    BatchWindows, BatchLanguage,
    ::testing::Values(Case<TfrmBatch>("Batch"), Case<TImageViewDlg>("BeforeAfter"),
                      Case<TSaveOptionDialog>("SaveOptions"), Case<TfrmSelectScanner>("SelectScanner"),
                      Case<TFrmAcquireImage>("Acquire"),
                      TBatchLanguageCase{"Progress", [] { return std::make_unique<TBatchProgressDlg>(); },
                                         // Its captions are read as it shows.
                                         [](QWidget& Window, int32_t) { Window.show(); }}),
    [](const ::testing::TestParamInfo<TBatchLanguageCase>& Info) { return std::string(Info.param.Name); });

} // namespace
