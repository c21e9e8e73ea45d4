#include "explorer/ui/imagePreview.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include "explorer/fileClass.h"
#include "explorer/imageFit.h"
#include "shell/ui/nativePath.h"

namespace velmora::ui {
namespace {

constexpr int kIconSize = 64;

// An icon file holds several sizes; take the one nearest to 64 x 64 and bring it to that size.
QImage readIcon(QImageReader& reader) {
    QImage best;
    do {
        QImage image = reader.read();
        if (image.isNull()) break;
        const auto distance = [](const QImage& i) { return std::abs(i.width() - kIconSize); };
        if (best.isNull() || distance(image) < distance(best)) best = std::move(image);
    } while (reader.jumpToNextImage());
    if (best.isNull() || best.size() == QSize(kIconSize, kIconSize)) return best;
    return best.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

ImagePreview::ImagePreview(QWidget* parent) : QFrame(parent) {
    setObjectName("imagePreview");
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

bool ImagePreview::showImage(const std::string& path, int fileClass) {
    image_ = QImage();
    QFile file;
    if (isImageClass(fileClass) && fileClass != kClassEmf && fileClass != kClassWmf &&
        openNativeForReading(file, path)) {
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(true);
        image_ = fileClass == kClassIco || fileClass == kClassCur ? readIcon(reader) : reader.read();
    }
    update();
    return !image_.isNull();
}

void ImagePreview::releaseImage() {
    image_ = QImage();
    update();
}

QRect ImagePreview::drawnRect() const {
    if (image_.isNull()) return {};
    const QRect area = contentsRect();
    const FitSize fit = fitPicture(image_.width(), image_.height(), area.width(), area.height());
    return QRect(area.topLeft(), QSize(fit.width, fit.height));
}

void ImagePreview::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);  // the sunken edge
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(drawnRect(), image_);
}

}  // namespace velmora::ui
