// The document engine of one open portrait: its layers by kind, edit modes, change rectangles,
// whole-layer operations, the composite of background, portrait and jacket, and its undo history.
#pragma once

#include "engine/History.h"
#include "image/AdditionalUI.h"
#include "image/Channel.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "image/types.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QImage;

// The layers of a document, as an integer passed everywhere and stored in undo steps.
using TLayerKind = int32_t;
inline constexpr TLayerKind lkSelection = 0;
inline constexpr TLayerKind lkWorking = 1;
inline constexpr TLayerKind lkOriginal = 2;
inline constexpr TLayerKind lkPreview = 5;
inline constexpr TLayerKind lkBackground = 6;
inline constexpr TLayerKind lkJacket = 7;
inline constexpr TLayerKind lkRetouchDetail = 8;
inline constexpr TLayerKind lkRetouchSmooth = 9;

// How the working image is formed.
using TEditMode = int32_t;
inline constexpr TEditMode emNone = 0;           // an engine without history
inline constexpr TEditMode emNormal = 1;         // tools work on the working layer
inline constexpr TEditMode emRetouch = 2;        // the retouch layers blended over the original
inline constexpr TEditMode emSelectionAside = 3; // the selection saved and cleared
inline constexpr TEditMode emComposite = 4;      // background, working layer and jacket

// Switches Bitmap to 32 bits per pixel and splits it into three row-major planes.
void SplitBitmapPlanes(QImage& Bitmap, TPixelArray& R, TPixelArray& G, TPixelArray& B);

// The history list as the window shows it: the base line, then one line per recorded step.
struct THistoryList {
    std::vector<std::string> Captions;
    int32_t Selected = 0; // the line of the applied state
};

class TMyFilter
{
  public:
    // The full engine of a document opened from three row-major colour buffers.
    TMyFilter(const Byte* R, const Byte* G, const Byte* B, int32_t Width, int32_t Height);
    // A light engine without history, brush mask or stroke plane, for batch work.
    static std::unique_ptr<TMyFilter> CreateNoHistory(const Byte* R, const Byte* G, const Byte* B,
                                                      int32_t Width, int32_t Height);
    TMyFilter(const TMyFilter&) = delete;
    TMyFilter& operator=(const TMyFilter&) = delete;
    virtual ~TMyFilter();

    // ---- Modes and current layer (core.cpp) ----------------------------------------------------
    // Throws "Clear History while processing!!" before changing anything while a step is pending.
    void SetEditMode(TEditMode Mode);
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
    void FreeProxyBackup() { FProxyBackup.reset(); }
    void FreeProxy();

    // ---- Undo history (core_history.cpp) -------------------------------------------------------
    void PrepareHistoryEvent(TLayerKind Kind);
    void AddHistoryEvent(TLayerKind Kind, const std::string& Caption, Byte BufferKind);
    void CancelHistoryEvent(TLayerKind Kind);
    void ClearHistory();
    bool IsHistoryPending() const { return FHistory && FHistory->FPending; }
    // The before-state of the pending edit; none before the first edit was prepared.
    TKIVLayer* GetSnapshotLayer() const { return FHistory ? FHistory->FSnapshot.get() : nullptr; }
    void Undo(int32_t N);
    void Redo(int32_t N);
    void GotoHistory(int32_t StepIndex);
    THistoryList FillHistoryList() const;
    void setHistoryLimit(int32_t N);

    // ---- View rendering (core_view.cpp) --------------------------------------------------------
    // Kind: what is drawn (a negative kind reads FViewMode). Image is a 32-bit picture (bytes B, G, R
    // and a fourth byte the painters leave alone); MaskOut, when given, receives the selection's
    // coverage of every computed view pixel, row-major at the picture's width.
    void BuildCheckerPattern(int32_t Zoom);
    void PaintDocument(QImage& Image, std::vector<Byte>* MaskOut, int32_t Zoom, const TPoint& Origin,
                       const TRect& Viewport, bool UpdateOnly, bool Smooth, int32_t Kind, bool UseCMS);
    // The element at 100 % over the whole document into a Format_RGB888 picture (bytes R, G, B).
    void PaintLayer(QImage& Image, int32_t Kind, bool UseCMS);
    // The view while the current layer follows a live transform (Angle in radians).
    void PaintTransformed(QImage& Image, int32_t OffsetX, int32_t OffsetY, double Angle, double ScaleX,
                          double ScaleY, int32_t Zoom, const TPoint& Origin, const TRect& Viewport,
                          int32_t Step, int32_t Kind);
    void CreatePreviewLayer(int32_t Zoom, const TPoint& ViewOrigin, const TRect& Viewport);
    // Angle in degrees; refills the preview that CreatePreviewLayer built with the same arguments.
    void CreateRotatedPreview(int32_t Zoom, const TPoint& ViewOrigin, double Angle, const TRect& Viewport);
    // ---- end of view rendering -----------------------------------------------------------------

