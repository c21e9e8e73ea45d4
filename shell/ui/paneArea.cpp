#include "shell/ui/paneArea.h"

#include <QMouseEvent>
#include <QRubberBand>

namespace velmora {

PaneArea::PaneArea(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    band_ = new QRubberBand(QRubberBand::Line, this);
    band_->hide();
}

void PaneArea::setPanes(QWidget* tree, QWidget* list, QWidget* content) {
    tree_ = tree;
    list_ = list;
    content_ = content;
    for (QWidget* w : {tree, list, content}) {
        if (w) w->setParent(this);
    }
    placePanes();
    for (QWidget* w : {tree, list, content}) {
        if (w) w->show();
    }
}

void PaneArea::setSplitters(int treeWidth, int listHeight) {
    // Before the area has a size (the window not shown yet) the places wait for it.
    if (layout_.width <= 0 || layout_.height <= 0) {
        pendingTree_ = treeWidth;
        pendingList_ = listHeight;
        return;
    }
    layout_.treeWidth = clampTreeWidth(treeWidth, layout_.width);
    layout_.listHeight = clampListHeight(listHeight, layout_.height);
    placePanes();
}

void PaneArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layout_ = resizePaneLayout(layout_, width(), height());
    placePanes();
    if (pendingTree_ > 0 && layout_.width > 0 && layout_.height > 0) {
        const int tree = pendingTree_, list = pendingList_;
        pendingTree_ = pendingList_ = 0;
        setSplitters(tree, list);
    }
}

void PaneArea::placePanes() {
    const int t = layout_.treeWidth, l = layout_.listHeight;
    const int right = t + kSplitterThickness;
    const int rightWidth = std::max(0, layout_.width - right);
    if (tree_) tree_->setGeometry(0, 0, t, layout_.height);
    if (list_) list_->setGeometry(right, 0, rightWidth, l);
    if (content_) {
        const int top = l + kSplitterThickness;
        content_->setGeometry(right, top, rightWidth, std::max(0, layout_.height - top));
    }
    emit layoutChanged();
}

QRect PaneArea::bandRect(Band band, int position) const {
    if (band == Band::Vertical) return QRect(position, 0, kSplitterThickness, layout_.height);
    const int x = layout_.treeWidth + kSplitterThickness;
    return QRect(x, position, std::max(0, layout_.width - x), kSplitterThickness);
}

PaneArea::Band PaneArea::bandAt(QPoint p) const {
    if (bandRect(Band::Vertical, layout_.treeWidth).contains(p)) return Band::Vertical;
    if (bandRect(Band::Horizontal, layout_.listHeight).contains(p)) return Band::Horizontal;
    return Band::None;
}

void PaneArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    drag_ = bandAt(p);
    if (drag_ == Band::None) return QWidget::mousePressEvent(event);
    dragPosition_ = drag_ == Band::Vertical ? layout_.treeWidth : layout_.listHeight;
    dragOffset_ = dragPosition_ - (drag_ == Band::Vertical ? p.x() : p.y());
    setCursor(drag_ == Band::Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    band_->setGeometry(bandRect(drag_, dragPosition_));
    band_->show();
    band_->raise();
}

void PaneArea::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (drag_ == Band::None) {
        switch (bandAt(p)) {
            case Band::Vertical: setCursor(Qt::SizeHorCursor); break;
            case Band::Horizontal: setCursor(Qt::SizeVerCursor); break;
            case Band::None: setCursor(Qt::ArrowCursor); break;
        }
        return;
    }
    int position = (drag_ == Band::Vertical ? p.x() : p.y()) + dragOffset_;
    position =
        drag_ == Band::Vertical ? clampTreeWidth(position, layout_.width) : clampListHeight(position, layout_.height);
    if (position != dragPosition_) {
        dragPosition_ = position;
        band_->setGeometry(bandRect(drag_, dragPosition_));
    }
}

void PaneArea::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ == Band::None || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    band_->hide();
    if (drag_ == Band::Vertical)
        layout_.treeWidth = dragPosition_;
    else
        layout_.listHeight = dragPosition_;
    drag_ = Band::None;
    setCursor(Qt::ArrowCursor);
    placePanes();
}

}  // namespace velmora
