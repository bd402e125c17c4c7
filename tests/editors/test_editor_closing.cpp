// The ways out of each editor, driven as an operator drives them: Esc and the window's close button ask
// before work goes and close at once when there is none, Cancel drops the work without a question, Esc
// in the brush popup closes only the popup, and nothing closes the clothing editor under its own Levels.
#include "editors/FrmAddJacket.h"
#include "editors/frame/BrushOptions.h"
#include "editors/frame/Levels.h"
#include "editors/frmColorPainting.h"
#include "editors/frmImageWarp.h"
#include "editors/frmXtract.h"

#include "platform/TiffContainer.h"
#include "platform/widgets/WindowKit.h"
#include "support/layer_bytes.h"
#include "support/test_settings.h"
#include "support/widgets/modal_answers.h"
#include "support/widgets/shown_window.h"
#include "support/widgets/ui_events.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

constexpr int32_t W = 200, H = 150;

// What the main window hands over: a portrait with structure everywhere (a warm disc on a flat ground, so
// that the extraction's wand finds the ground), its copy as it was, a stroke plane and the selection.
struct TPortrait {
    TPortrait() : Working(W, H), Original(W, H), Stroke(W, H), Selection(W, H, false)
    {
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const bool person = (x - 100) * (x - 100) + (y - 80) * (y - 80) < 45 * 45;
                Working.FRed->SetPixel(x, y, person ? Byte(210 - y / 4) : 90);
                Working.FGreen->SetPixel(x, y, person ? Byte(160 + x % 3) : 110);
                Working.FBlue->SetPixel(x, y, person ? Byte(120 + (x ^ y) % 16) : 150);
            }
        Original.CopyFrom(Working);
        Working.AttachStrokeMask(&Stroke);
        Working.SetSelection(&Selection);
        Selection.Clear();
    }
    TKIVLayer Working, Original;
    TChannel Stroke;
    TKIVSelect Selection;
};

// A stored jacket: an opaque navy body.
QString WriteJacket(const QTemporaryDir& Folder)
{
    QImage picture(100, 90, QImage::Format_ARGB32);
    picture.fill(qRgba(20, 30, 90, 255));
    const QString path = Folder.filePath("jacket.zvt");
    WriteTiffContainerFile(path.toStdString(), picture, picture.scaled(96, 96));
    return path;
}

// One editor of the program, as a row of the tables below: how it is made over the portrait, the tool
// whose stroke is work (with a brush, so that a right press opens the popup), and whether it has the
// popup at all.
struct TEditorRow {
    const char* Name;
    std::function<std::unique_ptr<TEditorWindow>(TPortrait&, const QString& Jacket)> Make;
    int32_t Tool;
    bool HasPopup;
};

const TEditorRow EditorRows[] = {
    {"warp",
     [](TPortrait& P, const QString&) {
         auto editor = std::make_unique<TFrmImageWarp>();
         editor->SetSources({P.Original, P.Working, P.Selection, {0, 0, W, H}});
         return std::unique_ptr<TEditorWindow>(std::move(editor));
     },
     wtPush, true},
    {"colour painting",
     [](TPortrait& P, const QString&) {
         auto editor = std::make_unique<TfrmColorPainting>();
         editor->SetSources({P.Original, P.Working, P.Selection});
         return std::unique_ptr<TEditorWindow>(std::move(editor));
     },
     ptLipSelect, true},
    {"clothing",
     [](TPortrait& P, const QString& Jacket) {
         auto editor = std::make_unique<TFrmAddJackets>();
         // Without a jacket chosen at show the editor opens untouched.
         editor->FChooseJacketFile = [Jacket] { return Jacket; };
         editor->SetSources(P.Original, P.Working, P.Selection);
         return std::unique_ptr<TEditorWindow>(std::move(editor));
     },
     jtEraser, false},
    {"background",
     [](TPortrait& P, const QString&) {
         auto editor = std::make_unique<TFrmExtract>();
         editor->SetSources({P.Original, P.Working, P.Selection});
         return std::unique_ptr<TEditorWindow>(std::move(editor));
     },
     etMaskSelect, true},
};

