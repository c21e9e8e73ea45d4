#pragma once
// The area between toolbar and status bar: folder tree left, file list top right, content
// (text pane or image preview) under the list, with two draggable splitters. The splitter rules
// (shares kept on resize, clamping) come from shell/paneLayout.h.
#include <QPointer>
#include <QWidget>

#include "shell/paneLayout.h"

class QRubberBand;

namespace velmora {

class PaneArea : public QWidget {
    Q_OBJECT
public:
    explicit PaneArea(QWidget* parent = nullptr);

    // The three panes; the area takes them as children.
    void setPanes(QWidget* tree, QWidget* list, QWidget* content);
    QWidget* tree() const { return tree_; }
    QWidget* list() const { return list_; }
    QWidget* content() const { return content_; }

    const PaneLayout& layoutState() const { return layout_; }
    // Moves the splitters (clamped) and places the panes.
    void setSplitters(int treeWidth, int listHeight);

    enum class Band { None, Vertical, Horizontal };
    Band bandAt(QPoint p) const;

signals:
    void layoutChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placePanes();
    QRect bandRect(Band band, int position) const;

    QPointer<QWidget> tree_, list_, content_;
    PaneLayout layout_;
    Band drag_ = Band::None;
    int dragOffset_ = 0;
    int dragPosition_ = 0;
    int pendingTree_ = 0, pendingList_ = 0;  // asked for before the area had a size
    QRubberBand* band_ = nullptr;
};

}  // namespace velmora
