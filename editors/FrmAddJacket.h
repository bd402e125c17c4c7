// The jacket editor: a stored jacket fitted over the portrait, placed on its bottom edge at its width,
// then moved, scaled, turned, warped, flipped, recoloured and partly erased, with clone stamps on the
// portrait and on the jacket, and its own undo list. OK merges the jacket into the portrait; "Change
// Background" hands both over to the extraction editor.
#pragma once

#include "editors/frame/EditorWindow.h"
#include "editors/frame/WarpArrow.h"
#include "engine/EditorHandOver.h"
#include "image/FrameGeometry.h"
#include "image/JacketOps.h"
#include "image/kivSelect.h"

#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class TCircleCursor;
class TGuideLine;
class TNumEdit;
class TZvShape;
class TfrmHueSat;
class TfrmLevels;

// The jacket editor's tool codes.
enum TJacketTool : int32_t {
    jtHand = 1,
    jtZoomIn = 2,
    jtZoomOut = 3,
    jtEraser = 7,
    jtRestore = 8,
    jtStampImage = 11,
    jtStampImageSource = 12,
    jtFreeTransform = 14,
    jtStampClothing = 16,
    jtStampClothingSource = 17,
    jtWarp = 18,
    jtCut = 19,
};

// The editor's undo kinds: the portrait and the jacket.
inline constexpr int32_t JacketUndoPortrait = 1;
inline constexpr int32_t JacketUndoJacket = 4;

// The free transform in progress: the frame the operator drags and the drag under way.
// What the transform's preview below 100 % works out once and reuses while the frame moves.
struct TTransformProxy;

struct TJacketTransform {
    bool Active = false;
    TFrame Frame;
    TFrameDrag Drag;
    bool Dragging = false;
    // The jacket's content corners when the transform began.
    std::array<TPoint, 4> Start{};
    std::shared_ptr<TTransformProxy> Proxy;
};

// A clone stamp's source: the point set by Alt- or Ctrl-click and the offset the Align option keeps.
struct TStampSource {
    std::optional<TPoint> Point;
    TPoint Offset;
    bool OffsetFixed = false;
};

class TFrmAddJackets : public TEditorWindow
{
    Q_OBJECT
  public:
    explicit TFrmAddJackets(QWidget* Parent = nullptr);
    ~TFrmAddJackets() override;

    // ---- Hand-over ------------------------------------------------------------------------------
    void SetSources(const TKIVLayer& Source, TKIVLayer& Working, TKIVSelect& Selection);
    // Composites the jacket over the working layer inside the portrait; false without a jacket.
    bool MergeJacket();
    void FreeWorkObjects() override;
    // How the jacket is chosen: the library browser unless a test gives its own; empty for none.
    std::function<QString()> FChooseJacketFile;
    // Whether "Change Background" is offered: only where an extraction editor can take the jacket over.
    void SetRetryOffered(bool Offered);

    // ---- What the frame asks --------------------------------------------------------------------
    std::vector<TToolRow> ToolRows() override;
    QSize PortraitSize() const override;
    void CreateWorkObjects() override;
    void RenderView(QImage& Image, int32_t Zoom, bool ShowOverlay, bool Smooth, bool DirtyOnly,
                    const TRect& Rect, TPoint Origin) override;
    TKIVLayer* UndoLayer(int32_t Kind) override;
    const TKIVSelect* ActiveSelection() const override { return FDocSelection; }
    TToolHostConfig ToolConfig() const override;
    int32_t HistoryCapacityAtShow() const override { return 5; }
    bool EditorKeyDown(int Key) override;
    void ToolChosen(int32_t Tool) override;
    void Opened() override;
    const char* SettingsGroup() const override;
    void EndPendingMode() override;
    // A jacket chosen is work to lose, as the steps are.
    bool HasChanges() const override { return TEditorWindow::HasChanges() || FJacket != nullptr; }
    void ApplyBrushSettings() override;
    void ApplyLanguage() override;
    TZoomViewConfig ViewConfig() const override;

    // ---- The jacket -----------------------------------------------------------------------------
    void ChooseJacket();
    // Builds the jacket from a stored file, fits and places it; false (and no jacket) when the file
    // cannot be read, which the operator is told.
    bool LoadJacketFile(const QString& FileName);
    // The jacket of a file, as wide as the portrait and standing on its bottom edge; null, with the
    // reason shown, when the file cannot serve.
    std::unique_ptr<TKIVLayer> ReadJacketFile(const QString& FileName);
    void btnOpenJacketClick();
    void btnflipClick();
    void btnLevelClick();
    void BtnHueSatClick();
    void BtnResetClick();
    bool HasJacket() const { return FJacket != nullptr; }
    // Flip, levels, hue, the jacket tools, OK and Change Background follow whether a jacket exists.
    void UpdateJacketActions();

    // ---- Free transform -------------------------------------------------------------------------
    void SetFreeTransform(bool Active);
    void EndFreeTransform(bool Apply, bool Ask);
    void UpdateFrame(bool Preview);
    // Whether the frame differs from the jacket's place: moved only, or shape changed.
    bool FrameMoved() const;
    bool FrameReshaped() const;
    void ApplyTransform();
    void FreeTransformPress(QPoint CanvasPoint, bool Shift);
    void FreeTransformMove(QPoint CanvasPoint);
    void FreeTransformRelease();

    // ---- Stamps, warp, cut ----------------------------------------------------------------------
    void SetStampSource(int32_t Tool, TPoint Point);
    void StampAt(int32_t Tool, TPoint Point);
    void WarpClick(TPoint Point);
    void CutClick(TPoint Point, bool DoubleClick);
    void ApplyCut(bool Apply);
    void RefreshCutOutline();
    void trbFeatherChange();
    void edtfeatherExit();
    // The feather edit's value for a slider position, and back.
    static double FeatherOfPosition(int32_t Position);
    static int32_t PositionOfFeather(double Feather);

