// The main window's canvas: a widget that shows a 32-bit picture the engine paints into, sized to the view.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

class TCanvas : public QWidget {
    Q_OBJECT
public:
    explicit TCanvas(QWidget* Parent = nullptr);

    // The picture the view is painted into; always the widget's size.
    QImage& Picture() { return FPicture; }
    // Called after the picture was resized, so that the owner repaints it.
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    QImage FPicture;
};
