// The document engine of one open portrait: its layers by kind, edit modes, change rectangles,
// whole-layer operations, the composite of background, portrait and jacket, and its undo history.
#pragma once

#include "engine/History.h"
#include "engine/UndoRecorder.h"
#include "image/AdditionalUI.h"
#include "image/AdjustParams.h"
#include "image/BrushSettings.h"
#include "image/Channel.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "image/kivWVector.h"
#include "image/types.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QImage;

// The layers of a document, as an integer passed everywhere and stored in undo steps. A value outside
// the list (an unknown kind) is representable and names no layer.
enum TLayerKind : int32_t {
    lkNone = -1, // no layer: an empty backup
    lkSelection = 0,
    lkWorking = 1,
    lkOriginal = 2,
    lkPreview = 5,
    lkBackground = 6,
    lkJacket = 7,
    lkRetouchDetail = 8,
    lkRetouchSmooth = 9,
};

// How the working image is formed.
enum TEditMode : int32_t {
    emNone = 0,           // an engine without history
    emNormal = 1,         // tools work on the working layer
    emRetouch = 2,        // the retouch layers blended over the original
    emSelectionAside = 3, // the selection saved and cleared
    emComposite = 4,      // background, working layer and jacket
};

// What the painters draw; any negative value means the engine's own view mode, any value outside the
// list the working layer.
enum TViewMode : int32_t {
    vmEngine = -1,   // whatever FViewMode says
    vmSelection = 0, // the selection's (or the brush mask's) coverage as grey
    vmWorking = 1,   // the working layer, or the composite in edit mode 4
    vmOriginal = 2,  // the original layer
    vmTinted = 3,    // the working layer with the selection tinted
    vmAlpha = 4,     // the current layer's alpha plane as grey
    vmPreview = 5,   // the preview layer at its own size
};

// Whose brush SetBrushParams sets: the document selection's (hard, opacity 0), the current layer's,
// the brush mask's only while retouching (hard), or the brush mask's with its hardness (the heal tool).
enum class TBrushTarget : Byte { Selection = 0, CurrentLayer = 1, BrushMaskInRetouch = 3, BrushMask = 4 };

// Switches Bitmap to 32 bits per pixel and splits it into three row-major planes.
void SplitBitmapPlanes(QImage& Bitmap, TPixelArray& R, TPixelArray& G, TPixelArray& B);

// ---- Face detection and skin retouch: shared types ------------------------------------------------

// The skin-retouch options that the main window and the batch runner hand to the engine.
struct TRetouchParams {
    int32_t Cutout = 0;          // a hidden edit of the main window; the engine does not read it
    double PreBlur = 0;          // likewise
    double LightFactor = 0;      // the smooth layer's Gaussian sigma is SizeClass * LightFactor / 600
    double SkinGrain = 0;        // sigma of the high-pass that makes the detail layer
    int32_t Reserved = 0;        // set to 0 by the main window; nothing reads it
    int32_t UseCutout = 0;       // a hidden check box; the engine does not read it
    int32_t FeatherRadius = 0;   // selection feather when retouching starts; half of it for the brush mask
    bool HighContrast = false;   // the detail counts 1 + ContrastOpacity / 255 times
    int32_t ContrastOpacity = 0; // 0 .. 255
    int32_t BlurRadius = 0;      // radius of the smooth layer's edge-preserving blur
    Byte BlurThreshold = 0;      // per-channel difference threshold of that blur
    int32_t FaceSize = 0;        // face width in document pixels; 0 or less: none
    int32_t SkinType = 0;        // 0 natural, 2 texture, any other value smooth (relief detail)
    bool HighlightClip = false;  // the detail passes the detail tone curve before recombination
    int32_t SizeClass = 0;       // working face width of the smooth layer
};

// Passes each distinct problem message on once, however many documents meet it, so that a batch run
// with a missing data file says so once rather than for every file.
class TProblemReporter
{
  public:
    using TShow = std::function<void(const std::string&)>;
    explicit TProblemReporter(TShow Show) : FShow(std::move(Show)) {}
    void Report(const std::string& Message);
    // Lets every message through again, for a new run.
    void Forget() { FShown.clear(); }

  private:
    TShow FShow;
    std::vector<std::string> FShown;
};

