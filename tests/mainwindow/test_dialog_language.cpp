// The main window's dialogs in both languages: after the switch to Thai no caption, tool tip or window
// title that the operator sees is left in English (product and program names and units aside), and the
// switch back leaves no Thai behind.
#include "editors/frame/BrushOptions.h"
#include "editors/frame/Levels.h"
#include "editors/frame/frmHueSat.h"
#include "mainwindow/AdjustColor.h"
#include "mainwindow/ExportProgramsDialog.h"
#include "mainwindow/PropertiesDialog.h"
#include "mainwindow/RenamePreset.h"
#include "mainwindow/ReprocessDialog.h"
#include "mainwindow/frmMedian.h"
#include "mainwindow/frmSepia.h"
#include "mainwindow/frmShadowHighlight.h"
#include "mainwindow/frmSoftBlur.h"
#include "mainwindow/frmUnsharp.h"
#include "support/widgets/main_window_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

using testsupport::TMainWindowTest;

struct TLanguageCase {
    const char* Name;
    // Shows the dialog as its opener does and returns it.
    std::function<QWidget*(TForm1&)> Show;
};

void PrintTo(const TLanguageCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

template <class T> std::function<QWidget*(TForm1&)> Shown(T* TForm1::*Dialog)
{
    return [Dialog](TForm1& Form) -> QWidget* {
        (Form.*Dialog)->show();
        return Form.*Dialog;
    };
}

std::function<QWidget*(TForm1&)> BrushPopup(TBrushPopupLayout Layout)
{
    return [Layout](TForm1& Form) -> QWidget* {
        Form.frmBrushOptions->ShowForTool(Layout);
        return Form.frmBrushOptions;
    };
}

// What the operator reads in Dialog: its title and the captions and tool tips of its visible controls
// (typed values and preset names are the operator's own and are left out).
std::vector<QString> VisibleTexts(QWidget& Dialog)
{
    std::vector<QString> texts{Dialog.windowTitle()};
    for (QWidget* widget : Dialog.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&Dialog))
            continue;
        texts.push_back(widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts.push_back(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts.push_back(button->text());
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts.push_back(group->title());
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            texts.push_back(edit->placeholderText());
        for (QAction* action : widget->actions())
            texts.push_back(action->text());
    }
    return texts;
}

// Latin words that stay as they are in Thai: names and abbreviations of programs.
QString WithoutNames(QString Text)
{
    static const QRegularExpression names(
        "Talvor Albrine|Talvor Vistrel|Photoshop Elements|Photoshop|Krita|GIMP|\\bPS\\b|\\bPE\\b");
    return Text.remove(names);
}

class DialogLanguage : public TMainWindowTest, public ::testing::WithParamInterface<TLanguageCase>
{
  protected:
    void TearDown() override
    {
        FForm->ApplyLanguage(1);
        TMainWindowTest::TearDown();
    }
};

TEST_P(DialogLanguage, ThaiLeavesNoEnglishCaptionAndEnglishComesBack)
{
    static const QRegularExpression latin("[A-Za-z]");
    static const QRegularExpression thai("[\\x{0E00}-\\x{0E7F}]");
    const TLanguageCase& row = GetParam();
    FForm->ApplyLanguage(0);
    QWidget* dialog = row.Show(*FForm);
    QApplication::processEvents();
    const std::vector<QString> thaiTexts = VisibleTexts(*dialog);
    bool anyThai = false;
    for (const QString& text : thaiTexts) {
        EXPECT_FALSE(WithoutNames(text).contains(latin)) << text.toStdString();
        anyThai = anyThai || text.contains(thai);
    }
    EXPECT_TRUE(anyThai);
    dialog->hide();

    FForm->ApplyLanguage(1);
    dialog = row.Show(*FForm);
    QApplication::processEvents();
    const std::vector<QString> englishTexts = VisibleTexts(*dialog);
    for (const QString& text : englishTexts)
        EXPECT_FALSE(text.contains(thai)) << text.toStdString();
    EXPECT_EQ(englishTexts.size(), thaiTexts.size()) << "both languages show the same controls";
    dialog->hide();
}

INSTANTIATE_TEST_SUITE_P(
    MainWindowDialogs, DialogLanguage,
    ::testing::Values(TLanguageCase{"Levels", Shown(&TForm1::frmLevels)},
                      TLanguageCase{"ColorBalance", Shown(&TForm1::frmAdjustColor)},
                      TLanguageCase{"Preferences",
                                    [](TForm1& Form) -> QWidget* {
                                        if (!Form.frmProperties)
                                            Form.frmProperties = new TfrmProperties(&Form);
                                        Form.frmProperties->show();
                                        return Form.frmProperties;
                                    }},
                      TLanguageCase{"Reprocess", Shown(&TForm1::frmReprocess)},
                      TLanguageCase{"PresetName",
                                    [](TForm1& Form) -> QWidget* {
                                        // Its borrowers put its own captions on before they change what they
                                        // need.
                                        Form.frmRenamePreset->ApplyLanguage();
                                        Form.frmRenamePreset->show();
                                        return Form.frmRenamePreset;
                                    }},
                      TLanguageCase{"ExportPrograms",
                                    [](TForm1& Form) -> QWidget* {
                                        // Made anew for each use, as the Export menu does.
                                        delete Form.findChild<TfrmExportPrograms*>();
                                        auto* dialog = new TfrmExportPrograms(&Form);
                                        dialog->show();
                                        return dialog;
                                    }},
                      TLanguageCase{"BrushSizeOpacityHardness", BrushPopup(1)},
                      TLanguageCase{"BrushFeather", BrushPopup(2)},
                      TLanguageCase{"BrushMagicWand", BrushPopup(5)},
                      TLanguageCase{"HueSaturation", Shown(&TForm1::frmHueSat)},
                      TLanguageCase{"DustAndScratches", Shown(&TForm1::frmMedian)},
                      TLanguageCase{"SoftBlur", Shown(&TForm1::frmSoftBlurs)},
                      TLanguageCase{"Unsharp", Shown(&TForm1::frmUnsharps)},
                      TLanguageCase{"ShadowHighlight", Shown(&TForm1::frmShadowHighlights)},
                      TLanguageCase{"Sepia", Shown(&TForm1::frmSepias)}),
    [](const ::testing::TestParamInfo<TLanguageCase>& Info) { return std::string(Info.param.Name); });

} // namespace