// An editor of a row shown over its own portrait and made the active window, as an operator's click
// makes it; every question it asks is counted and answered with FAnswer.
class EditorClosing : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        FLanguage = std::exchange(LanguageIndex, 1);
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
            FQuestions << Text;
            return FAnswer;
        });
        FJacketFile = WriteJacket(FFolder);
    }
    void TearDown() override
    {
        Close();
        SetMessageBoxFunction(nullptr);
        LanguageIndex = FLanguage;
    }
    // With Jacket false the clothing editor opens without one, untouched like the others.
    TEditorWindow& Open(const TEditorRow& Row, bool Jacket = false)
    {
        Close();
        FPortrait = std::make_unique<TPortrait>();
        FEditor = Row.Make(*FPortrait, Jacket ? FJacketFile : QString());
        testsupport::ShowAtSize(*FEditor, QSize(1000, 700));
        EXPECT_TRUE(testsupport::Activate(FEditor.get()));
        return *FEditor;
    }
    void Close()
    {
        if (!FEditor)
            return;
        FEditor->hide();
        FEditor->FreeWorkObjects();
        FEditor.reset();
    }
    QPoint Spot(TPoint P) const { return testsupport::ViewPoint(FEditor->View(), P); }
    // The row's tool from its button, a small brush, and a stroke across the person.
    void Stroke(const TEditorRow& Row)
    {
        QToolButton* button = FEditor->Tools().Button(Row.Tool);
        ASSERT_NE(button, nullptr);
        testsupport::Click(button, button->rect().center());
        ASSERT_EQ(FEditor->Tools().Tool(), Row.Tool);
        FEditor->trbBrushSize->setValue(12);
        testsupport::Drag(FEditor->Image1,
                          {Spot({70, 80}), Spot({90, 82}), Spot({110, 84}), Spot({130, 86})});
    }

    testsupport::TPrivateSettings FSettings;
    QTemporaryDir FFolder;
    QString FJacketFile;
    std::unique_ptr<TPortrait> FPortrait;
    std::unique_ptr<TEditorWindow> FEditor;
    TMessageAnswer FAnswer = TMessageAnswer::No;
    QStringList FQuestions;
    int32_t FLanguage = 1;
};

enum class TRoad { Escape, CloseButton, Cancel };

const char* RoadName(TRoad Road)
{
    return Road == TRoad::Escape ? "Esc" : Road == TRoad::CloseButton ? "the window's close" : "Cancel";
}

// The way out an operator takes; the close is what a window manager's close button sends.
void TakeRoad(TEditorWindow& Editor, TRoad Road)
{
    switch (Road) {
    case TRoad::Escape:
        testsupport::Key(Editor.Image1, Qt::Key_Escape);
        break;
    case TRoad::CloseButton:
        Editor.close();
        QApplication::processEvents();
        break;
    case TRoad::Cancel:
        testsupport::Click(Editor.RzBitBtn2, Editor.RzBitBtn2->rect().center());
        break;
    }
}

} // namespace

// Esc and the window's close ask the one question before work goes: No keeps the editor and its work,
// Yes closes it cancelled; with nothing done either closes at once. Cancel asks nothing.
TEST_F(EditorClosing, EscAndTheWindowsCloseAskBeforeWorkGoesAndCancelDoesNot)
{
    for (const TEditorRow& row : EditorRows)
        for (const TRoad road : {TRoad::Escape, TRoad::CloseButton, TRoad::Cancel})
            for (const bool worked : {false, true}) {
                SCOPED_TRACE(std::string(row.Name) + ", " + RoadName(road) +
                             (worked ? ", after a stroke" : ""));
                TEditorWindow& editor = Open(row, worked);
                if (worked)
                    Stroke(row);
                const std::vector<Byte> work = testsupport::LayerBytes(FPortrait->Working);
                const int lines = editor.lstHistory->count();
                const bool asks = worked && road != TRoad::Cancel;
                FQuestions.clear();
                FAnswer = TMessageAnswer::No;
                TakeRoad(editor, road);
                ASSERT_EQ(FQuestions.size(), asks ? 1 : 0);
                if (asks) {
                    EXPECT_EQ(FQuestions.front(), "Discard the changes made in this window?");
                    ASSERT_TRUE(editor.isVisible());
                    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), work);
                    EXPECT_EQ(editor.lstHistory->count(), lines);
                    FAnswer = TMessageAnswer::Yes;
                    TakeRoad(editor, road);
                    EXPECT_EQ(FQuestions.size(), 2);
                }
                EXPECT_FALSE(editor.isVisible());
                EXPECT_EQ(editor.result(), QDialog::Rejected);
            }
}

