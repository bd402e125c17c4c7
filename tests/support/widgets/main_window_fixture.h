// A main window for headless tests: empty settings, the colour-management question answered No, every
// message box recorded and answered with FAnswer.
#pragma once

#include "mainwindow/dlgMain.h"
#include "platform/widgets/WindowKit.h"
#include "support/widgets/find_control.h"
#include "support/widgets/modal_answers.h"

#include "engine/core.h"

#include <QApplication>
#include <QSettings>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace testsupport
{

// The working layer's bytes, plane after plane.
inline std::vector<Byte> WorkingBytes(const TMyFilter& Doc)
{
    std::vector<Byte> bytes;
    for (const TChannel* plane :
         {Doc.FWorking->FRed.get(), Doc.FWorking->FGreen.get(), Doc.FWorking->FBlue.get()})
        for (int32_t y = 0; y < plane->FHeight; ++y)
            bytes.insert(bytes.end(), plane->Row(y), plane->Row(y) + plane->FWidth);
    return bytes;
}

// The smallest rectangle (document pixels) where two byte copies of the working layer differ.
inline TRect ChangedArea(const std::vector<Byte>& A, const std::vector<Byte>& B, int32_t Width,
                         int32_t Height)
{
    TRect area{Width, Height, 0, 0};
    const size_t plane = size_t(Width) * Height;
    for (size_t i = 0; i < A.size(); ++i)
        if (A[i] != B[i]) {
            const int32_t x = int32_t(i % plane % Width), y = int32_t(i % plane / Width);
            area = {std::min(area.Left, x), std::min(area.Top, y), std::max(area.Right, x + 1),
                    std::max(area.Bottom, y + 1)};
        }
    return area;
}

inline const char* const PortraitFile = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

class TMainWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QSettings("Talvor", "Vistrel").clear();
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
            FMessages.push_back(Text);
            return FAnswer;
        });
        FForm = std::make_unique<TForm1>();
    }
    void TearDown() override
    {
        FForm.reset();
        SetMessageBoxFunction({});
        QSettings("Talvor", "Vistrel").clear();
    }
    void ShowAt(int Width, int Height)
    {
        FForm->setWindowState(Qt::WindowNoState);
        FForm->resize(Width, Height);
        FForm->show();
        QApplication::processEvents();
    }
    void Open(const QString& File = PortraitFile)
    {
        ASSERT_TRUE(FForm->LoadImageFile(File, nullptr, -1));
        QApplication::processEvents();
    }
    // The canvas point that shows document point (X, Y).
    QPoint CanvasAt(int32_t X, int32_t Y) const
    {
        return QPoint(FForm->ViewOrigin().X + X * FForm->Zoom() / 100,
                      FForm->ViewOrigin().Y + Y * FForm->Zoom() / 100);
    }
    // A left-button stroke through document points, pressed at the first and released at the last.
    void Stroke(const std::vector<TPoint>& Points)
    {
        FForm->Image1MouseDown(Qt::LeftButton, CanvasAt(Points.front().X, Points.front().Y));
        for (size_t i = 1; i < Points.size(); ++i)
            FForm->Image1MouseMove(Qt::LeftButton, CanvasAt(Points[i].X, Points[i].Y));
        FForm->Image1MouseUp(Qt::LeftButton, CanvasAt(Points.back().X, Points.back().Y));
    }
    // Answers the modal dialogs; the colour-management question and anything unanswered get No.
    testsupport::TModalAnswers FModal;
    std::unique_ptr<TForm1> FForm;
    std::vector<QString> FMessages;
    TMessageAnswer FAnswer = TMessageAnswer::Yes;
};

} // namespace testsupport
