// The splash window shown while the program starts: a picture, a status line and a slow spinner.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

class TFrmSplashScreen : public QWidget
{
    Q_OBJECT
  public:
    explicit TFrmSplashScreen(QWidget* Parent = nullptr);

    void SetStatusText(const QString& Text);
    void StepSpinner();
    QString StatusText() const { return FStatusText; }
    QString SpinnerText() const;

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTimer* Timer2 = nullptr;
    uint8_t FSpinnerState = 0;

  public slots:
    void Timer2Timer();

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    QString FStatusText;
};

// The splash picture, drawn once.
QPixmap DrawSplashPicture();
