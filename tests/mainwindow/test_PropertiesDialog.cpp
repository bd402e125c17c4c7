// The preferences: what OK stores survives a restart, Cancel changes nothing (Reset and typed export
// folders included), and stored values of the wrong type or out of range read as the defaults.
#include "mainwindow/PropertiesDialog.h"
#include "mainwindow/dlgMain.h"
#include "support/widgets/main_window_fixture.h"

#include "engine/core.h"
#include "image/Properties.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QStringList>

#include <functional>
#include <map>

namespace
{

// Preferences fixture on the main window. Each test starts from default properties, and the global
// history limit is saved first and put back afterwards.
class PreferencesTest : public testsupport::TMainWindowTest
{
  protected:
    // The properties are reset before the base fixture's setup runs.
    void SetUp() override
    {
        PropertiesSettings() = TPropertiesSettings();
        FSavedLimit = HistoryLimitSetting;
        TMainWindowTest::SetUp();
    }
    // The base fixture is torn down first; only then are the global limit and properties restored.
    void TearDown() override
    {
        TMainWindowTest::TearDown();
        HistoryLimitSetting = FSavedLimit;
        PropertiesSettings() = TPropertiesSettings();
    }
    // Opens the dialog from the File menu, lets Work change it and closes it with OK or Cancel.
    int RunDialog(const std::function<void(TfrmProperties&)>& Work, bool Ok)
    {
        bool asked = false;
        FModal.On<TfrmProperties>([&](TfrmProperties& Dialog) {
            asked = true;
            Work(Dialog);
            Dialog.findChild<QPushButton*>(Ok ? "btnOK" : "btnCancel")->click();
            return Dialog.result();
        });
        FForm->Action("mnuProperties")->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(asked);
        return FForm->frmProperties->result();
    }
    // Emits textEdited and then editingFinished, the pair a user's typing would produce, since the
    // dialog may listen to either.
    static void Type(TfrmProperties& Dialog, const char* Edit, const QString& Text)
    {
        auto* edit = Dialog.findChild<QLineEdit*>(Edit);
        edit->setText(Text);
        emit edit->textEdited(Text);
        emit edit->editingFinished();
    }
    // Reports a missing control by name as a failure, and still returns null.
    template <class T> static T* Find(TfrmProperties& Dialog, const char* Name)
    {
        T* control = Dialog.findChild<T*>(Name);
        EXPECT_NE(control, nullptr) << Name;
        return control;
    }
    // A snapshot of every key in the store, used to show that Cancel wrote nothing.
    static std::map<QString, QVariant> Stored()
    {
        QSettings settings("Talvor", "Vistrel");
        std::map<QString, QVariant> values;
        for (const QString& key : settings.allKeys())
            values[key] = settings.value(key);
        return values;
    }
    THistoryLimitSetting FSavedLimit;
};

// Compares each stored field one by one; any field added to the settings must be added here as
// well.
bool SameSettings(const TPropertiesSettings& A, const TPropertiesSettings& B)
{
    return A.FUseFixSaveFolder == B.FUseFixSaveFolder && A.FFixSaveFolder == B.FFixSaveFolder &&
           A.FHistoryLimit == B.FHistoryLimit && A.FSaveMethod == B.FSaveMethod &&
           A.FSaveFolder == B.FSaveFolder && A.FSaveZvMethod == B.FSaveZvMethod &&
           A.FSaveZvFolder == B.FSaveZvFolder && A.FBlurLarge == B.FBlurLarge &&
           A.FBlurSmall == B.FBlurSmall && A.FMultiplierLarge == B.FMultiplierLarge &&
           A.FMultiplierSmall == B.FMultiplierSmall && A.FUseHighContrastLarge == B.FUseHighContrastLarge &&
           A.FUseHighContrastSmall == B.FUseHighContrastSmall && A.FContrastOpaLarge == B.FContrastOpaLarge &&
           A.FContrastOpaSmall == B.FContrastOpaSmall && A.FAutoRetouchIndex == B.FAutoRetouchIndex &&
           A.FAutoBalanceBlackClip == B.FAutoBalanceBlackClip &&
           A.FAutoBalanceWhiteClip == B.FAutoBalanceWhiteClip &&
           A.FAutoColorBlackClip == B.FAutoColorBlackClip && A.FAutoColorWhiteClip == B.FAutoColorWhiteClip &&
           A.FAutoColorQuantityClip == B.FAutoColorQuantityClip && A.FAutoColorLimited == B.FAutoColorLimited;
}

} // namespace

