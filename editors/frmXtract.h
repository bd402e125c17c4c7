// The background-change editor: the person is marked with trimap tools and cut out, then set on a
// stored background that can be placed, turned, scaled and adjusted; OK puts the composite into the
// document's layer.
#pragma once

#include "editors/ExtractModel.h"
#include "editors/frame/EditorWindow.h"
#include "engine/EditorHandOver.h"

#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QPushButton;
class TFormImportBg;
class TFrmGaussianBlur;
class Tfrmbglevels;
class TfrmHueSat;
class TParamDialog;
class TSelectionBorder;
class TZvShape;

class TFrmExtract : public TEditorWindow, public TPortraitEditor
{
    Q_OBJECT
  public:
    explicit TFrmExtract(QWidget* Parent = nullptr);
    ~TFrmExtract() override;

    // ---- Hand-over ------------------------------------------------------------------------------
    void SetSources(const TEditorHandOver& HandOver) override;
    // The jacket editor's road: the jacket stays over the person.
    void SetSourcesWithJacket(const TKIVLayer& Original, TKIVLayer& Working, const TKIVLayer& Jacket,
                              TKIVSelect& Selection);
    TEditorOutcome ShowModal() override;
    // The composite the view shows, at the portrait's size at (0, 0), into the working layer.
    bool ApplyResult() override;
    // The portrait as handed over (with the jacket over it) back into the working layer.
    void RevertResult();
    void FreeWorkObjects() override;

    // ---- The frame's parts ----------------------------------------------------------------------
    std::vector<TToolRow> ToolRows() override;
    QSize PortraitSize() const override;
    void CreateWorkObjects() override;
    void RenderView(QImage& Image, int32_t Zoom, bool ShowOverlay, bool Smooth, bool DirtyOnly,
                    const TRect& Rect, TPoint Origin) override;
    TKIVLayer* UndoLayer(int32_t Kind) override;
    TKIVSelect* UndoSelection(int32_t Kind) override;
    TToolHostConfig ToolConfig() const override { return {etHand, etZoomIn, etZoomOut, false}; }
    int32_t HistoryCapacityAtShow() const override { return 5; }
    bool EnterPressesOk() const override;
    bool EditorKeyDown(int Key) override;
    void ToolChosen(int32_t Tool) override;
    void Opened() override;
    const char* SettingsGroup() const override;
    void EndPendingMode() override;
    // Extract and each change of step clear the undo list, but not the work: the marks the person is cut
    // by (kept for the next cut when the step goes back), the cut-out, and at the background step the
    // composite OK puts into the picture.
    bool HasChanges() const override;
    void ApplyBrushSettings() override;
    void ApplyLanguage() override;
    // A double-click closes and cuts the polygon, or applies the pending transform.
    void Image1DblClick(Qt::MouseButton Button, QPoint Position) override;

    // ---- Steps ----------------------------------------------------------------------------------
    void SetStep(int32_t Step);
    void Button1Click(); // Extract
    void btnNextstepClick();
    void btnBackStepClick();
    void BtnResetClick();
    void RzBitBtn1Click();
    void actDeselectExecute();

    // ---- Trimap tools ---------------------------------------------------------------------------
    void SetMagicWandMode(bool On);
    void SetOutlineVisible(bool Visible);
    // A click of the line tool (right: the last point of the chain).
    void LineClick(TPoint P, bool EndChain);

    // ---- Person tools ---------------------------------------------------------------------------
    void SetPolygonMode(bool On);
    void FinishPolygonCut(bool Apply);
    void UpdatePolygonShape();
    // The rubber line of the line tool, from its last point to the mouse.
    void UpdateLineShape();

    // ---- Background -----------------------------------------------------------------------------
    // The library's browser; true when a background was chosen and loaded.
    bool OpenBackground();
    // The browser it shows: the main window hands its own, which offers the last choice again from use
    // to use as the clothing browser does; without one the editor keeps one of its own.
    std::function<TFormImportBg&()> FBackgroundBrowser;
    // Loads a picture file as the new background; throws EVistrelError and keeps the old one when it
    // cannot be read.
    void LoadBackgroundFile(const QString& FileName);
    // Places a new background over the portrait, grown to cover it; throws before anything is made
    // when that would be too large.
    void FitBackground(TKIVLayer& Background) const;
    void MeasureEdgeColors();
    void BlendEdges(bool First);
    void SetTransformMode(bool On);
    void EndTransform(bool Apply, bool Ask);
    void UpdateTransformFrame();
    // The pending transform's frame, in picture coordinates; tests and the handles change it.
    TFrame& TransformFrame() { return FFrame; }
    void SetTransformFrame(const TFrame& Frame);

    // ---- Adjustments ----------------------------------------------------------------------------
    void BtnHueSatClick();
    void btnLevelClick();
    void btnBlurClick();
    // The visible part of the composite, one pixel per canvas pixel, for the dialogs' previews.
    void PreparePreview();
    void FreePreview();
    void PreviewLevels(Byte BgLow, Byte BgHigh, double BgGamma, Byte PersonLow, Byte PersonHigh,
                       double PersonGamma);
    // The preview and its untouched copy while a dialog is open, and the canvas point of its (0, 0).
    const TKIVLayer* PreviewLayer() const { return AdjustPreview(); }
    const TKIVLayer* PreviewCopy() const { return AdjustCopy(); }
    TPoint PreviewOrigin() const { return AdjustPreviewOrigin(); }

