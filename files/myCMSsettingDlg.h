// The colour settings dialog: working space, default input profiles, policy, monitor and proof profiles,
// intent and black-point compensation, each profile chosen from the profiles installed on the system.
#pragma once

#include <QDialog>

#include <lcms2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

// Device classes a profile list asks for, as flags that add up.
enum TProfileClassFlag : uint8_t {
    pcInput = 1,      // "scnr"
    pcDisplay = 2,    // "mntr"
    pcColorSpace = 4, // "spac"
    pcOutput = 8,     // "prtr"
    pcAbstract = 16,  // "abst"
};

class TmyCMSsettingDlg : public QDialog
{
    Q_OBJECT
  public:
    // ProfileFolders are searched with their subfolders; the lists are filled here, once.
    explicit TmyCMSsettingDlg(std::vector<std::string> ProfileFolders, QWidget* Parent = nullptr);

    // The system's colour folders: the shared one and the user's own.
    static std::vector<std::string> SystemProfileFolders();

    static bool IsProfileClassWanted(cmsProfileClassSignature DeviceClass, uint8_t Flags);
    // Lists the profiles of the wanted classes and colour space (0: any) found in the colour folders;
    // each item keeps its profile's full path as its data.
    void FillProfileCombo(QComboBox* Combo, int32_t Flags, cmsColorSpaceSignature ColorSpace);
    // The full path of the selected profile; empty when nothing, or the built-in profile, is selected.
    static std::string GetComboProfilePath(const QComboBox* Combo);

    // Replaces the file dialog of the browse buttons (tests): given the start folder, the chosen file.
    std::function<QString(const QString& Folder)> FOpenDialog;

    // The settings shown by FormShow and taken back by OK.
    std::string FWorkingICC, FInputICC, FCMYKICC, FMonitorICC, FProofICC;
    int32_t FRGBPolicies = 0;
    bool FBPCompensation = true;
    bool FUseProof = false;
    int32_t FIntent = 0;

    QCheckBox* chkEnableCMS = nullptr;
    QCheckBox* chkEmbedtofile = nullptr;
    QComboBox* cmbWorking = nullptr;
    QComboBox* cmbRGBin = nullptr;
    QComboBox* cmbCMYKin = nullptr;
    QComboBox* cmbOut = nullptr;
    QComboBox* cmbProof = nullptr;
    QComboBox* cmbrgbpolicies = nullptr;
    QComboBox* cmbIntent = nullptr;
    QCheckBox* ChkUseBlackComp = nullptr;
    QCheckBox* chkUseProof = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;

  public slots:
    void FormShow();
    void BitBtn1Click();
    void CheckBox1Click();

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    struct TProfileEntry {
        std::string Path;
        std::string Description;
        cmsColorSpaceSignature ColorSpace{};
        cmsProfileClassSignature DeviceClass{};
    };
    void ReadProfileFolders();
    QComboBox* AddProfileRow(QWidget* Parent, const char* ComboName, const char* ButtonName,
                             cmsColorSpaceSignature Required);
    void SelectProfile(QComboBox* Combo, const std::string& Path);
    void BrowseProfile(QComboBox* Combo, cmsColorSpaceSignature Required);

    std::vector<std::string> FProfileFolders;
    std::vector<TProfileEntry> FProfiles; // every readable profile of the folders, sorted by path
    bool FShown = false;
};
