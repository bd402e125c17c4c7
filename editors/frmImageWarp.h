// The warp editor: the operator reshapes a copy of the portrait, scaled to a long side of about 1600
// pixels, by painting a displacement field with push, shrink, grow and restore brushes, slims along an
// arrow and closes a painted mouth. On OK the field is rendered onto the full-size layer handed over.
#pragma once

#include "editors/frame/BoxRenderer.h"
#include "editors/frame/EditorWindow.h"
#include "editors/frame/WarpArrow.h"
#include "engine/EditorHandOver.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "image/kivWVector.h"

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

// The tool codes; the stamp tools share the numbering of the field's stamp modes.
enum TWarpTool : int32_t {
    wtPush = 0,
    wtShrink = 1,
    wtGrow = 2,
    wtRestore = 5,
    wtHand = 7,
    wtSlim = 8,
    wtZoomIn = 9,
    wtZoomOut = 10,
    wtMouthSelect = 11,
    wtMouthErase = 12,
    wtArrow = 13,
};

class TFrmImageWarp : public TEditorWindow, public TPortraitEditor
{
    Q_OBJECT
  public:
    explicit TFrmImageWarp(QWidget* Parent = nullptr);
    ~TFrmImageWarp() override;

    // ---- The session ------------------------------------------------------------------------------
    // Makes the scaled copy of the part of the layer inside the document.
    void SetSources(const TEditorHandOver& HandOver) override;
    // Cancel without showing when nothing of the layer lies inside the document.
    TEditorOutcome ShowModal() override;
    // Renders the field onto the layer handed over; false when nothing was touched since show or Reset.
    bool ApplyResult() override;
    TRect ChangedArea() const override { return FChangedArea; }
    // The copy's scale in percent for a document of Width x Height.
    static int32_t CopyPercent(int32_t Width, int32_t Height);

    // ---- The copy and what is painted on it -------------------------------------------------------
    // The scaled copy and its all-covering region.
    std::unique_ptr<TKIVLayer> FWorking;
    std::unique_ptr<TKIVSelect> FRegion;
    // The field painted on the copy, and the part of the copy it changed: (width, height, 0, 0) when
    // nothing was touched since show, (0, 0, 0, 0) after Reset.
    std::unique_ptr<TKIVWVector> FWarpField;
    TRect FTouchedRect;
    bool FHasTouchedRect = false;
    QCheckBox* chkBicubic = nullptr;

    // ---- The window's own state ------------------------------------------------------------------
    std::unique_ptr<TKIVLayer> FOriginal;
    std::unique_ptr<TKIVSelect> FMouthMask;
    TRect FStrokeRect;
    // The last non-empty stroke rectangle, for the restricted redraw.
    TRect FRedrawRect;
    bool FMaskView = false;
    TPoint FArrowTail, FArrowHead;
    bool FArrowPending = false;
    bool FArrowDefined = false;
    bool FForceStamp = false;

    QPushButton* BtnReset = nullptr;
    // The mouth-closing button.
    QPushButton* btnCloseMouth = nullptr;
    TWarpArrow* RzLine1 = nullptr;
    // The status line: what the current tool still needs before it can work.
    QLabel* lblStatus = nullptr;

    // ---- Routines ----------------------------------------------------------------------------------
    // Widens the stroke's rectangle (what the next redraw and the warp's touched area take).
    void ExtendStrokeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
    static void ClearRect(TRect& R) { R = {}; }
    void SetMaskView(bool On);
    // Redraws the whole view, or with Restricted the last stroke rectangle widened by a canvas pixel.
    void Redraw(bool Restricted);
    // What the close of a use runs: the brushes stored once, the copy, its region and every work object
    // freed. Safe to call again.
    void FreeWorkObjects() override;

    void Button1Click();
    void BtnResetClick();
    void tmrRepeatcommandTimer();
    // One application of a tool at a picture point.
    void WarpToolAt(int32_t Tool, int32_t X, int32_t Y);
    int32_t Tool() const;
    // The arrow line as the tool and the arrow's state show it.
    void UpdateArrow();
    void UpdateStatus();

    // ---- The frame's parts this editor supplies ----------------------------------------------------
    std::vector<TToolRow> ToolRows() override;
    QSize PortraitSize() const override;
    void CreateWorkObjects() override;
    void RenderView(QImage& Image, int32_t Zoom, bool ShowOverlay, bool Smooth, bool DirtyOnly,
                    const TRect& Rect, TPoint Origin) override;
    const TKIVLayer* ViewLayer() const override;
    TToolHostConfig ToolConfig() const override;
    const char* SettingsGroup() const override;
    bool EnterPressesOk() const override { return true; }
    bool HasChanges() const override { return FHasTouchedRect; }
    void ToolChosen(int32_t Tool) override;
    void Opened() override;
    void ApplyBrushSettings() override;
    void ApplyLanguage() override;
    TZoomViewConfig ViewConfig() const override;
    std::span<const int32_t> BrushSteps() const override;
    void Image1MouseDown(Qt::MouseButton Button, QPoint Position) override;
    void Image1MouseMove(Qt::MouseButtons Buttons, QPoint Position) override;
    void Image1MouseUp(Qt::MouseButton Button, QPoint Position) override;

  private:
    // The tool of the pressed buttons with the arrow rule: Alt (or Ctrl) with the slimming button, or a
    // tail waiting for its head, defines the arrow.
    int32_t RefineTool(int32_t Tool) const;
    void RenderStep();
    // A stamp of a mouth tool at P, with those the drag skipped since the stroke's last one.
    void MouthStampTo(int32_t Tool, TPoint P);
    void PushMove(QPoint Position);
    int32_t StampRadius() const;
    // The red tint of the mouth mask, over FMouthMask's coverage.
    TLabelTint FMouthTint;
    bool FPresetsSaved = false;
    // The last stamp of the running mouth stroke; unset before its first.
    TPoint FMouthPoint{TToolHost::UnsetCoordinate, TToolHost::UnsetCoordinate};
    // The layer handed over and where the copy came from in it.
    const TKIVLayer* FSource = nullptr;
    TKIVLayer* FTarget = nullptr;
    TRect FDocumentArea, FCopyRegion, FChangedArea;
    int32_t FCopyPercent = 100;
};