TEST_F(PreferencesTest, WhatOkStoresSurvivesARestartAndTakesEffect)
{
    const QString out = QDir::tempPath() + "/Out";
    const int result = RunDialog(
        [&](TfrmProperties& d) {
            Find<QRadioButton>(d, "rdbFixFolder")->click();
            Type(d, "edtFixFolder", QDir::tempPath());
            Find<QCheckBox>(d, "chkUnlimHistory")->click();
            Find<QRadioButton>(d, "RadioGrpAlbrine_2")->click();
            Type(d, "edtZvFolder", out);
            Find<QSlider>(d, "trbBlurLarge")->setValue(22);
            Type(d, "edtMultiplierSmall", "1.25");
            // 30 % of 255 is 76.5, kept as 76.
            Type(d, "edtContrastLarge", "30"); // 30 % of 255, rounded down
            Type(d, "edtcontrastsmall", "100");
            Find<QCheckBox>(d, "chkHighContrastSmall")->click();
            Find<QRadioButton>(d, "rbtnAutoSmall")->click();
            Type(d, "edtBlackclip", "2.5");
            // 250 is clamped to 100.
            Type(d, "edtWhiteClip", "250"); // beyond 100 %
            Find<QCheckBox>(d, "chkLimitAdjust")->click();
            Type(d, "edtAutoBalanceBlack", "0.5");
        },
        true);
    ASSERT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(FMessages.empty());
    const TPropertiesSettings taken = PropertiesSettings();
    EXPECT_TRUE(taken.FUseFixSaveFolder);
    EXPECT_EQ(taken.FFixSaveFolder, QDir::tempPath().toStdString());
    EXPECT_EQ(taken.FHistoryLimit, -1);
    EXPECT_EQ(taken.FSaveZvMethod, 2);
    // The folder is stored with a trailing slash added.
    EXPECT_EQ(taken.FSaveZvFolder, (out + "/").toStdString());
    EXPECT_EQ(taken.FBlurLarge, 22);
    EXPECT_EQ(taken.FMultiplierSmall, 1.25);
    EXPECT_EQ(taken.FContrastOpaLarge, 76);
    // 100 % becomes the full 255.
    EXPECT_EQ(taken.FContrastOpaSmall, 255);
    EXPECT_TRUE(taken.FUseHighContrastSmall);
    EXPECT_EQ(taken.FAutoRetouchIndex, 0);
    EXPECT_EQ(taken.FAutoColorBlackClip, 2.5);
    EXPECT_EQ(taken.FAutoColorWhiteClip, 100);
    // The click clears the limited option, which starts out checked.
    EXPECT_FALSE(taken.FAutoColorLimited);
    EXPECT_EQ(taken.FAutoBalanceBlackClip, 0.5);
    EXPECT_LT(HistoryLimitSetting.Limit, 0) << "new documents keep every step";

    // A restart: the program's preferences start from nothing and are read from the store.
    FForm.reset();
    PropertiesSettings() = TPropertiesSettings();
    FForm = std::make_unique<TForm1>();
    EXPECT_TRUE(SameSettings(PropertiesSettings(), taken));
    // The dialog shows them again, and the Save As dialog starts in the fixed folder.
    RunDialog(
        [&](TfrmProperties& d) {
            EXPECT_TRUE(Find<QRadioButton>(d, "rdbFixFolder")->isChecked());
            EXPECT_FALSE(Find<QLineEdit>(d, "edtHistoryLimit")->isEnabled());
            // The slider holds hundredths, so 1.25 sits at 125.
            EXPECT_EQ(Find<QSlider>(d, "trbMultiplierSmall")->value(), 125);
            EXPECT_EQ(Find<QLineEdit>(d, "edtMultiplierSmall")->text(), "1.25");
            // 76 / 255 is 29.8 %, which shows as 29.
            EXPECT_EQ(Find<QLineEdit>(d, "edtContrastLarge")->text(), "29") << "76 of 255 shows as 29 %";
            EXPECT_TRUE(Find<QLineEdit>(d, "edtZvFolder")->isEnabled());
        },
        false);
    Open();
    QString start;
    // Records where the dialog would start, and returns an empty name so that nothing is saved.
    FForm->Hooks().SaveAsDialog = [&](const QString& Start, QString&) {
        start = Start;
        return QString();
    };
    FForm->RunSaveAs();
    EXPECT_EQ(QFileInfo(start).absolutePath(), QDir::tempPath());
}

// Values are saved first, so the store and the open document's history can be checked for being
// untouched after Cancel.
TEST_F(PreferencesTest, CancelChangesNothingEvenAfterResetAndTypedFolders)
{
    PropertiesSettings().FBlurLarge = 9;
    PropertiesSettings().FSaveZvMethod = 2;
    PropertiesSettings().FSaveZvFolder = "/srv/layout/";
    PropertiesSettings().FAutoColorBlackClip = 3;
    ASSERT_TRUE(PropertiesSettings().SaveSettings());
    const TPropertiesSettings before = PropertiesSettings();
    const std::map<QString, QVariant> stored = Stored();
    Open();
    const int32_t steps = FForm->FDocument->History.Steps()->Capacity();
    const int result = RunDialog(
        [&](TfrmProperties& d) {
            Type(d, "edtZvFolder", "/elsewhere");
            // Reset puts blur back to its default of 15 but leaves the clip values, still at the
            // stored 3.
            Find<QPushButton>(d, "btnReset")->click();
            EXPECT_EQ(Find<QSlider>(d, "trbBlurLarge")->value(), 15) << "Reset shows the defaults";
            EXPECT_EQ(Find<QLineEdit>(d, "edtBlackclip")->text(), "3") << "Reset keeps the clips";
            Find<QCheckBox>(d, "chkUnlimHistory")->click();
            Type(d, "edtBlackclip", "7");
        },
        false);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(SameSettings(PropertiesSettings(), before));
    EXPECT_EQ(Stored(), stored);
    // Cancel must not resize the open document's history either.
    EXPECT_EQ(FForm->FDocument->History.Steps()->Capacity(), steps);
}