    // ---- Registry ------------------------------------------------------------------------------

    // ---- Mouse ---------------------------------------------------------------------------------
    void JacketMouseDown(Qt::MouseButton Button, QPoint Position, Qt::KeyboardModifiers Modifiers,
                         bool DoubleClick = false);
    void JacketMouseMove(Qt::MouseButtons Buttons, QPoint Position);
    void JacketMouseUp(Qt::MouseButton Button, QPoint Position);
    void JacketDoubleClick(QPoint Position);
    // The cursor over the transform frame: by the handle under the canvas point.
    Qt::CursorShape FrameCursor(QPoint Position) const;

    // ---- State that tests read ------------------------------------------------------------------
    const TKIVLayer* FSource = nullptr;
    TKIVLayer* FWorking = nullptr;
    TKIVSelect* FDocSelection = nullptr;
    std::unique_ptr<TKIVLayer> FJacket;
    QString FJacketFile;
    std::vector<TPoint> FCutPoints;
    bool FCutActive = false;
    TJacketTransform FTransform;
    TStampSource FImageSource, FClothingSource;
    std::optional<TPoint> FWarpFirst;
    bool FShowComposite = true;

    // Controls by their names.
    QGroupBox* GrpJacket = nullptr;
    QPushButton* btnOpenJacket = nullptr;
    QPushButton* btnflip = nullptr;
    QPushButton* btnLevel = nullptr;
    QPushButton* BtnHueSat = nullptr;
    QPushButton* BtnReset = nullptr;
    QPushButton* RzBitBtn3 = nullptr; // Change Background
    QCheckBox* chkStampAlign = nullptr;
    QGroupBox* GrpFreetransform = nullptr;
    QPushButton* Button2 = nullptr; // apply the transform
    QPushButton* Button3 = nullptr; // leave it
    QGroupBox* grpCutting = nullptr;
    QLabel* Label3 = nullptr;
    QSlider* trbFeather = nullptr;
    TNumEdit* edtfeather = nullptr;
    QPushButton* Button6 = nullptr; // apply the cut
    QPushButton* Button5 = nullptr; // drop it
    TZvShape* ZvShape1 = nullptr;
    TCircleCursor* StampOrigCursor = nullptr;
    TWarpArrow* RzLine1 = nullptr; // the warp's arrow
    TGuideLine* RzLine2 = nullptr; // the cut's rubber band
    TfrmLevels* frmLevels = nullptr;
    TfrmHueSat* frmHueSat = nullptr;

  private:
    void BuildJacketControls();
    void SetJacket(std::unique_ptr<TKIVLayer> Jacket);
    void AttachJacket();
    void UpdateStampCursors();
    // The frame control lies beside the canvas, not inside it, so its points go through their panel.
    QPoint ShapeToView(int X, int Y) const;
    void RenderComposite(QImage& Image, const TRect& Rect, int32_t Zoom, TPoint Origin,
                         const TAffineMap* JacketMap, int32_t Coarse, bool UseCMS = true,
                         bool WithJacket = true);
    // The transform's preview below 100 %, from the jacket shrunk once to about the view's scale.
    void RenderTransformProxy(QImage& Image, const TRect& Rect, int32_t Zoom, TPoint Origin,
                              const TAffineMap& JacketMap);
    const TTransformProxy& TransformProxy(QSize Size, const TRect& Rect, int32_t Zoom, TPoint Origin);
    // Made when the transform begins, so that its first drag is as quick as the next.
    void PrepareTransformPreview();
    void RefreshView();
    void AfterUndoable();
    void RunAdjustment(bool Levels);
    bool CanStartAdjust() override;
    void BeginAdjust(const TAdjustCommand& Run) override;
    int32_t AdjustKind() override;
    void EndAdjust(const TAdjustCommand& Run) override;
    int32_t BrushSizeNow() const;

    TKIVSelect FCutScratch{1, 1, false};
    std::unique_ptr<TChannel> FOwnStrokeMask;
    bool FAttachedOwnMask = false;
    // The working layer's limiting selection before the session, given back when it ends.
    TKIVSelect* FSelectionBefore = nullptr;
    bool FRetryOffered = false;
    bool FStampPress = false;
    int32_t FPreviewCoarse = 0;
    // The jacket's cover over the adjustment preview, which the adjustments weigh by.
    std::unique_ptr<TKIVSelect> FPreviewSelection;
};

// The jacket editor as the main window runs it.
class TJacketSession : public TPortraitEditor
{
  public:
    explicit TJacketSession(TFrmAddJackets& Editor) : FEditor(Editor) {}
    void SetSources(const TEditorHandOver& HandOver) override
    {
        FEditor.SetSources(HandOver.Original, HandOver.Working, HandOver.Selection);
    }
    TEditorOutcome ShowModal() override;
    bool ApplyResult() override { return FEditor.MergeJacket(); }
    void RunRetry() override;
    void FreeWorkObjects() override { FEditor.FreeWorkObjects(); }

    // The extraction editor's part of "Change Background": it is handed copies of the portrait as the
    // jacket editor left it and of the jacket, and the working layer to write its result into.
    std::function<void(const TKIVLayer& Portrait, const TKIVLayer& Jacket, TKIVLayer& Working,
                       TKIVSelect& Selection)>
        RunExtraction;

  private:
    TFrmAddJackets& FEditor;
    TKIVLayer* FWorking = nullptr;
    TKIVSelect* FSelection = nullptr;
};
