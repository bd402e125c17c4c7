// The layer chooser: one thumbnail per layer (layers without pixels and very thin ones included), a
// number box that only holds the file's own layer numbers, and the set-as-default tick.
#include "files/frmDefaultLayer.h"

#include "files/LibraryDialogKit.h"
#include "platform/PsdLayers.h"
#include "platform/widgets/WindowKit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
constexpr TCaptionPair FormCaption = {"กำหนดเลเยอร์", "Select Layer"};
constexpr TCaptionPair LayerCaption = {"เลเยอร์:", "Layer:"};
constexpr TCaptionPair LayersCaption = {"เลเยอร์", "Layers"};
} // namespace

TfrmDefaultLayers::TfrmDefaultLayers(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("frmDefaultLayers");
    resize(520, 360);
    Label1 = Named(new QLabel(this), "Label1");
    Label1->setWordWrap(true);
    Label2 = Named(new QLabel(this), "Label2");
    edtSelectLayer = Named(new QSpinBox(this), "edtSelectLayer");
    // The spin box holds only 1 until FormShow sets the range to the file's layers.
    edtSelectLayer->setRange(1, 1);
    btnOk = Named(new QPushButton(this), "btnOk");
    btnCancel = Named(new QPushButton(this), "btnCancel");
    btnOk->setDefault(true);
    CheckDefault = Named(new QCheckBox(this), "CheckDefault");
    // The box starts ticked to match FSetAsDefault's initial true, and CheckDefaultClick keeps the
    // two in step after that.
    CheckDefault->setChecked(true);
    RzPageControl = Named(new QTabWidget(this), "RzPageControl");
    TabSheetLayer = Named(new QWidget, "TabSheetLayer");
    RzPageControl->addTab(TabSheetLayer, QString());
    ListViewThumb = MakeThumbnailGrid(TabSheetLayer, "ListViewThumb", true);
    auto* page = new QVBoxLayout(TabSheetLayer);
    page->addWidget(ListViewThumb);
    RzPageControl->setFixedWidth(LibraryThumbnailSize + 70);

    auto* number = new QHBoxLayout;
    number->addWidget(Label2);
    number->addWidget(edtSelectLayer);
    number->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(Label1);
    left->addLayout(number);
    left->addLayout(buttons);
    left->addStretch();
    left->addWidget(CheckDefault);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(RzPageControl);

    ConnectCommand(ListViewThumb, &QListWidget::itemSelectionChanged, this, "Layer",
                   &TfrmDefaultLayers::ListViewThumbClick);
    ConnectCommand(CheckDefault, &QCheckBox::toggled, this, "Set as default",
                   &TfrmDefaultLayers::CheckDefaultClick);
    ConnectCommand(btnOk, &QPushButton::clicked, this, "OK", &TfrmDefaultLayers::btnOkClick);
    ConnectCommand(btnCancel, &QPushButton::clicked, this, "Cancel", &QDialog::reject);
    ApplyLanguage();
}

void TfrmDefaultLayers::SetLayeredFile(const TPSDGraphic& Graphic, const QString& FileName)
{
    // Only a pointer is kept. The count is taken now, and the layer bitmaps and names are read
    // from it at each showing.
    FFileName = FileName;
    FGraphic = &Graphic;
    FLayerCount = Graphic.LayerCount();
}

void TfrmDefaultLayers::ApplyLanguage(int32_t Index)
{
    ApplyNamedCaptions(*this,
                       {
                           {"", FormCaption},
                           {"Label2", LayerCaption},
                           {"btnOk", Captions::Ok},
                           {"btnCancel", Captions::Cancel},
                           {"TabSheetLayer", LayersCaption},
                       },
                       Index);
}

void TfrmDefaultLayers::showEvent(QShowEvent* Event)
{
    // FormShow runs before the base class shows the window, so the texts and thumbnails are in
    // place when it first appears.
    FormShow();
    QDialog::showEvent(Event);
}

