// The retouch preview box of the first step: what the retouch with the current controls would make of a
// picked place of the portrait, at the view's zoom, before the retouch layers are built.
#pragma once

#include "image/types.h"

#include <cstdint>
#include <functional>

class QImage;
class QLabel;
class QLayout;
class QToolButton;
class QWidget;
class TMyFilter;
struct TRetouchParams;

class TRetouchPreviewBox
{
  public:
    // What the box reaches of its window.
    struct THost {
        std::function<TMyFilter*()> Document;
        std::function<int32_t()> Zoom;
        // The document point in the middle of the view.
        std::function<TPoint()> ViewMiddle;
        // The retouch the controls ask for, and whether the noise fix is on.
        std::function<void(TRetouchParams& Params)> ReadParams;
        std::function<bool()> NoiseFix;
        // The face's width as found; 0 when none was.
        std::function<int32_t()> FaceSize;
    };

    explicit TRetouchPreviewBox(THost Host) : FHost(std::move(Host)) {}

    // The rows of Group: a label, Pick, the show button and the box, which shows once it has something.
    QLayout* CreateRows(QWidget* Group, QToolButton* Pick);
    // Whether a place was picked or the box was asked for since the document opened.
    bool Shown() const { return FShown; }
    // Shows the place picked last, or the middle of the view before any was.
    void ShowCurrent();
    // The document around (X, Y) at the view's zoom, not yet retouched: what a drag of the pick tool shows.
    void Pick(int32_t X, int32_t Y);
    // The place retouched with the controls' values.
    void Update();
    void Clear();

  private:
    void Show(const QImage& Box);

    THost FHost;
    QLabel* FBox = nullptr;
    TPoint FOrigin;
    bool FShown = false;
};
