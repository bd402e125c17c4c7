// The colour brush's presets: four built in and the operator's own, kept in "color.bps" beside the
// program's library; choosing, adding, renaming, updating and deleting them, with the controls that do it.
#pragma once

#include "image/AdditionalUI.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QMenu;
class QString;
class QWidget;
class TfrmRenamePreset;

// A built-in preset: its colour, and the size, opacity and hardness it brings.
struct TFixedColorPreset {
    const char* Name;
    TColor Color;
    int32_t Size, Opacity, Hardness;
};
extern const TFixedColorPreset FixedColorPresets[4];

class TColorPresets
{
  public:
    // What the presets reach of their window.
    struct THost {
        QWidget* Window = nullptr;
        // Runs Work as the window's command named Caption; Quiet shows no busy cursor.
        std::function<void(const char* Caption, const std::function<void()>& Work, bool Quiet)> Command;
        // The brush takes the controls' values, and the side panels their places.
        std::function<void()> SyncBrush;
        std::function<void()> ArrangePanels;
        // The current tool's brush with the swatch's colour, none for a tool without a brush; ApplySlot
        // makes a setting the tool's brush and shows it in the controls.
        std::function<std::optional<TBrushSetting>()> Slot;
        std::function<void(const TBrushSetting& Setting)> ApplySlot;
        std::function<void(bool On)> EnableOpacity;
        std::function<void(bool On)> EnableColour;
        std::function<void(int32_t Size)> SetBrushSize;
    };

    // Makes the controls in Panel, stacked by Layout.
    TColorPresets(THost Host, QWidget* Panel, QBoxLayout* Layout);
    ~TColorPresets();

    // The operator's presets: in the program's writable data folder, beside the library.
    static std::string File();
    // Reads the operator's presets, or the shipped ones until the operator saved some.
    void Load();
    void Connect();

    // Whether the presets choose the colour, and which one is chosen (0..3 built in, then the operator's).
    bool Automatic() const;
    bool Multiply() const;
    int32_t Chosen() const;
    // Built-in preset Index's captions in Language; the first preset is chosen.
    void ApplyLanguage(int32_t Language);
    void HideBox();
    // The box follows its check box while the panel shows.
    void Arrange();

    void chkAutoColorBrushClick();
    void cmbColorPresetChange();
    void chkMultiplyColorClick();
    void btnColorPresetClick();
    void ActBrushPresetRenameExecute();
    void ActBrushPresetDeleteExecute();
    void ActBrushPresetUpdateExecute();
    void PopupColorPresetPopup();

    TBrushOptionPresetList& List() { return *FList; }
    TfrmRenamePreset* NamePrompt() const { return FNamePrompt; }

  private:
    bool UserPresetChosen() const;
    // The chosen item when it is one of the operator's own; else says Refusal and gives -1.
    int32_t OwnChosen(const char* Refusal);
    const TBrushOptionPreset* ChosenUserPreset() const;
    void UseChosenUserPreset();
    void UseFixedPresetSize();
    void EnableFixedPresetControls();
    void EnableUserPresetControls();
    void Save();
    // Refills the user presets into the box and chooses Index, or the last item when it is past the end.
    void Choose(int32_t Index);
    // The shared prompt with the colour-preset captions; Name is its start and, on OK, its answer.
    bool AskName(QString& Name);

    THost FHost;
    QWidget* FPanel;
    QCheckBox* FMultiply;
    QCheckBox* FAutomatic;
    QComboBox* FBox;
    QMenu* FPopup = nullptr;
    TfrmRenamePreset* FNamePrompt = nullptr;
    std::unique_ptr<TBrushOptionPresetList> FList;
};
