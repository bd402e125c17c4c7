// The dialog conventions: OK applies, Cancel restores, previews run once per change, and a colour can be
// picked from the opener's canvas while the dialog waits.
#include "editors/frame/ParamDialog.h"
#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

TEST(ParamDialog, OkAppliesCancelRestoresAndPicksComeThroughFromTheCanvas)
{
    QWidget opener;
    auto* canvas = new QWidget(&opener);
    canvas->setGeometry(0, 0, 200, 200);
    auto* other = new QWidget(&opener);
    other->setGeometry(0, 210, 50, 50);
    opener.resize(300, 300);
    opener.show();
    for (bool ok : {true, false}) {
        TParamDialog dialog(&opener);
        TSliderPair& pair =
            dialog.AddSliderPair("Label1", "trbAmount", "edtAmount", 0, 255, 10, 2.55, 0, 100);
        int previews = 0, applied = 0, restored = 0;
        std::vector<QPoint> picks;
        dialog.OnPreview = [&] { ++previews; };
        dialog.StartPicking(canvas, [&](QPoint P) { picks.push_back(P); });
        QTimer::singleShot(0, [&] {
            pair.Edit->setText("250");
            emit pair.Edit->editingFinished(); // clamped to 100 %
            QApplication::processEvents();
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 30), canvas->mapToGlobal(QPointF(20, 30)),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &press);
            QMouseEvent elsewhere(QEvent::MouseButtonPress, QPointF(5, 5), other->mapToGlobal(QPointF(5, 5)),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(other, &elsewhere);
            ok ? dialog.accept() : dialog.reject();
        });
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
    }
}
