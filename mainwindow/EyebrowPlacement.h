// Eyebrow and eyelash placement on the main window's canvas: the base line, the two curves on the
// overlay, their dragging with a live preview, the template sets and opacities of the side panel's
// group, and closing as one undo step.
#pragma once

#include "image/types.h"

#include <QPoint>
#include <qnamespace.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QSlider;
class QWidget;
class TCanvas;
class TMyFilter;
class TNumEdit;
class TToolHost;
class TZoomView;
class TZvShape;
enum TLayerKind : int32_t;

// The first click of a two-click line (the nose line, the eyebrows' base line).
struct TLineAnchor {
    TPoint Start;
    bool Anchored = false;
};

class TEyebrowPlacement
{
  public:
    // One placement curve in document pixels: eyebrows use P0 (anchor), P1 (control) and P2 (outer
    // end); eyelashes add P3, the lower lid's control. Kind 1 for eyelashes, 0 for eyebrows.
    struct TPlacementCurve {
        std::array<TPoint, 4> P{};
        int32_t Kind = 0;
    };
    // What a press on the curves drags: the whole left or right curve, or one of their points.
    enum TEyebrowDrag : int32_t {
        edNone = 0,
        edLeftCurve = 1,
        edRightCurve = 2,
        edLeftP0 = 3,
        edLeftP1 = 4,
        edLeftP2 = 5,
        edRightP0 = 6,
        edRightP1 = 7,
        edRightP2 = 8,
        edLeftP3 = 9,
        edRightP3 = 10,
    };

    // What the placement reaches of its window.
    struct THost {
        // Parents the messages and carries the connections.
        QWidget* Window = nullptr;
        std::function<TMyFilter*()> Document;
        std::function<TZoomView&()> View;
        std::function<TToolHost&()> Tools;
        // Runs Work as the window's command named Caption; Quiet shows no busy cursor.
        std::function<void(const char* Caption, const std::function<void()>& Work, bool Quiet)> Command;
        std::function<void(bool UpdateRectOnly)> Render;
        // Whether the placement's tool is the window's tool, and a click of it at a document point.
        std::function<bool()> ToolOn;
        std::function<void(TPoint Point)> Click;
        // The canvas's own mouse handlers, which the overlay hands its events to.
        std::function<void(Qt::MouseButton Button, QPoint Position)> Press, Release;
        std::function<void(Qt::MouseButtons Buttons, QPoint Position)> Move;
        // The guide from the base line's first click to the mouse follows it.
        std::function<void()> UpdateLine;
        // The window's other side groups while the placement runs, and for its step once it ended (the
        // hand tool taken again); then the panel stacks the groups shown.
        std::function<void()> Entering, Left;
        std::function<void()> ArrangePanels;
        // A placement was drawn as a step (the history list follows the recorder by itself).
        std::function<void()> Drawn;
        // The canvas, the panel the overlay lies on over it, and the guide line with its anchor.
        TCanvas* Canvas = nullptr;
        QWidget* Area = nullptr;
        QWidget* Guide = nullptr;
        TLineAnchor* Line = nullptr;
    };

    // Makes the group in Panel (hidden until the placement starts) and the overlay over the canvas.
    TEyebrowPlacement(THost Host, QWidget* Panel);

    // The template files of an item of cmbEBselect, full paths: four for an eyelash set (upper left,
    // upper right, lower left, lower right), two for an eyebrow set; none for an unknown item.
    static std::vector<std::string> EyebrowTemplateFiles(int32_t Item);

    void Connect();
    QGroupBox* Group() const { return FGroup; }
    // The placement mode is on; the curves are shown once the base line was drawn.
    bool Active() const { return FEyebrowMode; }
    bool Shown() const { return FEyebrowShown; }
    // The document went away with whatever was placed on it.
    void Forget();
    const TPlacementCurve& LeftCurve() const { return FLeftCurve; }
    const TPlacementCurve& RightCurve() const { return FRightCurve; }
    // What each side's last preview covered.
    const TRect& LeftRect() const { return FLeftRect; }
    const TRect& RightRect() const { return FRightRect; }
    TEyebrowDrag Drag() const { return FEyebrowDragMode; }

    void SetEyebrowMode(bool On);
    void InitEyebrowCurves();
    void UpdateEyebrowPreview(bool Render);
    // Closes a pending placement; false only when the operator chose Cancel at the question.
    bool FinishEyebrowPlacement(bool Apply, bool Ask);
    // A click of the placement's tool: the base line's first or second end.
    void BaseLineClick(TPoint Point);

    // The canvas's mouse while a document is open: true when the press was the placement's.
    bool CanvasPress(Qt::MouseButton Button, QPoint Position);
    void CanvasMove(Qt::MouseButtons Buttons, QPoint Position);
    void CanvasRelease(Qt::MouseButton Button, QPoint Position);
    // A right release anywhere brings back the overlay that the right press put aside; false when no
    // placement is shown.
    bool OverlayBack();

    void cmbEBselectChange();
    void trbLeftEBChange(int Position);
    void trbRightEBChange(int Position);
    void trbEBMouseUp(bool Left);
    void EdtLeftEBExit();
    void edtRightEBExit();
    void chkSingleOpaClick();
    void btnApplyEBAddingClick();
    void btnCancelEBAddingClick();
    // The overlay's mouse, in canvas pixels.
    void ZvShape1MouseDown(Qt::MouseButton Button, QPoint Position);
    void ZvShape1MouseMove(Qt::MouseButtons Buttons, QPoint Position);
    void ZvShape1MouseUp(Qt::MouseButton Button, QPoint Position);

  private:
    void DragPress(QPoint Position);
    void DragMove(QPoint Position);
    void DragRelease();
    void LeaveEyebrowMode();
    void DrawEyebrowPlacement();
    void RedrawEyebrowSides(bool Left, bool Right);
    void EnableOpacities(bool On);
    TPoint ToCanvas(const TPoint& P) const;

    THost FHost;
    QGroupBox* FGroup = nullptr;
    QComboBox* cmbEBselect = nullptr;
    QCheckBox* chkSingleOpa = nullptr;
    QSlider* trbLeftEB = nullptr;
    QSlider* trbRightEB = nullptr;
    TNumEdit* EdtLeftEB = nullptr;
    TNumEdit* edtRightEB = nullptr;
    TZvShape* ZvShape1 = nullptr;

    bool FEyebrowMode = false;
    bool FEyebrowShown = false;
    TPlacementCurve FLeftCurve, FRightCurve;
    TPoint FLineEnd;             // the base line's second click; the anchor's start is its first
    TRect FLeftRect, FRightRect; // what each side's last preview covered
    TEyebrowDrag FEyebrowDragMode = edNone;
    TPlacementCurve FLeftBackup, FRightBackup;
    TPoint FDragStart;
    TLayerKind FEyebrowLayer{};
    bool FLeftGuide = false, FRightGuide = false;
    bool FRepaintLeft = false, FRepaintRight = false;
};
