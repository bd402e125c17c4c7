// The colour painting editor: the operator paints region labels (face, eyes, lips, hair, clothing) and
// recolours every labelled region at once through the paint-colour dialog, or paints colour directly with
// the colour brushes. It works on the document's displayed layer in place; the main window turns the
// session into one undo step or none.
#pragma once

#include "editors/ColorPaintModel.h"
#include "editors/frame/BoxRenderer.h"
#include "editors/frame/EditorWindow.h"
#include "engine/EditorHandOver.h"
#include "image/RecolorPreview.h"

class QCheckBox;
class QToolButton;
class TfrmAdjustPaintColors;

class TfrmColorPainting : public TEditorWindow, public TPortraitEditor
{
    Q_OBJECT
  public:
    explicit TfrmColorPainting(QWidget* Parent = nullptr);
    ~TfrmColorPainting() override;

    // ---- The frame's questions ------------------------------------------------------------------
    std::vector<TToolRow> ToolRows() override;
    QSize PortraitSize() const override;
    void CreateWorkObjects() override;
    // Saves the settings and frees the label plane, the undo copy and the preview; safe to run again.
    void FreeWorkObjects() override;
    void RenderView(QImage& Image, int32_t Zoom, bool ShowOverlay, bool Smooth, bool DirtyOnly,
                    const TRect& Rect, TPoint Origin) override;
    TToolHostConfig ToolConfig() const override;
    bool EnterPressesOk() const override { return true; }
    // The labels drawn are work to lose, as the painted colours are.
    bool HasChanges() const override { return FChanged || (FRegionMask && HasLabels()); }
    void ToolChosen(int32_t Tool) override;
    void Opened() override;
    // The regions' colours and the tools' brushes are kept in one group.
    const char* SettingsGroup() const override;
    void ApplyBrushSettings() override;
    void ApplyLanguage() override;
    TZoomViewConfig ViewConfig() const override;

    // ---- The main window's session --------------------------------------------------------------
    void SetSources(const TEditorHandOver& HandOver) override;
    TEditorOutcome ShowModal() override;
    // True when the picture was painted: a colour stroke or a Paint that had labels to recolour.
    bool ApplyResult() override { return FChanged; }

    // ---- Commands -------------------------------------------------------------------------------
    void SetMaskView(bool On);
    void ComputeRegionColors();
    // The working layer and the offsets as they are now become what Undo goes back to.
    void UndoSnapshot();
    // Exchanges the working layer with the state before the last stroke, Paint or Reset.
    void ActUndoExecute();
    void BtnResetClick();
    void actDeselectExecute();
    void btnOrigViewMouseDown() override;
    void btnOrigViewMouseUp() override;
    void chkMultiplyColorClick();
    void Shape1MouseDown();
    void SetSwatch(TColor Color);
    // Paint: the paint-colour dialog with a preview at view scale; OK recolours every labelled region.
    void Button1Click();
    void CopyViewToPreview(int32_t Zoom, TPoint Origin, const TRect& Area);
    void FreePreview();
    void TakeDialogValues();
    // The dialog's poll while it is open.
    void TmrPreviewTimer();
    void LoadBrushPresets();
    void SaveBrushPresets() const;

    // ---- State that the main window and the tests read ------------------------------------------
    const TKIVLayer* FOriginal = nullptr;
    TKIVLayer* FWorking = nullptr;
    TKIVSelect* FSelection = nullptr;
    std::unique_ptr<TKIVSelect> FRegionMask;
    TRegionHueSat FRegionHueSat{};
    TRegionColors FRegionColors;
    // What the view shows: 0 the picture at opening, 1 the working layer, 2 the Paint preview.
    int32_t FViewSource = 1;
    bool FMaskView = false;
    bool FChanged = false;
    bool FPainted = false;
    TColor FSwatch = 0;
    TPaintUndo FUndoState;
    // The preview at view scale while the paint-colour dialog is open, and its canvas position.
    std::unique_ptr<TKIVLayer> FPreview, FPreviewBase;
    std::unique_ptr<TKIVSelect> FPreviewSelection, FPreviewMask;
    // The preview's recolouring kept between the dialog's slider moves.
    std::unique_ptr<TRecolorPreview> FPreviewRecolor;
    TPoint FPreviewOrigin;

    QCheckBox* chkMultiplyColor = nullptr;
    QToolButton* Shape1 = nullptr;
    QPushButton* BtnReset = nullptr;
    QPushButton* Button1 = nullptr;
    QAction* ActUndo = nullptr;
    QAction* actDeselect = nullptr;
    QTimer* TmrPreview = nullptr;
    TfrmAdjustPaintColors* frmAdjustPaintColors = nullptr;

  private:
    // The opacity takes input for the colour brush, and for the other colour tools while they multiply.
    void ShowOpacityRow();
    TToolRow RegionRow(int32_t Code, const char* Button, const char* Action, TCaptionPair Hint);
    TToolRow ColorRow(int32_t Code, const char* Button, const char* Action, TCaptionPair Hint);
    void RegionStamp(int32_t Tool, TPoint P);
    void ColorStamp(int32_t Tool, TPoint P);
    void ColorStrokeEnd();
    void Eyedropper(TPoint P);
    void CreateEditorOptions();
    void SetButtonIcons();
    void ShowPaintCaption();
    void RenderPreview();
    bool HasLabels() const;

    // The rows' default brushes.
    TColorizeSettings FPresets;
    // The changed flag that belongs with the undo copy.
    bool FUndoChanged = false;
    // The stroke's area whose stroke coverage the release clears.
    TRect FStrokeMaskRect;
    TLabelTint FTint;
};
