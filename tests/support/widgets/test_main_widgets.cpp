// Test entry point of the folders that draw: one QApplication for the whole run, on the offscreen
// platform unless told otherwise.
#include "support/program_data_check.h"
#include "support/sane_test_device.h"
#include "support/test_settings.h"

#include <QApplication>
#include <gtest/gtest.h>

// SANE's test backend forgets a buffer of each scan; the sanitizer build's leak check leaves it out.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libsane-test\n";
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const testsupport::TPrivateSettings settings;
    // No test reaches the machine's own scanners: SANE finds none unless a test sets up its test device.
    testsupport::TSaneTestDevice::UseNoScanners();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new testsupport::TProgramDataCheck);
    return RUN_ALL_TESTS();
}
