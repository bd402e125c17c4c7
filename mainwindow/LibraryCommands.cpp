/*
 * Wires the window's four library menu actions to commands that open background and clothing image
 * windows. Importing builds a fresh maximized modal window on each run. Managing reuses one
 * browser per kind, created on first use under the library root, and shows it with a manager
 * caption and no select button until it closes.
 */
#include "mainwindow/LibraryCommands.h"

#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include "files/ImportBg.h"
#include "files/ImportLayer.h"

#include <QAction>
#include <QPushButton>

namespace
{
constexpr TCaptionPair ManageBackgrounds = {"จัดการฉากหลัง", "Manage Background Images"};
constexpr TCaptionPair ManageClothing = {"จัดการเสื้อนอก", "Manage Clothing Images"};

void RunAsManager(TFormImportBg& Browser, const TCaptionPair& Caption)
{
    Browser.SetCaptionOverride(CaptionText(Caption));
    Browser.btnSelect->hide();
    // The destructor puts back the caption and the select button whether RunModalDialog returns or
    // throws, so the cached browser opens normally on its next use.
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

TLibraryCommands::TLibraryCommands(THost Host) : FHost(std::move(Host))
{
    // Each action found by Name runs its handler inside the window's Command, named by Caption.
    const auto bind = [this](const char* Name, const char* Caption, void (TLibraryCommands::*Handler)()) {
        QObject::connect(FHost.Action(Name), &QAction::triggered, FHost.Window,
                         [this, Caption, Handler] { FHost.Command(Caption, [&] { (this->*Handler)(); }); });
    };
    bind("smImportBg", "Import Background Images", &TLibraryCommands::smImportBgClick);
    bind("smImportJacket", "Import Clothing Images", &TLibraryCommands::smImportJacketClick);
    bind("smManageBg", "Manage Background Images", &TLibraryCommands::smManageBgClick);
    bind("smManageJacket", "Manage Clothing Images", &TLibraryCommands::smManageJacketClick);
}

std::string TLibraryCommands::Root() const
{
    // An empty FRoot falls back to the default library root.
    return FRoot.empty() ? DefaultLibraryRoot() : FRoot;
}

TFormImportBg& TLibraryCommands::FormImportBg()
{
    // Created once with the window as parent and kept, so later calls return the same browser.
    if (!FFormImportBg)
        FFormImportBg = new TFormImportBg(Root(), FHost.Window);
    return *FFormImportBg;
}

TFormImportJacket& TLibraryCommands::FormImportJacket()
{
    if (!FFormImportJacket)
        FFormImportJacket = new TFormImportJacket(Root(), FHost.Window);
    return *FFormImportJacket;
}

void TLibraryCommands::smImportBgClick()
{
    TFormImportBgLayer window(Root(), FHost.Window);
    window.setWindowState(Qt::WindowMaximized);
    RunModalDialog(window);
}

void TLibraryCommands::smImportJacketClick()
{
    TFormImportLayer window(Root(), FHost.Window);
    window.setWindowState(Qt::WindowMaximized);
    RunModalDialog(window);
}

void TLibraryCommands::smManageBgClick()
{
    RunAsManager(FormImportBg(), ManageBackgrounds);
}

void TLibraryCommands::smManageJacketClick()
{
    RunAsManager(FormImportJacket(), ManageClothing);
}
