// The About box: the logo, the product name beside its emblem, the version and the maker's notice.
#include "mainwindow/frmAbout.h"

#include "image/Product.h"
#include "image/common.h"
#include "mainwindow/Splash.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// The small emblem beside the product name: the splash picture's head in a circle.
QPixmap DrawEmblem()
{
    // Transparent 33 by 30 pixmap, so only the drawn shapes show against the dialog's background.
    QPixmap emblem(33, 30);
    emblem.fill(Qt::transparent);
    QPainter p(&emblem);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 160, 140), 1.5));
    p.setBrush(QColor(250, 236, 224));
    // The 28-pixel circle starts at (2, 1), leaving room inside the pixmap for half of the
    // 1.5-pixel pen.
    p.drawEllipse(QRectF(2, 1, 28, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(222, 176, 150));
    p.drawEllipse(QRectF(11.5, 5, 10, 12));
    p.setBrush(QColor(70, 84, 110));
    // Qt measures chord angles in sixteenths of a degree, so 0 to 180 * 16 is the upper half of
    // the ellipse. That half spans y 17 to 26 and forms the shoulders below the head oval.
    p.drawChord(QRectF(7, 17, 19, 18), 0, 180 * 16);
    return emblem;
}

// Copies the label's own font and only sets it bold, keeping its family and size.
QLabel* BoldLabel(const QString& Text, QWidget* Parent, const char* Name)
{
    auto* label = Named(new QLabel(Text, Parent), Name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

QString AboutTitle(int32_t Language)
{
    constexpr TCaptionPair about = {"เกี่ยวกับ ", "About "};
    // CaptionText picks the pair's entry for Language, and the product title follows it.
    return CaptionText(about, Language) + ProductTitle.data();
}

TfrmAbout::TfrmAbout(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("frmAbout");
    setWindowTitle(AboutTitle(LanguageIndex));
    // Only a title and a close box: no minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Image1 = Named(new QLabel(this), "Image1");
    const QPixmap splash = DrawSplashPicture();
    // Crops the splash's top-left 500 by 190 and scales it to 299 wide. The height follows the
    // aspect ratio, about 114.
    Image1->setPixmap(splash.copy(0, 0, 500, 190).scaledToWidth(299, Qt::SmoothTransformation));
    Image1->setAlignment(Qt::AlignCenter);
    layout->addWidget(Image1);

    auto* name = new QHBoxLayout;
    auto* emblem = Named(new QLabel(this), "Image2");
    emblem->setPixmap(DrawEmblem());
    name->addWidget(emblem);
    Label2 = BoldLabel(ProductName, this, "Label2");
    name->addWidget(Label2);
    // The stretch pushes the version label to the row's right edge.
    name->addStretch(1);
    Label4 = BoldLabel(QString("Version %1").arg(ProductVersion), this, "Label4");
    name->addWidget(Label4);
    layout->addLayout(name);

    auto* notice = new QGridLayout;
    auto* mark = Named(new QLabel(this), "Image3");
    QPixmap dot(11, 11);
    dot.fill(QColor(200, 160, 140));
    mark->setPixmap(dot);
    notice->addWidget(mark, 0, 0);
    notice->addWidget(BoldLabel("Talvor Imaging", this, "Label5"), 0, 1);
    notice->addWidget(BoldLabel("Portrait retouching for the studio.", this, "Label7"), 1, 1);
    notice->addWidget(BoldLabel("All rights reserved.", this, "Label1"), 2, 1);
    // Column 1 takes all spare width, so the dot's column stays as narrow as its 11-pixel mark.
    notice->setColumnStretch(1, 1);
    layout->addLayout(notice);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = Named(new QPushButton(this), "Button1");
    ApplyNamedCaptions(*this, {{"Button1", Captions::Close}});
    Button1->setDefault(true);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    // Enter and Esc both close the box with the OK result.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmAbout::reject()
{
    // Whichever way the box closes, exec() reports Accepted.
    accept();
}
