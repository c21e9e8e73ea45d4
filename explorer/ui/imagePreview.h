#pragma once
// The image preview, painted in the text pane's area while the pane is hidden: the picture scaled
// to fit (full width unless the height does not allow it) at the top left, inside a sunken edge.
// Pictures come from QImageReader; ".emf" and ".wmf" show the empty area, as does any file the
// reader cannot decode.
#include <QFrame>
#include <QImage>
#include <QRect>
#include <string>

namespace velmora::ui {

class ImagePreview : public QFrame {
    Q_OBJECT
public:
    explicit ImagePreview(QWidget* parent = nullptr);

    // Replaces the current picture by the one in `path` (file classes 9-17; the path's bytes);
    // false when nothing could be shown.
    bool showImage(const std::string& path, int fileClass);
    // Drops the current picture and repaints the empty area.
    void releaseImage();

    bool hasPicture() const { return !image_.isNull(); }
    QSize pictureSize() const { return image_.size(); }
    // Where the picture is drawn, in widget coordinates (empty without a picture).
    QRect drawnRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

}  // namespace velmora::ui
