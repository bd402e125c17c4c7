// The colour settings dialog and the colour manager's command that runs it.
#include "files/myCMSsettingDlg.h"

#include "files/myCMS.h"
#include "platform/widgets/WindowKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace
{

// Label of the first RGB item, whose path is empty, so GetComboProfilePath returns an empty string
// for it.
constexpr const char* BuiltInRGB = "sRGB (built in)";
constexpr const char* NoCMYKProfile = "None (plain conversion)";
// Filter of the browse dialog; both letter cases are listed so upper-case extensions also show
// where file names are case-sensitive.
constexpr const char* ProfileFilter = "ICC Profiles (*.icm *.icc *.ICM *.ICC)";

bool HasProfileExtension(const fs::path& Path)
{
    // Lower-casing makes "a.ICM" and "a.icm" both count; a path without an extension gives an
    // empty string and is rejected.
    QString extension = QString::fromStdString(Path.extension().string()).toLower();
    return extension == ".icc" || extension == ".icm";
}

bool SamePath(const std::string& A, const std::string& B)
{
    // Case-insensitive, so a stored "C:/Color/A.icc" matches a listed "c:/color/a.ICC" and the
    // saved choice is found again.
    return QString::fromStdString(A).compare(QString::fromStdString(B), Qt::CaseInsensitive) == 0;
}

QString FileNameOf(const std::string& Path)
{
    return QFileInfo(QString::fromStdString(Path)).fileName();
}

// What a list shows for a profile: its description, or its file name when it has none.
QString ItemText(const std::string& Description, const std::string& Path)
{
    return Description.empty() ? FileNameOf(Path) : QString::fromStdString(Description);
}

void AddProfileItem(QComboBox* Combo, const QString& Text, const std::string& Path)
{
    // The item's data is the path, which GetComboProfilePath reads back and SelectProfile
    // compares.
    Combo->addItem(Text, QString::fromStdString(Path));
    // Two folders often hold profiles of one description; the path tells them apart.
    Combo->setItemData(Combo->count() - 1, QString::fromStdString(Path), Qt::ToolTipRole);
}

} // namespace

