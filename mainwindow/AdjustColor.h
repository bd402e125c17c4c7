// The colour balance dialog: three balances for each of four tone ranges, brightness, contrast, the
// face-colour correction toward a chosen skin tone, and named presets kept in a file.
#pragma once

#include "editors/frame/ParamDialog.h"
#include "image/AdditionalUI.h"
#include "image/AdjustParams.h"

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;
class TfrmRenamePreset;

class TfrmAdjustColor : public TParamDialog
{
    Q_OBJECT
  public:
    // Presets is the file the presets are kept in, read from Shipped until it exists; Prompt asks for
    // their names.
    TfrmAdjustColor(QWidget* Parent, const QString& Presets, TfrmRenamePreset* Prompt,
                    const QString& Shipped = {});

    // Per tone range: 0 super highlights, 1 highlights, 2 midtones, 3 shadows; -100..100.
    std::array<int8_t, 4> FRedBalance{}, FGreenBalance{}, FBlueBalance{};
    int32_t FToneRange = 1;
    int8_t FBrightness = 0, FContrast = 0;
    bool FPreserveLuminosity = false;
    // The target brought to the face's luminance, minus the picked face colour.
    std::array<int32_t, 3> FSkinDelta{};
    std::array<Byte, 3> FPickedColor{};
    std::array<Byte, 3> FTargetColor{};
    bool FFacePicked = false, FTargetChosen = false;

    // Picking the face colour from the opener's view.
    QWidget* FPickCanvas = nullptr;
    std::function<bool(QPoint, TColor&)> FPickColor;

    TColorandLevelPresetList FPresets;

    void ApplyLanguage();

    // Reads the preset file when there is one; throws when it cannot be read, and then saves nothing
    // over it.
    void LoadPresets();
    // The engine's colour balance and the contrast's levels pass (none for contrast 0).
    TColorBalanceParams Params() const;
    std::optional<TLevelsParams> ContrastPass() const;
    void StoreBalance();
    void Store() override { StoreBalance(); }
    void ResetBalance();
    void EnterPickMode(bool On);
    void MatchSkinToneOnPick();
    void MatchSkinToneOnTarget();
    // The face colour as if picked from the view.
    void PickFaceColor(TColor Color);
    void ChooseTarget(TColor Color);
    void ChoosePreset(int Index);
    void AddPreset();
    void RenamePreset();
    void DeletePreset();
    void UpdatePreset();

    // The target choices, first row then second.
    static const std::array<TColor, 15> TargetSwatches;

  protected:
    void showEvent(QShowEvent* Event) override;
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    TSliderPair* FRed = nullptr;
    TSliderPair* FGreen = nullptr;
    TSliderPair* FBlue = nullptr;
    TSliderPair* FBrightnessPair = nullptr;
    TSliderPair* FContrastPair = nullptr;
    std::array<QRadioButton*, 4> FRanges{};
    QCheckBox* chkPreserve = nullptr;
    QToolButton* btnPickOrig = nullptr;
    QToolButton* Shape1 = nullptr;
    QToolButton* Shape2 = nullptr;
    QComboBox* cmbColorBalancePreset = nullptr;
    QPushButton* btnAddPreset = nullptr;
    QString FPresetFile, FShippedFile;
    TfrmRenamePreset* FPrompt = nullptr;
    // Shows the stored balances of the selected range on the colour sliders and edits.
    void ShowRange();
    void SetPair(TSliderPair& Pair, int Value);
    TColorandLevelPreset CurrentAsPreset() const;
    void RefillPresets(int Select);
    void SavePresets();
};
