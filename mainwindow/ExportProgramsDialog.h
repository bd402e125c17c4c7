// The outside programs the Export menu hands pictures to: one path per program, each checked to be
// a program that can run before it is kept.
#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;

class TfrmExportPrograms : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmExportPrograms(QWidget* Parent = nullptr);

    // A path that is a file this user may run.
    static bool IsRunnable(const QString& Program);
    void ApplyLanguage();
    // Replaces the file dialog of the Browse buttons (tests): given the caption and start, the choice.
    std::function<QString(const QString& Caption, const QString& Start)> FProgramDialog;

  public slots:
    // Keeps the paths when every one is empty or runnable; else says which is not and stays open.
    void btnOKClick();

  private:
    QLineEdit* FEdits[3] = {};
};
