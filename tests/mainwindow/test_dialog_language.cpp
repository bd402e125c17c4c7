// The main window and its dialogs in both languages: after the switch to Thai no caption, tool tip or window
// title that the operator sees is left in English (product and program names and units aside) or empty,
// and the switch back leaves no Thai behind.
#include "editors/frame/BrushOptions.h"
#include "editors/frame/Levels.h"
#include "editors/frame/frmHueSat.h"
#include "mainwindow/AdjustColor.h"
#include "mainwindow/ExportProgramsDialog.h"
#include "mainwindow/PropertiesDialog.h"
#include "mainwindow/RenamePreset.h"
#include "mainwindow/ReprocessDialog.h"
#include "mainwindow/frmFloatPic.h"
#include "mainwindow/frmMedian.h"
#include "mainwindow/frmSepia.h"
#include "mainwindow/frmShadowHighlight.h"
#include "mainwindow/frmSoftBlur.h"
#include "mainwindow/frmUnsharp.h"
#include "support/widgets/caption_check.h"
#include "support/widgets/main_window_fixture.h"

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

// A dialog that the window's command objects own, found through them.
template <class TGet> std::function<QWidget*(TForm1&)> ShownDialog(TGet Get)
{
    return [Get](TForm1& Form) -> QWidget* {
        QWidget* dialog = Get(Form);
        dialog->show();
        return dialog;
    };
}

std::function<QWidget*(TForm1&)> BrushPopup(TBrushPopupLayout Layout)
{
    return [Layout](TForm1& Form) -> QWidget* {
        Form.frmBrushOptions->ShowForTool(Layout);
        return Form.frmBrushOptions;
    };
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
    testsupport::ExpectBothLanguages([this](int32_t Language) {
        FForm->ApplyLanguage(Language);
        return GetParam().Show(*FForm);
    });
}

// The main window with a picture, at each step: the step button, the way back and the step's picture
// follow the language too.
class MainWindowLanguage : public TMainWindowTest
{
  protected:
    void TearDown() override
    {
        FForm->ApplyLanguage(1);
        TMainWindowTest::TearDown();
    }
};

TEST_F(MainWindowLanguage, EveryStepInThaiAndBackInEnglish)
{
    Open();
    for (TWorkflowStep step : {wsLoaded, wsRetouch, wsFinal}) {
        SCOPED_TRACE(int(step));
        FForm->SetStep(step);
        testsupport::ExpectBothLanguages([this](int32_t Language) -> QWidget* {
            FForm->ApplyLanguage(Language);
            FForm->show();
            return FForm.get();
        });
    }
}

INSTANTIATE_TEST_SUITE_P(
    MainWindowDialogs, DialogLanguage,
    ::testing::Values(
        TLanguageCase{"MainWindow",
                      [](TForm1& Form) -> QWidget* {
                          Form.show();
                          return &Form;
                      }},
        TLanguageCase{"Levels", ShownDialog([](TForm1& Form) { return Form.Adjustments().Levels(); })},
        TLanguageCase{"ColorBalance",
                      ShownDialog([](TForm1& Form) { return Form.Adjustments().AdjustColor(); })},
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
                          Form.findChild<TfrmRenamePreset*>("frmRenamePreset")->ApplyLanguage();
                          Form.findChild<TfrmRenamePreset*>("frmRenamePreset")->show();
                          return Form.findChild<TfrmRenamePreset*>("frmRenamePreset");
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
        TLanguageCase{"BrushFeather", BrushPopup(2)}, TLanguageCase{"BrushMagicWand", BrushPopup(5)},
        TLanguageCase{"HueSaturation", ShownDialog([](TForm1& Form) { return Form.Adjustments().HueSat(); })},
        TLanguageCase{"DustAndScratches",
                      ShownDialog([](TForm1& Form) { return Form.Adjustments().Median(); })},
        TLanguageCase{"SoftBlur", ShownDialog([](TForm1& Form) { return Form.Adjustments().SoftBlurs(); })},
        TLanguageCase{"Unsharp", ShownDialog([](TForm1& Form) { return Form.Adjustments().Unsharps(); })},
        TLanguageCase{"ShadowHighlight",
                      ShownDialog([](TForm1& Form) { return Form.Adjustments().ShadowHighlights(); })},
        TLanguageCase{"Sepia", ShownDialog([](TForm1& Form) { return Form.Adjustments().Sepias(); })},
        TLanguageCase{"Vignette",
                      ShownDialog([](TForm1& Form) { return Form.Adjustments().Floatpicture(); })}),
    [](const ::testing::TestParamInfo<TLanguageCase>& Info) { return std::string(Info.param.Name); });

} // namespace
