// Every library window switched from English to Thai and back, for backgrounds and for clothing: each
// caption the operator reads follows the language.
#include "files/ImportBg.h"
#include "files/ImportLayer.h"
#include "files/StoredItems.h"
#include "files/frmDefaultLayer.h"
#include "files/frmNamedBg.h"
#include "files/frmNamedBgType.h"
#include "files/frmRenType.h"

#include "support/widgets/caption_check.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

// One window to check: Name labels the test and its failure output, and Make builds the window,
// given the library root that the test has just created.
struct TLibraryLanguageCase {
    const char* Name;
    std::function<std::unique_ptr<QWidget>(const std::string& Root)> Make;
};

// Google Test finds this overload by argument-dependent lookup, so a failing case prints its Name
// instead of the bytes of the struct.
void PrintTo(const TLibraryLanguageCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

// For windows whose constructor takes the library root. The result is widened to
// unique_ptr<QWidget>, so that both kinds of factory share one std::function type.
template <class T> TLibraryLanguageCase InLibrary(const char* Name)
{
    return {Name,
            [](const std::string& Root) { return std::unique_ptr<QWidget>(std::make_unique<T>(Root)); }};
}

// For windows built with no arguments: the root is accepted only to fit the shared signature, and
// it is ignored.
template <class T> TLibraryLanguageCase OnItsOwn(const char* Name)
{
    return {Name, [](const std::string&) { return std::unique_ptr<QWidget>(std::make_unique<T>()); }};
}

class LibraryLanguage : public ::testing::TestWithParam<TLibraryLanguageCase>
{
  protected:
    // Every case ends with LanguageIndex back at 1, the value each test sets before it builds its
    // window, so a failure halfway through leaves no Thai behind for later tests.
    void TearDown() override { LanguageIndex = 1; }
};

TEST_P(LibraryLanguage, ThaiLeavesNoEnglishCaptionAndEnglishComesBack)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The library lives in a fresh temporary folder, and both the background and clothing folders
    // exist before any window that takes the root is built.
    const std::string root = folder.filePath("StoredImages").toStdString();
    TStoredLibrary library(root);
    library.EnsureFolders(TStoredKind::Background);
    library.EnsureFolders(TStoredKind::Jacket);
    // Set before Make, so the window is constructed in language 1 whatever an earlier test left.
    LanguageIndex = 1;
    const std::unique_ptr<QWidget> window = GetParam().Make(root);
    // Each window reads its captions as it shows.
    testsupport::ExpectBothLanguages([&](int32_t Language) {
        // The language is set before show(), because the window reads its captions when it is
        // shown.
        LanguageIndex = Language;
        window->show();
        return window.get();
    });
}

// The last lambda names each instance after its Name, for example
// LibraryWindows/LibraryLanguage.ThaiLeavesNoEnglishCaptionAndEnglishComesBack/SelectClothing.
INSTANTIATE_TEST_SUITE_P(
    LibraryWindows, LibraryLanguage,
    ::testing::Values(InLibrary<TFormImportBg>("SelectBackground"),
                      InLibrary<TFormImportJacket>("SelectClothing"),
                      InLibrary<TFormImportBgLayer>("ImportBackgrounds"),
                      InLibrary<TFormImportLayer>("ImportClothing"),
                      InLibrary<TfrmNamedBgs>("NameBackground"), InLibrary<TfrmNamedJackets>("NameClothing"),
                      InLibrary<TfrmNamedBgTypes>("NewBackgroundCategory"),
                      InLibrary<TfrmNamedJacketTypes>("NewClothingCategory"),
                      OnItsOwn<TfrmRenTypes>("RenameCategory"), OnItsOwn<TfrmDefaultLayers>("ChooseLayer")),
    [](const ::testing::TestParamInfo<TLibraryLanguageCase>& Info) { return std::string(Info.param.Name); });

} // namespace
