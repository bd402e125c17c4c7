// Answers the program's modal dialogs in a test: a dialog of a class given an answer gets it, any other
// is cancelled unseen, so that no test waits on a window nobody will close.
#pragma once

#include "platform/widgets/WindowKit.h"

#include <QApplication>
#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

namespace testsupport
{

class TModalAnswers
{
  public:
    TModalAnswers()
    {
        SetModalDialogRunner([this](QDialog& Dialog) { return Run(Dialog); });
    }
    ~TModalAnswers() { SetModalDialogRunner({}); }
    TModalAnswers(const TModalAnswers&) = delete;
    TModalAnswers& operator=(const TModalAnswers&) = delete;

    // Every dialog of class TDialog runs Answer, which returns the dialog's result; a later answer for
    // a class replaces an earlier one.
    template <class TDialog> void On(std::function<int(TDialog&)> Answer)
    {
        FAnswers.insert(FAnswers.begin(), [Answer](QDialog& Dialog) -> std::optional<int> {
            if (auto* dialog = dynamic_cast<TDialog*>(&Dialog))
                return Answer(*dialog);
            return std::nullopt;
        });
    }
    // Every dialog of class TDialog is shown, without holding the caller, and Work does with it what the
    // user would; a dialog Work leaves open is cancelled. The answer is the result the dialog closed with.
    template <class TDialog> void OnShown(std::function<void(TDialog&)> Work)
    {
        On<TDialog>([Work](TDialog& Dialog) {
            // Seen as a dialog: some keep what QDialog offers to themselves.
            QDialog& dialog = Dialog;
            dialog.setResult(QDialog::Rejected);
            dialog.show();
            QApplication::processEvents();
            Work(Dialog);
            if (dialog.isVisible())
                dialog.reject();
            return dialog.result();
        });
    }
    // How many dialogs were run.
    int Count() const { return FCount; }

  private:
    int Run(QDialog& Dialog)
    {
        ++FCount;
        // An answer may open further dialogs, and those may add answers.
        const auto answers = FAnswers;
        for (const auto& answer : answers)
            if (const std::optional<int> result = answer(Dialog))
                return *result;
        return QDialog::Rejected;
    }

    std::vector<std::function<std::optional<int>(QDialog&)>> FAnswers;
    int FCount = 0;
};

} // namespace testsupport