// Every key below holds a value of the wrong type or outside its range, and each must load as its
// default.
TEST_F(PreferencesTest, StoredValuesOfTheWrongTypeOrOutOfRangeReadAsTheDefaults)
{
    const TPropertiesSettings defaults;
    EXPECT_EQ(defaults.FSaveZvFolder,
              QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                      .toStdString() +
                  "/");
    // The default history length follows the program-wide history limit.
    EXPECT_EQ(defaults.FHistoryLimit, HistoryLimitSetting.Limit);
    const std::pair<const char*, QVariant> bad[] = {
        {"UseFixSaveFolder", "perhaps"},
        {"FixSaveFolder", QStringList{"a", "b"}},
        {"HistoryLimit", 2},
        {"SaveMethod", 3},
        {"SaveZvMethod", "two"},
        {"SaveZvFolder", QStringList{"x", "y"}},
        {"BlurLarge", 31},
        {"BlurSmall", "soft"},
        {"MultiplierLarge", 2.5},
        {"MultiplierSmall", "big"},
        {"UseHighContrastLarge", 7},
        {"ContrastOpaLarge", 256},
        {"ContrastOpaSmall", -1},
        {"AutoRetouchIndex", 2},
        {"AutoBalanceBlackClip", -3.0},
        {"AutoColorWhiteClip", "nan"},
        {"AutoColorLimited", "off"},
    };
    {
        QSettings settings("Talvor", "Vistrel");
        for (const auto& [key, value] : bad)
            settings.setValue(QString("Properties/") + key, value);
    }
    TPropertiesSettings read;
    // A stale field from an earlier load must still be replaced by the default.
    read.FBlurLarge = 6; // what an earlier read left behind does not count
    read.LoadSettings();
    EXPECT_TRUE(SameSettings(read, defaults));

    // Values of the right kind are taken, also where the store keeps them as text.
    {
        QSettings settings("Talvor", "Vistrel");
        // Text values are parsed, padding included: " 30 " reads as 30.
        settings.setValue("Properties/HistoryLimit", "-1");
        settings.setValue("Properties/BlurSmall", " 30 ");
        settings.setValue("Properties/MultiplierLarge", "0.5");
        settings.setValue("Properties/UseHighContrastLarge", "false");
    }
    read.LoadSettings();
    EXPECT_EQ(read.FHistoryLimit, -1);
    EXPECT_EQ(read.FBlurSmall, 30);
    EXPECT_EQ(read.FMultiplierLarge, 0.5);
    EXPECT_FALSE(read.FUseHighContrastLarge);
}

// Choosing the folder method with a blank folder shows one warning. The method falls back to 0, in
// memory and in the store.
TEST_F(PreferencesTest, AChosenExportFolderThatIsEmptyIsWarnedAboutAndFallsBackToTheTemporaryFolder)
{
    RunDialog(
        [&](TfrmProperties& d) {
            Find<QRadioButton>(d, "RadioGrpAlbrine_2")->click();
            Type(d, "edtZvFolder", "  ");
        },
        true);
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0], "Please Choose folder and file name to save.");
    EXPECT_EQ(PropertiesSettings().FSaveZvMethod, 0);
    // -5 as the fallback makes sure the 0 really came from the store.
    EXPECT_EQ(ReadSettingInt("Properties", "SaveZvMethod", -5), 0);
}

TEST_F(PreferencesTest, HistoryLengthAppliesToTheOpenDocument)
{
    Open();
    RunDialog([&](TfrmProperties& d) { Type(d, "edtHistoryLimit", "1"); }, true);
    // A typed 1 is raised to the least length, 3, and that length reaches the open document's
    // history and the global limit.
    EXPECT_EQ(PropertiesSettings().FHistoryLimit, 3) << "typed below the least length";
    EXPECT_EQ(FForm->FDocument->History.Steps()->Capacity(), 3);
    EXPECT_EQ(HistoryLimitSetting.Limit, 3);
}

// Every visible button and label must be at least as wide as its minimum size hint, so no caption
// is cut off.
TEST_F(PreferencesTest, RendersWithEveryCaptionWhole)
{
    RunDialog(
        [&](TfrmProperties& d) {
            for (QWidget* w : d.findChildren<QWidget*>()) {
                if (!w->isVisible() || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)))
                    continue;
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
            }
            if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
                d.grab().save(QString("%1/preferences.png").arg(folder));
        },
        false);
}