void TfrmDefaultLayers::FormShow()
{
    TBusyCursor busy;
    // Closing without OK then reads as rejected.
    setResult(QDialog::Rejected);
    ApplyLanguage();
    const int32_t n = FLayerCount;
    // Any language index other than 0 gets the English texts.
    if (LanguageIndex != 0) {
        Label1->setText(QString("There are %1 image layers in ").arg(n) + FFileName + " file.\n\n" +
                        "Please select a layer that you want to save.");
        CheckDefault->setText(QString("Set as default layer for %1 layer-file.").arg(n));
    } else {
        Label1->setText(QString::fromUtf8("ไฟล์ ") + FFileName + QString::fromUtf8(" มี %1 เลเยอร์").arg(n) +
                        "\n\n" + QString::fromUtf8("กรุณาเลือกเลเยอร์ที่ต้องการเซฟ"));
        CheckDefault->setText(QString::fromUtf8("ตั้งเป็นค่าเริ่มต้น\nสำหรับไฟล์ที่มี %1 เลเยอร์").arg(n));
    }
    // A file that reports no layers still gets a valid range of 1 to 1.
    edtSelectLayer->setRange(1, std::max(n, 1));
    edtSelectLayer->setValue(1);
    FLayerImages.clear();
    FLayerNames.clear();
    for (int32_t i = 0; FGraphic && i < n; ++i) {
        QImage layer;
        // A layer that cannot be read or has no pixels gets a transparent 1x1 image, so list
        // position i stays layer i.
        if (!FGraphic->GetLayerBitmap(i, layer) || layer.isNull()) {
            layer = QImage(1, 1, QImage::Format_ARGB32);
            layer.fill(Qt::transparent);
        }
        FLayerImages.push_back(layer.convertToFormat(QImage::Format_ARGB32));
        std::string name;
        FGraphic->GetLayerName(i, name);
        FLayerNames << (name.empty() ? QString("Unnamed") : QString::fromStdString(name));
    }
    BuildThumbnails();
    // With no layers OK stays disabled, and btnOkClick also returns early in that case.
    btnOk->setEnabled(!FLayerImages.empty());
    ListViewThumb->setFocus();
    if (ListViewThumb->count() > 0)
        ListViewThumb->setCurrentRow(0);
}

void TfrmDefaultLayers::BuildThumbnails()
{
    ListViewThumb->clear();
    for (size_t i = 0; i < FLayerImages.size(); ++i) {
        const QImage thumbnail = CompositeOverPattern(LibraryThumbnail(FLayerImages[i]));
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(thumbnail)), FLayerNames[int(i)]);
        // The item keeps its 0-based layer index, which ListViewThumbClick reads back.
        item->setData(ItemIdentityRole, int(i));
        item->setToolTip(FLayerNames[int(i)]);
        ListViewThumb->addItem(item);
    }
}

void TfrmDefaultLayers::ListViewThumbClick()
{
    const QList<QListWidgetItem*> selected = ListViewThumb->selectedItems();
    if (!selected.isEmpty())
        edtSelectLayer->setValue(selected.front()->data(ItemIdentityRole).toInt() + 1);
}

void TfrmDefaultLayers::CheckDefaultClick()
{
    FSetAsDefault = CheckDefault->isChecked();
}

void TfrmDefaultLayers::btnOkClick()
{
    if (FLayerImages.empty())
        return;
    // The 1-based number goes back to 0-based and is clamped to the loaded layers, so 5 with three
    // layers gives 2.
    FChosenLayer = std::clamp(edtSelectLayer->value() - 1, 0, int32_t(FLayerImages.size()) - 1);
    accept();
}

void TfrmDefaultLayers::done(int Result)
{
    // The bitmaps and thumbnails are freed once the dialog closes, while FChosenLayer and
    // FSetAsDefault stay for the caller to read.
    QDialog::done(Result);
    FLayerImages.clear();
    FLayerNames.clear();
    ListViewThumb->clear();
}