// Builds every widget, then scans the folders and fills the lists. The stored settings are shown
// later in FormShow, not here, because the caller sets them only after construction.
TmyCMSsettingDlg::TmyCMSsettingDlg(std::vector<std::string> ProfileFolders, QWidget* Parent)
    : QDialog(Parent), FProfileFolders(std::move(ProfileFolders))
{
    setObjectName("myCMSsettingDlg");
    setWindowTitle("Color Setting");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    // The fixed-size constraint lets the dialog shrink and grow as CheckBox1Click hides or shows
    // the advanced group.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    chkEnableCMS = Named(new QCheckBox("Enable Color Management", this), "chkEnableCMS");
    layout->addWidget(chkEnableCMS);

    auto* working = Named(new QGroupBox("Working Space", this), "GroupBox3");
    // The layout must exist before AddProfileRow, which appends its row to the parent's layout by
    // casting it to a box layout.
    new QVBoxLayout(working);
    cmbWorking = AddProfileRow(working, "cmbWorking", "Button5", cmsSigRgbData);
    layout->addWidget(working);

    GroupBox1 = Named(new QGroupBox("RGB Input", this), "GroupBox1");
    {
        auto* l = new QVBoxLayout(GroupBox1);
        auto* label = Named(
            new QLabel("Default Profile (use this profile when there is no embedded profile)", GroupBox1),
            "Label1");
        label->setWordWrap(true);
        l->addWidget(label);
        cmbRGBin = AddProfileRow(GroupBox1, "cmbRGBin", "Button1", cmsSigRgbData);
        l->addWidget(Named(new QLabel("If input profile mismatch with working space profile : ", GroupBox1),
                           "Label5"));
        cmbrgbpolicies = Named(new QComboBox(GroupBox1), "cmbrgbpolicies");
        cmbrgbpolicies->addItems({"Use an input profile as working space.",
                                  "Convert image's color to the working space.", "Discard input profile."});
        l->addWidget(cmbrgbpolicies);
    }
    layout->addWidget(GroupBox1);

    auto* cmyk = Named(new QGroupBox("CMYK Input", this), "GroupBox4");
    {
        auto* l = new QVBoxLayout(cmyk);
        auto* label =
            Named(new QLabel("Default Profile (use this profile when there is no embedded profile)", cmyk),
                  "Label6");
        label->setWordWrap(true);
        l->addWidget(label);
        cmbCMYKin = AddProfileRow(cmyk, "cmbCMYKin", "Button2", cmsSigCmykData);
        l->addWidget(Named(new QLabel("*Always convert CMYK space to RGB working space.", cmyk), "Label7"));
    }
    layout->addWidget(cmyk);

    auto* monitor = new QWidget(this);
    {
        auto* l = new QVBoxLayout(monitor);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(Named(new QLabel("Monitor Profile:", monitor), "Label3"));
        cmbOut = AddProfileRow(monitor, "cmbOut", "Button3", cmsSigRgbData);
    }
    layout->addWidget(monitor);

    CheckBox1 = Named(new QCheckBox("Advanced Options", this), "CheckBox1");
    layout->addWidget(CheckBox1);
    GroupBox2 = Named(new QGroupBox(this), "GroupBox2");
    {
        auto* l = new QVBoxLayout(GroupBox2);
        auto* intentRow = new QHBoxLayout;
        intentRow->addWidget(Named(new QLabel("Rendering Intent", GroupBox2), "label4"));
        // A list the operator picks from, never types into: every position is an intent.
        cmbIntent = Named(new QComboBox(GroupBox2), "cmbIntent");
        for (const char* name : IntentNames)
            cmbIntent->addItem(name);
        intentRow->addWidget(cmbIntent, 1);
        l->addLayout(intentRow);
        ChkUseBlackComp = Named(new QCheckBox("Black point compensation", GroupBox2), "ChkUseBlackComp");
        l->addWidget(ChkUseBlackComp);
        chkUseProof = Named(new QCheckBox("Proof Color", GroupBox2), "chkUseProof");
        l->addWidget(chkUseProof);
        // A zero colour space lets the proof list and its browse button take profiles of any
        // colour space.
        cmbProof = AddProfileRow(GroupBox2, "cmbProof", "Button4", cmsColorSpaceSignature(0));
        chkEmbedtofile = Named(new QCheckBox("Embed profile when save", GroupBox2), "chkEmbedtofile");
        l->addWidget(chkEmbedtofile);
    }
    layout->addWidget(GroupBox2);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Named(new QLabel("* Some changes will take effect when open file.", this), "Label2"));
    bottom->addStretch(1);
    auto* ok = Named(new QPushButton("OK", this), "BitBtn1");
    auto* cancel = Named(new QPushButton("Cancel", this), "BitBtn2");
    // As the default button, OK is pressed by Enter.
    ok->setDefault(true);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    ConnectCommand(ok, &QPushButton::clicked, this, "OK", &TmyCMSsettingDlg::BitBtn1Click);
    ConnectCommand(cancel, &QPushButton::clicked, this, "Cancel", &QDialog::reject);
    ConnectCommand(CheckBox1, &QCheckBox::clicked, this, "Advanced Options",
                   &TmyCMSsettingDlg::CheckBox1Click);

    // FProfiles must be filled before any list, since FillProfileCombo only filters what is read
    // here.
    ReadProfileFolders();
    FillProfileCombo(cmbWorking, pcInput | pcDisplay | pcColorSpace, cmsSigRgbData);
    FillProfileCombo(cmbRGBin, pcInput | pcDisplay | pcColorSpace, cmsSigRgbData);
    // Unlike the RGB input lists, the CMYK list also takes output-class profiles.
    FillProfileCombo(cmbCMYKin, pcInput | pcDisplay | pcColorSpace | pcOutput, cmsSigCmykData);
    // The monitor list offers display-class profiles only.
    FillProfileCombo(cmbOut, pcDisplay, cmsSigRgbData);
    FillProfileCombo(cmbProof, pcInput | pcDisplay | pcColorSpace | pcOutput, cmsColorSpaceSignature(0));
    CheckBox1->setChecked(false);
    // Called directly because setChecked does not emit clicked; this hides the advanced group at
    // start.
    CheckBox1Click();
}