    // ---- Settings -------------------------------------------------------------------------------
    void LoadSettings();
    void SaveSettings();

    // State the tests read.
    const TKIVLayer* FOriginal = nullptr;
    TKIVLayer* FWorking = nullptr;
    TKIVSelect* FSelection = nullptr;
    const TKIVLayer* FJacket = nullptr;
    std::unique_ptr<TKIVLayer> FBackground;
    std::unique_ptr<TKIVSelect> FTrimap;
    TCompositeSources FSources;
    int32_t FStep = 0;
    bool FCutReady = false;
    TKIVLayer* FTransformTarget = nullptr;
    bool FTransforming = false;
    bool FTransformDragging = false;
    bool FMagicWandMode = false;
    bool FOverlay = true;
    bool FPolygonMode = false;
    TPersonLevels FPersonLevels;
    std::vector<TPoint> FPolygon;
    int32_t FAutoFuzzyness = 40;
    TColor FEdgeColor = 0;
    bool FFirstBlend = true;
    // The line chain's last point, when one exists.
    std::optional<TPoint> FLinePoint;

    // Controls of the option panel.
    QGroupBox* GroupBox2 = nullptr;
    QSlider* trbFuzzyness = nullptr;
    QSlider* trbHFuzzyness = nullptr;
    TNumEdit* edtFuzzyness = nullptr;
    TNumEdit* edtHFuzzyness = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* btnDeselect = nullptr;
    QGroupBox* GrpMagicwand = nullptr;
    QSlider* trbMagicwandFuzzy = nullptr;
    TNumEdit* edtMagicwandFuzzy = nullptr;
    QPushButton* Button4 = nullptr;
    QGroupBox* GrpFreetransform = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QGroupBox* grpCutting = nullptr;
    QSlider* trbFeather = nullptr;
    TNumEdit* edtfeather = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button5 = nullptr;
    QGroupBox* GrpBackground = nullptr;
    QPushButton* BtnOpenBackground = nullptr;
    QPushButton* btnLevel = nullptr;
    QPushButton* BtnHueSat = nullptr;
    QPushButton* btnBlur = nullptr;
    QPushButton* btnNextstep = nullptr;
    QPushButton* btnBackStep = nullptr;
    QPushButton* BtnReset = nullptr;
    TZvShape* ZvShape1 = nullptr;

  private:
    TFormImportBg& BackgroundBrowser();
    std::unique_ptr<TFormImportBg> FOwnBackgroundBrowser;
    void BuildOptionPanel();
    void ConnectControls();
    // While a view tool is chosen, the group of a mode that has ended goes (every other tool's groups
    // are its row's).
    void ShowToolGroup(int32_t Tool);
    // The trimap brushes: Code stamped at P (only where the document selection covers, for 0).
    void StampTrimap(TPoint P, Byte Code);
    void FillAt(TPoint P);
    void WandAt(TPoint P);
    void PersonStamp(int32_t Tool, TPoint P);
    void PersonStrokeEnded();
    void TransformAt(TPoint P);
    void TransformReleased();
    // The cursor over the transform frame: move, turn, or the direction a handle pulls.
    Qt::CursorShape FrameHandleCursor(QPoint Mouse) const;
    void CutClick(TPoint P);
    void AfterRestore(int32_t Kind);
    void RecollectOutline();
    void RenderAllView();
    void SetCutReady(bool Ready);
    double BlendAmount() const;
    int32_t EdgeFuzziness() const;
    int32_t HairFuzziness() const;
    TCompositeSources ViewSources() const;
    bool CanStartAdjust() override;
    void BeginAdjust(const TAdjustCommand& Run) override;
    int32_t AdjustKind() override;
    void EndAdjust(const TAdjustCommand& Run) override;

    TCheckerTables FChecker;
    std::unique_ptr<TSelectionBorder> FOutline;
    std::unique_ptr<TChannel> FStrokePlane;
    TChannel* FSavedStrokeMask = nullptr;
    bool FSavedHasStrokeMask = false;
    TFrame FFrame, FFrameStart;
    TFrameDrag FDrag;
    TAffineMap FTransformMap;
    bool FPersonStrokeStarted = false;
    // Beside the adjustment preview: the background's share of each of its pixels, and the jacket's.
    std::unique_ptr<TKIVSelect> FPreviewTarget;
    std::unique_ptr<TChannel> FPreviewJacket;
    // The mouse on the canvas, where the rubber lines end.
    QPoint FRubberEnd;
    std::unique_ptr<Tfrmbglevels> FLevelsDialog;
    std::unique_ptr<TFrmGaussianBlur> FBlurDialog;
    std::unique_ptr<TfrmHueSat> FHueSatDialog;
};