// The popup a right press opens keeps its Esc: it closes, and the editor stays open with its work and
// asks nothing, whether or not there was work to ask about.
TEST_F(EditorClosing, EscInTheBrushPopupClosesOnlyThePopup)
{
    for (const TEditorRow& row : EditorRows) {
        if (!row.HasPopup)
            continue;
        for (const bool worked : {false, true}) {
            SCOPED_TRACE(std::string(row.Name) + (worked ? ", after a stroke" : ""));
            TEditorWindow& editor = Open(row);
            if (worked) {
                Stroke(row);
            } else {
                QToolButton* button = editor.Tools().Button(row.Tool);
                testsupport::Click(button, button->rect().center());
            }
            const std::vector<Byte> work = testsupport::LayerBytes(FPortrait->Working);
            const int lines = editor.lstHistory->count();
            FQuestions.clear();
            testsupport::RightPress(editor.Image1, Spot({100, 80}));
            TfrmBrushOptions& popup = editor.Tools().BrushPopup();
            ASSERT_TRUE(popup.isVisible());
            ASSERT_EQ(QApplication::activePopupWidget(), &popup);
            testsupport::Key(&popup, Qt::Key_Escape);
            EXPECT_FALSE(popup.isVisible());
            EXPECT_TRUE(editor.isVisible());
            EXPECT_TRUE(FQuestions.empty()) << FQuestions.join("; ").toStdString();
            EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), work);
            EXPECT_EQ(editor.lstHistory->count(), lines);
            // The editor has the keys back: Esc there is the editor's again.
            testsupport::Key(editor.Image1, Qt::Key_Escape);
            EXPECT_EQ(FQuestions.size(), worked ? 1 : 0);
            EXPECT_EQ(editor.isVisible(), worked);
        }
    }
}

// While the clothing editor's Levels is open, the editor made the active window again (an operator's
// click on it) takes none of the ways out: Esc and Enter go nowhere, the window's close and a reject
// from elsewhere are refused and bring the dialog forward, and a press on Cancel waits. Once Levels is
// answered the editor is as it was and closes as ever.
TEST_F(EditorClosing, TheClothingEditorStaysWhileItsLevelsIsOpen)
{
    const TEditorRow& row = EditorRows[2];
    ASSERT_STREQ(row.Name, "clothing");
    auto& editor = static_cast<TFrmAddJackets&>(Open(row, true));
    ASSERT_TRUE(editor.HasJacket());
    Stroke(row);
    const std::vector<Byte> work = testsupport::LayerBytes(FPortrait->Working);
    const int lines = editor.lstHistory->count();
    FAnswer = TMessageAnswer::Yes;
    testsupport::TModalAnswers modal;
    bool shown = false;
    modal.OnShown<TfrmLevels>([&](TfrmLevels& Levels) {
        shown = true;
        const auto stillOpen = [&](const char* After) {
            EXPECT_TRUE(editor.isVisible()) << After;
            EXPECT_TRUE(Levels.isVisible()) << After;
            EXPECT_TRUE(FQuestions.empty()) << After << ": " << FQuestions.join("; ").toStdString();
        };
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space}) {
            ASSERT_TRUE(testsupport::Activate(&editor));
            testsupport::Key(editor.Image1, key);
            stillOpen("a key");
        }
        testsupport::Activate(&editor);
        editor.close();
        QApplication::processEvents();
        stillOpen("the window's close");
        EXPECT_EQ(QApplication::activeWindow(), &Levels) << "the dialog comes forward";
        testsupport::Activate(&editor);
        testsupport::Click(editor.RzBitBtn2, editor.RzBitBtn2->rect().center());
        stillOpen("Cancel");
        editor.reject();
        stillOpen("a reject");
        // The dialog's own Cancel answers it.
        Levels.reject();
    });
    testsupport::Click(editor.btnLevel, editor.btnLevel->rect().center());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), work);
    EXPECT_EQ(editor.lstHistory->count(), lines);
    ASSERT_TRUE(testsupport::Activate(&editor));
    testsupport::Key(editor.Image1, Qt::Key_Escape);
    EXPECT_EQ(FQuestions.size(), 1);
    EXPECT_FALSE(editor.isVisible());
}
