// The preferences dialog: edits a copy of the program's preferences, which OK puts in force and stores;
// Cancel leaves the preferences and the store as they were.
#pragma once

#include "editors/frame/ParamDialog.h"
#include "image/Properties.h"

#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmProperties : public TParamDialog
{
    Q_OBJECT
  public:
    explicit TfrmProperties(QWidget* Parent = nullptr);

    // The values the dialog shows and edits; on OK they become PropertiesSettings().
    TPropertiesSettings FFields;

    // Fields into controls, and controls into fields (an export to a chosen folder without a folder is
    // warned about and falls back to the temporary folder).
    void WriteControls();
    void ReadControls();
    // Takes the program's preferences, shows them modally and, on OK, puts the edited ones in force and
    // stores them. Returns the dialog's result.
    int ShowModalFor();
    void ApplyLanguage();
    // Replaces the folder dialog (tests): given the start folder, returns the chosen one or nothing.
    std::function<QString(const QString& Start)> FFolderDialog;

  protected:
    void showEvent(QShowEvent* Event) override;

  private slots:
    void btnResetClick();

  private:
    QString ChooseFolder(const QString& Start);
    void UpdateEnabled();
    QGroupBox* CreateSaveFolderGroup();
    QGroupBox* CreateHistoryGroup();
    QGroupBox* CreateExportGroup(const char* Name, const char* EditName, const char* BrowseName,
                                 QButtonGroup*& Group, QLineEdit*& Edit, QPushButton*& Browse,
                                 std::string TPropertiesSettings::*Folder);
    QGroupBox* CreateParameterGroup(const char* Name, bool Large);
    QGroupBox* CreateAutoColorGroup();
    QGroupBox* CreateAutoBalanceGroup();
    QGroupBox* CreatePresetGroup();

    QRadioButton *rdbOldFolder = nullptr, *rdbFixFolder = nullptr;
    QLineEdit* edtFixFolder = nullptr;
    QPushButton* btnBrowse = nullptr;
    QCheckBox* chkUnlimHistory = nullptr;
    TNumEdit* edtHistoryLimit = nullptr;
    QGroupBox* RadioGrpSave = nullptr;
    QButtonGroup* FSaveGroup = nullptr;
    QLineEdit* edtPsFolder = nullptr;
    QPushButton* btnBrowse2 = nullptr;
    QButtonGroup* FZvGroup = nullptr;
    QLineEdit* edtZvFolder = nullptr;
    QPushButton* btnBrowse3 = nullptr;
    // The sets' controls: [0] the Large (fine skin) set, [1] the Small (medium skin) set.
    TSliderPair* FBlur[2] = {};
    TSliderPair* FMultiplier[2] = {};
    TSliderPair* FContrast[2] = {};
    QCheckBox* FHighContrast[2] = {};
    QRadioButton *rbtnAutoSmall = nullptr, *rbtnAutoLarge = nullptr;
    TNumEdit *edtBlackclip = nullptr, *edtWhiteClip = nullptr;
    QCheckBox *chkQuantityClip = nullptr, *chkLimitAdjust = nullptr;
    TNumEdit *edtAutoBalanceBlack = nullptr, *edtAutoBalanceWhite = nullptr;
};