    // ---- Data ----------------------------------------------------------------------------------
    int32_t FViewMode = 0;
    int32_t FShowBrushMask = 0;
    std::unique_ptr<TFilterOptionPresetList> FFilterPresets;
    bool FModified = false;
    TLayerKind FCurrentKind = lkWorking;
    bool FSelectionRestored = false;
    // Set by the owner from the machine's memory; until then a quarter of the machine's memory.
    int32_t FMemoryBudgetKB = 0;
    // The heap in use, as the memory budget sees it; the allocator's count unless replaced.
    std::function<int64_t()> FHeapBytes;
    int32_t FFaceSize = 0;
    int32_t FFaceCenterX = 0;
    int32_t FFaceCenterY = 0;
    int32_t FResolution = 0;
    double FProxyScale = 0;
    std::unique_ptr<TKIVLayer> FBackup;
    std::unique_ptr<TKIVLayer> FOriginal;
    std::unique_ptr<TKIVLayer> FBackground;
    std::unique_ptr<TKIVLayer> FJacket;
    std::unique_ptr<TKIVLayer> FWorking;
    std::unique_ptr<TKIVLayer> FPreview;
    TKIVLayer* FCurrent = nullptr;
    std::unique_ptr<TKIVLayer> FRetouchDetail;
    std::unique_ptr<TKIVLayer> FRetouchSmooth;
    std::array<std::unique_ptr<TKIVLayer>, 4> FTemplates;
    std::unique_ptr<TKIVLayer> FProxy;
    std::unique_ptr<TKIVSelect> FProxySelection;
    std::unique_ptr<TKIVLayer> FProxyBackup;
    std::array<TKIVLayer*, 3> FCompositeLayers{};
    std::array<bool, 3> FCompositeUsed{};
    std::unique_ptr<TKIVSelect> FRetouchMask;
    std::unique_ptr<TKIVSelect> FSelection;
    std::unique_ptr<TKIVSelect> FPreviewMask;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TLayerKind FBackupKind = -1;
    TRect FHistoryRect;
    TRect FUpdateRect;
    TRect FDirtyRect;
    std::unique_ptr<THistory> FHistory;
    TEditMode FEditMode = emNone;
    bool FRetouchActive = false;
    std::unique_ptr<TChannel> FStrokeCoverage;
    std::vector<bool> FCheckerCols;
    std::vector<bool> FCheckerRows;
    TBoolArray FSavedMask;
    double FSavedFeather = 0;
    TRect FSavedMaskRect;

  private:
    struct TNoHistory {
    };
    TMyFilter(const Byte* R, const Byte* G, const Byte* B, int32_t Width, int32_t Height, TNoHistory);

    void CreateDocumentLayers(const Byte* R, const Byte* G, const Byte* B, bool WithBrushMask);
    std::unique_ptr<TKIVLayer> NewDocumentLayer(int32_t Width, int32_t Height) const;
    void ResetRetouchLayers();
    void SaveSelectionAside();
    void RestoreSelectionAside();
    void EnterRetouchFromNormal();
    std::unique_ptr<TKIVLayer> LoadCompositeLayer(QImage& Bitmap);
    bool CheckerFlagsEqual(int32_t X, int32_t Y) const;

    void ApplyHistorySet(const TEvent& Event, const TEventBufferSpace& Set);
    void RequireIdleHistory(const char* Message) const;
    void PruneForMemory(int64_t StepBytes);
    std::unique_ptr<TEvent> RecordLayerStep(TLayerKind Kind, const std::string& Caption, Byte BufferKind);
    std::unique_ptr<TEvent> RecordSelectionStep(const std::string& Caption);
};
