// Small controls of the windows: a numeric edit, and the adapters that let the image model report
// progress, log lines and timings into widgets without knowing them.
#pragma once

#include "image/AdditionalUI.h"
#include "image/common.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QProgressBar>

// A one-line edit holding a number; its exit handler runs on editingFinished.
class TNumEdit : public QLineEdit
{
    Q_OBJECT
  public:
    explicit TNumEdit(QWidget* Parent = nullptr);
    double Value() const;
    int IntValue() const;
    void SetValue(double Value);
};

// An action that knows whether anything runs when it is triggered: the window keeps an action without a
// handler disabled, so no enabled command does nothing.
class TAction : public QAction
{
    Q_OBJECT
  public:
    using QAction::QAction;
    // Menus and tool buttons that show the action listen to its trigger as well; they are not handlers.
    bool IsHandled() const;
};

class TProgressBarTarget : public IProgressBar
{
  public:
    explicit TProgressBarTarget(QProgressBar* Bar) : FBar(Bar) {}
    void SetTotalParts(int32_t Total) override;
    int32_t TotalParts() const override;
    void SetPartsComplete(int32_t Parts) override;
    int32_t PartsComplete() const override;

  private:
    QProgressBar* FBar;
    int32_t FTotal = 0;
};

class TMemoLog : public ILogLines
{
  public:
    explicit TMemoLog(QPlainTextEdit* Memo) : FMemo(Memo) {}
    void AddLine(const std::string& Line) override;

  private:
    QPlainTextEdit* FMemo;
};

class TEditText : public ITextTarget
{
  public:
    explicit TEditText(QLineEdit* Edit) : FEdit(Edit) {}
    void SetText(const std::string& Text) override;

  private:
    QLineEdit* FEdit;
};

// A combo box as the preset lists see it.
class TComboItems : public IComboItems
{
  public:
    explicit TComboItems(QComboBox* Box) : FBox(Box) {}
    int32_t Count() const override { return FBox->count(); }
    void Delete(int32_t Index) override { FBox->removeItem(Index); }
    void Clear() override { FBox->clear(); }
    void Add(const std::string& Text) override { FBox->addItem(QString::fromStdString(Text)); }

  private:
    QComboBox* FBox;
};
