// The File menu's library commands: the import windows for backgrounds and clothing, and the
// browsers opened as managers, without their select button and under a managing caption.
#include "mainwindow/dlgMain.h"

#include "files/ImportBg.h"
#include "files/ImportLayer.h"

#include <QPushButton>

namespace
{
// While managing, these captions replace the browser's own caption.
constexpr TCaptionPair ManageBackgrounds = {"จัดการฉากหลัง", "Manage Background Images"};
constexpr TCaptionPair ManageClothing = {"จัดการเสื้อนอก", "Manage Clothing Images"};

// The browser being managed is the same shared instance that the choosing commands open. For that
// reason the caption override and the hidden Select button are undone by a guard when this
// function leaves, even if the dialog throws, so later choosers get the browser back in its normal
// form.
void RunAsManager(TFormImportBg& Browser, const TCaptionPair& Caption)
{
    Browser.SetCaptionOverride(CaptionText(Caption));
    Browser.btnSelect->hide();
    struct TRestore {
        TFormImportBg& Browser;
        ~TRestore()
        {
            Browser.SetCaptionOverride({});
            Browser.btnSelect->show();
        }
    } restore{Browser};
    RunModalDialog(Browser);
}

} // namespace

// Each library command runs through Command under its own caption, which is the text the command
// is known by.
void TForm1::ConnectLibraryCommands()
{
    connect(Action("smImportBg"), &QAction::triggered, this,
            [this] { Command("Import Background Images", [&] { smImportBgClick(); }); });
    connect(Action("smImportJacket"), &QAction::triggered, this,
            [this] { Command("Import Clothing Images", [&] { smImportJacketClick(); }); });
    connect(Action("smManageBg"), &QAction::triggered, this,
            [this] { Command("Manage Background Images", [&] { smManageBgClick(); }); });
    connect(Action("smManageJacket"), &QAction::triggered, this,
            [this] { Command("Manage Clothing Images", [&] { smManageJacketClick(); }); });
}

// The browser is created only on first use, parented to the window, and then kept. The library
// root, which falls back to DefaultLibraryRoot() when FLibraryRoot is empty, is read only at that
// moment.
TFormImportBg& TForm1::FormImportBg()
{
    if (!FFormImportBg)
        FFormImportBg = new TFormImportBg(FLibraryRoot.empty() ? DefaultLibraryRoot() : FLibraryRoot, this);
    return *FFormImportBg;
}

TFormImportJacket& TForm1::FormImportJacket()
{
    if (!FFormImportJacket)
        FFormImportJacket =
            new TFormImportJacket(FLibraryRoot.empty() ? DefaultLibraryRoot() : FLibraryRoot, this);
    return *FFormImportJacket;
}

// Unlike the browsers, the import windows are built fresh for each use. They open maximized and
// are destroyed when the dialog closes.
void TForm1::smImportBgClick()
{
    TFormImportBgLayer window(FLibraryRoot.empty() ? DefaultLibraryRoot() : FLibraryRoot, this);
    window.setWindowState(Qt::WindowMaximized);
    RunModalDialog(window);
}

void TForm1::smImportJacketClick()
{
    TFormImportLayer window(FLibraryRoot.empty() ? DefaultLibraryRoot() : FLibraryRoot, this);
    window.setWindowState(Qt::WindowMaximized);
    RunModalDialog(window);
}

void TForm1::smManageBgClick()
{
    RunAsManager(FormImportBg(), ManageBackgrounds);
}

void TForm1::smManageJacketClick()
{
    RunAsManager(FormImportJacket(), ManageClothing);
}
