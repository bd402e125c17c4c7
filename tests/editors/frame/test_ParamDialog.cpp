// The dialog conventions: OK applies, Cancel restores, previews run once per change, and a colour can be
// picked from the opener's canvas while the dialog waits.
#include "editors/frame/ParamDialog.h"
#include "platform/widgets/WindowKit.h"
#include "support/widgets/modal_answers.h"
#include "support/widgets/ui_events.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

void Press(QWidget* Widget, QPoint Point)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(Point), Widget->mapToGlobal(QPointF(Point)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Widget, &press);
}

// Counts the presses that reach a widget.
class TPressCounter : public QObject
{
  public:
    explicit TPressCounter(int& Count) : FCount(Count) {}
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::MouseButtonPress)
            ++FCount;
        return false;
    }

  private:
    int& FCount;
};

} // namespace

// The dialog waits on its own, or is answered through the program's modal runner as the tests answer every
// dialog; either way OK applies, Cancel restores, picks on the canvas come through and the rest of the
// opener waits.
TEST(ParamDialog, OkAppliesCancelRestoresAndPicksComeThroughFromTheCanvas)
{
    QWidget opener;
    auto* canvas = new QWidget(&opener);
    canvas->setGeometry(0, 0, 200, 200);
    auto* other = new QWidget(&opener);
    other->setGeometry(0, 210, 50, 50);
    opener.resize(300, 300);
    opener.show();
    int otherPresses = 0;
    TPressCounter counter(otherPresses);
    other->installEventFilter(&counter);
    for (bool answered : {false, true})
        for (bool ok : {true, false}) {
            SCOPED_TRACE(std::string(answered ? "answered" : "waits on its own") +
                         (ok ? ", OK" : ", Cancel"));
            TParamDialog dialog(&opener);
            TSliderPair& pair =
                dialog.AddSliderPair("Label1", "trbAmount", "edtAmount", 0, 255, 10, 2.55, 0, 100);
            int previews = 0, applied = 0, restored = 0;
            std::vector<QPoint> picks;
            dialog.OnPreview = [&] { ++previews; };
            dialog.StartPicking(canvas, [&](QPoint P) { picks.push_back(P); });
            const auto user = [&] {
                EXPECT_TRUE(dialog.isVisible());
                pair.Edit->setText("250");
                emit pair.Edit->editingFinished(); // clamped to 100 %
                QApplication::processEvents();
                Press(canvas, QPoint(20, 30));
                Press(other, QPoint(5, 5));
                ok ? dialog.accept() : dialog.reject();
            };
            std::optional<testsupport::TModalAnswers> modal;
            if (answered) {
                modal.emplace();
                modal->OnShown<TParamDialog>([&](TParamDialog&) { user(); });
            } else {
                QTimer::singleShot(0, user);
            }
            const int result = dialog.RunModal([&] { ++applied; }, [&] { ++restored; });
            EXPECT_EQ(result, ok ? QDialog::Accepted : QDialog::Rejected);
            EXPECT_EQ(pair.Slider->value(), 255);
            EXPECT_EQ(pair.Edit->text(), "100") << "the edit says what was taken";
            EXPECT_EQ(previews, 1);
            EXPECT_EQ(applied, ok ? 1 : 0);
            EXPECT_EQ(restored, ok ? 0 : 1);
            ASSERT_EQ(picks.size(), 1u) << "only the canvas picks";
            EXPECT_EQ(picks[0], QPoint(20, 30));
            EXPECT_FALSE(dialog.IsPicking());
            EXPECT_FALSE(dialog.isVisible());
            if (answered) {
                EXPECT_EQ(modal->Count(), 1) << "the dialog opened through the program's modal runner";
            }
        }
    EXPECT_EQ(otherPresses, 0) << "the rest of the opener waits while the dialog shows";
    Press(other, QPoint(5, 5));
    EXPECT_EQ(otherPresses, 1) << "and takes input again once it closed";
}

// Closed by any other way than its buttons (the window manager, a hide), the wait ends as a Cancel.
TEST(ParamDialog, AWaitEndsHoweverTheDialogCloses)
{
    QWidget opener;
    opener.show();
    TParamDialog dialog(&opener);
    dialog.AddButtons(TOkRule::AcceptOnly);
    int restored = 0;
    QTimer::singleShot(0, [&] { dialog.hide(); });
    EXPECT_EQ(dialog.RunModal({}, [&] { ++restored; }), QDialog::Rejected);
    EXPECT_EQ(restored, 1);
}

// A dialog's slider jumps to a click and says so as a drag's release would; typed text that is no number
// leaves its value, a number beyond its range is held to it.
TEST(ParamDialog, SlidersJumpToAClickAndEditsKeepTheirValueForNoNumber)
{
    TParamDialog dialog;
    TSliderPair& pair = dialog.AddSliderPair("Label1", "trbAmount", "edtAmount", 0, 255, 10, 2.55, 0, 100);
    dialog.resize(400, 120);
    dialog.show();
    ASSERT_TRUE(testsupport::Activate(&dialog));
    int released = 0;
    QObject::connect(pair.Slider, &QSlider::sliderReleased, [&] { ++released; });
    for (const double share : {0.8, 0.1}) {
        const int x = int(7 + share * (pair.Slider->width() - 18));
        testsupport::Click(pair.Slider, {x, pair.Slider->height() / 2});
        EXPECT_EQ(pair.Slider->value(), ClickToPosition(pair.Slider, x)) << share;
    }
    EXPECT_EQ(released, 2);
    pair.Slider->setValue(51);
    struct TRow {
        const char* Typed;
        int Position;
    };
    for (const TRow& row :
         {TRow{"nan", 51}, TRow{"inf", 51}, TRow{"abc", 51}, TRow{"-1e12", 0}, TRow{"1e10", 255}}) {
        testsupport::Retype(pair.Edit, row.Typed);
        EXPECT_EQ(pair.Slider->value(), row.Position) << row.Typed;
    }
    dialog.hide();
}
