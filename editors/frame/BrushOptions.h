// The brush options popup: opened at the mouse by a right press in an editing view, it shows only the
// brush settings of the current tool and hands their values back through public fields the host polls.
#pragma once

#include "editors/frame/ParamDialog.h"

#include <array>

// Which rows the popup shows: 0 size and opacity; 1 size, opacity and hardness; 2 size and feather;
// 3 size; 4 size and hardness; 5 magic-wand fuzziness.
using TBrushPopupLayout = int32_t;

class TfrmBrushOptions : public TParamDialog
{
    Q_OBJECT
  public:
    explicit TfrmBrushOptions(QWidget* Parent = nullptr);

    int32_t FBrushSize = 97;
    int32_t FBrushOpacity = 97;
    int32_t FBrushHardness = 96;
    int32_t FFeather = 96;
    int32_t FMagicwandFuzzy = 96;
    bool FMouseOver = false;
    // Closed, or to be closed (Esc); the host sets it when it closes the popup.
    bool FClosed = true;

    void SetBrushSize(int32_t Value);
    void SetBrushOpacity(int32_t Value);
    void SetBrushHardness(int32_t Value);
    void SetFeather(int32_t Value);
    void SetMagicwandFuzzy(int32_t Value);
    // Shows only the rows of Layout and fits the height to them, without showing the popup.
    void PrepareLayout(TBrushPopupLayout Layout);
    // Shows the rows of Layout, fitted, at the place the host gave.
    void ShowForTool(TBrushPopupLayout Layout);
    void StoreBrushValues();
    void Store() override { StoreBrushValues(); }
    void HandleKey(int Key);
    void ApplyLanguage();

  protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

  private:
    enum TRow { rowSize, rowOpacity, rowHardness, rowFeather, rowFuzzy, rowCount };
    void ShowRow(TRow Row, bool Show);
    std::array<QWidget*, rowCount> FPercent{};
};
