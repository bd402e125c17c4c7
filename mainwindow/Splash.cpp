// The splash window: white, borderless, on top, with the program's name drawn in code.
#include "mainwindow/Splash.h"

#include "image/Product.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

namespace
{

// The four spinner frames, indexed by the spinner state modulo 4; the first one is also the
// label's text before the timer first fires.
const char* const SpinnerTexts[4] = {"- -", "\\", "|", "/"};

} // namespace

// Paints the splash picture onto a white 500 by 263 pixmap; the constructor shows it in a label of
// the same size.
QPixmap DrawSplashPicture()
{
    QPixmap picture(500, 263);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // A soft warm band behind a simple head-and-shoulders outline.
    QLinearGradient band(0, 0, 500, 0);
    band.setColorAt(0, QColor(250, 236, 224));
    band.setColorAt(1, QColor(255, 255, 255));
    p.fillRect(QRect(0, 0, 500, 190), band);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(222, 176, 150));
    // The head ends at y = 128, where the shoulder curves peak, so the head rests on the
    // shoulders.
    p.drawEllipse(QPointF(105, 82), 38, 46);
    QPainterPath shoulders;
    shoulders.moveTo(40, 190);
    shoulders.cubicTo(45, 140, 80, 128, 105, 128);
    shoulders.cubicTo(130, 128, 165, 140, 170, 190);
    shoulders.closeSubpath();
    p.setBrush(QColor(70, 84, 110));
    p.drawPath(shoulders);

    p.setPen(QColor(50, 50, 60));
    QFont title("DejaVu Sans", 24, QFont::Bold);
    p.setFont(title);
    p.drawText(QRect(200, 50, 295, 50), Qt::AlignLeft | Qt::AlignVCenter, ProductName);
    QFont subtitle("DejaVu Sans", 13);
    p.setFont(subtitle);
    p.setPen(QColor(110, 110, 120));
    p.drawText(QRect(202, 100, 290, 30), Qt::AlignLeft | Qt::AlignVCenter, "Portrait retouching");
    p.setPen(QColor(200, 160, 140));
    p.drawLine(202, 138, 470, 138);
    return picture;
}

TFrmSplashScreen::TFrmSplashScreen(QWidget* Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FrmSplashScreen");
    setFixedSize(500, 262);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(DrawSplashPicture());
    Image1->setGeometry(0, 0, 500, 263);
    Label1 = new QLabel("Loading...", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(202, 200, 230, 20);
    Label2 = new QLabel(SpinnerTexts[0], this);
    Label2->setObjectName("Label2");
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setGeometry(440, 200, 40, 20);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->hide();
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &TFrmSplashScreen::Timer2Timer);
    Timer2->start();

    // Frame 0 is already on the label, so the first tick goes on to frame 1, "\".
    FSpinnerState = 1;
    // Centres the window on the primary screen; with no screen it keeps its default place.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TFrmSplashScreen::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // Every showing starts the status line at "Loading...". repaint() draws it at once instead of
    // queuing the paint.
    FStatusText = "Loading...";
    Label1->setText(FStatusText);
    Label1->repaint();
}

void TFrmSplashScreen::SetStatusText(const QString& Text)
{
    FStatusText = Text;
    Label1->setText(Text);
    Label1->update();
    // Lets the new text paint while start-up work holds the event loop between its own returns to
    // it.
    QApplication::processEvents();
}

QString TFrmSplashScreen::SpinnerText() const
{
    return Label2->text();
}

void TFrmSplashScreen::StepSpinner()
{
    // Shows the current frame and then advances the state; masking with 3 wraps it, so states 1,
    // 2, 3, 0 give "\", "|", "/", "- -" and repeat.
    Label2->setText(SpinnerTexts[FSpinnerState & 3]);
    Label2->repaint();
    update();
    FSpinnerState = uint8_t((FSpinnerState + 1) & 3);
}

void TFrmSplashScreen::Timer2Timer()
{
    // Runs once a second from Timer2, so the spinner turns slowly.
    StepSpinner();
    QApplication::processEvents();
}