// The texture pattern's scale for a face of FaceSize pixels (0 or less: none, then the selection's width).
double TextureScaleFactor(int32_t FaceSize, int32_t SelectionWidth);

// Fills Buffer with blue, green, red bytes of Rect clipped to the layer, rows top to bottom, back to back.
void LayerRectToRGB24(const TKIVLayer& Layer, std::vector<Byte>& Buffer, const TRect& Rect);

// One candidate of the automatic colour's white or black list: a place in the analysed copy, its
// colour, and the measures the list is ordered and chosen by. The blank entry has X = Y = -1.
struct TColorCandidate {
    int32_t X = -1;
    int32_t Y = -1;
    Byte R = 0;
    Byte G = 0;
    Byte B = 0;
    double Hue = 0;
    double Chroma = 0; // max - min while listed; the HSV saturation once a point is chosen
    double J = 0;      // (R + G + B) / 3
};
using TCandidateList = std::array<TColorCandidate, 10>;

// Entries Index .. Last - 1 move one place toward the end, entry Last drops out, Candidate goes to Index.
void InsertCandidateDroppingLast(TCandidateList& List, int32_t Last, const TColorCandidate& Candidate,
                                 int32_t Index);
// Entries Index + 1 .. Last move one place toward the front, entry Index drops out, Candidate goes to Last.
void InsertCandidateDroppingFirst(TCandidateList& List, int32_t Last, const TColorCandidate& Candidate,
                                  int32_t Index);

// One side's points of a template placement, in document pixels: the anchor, the control point, the
// end point, the lower lash line's control point (eyelashes only) and the opacity.
struct TTemplatePoints {
    int32_t X0 = 0, Y0 = 0;
    int32_t XC = 0, YC = 0;
    int32_t X1 = 0, Y1 = 0;
    int32_t XC2 = 0, YC2 = 0;
    Byte Opacity = 255;
};

class TMyFilter
{
  public:
    // The full engine of a document opened from three row-major colour buffers.
    TMyFilter(const Byte* R, const Byte* G, const Byte* B, int32_t Width, int32_t Height);
    // What a new document takes per pixel at most, for the check that a picture fits before it is
    // opened; later work is held to the memory budget.
    static constexpr int64_t DocumentBytesPerPixel = 12;
    // A light engine without history, brush mask or stroke plane, for batch work.
    static std::unique_ptr<TMyFilter> CreateNoHistory(const Byte* R, const Byte* G, const Byte* B,
                                                      int32_t Width, int32_t Height);
    TMyFilter(const TMyFilter&) = delete;
    TMyFilter& operator=(const TMyFilter&) = delete;
    virtual ~TMyFilter();

    // ---- Modes and current layer (core.cpp) ----------------------------------------------------
    // Throws "Clear History while processing!!" before changing anything while a step is pending.
    void SetEditMode(TEditMode Mode);
    // The working picture becomes the original, and the retouch is entered over it.
    void EnterRetouchFromWorking();
    TEditMode GetEditMode() const { return FEditMode; }
    void SetCurrentLayer(TLayerKind Kind);
    TKIVLayer* GetDisplayLayer() const;
    // Bounds of the selection's hard mask; (FWidth, FHeight, 0, 0) when inactive or empty.
    TRect GetSelectionMaskBounds() const;

    // ---- Change rectangles (core.cpp) ----------------------------------------------------------
    void UnionDirtyRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
    void UnionDirtyRect(const TRect& R) { UnionDirtyRect(R.Left, R.Top, R.Right, R.Bottom); }
    void MarkRectChanged(const TRect& R);
    void MarkSelectionChanged();
    void MarkCurrentLayerChanged();
    void SetUpdateRect(const TRect& R) { FUpdateRect = R; }
    static void ClearRect(TRect& R) { R = TRect(); }

