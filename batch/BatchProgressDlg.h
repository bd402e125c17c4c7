// The small window that shows a batch run's file and stage and offers Cancel.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class TProgressBarTarget;

class TBatchProgressDlg : public QDialog
{
    Q_OBJECT
  public:
    explicit TBatchProgressDlg(QWidget* Parent = nullptr);
    ~TBatchProgressDlg() override;

    // "(i/n) path" of the file that starts.
    void ShowFile(int32_t Index, int32_t Count, const QString& Path);
    // The files bar after Done files.
    void ShowFilesDone(int32_t Done);
    void ShowStage(const QString& Stage);
    // The bar of the current file's steps, as the engine reports them.
    TProgressBarTarget* StepTarget() const { return FStepTarget.get(); }

    bool FCancelRequested = false;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QProgressBar* rzProgressBar1 = nullptr;
    QProgressBar* RzProgressBar2 = nullptr;
    QPushButton* Button1 = nullptr;

  public slots:
    void Button1Click();

  protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;

  private:
    std::unique_ptr<TProgressBarTarget> FStepTarget;
};
