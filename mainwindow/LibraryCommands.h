// The File menu's library commands: the import windows for backgrounds and clothing, and the
// browsers, opened as managers without their select button and under a managing caption.
#pragma once

#include <functional>
#include <string>

class QAction;
class QWidget;
class TFormImportBg;
class TFormImportJacket;

class TLibraryCommands
{
  public:
    // What the commands reach of their window.
    struct THost {
        // Parents the windows and carries the connections.
        QWidget* Window = nullptr;
        // Runs Work as the window's command named Caption.
        std::function<void(const char* Caption, const std::function<void()>& Work)> Command;
        std::function<QAction*(const char* Name)> Action;
    };

    // Wires the menu's actions.
    explicit TLibraryCommands(THost Host);

    // The browsers live as long as the window and are made on first use.
    TFormImportBg& FormImportBg();
    TFormImportJacket& FormImportJacket();

    // The library the windows work on; empty for the program's own.
    void SetRoot(std::string Root) { FRoot = std::move(Root); }

    void smImportBgClick();
    void smImportJacketClick();
    void smManageBgClick();
    void smManageJacketClick();

  private:
    std::string Root() const;

    THost FHost;
    std::string FRoot;
    TFormImportBg* FFormImportBg = nullptr;
    TFormImportJacket* FFormImportJacket = nullptr;
};