    // ---- Accessors (core.cpp) ------------------------------------------------------------------
    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }
    TKIVSelect* GetSelection() const { return FSelection.get(); }
    void GetCurrentLayerCenter(TPoint& P) const;
    void GetCurrentLayerCorners(TPoint& TopLeft, TPoint& BottomLeft, TPoint& TopRight,
                                TPoint& BottomRight) const;
    // The engine's layer of Kind (the selection is not a layer); none for an unknown or absent one.
    TKIVLayer* LayerOfKind(TLayerKind Kind) const;

    // ---- Whole layers, composite, proxy (core_layers.cpp) --------------------------------------
    // Kinds 1 and 2 take Layer's size, place and pixels; every other kind changes nothing.
    void ReplaceLayer(const TKIVLayer& Layer, TLayerKind Kind);
    void CommitToOriginal();
    void CopyWorkingToOriginal();
    void ClearStrokeCoverage();
    // The arrays are zeroed first, so a kind without a histogram reads as empty.
    void LayerHistogram(THistogram257& HistR, THistogram257& HistG, THistogram257& HistB,
                        TLayerKind Kind) const;
    void LoadBackgroundImage(QImage& Bitmap);
    void LoadJacketImage(QImage& Bitmap);
    // Jacket over working layer over background (or the grey checkerboard), by their alphas.
    void CompositePixel(const std::array<TKIVLayer*, 3>& Layers, int32_t X, int32_t Y,
                        std::array<Byte, 3>& Pixel) const;
    void CreateProxy();
    void BackupProxy();
    void RestoreProxy();
    void FreeProxyBackup() { Proxy.FProxyBackup.reset(); }
    void FreeProxy();

    // ---- Undo history (core_history.cpp) -------------------------------------------------------
    void ClearHistory();
    bool IsHistoryPending() const { return History.IsPending(); }
    // The before-state of the pending edit; none before the first edit was prepared.
    TKIVLayer* GetSnapshotLayer() const { return History.SnapshotLayer(); }
    void Undo(int32_t N);
    void Redo(int32_t N);
    void GotoHistory(int32_t StepIndex);
    THistoryList FillHistoryList() const;
    void setHistoryLimit(int32_t N);

    // ---- Face detection and skin mask (core_face.cpp) ------------------------------------------
    // Replaces the selection by the skin of the faces found (eyes and mouth spared) and sets the face
    // size and centre; when the detector cannot run, Face.FFaceDetectError says why (empty otherwise).
    void DetectFaceSkinMask();
    // Its two halves: the search, which sets Face and leaves the selection alone, and the skin it found
    // (a plane of the analysis copy's size) put in place of the selection. A caller that records the
    // selection's change for undo learns from Face, before anything changed, whether it needs to.
    // Hard: the coverage is written as the hard mask's image (255 inside, 0 outside), what feathering
    // the selection by 0 gives, for a caller that would do that next.
    TChannel FindFaceSkin();
    void SelectFaceSkin(const TChannel& Skin, bool Hard = false);

    // ---- Skin retouch pipeline (core_retouch.cpp) ----------------------------------------------
    void SetFilterOptions(const TRetouchParams& Params) { Retouch.FParams = Params; }
    // Detail and smooth layers over the selection's bounds, blended in retouch mode; an empty
    // selection leaves everything as it was.
    void BuildRetouchLayers();
    // In retouch mode with built layers: smooth + detail over the original, in the dirty rectangle or
    // over the whole working layer.
    void UpdateRetouchPreview(bool DirtyOnly);
    void SetHighContrast(bool Value, int32_t Opacity);
    void SetHighlightClip(bool Value);
    void RetouchBrushArea(double Grain);
    // Rebuilds the detail layer inside the brush mask with another skin grain.
    void SmoothBrushArea(double Grain);
    void ClearBrushMask();
    // The texture pattern scaled to the face and tiled from the layer's top-left pixel; a missing
    // pattern file is reported and leaves the layer as it was.
    void LoadTextureLayer(TKIVLayer& Layer);
    // Resamples a Format_RGB32 or Format_ARGB32 bitmap in place (box mean when shrinking, bilinear
    // when enlarging); never smaller than 1 x 1.
    static void ScaleBitmap(QImage& Bitmap, double Factor);
    // The batch runner's one-shot retouch of the working layer over the feathered selection.
    void ApplyRetouch();
    // The previews' build with the smooth layer at Scale; enters retouch mode and blends.
    void BuildRetouchLayersScaled(int32_t RadiusPercent, double Scale);

    // ---- Brush tools (core_brush.cpp) ----------------------------------------------------------
    // One call is one stamp at document (X, Y); its square goes into the change rectangles and, in
    // retouch mode, the retouch blend is refreshed there. The layer brushes blend from the snapshot of
    // the step pending on the current layer (prepared with FCurrentKind before the first stamp) and do
    // nothing without one. The selection brushes and the tolerance fill change the document selection:
    // their step is prepared and added with lkSelection.
    void SetBrushParams(const TBrushSettings& Brush, TBrushTarget Target);
    // The current layer's radius for CurrentLayer, the selection's for any other target.
    int32_t GetBrushSize(TBrushTarget Target) const;
    void BrushAt(int32_t X, int32_t Y);
    void HistoryBrushAt(int32_t X, int32_t Y);
    void ColorBrushAt(int32_t X, int32_t Y);
    void AutoColorBrushAt(int32_t X, int32_t Y);
    void MultiplyColorBrushAt(int32_t X, int32_t Y);
    // Range 1 highlights, 2 midtones, 3 shadows.
    void BurnAt(int32_t X, int32_t Y, TToneRange Range);
    void DodgeAt(int32_t X, int32_t Y, TToneRange Range);
    void DesaturateAt(int32_t X, int32_t Y);
    void SaturateAt(int32_t X, int32_t Y);
    // (DX, DY): destination minus source.
    void CloneStampAt(int32_t X, int32_t Y, int32_t DX, int32_t DY);
    // A new stroke on an inactive selection starts from an empty one.
    void SelectAt(int32_t X, int32_t Y);
    void EraseSelectionAt(int32_t X, int32_t Y);
    // Paints the brush mask within the selection; only while retouch layers exist.
    void ReprocessBrushAt(int32_t X, int32_t Y);
    // The magic wand into the document selection; the whole filled area is reported as changed.
    void ToleranceFillAt(int32_t X, int32_t Y, int32_t Tolerance);
    // Dithered soft stamps at least half a radius apart from (X1, Y1) to (X2, Y2), piling up where they
    // overlap; the layer's hardness is the same afterwards.
    void BrushLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
    // Needs FWarpVector and FBackup of the current layer's size (nothing else assigns them): pushes
    // the field from (FromX, FromY) toward (ToX, ToY) and renders the current layer from FBackup.
    void WarpBrushAt(int32_t FromX, int32_t FromY, int32_t ToX, int32_t ToY);
    // Renders a finished warp field (painted on a copy scaled by Scale and placed at (Left, Top);
    // Area: what it changed, in the copy's pixels) into the current layer from the stroke base.
    void ApplyWarp(const TKIVWVector& Vector, const TRect& Area, int32_t Left, int32_t Top, double Scale,
                   bool Bicubic);
    // Heal brush: Finish false is one stamp cloning from (X - OffsetX, Y - OffsetY) and recording its
    // strength in the brush mask; Finish true fills what the stroke painted by inpainting from its
    // surroundings, lays the source's grain over it, blends it in and clears the brush mask.
    void InpaintBrush(int32_t X, int32_t Y, int32_t OffsetX, int32_t OffsetY, int32_t Opacity, bool Finish);

    // ---- Document geometry (core_geometry.cpp) -------------------------------------------------
    // A quarter turn of everything the document owns (layers, selection, brush mask, templates, the
    // selection set aside); the history is emptied. Throws "Clear History while processing!!" before
    // turning anything while a step is pending.
    void Rotate90(bool CounterClockwise);
    // The current layer about its centre; it grows to the turned bounding box.
    void RotateLayer(double Degrees);
    // Angle in radians on top of the layer's own, scales of the upright layer, then placed at
    // (Left, Top). A scale that would leave no pixel, or a non-finite value, changes nothing.
    void TransformLayer(int32_t Left, int32_t Top, double Angle, double ScaleX, double ScaleY);
    // The part of the current layer inside the document, scaled to Percent, with an all-selected
    // selection of that size which the layer borrows; Region: where the part lies. Both are left
    // empty when the part or its scaled size is empty.
    void CopyLayerRegionScaled(std::unique_ptr<TKIVLayer>& Layer, std::unique_ptr<TKIVSelect>& Selection,
                               int32_t Percent, TRect& Region);

    // ---- View rendering (core_view.cpp) --------------------------------------------------------
    // Kind: what is drawn (a negative kind reads View.FViewMode). Image is a 32-bit picture (bytes B, G, R
    // and a fourth byte the painters leave alone); MaskOut, when given, receives the selection's
    // coverage of every computed view pixel, row-major at the picture's width.
    void BuildCheckerPattern(int32_t Zoom);
    void PaintDocument(QImage& Image, std::vector<Byte>* MaskOut, int32_t Zoom, const TPoint& Origin,
                       const TRect& Viewport, bool UpdateOnly, bool Smooth, TViewMode Kind, bool UseCMS);
    // The element at 100 % over the whole document into a Format_RGB888 picture (bytes R, G, B).
    void PaintLayer(QImage& Image, TViewMode Kind, bool UseCMS);
    // The view while the current layer follows a live transform (Angle in radians).
    void PaintTransformed(QImage& Image, int32_t OffsetX, int32_t OffsetY, double Angle, double ScaleX,
                          double ScaleY, int32_t Zoom, const TPoint& Origin, const TRect& Viewport,
                          int32_t Step, TViewMode Kind);
    void CreatePreviewLayer(int32_t Zoom, const TPoint& ViewOrigin, const TRect& Viewport);
    // Angle in degrees; refills the preview that CreatePreviewLayer built with the same arguments.
    void CreateRotatedPreview(int32_t Zoom, const TPoint& ViewOrigin, double Angle, const TRect& Viewport);
    // ---- end of view rendering -----------------------------------------------------------------

    // ---- Automatic corrections (core_auto.cpp) ---------------------------------------------------
    // Each stretches the current layer's channels over the whole layer and flags the whole document;
    // a channel whose found bounds would cross is left as it is, so a flat picture stays unchanged.
    // White and black points from candidates of a 500-pixel copy; the clips are percentages of the
    // pixel count (QuantityClip) or of the level range; Limited moderates strongly coloured points.
    void AutoColor(bool QuantityClip, bool Limited, double BlackClip, double WhiteClip);
    void AutoLevel();
    // All channels between levels of 4 x 4 block means, a gamma from the centre's mean brightness,
    // and more saturation when it brightens.
    void AutoBalance(double BlackClip, double WhiteClip);

    // ---- Tone and colour commands, previews with cached buffers (core_adjust.cpp) ----------------
    // Kind 5 works on the preview layer only (nothing without one) and flags nothing in the document;
    // any other kind works on the document, flags the changed area and re-blends the retouch result.
    void ApplyColorBalance(const TColorBalanceParams& Params, TLayerKind LayerKind);
    void ApplyHueSaturation(const THueSaturationParams& Params, TLayerKind LayerKind);
    void ApplyLevels(const TLevelsParams& Params, TLayerKind LayerKind);
    // A copy of the layer of Kind (1, 2, 5, 8, 9) that RestoreBackup puts back; any other kind, or
    // a kind whose layer is absent, leaves no backup (kind lkNone).
    void BackupLayer(TLayerKind Kind);
    void RestoreBackup();
    // Puts back only the colour planes inside R (document pixels), for previews that know where they
    // drew; the alpha plane and everything outside R stay.
    void RestoreBackupRect(const TRect& R);
    void FreeBackup();
    void FreePreviewLayer();
    // Kinds 1 and 2 filter the current or original layer from the pending step's before-state (so
    // repeated previews do not pile up), or from the layer itself on an engine without history;
    // kind 5 filters the backed-up preview into the preview.
    void ApplyMedian(const TMedianParams& Params, TLayerKind LayerKind);
    void ApplySoftBlur(const TSoftBlurParams& Params);
    // On the proxy of the preview (CreateProxy first); Scale is the view's zoom / 100.
    void PreviewSoftBlur(const TSoftBlurParams& Params, double Scale);
    bool CreateUnsharpBuffers();
    void FreeUnsharpBuffers();
    void ApplyUnsharpMask(const TUnsharpParams& Params, TLayerKind LayerKind, double Scale);
    // Blurs anew only when RadiusChanged; otherwise the kept blur serves the new amount and threshold.
    void PreviewUnsharpMask(const TUnsharpParams& Params, bool RadiusChanged, double Scale);
    bool CreateShadowHighlightBuffers();
    void FreeShadowHighlightBuffers();
    void ApplyShadowHighlight(const TShadowHighlightParams& Params, double Scale, TLayerKind LayerKind);
    // What changed since the last preview, from the earliest stage: 0 the shadow stage at all, 1 its
    // blur, 2 its tonal range, 3 the highlight blur, 4 its tonal range.
    using TShadowHighlightRecompute = std::array<bool, 5>;
    void PreviewShadowHighlight(const TShadowHighlightParams& Params, double Scale,
                                const TShadowHighlightRecompute& Recompute);
    void ApplySepia(const TSepiaParams& Params, TLayerKind LayerKind);

    // ---- Selection commands and colour picking (core_select.cpp) ----------------------------------
    void SelectAll();
    void Deselect();
    void ToggleSelectionActive();
    void FeatherSelection(double Radius);
    // Records Radius as the selection's feather, as FeatherSelection would, without blurring it: for a
    // selection handed on hard to a step that feathers it by its own rule. False, and nothing recorded,
    // when Radius is not positive or the selection has no hard part.
    bool NoteSelectionFeather(double Radius);
    void FillSelectAt(int32_t X, int32_t Y);
    // Only kind 1; any other throws "Desaturate: Unsupported Layer".
    void Desaturate(TLayerKind LayerKind);
    // The mean of the 3 x 3 neighbourhood: of the composite in edit mode 4, else of the current layer.
    TColor GetColorAt(int32_t X, int32_t Y) const;
    // From the preview as it was before the dialog's change (the backup of kind 5) when there is one.
    TColor GetPreviewColorAt(int32_t X, int32_t Y) const;

    // ---- Eyebrow and eyelash templates (core_templates.cpp) ------------------------------------
    // Slots 0..3 of Templates: left and right eyebrows, or the upper left, upper right, lower left and
    // lower right lash lines. Loading reads every file first and changes the slots only when all of
    // them are templates (alpha, anchor and end markers apart); otherwise it throws EVistrelError and
    // the slots keep what they held. An eyebrow set leaves slots 2 and 3 alone.
    void LoadEyelashTemplates(const std::string& UpperLeft, const std::string& UpperRight,
                              const std::string& LowerLeft, const std::string& LowerRight);
    void LoadEyebrowTemplates(const std::string& Left, const std::string& Right);
    void FreeEyebrowTemplates();
    // The final placement into the current layer; the change regions cover it, and the caller records
    // the step. A set serves one drawing: the smooth placement consumes the templates' markers. An
    // empty slot draws nothing.
    void DrawEyebrowTemplates(const TTemplatePoints& A, const TTemplatePoints& B);
    void DrawEyelashTemplates(const TTemplatePoints& A, const TTemplatePoints& B);
    // The quick placement for dragging: only the update region keeps what was drawn. ARect and BRect
    // receive what each side drew (the eyelash ARect clipped to the document), empty when nothing.
    void PreviewEyebrowTemplates(const TTemplatePoints& A, TRect& ARect, const TTemplatePoints& B,
                                 TRect& BRect);
    void PreviewEyelashTemplates(const TTemplatePoints& A, TRect& ARect, const TTemplatePoints& B,
                                 TRect& BRect);

    // ---- Data ----------------------------------------------------------------------------------
    // The document itself: what nearly every command reads or changes (size, the layers by kind, the
    // selection, the mode and the change rectangles) stays in the class's own fields. State that only
    // one concern uses lives in that concern's struct below, named after the file that owns it, so a
    // reader sees at a glance which command touches what. A new command with state of its own adds a
    // struct of the same shape (or fields to its concern's struct) rather than loose fields.
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    // Dots per inch, as read from or written to the file.
    int32_t FResolution = 0;
    // Set and cleared by the main window only.
    bool FModified = false;
    TEditMode FEditMode = emNone;
    TLayerKind FCurrentKind = lkWorking;
    TKIVLayer* FCurrent = nullptr;
    std::unique_ptr<TKIVLayer> FOriginal;
    std::unique_ptr<TKIVLayer> FWorking;
    std::unique_ptr<TKIVLayer> FBackground;
    std::unique_ptr<TKIVLayer> FJacket;
    std::unique_ptr<TKIVLayer> FPreview;
    std::unique_ptr<TKIVSelect> FSelection;
    std::unique_ptr<TKIVSelect> FPreviewMask;
    std::unique_ptr<TChannel> FStrokeCoverage;
    TRect FUpdateRect;
    TRect FDirtyRect;
    // Borrowed; problems that do not stop the work (a missing texture) go here and to the log.
    TProblemReporter* FReporter = nullptr;

    // Undo history and its memory budget (core_history.cpp): the recorder over the document's layers
    // (kinds 1, 2, 6 to 9) and its selection (kind 0). The budget is set by the owner from the
    // machine's memory; until then a quarter of the machine's memory.
    struct THistoryState : TUndoRecorder {
        // An undo or redo restored the selection; the main window re-feathers and redraws it.
        bool FSelectionRestored = false;
    };
    THistoryState History;

    // The selection set aside in edit mode 3 (core.cpp).
    struct TSavedMaskState {
        TBoolArray FSavedMask;
        double FSavedFeather = 0;
        TRect FSavedMaskRect;
    };
    TSavedMaskState SavedMask;

    // What the painters show, and the flags they draw from (core_view.cpp).
    struct TViewState {
        TViewMode FViewMode = vmSelection;
        int32_t FShowBrushMask = 0;
        std::vector<bool> FCheckerCols;
        std::vector<bool> FCheckerRows;
        // Background, working layer and jacket of the composite (borrowed), and which are present.
        std::array<TKIVLayer*, 3> FCompositeLayers{};
        std::array<bool, 3> FCompositeUsed{};
    };
    TViewState View;

    // Face detection's findings (core_face.cpp).
    struct TFaceState {
        int32_t FFaceSize = 0;
        int32_t FFaceCenterX = 0;
        int32_t FFaceCenterY = 0;
        // The eye points found in the widest face, in document pixels; (-1000, -1000) without a face.
        TPoint FEye1{-1000, -1000}, FEye2{-1000, -1000};
        // How many of the accepted faces wear glasses whose rims were taken out of the selection.
        int32_t FGlasses = 0;
        // Why the last face detection could not run; empty when it ran.
        std::string FFaceDetectError;
        // Without an accepted face: the largest share (percent) of the oval of a face that was found but
        // whose skin could not be told apart from what lies around it; -1 without such a face.
        int32_t FUnselectableSkinShare = -1;
        // Without an accepted face: whether a face with eyes was found whose skin was rougher than skin's.
        bool FUnselectableSkinRough = false;
        // Without an accepted face: whether a box with eyes was found in a picture without colour that is too
        // small for its skin to be told by light.
        bool FUnselectableSkinSmall = false;
    };
    TFaceState Face;

    // The skin retouch: its options, its two layers and its brush mask (core_retouch.cpp).
    struct TRetouchState {
        TRetouchParams FParams;
        std::unique_ptr<TKIVLayer> FRetouchDetail;
        std::unique_ptr<TKIVLayer> FRetouchSmooth;
        // How much of the original each pixel of the layers' rectangle keeps for the feature line it
        // lies on (0..255); none before a build. The layers hold it already; a detail built again
        // under the re-retouch brush takes it from here.
        std::unique_ptr<TChannel> FRetouchLines;
        std::unique_ptr<TKIVSelect> FRetouchMask;
        int32_t FSmoothWidth = 0;
        bool FRetouchActive = false;
        // While the retouch is entered from a working picture just made the original: the blend then
        // has nothing to put back where nothing is selected.
        bool FWorkingIsOriginal = false;
        std::unique_ptr<TFilterOptionPresetList> FFilterPresets;
        // The texture pattern file; empty: the one in the program folder.
        std::string FTextureFile;
    };
    TRetouchState Retouch;

    // The low-resolution proxy of the preview layer (core_layers.cpp).
    struct TProxyState {
        std::unique_ptr<TKIVLayer> FProxy;
        std::unique_ptr<TKIVSelect> FProxySelection;
        std::unique_ptr<TKIVLayer> FProxyBackup;
        double FProxyScale = 0;
    };
    TProxyState Proxy;

    // Copies the adjustment dialogs' previews keep between one change and the next (core_adjust.cpp).
    struct TCachesState {
        // A copy of one layer, and its kind (-1: none).
        std::unique_ptr<TKIVLayer> FBackup;
        TLayerKind FBackupKind = lkNone;
        // The blurred copy the unsharp preview keeps between changes of amount or threshold.
        std::unique_ptr<TKIVSelect> FUnsharpCacheMask;
        std::unique_ptr<TKIVLayer> FUnsharpCache;
        // The shadow/highlight preview's stages, all at the preview's rectangle; the five layers
        // share one selection.
        struct TShadowHighlight {
            std::unique_ptr<TKIVSelect> FSelection;
            std::unique_ptr<TKIVLayer> FAfterShadows;
            std::unique_ptr<TKIVLayer> FShadowCorrected;
            std::unique_ptr<TKIVLayer> FHighlightCorrected;
            std::unique_ptr<TKIVLayer> FShadowCache;
            std::unique_ptr<TKIVLayer> FHighlightCache;
            std::unique_ptr<TChannel> FShadowMask;
            std::unique_ptr<TChannel> FHighlightMask;
            // Each pass's work before its blur, which a change of radius alone leaves as it is.
            TShadowHighlightTones FShadowTones;
            TShadowHighlightTones FHighlightTones;
        };
        TShadowHighlight FShadowHighlight;
    };
    TCachesState Caches;

    // The warp brush's field, of the document's size when assigned (core_brush.cpp).
    struct TWarpState {
        std::unique_ptr<TKIVWVector> FWarpVector;
    };
    TWarpState Warp;

    // Eyebrow and eyelash templates.
    struct TTemplatesState {
        std::array<std::unique_ptr<TKIVLayer>, 4> FTemplates;
    };
    TTemplatesState Templates;

  private:
    struct TNoHistory {
    };
    void LoadTemplateSlots(const std::vector<std::string>& FileNames);
    TRect PlaceTemplate(size_t Slot, const TTemplatePoints& Points, bool Lower, bool LeftSide, bool Fast);
    void EndTemplatePreview();
    TMyFilter(const Byte* R, const Byte* G, const Byte* B, int32_t Width, int32_t Height, TNoHistory);

    void CreateDocumentLayers(const Byte* R, const Byte* G, const Byte* B, bool WithBrushMask);
    std::unique_ptr<TKIVLayer> NewDocumentLayer(int32_t Width, int32_t Height) const;
    void ResetRetouchLayers();
    void SaveSelectionAside();
    void RestoreSelectionAside();
    void EnterRetouchFromNormal();
    std::unique_ptr<TKIVLayer> LoadCompositeLayer(QImage& Bitmap);
    bool CheckerFlagsEqual(int32_t X, int32_t Y) const;

    static void StepBatchBar(int32_t Steps = 1);
    void ReportProblem(const std::string& Message);
    bool BuildRetouchLayersOverSelection();
    // The same over the selection's bounds the caller has just taken.
    bool BuildRetouchLayersOver(const TRect& Bounds);
    // Each builds its retouch layer over R in the layer held, whose stores a rebuild of the same size
    // keeps.
    void BuildDetailLayer(const TRect& R);
    void BuildSmoothLayer(const TRect& R);
    void BuildScaledLayers(const TRect& R, int32_t RadiusPercent, double Scale);
    void AdoptRetouchLayers(std::unique_ptr<TKIVLayer> Detail, std::unique_ptr<TKIVLayer> Smooth);
    void BlendRetouch(const TRect& Area);
    void BlendRetouchPiece(const TRect& Piece, const TChannel* Mask, const std::array<int32_t, 256>& Lift);

    // The layer a command of LayerKind works on: the preview for kind 5, else the current layer.
    TKIVLayer* AdjustTarget(TLayerKind LayerKind) const;
    // The document selection's bounds when it is active, else the whole document.
    TRect SelectionOrDocument() const;
    // The rectangle of a layer: its selection's bounds while that is active, else the whole layer.
    static TRect AdjustRect(const TKIVLayer& Layer);
    // The current layer as the pending stroke began; none without a step pending on it.
    const TKIVLayer* StrokeBase() const;
    template <class TStamp> void LayerStamp(const TRect& Square, TStamp Stamp);

    // Where the recorder finds the document's layers and how the document answers a restore.
    void ConnectHistory();
    void HistoryRestored(int32_t Kind, const TRect& Area);
};
