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

#include <memory>

namespace
{

// Runs the same English-to-Thai-and-back check once for each window given as a parameter.
class BatchLanguage : public ::testing::TestWithParam<testsupport::TSwitchedWindow>
{
  protected:
    // Restores the shared LanguageIndex to 1 after every window, so a failed switch leaves no
    // later test in the other language.
    void TearDown() override { LanguageIndex = 1; }
    testsupport::TPrivateSettings FSettings;
};

TEST_P(BatchLanguage, ThaiLeavesNoEnglishCaptionAndEnglishComesBack)
{
    testsupport::ExpectSwitchedWindow(GetParam());
}

// Six windows: five are built through SwitchedBy with their name. The progress dialog is built by
// hand with its own step that shows it.
INSTANTIATE_TEST_SUITE_P(BatchWindows, BatchLanguage,
                         ::testing::Values(testsupport::SwitchedBy<TfrmBatch>("Batch"),
                                           testsupport::SwitchedBy<TImageViewDlg>("BeforeAfter"),
                                           testsupport::SwitchedBy<TSaveOptionDialog>("SaveOptions"),
                                           testsupport::SwitchedBy<TfrmSelectScanner>("SelectScanner"),
                                           testsupport::SwitchedBy<TFrmAcquireImage>("Acquire"),
                                           testsupport::TSwitchedWindow{
                                               "Progress",
                                               [] { return std::make_unique<TBatchProgressDlg>(); },
                                               // Its captions are read as it shows.
                                               [](QWidget& Window, int32_t) { Window.show(); }}),
                         [](const ::testing::TestParamInfo<testsupport::TSwitchedWindow>& Info) {
                             // Each window's Name becomes its test's suffix, so names must differ
                             // and hold only letters, digits or underscores, as gtest requires.
                             return std::string(Info.param.Name);
                         });

} // namespace