std::vector<std::string> TmyCMSsettingDlg::SystemProfileFolders()
{
    return {DefaultProfileFolder,
            (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/icc/").toStdString()};
}

QComboBox* TmyCMSsettingDlg::AddProfileRow(QWidget* Parent, const char* ComboName, const char* ButtonName,
                                           cmsColorSpaceSignature Required)
{
    auto* row = new QHBoxLayout;
    auto* combo = Named(new QComboBox(Parent), ComboName);
    combo->setMinimumWidth(330);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* browse = Named(new QPushButton("...", Parent), ButtonName);
    browse->setFixedWidth(32);
    browse->setToolTip("Choose a profile file");
    row->addWidget(combo, 1);
    row->addWidget(browse);
    // Parent must already have a vertical or horizontal box layout; the row goes below what it
    // holds.
    static_cast<QBoxLayout*>(Parent->layout())->addLayout(row);
    // The lambda keeps the combo and its required colour space, so each button browses for its own
    // list.
    ConnectCommand(browse, &QPushButton::clicked, this, "Choose a profile file",
                   [this, combo, Required] { BrowseProfile(combo, Required); });
    return combo;
}

void TmyCMSsettingDlg::ReadProfileFolders()
{
    std::vector<std::string> files;
    for (const std::string& folder : FProfileFolders) {
        std::error_code error;
        // Errors come back through the error_code, not as exceptions, so a missing or unreadable
        // folder just ends that folder's scan and the next folder is tried.
        fs::recursive_directory_iterator entry(fs::u8path(folder),
                                               fs::directory_options::skip_permission_denied, error);
        for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
            if (entry->is_regular_file(error) && HasProfileExtension(entry->path()))
                files.push_back(entry->path().lexically_normal().string());
    }
    // Sorting and then dropping equal neighbours removes files reached through two listed folders,
    // such as a folder and one of its subfolders; FProfiles ends up in path order.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const std::string& path : files) {
        const TICCProfileInfo info = ReadProfileInfo(path);
        // Files that are not profiles are left out without a word.
        if (info.Valid)
            FProfiles.push_back({path, info.Description, info.ColorSpace, info.DeviceClass});
    }
}

bool TmyCMSsettingDlg::IsProfileClassWanted(cmsProfileClassSignature DeviceClass, uint8_t Flags)
{
    // Each known class tests its own flag. With Flags = pcDisplay (2), a display profile gives 2 &
    // 2, so true, and an input profile gives 2 & 1 = 0, so false. Any other class never matches.
    switch (DeviceClass) {
    case cmsSigInputClass:
        return Flags & pcInput;
    case cmsSigDisplayClass:
        return Flags & pcDisplay;
    case cmsSigColorSpaceClass:
        return Flags & pcColorSpace;
    case cmsSigOutputClass:
        return Flags & pcOutput;
    case cmsSigAbstractClass:
        return Flags & pcAbstract;
    default:
        return false;
    }
}

void TmyCMSsettingDlg::FillProfileCombo(QComboBox* Combo, int32_t Flags, cmsColorSpaceSignature ColorSpace)
{
    // Clearing and refilling would emit index changes for every item; the blocker silences them
    // until it leaves scope.
    const QSignalBlocker quiet(Combo);
    Combo->clear();
    // An empty path is what the colour manager answers with its own profile (RGB) or with the plain
    // conversion (CMYK), so the choice is offered as it is.
    if (ColorSpace == cmsSigCmykData)
        AddProfileItem(Combo, NoCMYKProfile, {});
    else
        AddProfileItem(Combo, BuiltInRGB, {});
    // ColorSpace 0 accepts a profile of any space; otherwise both its space and its device class
    // must match.
    for (const TProfileEntry& profile : FProfiles)
        if ((ColorSpace == 0 || profile.ColorSpace == ColorSpace) &&
            IsProfileClassWanted(profile.DeviceClass, uint8_t(Flags)))
            AddProfileItem(Combo, ItemText(profile.Description, profile.Path), profile.Path);
}

std::string TmyCMSsettingDlg::GetComboProfilePath(const QComboBox* Combo)
{
    // An index of -1 means no current item, as in an empty list; the answer is then empty.
    if (Combo->currentIndex() < 0)
        return {};
    return Combo->currentData().toString().toStdString();
}

void TmyCMSsettingDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // FormShow runs on the first show only, so showing the dialog again does not overwrite what
    // the operator has changed.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TmyCMSsettingDlg::FormShow()
{
    // Stored positions may come from any settings file: each one is taken into its list.
    cmbrgbpolicies->setCurrentIndex(std::clamp<int32_t>(FRGBPolicies, 0, cmbrgbpolicies->count() - 1));
    chkUseProof->setChecked(FUseProof);
    ChkUseBlackComp->setChecked(FBPCompensation);
    cmbIntent->setCurrentIndex(ClampIntent(FIntent));
    // Each profile list is matched by path; SelectProfile may append an item for a profile outside
    // the folders.
    SelectProfile(cmbWorking, FWorkingICC);
    SelectProfile(cmbRGBin, FInputICC);
    SelectProfile(cmbCMYKin, FCMYKICC);
    SelectProfile(cmbOut, FMonitorICC);
    SelectProfile(cmbProof, FProofICC);
}

void TmyCMSsettingDlg::SelectProfile(QComboBox* Combo, const std::string& Path)
{
    // An empty stored path skips the search and falls through to the default name below.
    if (!Path.empty()) {
        for (int i = 0; i < Combo->count(); ++i)
            if (SamePath(Combo->itemData(i).toString().toStdString(), Path)) {
                Combo->setCurrentIndex(i);
                return;
            }
        // A profile kept outside the colour folders is still the operator's choice.
        const TICCProfileInfo info = ReadProfileInfo(Path);
        // An unreadable or missing file also falls through to the default.
        if (info.Valid) {
            AddProfileItem(Combo, ItemText(info.Description, Path), Path);
            Combo->setCurrentIndex(Combo->count() - 1);
            return;
        }
    }
    // The default profile by its usual name, else the built-in entry at the top.
    const QString wanted = Combo == cmbCMYKin ? DefaultCMYKProfileName : DefaultRGBProfileName;
    // Starts at 1 to skip the built-in entry at index 0, whose path is empty. The first listed
    // file whose name equals the default name, ignoring case, wins, and the lists are in path
    // order.
    for (int i = 1; i < Combo->count(); ++i)
        if (FileNameOf(Combo->itemData(i).toString().toStdString()).compare(wanted, Qt::CaseInsensitive) ==
            0) {
            Combo->setCurrentIndex(i);
            return;
        }
    // Index 0 is the built-in RGB or plain CMYK entry, which FillProfileCombo always adds first.
    Combo->setCurrentIndex(0);
}

void TmyCMSsettingDlg::BrowseProfile(QComboBox* Combo, cmsColorSpaceSignature Required)
{
    const std::string current = GetComboProfilePath(Combo);
    // With nothing chosen, the browser starts in FProfileFolders[0], or in an empty folder when
    // none were given; otherwise it starts in the folder of the current profile.
    const QString folder =
        current.empty() ? QString::fromStdString(FProfileFolders.empty() ? std::string() : FProfileFolders[0])
                        : QFileInfo(QString::fromStdString(current)).absolutePath();
    const QString chosen =
        FOpenDialog ? FOpenDialog(folder) : AskOpenFileName(this, "Open", folder, ProfileFilter);
    // Cancelling gives an empty string; a directory or a missing file is also ignored, with no
    // message.
    if (chosen.isEmpty() || !QFileInfo(chosen).isFile())
        return;
    const std::string path = chosen.toStdString();
    const TICCProfileInfo info = ReadProfileInfo(path);
    if (!info.Valid) {
        ShowMessage(this, TMessageKind::Error, "Error : cannot read this ICC/ICM file.");
        return;
    }
    // Required 0, as for the proof list, passes both colour space checks.
    if (Required == cmsSigRgbData && info.ColorSpace != cmsSigRgbData) {
        ShowMessage(this, TMessageKind::Error, "Invalid RGB color space.");
        return;
    }
    if (Required == cmsSigCmykData && info.ColorSpace != cmsSigCmykData) {
        ShowMessage(this, TMessageKind::Error, "Invalid CMYK color space.");
        return;
    }
    // The file is appended even when the list already holds it, and is then selected.
    AddProfileItem(Combo, ItemText(info.Description, path), path);
    Combo->setCurrentIndex(Combo->count() - 1);
}

void TmyCMSsettingDlg::BitBtn1Click()
{
    // An empty path here means the built-in RGB entry or the plain CMYK conversion.
    FWorkingICC = GetComboProfilePath(cmbWorking);
    FInputICC = GetComboProfilePath(cmbRGBin);
    FCMYKICC = GetComboProfilePath(cmbCMYKin);
    FMonitorICC = GetComboProfilePath(cmbOut);
    FProofICC = GetComboProfilePath(cmbProof);
    FBPCompensation = ChkUseBlackComp->isChecked();
    // Policy and intent are stored as list positions, which FormShow clamps when it shows them
    // again.
    FRGBPolicies = cmbrgbpolicies->currentIndex();
    FUseProof = chkUseProof->isChecked();
    FIntent = cmbIntent->currentIndex();
    // accept closes the dialog as Accepted, which ShowSettings waits for before it copies these
    // fields back.
    accept();
}

void TmyCMSsettingDlg::CheckBox1Click()
{
    GroupBox1->setVisible(true);
    // Only the advanced group follows the checkbox.
    GroupBox2->setVisible(CheckBox1->isChecked());
}

// ---- The colour manager's command ----------------------------------------------------------------

bool TmyCMS::ShowSettings(QWidget* Parent)
{
    std::vector<std::string> folders = TmyCMSsettingDlg::SystemProfileFolders();
    // The manager's own folder goes first unless it is already listed. This makes it the browse
    // start folder when nothing is selected.
    if (std::find(folders.begin(), folders.end(), FProfileFolder) == folders.end())
        folders.insert(folders.begin(), FProfileFolder);
    // The dialog scans the folders in its constructor, before the fields below are set; it shows
    // those fields on its first show.
    TmyCMSsettingDlg dialog(folders, Parent);
    dialog.FWorkingICC = FProperties.WorkingICC;
    dialog.FInputICC = FProperties.InputICC;
    dialog.FCMYKICC = FProperties.CMYKICC;
    dialog.FMonitorICC = FProperties.MonitorICC;
    dialog.FProofICC = FProperties.ProofICC;
    dialog.FUseProof = FProperties.UseProof;
    dialog.FIntent = FProperties.Intent;
    dialog.FBPCompensation = FProperties.BPCompensation;
    dialog.FRGBPolicies = FProperties.RGBPolicies;
    // BitBtn1Click does not read these two checkboxes, so they are set and read back directly on
    // the widgets.
    dialog.chkEmbedtofile->setChecked(FEmbedProfile);
    dialog.chkEnableCMS->setChecked(FEnabled);
    // Cancel, or closing the window, leaves every setting of the manager unchanged.
    if (RunModalDialog(dialog) != QDialog::Accepted)
        return false;
    // Starting from a copy keeps every property the dialog does not edit.
    TICCProfileProperties props = FProperties;
    props.WorkingICC = dialog.FWorkingICC;
    props.InputICC = dialog.FInputICC;
    props.CMYKICC = dialog.FCMYKICC;
    props.MonitorICC = dialog.FMonitorICC;
    props.ProofICC = dialog.FProofICC;
    props.UseProof = dialog.FUseProof;
    props.Intent = dialog.FIntent;
    props.BPCompensation = dialog.FBPCompensation;
    props.RGBPolicies = dialog.FRGBPolicies;
    FEmbedProfile = dialog.chkEmbedtofile->isChecked();
    // Switching on rebuilds from the record, so the record goes in first, while the manager is off.
    SetEnabled(false);
    SetProperties(props);
    SetEnabled(dialog.chkEnableCMS->isChecked());
    return true;
}
